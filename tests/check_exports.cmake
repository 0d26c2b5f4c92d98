# Fails unless the shared library's dynamic symbol table defines exactly one
# symbol, GetIndexofY16. Run with -DNM=... -DLIBRARY=...
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "GetIndexofY16")
  message(FATAL_ERROR "exported symbols are [${names}], expected [GetIndexofY16] alone")
endif()
message(STATUS "exports: ${names}")
