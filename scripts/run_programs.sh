#!/usr/bin/env bash
# Runs every test program of a build folder directly, each whole in one
# process, several at a time, with the given GoogleTest options; a failing
# program's log is printed. Largest programs first: they hold the most
# tests, and a long one started last would keep the run waiting on it alone.
# Each runs in its own folder, as ctest runs its tests.
# Usage: scripts/run_programs.sh BUILD_DIR JOBS NAME [TIMEOUT [GTEST_OPTION...]]
# (NAME names the run in the output and its log folder, BUILD_DIR/NAME/.)
# TIMEOUT is a program's processor time in seconds (all its threads; each
# process it starts has the same limit of its own): what it needs does not
# grow when other work keeps every core busy, where its wall time does. A
# program that waits forever uses none, so its wall time is bounded too, at
# four times that.
# Each program's results go to NAME/PROGRAM.json (GoogleTest's JSON: each
# test's result, skipped ones and the properties a test recorded).
# With PV_PROGRAM_FILTERS naming a file of lines "PROGRAM FILTER", only the
# programs it names run, each with its --gtest_filter.
set -euo pipefail
BUILD_DIR=${1:?build folder}
JOBS=${2:-$(nproc)}
NAME=${3:-programs}
TIMEOUT=${4:-900}
shift $(($# < 4 ? $# : 4))
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
LOG_DIR="$BUILD_DIR/$NAME"
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
# The programs the build holds now, as its configure listed them (a folder
# may still hold programs of an earlier configure: of single test files).
mapfile -t programs < <(xargs -r -d '\n' stat -c '%s %n' <"$BUILD_DIR/test_programs.txt" |
  sort -k1,1nr -k2 | cut -d' ' -f2-)
FILTERS=${PV_PROGRAM_FILTERS:-}
if [ -n "$FILTERS" ]; then
  mapfile -t programs < <(printf '%s\n' "${programs[@]}" |
    awk 'NR == FNR { named[$1] = 1; next } { n = split($0, p, "/"); if (p[n] in named) print }' "$FILTERS" -)
  if [ ${#programs[@]} -eq 0 ]; then
    echo "$NAME: no test program to run"
    exit 0
  fi
elif [ ${#programs[@]} -eq 0 ]; then
  echo "$NAME: no test programs in $BUILD_DIR/tests"
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
run_one() {
  local program=$1 name log start=$SECONDS rc=0 filter=()
  name=$(basename "$1")
  log="$LOG_DIR/$name.log"
  if [ -n "$FILTERS" ]; then
    filter=("--gtest_filter=$(awk -v n="$name" '$1 == n { print $2; exit }' "$FILTERS")")
  fi
  (cd "$(dirname "$program")" && ulimit -S -t "$TIMEOUT" && ulimit -H -t "$((TIMEOUT + 30))" &&
    exec timeout "$((4 * TIMEOUT))" "$program" --gtest_brief=1 "--gtest_output=json:$LOG_DIR/$name.json" \
      "${filter[@]}" "${GTEST_OPTIONS[@]}") >"$log" 2>&1 || rc=$?
  # Its processor time: this shell's finished children are the program's
  # processes (`times`, not in a pipe: a forked shell has no children).
  times >"$log.times"
  awk -v wall=$((SECONDS - start)) -v n="$name" 'NR == 2 {
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += 60 * t[1] + t[2] }
    printf "%d %d %s\n", s, wall, n }' "$log.times" >"$log.time"
  rm -f "$log.times"
  if [ $rc = 0 ]; then
    return 0
  fi
  local why=""
  case $rc in
    124) why=", past its wall time" ;;
    137 | 152) why=", past its processor time" ;;
  esac
  echo "$NAME: $program FAILED (exit $rc$why; log $log)"
  tail -n 60 "$log"
  return 1
}
export -f run_one
export LOG_DIR NAME TIMEOUT FILTERS
# An array does not pass through the environment; the options go as a string.
export GTEST_OPTIONS_LINE="$*"
status=0
printf '%s\0' "${programs[@]}" | xargs -0 -n 1 -P "$JOBS" \
  bash -c 'read -r -a GTEST_OPTIONS <<<"$GTEST_OPTIONS_LINE"; run_one "$0"' || status=1
# How many tests ran (each repetition counted), and the slowest programs.
runs=$(cat "$LOG_DIR"/*.log | sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' |
  awk '{s += $1} END {print s + 0}')
echo "$NAME: ${#programs[@]} test programs, $runs test runs$([ $status = 0 ] && echo ", all passed")"
echo "$NAME: processor time of all programs $(awk '{ s += $1 } END { printf "%d:%02d", s / 60, s % 60 }' "$LOG_DIR"/*.time)"
echo "$NAME: the programs of most processor time (s, processor and wall):"
sort -rn "$LOG_DIR"/*.time | head -n 8 | sed 's/^/  /'
exit $status
