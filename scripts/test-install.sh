#!/usr/bin/env bash
# Installs the library into a fresh prefix, moves the prefix elsewhere (the
# package files must not depend on where they were installed), then builds and
# runs hosts against it: C through pkg-config, C++ through find_package, C#
# through P/Invoke with the declaration shown in docs/hosts.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ binutils pkgconf mono-mcs mono-runtime libpng-dev libtiff-dev

build=$PWD/build-install
hosts=tests/install
rm -rf "$build/staged" "$build/prefix" "$build/hosts"
mkdir -p "$build/hosts"
# Every part, so that the tool is installed with its modules.
BUILD_DIR=$build/lib bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF \
  -DY16INDEX_REQUIRE_ALL=ON >/dev/null
cmake --install "$build/lib" --prefix "$build/staged" >/dev/null
mv "$build/staged" "$build/prefix"
prefix=$build/prefix

fail() { echo "install: $*" >&2; exit 1; }

pc=$(find "$prefix" -name GetIndexofY16.pc)
[ -n "$pc" ] || fail "no GetIndexofY16.pc in the prefix"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir GetIndexofY16)
[ -f "$(pkg-config --variable=includedir GetIndexofY16)/GetIndexofY16.h" ] \
  || fail "the header is not where the pkg-config file says"
[ -L "$libdir/libGetIndexofY16.so.1" ] || fail "no SONAME link libGetIndexofY16.so.1"
[ -L "$libdir/libGetIndexofY16.so" ] || fail "no development link libGetIndexofY16.so"
[ -f "$libdir/cmake/GetIndexofY16/GetIndexofY16ConfigVersion.cmake" ] \
  || fail "no CMake version file"

echo "--- C host through pkg-config"
# shellcheck disable=SC2046 # pkg-config prints several flags
cc -std=c99 -pedantic -Wall -Wextra -Werror "$hosts/c_host/host.c" \
  $(pkg-config --cflags --libs GetIndexofY16) -Wl,-rpath,"$libdir" -o "$build/hosts/c_host"
grep -q 'NEEDED.*\[libGetIndexofY16\.so\.1\]' <<<"$(readelf -d "$build/hosts/c_host")" \
  || fail "the C host does not load the library by its SONAME"
"$build/hosts/c_host"

echo "--- C++ host through find_package"
cmake -S "$hosts/cpp_host" -B "$build/hosts/cpp_host" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$build/hosts/cpp_host" >/dev/null
"$build/hosts/cpp_host/cpp_host"
want() {
  rm -rf "$build/hosts/version_check"
  cmake -S "$hosts/version_check" -B "$build/hosts/version_check" -DWANT="$1" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1
}
want 1.0 || fail "find_package refused version 1.0"
! want 2.0 || fail "find_package accepted version 2.0 of a 1.x package"

echo "--- the y16index tool as installed"
# Its RUNPATH is relative to itself, so the moved prefix works as it lies.
tool=$prefix/bin/y16index
grep -q 'RUNPATH.*\$ORIGIN/' <<<"$(readelf -d "$tool")" || fail "the tool's RUNPATH is not relative to it"
env -u LD_LIBRARY_PATH "$tool" --version
env -u LD_LIBRARY_PATH "$tool" --csv --width 384 --height 288 samples/sequence.raw >"$build/hosts/tool.csv"
[ "$(wc -l <"$build/hosts/tool.csv")" -eq 5 ] || fail "the installed tool did not evaluate the samples"
# Its TIFF reader is a module: the installed tool loads it from the prefix,
# and reads the samples' first frame as a TIFF as it reads it raw.
/usr/bin/python3 - samples/sequence.raw 384 288 "$build/hosts/frame.tif" <<'PY'
import struct, sys
raw, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(raw, "rb") as f:
    data = f.read(width * height * 2)  # little-endian, as the TIFF says
tags = [(256, 4, width), (257, 4, height), (258, 3, 16), (259, 3, 1), (262, 3, 1), (273, 4, 8),
        (277, 3, 1), (278, 4, height), (279, 4, len(data))]
ifd = struct.pack("<H", len(tags))
for tag, kind, value in tags:
    ifd += struct.pack("<HHI", tag, kind, 1) + struct.pack("<HH" if kind == 3 else "<I", *((value, 0) if kind == 3 else (value,)))
with open(out, "wb") as f:
    f.write(b"II*\0" + struct.pack("<I", 8 + len(data)) + data + ifd + struct.pack("<I", 0))
PY
env -u LD_LIBRARY_PATH "$tool" --csv "$build/hosts/frame.tif" >"$build/hosts/tiff.csv" \
  || fail "the installed tool cannot read a TIFF"
[ "$(sed -n 2p "$build/hosts/tiff.csv" | cut -d, -f2-)" = "$(sed -n 2p "$build/hosts/tool.csv" | cut -d, -f2-)" ] \
  || fail "the installed tool reads the TIFF's frame other than the raw one"
# Where the build has the live module, the installed tool loads it from the prefix.
if [ -f "$build/lib/tools/y16index/y16index-live.so" ]; then
  env -u LD_LIBRARY_PATH "$tool" --list-cameras >/dev/null || fail "the installed tool cannot load its live module"
fi

echo "--- C# host through P/Invoke"
# The declaration is compiled exactly as docs/hosts.md shows it.
awk '/^```csharp$/ { n++; inside = 1; next } /^```$/ { inside = 0 } inside' docs/hosts.md \
  > "$build/hosts/NativeMethods.cs"
[ -s "$build/hosts/NativeMethods.cs" ] || fail "no csharp block in docs/hosts.md"
mcs -warnaserror -out:"$build/hosts/csharp_host.exe" \
  "$hosts/csharp/Host.cs" "$build/hosts/NativeMethods.cs"
LD_LIBRARY_PATH="$libdir" mono "$build/hosts/csharp_host.exe"
echo "install: all hosts passed"
