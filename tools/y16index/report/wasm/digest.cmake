# The SHA-256 of every source the kept WebAssembly module is built from: the
# library (src/, include/), the CMake files that configure it (the top-level
# CMakeLists.txt, cmake/*.cmake) and the emscripten toolchain file.
#   cmake -DSOURCE_DIR=<tree> -DMODE=write|check -P digest.cmake
# write: records them in sources.sha256 beside this file, saying the module
# was built with BUILT_WITH (emscripten's version line).
# check: stops with an error, naming the files, if the tree's differ from the
# recorded ones.
set(recorded ${CMAKE_CURRENT_LIST_DIR}/sources.sha256)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/* ${SOURCE_DIR}/include/*)
file(GLOB cmake_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/cmake/*.cmake)
list(APPEND files CMakeLists.txt ${cmake_files} cmake/toolchains/emscripten.cmake)
list(SORT files)
set(digests "")
foreach(file IN LISTS files)
  file(SHA256 ${SOURCE_DIR}/${file} sha)
  list(APPEND digests "${sha}  ${file}")
endforeach()

if(MODE STREQUAL "write")
  string(JOIN "\n" text ${digests})
  file(WRITE ${recorded}
       "# The SHA-256 of the sources that the module in this folder was built from by\n"
       "# scripts/update-report-wasm.sh; digest.cmake lists them and compares them with\n"
       "# the tree's. Built with: ${BUILT_WITH}\n"
       "${text}\n")
elseif(MODE STREQUAL "check")
  file(STRINGS ${recorded} lines REGEX "^[0-9a-f]")
  set(changed ${digests})
  list(REMOVE_ITEM changed ${lines})
  set(gone ${lines})
  list(REMOVE_ITEM gone ${digests})
  if(changed OR gone)
    set(names "")
    foreach(line IN LISTS changed gone)
      string(SUBSTRING "${line}" 66 -1 name)
      list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    string(JOIN ", " names ${names})
    message(FATAL_ERROR "the WebAssembly module kept in tools/y16index/report/wasm/ was built from "
                        "other sources than the tree's (${names}): run bash scripts/update-report-wasm.sh")
  endif()
else()
  message(FATAL_ERROR "MODE must be write or check")
endif()
