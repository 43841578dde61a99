#!/bin/sh
# Sets up the machine, builds the camera side and runs the simulated camera's
# main job in a private camera root (removed afterwards).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
B=${VLTX_BUILD:-$root/build}/host
cmake -S "$root" -B "$B" -G Ninja >/dev/null
cmake --build "$B" -j "$(nproc)" >/dev/null
"$root/tools/isolate" "$root/scripts/camera.sh" "$B"
# The PC side: the camera's stream played through the DirectShow filter under wine64.
echo "== veltrixsource: a live RTSP stream through the filter in a DirectShow graph"
"$root/scripts/play-stream.sh" 5
echo "== veltrixsource: talk-back, the PC's microphone to the camera over RTP and HTTP"
"$root/scripts/talk-back.sh"
# Talk-back through the camera: the filter's voice, through the camera's
# talk-back receiver and soundsrv, on the audio simulator's loudspeaker.
echo "== talk-back through the camera: a second of the PC's voice over RTP and over HTTP, at the loudspeaker"
VLTX_BUILD_DIR="${VLTX_BUILD:-$root/build}/win64" /usr/bin/python3 "$root/e2e/talkback_test.py" \
  "$root/cmake/wine-run" "${VLTX_BUILD:-$root/build}/win64/veltrixsource/filter/tests/talk_back.exe" "$B" --demo
# The motion alarm end to end: the producer's motion detection on the
# simulator's picture, the stream server's metadata stream into the filter,
# and alarmd's rule with SNAPSHOT:FTP delivering the producer's snapshot.
echo "== the camera's motion alarm through the filter: the alarm counters rising when the simulator's pattern moves, none on a still picture; alarmd's SNAPSHOT:FTP delivers the camera's own snapshot"
W=${VLTX_BUILD:-$root/build}/win64
VLTX_BUILD_DIR="$W" /usr/bin/python3 "$root/e2e/alarm_test.py" "$root/cmake/wine-run" \
  "$W/veltrixsource/filter/tests/play_stream.exe" "$B"
echo "== veltrixsource: the filter's property frame, every page in turn (on DISPLAY, else a private Xvfb)"
"$root/scripts/property-pages.sh"
# The whole system: the camera side above (its store, soundsrv, the producers on
# the simulators, the stream server's stand-in) streaming to the filter.
echo "== the camera's own picture and sound through the filter: each channel, a wrong password, clean stop"
W=${VLTX_BUILD:-$root/build}/win64
VLTX_BUILD_DIR="$W" exec /usr/bin/python3 "$root/e2e/end_to_end_test.py" "$root/cmake/wine-run" \
  "$W/veltrixsource/filter/tests/play_stream.exe" "$B"
