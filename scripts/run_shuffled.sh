#!/usr/bin/env bash
# Runs every test program of a build folder directly, shuffled and repeated,
# several at a time. ctest gives each test a process of its own, which hides
# a test that leans on state another test left behind; this run does not.
# Usage: scripts/run_shuffled.sh BUILD_DIR [JOBS]
set -euo pipefail
BUILD_DIR=${1:?build folder}
JOBS=${2:-$(nproc)}
LOG_DIR="$BUILD_DIR/shuffled"
mkdir -p "$LOG_DIR"
mapfile -t programs < <(find "$BUILD_DIR/tests" -type f -perm -u+x -name '*_test_*' | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "shuffled: no test programs in $BUILD_DIR/tests"
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
run_one() {
  local program=$1 log="$LOG_DIR/$(basename "$1").log"
  if timeout 900 "$program" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >"$log" 2>&1; then
    return 0
  fi
  echo "shuffled: $program FAILED (seed in $log)"
  tail -n 40 "$log"
  return 1
}
export -f run_one
export LOG_DIR
if printf '%s\0' "${programs[@]}" | xargs -0 -n 1 -P "$JOBS" bash -c 'run_one "$0"'; then
  echo "shuffled: ${#programs[@]} test programs passed in random order, twice each"
else
  exit 1
fi
