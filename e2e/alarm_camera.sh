#!/bin/sh
# The camera side of the alarm runs, inside tools/isolate (CAM_ROOT is the
# camera's private root): the settings store from a file, the network
# daemon's stand-in (it answers the camera's address), alarmd, and the stream
# server's stand-in reading the H.264 producer on the video simulator, whose
# picture the VENCSIM_* assignments given choose.  Runs until WORK/stop
# appears, then stops the camera and reports in WORK/camera.log what was left
# running; alarmd's output is left in WORK/alarmd.log.
#   alarm_camera.sh CAMERA_BUILD SERVER_BUILD WORK SETTINGS_FILE PORT [VENCSIM_X=VALUE ...]
# CAMERA_BUILD holds the camera's programs (alarmd, the store's tool, the
# queue stand-ins), run through $CAMERA_EMULATOR when set (e.g. qemu-arm with
# its library root); SERVER_BUILD the stream server's stand-in (a host
# program), and the video simulator and the producer stand-in unless
# $CAMERA_EMULATOR is set: then those are CAMERA_BUILD's too, started by the
# stream server through SERVER_BUILD's guest bridge.
set -eu
B=$1 S=$2 WORK=$3 SETTINGS=$4 PORT=$5
shift 5
emu=${CAMERA_EMULATOR:-}
. "$(dirname "$0")/camera_run.sh"
export PATH="$S/standin-bin:$PATH"
video_sim="$S/platform/sim/video/libvencsim.so"
if [ -n "$emu" ]; then
  export PATH="$S/guest-bin:$PATH" VLTX_EMULATOR="$emu" VLTX_GUEST_PATH="$B/standin-bin" \
    VLTX_GUEST_PRELOAD="$B/platform/sim/video/libvencsim.so"
  video_sim=
fi
log=$WORK/camera.log
: >"$log"

# shellcheck disable=SC2086 # the emulator is a command line of its own
$emu "$B/platform/nvram/nvram" load "$SETTINGS" >/dev/null
$emu "$B/platform/nvram/nvram" commit
mkdir -p "$CAM_ROOT/tmp/snapshot"

printf '0x2002 load=BasicNetworkSetting\n' >"$WORK/net.script"
$emu "$B/platform/standins/queue_servers/queue_server" net "$WORK/net.script" >"$WORK/net.log" 2>&1 &
net=$!
$emu "$B/alarmd/alarmd" >"$WORK/alarmd.log" 2>&1 &
alarmd=$!
# The simulator is preloaded into the stream server alone (its producers
# inherit it), or by the guest bridge into the camera's own producers.
env VENCSIM_LOG="$WORK/vencsim.log" VENCSIM_PRODUCER_STAMP=0 "$@" LD_PRELOAD="$video_sim" \
  "$S/platform/standins/stream_server/stream_server" --port "$PORT" >"$WORK/server.log" 2>"$WORK/server.err" &
srv=$!

stop_all() {
  for p in $srv $alarmd $net; do kill -TERM "$p" 2>/dev/null || true; done
  for p in $srv $alarmd $net; do wait "$p" 2>/dev/null || true; done
}

# Ready once the server listens and alarmd serves its queue.
i=0
until grep -q '^ready$' "$WORK/server.log" 2>/dev/null && grep -q 'DONE startup!' "$WORK/alarmd.log" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ] || ! kill -0 $srv 2>/dev/null || ! kill -0 $alarmd 2>/dev/null; then
    echo "camera did not start" >>"$log"
    stop_all
    exit 1
  fi
  sleep 0.1
done
camera_serve "$WORK"
stop_all
echo "stopped" >>"$log"
