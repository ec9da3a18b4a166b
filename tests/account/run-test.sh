#!/usr/bin/env bash
# Runs one test class of this folder in a home of its own, on a private D-Bus
# session bus. On that bus a real Secret Service (gnome-keyring-daemon, its
# login keyring unlocked) answers, unless QH_SECRET_SERVICE=absent, which
# gives a bus on which no secret service runs or can be started.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

if [ "${QH_SECRET_SERVICE:-running}" = absent ]; then
  cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$home/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)
  exit 0
fi

# A daemon that outlives the bus would hold CTest's pipe until the time
# limit: it is stopped by the process id the bus gives for it.
keyring="$(cd "$(dirname "$0")/../../scripts" && pwd)/keyring.sh"
dbus-run-session -- bash -c '
  . "$0"
  start_keyring test
  status=0
  "$@" || status=$?
  stop_keyring
  exit "$status"' "$keyring" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
