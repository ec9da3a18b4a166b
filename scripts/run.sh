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
control="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# shellcheck source=standin.sh
. "$root/scripts/standin.sh"
start_standin "$fakecloud" "$run/fakecloud.log" --seed 1 --messages "${QH_DEMO_MESSAGES:-1000}" --token "$token" --control-token "$control"
echo "Backend stand-in: $base (log: $run/fakecloud.log)"
# The application's folders and settings for this run only, so that it opens
# on the welcome screen and its account talks to this stand-in.
export XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" XDG_CONFIG_HOME="$run/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
# The bundle information beside the executable names the stand-in for this
# run; the built one comes back when the run ends.
info="$(dirname "$app")/Info.json"
cp "$info" "$run/Info.json.built"
# New mail arrives now and then, as it would in a real inbox, so that the
# window and the desktop's notifications have something to show.
every="${QH_DEMO_NEW_MAIL_EVERY:-90}"
( while sleep "$every"; do standin_control POST /_control/messages '{"count":1}' >/dev/null || true; done ) &
mail_pid=$!
trap 'cp "$run/Info.json.built" "$info"; kill "$mail_pid" "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true' EXIT
printf '{"BundleIdentifier": "app.quernhold.Quernhold", "BundleName": "Quernhold", "QuernholdCloudURL": "%s"}\n' \
  "$base" >"$info"
# Without a desktop browser handler, "Continue with Google" opens the stand-in's
# sign-in page in a stand-in browser that hands its "quernhold:" callback back.
export BROWSER="$root/scripts/standin-browser.sh" QH_APP="$app"
"$app" "$@"
