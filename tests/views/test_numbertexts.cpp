// Numbers as people write them in what the pivot grid and the chart show
// of a measure without a display format (as a calculated measure has):
// the grid's cells on the recording canvas, the status band, the clipboard
// and the chart's marks. The truth is the decimal arithmetic of the amounts
// as typed: three times 27181.44 is 81544.32, although the double sum is
// 81544.31999999999 to its last digit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxformats.h"
#include "platform/pvbitmap.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_views.h"
#include "tests/pv_numbers.h"
#include "tests/slice/support_slice.h"
#include "views/pvxchartview.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicestatus.h"

namespace {

// The amounts of each region, and the decimal sum of each as people write it.
struct TRegionSum {
  const char* Region;
  std::vector<double> Amounts;
  const char* Text;
};

const TRegionSum kRegions[] = {
    {"East", {0.1, 0.2}, "0.3"},  // 0.30000000000000004 as a double
    {"North", {27181.44, 27181.44, 27181.44}, "81544.32"},
    {"South", {12419.77}, "12419.77"},  // 12419.76953125 in single precision
};
constexpr const char* kGrandTotal = "93964.39";

class NumberTexts : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    FormatSettings() = TFormatSettings::Invariant();
    std::vector<std::vector<Variant>> rows;
    for (const TRegionSum& r : kRegions)
      for (double a : r.Amounts) rows.push_back({Variant(r.Region), Variant(a)});
    OpenTestCube(Cube, {{"Region", pvdt_String}, {"Amount", pvdt_Double}}, rows);
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    TpvxMeasuresContainer* m = Slice.MeasuresContainer();
    m->AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum", af_Sum);
    // No display format: the plain conversion, as a calculated measure has.
    TpvxFormat plain;
    m->GetMeasure(0)->SetDisplayFormat(&plain);
    m->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    Grid = std::make_unique<TpvxSliceGrid>();
    Grid->SetBounds(0, 0, 600, 300);
    Grid->SetSlice(&Slice);
  }
  void TearDown() override {
    Grid.reset();
    FormatSettings() = Saved;
    ViewsTest::TearDown();
  }
  std::vector<std::string> PaintedRuns() {
    TRecordingCanvas c(Grid->Width(), Grid->Height());
    Grid->PaintWindow(&c);
    return Runs(c);
  }

  TFormatSettings Saved = FormatSettings();
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxSliceGrid> Grid;
};

bool Has(const std::vector<std::string>& ATexts, const std::string& AText) {
  for (const std::string& t : ATexts)
    if (t == AText) return true;
  return false;
}

}  // namespace

TEST_F(NumberTexts, GridCellsShowTheDecimalSums) {
  ASSERT_EQ(Slice.GetRowCount(), 4);
  const std::vector<std::string> runs = PaintedRuns();
  for (const TRegionSum& r : kRegions) EXPECT_TRUE(Has(runs, r.Text)) << r.Text << " among the painted texts";
  EXPECT_TRUE(Has(runs, kGrandTotal));
  for (const std::string& t : runs) EXPECT_LE(pvtest::MostSignificantDigits(t), 15) << t;
  // The same under a decimal comma.
  FormatSettings().DecimalSeparator = ',';
  Grid->Invalidate();
  EXPECT_TRUE(Has(PaintedRuns(), "81544,32"));
}

TEST_F(NumberTexts, TheClipboardCarriesTheCellsAsShown) {
  TpvxSliceDataZone* d = Grid->DataZone();
  d->SelectCell(0, 0, false);
  uint16_t k = VK_DOWN;
  for (int i = 0; i < 3; ++i) d->KeyDown(k, ssShift);
  const std::string text = Grid->GetClipboardText();
  for (const TRegionSum& r : kRegions) EXPECT_NE(text.find(r.Text), std::string::npos) << text;
  EXPECT_NE(text.find(kGrandTotal), std::string::npos) << text;
  EXPECT_LE(pvtest::MostSignificantDigits(text), 15) << text;
}

TEST_F(NumberTexts, TheStatusBandAddsTheSelectedCells) {
  TpvxSliceDataZone* d = Grid->DataZone();
  // The three regions, below the grand total.
  d->SelectCell(0, 1, false);
  uint16_t k = VK_DOWN;
  for (int i = 0; i < 2; ++i) d->KeyDown(k, ssShift);
  std::vector<std::string> band;
  for (const std::string& t : PaintedRuns())
    if (t.rfind("Sum:", 0) == 0 || t.rfind("Count:", 0) == 0 || t.rfind("Average:", 0) == 0) band.push_back(t);
  // 93964.39 / 3 = 31321.4633..., in the band's two decimals.
  const std::vector<std::string> want = {"Sum: 93964.39", "Count: 3", "Average: 31321.46"};
  EXPECT_EQ(band, want);
}

TEST_F(NumberTexts, ChartMarksShowTheDecimalSums) {
  TpvxChart chart;
  chart.SetSlice(&Slice);
  chart.SetActive(true);
  chart.SetMarksShowStyle(ssAlways);
  ASSERT_EQ(chart.SeriesCount(), 1);
  TChartSeries* s = chart.Series(0);
  ASSERT_EQ(s->Count(), 3);
  const struct {
    TSeriesMarksStyle Style;
    std::vector<std::string> Texts;
  } cases[] = {
      {smsValue, {"0.3", "81544.32", "12419.77"}},
      {smsLabelValue, {"East 0.3", "North 81544.32", "South 12419.77"}},
      {smsPercentTotal, {"0.00% of 93964.39", "86.78% of 93964.39", "13.22% of 93964.39"}},
  };
  for (const auto& c : cases) {
    chart.SetAllSeriesMarksStyle(c.Style);
    for (int32_t i = 0; i < s->Count(); ++i) EXPECT_EQ(s->MarkText(i), c.Texts[static_cast<size_t>(i)]);
  }
  // What the chart draws: the marks of the value style.
  chart.SetAllSeriesMarksStyle(smsValue);
  chart.SetBounds(0, 0, 500, 400);
  TBitmap picture;
  chart.PaintTo(&picture);
  TRecordingCanvas rc(500, 400);
  chart.DrawMarks(&rc);
  std::vector<std::string> drawn;
  for (const TCanvasCall* call : rc.Find("DrawText")) drawn.push_back(call->Text);
  for (const TRegionSum& r : kRegions) EXPECT_TRUE(Has(drawn, r.Text)) << r.Text;
  for (const std::string& t : drawn) EXPECT_LE(pvtest::MostSignificantDigits(t), 15) << t;
}
