# Fails unless the DLL exports exactly one undecorated name, GetIndexofY16,
# and imports from Windows' own DLLs only, so that it loads on a bare Windows
# with no MinGW runtime beside it. Run with -DOBJDUMP=... -DLIBRARY=...
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()

# The name pointer table lists one export a line: "\t[   0] GetIndexofY16".
# The brackets go before the names become a list, where they would group.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)"
       table "${headers}")
string(REGEX REPLACE "[ \t]+\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" exports "${CMAKE_MATCH_1}")
string(REGEX REPLACE ";$" "" exports "${exports}")
if(NOT exports STREQUAL "GetIndexofY16")
  message(FATAL_ERROR "exported names are [${exports}], expected [GetIndexofY16] alone")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
set(imports "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} needs ${dll}, which a bare Windows does not have")
  endif()
  list(APPEND imports "${dll}")
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
message(STATUS "exports: ${exports}; imports: ${imports}")
