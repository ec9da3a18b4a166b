#!/usr/bin/env bash
# Runs one test class on a private D-Bus session whose accessibility bus is
# switched on, as on a desktop where a screen reader runs: the application
# then offers its windows over AT-SPI, and the test reads them as the screen
# reader does. The bus launcher (started by the first call to it) and its
# registry end with the session.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  "$@"' bash "$@" 2> >(grep -v "Failed to set fd limit" >&2)
