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
wine_run=$root/cmake/wine-run
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
echo "== building the camera side (host lane) and the filter (win64 lane)"
# The build's wine prefix is made meanwhile (its first start takes a while) and
# left idle: the demonstrations that run the filter link prefixes of their own to it.
( VLTX_BUILD_DIR=$W "$wine_run" cmd /c exit >/dev/null 2>&1 || true
  WINEPREFIX=$W/wineprefix "$wineserver" -w ) &
prefix_made=$!
# Only what the run needs (the test suite is scripts/test.sh's), both lanes at
# once, each on half the cores (two builds on every core take longer).
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 1 ] || jobs=1
( cmake -S "$root" -B "$B" -G Ninja >/dev/null &&
  cmake --build "$B" -j "$jobs" --target camera >/dev/null ) &
host_build=$!
VLTX_JOBS=$jobs "$root/scripts/build-win64.sh" veltrixsource play_stream talk_back property_frame \
  trust_test_certificate
wait $host_build
wait $prefix_made
export VLTX_PREBUILT=1
# The Python tests' shared package, for every demonstration below.
export PYTHONPATH="$root/testsupport/python"
built=$(date +%s)
echo "   built in $((built - start)) s"
tests=$W/veltrixsource/filter/tests

out=$(mktemp -d)
# What each demonstration prints is shown; what its programs say besides on
# their error output (wine's audio drivers probing for a sound card, GLib's
# warnings...) is kept in a log of its own, named after the demonstration.
logs=${VLTX_BUILD:-$root/build}/run-logs
rm -rf "$logs"
mkdir -p "$logs"
pids=""
# The filter keeps its settings in the wine prefix's registry (the test suite runs
# the filter's tests one at a time for it), so each demonstration that runs the
# filter gets a prefix of its own: hard links to the build's prefix, except the
# registry files, which its wineserver rewrites.
prefixes=$W/run-prefixes.$$
cleanup() {
  for p in $pids; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "$prefixes"/*; do [ -d "$p" ] && WINEPREFIX=$p "$wineserver" -k 2>/dev/null || true; done
  rm -rf "$out" "$prefixes"
}
trap cleanup EXIT
# own_prefix COMMAND...: runs COMMAND with a wine prefix of its own, and waits for
# that prefix's wineserver to end.
own_prefix() {
  p=$(/usr/bin/python3 -m vltx_testsupport.wine_prefix "$W/wineprefix" "$prefixes")
  rc=0
  WINEPREFIX=$p "$@" || rc=$?
  WINEPREFIX=$p "$wineserver" -w 2>/dev/null || true
  return $rc
}
mkdir -p "$prefixes"
trap 'exit 130' INT TERM
n=0
# section TITLE COMMAND...: starts COMMAND in the background, its output kept.
section() {
  n=$((n + 1))
  printf '%s\n' "$1" >"$out/$n.title"
  shift
  "$@" >"$out/$n.log" 2>"$logs/$n.log" &
  pids="$pids $!"
}

section "== the camera: its store, alarmd, deliveries, the encoder producers, soundsrv, the MJPEG streamer" \
  "$root/tools/isolate" "$root/scripts/camera.sh" "$B"
section "== veltrixsource: a live RTSP stream through the filter in a DirectShow graph" \
  own_prefix "$root/scripts/play-stream.sh" 5
section "== veltrixsource: talk-back, the PC's microphone to the camera over RTP and HTTP" \
  own_prefix "$root/scripts/talk-back.sh"
# Talk-back through the camera: the filter's voice, through the camera's
# talk-back receiver and soundsrv, on the audio simulator's loudspeaker.
section "== talk-back through the camera: a second of the PC's voice over RTP and over HTTP, at the loudspeaker" \
  own_prefix env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/talkback_test.py" "$wine_run" "$tests/talk_back.exe" "$B" --demo
# The motion alarm end to end: the producer's motion detection on the
# simulator's picture, the stream server's metadata stream into the filter,
# and alarmd's rule with SNAPSHOT:FTP delivering the producer's snapshot.
section "== the camera's motion alarm through the filter: the alarm counters rising when the simulator's pattern moves, none on a still picture; alarmd's SNAPSHOT:FTP delivers the camera's own snapshot" \
  own_prefix env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/alarm_test.py" "$wine_run" "$tests/play_stream.exe" "$B"
section "== veltrixsource: the filter's property frame, every page in turn (on DISPLAY, else a private Xvfb)" \
  "$root/scripts/property-pages.sh"
# The whole system: the camera side (its store, soundsrv, the producers on the
# simulators, the stream server's stand-in) streaming to the filter.
section "== the camera's own picture and sound through the filter: each channel, a wrong password, clean stop" \
  own_prefix env VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/end_to_end_test.py" "$wine_run" "$tests/play_stream.exe" "$B"

failed=""
i=0
for p in $pids; do
  i=$((i + 1))
  rc=0
  wait "$p" || rc=$?
  cat "$out/$i.title" "$out/$i.log"
  [ ! -s "$logs/$i.log" ] || echo "   (its programs' other messages: $logs/$i.log)"
  [ "$rc" -eq 0 ] || { echo "!! this part failed (exit $rc)"; failed="$failed $i"; }
done
pids=""
echo "== done: the demonstrations took $(($(date +%s) - built)) s"
[ -z "$failed" ] || { echo "!! failed parts:$failed" >&2; exit 1; }
