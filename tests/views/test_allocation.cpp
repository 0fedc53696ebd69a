// The painter is called for every visible cell on every repaint: drawing a
// cell must not allocate. Counted with a global operator new over a canvas
// that measures with fixed metrics and draws nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "support_views.h"
#include "views/pvxpaintstyles.h"

namespace {

// Off except around the measured code, so that setup and the test framework are not counted.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

}  // namespace

// Replaces the global operator for the whole test program, not just this file. The default array
// form calls it too, so vectors, strings and arrays are all seen.
void* operator new(std::size_t ASize) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(ASize != 0 ? ASize : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
// Both delete forms must use free, since the memory came from malloc.
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

// The overrides hold no buffers and only count calls, so an allocation seen while painting comes
// from the painter or from TCanvas itself.
class TNullCanvas : public TCanvas {
public:
  using TCanvas::Polygon;
  using TCanvas::Rectangle;
  TRect DeviceRect() const override { return TRect(0, 0, 2000, 2000); }
  void Rectangle(const TRect&) override { ++Painted; }
  void Ellipse(const TRect&) override { ++Painted; }
  void Polygon(const TPoint*, int32_t) override { ++Painted; }
  void Draw(int32_t, int32_t, TBitmap*) override { ++Painted; }
  void StretchDraw(const TRect&, TBitmap*, bool) override { ++Painted; }
  void CopyRect(const TRect&, TBitmap*, const TRect&) override { ++Painted; }
  void DrawFocusRect(const TRect&) override { ++Painted; }
  void InvertRect(const TRect&) override { ++Painted; }
  int Painted = 0;

protected:
  // Seven units for each character whatever the font: a run of 10 measures 70. Layout is therefore
  // the same on every machine.
  int32_t MeasureRun(const char16_t*, int32_t Len) override { return Len * 7; }
  int32_t FontLineHeight() override { return 16; }
  void PaintRun(int32_t, int32_t, const char16_t*, int32_t) override { ++Painted; }
  void FillSolid(const TRect&, TColor) override { ++Painted; }
  void BeginTextClip(const TRect&) override {}
  void EndTextClip() override {}
  void ApplyClip() override {}
  void ApplyWindowOrg() override {}
  void GradientRect(const TRect&, TColor, TColor, bool) override { ++Painted; }
  void GradientTriangle(const TTriVertex&, const TTriVertex&, const TTriVertex&) override { ++Painted; }
};

class Allocation : public ViewsTest {};

TEST_F(Allocation, TheCounterSeesAllocations) {
  gAllocations = 0;
  gCounting = true;
  // The volatile pointer keeps the compiler from removing the new and delete pair. A hundred
  // characters do not fit a string's inline buffer, which forces the second allocation.
  auto* volatile p = new std::string(100, 'x');
  gCounting = false;
  delete p;
  EXPECT_GE(gAllocations.load(), 2);  // the object and its characters
}

TEST_F(Allocation, PaintingCellsAllocatesNothing) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  TTestStyle plain(clWhite, clBlack);
  TTestStyle gradient(clBtnFace, clNavy, clWhite, tgdCenter);
  gradient.FontRef().SetName("Liberation Sans");
  gradient.FontRef().SetStyle(fsBold);
  std::vector<std::string> texts;
  // Long enough that a copy of a text would have to allocate, and each holds a tab. They are built
  // before counting starts.
  for (int i = 0; i < 50; ++i) texts.push_back("Value number " + std::to_string(i * 7919) + "\tand a long tail");

  // Two theme settings by four paint styles give eight rounds, each with a fresh painter and
  // canvas.
  for (bool themes : {false, true}) {
    for (TpvxPaintStyle ps : {psDefault, psStandard, psFlat, psXP}) {
      SetThemes(themes);
      auto painter = CreateGridPainter(ps);
      TNullCanvas canvas;
      TPoint tree, hier;
      const TpvxPropertiesOfCellAxis props{pca_Collapsed, pca_HExpanded, pca_Sort};
      // One pass draws 150 cells, three for each text. The index varies the input: even rows use
      // the gradient style, i % 3 walks through the alignments, and every fourth row passes 150
      // instead of 100.
      auto paint = [&] {
        for (size_t i = 0; i < texts.size(); ++i) {
          const auto y = static_cast<int32_t>(i) * 18;
          const TpvxCustomThemeStyle& st = i % 2 ? plain : gradient;
          painter->DrawDataCell(&canvas, TRect(100, y, 180, y + 18), texts[i], static_cast<TAlignment>(i % 3),
                                TpvxThemeCellStates{tcsFocused}, st, i % 4 ? 100 : 150, &il, 0);
          painter->DrawAxisCell(&canvas, TRect(0, y, 100, y + 36), texts[i], props, taLeftJustify, tsNormal, st, 100,
                                tree, hier, &il, 0, true);
          painter->DrawHeaderCell(&canvas, TRect(0, y, 100, y + 18), texts[i], tsHot, st, &il, 0);
        }
      };
      paint();  // the canvas's buffers grow to their size once
      gAllocations = 0;
      gCounting = true;
      paint();
      gCounting = false;
      EXPECT_EQ(gAllocations.load(), 0) << "paint style " << ps << (themes ? " themed" : " plain");
      // Without this check a painter that drew nothing would pass the zero count.
      EXPECT_GT(canvas.Painted, 0);
    }
  }
}

}  // namespace
