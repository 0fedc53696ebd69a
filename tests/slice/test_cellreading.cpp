// Reading cells by visible grid position: the cell record, the value and
// detail-record accessors, and the plain text of a rectangle.
#include <gtest/gtest.h>

#include <string>

#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxsourcetree.h"
#include "support_slice.h"

namespace {

// Each test starts from a fresh cube and slice: regions across, products down, one sum of the
// amounts. The four records fall into four different cells: Coffee/North 5, Coffee/South 20,
// Tea/East 7.5 and Tea/North 10. Coffee/East and Tea/South stay empty, so the tests meet both
// filled and empty positions.
class CellReadingTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum", af_Sum);
    // With the measures on the column axis, their band is a header level there, and each grid
    // column belongs to one measure.
    M().SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // Declared before the slice that points to it, so the cube is destroyed after the slice.
  TpvxCube Cube;
  TpvxSlice Slice;
};

// Reads each position three ways, as a cell record, by its base/second address and by column and
// row, and expects the same value from all of them.
TEST_F(CellReadingTest, EveryVisiblePositionReadsItsCell) {
  ASSERT_GT(Slice.GetColCount(), 0);
  ASSERT_GT(Slice.GetRowCount(), 0);
  double total = 0;
  for (int32_t c = 0; c < Slice.GetColCount(); ++c)
    for (int32_t r = 0; r < Slice.GetRowCount(); ++r) {
      TpvxMeasureCell cell;
      Slice.GetMeasureCell(c, r, cell);
      int16_t bl, sl, m, ba, sa;
      int32_t bi, si;
      // Turns the grid position into levels and node indexes on the base and second axes. Level -1
      // stands for an axis' total.
      ASSERT_TRUE(Slice.ColRowToDataCellPos(c, r, bl, sl, bi, si, m, ba, sa));
      EXPECT_EQ(m, 0);
      const Variant v = Slice.GetMeasureValueBS(bl, sl, bi, si, m, ba, sa);
      EXPECT_EQ(cell.Value.IsEmptyOrNull(), v.IsEmptyOrNull());
      // Numbers and captions are compared only where there is a value; for Coffee/East both reads
      // just have to agree that it is empty.
      if (!v.IsEmptyOrNull()) {
        EXPECT_DOUBLE_EQ(cell.Value.AsDouble(), v.AsDouble());
        EXPECT_EQ(cell.StrValue, Slice.GetMeasureValueCaption(c, r));
        EXPECT_DOUBLE_EQ(Slice.GetMeasureValue(c, r).AsDouble(), v.AsDouble());
      }
      EXPECT_EQ(cell.IsTotal, bl < 0 || sl < 0);
      // Only cells below both totals are added. The row totals, column totals and grand total each
      // repeat the same 42.5, so adding every position would give 170.
      if (!cell.IsTotal && !v.IsEmptyOrNull()) total += v.AsDouble();
      EXPECT_EQ(Slice.GetDetailRecordsCount(c, r), M().GetDetailRecordsCount(bl, sl, bi, si));
    }
  EXPECT_DOUBLE_EQ(total, 42.5);
}

// Two kinds of failed read stay distinguishable: a position off the grid gives the text "error"
// with measure index 0, while a slice without data cells gives an empty text with measure index
// -1.
TEST_F(CellReadingTest, PositionsOffTheGridAndSlicesWithoutDataCells) {
  TpvxMeasureCell cell;
  Slice.GetMeasureCell(Slice.GetColCount(), 0, cell);
  EXPECT_EQ(cell.StrValue, "error");
  EXPECT_TRUE(cell.Value.IsEmpty());
  EXPECT_EQ(cell.MeasureIndex, 0);
  EXPECT_TRUE(Slice.GetMeasureValue(-1, 0).IsEmpty());
  // A row past the end answers -1, not 0, so it can't be mistaken for a cell without records.
  EXPECT_EQ(Slice.GetDetailRecordsCount(0, Slice.GetRowCount()), -1);
  // On the page container the measures span neither grid axis, so even position 0, 0 has no data
  // cell.
  M().SetContainer(Slice.PageContainer());
  Slice.GetMeasureCell(0, 0, cell);
  EXPECT_EQ(cell.MeasureIndex, -1);
  EXPECT_TRUE(cell.Value.IsEmpty());
  EXPECT_EQ(cell.StrValue, "");
}

TEST_F(CellReadingTest, TheDetailRecordsOfTheGrandTotalAreAllRecords) {
  for (int32_t c = 0; c < Slice.GetColCount(); ++c)
    for (int32_t r = 0; r < Slice.GetRowCount(); ++r) {
      TpvxMeasureCell cell;
      Slice.GetMeasureCell(c, r, cell);
      if (!cell.IsGrandTotal || cell.BaseIndex != 0 || cell.SecondIndex != 0) continue;
      ASSERT_EQ(Slice.GetDetailRecordsCount(c, r), 4);
      std::vector<int32_t> recs;
      for (int32_t i = 0; i < 4; ++i) recs.push_back(Slice.GetDetailRecords(c, r, i));
      // Sorted because the check is about which records a total holds, not the order it lists them
      // in.
      std::sort(recs.begin(), recs.end());
      EXPECT_EQ(recs, (std::vector<int32_t>{0, 1, 2, 3}));
      return;
    }
  FAIL() << "no grand total position";
}

TEST_F(CellReadingTest, PlainTextOfTheWholeGrid) {
  // The range is given as first and last row, then first and last column, both ends included,
  // while the cell accessors take the column first.
  const std::string text = Slice.GetAsPlainText(0, Slice.GetRowCount() - 1, 0, Slice.GetColCount() - 1);
  // Column headers (the region band and the measures band) behind one tab
  // for the row-header band, then one line per row: its header and cells.
  EXPECT_EQ(text,
            "\tSum\t\t\t\n"
            "\tGrand total\tEast\tNorth\tSouth\n"
            "Grand total\t42.50\t7.50\t15.00\t20.00\n"
            "Coffee\t25.00\t\t5.00\t20.00\n"
            "Tea\t17.50\t7.50\t10.00\t\n");
}

// Position 0 on either axis is the grand total, so 1 to 2 picks the first two members. Coffee/East
// is empty and leaves two tabs in a row.
TEST_F(CellReadingTest, PlainTextOfAPartOfTheGrid) {
  // Columns East and North, rows Coffee and Tea: the measure's header is
  // written in the range's first column, cut at its end.
  EXPECT_EQ(Slice.GetAsPlainText(1, 2, 1, 2), "\tSum\t\n\tEast\tNorth\nCoffee\t\t5.00\nTea\t7.50\t10.00\n");
}

}  // namespace

namespace {

TEST_F(CellReadingTest, MovingAMeasureMovesItsNodeStatesAndKeepsItsCells) {
  M().AddMeasure(SliceFieldOf(Slice, "Amount"), "cnt", "Count", af_Count);
  TpvxAxisSourceTree* source = Slice.XAxisContainer()->SourceTree();
  TpvxSourceTreeLevel& level = source->Level(0);
  ASSERT_EQ(source->MeasuresCount(), 2);
  // Guards the indexing below: Widths is indexed by measure first, then by member.
  ASSERT_GE(level.Widths.size(), 2u);
  level.Widths[0][1] = 77;  // the second member's width for the sum
  const Variant sum = Slice.GetMeasureValueXY(-1, -1, 0, 0, 0);
  ASSERT_TRUE(M().MoveMeasure(0, 1));
  EXPECT_EQ(M().GetMeasure(1)->Name(), "sum");
  EXPECT_EQ(level.Widths[1][1], 77);
  // The count never had a width set, so its 0 must arrive at index 0 as the 77 leaves; a copy
  // instead of a swap would leave 77 in both.
  EXPECT_EQ(level.Widths[0][1], 0);
  EXPECT_DOUBLE_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, 1).AsDouble(), sum.AsDouble());
  // Index 0 now reads the count, which is 4 for the four records.
  EXPECT_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsInteger(), 4);
}

}  // namespace

namespace {

// The aggregates run over the displayed values, totals included. Ten of the twelve positions hold
// a value and add up to 170, so the average is 17 and the maximum is the grand total, 42.5.
TEST_F(CellReadingTest, AggregatesOfASelectedRectangle) {
  double sum = 0;
  int count = 0;
  for (int32_t c = 0; c < Slice.GetColCount(); ++c)
    for (int32_t r = 0; r < Slice.GetRowCount(); ++r) {
      const Variant v = Slice.GetMeasureValue(c, r);
      if (v.IsEmptyOrNull()) continue;
      sum += v.AsDouble();
      ++count;
    }
  const int32_t right = Slice.GetColCount() - 1, bottom = Slice.GetRowCount() - 1;
  EXPECT_DOUBLE_EQ(Slice.CalcFuncForSelectedArea(af_Sum, 0, 0, right, bottom).AsDouble(), sum);
  EXPECT_EQ(Slice.CalcFuncForSelectedArea(af_Count, 0, 0, right, bottom).AsInteger(), count);
  EXPECT_DOUBLE_EQ(Slice.CalcFuncForSelectedArea(af_Max, 0, 0, right, bottom).AsDouble(), 42.5);
  EXPECT_DOUBLE_EQ(Slice.CalcFuncForSelectedArea(af_Avg, 0, 0, right, bottom).AsDouble(), sum / count);
  // Off the grid too: those positions add empty values only.
  EXPECT_DOUBLE_EQ(Slice.CalcFuncForSelectedArea(af_Sum, 0, 0, right + 3, bottom + 3).AsDouble(), sum);
  // Left 2 beyond right 1 selects no column, and a sum over nothing is empty rather than 0.
  EXPECT_TRUE(Slice.CalcFuncForSelectedArea(af_Sum, 2, 0, 1, bottom).IsEmptyOrNull()) << "left beyond right";
}

TEST_F(CellReadingTest, RegionsAndFieldLookups) {
  EXPECT_EQ(Slice.GetFieldsOfRegion(rf_CapXAx), Slice.XAxisContainer()->Fields());
  EXPECT_EQ(Slice.GetFieldsOfRegion(rf_CapFacts), M().MeasureFields());
  EXPECT_EQ(Slice.GetFieldsOfRegion(rf_None), nullptr);
  // The measures region has a field list but no axis container, so the two lookups differ for it.
  EXPECT_EQ(Slice.GetContainerOfRegion(rf_CapFacts), nullptr);
  EXPECT_EQ(Slice.GetContainerOfRegion(rf_Page), Slice.PageContainer());
  EXPECT_EQ(Slice.GetSliceFieldByName("Region"), SliceFieldOf(Slice, "Region"));
  EXPECT_EQ(Slice.GetSliceField(0), Slice.SliceFields()->GetItem(0));
  EXPECT_EQ(Slice.GetSliceFieldCount(), Slice.SliceFields()->Count());
  EXPECT_TRUE(Slice.HaveLayout());
  // Takes the dimensions off both axes; the measure is not a dimension there and has to survive.
  Slice.RemoveSliceFieldFromContainers(SliceFieldOf(Slice, "Region"));
  Slice.RemoveSliceFieldFromContainers(SliceFieldOf(Slice, "Product"));
  EXPECT_EQ(Slice.XAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(Slice.YAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(M().GetCount(), 1) << "the measures stay";
  EXPECT_TRUE(Slice.HaveLayout()) << "the measures band is a level of the column axis";
}

}  // namespace

namespace {

// Display texts of the cell record: percent modes, lists of unique values
// and additional totals.
TEST(CellTextTest, PercentModesListsAndAdditionalTotals) {
  // A's values 5 and -5 cancel to a total of 0, which gives the percent modes a zero divisor. B
  // has only 3, so the grand total is 3 as well.
  TpvxCube cube;
  OpenTestCube(cube, {{"R", pvdt_String}, {"P", pvdt_String}, {"V", pvdt_Double}},
               {{Variant("A"), Variant("x"), Variant(5.0)},
                {Variant("A"), Variant("y"), Variant(-5.0)},
                {Variant("B"), Variant("x"), Variant(3.0)}});
  TpvxSlice slice;
  slice.SetCube(&cube);
  auto& m = *slice.MeasuresContainer();
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "R"));
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "P"));
  m.AddMeasure(SliceFieldOf(slice, "V"), "sum", "", af_Sum);
  m.AddMeasure(SliceFieldOf(slice, "P"), "list", "", af_ListOfUnique);
  m.SetContainer(slice.XAxisContainer());
  slice.YAxisContainer()->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_Max});
  slice.EndUpdate();
  // GetMeasureCellAt takes its levels, indexes and additional totals base axis first, so the calls
  // below swap each pair when Y is the base.
  const bool baseIsX = m.BaseAxisIsX();
  // The cell text at X (level, index), Y (level, index).
  auto text = [&](int16_t xl, int32_t xi, int16_t yl, int32_t yi, int16_t meas, int16_t xAdd = -1) {
    TpvxMeasureCell cell;
    if (baseIsX)
      slice.GetMeasureCellAt(xl, yl, xi, yi, meas, xAdd, -1, cell);
    else
      slice.GetMeasureCellAt(yl, xl, yi, xi, meas, -1, xAdd, cell);
    return cell.StrValue;
  };
  EXPECT_EQ(text(-1, 0, -1, 0, 0), "3.00");
  EXPECT_EQ(text(-1, 0, -1, 0, 1), "x, y") << "the joined list, unformatted";
  m.GetMeasure(0)->SetDisplayAs(da_ColPercentTotal);
  // Region A's column: its grand total over the products is 0.
  EXPECT_EQ(text(0, 0, 0, 0, 0), "0%");
  EXPECT_EQ(text(0, 1, 0, 0, 0), "100.00%") << "B, x against B's total 3";
  m.GetMeasure(0)->SetDisplayAs(da_GrandTotalPercent);
  EXPECT_EQ(text(0, 1, -1, 0, 0), "100.00%");
  // A share can pass 100% because A's -5 lowers the total it is measured against.
  EXPECT_EQ(text(0, 0, 0, 0, 0), "166.67%") << "A, x: 5 of 3";
  m.GetMeasure(1)->SetDisplayAs(da_RowPercentTotal);
  EXPECT_EQ(text(-1, 0, -1, 0, 1), "??.?? %") << "a text in a percent mode";
  // The additional grand total of the row axis (index 0, the maximum)
  // keeps its plain format whatever the display mode.
  TpvxMeasureCell cell;
  // Region A at the row axis' grand total: the largest of A's values.
  if (baseIsX)
    slice.GetMeasureCellAt(0, -1, 0, 0, 0, -1, 0, cell);
  else
    slice.GetMeasureCellAt(-1, 0, 0, 0, 0, 0, -1, cell);
  // Measure 0 is still in grand total percent mode, where 5 of 3 would read "166.67%".
  EXPECT_EQ(cell.StrValue, "5.00");
}

}  // namespace
