// Node states: expanding and collapsing entries, levels and measure
// entries with the level flags that follow them, hiding entries and
// showing them again, hiding all-zero rows and columns, and expanding
// value groups, which shows their members on a level of their own.
#include <gtest/gtest.h>

#include <algorithm>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxvisiblenodes.h"
#include "support_traversal.h"

namespace {

using Strings = std::vector<std::string>;

class NodeStatesTest : public YearsSliceTest {
protected:
  // Measures on X at APosition: Sales (sum), Count and Max.
  void ThreeMeasures(int16_t APosition) {
    Slice.BeginUpdate();
    M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
    M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
    M().AddMeasure(Field("Amount"), "max", "Max", af_Max);
    M().SetContainer(X);
    M().SetPosition(APosition);
    Slice.EndUpdate();
  }
  // Year on X with Sales and Count below it; Y1's Sales is zero, its
  // Count is 1.
  void SalesAndCountBelowYear() {
    OpenTestCube(Cube, {{"Year", pvdt_String}, {"Amount", pvdt_Double}},
                 {{Variant("Y1"), Variant(0.0)}, {Variant("Y2"), Variant(4.0)}});
    Slice.BeginUpdate();
    X->AddDimension(Field("Year"));
    M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
    M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
    M().SetContainer(X);
    M().SetPosition(1);
    Slice.EndUpdate();
  }
  // Groups of Year: "Early" holds Y1 and Y2, Y3 stays a plain value.
  void GroupYears() {
    auto* field = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(0));
    field->SetCanGroup(true);
    TpvxCommonGroupManager* gm = field->GetGroupManager();
    gm->CreateGroup("Early");
    gm->AddUVInGroup(0, 0);
    gm->AddUVInGroup(1, 0);
  }
  // The captions of the entries of X with their tree levels, "L:text".
  Strings Shown() {
    Strings r;
    const TpvxVisibleAxisNodes& v = *X->VisibleAxisNodes();
    for (int32_t i = 0; i < v.Count(); ++i) {
      const int32_t c = v.GetIndex(i);
      const int16_t L = X->AxisTree().LevelOf(c);
      r.push_back(std::to_string(L) + ":" + (L < 0 ? "all" : X->GetDisplayValueLI(L, X->AxisTree().IndexInLevel(c))));
    }
    return r;
  }
};

}  // namespace

TEST_F(NodeStatesTest, CollapsingANodeAndTheGrandTotal) {
  YearQuarter();
  TSliceAlerts alerts(&Slice);
  X->SetExpanded(0, 1, 0, false);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_ExpandXNode));
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "1", "2", "3", "4", "5", "6", "11", "12", "13", "14", "15"}));
  X->SetExpanded(0, 1, 0, false);
  EXPECT_EQ(alerts.Alerts.size(), 1u) << "collapsing a collapsed node sends nothing";
  EXPECT_FALSE(Field("Year")->Collapsed());

  // The grand total collapses in its total byte: only its entry remains,
  // none when its position is hidden.
  X->SetExpanded(-1, 0, 0, false);
  EXPECT_NE(X->CellPropertiesByNodeTotalSelf(0, -1, 0) & pvxNodeCollapsed, 0);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0"}));
  X->SetGrandTotalPosition(pvtp_Hide);
  EXPECT_EQ(VisibleEntries(X), Strings{});
  X->SetGrandTotalPosition(pvtp_Before);
  X->SetExpanded(-1, 0, 0, true);
  X->SetExpanded(0, 1, 0, true);
  EXPECT_EQ(X->GetVisibleNodeCount(), 16);
}

TEST_F(NodeStatesTest, TheLevelFlagFollowsItsNodes) {
  YearQuarter();
  // Without measures the flag only follows: every year collapsed.
  for (int32_t n = 0; n < 3; ++n) X->SetExpanded(0, n, 0, false);
  EXPECT_TRUE(Field("Year")->Collapsed());
  EXPECT_TRUE(X->GetLevelCollapsedReal(0));
  EXPECT_TRUE(X->GetLevelCollapsed(0));
  X->SetExpanded(0, 1, 0, true);
  EXPECT_FALSE(Field("Year")->Collapsed());
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "1", "6", "7", "8", "9", "10", "11"}));
  // A whole level at once, and the flag set from outside acts on it.
  X->SetLevelCollapsed(0, true);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "1", "6", "11"}));
  Field("Year")->SetCollapsed(false);
  EXPECT_EQ(X->GetVisibleNodeCount(), 16);
  EXPECT_FALSE(X->GetLevelCollapsedReal(0));
  // The flag survives a refill of the tree through the layout.
  Field("Year")->SetCollapsed(true);
  Slice.BeginUpdate();
  Slice.StopChange({chs_CapXAxis});
  EXPECT_EQ(VisibleEntries(X), (Strings{"0", "1", "6", "11"}));
}

// A level whose nodes a filter hides all has nothing to derive its flag
// from: it keeps the flag, which the next refill of the tree hands to
// every node, also to those the filter still hides. Years on X over
// quarters; Color joins X (a refill) while the filter is on; then the
// filter lifts. Every year, quarter and colour shows, as on a fresh slice
// (16 entries: a quarter holds one colour, so it shows no total of its
// own), unless the year level was collapsed: then the total and the years.
TEST_F(NodeStatesTest, ALevelWithoutPassingNodesKeepsItsFlagThroughARefill) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Hidden;  // years the filter hides
    bool CollapseBefore;          // the year level collapsed before the filter
    int ExpandWhileEmpty;         // -1 nothing; 1 expand, 0 collapse the empty level
    bool CollapsedAfter;
  };
  const TCase cases[] = {
      {"every year hidden", {0, 1, 2}, false, -1, false},
      {"every year hidden, the level expanded meanwhile", {0, 1, 2}, false, 1, false},
      {"every year hidden, the level collapsed meanwhile", {0, 1, 2}, false, 0, true},
      {"collapsed, every year hidden", {0, 1, 2}, true, -1, true},
      {"collapsed, one year hidden", {1}, true, -1, true},
  };
  TpvxSliceField* year = Field("Year");
  const auto filter = [&](const std::vector<int32_t>& AHidden, bool APass) {
    Slice.FilterManager()->StartChangeExt();
    for (const int32_t uv : AHidden) year->SetUVFilterOf(uv, APass);
    Slice.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    X->Fields()->Clear();
    year->SetCollapsed(false);
    YearQuarter();
    ASSERT_EQ(X->GetVisibleNodeCount(), 16);
    if (c.CollapseBefore) X->SetLevelCollapsed(0, true);
    filter(c.Hidden, false);
    if (c.ExpandWhileEmpty >= 0) X->SetExpandedLevel(0, c.ExpandWhileEmpty == 1);
    EXPECT_EQ(year->Collapsed(), c.CollapsedAfter);
    X->AddDimension(Field("Color"));
    filter(c.Hidden, true);
    EXPECT_EQ(year->Collapsed(), c.CollapsedAfter);
    EXPECT_EQ(Shown().size(), c.CollapsedAfter ? 4u : 16u);
    if (c.CollapsedAfter) {
      EXPECT_EQ(Shown(), (Strings{"-1:all", "0:Y1", "0:Y2", "0:Y3"}));
    }
  }
}

TEST_F(NodeStatesTest, BelowTheMeasuresEachBlockCollapsesApart) {
  YearQuarter();
  ThreeMeasures(0);
  // Visible level 1 is Year inside each measure's block.
  const int32_t all = X->GetVisibleNodeCount();
  X->SetExpanded(1, 0, 1, false);
  EXPECT_EQ(X->GetVisibleNodeCount(), all - 4) << "only Y1 of the Count block lost its quarters";
  EXPECT_NE(X->CellPropertiesByNodeSelf(0, 0, 1) & pvxNodeCollapsed, 0);
  EXPECT_EQ(X->CellPropertiesByNodeSelf(0, 0, 0) & pvxNodeCollapsed, 0);
  EXPECT_FALSE(Field("Year")->Collapsed());
  // Collapsing the last expanded entry of the level collapses the field,
  // and the field's flag then collapses every block.
  for (int16_t m = 0; m < 3; ++m)
    for (int32_t n = 0; n < 3; ++n)
      if (!(m == 2 && n == 2)) X->SetExpanded(1, n, m, false);
  EXPECT_FALSE(Field("Year")->Collapsed());
  X->SetExpanded(1, 2, 2, false);
  EXPECT_TRUE(Field("Year")->Collapsed());
  // Expanding one entry of the fully collapsed level expands all of it.
  X->SetExpanded(1, 0, 0, true);
  EXPECT_FALSE(Field("Year")->Collapsed());
  EXPECT_EQ(X->GetVisibleNodeCount(), all);
}

TEST_F(NodeStatesTest, TheMeasuresBandCollapsesEveryMeasureEntry) {
  YearQuarter();
  ThreeMeasures(1);
  // Band below Year: the measure entries of the years hold the quarters.
  const int32_t all = X->GetVisibleNodeCount();
  X->SetExpanded(1, 0, 2, false);
  EXPECT_EQ(X->GetVisibleNodeCount(), all - 4);
  X->SetExpandedLevel(1, false);
  for (int32_t n = 0; n < 3; ++n)
    for (int16_t m = 0; m < 3; ++m) EXPECT_NE(X->CellPropertiesByNodeMeasures(n, 0, m) & pvxNodeCollapsed, 0);
  EXPECT_EQ(X->GetVisibleNodeCount(), all - 36);
  EXPECT_FALSE(X->GetLevelCollapsedReal(1)) << "the band has no real collapse";
}

TEST_F(NodeStatesTest, HidingAndShowingEntries) {
  YearQuarter();
  TSliceAlerts alerts(&Slice);
  X->SetHidden(0, 1, 0);
  EXPECT_TRUE(alerts.Alerts.back().Changes.Contains(chs_NeedFillVisibleX));
  X->SetHidden(0, 1, 0);
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(X->GetHiddenCount(), 1) << "hiding twice counts once";
  X->SetHidden(1, 0, 0);   // Q1 of Y1
  X->SetHidden(-1, 0, 0);  // the grand total
  // Y2 (cells 6 .. 10), Q1 of Y1 and the grand total are gone.
  EXPECT_EQ(VisibleEntries(X), (Strings{"1", "3", "4", "5", "11", "12", "13", "14", "15"}));
  EXPECT_EQ(X->GetHiddenCount(), 3);
  X->ShowAllHidden();
  EXPECT_EQ(X->GetHiddenCount(), 0);
  EXPECT_EQ(X->GetVisibleNodeCount(), 16);
}

TEST_F(NodeStatesTest, HidingMeasureAndTotalEntriesOnTheMeasuresAxis) {
  YearQuarter();
  ThreeMeasures(0);
  const int32_t all = X->GetVisibleNodeCount();
  X->SetHidden(-1, 0, 1);  // the grand total of Count
  EXPECT_EQ(X->GetVisibleNodeCount(), all - 1);
  X->SetHidden(1, 2, 2);  // Y3 in the Max block, with its quarters
  EXPECT_EQ(X->GetVisibleNodeCount(), all - 6);
  X->ShowAllHidden();
  EXPECT_EQ(X->GetVisibleNodeCount(), all);
}

TEST_F(NodeStatesTest, HideZerosDropsRowsWhoseValuesAreAllEmptyOrZero) {
  // Rows: the years; columns: the colors. Y2 sums to zero, Y3 is empty
  // for Sales but carries a text in its list of unique values.
  OpenTestCube(Cube, {{"Year", pvdt_String}, {"Color", pvdt_String}, {"Amount", pvdt_Double}, {"Note", pvdt_String}},
               {{Variant("Y1"), Variant("red"), Variant(5.0), Variant("a")},
                {Variant("Y2"), Variant("red"), Variant(0.0), Null()},
                {Variant("Y2"), Variant("blue"), Null(), Null()},
                {Variant("Y3"), Variant("blue"), Null(), Variant("c")}});
  Slice.BeginUpdate();
  Y->AddDimension(Field("Year"));
  X->AddDimension(Field("Color"));
  M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
  M().SetContainer(X);
  Slice.EndUpdate();
  auto Rows = [&] {
    Strings r;
    const TpvxVisibleAxisNodes& v = *Y->VisibleAxisNodes();
    for (int32_t i = 0; i < v.Count(); ++i) {
      const int32_t c = v.GetIndex(i);
      const int16_t L = Y->AxisTree().LevelOf(c);
      r.push_back(L < 0 ? "all" : Y->GetDisplayValueLI(L, Y->AxisTree().IndexInLevel(c)));
    }
    return r;
  };
  EXPECT_EQ(Rows(), (Strings{"all", "Y1", "Y2", "Y3"}));
  Slice.SetHideRowZeros(true);
  EXPECT_EQ(Rows(), (Strings{"Y1"})) << "a single row shows no total";
  M().AddMeasure(Field("Note"), "notes", "Notes", af_ListOfUnique);
  EXPECT_EQ(Rows(), (Strings{"all", "Y1", "Y3"})) << "a text is never zero";
  Slice.SetHideRowZeros(false);
  EXPECT_EQ(Rows(), (Strings{"all", "Y1", "Y2", "Y3"}));
  for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(Y->CellPropertiesByNodeSelf(n, 0, 0) & pvxNodeZeroHidden, 0);
}

TEST_F(NodeStatesTest, HideZerosOnTheMeasuresAxisHidesOneMeasuresEntry) {
  SalesAndCountBelowYear();
  // Measures below Year: Y1's Sales entry is zero, its Count is 1.
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "1/0", "1/1", "2/0", "2/1"}));
  Slice.SetHideColZeros(true);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "1/1", "2/0", "2/1"}));
}

// The all-zero marks move with their axis when the slice is transposed,
// and so does the switch that made them: the rows then hide what the
// columns hid, a refill keeps it, and a saved layout brings it back.
TEST_F(NodeStatesTest, HiddenZerosMoveWithTheirAxisOnTranspose) {
  SalesAndCountBelowYear();
  Slice.SetHideColZeros(true);
  const Strings hidden{"0/0", "0/1", "1/1", "2/0", "2/1"};
  ASSERT_EQ(VisibleEntries(X), hidden);
  Slice.Transpose();
  ASSERT_EQ(Slice.YAxisContainer(), X);
  EXPECT_FALSE(Slice.HideColZeros());
  EXPECT_TRUE(Slice.HideRowZeros());
  EXPECT_EQ(VisibleEntries(X), hidden);
  Slice.InBracket({chs_NeedFillVisibleX, chs_NeedFillVisibleY}, [] {});
  EXPECT_EQ(VisibleEntries(X), hidden) << "a refill of the rows remakes the marks";

  TMemoryStream m;
  Slice.SaveToStream(&m, {});
  m.SetPosition(0);
  TpvxSlice loaded;
  loaded.SetCube(&Cube);
  ASSERT_TRUE(loaded.LoadFromStream(&m));
  EXPECT_TRUE(loaded.HideRowZeros());
  EXPECT_EQ(VisibleEntries(loaded.YAxisContainer()), hidden) << "the layout shows what the screen shows";

  Slice.SetHideRowZeros(false);
  EXPECT_EQ(VisibleEntries(X), (Strings{"0/0", "0/1", "1/0", "1/1", "2/0", "2/1"}));
  Slice.Transpose();
  EXPECT_FALSE(Slice.HideColZeros());
  EXPECT_FALSE(Slice.HideRowZeros());
}

// ------------------------------------------------------- group expansion

TEST_F(NodeStatesTest, AGroupMadeOnAShownFieldReachesTheAxis) {
  YearQuarter();
  Slice.SetHideTotalForSingle(false);
  ASSERT_EQ(X->SourceTree()->Level(0).LevelType, pvATLT_Simple);
  // Each edit of the groups is one change of the cube that the slice hears.
  TSliceAlerts alerts(&Slice);
  GroupYears();
  EXPECT_EQ(alerts.Alerts.size(), 3u);
  EXPECT_EQ(X->SourceTree()->Level(0).LevelType, pvATLT_HasGroup);
  EXPECT_EQ(Shown(),
            (Strings{"-1:all", "0:Early", "1:Q1", "1:Q2", "1:Q3", "1:Q4", "0:Y3", "1:Q1", "1:Q2", "1:Q3", "1:Q4"}));
  auto* field = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(0));
  field->GetGroupManager()->DeleteGroup(0);
  EXPECT_EQ(Shown().size(), 16u);
}

TEST_F(NodeStatesTest, ExpandingAGroupShowsItsMembersOnASubGroupLevel) {
  GroupYears();
  YearQuarter();
  Slice.SetHideTotalForSingle(false);
  const TpvxAxisSourceTree& s = *X->SourceTree();
  ASSERT_EQ(s.LevelCount(), 2);
  EXPECT_EQ(Shown(),
            (Strings{"-1:all", "0:Early", "1:Q1", "1:Q2", "1:Q3", "1:Q4", "0:Y3", "1:Q1", "1:Q2", "1:Q3", "1:Q4"}));
  // Hide Y3 first: its state must survive the rebuild.
  X->SetExpanded(0, 1, 0, false);
  TSliceAlerts alerts(&Slice);
  X->SetExpandedGroup(0, 0, 0, true);
  ASSERT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_TRUE(alerts.Alerts[0].Changes.Contains(chs_ExpandXGroup));
  ASSERT_EQ(s.LevelCount(), 3);
  EXPECT_EQ(s.Level(0).LevelType, pvATLT_HasGroup);
  EXPECT_TRUE(s.Level(0).GSubLevelVisible);
  EXPECT_EQ(s.Level(1).LevelType, pvATLT_SubGroup);
  EXPECT_EQ(s.FieldIndexOfLevel(1), 0);
  EXPECT_EQ(s.Level(0).GroupExpandedCount, 1);
  // Early's members Y1 and Y2 in value order; Y3 has one empty child and
  // is still collapsed.
  ASSERT_EQ(s.Level(1).Index.size(), 3u);
  EXPECT_EQ(s.Level(1).NodeType[0], pvATNT_SimpleValue);
  EXPECT_EQ(s.Level(1).Index[0], 0);
  EXPECT_EQ(s.Level(1).Index[1], 1);
  EXPECT_EQ(s.Level(1).NodeType[2], pvATNT_EmptyValue);
  EXPECT_EQ(Shown(), (Strings{"-1:all", "0:Early", "1:Y1", "2:Q1", "2:Q2", "2:Q3", "2:Q4", "1:Y2", "2:Q1", "2:Q2",
                              "2:Q3", "2:Q4", "0:Y3"}));
  ExpectEverySuffix(X);

  // Collapsing Y3, a plain value, collapsed its empty child too: expanding
  // it brings both back.
  X->SetExpanded(0, 1, 0, true);
  EXPECT_EQ(X->CellPropertiesByNodeSelf(2, 1, 0) & pvxNodeCollapsed, 0);
  EXPECT_EQ(Shown(), (Strings{"-1:all", "0:Early", "1:Y1", "2:Q1", "2:Q2", "2:Q3", "2:Q4", "1:Y2", "2:Q1", "2:Q2",
                              "2:Q3", "2:Q4", "1:", "2:Q1", "2:Q2", "2:Q3", "2:Q4"}))
      << "Y3's entry is drawn by its empty child";
  X->SetExpanded(0, 1, 0, false);
  EXPECT_NE(X->CellPropertiesByNodeSelf(2, 1, 0) & pvxNodeCollapsed, 0);

  // Collapsing the last expanded group removes the sub-group level.
  X->SetExpandedGroup(0, 0, 0, false);
  EXPECT_EQ(s.LevelCount(), 2);
  EXPECT_FALSE(s.Level(0).GSubLevelVisible);
  EXPECT_EQ(Shown(), (Strings{"-1:all", "0:Early", "1:Q1", "1:Q2", "1:Q3", "1:Q4", "0:Y3"}));
  // A plain value is no group: nothing happens.
  alerts.Clear();
  X->SetExpandedGroup(0, 1, 0, true);
  EXPECT_TRUE(alerts.Alerts.empty());
}

TEST_F(NodeStatesTest, MeasuresBelowAGroupedLevelStayBelowItsMembers) {
  GroupYears();
  YearQuarter();
  ThreeMeasures(1);
  X->SetExpandedGroup(0, 0, 0, true);
  const TpvxAxisSourceTree& s = *X->SourceTree();
  ASSERT_EQ(s.LevelCount(), 3);
  EXPECT_EQ(s.MeasuresLevel(), 2) << "the band moves below the sub-group level";
  EXPECT_EQ(X->GetLevelInfo(2).IsMeasure, true);
  EXPECT_EQ(X->GetLevelInfo(1).LevelType, pvATLT_SubGroup);
  ExpectEverySuffix(X);
  // Collapsing a member below the band's base works on the sub-group
  // level's own field flag.
  X->SetExpandedLevel(1, false);
  EXPECT_TRUE(Field("Year")->CollapsedSubGroup());
}

// --------------------------------------- hidden entries and measure changes

namespace {

// Where the measures band stands on X and which entry of a measure the
// hand hides there: the measure's only entry (band alone), the measure's
// entry under Y2 (band below Year), or Y2 in the measure's block (band
// above Year).
enum TBand { bandAlone, bandBelowYear, bandAboveYear };

enum TMeasureChange { mcDelete, mcAdd, mcInsertFirst, mcMove, mcLoad };

struct THiddenMeasureCase {
  const char* What;
  const char* Hidden;  // the measure whose entry is hidden
  TMeasureChange Change;
  int16_t From, To;     // the measure deleted, or moved from and to
  int32_t HiddenAfter;  // GetHiddenCount afterwards
};

// The entries of X as "cell/measure name".
Strings NamedEntries(TpvxSlice& ASlice) {
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  const TpvxVisibleAxisNodes& v = *x->VisibleAxisNodes();
  Strings r;
  for (int32_t i = 0; i < v.Count(); ++i)
    r.push_back(std::to_string(v.GetIndex(i)) + "/" + MeasuresOf(ASlice)->GetMeasure(v.GetMeasureIndex(i))->Name());
  return r;
}

}  // namespace

TEST_F(NodeStatesTest, AnEntryHiddenByHandStaysWithItsMeasure) {
  const THiddenMeasureCase cases[] = {
      {"an earlier measure deleted", "max", mcDelete, 0, 0, 1},
      {"a later measure deleted", "sales", mcDelete, 2, 0, 1},
      {"the hidden measure deleted", "count", mcDelete, 1, 0, 0},
      {"a measure added after the first, hidden one", "sales", mcAdd, 0, 0, 1},
      {"a measure added after the last, hidden one", "max", mcAdd, 0, 0, 1},
      {"a measure inserted first", "count", mcInsertFirst, 0, 0, 1},
      {"the hidden measure moved", "sales", mcMove, 0, 2, 1},
      {"another measure moved across it", "max", mcMove, 0, 2, 1},
      {"a layout loaded", "count", mcLoad, 0, 0, 0},
  };
  for (TBand band : {bandAlone, bandBelowYear, bandAboveYear})
    for (const THiddenMeasureCase& c : cases) {
      SCOPED_TRACE(std::string(c.What) + ", band " + std::to_string(band));
      TpvxSlice s;
      s.SetCube(&Cube);
      TpvxAxisContainer* x = s.XAxisContainer();
      TpvxMeasuresContainer* m = MeasuresOf(s);
      s.BeginUpdate();
      if (band != bandAlone) x->AddDimension(SliceFieldOf(s, "Year"));
      m->AddMeasure(SliceFieldOf(s, "Amount"), "sales", "Sales", af_Sum);
      m->AddMeasure(SliceFieldOf(s, "Amount"), "count", "Count", af_Count);
      m->AddMeasure(SliceFieldOf(s, "Amount"), "max", "Max", af_Max);
      m->SetContainer(x);
      m->SetPosition(band == bandBelowYear ? 1 : 0);
      s.EndUpdate();

      const int16_t hidden = static_cast<int16_t>(m->MeasureFields()->GetIndexByName(c.Hidden));
      ASSERT_GE(hidden, 0);
      // The band's own visible level is 0 above Year and 1 below it; the
      // node is the root alone, else Y2.
      if (band == bandAlone)
        x->SetHidden(0, 0, hidden);
      else
        x->SetHidden(1, 1, hidden);
      ASSERT_EQ(x->GetHiddenCount(), 1);
      const std::string gone = std::string(band == bandAlone ? "0/" : "2/") + c.Hidden;

      switch (c.Change) {
        case mcDelete: m->DeleteMeasure(c.From, true); break;
        case mcAdd: m->AddMeasure(SliceFieldOf(s, "Amount"), "min", "Min", af_Min); break;
        case mcInsertFirst: m->InsertMeasure(SliceFieldOf(s, "Amount"), "min", "Min", af_Min, 0); break;
        case mcMove: ASSERT_TRUE(m->MoveMeasure(c.From, c.To)); break;
        case mcLoad: {
          TMemoryStream saved;
          s.SaveToStream(&saved, {});
          saved.SetPosition(0);
          ASSERT_TRUE(s.LoadFromStream(&saved));
          break;
        }
      }
      EXPECT_EQ(x->GetHiddenCount(), c.HiddenAfter);

      // A layout holds no hidden entries: the slice loaded from it shows
      // every entry, and the screen the same less the one hidden by hand.
      TMemoryStream layout;
      s.SaveToStream(&layout, {});
      layout.SetPosition(0);
      TpvxSlice fresh;
      fresh.SetCube(&Cube);
      ASSERT_TRUE(fresh.LoadFromStream(&layout));
      EXPECT_EQ(fresh.XAxisContainer()->GetHiddenCount(), 0);
      Strings expected = NamedEntries(fresh);
      if (c.HiddenAfter > 0) {
        const auto at = std::find(expected.begin(), expected.end(), gone);
        ASSERT_NE(at, expected.end()) << gone;
        expected.erase(at);
      }
      EXPECT_EQ(NamedEntries(s), expected);
    }
}
