#!/usr/bin/env bash
# Builds everything, starts the local backend stand-in with a generated mailbox
# and opens the application's window. Without a display it says how to run it
# on a virtual one. The core's headless demo is scripts/demo.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QH_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
app="$build/Quernhold/quernhold"
fakecloud="$build/tools/fakecloud/fakecloud"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<MSG
There is no display to open the window on. On a machine without one, run it
on a virtual X server and take a screenshot, for example:

  scripts/with-xvfb.sh sh -c '$app & sleep 3; import -window root shot.png; kill %1'

(import comes with Debian's imagemagick), or run the core's headless demo:

  scripts/demo.sh
MSG
  exit 0
fi

run="$root/run/app-$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$run"
token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# shellcheck source=standin.sh
. "$root/scripts/standin.sh"
start_standin "$fakecloud" "$run/fakecloud.log" --seed 1 --messages "${QH_DEMO_MESSAGES:-1000}" --token "$token"
echo "Backend stand-in: $base (log: $run/fakecloud.log)"
"$app" "$@"
