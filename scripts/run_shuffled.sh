#!/usr/bin/env bash
# Runs every test program of a build folder directly, shuffled and repeated,
# several at a time. ctest gives each test a process of its own, which hides
# a test that leans on state another test left behind; this run does not.
# (A failing program's log holds the shuffle's seed.)
# Usage: scripts/run_shuffled.sh BUILD_DIR [JOBS]
set -euo pipefail
exec "$(dirname "$0")/run_programs.sh" "${1:?build folder}" "${2:-$(nproc)}" shuffled 900 \
  --gtest_shuffle --gtest_repeat=2
