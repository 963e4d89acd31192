#!/usr/bin/env bash
# Checks that the C++ files changed in the working tree, and in the last commit, are formatted as
# .clang-format says. Usage: scripts/check-format.sh [BASE]   (BASE: compare with that commit)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not found: format not checked"; exit 0; }
git rev-parse --git-dir >/dev/null 2>&1 || exit 0
base=${1:-$(git rev-parse -q --verify HEAD~1 || true)}

files=$({
  git diff --name-only --diff-filter=ACMR HEAD 2>/dev/null || true
  if [ -n "$base" ]; then git diff --name-only --diff-filter=ACMR "$base" HEAD || true; fi
} | sort -u | grep -E '\.(cpp|h)$' || true)

status=0
for file in $files; do
  [ -f "$file" ] || continue
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run clang-format -i $file)" >&2
    status=1
  fi
done
exit $status
