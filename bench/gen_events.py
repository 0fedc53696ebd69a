#!/usr/bin/env python3
"""A seeded table of events for the load benchmark (run_table_load.sh):
a date-time to the minute, two codes of about 230 members each and two
integers, rows in time order.

usage: gen_events.py N OUT.csv [--seed S]

Writes OUT.csv (with a header) and OUT.sqlite (table events: at DATETIME
as 'YYYY-MM-DD HH:MM' text, code_a TEXT, code_b TEXT, n1 INTEGER,
n2 INTEGER); the same N and seed give the same bytes.
"""
import argparse
import csv
import datetime as dt
import os
import random
import sqlite3

COLUMNS = ["at", "code_a", "code_b", "n1", "n2"]


def rows(n, seed):
    rng = random.Random(seed)
    codes_a = [f"A{k:03d}" for k in range(231)]
    codes_b = [f"B{k:03d}" for k in range(227)]
    start = dt.datetime(2021, 1, 1)
    minutes = 4 * 365 * 24 * 60
    stamps = sorted(rng.randrange(minutes) for _ in range(n))
    for m in stamps:
        at = (start + dt.timedelta(minutes=m)).strftime("%Y-%m-%d %H:%M")
        a = codes_a[min(int(rng.paretovariate(1.2)) - 1, len(codes_a) - 1)]
        b = codes_b[rng.randrange(len(codes_b))]
        yield [at, a, b, str(rng.randrange(1000)), str(rng.randrange(100000))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("n", type=int)
    ap.add_argument("out_csv")
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    base = a.out_csv[:-4] if a.out_csv.endswith(".csv") else a.out_csv
    db_path = base + ".sqlite"
    os.makedirs(os.path.dirname(os.path.abspath(a.out_csv)), exist_ok=True)
    for p in (db_path, db_path + ".tmp"):
        if os.path.exists(p):
            os.remove(p)
    con = sqlite3.connect(db_path + ".tmp")
    con.execute("PRAGMA journal_mode=OFF")
    con.execute("CREATE TABLE events (at DATETIME NOT NULL, code_a TEXT NOT NULL, code_b TEXT NOT NULL, "
                "n1 INTEGER NOT NULL, n2 INTEGER NOT NULL)")
    batch = []
    with open(a.out_csv + ".tmp", "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(COLUMNS)
        for r in rows(a.n, a.seed):
            w.writerow(r)
            batch.append(r)
            if len(batch) >= 50000:
                con.executemany("INSERT INTO events VALUES (?,?,?,?,?)", batch)
                batch.clear()
    if batch:
        con.executemany("INSERT INTO events VALUES (?,?,?,?,?)", batch)
    con.commit()
    con.close()
    os.replace(db_path + ".tmp", db_path)
    os.replace(a.out_csv + ".tmp", a.out_csv)


if __name__ == "__main__":
    main()
