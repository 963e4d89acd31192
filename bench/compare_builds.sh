#!/usr/bin/env bash
# Two builds side by side on the same inputs: the site query, keyword ranking and link check
# benchmarks of an earlier build (OLD, a build folder of an earlier commit) and of this one (NEW),
# taking turns at going first, ROUNDS times. Each run also times its bare libcurl yardstick (the
# same requests, hosts, headers and threads), so a round gives the new build's time over the old
# one's and each build's time over its own yardstick. Prints min / median / max of each ratio.
# Usage: bench/compare_builds.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS, default 5]
set -euo pipefail
old="$1"
new="$2"
rounds="${3:-5}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# One run of every benchmark of BUILD; prints "NAME PROGRAM_MS BARE_MS" lines (a benchmark that
# times several runs itself gives its medians).
run_build() {
  local build="$1"
  "$build/bench/site_query_bench" --benchmark_filter='BM_SiteQuery200|BM_BareCurl200' \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_SiteQuery200/ {p=$3} /^"BM_BareCurl200/ {b=$3} END {print "site_query", p, b}'
  BENCH_RUNS=1 "$build/bench/keyword_rank_bench" 2>/dev/null |
    awk '/^ranking wall time/ {p=$7} /^bare libcurl wall time/ {b=$8} END {print "keyword_rank", p, b}'
  BENCH_RUNS=1 "$build/bench/link_check_bench" 2>/dev/null |
    awk '/^link check wall time/ {p=$8} /^bare libcurl wall time/ {b=$8} END {print "link_check", p, b}'
}

for ((round = 0; round < rounds; ++round)); do
  if ((round % 2 == 0)); then order=(old new); else order=(new old); fi
  for side in "${order[@]}"; do
    dir="$old"
    [ "$side" = new ] && dir="$new"
    run_build "$dir" >"$out/$side.$round"
  done
  paste "$out/old.$round" "$out/new.$round" |
    awk '{printf "round '"$round"' %-13s old %9.1f ms (bare %9.1f)  new %9.1f ms (bare %9.1f)\n", $1, $2, $3, $5, $6}'
done

# min / median / max of a column of numbers on standard input.
summary() { sort -g | awk '{v[NR]=$1} END {printf "min %6.3f  median %6.3f  max %6.3f\n", v[1], v[int((NR+1)/2)], v[NR]}'; }

echo "ratios over $rounds rounds (new build / old build; each build / its bare libcurl run):"
for bench in site_query keyword_rank link_check; do
  for ((round = 0; round < rounds; ++round)); do
    paste "$out/old.$round" "$out/new.$round" | awk -v b="$bench" '$1 == b {print $5 / $2}'
  done | { printf '%-13s new/old       ' "$bench"; summary; }
  for side in old new; do
    for ((round = 0; round < rounds; ++round)); do
      awk -v b="$bench" '$1 == b {print $2 / $3}' "$out/$side.$round"
    done | { printf '%-13s %s/bare      ' "$bench" "$side"; summary; }
  done
done
