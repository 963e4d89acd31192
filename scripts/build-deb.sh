#!/usr/bin/env bash
# Builds the Debian package from the finished build in build/ (nothing is compiled again) and checks
# it with lintian: any lintian error fails. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/package
rm -rf "$out"
(cd build && cpack -G DEB -B "$PWD/package" >/dev/null)
deb=$(ls "$out"/veltor_*.deb)
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" >&2
else
  echo "lintian is missing: the package is not checked" >&2
  exit 1
fi
echo "$deb"
