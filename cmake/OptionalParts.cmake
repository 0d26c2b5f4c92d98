# Parts that are built only where what they need is found (the tool's image
# readers, databases, live inputs and interactive report; the GStreamer
# element) leave themselves out with a status line. A build that must hold
# them all, CI's above all, sets Y16INDEX_REQUIRE_ALL=ON: then a missing part
# stops the configuration instead of passing unnoticed.
option(Y16INDEX_REQUIRE_ALL "Stop with an error when an optional part cannot be built" OFF)

# y16index_part_missing(<part> <what to install or set>)
# For a part that was asked for but cannot be built here. A part deliberately
# switched off by its option (Y16INDEX_BUILD_GST=OFF, say) is not missing:
# don't call this for it.
function(y16index_part_missing part)
  string(JOIN " " what ${ARGN})
  if(Y16INDEX_REQUIRE_ALL)
    message(FATAL_ERROR "y16index: ${part} not built: ${what} (Y16INDEX_REQUIRE_ALL is ON)")
  else()
    message(STATUS "y16index: ${part} not built: ${what}")
  endif()
endfunction()
