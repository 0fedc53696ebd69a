#!/bin/sh
# Runs the slice's pivot benchmark and DuckDB on the same orders tables in
# one run, prints the ratio per pivot, checks the slice's cells against
# DuckDB's answers, and ends with a summary of every table
# (pivot_anchor_summary.py): each pivot's time and the load's on every
# core beside DuckDB's on its default threads and on one worker beside
# DuckDB's on one thread, and the load and p2 on every core beside their
# own times on one worker (p2 in processor time too). DuckDB runs twice
# per table: on one thread (beside the slice on one worker) and with its
# default threads (beside the slice on more).
#
# usage: bench/run_pivot_anchor.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_pivot (default: build)
#   ANCHORS_DIR  the reference folder (default: ../shared/anchors beside the
#                source tree); it is copied to a temporary folder first.
# Environment:
#   SIZES    the tables, each ROWS or ROWS:SEED (default
#            "1000000 10000000 3000000:7": one and ten million rows of the
#            anchors' seed, three million of another)
#   ROWS     one table of that many rows instead of SIZES
#   DATA     a folder for the tables: each is made there once by the
#            anchors' gen_orders.py (orders_ROWS_SEED.csv and .sqlite) and
#            reused by later runs (ten million rows take minutes); without
#            it they are made in the temporary folder. For ROWS, a folder
#            holding orders.csv and orders.sqlite made for ROWS rows.
#   WORKERS  the slice's worker counts to run, one run each (default
#            "1 0": one worker, then the machine's cores); the load runs
#            on as many threads in all (one worker: row by row on one)
#   DUCK     DuckDB's runs: "1" (one thread), "default" (its default
#            threads) or both (the default, "1 default")
#   RUNS     timed runs per pivot (default 5, after one warm-up)
#   BEFORE   another build's bench_pivot (an older tree, say): run
#            beside the same DuckDB run after each worker count, so a
#            change's ratios before and after come from one run
#   PIN      a core (taskset's list form): every one-thread run, DuckDB's
#            on one thread and the slice's on one worker, is pinned to it,
#            so both sides of a one-thread ratio run on the same core
#            (where cores run at different speeds); unset: not pinned
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
workers=${WORKERS:-1 0}
runs=${RUNS:-5}
ducks=${DUCK:-1 default}
if [ -n "${DATA:-}" ]; then DATA=$(cd "$DATA" && pwd); fi
if [ -n "${BEFORE:-}" ]; then BEFORE=$(cd "$(dirname "$BEFORE")" && pwd)/$(basename "$BEFORE"); fi
. "$here/anchor_table.sh"
anchor_setup bench_pivot "${1:-}" "${2:-}"
mkdir -p out data
if [ -n "${ROWS:-}" ]; then sizes=$ROWS; else sizes=${SIZES:-1000000 10000000 3000000:7}; fi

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

# The load's setting for a worker count: as many threads in all as the
# record passes get (the calling thread and the setting's beside it), so
# one worker loads on one thread; 0 takes every core.
load_workers() {
  case $1 in
    0) echo 0 ;;
    1) echo -1 ;;
    *) echo $(($1 - 1)) ;;
  esac
}

# The command that runs a one-thread run (its argument 1: a DuckDB thread
# count or a slice worker count) on the core PIN names, or as it is.
one_core() {
  if [ -n "${PIN:-}" ] && [ "$1" = 1 ]; then echo "taskset -c $PIN"; fi
}

# Each engine reads its input from the page cache: read once before each
# run, as the machine may have dropped it while the other engine ran.
warm() {
  cat "$1" >/dev/null
}

# The table of a size as data/T.csv and data/T.sqlite (T its tag):
# linked from DATA (made there first when missing) or made here.
table() {
  rows=${1%%:*}
  seed=$( [ "$1" != "$rows" ] && echo "${1#*:}" || echo "" )
  tag=${rows}$( [ -n "$seed" ] && echo "_seed$seed" || echo "")
  seedarg=$( [ -n "$seed" ] && echo "--seed $seed" || echo "")
  if [ -n "${DATA:-}" ] && [ -n "${ROWS:-}" ]; then
    ln -sf "$DATA/orders.csv" "data/$tag.csv"
    ln -sf "$DATA/orders.sqlite" "data/$tag.sqlite"
    return
  fi
  dir=$( [ -n "${DATA:-}" ] && echo "$DATA" || echo data)
  if [ ! -f "$dir/orders_$tag.sqlite" ]; then
    echo "making the table of $rows rows${seed:+ (seed $seed)}" >&2
    # shellcheck disable=SC2086 # an optional argument pair
    python3 gen_orders.py "$rows" "$dir/orders_$tag.csv" $seedarg >/dev/null 2>&1
  fi
  if [ "$dir" != data ]; then
    ln -sf "$dir/orders_$tag.csv" "data/$tag.csv"
    ln -sf "$dir/orders_$tag.sqlite" "data/$tag.sqlite"
  else
    mv "data/orders_$tag.csv" "data/$tag.csv"
    mv "data/orders_$tag.sqlite" "data/$tag.sqlite"
  fi
}

duck=yes
if ! npm ci --silent >/dev/null 2>&1; then
  echo "npm ci failed (the DuckDB package could not be installed): no DuckDB figures" >&2
  duck=no
fi
status=0
tags=
for size in $sizes; do
  table "$size"
  tags="$tags $tag"
  echo
  echo "==== $rows rows${seed:+ (seed $seed)}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ $duck = yes ]; then
    # The first run's answers are those the cells are checked against.
    check="--check out/${tag}_duckdb_cells.json"
    for t in $ducks; do
      name=${tag}_duckdb$( [ "$t" = 1 ] && echo 1 || echo N)
      warm "data/$tag.csv"
      # shellcheck disable=SC2086,SC2046 # the check argument and the optional pinning, words of their own
      peak out/$name.peak $(one_core "$t") node bench_duckdb.mjs --csv "data/$tag.csv" --threads "$t" --runs "$runs" \
        --only load,p1,p2,topn,p1_filter,p1_int --out out/$name.json $check
      check=
    done
  fi
  for w in $workers; do
    echo
    echo "== slice on $( [ "$w" = 0 ] && echo "every core" || echo "$w worker(s)" ) beside DuckDB on" \
      "$( [ "$w" = 1 ] && echo "one thread" || echo "its default threads" ), $rows rows"
    warm "data/$tag.sqlite"
    # shellcheck disable=SC2046 # the optional pinning, words of its own
    peak out/${tag}_pivora$w.peak $(one_core "$w") env PV_COMPUTE_WORKERS="$w" PV_LOAD_WORKERS="$(load_workers "$w")" "$bench" \
      --sqlite "data/$tag.sqlite" --runs "$runs" --out out/${tag}_pivora$w.json \
      --check out/${tag}_pivora${w}_cells.json
    # One worker beside DuckDB on one thread where it ran so, else beside
    # its default threads.
    ref=out/${tag}_duckdbN.json
    { [ "$w" = 1 ] && [ -f out/${tag}_duckdb1.json ]; } || [ ! -f out/${tag}_duckdbN.json ] && ref=out/${tag}_duckdb1.json
    python3 "$here/compare_pivot_cells.py" out/${tag}_pivora$w.json out/${tag}_pivora${w}_cells.json \
      "$( [ $duck = yes ] && echo $ref || echo - )" \
      "$( [ $duck = yes ] && echo out/${tag}_duckdb_cells.json || echo - )" || status=1
    echo "peak resident: slice $(($(cat out/${tag}_pivora$w.peak) / 1024)) MB" \
      "$( [ $duck = yes ] && echo ", DuckDB $(($(cat "${ref%.json}.peak") / 1024)) MB")"
    if [ -n "${BEFORE:-}" ]; then
      echo "-- the same with $BEFORE"
      warm "data/$tag.sqlite"
      # shellcheck disable=SC2046
      peak out/${tag}_before$w.peak $(one_core "$w") env PV_COMPUTE_WORKERS="$w" PV_LOAD_WORKERS="$(load_workers "$w")" \
        "$BEFORE" --sqlite "data/$tag.sqlite" \
        --runs "$runs" --out out/${tag}_before$w.json --check out/${tag}_before${w}_cells.json
      python3 "$here/compare_pivot_cells.py" out/${tag}_before$w.json out/${tag}_before${w}_cells.json \
        "$( [ $duck = yes ] && echo $ref || echo - )" \
        "$( [ $duck = yes ] && echo out/${tag}_duckdb_cells.json || echo - )" || status=1
      echo "peak resident: before $(($(cat out/${tag}_before$w.peak) / 1024)) MB"
    fi
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086 # the tags, one argument each
python3 "$here/pivot_anchor_summary.py" out "$workers" "$( [ $duck = yes ] && echo "$ducks" )" $tags || status=1
exit $status
