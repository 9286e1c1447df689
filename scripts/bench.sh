#!/usr/bin/env bash
# Builds and runs every benchmark (each CMake target whose name ends in
# "_bench") and prints its figures, with the machine's load before each.
#
#   bash scripts/bench.sh                 every benchmark
#   bash scripts/bench.sh ui_bench ...    only the targets named
#   PASTIQ_BENCH_FILTER=Regex bash scripts/bench.sh
#                                         only the benchmarks matching Regex
#
# The benchmarks that measure the program as a user meets it start their own
# private X server; the others that need a display run under one Xvfb started
# here. Every benchmark runs in a throw-away home, never the user's files.
# The figures depend on what else the machine runs: the load printed with
# each is part of the result.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PASTIQ_BUILD_DIR:-$here/build}"

bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

all=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_bench\)\( .*\)\{0,1\}$/\1/p' | sort)
if [ -z "$all" ]; then
  echo "bench.sh: no benchmark target (is Google Benchmark installed? scripts/deps.sh installs it)" >&2
  exit 1
fi
targets=${*:-$all}
for target in $targets; do
  if ! grep -qx "$target" <<<"$all"; then
    echo "bench.sh: no benchmark target $target; there are: $(echo $all)" >&2
    exit 1
  fi
done

# shellcheck disable=SC2086
cmake --build "$build" -j"${PASTIQ_JOBS:-$(nproc)}" --target $targets

args=(--benchmark_counters_tabular=true)
[ -n "${PASTIQ_BENCH_FILTER:-}" ] && args+=("--benchmark_filter=$PASTIQ_BENCH_FILTER")

failed=()
for target in $targets; do
  echo
  echo "=== $target ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before)"
  if ! xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
      "$build/bin/$target" "${args[@]}"; then
    failed+=("$target")
  fi
done
echo
echo "=== done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: these benchmarks failed: ${failed[*]}" >&2
  exit 1
fi
