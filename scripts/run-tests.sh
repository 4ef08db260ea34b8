#!/usr/bin/env bash
# Builds and runs the test suite: the normal build and the address+undefined sanitizer build
# run every test; the thread sanitizer build runs the threading, progress and log tests (its
# test preset selects them); the sanitizer builds make only what their tests run. Prints
# CTest's summary of each. Then every fuzz target is built and fuzzed for a few seconds from its
# seeds, so that a change that breaks one is seen here (scripts/fuzz.sh fuzzes for longer).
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
echo "=== fuzz: every target, ${VEXOLITE_FUZZ_SECONDS:-5} s each"
scripts/fuzz.sh --seconds "${VEXOLITE_FUZZ_SECONDS:-5}" || status=1
exit $status
