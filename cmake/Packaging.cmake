# Debian packages, one an install component, made by CPack's DEB generator:
#   runtime     -> libgetindexofy16-1     (the shared library)
#   development -> libgetindexofy16-dev   (header, CMake package, pkg-config file)
#   tool        -> y16index               (the tool and its modules)
#   gstreamer   -> gstreamer1.0-y16index  (the element)
# Configured for Debian's own folders and built with its hardening flags
# (scripts/test-package.sh does this):
#   cmake -S . -B build-package -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON
#   cmake --build build-package && (cd build-package && cpack)
# CPack rather than dpkg-buildpackage: the components are the install rules
# the tree has already, and nothing Debian-only has to be kept beside them.
set(deb_version_release 1)
set(deb_version ${PROJECT_VERSION}-${deb_version_release})
set(deb_maintainer "the y16index developers <y16index@example.org>")

# The changelog is written by hand: a version of the header with no entry
# of its own stops the configuration.
set(deb_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${deb_changelog} deb_changelog_top LIMIT_COUNT 1)
if(NOT deb_changelog_top MATCHES "^y16index \\(${deb_version}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog has no entry for ${deb_version} at its top: "
                      "add one for the header's version")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deb_changelog} ${PROJECT_SOURCE_DIR}/LICENSE)
find_program(Y16INDEX_GZIP gzip)

# The machine-readable copyright file, its licence text taken from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set(licence_text "")
foreach(line IN LISTS licence_lines)
  if(line STREQUAL "")
    string(APPEND licence_text " .\n")
  else()
    string(APPEND licence_text " ${line}\n")
  endif()
endforeach()
set(deb_files ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${deb_files}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: y16index\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the y16index developers\n"
  "License: Expat\n"
  "Comment: The MIT licence, as in LICENSE at the root of the sources.\n"
  "\n"
  "License: Expat\n"
  "${licence_text}")
# Compressed without a name or time inside, so that the same tree gives the same package.
if(Y16INDEX_GZIP)
  execute_process(COMMAND ${Y16INDEX_GZIP} -9nc ${deb_changelog}
                  OUTPUT_FILE ${deb_files}/changelog.Debian.gz RESULT_VARIABLE gzip_failed)
endif()
if(NOT Y16INDEX_GZIP OR gzip_failed)
  message(FATAL_ERROR "cannot compress cmake/debian/changelog: gzip is needed")
endif()

# Each package carries them in /usr/share/doc/<package>. Left out of a plain
# cmake --install: they are for the packages.
function(y16index_deb_package component name section summary)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  string(JOIN "\n" description "${summary}" ${ARGN})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${description}" PARENT_SCOPE)
  install(FILES ${deb_files}/copyright ${deb_files}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

set(about_figures
  "libGetIndexofY16 measures five quality figures of one raw Y16 thermal"
  "frame (16-bit samples, row-major), defined to the last bit so that the"
  "same frame gives the same record on every machine: the level difference"
  "of the frame's halves, its mean, deviation and non-uniformity, and the"
  "contrast to noise of one rectangle against another.")
set(CPACK_COMPONENTS_ALL runtime development)
y16index_deb_package(runtime libgetindexofy16-${PROJECT_VERSION_MAJOR} libs
  "quality figures of raw Y16 thermal frames (shared library)" ${about_figures}
  "This package holds the shared library.")
y16index_deb_package(development libgetindexofy16-dev libdevel
  "quality figures of raw Y16 thermal frames (development files)" ${about_figures}
  "This package holds the header, the CMake package and the pkg-config file.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
if(TARGET y16index)
  list(APPEND CPACK_COMPONENTS_ALL tool)
  y16index_deb_package(tool y16index science
    "quality figures of raw Y16 thermal frames (command-line tool)" ${about_figures}
    "The y16index tool evaluates frames from raw files, pipes, PGM, TIFF and"
    "PNG images, GStreamer pipelines and GenICam cameras, and writes tables,"
    "JSON lines, CSV, JUnit XML, a results database or an HTML report.")
  set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
endif()
if(TARGET gsty16index)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
  y16index_deb_package(gstreamer gstreamer1.0-y16index video
    "quality figures of raw Y16 thermal frames (GStreamer element)" ${about_figures}
    "This package holds the GStreamer element y16index, which measures the"
    "figures of every GRAY16 frame that passes through it.")
  set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME y16index)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${deb_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${deb_maintainer}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${deb_version_release})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Dependencies on other packages from the binaries (dpkg-shlibdeps), on our
# own library from the components' dependencies above: dpkg-shlibdeps finds
# it in the build folder, where it belongs to no package yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shlibs file tells other packages' dpkg-shlibdeps which package holds
# libGetIndexofY16.so.1, and since which version. Written here: CPack would
# write one for every package, the modules and the plugin included.
file(WRITE ${deb_files}/shlibs
  "libGetIndexofY16 ${PROJECT_VERSION_MAJOR} libgetindexofy16-${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
# The loader's cache is brought up to date by dpkg's ldconfig trigger (CPack
# also calls ldconfig from the postinst and postrm it writes: harmless).
file(WRITE ${deb_files}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${deb_files}/shlibs ${deb_files}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Every package's synopsis is its own (first line of its description): a
# summary left at CPack's default is not put in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
include(CPack)
