#!/usr/bin/env bash
# A live fuzz of the running server, beside fuzz.sh's parsers in process: builds pelgar_server
# with the sanitizers of sanitize.sh (sanitizer-options.sh) in a build folder of its own, and lets
# the driver scripts/live_fuzz.py (Debian's python3: its standard library and python3-websockets)
# start it on 127.0.0.1 over a fresh storage folder in a temporary folder, with push
# notifications off, and send it web and native requests, well-formed and broken, from several
# clients at once. The driver checks that the server stays up, answers or closes every request
# within 15 s, reports nothing to the sanitizers and stops cleanly on SIGTERM.
#   scripts/live-fuzz.sh [SECONDS] [SEED]
# SECONDS of fuzzing (default 120); SEED of the clients' choices (default 1). The summary, the
# server logs and each finding with the bytes that reproduce it (live_fuzz.py replay FILE --port
# PORT sends them again) land in $PELGAR_LIVE_FUZZ_DIR/out (default build-live-fuzz/out). Runs in
# a network namespace of its own when `unshare -n` works, so that nothing leaves the machine.
# Exits non-zero on any finding. Not part of the test run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-120}"
seed="${2:-1}"
bash scripts/install-deps.sh
build="${PELGAR_LIVE_FUZZ_DIR:-$root/build-live-fuzz}"
jobs="${PELGAR_JOBS:-$(nproc)}"
source scripts/sanitizer-options.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELGAR_BUILD_TESTS=OFF -DPELGAR_BUILD_BENCHMARKS=OFF \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS="$sanitizer_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitizer_flags"
cmake --build "$build" --target pelgar_server -j "$jobs"

# Readable stacks in the server's reports.
if ! command -v llvm-symbolizer >/dev/null && [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi

out="$build/out"
rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
driver=("$(command -p -v python3)" "$root/scripts/live_fuzz.py" run --server "$build/bin/pelgar_server"
  --work "$work" --out "$out" --seconds "$seconds" --seed "$seed")
if unshare -n true 2>/dev/null && command -v ip >/dev/null; then
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${driver[@]}"
else
  echo "live-fuzz: no network namespace of its own (unshare -n needs root); push notifications stay off" >&2
  "${driver[@]}"
fi
