# Checks that the sources of one folder include only headers of the folders
# they may see: their own and those of the libraries they are built on. Run
# at build time (cmake -P) by the layering step of each library and test
# folder, so an upward include breaks the build.
#   PV_NAME     the library or test folder being checked (for the message)
#   PV_ROOT     the source tree
#   PV_SOURCES  the files to check
#   PV_ALLOWED  the folders this one may include from
#   PV_QT       ON when the folder is built on Qt
#   PV_STAMP    written when every include passes
set(_errors "")
foreach(_file ${PV_SOURCES})
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(RELATIVE_PATH _rel "${PV_ROOT}" "${_file}")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" _inc "${_line}")
    if(_line MATCHES "#[ \t]*include[ \t]*<Q")
      if(NOT PV_QT)
        string(APPEND _errors "  ${_rel}: includes <${_inc}>, but this folder is not built on Qt\n")
      endif()
      continue()
    endif()
    # A path that starts with a folder of the tree must start with one of
    # the folders this one may see.
    if(NOT _inc MATCHES "^([^/]+)/")
      continue()
    endif()
    if(NOT IS_DIRECTORY "${PV_ROOT}/${CMAKE_MATCH_1}")
      continue()
    endif()
    set(_ok OFF)
    foreach(_a ${PV_ALLOWED})
      string(LENGTH "${_a}/" _al)
      string(SUBSTRING "${_inc}" 0 ${_al} _head)
      if(_head STREQUAL "${_a}/" OR _inc STREQUAL _a)
        set(_ok ON)
        break()
      endif()
    endforeach()
    if(NOT _ok)
      string(APPEND _errors "  ${_rel}: includes \"${_inc}\", a folder ${PV_NAME} may not see\n")
    endif()
  endforeach()
endforeach()
if(_errors)
  message(FATAL_ERROR "Layering: ${PV_NAME} includes from folders above it or beside it "
                      "(see the layer table in README.md):\n${_errors}")
endif()
file(WRITE "${PV_STAMP}" "")
