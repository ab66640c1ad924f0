#!/usr/bin/env bash
# Builds the release configuration and writes an installable .deb into dist/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vellico
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
tools/package/make-deb.sh build/release/vellico "$version" dist
