// Axis sorting: members in stored order, by their value against the other
// axis' grand total or against the node selected there, ascending and
// walked backward for a descending field, with missing values first and
// ties in stored order; a reference outside the tree falls back to the
// stored order.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "slice/pvxmeasures.h"
#include "slice/pvxsorttree.h"
#include "slice/pvxvisiblenodes.h"
#include "support_traversal.h"

namespace {

using Strings = std::vector<std::string>;

class AxisSortTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Region totals: A 30, B 50, C 25, D empty (its only amount is null),
    // E 30 (ties with A). Product P: A 30, B 10, C 20, D empty, E 30;
    // product Q: B 40, C 5.
    OpenTestCube(Cube, {{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}},
                 {{Variant("A"), Variant("P"), Variant(30.0)},
                  {Variant("B"), Variant("P"), Variant(10.0)},
                  {Variant("C"), Variant("P"), Variant(20.0)},
                  {Variant("C"), Variant("Q"), Variant(5.0)},
                  {Variant("D"), Variant("P"), Null()},
                  {Variant("B"), Variant("Q"), Variant(40.0)},
                  {Variant("E"), Variant("P"), Variant(30.0)}});
    Slice.SetCube(&Cube);
    X = Slice.XAxisContainer();
    Y = Slice.YAxisContainer();
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  TpvxSliceField* Field(const char* AName) { return SliceFieldOf(Slice, AName); }
  // Regions on X, products on Y, the sum of amounts with the band on Y.
  void Layout(bool AWithMeasure = true) {
    Slice.BeginUpdate();
    X->AddDimension(Field("Region"));
    Y->AddDimension(Field("Product"));
    if (AWithMeasure) {
      M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
      M().SetContainer(Y);
    }
    Slice.EndUpdate();
  }
  // The region captions of X in display order.
  Strings Regions() { return RegionsOf(Slice); }
  static Strings RegionsOf(TpvxSlice& S) {
    Strings r;
    const TpvxAxisContainer* x = S.XAxisContainer();
    const TpvxVisibleAxisNodes& v = *x->VisibleAxisNodes();
    for (int32_t i = 0; i < v.Count(); ++i) {
      const int32_t c = v.GetIndex(i);
      if (x->AxisTree().LevelOf(c) == 0) r.push_back(x->GetDisplayValueLI(0, x->AxisTree().IndexInLevel(c)));
    }
    return r;
  }
  // Selects the Y cell of product AProduct (cell 1 P, cell 2 Q).
  void SelectRow(int32_t ACell) { Slice.InternalSetSelected(0, 0, ACell, -1, -1); }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxAxisContainer *X, *Y;
};

}  // namespace

TEST_F(AxisSortTest, ByTotalAscendingAndDescending) {
  Layout();
  EXPECT_EQ(Regions(), (Strings{"A", "B", "C", "D", "E"}));
  X->SetDefaultTypeSort(md_tsa_ByTotalValue);
  // D has no value and comes first; A and E tie and keep stored order.
  EXPECT_EQ(Regions(), (Strings{"D", "C", "A", "E", "B"}));
  X->Fields()->GetItem(0)->SetSortDirection(pvsd_Desc);
  EXPECT_EQ(Regions(), (Strings{"B", "E", "A", "C", "D"}));
  X->SetDefaultTypeSort(md_tsa_ByAxisValue);
  EXPECT_EQ(Regions(), (Strings{"E", "D", "C", "B", "A"}));
}

TEST_F(AxisSortTest, BySelectedRowAndItsMissingCells) {
  Layout();
  SelectRow(1);
  X->SetDefaultTypeSort(md_tsa_BySelected);
  EXPECT_EQ(X->OtherAxis()->SelectedLevelIndex(), 0);
  EXPECT_EQ(X->OtherAxis()->SelectedIndexInLevel(), 0);
  EXPECT_EQ(Regions(), (Strings{"D", "B", "C", "A", "E"}));
  // Choosing the same sort again takes the new selection: row Q, where
  // A, D and E have no cell.
  SelectRow(2);
  X->SetDefaultTypeSort(md_tsa_BySelected);
  EXPECT_EQ(Regions(), (Strings{"A", "D", "E", "C", "B"}));
}

TEST_F(AxisSortTest, AReferenceOutsideTheTreeOrNoMeasuresKeepStoredOrder) {
  Layout();
  SelectRow(1);
  X->SetDefaultTypeSort(md_tsa_BySelected);
  // The selection now points beyond the product level.
  SelectRow(99);
  Y->SetSelected(md_tsa_BySelected);
  EXPECT_FALSE(Y->CheckSelected(md_tsa_BySelected));
  X->SortTree();
  RefillVisible(Slice);
  EXPECT_EQ(Regions(), (Strings{"A", "B", "C", "D", "E"}));

  TpvxSlice bare;
  bare.SetCube(&Cube);
  bare.BeginUpdate();
  bare.XAxisContainer()->AddDimension(SliceFieldOf(bare, "Region"));
  bare.EndUpdate();
  bare.XAxisContainer()->SetDefaultTypeSort(md_tsa_ByTotalValue);
  const TpvxAxisSortTree& s = *bare.XAxisContainer()->AxisSortTree();
  for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(s.NodeAt(0, p), p);
}

TEST_F(AxisSortTest, EveryParentSortsItsOwnChildren) {
  // Products under regions on X, sorted by their grand totals: under B, Q
  // (40) after P (10); under C, Q (5) before P (20).
  Slice.BeginUpdate();
  Slice.SetHideTotalForSingle(false);
  X->AddDimension(Field("Region"));
  X->AddDimension(Field("Product"));
  M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
  M().SetContainer(Y);
  Slice.EndUpdate();
  X->SetDefaultTypeSort(md_tsa_ByTotalValue);
  Strings shown;
  const TpvxVisibleAxisNodes& v = *X->VisibleAxisNodes();
  for (int32_t i = 0; i < v.Count(); ++i) {
    const int32_t c = v.GetIndex(i);
    const int16_t L = X->AxisTree().LevelOf(c);
    if (L >= 0) shown.push_back(X->GetDisplayValueLI(L, X->AxisTree().IndexInLevel(c)));
  }
  EXPECT_EQ(shown, (Strings{"D", "P", "C", "Q", "P", "A", "P", "E", "P", "B", "P", "Q"}));
  // The sort tree maps both ways.
  const TpvxAxisSortTree& s = *X->AxisSortTree();
  for (int16_t L = 0; L < 2; ++L)
    for (int32_t p = 0; p < X->AxisTree().Level(L).Count; ++p) EXPECT_EQ(s.PositionOf(L, s.NodeAt(L, p)), p);
}

TEST_F(AxisSortTest, TheReferenceMeasureFollowsMovesAndDeletes) {
  Slice.BeginUpdate();
  X->AddDimension(Field("Region"));
  M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
  M().AddMeasure(Field("Amount"), "count", "Count", af_Count);
  M().AddMeasure(Field("Amount"), "max", "Max", af_Max);
  M().SetContainer(Y);
  Slice.EndUpdate();
  Slice.InternalSetSelected(1, 0, 0, -1, -1);
  X->SetDefaultTypeSort(md_tsa_ByTotalValue);
  EXPECT_EQ(Y->SelectedMeasureIndex(), 1);
  M().MoveMeasure(2, 0);
  EXPECT_EQ(Y->SelectedMeasureIndex(), 2);
  M().DeleteMeasure(0);
  EXPECT_EQ(Y->SelectedMeasureIndex(), 1);
  M().DeleteMeasure(1);
  EXPECT_EQ(X->DefaultTypeSort(), md_tsa_ByAxisValue);
  // The members leave the order of the deleted measure's totals.
  EXPECT_EQ(Regions(), (Strings{"A", "B", "C", "D", "E"}));
}

// A layout saved after the focus left the row or measure a sort by value
// was chosen on loads into a fresh slice sorted as the screen is; a layout
// without the reference (written before it was kept) sorts by its saved
// selection, and a reference outside the tree keeps the stored order.
TEST_F(AxisSortTest, ALayoutReloadsSortedByTheReferenceNotTheFocus) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    Strings Screen, WithoutReference;
  };
  const TCase cases[] = {
      {"by the row focused when chosen",
       [&] {
         Layout();
         SelectRow(1);
         X->SetDefaultTypeSort(md_tsa_BySelected);
         SelectRow(2);
       },
       {"D", "B", "C", "A", "E"},
       {"A", "D", "E", "C", "B"}},
      {"by the total of the measure focused when chosen",
       [&] {
         Slice.BeginUpdate();
         X->AddDimension(Field("Region"));
         M().AddMeasure(Field("Amount"), "sales", "Sales", af_Sum);
         M().AddMeasure(Field("Amount"), "least", "Least", af_Min);
         M().SetContainer(Y);
         Slice.EndUpdate();
         Slice.InternalSetSelected(1, 0, 0, -1, -1);
         X->SetDefaultTypeSort(md_tsa_ByTotalValue);
         Slice.InternalSetSelected(0, 0, 0, -1, -1);
       },
       {"D", "C", "B", "A", "E"},
       {"D", "C", "A", "E", "B"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Slice.Clear();
    c.Arrange();
    ASSERT_EQ(Regions(), c.Screen);
    TMemoryStream saved;
    Slice.SaveToStream(&saved, {});
    const std::string text(reinterpret_cast<const char*>(saved.Memory()), static_cast<size_t>(saved.Size()));
    auto LoadedOrder = [&](const std::string& AText) {
      TpvxSlice fresh;
      fresh.SetCube(&Cube);
      TMemoryStream m;
      m.WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
      m.SetPosition(0);
      EXPECT_TRUE(fresh.LoadFromStream(&m));
      return RegionsOf(fresh);
    };
    EXPECT_EQ(LoadedOrder(text), c.Screen);
    EXPECT_EQ(LoadedOrder(std::regex_replace(text, std::regex(" SortReference\\w+=\"[^\"]*\""), "")),
              c.WithoutReference);
    EXPECT_EQ(LoadedOrder(std::regex_replace(text, std::regex("SortReferenceMeasure=\"[^\"]*\""),
                                             "SortReferenceMeasure=\"40000\"")),
              (Strings{"A", "B", "C", "D", "E"}));
  }
}
