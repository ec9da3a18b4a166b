#!/usr/bin/env bash
# Builds everything, then runs every benchmark program (or those named) and
# prints their figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QH_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build/bench"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(find . -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
for name in "${names[@]}"; do
  echo "== $name"
  if { [ "$name" = app_start_bench ] || [ "$name" = body_bench ]; } && [ -z "${DISPLAY:-}" ]; then
    "$root/scripts/with-xvfb.sh" "./$name"
  else
    "./$name"
  fi
done
