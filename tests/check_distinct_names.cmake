# Fails if the library defines two of its own functions under one qualified
# name: a profiler cannot tell such copies apart, and for weak ones the linker
# picks one, which for a copy built for a later instruction set would put its
# instructions on the baseline path. Each instruction set's kernels live in a
# namespace of their own, so none should. Run with -DNM=... -DLIBRARY=...
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(seen "")
set(twice "")
set(functions 0)
foreach(line IN LISTS lines)
  # Code symbols only (t, T, w, W), of the library's own namespace.
  if(NOT line MATCHES "^[0-9a-fA-F]+ [tTwW] (y16index::.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR functions "${functions} + 1")
  list(FIND seen "${name}" at)
  if(at GREATER -1)
    list(APPEND twice "${name}")
  else()
    list(APPEND seen "${name}")
  endif()
endforeach()
if(functions EQUAL 0)
  message(FATAL_ERROR "no y16index functions in the symbol table of ${LIBRARY}: is it stripped?")
endif()
if(twice)
  list(REMOVE_DUPLICATES twice)
  string(REPLACE ";" "\n  " shown "${twice}")
  message(FATAL_ERROR "defined more than once under one name:\n  ${shown}")
endif()
message(STATUS "${functions} functions, each name once")
