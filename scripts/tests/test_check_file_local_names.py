#!/usr/bin/env python3
"""The file-local name check against the compiler.

Each case is two small sources of one library. The check's verdict is held
against what g++ makes of them: compiled apart, then as one combined unit
(a.cpp first), as the build does. A case the check reports must break the
combined unit or change what it returns; a case it passes must build and
return the same both ways. Run: python3 -m unittest discover -s scripts/tests
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(HERE), "check_file_local_names.py")

MAIN = """#include <cstdio>
int RunA();
int RunB();
int main() { std::printf("%d %d\\n", RunA(), RunB()); }
"""

# name, a.cpp, b.cpp, what the check reports (file-local names met in both
# sources or declared by a header of the other, macros left defined and
# using-directives), and the headers beside them (name: text).
CASES = [
    ("a static function after a function template", """
template <typename T> T Twice(T v) { return v + v; }
static long Clamp(long v) { return v < 10 ? 10 : v; }
int RunA() { return static_cast<int>(Twice(Clamp(3))); }
""", """
static int Clamp(int v) { return v > 100 ? 100 : v; }
int RunB() { return Clamp(3L); }
""", {"Clamp"}),
    ("an anonymous namespace's function after a function template", """
namespace pv {
namespace {
template <typename T>
T Half(T v) {
  return v / 2;
}
double Scale(double v) { return v * 10; }
}  // namespace
int Use() { return static_cast<int>(Half(Scale(1.0))); }
}  // namespace pv
int RunA() { return pv::Use(); }
""", """
namespace pv {
namespace {
int Scale(int v) { return v; }
}  // namespace
int Other() { return static_cast<int>(Scale(3.0)); }
}  // namespace pv
int RunB() { return pv::Other(); }
""", {"pv::Scale"}),
    ("a function after a constructor's braced initialisers", """
struct TBox {
  TBox();
  int V, W;
};
TBox::TBox() : V{4}, W{1} {}
static int Pick(long v) { return static_cast<int>(v); }
int RunA() { return Pick(TBox().V + TBox().W); }
""", """
static int Pick(int v) { return -v; }
int RunB() { return Pick(2L); }
""", {"Pick"}),
    ("functions after one that returns a struct, and behind an attribute", """
#include <ctime>
static struct tm Epoch() { return tm{}; }
[[nodiscard]] static int Twice(long v) { return static_cast<int>(v) * 2 + Epoch().tm_year; }
int RunA() { return Twice(3); }
""", """
static int Twice(int v) { return v + v + 1; }
int RunB() { return Twice(2L); }
""", {"Twice"}),
    ("a function after a class template", """
template <typename T>
struct TBox {
  T V;
};
namespace {
int Value(long v) { return static_cast<int>(v) * 2; }
}  // namespace
int RunA() { return TBox<int>{Value(2)}.V; }
""", """
namespace {
int Value(int v) { return v; }
}  // namespace
int RunB() { return Value(5L); }
""", {"Value"}),
    ("enumerators of unscoped enums", """
namespace {
enum TColor { kRed, kGreen };
}  // namespace
int RunA() { return kGreen; }
""", """
namespace {
enum TShade { kDark, kRed };
}  // namespace
int RunB() { return kRed; }
""", {"kRed"}),
    ("an enumerator of an unnamed enum and a constant", """
namespace {
enum : int { kLimit = 3, kOther };
}  // namespace
int RunA() { return kLimit; }
""", """
constexpr int kLimit = 5;
int RunB() { return kLimit; }
""", {"kLimit"}),
    ("a macro left defined", """
#define PV_VERBOSE 1
int RunA() { return PV_VERBOSE; }
""", """
int RunB() {
#ifdef PV_VERBOSE
  return 1;
#else
  return 0;
#endif
}
""", {"PV_VERBOSE"}),
    ("a function-like macro left defined over a continued line", """
#define PV_SQUARE(x) \\
  ((x) * (x))
int RunA() { return PV_SQUARE(3); }
""", """
namespace {
int PV_SQUARE(int x) { return x + 1; }
}  // namespace
int RunB() { return PV_SQUARE(2); }
""", {"PV_SQUARE"}),
    ("a static function named like one a header of the other source declares", """
#include "scale.h"
int Scale(long v) { return static_cast<int>(v) * 10; }
int RunA() { return Scale(1L); }
""", """
static int Scale(int v) { return v; }
int RunB() { return Scale(2L); }
""", {"Scale"}, {"scale.h": "#pragma once\nint Scale(long v);\n"}),
    ("file-local operators of a shared type", """
#include "vec.h"
namespace {
int operator*(TVec a, long k) { return a.V * 10 + static_cast<int>(k); }
}  // namespace
int RunA() { return TVec{2} * 3L; }
""", """
#include "vec.h"
namespace {
int operator*(TVec a, int k) { return a.V * k; }
}  // namespace
int RunB() { return TVec{2} * 3L; }
""", {"operator*"}, {"vec.h": "#pragma once\nstruct TVec {\n  int V;\n};\n"}),
    ("a using-directive at file scope", """
namespace pa {
int Pick(long) { return 10; }
}  // namespace pa
using namespace pa;
int RunA() { return Pick(1L); }
""", """
static int Pick(int v) { return v; }
int RunB() { return Pick(2L); }
""", {"using namespace pa"}),
    # Passed: nothing of one source reaches the other.
    ("distinct names after templates", """
template <typename T> T Twice(T v) { return v + v; }
static int ClampLow(int v) { return v < 10 ? 10 : v; }
int RunA() { return Twice(ClampLow(3)); }
""", """
template <typename T> T Thrice(T v) { return 3 * v; }
static long ClampHigh(long v) { return v > 100 ? 100 : v; }
int RunB() { return static_cast<int>(Thrice(ClampHigh(3))); }
""", set()),
    ("a macro undefined at the file's end, and scoped enums", """
#define PV_VERBOSE 1
namespace {
enum class TColor { kRed, kGreen };
}  // namespace
int RunA() { return PV_VERBOSE + static_cast<int>(TColor::kGreen); }
#undef PV_VERBOSE
""", """
namespace {
enum class TShade { kDark, kRed };
}  // namespace
int RunB() {
#ifdef PV_VERBOSE
  return 1;
#else
  return static_cast<int>(TShade::kRed);
#endif
}
""", set()),
    ("a static function named like one of a header its own source includes", """
#include "scale.h"
int Scale(long v) { return static_cast<int>(v) * 10; }
int RunA() { return Scale(1L); }
""", """
#include "scale.h"
static int Scale(int v) { return v; }
int RunB() { return Scale(2L); }
""", set(), {"scale.h": "#pragma once\nint Scale(long v);\n"}),
    ("one name in two named namespaces", """
namespace pa {
static int Clamp(int v) { return v < 10 ? 10 : v; }
}  // namespace pa
int RunA() { return pa::Clamp(3); }
""", """
namespace pb {
static long Clamp(long v) { return v; }
}  // namespace pb
int RunB() { return static_cast<int>(pb::Clamp(3)); }
""", set()),
]


def reported(folder, sources):
    """What the check reports of the sources: the names it lists."""
    run = subprocess.run([sys.executable, CHECK, "fixture", os.path.join(folder, "stamp")] + sources,
                         capture_output=True, text=True)
    names = {line.strip().split(": ")[0] for line in run.stderr.splitlines() if line.startswith("  ")}
    if names and run.returncode != 1:
        raise AssertionError(f"the check listed {names} but exited {run.returncode}")
    if not names and run.returncode != 0:
        raise AssertionError(f"the check exited {run.returncode}: {run.stderr}")
    return names


def compiled(folder, name, sources):
    """What the program built from the sources prints, or None when g++
    rejects it."""
    exe = os.path.join(folder, name)
    build = subprocess.run(["g++", "-std=c++20", "-w", "-o", exe] + sources, capture_output=True, text=True)
    if build.returncode != 0:
        return None
    return subprocess.run([exe], capture_output=True, text=True, check=True).stdout


def run_case(case):
    name, a, b = case[:3]
    headers = case[4] if len(case) > 4 else {}
    folder = tempfile.mkdtemp(prefix="pv_names_")
    try:
        paths = {}
        for file, text in [("a.cpp", a), ("b.cpp", b), ("main.cpp", MAIN),
                           ("unit.cpp", '#include "a.cpp"\n#include "b.cpp"\n')] + list(headers.items()):
            paths[file] = os.path.join(folder, file)
            with open(paths[file], "w") as f:
                f.write(text)
        names = reported(folder, [paths["a.cpp"], paths["b.cpp"]])
        apart = compiled(folder, "apart", [paths["a.cpp"], paths["b.cpp"], paths["main.cpp"]])
        together = compiled(folder, "together", [paths["unit.cpp"], paths["main.cpp"]])
        return names, apart, together
    finally:
        shutil.rmtree(folder)


class FileLocalNames(unittest.TestCase):

    def test_the_check_reports_what_one_combined_unit_breaks(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run_case, CASES))
        for case, (names, apart, together) in zip(CASES, results):
            name, expected = case[0], case[3]
            with self.subTest(name):
                self.assertIsNotNone(apart, "the sources build apart")
                self.assertEqual(names, expected)
                if expected:
                    self.assertNotEqual(together, apart, "a reported case breaks the unit or changes it")
                else:
                    self.assertEqual(together, apart, "a passed case builds and runs alike in one unit")


if __name__ == "__main__":
    unittest.main()
