#!/bin/sh
# Runs the slice's pivot benchmark and DuckDB (one thread) on the same
# 1,000,000-row orders table in one run, prints the ratio per pivot and
# checks the slice's cells against DuckDB's answers.
#
# usage: bench/run_pivot_anchor.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_pivot (default: build)
#   ANCHORS_DIR  the reference folder (default: ../shared/anchors beside the
#                source tree); it is copied to a temporary folder first.
# ROWS (environment) changes the table size (default 1000000).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/anchor_table.sh"
anchor_table bench_pivot "${1:-}" "${2:-}"
mkdir -p out

"$bench" --sqlite data/orders.sqlite --out out/pivora.json --check out/pivora_cells.json
duck=yes
if ! npm ci --silent >/dev/null 2>&1; then
  echo "npm ci failed (the DuckDB package could not be installed): no DuckDB figures" >&2
  duck=no
fi
if [ $duck = yes ]; then
  node bench_duckdb.mjs --csv data/orders.csv --threads 1 --only load,p1,p2,topn,p1_filter \
    --out out/duckdb1.json --check out/duckdb_cells.json
fi
python3 "$here/compare_pivot_cells.py" out/pivora.json out/pivora_cells.json \
  "$( [ $duck = yes ] && echo out/duckdb1.json || echo - )" \
  "$( [ $duck = yes ] && echo out/duckdb_cells.json || echo - )"
