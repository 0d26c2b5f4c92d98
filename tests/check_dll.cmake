# Fails unless the DLL exports exactly one undecorated name, GetIndexofY16,
# and imports from Windows' own DLLs only, so that it loads on a bare Windows
# with no MinGW runtime beside it; and unless the function returns as a cdecl
# one does. Run with -DOBJDUMP=... -DLIBRARY=... -DENTRY=<its symbol>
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
# cdecl, as Microsoft's compilers and hosts declaring CallingConvention.Cdecl
# expect: the caller removes the arguments and the hidden record pointer, so
# the function ends in a plain ret, never "ret $n" (stdcall, or a callee that
# pops the record pointer, as GCC does on 32-bit Linux).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=${ENTRY} ${LIBRARY}
                OUTPUT_VARIABLE entry RESULT_VARIABLE failed)
string(REGEX MATCHALL "\tret[lq]?( +[^\n]*)?\n" returns "${entry}")
if(failed OR NOT returns)
  message(FATAL_ERROR "no return found in ${ENTRY} of ${LIBRARY}")
endif()
foreach(return IN LISTS returns)
  string(STRIP "${return}" return)
  if(return MATCHES "[$]")
    message(FATAL_ERROR "${ENTRY} ends in '${return}': the callee removes arguments, not cdecl")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}; ${ENTRY} returns as cdecl")
