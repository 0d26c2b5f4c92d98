#!/usr/bin/env bash
# Configures and builds the tree with Ninja: the one way the scripts build it.
#   [BUILD_DIR=build] [BUILD_TYPE=Release] [TOOLCHAIN=FILE] [TARGETS="NAME ..."] \
#     bash scripts/build.sh [CMAKE_ARGS...]
# CC and CXX pick the compilers as usual. A native build installs what the
# library, tests, examples and tool need, and with -DY16INDEX_REQUIRE_ALL=ON
# what the live inputs and the GStreamer element need too; a cross build
# (TOOLCHAIN) installs CMake and Ninja only: its stage brings its compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
packages=(cmake ninja-build)
if [ -n "${TOOLCHAIN:-}" ]; then
  # CMake reads it only when it first configures a folder, and warns that it
  # went unused when given it again.
  [ -f "$build/CMakeCache.txt" ] || set -- "-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN" "$@"
else
  packages+=(g++ binutils libgtest-dev libbenchmark-dev libpng-dev libtiff-dev libsqlite3-dev libpq-dev
    pkgconf libcpp-httplib-dev)
  for arg in "$@"; do
    [ "$arg" != -DY16INDEX_REQUIRE_ALL=ON ] || packages+=(pkgconf libgstreamer1.0-dev
      libgstreamer-plugins-base1.0-dev libaravis-dev libusb-1.0-0-dev)
  done
fi
bash scripts/deps.sh "${packages[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@" >/dev/null
# shellcheck disable=SC2086 # TARGETS is a list of names
cmake --build "$build" -j "$(nproc)" ${TARGETS:+--target $TARGETS}
