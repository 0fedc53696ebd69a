// Chart data: the calls a chart receives for each kind of request, member
// order and names, and the requests that send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "slice/pvxaxis.h"
#include "slice/pvxchartdata.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"

namespace {

// One call as the chart received it; values as text ("-" for empty).
struct TCall {
  // What the two lists hold depends on the form: by axis and measures, Data1 is a member path and
  // Data2 the measure names; by measures and axis they swap; with two axes, an announcement
  // carries the series path in Data2 and a point its category path in Data1.
  std::vector<std::string> Data1, Data2, Values;
  // -1 where the call belongs to no numbered series; otherwise the zero-based position of the
  // series in the order of the announcements.
  int32_t SerIndex;
  bool operator==(const TCall&) const = default;
};

// GoogleTest finds this operator through the namespace of TCall and uses it to print readable
// calls when a comparison fails.
std::ostream& operator<<(std::ostream& os, const TCall& c) {
  auto list = [&](const std::vector<std::string>& l) {
    os << "[";
    for (size_t i = 0; i < l.size(); ++i) os << (i ? "," : "") << l[i];
    os << "]";
  };
  list(c.Data1);
  list(c.Data2);
  list(c.Values);
  return os << " " << c.SerIndex;
}

std::string Text(const Variant& v) {
  if (v.IsEmptyOrNull()) return "-";
  std::string s = std::to_string(v.AsDouble());
  // std::to_string writes six decimals, so 42.5 arrives as "42.500000" and is cut to "42.5". The
  // decimal point stops the search, so 20 becomes "20." and keeps its own zero; the next step
  // drops the point.
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

class ChartDataTest : public ::testing::Test {
protected:
  // Regions East, North, South on X; products Coffee, Tea on Y; the sum
  // and the count of Amount.
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, true);
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }

  // Runs one request on the fixture's slice and returns its calls in the order received, so the
  // comparisons below also check the order.
  std::vector<TCall> Request(TpvxTypeChartData AType, TpvxAxisRegion ASeriesAxis, int32_t ASeriesCount,
                             TpvxAxisRegion ACategoriesAxis, int32_t ACategoriesCount, int32_t AMeasure = 0) {
    TpvxChartParam p;
    p.TypeChartData = AType;
    p.SeriesAxis = ASeriesAxis;
    p.SeriesFieldCount = ASeriesCount;
    p.CategoriesAxis = ACategoriesAxis;
    p.CategoriesFieldCount = ACategoriesCount;
    p.MeasureFieldIndex = AMeasure;
    std::vector<TCall> calls;
    // The callback writes to locals by reference and the list is returned right afterwards, so
    // this relies on GetChartData making its calls before it returns.
    Slice.GetChartData(
        p, [&](TpvxSlice* Sender, TpvxTypeChartData ATypeChartData, const std::vector<std::string>& AData1,
               const std::vector<std::string>& AData2, const std::vector<Variant>& AValues, int32_t ASerIndex) {
          EXPECT_EQ(Sender, &Slice);
          EXPECT_EQ(ATypeChartData, AType);
          TCall c{AData1, AData2, {}, ASerIndex};
          for (const Variant& v : AValues) c.Values.push_back(Text(v));
          calls.push_back(c);
        });
    return calls;
  }

  // Declared before Slice so that it is destroyed after it: the slice is given a pointer to this
  // cube.
  TpvxCube Cube;
  TpvxSlice Slice;
};

TEST_F(ChartDataTest, MeasuresFormsNameCategoriesOrSeriesByAxisMembers) {
  const std::vector<std::string> measures{"Sum", "Count"};
  // A level count of 0 asks for the grand total, sent as one member named "Total".
  EXPECT_EQ(Request(tcd_ByAxisMeasures, ar_ColAxis, 0, ar_ColAxis, 0),
            (std::vector<TCall>{{{"Total"}, measures, {"42.5", "4"}, -1}}));
  // With one level there is a call for each region, and their sums 7.5, 15 and 20 make up the 42.5
  // above.
  EXPECT_EQ(Request(tcd_ByAxisMeasures, ar_RowAxis, 0, ar_ColAxis, 1),
            (std::vector<TCall>{{{"East"}, measures, {"7.5", "1"}, -1},
                                {{"North"}, measures, {"15", "2"}, -1},
                                {{"South"}, measures, {"20", "1"}, -1}}));
  // Only the axis named for the form matters: here the series axis.
  EXPECT_EQ(Request(tcd_ByMeasuresAxis, ar_RowAxis, 1, ar_RowAxis, 7),
            (std::vector<TCall>{{measures, {"Coffee"}, {"25", "2"}, -1}, {measures, {"Tea"}, {"17.5", "2"}, -1}}));
  // A hidden measure is left out of names and values.
  M().GetMeasure(0)->SetVisible(false);
  EXPECT_EQ(Request(tcd_ByMeasuresAxis, ar_ColAxis, 0, ar_RowAxis, 0),
            (std::vector<TCall>{{{"Count"}, {"Total"}, {"4"}, -1}}));
}

TEST_F(ChartDataTest, TwoAxisFormAnnouncesTheSeriesThenSendsEveryPoint) {
  EXPECT_EQ(Request(tcd_ByAxisAxis, ar_ColAxis, 0, ar_RowAxis, 0),
            (std::vector<TCall>{{{""}, {"Total"}, {"-"}, -1}, {{"Total"}, {}, {"42.5"}, 0}}));
  // Two announcements, then 3 regions x 2 products = 6 points, with the category in the outer loop
  // and the series in the inner one. East has no Coffee record, but its point is still sent with
  // an empty value, so each category has a point for each series.
  EXPECT_EQ(Request(tcd_ByAxisAxis, ar_RowAxis, 1, ar_ColAxis, 1, 0), (std::vector<TCall>{{{""}, {"Coffee"}, {"-"}, -1},
                                                                                          {{""}, {"Tea"}, {"-"}, -1},
                                                                                          {{"East"}, {}, {"-"}, 0},
                                                                                          {{"East"}, {}, {"7.5"}, 1},
                                                                                          {{"North"}, {}, {"5"}, 0},
                                                                                          {{"North"}, {}, {"10"}, 1},
                                                                                          {{"South"}, {}, {"20"}, 0},
                                                                                          {{"South"}, {}, {"-"}, 1}}));
  // The measure is the visible one at the position: the count.
  EXPECT_EQ(Request(tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 0, 1), (std::vector<TCall>{{{""}, {"East"}, {"-"}, -1},
                                                                                          {{""}, {"North"}, {"-"}, -1},
                                                                                          {{""}, {"South"}, {"-"}, -1},
                                                                                          {{"Total"}, {}, {"1"}, 0},
                                                                                          {{"Total"}, {}, {"2"}, 1},
                                                                                          {{"Total"}, {}, {"1"}, 2}}));
}

TEST_F(ChartDataTest, PathsFollowTheLevelsAndTheSortDirection) {
  // Moves Product from Y to below Region on X within one update, leaving Y without a field.
  Slice.BeginUpdate();
  Slice.YAxisContainer()->DeleteDimension(0);
  Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
  Slice.EndUpdate();
  // Paths run from the outer level to the inner one. East/Coffee and South/Tea have no records and
  // so no member on the axis: 4 calls instead of 6, unlike the empty points of the two-axis form.
  EXPECT_EQ(Request(tcd_ByAxisMeasures, ar_RowAxis, 0, ar_ColAxis, 2),
            (std::vector<TCall>{{{"East", "Tea"}, {"Sum", "Count"}, {"7.5", "1"}, -1},
                                {{"North", "Coffee"}, {"Sum", "Count"}, {"5", "1"}, -1},
                                {{"North", "Tea"}, {"Sum", "Count"}, {"10", "1"}, -1},
                                {{"South", "Coffee"}, {"Sum", "Count"}, {"20", "1"}, -1}}));
  // Reverses the regions alone: within North, Coffee still comes before Tea.
  Slice.XAxisContainer()->Fields()->GetItem(0)->SetSortDirection(pvsd_Desc);
  std::vector<std::string> order;
  for (const TCall& c : Request(tcd_ByAxisMeasures, ar_RowAxis, 0, ar_ColAxis, 2))
    order.push_back(c.Data1[0] + "/" + c.Data1[1]);
  EXPECT_EQ(order, (std::vector<std::string>{"South/Coffee", "North/Coffee", "North/Tea", "East/Tea"}));
}

TEST_F(ChartDataTest, TheOthersMemberIsNamedOther) {
  // Keeps the one region with the largest sum, South with 20, and gathers the rest: East and North
  // give 7.5 + 15 = 22.5 and 1 + 2 = 3 records. That member comes last although its sum is larger.
  Slice.TopNs()->SetTopN(Slice.XAxisContainer()->Fields()->GetItem(0), M().GetMeasure(0), ttMax, 1, true);
  EXPECT_EQ(Request(tcd_ByAxisMeasures, ar_RowAxis, 0, ar_ColAxis, 1),
            (std::vector<TCall>{{{"South"}, {"Sum", "Count"}, {"20", "1"}, -1},
                                {{"Other"}, {"Sum", "Count"}, {"22.5", "3"}, -1}}));
}

TEST_F(ChartDataTest, RequestsThatDoNotFitSendNothing) {
  // Each axis has one level here, so a count of 2 or 3 on an axis the form uses is too deep and
  // the whole request is dropped, not shortened.
  struct TCase {
    const char* Name;
    TpvxTypeChartData Type;
    TpvxAxisRegion Series;
    int32_t SeriesCount;
    TpvxAxisRegion Categories;
    int32_t CategoriesCount;
    // A position among the visible measures: with Sum and Count shown, 0 and 1 are valid and 2 is
    // the first one past the end.
    int32_t Measure;
  } cases[] = {
      {"equal axes", tcd_ByAxisAxis, ar_ColAxis, 1, ar_ColAxis, 1, 0},
      {"measure past the visible ones", tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, 2},
      {"negative measure", tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 1, -1},
      {"more series levels", tcd_ByAxisAxis, ar_ColAxis, 2, ar_RowAxis, 1, 0},
      {"more category levels", tcd_ByAxisAxis, ar_ColAxis, 1, ar_RowAxis, 2, 0},
      {"more levels by measures", tcd_ByAxisMeasures, ar_ColAxis, 0, ar_RowAxis, 2, 0},
      {"more levels of the series", tcd_ByMeasuresAxis, ar_ColAxis, 3, ar_RowAxis, 0, 0},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(Request(c.Type, c.Series, c.SeriesCount, c.Categories, c.CategoriesCount, c.Measure).empty()) << c.Name;
}

TEST_F(ChartDataTest, NoCallsWithoutPassingRecordsOrAnActiveCube) {
  TpvxFilterManager* fm = Slice.FilterManager();
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  // The three regions are switched off inside one bracket, and the filter change is announced once
  // when it closes.
  fm->StartChangeExt();
  for (int32_t i = 0; i < 3; ++i) region->SetUVFilterOf(i, false);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  // Makes sure that no record passes; otherwise the empty answer below would not show what it is
  // meant to. The same grand total request gives one call when records pass.
  ASSERT_EQ(fm->GoodRecCount(), 0);
  EXPECT_TRUE(Request(tcd_ByAxisMeasures, ar_ColAxis, 0, ar_ColAxis, 0).empty());

  TpvxSlice unbound;
  EXPECT_TRUE(unbound.XAxisContainer() != nullptr);
  TpvxChartParam p;
  p.TypeChartData = tcd_ByAxisMeasures;
  // Counted directly because Request works on the fixture's bound slice and expects it as the
  // sender.
  int calls = 0;
  unbound.GetChartData(p, [&](TpvxSlice*, TpvxTypeChartData, const std::vector<std::string>&,
                              const std::vector<std::string>&, const std::vector<Variant>&, int32_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
