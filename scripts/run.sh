#!/usr/bin/env bash
# The main job: installs what is missing, builds the dev configuration (frontend origin
# http://localhost:8092/), serves demo/ there with its LAN service on 127.0.0.1:8093, and
# starts the shell.
# With a display it runs until the window is closed. Without one it runs under Xvfb, saves a
# screenshot once the page has rendered, says where, and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target vellico

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 tools/demo_server.py --port 8092 --lan-port 8093 --root "$root/demo" --ready-file "$work/ready" &
server_pid=$!
sleep 0.5
kill -0 "$server_pid" 2>/dev/null || { echo "the demo server could not start (are ports 8092 and 8093 free?)" >&2; exit 1; }

if [[ -n "${DISPLAY:-}" ]]; then
  exec_status=0
  "$root/build/dev/vellico" || exec_status=$?
  exit "$exec_status"
fi

screenshot="$root/build/dev/screenshot.png"
export VELLICO_READY_FILE="$work/ready" VELLICO_SCREENSHOT="$screenshot" VELLICO_BIN="$root/build/dev/vellico"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$VELLICO_BIN" &
  shell=$!
  for _ in $(seq 1 600); do
    [[ -f "$VELLICO_READY_FILE" ]] && break
    kill -0 "$shell" 2>/dev/null || { echo "the shell ended before the page loaded" >&2; exit 1; }
    sleep 0.1
  done
  [[ -f "$VELLICO_READY_FILE" ]] || { echo "the page did not load within 60 s" >&2; kill "$shell"; exit 1; }
  sleep 0.5  # let the compositor put the frame on screen
  import -window root "$VELLICO_SCREENSHOT"
  kill "$shell"
  wait "$shell" 2>/dev/null || true
'
echo "Screenshot of the running shell: $screenshot"
