# One static library per folder, made of every .cpp in it (sub-folders of
# the folder that hold no CMakeLists.txt of their own are included too).
# EXCLUDE names sources (relative to the folder) that are not part of it,
# such as a build-time generator with its own main().
function(pv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _srcs "${CMAKE_CURRENT_SOURCE_DIR}/${_x}")
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per tests/<folder>/test_*.cpp, so a broken test file
# never stops the others from building. The folder's shared helpers
# (support_*.cpp) are compiled once into a helper library all of them link.
function(pv_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
  file(GLOB _support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp")
  set(_helpers)
  if(_support)
    set(_helpers ${prefix}_test_support)
    add_library(${_helpers} STATIC ${_support})
    target_link_libraries(${_helpers} PUBLIC ${ARG_DEPS} GTest::gtest Threads::Threads)
    target_compile_definitions(${_helpers} PRIVATE PV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                               PV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${prefix}_${_n})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${_helpers} ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${_exe} PRIVATE PV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                               PV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
