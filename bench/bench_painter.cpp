// Painting a screen of cells through the painters onto an image, as a
// repaint of the pivot grid does: data cells (plain and gradient styles,
// right aligned, some too wide for their cell) and axis cells with expand
// buttons, in the standard and the themed paint style.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "platform/pvthemes.h"
#include "views/pvxpaintstyles.h"

namespace {

constexpr int kCols = 19, kRows = 56;  // 1900 x 1008 pixels of 100 x 18 cells

void Start() {
  static bool started = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
    return true;
  }();
  (void)started;
}

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kCols * kRows; ++i)
      v.push_back(i % 7 == 0 ? "1,234,567,890.12" : std::to_string(i * 37 % 100000) + ".50");
    return v;
  }();
  return t;
}

void PaintScreen(benchmark::State& state, TpvxPaintStyle AStyle, bool AAxis) {
  Start();
  ThemeServices()->SetThemesEnabled(true);
  auto painter = CreateGridPainter(AStyle);
  QImage img(kCols * 100, kRows * 18, QImage::Format_ARGB32_Premultiplied);
  TQtCanvas canvas(&img);
  TpvxCustomThemeStyle plain, gradient;
  plain.Update(0xFFFFFF, 0x1FFFFFFF, 0, tgdNone, false);
  gradient.Update(0xF0E0D0, 0xFFFFFF, 0x800000, tgdVertical, false);
  const auto& texts = Texts();
  TPoint tree, hier;
  const TpvxPropertiesOfCellAxis props{pca_Collapsed};
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const TRect cell(c * 100, r * 18, c * 100 + 100, r * 18 + 18);
        const std::string& t = texts[static_cast<size_t>(r * kCols + c)];
        if (AAxis)
          painter->DrawAxisCell(&canvas, cell, t, props, taLeftJustify, tsNormal, plain, 100, tree, hier, nullptr, -1,
                                true);
        else
          painter->DrawDataCell(&canvas, cell, t, taRightJustify, {}, (r + c) % 5 == 0 ? gradient : plain, 100, nullptr,
                                -1);
      }
    canvas.End();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

void BM_DataCellsStandard(benchmark::State& s) { PaintScreen(s, psStandard, false); }
void BM_DataCellsXP(benchmark::State& s) { PaintScreen(s, psXP, false); }
void BM_AxisCellsStandard(benchmark::State& s) { PaintScreen(s, psStandard, true); }
void BM_AxisCellsXP(benchmark::State& s) { PaintScreen(s, psXP, true); }

}  // namespace

BENCHMARK(BM_DataCellsStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataCellsXP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisCellsStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisCellsXP)->Unit(benchmark::kMillisecond);
