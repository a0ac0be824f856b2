#!/usr/bin/env bash
# Installs what is missing, builds and starts the server with a local storage folder.
# PELGAR_LISTEN (default 0.0.0.0:7000) and PELGAR_STORAGE_DIR (default ./storage) change the
# defaults; further arguments go to the server, e.g. --create-admin --username NAME --password PASSWORD.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${PELGAR_BUILD_DIR:-$root/build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGAR_BUILD_TESTS=OFF -DPELGAR_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target pelgar_server

listen="${PELGAR_LISTEN:-0.0.0.0:7000}"
storage="${PELGAR_STORAGE_DIR:-$root/storage}"
host="${listen%:*}"
port="${listen##*:}"
echo "Pelgar Server: storage folder $storage, listening on $listen."
if [ "$host" = "0.0.0.0" ]; then
  address="$(hostname -I 2>/dev/null | awk '{print $1}' || true)"
  echo "Connect clients to 127.0.0.1:$port on this machine${address:+, or to $address:$port from the network}."
else
  echo "Connect clients to $host:$port."
fi
echo "Connections use TLS with a self-signed certificate the server makes at its first start."
case " $* " in
  *" --create-admin "*) ;;
  *) echo "A new storage folder gets the demonstration accounts admin, bob and alice, each with its user name as"
     echo "password: change them with --change-password, or start a new folder with --create-admin instead." ;;
esac
echo "Stop the server with Ctrl+C (or SIGTERM)."
exec "$build/bin/pelgar_server" --listen "$listen" --storage-dir "$storage" "$@"
