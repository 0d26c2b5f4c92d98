# Fails unless the Python package states the library's version (the public
# header's) in its project file and as y16index.__version__: the package is
# built from python/ alone, so it carries the number itself. Run with
# -DVERSION=... -DPYTHON_DIR=...
file(READ ${PYTHON_DIR}/pyproject.toml project)
file(READ ${PYTHON_DIR}/y16index/__init__.py init)
string(REGEX MATCH "\nversion = \"([^\"]*)\"" found "${project}")
set(in_project "${CMAKE_MATCH_1}")
string(REGEX MATCH "\n__version__ = \"([^\"]*)\"" found "${init}")
set(in_init "${CMAKE_MATCH_1}")
if(NOT in_project STREQUAL VERSION OR NOT in_init STREQUAL VERSION)
  message(FATAL_ERROR "the header says ${VERSION}; python/pyproject.toml says "
                      "'${in_project}' and y16index.__version__ '${in_init}'")
endif()
message(STATUS "python package at ${VERSION}, as the header")
