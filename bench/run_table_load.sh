#!/bin/sh
# The load of a table of events (a date-time to the minute, two codes of
# about 230 members, two integers; bench/gen_events.py) from SQLite into a
# cube beside DuckDB's load of the same rows from CSV, in one run: the
# rounds take turns (one thread beside DuckDB on one, every core beside its
# default threads), so every ratio is taken under the same load of the
# machine, printed before and after.
#
# usage: bench/run_table_load.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_table_load (default: build)
#   ANCHORS_DIR  the reference folder with DuckDB's npm package (default:
#                ../shared/anchors beside the source tree); copied first.
# Environment: ROWS (default 3000000), ROUNDS (default 5), DATA (a folder
# where the table is made once and reused).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rows=${ROWS:-3000000}
rounds=${ROUNDS:-5}
. "$here/anchor_table.sh"
anchor_setup bench_table_load "${1:-}" "${2:-}"
cp "$here/duckdb_csv_load.mjs" .
anchor_npm
data=${DATA:-$work/data}
mkdir -p "$data"
[ -f "$data/events_$rows.sqlite" ] || python3 "$here/gen_events.py" "$rows" "$data/events_$rows.csv"
columns='at:TIMESTAMP,code_a:VARCHAR,code_b:VARCHAR,n1:INTEGER,n2:INTEGER'
median() {
  python3 -c 'import json,sys; print("%.1f" % json.load(open(sys.argv[1]))["benchmarks"]["load"]["median_ms"])' "$1"
}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $rows rows, $(nproc) cores"
: >times.txt
r=1
while [ "$r" -le "$rounds" ]; do
  cat "$data/events_$rows.sqlite" "$data/events_$rows.csv" >/dev/null
  PV_LOAD_WORKERS=-1 "$bench" --sqlite "$data/events_$rows.sqlite" --table events --runs 1 --out p1.json 2>/dev/null
  node duckdb_csv_load.mjs --csv "$data/events_$rows.csv" --columns "$columns" --threads 1 --runs 1 \
    --out d1.json 2>/dev/null
  PV_LOAD_WORKERS=0 "$bench" --sqlite "$data/events_$rows.sqlite" --table events --runs 1 --out p0.json 2>/dev/null
  node duckdb_csv_load.mjs --csv "$data/events_$rows.csv" --columns "$columns" --runs 1 --out d0.json 2>/dev/null
  line="$(median p1.json) $(median d1.json) $(median p0.json) $(median d0.json)"
  echo "round $r: one thread $(echo "$line" | cut -d' ' -f1) ms, DuckDB one thread $(echo "$line" | cut -d' ' -f2) ms;" \
    "every core $(echo "$line" | cut -d' ' -f3) ms, DuckDB default threads $(echo "$line" | cut -d' ' -f4) ms"
  echo "$line" >>times.txt
  r=$((r + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - times.txt <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
med = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda a, b: statistics.median(r[a] / r[b] for r in rows)
print(f"medians: one thread {med(0):.0f} ms, DuckDB one thread {med(1):.0f} ms; "
      f"every core {med(2):.0f} ms, DuckDB default threads {med(3):.0f} ms")
print(f"ratios (median of the rounds'): one thread / DuckDB one thread {ratio(0, 1):.2f}; "
      f"every core / DuckDB default {ratio(2, 3):.2f}; every core / one thread {ratio(2, 0):.2f}")
PY
