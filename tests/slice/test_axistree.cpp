// Axis source trees and axis trees: the value combinations of the records
// in depth-first order, the records of each path, the order of passing
// records, the cells in pre-order, and what filters, show-all fields,
// groups, the measures band and collapsed fields do to them.
#include <gtest/gtest.h>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxgroups.h"
#include "slice/pvxsourcetree.h"
#include "support_slice.h"

namespace {

// A source tree's path order as plain numbers, to compare with a list.
std::vector<int32_t> Order(const TpvxAxisSourceTree& ATree) {
  const TpvxRecordNumbers& order = ATree.SourceOrderIndexes();
  return std::vector<int32_t>(order.begin(), order.end());
}

class AxisTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Records 0..5; Letter values A B C, Digit values 1 2.
    OpenTestCube(Cube, {{"Letter", pvdt_String}, {"Digit", pvdt_Integer}},
                 {{Variant("B"), Variant(1)},
                  {Variant("A"), Variant(2)},
                  {Variant("A"), Variant(1)},
                  {Variant("B"), Variant(1)},
                  {Variant("C"), Variant(2)},
                  {Variant("A"), Variant(2)}});
    Slice.SetCube(&Cube);
    Letter = SliceFieldOf(Slice, "Letter");
    Digit = SliceFieldOf(Slice, "Digit");
    X = Slice.XAxisContainer();
  }
  // The record lists and coordinates as the cell computation reads them,
  // written first where the builds left them pending.
  const TpvxAxisSourceTree& Source() const {
    X->WritePendingRecords();
    return *X->SourceTree();
  }
  const TpvxAxisTree& Tree() const {
    X->WritePendingCoordinates();
    return X->AxisTree();
  }
  // Each passing record's last-level node, in path order.
  std::vector<int32_t> Coordinates() const {
    const TpvxRecordNumbers& c = Tree().Coordinate();
    return std::vector<int32_t>(c.begin(), c.end());
  }
  // "value:records" of each node of the last source level.
  std::string Leaves() const {
    std::string s;
    const TpvxSourceTreeLevel& l = Source().Level(Source().LevelCount() - 1);
    for (size_t n = 0; n < l.Index.size(); ++n) {
      s += (s.empty() ? "" : " ") + std::to_string(l.Index[n]) + ":";
      for (const int32_t* r = Source().RecordsBegin(static_cast<int32_t>(n));
           r != Source().RecordsEnd(static_cast<int32_t>(n)); ++r)
        s += std::to_string(*r);
    }
    return s;
  }
  // Excludes value AValue of the field from the passing records.
  void Exclude(TpvxSliceField* AField, int32_t AValue) {
    TpvxFilterManager* fm = Slice.FilterManager();
    fm->StartChangeExt();
    AField->SetUVFilterOf(AValue, false);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceField *Letter, *Digit;
  TpvxAxisContainer* X;
};

}  // namespace

TEST_F(AxisTreeTest, AnAxisWithoutFieldsHoldsEveryRecordInTheGrandTotal) {
  EXPECT_EQ(Source().LevelCount(), 0);
  EXPECT_EQ(Source().RecordCount(0), 6);
  EXPECT_EQ(Order(Source()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(X->CellsCount(), 1);
  EXPECT_TRUE(Tree().Coordinate().empty()) << "every record is on the root";
  EXPECT_TRUE(X->NoFields());
}

TEST_F(AxisTreeTest, OneFieldGivesOneCellPerValueAfterTheRoot) {
  X->AddDimension(Letter);
  EXPECT_EQ(Leaves(), "0:125 1:03 2:4") << "equal paths share a node, records ascending";
  ASSERT_EQ(X->CellsCount(), 4);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(Tree().LevelOf(c), c == 0 ? -1 : 0);
    EXPECT_EQ(Tree().IndexOfParent(c), c == 0 ? -1 : 0);
  }
  EXPECT_EQ(Tree().Level(-1).CountWithTotals, 1);
  EXPECT_EQ(Tree().Level(0).CountWithTotals, 4);
  // Passing records numbered in path order: A's records, then B's, then C's.
  EXPECT_EQ(Order(Source()), (std::vector<int32_t>{3, 0, 1, 4, 5, 2}));
  EXPECT_EQ(Coordinates(), (std::vector<int32_t>{0, 0, 0, 1, 1, 2}));
}

TEST_F(AxisTreeTest, TwoFieldsNumberCellsInPreOrder) {
  X->AddDimension(Letter);
  X->AddDimension(Digit);
  // A: 1 2; B: 1; C: 2.
  EXPECT_EQ(Leaves(), "0:2 1:15 0:03 1:4");
  ASSERT_EQ(X->CellsCount(), 8);
  const std::vector<int16_t> levels{-1, 0, 1, 1, 0, 1, 0, 1};
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(Tree().LevelOf(c), levels[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(Tree().Level(0).IndexInLastLevel, (std::vector<int32_t>{1, 4, 6}));
  EXPECT_EQ(Tree().Level(0).Nodes[0].IndFirst, 0);
  EXPECT_EQ(Tree().Level(0).Nodes[0].IndLast, 1);
  EXPECT_EQ(Tree().Level(0).Nodes[1].IndFirst, 2);
  EXPECT_EQ(Tree().Level(0).Nodes[1].IndLast, 2);
  EXPECT_EQ(Tree().IndexOfParent(3), 1);
  EXPECT_EQ(Tree().IndexOfParent(7), 6);
  EXPECT_EQ(Tree().GetIndexOfTotalInLevel(7, 0), 6);
  EXPECT_EQ(Tree().GetIndexOfTotalInLevel(7, -1), 0);
  EXPECT_EQ(Tree().GetIndexOfTotalInLevel(4, 1), 4);
}

TEST_F(AxisTreeTest, AFilterKeepsOnlyNodesWithPassingRecords) {
  X->AddDimension(Letter);
  X->AddDimension(Digit);
  Exclude(Digit, 1);  // value 2: drops records 1, 4, 5, all of C
  EXPECT_EQ(Source().GoodRecordCount(), 3);
  EXPECT_EQ(Source().Level(0).FullNodeCount, 3);
  EXPECT_EQ(Source().Level(0).GoodNodeCount, 2);
  ASSERT_EQ(X->CellsCount(), 5);  // root, A, A1, B, B1
  EXPECT_EQ(Tree().Level(0).IndexInLastLevel, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Tree().Level(1).Nodes[1].IndParent, 1);
  // Good records 0, 2, 3 in path order: A1 (2), then B1 (0, 3).
  EXPECT_EQ(Order(Source()), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(Coordinates(), (std::vector<int32_t>{0, 1, 1}));

  Exclude(Digit, 0);
  EXPECT_EQ(Source().GoodRecordCount(), 0);
  EXPECT_EQ(Source().Level(-1).GoodNodeCount, 1) << "the grand total always exists";
  EXPECT_EQ(X->CellsCount(), 1);
  EXPECT_TRUE(Tree().Coordinate().empty());

  // Every record passing again (the tree is not refilled): the order is
  // that of the unfiltered tree, as a fill that placed them gives it.
  TpvxFilterManager* fm = Slice.FilterManager();
  fm->StartChangeExt();
  Digit->SetUVFilterOf(0, true);
  Digit->SetUVFilterOf(1, true);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  EXPECT_EQ(Source().GoodRecordCount(), 6);
  EXPECT_EQ(Order(Source()), (std::vector<int32_t>{3, 1, 0, 4, 5, 2}));
  EXPECT_EQ(Coordinates(), (std::vector<int32_t>{0, 1, 1, 2, 2, 3}));
  TpvxSlice fresh;
  fresh.SetCube(&Cube);
  fresh.XAxisContainer()->AddDimension(SliceFieldOf(fresh, "Letter"));
  fresh.XAxisContainer()->AddDimension(SliceFieldOf(fresh, "Digit"));
  fresh.XAxisContainer()->WritePendingRecords();
  EXPECT_EQ(Order(*fresh.XAxisContainer()->SourceTree()), Order(Source()));
  fresh.SetCube(nullptr);
}

TEST_F(AxisTreeTest, AFieldThatShowsAllValuesGetsEveryValueUnderEveryParent) {
  X->AddDimension(Letter);
  X->AddDimension(Digit);
  Digit->SetShowAllValues(true);
  EXPECT_EQ(Leaves(), "0:2 1:15 0:03 1: 0: 1:4");
  EXPECT_EQ(Source().Level(1).FullNodeCount, 6);
  EXPECT_EQ(Source().Level(1).GoodNodeCount, 6) << "shown while nothing is filtered";
  EXPECT_EQ(X->CellsCount(), 1 + 3 + 6);
  Exclude(Letter, 2);  // C
  EXPECT_EQ(Source().Level(1).GoodNodeCount, 3);
  EXPECT_EQ(X->CellsCount(), 1 + 2 + 3);
}

TEST_F(AxisTreeTest, GroupNodesComeBeforePlainValues) {
  auto* field = static_cast<TpvxCommonUVField*>(Cube.Fields()->GetItem(0));
  field->SetCanGroup(true);
  TpvxCommonGroupManager* gm = field->GetGroupManager();
  ASSERT_NE(gm, nullptr);
  gm->CreateGroup("BC");
  gm->AddUVInGroup(1, 0);
  gm->AddUVInGroup(2, 0);
  X->AddDimension(Letter);
  EXPECT_EQ(Source().Level(0).LevelType, pvATLT_HasGroup);
  ASSERT_EQ(Source().Level(0).Index.size(), 2u);
  EXPECT_EQ(Source().Level(0).NodeType[0], pvATNT_GroupValue);
  EXPECT_EQ(Source().Level(0).NodeType[1], pvATNT_SimpleValue);
  EXPECT_EQ(Leaves(), "0:034 0:125");
}

TEST_F(AxisTreeTest, TheBandOnTheAxisSetsTheMeasuresLevelAndTheSlots) {
  X->AddDimension(Letter);
  X->AddDimension(Digit);
  Slice.MeasuresContainer()->SetContainer(X);
  Slice.MeasuresContainer()->SetPosition(0);
  Slice.StartChange();
  Slice.StopChange({chs_CapXAxis});
  EXPECT_EQ(X->GetMeasuresLevel(), 0);
  EXPECT_EQ(X->RealLevelCount(), 3);
  EXPECT_EQ(Source().Level(-1).LevelPosType, pvATLPT_WMeasures_BaseLevel_NotLastLevel);
  EXPECT_EQ(Source().Level(0).LevelPosType, pvATLPT_WMeasures_NotBaseLevel_Low_NotLastLevel);
  EXPECT_EQ(Source().Level(1).LevelPosType, pvATLPT_WMeasures_NotBaseLevel_LastLevel);
  Slice.MeasuresContainer()->SetPosition(2);
  EXPECT_EQ(X->GetMeasuresLevel(), 2);
  EXPECT_EQ(Source().Level(1).LevelPosType, pvATLPT_WMeasures_BaseLevel_LastLevel);
  EXPECT_EQ(Tree().Level(0).LevelPosType, pvATLPT_WMeasures_NotBaseLevel_High_NotLastLevel);
  EXPECT_EQ(Source().Level(1).SizeCount, 1);
}

TEST_F(AxisTreeTest, CollapsedFieldsAreTakenOnceAndThenReadBackFromTheNodes) {
  X->AddDimension(Letter);
  X->AddDimension(Digit);
  Letter->SetCollapsed(true);
  Slice.StartChange();
  Slice.StopChange({chs_CapXAxis});
  const TpvxSourceTreeLevel& l0 = Source().Level(0);
  EXPECT_EQ(l0.CollapsedNodeCount, 3);
  for (uint8_t b : l0.PropSelf[0]) EXPECT_TRUE(b & pvxNodeCollapsed);
  EXPECT_TRUE(Letter->Collapsed());
  // One node expanded: the field no longer reads as collapsed.
  const_cast<TpvxSourceTreeLevel&>(l0).PropSelf[0][1] = 0;
  Slice.StartChange();
  Slice.StopChange({chs_FiltersChanged});
  EXPECT_FALSE(Letter->Collapsed());
  EXPECT_EQ(Source().Level(0).CollapsedNodeCount, 2);
}

TEST_F(AxisTreeTest, ADataOnlyChangeKeepsTheNodeStates) {
  X->AddDimension(Letter);
  auto& states = const_cast<TpvxSourceTreeLevel&>(Source().Level(0)).PropSelf[0];
  states[2] = pvxNodeUserHidden;
  Exclude(Digit, 0);
  EXPECT_EQ(Source().Level(0).PropSelf[0][2], pvxNodeUserHidden);
  Slice.StartChange();
  Slice.StopChange({chs_CapXAxis});
  // The visible fill then marks the shown entries again.
  EXPECT_EQ(Source().Level(0).PropSelf[0][2], pvxNodeVisibleContent) << "a refill starts from zero";
}
