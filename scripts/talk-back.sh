#!/bin/sh
# Talks back through the DirectShow source filter under wine64: the microphone is
# wine's wave-in device over a private PulseAudio server fed with a known signal,
# and a test camera on 127.0.0.1 takes it over RTP (after the inbound-channel
# exchange, with a digest challenge) and as an HTTP upload. Prints what the test
# camera decoded with ffmpeg and how much of it differs from the signal fed.
# usage: scripts/talk-back.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
B=${VLTX_BUILD:-$root/build}/win64
"$root/scripts/build-win64.sh" talk_back veltrixsource trust_test_certificate
export VLTX_BUILD_DIR="$B"
export PYTHONPATH="$root/testsupport/python"
exec /usr/bin/python3 "$root/veltrixsource/filter/tests/talk_back_test.py" "$root/cmake/wine-run" \
  "$B/veltrixsource/filter/tests/talk_back.exe" "$B/veltrixsource/filter/tests/trust_test_certificate.exe" --demo
