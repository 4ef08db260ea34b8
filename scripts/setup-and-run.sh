#!/usr/bin/env bash
# On a new machine: install what is missing, build, and run the filter on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
# Only what the run below, the dialog and the README's examples need (the program, the module,
# the manual's viewer, the star-field generator);
# scripts/run-tests.sh builds the tests and benchmarks.
cmake --build --preset default --target vexolite VexolitePro3 vexolite-help vexolite-starfield

mkdir -p out
build/default/bin/vexolite apply samples/starfield.tif -o out/starfield-vexolite.tif
echo "Result written to $(pwd)/out/starfield-vexolite.tif"
