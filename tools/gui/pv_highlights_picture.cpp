// Renders the continuous highlight rules into PNG files, offscreen, so a
// person can look at them: every icon of the icon strip (as drawn and
// enlarged, with its index), the twenty icon sets in a row each, the
// samples of the four kinds, and pivot grids over the orders sample whose
// measures carry colour scales, data bars and icon sets (icons once at a
// larger scale).
//   pv_highlights_picture [folder]
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/native/pvnative.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxiconsets.h"
#include "views/pvxslicegrid.h"

namespace {

void Text(TCanvas& C, int32_t X, int32_t Y, const std::string& S, bool ABold = false, TColor AColor = clBlack) {
  C.Font() = TFont();
  C.Font().SetColor(AColor);
  if (ABold) C.Font().SetStyle(fsBold);
  C.Brush().Style = bsClear;
  C.TextOut(X, Y, S);
  C.Brush().Style = bsSolid;
}

// The 52 icons, 13 to a row: each as drawn at 16 pixels and four times
// enlarged pixel for pixel over a light check (so a transparent pixel
// shows), with its index.
bool IconSheet(const std::string& AFolder) {
  TImageList* images = pvxIconSetImages();
  const int32_t perRow = 13, cellW = 90, cellH = 96;
  TBitmap sheet(perRow * cellW + 20, 4 * cellH + 50);
  TCanvas& c = *sheet.Canvas();
  c.Brush().Color = clWhite;
  c.FillRect(TRect(0, 0, sheet.Width(), sheet.Height()));
  Text(c, 10, 8, "The 52 icons of the icon sets (as drawn, and 4 times)", true, clNavy);
  for (int32_t i = 0; i < images->Count(); ++i) {
    const int32_t x = 10 + (i % perRow) * cellW, y = 36 + (i / perRow) * cellH;
    Text(c, x, y, std::to_string(i), false, clGray);
    images->Draw(&c, x + 24, y + 2, i);
    const QImage& img = images->Image(i);
    for (int32_t yy = 0; yy < img.height(); ++yy)
      for (int32_t xx = 0; xx < img.width(); ++xx) {
        const QColor p = img.pixelColor(xx, yy);
        c.Brush().Color = p.alpha() > 0     ? RGBToColor(p.red(), p.green(), p.blue())
                          : ((xx + yy) % 2) ? TColor(0xE8E8E8)
                                            : TColor(0xFFFFFF);
        c.FillRect(Bounds(x + 4 + xx * 4, y + 22 + yy * 4, 4, 4));
      }
  }
  return pvxSavePicture(sheet, AFolder, "highlights_icons.png");
}

// The twenty icon sets, one a row, and a sample of each kind of rule.
bool SetsSheet(const std::string& AFolder) {
  TBitmap sheet(560, 20 * 22 + 250);
  TCanvas& c = *sheet.Canvas();
  c.Brush().Color = clWhite;
  c.FillRect(TRect(0, 0, sheet.Width(), sheet.Height()));
  Text(c, 10, 8, "The 20 icon sets, lowest values first", true, clNavy);
  const char* looks[20] = {"coloured arrows",
                           "grey arrows",
                           "flags",
                           "discs",
                           "traffic lights",
                           "diamond, triangle, disc",
                           "circled symbols",
                           "symbols",
                           "stars",
                           "triangles and dash",
                           "4 coloured arrows",
                           "4 grey arrows",
                           "dark grey to red",
                           "signal bars",
                           "black, red, yellow, green",
                           "5 coloured arrows",
                           "5 grey arrows",
                           "5 signal bars",
                           "quarter discs",
                           "squares"};
  for (int32_t s = 0; s < pvxBuiltInIconSetCount; ++s) {
    const int32_t y = 32 + s * 22;
    Text(c, 10, y + 3, std::to_string(s), false, clGray);
    TpvxContinuousHighlight::DrawIconSet(&c, TRect(30, y, 160, y + 20), s);
    Text(c, 160, y + 3, looks[s]);
  }
  const int32_t top = 32 + 20 * 22 + 10;
  Text(c, 10, top, "Samples of the four kinds", true, clNavy);
  TpvxContinuousHighlight rule;
  for (int32_t k = 0; k < 4; ++k) {
    const auto kind = static_cast<TpvxContinuousHighlightKind>(k);
    rule.SetKind(kind);
    const int32_t y = top + 26 + k * 44;
    rule.DrawExample(&c, TRect(30, y, 230, y + 34));
    Text(c, 250, y + 10, rule.AsString());
  }
  return pvxSavePicture(sheet, AFolder, "highlights_sets.png");
}

// Adds a measure to the slice and returns it.
TpvxMeasureField* AddMeasure(TpvxSlice& S, const char* AField, const char* AName, TpvxAgrFunc AFunc) {
  auto* m = S.MeasuresContainer();
  m->AddMeasure(S.SliceFields()->GetItemByName(AField), AName, AName, AFunc);
  return m->GetMeasure(m->GetCount() - 1);
}

TpvxContinuousHighlight* Rule(TpvxMeasureField* AMeasure, TpvxContinuousHighlightKind AKind) {
  auto* r = static_cast<TpvxContinuousHighlight*>(AMeasure->Highlights()->Add("TpvxContinuousHighlight"));
  r->SetKind(AKind);
  return r;
}

void YearsAcross(TpvxSlice& S) {
  TpvxSliceFields* f = S.SliceFields();
  for (int32_t i = 0; i < f->Count(); ++i)
    if (f->GetItem(i)->FieldName() == "Date") {
      S.XAxisContainer()->AddDimension(f->GetItem(i + 1));
      break;
    }
}

bool Paint(TpvxSliceGrid& AGrid, int32_t AWidth, int32_t AHeight, const std::string& AFolder,
           const std::string& AName) {
  AGrid.SetBounds(0, 0, AWidth, AHeight);
  TBitmap b(AWidth, AHeight);
  AGrid.PaintWindow(b.Canvas());
  return pvxSavePicture(b, AFolder, AName);
}

// One pivot with two measures and their rules: rows ARows (two levels),
// years across.
struct TPivot {
  TpvxSlice Slice;
  TpvxMeasureField* First = nullptr;
  TpvxMeasureField* Second = nullptr;
  TPivot(TpvxCube& ACube, const char* ARow1, const char* ARow2, const char* AField1, const char* AName1,
         TpvxAgrFunc AFunc1, const char* AField2, const char* AName2, TpvxAgrFunc AFunc2) {
    Slice.SetCube(&ACube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName(ARow1));
    Slice.YAxisContainer()->AddDimension(Slice.SliceFields()->GetItemByName(ARow2));
    YearsAcross(Slice);
    First = AddMeasure(Slice, AField1, AName1, AFunc1);
    Second = AddMeasure(Slice, AField2, AName2, AFunc2);
    Slice.MeasuresContainer()->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
  bool Paint(const std::string& AFolder, const std::string& AName, int32_t AScale = 100) {
    TpvxSliceGrid grid;
    grid.SetSlice(&Slice);
    if (AScale != 100) grid.SetScale(AScale);
    const bool ok = ::Paint(grid, 1620, 560, AFolder, AName);
    grid.SetSlice(nullptr);
    return ok;
  }
};

bool PivotSheets(const std::string& AFolder) {
  TpvxCube cube;
  if (!pvsample::OpenOrders(cube, 20000)) {
    std::fprintf(stderr, "cannot open the orders sample\n");
    return false;
  }
  bool ok = true;
  {
    // Colour scales over each country's years.
    TPivot p(cube, "Region", "Country", "Amount", "Amount (2 colours)", af_Sum, "Quantity", "Quantity (3 colours)",
             af_Sum);
    TpvxContinuousHighlight* two = Rule(p.First, chkTwoColorScale);
    two->SetMinValueColor(0x7B6BF8);  // soft red
    two->SetMaxValueColor(0x7BBE63);  // soft green
    TpvxContinuousHighlight* three = Rule(p.Second, chkThreeColorScale);
    three->SetMinValueColor(0x6B69F8);
    three->SetMidValueColor(0x84EBFF);
    three->SetMaxValueColor(0x7BBE63);
    ok = p.Paint(AFolder, "highlights_pivot_scales.png") && ok;
  }
  {
    // Data bars: a framed gradient bar, and a solid one on the totals too.
    TPivot p(cube, "Region", "Country", "Amount", "Amount (bar)", af_Sum, "Price", "Price (solid bar)", af_Avg);
    TpvxContinuousHighlight* bar = Rule(p.First, chkBarChart);
    bar->SetMinValueColor(0xE08A3C);
    bar->SetFrameColor(0xC06010);
    TpvxContinuousHighlight* solid = Rule(p.Second, chkBarChart);
    solid->SetMinValueColor(0x7BCB83);
    solid->SetGradientDraw(false);
    solid->SetFrameColor(clNone);
    solid->SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatTotals));
    ok = p.Paint(AFolder, "highlights_pivot_bars.png") && ok;
  }
  {
    // Icon sets over each category's products and years; at 150 % too.
    TPivot p(cube, "Category", "Product", "Amount", "Amount (arrows)", af_Sum, "Amount", "Orders (lights)", af_Count);
    Rule(p.First, chkIconSet)->SetIconSet(15);
    Rule(p.Second, chkIconSet)->SetIconSet(4);
    ok = p.Paint(AFolder, "highlights_pivot_icons.png") && ok;
    ok = p.Paint(AFolder, "highlights_pivot_icons_150.png", 150) && ok;
  }
  {
    // Stars, and signal bars without the cell's value.
    TPivot p(cube, "Category", "Product", "Quantity", "Quantity (stars)", af_Sum, "Discount", "Discount (bars only)",
             af_Avg);
    Rule(p.First, chkIconSet)->SetIconSet(8);
    TpvxContinuousHighlight* bars = Rule(p.Second, chkIconSet);
    bars->SetIconSet(17);
    bars->SetShowCellValue(false);
    ok = p.Paint(AFolder, "highlights_pivot_icons_more.png") && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  bool ok = IconSheet(folder);
  ok = SetsSheet(folder) && ok;
  ok = PivotSheets(folder) && ok;
  return ok ? 0 : 1;
}
