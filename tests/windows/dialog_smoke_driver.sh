#!/usr/bin/env bash
# Drives dialog_smoke.exe under wine on an X display (run it under xvfb-run): waits for the task
# dialog, presses the given keys with xdotool, and checks the answer the program printed.
# Usage: dialog_smoke_driver.sh <wine-run.sh> <dialog_smoke.exe> message|save <expected answer>
#        <key>...
set -euo pipefail
wine_run=$1
program=$2
mode=$3
expected=$4
shift 4

# A wine prefix of these runs alone: wine's desktop lives on the X display of the wineserver's
# first program, so a prefix whose server was started on another display (another test's
# xvfb-run) shows no windows here. Its server is ended before and after each run; the runs hold
# a CTest resource lock, so none overlaps another.
export WINEPREFIX="${VELLICO_GUI_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vellico-wine-gui}"
wineserver -k 2>/dev/null || true

work=$(mktemp -d)
wm_pid=
app_pid=
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A window manager gives the dialog the keyboard focus as a desktop would.
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
fi

"$wine_run" "$program" "$mode" >"$work/out" 2>"$work/err" &
app_pid=$!

window=
for _ in $(seq 1 600); do
  window=$(xdotool search --name '^Vellico dialog smoke$' 2>/dev/null | head -n1 || true)
  [[ -n "$window" ]] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "no dialog window appeared" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
# The dialog draws its buttons after it maps; let it settle before typing.
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
for key in "$@"; do
  xdotool key --clearmodifiers "$key"
  sleep 0.3
done

status=0
wait "$app_pid" || status=$?
app_pid=
# wine's C runtime ends lines with CR LF.
tr -d '\r' <"$work/out" >"$work/lines"
answer=$(grep '^answer: ' "$work/lines" | head -n1 | sed 's/^answer: //')
if ! grep -qx 'shown' "$work/lines"; then
  echo "show_message did not return while the dialog was open" >&2
  exit 1
fi
if [[ $status -ne 0 || "$answer" != "$expected" ]]; then
  echo "expected answer '$expected', got '$answer' (exit status $status)" >&2
  cat "$work/lines" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "answer '$answer' as expected"
