#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: each test
# through ctest, then each test program directly, shuffled and repeated.
# With CI set (as .ci/run does): warnings in the project's own code are
# errors, a test whose outside reader is missing fails instead of skipping,
# and the Qt-free libraries and their tests are also built and run with the
# address and undefined-behaviour sanitizers, and the tests of the worker
# threads with the thread sanitizer. Readers of outside input are
# then fuzzed for a bounded time. Before the build, function lengths and
# every C++ file's layout (.clang-format) are checked.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/packages.sh
pv_install_packages
# No function outside tools/ runs over 150 lines (seconds, before the build).
python3 ./scripts/check_function_length.py
# Every C++ file laid out as .clang-format says (scripts/format.sh mends it).
./scripts/format.sh --check

BUILD_DIR=${BUILD_DIR:-build}
SAN_BUILD_DIR=${SAN_BUILD_DIR:-build-sanitize}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
TSAN_TESTS="cube_test_cube_load cube_test_cubefile slice_test_computeworkers"
JOBS=$(nproc)
case "${CI:-}" in
  "" | 0 | false) CI_RUN=0 ;;
  *) CI_RUN=1 ;;
esac
WERROR=OFF
if [ "$CI_RUN" = 1 ]; then WERROR=ON; fi
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_WERROR="$WERROR"
cmake --build "$BUILD_DIR" -j "$JOBS"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600)
./scripts/run_shuffled.sh "$BUILD_DIR" "$JOBS"
# The benchmarks are run by hand; here they are only kept compiling, after
# the tests so the test run does not wait on them.
cmake --build "$BUILD_DIR" -j "$JOBS" --target benchmarks

if [ "${PV_SANITIZE_TESTS:-$CI_RUN}" = 1 ]; then
  # Warnings are checked by the build above; the sanitizers' instrumentation
  # makes GCC report false overflows, so they are not errors here.
  cmake -S . -B "$SAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=ON -DPV_WITH_QT=OFF \
    -DPV_BUILD_BENCH=OFF -DPV_WERROR=OFF
  cmake --build "$SAN_BUILD_DIR" -j "$JOBS"
  (cd "$SAN_BUILD_DIR" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --output-on-failure -j "$JOBS" --timeout 900)
  # The tests that run work on several threads (the load, the cube-file
  # save, the record passes of a recalculation) once more under
  # ThreadSanitizer, in a build of their own, for a bounded time.
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_TSAN=ON -DPV_WITH_QT=OFF \
    -DPV_BUILD_BENCH=OFF -DPV_WERROR=OFF
  cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target $TSAN_TESTS
  for t in $TSAN_TESTS; do
    dir=${t%%_test_*}
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout 900 "$TSAN_BUILD_DIR/tests/$dir/$t"
  done
fi

# Readers of outside input are fuzzed with sanitizers for a bounded time.
if [ -x ./fuzz/run.sh ] && [ "${PV_SKIP_FUZZ:-0}" != 1 ]; then
  ./fuzz/run.sh
fi
