# Layering. Each library records the folders it may include from: its own
# and those of every library it is built on, whether Qt is among them, and
# whether it is built on Qt itself (links a Qt module directly) or only
# through platform/. A build step per library and test folder checks every
# #include against that, so a header from a folder above (or a Qt header
# outside platform/) breaks the build; the libraries built on Qt only
# through platform/ (views, editors, demo) and the public headers of
# platform/ may not even name a Qt type.
function(pv_register_layer name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(_allowed ${folder})
  set(_qt OFF)
  set(_own_qt OFF)
  foreach(_d ${ARG_DEPS})
    get_property(_has GLOBAL PROPERTY PV_LAYER_ALLOWED_${_d} SET)
    if(_has)
      get_property(_a GLOBAL PROPERTY PV_LAYER_ALLOWED_${_d})
      get_property(_q GLOBAL PROPERTY PV_LAYER_QT_${_d})
      list(APPEND _allowed ${_a})
      if(_q)
        set(_qt ON)
      endif()
    elseif(_d MATCHES "^Qt6::")
      set(_qt ON)
      set(_own_qt ON)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _allowed)
  set_property(GLOBAL PROPERTY PV_LAYER_ALLOWED_${name} ${_allowed})
  set_property(GLOBAL PROPERTY PV_LAYER_QT_${name} ${_qt})
  set_property(GLOBAL PROPERTY PV_LAYER_OWN_QT_${name} ${_own_qt})
endfunction()

# The private folders (platform/native/: what the platform's handles stand
# for in Qt; platform/chart/: the chart's renderer) that no library outside
# their owner's folder may include; tests, benchmarks and the picture
# programs may.
function(pv_hidden_folders out folder)
  get_property(_private GLOBAL PROPERTY PV_PRIVATE_FOLDERS)
  set(_hidden)
  foreach(_p ${_private})
    get_property(_owner GLOBAL PROPERTY PV_PRIVATE_OWNER_${_p})
    if(NOT folder STREQUAL _owner AND NOT folder MATCHES "^${_owner}/")
      list(APPEND _hidden ${_p})
    endif()
  endforeach()
  set(${out} ${_hidden} PARENT_SCOPE)
endfunction()

# Sets out to the files (below dir) that lie in no sub-folder of dir with a
# CMakeLists.txt of its own.
function(pv_own_files out dir)
  set(_mine)
  foreach(_f ${ARGN})
    get_filename_component(_d ${_f} DIRECTORY)
    set(_own ON)
    while(NOT _d STREQUAL dir)
      if(EXISTS ${_d}/CMakeLists.txt)
        set(_own OFF)
        break()
      endif()
      get_filename_component(_d ${_d} DIRECTORY)
    endwhile()
    if(_own)
      list(APPEND _mine ${_f})
    endif()
  endforeach()
  set(${out} ${_mine} PARENT_SCOPE)
endfunction()

# Makes check_target, the include check of the files in dir (recursively),
# for a folder that may see the given folders (or files).
function(pv_check_layers check_target dir check_name qt)
  cmake_parse_arguments(ARG "" "QT_NAMES;QT_FREE" "HIDDEN" ${ARGN})
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h")
  if(NOT _files)
    return()
  endif()
  # Folders with a CMakeLists.txt of their own are checked on their own.
  pv_own_files(_mine ${dir} ${_files})
  pv_check_files(${check_target} ${check_name} ${qt} FILES ${_mine} ALLOWED ${ARG_UNPARSED_ARGUMENTS}
                 HIDDEN ${ARG_HIDDEN} QT_NAMES ${ARG_QT_NAMES} QT_FREE "${ARG_QT_FREE}")
endfunction()

# Makes check_target, the include check of the given files, which may see
# the ALLOWED folders (or files) but not the HIDDEN ones; with ALL it runs
# in every build. QT_NAMES OFF: the files name no Qt type either; QT_FREE:
# a folder whose headers at its top include no Qt header and name no Qt
# type although the folder is built on Qt.
function(pv_check_files check_target check_name qt)
  cmake_parse_arguments(ARG "ALL" "QT_NAMES;QT_FREE" "FILES;ALLOWED;HIDDEN" ${ARGN})
  if(NOT DEFINED ARG_QT_NAMES OR ARG_QT_NAMES STREQUAL "")
    set(ARG_QT_NAMES ON)
  endif()
  set(_all)
  if(ARG_ALL)
    set(_all ALL)
  endif()
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${check_target}.stamp)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DPV_NAME=${check_name} -DPV_ROOT=${PROJECT_SOURCE_DIR}
            "-DPV_SOURCES=${ARG_FILES}" "-DPV_ALLOWED=${ARG_ALLOWED}" -DPV_QT=${qt}
            "-DPV_HIDDEN=${ARG_HIDDEN}" -DPV_QT_NAMES=${ARG_QT_NAMES} "-DPV_QT_FREE=${ARG_QT_FREE}"
            -DPV_STAMP=${_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/PvCheckLayers.cmake
    DEPENDS ${ARG_FILES} ${PROJECT_SOURCE_DIR}/cmake/PvCheckLayers.cmake
    COMMENT "Checking the includes of ${check_name}"
    VERBATIM)
  add_custom_target(${check_target} ${_all} DEPENDS ${_stamp})
endfunction()

# Adds to the list in var the test folders of the folders in it and the
# shared test headers at the top of tests/.
function(pv_add_test_folders var)
  set(_allowed ${${var}})
  foreach(_a ${${var}})
    if(NOT _a MATCHES "^tests/")
      list(APPEND _allowed tests/${_a})
    endif()
  endforeach()
  file(GLOB _shared RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/*.h")
  list(APPEND _allowed ${_shared})
  set(${var} ${_allowed} PARENT_SCOPE)
endfunction()

# Checks the includes of one program of a folder whose programs are built on
# different libraries (bench/, fuzz/): the program sees its own folder, the
# folders its DEPS see (Qt among them only when they are built on it), and
# their test folders, whose fixtures it may share. The check runs in every
# build, also when the program itself is not built by default.
function(pv_check_program target source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  pv_register_layer(${target}_program ${_folder} DEPS ${ARG_DEPS})
  get_property(_allowed GLOBAL PROPERTY PV_LAYER_ALLOWED_${target}_program)
  get_property(_qt GLOBAL PROPERTY PV_LAYER_QT_${target}_program)
  pv_add_test_folders(_allowed)
  file(RELATIVE_PATH _name ${PROJECT_SOURCE_DIR} ${source})
  pv_check_files(${target}_layers ${_name} ${_qt} ALL FILES ${source} ALLOWED ${_allowed})
  if(TARGET ${target})
    add_dependencies(${target} ${target}_layers)
  endif()
endfunction()

# Combined compile units of a library: its C++ sources are compiled a few
# at a time, each batch as one unit that includes them, so the headers they
# share (the standard library's, Qt's) are parsed once per batch instead of
# once per file; a library builds in about a third of the compiler time.
# The units include the sources by their path from the clone's root (found
# through the include path), so a clone in another folder hits the compiler
# cache's entries of this one. Sets out to the units and the sources left as
# they are (C files). PV_UNITY OFF compiles every file on its own.
option(PV_UNITY "Compile each library's sources in combined units" ON)
# Writes content to file only when it changes, so a configure rebuilds
# nothing.
function(pv_write_if_changed file content)
  set(_old "")
  if(EXISTS ${file})
    file(READ ${file} _old)
  endif()
  if(NOT _old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
endfunction()
set(PV_UNITY_BATCH 8 CACHE STRING "Sources per combined unit of a library")
function(pv_unity_sources out name)
  set(_cxx)
  set(_rest)
  foreach(_s ${ARGN})
    if(_s MATCHES "\\.cpp$")
      list(APPEND _cxx ${_s})
    else()
      list(APPEND _rest ${_s})
    endif()
  endforeach()
  list(LENGTH _cxx _n)
  if(NOT PV_UNITY OR _n LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  list(SORT _cxx)
  # Batches of about equal size, none larger than PV_UNITY_BATCH files.
  math(EXPR _batches "(${_n} + ${PV_UNITY_BATCH} - 1) / ${PV_UNITY_BATCH}")
  set(_units)
  set(_content "")
  set(_index 0)
  set(_unit 0)
  foreach(_s ${_cxx})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_s})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _index "${_index} + 1")
    math(EXPR _end "(${_unit} + 1) * ${_n} / ${_batches}")
    if(_index EQUAL _end)
      set(_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${_unit}.cpp)
      pv_write_if_changed(${_file} "${_content}")
      list(APPEND _units ${_file})
      set(_content "")
      math(EXPR _unit "${_unit} + 1")
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unit's file-local types come from an included file, which GCC takes
    # for a header's (an anonymous namespace in a header is a fault there).
    set_source_files_properties(${_units} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set(${out} ${_units} ${_rest} PARENT_SCOPE)
endfunction()

# One static library per folder, made of every .cpp in it (sub-folders of
# the folder that hold no CMakeLists.txt of their own are included too).
# EXCLUDE names sources (relative to the folder) that are not part of it,
# such as a build-time generator with its own main(). PRIVATE names the
# sub-folders no library outside this folder may include; QT_FREE_HEADERS:
# the headers at the top of the folder (its public ones) include no Qt
# header and name no Qt type, although the library is built on Qt.
function(pv_add_library name)
  cmake_parse_arguments(ARG "QT_FREE_HEADERS" "" "PRIVATE;DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _srcs "${CMAKE_CURRENT_SOURCE_DIR}/${_x}")
  endforeach()
  # Sub-folders with a CMakeLists.txt of their own are libraries of their own.
  pv_own_files(_srcs ${CMAKE_CURRENT_SOURCE_DIR} ${_srcs})
  if(_srcs)
    pv_unity_sources(_units ${name} ${_srcs})
    add_library(${name} STATIC ${_units})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_p ${ARG_PRIVATE})
    set_property(GLOBAL APPEND PROPERTY PV_PRIVATE_FOLDERS ${_folder}/${_p})
    set_property(GLOBAL PROPERTY PV_PRIVATE_OWNER_${_folder}/${_p} ${_folder})
  endforeach()
  pv_register_layer(${name} ${_folder} DEPS ${ARG_DEPS})
  get_property(_allowed GLOBAL PROPERTY PV_LAYER_ALLOWED_${name})
  get_property(_qt GLOBAL PROPERTY PV_LAYER_QT_${name})
  get_property(_own_qt GLOBAL PROPERTY PV_LAYER_OWN_QT_${name})
  # Qt stays inside the libraries that link it themselves: those built on
  # it through platform/ include no Qt header and name no Qt type.
  set(_names ON)
  if(_qt AND NOT _own_qt)
    set(_names OFF)
  endif()
  set(_qt_free "")
  if(ARG_QT_FREE_HEADERS)
    set(_qt_free "${_folder}")
  endif()
  pv_hidden_folders(_hidden ${_folder})
  if(_srcs)
    pv_check_layers(${name}_layers ${CMAKE_CURRENT_SOURCE_DIR} "${_folder}/" ${_own_qt} ${_allowed}
                    HIDDEN ${_hidden} QT_NAMES ${_names} QT_FREE "${_qt_free}")
    add_dependencies(${name} ${name}_layers)
    pv_check_file_local_names(${name} ${_srcs})
  endif()
endfunction()

# The sources of one library are compiled in combined units that regroup
# when a file comes or the batch size changes, so no two of them may define
# the same file-local name (a second definition breaks the build; a second
# function of that name becomes an overload a call may pick silently). A
# build step of the library checks every source against every other.
function(pv_check_file_local_names name)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_file_local_names.stamp)
  set(_script ${PROJECT_SOURCE_DIR}/scripts/check_file_local_names.py)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${Python3_EXECUTABLE} ${_script} ${name} ${_stamp} ${ARGN}
    DEPENDS ${ARGN} ${_script}
    COMMENT "Checking the file-local names of ${name}"
    VERBATIM)
  add_custom_target(${name}_file_local_names DEPENDS ${_stamp})
  add_dependencies(${name} ${name}_file_local_names)
endfunction()

# Gives the sources that name them the absolute paths PV_SOURCE_DIR (the
# clone's root) and PV_TEST_DATA_DIR (the test folder's data/). Only those
# sources: a define holding the clone's path differs from one clone to the
# next, so every file compiled with it would miss the compiler cache in a
# clone in another folder. (A source that starts naming one of them takes
# effect at the next configure.) With UNIT unit, the sources are compiled
# in that combined unit, which is given them when one of them names them.
function(pv_path_defines data_dir)
  cmake_parse_arguments(ARG "" "UNIT" "" ${ARGN})
  foreach(_s ${ARG_UNPARSED_ARGUMENTS})
    file(STRINGS ${_s} _uses REGEX "PV_SOURCE_DIR|PV_TEST_DATA_DIR" LIMIT_COUNT 1)
    if(_uses)
      if(ARG_UNIT)
        set(_s ${ARG_UNIT})
      endif()
      set_property(SOURCE ${_s} APPEND PROPERTY COMPILE_DEFINITIONS PV_TEST_DATA_DIR="${data_dir}"
                                                                    PV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      if(ARG_UNIT)
        break()
      endif()
    endif()
  endforeach()
endfunction()

# Combined test programs. A folder's test files are compiled a few at a
# time, each batch as one unit and one program: the headers they share
# (GoogleTest's, the standard library's, the folder's libraries') are read,
# and the templates they use made, once per batch instead of once per file,
# in about a third of the compiler time. Each file stays in a namespace of
# its own, so its file-local names, fixtures and using-directives meet no
# other file's; the unit includes first every header the batch's files
# include (by their path from the clone's root), so that a file's own
# includes, inside its namespace, find them read already. A file that must
# stand at global scope (it replaces operator new, specializes a template
# of a library) stays a program of its own: ALONE in pv_add_tests; so does
# a file whose program is named by its folder's CMakeLists.txt (its own
# defines, what it runs) or by test.sh (the walker, the oracle, the thread
# sanitizer's programs). SEPARATE keeps every file of a folder alone: its
# tests change what the whole process holds (a registry of languages) and
# count on a program of their own starting fresh. The macros a file
# defines are undefined after it.
# OFF by default, so that each test file is a program of its own while one
# works on it; test.sh builds the combined programs.
option(PV_UNITY_TESTS "Compile each test folder's test files in combined programs" OFF)
set(PV_TEST_BATCH 8 CACHE STRING "Test files per combined test program")
# OFF leaves the test programs out of the default build: CI's Release build
# runs only a few of them (the rest run in the sanitizer build) and builds
# those by name.
option(PV_TESTS_IN_ALL "Build the test programs with the default target" ON)

# Writes the combined unit of the given test files to file.
function(pv_write_test_unit file)
  set(_includes)
  set(_bodies "")
  foreach(_t ${ARGN})
    get_filename_component(_dir ${_t} DIRECTORY)
    get_filename_component(_n ${_t} NAME_WE)
    file(STRINGS ${_t} _lines REGEX "^[ \t]*#[ \t]*(include|define)")
    set(_defined)
    foreach(_l ${_lines})
      if(_l MATCHES "#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND _defined ${CMAKE_MATCH_1})
        continue()
      endif()
      # A header beside the file is named by its path from the root.
      if(_l MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(_beside ${_dir}/${CMAKE_MATCH_1})
        if(EXISTS ${_beside} AND NOT IS_DIRECTORY ${_beside})
          file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_beside})
          set(_l "#include \"${_rel}\"")
        endif()
      endif()
      if(NOT _l IN_LIST _includes)
        list(APPEND _includes "${_l}")
      endif()
    endforeach()
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_t})
    string(APPEND _bodies "namespace pv_${_n} {\n#include \"${_rel}\"\n}  // namespace pv_${_n}\n")
    foreach(_m ${_defined})
      string(APPEND _bodies "#undef ${_m}\n")
    endforeach()
  endforeach()
  string(REPLACE ";" "\n" _head "${_includes}")
  pv_write_if_changed(${file} "${_head}\n${_bodies}")
endfunction()

# Sets out to the programs the test files make, each "name=file,file,...":
# batches of about equal size, none larger than PV_TEST_BATCH files, named
# <prefix>_test_combined<n>, and a program of its own for each file in
# ALONE.
function(pv_test_programs out prefix)
  cmake_parse_arguments(ARG "" "" "FILES;ALONE" ${ARGN})
  set(_programs)
  set(_batched)
  foreach(_t ${ARG_FILES})
    get_filename_component(_file ${_t} NAME)
    get_filename_component(_n ${_t} NAME_WE)
    if(PV_UNITY_TESTS AND NOT _file IN_LIST ARG_ALONE)
      list(APPEND _batched ${_t})
    else()
      list(APPEND _programs "${prefix}_${_n}=${_t}")
    endif()
  endforeach()
  list(LENGTH _batched _n)
  if(_n GREATER 0)
    list(SORT _batched)
    math(EXPR _batches "(${_n} + ${PV_TEST_BATCH} - 1) / ${PV_TEST_BATCH}")
    set(_index 0)
    set(_unit 0)
    set(_members)
    foreach(_t ${_batched})
      list(APPEND _members ${_t})
      math(EXPR _index "${_index} + 1")
      math(EXPR _end "(${_unit} + 1) * ${_n} / ${_batches}")
      if(_index EQUAL _end)
        string(REPLACE ";" "," _joined "${_members}")
        list(APPEND _programs "${prefix}_test_combined${_unit}=${_joined}")
        set(_members)
        math(EXPR _unit "${_unit} + 1")
      endif()
    endforeach()
  endif()
  set(${out} ${_programs} PARENT_SCOPE)
endfunction()

# The test programs of a folder: its test_*.cpp files, in combined programs
# (above), so a broken test file stops only its own batch from building.
# The folder's shared helpers (support_*.cpp) are compiled once into a
# helper library all of them link. TIMED files, which run for a bounded
# time, are compiled like the helpers, each a program of its own.
function(pv_add_tests prefix)
  cmake_parse_arguments(ARG "SEPARATE" "" "DEPS;TIMED;ALONE" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
  file(GLOB _support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp")
  # A test folder sees what its libraries see, the test folders of those
  # libraries, and the shared test headers at the top of tests/.
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  pv_register_layer(${prefix}_tests ${_folder} DEPS ${ARG_DEPS})
  get_property(_allowed GLOBAL PROPERTY PV_LAYER_ALLOWED_${prefix}_tests)
  get_property(_qt GLOBAL PROPERTY PV_LAYER_QT_${prefix}_tests)
  pv_add_test_folders(_allowed)
  set(_check)
  if(_tests)
    set(_check ${prefix}_tests_layers)
    pv_check_layers(${_check} ${CMAKE_CURRENT_SOURCE_DIR} "${_folder}/" ${_qt} ${_allowed})
  endif()
  # The code under test keeps the build's own optimization. The test files
  # themselves (GoogleTest's macros, large tables, little work of their own)
  # are compiled without optimization in every build: 40 % less compiler
  # time than at -O1 with GCC, half with clang and the sanitizers. The
  # folder's helpers, which build the fixtures and drive the walks, keep
  # -O1 in the Release build (a third faster to compile than at -O3).
  set(_test_opt $<$<CONFIG:Release>:-O1>)
  set(_test_file_opt -O0)
  set(_helpers)
  if(_support)
    set(_helpers ${prefix}_test_support)
    add_library(${_helpers} STATIC ${_support})
    if(NOT PV_TESTS_IN_ALL)
      set_target_properties(${_helpers} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_link_libraries(${_helpers} PUBLIC ${ARG_DEPS} GTest::gtest Threads::Threads)
    add_dependencies(${_helpers} ${_check})
    target_compile_options(${_helpers} PRIVATE ${_test_opt})
  endif()
  pv_path_defines(${CMAKE_CURRENT_SOURCE_DIR}/data ${_support} ${_tests})
  # all_tests builds every test program and what they need, and none of
  # the other programs (the sanitizer build runs only the tests).
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
  endif()
  # A program named by the folder's CMakeLists.txt or by test.sh keeps its
  # name: its file stays alone.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt _named)
  if(EXISTS ${PROJECT_SOURCE_DIR}/test.sh)
    file(READ ${PROJECT_SOURCE_DIR}/test.sh _script)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/test.sh)
    string(APPEND _named "${_script}")
  endif()
  set(_alone ${ARG_TIMED} ${ARG_ALONE})
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    if(ARG_SEPARATE)
      get_filename_component(_file ${_t} NAME)
      list(APPEND _alone ${_file})
      continue()
    endif()
    string(REGEX MATCH "(^|[^A-Za-z0-9_])${prefix}_${_n}($|[^A-Za-z0-9_])" _hit "${_named}")
    if(_hit)
      get_filename_component(_file ${_t} NAME)
      list(APPEND _alone ${_file})
    endif()
  endforeach()
  pv_test_programs(_programs ${prefix} FILES ${_tests} ALONE ${_alone})
  foreach(_p ${_programs})
    string(REPLACE "=" ";" _p "${_p}")
    list(GET _p 0 _exe)
    list(GET _p 1 _files)
    string(REPLACE "," ";" _files "${_files}")
    list(LENGTH _files _count)
    if(_count GREATER 1 OR _exe MATCHES "_test_combined[0-9]+$")
      set(_unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${_exe}.cpp)
      pv_write_test_unit(${_unit} ${_files})
      pv_path_defines(${CMAKE_CURRENT_SOURCE_DIR}/data ${_files} UNIT ${_unit})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # As in a library's combined units (pv_unity_sources).
        set_source_files_properties(${_unit} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      add_executable(${_exe} ${_unit})
    else()
      add_executable(${_exe} ${_files})
    endif()
    add_dependencies(${_exe} ${_check})
    add_dependencies(all_tests ${_exe})
    if(NOT PV_TESTS_IN_ALL)
      set_target_properties(${_exe} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    set_property(GLOBAL APPEND PROPERTY PV_TEST_PROGRAMS "$<TARGET_FILE:${_exe}>")
    # A test file compiled without optimization also emits slow copies of
    # the library's inline functions (std::string's members, say), and the
    # linker keeps the test file's copy for the code under test too. Tests
    # that run for a bounded time (TIMED) are compiled like the helpers.
    get_filename_component(_file "${_files}" NAME)
    if(_count EQUAL 1 AND _file IN_LIST ARG_TIMED)
      target_compile_options(${_exe} PRIVATE ${_test_opt})
    else()
      target_compile_options(${_exe} PRIVATE ${_test_file_opt})
    endif()
    target_link_libraries(${_exe} PRIVATE ${_helpers} ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
