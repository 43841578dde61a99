#!/bin/sh
# Sets up the machine, builds the camera side and the filter, and runs the
# simulated camera's main job in a private camera root (removed afterwards),
# then the PC side against it. The demonstrations are independent of each other
# (each has its own camera root, ports and servers), so they run at the same
# time; each one's output is kept and printed whole, in order, as it ends.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
start=$(date +%s)
B=${VLTX_BUILD:-$root/build}/host
W=${VLTX_BUILD:-$root/build}/win64
echo "== building the camera side (host lane) and the filter (win64 lane)"
cmake -S "$root" -B "$B" -G Ninja >/dev/null
cmake -S "$root" -B "$W" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win64.cmake" \
  -DVLTX_DEPS=/opt/veltrix-deps >/dev/null
# Only what the run needs (the test suite is scripts/test.sh's), both lanes at once.
cmake --build "$B" -j "$(nproc)" --target camera >/dev/null &
host_build=$!
cmake --build "$W" -j "$(nproc)" --target veltrixsource play_stream talk_back property_frame \
  trust_test_certificate >/dev/null
wait $host_build
export VLTX_PREBUILT=1
built=$(date +%s)
echo "   built in $((built - start)) s"
wine_run=$root/cmake/wine-run
tests=$W/veltrixsource/filter/tests

out=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill -TERM "$p" 2>/dev/null || true; done; rm -rf "$out"' EXIT
trap 'exit 130' INT TERM
n=0
# section TITLE COMMAND...: starts COMMAND in the background, its output kept.
section() {
  n=$((n + 1))
  printf '%s\n' "$1" >"$out/$n.title"
  shift
  "$@" >"$out/$n.log" 2>&1 &
  pids="$pids $!"
}

section "== the camera: its store, alarmd, deliveries, the encoder producers, soundsrv, the MJPEG streamer" \
  "$root/tools/isolate" "$root/scripts/camera.sh" "$B"
section "== veltrixsource: a live RTSP stream through the filter in a DirectShow graph" \
  "$root/scripts/play-stream.sh" 5
section "== veltrixsource: talk-back, the PC's microphone to the camera over RTP and HTTP" \
  "$root/scripts/talk-back.sh"
# Talk-back through the camera: the filter's voice, through the camera's
# talk-back receiver and soundsrv, on the audio simulator's loudspeaker.
section "== talk-back through the camera: a second of the PC's voice over RTP and over HTTP, at the loudspeaker" \
  env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/talkback_test.py" "$wine_run" "$tests/talk_back.exe" "$B" --demo
# The motion alarm end to end: the producer's motion detection on the
# simulator's picture, the stream server's metadata stream into the filter,
# and alarmd's rule with SNAPSHOT:FTP delivering the producer's snapshot.
section "== the camera's motion alarm through the filter: the alarm counters rising when the simulator's pattern moves, none on a still picture; alarmd's SNAPSHOT:FTP delivers the camera's own snapshot" \
  env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/alarm_test.py" "$wine_run" "$tests/play_stream.exe" "$B"
section "== veltrixsource: the filter's property frame, every page in turn (on DISPLAY, else a private Xvfb)" \
  "$root/scripts/property-pages.sh"
# The whole system: the camera side (its store, soundsrv, the producers on the
# simulators, the stream server's stand-in) streaming to the filter.
section "== the camera's own picture and sound through the filter: each channel, a wrong password, clean stop" \
  env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/end_to_end_test.py" "$wine_run" "$tests/play_stream.exe" "$B"

failed=""
i=0
for p in $pids; do
  i=$((i + 1))
  rc=0
  wait "$p" || rc=$?
  cat "$out/$i.title" "$out/$i.log"
  [ "$rc" -eq 0 ] || { echo "!! this part failed (exit $rc)"; failed="$failed $i"; }
done
pids=""
echo "== done: the demonstrations took $(($(date +%s) - built)) s"
[ -z "$failed" ] || { echo "!! failed parts:$failed" >&2; exit 1; }
