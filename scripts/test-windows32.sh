#!/usr/bin/env bash
# Cross-builds GetIndexofY16.dll and the test suite for 32-bit Windows with
# mingw-w64 into build-windows32/, then runs the suite under 32-bit Wine in a
# throwaway prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's wine32 is an i386 package: its architecture must be known to apt
# before scripts/deps.sh updates the lists and installs it.
if ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo flock /tmp/y16index-apt.lock dpkg --add-architecture i386
fi
bash scripts/deps.sh cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32 \
  googletest
# A 32-bit prefix: one made by 64-bit Wine refuses 32-bit programs.
WINEARCH=win32 bash scripts/windows-suite.sh build-windows32 /usr/lib/wine/wine cmake/toolchains/mingw-w64-i686.cmake
