#!/usr/bin/env bash
# Fails when a source or header does not include what it uses: each is compiled alone, syntax
# only. The unity batches of scripts/test.sh hide such a miss; the file-by-file build of
# scripts/run.sh does not.
# Usage: check-includes.sh [BUILD_DIR]: a folder that scripts/build-server.sh has built, whose
# sources were compiled one by one there already and are not compiled again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_INCLUDE_CHECK_DIR:-$root/build-includes}"
# Configured only, never built: the compile commands of every file, one by one.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=OFF \
  -DPELGAR_BUILD_TESTS=ON -DPELGAR_BUILD_BENCHMARKS=ON >/dev/null
args=()
if [ -n "${1:-}" ]; then
  ninja -C "$1" -t commands pelgar_server | grep -o -- ' -c [^ ]*\.cpp' | sed 's/^ -c //' >"$build/built-alone.txt"
  args=(--built-alone "$build/built-alone.txt")
fi
command -p python3 scripts/check_includes.py "$build/compile_commands.json" "$root" -j "$(nproc)" "${args[@]}"
