// The filter drop-down over a field of 100,000 values (a flat list): it
// draws only the rows that fit, from its row cache, so a repaint, a hover
// and a key press cost about the same at the top and at the end of the
// list. Measured: opening (the value tree built and the first paint),
// scrolling to a far row and painting, a repaint from the cache, the
// mouse moving between two rows, and Down near the end of the list. The
// paint goes into an image through the real canvas.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <memory>

#include "cube/pvxcube.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"
#include "views/pvxfilterpopup.h"

namespace {

constexpr int32_t kValues = 100000;

struct TPopupBench {
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceField* Field = nullptr;
  std::unique_ptr<TpvxFilterPopup> Popup;
  QImage Image{240, 400, QImage::Format_ARGB32_Premultiplied};

  TPopupBench() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
    pvsample::OpenMatrixCube(Cube, kValues, 10);
    Slice.SetCube(&Cube);
    Field = Slice.SliceFields()->GetItemByName("Row");
    Popup = Open();
  }
  std::unique_ptr<TpvxFilterPopup> Open() {
    auto p = std::make_unique<TpvxFilterPopup>(nullptr);
    p->SetField(Field);
    p->SetOptions({pwoShowFooter, pwoAllowResize});
    p->SetClientSize(240, 400);
    p->PopupAt(TPoint(0, 0));
    Paint(*p);
    return p;
  }
  void Paint(TpvxFilterPopup& APopup) {
    TQtCanvas canvas(&Image);
    APopup.Paint(&canvas);
    canvas.End();
  }
};

TPopupBench& Bench() {
  static TPopupBench b;
  return b;
}

void BM_PopupOpen(benchmark::State& state) {
  TPopupBench& b = Bench();
  for (auto _ : state) {
    auto p = b.Open();
    benchmark::DoNotOptimize(p.get());
  }
}

void BM_PopupScrollAndPaint(benchmark::State& state) {
  TPopupBench& b = Bench();
  int32_t row = 0;
  for (auto _ : state) {
    row = (row + 33331) % (kValues - 20);
    b.Popup->SetFirstVisibleRow(row);
    b.Paint(*b.Popup);
  }
  state.counters["rows drawn"] = b.Popup->LastPaintWalked();
}

void BM_PopupRepaintFromCache(benchmark::State& state) {
  TPopupBench& b = Bench();
  b.Popup->SetFirstVisibleRow(kValues - 30);
  b.Paint(*b.Popup);
  for (auto _ : state) b.Paint(*b.Popup);
}

void BM_PopupHoverAtTheEnd(benchmark::State& state) {
  TPopupBench& b = Bench();
  b.Popup->SetFirstVisibleRow(kValues - 30);
  b.Paint(*b.Popup);
  int32_t h = b.Popup->RowHeight(), i = 0;
  for (auto _ : state) {
    b.Popup->MouseMove(0, 120, 1 + h * (1 + (i++ & 1)) + h / 2);
    b.Paint(*b.Popup);
  }
}

void BM_PopupKeyDownAtTheEnd(benchmark::State& state) {
  TPopupBench& b = Bench();
  b.Popup->SetFocusedNode(b.Popup->DataProvider()->GetVisibleByIndex(kValues - 40));
  int32_t i = 0;
  for (auto _ : state) {
    uint16_t key = (i++ & 1) ? VK_UP : VK_DOWN;
    b.Popup->KeyDown(key, 0);
    b.Paint(*b.Popup);
  }
}

}  // namespace

BENCHMARK(BM_PopupOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupScrollAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupRepaintFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupHoverAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupKeyDownAtTheEnd)->Unit(benchmark::kMicrosecond);
