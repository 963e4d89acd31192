#!/usr/bin/env bash
# Installs what is missing, builds and starts Veltor.
#   ./run.sh          against the public services
#   ./run.sh --demo   against the stand-in services on this machine
set -euo pipefail
cd "$(dirname "$0")"
demo=false
[ "${1:-}" = "--demo" ] && demo=true

scripts/install-deps.sh
scripts/build.sh

bin=build/bin
services="$bin/Services.ini"
marker="; written by run.sh --demo"

if $demo; then
  log=$(mktemp)
  build/bin/veltor-standin --port 0 --services-ini "$services.tmp" >"$log" 2>&1 &
  standin=$!
  trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
  for _ in $(seq 1 100); do
    grep -q '^ready' "$log" && break
    kill -0 $standin 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  { echo "$marker"; cat "$services.tmp"; } > "$services"
  rm -f "$services.tmp"
  echo "Stand-in services are running; Veltor uses them through $services"
  sed -n 's/^# //p' "$log"
elif [ -f "$services" ] && head -n 1 "$services" | grep -qF "$marker"; then
  # A demo left its stand-in addresses behind: back to the public services.
  rm -f "$services"
fi

"$bin/veltor"
