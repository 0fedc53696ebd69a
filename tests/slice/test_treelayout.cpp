// The tree layout of an axis' headers: one line per node, indented by its
// level, additional totals as lines below the node, measure lines with a
// caption beside them, starting at any entry and stopping; every line
// stands for the visible entry at its position.
#include <gtest/gtest.h>

#include "cube/pvxcubefields.h"
#include "cube/pvxgroups.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "slice/pvxvisiblenodes.h"
#include "support_traversal.h"

namespace {

using Strings = std::vector<std::string>;

// Lines take a position each and reach the last band; captions do not.
bool IsLine(const TpvxSliceDrawHeader& ARec) { return ARec.CellProperties.Contains(pca_LastLevel); }

// Every line names the visible entry at its position, every entry has one
// line, and a traversal from any entry reports the lines from there on.
void ExpectLinesFollowTheList(TpvxAxisContainer* AAxis) {
  // Both views of the axis are compared here: the visible list, indexed by position, and the
  // headers that a traversal hands out. The container must be up to date when this is called,
  // since nothing here refills the list.
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  // Null when the axis carries no measures band; measure indexes are then not compared.
  const bool band = AAxis->BandMeasures() != nullptr;
  std::vector<TpvxSliceDrawHeader> lines;
  for (const auto& c : Traverse(AAxis))
    if (IsLine(c)) lines.push_back(c);
  // One line per visible entry, no more and no fewer. The assertion has to come before the loop,
  // which indexes lines by entry position; on failure it leaves only this helper, and the calling
  // test goes on.
  ASSERT_EQ(static_cast<int32_t>(lines.size()), v.Count());
  for (int32_t i = 0; i < v.Count(); ++i) {
    const TpvxSliceDrawHeader& l = lines[static_cast<size_t>(i)];
    SCOPED_TRACE("line " + std::to_string(i) + " " + DescribeHeader(l));
    // Positions run without gaps from zero and each line is one cell high, so the line number and
    // the position in the list are interchangeable.
    EXPECT_EQ(l.TreeRect.Cell, i);
    EXPECT_EQ(l.TreeRect.SizeCell, 1);
    // A plain value on a level with groups stands for its total, which the
    // list keeps as the one of its empty sub-group child.
    int32_t entry = v.GetIndex(i);
    const TpvxAxisTree& tree = AAxis->AxisTree();
    const int16_t level = tree.LevelOf(entry);
    // Three conditions single out such a value: a level above this one exists, the level holds
    // sub-groups, and the source node behind the entry is the empty one. The expected entry is
    // then found by going to the parent with IndParent and taking that parent's IndexInLastLevel.
    // The test for level > 0 also keeps level - 1 in range.
    if (level > 0 && tree.Level(level).LevelType == pvATLT_SubGroup &&
        AAxis->SourceTree()->Level(level).NodeType[static_cast<size_t>(
            tree.Level(level).Nodes[static_cast<size_t>(tree.IndexInLevel(entry))].SSelfNode)] == pvATNT_EmptyValue)
      entry = tree.Level(level - 1).IndexInLastLevel[static_cast<size_t>(
          tree.Level(level).Nodes[static_cast<size_t>(tree.IndexInLevel(entry))].IndParent)];
    EXPECT_EQ(l.Cell, entry);
    EXPECT_EQ(l.TotalIndex, v.GetAdditionalTotalIndex(i));
    if (band) {
      EXPECT_EQ(l.MeasureIndex, v.GetMeasureIndex(i));
    }
  }
  // Each entry serves once as the starting point, so the work grows with the square of the list;
  // the cubes used here are small enough for that.
  for (int32_t s = 0; s < v.Count(); ++s) {
    Strings expected, got;
    for (size_t i = static_cast<size_t>(s); i < lines.size(); ++i) {
      TpvxSliceDrawHeader c = lines[i];
      // A traversal counts positions from its own start. With s = 3, the line at position 5 of the
      // full run is expected at position 2; everything else in its description must stay the same.
      c.TreeRect.Cell -= s;
      expected.push_back(DescribeHeader(c));
    }
    for (const auto& c : Traverse(AAxis, s))
      if (IsLine(c)) got.push_back(DescribeHeader(c));
    EXPECT_EQ(got, expected) << "start " << s;
  }
}

// Gives each test a slice on the years cube with Year and Quarter on the column axis in tree
// layout and no measures. Tests that need measures add them on top of this.
class TreeLayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenYearsCube(Cube);
    Slice.SetCube(&Cube);
    X = Slice.XAxisContainer();
    // Dimensions and axis type are set inside one update bracket, so the tests start from the
    // finished layout after EndUpdate.
    Slice.BeginUpdate();
    X->AddDimension(SliceFieldOf(Slice, "Year"));
    X->AddDimension(SliceFieldOf(Slice, "Quarter"));
    X->SetAxisType(at_Tree);
    Slice.EndUpdate();
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // Sales and Count with the measures at APosition of the column axis.
  void SalesAndCount(int16_t APosition) {
    Slice.BeginUpdate();
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sales", "Sales", af_Sum);
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "count", "Count", af_Count);
    // The measures are moved to the tested axis first and then placed on it. Position 0 puts them
    // before the dimensions, 1 between Year and Quarter, and -1 after the last level.
    M().SetContainer(X);
    M().SetPosition(APosition);
    Slice.EndUpdate();
  }
  // Declared before Slice and so destroyed after it, because the slice is given this object's
  // address.
  TpvxCube Cube;
  TpvxSlice Slice;
  // Obtained from Slice in SetUp and not owned here.
  TpvxAxisContainer* X;
};

TEST_F(TreeLayoutTest, OneLinePerNodeWithItsAdditionalTotalsBelow) {
  Slice.BeginUpdate();
  X->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Max});
  X->Fields()->GetItem(0)->SetTotalPosition(pvtp_After);
  X->SetGrandTotalPosition(pvtp_After);
  Slice.EndUpdate();
  const auto cells = Traverse(X);
  const Strings d = Describe(cells);
  // One grand total plus three years of six lines each: the year, its Maximum and four quarters, 1
  // + 3 * 6 = 19.
  ASSERT_EQ(d.size(), 19u);
  EXPECT_EQ(Strings(d.begin(), d.begin() + 8),
            (Strings{"0.2:0+1 Grand total {GrandTotal LastLevel Expanded}", "0.2:1+1 Y1 {LastLevel Expanded}",
                     "0.2:2+1 Y1 Maximum {LastLevel Expanded}", "1.2:3+1 Q1 {Simple LastLevel}",
                     "1.2:4+1 Q2 {Simple LastLevel}", "1.2:5+1 Q3 {Simple LastLevel}", "1.2:6+1 Q4 {Simple LastLevel}",
                     "0.2:7+1 Y2 {LastLevel Expanded}"}))
      << "the grand total first, whatever its position in the nested layout";
  // Index 0 is the first and only function in the year's list of additional totals, af_Max.
  EXPECT_EQ(cells[2].TotalIndex, 0);
  EXPECT_EQ(cells[1].ValueIndex, 0) << "a node's line is no total";
  EXPECT_EQ(cells[0].ValueIndex, -2);
  EXPECT_EQ(cells[3].Level, 1);
  EXPECT_EQ(cells[3].NodeIndex, 0);
  ExpectLinesFollowTheList(X);

  // A collapsed year: one line, no additional total, no quarters.
  SetState(X, npk_Self, 0, 1, 0, pvxNodeCollapsed);
  RefillVisible(Slice);
  const Strings c = Describe(Traverse(X));
  // Y2 keeps position 7, and Y3 moves up from 13 to 8 because the Maximum line and four quarters
  // of Y2 are gone.
  EXPECT_EQ(Strings(c.begin() + 7, c.begin() + 9),
            (Strings{"0.2:7+1 Y2 {LastLevel Collapsed}", "0.2:8+1 Y3 {LastLevel Expanded}"}));
  ExpectLinesFollowTheList(X);
}

TEST_F(TreeLayoutTest, StartingAtAnEntryAndStopping) {
  // Entry 7 is Y2's Q1 (totals before: pre-order).
  EXPECT_EQ(Describe(Traverse(X, 7, 2)), (Strings{"1.2:0+1 Q1 {Simple LastLevel}", "1.2:1+1 Q2 {Simple LastLevel}"}));
  // Without additional totals a year takes five lines, so Y1 is entry 1, its quarters are 2 to 5
  // and Y2 is entry 6.
  EXPECT_EQ(Describe(Traverse(X, 6, 1)), (Strings{"0.2:0+1 Y2 {LastLevel Expanded}"}));
  // A stop is final: nothing more after the third line.
  EXPECT_EQ(Traverse(X, 0, 3).size(), 3u);
  // Collapsing the grand total leaves its line alone.
  SetState(X, npk_TotalSelf, -1, 0, 0, pvxNodeCollapsed);
  RefillVisible(Slice);
  EXPECT_EQ(Describe(Traverse(X)), (Strings{"0.1:0+1 Grand total {GrandTotal LastLevel Collapsed}"}));
  // Positions outside the list draw nothing.
  EXPECT_TRUE(Traverse(X, 1).empty());
  // After the collapse the list holds a single entry, so 1 is the first position past its end and
  // -1 lies before its start.
  EXPECT_TRUE(Traverse(X, -1).empty());
}

TEST_F(TreeLayoutTest, DescendingFieldsAndTheOthersMember) {
  Slice.BeginUpdate();
  X->Fields()->GetItem(0)->SetSortDirection(pvsd_Desc);
  Slice.EndUpdate();
  // Filtering on node level 0 leaves out the grand total and the quarters, so only the order of
  // the years is compared.
  Strings years;
  for (const auto& c : Traverse(X))
    if (c.NodeLevel == 0) years.push_back(c.Text);
  EXPECT_EQ(years, (Strings{"Y3", "Y2", "Y1"}));
  ExpectLinesFollowTheList(X);

  Slice.BeginUpdate();
  M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sales", "Sales", af_Sum);
  Slice.EndUpdate();
  // The ranking needs a measure, hence the one added just before. The two best quarters are kept
  // and the rest are gathered into Other: grand total at 0, Y3 at 1, its quarters at 2 and 3,
  // Other at 4.
  Slice.TopNs()->SetTopN(X->Fields()->GetItem(1), M().GetMeasure(0), ttMax, 2, true);
  const auto cells = Traverse(X);
  ASSERT_GE(cells.size(), 5u);
  EXPECT_EQ(DescribeHeader(cells[4]), "1.2:4+1 Other {Simple LastLevel Other}");
  ExpectLinesFollowTheList(X);
}

TEST_F(TreeLayoutTest, MeasuresLastGiveEachNodeMeasureLinesAndACaption) {
  SalesAndCount(-1);
  // Position -1 resolves to a real level, here 2, behind the two dimension levels 0 and 1.
  ASSERT_EQ(X->GetMeasuresLevel(), 2);
  const auto cells = Traverse(X);
  const Strings d = Describe(cells);
  ASSERT_GE(d.size(), 9u);
  EXPECT_EQ(
      Strings(d.begin(), d.begin() + 9),
      (Strings{"0.1:0+1 Sales {GrandTotal LastLevel Expanded TreeMeasureCell}",
               "0.1:1+1 Count {GrandTotal LastLevel Expanded TreeMeasureCell}",
               "0.2:0+2 Grand total {GrandTotal TreeCellWithMeasure}",
               "0.1:2+1 Sales {Simple LastLevel TreeMeasureCell}", "0.1:3+1 Count {Simple LastLevel TreeMeasureCell}",
               "0.2:2+2 Y1 {Simple Expanded TreeCellWithMeasure}", "1.1:4+1 Sales {Simple LastLevel TreeMeasureCell}",
               "1.1:5+1 Count {Simple LastLevel TreeMeasureCell}", "1.2:4+2 Q1 {Simple TreeCellWithMeasure}"}));
  // The caption belongs to no single measure, so its index is -1, while the lines beside it carry
  // 0 and 1. The value index works the other way round: the caption of Y1 has 0 and its Count line
  // has -2.
  EXPECT_EQ(cells[2].MeasureIndex, -1);
  EXPECT_EQ(cells[3].MeasureIndex, 0);
  EXPECT_EQ(cells[4].MeasureIndex, 1);
  EXPECT_EQ(cells[4].ValueIndex, -2);
  EXPECT_EQ(cells[5].ValueIndex, 0);
  ExpectLinesFollowTheList(X);
  // A stop during the measure lines still reports the node's caption.
  const Strings stopped = Describe(Traverse(X, 2, 1));
  // The caption shrinks to the lines actually given out: 0+1 here, where the full run has 2+2.
  EXPECT_EQ(stopped, (Strings{"0.1:0+1 Sales {Simple LastLevel TreeMeasureCell}",
                              "0.2:0+1 Y1 {Simple Expanded TreeCellWithMeasure}"}));
}

TEST_F(TreeLayoutTest, MeasuresBetweenTheLevelsRepeatTheNodePerMeasure) {
  SalesAndCount(1);
  const Strings d = Describe(Traverse(X));
  // After the grand total: Y1 for Sales with its quarters, then Y1 for
  // Count with its quarters.
  ASSERT_GE(d.size(), 15u);
  // The first three headers, two measure lines and a caption, belong to the grand total. Each
  // repeat of Y1 then takes five positions, 2 to 6 for Sales and 7 to 11 for Count; the quarters
  // need no measure lines since the measure is already fixed above them.
  EXPECT_EQ(
      Strings(d.begin() + 3, d.begin() + 15),
      (Strings{"0.1:2+1 Sales {Simple LastLevel TreeMeasureCell}", "0.2:2+1 Y1 {Simple Expanded TreeCellWithMeasure}",
               "2.3:3+1 Q1 {Simple LastLevel}", "2.3:4+1 Q2 {Simple LastLevel}", "2.3:5+1 Q3 {Simple LastLevel}",
               "2.3:6+1 Q4 {Simple LastLevel}", "0.1:7+1 Count {Simple LastLevel TreeMeasureCell}",
               "0.2:7+1 Y1 {Simple Expanded TreeCellWithMeasure}", "2.3:8+1 Q1 {Simple LastLevel}",
               "2.3:9+1 Q2 {Simple LastLevel}", "2.3:10+1 Q3 {Simple LastLevel}", "2.3:11+1 Q4 {Simple LastLevel}"}));
  ExpectLinesFollowTheList(X);
}

TEST_F(TreeLayoutTest, EveryLayoutKeepsItsLinesOnTheVisibleEntries) {
  struct TCase {
    const char* Name;
    int16_t MeasuresAt;  // -2: no measures on the axis
    bool Collapse;
    bool Additional;
    bool FoldBand = false;  // the levels below the measures band collapsed from its menu
  } cases[] = {
      {"no measures, collapsed year, additional totals", -2, true, true},
      {"measures first", 0, false, false},
      {"measures first, collapsed, additional totals", 0, true, true},
      {"measures between", 1, true, true},
      {"measures last", -1, true, true},
      {"measures first, band folded, additional totals", 0, false, true, true},
      {"measures between, band folded, additional totals", 1, false, true, true},
      {"measures last, band folded, additional totals", -1, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new slice for each case keeps collapsed nodes and totals from leaking into the next one;
    // only the cube is shared.
    TpvxSlice slice;
    slice.SetCube(&Cube);
    TpvxAxisContainer* x = slice.XAxisContainer();
    auto& m = *slice.MeasuresContainer();
    slice.BeginUpdate();
    x->AddDimension(SliceFieldOf(slice, "Year"));
    x->AddDimension(SliceFieldOf(slice, "Quarter"));
    x->SetAxisType(at_Tree);
    if (c.Additional) {
      // Two functions on the year and one on the grand total, so that a node with several
      // additional lines is covered too.
      x->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Max, af_Min});
      x->SetAdditionalGrandTotalFunctions({af_Count});
    }
    if (c.MeasuresAt != -2) {
      m.AddMeasure(SliceFieldOf(slice, "Amount"), "sales", "Sales", af_Sum);
      m.AddMeasure(SliceFieldOf(slice, "Amount"), "count", "Count", af_Count);
      m.SetContainer(x);
      m.SetPosition(c.MeasuresAt);
    }
    slice.EndUpdate();
    // GetMeasuresLevel is asked instead of using MeasuresAt, because -1 is not a level number.
    if (c.FoldBand) x->SetExpandedLevel(x->GetMeasuresLevel(), false);
    ExpectLinesFollowTheList(x);
    if (c.Collapse) {
      // Checked once expanded and once collapsed. With the measures first, a measure heads its own
      // branch, so one of those is collapsed along with the year before the list is refilled.
      SetState(x, npk_Self, 0, 1, 0, pvxNodeCollapsed);
      if (c.MeasuresAt == 0) SetState(x, npk_Measures, -1, 0, 1, pvxNodeCollapsed);
      RefillVisible(slice);
      ExpectLinesFollowTheList(x);
    }
  }
}

TEST(TreeLayoutGroups, GroupedLevelsKeepTheirLinesOnTheEntries) {
  for (int16_t measures : {-2, 1, -1}) {
    for (bool expandGroup : {false, true}) {
      SCOPED_TRACE("measures at " + std::to_string(measures) + (expandGroup ? ", group expanded" : ""));
      // Cube and slice are built anew in each round, because the grouping is set on the cube's own
      // field and would otherwise carry over.
      TpvxCube cube;
      OpenYearsCube(cube);
      auto* year = static_cast<TpvxCommonUVField*>(cube.Fields()->GetItem(0));
      year->SetCanGroup(true);
      TpvxCommonGroupManager* gm = year->GetGroupManager();
      gm->CreateGroup("Early");
      // Two of the three years go into group 0 and the third stays outside. That leaves a plain
      // value on a grouped level, the case for which ExpectLinesFollowTheList looks up the
      // parent's total.
      gm->AddUVInGroup(0, 0);
      gm->AddUVInGroup(1, 0);
      TpvxSlice slice;
      slice.SetCube(&cube);
      TpvxAxisContainer* x = slice.XAxisContainer();
      auto& m = *slice.MeasuresContainer();
      slice.BeginUpdate();
      x->AddDimension(SliceFieldOf(slice, "Year"));
      x->AddDimension(SliceFieldOf(slice, "Quarter"));
      x->SetAxisType(at_Tree);
      if (measures != -2) {
        m.AddMeasure(SliceFieldOf(slice, "Amount"), "sales", "Sales", af_Sum);
        m.AddMeasure(SliceFieldOf(slice, "Amount"), "count", "Count", af_Count);
        m.SetContainer(x);
        m.SetPosition(measures);
      }
      slice.EndUpdate();
      // Makes sure the grouping reached the axis; without it the checks below could pass on an
      // ordinary tree.
      ASSERT_EQ(x->AxisTree().Level(0).LevelType, pvATLT_HasGroup);
      if (expandGroup) x->SetExpandedGroup(0, 0, 0, true);
      ExpectLinesFollowTheList(x);
    }
  }
}

}  // namespace
