// The pivot grid on one 1920 x 1080 screen over the 1,000,000-record
// orders (rows region, country, city; columns year, month; the sum of the
// amounts): one full paint, and one page scroll (Page Down and the paint
// that follows); and the full paint with one continuous highlight rule on
// the measure, of each kind (two- and three-colour scale, data bar, icon
// set), whose row extremes and percentiles the first paint makes outside
// the timing. The cube and the slice are built once, outside the timing;
// the paint goes into an image through the real canvas. The aim is one
// frame at 60 Hz (16 ms) on one core.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <memory>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"
#include "views/pvxcontinuoushighlight.h"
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
    auto* m = Slice.MeasuresContainer();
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
  state.counters["cells"] =
      static_cast<double>(s.Grid->DataZone()->GetLastVisibleCol() - s.Grid->DataZone()->FirstVisibleCol() + 1) *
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

// Arg: the kind of the measure's one continuous rule.
void BM_HighlightedPivotFullScreen(benchmark::State& state) {
  TScreen& s = Screen();
  auto* m = s.Slice.MeasuresContainer();
  TpvxCustomHighlights* rules = m->GetMeasure(0)->Highlights();
  auto* r = static_cast<TpvxContinuousHighlight*>(rules->Add("TpvxContinuousHighlight"));
  r->SetKind(static_cast<TpvxContinuousHighlightKind>(state.range(0)));
  r->SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatTotals));
  s.Paint();
  for (auto _ : state) {
    s.Paint();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  rules->Clear();
}

}  // namespace

BENCHMARK(BM_HighlightedPivotFullScreen)
    ->Arg(chkTwoColorScale)
    ->Arg(chkThreeColorScale)
    ->Arg(chkBarChart)
    ->Arg(chkIconSet)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PivotFullScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PivotPageScroll)->Unit(benchmark::kMillisecond);
