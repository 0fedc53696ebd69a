// DuckDB's load of a CSV file into an in-memory table, timed as the
// anchors' runners time theirs (run by bench/run_table_load.sh from a copy
// of the anchors' folder, whose DuckDB package it uses).
// usage: node duckdb_csv_load.mjs --csv F --columns 'name:TYPE,...' [--threads N|default]
//        [--runs R] [--warmup W] [--out timings.json]
import path from 'node:path';
import { DuckDBInstance } from '@duckdb/node-api';
import { timeIt, writeJSON, num } from './common.mjs';

const a = { runs: 5, warmup: 1, threads: 'default' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) a[argv[i].replace(/^--/, '')] = argv[i + 1];
const csv = path.resolve(a.csv).replaceAll("'", "''");
const columns = a.columns.split(',').map((c) => {
  const [name, type] = c.split(':');
  return `'${name}': '${type}'`;
});
const instance = await DuckDBInstance.create(':memory:');
const con = await instance.connect();
if (a.threads !== 'default') await con.run(`SET threads = ${parseInt(a.threads, 10)}`);
const threads = (await con.runAndReadAll("SELECT current_setting('threads') AS t")).getRowObjectsJS()[0].t;
const load = `CREATE OR REPLACE TABLE t AS SELECT * FROM read_csv('${csv}', header = true,
  columns = {${columns.join(', ')}})`;
const r = await timeIt(() => con.run(load), parseInt(a.runs, 10), parseInt(a.warmup, 10));
delete r.last;
r.result_rows = num((await con.runAndReadAll('SELECT count(*) AS n FROM t')).getRowObjectsJS()[0].n);
console.error(`DuckDB ${threads} thr load: median ${r.median_ms.toFixed(1)} ms (${r.result_rows} rows)`);
writeJSON(a.out, { engine: 'duckdb', threads: num(threads), benchmarks: { load: r } });
process.exit(0);
