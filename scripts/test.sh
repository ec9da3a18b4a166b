#!/usr/bin/env bash
# Checks the format of the lines the last commit changed, builds everything and
# runs every test (qmllint over the QML among them); ends with CTest's summary
# line. Our own code builds with warnings as errors (QH_WERROR=OFF in the
# environment turns that off while trying something out).
#   scripts/test.sh              the ordinary build, in build/
#   scripts/test.sh --sanitize   the same under AddressSanitizer and UBSan, in build-sanitize/,
#                                and every fuzzing harness fuzzed for a short time
# Other arguments go to ctest (e.g. -R sync).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
configure=(-DQH_WERROR="${QH_WERROR:-ON}")
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export QH_BUILD_DIR="${QH_BUILD_DIR:-$root/build-sanitize}"
  configure+=(-DQH_SANITIZE=ON -DQH_FUZZ=ON)
  # Qt's own libraries are not instrumented: leaks inside them are not ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
build="${QH_BUILD_DIR:-$root/build}"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh" "${configure[@]}"
cd "$build"
# QH_JOBS bounds the tests run at once as it bounds the build's jobs.
ctest --output-on-failure --parallel "${QH_JOBS:-$(nproc)}" --timeout 900 "$@"
