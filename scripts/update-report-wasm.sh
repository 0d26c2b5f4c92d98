#!/usr/bin/env bash
# Rebuilds the WebAssembly module kept in tools/y16index/report/wasm/ with
# Debian's emscripten, from a clean build of the tree as it is, and records
# the digest of the sources it was built from (sources.sha256 there). The
# folder holds the report's loader (GetIndexofY16.js), the npm package's ES
# module loader (GetIndexofY16.mjs) and the one .wasm both load. Run it after
# any change to the library's sources; CI fails until it is run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build emscripten nodejs
build=build-report-wasm
rm -rf "$build"
BUILD_DIR=$build TOOLCHAIN=cmake/toolchains/emscripten.cmake TARGETS="GetIndexofY16_wasm GetIndexofY16_esm" \
  bash scripts/build.sh -DY16INDEX_LIBRARY_ONLY=ON
# The two loaders differ only in their JavaScript: one .wasm serves both.
if ! cmp -s "$build/src/GetIndexofY16.wasm" "$build/src/esm/GetIndexofY16.wasm"; then
  echo "the report's module and the ES module were linked into different .wasm files" >&2
  exit 1
fi
kept=tools/y16index/report/wasm
cp "$build/src/GetIndexofY16.js" "$build/src/esm/GetIndexofY16.mjs" "$build/src/GetIndexofY16.wasm" "$kept/"
# Captured whole, then its first line: head would end emcc early (SIGPIPE).
version=$(emcc --version)
cmake -DSOURCE_DIR="$PWD" -DMODE=write "-DBUILT_WITH=${version%%$'\n'*}" -P "$kept/digest.cmake"
echo "updated $kept; commit it with the sources it was built from"
