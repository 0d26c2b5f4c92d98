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
