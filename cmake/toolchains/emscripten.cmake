# Builds the library, its WebAssembly module and the test suite with
# emscripten; the tests run under Node.js. It needs no emcmake around cmake.
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake
find_program(Y16INDEX_EMCC emcc REQUIRED)
get_filename_component(emscripten_root "${Y16INDEX_EMCC}" REALPATH)
get_filename_component(emscripten_root "${emscripten_root}" DIRECTORY)
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# Native wasm exceptions: std::bad_alloc and std::bad_array_new_length leave a
# call as they do natively, at no cost to the paths that do not throw.
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
# The histogram of one call lives on the stack (256 KiB); newer emscriptens
# default to a 64 KiB stack, and a wasm stack overflow is not caught.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -sTOTAL_STACK=1048576 -sALLOW_MEMORY_GROWTH=1")

# emcmake's default emulator passes a flag that Node 20 rejects, and Node's
# own fetch makes emscripten's loader fetch the .wasm file as a URL.
find_program(Y16INDEX_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${Y16INDEX_NODE};--no-experimental-fetch")

# Debian's emcc finds its JavaScript parser (acorn, for the loader's
# optimisation at link time) only through NODE_PATH.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=/usr/share/nodejs:$ENV{NODE_PATH}")
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CXX_LINKER_LAUNCHER})
endif()
