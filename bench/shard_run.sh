#!/usr/bin/env bash
# A day's ranking of 1 000 domain × keyword pairs on the 7 engines, against the stand-in:
#   A  one veltor-cli rank into Veltor.db (the default store)
#   B  four veltor-cli rank --shard K/4 at once, each with a data folder of its own (as four
#      machines would have), into one PostgreSQL server
# Runs A and B in turn RUNS times (default 3) and prints each one's wall time as min / median / max
# and B/A pair by pair, then the values each store holds. The fetching's own yardstick (bare
# libcurl making the same requests on the same threads) is keyword_rank_bench; the recording's
# cost per value on each store is store_server_bench. The server is a throw-away cluster that pg_virtualenv
# (postgresql-common) makes; the stand-in answers on loopback without pacing, so the figures are
# what the program costs, not what the services allow.
#
#   bench/shard_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-3}
if [ -z "${VELTOR_PG_CLUSTER:-}" ]; then
  exec pg_virtualenv env VELTOR_PG_CLUSTER=1 "$0" "$build" "$runs"
fi

work=$(mktemp -d)
standin_log="$work/standin.log"
"$build/bin/veltor-standin" --port 0 --services-ini "$work/Services.ini" >"$standin_log" 2>&1 &
standin=$!
trap 'kill $standin 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
  grep -q '^ready' "$standin_log" && break
  sleep 0.1
done

# 50 domains × 20 keywords.
for i in $(seq 0 49); do echo "site$i.example.com"; done >"$work/domains.txt"
for i in $(seq 0 19); do echo "keyword$i"; done >"$work/keywords.txt"

folder() { # a fresh data folder with the stand-in's addresses
  rm -rf "$1"
  mkdir -p "$1"
  cp "$work/Services.ini" "$1/Services.ini"
}

now() { date +%s.%N; }
declare -a timesA timesB ratios
for run in $(seq 1 "$runs"); do
  folder "$work/a"
  start=$(now)
  "$build/bin/veltor-cli" --data-dir "$work/a" rank --domains "$work/domains.txt" --engines bd,gg,yh,sg,ss,by,yd \
    --keywords "$work/keywords.txt" >"$work/a.out" 2>"$work/a.err" || true
  timesA+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')")

  PGOPTIONS=--client-min-messages=warning psql -q -c 'DROP SCHEMA public CASCADE; CREATE SCHEMA public;' postgres >/dev/null
  for k in 1 2 3 4; do folder "$work/b$k"; done
  start=$(now)
  parts=()
  for k in 1 2 3 4; do
    "$build/bin/veltor-cli" --data-dir "$work/b$k" --store postgresql:///postgres \
      --run-group "bench-$run" rank --domains "$work/domains.txt" --engines bd,gg,yh,sg,ss,by,yd \
      --keywords "$work/keywords.txt" --shard "$k/4" >"$work/b$k.out" 2>"$work/b$k.err" &
    parts+=($!)
  done
  for part in "${parts[@]}"; do wait "$part" || true; done
  timesB+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')")
  ratios+=("$(awk -v a="${timesB[-1]}" -v b="${timesA[-1]}" 'BEGIN {print a / b}')")
done

stats() { # min median max of the numbers given
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f s", v[1], v[int((NR+1)/2)], v[NR]}'
}
echo "wall time, min / median / max of $runs runs"
echo "  A  1 process into Veltor.db:          $(stats "${timesA[@]}")"
echo "  B  4 shard processes into PostgreSQL: $(stats "${timesB[@]}")"
echo "  B/A, run by run:                     $(stats "${ratios[@]}" | sed 's/ s$//')"
echo "values: Veltor.db $(sqlite3 "$work/a/Veltor.db" 'SELECT count(*) FROM vals'), server $(psql -tA -c 'SELECT count(*) FROM vals' postgres)"
grep -h "exit\|Error\|error" "$work"/*.err | head -5 || true
