#!/usr/bin/env bash
# Installs what is missing, builds the demo program, generates its data and
# starts it.
#   ./demo.sh                  opens the demo's window
#   ./demo.sh --snapshot DIR   opens a fixed list of examples offscreen and
#                              writes a PNG of the window for each into DIR
# Without a display it says how to run under a virtual one.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/packages.sh

usage() { echo "usage: ./demo.sh [--snapshot DIR]"; }
SNAPSHOT=""
case "${1:-}" in
  "") ;;
  --snapshot)
    if [ -z "${2:-}" ] || [ $# -gt 2 ]; then usage >&2; exit 2; fi
    SNAPSHOT=$2 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

pv_install_or_explain "$PV_DEMO_PACKAGES"

# A build of its own without tests and benchmarks, so the demo needs no
# test packages and does not reconfigure test.sh's build.
BUILD_DIR=${DEMO_BUILD_DIR:-build-demo}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_BUILD_TESTS=OFF -DPV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${DEMO_JOBS:-$(nproc)}" --target pivora_demo
PROGRAM="$BUILD_DIR/demo/pivora_demo"

# The data folder beside the program's folder, made by the program itself.
echo "Generating the demo data in $BUILD_DIR/data"
"$PROGRAM" --generate >/dev/null

if [ -n "$SNAPSHOT" ]; then
  QT_QPA_PLATFORM=offscreen "$PROGRAM" --snapshot "$SNAPSHOT"
  echo "Pictures written to $SNAPSHOT"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display to show the demo on. Either run it under a virtual display:"
  echo "  xvfb-run -a ./demo.sh"
  echo "or take pictures of its window instead:"
  echo "  ./demo.sh --snapshot pictures"
  exit 1
fi
exec "$PROGRAM"
