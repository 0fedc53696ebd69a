// Renders the chart view over the orders sample into PNG files, offscreen,
// so a person can look at the result: one picture per series kind, the
// three ways of taking the data from the slice, categories placed by
// number, two-level categories, marks, gaps of null values, and a chart
// whose settings the slice cannot answer; a chart of 3,000 series (more
// than the platform draws); lines, bars, points and areas over 7,500
// categories (more than the chart has pixels); pies over 20,000
// categories, one pie over them, and 400 pies of three; the chart under
// its toolbar (legend hidden and marks shown
// through the buttons, the style menu open).
//   pv_chart_picture [folder]
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/pvbitmap.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/gui/pv_picture.h"
#include "tools/samplegen.h"
#include "views/pvxcharttoolbar.h"
#include "views/pvxchartview.h"

namespace {

// Orders: region and country on the rows, the years on the columns; the
// sum of the amounts and of the quantities.
struct TOrders {
  TpvxCube Cube;
  TpvxSlice Slice;
  explicit TOrders(int32_t ARecords) {
    if (!pvsample::OpenOrders(Cube, ARecords)) std::fprintf(stderr, "the orders sample did not open\n");
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Country"));
    for (int32_t i = 0; i < f->Count(); ++i)
      if (f->GetItem(i)->FieldName() == "Date") {
        Slice.XAxisContainer()->AddDimension(f->GetItem(i + 1));
        break;
      }
    auto* m = Slice.MeasuresContainer();
    m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(f->GetItemByName("Quantity"), "quantity", "Quantity", af_Sum);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
};

// Row by Col of the matrix sample, the sum of the values: a series per
// row, more than the platform chart draws.
struct TMatrix {
  TpvxCube Cube;
  TpvxSlice Slice;
  TMatrix(int32_t ARows, int32_t ACols) {
    if (!pvsample::OpenMatrixCube(Cube, ARows, ACols)) std::fprintf(stderr, "the matrix sample did not open\n");
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Row"));
    Slice.XAxisContainer()->AddDimension(f->GetItemByName("Col"));
    Slice.MeasuresContainer()->AddMeasure(f->GetItemByName("Value"), "value", "Value", af_Sum);
    Slice.EndUpdate();
  }
};

struct TPicture {
  const char* Name;
  TpvxSeriesType Kind;
  TpvxTypeChartData Mode;
  TpvxAxisRegion SeriesAxis;
  int32_t SeriesCount;
  TpvxAxisRegion CategoriesAxis;
  int32_t CategoriesCount;
  int32_t Measure;
  TpvxMarksShowStyle Marks;
  TpvxAxisDataType BaseAxis;
  int32_t Width = 900;
  bool SkipNulls = false;
};

bool Render(TpvxSlice& ASlice, const TPicture& P, const std::string& AFolder) {
  TpvxChart chart;
  chart.SetBounds(0, 0, P.Width, 560);
  chart.BeginUpdate();
  chart.SetSlice(&ASlice);
  chart.SetpvSeriesType(P.Kind);
  chart.SetTypeChartData(P.Mode);
  chart.SetSeriesAxis(P.SeriesAxis);
  chart.SetSeriesFieldCount(P.SeriesCount);
  chart.SetCategoriesAxis(P.CategoriesAxis);
  chart.SetCategoriesFieldCount(P.CategoriesCount);
  chart.SetMeasureFieldIndex(P.Measure);
  chart.SetMarksShowStyle(P.Marks);
  chart.SetBaseAxisDataType(P.BaseAxis);
  chart.SetSkipNullPoints(P.SkipNulls);
  chart.SetActive(true);
  chart.EndUpdate();
  TBitmap b;
  chart.PaintTo(&b);
  const std::string path = AFolder + "/chart_" + P.Name + ".png";
  if (!b.SaveToFile(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %d series, title \"%s\"\n", path.c_str(), chart.SeriesCount(), chart.Title().c_str());
  return true;
}

// The chart under its toolbar: a line chart chosen through the style menu,
// marks on and the legend off through their buttons, then frozen; and the
// style menu as it opens.
bool RenderWithToolbar(TpvxSlice& ASlice, const std::string& AFolder) {
  TpvxChart chart;
  chart.SetBounds(0, 0, 900, 520);
  chart.SetSlice(&ASlice);
  chart.SetTypeChartData(tcd_ByAxisAxis);
  chart.SetSeriesAxis(ar_RowAxis);
  chart.SetCategoriesAxis(ar_ColAxis);
  chart.SetActive(true);
  TpvxChartToolBar bar;
  bar.SetChart(&chart);
  bar.SetBounds(0, 0, 900, 30);
  TToolButton* style = bar.ButtonOf(pvxToolbarItemClass<TpvxChartStyleToolbarItem>());
  TPopupMenu* menu = style->DropdownMenu;
  pvxSetMenuChooser([](TPopupMenu* M) { return M->Items()->Items(stTLineSeries); });
  style->Click();
  pvxSetMenuChooser(nullptr);
  bar.ButtonOf(pvxToolbarItemClass<TpvxMarksToolbarItem>())->Click();
  bar.ButtonOf(pvxToolbarItemClass<TpvxLegendToolbarItem>())->Click();
  bar.ButtonOf(pvxToolbarItemClass<TpvxFrozenToolbarItem>())->Click();
  TBitmap b(900, 550), tb, cb;
  bar.PaintTo(&tb);
  b.Canvas()->Draw(0, 0, &tb);
  chart.PaintTo(&cb);
  b.Canvas()->Draw(0, 30, &cb);
  bool ok = pvxSavePicture(b, AFolder, "chart_toolbar.png");
  if (menu->OnPopup) menu->OnPopup(menu);
  TBitmap mb;
  menu->PaintTo(&mb);
  ok = pvxSavePicture(mb, AFolder, "chart_toolbar_style_menu.png") && ok;
  std::printf("chart_toolbar.png: %d series, kind %d\n", chart.SeriesCount(), static_cast<int>(chart.pvSeriesType()));
  bar.SetChart(nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = pvxStartPicture(argc, argv);
  auto orders = std::make_unique<TOrders>(20000);
  const TPicture pictures[] = {
      // Regions by the two measures.
      {"bar", stTBarSeries, tcd_ByAxisMeasures, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssAlways, adtString},
      {"horizbar", stTHorizBarSeries, tcd_ByAxisMeasures, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString},
      // Regions over the years, the amount.
      {"line", stTLineSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString},
      {"point", stTPointSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString},
      {"area", stTAreaSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 1, ssNone, adtString},
      // The years placed by number.
      {"line_numeric", stTLineSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssAlways, adtNumeric},
      // The amount by region, as a pie.
      {"pie", stTPieSeries, tcd_ByAxisAxis, ar_ColAxis, 0, ar_RowAxis, 1, 0, ssAlways, adtString},
      // One series per year, the two measures as categories.
      {"bar_measures", stTBarSeries, tcd_ByMeasuresAxis, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString},
      // Countries within regions: two-level labels.
      {"bar_countries", stTBarSeries, tcd_ByAxisMeasures, ar_ColAxis, 1, ar_RowAxis, 2, 0, ssNone, adtString, 1800},
      // No third measure: nothing to show.
      {"invalid", stTBarSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 2, ssNone, adtString},
  };
  bool ok = true;
  for (const TPicture& p : pictures) ok = Render(orders->Slice, p, folder) && ok;
  ok = RenderWithToolbar(orders->Slice, folder) && ok;
  // So few orders that some region has none in some year: with nulls
  // skipped the lines break there, otherwise they drop to 0.
  auto few = std::make_unique<TOrders>(40);
  const TPicture sparse[] = {
      {"line_gaps", stTLineSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString, 900, true},
      {"line_zeros", stTLineSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString, 900, false},
  };
  for (const TPicture& p : sparse) ok = Render(few->Slice, p, folder) && ok;
  // Three thousand series: the first drawn, the foot says how many.
  auto matrix = std::make_unique<TMatrix>(3000, 5);
  ok = Render(matrix->Slice,
              {"line_many", stTLineSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString},
              folder) &&
       ok;
  // Three series over 7,500 categories (each record's row and its row
  // modulo three): every n-th category labelled.
  auto wide = std::make_unique<TMatrix>(7500, 3);
  ok = Render(wide->Slice,
              {"line_wide", stTLineSeries, tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString, 1200},
              folder) &&
       ok;
  // The same as bars, points and areas: more categories than pixels, each
  // column of pixels showing what its categories would.
  for (const auto& [name, kind] : {std::pair{"bar_wide", stTBarSeries}, std::pair{"point_wide", stTPointSeries},
                                   std::pair{"area_wide", stTAreaSeries}})
    ok = Render(wide->Slice, {name, kind, tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString, 1200},
                folder) &&
         ok;
  // A pie of each of six columns over 20,000 rows: the first pie's first
  // slices, up to the platform's bound; the foot says how many.
  auto tall = std::make_unique<TMatrix>(20000, 6);
  ok = Render(tall->Slice,
              {"pie_wide", stTPieSeries, tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString, 1200},
              folder) &&
       ok;
  // One pie over 20,000 rows: its first slices. A pie of each of 400 rows
  // over three columns: the pies that fit whole, and none cut.
  auto single = std::make_unique<TMatrix>(20000, 1);
  ok = Render(single->Slice,
              {"pie_single", stTPieSeries, tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, 0, ssNone, adtString, 1200},
              folder) &&
       ok;
  auto many = std::make_unique<TMatrix>(400, 3);
  ok = Render(many->Slice,
              {"pie_many", stTPieSeries, tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0, ssNone, adtString, 1200},
              folder) &&
       ok;
  return ok ? 0 : 1;
}
