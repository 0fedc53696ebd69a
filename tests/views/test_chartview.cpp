// The chart view: the series, points and labels it builds from the chart
// data of each mode (fed by hand and by a real slice), null and text
// values, categories placed by number, colours, the rebuild on slice
// changes, freezing and updating; the chart document (XML and the older
// byte form), template files and dialogs.
#include <gtest/gtest.h>

#include <QChart>
#include <QPieSeries>
#include <QPieSlice>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "platform/native/pvnative.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxchartsmanager.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_orders.h"
#include "support_views.h"
#include "tests/pv_address_limit.h"
#include "tests/pv_readers.h"
#include "tools/samplegen.h"
#include "views/pvxchartview.h"

namespace {

using TTexts = std::vector<std::string>;
using TValues = std::vector<Variant>;

class ChartTest : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    Chart = std::make_unique<TpvxChart>();
  }
  void TearDown() override {
    Chart.reset();
    ViewsTest::TearDown();
  }
  void Feed(TpvxTypeChartData AType, const TTexts& AData1, const TTexts& AData2, const TValues& AValues,
            int32_t ASerIndex = -1) {
    Chart->DoChartData(nullptr, AType, AData1, AData2, AValues, ASerIndex);
  }
  // Lays ASlice out over the matrix sample: Row on the rows, Col on the
  // columns where AColumns, and the Sum of Value.
  static void MatrixLayout(TpvxSlice& ASlice, TpvxCube& ACube, bool AColumns) {
    ASlice.SetCube(&ACube);
    TpvxSliceFields* f = ASlice.SliceFields();
    ASlice.BeginUpdate();
    ASlice.YAxisContainer()->AddDimension(f->GetItemByName("Row"));
    if (AColumns) ASlice.XAxisContainer()->AddDimension(f->GetItemByName("Col"));
    ASlice.MeasuresContainer()->AddMeasure(f->GetItemByName("Value"), "value", "Value", af_Sum);
    ASlice.EndUpdate();
  }
  // Points of series AIndex as "label:x:y" ("nan" for a gap).
  std::vector<std::string> Points(int32_t AIndex) {
    std::vector<std::string> out;
    TChartSeries* s = Chart->Series(AIndex);
    for (int32_t i = 0; i < s->Count(); ++i) {
      const TChartPoint& p = s->Point(i);
      auto num = [](double d) {
        if (std::isnan(d)) return std::string("nan");
        char b[32];
        std::snprintf(b, sizeof b, "%g", d);
        return std::string(b);
      };
      out.push_back(p.Label + ":" + num(p.X) + ":" + num(p.Y));
    }
    return out;
  }
  std::unique_ptr<TpvxChart> Chart;
};

}  // namespace

// ------------------------------------------------------------ the model

TEST_F(ChartTest, CategoriesFromAnAxisGiveOneSeriesPerMeasure) {
  Feed(tcd_ByAxisMeasures, {"East"}, {"Sum", "Count"}, {Variant(10.5), Variant(3)});
  Feed(tcd_ByAxisMeasures, {"North", "Oslo"}, {"Sum", "Count"}, {Variant(7), Variant(2)});
  ASSERT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Chart->Series(0)->Title(), "Sum");
  EXPECT_EQ(Chart->Series(1)->Title(), "Count");
  EXPECT_EQ(Points(0), (std::vector<std::string>{"East:1:10.5", "North, Oslo:2:7"}));
  EXPECT_EQ(Points(1), (std::vector<std::string>{"East:1:3", "North, Oslo:2:2"}));
  EXPECT_EQ(Chart->Series(0)->SeriesColor(), clRed);
  EXPECT_EQ(Chart->Series(1)->SeriesColor(), clGreen);
  EXPECT_EQ(Chart->Series(0)->Point(0).Color, clDefault);
  EXPECT_TRUE(dynamic_cast<TBarSeries*>(Chart->Series(0)) != nullptr);
}

TEST_F(ChartTest, CategoriesFromTheMeasuresGiveOneSeriesPerCall) {
  Feed(tcd_ByMeasuresAxis, {"Sum", "Count"}, {"2004", "Q1"}, {Variant(5), Variant(1)});
  Feed(tcd_ByMeasuresAxis, {"Sum", "Count"}, {"2005"}, {Variant(8), Variant(2)});
  ASSERT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Chart->Series(0)->Title(), "2004, Q1");
  EXPECT_EQ(Chart->Series(1)->Title(), "2005");
  EXPECT_EQ(Points(0), (std::vector<std::string>{"Sum:1:5", "Count:2:1"}));
  EXPECT_EQ(Points(1), (std::vector<std::string>{"Sum:1:8", "Count:2:2"}));
}

TEST_F(ChartTest, TwoAxesAnnounceTheSeriesThenFillThemByNumber) {
  Feed(tcd_ByAxisAxis, {""}, {"Coffee"}, {Variant()});
  Feed(tcd_ByAxisAxis, {""}, {"Tea", "Green"}, {Variant()});
  Feed(tcd_ByAxisAxis, {"East"}, {}, {Variant(1)}, 0);
  Feed(tcd_ByAxisAxis, {"East"}, {}, {Variant(2)}, 1);
  Feed(tcd_ByAxisAxis, {"West"}, {}, {Variant(3)}, 1);
  Feed(tcd_ByAxisAxis, {"West"}, {}, {Variant(4)}, 7);  // no such series: dropped
  ASSERT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Chart->Series(1)->Title(), "Tea, Green");
  EXPECT_EQ(Points(0), (std::vector<std::string>{"East:1:1"}));
  EXPECT_EQ(Points(1), (std::vector<std::string>{"East:1:2", "West:2:3"}));
}

TEST_F(ChartTest, TextValuesCountZeroAndNullsFollowSkipNullPoints) {
  const TValues values = {Variant(4), Variant(std::string("n/a")), Null(), Variant(), Variant(6)};
  Feed(tcd_ByMeasuresAxis, {"a", "b", "c", "d", "e"}, {"S"}, values);
  EXPECT_EQ(Points(0), (std::vector<std::string>{"a:1:4", "b:2:0", "c:3:0", "d:4:0", "e:5:6"}));

  Chart->SetpvSeriesType(stTLineSeries);
  Chart->SetSkipNullPoints(true);
  Feed(tcd_ByMeasuresAxis, {"a", "b", "c", "d", "e"}, {"S"}, values);
  // A gap keeps its category's place, so "e" stays fifth.
  EXPECT_EQ(Points(0), (std::vector<std::string>{"a:1:4", "b:2:0", "c:3:nan", "d:4:nan", "e:5:6"}));
  EXPECT_TRUE(Chart->Series(0)->PointerVisible()) << "a line series shows its markers when nulls are skipped";

  // On a numeric category a null is drawn at 0.
  Chart->SetBaseAxisDataType(adtNumeric);
  Feed(tcd_ByAxisMeasures, {"2004"}, {"S"}, {Null()});
  EXPECT_EQ(Points(0), (std::vector<std::string>{"2004:2004:0"}));
}

TEST_F(ChartTest, NumericCategoriesFallBackToCallOrderFromTheFirstText) {
  Chart->SetBaseAxisDataType(adtNumeric);
  for (const char* c : {"2004", "2005", "x", "2010"}) Feed(tcd_ByAxisMeasures, {c}, {"S"}, {Variant(1)});
  EXPECT_EQ(Points(0), (std::vector<std::string>{"2004:2004:1", "2005:2005:1", "x:2006:1", "2010:2007:1"}));
  EXPECT_EQ(Chart->RealBaseAxisDataType(), adtString);

  // Several levels are never placed by number.
  Chart->FullUpdate();  // a new build starts from the setting again
  EXPECT_EQ(Chart->RealBaseAxisDataType(), adtNumeric);
  Feed(tcd_ByAxisMeasures, {"2004", "1"}, {"S"}, {Variant(1)});
  EXPECT_EQ(Points(0), (std::vector<std::string>{"2004, 1:1:1"}));
}

TEST_F(ChartTest, DateCategoriesArePlacedByTheirDateNumber) {
  Chart->SetBaseAxisDataType(adtDateTime);
  const TDateTime d1 = EncodeDate(2024, 3, 1), d2 = EncodeDate(2024, 3, 9);
  Feed(tcd_ByMeasuresAxis, {DateTimeToStr(d1), DateTimeToStr(d2)}, {"S"}, {Variant(1), Variant(2)});
  ASSERT_EQ(Chart->Series(0)->Count(), 2);
  EXPECT_DOUBLE_EQ(Chart->Series(0)->Point(0).X, d1);
  EXPECT_DOUBLE_EQ(Chart->Series(0)->Point(1).X, d2);
  EXPECT_EQ(Chart->Series(0)->Point(1).Label, DateTimeToStr(d2));
  EXPECT_EQ(Chart->RealBaseAxisDataType(), adtDateTime);
}

TEST_F(ChartTest, HorizontalBarsTakeTheirCategoriesInCallOrder) {
  Chart->SetpvSeriesType(stTHorizBarSeries);
  Feed(tcd_ByAxisMeasures, {"East"}, {"S"}, {Variant(9)});
  Feed(tcd_ByAxisMeasures, {"West"}, {"S"}, {Variant(-2)});
  ASSERT_TRUE(dynamic_cast<THorizBarSeries*>(Chart->Series(0)) != nullptr);
  EXPECT_EQ(Chart->Series(0)->Kind(), skHorizBar);
  EXPECT_EQ(Points(0), (std::vector<std::string>{"East:1:9", "West:2:-2"}));
  EXPECT_EQ(Chart->SeriesType(), &THorizBarSeriesClass);

  // Placed by number, the category still gives the bar's place and the
  // value its length, as with text categories.
  Chart->SetBaseAxisDataType(adtNumeric);
  Feed(tcd_ByAxisMeasures, {"2004"}, {"S"}, {Variant(9)});
  EXPECT_EQ(Points(0), (std::vector<std::string>{"2004:2004:9"}));
}

TEST_F(ChartTest, SeriesColoursBeyondTheTableAreFixedPerNumber) {
  TTexts names;
  for (int i = 0; i < 30; ++i) names.push_back("m" + std::to_string(i));
  Feed(tcd_ByAxisMeasures, {"c"}, names, TValues(30, Variant(1)));
  ASSERT_EQ(Chart->SeriesCount(), 30);
  EXPECT_EQ(Chart->Series(16)->SeriesColor(), static_cast<TColor>(0xC0DCC0));
  EXPECT_EQ(Chart->Series(19)->SeriesColor(), static_cast<TColor>(0xA4A0A0));
  std::set<TColor> seen;
  for (int i = 0; i < 30; ++i) {
    TColor c = Chart->Series(i)->SeriesColor();
    EXPECT_EQ(c, pvxChartSeriesColor(i));
    EXPECT_LE(c, static_cast<TColor>(0xFFFFFF));
    if (i >= 20) {
      EXPECT_TRUE(seen.insert(c).second) << i;
    }
  }
  EXPECT_EQ(pvxChartSeriesColor(20), pvxChartSeriesColor(20));
}

TEST_F(ChartTest, SeriesClassTableAndTheSeriesEvents) {
  const char* names[] = {"TBarSeries", "TLineSeries", "TPointSeries", "TAreaSeries", "TPieSeries", "THorizBarSeries"};
  for (int i = 0; i < 6; ++i) {
    auto t = static_cast<TpvxSeriesType>(i);
    EXPECT_STREQ(pvxChartSeries(t)->ClassName, names[i]);
    EXPECT_EQ(pvxGetSeriesTypeBySeriesClass(pvxChartSeries(t)), t);
    EXPECT_EQ(pvxFindSeriesClass(names[i]), pvxChartSeries(t));
  }
  EXPECT_EQ(pvxFindSeriesClass("tlineseries"), &TLineSeriesClass) << "class names match without case";
  EXPECT_EQ(pvxFindSeriesClass("TBubbleSeries"), nullptr);
  static const TpvxSeriesClassInfo custom{"TMySeries", true, TLineSeriesClass.Create};
  EXPECT_EQ(pvxGetSeriesTypeBySeriesClass(&custom), stTBarSeries);

  // The event may change the class of one series; each new one is reported.
  std::vector<std::string> created;
  Chart->OnGetSeriesClass = [](TpvxCustomChart*, int32_t AIndex, const std::string&, TpvxSeriesClass& AClass) {
    if (AIndex == 1) AClass = &TAreaSeriesClass;
  };
  Chart->OnSeriesCreated = [&](TpvxCustomChart*, TChartSeries* S) { created.push_back(S->Title()); };
  Chart->SetMarksShowStyle(ssAlways);
  Chart->SetAllSeriesMarksStyle(smsValue);
  Feed(tcd_ByAxisMeasures, {"c"}, {"A", "B"}, {Variant(1), Variant(2)});
  EXPECT_EQ(created, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Chart->Series(0)->Kind(), skBar);
  EXPECT_EQ(Chart->Series(1)->Kind(), skArea);
  EXPECT_TRUE(Chart->Series(1)->MarksVisible());
  EXPECT_EQ(Chart->Series(1)->MarksStyle(), smsValue);
  // Marks settings reach the series there are, without a rebuild.
  Chart->SetMarksShowStyle(ssNone);
  Chart->SetAllSeriesMarksStyle(smsLabel);
  EXPECT_FALSE(Chart->Series(0)->MarksVisible());
  EXPECT_EQ(Chart->Series(0)->MarksStyle(), smsLabel);
  EXPECT_EQ(Chart->SeriesCount(), 2);
}

TEST_F(ChartTest, LegendMenuSetsAndChecksTheLegendPosition) {
  TPopupMenu* m = Chart->LegendMenu();
  ASSERT_EQ(m->Items()->Count(), 4);
  EXPECT_EQ(m->Items()->Items(2)->Caption(), "Top");
  m->Items()->Items(3)->Click();
  EXPECT_EQ(Chart->LegendAlignment(), laBottom);
  m->OnPopup(m);
  EXPECT_TRUE(m->Items()->Items(3)->Checked());
  EXPECT_FALSE(m->Items()->Items(1)->Checked());
}

// ------------------------------------------------------------ with a slice

namespace {

// Orders by region (rows) and year (columns); sum of amounts and of
// quantities.
struct TOrdersSlice {
  TpvxCube Cube;
  TpvxSlice Slice;
  TOrdersSlice() { SetUpOrdersByRegionAndYear(Cube, Slice, 1500, {"Amount", "Quantity"}); }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
};

class ChartSliceTest : public ChartTest {
protected:
  void SetUp() override {
    ChartTest::SetUp();
    Orders = std::make_unique<TOrdersSlice>();
  }
  void TearDown() override {
    Chart.reset();
    Orders.reset();
    ChartTest::TearDown();
  }
  double SumY(int32_t ASeries) {
    double s = 0;
    for (int32_t i = 0; i < Chart->Series(ASeries)->Count(); ++i) s += Chart->Series(ASeries)->Point(i).Y;
    return s;
  }
  std::unique_ptr<TOrdersSlice> Orders;
};

}  // namespace

TEST_F(ChartSliceTest, EachModeBuildsFromTheSlice) {
  int filled = 0;
  Chart->OnChartFilled = [&](TpvxCustomChart*) { ++filled; };
  Chart->SetSlice(&Orders->Slice);
  EXPECT_EQ(Chart->SeriesCount(), 0) << "inactive";
  EXPECT_EQ(Chart->Title(), "");
  Chart->SetActive(true);
  EXPECT_EQ(filled, 1);

  // Regions as categories, one series per measure.
  ASSERT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Chart->Series(0)->Title(), "Amount");
  EXPECT_EQ(Chart->Series(1)->Title(), "Quantity");
  const int32_t regions = Chart->Series(0)->Count();
  EXPECT_GT(regions, 1);
  EXPECT_EQ(Chart->Title(), "");

  // The measures as categories, one series for the grand total: the
  // regions add up to it.
  Chart->SetTypeChartData(tcd_ByMeasuresAxis);
  Chart->SetSeriesFieldCount(0);
  ASSERT_EQ(Chart->SeriesCount(), 1);
  EXPECT_EQ(Chart->Series(0)->Title(), "Total");
  EXPECT_EQ(Points(0).size(), 2u);
  EXPECT_EQ(Chart->Series(0)->Point(0).Label, "Amount");
  const double total = Chart->Series(0)->Point(0).Y;
  Chart->SetTypeChartData(tcd_ByAxisMeasures);
  EXPECT_NEAR(SumY(0), total, 1e-6 * std::fabs(total));

  // Years as series, regions as categories, the second measure; titled
  // with it.
  Chart->BeginUpdate();
  Chart->SetTypeChartData(tcd_ByAxisAxis);
  Chart->SetSeriesAxis(ar_ColAxis);
  Chart->SetSeriesFieldCount(1);
  Chart->SetCategoriesAxis(ar_RowAxis);
  Chart->SetCategoriesFieldCount(1);
  Chart->SetMeasureFieldIndex(1);
  Chart->EndUpdate();
  EXPECT_GT(Chart->SeriesCount(), 1);
  EXPECT_EQ(Chart->Title(), "Quantity");
  // The title names the measure shown: the index counts visible measures.
  Orders->M().GetMeasure(0)->SetVisible(false);
  Chart->SetMeasureFieldIndex(0);
  EXPECT_EQ(Chart->Title(), "Quantity");
  Orders->M().GetMeasure(0)->SetVisible(true);
  for (int32_t i = 0; i < Chart->SeriesCount(); ++i) EXPECT_EQ(Chart->Series(i)->Count(), regions);

  // Two levels of categories: labels joined with ", ".
  Chart->SetCategoriesFieldCount(2);
  EXPECT_NE(Chart->Series(0)->Point(0).Label.find(", "), std::string::npos);
}

// Thousands of text categories (a field of 3,000 values on the rows of
// the matrix sample, whose row r holds the value r) are numbered 1, 2, 3...
// in the slice's order, each named by its member and holding its value.
TEST_F(ChartTest, ThousandsOfTextCategoriesAreNumberedInOrder) {
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, 3000, 3));
  TpvxSlice slice;
  MatrixLayout(slice, cube, false);
  Chart->SetSlice(&slice);
  Chart->SetActive(true);
  ASSERT_EQ(Chart->SeriesCount(), 1);
  const TChartSeries* s = Chart->Series(0);
  ASSERT_EQ(s->Count(), 3000);
  std::set<std::string> names;
  for (int32_t i = 0; i < s->Count(); ++i) {
    const TChartPoint& p = s->Point(i);
    ASSERT_EQ(p.X, i + 1);
    ASSERT_EQ(std::to_string(static_cast<int64_t>(p.Y)), p.Label) << "point " << i;
    names.insert(p.Label);
  }
  EXPECT_EQ(names.size(), 3000u);
  EXPECT_EQ(s->MaxXValue(), 3000);
  Chart->SetSlice(nullptr);
}

// A pie of each of the six columns over 20,000 rows: the platform draws
// at most cChartSeriesMax slices, so the first pie shows its first rows
// and the foot says so. Row r holds the one record of value r, in column
// r mod 6; another column's point of that row is an empty cell (0).
TEST_F(ChartTest, PiesOverTwentyThousandRowsShowTheFirstSlices) {
  constexpr int32_t kRows = 20000, kCols = 6;
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, kRows, kCols));
  TpvxSlice slice;
  MatrixLayout(slice, cube, true);
  Chart->SetBounds(0, 0, 900, 560);
  Chart->SetpvSeriesType(stTPieSeries);
  Chart->SetTypeChartData(tcd_ByAxisAxis);
  Chart->SetSeriesAxis(ar_ColAxis);
  Chart->SetCategoriesAxis(ar_RowAxis);
  Chart->SetSlice(&slice);
  Chart->SetActive(true);
  ASSERT_EQ(Chart->SeriesCount(), kCols);
  const std::string note = "Shown: 1 of 6 pies, " + std::to_string(cChartSeriesMax) + " of 120000 slices";
  EXPECT_EQ(Chart->ShownNote(), note);
  auto* pie = qobject_cast<QPieSeries*>(pvxQt(Chart->NativeChart())->series().value(0));
  ASSERT_NE(pie, nullptr);
  ASSERT_EQ(pie->count(), cChartSeriesMax);
  for (int32_t r = 0; r < cChartSeriesMax; ++r) {
    ASSERT_EQ(pie->slices()[r]->label().toStdString(), std::to_string(r));
    ASSERT_EQ(pie->slices()[r]->value(), r % kCols == 0 ? r : 0) << r;
  }
  TRecordingCanvas rc(900, 560);
  Chart->DrawMarks(&rc);
  ASSERT_FALSE(rc.Find("DrawText").empty());
  EXPECT_EQ(rc.Find("DrawText").back()->Text, note);
  Chart->SetSlice(nullptr);
}

// A change of the slice that leaves the chart's points as they were (the
// column field taken off: the categories hold the columns' grand totals
// either way) keeps the chart shown, its marks where they stood; a change
// of the values (the measure's function) shows the new ones. Row r of the
// matrix sample is one record of value r.
TEST_F(ChartTest, ASliceChangeThatLeavesThePointsKeepsTheChartShown) {
  constexpr int kRows = 40;
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, kRows, 4));
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxSliceFields* f = slice.SliceFields();
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(f->GetItemByName("Row"));
  slice.XAxisContainer()->AddDimension(f->GetItemByName("Col"));
  TpvxMeasuresContainer* m = slice.MeasuresContainer();
  m->AddMeasure(f->GetItemByName("Value"), "value", "Value", af_Sum);
  m->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  Chart->SetBounds(0, 0, 600, 400);
  Chart->SetMarksShowStyle(ssAlways);
  Chart->SetSlice(&slice);
  Chart->SetActive(true);
  // The marks' texts over the chart shown, with where they stand or sorted
  // alone.
  auto marks = [&](bool APlaces) {
    Chart->NativeChart();
    TRecordingCanvas rc(600, 400);
    Chart->DrawMarks(&rc);
    std::vector<std::string> out;
    for (const TCanvasCall* c : rc.Find("DrawText"))
      out.push_back(APlaces ? c->Text + " at " + std::to_string(c->Rect.Left) + "," + std::to_string(c->Rect.Top)
                            : c->Text);
    if (!APlaces) std::sort(out.begin(), out.end());
    return out;
  };
  // Each row's mark, measured then drawn: its member and its value.
  auto expected = [&](bool ACount) {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r)
      for (int twice = 0; twice < 2; ++twice) out.push_back(std::to_string(r) + " " + std::to_string(ACount ? 1 : r));
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(Chart->SeriesCount(), 1);
  EXPECT_EQ(marks(false), expected(false));
  TNativeChart* shown = Chart->NativeChart();
  const std::vector<std::string> before = marks(true);

  slice.XAxisContainer()->RemoveField(f->GetItemByName("Col"));
  ASSERT_EQ(slice.XAxisContainer()->GetLevelCount(), 0);
  EXPECT_EQ(Chart->NativeChart(), shown) << "the same points: the chart stays";
  EXPECT_EQ(marks(true), before);

  m->GetMeasure(0)->SetAgrFunc(af_Count);
  EXPECT_EQ(Chart->NativeChart(), shown) << "other values of the same points: the chart shown is updated";
  EXPECT_EQ(marks(false), expected(true));
  Chart->SetSlice(nullptr);
}

// A caption of 100,000 characters reaches the chart as the title, a
// series name and a category label: each is cut to 256 characters ending
// in an ellipsis, and the chart is built in no time.
TEST_F(ChartSliceTest, LongCaptionsReachTheChartCutTo256Characters) {
  // Two bytes per character: the cut counts characters, not bytes.
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += "\xC3\xA9";
  Orders->M().GetMeasure(0)->SetCaption(huge);
  Chart->SetSlice(&Orders->Slice);
  Chart->SetActive(true);
  auto characters = [](const std::string& S) {
    size_t n = 0;
    for (const char c : S) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  const std::string cut = pvChartText(huge);
  EXPECT_EQ(characters(cut), 256u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(cut.substr(0, 10), huge.substr(0, 10));
  // As a series name (and so a legend entry).
  ASSERT_GE(Chart->SeriesCount(), 1);
  EXPECT_EQ(Chart->Series(0)->Title(), cut);
  // As a category label.
  Chart->SetTypeChartData(tcd_ByMeasuresAxis);
  Chart->SetSeriesFieldCount(0);
  ASSERT_GE(Chart->SeriesCount(), 1);
  EXPECT_EQ(Chart->Series(0)->Point(0).Label, cut);
  // As the chart's title.
  Chart->BeginUpdate();
  Chart->SetTypeChartData(tcd_ByAxisAxis);
  Chart->SetSeriesAxis(ar_ColAxis);
  Chart->SetSeriesFieldCount(1);
  Chart->SetCategoriesAxis(ar_RowAxis);
  Chart->SetCategoriesFieldCount(1);
  Chart->SetMeasureFieldIndex(0);
  Chart->EndUpdate();
  EXPECT_EQ(Chart->Title(), cut);
  Chart->SetAxisTitles(huge, huge);
  Chart->SetFoot(huge);
  EXPECT_EQ(Chart->Foot(), cut);
  Chart->Rebuild();
  // Short texts and texts of exactly 256 characters stay whole.
  for (const std::string& s : {std::string(), std::string("Amount"), std::string(256, 'x'), huge.substr(0, 512)})
    EXPECT_EQ(pvChartText(s), s);
  EXPECT_EQ(characters(pvChartText(std::string(257, 'x'))), 256u);
}

TEST_F(ChartSliceTest, SettingsTheSliceCannotAnswerShowTheMessage) {
  Chart->SetSlice(&Orders->Slice);
  Chart->SetActive(true);
  struct TCase {
    TpvxTypeChartData Type;
    TpvxAxisRegion Series, Categories;
    int32_t SeriesCount, CategoriesCount, Measure;
  };
  const TCase cases[] = {
      {tcd_ByAxisAxis, ar_RowAxis, ar_RowAxis, 1, 1, 0},      // the same axis twice
      {tcd_ByAxisAxis, ar_ColAxis, ar_RowAxis, 1, 1, 2},      // no third measure
      {tcd_ByAxisMeasures, ar_ColAxis, ar_RowAxis, 1, 3, 0},  // more levels than the axis has
  };
  for (const TCase& c : cases) {
    Chart->BeginUpdate();
    Chart->SetTypeChartData(c.Type);
    Chart->SetSeriesAxis(c.Series);
    Chart->SetCategoriesAxis(c.Categories);
    Chart->SetSeriesFieldCount(c.SeriesCount);
    Chart->SetCategoriesFieldCount(c.CategoriesCount);
    Chart->SetMeasureFieldIndex(c.Measure);
    Chart->EndUpdate();
    EXPECT_EQ(Chart->SeriesCount(), 0);
    EXPECT_EQ(Chart->Title(), "Chart properties are not correct");
  }
}

TEST_F(ChartSliceTest, FollowsTheSliceUnlessFrozenOrUpdating) {
  int changes = 0, filled = 0;
  Chart->OnChangeChart = [&](TObject*) { ++changes; };
  Chart->OnChartFilled = [&](TpvxCustomChart*) { ++filled; };
  Chart->SetSlice(&Orders->Slice);
  Chart->SetActive(true);
  ASSERT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Orders->Slice.ListnersManager()->GetListnerByInterface<IpvxChart>(0), Chart.get());

  // Setting the data mode again rebuilds; Active again does not.
  filled = 0;
  Chart->SetTypeChartData(Chart->TypeChartData());
  EXPECT_EQ(filled, 1);
  Chart->SetActive(true);
  EXPECT_EQ(filled, 1);

  // A new measure on the slice makes a third series.
  Orders->M().AddMeasure(Orders->Slice.SliceFields()->GetItemByName("Price"), "price", "Price", af_Max);
  EXPECT_EQ(Chart->SeriesCount(), 3);

  // Frozen: listeners hear of it, slice changes leave the series; thawed:
  // the current slice.
  changes = 0;
  Chart->SetFrozen(true);
  EXPECT_EQ(changes, 1);
  Orders->M().GetMeasure(2)->SetVisible(false);
  EXPECT_EQ(Chart->SeriesCount(), 3);
  Chart->SetFrozen(false);
  EXPECT_EQ(Chart->SeriesCount(), 2);

  // Updating: no rebuild until the end.
  Chart->BeginUpdate();
  Chart->SetpvSeriesType(stTLineSeries);
  EXPECT_EQ(Chart->Series(0)->Kind(), skBar);
  Chart->EndUpdate();
  EXPECT_EQ(Chart->Series(0)->Kind(), skLine);

  // Pies hide the axes.
  Chart->SetpvSeriesType(stTPieSeries);
  EXPECT_FALSE(Chart->AxisVisible());
  Chart->SetpvSeriesType(stTAreaSeries);
  EXPECT_TRUE(Chart->AxisVisible());
}

TEST_F(ChartSliceTest, FreedSliceOrChartLeavesNoLink) {
  Chart->SetSlice(&Orders->Slice);
  Chart->SetActive(true);
  const int32_t before = Orders->Slice.ListnersManager()->Count();
  // A listener of the chart hears of each rebuild, and of the chart's end.
  struct TListener : TComponent {
    int Actions = 0;
    bool Removed = false;
    TComponent* Watched = nullptr;
    bool ExecuteAction(TBasicAction* A) override {
      if (dynamic_cast<TpvxChartAction*>(A) != nullptr) ++Actions;
      return true;
    }
    void Notification(TComponent* C, TOperation Op) override {
      TComponent::Notification(C, Op);
      if (Op == opRemove && C == Watched) Removed = true;
    }
  } listener;
  listener.Watched = Chart.get();
  Chart->AddListner(&listener);
  Chart->AddListner(&listener);
  Chart->FullUpdate();
  EXPECT_EQ(listener.Actions, 1);
  Chart.reset();
  EXPECT_TRUE(listener.Removed);
  EXPECT_EQ(Orders->Slice.ListnersManager()->Count(), before - 1);
  Orders->Slice.BeginUpdate();
  Orders->Slice.EndUpdate();

  // The slice goes first: the chart is empty and keeps working.
  auto chart = std::make_unique<TpvxChart>();
  chart->SetSlice(&Orders->Slice);
  chart->SetActive(true);
  EXPECT_GT(chart->SeriesCount(), 0);
  Orders.reset();
  EXPECT_EQ(chart->Slice(), nullptr);
  EXPECT_EQ(chart->SeriesCount(), 0);
  chart->FullUpdate();
}


// ------------------------------------------------------------ documents

namespace {

std::string SaveText(TpvxCustomChart& AChart) {
  TMemoryStream m;
  AChart.SaveToStream(&m);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

bool LoadText(TpvxCustomChart& AChart, const std::string& AText) {
  TMemoryStream m;
  m.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
  m.SetPosition(0);
  return AChart.LoadFromStream(&m);
}

void SetAll(TpvxCustomChart& C) {
  C.SetpvSeriesType(stTPointSeries);
  C.SetTypeChartData(tcd_ByMeasuresAxis);
  C.SetCategoriesAxis(ar_ColAxis);
  C.SetSeriesAxis(ar_RowAxis);
  C.SetCategoriesFieldCount(3);
  C.SetSeriesFieldCount(2);
  C.SetMeasureFieldIndex(4);
  C.SetLogType(ltFullLog);
  C.SetMarksShowStyle(ssAlways);
  C.SetSkipNullPoints(true);
  C.SetAllSeriesMarksStyle(smsPercentTotal);
  C.SetLegendVisible(false);
}

void ExpectSameSettings(TpvxCustomChart& A, TpvxCustomChart& B) {
  EXPECT_EQ(A.SeriesType(), B.SeriesType());
  EXPECT_EQ(A.pvSeriesType(), B.pvSeriesType());
  EXPECT_EQ(A.TypeChartData(), B.TypeChartData());
  EXPECT_EQ(A.CategoriesAxis(), B.CategoriesAxis());
  EXPECT_EQ(A.SeriesAxis(), B.SeriesAxis());
  EXPECT_EQ(A.CategoriesFieldCount(), B.CategoriesFieldCount());
  EXPECT_EQ(A.SeriesFieldCount(), B.SeriesFieldCount());
  EXPECT_EQ(A.MeasureFieldIndex(), B.MeasureFieldIndex());
  EXPECT_EQ(A.LogType(), B.LogType());
  EXPECT_EQ(A.MarksShowStyle(), B.MarksShowStyle());
  EXPECT_EQ(A.SkipNullPoints(), B.SkipNullPoints());
  EXPECT_EQ(A.AllSeriesMarksStyle(), B.AllSeriesMarksStyle());
  EXPECT_EQ(A.LegendVisible(), B.LegendVisible());
}

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

// A template of millions of empty elements is refused within the limit of
// the bytes read: a sparse gigabyte after it buys it nothing (measured in
// a child whose address space is bounded by the document's own bytes).
TEST_F(ChartTest, ATemplateOfMillionsOfEmptyElementsIsRefusedWhateverFollows) {
  if (!pvtest::AddressLimitUsable) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
  const std::string path = ::testing::TempDir() + "empty_elements_chart.xml";
  int64_t size = 0;
  {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (int i = 0; i < 100000; ++i) chunk += "<a/>";
    out << kHeader << "<chart>";
    for (int i = 0; i < 50; ++i) out << chunk;
    out << "</chart>";
    size = static_cast<int64_t>(out.tellp());
  }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size + (int64_t{1} << 30)));
  const int64_t bound = pvxXMLReadMultiple * size + (int64_t{96} << 20);
  const pvtest::TLimitedRun got =
      pvtest::RunUnderAddressLimit(bound, [&] { return std::string(Chart->LoadFromFile(path) ? "read" : "not read"); });
  std::filesystem::remove(path);
  EXPECT_EQ(got.Text.rfind("raised: The XML document would take more than ", 0), 0u) << got.Text;
  EXPECT_LE(got.PeakGrowth, bound);
}

TEST_F(ChartTest, DocumentRoundTripsAndIsWellFormed) {
  SetAll(*Chart);
  const std::string text = SaveText(*Chart);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<chart timestamp=\""), std::string::npos) << text;
  EXPECT_NE(text.find("<chart_properties SeriesType=\"TPointSeries\" TypeChartData=\"tcd_ByMeasuresAxis\" "
                      "CategoriesAxis=\"ar_ColAxis\" SeriesAxis=\"ar_RowAxis\" CategoriesFieldCount=\"3\" "
                      "SeriesFieldCount=\"2\" MeasureFieldIndex=\"4\" LogType=\"ltFullLog\" "
                      "MarksShowStyle=\"ssAlways\" SkipNullPoints=\"-1\" AllSeriesMarksStyle=\"smsPercentTotal\" "
                      "Legend_Visible=\"0\""),
            std::string::npos)
      << text;

  int changes = 0;
  TpvxChart read;
  read.OnChangeChart = [&](TObject*) { ++changes; };
  ASSERT_TRUE(LoadText(read, text));
  ExpectSameSettings(*Chart, read);
  EXPECT_EQ(changes, 1);

  // Saved again by a text editor with a byte-order mark.
  TpvxChart bom;
  ASSERT_TRUE(LoadText(bom, "\xEF\xBB\xBF" + text));
  ExpectSameSettings(*Chart, bom);

  // Inside a slice layout the item is renamed "chart" whatever it was.
  TpvxXMLItem item;
  item.SetName("x");
  Chart->SaveToXMLItem(&item);
  EXPECT_EQ(item.Name(), "chart");

  const bool have = std::system("command -v xmllint >/dev/null 2>&1") == 0;
  PV_SKIP_WITHOUT_READER(have, "xmllint");
  const std::string path = ::testing::TempDir() + "chart_document.mdt";
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0) << text;
  std::remove(path.c_str());
}

TEST_F(ChartTest, DocumentReaderEdgeCases) {
  SetAll(*Chart);
  TpvxChart before;
  SetAll(before);
  int changes = 0;
  Chart->OnChangeChart = [&](TObject*) { ++changes; };

  // No properties element, or one whose name differs in case: nothing
  // changes, the listeners still hear, the answer is true.
  EXPECT_TRUE(LoadText(*Chart, std::string(kHeader) + "<chart><View3DProperties a=\"1\"/></chart>"));
  EXPECT_TRUE(LoadText(*Chart, std::string(kHeader) + "<chart><Chart_Properties SeriesType=\"TBarSeries\"/></chart>"));
  ExpectSameSettings(*Chart, before);
  EXPECT_EQ(changes, 2);

  // Unknown names keep the value there is; absent counts read 0; no
  // SkipNullPoints or Legend_Visible reads false.
  EXPECT_TRUE(LoadText(*Chart, std::string(kHeader) +
                                   "<chart><chart_properties seriestype=\"TLineSeries\" TypeChartData=\"tcd_Sideways\" "
                                   "SeriesAxis=\"ar_RowAxis\" LogType=\"-1\" MarksShowStyle=\"ssnone\" "
                                   "AllSeriesMarksStyle=\"smsBubble\" SeriesFieldCount=\"x\"/></chart>"));
  EXPECT_EQ(Chart->SeriesType(), &TLineSeriesClass);
  EXPECT_EQ(Chart->pvSeriesType(), stTLineSeries);
  EXPECT_EQ(Chart->TypeChartData(), tcd_ByMeasuresAxis);
  EXPECT_EQ(Chart->CategoriesAxis(), ar_ColAxis);
  EXPECT_EQ(Chart->LogType(), ltFullLog);
  EXPECT_EQ(Chart->MarksShowStyle(), ssNone);
  EXPECT_EQ(Chart->AllSeriesMarksStyle(), smsPercentTotal);
  EXPECT_EQ(Chart->CategoriesFieldCount(), 0);
  EXPECT_EQ(Chart->SeriesFieldCount(), 0);
  EXPECT_FALSE(Chart->SkipNullPoints());
  EXPECT_FALSE(Chart->LegendVisible());

  // An unknown series class fails before anything is stored.
  SetAll(*Chart);
  EXPECT_THROW(LoadText(*Chart, std::string(kHeader) +
                                    "<chart><chart_properties SeriesType=\"TBubbleSeries\" CategoriesFieldCount=\"9\"/>"
                                    "</chart>"),
               EClassNotFound);
  ExpectSameSettings(*Chart, before);
  // Damaged XML is the reader's error.
  EXPECT_THROW(LoadText(*Chart, std::string(kHeader) + "<chart><chart_properties"), TpvxInvalidXMLException);
  ExpectSameSettings(*Chart, before);
  // Fewer than two bytes: false.
  EXPECT_FALSE(LoadText(*Chart, "<"));
  EXPECT_FALSE(LoadText(*Chart, ""));
}

namespace {

// The older byte form of a template.
std::string ByteTemplate(uint16_t AVersion, const std::string& AClass, bool ABlock, bool ALegend,
                         uint8_t ATypeChartData = tcd_ByAxisAxis, uint8_t ALogType = ltHalfLog) {
  TMemoryStream m;
  WriteWord(&m, AVersion);
  WriteString(&m, AClass);
  if (AVersion < 4) {
    WriteByte(&m, 0);
  } else {
    WriteByte(&m, ATypeChartData);
    WriteByte(&m, ar_ColAxis);
    WriteByte(&m, ar_RowAxis);
    WriteInteger(&m, 2);
    WriteInteger(&m, 0);
    WriteInteger(&m, 1);
  }
  WriteByte(&m, ALogType);
  WriteByte(&m, ssAlways);
  WriteInteger(&m, smsXValue);
  if (AVersion < 4) WriteInteger(&m, 77);
  if (AVersion >= 2) {
    WriteByte(&m, ABlock ? 1 : 0);
    if (ABlock)
      for (int i = 0; i < 33; ++i) WriteByte(&m, static_cast<uint8_t>(i));
  }
  if (AVersion >= 3) WriteBoolean(&m, ALegend);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

}  // namespace

TEST_F(ChartTest, ByteTemplatesOfEachVersion) {
  // Version 4 holds every data setting.
  ASSERT_TRUE(LoadText(*Chart, ByteTemplate(4, "TAreaSeries", true, false)));
  EXPECT_EQ(Chart->SeriesType(), &TAreaSeriesClass);
  EXPECT_EQ(Chart->TypeChartData(), tcd_ByAxisAxis);
  EXPECT_EQ(Chart->CategoriesAxis(), ar_ColAxis);
  EXPECT_EQ(Chart->SeriesAxis(), ar_RowAxis);
  EXPECT_EQ(Chart->CategoriesFieldCount(), 2);
  EXPECT_EQ(Chart->SeriesFieldCount(), 0);
  EXPECT_EQ(Chart->MeasureFieldIndex(), 1);
  EXPECT_EQ(Chart->LogType(), ltHalfLog);
  EXPECT_EQ(Chart->MarksShowStyle(), ssAlways);
  EXPECT_EQ(Chart->AllSeriesMarksStyle(), smsXValue);
  EXPECT_FALSE(Chart->LegendVisible());

  // Version 3 keeps the chart's data settings and reads the legend.
  TpvxChart v3;
  v3.SetCategoriesFieldCount(5);
  ASSERT_TRUE(LoadText(v3, ByteTemplate(3, "TPieSeries", true, true)));
  EXPECT_EQ(v3.SeriesType(), &TPieSeriesClass);
  EXPECT_EQ(v3.TypeChartData(), tcd_ByAxisMeasures);
  EXPECT_EQ(v3.CategoriesFieldCount(), 5);
  EXPECT_TRUE(v3.LegendVisible());
  EXPECT_EQ(v3.AllSeriesMarksStyle(), smsXValue);

  // Versions 2 and 1: no legend byte; 1 has no block flag either.
  TpvxChart v2;
  v2.SetLegendVisible(false);
  ASSERT_TRUE(LoadText(v2, ByteTemplate(2, "TLineSeries", false, true)));
  EXPECT_EQ(v2.SeriesType(), &TLineSeriesClass);
  EXPECT_FALSE(v2.LegendVisible());
  TpvxChart v1;
  ASSERT_TRUE(LoadText(v1, ByteTemplate(1, "THorizBarSeries", false, true)));
  EXPECT_EQ(v1.pvSeriesType(), stTHorizBarSeries);
  EXPECT_EQ(v1.MarksShowStyle(), ssAlways);
}

TEST_F(ChartTest, BadByteTemplatesChangeNothing) {
  SetAll(*Chart);
  TpvxChart before;
  SetAll(before);
  int changes = 0;
  Chart->OnChangeChart = [&](TObject*) { ++changes; };
  const std::string good = ByteTemplate(4, "TAreaSeries", true, true);
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  const TCase cases[] = {
      {"unknown class", ByteTemplate(4, "TBubbleSeries", false, true)},
      {"data mode out of range", ByteTemplate(4, "TBarSeries", false, true, 3)},
      {"log type out of range", ByteTemplate(4, "TBarSeries", false, true, tcd_ByAxisAxis, 200)},
      {"truncated in the block", good.substr(0, good.size() - 10)},
      {"truncated before the legend", good.substr(0, good.size() - 1)},
      {"truncated in the name", good.substr(0, 6)},
  };
  for (const TCase& c : cases) {
    EXPECT_ANY_THROW(LoadText(*Chart, c.Bytes)) << c.What;
    ExpectSameSettings(*Chart, before);
  }
  EXPECT_THROW(LoadText(*Chart, cases[0].Bytes), EClassNotFound);
  EXPECT_EQ(changes, 0);
  // The marks style is a 32-bit ordinal.
  std::string big = good;
  big[2 + 2 + 11 + 3 + 12 + 2] = 11;  // version, name, three bytes, counts, two bytes: smsXValue + 1
  EXPECT_ANY_THROW(LoadText(*Chart, big));
  ExpectSameSettings(*Chart, before);
}

TEST_F(ChartTest, TemplateFilesAndDialogs) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  SetAll(*Chart);
  const std::string path = ::testing::TempDir() + "chart_template.mdt";
  std::remove(path.c_str());

  dialogs.AnswerText(path);
  Chart->SaveTemplate("");
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Kind, "SaveFile");

  // Cancelling the open dialog changes nothing.
  TpvxChart read;
  TpvxChart fresh;
  dialogs.AnswerCancel();
  read.LoadTemplate("/tmp");
  ExpectSameSettings(read, fresh);

  dialogs.AnswerText(path);
  read.LoadTemplate("/tmp");
  ExpectSameSettings(*Chart, read);
  EXPECT_TRUE(fresh.LoadFromFile(path));
  ExpectSameSettings(*Chart, fresh);
  EXPECT_THROW(fresh.LoadFromFile(path + ".missing"), EFOpenError);

  // With the events assigned only the events run.
  int saves = 0, loads = 0;
  read.OnSaveTemplate = [&](TObject*) { ++saves; };
  read.OnLoadTemplate = [&](TObject*) { ++loads; };
  const size_t asked = dialogs.Questions().size();
  read.SaveTemplate("");
  read.LoadTemplate("");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(dialogs.Questions().size(), asked);
  std::remove(path.c_str());
}

TEST_F(ChartTest, DamagedTemplatesFailCleanly) {
  // Every byte of good templates changed, and every cut: each load either
  // succeeds with valid settings or raises and leaves the chart as it was.
  const std::string goods[] = {ByteTemplate(4, "TAreaSeries", true, true), ByteTemplate(3, "TBarSeries", false, false),
                               SaveText(*Chart)};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const std::string& good : goods) {
    for (size_t round = 0; round < 300; ++round) {
      std::string bytes = good;
      if (round % 3 == 0) {
        bytes.resize(next() % bytes.size());
      } else {
        for (int k = 0; k < 1 + static_cast<int>(round % 4); ++k)
          bytes[next() % bytes.size()] = static_cast<char>(next() & 0xFF);
      }
      TpvxChart c;
      SetAll(c);
      TpvxChart before;
      SetAll(before);
      try {
        LoadText(c, bytes);
      } catch (const Exception&) {
        ExpectSameSettings(c, before);
        continue;
      }
      EXPECT_TRUE(EnumIsValid<TpvxTypeChartData>(c.TypeChartData()));
      EXPECT_TRUE(EnumIsValid<TpvxAxisRegion>(c.SeriesAxis()));
      EXPECT_TRUE(EnumIsValid<TpvxAxisRegion>(c.CategoriesAxis()));
      EXPECT_TRUE(EnumIsValid<TpvxChartLogType>(c.LogType()));
      EXPECT_TRUE(EnumIsValid<TpvxMarksShowStyle>(c.MarksShowStyle()));
      EXPECT_TRUE(EnumIsValid<TSeriesMarksStyle>(c.AllSeriesMarksStyle()));
      EXPECT_NE(pvxFindSeriesClass(c.SeriesType()->ClassName), nullptr);
    }
  }
}

TEST_F(ChartSliceTest, SliceLayoutsCarryTheChartSettings) {
  Chart->SetSlice(&Orders->Slice);
  Chart->SetActive(true);
  Chart->BeginUpdate();
  Chart->SetpvSeriesType(stTLineSeries);
  Chart->SetTypeChartData(tcd_ByAxisAxis);
  Chart->SetSeriesAxis(ar_ColAxis);
  Chart->SetCategoriesAxis(ar_RowAxis);
  Chart->SetMeasureFieldIndex(1);
  Chart->SetMarksShowStyle(ssAlways);
  Chart->EndUpdate();
  ASSERT_EQ(Orders->Slice.ChartsManager()->GetCount(), 1);
  TMemoryStream layout;
  Orders->Slice.SaveToStream(&layout, TpvxItemsForStoreWithSlice{pvxiss_Charts});

  // A second slice over the same cube, with a chart of default settings:
  // loading the layout restores the settings, and the load's alert builds
  // the series from the loaded slice.
  TpvxSlice other;
  other.SetCube(&Orders->Cube);
  TpvxChart chart;
  chart.SetSlice(&other);
  chart.SetActive(true);
  int filled = 0;
  chart.OnChartFilled = [&](TpvxCustomChart*) { ++filled; };
  layout.SetPosition(0);
  ASSERT_TRUE(other.LoadFromStream(&layout));
  ExpectSameSettings(*Chart, chart);
  EXPECT_GE(filled, 1);
  ASSERT_EQ(chart.SeriesCount(), Chart->SeriesCount());
  EXPECT_EQ(chart.Title(), "Quantity");
  for (int32_t i = 0; i < chart.SeriesCount(); ++i) {
    EXPECT_EQ(chart.Series(i)->Title(), Chart->Series(i)->Title());
    EXPECT_EQ(chart.Series(i)->Count(), Chart->Series(i)->Count());
  }
}
