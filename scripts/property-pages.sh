#!/bin/sh
# Shows the source filter's property frame with every page it offers, under wine64
# on the user's display when DISPLAY answers, else on a private Xvfb: each tab is
# selected in turn and photographed, then the frame is cancelled. The filter is
# registered in a wine prefix of its own, removed afterwards. Prints each page's
# PNG path.
# usage: scripts/property-pages.sh [outdir]   (default: <build>/win64/property-pages)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
B=${VLTX_BUILD:-$root/build}/win64
out=${1:-$B/property-pages}
"$root/scripts/build-win64.sh" property_frame veltrixsource
export VLTX_BUILD_DIR="$B"
export PYTHONPATH="$root/testsupport/python"
exec /usr/bin/python3 "$root/veltrixsource/filter/tests/page_driver.py" --user-display \
  "$B/veltrixsource/filter/veltrixsource.dll" "$out" "$B/veltrixsource/filter/tests/property_frame.exe"
