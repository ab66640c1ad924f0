#!/usr/bin/env bash
# The unit, conformance and fuzz-replay tests again, built with AddressSanitizer and UBSan: the
# second half of what CI runs (after ./scripts/test.sh). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -L 'unit|conformance|fuzz-replay' "$@"
