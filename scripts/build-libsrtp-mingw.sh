#!/bin/sh
# Cross-builds Debian's libsrtp2 source package for x86_64-w64-mingw32 into a
# prefix outside the source tree (VLTX_DEPS, default /opt/veltrix-deps).
# The machine's apt sources list binary packages only, so the matching deb-src
# entries are added first.  Nothing of libsrtp is kept in our tree.
set -eu
DEPS=${VLTX_DEPS:-/opt/veltrix-deps}
PREFIX=$DEPS/mingw64
if [ -f "$PREFIX/lib/libsrtp2.a" ] && [ -f "$PREFIX/include/srtp2/srtp.h" ]; then
  exit 0
fi
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

src_list=/etc/apt/sources.list.d/veltrix-deb-src.sources
if ! apt-get source --print-uris libsrtp2 >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/veltrix-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -q
fi

work=$DEPS/src
$SUDO mkdir -p "$work" "$PREFIX"
cd "$work"
dir=$(ls -d libsrtp2-*/ 2>/dev/null | head -1 || true)
if [ -z "$dir" ]; then
  $SUDO apt-get source -q libsrtp2 >/dev/null
  dir=$(ls -d libsrtp2-*/ | head -1)
fi
cd "$dir"
echo "setup: cross-building $(basename "$dir") for mingw into $PREFIX"
[ -x configure ] || $SUDO autoreconf -fi >/dev/null
log=$work/libsrtp2-build.log
if ! { $SUDO ./configure --host=x86_64-w64-mingw32 --prefix="$PREFIX" --disable-debug-logging &&
       $SUDO make -j"$(nproc)" libsrtp2.a; } >"$log" 2>&1; then
  tail -40 "$log"; echo "setup: libsrtp2 cross-build failed (log: $log)" >&2; exit 1
fi
$SUDO mkdir -p "$PREFIX/lib" "$PREFIX/include/srtp2"
$SUDO cp libsrtp2.a "$PREFIX/lib/"
$SUDO cp include/srtp.h crypto/include/auth.h crypto/include/cipher.h crypto/include/crypto_types.h "$PREFIX/include/srtp2/"
echo "setup: libsrtp2 ready"
