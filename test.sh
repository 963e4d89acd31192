#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (GUI tests on the offscreen platform).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300

# The Debian package, where the Debian tools are: built from the finished build, lintian errors fail.
cd ..
if command -v dpkg-deb >/dev/null 2>&1; then
  scripts/build-deb.sh
fi
