#!/usr/bin/env bash
# The library's own test suite: GoogleTest under CTest, on a Release build;
# and the layout of every C and C++ source.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
bash scripts/check-format.sh
