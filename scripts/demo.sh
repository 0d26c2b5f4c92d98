#!/usr/bin/env bash
# Builds the tree, evaluates the sample sequence with the y16index tool and
# writes its HTML report. The report is interactive in every build: its
# WebAssembly module is built with emscripten where that is installed, and
# otherwise taken from the repository. Arguments go to CMake as they are
# (scripts/build.sh), e.g. -DY16INDEX_REPORT_WASM=OFF for the kept module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@" >/dev/null
report=build/sample-report.html
./build/tools/y16index/y16index --width 384 --height 288 --report "$report" samples/sequence.raw
echo "report: $PWD/$report (open it in a browser and drag rectangles A and B: the figures follow)"
