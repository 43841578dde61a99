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
exec "$root/scripts/play-stream.sh" 5
