#!/usr/bin/env python3
"""The summary of a run of run_pivot_anchor.sh over one or more tables, each
figure with the limit it is held to:

- every core (the largest worker setting that ran, 0 first) beside DuckDB
  on its default threads: each pivot's median (limit 0.25) and the load
  beside DuckDB's load of the CSV file (limit 0.5);
- one worker beside DuckDB on one thread: each pivot (limit 0.25) and the
  load on one thread beside DuckDB's on one (limit 0.5);
- every core beside one worker, the same build: the load (limit 0.4) and
  p2 (limit 0.4) in wall time, and p2 in processor time (the whole
  process's, no limit: what running on more threads costs in work, which
  does not follow how many threads the machine lets the process run) with
  the threads the every-core run kept busy on average.

A figure the run was to measure but did not (a timing file or a pivot
missing) is said to be missing: the summary then does not say that every
ratio is within its limit. Comparisons the run was not set up for (one
worker count only, one DuckDB run only) are left out and said so.

usage: pivot_anchor_summary.py OUT_DIR "WORKERS" "DUCKS" TAG...
  OUT_DIR   the folder of the run's timing files (TAG_pivoraW.json,
            TAG_duckdb1.json, TAG_duckdbN.json)
  WORKERS   the worker counts that ran ("1 0": one worker and every core)
  DUCKS     DuckDB's runs ("1 default"; empty when DuckDB did not run)
Exits 1 when a ratio is over its limit or a figure is missing.
"""
import json
import os
import sys

PIVOTS = ["p1", "p2", "topn", "p1_filter", "p1_int"]
LIMIT_PIVOT, LIMIT_LOAD_DUCK, LIMIT_LOAD_SCALING, LIMIT_P2_SCALING = 0.25, 0.5, 0.4, 0.4


def load(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)["benchmarks"]


def median(bench, name, key="median_ms"):
    b = (bench or {}).get(name)
    return b[key] if b and b.get(key) else None


class Summary:
    def __init__(self):
        self.over = self.missing = self.within = 0

    def row(self, tag, what, a, b, limit, unit="ms"):
        if a is None or b is None:
            self.missing += 1
            print(f"{tag:16} {what:34} {'-':>10} {'-':>10} {'-':>7} {limit if limit else '':>6}  MISSING")
            return
        ratio = a / b
        bad = limit is not None and ratio > limit
        self.over += bad
        self.within += limit is not None and not bad
        print(f"{tag:16} {what:34} {a:10.1f} {b:10.1f} {ratio:7.2f} {limit if limit else '':>6}"
              f"{'  OVER' if bad else ''}{'' if unit == 'ms' else '  (' + unit + ')'}")


def main():
    out, workers, ducks, tags = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), sys.argv[4:]
    every = "0" if "0" in workers else max(workers, key=int)
    s = Summary()
    header = f"{'table':16} {'what':34} {'Pivora ms':>10} {'other ms':>10} {'ratio':>7} {'limit':>6}"
    files = {tag: {w: load(os.path.join(out, f"{tag}_pivora{w}.json")) for w in workers} for tag in tags}
    duck = {tag: {t: load(os.path.join(out, f"{tag}_duckdb{'1' if t == '1' else 'N'}.json")) for t in ["1", "N"]}
            for tag in tags}
    if not ducks:
        print("DuckDB did not run: its figures are missing")
    sections = [(every, "default", "N", f"every core (workers setting {every}) beside DuckDB on its default threads"),
                ("1", "1", "1", "one worker beside DuckDB on one thread")]
    for w, t, key, title in sections:
        if w not in workers or (ducks and t not in ducks) or (t == "default" and every == "1"):
            print(f"\n{title}: not run")
            continue
        print(f"\n{title}\n{header}")
        for tag in tags:
            ours, theirs = files[tag][w], duck[tag][key]
            for name in PIVOTS:
                s.row(tag, f"{name} / DuckDB", median(ours, name), median(theirs, name), LIMIT_PIVOT)
            s.row(tag, "load / DuckDB CSV load", median(ours, "load"), median(theirs, "load"), LIMIT_LOAD_DUCK)
    if "1" in workers and every != "1":
        print(f"\nevery core (workers setting {every}) beside one worker, the same build\n{header}")
        for tag in tags:
            many, one = files[tag][every], files[tag]["1"]
            s.row(tag, "load every core / one thread", median(many, "load"), median(one, "load"), LIMIT_LOAD_SCALING)
            s.row(tag, "p2 every core / one worker", median(many, "p2"), median(one, "p2"), LIMIT_P2_SCALING)
            s.row(tag, "p2 processor time, the same", median(many, "p2", "median_cpu_ms"),
                  median(one, "p2", "median_cpu_ms"), None, "processor time")
            s.row(tag, "p2 threads busy on every core", median(many, "p2", "median_cpu_ms"), median(many, "p2"), None,
                  "processor / wall time")
    else:
        print("\nevery core beside one worker: not run")
    print()
    if s.over:
        print(f"{s.over} ratio(s) over their limit")
    if s.missing:
        print(f"{s.missing} figure(s) missing: not every ratio was measured")
    if not s.over and not s.missing:
        print(f"all {s.within} ratios with a limit within it")
    return 1 if s.over or s.missing else 0


if __name__ == "__main__":
    sys.exit(main())
