// Visible nodes and header traversal: the entries an axis shows and the
// header cells it draws, with and without the measures band, with totals
// before, after and hidden, collapsed and hidden nodes, additional totals,
// descending fields, sort marks, starting at any entry and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "rtl/streams.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "support_traversal.h"

namespace {

using Strings = std::vector<std::string>;

// Expected entries read as cell, cell/measure or cell+additional total. Expected headers read as
// first band, bands spanned, first position and length, then text and marks: "0.2:15+1 Grand
// total" starts on band 0, covers two bands and takes one position, 15.
class TraversalTest : public YearsSliceTest {
protected:
  // Two measures, Sales (sum) and Count, with the band on X at APosition.
  void SalesAndCount(int16_t APosition) {
    // The pair may stand inside an outer BeginUpdate and EndUpdate, as in the tests that add Year
    // in the same update.
    Slice.BeginUpdate();
    M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
    M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
    Slice.MeasuresContainer()->SetContainer(X);
    // A position counts bands from the outermost, so 1 puts the measures below the first field.
    // With -1 they go below the last field: Year alone then gives a measures level of 1.
    Slice.MeasuresContainer()->SetPosition(APosition);
    Slice.EndUpdate();
  }
  // Reaches only the fields that are on X at the time of the call, so the layout has to be built
  // first.
  void TotalsAfter() {
    Slice.BeginUpdate();
    for (int32_t i = 0; i < X->FieldCount(); ++i) X->Fields()->GetItem(i)->SetTotalPosition(pvtp_After);
    X->SetGrandTotalPosition(pvtp_After);
    Slice.EndUpdate();
  }
};

}  // namespace

// ------------------------------------------------------ without the band

TEST_F(TraversalTest, TotalsAfterTheirMembers) {
  // One root, three years and twelve quarters make cells 0 to 15, numbered in pre-order. Other
  // tests with this layout use the same numbers.
  YearQuarter();
  TotalsAfter();
  // Cells: 0 root, 1 Y1, 2..5 its quarters, 6 Y2, 7..10, 11 Y3, 12..15.
  EXPECT_EQ(VisibleEntries(X),
            (Strings{"2", "3", "4", "5", "1", "7", "8", "9", "10", "6", "12", "13", "14", "15", "11", "0"}));
  // The grand total adds no band of its own: the two levels are Year and Quarter.
  EXPECT_EQ(X->GetVisibleLevelCount(), 2);
  const auto cells = Traverse(X);
  const Strings d = Describe(cells);
  // Twelve quarters, three year totals, three year headers and the grand total make 19 headers for
  // 16 entries. The year headers have no entry of their own, since the entry of a year is its
  // total.
  ASSERT_EQ(d.size(), 19u);
  // A year header comes after the headers below it and spans them all: Y1 covers four quarters and
  // its total, so its length is 5.
  EXPECT_EQ(
      Strings(d.begin(), d.begin() + 6),
      (Strings{"1.1:0+1 Q1 {Simple LastLevel}", "1.1:1+1 Q2 {Simple LastLevel}", "1.1:2+1 Q3 {Simple LastLevel}",
               "1.1:3+1 Q4 {Simple LastLevel}", "1.1:4+1 Total {LastLevel StartTotal}", "0.1:0+5 Y1 {Expanded}"}));
  // Three years of five entries each fill positions 0 to 14, which leaves 15 for the grand total.
  EXPECT_EQ(d.back(), "0.2:15+1 Grand total {GrandTotal LastLevel Expanded}");
  EXPECT_EQ(cells[4].ValueIndex, -2);
  EXPECT_EQ(cells[4].Cell, 1) << "a total names the node whose total it is";
  // Level is the band the header is drawn on and NodeLevel the level of the node it stands for.
  // The total of Y1 is drawn among the quarters on band 1, yet belongs to a node of level 0.
  EXPECT_EQ(cells[4].Level, 1);
  EXPECT_EQ(cells[4].NodeLevel, 0);
  EXPECT_EQ(cells[5].NodeLevel, 0);
  EXPECT_EQ(cells[5].Cell, 1);
  EXPECT_EQ(cells[0].ValueIndex, 0) << "the quarter's value index";
  EXPECT_EQ(cells[0].MeasureIndex, -1);
  EXPECT_EQ(cells[0].TotalIndex, -1);
  EXPECT_EQ(cells.back().Cell, 0);
  EXPECT_EQ(cells.back().NodeLevel, -1);
  EXPECT_EQ(cells.back().Level, 0);
  EXPECT_EQ(cells.back().ValueIndex, -2);
}

TEST_F(TraversalTest, StartingInsideTheSecondYear) {
  YearQuarter();
  // Entries 5 to 8 are the quarters of Y2 and 9 is its total. Positions count from the starting
  // entry, so Q3 gets 0 and Y2 spans only the three entries still ahead. The limit of 4 counts
  // headers, not entries: the fourth one is the year itself.
  TotalsAfter();
  // Entry 7 is Y2's Q3.
  EXPECT_EQ(Describe(Traverse(X, 7, 4)), (Strings{"1.1:0+1 Q3 {Simple LastLevel}", "1.1:1+1 Q4 {Simple LastLevel}",
                                                  "1.1:2+1 Total {LastLevel StartTotal}", "0.1:0+3 Y2 {Expanded}"}));
}

TEST_F(TraversalTest, TotalsBeforeAndHidden) {
  YearQuarter();
  EXPECT_EQ(VisibleEntries(X),
            (Strings{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}))
      << "totals before: pre-order";
  // The limit of three is used up by the grand total, the total of Y1 and Q1. Y1 then covers
  // positions 1 and 2, which are its total and the one quarter reached.
  EXPECT_EQ(Describe(Traverse(X, 0, 3)),
            (Strings{"0.2:0+1 Grand total {GrandTotal LastLevel Expanded}", "1.1:1+1 Total {LastLevel StartTotal}",
                     "1.1:2+1 Q1 {Simple LastLevel}", "0.1:1+2 Y1 {Expanded}"}))
      << "a stop still reports the open parent, cut at the stop";
  Slice.BeginUpdate();
  X->Fields()->GetItem(0)->SetTotalPosition(pvtp_Hide);
  X->SetGrandTotalPosition(pvtp_Hide);
  Slice.EndUpdate();
  // With the year totals and the grand total hidden only the twelve quarters have entries. Y3
  // therefore starts at position 8.
  EXPECT_EQ(VisibleEntries(X), (Strings{"2", "3", "4", "5", "7", "8", "9", "10", "12", "13", "14", "15"}));
  const Strings d = Describe(Traverse(X));
  EXPECT_EQ(d.front(), "1.1:0+1 Q1 {Simple LastLevel}") << "no grand total: the children start at 0";
  EXPECT_EQ(d.back(), "0.1:8+4 Y3 {Expanded}");
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, CollapsedNodesAndGrandTotal) {
  YearQuarter();
  TotalsAfter();
  // The arguments after the kind are level, node within the level, and measure. The state is
  // written straight into the tree, so RefillVisible has to follow before the visible entries are
  // read.
  SetState(X, npk_Self, 0, 1, 0, pvxNodeCollapsed);  // Y2
  RefillVisible(Slice);
  EXPECT_EQ(VisibleEntries(X), (Strings{"2", "3", "4", "5", "1", "6", "12", "13", "14", "15", "11", "0"}));
  const Strings d = Describe(Traverse(X));
  // Y1 takes positions 0 to 4 and six headers, so Y2 is header 6 at position 5. A collapsed year
  // has one entry and gets no separate total header below it.
  EXPECT_EQ(d[6], "0.2:5+1 Y2 {LastLevel Collapsed}") << "one position, down to the last band";
  ExpectEverySuffix(X);

  // The grand total is addressed as node 0 of level -1. Collapsing it takes every year off the
  // axis and leaves its own entry alone.
  SetState(X, npk_TotalSelf, -1, 0, 0, pvxNodeCollapsed);
  RefillVisible(Slice);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0"}));
  EXPECT_EQ(Describe(Traverse(X)), (Strings{"0.1:0+1 Grand total {GrandTotal LastLevel Collapsed}"}))
      << "only level 0 is shown now";
  X->SetGrandTotalPosition(pvtp_Hide);
  // The collapsed grand total was the last entry left, so hiding it empties the axis. Unlike a
  // state written by SetState, the new position shows without a RefillVisible.
  EXPECT_EQ(X->GetVisibleNodeCount(), 0);
  EXPECT_TRUE(Traverse(X).empty());
}

TEST_F(TraversalTest, HiddenEntriesTakeTheirSubtree) {
  YearQuarter();
  SetState(X, npk_Self, 0, 0, 0, pvxNodeUserHidden);  // Y1
  // Nodes are numbered through the whole level, not anew under each year: Y1 has nodes 0 to 3 and
  // Y2 has 4 to 7, so node 5 is the second quarter of Y2, cell 8.
  SetState(X, npk_Self, 1, 5, 0, pvxNodeZeroHidden);  // Y2's Q2
  RefillVisible(Slice);
  // Hiding Y1 removes cell 1 and its quarters 2 to 5. Hiding the quarter removes cell 8 alone, and
  // the total of Y2 stays.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "6", "7", "9", "10", "11", "12", "13", "14", "15"}));
  EXPECT_EQ(X->VisibleAxisNodes()->GetVisibleIndex(8, -1, -1), -1) << "a hidden cell has no entry";
  // The entries begin 0, 6, 7, 9, so cell 9 is found at index 3.
  EXPECT_EQ(X->VisibleAxisNodes()->GetVisibleIndex(9, -1, -1), 3);
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, AdditionalTotals) {
  YearQuarter();
  TotalsAfter();
  Slice.BeginUpdate();
  X->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Sum, af_Max});
  X->SetAdditionalGrandTotalFunctions({af_Count});
  Slice.EndUpdate();
  const Strings v = VisibleEntries(X);
  // Additional totals follow the main total of their node in the order in which the functions were
  // given: 1+0 is the sum and 1+1 the maximum.
  EXPECT_EQ(Strings(v.begin(), v.begin() + 7), (Strings{"2", "3", "4", "5", "1", "1+0", "1+1"}));
  EXPECT_EQ(Strings(v.end() - 2, v.end()), (Strings{"0", "0+0"}));
  const auto cells = Traverse(X);
  EXPECT_EQ(Describe({cells[5], cells[6], cells[7]}),
            (Strings{"1.1:5+1 Total Sum {LastLevel StartTotal}", "1.1:6+1 Total Maximum {LastLevel StartTotal}",
                     "0.1:0+7 Y1 {Expanded}"}));
  EXPECT_EQ(cells[6].TotalIndex, 1);
  // Each year now has seven entries, four quarters and three totals, so the years fill 0 to 20.
  // The main grand total is entry 21 and its count is entry 22.
  EXPECT_EQ(DescribeHeader(cells.back()), "0.2:22+1 Grand total Count {GrandTotal LastLevel Expanded}");
  // The last argument picks the additional total, where -1 elsewhere asks for the main entry. The
  // maximum of Y1 follows entries 0 to 5.
  EXPECT_EQ(X->VisibleAxisNodes()->GetVisibleIndex(1, 0, 1), 6);
  // A start on an additional total leaves out the earlier ones.
  EXPECT_EQ(Describe(Traverse(X, 6, 1)),
            (Strings{"1.1:0+1 Total Maximum {LastLevel StartTotal}", "0.1:0+1 Y1 {Expanded}"}));
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, SingleChildTotalsAreLeftOut) {
  // Color under Year: Y1 has red and blue, and with a filter leaving only
  // blue each year has one child.
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  X->AddDimension(Field("Color"));
  Slice.EndUpdate();
  // The root, and for each of three years its total and two colors.
  EXPECT_EQ(X->GetVisibleNodeCount(), 1 + 3 * 3);
  TpvxFilterManager* fm = Slice.FilterManager();
  fm->StartChangeExt();
  // The first argument is the index of the value within the field, not a cell or a node.
  Field("Color")->SetUVFilterOf(1, false);  // red
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  // The filtered tree is numbered anew: the years are cells 1, 3 and 5, and each has its single
  // blue child right behind it. A year total would only repeat that child, so it is dropped, while
  // the grand total over three years stays.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "2", "4", "6"})) << "no year total";
  Slice.SetHideTotalForSingle(false);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "1", "2", "3", "4", "5", "6"}));
}

TEST_F(TraversalTest, DescendingFieldsWalkBackward) {
  YearQuarter();
  // Only the order of the walk changes. Cells keep their numbers, so Y1 now lists 5, 4, 3, 2, and
  // its total still stands in front of them.
  X->Fields()->GetItem(1)->SetSortDirection(pvsd_Desc);
  const Strings v = VisibleEntries(X);
  EXPECT_EQ(Strings(v.begin(), v.begin() + 6), (Strings{"0", "1", "5", "4", "3", "2"}));
  // Entries 0 and 1 are the grand total and the total of Y1, so entry 2 is Q4, the first quarter
  // met when walking backward.
  EXPECT_EQ(Describe(Traverse(X, 2, 1)), (Strings{"1.1:0+1 Q4 {Simple LastLevel}", "0.1:0+1 Y1 {Expanded}"}));
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, SortMarkOnTheGrandTotal) {
  YearQuarter();
  // The sort is set on the row axis but the mark shows on X: rows sorted by their total value take
  // it from the grand total column.
  Slice.YAxisContainer()->StoreDefaultTypeSort(md_tsa_ByTotalValue);
  for (const auto& c : Traverse(X))
    EXPECT_EQ(c.CellProperties.Contains(pca_Sort), c.CellProperties.Contains(pca_GrandTotal)) << DescribeHeader(c);
}

TEST_F(TraversalTest, InvalidCallsDrawNothing) {
  // Without fields and without the band there is no band to draw.
  EXPECT_EQ(X->GetVisibleNodeCount(), 1);
  EXPECT_TRUE(Traverse(X).empty());
  YearQuarter();
  int calls = 0;
  auto count = [&](TpvxAxisContainer*, const TpvxSliceDrawHeader&) { return ++calls, false; };
  // The first two arguments are the first and last band to draw and the third is the starting
  // entry. Rejected in turn are a start below zero, a start one past the last entry, a range that
  // runs backward, and a last band of 2 where only bands 0 and 1 exist.
  X->TraverseAxis(0, 1, -1, count);
  X->TraverseAxis(0, 1, X->GetVisibleNodeCount(), count);
  X->TraverseAxis(1, 0, 0, count);
  X->TraverseAxis(0, 2, 0, count);
  EXPECT_EQ(calls, 0);
}

// With the band between the fields the levels are Year, measures, Quarter. Positions on the axis
// and field levels then differ: position 2 is field level 1.
TEST_F(TraversalTest, LevelInfoMapsVisibleLevels) {
  YearQuarter();
  SalesAndCount(1);
  EXPECT_EQ(X->RealLevelCount(), 3);
  const TpvxAxisLevelInfo band = X->GetLevelInfo(1);
  EXPECT_TRUE(band.IsMeasure);
  EXPECT_TRUE(band.IsVisible);
  // The band is no field level, so it reports -2 and has no region field.
  EXPECT_EQ(band.Level, -2);
  EXPECT_EQ(band.RegionField, nullptr);
  const TpvxAxisLevelInfo quarter = X->GetLevelInfo(2);
  EXPECT_FALSE(quarter.IsMeasure);
  EXPECT_EQ(quarter.Level, 1);
  EXPECT_EQ(quarter.RegionField, X->Fields()->GetItem(1));
  EXPECT_EQ(quarter.LevelType, pvATLT_Simple);
  EXPECT_EQ(X->GetLevelInfo(0).Level, 0);
  // This lookup skips the band, so index 1 is Quarter here, while GetLevelInfo needs 2 for it.
  EXPECT_EQ(X->GetLevelInfoWOMeasures(1).RegionField, X->Fields()->GetItem(1));
}

// ------------------------------------------------------------ with the band

TEST_F(TraversalTest, MeasuresLastUnderTheYears) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  SalesAndCount(-1);
  Slice.EndUpdate();
  EXPECT_EQ(X->GetMeasuresLevel(), 1);
  // With the measures last each cell is repeated for both measures before the next one follows.
  // The entry index is twice the cell plus the measure: Count of Y2, 2/1, is entry 5.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "1/0", "1/1", "2/0", "2/1", "3/0", "3/1"}));
  const auto cells = Traverse(X);
  // The grand total has no header of its own above the band. Its two measure headers carry the
  // mark instead and start at band 0, spanning both bands.
  EXPECT_EQ(Describe(cells),
            (Strings{"0.2:0+1 Sales {GrandTotal LastLevel Expanded}", "0.2:1+1 Count {GrandTotal LastLevel Expanded}",
                     "1.1:2+1 Sales {Simple LastLevel}", "1.1:3+1 Count {Simple LastLevel}", "0.1:2+2 Y1 {Simple}",
                     "1.1:4+1 Sales {Simple LastLevel}", "1.1:5+1 Count {Simple LastLevel}", "0.1:4+2 Y2 {Simple}",
                     "1.1:6+1 Sales {Simple LastLevel}", "1.1:7+1 Count {Simple LastLevel}", "0.1:6+2 Y3 {Simple}"}));
  EXPECT_EQ(cells[1].MeasureIndex, 1);
  EXPECT_EQ(cells[1].ValueIndex, -2);
  // Header 4 is Y1, which stands above the band and spans both measures, so it names neither.
  EXPECT_EQ(cells[4].MeasureIndex, -1);
  EXPECT_EQ(X->VisibleAxisNodes()->GetVisibleIndex(2, 1, -1), 5);
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, MeasuresFirstAboveTheYears) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  SalesAndCount(0);
  Slice.EndUpdate();
  EXPECT_EQ(X->GetMeasuresLevel(), 0);
  // With the measures first the whole tree is repeated under each of them: the entry is four times
  // the measure plus the cell.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "1/0", "2/0", "3/0", "0/1", "1/1", "2/1", "3/1"}));
  // Below a measure the grand total is drawn on band 1 as an ordinary total at the start of that
  // measure. It carries StartTotal and not GrandTotal.
  EXPECT_EQ(Describe(Traverse(X)),
            (Strings{"1.1:0+1 Grand total {LastLevel StartTotal}", "1.1:1+1 Y1 {Simple LastLevel}",
                     "1.1:2+1 Y2 {Simple LastLevel}", "1.1:3+1 Y3 {Simple LastLevel}", "0.1:0+4 Sales {Expanded}",
                     "1.1:4+1 Grand total {LastLevel StartTotal}", "1.1:5+1 Y1 {Simple LastLevel}",
                     "1.1:6+1 Y2 {Simple LastLevel}", "1.1:7+1 Y3 {Simple LastLevel}", "0.1:4+4 Count {Expanded}"}));
  // A start on the second measure's copy of Y2 skips the first measure.
  EXPECT_EQ(Describe(Traverse(X, 6)),
            (Strings{"1.1:0+1 Y2 {Simple LastLevel}", "1.1:1+1 Y3 {Simple LastLevel}", "0.1:0+2 Count {Expanded}"}));
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, AnInvisibleMeasureLeavesNoTrace) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  SalesAndCount(0);
  M().GetMeasure(0)->SetVisible(false);
  Slice.EndUpdate();
  // Count keeps its measure index 1 although it is the only one shown. An index in an entry refers
  // to the list of measures, not to the visible ones.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/1", "1/1", "2/1", "3/1"}));
  EXPECT_EQ(Describe(Traverse(X)).back(), "0.1:0+4 Count {Expanded}");
  ExpectEverySuffix(X);
  M().GetMeasure(1)->SetVisible(false);
  // With the band on the axis an entry needs a visible measure, so the years alone give none.
  EXPECT_EQ(X->GetVisibleNodeCount(), 0);
  EXPECT_TRUE(Traverse(X).empty());
}

TEST_F(TraversalTest, MeasuresBetweenYearAndQuarter) {
  YearQuarter();
  SalesAndCount(1);
  TotalsAfter();
  // Y2 collapsed above the band; Count collapsed under Y3.
  SetState(X, npk_Self, 0, 1, 0, pvxNodeCollapsed);
  // This collapses one measure under one year: measure 1 below node 2 of level 0. Sales under Y3
  // keeps its quarters.
  SetState(X, npk_Measures, 0, 2, 1, pvxNodeCollapsed);
  RefillVisible(Slice);
  // Y1 gives five entries per measure, ten in all. Y2 gives one per measure, Y3 five for Sales and
  // one for Count, and the grand total two, which makes 20.
  EXPECT_EQ(VisibleEntries(X), (Strings{"2/0", "3/0", "4/0",  "5/0",  "1/0",  "2/1",  "3/1",  "4/1",  "5/1", "1/1",
                                        "6/0", "6/1", "12/0", "13/0", "14/0", "15/0", "11/0", "11/1", "0/0", "0/1"}));
  const Strings d = Describe(Traverse(X));
  EXPECT_EQ(
      Strings(d.begin(), d.begin() + 6),
      (Strings{"2.1:0+1 Q1 {Simple LastLevel}", "2.1:1+1 Q2 {Simple LastLevel}", "2.1:2+1 Q3 {Simple LastLevel}",
               "2.1:3+1 Q4 {Simple LastLevel}", "2.1:4+1 Total {LastLevel StartTotal}", "1.1:0+5 Sales {Expanded}"}));
  // Y1 takes headers 0 to 12: five below each measure, two measures and the year itself. Y2 is
  // collapsed above the band, so its measures stay and reach down over the quarter band.
  EXPECT_EQ(Strings(d.begin() + 13, d.begin() + 16),
            (Strings{"1.2:10+1 Sales {Simple LastLevel}", "1.2:11+1 Count {Simple LastLevel}",
                     "0.1:10+2 Y2 {Simple Collapsed}"}));
  // Y3 spans the five entries of Sales and the single one of the collapsed Count, hence 12+6.
  EXPECT_EQ(
      Strings(d.end() - 5, d.end()),
      (Strings{"1.1:12+5 Sales {Expanded}", "1.2:17+1 Count {LastLevel Collapsed}", "0.1:12+6 Y3 {Simple Expanded}",
               "0.3:18+1 Sales {GrandTotal LastLevel Expanded}", "0.3:19+1 Count {GrandTotal LastLevel Expanded}"}));
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, TheRowAxisAndTheBandWithoutFields) {
  Slice.BeginUpdate();
  M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
  M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
  Slice.MeasuresContainer()->SetContainer(Y);
  Slice.EndUpdate();
  // Without fields the axis holds only the root, repeated for each measure. Its headers are marked
  // Simple, not GrandTotal.
  EXPECT_EQ(VisibleEntries(Y), (Strings{"0/0", "0/1"}));
  EXPECT_EQ(Describe(Traverse(Y)), (Strings{"0.1:0+1 Sales {Simple LastLevel}", "0.1:1+1 Count {Simple LastLevel}"}));
  EXPECT_EQ(Y->GetVisibleLevelCount(), 1);
  ExpectEverySuffix(Y);
}

TEST_F(TraversalTest, EverySuffixInLargerLayouts) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  X->AddDimension(Field("Color"));
  X->AddDimension(Field("Quarter"));
  Slice.SetHideTotalForSingle(false);
  Slice.EndUpdate();
  // The case without the band has to come first: measures added for a later case stay in the
  // slice, which all cases share.
  const struct {
    int16_t Band;  // -2 none
    TpvxTotalPosition Year, Color, Grand;
  } cases[] = {{-2, pvtp_Before, pvtp_After, pvtp_After},
               {0, pvtp_After, pvtp_Before, pvtp_Before},
               {1, pvtp_Before, pvtp_After, pvtp_Hide},
               {2, pvtp_After, pvtp_Hide, pvtp_After},
               {3, pvtp_After, pvtp_After, pvtp_Before}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Band);
    Slice.BeginUpdate();
    // The measures are added once, by the first case that wants the band. Later cases only move
    // it.
    if (c.Band >= 0 && M().GetCount() == 0) {
      M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
      M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
    }
    if (c.Band >= 0) {
      Slice.MeasuresContainer()->SetContainer(X);
      Slice.MeasuresContainer()->SetPosition(c.Band);
    }
    X->Fields()->GetItem(0)->SetTotalPosition(c.Year);
    X->Fields()->GetItem(1)->SetTotalPosition(c.Color);
    X->SetGrandTotalPosition(c.Grand);
    X->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Min});
    X->Fields()->GetItem(2)->SetSortDirection(pvsd_Desc);
    Slice.EndUpdate();
    ExpectEverySuffix(X);
    // Y2 collapsed, Y3's red hidden.
    const int16_t yearLevel = 0;
    // The measure argument is 0 here. With the band at 0 the year lies below the measures, so the
    // state belongs to Y2 under the first measure.
    SetState(X, npk_Self, yearLevel, 1, 0, pvxNodeCollapsed);
    // Two colors per year put the first color of Y3 at node 4. With the band at 0 or 1 Color lies
    // below the measures, so the node exists once per measure and the second copy is hidden.
    // Elsewhere there is one copy, with measure 0.
    SetState(X, npk_Self, 1, 4, c.Band >= 0 && c.Band <= 1 ? 1 : 0, pvxNodeUserHidden);
    RefillVisible(Slice);
    ExpectEverySuffix(X);
    // The next case uses the same slice and must not start with these states. The complement is
    // computed as an int, hence the cast back to a byte.
    X->SourceTree()->ClearPropertiesByMask(static_cast<uint8_t>(~(pvxNodeCollapsed | pvxNodeUserHidden)));
  }
}

TEST_F(TraversalTest, ATreeAxisPutsEveryTotalFirst) {
  YearQuarter();
  // The totals are placed after their members on purpose: the tree axis type has to override that
  // and list the cells in pre-order.
  TotalsAfter();
  X->SetAxisType(at_Tree);
  EXPECT_EQ(VisibleEntries(X),
            (Strings{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}));
}

TEST_F(TraversalTest, SingleChildTotalsOnTheMeasuresAxisOnlyAtAndBelowTheBase) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  X->AddDimension(Field("Color"));
  SalesAndCount(1);
  Slice.EndUpdate();
  TpvxFilterManager* fm = Slice.FilterManager();
  fm->StartChangeExt();
  Field("Color")->SetUVFilterOf(1, false);  // red
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  // Year, band, Color: the years are base nodes, their single-child totals
  // go; the grand total above stays.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "2/0", "2/1", "4/0", "4/1", "6/0", "6/1"}));
  ExpectEverySuffix(X);
  // Year, Color, band: the years stand above the base and keep theirs.
  Slice.MeasuresContainer()->SetPosition(2);
  // The filter still leaves one color per year, yet all seven cells are listed, each with two
  // measures.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "1/0", "1/1", "2/0", "2/1", "3/0", "3/1", "4/0", "4/1", "5/0",
                                        "5/1", "6/0", "6/1"}));
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, RealIndexOfACellInItsRow) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  Slice.YAxisContainer()->AddDimension(Field("Quarter"));
  M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
  Slice.EndUpdate();
  ASSERT_FALSE(M().IsCleared());
  // X has four cells, the root and three years, against five on Y.
  ASSERT_TRUE(M().BaseAxisIsX()) << "X has fewer cells";
  // Y2 (cell 2 of X) against Q3 (cell 3 of Y) at the quarter level.
  EXPECT_EQ(M().GetRealIndex(2, 0, 3), M().Matrix().Position(0, 0, 1, 2));
  // The comparison above would also hold if both calls returned -1, so a real index is asked for
  // separately.
  EXPECT_GE(M().GetRealIndex(2, 0, 3), 0);
  EXPECT_EQ(M().GetRealIndex(0, -1, 0), 0) << "grand total against grand total";
  // An unknown cell on either axis and a level that does not exist all give -1.
  EXPECT_EQ(M().GetRealIndex(99, 0, 1), -1);
  EXPECT_EQ(M().GetRealIndex(1, 0, 99), -1);
  EXPECT_EQ(M().GetRealIndex(1, 5, 1), -1);
}

TEST_F(TraversalTest, SortMarkOnTheSelectedEntry) {
  YearQuarter();
  SalesAndCount(1);
  // Count of Y2's Q3 (cell 9, node 6 of the quarter level) is the
  // reference by which the row axis sorts.
  Slice.InternalSetSelected(1, 9, 0, -1, -1);
  // X holds the reference cell, while the row axis is the one that sorts by it. The mark therefore
  // appears among the headers of X.
  X->SetSelected(md_tsa_BySelected);
  Slice.YAxisContainer()->StoreDefaultTypeSort(md_tsa_BySelected);
  std::vector<std::string> marked;
  for (const auto& c : Traverse(X))
    if (c.CellProperties.Contains(pca_Sort))
      marked.push_back(DescribeHeader(c) + " m" + std::to_string(c.MeasureIndex));
  // The grand total takes entries 0 and 1, Y1 takes 2 to 11 and Sales of Y2 takes 12 to 16. Count
  // starts with its total at 17, so its Q3 is at 20. The suffix m1 tells it from the Q3 under
  // Sales.
  EXPECT_EQ(marked, (Strings{"2.1:20+1 Q3 {Simple LastLevel Sort} m1"}));
}

TEST_F(TraversalTest, GroupedLevels) {
  auto* quarter = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(1));
  // Grouping is switched on before the manager is asked for, and the group is filled before the
  // field goes on the axis.
  quarter->SetCanGroup(true);
  TpvxCommonGroupManager* gm = quarter->GetGroupManager();
  ASSERT_NE(gm, nullptr);
  gm->CreateGroup("H1");
  // The arguments are the value and then the group: values 0 and 1, Q1 and Q2, both join group 0.
  gm->AddUVInGroup(0, 0);
  gm->AddUVInGroup(1, 0);
  Slice.BeginUpdate();
  X->AddDimension(Field("Quarter"));
  X->AddDimension(Field("Year"));
  Slice.EndUpdate();
  ASSERT_EQ(X->AxisTree().Level(0).LevelType, pvATLT_HasGroup);
  const Strings d = Describe(Traverse(X));
  // The quarter level has three nodes: H1, Q3 and Q4. Each gives a total, three years and its own
  // header, and the grand total brings the count to 16.
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d[5], "0.1:1+4 H1 {Expanded GCollapsed}");
  EXPECT_EQ(d[10], "0.1:5+4 Q3 {Expanded GSingle}");
  ExpectEverySuffix(X);
  // The grouped field on the last band, the years without totals.
  X->Fields()->GetItem(1)->SetTotalPosition(pvtp_Hide);
  Slice.BeginUpdate();
  // Year moves from index 0 + 1 to index 0 and keeps its hidden total. That is why H1 follows the
  // grand total directly, at position 1.
  X->DeleteDimension(0);
  X->AddDimension(Field("Quarter"));
  Slice.EndUpdate();
  const Strings last = Describe(Traverse(X, 0, 4));
  EXPECT_EQ(Strings(last.begin() + 1, last.begin() + 4),
            (Strings{"1.1:1+1 H1 {LastLevel GCollapsed}", "1.1:2+1 Q3 {LastLevel GSingle}",
                     "1.1:3+1 Q4 {LastLevel GSingle}"}));
  // With the band under the grouped level, which is then the last band
  // but one.
  SalesAndCount(-1);
  const Strings band = Describe(Traverse(X, 0, 4));
  // The four headers of the limit are the two measures of the grand total and the two of H1. H1 is
  // then reported as the open parent over positions 2 and 3, without LastLevel because the band
  // lies below it.
  EXPECT_EQ(band[4], "1.1:2+2 H1 {GCollapsed}");
  ExpectEverySuffix(X);
}

TEST_F(TraversalTest, AHiddenMeasureTotalOfACollapsedNodeIsNotDrawn) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Year"));
  X->AddDimension(Field("Quarter"));
  SalesAndCount(2);
  Slice.EndUpdate();
  // Y2 collapsed above the band, its Sales total hidden.
  SetState(X, npk_Self, 0, 1, 0, pvxNodeCollapsed);
  // The state applies to measure 0 alone, so the Count entry of the same year has to survive.
  SetState(X, npk_TotalSelf, 0, 1, 0, pvxNodeUserHidden);
  RefillVisible(Slice);
  int32_t y2 = 0;
  // Searching backward from position 0 can match only at the start, so this counts the entries
  // whose cell is 6, which is Y2.
  for (const std::string& e : VisibleEntries(X)) y2 += e.rfind("6/", 0) == 0;
  EXPECT_EQ(y2, 1) << "only Count's entry";
  // A band above 0 leaves out the header of the year itself, so the check sees only the measure
  // headers below it.
  for (const auto& c : Traverse(X))
    if (c.NodeLevel == 0 && c.NodeIndex == 1 && c.TreeRect.Level > 0) {
      EXPECT_EQ(c.Text, "Count");
    }
  ExpectEverySuffix(X);
}

// ------------------------------------- collapsed nodes above the band

namespace {

// Year, the measures and Quarter on one axis, and the ways a year comes
// to be collapsed there: its headers must be those of the entries the
// visible list holds, whatever an earlier fill left in its state bytes.
class CollapsedAboveTheBandTest : public ::testing::Test {
protected:
  // Years Y1 .. Y3 with quarters Q1 .. Q4, Amount 1 .. 12, and Extra,
  // which is zero throughout Y2.
  static void OpenCube(TpvxCube& ACube) {
    std::vector<std::vector<Variant>> rows;
    int amount = 1;
    for (const char* y : {"Y1", "Y2", "Y3"})
      for (const char* q : {"Q1", "Q2", "Q3", "Q4"}) {
        // The second character of the year name decides: Extra is 0 for Y2 and equals Amount, 1 to
        // 4 and 9 to 12, for the other years.
        rows.push_back({Variant(y), Variant(q), Variant(static_cast<double>(amount)),
                        Variant(y[1] == '2' ? 0.0 : static_cast<double>(amount))});
        ++amount;
      }
    OpenTestCube(ACube,
                 {{"Year", pvdt_String}, {"Quarter", pvdt_String}, {"Amount", pvdt_Double}, {"Extra", pvdt_Double}},
                 rows);
  }
  // Year, the band and Quarter on X or Y; Sales and Extra are sums.
  static TpvxAxisContainer* LayOut(TpvxSlice& ASlice, bool AOnX) {
    TpvxAxisContainer* a = AOnX ? ASlice.XAxisContainer() : ASlice.YAxisContainer();
    auto& mc = *ASlice.MeasuresContainer();
    ASlice.BeginUpdate();
    a->AddDimension(SliceFieldOf(ASlice, "Year"));
    a->AddDimension(SliceFieldOf(ASlice, "Quarter"));
    mc.AddMeasure(SliceFieldOf(ASlice, "Amount"), "sales", "Sales", af_Sum);
    mc.AddMeasure(SliceFieldOf(ASlice, "Extra"), "extra", "Extra", af_Sum);
    mc.SetContainer(a);
    mc.SetPosition(1);
    ASlice.EndUpdate();
    return a;
  }
  // Collapses through the public call, so no RefillVisible is needed afterwards. A failing ASSERT
  // leaves only this helper, and the calling test goes on.
  static void CollapseY2(TpvxAxisContainer* AAxis) {
    AAxis->SetExpanded(0, 1, 0, false);
    ASSERT_EQ(AAxis->GetMeasuresLevel(), 1);
  }
  // The header cells of the collapsed year Y2 (node 1 of level 0).
  static Strings CellsOfY2(TpvxAxisContainer* AAxis) {
    Strings out;
    // Measure headers under a collapsed year name the year as their node, so this filter returns
    // them together with the header of the year.
    for (const auto& c : Traverse(AAxis))
      if (c.NodeLevel == 0 && c.NodeIndex == 1) out.push_back(DescribeHeader(c));
    return out;
  }
  static void ExpectGrid(TpvxAxisContainer* AAxis) {
    ExpectHeaderGrid(AAxis);
    ExpectEverySuffix(AAxis);
  }
  // Runs ATest with the layout on X, then on Y, each in a slice of its own.
  void OnBothAxes(const std::function<void(TpvxSlice&, TpvxAxisContainer*)>& ATest) {
    for (bool onX : {true, false}) {
      SCOPED_TRACE(onX ? "on X" : "on Y");
      TpvxSlice s;
      s.SetCube(&Cube);
      ATest(s, LayOut(s, onX));
      // The cube is shared by both runs and outlives each slice, so the slice is detached before
      // it goes out of scope. A failing ASSERT in ATest returns only from that function and still
      // leads here.
      s.SetCube(nullptr);
    }
  }
  void SetUp() override { OpenCube(Cube); }
  TpvxCube Cube;
};

}  // namespace

TEST_F(CollapsedAboveTheBandTest, ACollapsedYearSpansOneCellPerMeasure) {
  OnBothAxes([&](TpvxSlice&, TpvxAxisContainer* a) {
    CollapseY2(a);
    // The grand total takes positions 0 and 1 and the expanded Y1 takes five for each measure, 2
    // to 11. Y2 therefore starts at 12.
    EXPECT_EQ(CellsOfY2(a), (Strings{"1.2:12+1 Sales {Simple LastLevel}", "1.2:13+1 Extra {Simple LastLevel}",
                                     "0.1:12+2 Y2 {Simple Collapsed}"}));
    ExpectGrid(a);
    // A measure whose grand total is collapsed is left out there.
    a->SetExpanded(-1, 0, 1, false);
    // Without Extra below it Y1 shrinks to positions 2 to 6, which moves Y2 to 7 with a length of
    // 1.
    EXPECT_EQ(CellsOfY2(a), (Strings{"1.2:7+1 Sales {Simple LastLevel}", "0.1:7+1 Y2 {Simple Collapsed}"}));
    ExpectGrid(a);
  });
}

TEST_F(CollapsedAboveTheBandTest, TheYearsTotalsHiddenByTheirPosition) {
  OnBothAxes([&](TpvxSlice& s, TpvxAxisContainer* a) {
    s.BeginUpdate();
    a->Fields()->GetItem(0)->SetTotalPosition(pvtp_Hide);
    s.EndUpdate();
    CollapseY2(a);
    // Y1 loses its two totals and takes only 2 to 9. The collapsed Y2 keeps an entry per measure
    // despite the hidden totals, as those entries are all that is shown of it.
    EXPECT_EQ(CellsOfY2(a), (Strings{"1.2:10+1 Sales {Simple LastLevel}", "1.2:11+1 Extra {Simple LastLevel}",
                                     "0.1:10+2 Y2 {Simple Collapsed}"}));
    ExpectGrid(a);
  });
}

TEST_F(CollapsedAboveTheBandTest, ALayoutLoadedCollapsedAndACubeReopenedWithIt) {
  OnBothAxes([&](TpvxSlice& s, TpvxAxisContainer* a) {
    const bool onX = a == s.XAxisContainer();
    // The layout keeps the level's collapsed flag, not node states;
    // with every year collapsed the quarters' band is gone.
    SliceFieldOf(s, "Year")->SetCollapsed(true);
    const Strings expected = Describe(Traverse(a));
    EXPECT_EQ(expected, (Strings{"0.2:0+1 Sales {GrandTotal LastLevel Expanded}",
                                 "0.2:1+1 Extra {GrandTotal LastLevel Expanded}", "1.1:2+1 Sales {Simple LastLevel}",
                                 "1.1:3+1 Extra {Simple LastLevel}", "0.1:2+2 Y1 {Simple Collapsed}",
                                 "1.1:4+1 Sales {Simple LastLevel}", "1.1:5+1 Extra {Simple LastLevel}",
                                 "0.1:4+2 Y2 {Simple Collapsed}", "1.1:6+1 Sales {Simple LastLevel}",
                                 "1.1:7+1 Extra {Simple LastLevel}", "0.1:6+2 Y3 {Simple Collapsed}"}));
    ExpectGrid(a);
    // The same headers in a slice that was never filled expanded: one that
    // loads the layout, and one of a cube reopened from its bytes.
    TMemoryStream layout, bytes;
    s.SaveToStream(&layout, {});
    // Writing leaves the stream at its end, so both streams are set back to the start before they
    // are read.
    layout.SetPosition(0);
    Cube.SaveToStream(&bytes);
    bytes.SetPosition(0);
    TpvxCube reopened;
    TpvxSlice loaded, withIt;
    loaded.SetCube(&Cube);
    // This slice is attached while its cube is still empty and loads no layout itself. It has to
    // get the layout when the cube is read from its bytes.
    withIt.SetCube(&reopened);
    ASSERT_TRUE(loaded.LoadFromStream(&layout));
    ASSERT_TRUE(reopened.LoadFromStream(&bytes));
    for (TpvxSlice* other : {&loaded, &withIt}) {
      SCOPED_TRACE(other == &loaded ? "layout loaded" : "cube reopened");
      TpvxAxisContainer* b = onX ? other->XAxisContainer() : other->YAxisContainer();
      EXPECT_EQ(Describe(Traverse(b)), expected);
      ExpectGrid(b);
      other->SetCube(nullptr);
    }
  });
}

TEST_F(CollapsedAboveTheBandTest, ATopNWithOthersRefillsTheAxis) {
  OnBothAxes([&](TpvxSlice& s, TpvxAxisContainer* a) {
    SliceFieldOf(s, "Year")->SetCollapsed(true);
    // Sales adds up to 10 for Y1, 26 for Y2 and 42 for Y3, so the two largest leave Y1 for the
    // others member.
    auto& mc = *s.MeasuresContainer();
    // Y2 and Y3 kept, Y1 in the others member: the axis is built anew.
    s.TopNs()->SetTopN(a->Fields()->GetItem(0), mc.GetMeasure(0), ttMax, 2, true);
    const Strings d = Describe(Traverse(a));
    // Two headers for the grand total and three for each of Y2, Y3 and the others member.
    ASSERT_EQ(d.size(), 11u);
    EXPECT_EQ(Strings(d.begin() + 2, d.end()),
              (Strings{"1.1:2+1 Sales {Simple LastLevel}", "1.1:3+1 Extra {Simple LastLevel}",
                       "0.1:2+2 Y2 {Simple Collapsed}", "1.1:4+1 Sales {Simple LastLevel}",
                       "1.1:5+1 Extra {Simple LastLevel}", "0.1:4+2 Y3 {Simple Collapsed}",
                       "1.1:6+1 Sales {Simple LastLevel}", "1.1:7+1 Extra {Simple LastLevel}",
                       "0.1:6+2 Other {Simple Collapsed Other}"}));
    ExpectGrid(a);
    // One of them expanded again.
    a->SetExpanded(0, 1, 0, true);
    // One expanded member now stands beside two collapsed ones, so the quarter band is needed
    // again and the collapsed headers have to span it.
    ExpectGrid(a);
  });
}

TEST_F(CollapsedAboveTheBandTest, HiddenZeroEntriesOfACollapsedYear) {
  // Filled expanded first: Y2's totals were listed for both measures.
  OnBothAxes([&](TpvxSlice& s, TpvxAxisContainer* a) {
    // The entries of X are columns and those of Y are rows, so each axis has its own switch.
    if (a == s.XAxisContainer())
      s.SetHideColZeros(true);
    else
      s.SetHideRowZeros(true);
    CollapseY2(a);
    // Y2's Extra entry is all zero: only Sales stays under it.
    EXPECT_EQ(CellsOfY2(a), (Strings{"1.2:12+1 Sales {Simple LastLevel}", "0.1:12+1 Y2 {Simple Collapsed}"}));
    ExpectGrid(a);
  });
}
