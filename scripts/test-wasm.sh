#!/usr/bin/env bash
# Builds the library, its WebAssembly module and the test suite with Debian's
# emscripten into build-wasm/ (and build-wasm-scalar/ without SIMD128), then
# runs the suite under Node.js. Then the module kept in the repository for the
# report (tools/y16index/report/wasm/) against the golden records under Node;
# the npm package (hosts/npm) packed, installed from its tarball into a scratch
# project and tested there under Node, with TypeScript and in headless
# Chromium; and the report that scripts/demo.sh writes with the kept module,
# as a machine without emscripten builds it, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build emscripten googletest nodejs chromium node-typescript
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
unset TOOLCHAIN

# The scratch project: puppeteer-core as the report's browser tests pin it (it
# downloads no browser), and the package from its tarball, which has no
# dependencies and so installs offline.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd hosts/npm && npm pack --silent --pack-destination "$scratch" >/dev/null)
cp tools/y16index/tests/browser/package.json tools/y16index/tests/browser/package-lock.json "$scratch/"
cp hosts/npm/test/*.mjs hosts/npm/test/consumer.mts hosts/npm/test/tsconfig.json "$scratch/"
(cd "$scratch" && npm ci --no-audit --no-fund --loglevel=error &&
  npm install --no-save --offline --no-audit --no-fund --loglevel=error ./y16index-*.tgz)
# Its TypeScript declarations, as a program that uses them sees them.
(cd "$scratch" && tsc -p tsconfig.json)

bash scripts/demo.sh -DY16INDEX_REPORT_WASM=OFF
CHROMIUM=$(command -v chromium) Y16INDEX_SOURCE=$PWD Y16INDEX_DEMO_REPORT=$PWD/build/sample-report.html Y16INDEX=$PWD/build/tools/y16index/y16index \
  node --test "$scratch"/*.test.mjs
# build/ goes back to the default, which builds the module where emscripten is.
cmake build -DY16INDEX_REPORT_WASM=AUTO >/dev/null
