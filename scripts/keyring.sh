# Sourced by scripts that need a Secret Service of their own (the run on a
# virtual display, the tests): start_keyring PASSWORD starts
# gnome-keyring-daemon on the current session bus with its login keyring
# created (in $XDG_DATA_HOME/keyrings) and unlocked with PASSWORD, so that no
# password dialog ever shows, and sets `keyring_pid`; stop_keyring ends it.
# The daemon writes nowhere the caller's output goes: a test runner waits for
# every holder of that pipe.
start_keyring() {
  printf '%s' "$1" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || true
  # The daemon takes its bus name a moment after it forks.
  keyring_pid=""
  for _ in $(seq 1 100); do
    keyring_pid="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      awk '/uint32/ { print $2 }' || true)"
    [ -n "$keyring_pid" ] && return 0
    sleep 0.05
  done
  echo "keyring: the Secret Service did not start" >&2
  return 1
}

stop_keyring() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
}
