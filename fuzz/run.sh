#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, then runs each for a bounded time.
# A crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
targets=(fuzz/fuzz_*.cpp)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
SECONDS_PER_TARGET=${PV_FUZZ_SECONDS:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
# A build folder that already holds the fuzz targets (test.sh's sanitizer
# build, with the tests and the GUI folders) is used as it is; otherwise a
# build of their own, without Qt and tests, with the same flags.
if ! grep -qs '^PV_FUZZ:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  cmake -C cmake/SanitizeClang.cmake -S . -B "$BUILD_DIR" -G Ninja -DPV_WITH_QT=OFF -DPV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fuzz_targets

pids=()
names=()
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus="$BUILD_DIR/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/seeds/$name" ]; then seeds=("$PWD/fuzz/seeds/$name"); fi
  (cd "$BUILD_DIR" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     ./fuzz/"$name" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=10 \
     -print_final_stats=1 "corpus/$name" "${seeds[@]}" >"fuzz-$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
done
fail=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]} ran ${SECONDS_PER_TARGET}s, nothing found"
  else
    echo "fuzz: ${names[$i]} FAILED"
    tail -n 60 "$BUILD_DIR/fuzz-${names[$i]}.log"
    fail=1
  fi
done
exit $fail
