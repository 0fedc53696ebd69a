// The pivot grid on one 1920 x 1080 screen over the 1,000,000-record
// orders (rows region, country, city; columns year, month; the sum of the
// amounts) with one continuous highlight rule on the measure: one full
// paint per kind (two- and three-colour scale, data bar, icon set) and
// without a rule for comparison. The row extremes and percentiles are
// made by the first paint of each kind, outside the timing; what is timed
// is the repaint, which the rule must not slow much (no brush or per-cell
// state is made while painting).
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
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxslicegrid.h"

namespace {

struct TScreen {
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxSliceGrid> Grid;
  TpvxMeasureField* Amount = nullptr;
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
    Amount = m->GetMeasure(0);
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

// Arg: -1 no rule, else the kind of the one continuous rule.
void BM_HighlightedPivotFullScreen(benchmark::State& state) {
  TScreen& s = Screen();
  TpvxCustomHighlights* rules = s.Amount->Highlights();
  rules->Clear();
  if (state.range(0) >= 0) {
    auto* r = static_cast<TpvxContinuousHighlight*>(rules->Add("TpvxContinuousHighlight"));
    r->SetKind(static_cast<TpvxContinuousHighlightKind>(state.range(0)));
    // The default middle point is a percentile: three kinds of request.
    r->SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatTotals));
  }
  s.Paint();
  for (auto _ : state) {
    s.Paint();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  rules->Clear();
}

}  // namespace

BENCHMARK(BM_HighlightedPivotFullScreen)->Arg(-1)->Arg(chkTwoColorScale)->Arg(chkThreeColorScale)->Arg(chkBarChart)
    ->Arg(chkIconSet)->Unit(benchmark::kMillisecond);
