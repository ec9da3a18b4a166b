# Sourced by the run and demo scripts: start_standin FAKECLOUD LOG ARGS...
# starts the backend stand-in on a free loopback port with ARGS, stops it when
# the script exits, waits until it serves and sets `base` to its address.
start_standin() {
  local fakecloud="$1" log="$2"
  shift 2
  "$fakecloud" --port 0 "$@" >"$log" 2>&1 &
  fake_pid=$!
  trap 'kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    grep -q '^ready' "$log" 2>/dev/null && break
    kill -0 "$fake_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  base="$(sed -n 's/^base URL: //p' "$log")"
  [ -n "$base" ] || { echo "the stand-in did not start" >&2; cat "$log" >&2; exit 1; }
}

# standin_control METHOD PATH [BODY]: one request to the stand-in's control
# interface (started with --control-token "$control") over a plain TCP socket;
# prints the reply body.
standin_control() {
  local method="$1" path="$2" body="${3:-}"
  local hostport="${base#http://}" reply
  hostport="${hostport%/}"
  exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
  printf '%s %s HTTP/1.1\r\nHost: %s\r\nAuthorization: Bearer %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$method" "$path" "$hostport" "$control" "${#body}" "$body" >&3
  reply="$(cat <&3)"
  exec 3<&-
  printf '%s\n' "${reply#*$'\r\n\r\n'}"
}
