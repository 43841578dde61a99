#!/bin/sh
# Installs every Debian package the build and the tests need and cross-builds
# libsrtp2 for mingw, and opencore-amr and lame for arm, from Debian's source
# packages.  Idempotent: quick when nothing is missing.  Runs as root (or
# through sudo when available).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

missing=
for p in $(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$'); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi

"$here/build-libsrtp-mingw.sh"
"$here/build-arm-codecs.sh"
echo "setup: done"
