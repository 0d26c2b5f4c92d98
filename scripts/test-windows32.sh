#!/usr/bin/env bash
# Cross-builds GetIndexofY16.dll and the test suite for 32-bit Windows with
# mingw-w64 into build-windows32/, then runs the suite under 32-bit Wine in a
# throwaway prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's wine32 is an i386 package: its architecture must be known to apt
# before scripts/deps.sh updates the lists and installs it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo flock /tmp/y16index-apt.lock dpkg --add-architecture i386
fi
bash scripts/deps.sh cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32 \
  googletest
build="build-windows32"
wine=/usr/lib/wine/wine
WINEPREFIX=$(mktemp -d)
# A 32-bit prefix: one made by 64-bit Wine refuses 32-bit programs. No Mono
# or Gecko installers, no debug chatter.
export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# Made once here, so that test discovery does not race to create the prefix.
"$wine" wineboot --init >/dev/null 2>&1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake >/dev/null
cmake --build "$build" -j "$(nproc)"
# As in the x64 stage: Wine now and then fails to start one of many test
# processes started at once, so a test gets a second run.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2
