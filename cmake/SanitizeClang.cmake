# Initial cache of the checking build (cmake -C cmake/SanitizeClang.cmake):
# clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# coverage hooks of libFuzzer, so the tests and the fuzz targets link from
# the same objects. test.sh builds it with the Qt folders (the project's
# GUI code is instrumented, Qt itself is not); fuzz/run.sh, on its own,
# without Qt and tests. One place for the flags, so both share the cache.
set(CMAKE_C_COMPILER clang-14 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-14 CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# -O1 is what the sanitizers are meant for: compiles a good deal faster
# than -O2/-O3 and keeps the stacks readable; line tables are enough for
# file:line in the reports and cost far less than full debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG" CACHE STRING "")
set(PV_SANITIZE ON CACHE BOOL "")
set(PV_FUZZ ON CACHE BOOL "")
set(PV_BUILD_BENCH OFF CACHE BOOL "")
# clang's warnings differ from GCC's: test.sh makes them errors under CI
# as GCC's are in the Release build (-DPV_WERROR=ON); off by default so a
# fuzzing build of its own is not stopped by a warning.
set(PV_WERROR OFF CACHE BOOL "")
# test.sh runs this build's test programs whole, not through ctest: the
# tests are listed for ctest when it runs, not by running every program
# (a sanitized Qt start each) at the end of its link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST CACHE STRING "")
