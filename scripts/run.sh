#!/usr/bin/env bash
# Builds everything, starts the local backend stand-in with a generated mailbox
# and opens the application's window. Without a display the same run happens
# on a virtual X server, with a Secret Service of its own: the account is
# signed in through the stand-in's browser flow, and a screenshot of the
# window is saved (its path is printed). The core's headless demo is
# scripts/demo.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QH_BUILD_DIR:-$root/build}"
[ -n "${QH_RUN_VIRTUAL:-}" ] || "$root/scripts/build.sh"
app="$build/Quernhold/quernhold"
fakecloud="$build/tools/fakecloud/fakecloud"
qhtool="$build/tools/qhtool/qhtool"

if [ -z "${QH_RUN_VIRTUAL:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Everything of this run (its runtime folder, the session bus, the keyring)
  # is its own: nothing of the user's desktop is read or changed.
  run="$root/run/app-$(date +%Y%m%d-%H%M%S)-$$"
  mkdir -p "$run/runtime"
  chmod 700 "$run/runtime"
  export QH_RUN_VIRTUAL=1 QH_RUN_DIR="$run" XDG_RUNTIME_DIR="$run/runtime"
  echo "There is no display: running on a virtual X server."
  exec "$root/scripts/with-xvfb.sh" dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi

run="${QH_RUN_DIR:-$root/run/app-$(date +%Y%m%d-%H%M%S)-$$}"
mkdir -p "$run"
token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
control="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# shellcheck source=standin.sh
. "$root/scripts/standin.sh"
# Its voice stand-ins answer a scripted conversation: hold Space, speak, and
# the demo script hears "Archive the quarterly budget thread." and answers.
start_standin "$fakecloud" "$run/fakecloud.log" --seed 1 --messages "${QH_DEMO_MESSAGES:-1000}" --token "$token" --control-token "$control" \
  --voice-script "$root/tools/fakecloud/voice-demo.json"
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
stt_url="$(sed -n 's/^speech-to-text URL: //p' "$run/fakecloud.log")"
tts_url="$(sed -n 's/^text-to-speech URL: //p' "$run/fakecloud.log")"
printf '{"BundleIdentifier": "app.quernhold.Quernhold", "BundleName": "Quernhold", "QuernholdCloudURL": "%s", "QuernholdSpeechToTextURL": "%s", "QuernholdTextToSpeechURL": "%s"}\n' \
  "$base" "$stt_url" "$tts_url" >"$info"
# Without a desktop browser handler, "Continue with Google" opens the stand-in's
# sign-in page in a stand-in browser that hands its "quernhold:" callback back.
export BROWSER="$root/scripts/standin-browser.sh" QH_APP="$app"
if [ -z "${QH_RUN_VIRTUAL:-}" ]; then
  "$app" "$@"
  exit
fi

# On the virtual display nobody can press "Continue with Google": the same
# browser flow signs the stand-in's account in beforehand, into this run's own
# unlocked keyring (its files under the run's data folder), and the window
# opens on the account.
# shellcheck source=keyring.sh
. "$root/scripts/keyring.sh"
start_keyring "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
trap 'stop_keyring; cp "$run/Info.json.built" "$info"; kill "$mail_pid" "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true' EXIT
"$qhtool" run --cloud "$base" >"$run/sign-in.log" 2>&1 &
signin_pid=$!
for _ in $(seq 1 300); do
  grep -q '^Signed in' "$run/sign-in.log" 2>/dev/null && break
  kill -0 "$signin_pid" 2>/dev/null || break
  sleep 0.1
done
kill -INT "$signin_pid" 2>/dev/null || true
wait "$signin_pid" 2>/dev/null || true
grep -q '^Signed in' "$run/sign-in.log" || { echo "The sign-in failed:" >&2; cat "$run/sign-in.log" >&2; exit 1; }
echo "Signed in to the stand-in."
# The web engine cannot sandbox itself when run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
"$app" "$@" >"$run/app.log" 2>&1 &
app_pid=$!
sleep "${QH_SCREENSHOT_AFTER:-20}"
kill -0 "$app_pid" 2>/dev/null || { echo "The application ended early:" >&2; cat "$run/app.log" >&2; exit 1; }
# The virtual screen, cut to the window (the rest of the screen is black).
import -window root -trim +repage "$run/screenshot.png"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
echo "The window, signed in to the stand-in: $run/screenshot.png (log: $run/app.log)"
