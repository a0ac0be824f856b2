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
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELGAR_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
cmake --build "$build" -j "$jobs"
# Full allocation stacks: the libraries keep no frame pointers, and suppressions match whole stacks.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
