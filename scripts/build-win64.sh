#!/bin/sh
# Configures the win64 lane's build tree (<build>/win64) and builds the given
# targets; does nothing once scripts/run.sh has built them (VLTX_PREBUILT).
# usage: scripts/build-win64.sh TARGET...   (VLTX_JOBS: parallel jobs)
set -eu
[ -z "${VLTX_PREBUILT:-}" ] || exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
B=${VLTX_BUILD:-$root/build}/win64
cmake -S "$root" -B "$B" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win64.cmake" \
  -DVLTX_DEPS=/opt/veltrix-deps >/dev/null
cmake --build "$B" ${VLTX_JOBS:+-j "$VLTX_JOBS"} --target "$@" >/dev/null
