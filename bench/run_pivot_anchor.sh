#!/bin/sh
# Runs the slice's pivot benchmark and DuckDB on the same orders table in
# one run, prints the ratio per pivot and checks the slice's cells against
# DuckDB's answers. DuckDB runs twice: on one thread (beside the slice on
# one worker) and with its default threads (beside the slice on more).
#
# usage: bench/run_pivot_anchor.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_pivot (default: build)
#   ANCHORS_DIR  the reference folder (default: ../shared/anchors beside the
#                source tree); it is copied to a temporary folder first.
# Environment:
#   ROWS     the table size (default 1000000)
#   DATA     a folder holding orders.csv and orders.sqlite made by the
#            anchors' gen_orders.py for ROWS rows: used instead of
#            generating the table again (ten million rows take minutes)
#   WORKERS  the slice's worker counts to run, one run each (default
#            "1 0": one worker, then the machine's cores)
#   DUCK     DuckDB's runs: "1" (one thread), "default" (its default
#            threads) or both (the default, "1 default")
#   RUNS     timed runs per pivot (default 5, after one warm-up)
#   BEFORE   another build's bench_pivot (an older tree, say): run
#            beside the same DuckDB run after each worker count, so a
#            change's ratios before and after come from one run
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
workers=${WORKERS:-1 0}
runs=${RUNS:-5}
ducks=${DUCK:-1 default}
. "$here/anchor_table.sh"
anchor_table bench_pivot "${1:-}" "${2:-}"
mkdir -p out
rows=${ROWS:-1000000}

# The peak resident memory of a command (KB) into a file, where
# /usr/bin/time is there to measure it.
peak() {
  file=$1
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$file" "$@"
  else
    echo 0 >"$file"
    "$@"
  fi
}

# Each engine reads its input from the page cache: read once before each
# run, as the machine may have dropped it while the other engine ran.
warm() {
  cat "$1" >/dev/null
}

duck=yes
if ! npm ci --silent >/dev/null 2>&1; then
  echo "npm ci failed (the DuckDB package could not be installed): no DuckDB figures" >&2
  duck=no
fi
if [ $duck = yes ]; then
  # The first run's answers are those the cells are checked against.
  check="--check out/duckdb_cells.json"
  for t in $ducks; do
    name=duckdb$( [ "$t" = 1 ] && echo 1 || echo N)
    warm data/orders.csv
    # shellcheck disable=SC2086
    peak out/$name.peak node bench_duckdb.mjs --csv data/orders.csv --threads "$t" --runs "$runs" \
      --only load,p1,p2,topn,p1_filter --out out/$name.json $check
    check=
  done
fi
status=0
for w in $workers; do
  echo
  echo "== slice on $( [ "$w" = 0 ] && echo "every core" || echo "$w worker(s)" ) beside DuckDB on" \
    "$( [ "$w" = 1 ] && echo "one thread" || echo "its default threads" ), $rows rows"
  warm data/orders.sqlite
  peak out/pivora$w.peak env PV_COMPUTE_WORKERS="$w" "$bench" --sqlite data/orders.sqlite --runs "$runs" \
    --out out/pivora$w.json --check out/pivora${w}_cells.json
  # One worker beside DuckDB on one thread where it ran so, else beside
  # its default threads.
  ref=out/duckdbN.json
  { [ "$w" = 1 ] && [ -f out/duckdb1.json ]; } || [ ! -f out/duckdbN.json ] && ref=out/duckdb1.json
  python3 "$here/compare_pivot_cells.py" out/pivora$w.json out/pivora${w}_cells.json \
    "$( [ $duck = yes ] && echo $ref || echo - )" \
    "$( [ $duck = yes ] && echo out/duckdb_cells.json || echo - )" || status=1
  echo "peak resident: slice $(($(cat out/pivora$w.peak) / 1024)) MB" \
    "$( [ $duck = yes ] && echo ", DuckDB $(($(cat "${ref%.json}.peak") / 1024)) MB")"
  if [ -n "${BEFORE:-}" ]; then
    echo "-- the same with $BEFORE"
    warm data/orders.sqlite
    peak out/before$w.peak env PV_COMPUTE_WORKERS="$w" "$BEFORE" --sqlite data/orders.sqlite --runs "$runs" \
      --out out/before$w.json --check out/before${w}_cells.json
    python3 "$here/compare_pivot_cells.py" out/before$w.json out/before${w}_cells.json \
      "$( [ $duck = yes ] && echo $ref || echo - )" \
      "$( [ $duck = yes ] && echo out/duckdb_cells.json || echo - )" || status=1
    echo "peak resident: before $(($(cat out/before$w.peak) / 1024)) MB"
  fi
done
exit $status
