# Flags for everything in the tree. The figures are defined to the last bit,
# so no compiler may fuse a multiply and an add or reorder a floating-point sum.
foreach(flags IN ITEMS CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_C_FLAGS_RELEASE)
  if("${${flags}}" MATCHES "fast-math|-Ofast")
    message(FATAL_ERROR "${flags} asks for fast math; the figures would no longer be exact")
  endif()
endforeach()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -ffp-contract=off)
endif()

# 32-bit x86 does double arithmetic on the x87 unit unless told otherwise, and
# its 64-bit mantissas round sums and quotients differently: SSE2's IEEE
# doubles, as on x86-64, keep the figures the same bits as everywhere else.
# (emscripten calls its WebAssembly processor x86 too.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$" AND NOT EMSCRIPTEN)
  set(Y16INDEX_X86_32 ON)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
