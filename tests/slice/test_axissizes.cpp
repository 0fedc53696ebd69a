// Axis sizes and settings: cell sizes stored per node with the measure's
// and the slice's defaults, sizes of header bands, the setting brackets,
// and the axis settings in the slice layout.
#include <gtest/gtest.h>

#include "foundation/pvxxml.h"
#include "slice/pvxmeasures.h"
#include "support_traversal.h"

namespace {

// Year and a band of two measures on X, with nothing on Y. The band sits below Year, so every year
// has a Sales entry followed by a Count entry, and entry numbers in the tests rely on that.
class AxisSizesTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenYearsCube(Cube);
    Slice.SetCube(&Cube);
    X = Slice.XAxisContainer();
    Y = Slice.YAxisContainer();
    Slice.BeginUpdate();
    X->AddDimension(SliceFieldOf(Slice, "Year"));
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sales", "Sales", af_Sum);
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "count", "Count", af_Count);
    M().SetContainer(X);
    M().SetPosition(1);
    Slice.EndUpdate();
    // X entries: 0/0 0/1 (grand totals), then per year its two measures.
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // Declared before Slice, so the slice is destroyed first, while its cube still exists.
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxAxisContainer *X, *Y;
};

}  // namespace

TEST_F(AxisSizesTest, CellWidthsFallBackToTheMeasureThenTheSlice) {
  // Eight entries are the grand total and three years, times two measures. Even entries belong to
  // Sales and odd ones to Count, so 2 and 3 are the first year's pair.
  ASSERT_EQ(X->GetVisibleNodeCount(), 8);
  EXPECT_EQ(Slice.GetColWidth(2), 100);
  EXPECT_EQ(Slice.GetColWidth(99), 100) << "outside the list: the slice default";
  M().GetMeasure(1)->SetWidth(60);
  EXPECT_EQ(Slice.GetColWidth(3), 60) << "Count's entry takes the measure's width";
  EXPECT_EQ(Slice.GetColWidth(2), 100);
  TSliceAlerts alerts(&Slice);
  Slice.SetColWidth(2, 140);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_ColWidth));
  EXPECT_EQ(Slice.GetColWidth(2), 140);
  Slice.SetColWidth(2, 140);
  EXPECT_EQ(alerts.Alerts.size(), 1u) << "an unchanged width sends nothing";
  // A width equal to the default is stored as 0 and follows the default.
  Slice.SetColWidth(4, 100);
  // Entry 4 moves with the default from 100 to 80, while entry 2 keeps the 140 stored for it.
  Slice.SetDefaultColWidth(80);
  EXPECT_EQ(Slice.GetColWidth(4), 80);
  EXPECT_EQ(Slice.GetColWidth(2), 140);
  Slice.SetColWidth(99, 50);  // ignored
  // The width survives a rebuild of the axis tree.
  Slice.StartChange();
  Slice.StopChange({chs_FiltersChanged});
  EXPECT_EQ(Slice.GetColWidth(2), 140);
  // One width for all, then back to the default; both send the change.
  alerts.Clear();
  Slice.SetColsWidth(70);
  EXPECT_EQ(Slice.GetColWidth(3), 70);
  // Zero removes the stored widths, the 140 of entry 2 included, so the fallback applies again: 80
  // from the slice for Sales and 60 from the measure for Count. The repeated call still sends an
  // alert, unlike a repeated SetColWidth.
  Slice.SetColsWidth(0);
  Slice.SetColsWidth(0);
  EXPECT_EQ(alerts.Alerts.size(), 3u);
  EXPECT_EQ(Slice.GetColWidth(2), 80);
  EXPECT_EQ(Slice.GetColWidth(3), 60);
}

TEST_F(AxisSizesTest, BandSizes) {
  EXPECT_EQ(X->GetLevelSize(0), 18) << "a band's height defaults to the row height";
  // Level 0 is Year's band and level 1 the measures' band. The axis passes the size on to the
  // field or to the measures container, where the checks find it.
  X->SetLevelSize(0, 30);
  EXPECT_EQ(SliceFieldOf(Slice, "Year")->Height(), 30);
  EXPECT_EQ(X->GetLevelSize(0), 30);
  X->SetLevelSize(1, 25);
  EXPECT_EQ(M().Height(), 25);
  EXPECT_EQ(X->GetLevelSize(1), 25);
  EXPECT_EQ(Y->GetLevelSize(0), 100);
}

TEST_F(AxisSizesTest, SettingsAndTheirLayout) {
  TSliceAlerts alerts(&Slice);
  X->SetGrandTotalPosition(pvtp_After);
  X->SetAxisType(at_Tree);
  X->SetUseGrandTotalPositionFromMeasure(true);
  X->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_Max, af_Min});
  EXPECT_EQ(X->CountAdditionalGrandTotalFunctions(), 2);
  // This is set on Y alone, so X is still saved below with its sort by axis value. It is the fifth
  // change, and each of the five sends one alert.
  Y->SetDefaultTypeSort(md_tsa_ByTotalValue);
  EXPECT_EQ(alerts.Alerts.size(), 5u);
  X->SetGrandTotalPosition(pvtp_After);
  EXPECT_EQ(alerts.Alerts.size(), 5u);

  TpvxXMLItem saved;
  X->SaveToXML(&saved);
  EXPECT_EQ(saved.GetProp("GrandTotalPosition"), "pvtp_After");
  EXPECT_EQ(saved.GetProp("AxisType"), "at_Tree");
  EXPECT_EQ(saved.GetProp("DefaultTypeSort"), "md_tsa_ByAxisValue");
  TpvxXMLItem* totals = saved.FindItem("AdditionalGrandTotals");
  ASSERT_NE(totals, nullptr);
  ASSERT_EQ(totals->Count(), 2);
  // The functions are saved in the order of the set, not in the order they were listed: Max was
  // given first, yet Min comes out first.
  EXPECT_EQ(totals->GetItems(0)->GetProp("AgrFunc"), "af_Min");
  EXPECT_EQ(totals->GetItems(1)->GetProp("AgrFunc"), "af_Max");

  TpvxSlice other;
  other.SetCube(&Cube);
  TpvxAxisContainer* ox = other.XAxisContainer();
  ox->LoadFromXML(&saved);
  EXPECT_EQ(ox->GrandTotalPosition(), pvtp_After);
  EXPECT_EQ(ox->AxisType(), at_Tree);
  EXPECT_TRUE(ox->UseGrandTotalPositionFromMeasure());
  EXPECT_EQ(ox->AdditionalGrandTotalFunctions(), (TpvxSetAgrFunc{af_Max, af_Min}));
  // The saved axis carries its fields as well as its settings, so Year arrives on an axis that had
  // none.
  EXPECT_EQ(ox->FieldCount(), 1);
  // Unknown names leave the settings; a missing totals element clears them.
  TpvxXMLItem odd;
  odd.SetProp("GrandTotalPosition", "pvtp_Nowhere");
  odd.SetProp("AxisType", "at_Standard");
  ox->LoadFromXML(&odd);
  EXPECT_EQ(ox->GrandTotalPosition(), pvtp_After);
  EXPECT_EQ(ox->AxisType(), at_Standard);
  EXPECT_EQ(ox->CountAdditionalGrandTotalFunctions(), 0);
}

TEST_F(AxisSizesTest, LevelOfARegionField) {
  Slice.BeginUpdate();
  X->AddDimension(SliceFieldOf(Slice, "Quarter"));
  // The position is set again after Quarter is added, which puts the band between the two fields:
  // Year at level 0, the measures at 1, Quarter at 2.
  M().SetPosition(1);
  Slice.EndUpdate();
  EXPECT_EQ(X->GetLevelOfRegionField(0), 0);
  EXPECT_EQ(X->GetLevelOfRegionField(1), 2) << "below the band";
  // The Abs form leaves the band out of the count, so Quarter, field 1, is at 1 here and at 2
  // above. A field number past the last one gives -1.
  EXPECT_EQ(X->GetLevelOfRegionFieldAbs(1), 1);
  EXPECT_EQ(X->GetLevelOfRegionField(5), -1);
  const TpvxAxisLevelInfo info = X->GetLevelInfoWOMeasures(1);
  EXPECT_FALSE(info.IsMeasure);
  EXPECT_EQ(info.Level, 1);
}
