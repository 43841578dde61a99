#!/bin/sh
# Sets up the machine, checks that every source is formatted as .clang-format
# asks (scripts/format.sh --check), builds the lanes (host, arm, win64,
# host-asan: the camera side and the filter's portable parts under
# AddressSanitizer and UndefinedBehaviorSanitizer; host-fuzz: the fuzz targets,
# run on their corpora) and runs every lane's tests with ctest.  Warnings are
# errors here.  Prints each lane's build time and test time and its ten slowest
# tests.  Exit status 0 only when the sources are formatted and every lane built
# and passed; the lanes are built and tested either way.
#
# The lanes' tests mostly wait (live streams, wine's and qemu's start-up,
# servers on loopback), so while one lane's tests run the next lane is built
# at idle priority: it takes only the CPU the tests leave.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
B=${VLTX_BUILD:-$root/build}
cores=$(nproc)
export VLTX_DEPS=${VLTX_DEPS:-/opt/veltrix-deps}
lanes=${VLTX_LANES:-host arm win64 host-asan host-fuzz}
total_start=$(date +%s)
mkdir -p "$B"

# The packages first; the cross-built libraries (only the arm and win64 lanes
# need them) are built while the host lane builds.
"$root/scripts/setup.sh" packages
rm -f "$B/setup-deps.rc" "$B/setup-deps.shown"
{ rc=0; "$root/scripts/setup.sh" deps >"$B/setup-deps.log" 2>&1 || rc=$?; echo "$rc" >"$B/setup-deps.rc"; } &
# The format check comes first: it takes seconds, and its failure is the
# cheapest to see. The lanes still run, so one run shows everything.
format_line="=== format: every source formatted"
if ! "$root/scripts/format.sh" --check; then
  format_line="=== format: FAILED, sources not formatted (listed above; scripts/format.sh formats them)"
fi
echo "$format_line"

deps_ready() { # waits for the cross-builds; shows their log once
  while [ ! -f "$B/setup-deps.rc" ]; do sleep 2; done
  [ -f "$B/setup-deps.shown" ] || { cat "$B/setup-deps.log"; touch "$B/setup-deps.shown"; }
  [ "$(cat "$B/setup-deps.rc")" = 0 ] || { echo "test.sh: the set-up's cross-builds failed" >&2; return 1; }
}

configure() { # lane
  lane=$1
  case $lane in
    host) set -- ;;
    arm) set -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm.cmake" ;;
    win64) set -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-win64.cmake" ;;
    host-asan) set -- -DVLTX_SANITIZE=address,undefined ;;
    host-fuzz) set -- -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVLTX_FUZZ=ON ;;
    *) echo "test.sh: unknown lane $lane" >&2; return 1 ;;
  esac
  cmake -S "$root" -B "$B/$lane" -G Ninja -DVLTX_DEPS="$VLTX_DEPS" -DVLTX_WERROR=ON "$@"
}

# ctest's jobs per lane. The win64 lane's tests mostly wait on wine's timers and
# live streams, so it runs more of them than there are cores.
test_jobs() { # lane
  case $1 in
    win64) echo $((cores * 2 > 4 ? cores * 2 : 4)) ;;
    *) echo "$cores" ;;
  esac
}
# The fuzz lane builds only the fuzz targets and runs only their regression runs.
build_target() { [ "$1" = host-fuzz ] && echo fuzz || echo all; }
test_label() { [ "$1" = host-fuzz ] && echo "-L fuzz" || true; }

# The ten slowest tests of a ctest log, slowest first.
slowest() { # log
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$1" |
    sort -rn | head -n 10 | awk '{ printf "      %8.1f s  %s\n", $1, $2 }'
}

# Only the cross lanes need the cross-built libraries.
needs_deps() { [ "$1" = arm ] || [ "$1" = win64 ]; }

# build LANE [idle]: builds a lane into $B/LANE/build.log; records its time.
build() {
  lane=$1
  prio=
  if [ "${2:-}" = idle ]; then
    prio="nice -n 19"
    chrt --idle 0 true 2>/dev/null && prio="chrt --idle 0 $prio"
  fi
  s=$(date +%s)
  mkdir -p "$B/$lane"
  rc=0
  : >"$B/$lane/build.log"
  if needs_deps "$lane"; then deps_ready >>"$B/$lane/build.log" 2>&1 || rc=$?; fi
  [ "$rc" != 0 ] || { configure "$lane" >/dev/null &&
    $prio cmake --build "$B/$lane" -j "$cores" --target "$(build_target "$lane")"; } >>"$B/$lane/build.log" 2>&1 ||
    rc=$?
  echo "$rc $(( $(date +%s) - s ))" >"$B/$lane/build.result"
}

status=0
case $format_line in *FAILED*) status=1 ;; esac
summary="
$format_line"
prev=
building=
for lane in $lanes; do
  # This lane's build: in the foreground for the first lane, else started
  # (idle) while the previous lane's tests ran.
  if [ -z "$prev" ]; then
    echo "=== lane $lane: build"
    build "$lane"
  fi
  [ -z "$building" ] || wait "$building" || true
  cat "$B/$lane/build.log"
  read -r brc btime <"$B/$lane/build.result"
  # The next lane builds while this one's tests run.
  next=$(echo "$lanes" | tr ' ' '\n' | grep -v '^$' | sed -n "/^$lane\$/{n;p;}")
  building=
  if [ -n "$next" ]; then
    echo "=== lane $next: build (idle priority, beside lane $lane's tests)"
    build "$next" idle &
    building=$!
  fi
  prev=$lane
  if [ "$brc" != 0 ]; then
    status=1
    line="=== lane $lane: build FAILED after $btime s"
    echo "$line"; summary="$summary
$line"
    continue
  fi
  echo "=== lane $lane: test"
  log=$B/$lane/ctest-output.log
  s=$(date +%s)
  # Shown as it runs, and kept for the summary.
  { rc=0
    ctest --test-dir "$B/$lane" --output-on-failure -j "$(test_jobs "$lane")" $(test_label "$lane") \
      ${CTEST_ARGS:-} || rc=$?
    echo "$rc" >"$log.rc"
  } 2>&1 | tee "$log"
  [ "$(cat "$log.rc")" = 0 ] || status=1
  ttime=$(( $(date +%s) - s ))
  result=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test result")
  line="=== lane $lane: build $btime s, test $ttime s: $result"
  echo "$line"
  echo "    slowest tests:"
  slowest "$log"
  summary="$summary
$line
$(slowest "$log")"
done
wait
echo
echo "=== summary: $(( $(date +%s) - total_start )) s in all$summary"
exit $status
