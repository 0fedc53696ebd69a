#!/usr/bin/env python3
"""The summary of a run of run_pivot_anchor.sh over one or more tables:
per table, each pivot's median on every core beside DuckDB's on its
default threads, the load beside DuckDB's load of the CSV file, and p2 on
every core beside its own median on one worker, each ratio with the limit
it is held to (every pivot 0.5, p2's scaling 0.4, the load 2.0 for the
largest table; the smaller tables' loads are shown without one).

usage: pivot_anchor_summary.py OUT_DIR "WORKERS" TAG...
  OUT_DIR   the folder of the run's timing files (TAG_pivoraW.json,
            TAG_duckdbN.json)
  WORKERS   the worker counts that ran ("1 0": one worker and every core)
Exits 1 when a ratio is over its limit.
"""
import json
import os
import sys

PIVOTS = ["p1", "p2", "topn", "p1_filter"]
LIMIT_PIVOT, LIMIT_SCALING, LIMIT_LOAD = 0.5, 0.4, 2.0


def load(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)["benchmarks"]


def median(bench, name):
    b = (bench or {}).get(name)
    return b["median_ms"] if b and b.get("median_ms") else None


def main():
    out, workers, tags = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
    every = "0" if "0" in workers else max(workers, key=int)
    largest = max(tags, key=lambda t: int(t.split("_")[0]))
    over = 0
    print("summary: every core (workers setting %s) beside DuckDB on its default threads" % every)
    print(f"{'table':16} {'what':28} {'Pivora ms':>10} {'other ms':>10} {'ratio':>7} {'limit':>6}")
    for tag in tags:
        ours = load(os.path.join(out, f"{tag}_pivora{every}.json"))
        one = load(os.path.join(out, f"{tag}_pivora1.json"))
        duck = load(os.path.join(out, f"{tag}_duckdbN.json"))
        rows = []
        for name in PIVOTS:
            rows.append((f"{name} / DuckDB", median(ours, name), median(duck, name), LIMIT_PIVOT))
        rows.append(("p2 every core / one worker", median(ours, "p2"), median(one, "p2"), LIMIT_SCALING))
        rows.append(("load / DuckDB CSV load", median(ours, "load"), median(duck, "load"),
                     LIMIT_LOAD if tag == largest else None))
        for what, a, b, limit in rows:
            if a is None or b is None:
                print(f"{tag:16} {what:28} {'-':>10} {'-':>10} {'-':>7}")
                continue
            ratio = a / b
            bad = limit is not None and ratio > limit
            over += bad
            print(f"{tag:16} {what:28} {a:10.1f} {b:10.1f} {ratio:7.2f} {limit if limit else '':>6}"
                  f"{'  OVER' if bad else ''}")
    print("every ratio within its limit" if not over else f"{over} ratio(s) over their limit")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
