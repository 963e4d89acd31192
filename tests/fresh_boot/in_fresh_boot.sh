#!/usr/bin/env bash
# Runs each test program given as if the machine had been booted a minute ago: in a time
# namespace whose monotonic (steady) clock reads about 60 s. A timer that starts from the clock's
# epoch instead of from its first event behaves differently in the first hour after a boot, and a
# CI machine is often that young.
# Exits 77 (skipped) where time namespaces are not available to this user.
set -uo pipefail
up=$(cut -d. -f1 /proc/uptime)
back=$((up > 60 ? up - 60 : 0))
if ! unshare --time --monotonic="-$back" --boottime="-$back" true 2>/dev/null; then
  echo "time namespaces are not available here; skipped"
  exit 77
fi
status=0
for program in "$@"; do
  echo "::: $(basename "$program") with the monotonic clock at about 60 s"
  unshare --time --monotonic="-$back" --boottime="-$back" "$program" || status=1
done
exit $status
