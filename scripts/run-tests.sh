#!/usr/bin/env bash
# Builds and runs the test suite: the normal build and the address+undefined sanitizer build
# run every test; the thread sanitizer build runs the threading, progress and log tests (its
# test preset selects them). Prints CTest's summary of each.
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages the tests need (GIMP among them, for the GIMP host test); a no-op when present.
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
for preset in default asan tsan; do
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
