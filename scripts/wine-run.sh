#!/usr/bin/env bash
# Runs a cross-built Windows program under wine, in a wine prefix of the build's own (created on
# first use) rather than the user's ~/.wine, without wine's debug chatter. The program's exit
# code is this script's.
set -euo pipefail
if [[ -z "${WINEPREFIX:-}" ]]; then
  WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/vellico-wine"
fi
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
# No desktop integration (menu entries, file associations) from the prefix's set-up.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d}"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
fi
exec wine "$@"
