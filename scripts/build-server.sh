#!/usr/bin/env bash
# Builds the server as scripts/run.sh runs it: optimised, file by file, tests and benchmarks left
# out. CI builds it the same way, so that the first command of the README is built by every run.
# PELGAR_BUILD_DIR (default ./build-release) changes the folder; PELGAR_WERROR=ON turns warnings
# into errors when the folder is configured.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_BUILD_DIR:-$root/build-release}"
# Configured once; the build itself runs CMake again when a CMakeLists.txt has changed.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_BUILD_TESTS=OFF \
    -DPELGAR_BUILD_BENCHMARKS=OFF -DPELGAR_WERROR="${PELGAR_WERROR:-OFF}"
fi
cmake --build "$build" --target pelgar_server
