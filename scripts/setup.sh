#!/bin/sh
# Installs every Debian package the build and the tests need and cross-builds
# libsrtp2 for mingw, and for arm opencore-amr, lame, x264, libjpeg-turbo and
# libavcodec, from Debian's source packages.  Idempotent: quick when nothing
# is missing.  Runs as root (or through sudo when available).
#   setup.sh [packages|deps]: only the packages, or only the cross-builds
#   (which need the packages); both by default.
set -eu
what=${1:-all}
here=$(cd "$(dirname "$0")" && pwd)
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

packages() {
  missing=
  for p in $(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$'); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing="$missing $p"
    fi
  done
  if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $SUDO apt-get update -q
    # Packages with a service (chrony) must not start it: the tests run their
    # own servers in their own network namespaces.  A policy that refuses every
    # start is in place for the install unless the machine has one already.
    policy=/usr/sbin/policy-rc.d
    own_policy=
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
      $SUDO chmod 755 "$policy"
      own_policy=1
    fi
    rc=0
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing || rc=$?
    [ -z "$own_policy" ] || $SUDO rm -f "$policy"
    [ "$rc" = 0 ] || exit "$rc"
  fi
  # Nor is chrony's service to start at the next boot.
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl disable --now chrony.service >/dev/null 2>&1 || true
  fi
}

deps() {
  "$here/build-libsrtp-mingw.sh"
  "$here/build-arm-codecs.sh"
}

case $what in
  packages) packages ;;
  deps) deps ;;
  all) packages; deps ;;
  *) echo "setup.sh: packages, deps or nothing" >&2; exit 2 ;;
esac
echo "setup: done ($what)"
