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
# The first use makes the prefix; parallel test runs wait for one another here.
if [[ ! -f "$WINEPREFIX/.vellico-ready" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/.vellico-ready" ]]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      touch "$WINEPREFIX/.vellico-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
