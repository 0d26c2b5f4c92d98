# Writes and installs GetIndexofY16.pc. The prefix is found from the file's own
# place (${pcfiledir}), so the file stays right when the install prefix is only
# chosen at install time (cmake --install --prefix) or the tree is moved.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(Y16INDEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/root/${pc_dir}" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(Y16INDEX_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(Y16INDEX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(Y16INDEX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/GetIndexofY16.pc.in
  ${PROJECT_BINARY_DIR}/GetIndexofY16.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/GetIndexofY16.pc DESTINATION ${pc_dir} COMPONENT development)
