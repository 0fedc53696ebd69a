// Faults the random oracle of the slice found, each in a small fixture
// judged by its records: what the slice must show after the change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxfilters.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "slice/pvxtraversal.h"
#include "slice/pvxvisiblenodes.h"
#include "support_slice.h"
#include "support_sqlite.h"

namespace {

// Four records: Region by Product, an amount each.
void OpenFour(TpvxCube& ACube) {
  OpenTestCube(ACube, {{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}},
               {{Variant("North"), Variant("Tea"), Variant(10.0)},
                {Variant("South"), Variant("Coffee"), Variant(5.0)},
                {Variant("East"), Variant("Tea"), Variant(7.0)},
                {Variant("West"), Variant("Cocoa"), Variant(1.0)}});
}

// ASlice over the four records: Region on the columns, the Sum of Amount
// and a second measure (AField's AFunction) on the rows.
void RegionsBySumAnd(TpvxSlice& ASlice, const char* AField, const char* AName, TpvxAgrFunc AFunction) {
  TpvxMeasuresContainer* m = ASlice.MeasuresContainer();
  ASlice.BeginUpdate();
  ASlice.XAxisContainer()->AddDimension(SliceFieldOf(ASlice, "Region"));
  m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "Sum", af_Sum);
  m->AddMeasure(SliceFieldOf(ASlice, AField), AName, AName, AFunction);
  ASlice.YAxisContainer()->AddMeasuresField();
  ASlice.EndUpdate();
}

std::vector<std::string> Members(TpvxAxisContainer* AAxis) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < AAxis->AxisTree().Level(0).Count; ++i) r.push_back(AAxis->GetDisplayValueLI(0, i));
  return r;
}

}  // namespace

// A filtering Top-N goes with its field: the records it left out come
// back on the other axis too, which the field's removal alone does not
// rebuild.
TEST(OracleFound, AFilteringTopNLeavesWithItsField) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "Region"));
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "Product"));
  slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.YAxisContainer());
  slice.EndUpdate();
  // The product with the largest sum: Tea (17), North and East.
  slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(0), slice.MeasuresContainer()->GetMeasure(0), ttMax,
                         1, false);
  ASSERT_EQ(Members(slice.XAxisContainer()), (std::vector<std::string>{"East", "North"}));
  slice.YAxisContainer()->DeleteDimension(0);
  // Every record passes again: the four regions of the records.
  EXPECT_EQ(slice.TopNs()->ActiveCount(), 0);
  EXPECT_EQ(Members(slice.XAxisContainer()), (std::vector<std::string>{"East", "North", "South", "West"}));
  EXPECT_EQ(slice.GetMeasureValue(0, 0).AsDouble(), 23.0);
}

namespace {

// The lines of a tree-like axis against its visible entries: one line per
// entry, naming the entry's cell and measure.
void ExpectLinesNameEntries(TpvxAxisContainer* AAxis) {
  std::vector<TpvxSliceDrawHeader> lines;
  AAxis->TraverseAxis(0, static_cast<int16_t>(AAxis->GetVisibleLevelCount() - 1), 0,
                      [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
                        if (!R.CellProperties.Contains(pca_TreeCellWithMeasure)) lines.push_back(R);
                        return false;
                      });
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  ASSERT_EQ(static_cast<int32_t>(lines.size()), v.Count());
  for (int32_t i = 0; i < v.Count(); ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].TreeRect.Cell, i);
    EXPECT_EQ(lines[static_cast<size_t>(i)].Cell, v.GetIndex(i)) << "line " << i;
    EXPECT_EQ(lines[static_cast<size_t>(i)].MeasureIndex, v.GetMeasureIndex(i)) << "line " << i;
  }
}

}  // namespace

// A hidden measure entry has no line on a tree-like axis either: the lines
// after it stay beside their own figures.
TEST(OracleFound, ATreeLikeAxisLeavesOutAHiddenMeasureEntry) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxAxisContainer* y = slice.YAxisContainer();
  TpvxMeasuresContainer* m = slice.MeasuresContainer();
  slice.BeginUpdate();
  y->AddDimension(SliceFieldOf(slice, "Product"));
  m->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
  m->AddMeasure(SliceFieldOf(slice, "Amount"), "count", "Count", af_Count);
  y->AddMeasuresField();
  slice.EndUpdate();
  // Product by the measures: the Sum entry of Coffee (node 1) hidden.
  y->SetHidden(1, 1, 0);
  ASSERT_EQ(y->GetVisibleNodeCount(), 7);
  y->SetAxisType(at_Tree);
  ExpectLinesNameEntries(y);
  // The same on the column axis, measures under the products.
  slice.Transpose();
  ExpectLinesNameEntries(slice.XAxisContainer());
}

// A collapsed or hidden measure entry between two levels of a tree-like
// axis: one line for the collapsed entry, none for the hidden one and for
// what stands below either.
TEST(OracleFound, ATreeLikeAxisFollowsItsMeasureEntriesBetweenLevels) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxAxisContainer* y = slice.YAxisContainer();
  TpvxMeasuresContainer* m = slice.MeasuresContainer();
  slice.BeginUpdate();
  y->AddDimension(SliceFieldOf(slice, "Product"));
  y->AddDimension(SliceFieldOf(slice, "Region"));
  m->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
  m->AddMeasure(SliceFieldOf(slice, "Amount"), "count", "Count", af_Count);
  y->InsertMeasuresField(1);
  slice.EndUpdate();
  // Product, the measures, Region: Tea's (node 2) Sum collapsed, Cocoa's
  // (node 0) Count hidden.
  y->SetExpanded(1, 2, 0, false);
  y->SetHidden(1, 0, 1);
  y->SetAxisType(at_Tree);
  ExpectLinesNameEntries(y);
}

// An axis sorted by value while no measure was focused sorts by the first
// measure; moving that measure keeps the order by it (the reference
// follows it), so the order still matches the figures it was sorted by.
TEST(OracleFound, AnAxisSortedWithoutAFocusedMeasureKeepsItsMeasureWhenItMoves) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  RegionsBySumAnd(slice, "Region", "First", af_FirstValue);
  TpvxAxisContainer* x = slice.XAxisContainer();
  TpvxMeasuresContainer* m = slice.MeasuresContainer();
  // No focused cell: the sort by total value reads the first measure.
  slice.InternalSetSelected(-1, -1, -1, -1, -1);
  x->SetDefaultTypeSort(md_tsa_ByTotalValue);
  // Ascending sums: West 1, South 5, East 7, North 10.
  const std::vector<std::string> bySum = {"West", "South", "East", "North"};
  auto shown = [&] {
    std::vector<std::string> r;
    const TpvxVisibleAxisNodes& v = *x->VisibleAxisNodes();
    for (int32_t i = 0; i < v.Count(); ++i)
      if (x->AxisTree().LevelOf(v.GetIndex(i)) == 0)
        r.push_back(x->GetDisplayValueLI(0, x->AxisTree().IndexInLevel(v.GetIndex(i))));
    return r;
  };
  ASSERT_EQ(shown(), bySum);
  m->MoveMeasure(0, 1);
  EXPECT_EQ(slice.YAxisContainer()->SelectedMeasureIndex(), 1) << "the reference follows the sums";
  EXPECT_EQ(shown(), bySum);
  // Deleting it ends the sort by value.
  m->DeleteMeasure(1);
  EXPECT_EQ(x->DefaultTypeSort(), md_tsa_ByAxisValue);
  EXPECT_EQ(shown(), (std::vector<std::string>{"East", "North", "South", "West"}));
}

// A Top-N with others stays on while its field stands in the filter area;
// switching every condition off, or deleting its measure, switches it off
// there too, so it does not come back with its field (by a measure that
// no longer exists).
TEST(OracleFound, ATopNInTheFilterAreaGoesOffWithTheOthers) {
  struct TCase {
    const char* Name;
    bool DeleteMeasure;
  };
  for (const TCase& c : {TCase{"every condition off", false}, TCase{"its measure deleted", true}}) {
    SCOPED_TRACE(c.Name);
    TpvxCube cube;
    OpenFour(cube);
    TpvxSlice slice;
    slice.SetCube(&cube);
    RegionsBySumAnd(slice, "Amount", "Count", af_Count);
    TpvxAxisContainer* x = slice.XAxisContainer();
    TpvxMeasuresContainer* m = slice.MeasuresContainer();
    slice.TopNs()->SetTopN(x->Fields()->GetItem(0), m->GetMeasure(0), ttMax, 1, true);
    slice.PageContainer()->AddFilterField(SliceFieldOf(slice, "Region"), "", "");
    const TpvxTopNProcessor* p = slice.PageContainer()->Fields()->GetItem(0)->TopNProcessor();
    ASSERT_TRUE(p->Active());
    if (c.DeleteMeasure)
      m->DeleteMeasure(0);
    else
      slice.TopNs()->ClearTopN();
    EXPECT_FALSE(p->Active());
    EXPECT_EQ(slice.TopNs()->ActiveCount(), 0);
    if (c.DeleteMeasure) {
      EXPECT_EQ(p->Measure(), nullptr);
    }
    // Back on the columns: the four regions of the records, no others.
    x->AddDimension(SliceFieldOf(slice, "Region"));
    EXPECT_EQ(Members(x), (std::vector<std::string>{"East", "North", "South", "West"}));
  }
}

namespace {

// Lays ASlice out over the four records: AFields across, the Sum (and
// Count, where ACount) of Amount first on that axis, of the type AType.
TpvxAxisContainer* MeasuresFirstAcross(TpvxSlice& ASlice, std::initializer_list<const char*> AFields, bool ACount,
                                       TpvxAxisType AType) {
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  TpvxMeasuresContainer* m = ASlice.MeasuresContainer();
  ASlice.BeginUpdate();
  for (const char* f : AFields) x->AddDimension(SliceFieldOf(ASlice, f));
  m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "Sum", af_Sum);
  if (ACount) m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "count", "Count", af_Count);
  x->InsertMeasuresField(0);
  x->SetAxisType(AType);
  ASlice.EndUpdate();
  return x;
}

}  // namespace

// The measures first on a tree-like axis: hiding a measure's grand total
// hides that line alone; the members below it keep their lines.
TEST(OracleFound, ATreeLikeAxisKeepsTheMembersBelowAHiddenGrandTotal) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxAxisContainer* x = MeasuresFirstAcross(slice, {"Product", "Region"}, true, at_Tree);
  // The grand total of Sum, as its line's menu hides it.
  x->SetHidden(-1, 0, 0);
  ASSERT_GT(x->GetVisibleNodeCount(), 2);
  ExpectLinesNameEntries(x);
}

// The measures first on a tree-like axis: a hidden measure entry has no
// lines at all, whatever an earlier fill left in its grand total's byte.
TEST(OracleFound, ATreeLikeAxisLeavesOutAHiddenMeasureBlock) {
  TpvxCube cube;
  OpenFour(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxAxisContainer* x = MeasuresFirstAcross(slice, {"Product"}, true, at_Tree);
  // Count's entry under the root, as the band's menu hides it.
  x->SetHidden(0, 0, 1);
  ASSERT_EQ(x->GetVisibleNodeCount(), 4);
  ExpectLinesNameEntries(x);
}

// The measures first on a tree-like axis: collapsing the grand total from
// its line folds the members below it, lines and entries alike.
TEST(OracleFound, ATreeLikeAxisFoldsBelowACollapsedGrandTotal) {
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree-like" : "standard");
    TpvxCube cube;
    OpenFour(cube);
    TpvxSlice slice;
    slice.SetCube(&cube);
    TpvxAxisContainer* x = MeasuresFirstAcross(slice, {"Product"}, false, tree ? at_Tree : at_Standard);
    // As the grand total's menu collapses it.
    x->SetExpanded(-1, 0, 0, false);
    EXPECT_EQ(x->GetVisibleNodeCount(), 1);
    if (tree) {
      ExpectLinesNameEntries(x);
      continue;
    }
    // The one header band left: the measure's cell over the one column.
    std::vector<TpvxSliceDrawHeader> cells;
    x->TraverseAxis(0, static_cast<int16_t>(x->GetVisibleLevelCount() - 1), 0,
                    [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
                      cells.push_back(R);
                      return false;
                    });
    ASSERT_EQ(x->GetVisibleLevelCount(), 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].Text, "Sum");
    EXPECT_EQ(cells[0].TreeRect.Level, 0);
    EXPECT_EQ(cells[0].TreeRect.SizeLevel, 1);
  }
}

namespace {

// The index of a product's value in the field's values.
int32_t ValueIndex(TpvxSliceField* AField, const std::string& ACaption) {
  for (int32_t i = 0; i < AField->GetUVCount(); ++i)
    if (AField->GetUVCaption(i) == ACaption) return i;
  return -1;
}

// Sets the field's filter: every value, or that one value in single-value
// mode.
void SetProductFilter(TpvxSliceField* AField, const std::string& ASingle) {
  if (ASingle.empty()) {
    AField->SetUVFilterType(uvft_Set);
    AField->SetAllFilter();
    return;
  }
  AField->SetUVFilterType(uvft_Single);
  AField->SetUVSingleIndex(ValueIndex(AField, ASingle));
}

}  // namespace

// A layout loaded back shows what it showed at its save, whatever mode the
// filters were put in since: a field that let every value pass lets them
// pass again, also from single-value mode, and one that let a single value
// pass filters the records by it again, also when that value is still set.
TEST(OracleFound, ALayoutLoadedBackLetsItsRecordsPass) {
  // The product filter at the save and between the save and the load ("":
  // every value); after the load the records whose product the filter at
  // the save lets pass.
  struct TCase {
    std::string AtSave, Between;
  };
  const TCase cases[] = {{"", "Coffee"}, {"", "Tea"}, {"Tea", "Tea"}, {"Tea", "Coffee"}, {"Tea", ""}, {"", ""}};
  // The records of OpenFour in SQLite, which counts and sums those that
  // must pass.
  const std::vector<std::pair<std::string, double>> records = {
      {"Tea", 10.0}, {"Coffee", 5.0}, {"Tea", 7.0}, {"Cocoa", 1.0}};
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(
      OpenOracleTable("CREATE TABLE t (Product TEXT, Amount REAL)", "INSERT INTO t VALUES (?, ?)", records.size(),
                      [&](sqlite3_stmt* AStmt, size_t i) {
                        sqlite3_bind_text(AStmt, 1, records[i].first.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_double(AStmt, 2, records[i].second);
                      }),
      sqlite3_close);
  ASSERT_TRUE(db);
  for (const TCase& c : cases) {
    SCOPED_TRACE("at the save '" + c.AtSave + "', between '" + c.Between + "'");
    TpvxCube cube;
    OpenFour(cube);
    TpvxSlice slice;
    slice.SetCube(&cube);
    slice.BeginUpdate();
    slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "sum", "Sum", af_Sum);
    slice.PageContainer()->AddFilterField(SliceFieldOf(slice, "Product"), "", "");
    slice.EndUpdate();
    TpvxSliceField* product = SliceFieldOf(slice, "Product");
    SetProductFilter(product, c.AtSave);
    TMemoryStream saved;
    slice.SaveToStream(&saved, {pvxiss_Filters});
    SetProductFilter(product, c.Between);
    saved.SetPosition(0);
    ASSERT_TRUE(slice.LoadFromStream(&saved));
    // The load makes the slice's fields anew.
    product = SliceFieldOf(slice, "Product");
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT COUNT(*), SUM(Amount) FROM t WHERE ?1 = '' OR Product = ?1", -1, &q,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(q, 1, c.AtSave.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    const int32_t passing = sqlite3_column_int(q, 0);
    const double sum = sqlite3_column_double(q, 1);
    sqlite3_finalize(q);
    EXPECT_EQ(slice.FilterManager()->GetGoodRecCount(), passing);
    EXPECT_EQ(slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsDouble(), sum);
    for (const char* p : {"Tea", "Coffee", "Cocoa"})
      EXPECT_EQ(product->GetUVFilterOf(ValueIndex(product, p)), c.AtSave.empty() || c.AtSave == p) << p;
  }
}

// The grand total collapsed from its line while the measures stood first,
// then the measures moved below the regions: there the grand total folds
// by its per-measure totals only, so the regions and their products come
// back, and every line (and header) stands over a column of the slice.
// Moving the measures first again brings the fold back.
TEST(OracleFound, AGrandTotalFoldedWithTheMeasuresFirstUnfoldsBelowTheMembers) {
  // The columns of the records: the grand total, each region, each region's
  // products (OpenFour's records, counted here).
  const std::vector<std::pair<std::string, std::string>> records = {
      {"North", "Tea"}, {"South", "Coffee"}, {"East", "Tea"}, {"West", "Cocoa"}};
  const std::set<std::string> regions = [&] {
    std::set<std::string> r;
    for (const auto& rec : records) r.insert(rec.first);
    return r;
  }();
  const std::set<std::pair<std::string, std::string>> pairs(records.begin(), records.end());
  for (TpvxAxisType type : {at_Tree, at_Standard}) {
    SCOPED_TRACE(type == at_Tree ? "tree-like" : "standard");
    TpvxCube cube;
    OpenFour(cube);
    TpvxSlice slice;
    slice.SetCube(&cube);
    TpvxAxisContainer* x = slice.XAxisContainer();
    slice.BeginUpdate();
    x->AddDimension(SliceFieldOf(slice, "Region"));
    x->AddDimension(SliceFieldOf(slice, "Product"));
    slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, "Amount"), "count", "Count", af_Count);
    x->InsertMeasuresField(0);
    x->SetAxisType(type);
    slice.EndUpdate();
    // As the grand total's menu collapses it with the measures first.
    x->SetExpanded(-1, 0, 0, false);
    ASSERT_EQ(slice.GetColCount(), 1);
    x->InsertMeasuresField(1);
    // Every header within the columns, as wide as one at least.
    int32_t last = -1;
    x->TraverseAxis(0, static_cast<int16_t>(x->GetVisibleLevelCount() - 1), 0,
                    [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
                      last = std::max(last, R.TreeRect.Cell + R.TreeRect.SizeCell - 1);
                      EXPECT_GE(R.TreeRect.SizeCell, 1) << R.Text;
                      return false;
                    });
    EXPECT_EQ(last, slice.GetColCount() - 1);
    if (type == at_Tree) ExpectLinesNameEntries(x);
    // The tree-like axis shows a line for the grand total, each region and
    // each of its products; the standard one leaves out a region's total
    // over its single product.
    const size_t members = type == at_Tree ? regions.size() + pairs.size() : pairs.size();
    ASSERT_EQ(slice.GetColCount(), static_cast<int32_t>(1 + members));
    int32_t counted = 0;
    for (int32_t c = 0; c < slice.GetColCount(); ++c) counted += slice.GetMeasureValue(c, 0).AsInteger();
    // Each record counted by the grand total, and once more by its region
    // (a line of its own on the tree only) and by its product.
    EXPECT_EQ(counted, static_cast<int32_t>(records.size() * (type == at_Tree ? 3 : 2)));
    x->InsertMeasuresField(0);
    EXPECT_EQ(slice.GetColCount(), 1);
  }
}
