#!/usr/bin/env bash
# Builds the library, its WebAssembly module and the test suite with Debian's
# emscripten into build-wasm/, then runs the suite under Node.js.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build emscripten googletest nodejs
build="build-wasm"
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake \
  -DY16INDEX_BUILD_TOOLS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
