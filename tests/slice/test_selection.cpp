// The selection by visible position, emptying the layout, values by level
// and index with offsets, and the tab-separated text of texts that hold
// tabs or line breaks.
#include <gtest/gtest.h>

#include <string>

#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxvisiblenodes.h"
#include "support_slice.h"

namespace {

class SelectionTest : public ::testing::Test {
protected:
  // X: Region (East, North, South) with the sum below it; Y: Product
  // (Coffee, Tea).
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, true);
    // Region is the only field of X and has position 0, so 1 puts the measures behind it.
    M().SetPosition(1);
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // The X (or Y) address of a value: levels and indexes by X and Y.
  double XY(int16_t AXLevel, int32_t AXIndex, int16_t AYLevel, int32_t AYIndex, int16_t AMeasure = 0) {
    // The slice takes both levels first and then both indexes, while this helper pairs level and
    // index by axis: XY(0, 1, 0, 1) asks for levels 0, 0 and indexes 1, 1.
    return Slice.GetMeasureValueXY(AXLevel, AYLevel, AXIndex, AYIndex, AMeasure).AsDouble();
  }
  TpvxCube Cube;
  TpvxSlice Slice;
};

TEST_F(SelectionTest, SelectingByVisiblePositionStoresCellsAndAdditionalTotals) {
  Slice.BeginUpdate();
  Slice.YAxisContainer()->SetAdditionalGrandTotalFunctions({af_Max});
  Slice.EndUpdate();
  // Read after the update is closed, when the visible rows include the additional total: row 0 is
  // the grand total, row 1 its maximum.
  const TpvxVisibleAxisNodes& x = *Slice.XAxisContainer()->VisibleAxisNodes();
  const TpvxVisibleAxisNodes& y = *Slice.YAxisContainer()->VisibleAxisNodes();
  ASSERT_EQ(y.GetAdditionalTotalIndex(1), 0) << "row 1 is the grand total's maximum";
  // The arguments are measure, column and row. There is no measure 7 in this layout, which shows
  // that the number is not checked against the list.
  Slice.InternalSetSelectedVis(7, 3, 1);
  EXPECT_EQ(Slice.SelectedMeasure(), 7) << "the measure is passed on unchanged";
  EXPECT_EQ(Slice.SelectedCol(), x.GetIndex(3));
  EXPECT_EQ(Slice.SelectedRow(), y.GetIndex(1));
  // -1 stands for a column that is no additional total; 0 is the first additional function of the
  // row.
  EXPECT_EQ(Slice.SelectedColAdditionalTotal(), -1);
  EXPECT_EQ(Slice.SelectedRowAdditionalTotal(), 0);
}

TEST_F(SelectionTest, ClearEmptiesTheLayoutInOneAlertAndKeepsTheFields) {
  TSliceAlerts alerts(&Slice);
  const int32_t fields = Slice.GetSliceFieldCount();
  Slice.SetScriptLanguage("PascalScript");
  // The procedure is there to be lost: Clear resets the text but keeps the language set above.
  Slice.GetScript()->SetText("procedure x; begin end;\nbegin\nend.\n");
  Slice.Clear();
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_CapXAxis));
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_CapPage));
  EXPECT_EQ(Slice.XAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(Slice.YAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(M().GetCount(), 0);
  EXPECT_EQ(Slice.GetSliceFieldCount(), fields) << "the fields are rebuilt from the cube";
  EXPECT_FALSE(Slice.HaveLayout());
  EXPECT_EQ(Slice.GetScriptLanguage(), "PascalScript");
  EXPECT_EQ(Slice.GetScript()->Text().find("procedure"), std::string::npos);
  EXPECT_NE(Slice.GetScript()->Text().find("begin"), std::string::npos) << "the empty program of the language";

  // Without a cube: no fields, still one alert.
  TpvxSlice empty;
  TSliceAlerts emptyAlerts(&empty);
  empty.Clear();
  EXPECT_EQ(emptyAlerts.Alerts.size(), 1u);
  EXPECT_EQ(empty.GetSliceFieldCount(), 0);
}

TEST_F(SelectionTest, FieldsInRegionsAndCellsWhileTheMeasuresAreInThePage) {
  int32_t index = 0;
  EXPECT_EQ(Slice.FindSliceFieldInRegions(SliceFieldOf(Slice, "Product"), index), rf_CapYAx);
  EXPECT_EQ(index, 0);
  // A miss sets the index to -1, overwriting the 0 left by the search before.
  EXPECT_EQ(Slice.FindSliceFieldInRegions(SliceFieldOf(Slice, "Amount"), index), rf_None)
      << "a field used only as a measure";
  EXPECT_EQ(index, -1);

  M().SetContainer(Slice.PageContainer());
  // The cell at 0, 0 has to exist for the answers below to say something about the missing
  // measures.
  ASSERT_GT(Slice.GetColCount(), 0);
  EXPECT_TRUE(Slice.GetMeasureValue(0, 0).IsEmpty());
  // Column 0 and row 0 are the grand totals, so all four records of the cube stand behind the
  // cell.
  EXPECT_EQ(Slice.GetDetailRecordsCount(0, 0), 4) << "the detail records need no measure on an axis";
  // Without a measure there is nothing to fold over the area: a sum has no value, while a count is
  // 0.
  EXPECT_TRUE(Slice.CalcFuncForSelectedArea(af_Sum, 0, 0, 1, 1).IsEmptyOrNull());
  EXPECT_EQ(Slice.CalcFuncForSelectedArea(af_Count, 0, 0, 1, 1).AsInteger(), 0);
}

TEST_F(SelectionTest, ValuesByLevelWithOffsetsAndDimensionValues) {
  // Regions East 0, North 1, South 2; products Coffee 0, Tea 1.
  EXPECT_DOUBLE_EQ(XY(0, 1, 0, 1), 10.0) << "North, Tea";
  EXPECT_TRUE(Slice.GetMeasureValueXY(0, 0, 0, 0, 0).IsEmptyOrNull()) << "East, Coffee has no records";
  // The last two zeros pick the first additional total on both axes at once, a crossing that has
  // no value.
  EXPECT_TRUE(Slice.GetMeasureValueXY(-1, -1, 0, 0, 0, 0, 0).IsEmptyOrNull()) << "both additional totals";
  EXPECT_EQ(Slice.GetMeasureValueCaptionXY(0, 0, 0, 0, 0), "");

  // The offset calls take the base axis first and the other axis second. The lambdas swap the
  // arguments by this flag, so that the checks below can speak of X and Y whichever axis is the
  // base.
  const bool baseX = M().BaseAxisIsX();
  auto offset = [&](int32_t AX, int32_t AY, int32_t AOffsetX, int32_t AOffsetY) {
    return baseX ? Slice.GetMeasureValueBSWOffset(0, 0, AX, AY, 0, -1, -1, 0, 0, AOffsetX, AOffsetY)
                 : Slice.GetMeasureValueBSWOffset(0, 0, AY, AX, 0, -1, -1, 0, 0, AOffsetY, AOffsetX);
  };
  // The offset is added to the index: region 1 + 1 = 2 is South, and its Coffee is 20.
  EXPECT_DOUBLE_EQ(offset(1, 0, 1, 0).AsDouble(), 20.0) << "North, Coffee moved one region on: South";
  EXPECT_DOUBLE_EQ(offset(2, 1, -1, 0).AsDouble(), 10.0) << "South, Tea moved back: North";
  // 2 + 1 = 3 lies past the last region index 2, and the answer is empty rather than an error.
  EXPECT_TRUE(offset(2, 1, 1, 0).IsEmpty()) << "no region after South";
  auto onValue = [&](int32_t AX, int32_t AY, const Variant& AValueX) {
    return baseX ? Slice.GetMeasureValueBSWOffsetOnValue(0, 0, AX, AY, 0, -1, -1, 0, 0, AValueX, Unassigned())
                 : Slice.GetMeasureValueBSWOffsetOnValue(0, 0, AY, AX, 0, -1, -1, 0, 0, Unassigned(), AValueX);
  };
  // The value replaces the region index: East (0) becomes North (1), so Tea gives 10 and not
  // East's 7.5. A value that no region has, like "West" below, gives an empty answer.
  EXPECT_DOUBLE_EQ(onValue(0, 1, Variant("North")).AsDouble(), 10.0);
  EXPECT_TRUE(onValue(0, 1, Variant("West")).IsEmpty());
  EXPECT_DOUBLE_EQ(onValue(1, 1, Unassigned()).AsDouble(), 10.0) << "no value keeps the index";

  EXPECT_EQ(Slice.GetXAxisDimValueLI(0, 2, 0).AsString(), "South");
  EXPECT_EQ(Slice.GetYAxisDimCaptionLI(0, 1, 0), "Tea");
  // The arguments are level, index and dimension. A node of level 0 knows only dimension 0, so
  // asking for dimension 1 answers empty.
  EXPECT_TRUE(Slice.GetXAxisDimValueLI(0, 2, 1).IsEmpty()) << "a dimension below the node";
  // The grand total at level -1 has no dimension, hence no caption.
  EXPECT_EQ(Slice.GetXAxisDimCaptionLI(-1, 0, 0), "");
}

TEST(PlainTextFields, TabsAndLineBreaksInTextsBecomeBlanks) {
  TpvxCube cube;
  // A tab left in a text would start a new column and a line break a new row, so the three names
  // cover a tab, a line feed and the pair of carriage return and line feed.
  OpenTestCube(cube, {{"Name", pvdt_String}, {"Amount", pvdt_Double}},
               {{Variant("a\tb"), Variant(1.0)}, {Variant("c\nd"), Variant(2.0)}, {Variant("e\r\nf"), Variant(3.0)}});
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "Name"));
  auto& m = *slice.MeasuresContainer();
  m.AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "S\tum", af_Sum);
  m.SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  // Each character is replaced by one blank, so the pair in the last name leaves two. The caption
  // of the measure is treated the same way as the names, and the total is 1 + 2 + 3 = 6.
  EXPECT_EQ(slice.GetAsPlainText(0, slice.GetRowCount() - 1, 0, 0),
            "\tS um\n"
            "Grand total\t6.00\n"
            "a b\t1.00\n"
            "c d\t2.00\n"
            "e  f\t3.00\n");
}

}  // namespace
