#!/bin/sh
# Sets up the machine, builds the lanes (host, arm, win64, host-asan: the
# camera side and the filter's portable parts under AddressSanitizer and
# UndefinedBehaviorSanitizer; host-fuzz: the fuzz targets, run on their corpora)
# and runs every lane's tests with ctest, printing each lane's time.  Exit
# status 0 only when every lane passed.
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
configure host-asan -DVLTX_SANITIZE=address,undefined
configure host-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVLTX_FUZZ=ON

status=0
# The win64 lane's end-to-end tests use the host and arm lanes' builds: those
# two come first.
for lane in ${VLTX_LANES:-host arm win64 host-asan host-fuzz}; do
  start=$(date +%s)
  # The fuzz lane builds only the fuzz targets and runs only their regression runs.
  target=all; label=
  [ "$lane" = host-fuzz ] && { target=fuzz; label="-L fuzz"; }
  echo "=== lane $lane: build"
  if cmake --build "$B/$lane" -j "$jobs" --target $target; then
    echo "=== lane $lane: test"
    ctest --test-dir "$B/$lane" --output-on-failure -j "$jobs" $label ${CTEST_ARGS:-} || status=1
  else
    status=1
  fi
  echo "=== lane $lane: $(( $(date +%s) - start )) s"
done
exit $status
