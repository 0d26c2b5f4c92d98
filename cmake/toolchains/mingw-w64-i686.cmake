# Cross-builds the 32-bit Windows DLL and the test suite with Debian's
# mingw-w64 (g++-mingw-w64-i686); the tests run under 32-bit Wine where it is
# installed. 32-bit hosts (32-bit LabVIEW, .NET programs built for x86) can
# load only this DLL, not the x64 one.
#   cmake -S . -B build-windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Debian's wine32 puts the 32-bit loader at /usr/lib/wine/wine.
find_program(Y16INDEX_WINE NAMES wine HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(Y16INDEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${Y16INDEX_WINE})
endif()
