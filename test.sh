#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: each
# test program whole, its tests in a random order, so that a test that
# leans on state another left behind fails.
# With CI set (as .ci/run does): warnings in the project's own code are
# errors (GCC's in the Release build, clang's in the sanitizer build), a
# test whose outside reader is missing fails instead of skipping, and the
# tests run in one build with the address and undefined-behaviour
# sanitizers (clang; the GUI folders included) instead; the Release build
# then runs the tests that build judges only in part (scripts/tests_judged.py,
# which also proves that every test ran in one of the two), besides the
# walker and the slice oracle, and the tests of the worker threads run
# with the thread sanitizer. Readers of outside input are then fuzzed for
# a bounded time (from the sanitizer build when there is one). Before the
# build, function lengths and every C++ file's layout (.clang-format) are
# checked, and the build's check of file-local names is tried on small
# fixtures. Each step's wall and processor time are printed when it ends,
# and all of them again at the end; a run past an hour warns (CI's bound
# for a run on two cores with an empty compiler cache).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
source ./scripts/packages.sh

BUILD_DIR=${BUILD_DIR:-build}
SAN_BUILD_DIR=${SAN_BUILD_DIR:-build-sanitize}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
TSAN_TESTS="cube_test_cube_load cube_test_cubefile slice_test_computeworkers cube_test_inflate_faults rtl_test_workerpool"
JOBS=$(nproc)
case "${CI:-}" in
  "" | 0 | false) CI_RUN=0 ;;
  *) CI_RUN=1 ;;
esac
WERROR=OFF
if [ "$CI_RUN" = 1 ]; then WERROR=ON; fi
SANITIZE=${PV_SANITIZE_TESTS:-$CI_RUN}
export QT_QPA_PLATFORM=offscreen

# The compiler cache's entries hold paths relative to the clone's root, so a
# clone in another folder hits the entries of this one. The cwd is left out
# of the hash of the builds with line tables (the sanitizer build): it only
# names the folder in the debug information.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# A file the cache does not hold is compiled without a run of the
# preprocessor before it: the cache finds the headers in the compiler's
# dependency file (depend mode). An empty cache misses on every file.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}

# --- Step timing -------------------------------------------------------------
# step NAME COMMAND...: runs the command (in a subshell, with errexit), prints
# its wall time and processor time (user and system, of every process the
# step ran), and keeps them for the summary that ends every run. The
# processor time does not grow when other work shares the cores: it tells
# what a step costs on a busy machine too.
STEP_LINES=()
RUN_START=$SECONDS
pv_minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# pv_children_cpu FILE: writes to FILE the processor seconds of the calling
# shell's finished children, from the second line of `times` ("1m2.50s
# 0m3.25s"). (Not in a pipe or $(...): a forked shell has no children yet.)
pv_children_cpu() {
  times >"$1.times"
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += 60 * t[1] + t[2] } printf "%d\n", s }' \
    "$1.times" >"$1"
  rm -f "$1.times"
}
STEP_CPU_FILE=$(mktemp)
step() {
  local name=$1 start=$SECONDS rc cache_lines
  cache_lines=$(ccache_log_lines)
  shift
  echo "=== step: $name"
  set +e
  # The outer subshell's children are the step's processes alone; a step
  # that waits for work in the background adds that work's own (bg_wait).
  : >"$STEP_CPU_FILE"
  (
    (set -e; "$@")
    rc=$?
    pv_children_cpu "$STEP_CPU_FILE.step"
    cat "$STEP_CPU_FILE.step" >>"$STEP_CPU_FILE"
    exit $rc
  )
  rc=$?
  set -e
  local took=$((SECONDS - start)) state=ok cpu
  cpu=$(awk '{ s += $1 } END { print s + 0 }' "$STEP_CPU_FILE")
  if [ $rc != 0 ]; then state="FAILED (exit $rc)"; fi
  local cache
  cache=$(ccache_since "$cache_lines")
  if [ -n "$cache" ]; then state+=", $cache"; fi
  echo "=== step: $name: $(pv_minutes $took) (processor $(pv_minutes "$cpu")) $state"
  STEP_LINES+=("$(printf '%8s %9s  %-44s %s' "$(pv_minutes $took)" "$(pv_minutes "$cpu")" "$name" "$state")")
  return $rc
}
summary() {
  local rc=$?
  bg_stop
  echo "=== step times (min:s), $(nproc) cores: wall, processor"
  local line
  for line in "${STEP_LINES[@]}"; do echo "$line"; done
  pv_children_cpu "$STEP_CPU_FILE"
  printf '%8s %9s  %s\n' "$(pv_minutes $((SECONDS - RUN_START)))" "$(pv_minutes "$(cat "$STEP_CPU_FILE")")" "total"
  if [ $((SECONDS - RUN_START)) -gt 3600 ]; then
    echo "WARNING: the run took more than 60 minutes, CI's bound on two cores with an empty compiler cache" \
      "(a machine busy with other work stretches it too: see the processor times)"
  fi
  rm -f "$STEP_CPU_FILE" "$STEP_CPU_FILE.step"
  local cache
  cache=$(ccache_since 0)
  if [ -n "$cache" ]; then echo "$cache during this run"; fi
  rm -f "$CCACHE_STATSLOG"
  return $rc
}
# The compiler cache's hits and misses of this run's own compiles (not of
# other builds sharing the cache): ccache appends each compile's outcome to
# this log. ccache_since LINE: those after the log's line LINE, as text
# (none when there were none).
CCACHE_STATSLOG=$(mktemp)
export CCACHE_STATSLOG
ccache_log_lines() { wc -l <"$CCACHE_STATSLOG"; }
ccache_since() {
  tail -n +"$(($1 + 1))" "$CCACHE_STATSLOG" | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit++ }
    $1 == "cache_miss" { miss++ }
    END { if (hit + miss > 0) printf "ccache %d hits, %d misses (%d%% hits)", hit, miss, 100 * hit / (hit + miss) }'
}
# --- Steps in the background -----------------------------------------------------
# The walker keeps one core busy and the others idle for minutes; it runs
# beside the compile steps that follow it instead, which yield to it (nice)
# so that it takes no longer than alone. bg_start ID COMMAND...
# starts the command with its output in a log; bg_wait ID (as a step) waits
# for it, prints the log and its own wall time, and fails as it failed.
# (A step runs in a subshell, which cannot wait for the script's children:
# the command leaves its exit status in a file.)
BG_DIR=$(mktemp -d)
declare -A BG_PIDS=()
bg_start() {
  local id=$1
  shift
  (
    start=$SECONDS
    set +e
    (set -e; "$@")
    rc=$?
    pv_children_cpu "$BG_DIR/$id.cpu"
    echo "=== $id ran $(pv_minutes $((SECONDS - start))) (processor $(pv_minutes "$(cat "$BG_DIR/$id.cpu")"))" \
      "beside the steps that followed it"
    echo $rc >"$BG_DIR/$id.rc"
  ) >"$BG_DIR/$id.log" 2>&1 &
  BG_PIDS[$id]=$!
}
bg_wait() {
  local id=$1
  while [ ! -e "$BG_DIR/$id.rc" ]; do sleep 2; done
  cat "$BG_DIR/$id.log"
  cat "$BG_DIR/$id.cpu" >>"$STEP_CPU_FILE"
  return "$(cat "$BG_DIR/$id.rc")"
}
# A run that stops early takes what still runs in the background with it.
bg_kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do bg_kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
bg_stop() {
  local id
  for id in "${!BG_PIDS[@]}"; do
    [ -e "$BG_DIR/$id.rc" ] || bg_kill_tree "${BG_PIDS[$id]}"
  done
  rm -rf "$BG_DIR"
}
trap summary EXIT

# with_san_env COMMAND...: runs the command with the sanitizers' options: any
# report fails the program; what Qt reports of its own is suppressed
# (scripts/sanitizers/, each entry says why).
with_san_env() {
  local supp=$ROOT/scripts/sanitizers
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp \
    LSAN_OPTIONS=suppressions=$supp/lsan.supp "$@"
}

# --- Seeded checks: fixed seeds, then a new one -----------------------------
# NAME REPLAY FIXED SEED RUN: RUN (a function taking seeds, and "new" for
# the new seed) on the fixed seeds, which must pass, then on one new seed,
# which explores: what it finds is printed with the line that replays it,
# for a fixed case once mended, but it does not fail the run, so that a
# fault no change of this run made cannot stop it landing. What a new seed
# finds is also written, with its replay line, to $FINDINGS (RUN is given
# the file in PV_FINDINGS), which the run keeps in its build folder (a
# run starts it anew: no file, nothing found).
FINDINGS=${FINDINGS:-$(realpath -m "$BUILD_DIR")/new-seed-findings.txt}
rm -f "$FINDINGS"
fixed_then_new() {
  local name=$1 replay=$2 fixed=$3 seed=$4 run=$5
  "$run" "$fixed" fixed || return 1
  mkdir -p "$(dirname "$FINDINGS")"
  if ! PV_FINDINGS=$FINDINGS "$run" "$seed" new; then
    echo "$name: WARNING: new seed $seed found a fault (above, and in $FINDINGS); replay it with $replay=$seed"
  fi
}

# --- The random GUI walker ---------------------------------------------------
# The seeded random walker of the demo's window (a test program of
# tests/demo/), run for a bounded time in the build folder $1 (the Release
# build, then the sanitizer build, there with the sanitizers' options set).
# Its own lines go here; the rest of this script calls it already.
# A fixed set of seeds, then one new seed per run (printed: PV_WALK_SEED=n
# PV_WALK_STEPS=m replays a walk), each for PV_WALK_SECONDS (default 30).
# $2 and $3: the seconds one step may take before it counts as a hang, and
# the seconds the shortening of a failed walk may take (the sanitizer build
# runs the slowest steps about a hundred times slower than Release).
run_walker() {
  local build=$1 step_limit=${2:-120} shorten=${3:-60}
  local exe=$build/tests/demo/demo_test_walker
  if [ ! -x "$exe" ]; then
    echo "walker: $exe was not built"
    return 1
  fi
  local seed=${PV_WALK_NEW_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  echo "walker: fixed seeds 101 102 103, new seed $seed, ${PV_WALK_SECONDS:-30} s each"
  # The fixed seeds' run also holds the walker's other checks.
  walk() {
    local filter='Walker.*'
    [ "$2" = new ] && filter='Walker.SeededWalks*'
    PV_WALK_SEEDS="$1" PV_WALK_STEPS=1000000 PV_WALK_SECONDS="${PV_WALK_SECONDS:-30}" \
      PV_WALK_STEP_LIMIT="$step_limit" PV_WALK_SHORTEN="$shorten" QT_QPA_PLATFORM=offscreen \
      PV_WALK_FINDINGS="${PV_FINDINGS:-}" \
      timeout "$((900 + 4 * step_limit))" "$exe" --gtest_filter="$filter"
  }
  fixed_then_new walker PV_WALK_SEED 101,102,103 "$seed" walk
}

# --- The random oracle of the slice ------------------------------------------
# Seeded random cubes and changes on a slice, each change followed by a
# comparison with SQLite over the same records, a fresh slice loaded from
# the saved layout, the copy, the export source and the same layout on
# other numbers of workers (tests/export/export_test_sliceoracle), in the
# Release build $1. Each seed runs in a child process for
# PV_ORACLE_SECONDS of processor time (default 15, one core's worth: a
# busy machine stretches the wall time, not the work); a failure is
# shortened (for at most PV_ORACLE_SHORTEN seconds) and printed with the
# line that replays it. The fixed seeds must pass; one new seed per run
# explores, and what it finds is printed with its replay but does not fail
# the run, as with the walker. The fixed seeds hold a few records to a few
# hundred (many changes each), some thousands, none (59), records past
# the count at which the passes go to the workers (1: 65538, 31: 173893),
# and long rows (176: 315994 records, most under one value, from a layout
# whose measures reach every way a long row is added up in parts).
# PV_ORACLE_HOURS=h runs new seeds one after another for h hours after
# them (the long mode; its first failure fails).
ORACLE_SEEDS=${ORACLE_SEEDS:-11,12,13,14,15,16,1,31,59,176}
run_oracle() {
  local exe=$1/tests/export/export_test_sliceoracle
  if [ ! -x "$exe" ]; then
    echo "oracle: $exe was not built"
    return 1
  fi
  local seed=${PV_ORACLE_NEW_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  echo "oracle: fixed seeds $ORACLE_SEEDS, new seed $seed, ${PV_ORACLE_SECONDS:-15} s each"
  oracle() {
    PV_ORACLE_SEEDS="$1" PV_ORACLE_STEPS=1000000 PV_ORACLE_SECONDS="${PV_ORACLE_SECONDS:-15}" \
      PV_ORACLE_SHORTEN="${PV_ORACLE_SHORTEN:-90}" PV_ORACLE_FINDINGS="${PV_FINDINGS:-}" \
      timeout 3600 "$exe" --gtest_filter='ExportSliceOracle.Seeded*'
  }
  fixed_then_new oracle PV_ORACLE_SEED "$ORACLE_SEEDS" "$seed" oracle
  if [ -n "${PV_ORACLE_HOURS:-}" ]; then
    echo "oracle: new seeds for $PV_ORACLE_HOURS hours"
    PV_ORACLE_SHORTEN="${PV_ORACLE_SHORTEN:-90}" "$exe" --gtest_also_run_disabled_tests \
      --gtest_filter='ExportSliceOracle.DISABLED_NewSeedsForHours'
  fi
}

# --- Checks before the build ---------------------------------------------------
step "install missing packages" pv_install_packages
# No function outside tools/ runs over 150 lines (seconds, before the build).
step "function lengths" python3 ./scripts/check_function_length.py
# Every C++ file laid out as .clang-format says (scripts/format.sh mends it).
step "layout (clang-format)" ./scripts/format.sh --check
# The build's check of file-local names, on small sources held against g++.
step "file-local name check (fixtures)" python3 -m unittest discover -s scripts/tests

# --- Release build (GCC) -------------------------------------------------------
# With the sanitizer build, which runs every test, the Release build makes
# the program, the tools and only the test programs it runs itself: the
# walker and the oracle now, the tests judged in part later (by name).
RELEASE_TESTS=(demo_test_walker export_test_sliceoracle)
release_build() {
  local in_all=ON
  if [ "$SANITIZE" = 1 ]; then in_all=OFF; fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_WERROR="$WERROR" -DPV_UNITY_TESTS=ON \
    -DPV_TESTS_IN_ALL="$in_all"
  cmake --build "$BUILD_DIR" -j "$JOBS"
  if [ "$SANITIZE" = 1 ]; then cmake --build "$BUILD_DIR" -j "$JOBS" --target "${RELEASE_TESTS[@]}"; fi
}
step "release: build" release_build
# Each test program runs whole, shuffled (its log holds the shuffle's
# seed), so a test that leans on state another left behind fails. With
# the sanitizer build every test runs there; the Release build then runs
# only what that build judges in part (below). Without it every test runs
# here.
if [ "$SANITIZE" != 1 ]; then
  step "release: test programs (shuffled)" ./scripts/run_programs.sh "$BUILD_DIR" "$JOBS" release 1800 --gtest_shuffle
  step "every test ran" python3 ./scripts/tests_judged.py check "$BUILD_DIR" "$BUILD_DIR/release"
fi
# The walker and the oracle run beside the benchmarks' build and the
# sanitizer build.
bg_start release-walker run_walker "$BUILD_DIR"
bg_start release-oracle run_oracle "$BUILD_DIR"
# The benchmarks are run by hand; here they are only kept compiling, after
# the tests so the test run does not wait on them.
step "release: benchmarks build" nice -n 5 cmake --build "$BUILD_DIR" -j "$JOBS" --target benchmarks

# --- Sanitizer builds ----------------------------------------------------------
if [ "$SANITIZE" = 1 ]; then
  # One clang build with AddressSanitizer and UndefinedBehaviorSanitizer
  # (cmake/SanitizeClang.cmake) holds every test, the GUI folders' too, and
  # the fuzz targets, which link from the same objects. Only the test
  # programs and the fuzz targets are built: no demo, picture programs or
  # benchmarks. Qt is not instrumented; what it reports of its own is
  # suppressed in scripts/sanitizers/.
  sanitize_build() {
    cmake -C cmake/SanitizeClang.cmake -S . -B "$SAN_BUILD_DIR" -G Ninja -DPV_WITH_QT=ON -DPV_BUILD_TESTS=ON \
      -DPV_WERROR="$WERROR" -DPV_UNITY_TESTS=ON
    nice -n 5 cmake --build "$SAN_BUILD_DIR" -j "$JOBS" --target all_tests fuzz_targets
  }
  step "sanitize: build (clang, ASan+UBSan, tests and fuzz targets)" sanitize_build
fi
step "release: walker (beside the builds above)" bg_wait release-walker
step "release: slice oracle (beside the builds above)" bg_wait release-oracle
if [ "$SANITIZE" = 1 ]; then
  # Every test: each test program runs whole, once, shuffled.
  step "sanitize: test programs (shuffled)" with_san_env ./scripts/run_programs.sh "$SAN_BUILD_DIR" "$JOBS" sanitize \
    3600 --gtest_shuffle
  # The walker runs beside the steps that follow.
  bg_start sanitize-walker with_san_env run_walker "$SAN_BUILD_DIR" 400 0
  # Once more in the Release build: the tests that skipped under the
  # address sanitizer (an address-space limit) and those that said they
  # are judged there in part (a looser bound on processor time or memory,
  # work on a stack of a given size: tests/pv_stack.h). Then the proof
  # that no test ran in neither build.
  release_judged() {
    python3 ./scripts/tests_judged.py filters "$SAN_BUILD_DIR/sanitize" "$BUILD_DIR/judged.filters"
    local programs
    mapfile -t programs < <(cut -d' ' -f1 "$BUILD_DIR/judged.filters")
    if [ ${#programs[@]} -gt 0 ]; then cmake --build "$BUILD_DIR" -j "$JOBS" --target "${programs[@]}"; fi
    PV_PROGRAM_FILTERS="$BUILD_DIR/judged.filters" ./scripts/run_programs.sh "$BUILD_DIR" "$JOBS" release 1800
  }
  step "release: the tests the sanitizer build judges in part" release_judged
  # The tests as the sanitizer build lists them: the Release build holds
  # only some of its test programs.
  step "every test ran" python3 ./scripts/tests_judged.py check "$SAN_BUILD_DIR" "$SAN_BUILD_DIR/sanitize" \
    "$BUILD_DIR/release"

  # The tests that run work on several threads (the load, the cube-file
  # save, the record passes of a recalculation) once more under
  # ThreadSanitizer, in a build of their own holding only those programs.
  tsan_build() {
    cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_TSAN=ON -DPV_WITH_QT=OFF -DPV_UNITY_TESTS=OFF \
      -DPV_BUILD_BENCH=OFF -DPV_WERROR=OFF
    # shellcheck disable=SC2086 # a list of targets
    nice -n 5 cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target $TSAN_TESTS
  }
  tsan_run() {
    local t
    for t in $TSAN_TESTS; do
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout 900 "$TSAN_BUILD_DIR/tests/${t%%_test_*}/$t"
    done
  }
  step "tsan: build ($(echo $TSAN_TESTS | wc -w) test programs)" tsan_build
  step "tsan: run" tsan_run
  step "sanitize: walker (beside the steps above)" bg_wait sanitize-walker
fi

# --- Fuzzing -------------------------------------------------------------------
# Readers of outside input are fuzzed with sanitizers for a bounded time: the
# targets of the sanitizer build when it ran, else a Qt-free build of their own.
if [ -x ./fuzz/run.sh ] && [ "${PV_SKIP_FUZZ:-0}" != 1 ]; then
  if [ "$SANITIZE" = 1 ]; then
    step "fuzz" env FUZZ_BUILD_DIR="$SAN_BUILD_DIR" ./fuzz/run.sh
  else
    step "fuzz" ./fuzz/run.sh
  fi
fi
