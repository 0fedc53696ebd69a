#!/bin/sh
# The load of a CSV file into a cube (both passes) beside the load of the
# same rows from SQLite and beside DuckDB's read_csv of the same file, in
# one run: the rounds take turns, so every ratio is taken under the same
# load of the machine (printed before and after). Then the peak memory of
# the CSV load beside that of the same cube opened from its cube file.
#
# usage: bench/run_csv_anchor.sh [BUILD_DIR] [ANCHORS_DIR]
#   BUILD_DIR    the build folder holding bench/bench_csv_load (default: build)
#   ANCHORS_DIR  the reference folder with DuckDB's npm package (default:
#                ../shared/anchors beside the source tree); copied first.
# Environment: ROWS (default 3000000), ROUNDS (default 5), DATA (a folder
# where the files are made once and reused).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rows=${ROWS:-3000000}
rounds=${ROUNDS:-5}
. "$here/anchor_table.sh"
anchor_setup bench_csv_load "${1:-}" "${2:-}"
anchor_npm
data=${DATA:-$work/data}
mkdir -p "$data"
"$bench" --dir "$data" --rows "$rows" --one files
cat >duck_csv.mjs <<'JS'
// DuckDB's read_csv of a file into an in-memory table, types detected;
// prints the milliseconds.
import { DuckDBInstance } from '@duckdb/node-api';
const [file, threads] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const con = await instance.connect();
if (threads !== 'default') await con.run(`SET threads = ${parseInt(threads, 10)}`);
const t = performance.now();
await con.run(`CREATE TABLE t AS SELECT * FROM read_csv('${file.replaceAll("'", "''")}')`);
const ms = performance.now() - t;
const n = (await con.runAndReadAll('SELECT count(*) AS n FROM t')).getRowObjectsJS()[0].n;
if (Number(n) !== Number(process.argv[4])) { console.error(`DuckDB read ${n} rows`); process.exit(1); }
console.log(ms.toFixed(1));
JS
echo "load average before: $(cat /proc/loadavg)"
echo "rows $rows; $(nproc) cores; setting 1: the CSV on two threads (the caller and one beside), DuckDB on one; setting 0: every core, DuckDB on its default threads"
: >times.txt
r=1
while [ "$r" -le "$rounds" ]; do
  c1=$("$bench" --dir "$data" --rows "$rows" --one csv --workers 1)
  s1=$("$bench" --dir "$data" --rows "$rows" --one sqlite --workers 1)
  d1=$(node duck_csv.mjs "$data/rows.csv" 1 "$rows")
  c0=$("$bench" --dir "$data" --rows "$rows" --one csv --workers 0)
  s0=$("$bench" --dir "$data" --rows "$rows" --one sqlite --workers 0)
  d0=$(node duck_csv.mjs "$data/rows.csv" default "$rows")
  echo "round $r: setting 1: CSV $c1 ms, SQLite $s1 ms, DuckDB 1 thread $d1 ms; setting 0: CSV $c0 ms, SQLite $s0 ms, DuckDB default $d0 ms"
  echo "$c1 $s1 $d1 $c0 $s0 $d0" >>times.txt
  r=$((r + 1))
done
python3 - times.txt <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
med = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda a, b: statistics.median(r[a] / r[b] for r in rows)
print(f"medians: setting 1: CSV {med(0):.0f} ms, SQLite {med(1):.0f} ms, DuckDB 1 thread {med(2):.0f} ms")
print(f"         setting 0: CSV {med(3):.0f} ms, SQLite {med(4):.0f} ms, DuckDB default {med(5):.0f} ms")
print(f"ratios (median of the rounds): CSV/SQLite {ratio(0, 1):.2f} (setting 1), {ratio(3, 4):.2f} (setting 0);"
      f" CSV/DuckDB {ratio(0, 2):.2f} (one thread), {ratio(3, 5):.2f} (default threads)")
PY
"$bench" --dir "$data" --rows "$rows" --rounds 0 | grep -E "peak|load average"
echo "load average after: $(cat /proc/loadavg)"
