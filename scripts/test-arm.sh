#!/usr/bin/env bash
# Cross-builds the library and the test suite for 64-bit ARM Linux into
# build-arm/, then runs the suite under qemu-aarch64-static.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++-aarch64-linux-gnu binutils-aarch64-linux-gnu \
  qemu-user-static googletest
build="build-arm"
# Not the tool: the cross sysroot has no libpng or libtiff for it.
BUILD_DIR=$build TOOLCHAIN=cmake/toolchains/aarch64-linux-gnu.cmake bash scripts/build.sh \
  -DY16INDEX_BUILD_TOOLS=OFF
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
