#!/usr/bin/env bash
# Installs what is missing, builds and starts the server with a local storage folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_BUILD_DIR:-$root/build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_BUILD_TESTS=OFF -DPELGAR_BUILD_BENCHMARKS=OFF
cmake --build "$build"
if [ ! -x "$build/pelgar_server" ]; then
  echo "The server application is not part of the tree yet; nothing to start." >&2
  exit 1
fi
exec "$build/pelgar_server" --listen "${PELGAR_LISTEN:-0.0.0.0:7000}" --storage-dir "${PELGAR_STORAGE_DIR:-$root/storage}" "$@"
