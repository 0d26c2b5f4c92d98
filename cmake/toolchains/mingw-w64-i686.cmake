# Cross-builds the 32-bit Windows DLL and the test suite with Debian's
# mingw-w64 (g++-mingw-w64-i686); the tests run under 32-bit Wine where it is
# installed. 32-bit hosts (32-bit LabVIEW, .NET programs built for x86) can
# load only this DLL, not the x64 one.
#   cmake -S . -B build-windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(triple i686-w64-mingw32)
# The posix thread model, so that std::thread and std::mutex exist for the
# tests; winpthread is linked in statically like the rest of the runtime.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here need no MinGW runtime DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine32 puts the 32-bit loader at /usr/lib/wine/wine.
find_program(Y16INDEX_WINE NAMES wine HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(Y16INDEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${Y16INDEX_WINE})
endif()
