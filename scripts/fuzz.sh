#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan on) into build-fuzz/ and runs
# each for a while from its seed corpus. A crash, a leak or a sanitizer report fails the run; the
# input that caused it is kept in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds-per-target, default 30] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
scripts/install-deps.sh clang llvm libclang-rt-14-dev

# The standard library's own functions get no coverage probes (fuzz/coverage_ignore.txt): their
# loops over a page's characters cost a probe per character and tell the fuzzer nothing.
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
flags+=" -fsanitize-coverage-ignorelist=$PWD/fuzz/coverage_ignore.txt"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DVELTOR_BUILD_TESTS=OFF -DVELTOR_BUILD_BENCH=OFF -DVELTOR_BUILD_FUZZ=ON >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_extract fuzz_regexp fuzz_charset fuzz_ini fuzz_comma_text fuzz_records fuzz_later_files
    fuzz_info_pages fuzz_result_values fuzz_result_entries fuzz_result_lines fuzz_link_pages
    fuzz_catalogue fuzz_cookie_file fuzz_proxy_settings fuzz_schedule fuzz_history_import
    fuzz_page_keeper fuzz_rdap fuzz_json_reply fuzz_pending_journal)
fi
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"

# The file-reading targets write a scratch file per input: memory-backed when there is one.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  # The seeds stay as committed; what the fuzzer finds goes to a working corpus of the build.
  work="build-fuzz/corpus/$target"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  echo "== $target: ${seconds}s"
  if ! "build-fuzz/fuzz/$target" "$work" "${seeds[@]}" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -max_len=65536 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$target-" >"build-fuzz/$target.log" 2>&1; then
    echo "FAILED: $target (see build-fuzz/$target.log)" >&2
    tail -n 40 "build-fuzz/$target.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "build-fuzz/$target.log" | tail -n 1 || true
  fi
done
exit $status
