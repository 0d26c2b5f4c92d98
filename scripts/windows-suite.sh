#!/usr/bin/env bash
# What the two Windows stages share: cross-builds the suite with a mingw-w64
# toolchain and runs it under Wine in a throwaway prefix, stopped and removed
# at the end. WINEARCH, if set, picks the prefix's kind.
#   bash scripts/windows-suite.sh BUILD_DIR WINE_LOADER TOOLCHAIN_FILE
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 wine=$2 toolchain=$3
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
# Not the tool: the cross sysroot has no libpng or libtiff for it.
BUILD_DIR=$build TOOLCHAIN=$toolchain bash scripts/build.sh -DY16INDEX_BUILD_TOOLS=OFF
# Now and then Wine fails to start a test process (no output, gone within
# 10 ms) when many start at once; the tests are deterministic, so one that
# really fails fails again.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2
