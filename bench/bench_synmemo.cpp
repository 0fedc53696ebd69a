// One keystroke in the code editor holding a 10,000-line script: the
// character goes in (with the undo snapshot of the whole text), the
// highlighting is brought up to date and the visible lines are painted
// onto an image, as the window would show them. A second case types a
// comment opener, which re-highlights every line after it.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <string>

#include "editors/qs_synmemo.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"

namespace {

void Start() {
  static bool started = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
    return true;
  }();
  (void)started;
}

std::string Script() {
  std::string text = "var\n  Total: Extended;\n\n";
  for (int i = 0; i < 10000 / 5; ++i) {
    const std::string n = std::to_string(i);
    text += "procedure Step" + n + "(var Result: Variant); // handler " + n + "\n";
    text += "begin\n";
    text += "  Result := Measures['Amount'].Value * " + n + " + Total; { running total }\n";
    text += "  if Result > 100 then Result := 'big'; (* clipped *)\n";
    text += "end;\n";
  }
  return text;
}

void Keystroke(benchmark::State& state, const char* AKey) {
  Start();
  TqsSyntaxMemo memo(nullptr);
  memo.SetBounds(0, 0, 1000, 800);
  memo.SetText(Script());
  TBitmap bitmap;
  bitmap.SetSize(1000, 800);
  memo.SetPos(10, 5003);
  for (auto _ : state) {
    std::string key = AKey;
    memo.KeyPress(key);
    memo.Paint(bitmap.Canvas());
    state.PauseTiming();
    memo.Undo();
    state.ResumeTiming();
  }
  state.counters["lines"] = memo.LineCount();
  state.counters["rescanned"] = memo.LastScannedLines();
}

void BM_KeystrokeIn10000Lines(benchmark::State& state) { Keystroke(state, "x"); }
void BM_CommentOpenerIn10000Lines(benchmark::State& state) { Keystroke(state, "{"); }

BENCHMARK(BM_KeystrokeIn10000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentOpenerIn10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
