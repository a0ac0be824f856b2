#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the server need.
# Idempotent: when everything is present it only checks and returns. "--fuzz" adds what
# scripts/fuzz.sh needs; "--bench" is taken and adds nothing (nginx, the HTTP kit benchmark's
# baseline, is always installed).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev
  libssl-dev openssl libsqlite3-dev libmd4c-dev libmd4c-html0-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates sqlite3 clang-format
  # the HTTP kit tests' client
  curl
  # the push tests' HTTP/2 stand-ins of the push services, and the control server's stand-in
  python3 python3-hypercorn python3-h2
  # the web API tests' events-channel client and their headless browser
  python3-websockets chromium
  # the e-mail tests' SMTP server
  python3-aiosmtpd
  # scripts/live-fuzz.sh brings up the loopback of the network namespace it runs the server in
  iproute2
  # the directory tests start their own slapd and seed it with the LDAP tools; openssl makes
  # its TLS certificate
  slapd ldap-utils
  # crash tests stop the server with SIGKILL at one of its own system calls, between two writes
  strace
  # clock tests run the server with its wall clock stepped
  faketime
  # the web API tests run the server behind a reverse proxy, and the HTTP kit benchmark starts
  # nginx itself (each on a loopback port with its own configuration)
  nginx
)

# scripts/fuzz.sh asks for clang and libFuzzer (part of clang's runtime libraries); clang 16,
# since the code needs std::source_location, which clang 14 cannot compile. llvm-16 brings the
# symbolizer that puts names on the sanitizers' crash stacks.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev llvm-16)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Packages with a service (nginx, slapd) must not start it: a policy that refuses every start, for
  # the time of the installation, unless the machine has one already.
  policy=/usr/sbin/policy-rc.d
  added_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod +x "$policy"
    added_policy=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ -n "$added_policy" ]; then
    $SUDO rm -f "$policy"
  fi
fi
