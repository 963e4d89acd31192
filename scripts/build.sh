#!/usr/bin/env bash
# Configures (once) and builds Veltor into build/. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = "true" ] && args+=(-DVELTOR_WERROR=ON)
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build "${args[@]}" "$@"
fi
cmake --build build --parallel "$(nproc)"
