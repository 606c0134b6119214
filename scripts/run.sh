#!/usr/bin/env bash
# Installs what is missing, builds, starts the local server with its demo
# catalogue and then the app; the server stops when the app ends.
# Extra arguments go to the app (for example: --profile /tmp/second-device).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ostrel ostrel-server -j"$(nproc)"

port=8642
data="${OSTREL_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/ostrel-server}"
server_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  log=$(mktemp)
  "$build/server/ostrel-server" --port "$port" --data "$data" --demo >"$log" 2>&1 &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    grep -q "Listening on" "$log" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "Local server: http://127.0.0.1:$port (data in $data)"
else
  echo "A server already answers on port $port; using it."
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found; set DISPLAY (or run under xvfb-run) to see the window." >&2
fi
"$build/src/ostrel" "$@"
