#!/bin/sh
# Sets up the machine, builds the three lanes (host, arm, win64) and runs
# every lane's tests with ctest.  Exit status 0 only when every lane passed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
B=${VLTX_BUILD:-$root/build}
jobs=$(nproc)
export VLTX_DEPS=${VLTX_DEPS:-/opt/veltrix-deps}

configure() { # lane [cmake args]
  lane=$1; shift
  cmake -S "$root" -B "$B/$lane" -G Ninja -DVLTX_DEPS="$VLTX_DEPS" "$@" >/dev/null
}
configure host
configure arm -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm.cmake"
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win64.cmake"

status=0
for lane in ${VLTX_LANES:-host arm win64}; do
  echo "=== lane $lane: build"
  cmake --build "$B/$lane" -j "$jobs" || { status=1; continue; }
  echo "=== lane $lane: test"
  ctest --test-dir "$B/$lane" --output-on-failure -j "$jobs" ${CTEST_ARGS:-} || status=1
done
exit $status
