#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_BUILD_DIR:-$root/build}"
# One unity source per batch of files keeps a cold build short on a 2-core machine; set
# PELGAR_UNITY_BUILD=OFF to compile file by file (ccache then also serves a clone in another folder).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELGAR_BUILD_BENCHMARKS=ON \
  -DCMAKE_UNITY_BUILD="${PELGAR_UNITY_BUILD:-ON}" -DPELGAR_WERROR=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
