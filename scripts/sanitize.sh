#!/usr/bin/env bash
# Sanitizer runs with clang:
#  - ASan+UBSan (build-asan/): the parsing and threaded tests by default, or with --all the whole
#    tree and every test;
#  - TSan (build-tsan/): every test that runs threads (workers, HTTP client, INI store, fetcher,
#    site query and batch, and the worker tests of every feature).
# Any sanitizer report fails the run. Suppressions for third-party code: scripts/sanitizers.supp.
# Usage: scripts/sanitize.sh [--all] [--asan-only|--tsan-only]
set -euo pipefail
cd "$(dirname "$0")/.."
all=0 asan=1 tsan=1
for arg in "$@"; do
  case "$arg" in
    --all) all=1 ;;
    --asan-only) tsan=0 ;;
    --tsan-only) asan=0 ;;
    *) echo "usage: $0 [--all] [--asan-only|--tsan-only]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh clang llvm libclang-rt-14-dev

# Tests that parse outside input or run threads: the ones sanitizers find most in.
asan_tests=(core_test why_missing_test domain_check_test charset_test regexp_test comma_text_test
  ini_file_test http_client_test host_pacer_test extract_test page_fetcher_test site_query_test site_batch_test history_test
  cli_batch_test standin_test store_test store_cli_test catalogue_test json_lookup_test service_hosts_test rdap_test whois_test
  store_pg_test shard_test monitor_test)
tsan_tests=(core_test trend_series_test why_missing_test ini_file_test http_client_test
  host_pacer_test page_fetcher_test
  site_query_test site_batch_test keyword_rank_test links_test mining_test pagerank_test
  analysis_test icp_query_test whois_test stats_test extlinks_test weight_test store_test
  forward_proxy_test http_proxy_test service_hosts_test rdap_test store_pg_test)

# One suppressions file, split by kind for each sanitizer.
supp_for() {
  local out="$1"
  shift
  mkdir -p "$(dirname "$out")"
  grep -E "^($(IFS='|'; echo "$*")):" scripts/sanitizers.supp >"$out" || true
}

configure() {
  local dir="$1" flags="$2"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DVELTOR_BUILD_BENCH=OFF >/dev/null
}

# Runs the test binaries NAMES of build folder DIR one after another; fails on the first failure.
run_binaries() {
  local dir="$1"
  shift
  local name bin
  for name in "$@"; do
    bin="$(find "$dir/tests" -type f -name "$name" -perm -u+x | head -n 1)"
    [ -n "$bin" ] || { echo "no test binary $name in $dir" >&2; return 1; }
    echo "== $name"
    (cd "$(dirname "$bin")" && "./$name" >"$name.sanitize.log" 2>&1) || {
      echo "FAILED: $name (see $(dirname "$bin")/$name.sanitize.log)" >&2
      tail -n 60 "$(dirname "$bin")/$name.sanitize.log" >&2
      return 1
    }
  done
}

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
common="-fno-omit-frame-pointer -g -O1"

if [ $asan -eq 1 ]; then
  configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined $common"
  supp_for build-asan/lsan.supp leak
  # The tests that load the web engine add the engine's own entries.
  supp_for build-asan/lsan-web.supp leak web-leak
  sed -i 's/^web-leak:/leak:/' build-asan/lsan-web.supp
  supp_for build-asan/ubsan.supp vptr alignment function null
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/build-asan/lsan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/build-asan/ubsan.supp"
  if [ $all -eq 1 ]; then
    cmake --build build-asan --parallel "$(nproc)"
    # The web engine's own allocator frees some objects with a size other than the one it made
    # them with (new-delete-type-mismatch inside libQt6WebEngineCore). ASan cannot suppress that
    # check by library, so the tests that load the engine run without it; everything else keeps it.
    web_tests='^(main_window_test|site_history_wiring_test|web_view_test)$'
    xvfb_tests='^main_window_xvfb_test$'
    keyring_tests='^secret_store_test$'
    (cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
      -E "$web_tests|$xvfb_tests|$keyring_tests")
    # The secret store test loads the desktop's keyring library beside a session bus: its D-Bus
    # worker threads are still running at exit, and the leak check's walk of one of their
    # thread-local blocks crashes the checker itself ("Tracer caught signal 11", about one run in
    # six) before it reports anything. The test runs with every other check; its leak check is off.
    (cd build-asan && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
      ctest --output-on-failure --timeout 600 -R "$keyring_tests")
    (cd build-asan && ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
      LSAN_OPTIONS="suppressions=$PWD/lsan-web.supp" \
      ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -R "$web_tests")
    # On a real X server the keyboard library copies atom names with strndup from buffers that
    # hold exactly the name and no terminator; that is a correct use, but strict string checks
    # read on to a terminator and report the bytes past the buffer. The window test under Xvfb
    # runs with the plain strndup check (only the bytes strndup may read). Its leak check is left
    # to the offscreen run of the same test: here the X client libraries and the GL driver, which
    # is unloaded before the check, leave blocks whose stacks name no module to suppress.
    (cd build-asan && ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0:strict_string_checks=0:detect_leaks=0" \
      ctest --output-on-failure --timeout 600 -R "$xvfb_tests")
  else
    cmake --build build-asan --parallel "$(nproc)" --target "${asan_tests[@]}" veltor-cli
    run_binaries build-asan "${asan_tests[@]}"
  fi
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ $tsan -eq 1 ]; then
  configure build-tsan "-fsanitize=thread $common"
  supp_for build-tsan/tsan.supp race deadlock called_from_lib mutex thread signal
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/build-tsan/tsan.supp"
  cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"
  run_binaries build-tsan "${tsan_tests[@]}"
fi
echo "sanitizers: clean"
