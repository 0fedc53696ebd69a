# Checks that the sources of one folder include only headers of the folders
# they may see: their own and those of the libraries they are built on. Run
# at build time (cmake -P) by the layering step of each library and test
# folder, and of each program of bench/ and fuzz/, so an upward include (or
# a Qt header where Qt is not among those libraries) breaks the build.
#   PV_NAME     the folder or program being checked (for the message)
#   PV_ROOT     the source tree
#   PV_SOURCES  the files to check
#   PV_ALLOWED  the folders this one may include from
#   PV_QT       ON when the folder is built on Qt
#   PV_QT_NAMES OFF when the files may not name a Qt type either (a folder
#               built on Qt only through platform/)
#   PV_QT_FREE  a folder whose top-level headers (its public ones) include
#               no Qt header and name no Qt type although it is built on Qt
#   PV_HIDDEN   folders of the tree this one may not include from (the
#               private ones of a library below it)
#   PV_STAMP    written when every include passes

# True when the include names a Qt header: a class header or module folder
# (<QString>, <QtCore/qglobal.h>, "QWidget"), the Qt folder itself
# (<qt6/...>), or a lowercase one (<qglobal.h>). A file of the tree (beside
# the including one, or from the root) of such a name is not Qt's.
function(pv_is_qt_header inc dir out)
  set(_qt OFF)
  if(inc MATCHES "^Q" OR inc MATCHES "^qt[0-9]*/" OR inc MATCHES "^q[a-z0-9_-]*\\.h$")
    if(NOT EXISTS "${dir}/${inc}" AND NOT EXISTS "${PV_ROOT}/${inc}")
      set(_qt ON)
    endif()
  endif()
  set(${out} ${_qt} PARENT_SCOPE)
endfunction()

set(_errors "")
foreach(_file ${PV_SOURCES})
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(RELATIVE_PATH _rel "${PV_ROOT}" "${_file}")
  get_filename_component(_dir "${_file}" DIRECTORY)
  set(_file_qt ${PV_QT})
  set(_file_names ${PV_QT_NAMES})
  if(PV_QT_FREE AND _rel MATCHES "^${PV_QT_FREE}/[^/]+\\.h$")
    set(_file_qt OFF)
    set(_file_names OFF)
  endif()
  # A Qt class, or Qt's namespace, named anywhere in the file (comments
  # too): the layers above platform/ see only its own handles.
  if(NOT _file_names)
    file(STRINGS "${_file}" _named REGEX "(^|[^A-Za-z0-9_])(Q[A-Z][a-z]|Qt::)")
    foreach(_n ${_named})
      string(REGEX MATCH "(Q[A-Z][A-Za-z0-9_]*|Qt::[A-Za-z0-9_]*)" _what "${_n}")
      string(APPEND _errors "  ${_rel}: names ${_what}, a Qt type, outside platform/'s own sources\n")
      break()
    endforeach()
  endif()
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" _written "${_line}")
    string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _inc "${_written}")
    pv_is_qt_header("${_inc}" "${_dir}" _is_qt)
    if(_is_qt)
      if(NOT _file_qt AND PV_QT)
        string(APPEND _errors "  ${_rel}: includes ${_written}, a Qt header, in a public header of ${PV_NAME}\n")
      elseif(NOT _file_qt)
        string(APPEND _errors "  ${_rel}: includes ${_written}, a Qt header, but ${PV_NAME} is not built on Qt\n")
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
    set(_hidden OFF)
    foreach(_h ${PV_HIDDEN})
      string(LENGTH "${_h}/" _hl)
      string(SUBSTRING "${_inc}" 0 ${_hl} _head)
      if(_head STREQUAL "${_h}/")
        set(_hidden ON)
      endif()
    endforeach()
    if(_hidden)
      string(APPEND _errors "  ${_rel}: includes \"${_inc}\", private to the library below\n")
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
  message(FATAL_ERROR "Layering: ${PV_NAME} includes headers it may not see: from folders above it or "
                      "beside it, or Qt's below the GUI layer (see the layer table in README.md):\n${_errors}")
endif()
file(WRITE "${PV_STAMP}" "")
