#!/usr/bin/env bash
# Runs test programs with their clock going ten times fast (faketime): a
# test then sees what it would on a machine that gives it a tenth of a
# processor, where a wall-clock bound from above or two time stamps a
# second apart fail it. The processor time the tests read comes from the
# kernel (tests/pv_stack.h) and is not sped up, as on such a machine. Only
# the test program's own clock is fast: the outside readers it starts
# (LibreOffice, xmllint) and `timeout` run on the real one.
# Run by hand, not by test.sh (minutes, and package faketime):
#   scripts/faketime_tests.sh [BUILD_DIR [SPEED [PROGRAM...]]]
# Without PROGRAMs: every test program of the build, several at a time.
# A failing program's log is printed; the exit status is the number of
# programs that failed (at most 100).
set -euo pipefail
BUILD_DIR=${1:-build}
SPEED=${2:-10}
shift $(($# < 2 ? $# : 2))
if ! command -v faketime >/dev/null 2>&1; then
  echo "faketime is missing: apt-get install faketime"
  exit 100
fi
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
LOG_DIR="$BUILD_DIR/faketime"
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
if [ $# -gt 0 ]; then
  programs=()
  for p in "$@"; do
    programs+=("$(find "$BUILD_DIR/tests" -type f -perm -u+x -name "$(basename "$p")" | head -1)")
  done
else
  mapfile -t programs < <(find "$BUILD_DIR/tests" -type f -perm -u+x -name '*_test_*' -printf '%s %p\n' |
    sort -k1,1nr -k2 | cut -d' ' -f2-)
fi
export QT_QPA_PLATFORM=offscreen SPEED LOG_DIR
run_one() {
  local program=$1 name rc=0
  name=$(basename "$program")
  if [ ! -x "$program" ]; then
    echo "not built" >"$LOG_DIR/$name.failed"
    return 0
  fi
  (cd "$(dirname "$program")" &&
    FAKETIME_ONLY_CMDS=$name exec faketime -f "+0 x$SPEED" "$program" --gtest_brief=1) >"$LOG_DIR/$name.log" 2>&1 || rc=$?
  if [ $rc != 0 ]; then echo "exit $rc" >"$LOG_DIR/$name.failed"; fi
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "${JOBS:-$(nproc)}" -I{} bash -c 'run_one "$1"' _ {}
failed=0
for f in "$LOG_DIR"/*.failed; do
  [ -e "$f" ] || continue
  failed=$((failed + 1))
  name=$(basename "$f" .failed)
  echo "FAILED $name ($(cat "$f")):"
  grep -E '^\[  FAILED|Failure|rror|Expected|Which is|actual' "$LOG_DIR/$name.log" 2>/dev/null | head -40 | sed 's/^/    /' || true
done
echo "faketime x$SPEED: $((${#programs[@]} - failed)) passed, $failed failed (logs in $LOG_DIR)"
exit $((failed > 100 ? 100 : failed))
