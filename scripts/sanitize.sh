#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own and runs every test there. Reports that are no fault of this code
# (a library's own, or an allocation kept on purpose for the life of the process) are
# suppressed in sanitize.supp beside this script, each with its reason; tests that cannot run
# under a sanitizer skip themselves and say why.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${PELGAR_JOBS:-$(nproc)}"
source scripts/sanitizer-options.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELGAR_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$sanitizer_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitizer_flags"
cmake --build "$build" -j "$jobs"
# An end-to-end test runs the server and its clients, each several times slower under the
# sanitizers; the scheduler starts the longest tests first, so they all ran at once and starved
# each other past their deadlines. They run after the rest, half as many at a time.
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E EndToEnd || status=$?
ctest --test-dir "$build" --output-on-failure -j "$(( (jobs + 1) / 2 ))" -R EndToEnd || status=$?
exit "$status"
