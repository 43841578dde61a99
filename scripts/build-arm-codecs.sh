#!/bin/sh
# Cross-builds Debian's opencore-amr and lame source packages as static
# libraries for the camera's ARM (arm-linux-gnueabi) into a prefix outside
# the source tree (VLTX_DEPS, default /opt/veltrix-deps).  Needs the deb-src
# entries that build-libsrtp-mingw.sh adds.  Nothing of either is kept in
# our tree.
set -eu
DEPS=${VLTX_DEPS:-/opt/veltrix-deps}
PREFIX=$DEPS/arm
HOST=arm-linux-gnueabi
if [ -f "$PREFIX/lib/libopencore-amrnb.a" ] && [ -f "$PREFIX/lib/libmp3lame.a" ]; then
  exit 0
fi
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
work=$DEPS/src
$SUDO mkdir -p "$work" "$PREFIX"

build() {  # source package, directory glob, extra configure arguments
  pkg=$1; glob=$2; shift 2
  cd "$work"
  dir=$(ls -d $glob/ 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    $SUDO apt-get source -q "$pkg" >/dev/null
    dir=$(ls -d $glob/ | head -1)
  fi
  cd "$dir"
  echo "setup: cross-building $(basename "$dir") for $HOST into $PREFIX"
  log=$work/$pkg-arm-build.log
  $SUDO rm -rf build-arm
  $SUDO mkdir build-arm
  cd build-arm
  if ! { $SUDO ../configure --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared "$@" &&
         $SUDO make -j"$(nproc)" && $SUDO make install; } >"$log" 2>&1; then
    tail -40 "$log"; echo "setup: $pkg cross-build failed (log: $log)" >&2; exit 1
  fi
}

[ -f "$PREFIX/lib/libopencore-amrnb.a" ] || build opencore-amr 'opencore-amr-*'
[ -f "$PREFIX/lib/libmp3lame.a" ] || build lame 'lame-*' --disable-frontend --disable-decoder
echo "setup: arm codecs ready"
