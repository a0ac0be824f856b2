#!/usr/bin/env bash
# Installs what is missing, builds and starts the server with a local storage folder.
# PELGAR_LISTEN (default 0.0.0.0:7000) and PELGAR_STORAGE_DIR (default ./storage) change the
# defaults; further arguments go to the server, e.g. --create-admin --username NAME --password PASSWORD.
# The exit code is the server's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${PELGAR_BUILD_DIR:-$root/build-release}"
if [ ! -x "$build/bin/pelgar_server" ]; then
  echo "First run: installing what is missing and building the server, which takes 10 to 25 minutes."
  echo "Later runs build only what changed and start at once."
fi
bash scripts/build-server.sh

listen="${PELGAR_LISTEN:-0.0.0.0:7000}"
storage="${PELGAR_STORAGE_DIR:-$root/storage}"

# Where clients connect, told once the server has said where it listens; takes the server's
# line, then the script's arguments.
banner() {
  local bound="${1#*Successfully bound to }"
  shift
  bound="${bound%%. Waiting*}"
  local host="${bound%:*}" port="${bound##*:}"
  echo "Pelgar Server: storage folder $storage, listening on $bound."
  if [ "$host" = "0.0.0.0" ]; then
    local address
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
}

# Every line of the server passes here. It outlives a Ctrl+C, so that the server's last lines
# still reach the terminal and the server never writes into a closed pipe.
announce() {
  trap '' INT TERM
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case "$line" in
      *"Successfully bound to "*) banner "$line" "$@" ;;
    esac
  done
}

exec 3> >(announce "$@")
announcer=$!
"$build/bin/pelgar_server" --listen "$listen" --storage-dir "$storage" "$@" >&3 2>&3 &
server=$!
exec 3>&-
# A stop request to this script goes to the server, which then ends in order.
interrupted=
trap 'interrupted=1; kill -TERM "$server" 2>/dev/null || true' INT TERM
while :; do
  interrupted=
  status=0
  wait "$server" || status=$?
  [ -n "$interrupted" ] || break
done
wait "$announcer" 2>/dev/null || true
exit "$status"
