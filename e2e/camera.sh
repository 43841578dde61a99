#!/bin/sh
# The camera side of the end-to-end runs, inside tools/isolate (CAM_ROOT is the
# camera's private root): the settings store from a file, soundsrv on the audio
# simulator, and the stream server's stand-in reading the producers on the
# video simulators.  Runs until WORK/stop appears, then stops the camera and
# reports in WORK/camera.log what was left running.
#   camera.sh HOST_BUILD WORK SETTINGS_FILE PORT [CAMERA_BUILD]
# With CAMERA_BUILD (the arm lane's build) the settings tool, soundsrv and the
# producers with their simulators are the camera's ARM programs under
# qemu-arm ($VLTX_CAMERA_EMULATOR); the stream server's stand-in stays the
# host's and starts its producers through the host's guest bridge.
set -eu
B=$1 WORK=$2 SETTINGS=$3 PORT=$4 C=${5:-$1}
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/e2e/camera_run.sh"
export PATH="$B/platform/nvram:$B/standin-bin:$PATH"
log=$WORK/camera.log
: >"$log"
emu=
if [ "$C" != "$B" ]; then
  emu=${VLTX_CAMERA_EMULATOR:-qemu-arm -L /usr/arm-linux-gnueabi}
  nvram() { $emu "$C/platform/nvram/nvram" "$@"; }
  export PATH="$B/guest-bin:$PATH" VLTX_EMULATOR="$emu" VLTX_GUEST_PATH="$C/standin-bin" \
    VLTX_GUEST_PRELOAD="$C/platform/sim/video/libvencsim.so"
  video_sim=
else
  video_sim="$B/platform/sim/video/libvencsim.so"
fi

nvram load "$SETTINGS" >/dev/null
nvram commit

# soundsrv's microphone: WORK/mic.raw (s16le stereo, 8 kHz).
"$src/platform/sim/audio/audiosim-run" "$C" ${emu:+VLTX_EMULATOR="$emu"} AUDIOSIM_MIC="$WORK/mic.raw" AUDIOSIM_LOG="$WORK/audiosim.log" \
  AUDIOSIM_SPEAKER="$WORK/speaker.raw" >"$WORK/soundsrv.log" 2>&1 &
snd=$!
# The picture: WORK/source.yuv (320x240 4:2:0), repeated, without the
# producers' time stamp (the test compares the decoded picture with it).
LD_PRELOAD="$video_sim" VENCSIM_SOURCE="$WORK/source.yuv" \
  VENCSIM_LOG="$WORK/vencsim.log" VENCSIM_PRODUCER_STAMP=0 \
  "$B/platform/standins/stream_server/stream_server" --port "$PORT" >"$WORK/server.log" 2>"$WORK/server.err" &
srv=$!

# Ready once the server listens and soundsrv serves its control FIFO.
i=0
until grep -q '^ready$' "$WORK/server.log" 2>/dev/null && grep -q 'soundsrv' "$WORK/soundsrv.log" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ] || ! kill -0 $srv 2>/dev/null; then
    echo "camera did not start" >>"$log"
    kill $snd $srv 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
camera_serve "$WORK"
kill -TERM $srv; wait $srv || true
kill -TERM $snd; wait $snd || true
echo "stopped" >>"$log"
