#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (QH_BUILD_DIR to change).
# Extra arguments go to CMake's configure step, e.g. -DQH_SANITIZE=ON.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QH_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
# Paths inside the tree are hashed relative to it, so that worktrees and fresh
# clones share one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
# A build folder configured with another compiler is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" --parallel "${QH_JOBS:-$(nproc)}"
