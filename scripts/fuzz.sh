#!/usr/bin/env bash
# Fuzzes one harness of tests/fuzz for longer than CI does:
#   scripts/fuzz.sh NAME [SECONDS]     e.g. scripts/fuzz.sh MessageParser 3600
# Builds the sanitizer build (build-sanitize/) with libFuzzer if needed. New
# inputs go to build-sanitize/tests/fuzz/work/NAME/; a failing input is
# saved there with its path printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:?usage: scripts/fuzz.sh NAME [SECONDS]}"
seconds="${2:-600}"
export QH_BUILD_DIR="${QH_BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/build.sh" -DQH_SANITIZE=ON -DQH_FUZZ=ON
harness="$QH_BUILD_DIR/tests/fuzz/fuzz_$name"
[ -x "$harness" ] || { echo "no harness named $name (see tests/fuzz/CMakeLists.txt)" >&2; exit 2; }
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cmake -DHARNESS="$harness" -DCORPUS="$root/tests/fuzz/corpus/$name" \
      -DWORK="$QH_BUILD_DIR/tests/fuzz/work/$name" -DSECONDS="$seconds" -P "$root/tests/fuzz/RunFuzzer.cmake"
