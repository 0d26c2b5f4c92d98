#!/usr/bin/env bash
# Cross-builds GetIndexofY16.dll and the test suite for Windows x64 with
# mingw-w64 into build-windows/, then runs the suite under Wine in a throwaway
# prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 \
  googletest
bash scripts/windows-suite.sh build-windows /usr/lib/wine/wine64 cmake/toolchains/mingw-w64-x86_64.cmake
