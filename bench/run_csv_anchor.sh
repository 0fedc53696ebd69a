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
# where the files are made once and reused), BEFORE (another build's
# bench_csv_load, an older tree say: its CSV loads take turns with this
# build's in every round, so the change's ratios come from one run).
# Every load's processor time (user + system, /usr/bin/time) is printed
# beside its milliseconds: on a busy machine it is the steadier figure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rows=${ROWS:-3000000}
rounds=${ROUNDS:-5}
if [ -n "${DATA:-}" ]; then DATA=$(cd "$DATA" && pwd); fi
if [ -n "${BEFORE:-}" ]; then BEFORE=$(cd "$(dirname "$BEFORE")" && pwd)/$(basename "$BEFORE"); fi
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
# One load: its milliseconds, and its processor seconds in cpu.txt.
load() {
  /usr/bin/time -f "%U %S" -o cpu1.txt "$@" >ms1.txt
  awk '{ printf "%.2f\n", $1 + $2 }' cpu1.txt >>cpu.txt
  cat ms1.txt
}
echo "load average before: $(cat /proc/loadavg)"
echo "rows $rows; $(nproc) cores; setting 1: the CSV on two threads (the caller and one beside), DuckDB on one; setting 0: every core, DuckDB on its default threads"
: >times.txt
r=1
while [ "$r" -le "$rounds" ]; do
  : >cpu.txt
  c1=$(load "$bench" --dir "$data" --rows "$rows" --one csv --workers 1)
  s1=$(load "$bench" --dir "$data" --rows "$rows" --one sqlite --workers 1)
  d1=$(node duck_csv.mjs "$data/rows.csv" 1 "$rows")
  c0=$(load "$bench" --dir "$data" --rows "$rows" --one csv --workers 0)
  s0=$(load "$bench" --dir "$data" --rows "$rows" --one sqlite --workers 0)
  d0=$(node duck_csv.mjs "$data/rows.csv" default "$rows")
  b1=0 b0=0
  if [ -n "${BEFORE:-}" ]; then
    b1=$(load "$BEFORE" --dir "$data" --rows "$rows" --one csv --workers 1)
    b0=$(load "$BEFORE" --dir "$data" --rows "$rows" --one csv --workers 0)
  else
    printf '0\n0\n' >>cpu.txt
  fi
  echo "round $r (load average $(cut -d' ' -f1 /proc/loadavg)): setting 1: CSV $c1 ms, SQLite $s1 ms, DuckDB 1 thread $d1 ms;" \
    "setting 0: CSV $c0 ms, SQLite $s0 ms, DuckDB default $d0 ms${BEFORE:+; before: CSV $b1 ms (setting 1), $b0 ms (setting 0)}"
  echo "$c1 $s1 $d1 $c0 $s0 $d0 $b1 $b0 $(tr '\n' ' ' <cpu.txt)" >>times.txt
  r=$((r + 1))
done
python3 - times.txt "${BEFORE:-}" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
med = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda a, b: statistics.median(r[a] / r[b] for r in rows)
# Processor seconds: CSV 1, SQLite 1, CSV 0, SQLite 0, before 1, before 0.
print(f"medians: setting 1: CSV {med(0):.0f} ms, SQLite {med(1):.0f} ms, DuckDB 1 thread {med(2):.0f} ms")
print(f"         setting 0: CSV {med(3):.0f} ms, SQLite {med(4):.0f} ms, DuckDB default {med(5):.0f} ms")
print(f"ratios (median of the rounds): CSV/SQLite {ratio(0, 1):.2f} (setting 1), {ratio(3, 4):.2f} (setting 0);"
      f" CSV/DuckDB {ratio(0, 2):.2f} (one thread), {ratio(3, 5):.2f} (default threads)")
print(f"processor time (user + system, medians): setting 1: CSV {med(8):.2f} s, SQLite {med(9):.2f} s"
      f" (CSV/SQLite {ratio(8, 9):.2f}); setting 0: CSV {med(10):.2f} s, SQLite {med(11):.2f} s (CSV/SQLite {ratio(10, 11):.2f})")
if sys.argv[2]:
    print(f"before ({sys.argv[2]}): setting 1: CSV {med(6):.0f} ms, {med(12):.2f} s processor; setting 0: CSV {med(7):.0f} ms,"
          f" {med(13):.2f} s processor")
    print(f"before: CSV/SQLite {ratio(6, 1):.2f} (setting 1), {ratio(7, 4):.2f} (setting 0); processor time CSV/SQLite"
          f" {ratio(12, 9):.2f} (setting 1), {ratio(13, 11):.2f} (setting 0)")
    print(f"this build / before: {ratio(0, 6):.2f} (setting 1), {ratio(3, 7):.2f} (setting 0); processor time"
          f" {ratio(8, 12):.2f} (setting 1), {ratio(10, 13):.2f} (setting 0)")
PY
"$bench" --dir "$data" --rows "$rows" --rounds 0 | grep -E "peak|load average"
if [ -n "${BEFORE:-}" ]; then
  echo "before:"
  "$BEFORE" --dir "$data" --rows "$rows" --rounds 0 | grep -E "peak|load average"
fi
echo "load average after: $(cat /proc/loadavg)"
