// The pivot grid on one 1920 x 1080 screen over the 1,000,000-record
// orders (rows region, country, city; columns year, month; the sum of the
// amounts): one full paint, and one page scroll (Page Down and the paint
// that follows). The cube and the slice are built once, outside the
// timing; the paint goes into an image through the real canvas. The aim
// is one frame at 60 Hz (16 ms) on one core.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <memory>

#include "platform/pvapplication.h"
#include "platform/pvqtcanvas.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"
#include "views/pvxslicegrid.h"

namespace {

struct TScreen {
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxSliceGrid> Grid;
  QImage Image{1920, 1080, QImage::Format_ARGB32_Premultiplied};

  TScreen() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
    pvsample::OpenOrders(Cube, 1000000);
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.BeginUpdate();
    for (const char* n : {"Region", "Country", "City"}) Slice.YAxisContainer()->AddDimension(f->GetItemByName(n));
    for (int32_t i = 0; i < f->Count(); ++i)
      if (f->GetItem(i)->FieldName() == "Date") {
        Slice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
        Slice.XAxisContainer()->AddDimension(f->GetItem(i + 2));
        break;
      }
    auto* m = static_cast<TpvxMeasuresContainer*>(Slice.MeasuresContainer());
    m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    Grid = std::make_unique<TpvxSliceGrid>();
    Grid->SetBounds(0, 0, 1920, 1080);
    Grid->SetSlice(&Slice);
    Paint();  // the first layout and the fonts
  }
  void Paint() {
    TQtCanvas canvas(&Image);
    Grid->PaintWindow(&canvas);
    canvas.End();
  }
};

TScreen& Screen() {
  static TScreen s;
  return s;
}

void BM_PivotFullScreen(benchmark::State& state) {
  TScreen& s = Screen();
  for (auto _ : state) {
    // A full repaint lays the headers out again, as after a slice change.
    s.Grid->XAxisZone()->Update();
    s.Grid->YAxisZone()->Update();
    s.Paint();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  state.counters["cells"] = static_cast<double>(s.Grid->DataZone()->GetLastVisibleCol() -
                                                s.Grid->DataZone()->FirstVisibleCol() + 1) *
                            (s.Grid->DataZone()->GetLastVisibleRow() - s.Grid->DataZone()->FirstVisibleRow() + 1);
}

void BM_PivotPageScroll(benchmark::State& state) {
  TScreen& s = Screen();
  TpvxSliceDataZone* d = s.Grid->DataZone();
  d->SelectCell(0, 0, true);
  for (auto _ : state) {
    uint16_t key = d->FirstVisibleRow() + 2 * d->VertScroll()->LargeChange() > d->GetRowCount() ? VK_HOME : VK_NEXT;
    d->KeyDown(key, key == VK_HOME ? ssCtrl : 0);
    s.Paint();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
}

}  // namespace

BENCHMARK(BM_PivotFullScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PivotPageScroll)->Unit(benchmark::kMillisecond);
