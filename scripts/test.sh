#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the dev configuration, runs ctest.
# GUI tests start their own Xvfb through xvfb-run; nothing here needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"
