#!/usr/bin/env bash
# Cross-builds the library and the test suite for 64-bit ARM Linux into
# build-arm/, then runs the suite under qemu-aarch64-static.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++-aarch64-linux-gnu binutils-aarch64-linux-gnu \
  qemu-user-static googletest
build="build-arm"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
