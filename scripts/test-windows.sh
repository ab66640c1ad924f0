#!/usr/bin/env bash
# The Windows cross build: installs the toolchain and wine, builds the `windows` preset and runs
# its tests under wine (GUI smoke tests in their own Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
VELLICO_WITH_WINDOWS=1 ./scripts/install-deps.sh
cmake --preset windows
cmake --build --preset windows
ctest --preset windows "$@"
