#!/usr/bin/env bash
# Builds everything, then runs what exists of the system against the local
# backend stand-in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QH_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
if [ -x "$build/tools/qhtool/qhtool" ] && [ -f "$root/scripts/demo.sh" ]; then
  exec "$root/scripts/demo.sh" "$build"
fi
echo "Built. Nothing runnable yet beyond the tests."
