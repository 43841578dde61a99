#!/bin/sh
# The simulated camera, run by scripts/run.sh inside tools/isolate (CAM_ROOT is
# the camera's private root).  Argument: the host build directory.
set -eu
B=$1
src=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$B/platform/nvram:$PATH"

echo "== NVRAM store: factory defaults"
nvram load "$src/platform/nvram/defaults.txt"
nvram show
nvram commit
echo "== a setting changed by one program is read by the next"
nvram set SDCard.FileLimit=150
echo "SDCard.FileLimit = $(nvram get SDCard.FileLimit)"
nvram commit
echo "== uncommitted changes are lost at a power cycle; committed ones stay"
nvram set System.LowFreeMemThreshold=4096
nvram revert
echo "after power cycle: SDCard.FileLimit = $(nvram get SDCard.FileLimit), System.LowFreeMemThreshold = $(nvram get System.LowFreeMemThreshold)"
echo "committed store: $CAM_ROOT/data/nvram/nvram.db"

export PATH="$B/standin-bin:$PATH"
if [ -x "$B/alarmd/alarmd" ]; then
  echo "== alarmd: the event daemon on its queues (the I/O daemon is a stand-in that logs its requests)"
  "$B/platform/standins/queue_servers/queue_server" IO >"$CAM_ROOT/tmp/io_server.log" 2>&1 &
  io=$!
  "$B/alarmd/alarmd" >"$CAM_ROOT/tmp/alarmd.log" 2>&1 &
  alarmd=$!
  sleep 1
  "$B/alarmd/alarmctl" rule add hall PIR LIGHTLED:NONE
  "$B/alarmd/alarmctl" rule list
  "$B/alarmd/alarmctl" event post PIR 0x40002
  sleep 0.5
  kill -TERM $alarmd; wait $alarmd || true
  kill -TERM $io; wait $io 2>/dev/null || true
  echo "-- alarmd's output:"; grep -v 'fullName' "$CAM_ROOT/tmp/alarmd.log" | tail -15
fi

if [ -x "$B/alarmd/alarmd" ]; then
  echo "== an alarm delivered: a motion event's snapshot and clip reach an FTP server on loopback"
  t=$CAM_ROOT/tmp
  mkdir -p "$t/ftp/alarm" "$t/snapshot"
  /usr/bin/python3 "$src/libcamcore/utility/tests/peers.py" ftp "$t/ftp" cam "ftp pw" "$t/ftp.port" >/dev/null 2>&1 &
  ftp=$!
  for _ in $(seq 100); do [ -s "$t/ftp.port" ] && break; sleep 0.1; done
  "$B/alarmd/alarmd" >"$t/alarmd_ftp.log" 2>&1 &
  alarmd=$!
  for _ in $(seq 100); do grep -q 'DONE startup!' "$t/alarmd_ftp.log" && break; sleep 0.1; done
  printf 'ftp pw\n' | "$B/alarmd/alarmctl" ftp set 127.0.0.1 "$(cat "$t/ftp.port")" cam /alarm --password-stdin
  "$B/alarmd/alarmctl" media set 1 2
  "$B/alarmd/alarmctl" rule add door MD SNAPSHOT:FTP,SAVESTREAM:FTP --cond SRC_CH1:1
  "$B/alarmd/alarmctl" rule list
  # The encoder's snapshot of the detection, as it leaves one for alarmd.
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=640x480 -frames:v 1 \
    "$t/snapshot/snapshot_$(date +%Y%m%d_%H%M%S).jpg"
  "$B/alarmd/alarmctl" event post MD 0x20001 01000000
  for _ in $(seq 300); do [ "$(ls "$t/ftp/alarm" | wc -l)" -ge 2 ] && break; sleep 0.1; done
  sleep 0.5
  kill -TERM $alarmd; wait $alarmd || true
  kill -TERM $ftp; wait $ftp 2>/dev/null || true
  echo "-- what the FTP server received, as ffprobe reads it:"
  for f in "$t/ftp/alarm"/*; do
    echo "$(basename "$f"): $(ffprobe -v error -show_entries stream=codec_name,width,height:format=duration \
      -of compact=p=0:nk=0 "$f" | tr '\n' ' ')"
  done
fi

if [ -x "$B/platform/sim/video/venc_stream" ]; then
  # Each producer stand-in through libvenc, on the capture and encoder simulators.
  for stream in "H264Producer h264 1000000 stream.h264" "MPEG4Producer mpeg4 1000 stream.m4v" \
                "MJPEGProducer mjpeg 70 stream.mjpeg"; do
    set -- $stream
    echo "== $1 on the capture and encoder simulators, read from its ring for four seconds"
    LD_PRELOAD="$B/platform/sim/video/libvencsim.so" VENCSIM_PATTERN=noisy \
      "$B/platform/sim/video/venc_stream" "$2" 4 640 480 25 "$3" "$CAM_ROOT/tmp/$4"
  done
  # One decoded picture, kept beside the build: the producer draws the local
  # time into every frame before it is encoded.
  frame="$B/h264_producer_frame.png"
  if ffmpeg -nostdin -loglevel error -f h264 -i "$CAM_ROOT/tmp/stream.h264" -frames:v 1 -y "$frame"; then
    echo "-- a decoded frame of the stream, with the producer's time stamp: $frame"
  fi
fi

if [ -x "$B/soundsrv/soundsrv" ]; then
  echo "== soundsrv on the audio device simulator, for two seconds"
  "$src/platform/sim/audio/audiosim-run" "$B" >"$CAM_ROOT/tmp/soundsrv.log" 2>&1 &
  snd=$!
  sleep 2
  kill -TERM $snd; wait $snd || true
  tail -5 "$CAM_ROOT/tmp/soundsrv.log"
  echo "-- device calls logged by the simulator: $(wc -l <"$CAM_ROOT/tmp/audiosim.log")"
  head -8 "$CAM_ROOT/tmp/audiosim.log"
fi

if [ -x "$B/soundsrv/tests/soundsrv_listen" ]; then
  echo "== soundsrv's G.726, AMR and MP3 listeners for two seconds of a two-tone microphone, decoded by ffmpeg"
  "$B/soundsrv/tests/soundsrv_listen" 2
fi

if [ -x "$B/soundsrv/soundsrv" ] && [ -x "$B/alarmd/alarmd" ]; then
  echo "== a tone onset on soundsrv's microphone arrives at alarmd, whose sound rule lights the light"
  t=$CAM_ROOT/tmp
  "$B/platform/standins/queue_servers/queue_server" IO --log "$t/io_sound.log" >/dev/null 2>&1 &
  io=$!
  "$B/alarmd/alarmd" >"$t/alarmd_sound.log" 2>&1 &
  alarmd=$!
  for _ in $(seq 100); do grep -q 'DONE startup!' "$t/alarmd_sound.log" && break; sleep 0.1; done
  "$B/alarmd/alarmctl" rule add sound AD LIGHTLED:NONE
  # One second of silence, then half a second of a 440 Hz tone (left channel).
  ffmpeg -nostdin -loglevel error -f lavfi \
    -i "aevalsrc=if(between(t\,1\,1.5)\,0.3*sin(2*PI*440*t)\,0)|0:s=8000:d=4" -f s16le -y "$t/tone.raw"
  printf 'echo=0\ndetect=1\ndsens=9\nmicflag=0\n' >"$t/pcm_sound.conf"
  "$src/platform/sim/audio/audiosim-run" "$B" AUDIOSIM_PCM="$t/pcm_sound.conf" AUDIOSIM_MIC="$t/tone.raw" \
    AUDIOSIM_LOG="$t/audiosim_sound.log" >"$t/soundsrv_sound.log" 2>&1 &
  snd=$!
  for _ in $(seq 100); do grep -q 'REQ id=0x9010 ' "$t/io_sound.log" 2>/dev/null && break; sleep 0.1; done
  kill -TERM $snd; wait $snd || true
  kill -TERM $alarmd; wait $alarmd || true
  kill -TERM $io; wait $io 2>/dev/null || true
  echo "-- the I/O daemon's light requests (0x9010):"
  grep 'REQ id=0x9010 ' "$t/io_sound.log" || echo "none"
fi

if [ -x "$B/libcamcore/utility/devices/streamer_demo" ] && [ -x "$B/streamer-bin/mjpg_streamer" ]; then
  echo "== channel 0's MJPEG streamer, started by libcamcore, read by ffmpeg in a network namespace of its own"
  PATH="$B/streamer-bin:$PATH" "$src/tools/loopback-only" \
    env LD_PRELOAD="$B/platform/sim/video/libvencsim.so" "$B/libcamcore/utility/devices/streamer_demo" 2>&1 | grep -v 'fullName'
fi
