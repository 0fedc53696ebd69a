// The filter drop-down over a field of 100,000 values (a flat list): it
// draws only the rows that fit, from its row cache, so a repaint, a hover
// and a key press cost about the same at the top and at the end of the
// list. Measured: opening (the value tree built and the first paint),
// scrolling to a far row and painting, a repaint from the cache, the
// mouse moving between two rows, and Down near the end of the list. The
// paint goes into an image through the real canvas.
//
// Then the filter, measure and fields drop-downs opened and painted with a
// caption of 100 characters and with one of 10 MB (a value's caption, a
// field's caption and a measure's caption): drawn cut, the long one costs
// about what the short one does.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <memory>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxuniquevalues.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"
#include "views/pvxfieldspopup.h"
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

// A small pivot (Row by Col) whose Col field, its first value and its
// measure carry captions of ALength characters.
struct TCaptionBench {
  TpvxCube Cube;
  TpvxSlice Slice;
  QImage Image{300, 400, QImage::Format_ARGB32_Premultiplied};

  explicit TCaptionBench(size_t ALength) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
    pvsample::OpenMatrixCube(Cube, 100, 10);
    const std::string caption(ALength, 'x');
    TpvxBaseUniqueValues* uv = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItemAtName("Col"))->UniqueValues();
    uv->SetWithCustomCaption(true);
    uv->SetCaption(0, caption);
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Row"));
    Slice.XAxisContainer()->AddDimension(f->GetItemByName("Col"));
    f->GetItemByName("Col")->SetCaption(caption);
    Slice.MeasuresContainer()->AddMeasure(f->GetItemByName("Value"), "value", caption, af_Sum);
  }
  void Show(TpvxCustomNodePopup& APopup) {
    APopup.SetOptions({pwoShowFooter, pwoAllowResize});
    APopup.SetClientSize(300, 400);
    APopup.PopupAt(TPoint(0, 0));
    TQtCanvas canvas(&Image);
    APopup.Paint(&canvas);
    canvas.End();
  }
  // Opens and paints the three drop-downs once.
  void OpenDropDowns() {
    {
      TpvxFilterPopup p(nullptr);
      p.SetField(Slice.SliceFields()->GetItemByName("Col"));
      Show(p);
    }
    {
      TpvxMeasurePopup p(nullptr);
      p.SetContainer(Slice.MeasuresContainer());
      Show(p);
    }
    {
      TpvxSliceFieldsPopup p(nullptr);
      p.SetSlice(&Slice);
      Show(p);
    }
  }
};

// Argument: the captions' length.
void BM_DropDownsWithCaption(benchmark::State& state) {
  static TCaptionBench shortCaptions(100), longCaptions(10 << 20);
  TCaptionBench& b = state.range(0) > 100 ? longCaptions : shortCaptions;
  for (auto _ : state) b.OpenDropDowns();
}

}  // namespace

BENCHMARK(BM_DropDownsWithCaption)->Arg(100)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupScrollAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupRepaintFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupHoverAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopupKeyDownAtTheEnd)->Unit(benchmark::kMicrosecond);
