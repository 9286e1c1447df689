#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: each test
# case on its own, and each GoogleTest binary once more as a whole, shuffled
# and repeated three times (<binary>.shuffled_repeated), so that no test
# depends on the order of the others.
# Every test that needs a display starts an X server of its own, so the
# tests run side by side; none reaches the display of the shell that runs
# this (DISPLAY is cleared for them).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PASTIQ_BUILD_DIR:-$here/build}"

bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${PASTIQ_JOBS:-$(nproc)}"

cd "$build"
env -u DISPLAY -u WAYLAND_DISPLAY \
  ctest --output-on-failure -j"${PASTIQ_JOBS:-$(nproc)}" --timeout 300 "$@"
