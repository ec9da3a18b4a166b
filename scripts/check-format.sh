#!/usr/bin/env bash
# Checks that the C++ lines changed since a commit (the previous one by
# default) follow .clang-format; prints what clang-format would change and
# fails if anything. Only changed lines are checked, so older code is
# reformatted only when it is touched.
#   scripts/check-format.sh [BASE]       e.g. scripts/check-format.sh main
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
base="${1:-HEAD~1}"
formatter="$(command -v clang-format-diff-14 || command -v clang-format-diff || true)"
[ -n "$formatter" ] || { echo "check-format: clang-format-diff is missing; run scripts/setup.sh" >&2; exit 1; }
git rev-parse --verify -q "$base^{commit}" >/dev/null || { echo "check-format: no commit $base; nothing to check"; exit 0; }
changes="$(git diff -U0 --no-color "$base" -- '*.cpp' '*.h' | "$formatter" -p1 -binary "$(command -v clang-format-14 || command -v clang-format)")"
if [ -n "$changes" ]; then
  printf '%s\n' "$changes"
  echo "check-format: the lines above do not follow .clang-format (fix them, e.g. with clang-format-diff -i -p1)" >&2
  exit 1
fi
echo "check-format: the changed lines follow .clang-format"
