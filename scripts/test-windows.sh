#!/usr/bin/env bash
# Cross-builds GetIndexofY16.dll and the test suite for Windows x64 with
# mingw-w64 into build-windows/, then runs the suite under Wine in a throwaway
# prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 \
  googletest
build="build-windows"
wine=/usr/lib/wine/wine64
WINEPREFIX=$(mktemp -d)
# No Mono or Gecko installers, no debug chatter.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# Made once here, so that test discovery does not race to create the prefix.
"$wine" wineboot --init >/dev/null 2>&1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$(nproc)"
# Now and then Wine fails to start a test process (no output, gone within
# 10 ms) when many start at once; the tests are deterministic, so one that
# really fails fails again.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2
