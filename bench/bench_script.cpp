// The interpreter's hot paths: a 1,000,000-pass PascalScript loop, the
// call of a small script function from the host (how a calculated measure
// computes each cell), and the work on texts.
#include <benchmark/benchmark.h>

#include <memory>

#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_script.h"

namespace {

std::unique_ptr<TqsScript> CompiledScript(const std::string& Text) {
  qsInitScriptEngine();
  auto s = std::make_unique<TqsScript>(nullptr);
  s->SetParent(qsGlobalUnit());
  s->Lines()->SetText(Text);
  if (!s->Compile()) throw Exception(s->ErrorMsg + " at " + s->ErrorPos);
  return s;
}

// Runs the program once per iteration; APasses: the passes of its loop.
void RunAgainAndAgain(benchmark::State& State, const std::string& AText, int64_t APasses) {
  auto s = CompiledScript(AText);
  for (auto _ : State) s->Execute();
  State.SetItemsProcessed(State.iterations() * APasses);
}

}  // namespace

static void BM_ScriptLoopMillion(benchmark::State& State) {
  RunAgainAndAgain(State,
                   "var i, n: Integer; x: Extended;\n"
                   "begin\n"
                   "  x := 0;\n"
                   "  for i := 1 to 1000000 do\n"
                   "  begin\n"
                   "    n := i mod 7;\n"
                   "    if n = 3 then x := x + i * 0.5 else x := x - 1;\n"
                   "  end;\n"
                   "end.",
                   1000000);
}
BENCHMARK(BM_ScriptLoopMillion)->Unit(benchmark::kMillisecond);

static void BM_ScriptCallSmallFunction(benchmark::State& State) {
  auto s = CompiledScript(
      "function Calc(Value: Variant; Count: Integer): Variant;\n"
      "begin\n"
      "  if Count > 0 then Result := Value / Count else Result := 0;\n"
      "end;\n"
      "begin end.");
  s->Execute();
  Variant args = VarArrayCreate(0, 1, varVariant);
  int i = 0;
  for (auto _ : State) {
    args.PutElement({0}, Variant(++i * 1.5));
    args.PutElement({1}, Variant(i % 5));
    benchmark::DoNotOptimize(s->CallFunction("Calc", args));
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ScriptCallSmallFunction);

// Texts read, joined and cut in a loop: a 64 KB text read 10,000 times,
// and short texts built a character at a time.
static void BM_ScriptTexts(benchmark::State& State) {
  RunAgainAndAgain(State,
                   "var s, t: String; i, n: Integer;\n"
                   "begin\n"
                   "  s := 'x';\n"
                   "  for i := 1 to 16 do s := s + s;\n"
                   "  n := 0;\n"
                   "  for i := 1 to 10000 do begin\n"
                   "    n := n + Length(s);\n"
                   "    t := Copy(t + IntToStr(i), 1, 40);\n"
                   "    Insert('-', t, 3);\n"
                   "    t[1] := 'y';\n"
                   "  end;\n"
                   "end.",
                   10000);
}
BENCHMARK(BM_ScriptTexts)->Unit(benchmark::kMillisecond);

// Compiles one text once per iteration, from a cleared script.
static void CompileAgainAndAgain(benchmark::State& State, const std::string& AText) {
  qsInitScriptEngine();
  auto s = std::make_unique<TqsScript>(nullptr);
  s->SetParent(qsGlobalUnit());
  s->Lines()->SetText(AText);
  for (auto _ : State) {
    s->Clear();
    benchmark::DoNotOptimize(s->Compile());
  }
}

static void BM_ScriptCompile(benchmark::State& State) {
  const std::string text =
      "function Fact(N: Integer): Integer; begin if N <= 1 then Result := 1 else Result := N * Fact(N - 1); end;\n"
      "var i, r: Integer; s: String;\n"
      "begin\n"
      "  r := 0; s := '';\n"
      "  for i := 1 to 10 do begin r := r + Fact(i mod 5); s := s + IntToStr(i); end;\n"
      "  case r of 1, 3..5: r := 0; else r := 1; end;\n"
      "end.";
  CompileAgainAndAgain(State, text);
}
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMicrosecond);

// A text of 256 KB (about 20,000 statements): what the bound on the text of
// a slice's script lets a layout cost when it opens.
static void BM_ScriptCompileLargestText(benchmark::State& State) {
  std::string text = "var i, r: Integer;\nbegin\n  r := 0;\n";
  while (text.size() < (size_t{256} << 10) - 32) text += "  r := r + 1; i := r;\n";
  text += "end.";
  CompileAgainAndAgain(State, text);
}
BENCHMARK(BM_ScriptCompileLargestText)->Unit(benchmark::kMillisecond);
