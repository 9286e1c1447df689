#!/usr/bin/env bash
# Runs the whole test suite once under the sanitizers: every test (not the
# shuffled and repeated whole runs) built with AddressSanitizer, its leak
# checker and UndefinedBehaviorSanitizer in build-asan/, and the network
# exchange's tests with ThreadSanitizer in build-tsan/. Window tests and the
# programs they start are checked too, so a window left among its model's
# observers after it is destroyed, or a list never deleted, fails the run:
# every report is listed at the end (<build>/sanitizer-reports/).
#   bash scripts/sanitize.sh            both
#   bash scripts/sanitize.sh address    the first alone
#   bash scripts/sanitize.sh thread     the second alone
# PASTIQ_JOBS sets the jobs of the builds and of ctest; further arguments go
# to ctest (-R <regex> runs a part).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${PASTIQ_JOBS:-$(nproc)}"
which=all
case "${1:-}" in
  address | thread) which=$1; shift ;;
esac
supp="$here/testing/sanitizers"

bash "$here/scripts/deps.sh"
status=0

run() {  # <kind> <build folder> <targets or empty for all> <ctest arguments...>
  local kind=$1 build=$2 targets=$3
  shift 3
  # (The sanitizers make the compiler see uninitialised values that are not.)
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPASTIQ_SANITIZE="$kind" -DPASTIQ_WERROR=OFF >/dev/null
  if [ -n "$targets" ]; then
    cmake --build "$build" -j"$jobs" --target $targets
  else
    cmake --build "$build" -j"$jobs"
  fi
  # Every process's report goes to a file of its own here, those of the
  # programs the tests start included (a leak at their exit changes only
  # their exit status, which few tests look at); any report fails the run.
  local reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  (cd "$build" && env -u DISPLAY -u WAYLAND_DISPLAY \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:log_path=$reports/report" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:log_path=$reports/report" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}:log_path=$reports/report" \
    ctest --output-on-failure -j"$jobs" --timeout 900 -E '\.shuffled_repeated$' "$@") || status=1
  local report
  for report in "$reports"/report*; do
    [ -e "$report" ] || continue
    echo "=== $kind sanitizer report $report"
    head -n 80 "$report"
    status=1
  done
}

if [ "$which" != thread ]; then
  # What the toolkit and the libraries below it keep until the process
  # ends is theirs, not ours (lsan.supp).
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    run address "${PASTIQ_ASAN_BUILD_DIR:-$here/build-asan}" "" "$@"
fi
if [ "$which" != address ]; then
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:${TSAN_OPTIONS:-}" \
    run thread "${PASTIQ_TSAN_BUILD_DIR:-$here/build-tsan}" net_tests -R '^net_tests\.' "$@"
fi
exit $status
