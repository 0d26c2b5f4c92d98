#!/usr/bin/env bash
# Builds the library, its WebAssembly module and the test suite with Debian's
# emscripten into build-wasm/ (and build-wasm-scalar/ without SIMD128), then
# runs the suite under Node.js.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build emscripten googletest nodejs
# The suite with the SSE2 kernels on SIMD128 (the default), where the
# differential tests run both the portable and the SIMD128 kernels; then the
# module with the portable kernels alone against the golden records.
export TOOLCHAIN=cmake/toolchains/emscripten.cmake
build="build-wasm"
BUILD_DIR=$build bash scripts/build.sh -DY16INDEX_BUILD_TOOLS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
scalar="build-wasm-scalar"
BUILD_DIR=$scalar TARGETS="y16index_golden_tests GetIndexofY16_wasm" bash scripts/build.sh \
  -DY16INDEX_WASM_SIMD=OFF -DY16INDEX_BUILD_TOOLS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF
ctest --test-dir "$scalar" --output-on-failure -j "$(nproc)" -R 'Golden|wasm_module'
