#!/bin/sh
# The camera side of the talk-back runs, inside tools/isolate (CAM_ROOT is the
# camera's private root): the settings store from a file, soundsrv on the
# audio simulator (its loudspeaker captured in WORK/speaker.raw, s16le stereo
# 8 kHz) and the web server's talk-back receiver (HTTPS too, with the
# certificate WORK/tls.pem and key WORK/tls.key), which keeps what it got in
# WORK/received/.  Runs until WORK/stop appears, then stops the camera and
# reports in WORK/camera.log what was left behind.
#   talkback_camera.sh HOST_BUILD WORK SETTINGS_FILE
set -eu
B=$1 WORK=$2 SETTINGS=$3
src=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$B/platform/nvram:$PATH"
log=$WORK/camera.log
: >"$log"
mkdir -p "$WORK/received"

nvram load "$SETTINGS" >"$WORK/nvram.log" 2>&1
nvram commit >/dev/null

# started PID PATTERN FILE WHAT: waits (at most 60 s) for PATTERN in FILE
# while PID runs; otherwise stops what was started and gives up.
started() {
  i=0
  until grep -q "$2" "$3" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 "$1" 2>/dev/null; then
      echo "$4 did not start" >>"$log"
      kill $snd ${rcv:-} 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
}

"$src/platform/sim/audio/audiosim-run" "$B" AUDIOSIM_LOG="$WORK/audiosim.log" \
  AUDIOSIM_SPEAKER="$WORK/speaker.raw" >"$WORK/soundsrv.log" 2>&1 &
snd=$!
# The receiver's requests go to soundsrv's control FIFO: it starts once that is served.
started $snd soundsrv "$WORK/soundsrv.log" soundsrv
# HTTPS too when the test has made WORK/tls.pem and WORK/tls.key.
set --
[ -e "$WORK/tls.pem" ] && set -- --cert "$WORK/tls.pem" --key "$WORK/tls.key"
"$B/platform/standins/talkback_receiver/talkback_receiver" --dump "$WORK/received" "$@" \
  >"$WORK/receiver.log" 2>"$WORK/receiver.err" &
rcv=$!
started $rcv '^ready' "$WORK/receiver.log" "the talk-back receiver"
touch "$WORK/ready"

i=0
while [ ! -e "$WORK/stop" ] && [ $i -lt 6000 ]; do i=$((i + 1)); sleep 0.1; done

# Once every talk-back has ended, no stream FIFO of soundsrv's is left.
fifos=$(find "$CAM_ROOT/dev" -name 'audio_*_pipe_*' | wc -l)
echo "fifos-left $fifos" >>"$log"
kill -TERM $rcv; wait $rcv || true
kill -TERM $snd; wait $snd || true
echo "stopped" >>"$log"
