# Optional sanitizer build: -DY16INDEX_SANITIZE=address,undefined or =thread.
# Everything in the tree (library, tests, examples) is instrumented alike, and
# any finding stops the program, so a test that trips one fails.
set(Y16INDEX_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

if(Y16INDEX_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "Y16INDEX_SANITIZE needs GCC or Clang")
  endif()
  set(sanitize_flags -fsanitize=${Y16INDEX_SANITIZE} -fno-sanitize-recover=all
                     -fno-omit-frame-pointer -g)
  add_compile_options(${sanitize_flags})
  add_link_options(-fsanitize=${Y16INDEX_SANITIZE})
endif()
