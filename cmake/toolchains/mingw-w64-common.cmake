# What the two mingw-w64 toolchains share; each sets CMAKE_SYSTEM_PROCESSOR and
# `triple` before it includes this file, and finds its own Wine.
set(CMAKE_SYSTEM_NAME Windows)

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
