#!/usr/bin/env python3
"""Which tests the Release build runs again, and the proof that every test ran.

Under CI every test program runs whole in the sanitizer build
(scripts/run_programs.sh, which keeps each program's GoogleTest results as
JSON). A test that this build cannot judge either skips there (an
address-space limit does not fit beside the address sanitizer's shadow
memory) or records the property `pv_judged_in_release` (a bound on
processor time or memory it checks only loosely there: tests/pv_stack.h).
Those tests, and only those, run once more in the Release build.

Usage:
  tests_judged.py filters SANITIZE_RESULTS OUT
      writes OUT, the lines "PROGRAM FILTER" of the tests to run again
      (scripts/run_programs.sh reads them through PV_PROGRAM_FILTERS).
  tests_judged.py check BUILD_DIR RESULTS_DIR...
      fails unless every test the build BUILD_DIR holds (as ctest
      lists them) has a result in one of the RESULTS_DIRs, and every test
      skipped or marked in the first of them has a result in a later one:
      no test is left out of both runs, whatever its name.
"""
import glob
import json
import os
import subprocess
import sys

MARK = "pv_judged_in_release"


def results(folder):
    """{program: {test: (result, marked)}} from the JSON files in folder."""
    out = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        program = os.path.basename(path)[: -len(".json")]
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        tests = out.setdefault(program, {})
        for suite in doc.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if test.get("status") != "RUN":
                    continue  # a disabled test, which GoogleTest does not run
                name = suite["name"] + "." + test["name"]
                tests[name] = (test.get("result", "COMPLETED"), MARK in test)
    return out


def again(san):
    """{program: [tests]} of the tests skipped or marked in san."""
    out = {}
    for program, tests in san.items():
        names = sorted(t for t, (result, marked) in tests.items() if result == "SKIPPED" or marked)
        if names:
            out[program] = names
    return out


def write_filters(san_folder, out_path):
    chosen = again(results(san_folder))
    with open(out_path, "w", encoding="utf-8") as f:
        for program, names in sorted(chosen.items()):
            f.write(program + " " + ":".join(names) + "\n")
    count = sum(len(n) for n in chosen.values())
    print(f"{count} tests of {len(chosen)} programs are judged (again) in the Release build")
    for program, names in sorted(chosen.items()):
        print(f"  {program}: {', '.join(names)}")


def listed(build_dir):
    """{program: set of tests} as ctest lists them in build_dir."""
    doc = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                                    capture_output=True, text=True).stdout)
    out = {}
    for test in doc.get("tests", []):
        command = test.get("command") or []
        # The test's own name is its filter (ctest's name shows the values
        # of a parameterized test in place of their index).
        name = next((a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")), None)
        if not command or name is None or "DISABLED_" in name:
            continue
        out.setdefault(os.path.basename(command[0]), set()).add(name)
    return out


def check(build_dir, folders):
    runs = [results(f) for f in folders]
    missing, unjudged = [], []
    for program, names in sorted(listed(build_dir).items()):
        for name in sorted(names):
            if not any(name in run.get(program, {}) for run in runs):
                missing.append(f"{program}: {name}")
    for program, names in sorted(again(runs[0]).items()):
        for name in names:
            if not any(name in run.get(program, {}) for run in runs[1:]):
                unjudged.append(f"{program}: {name}")
    total = sum(len(t) for t in runs[0].values())
    print(f"{total} tests ran in {folders[0]}; "
          f"{sum(len(n) for n in again(runs[0]).values())} of them again in the later runs")
    if missing:
        print("tests that ran in no build:\n  " + "\n  ".join(missing))
    if unjudged:
        print("tests skipped or judged in part that did not run again:\n  " + "\n  ".join(unjudged))
    return 1 if missing or unjudged else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "filters":
        write_filters(argv[2], argv[3])
        return 0
    if len(argv) >= 4 and argv[1] == "check":
        return check(argv[2], argv[3:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
