#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $BUILD_DIR) with the tools it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ binutils libgtest-dev libbenchmark-dev libpng-dev libtiff-dev \
  libsqlite3-dev libpq-dev
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
