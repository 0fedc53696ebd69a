// The four script languages on one engine: compiling a small program with
// routines and loops (the grammar is loaded and walked for every compile),
// and running the same 100,000-pass loop written in each language.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_script.h"

namespace {

// A language is chosen by an index from 0 to 3, the benchmark's argument, which picks both the
// syntax name and the program text. The two arrays must therefore keep the same order and length,
// and the DenseRange calls must match them. One benchmark clears and compiles the script in every
// pass; the other compiles once and times only the execution.
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// All four compute the same result, so their times can be compared. Of the 100000 passes, 33333
// are skipped as multiples of 3; the rest add i mod 7, giving 199998, and Fact(5) adds 120, for
// 200118. A change to one program has to be made in the others too.
const char* const kPrograms[] = {
    "function Fact(n: Integer): Integer;\nbegin\n  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);\nend;\n"
    "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 100000 do\n  begin\n    if i mod 3 = 0 then continue;\n"
    "    s := s + i mod 7;\n  end;\n  s := s + Fact(5);\nend.",
    "int Fact(int n) {\n  if (n <= 1) return 1;\n  return n * Fact(n - 1);\n}\nint i, s;\n{\n  s = 0;\n"
    "  for (i = 1; i <= 100000; i++) {\n    if (i % 3 == 0) continue;\n    s += i % 7;\n  }\n  s += Fact(5);\n}",
    "Function Fact(n)\n  If n <= 1 Then Return 1\n  Return n * Fact(n - 1)\nEnd Function\ns = 0\n"
    "For i = 1 To 100000\n  If i Mod 3 = 0 Then Continue\n  s = s + i Mod 7\nNext\ns = s + Fact(5)\n",
    "function Fact(n) {\n  if (n <= 1) return 1;\n  return n * Fact(n - 1);\n}\nvar i, s = 0;\n"
    "for (i = 1; i <= 100000; i++) {\n  if (i % 3 == 0) continue;\n  s += i % 7;\n}\ns += Fact(5);",
};

// The engine is initialised before the global unit is used as the parent. The script comes back
// uncompiled, so the caller must compile it before executing it.
std::unique_ptr<TqsScript> NewScript(int Lang) {
  qsInitScriptEngine();
  auto s = std::make_unique<TqsScript>(nullptr);
  s->SetParent(qsGlobalUnit());
  s->SyntaxType = kLanguages[Lang];
  s->Lines()->SetText(kPrograms[Lang]);
  return s;
}

}  // namespace

static void BM_LanguageCompile(benchmark::State& State) {
  auto s = NewScript(static_cast<int>(State.range(0)));
  State.SetLabel(kLanguages[State.range(0)]);
  for (auto _ : State) {
    // Clearing comes before every compile, the first included, so all passes follow the same
    // steps.
    s->Clear();
    if (!s->Compile()) {
      State.SkipWithError((s->ErrorMsg + " at " + s->ErrorPos).c_str());
      // SkipWithError does not leave the loop by itself, so the break is needed.
      break;
    }
  }
}
BENCHMARK(BM_LanguageCompile)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

static void BM_LanguageLoop100k(benchmark::State& State) {
  auto s = NewScript(static_cast<int>(State.range(0)));
  State.SetLabel(kLanguages[State.range(0)]);
  // Compiling here keeps it out of the measured time, and a program that fails to compile is never
  // executed.
  if (!s->Compile()) {
    State.SkipWithError((s->ErrorMsg + " at " + s->ErrorPos).c_str());
    return;
  }
  // Repeated runs do equal work because each program sets s to 0 before its loop.
  for (auto _ : State) s->Execute();
  // Items are loop passes, the skipped ones included; the calls of Fact are not counted.
  State.SetItemsProcessed(State.iterations() * 100000);
}
BENCHMARK(BM_LanguageLoop100k)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
