#!/usr/bin/env bash
# Configures and builds Veltor into build/. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = "true" ] && args+=(-DVELTOR_WERROR=ON)
# Configured every time (cheap once configured), so CI's -Werror holds in a reused build folder too.
cmake -S . -B build "${args[@]}" "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
