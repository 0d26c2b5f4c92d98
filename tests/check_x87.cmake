# Fails if the library's own code does arithmetic on the x87 unit: on 32-bit
# x86 every figure must come from SSE2's IEEE doubles, since x87 registers
# round to 64-bit mantissas. Allowed are the x87 instructions that only move
# or convert exactly: loads and stores of doubles, 64-bit integer conversions
# (fild, fistp, with the control word set around them; 32-bit SSE2 has
# none), fabs, fchs, fxch, loads of 0 and 1, and fadds, which GCC uses only to
# add 2^64 to an unsigned 64-bit integer read as a signed one.
# Run with -DOBJDUMP=... -DOBJECTS=first.obj;second.obj;...
set(allowed "^f(ld|ldl|lds|ldt|stp|stpl|stps|stl|sts|ild|ildl|ildll|ilds|istp|istpl|istpll|istps|isttp|isttpl|isttpll|isttps|ldcw|nstcw|ldz|ld1|abs|chs|xch|adds)$")
set(checked 0)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE code RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${object}")
  endif()
  # An instruction line: "  1f:\tfaddp  %st,%st(1)".
  string(REGEX MATCHALL "\n *[0-9a-f]+:\t[a-z0-9]+" lines "${code}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\t" "" mnemonic "${line}")
    if(mnemonic MATCHES "^f" AND NOT mnemonic MATCHES "${allowed}")
      get_filename_component(name ${object} NAME)
      message(FATAL_ERROR "${name} does x87 arithmetic (${mnemonic}); build it with -msse2 -mfpmath=sse")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no instructions found in [${OBJECTS}]")
endif()
message(STATUS "${checked} instructions, no x87 arithmetic")
