#!/bin/sh
# Plays the camera's stream through the DirectShow source filter: GStreamer's RTSP
# server on 127.0.0.1 stands in for the camera's stream server, play_stream runs the
# filter in a filter graph under wine64 for a few seconds and prints what arrived
# (codec, frames, rate, bit rate), and the delivered H.264 is decoded with ffmpeg.
# Then the same camera plays through the RTSP-over-HTTPS tunnel (a test
# certificate trusted only in the build's wine prefix), and ffmpeg serves MJPEG
# over HTTP to the filter.
# usage: scripts/play-stream.sh [seconds]   (default 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
case "$seconds" in *[!0-9]*|'') echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
B=${VLTX_BUILD:-$root/build}/win64
"$root/scripts/build-win64.sh" play_stream veltrixsource trust_test_certificate
export VLTX_BUILD_DIR="$B"
export PYTHONPATH="$root/testsupport/python"
tests="$root/veltrixsource/filter/tests"
/usr/bin/python3 "$tests/play_stream_test.py" "$root/cmake/wine-run" \
  "$B/veltrixsource/filter/tests/play_stream.exe" --demo "$seconds"
exec /usr/bin/python3 "$tests/http_stream_test.py" "$root/cmake/wine-run" \
  "$B/veltrixsource/filter/tests/play_stream.exe" "$B/veltrixsource/filter/tests/trust_test_certificate.exe" \
  --demo "$seconds"
