#!/usr/bin/env bash
# Builds the tree, evaluates the sample sequence with the y16index tool and
# writes its HTML report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
report=build/sample-report.html
./build/tools/y16index/y16index --width 384 --height 288 --report "$report" samples/sequence.raw
echo "report: $PWD/$report"
