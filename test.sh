#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/packages.sh
pv_install_packages

BUILD_DIR=${BUILD_DIR:-build}
JOBS=$(nproc)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600)

# Readers of outside input are fuzzed with sanitizers for a bounded time.
if [ -x ./fuzz/run.sh ] && [ "${PV_SKIP_FUZZ:-0}" != 1 ]; then
  ./fuzz/run.sh
fi
