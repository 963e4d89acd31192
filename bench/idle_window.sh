#!/usr/bin/env bash
# The idle window: the time from start to a visible main window, and the PSS of the process tree
# (the program and every helper process it started, from /proc/PID/smaps_rollup) once it has
# stood idle with nothing opened. Under a virtual X display (Xvfb), against the stand-in, in a
# throw-away program folder. Each program given is started RUNS times (default 5), the programs
# taking turns, so two builds (say, one before a change and one after) are measured side by side;
# min/median/max of each figure.
#
#   bench/idle_window.sh [VELTOR ...]      (default build/bin/veltor)
#   RUNS=5 SETTLE=5 bench/idle_window.sh   (SETTLE: seconds idle before the PSS is read)
#   NO_BANNER=1 VERBOSE=1 ...               (no banner content; the PSS of each process)
#
# The start is timed until xdotool sees a viewable window of the process, polled every 10 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
settle=${SETTLE:-5}
port=${STANDIN_PORT:-18790}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(build/bin/veltor)
standin=${STANDIN:-$(dirname "${programs[0]}")/veltor-standin}

. scripts/xvfb_session.sh
start_standin "$standin" "$port"
start_xvfb 1024 640
for _ in $(seq 1 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done

# The process and all its descendants.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
pss_kib() {
  local sum=0 pid value
  for pid in $(tree "$1"); do
    value=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    sum=$((sum + ${value:-0}))
  done
  echo "$sum"
}

# One start of program $1 in its own folder: prints "START_MS PSS_KIB PROCESSES".
measure() {
  local folder="$work/run" start end pid procs pss
  rm -rf "$folder"
  mkdir -p "$folder"
  # The program folder is the executable's own.
  cp "$1" "$folder/veltor"
  # The web engine module, when the build has one beside the program.
  [ -f "$(dirname "$1")/veltor_web.so" ] && cp "$(dirname "$1")/veltor_web.so" "$folder/"
  cp "$work/Services.ini" "$folder/Services.ini"
  # NO_BANNER=1: the maker's host does not answer, so the update check gives the banner nothing.
  [ -z "${NO_BANNER:-}" ] || sed -i 's|^Maker=.*|Maker=http://127.0.0.1:9|' "$folder/Services.ini"
  printf '[Default]\r\nVersion=2.8.4\r\n' >"$folder/Config.ini"
  start=$(date +%s%N)
  "$folder/veltor" >"$folder/veltor.log" 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { cat "$folder/veltor.log" >&2; exit 1; }
    sleep 0.01
  done
  end=$(date +%s%N)
  sleep "$settle"
  procs=$(tree "$pid" | wc -l)
  if [ -n "${VERBOSE:-}" ]; then
    for p in $(tree "$pid"); do
      echo "    $(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup) KiB $(tr '\0' ' ' </proc/"$p"/cmdline | cut -c1-90)" >&2
    done
  fi
  pss=$(pss_kib "$pid")
  local all
  all=$(tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for p in $all; do kill "$p" 2>/dev/null || true; done
  echo "$(( (end - start) / 1000000 )) $pss $procs"
}

stats() { # min median max of the numbers on standard input
  sort -n | awk '{v[NR]=$1} END {printf "min %8.1f  median %8.1f  max %8.1f", v[1], v[int((NR+1)/2)], v[NR]}'
}

for program in "${programs[@]}"; do : >"$work/$(echo "$program" | md5sum | cut -c1-8).txt"; done
for _ in $(seq 1 "$runs"); do
  for program in "${programs[@]}"; do
    measure "$program" >>"$work/$(echo "$program" | md5sum | cut -c1-8).txt"
  done
done
echo "idle window, $runs starts each, PSS read after ${settle} s idle"
for program in "${programs[@]}"; do
  f="$work/$(echo "$program" | md5sum | cut -c1-8).txt"
  echo "$program"
  echo "  start to visible window (ms)  $(awk '{print $1}' "$f" | stats)"
  echo "  PSS of the process tree (MiB) $(awk '{print $2 / 1024}' "$f" | stats)"
  echo "  processes                     $(awk '{print $3}' "$f" | stats)"
done
