#!/usr/bin/env python3
"""Prints the slice's pivot timings (wall time, and the process's processor
time where the timing file has it) beside DuckDB's and their ratio, and
checks the slice's cells against DuckDB's answers: sums to the cent, counts
and distinct counts exactly, averages and variances to 1e-9 relative
(DuckDB's NULL variance of a one-record cell is the slice's 0); for p1_int
the sums and maxima of the integer quantity exactly, its averages to 1e-9
relative. For topn
the slice keeps every product tied at rank 10 (dense ranks) where DuckDB
breaks the tie by product name: categories with such a tie are reported
and left out of the comparison.

usage: compare_pivot_cells.py PIVORA.json PIVORA_CELLS.json DUCKDB.json|- DUCKDB_CELLS.json|-
"""
import json
import sys


def load(path):
    if path == "-":
        return None
    with open(path) as f:
        return json.load(f)


def close(kind, ours, theirs):
    if theirs is None:
        return ours is None or ours == 0 or kind != "rel"
    if ours is None:
        return False
    if kind == "cent":
        return abs(ours - theirs) < 0.005
    if kind == "exact":
        return ours == theirs
    return abs(ours - theirs) <= 1e-9 * max(1.0, abs(theirs))


KINDS = {"p1": ["cent", "exact"], "p1_filter": ["cent", "exact"], "p2": ["cent", "rel", "rel", "exact"],
         "topn": ["cent"], "p1_int": ["exact", "rel", "exact", "exact"]}
TOPN = 10


def topn_ties(cells):
    """Categories where the slice kept more than TOPN products."""
    count = {}
    for key in cells:
        cat, member = key.split("|", 1)
        if member != "(others)":
            count[cat] = count.get(cat, 0) + 1
    return {c for c, n in count.items() if n > TOPN}


def main():
    ours, our_cells, duck, duck_cells = (load(p) for p in sys.argv[1:5])
    print(f"{'pivot':10} {'Pivora ms':>10} {'(cpu ms)':>10} {'DuckDB ms':>10} {'ratio':>7} {'rows':>8}")
    for name in ["load", "p1", "p2", "topn", "p1_filter", "p1_int"]:
        o = ours["benchmarks"].get(name)
        d = duck["benchmarks"].get(name) if duck else None
        if not o:
            continue
        ratio = f"{o['median_ms'] / d['median_ms']:.2f}" if d else "-"
        dm = f"{d['median_ms']:.1f}" if d else "-"
        cpu = f"{o['median_cpu_ms']:.1f}" if o.get("median_cpu_ms") is not None else "-"
        print(f"{name:10} {o['median_ms']:10.1f} {cpu:>10} {dm:>10} {ratio:>7} {o['result_rows']:8}")
    print(f"memory after p2: {ours.get('memory_after_p2_mb', 0):.1f} MB")
    if not duck_cells:
        return 0
    bad = 0
    for name, kinds in KINDS.items():
        mine, theirs = our_cells.get(name, {}), duck_cells.get(name, {})
        if not theirs and not mine:
            continue
        theirs = {k: v if isinstance(v, list) else [v] for k, v in theirs.items()}
        if name == "topn":
            ties = topn_ties(mine)
            for cat in sorted(ties):
                print(f"  topn: a tie at rank {TOPN} in category {cat!r}: compared without it")
            mine = {k: v for k, v in mine.items() if k.split("|", 1)[0] not in ties}
            theirs = {k: v for k, v in theirs.items() if k.split("|", 1)[0] not in ties}
        missing = set(theirs) ^ set(mine)
        wrong = 0
        for key, values in theirs.items():
            if key not in mine:
                continue
            for i, kind in enumerate(kinds):
                if not close(kind, mine[key][i], values[i]):
                    wrong += 1
                    if wrong <= 5:
                        print(f"  {name} {key!r} measure {i}: {mine[key][i]} vs {values[i]}")
        print(f"{name}: {len(theirs)} cells, {len(missing)} keys on one side only, {wrong} values differ")
        bad += wrong + len(missing)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
