#!/usr/bin/env bash
# Runs a command on an X server of its own: a fresh Xvfb on a free display,
# stopped when the command ends. Used by the tests that open real windows and
# by the start-up benchmark; several can run at once. The windows draw through
# OpenGL, as on a desktop: the server offers GLX and Mesa's software rasterizer
# (llvmpipe) does the drawing, since a virtual server has no graphics device.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is missing; run scripts/setup.sh" >&2; exit 1; }
fifo="$(mktemp -u)"
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 2560x1600x24 +extension GLX -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
display=""
if ! read -r -t 20 display <&3 || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
exec 3>&-
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1
"$@"
