#!/bin/sh
# The simulated camera, run by scripts/run.sh inside tools/isolate (CAM_ROOT is
# the camera's private root).  Argument: the host build directory.
set -eu
B=$1
src=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$B/platform/nvram:$PATH"

echo "== NVRAM store: factory defaults"
nvram load "$src/platform/nvram/defaults.txt"
nvram show
nvram commit
echo "== a setting changed by one program is read by the next"
nvram set SDCard.FileLimit=150
echo "SDCard.FileLimit = $(nvram get SDCard.FileLimit)"
nvram commit
echo "== uncommitted changes are lost at a power cycle; committed ones stay"
nvram set System.LowFreeMemThreshold=4096
nvram revert
echo "after power cycle: SDCard.FileLimit = $(nvram get SDCard.FileLimit), System.LowFreeMemThreshold = $(nvram get System.LowFreeMemThreshold)"
echo "committed store: $CAM_ROOT/data/nvram/nvram.db"
