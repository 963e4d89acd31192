#!/usr/bin/env bash
# Checks that the C++ files changed in the working tree, and in the last commit, are formatted as
# .clang-format says. Usage: scripts/check-format.sh [BASE]   (BASE: compare with that commit)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not found: format not checked"; exit 0; }
git rev-parse --git-dir >/dev/null 2>&1 || exit 0
base=${1:-}
if [ -z "$base" ]; then
  base=$(git rev-parse -q --verify HEAD~1 || true)
fi
{
  git diff --name-only --diff-filter=ACMR HEAD 2>/dev/null || true
  [ -n "$base" ] && git diff --name-only --diff-filter=ACMR "$base" HEAD
} | sort -u | { grep -E '\.(cpp|h)$' || true; } | while read -r file; do
  [ -f "$file" ] || continue
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run clang-format -i $file)"
    echo x
  fi
done | { out=$(cat); if [ -n "$out" ]; then echo "$out" | grep -v '^x$' >&2; exit 1; fi; }
