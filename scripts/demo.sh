#!/usr/bin/env bash
# Builds the library and the example host, then evaluates a generated frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
./build/examples/evaluate_frame
