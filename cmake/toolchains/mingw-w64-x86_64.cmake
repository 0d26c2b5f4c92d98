# Cross-builds the Windows x64 DLL and the test suite with Debian's mingw-w64
# (g++-mingw-w64-x86-64); the tests run under Wine where it is installed.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(Y16INDEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(Y16INDEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${Y16INDEX_WINE})
endif()
