#!/bin/sh
# Cross-builds Debian's opencore-amr and lame source packages as static
# libraries for the camera's ARM (arm-linux-gnueabi) into a prefix outside
# the source tree (VLTX_DEPS, default /opt/veltrix-deps), and for the video
# simulator's arm build x264, libjpeg-turbo and ffmpeg's libavcodec (its
# MPEG-4 encoder only), all in C without assembly (the camera's ARMv5 has no
# NEON).  Needs the deb-src entries that build-libsrtp-mingw.sh adds.  Nothing
# of them is kept in our tree.
set -eu
DEPS=${VLTX_DEPS:-/opt/veltrix-deps}
PREFIX=$DEPS/arm
HOST=arm-linux-gnueabi
have() { for lib in "$@"; do [ -f "$PREFIX/lib/$lib" ] || return 1; done; }
if have libopencore-amrnb.a libmp3lame.a libx264.a libjpeg.a libavcodec.a; then
  exit 0
fi
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
work=$DEPS/src
$SUDO mkdir -p "$work" "$PREFIX"

# Fetches (once) and enters a fresh build-arm folder in the source package's tree.
enter() {  # source package, directory glob
  cd "$work"
  dir=$(ls -d $2/ 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    $SUDO apt-get source -q "$1" >/dev/null
    dir=$(ls -d $2/ | head -1)
  fi
  cd "$dir"
  echo "setup: cross-building $(basename "$dir") for $HOST into $PREFIX"
  log=$work/$1-arm-build.log
  $SUDO rm -rf build-arm
  $SUDO mkdir build-arm
  cd build-arm
}

run() {  # log's package, command ...: configure, make and install in the current folder
  pkg=$1; shift
  if ! { $SUDO "$@" && $SUDO make -j"$(nproc)" && $SUDO make install; } >"$log" 2>&1; then
    tail -40 "$log"; echo "setup: $pkg cross-build failed (log: $log)" >&2; exit 1
  fi
}

build() {  # source package, directory glob, extra configure arguments (autoconf)
  pkg=$1; glob=$2; shift 2
  enter "$pkg" "$glob"
  run "$pkg" ../configure --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared "$@"
}

[ -f "$PREFIX/lib/libopencore-amrnb.a" ] || build opencore-amr 'opencore-amr-*'
[ -f "$PREFIX/lib/libmp3lame.a" ] || build lame 'lame-*' --disable-frontend --disable-decoder
if [ ! -f "$PREFIX/lib/libx264.a" ]; then
  enter x264 'x264-*'
  run x264 ../configure --host=arm-linux --cross-prefix=$HOST- --prefix="$PREFIX" --enable-static \
    --enable-pic --disable-cli --disable-asm --disable-opencl --bit-depth=8
fi
if [ ! -f "$PREFIX/lib/libjpeg.a" ]; then
  enter libjpeg-turbo 'libjpeg-turbo-*'
  run libjpeg-turbo cmake .. -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=arm \
    -DCMAKE_C_COMPILER=$HOST-gcc -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
fi
if [ ! -f "$PREFIX/lib/libavcodec.a" ]; then
  enter ffmpeg 'ffmpeg-*'
  run ffmpeg ../configure --enable-cross-compile --cross-prefix=$HOST- --arch=arm --target-os=linux \
    --prefix="$PREFIX" --enable-static --disable-shared --enable-pic --disable-asm --disable-programs \
    --disable-doc --disable-everything --enable-encoder=mpeg4 --disable-avformat --disable-avdevice \
    --disable-avfilter --disable-swresample --disable-swscale --disable-postproc --disable-network \
    --disable-autodetect --pkg-config=false
fi
echo "setup: arm codecs ready"
