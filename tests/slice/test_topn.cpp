// Top-N: the members kept per parent, the "Other" member and its totals,
// and the filtering form, against DENSE_RANK over the same records in
// SQLite; the worked cases of ties, minimum, count 0, replacement of
// conditions and the deletion of the ranking measure.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "rtl/scopeguard.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"
#include "support_sqlite.h"

namespace {

struct TRecords {
  std::vector<std::string> Cat, Prod, Region;
  std::vector<int> Amount;
};

// Products belong to one category each; amounts are whole numbers from a
// small range, so several products of a category tie on their sums.
const TRecords& Records() {
  static const TRecords recs = [] {
    TRecords r;
    std::mt19937 rng(1412);
    for (int i = 0; i < 40000; ++i) {
      const int p = static_cast<int>(rng() % 240);
      r.Cat.push_back("c" + std::to_string(p % 7));
      r.Prod.push_back("p" + std::to_string(p));
      r.Region.push_back("r" + std::to_string(rng() % 4));
      // Some products carry equal sums: one record of a fixed amount.
      r.Amount.push_back(p % 11 == 0 ? 0 : static_cast<int>(rng() % 20));
    }
    // Products with a single record each and equal amounts: ties at the
    // edge of the top inside category c0.
    for (int k = 0; k < 6; ++k) {
      r.Cat.push_back("c0");
      r.Prod.push_back("q" + std::to_string(k));
      r.Region.push_back("r0");
      r.Amount.push_back(k < 4 ? 90000 : 80000);
    }
    return r;
  }();
  return recs;
}

class TopNTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const TRecords& r = Records();
    std::vector<std::vector<Variant>> rows;
    for (size_t i = 0; i < r.Cat.size(); ++i)
      rows.push_back({Variant(r.Cat[i]), Variant(r.Prod[i]), Variant(r.Region[i]), Variant(r.Amount[i])});
    Shared = std::make_unique<TpvxCube>();
    OpenTestCube(*Shared,
                 {{"Cat", pvdt_String}, {"Prod", pvdt_String}, {"Region", pvdt_String}, {"Amount", pvdt_Integer}},
                 rows);
    Db = OpenOracleTable("CREATE TABLE t(c TEXT, p TEXT, g TEXT, v INTEGER)", "INSERT INTO t VALUES(?,?,?,?)",
                         r.Cat.size(), [&r](sqlite3_stmt* AIns, size_t i) {
                           sqlite3_bind_text(AIns, 1, r.Cat[i].c_str(), -1, SQLITE_TRANSIENT);
                           sqlite3_bind_text(AIns, 2, r.Prod[i].c_str(), -1, SQLITE_TRANSIENT);
                           sqlite3_bind_text(AIns, 3, r.Region[i].c_str(), -1, SQLITE_TRANSIENT);
                           sqlite3_bind_int(AIns, 4, r.Amount[i]);
                         });
    ASSERT_NE(Db, nullptr);
  }
  static void TearDownTestSuite() {
    Shared.reset();
    sqlite3_close(Db);
    Db = nullptr;
  }

  // "category|member" -> sum, where the members outside the top N of their
  // category (dense ranks, by the sum) form "Other" (AOthers) or vanish.
  static std::map<std::string, double> Oracle(int AN, bool AMax, bool AOthers, const std::string& AWhere = "") {
    const std::string order = AMax ? "DESC" : "ASC";
    const std::string sql = "WITH s AS (SELECT c, p, SUM(v) AS s FROM t " + AWhere +
                            " GROUP BY c, p), r AS (SELECT c, p, s, DENSE_RANK() OVER (PARTITION BY c ORDER BY s " +
                            order + ") AS dr FROM s) SELECT c, CASE WHEN dr <= " + std::to_string(AN) +
                            " THEN p ELSE 'Other' END AS m, SUM(s) FROM r " +
                            (AOthers ? "" : "WHERE dr <= " + std::to_string(AN)) + " GROUP BY 1, 2";
    std::map<std::string, double> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
    while (sqlite3_step(st) == SQLITE_ROW)
      out[std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "|" +
          reinterpret_cast<const char*>(sqlite3_column_text(st, 1))] = sqlite3_column_double(st, 2);
    sqlite3_finalize(st);
    return out;
  }
  static double OracleScalar(const std::string& ASql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db, ASql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
    double v = NAN;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    return v;
  }

  void SetUp() override {
    Slice.SetCube(Shared.get());
    Slice.BeginUpdate();
    Y()->AddDimension(SliceFieldOf(Slice, "Cat"));
    Y()->AddDimension(SliceFieldOf(Slice, "Prod"));
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "", af_Sum);
    Slice.EndUpdate();
  }
  void TearDown() override { Slice.SetCube(nullptr); }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  TpvxAxisContainer* X() { return Slice.XAxisContainer(); }
  TpvxAxisContainer* Y() { return Slice.YAxisContainer(); }
  TpvxAxisField* ProdField() { return Y()->Fields()->GetItem(1); }

  // What the slice shows on the product level against the column grand
  // total, keyed as the oracle.
  std::map<std::string, double> Shown() {
    std::map<std::string, double> out;
    const int32_t n = Y()->AxisTree().Level(1).Count;
    for (int32_t i = 0; i < n; ++i) {
      const Variant v = Slice.GetMeasureValueXY(-1, 1, 0, i, 0);
      out[Slice.GetYAxisDimCaptionLI(1, i, 0) + "|" + Slice.GetYAxisDimCaptionLI(1, i, 1)] =
          v.IsEmptyOrNull() ? NAN : v.AsDouble();
    }
    return out;
  }
  double CategoryTotal(const std::string& ACat) {
    for (int32_t i = 0; i < Y()->AxisTree().Level(0).Count; ++i)
      if (Slice.GetYAxisDimCaptionLI(0, i, 0) == ACat) return Slice.GetMeasureValueXY(-1, 0, 0, i, 0).AsDouble();
    return NAN;
  }
  double GrandTotal() { return Slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsDouble(); }

  static inline std::unique_ptr<TpvxCube> Shared;
  static inline sqlite3* Db = nullptr;
  TpvxSlice Slice;
};

TEST_F(TopNTest, KeptMembersAndOthersEqualTheDenseRankOracle) {
  struct TCase {
    int N;
    bool Max, Others;
  };
  for (const TCase& c : {TCase{10, true, true}, TCase{3, false, true}, TCase{10, true, false}, TCase{2, false, false},
                         TCase{1, true, true}}) {
    SCOPED_TRACE("top " + std::to_string(c.N) + (c.Max ? " max" : " min") + (c.Others ? " others" : " filtering"));
    Slice.TopNs()->SetTopN(ProdField(), M().GetMeasure(0), c.Max ? ttMax : ttMin, c.N, c.Others);
    EXPECT_EQ(Slice.TopNs()->AsFilter(), !c.Others);
    EXPECT_EQ(Shown(), Oracle(c.N, c.Max, c.Others));
    if (c.Others) {
      // Totals still count every record.
      EXPECT_DOUBLE_EQ(GrandTotal(), OracleScalar("SELECT SUM(v) FROM t"));
      EXPECT_DOUBLE_EQ(CategoryTotal("c3"), OracleScalar("SELECT SUM(v) FROM t WHERE c = 'c3'"));
      // The others member is the last child of each category.
      const TpvxAxisTreeLevel& l1 = Y()->AxisTree().Level(1);
      const TpvxAxisTreeLevel& l0 = Y()->AxisTree().Level(0);
      for (int32_t i = 0; i < l0.Count; ++i) {
        const int32_t last = l0.Nodes[static_cast<size_t>(i)].IndLast;
        for (int32_t j = l0.Nodes[static_cast<size_t>(i)].IndFirst; j < last; ++j)
          EXPECT_NE(Slice.GetYAxisDimCaptionLI(1, j, 1), "Other");
        ASSERT_GE(last, 0);
        EXPECT_EQ(l1.Nodes[static_cast<size_t>(last)].IndParent, i);
        EXPECT_EQ(Slice.GetYAxisDimCaptionLI(1, last, 1), "Other");
      }
    } else {
      // Every total shrinks to the records of the kept members.
      double kept = 0;
      for (const auto& [k, v] : Oracle(c.N, c.Max, false)) kept += v;
      EXPECT_DOUBLE_EQ(GrandTotal(), kept);
    }
  }
  // The ties at the edge of c0's top stay together: q0..q3 share rank 1.
  Slice.TopNs()->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 1, true);
  const std::map<std::string, double> shown = Shown();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(shown.count("c0|q" + std::to_string(k)), 1u) << k;
  EXPECT_EQ(shown.count("c0|q4"), 0u);
  EXPECT_DOUBLE_EQ(shown.at("c0|Other"), Oracle(1, true, true).at("c0|Other"));
}

TEST_F(TopNTest, TheTopFollowsTheFiltersOfTheSlice) {
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  int32_t r1 = -1;
  for (int32_t i = 0; i < region->GetUVCount(); ++i)
    if (region->GetUVCaption(i) == "r1") r1 = i;
  ASSERT_GE(r1, 0);
  Slice.TopNs()->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 5, true);
  TpvxFilterManager* fm = Slice.FilterManager();
  fm->StartChangeExt();
  region->SetUVFilterOf(r1, false);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  EXPECT_EQ(Shown(), Oracle(5, true, true, "WHERE g <> 'r1'"));
  Slice.TopNs()->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 4, false);
  EXPECT_EQ(Shown(), Oracle(4, true, false, "WHERE g <> 'r1'"));
  fm->StartChangeExt();
  region->SetUVFilterOf(r1, true);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  EXPECT_EQ(Shown(), Oracle(4, true, false));
}

TEST_F(TopNTest, ConditionsReplaceEachOtherAsTheModesRequire) {
  TpvxTopNs* t = Slice.TopNs();
  TpvxTopNProcessor* prod = ProdField()->TopNProcessor();
  TpvxTopNProcessor* cat = Y()->Fields()->GetItem(0)->TopNProcessor();
  Slice.BeginUpdate();
  X()->AddDimension(SliceFieldOf(Slice, "Region"));
  Slice.EndUpdate();
  TpvxTopNProcessor* reg = X()->Fields()->GetItem(0)->TopNProcessor();

  t->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 3, true);
  t->SetTopN(Y()->Fields()->GetItem(0), M().GetMeasure(0), ttMax, 2, true);
  // A second condition with others on the same axis replaces the first.
  EXPECT_FALSE(prod->Active());
  EXPECT_TRUE(cat->Active());
  // One on the other axis coexists.
  t->SetTopN(X()->Fields()->GetItem(0), M().GetMeasure(0), ttMin, 1, true);
  EXPECT_TRUE(cat->Active());
  EXPECT_TRUE(reg->Active());
  EXPECT_EQ(t->ActiveCount(), 2);
  EXPECT_EQ(t->BuildTree()->Root()->FirstChild->Data, reg);
  // The region axis keeps its smallest region and gathers the rest.
  EXPECT_EQ(X()->AxisTree().Level(0).Count, 2);
  EXPECT_EQ(Slice.GetXAxisDimCaptionLI(0, 1, 0), "Other");
  // A filtering condition replaces every other.
  t->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 3, false);
  EXPECT_FALSE(cat->Active());
  EXPECT_FALSE(reg->Active());
  EXPECT_EQ(t->ActiveCount(), 1);
  EXPECT_EQ(t->FilterTopN(), prod);
  EXPECT_EQ(prod->GetAsString(), "most 3 " + M().GetMeasure(0)->Caption() + " / " + ProdField()->Caption());
  // Activating another condition directly ends the filtering first, so
  // the record maps never serve two conditions.
  reg->SetActive(true);
  EXPECT_FALSE(prod->Active());
  EXPECT_FALSE(t->AsFilter());
  EXPECT_EQ(t->ActiveCount(), 1);
  EXPECT_DOUBLE_EQ(GrandTotal(), OracleScalar("SELECT SUM(v) FROM t"));
  // A filtering condition switched to gather others leaves the filtering
  // mode and keeps every record.
  t->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 2, false);
  prod->SetCreateOthers(true);
  EXPECT_FALSE(t->AsFilter());
  EXPECT_TRUE(prod->Active());
  EXPECT_DOUBLE_EQ(GrandTotal(), OracleScalar("SELECT SUM(v) FROM t"));
  EXPECT_EQ(Shown(), Oracle(2, true, true));
  t->ClearTopN();
  EXPECT_EQ(t->ActiveCount(), 0);
  EXPECT_EQ(Y()->AxisTree().Level(1).Count, static_cast<int32_t>(OracleScalar("SELECT COUNT(DISTINCT p) FROM t")));
}

TEST_F(TopNTest, DeletingTheRankingMeasureBringsEveryRecordBack) {
  M().AddMeasure(nullptr, "records", "", af_Count);
  TpvxTopNs* t = Slice.TopNs();
  t->SetTopN(ProdField(), M().GetMeasure(0), ttMax, 2, false);
  EXPECT_LT(Slice.GetMeasureValueXY(-1, -1, 0, 0, 1).AsDouble(), static_cast<double>(Records().Cat.size()));
  M().DeleteMeasure(0);
  EXPECT_FALSE(t->AsFilter());
  EXPECT_EQ(t->ActiveCount(), 0);
  EXPECT_EQ(ProdField()->TopNProcessor()->Measure(), nullptr);
  EXPECT_DOUBLE_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsDouble(), static_cast<double>(Records().Cat.size()));
}

// The tree that gathers the others takes each record's path from the tree
// filled earlier in the same recalculation (the layout and the condition
// set together); set on a laid-out slice, it reads the records again. Both
// give the same tree, records and cells, with records that the filters
// keep out under their own members.
// With a filter the others bits are read through the passing records; without
// one they are read record by record.
TEST_F(TopNTest, OthersGatheredFromTheFirstTreeEqualThoseReadFromTheRecords) {
  // The condition's field above a deeper level, and on the deepest level
  // (every record passing is then marked by its leaf), on the calling
  // thread and on workers.
  const int was = pvxComputeWorkers();
  TScopeExit restore([was] { pvxSetComputeWorkers(was); });
  for (const int workers : {-1, 2})
    for (const bool deepest : {false, true})
      for (const bool filtered : {true, false}) {
        SCOPED_TRACE(std::string(filtered ? "filtered" : "every record") + (deepest ? ", deepest level" : "") +
                     ", workers " + std::to_string(workers));
        pvxSetComputeWorkers(workers);
        const int16_t levels = deepest ? 2 : 3;
        auto layOut = [filtered, deepest](TpvxSlice& ASlice, bool ATogether) {
          ASlice.SetCube(Shared.get());
          auto* mc = ASlice.MeasuresContainer();
          TpvxAxisContainer* y = ASlice.YAxisContainer();
          TpvxSliceField* region = SliceFieldOf(ASlice, "Region");
          ASlice.BeginUpdate();
          y->AddDimension(SliceFieldOf(ASlice, "Cat"));
          y->AddDimension(SliceFieldOf(ASlice, "Prod"));
          if (!deepest) y->AddDimension(region);
          mc->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "", af_Sum);
          mc->AddMeasure(nullptr, "records", "", af_Count);
          TpvxFilterManager* fm = ASlice.FilterManager();
          fm->StartChangeExt();
          for (int32_t i = 0; filtered && i < region->GetUVCount(); ++i)
            if (region->GetUVCaption(i) == "r2") region->SetUVFilterOf(i, false);
          fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
          if (ATogether) ASlice.TopNs()->SetTopN(y->Fields()->GetItem(1), mc->GetMeasure(0), ttMax, 3, true);
          ASlice.EndUpdate();
          if (!ATogether) ASlice.TopNs()->SetTopN(y->Fields()->GetItem(1), mc->GetMeasure(0), ttMax, 3, true);
        };
        TpvxSlice together, after;
        layOut(together, true);
        layOut(after, false);
        together.YAxisContainer()->WritePendingRecords();
        after.YAxisContainer()->WritePendingRecords();
        const TpvxAxisSourceTree* a = together.YAxisContainer()->SourceTree();
        const TpvxAxisSourceTree* b = after.YAxisContainer()->SourceTree();
        ASSERT_EQ(a->LevelCount(), levels);
        ASSERT_EQ(b->LevelCount(), levels);
        for (int16_t L = -1; L < levels; ++L) {
          SCOPED_TRACE("level " + std::to_string(L));
          EXPECT_EQ(a->Level(L).Index, b->Level(L).Index);
          EXPECT_EQ(a->Level(L).NodeType, b->Level(L).NodeType);
          EXPECT_EQ(a->Level(L).Parent, b->Level(L).Parent);
          EXPECT_EQ(a->Level(L).Passing, b->Level(L).Passing);
        }
        const int32_t others = static_cast<int32_t>(
            std::count(a->Level(1).NodeType.begin(), a->Level(1).NodeType.end(), pvATNT_OtherValue));
        EXPECT_EQ(others, 7);
        EXPECT_EQ(a->FullRecordCount(), Shared->RecordCount());
        for (int32_t n = 0; n < static_cast<int32_t>(a->Level(levels - 1).Index.size()); ++n)
          ASSERT_TRUE(std::equal(a->RecordsBegin(n), a->RecordsEnd(n), b->RecordsBegin(n), b->RecordsEnd(n))) << n;
        // Every cell of the members, the categories and the grand total.
        const TpvxAxisTree& tree = together.YAxisContainer()->AxisTree();
        for (int16_t L = -1; L < 2; ++L) {
          ASSERT_EQ(tree.Level(L).Count, after.YAxisContainer()->AxisTree().Level(L).Count);
          for (int32_t i = 0; i < tree.Level(L).Count; ++i)
            for (int16_t m = 0; m < 2; ++m)
              EXPECT_EQ(together.GetMeasureValueXY(-1, L, 0, i, m), after.GetMeasureValueXY(-1, L, 0, i, m)) << i;
        }
        // The others of each category against SQLite's (dense ranks).
        if (!filtered) {
          const std::map<std::string, double> oracle = Oracle(3, true, true);
          for (int32_t i = 0; i < tree.Level(1).Count; ++i) {
            const std::string key =
                together.GetYAxisDimCaptionLI(1, i, 0) + "|" + together.GetYAxisDimCaptionLI(1, i, 1);
            ASSERT_EQ(oracle.count(key), 1u) << key;
            EXPECT_EQ(together.GetMeasureValueXY(-1, 1, 0, i, 0).AsDouble(), oracle.at(key)) << key;
          }
        }
        together.SetCube(nullptr);
        after.SetCube(nullptr);
      }
}

// A ranking build computes only the cells its condition ranks by (with the
// deeper cells those totals come from): whichever measure ranks, on the
// base or the second axis, at the first or the second level, with totals
// taken from totals, the members kept are the top of a full computation,
// and every measure of a kept member shows the full computation's value.
TEST_F(TopNTest, TheRankedCellsAloneRankAsAFullComputation) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Ranked, Other;  // fields of the ranked axis (X) and of the other (Y)
    int Level, Measure;
    bool TotalsOnTotals;
  } cases[] = {{"product, second axis, sum", {"Cat", "Prod"}, {"Region"}, 1, 1, false},
               {"product, second axis, average", {"Cat", "Prod"}, {"Region"}, 1, 2, false},
               {"category, second axis, count", {"Cat", "Prod"}, {"Region"}, 0, 0, false},
               {"category, base axis, sum", {"Cat"}, {"Prod", "Region"}, 0, 1, false},
               {"product, second axis, totals of totals", {"Cat", "Prod"}, {"Region"}, 1, 1, true},
               {"category, base axis, totals of totals", {"Cat"}, {"Prod", "Region"}, 0, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto layOut = [&](TpvxSlice& ASlice, bool ATop) {
      ASlice.SetCube(Shared.get());
      auto* mc = ASlice.MeasuresContainer();
      ASlice.BeginUpdate();
      for (const char* f : c.Ranked) ASlice.XAxisContainer()->AddDimension(SliceFieldOf(ASlice, f));
      for (const char* f : c.Other) ASlice.YAxisContainer()->AddDimension(SliceFieldOf(ASlice, f));
      mc->AddMeasure(nullptr, "records", "", af_Count);
      mc->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "", af_Sum);
      mc->AddMeasure(SliceFieldOf(ASlice, "Amount"), "avg", "", af_Avg);
      mc->GetMeasure(c.Measure)->SetCalcTotalsOnTotals(c.TotalsOnTotals);
      if (ATop)
        ASlice.TopNs()->SetTopN(ASlice.XAxisContainer()->Fields()->GetItem(c.Level), mc->GetMeasure(c.Measure), ttMax,
                                3, true);
      ASlice.EndUpdate();
    };
    TpvxSlice full, top;
    layOut(full, false);
    layOut(top, true);
    ASSERT_EQ(full.MeasuresContainer()->BaseAxisIsX(), c.Ranked.size() == 1);
    const int16_t level = static_cast<int16_t>(c.Level);
    auto key = [&](TpvxSlice& ASlice, int32_t AIndex) {
      std::string k;
      for (int16_t d = 0; d <= level; ++d) k += ASlice.GetXAxisDimCaptionLI(level, AIndex, d) + "|";
      return k;
    };
    // The top three distinct values per parent of the full computation.
    const TpvxAxisTreeLevel& fl = full.XAxisContainer()->AxisTree().Level(level);
    std::map<int32_t, std::vector<double>> byParent;
    for (int32_t i = 0; i < fl.Count; ++i)
      byParent[fl.Nodes[static_cast<size_t>(i)].IndParent].push_back(
          full.GetMeasureValueXY(level, -1, i, 0, static_cast<int16_t>(c.Measure)).AsDouble());
    std::map<std::string, std::vector<Variant>> want, shown;
    for (int32_t i = 0; i < fl.Count; ++i) {
      std::vector<double> values = byParent[fl.Nodes[static_cast<size_t>(i)].IndParent];
      std::sort(values.begin(), values.end(), std::greater<>());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      const double v = full.GetMeasureValueXY(level, -1, i, 0, static_cast<int16_t>(c.Measure)).AsDouble();
      if (std::find(values.begin(), values.begin() + std::min<size_t>(3, values.size()), v) ==
          values.begin() + std::min<size_t>(3, values.size()))
        continue;
      for (int16_t m = 0; m < 3; ++m) want[key(full, i)].push_back(full.GetMeasureValueXY(level, -1, i, 0, m));
    }
    const TpvxAxisTreeLevel& tl = top.XAxisContainer()->AxisTree().Level(level);
    for (int32_t i = 0; i < tl.Count; ++i) {
      if (top.GetXAxisDimCaptionLI(level, i, level) == "Other") continue;
      for (int16_t m = 0; m < 3; ++m) shown[key(top, i)].push_back(top.GetMeasureValueXY(level, -1, i, 0, m));
    }
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(shown, want);
    full.SetCube(nullptr);
    top.SetCube(nullptr);
  }
}

// A layout holds no Top-N: loaded into a fresh slice over the same cube it
// shows every member, as the screen did before its condition; the same
// condition set on the loaded slice then gives the screen's every header
// and cell, on the first level and below it, with others and filtering.
TEST_F(TopNTest, ALoadedLayoutTakesTheScreensTopNAlike) {
  Slice.BeginUpdate();
  X()->AddDimension(SliceFieldOf(Slice, "Region"));
  Slice.EndUpdate();
  const auto text = [](TpvxSlice& S) {
    return std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n" +
           S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true);
  };
  const std::string whole = text(Slice);
  for (const int level : {1, 0}) {
    for (const bool others : {true, false}) {
      SCOPED_TRACE("level " + std::to_string(level) + (others ? " with others" : " filtering"));
      Slice.TopNs()->SetTopN(Y()->Fields()->GetItem(level), M().GetMeasure(0), ttMin, 2, others);
      const std::string screen = text(Slice);
      ASSERT_NE(screen, whole);
      TMemoryStream m;
      Slice.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
      TpvxSlice loaded;
      loaded.SetCube(Shared.get());
      m.SetPosition(0);
      ASSERT_TRUE(loaded.LoadFromStream(&m));
      EXPECT_EQ(loaded.TopNs()->ActiveCount(), 0);
      EXPECT_EQ(text(loaded), whole);
      ASSERT_EQ(loaded.YAxisContainer()->FieldCount(), 2);
      loaded.TopNs()->SetTopN(loaded.YAxisContainer()->Fields()->GetItem(level),
                              loaded.MeasuresContainer()->GetMeasure(0), ttMin, 2, others);
      EXPECT_EQ(text(loaded), screen);
      loaded.SetCube(nullptr);
    }
  }
}

// A filtering Top-N that kept no member leaves levels without a passing
// node; they must not read as collapsed. With the measures band on the
// rows and a number field and a date's quarter on the columns, a Top-N of
// count 0 on the number, a field added to the columns (or the quarter
// deleted and added again) while it is active and then ClearTopN showed
// the number's level collapsed, where a fresh slice shows every level.
// After each sequence the screen equals a fresh slice's with the same
// fields, and the column count and every leaf's count equal SQL over the
// same rows; the near variants (count 1, with others) are held to the same.
TEST(TopNKeepingNothing, LeavesTheAxisAsAFreshSliceAndSqlShowIt) {
  struct TRow {
    int32_t I1;
    int32_t Day;
    std::string T;
  };
  std::vector<TRow> recs;
  std::mt19937 rng(70);
  for (int i = 0; i < 4000; ++i)
    recs.push_back({static_cast<int32_t>(rng() % 9), 44000 + static_cast<int32_t>(rng() % 1500),
                    "s" + std::to_string(rng() % 15)});
  std::vector<std::vector<Variant>> rows;
  for (const TRow& r : recs) rows.push_back({Variant(r.I1), Variant::FromDate(r.Day), Variant(r.T)});
  TpvxCube cube;
  OpenTestCube(cube, {{"i1", pvdt_Integer}, {"d", pvdt_Date}, {"t", pvdt_String}}, rows);
  SplitDates(cube, 1, {odt_Quarter});
  // Day serials count from 1899-12-30, Julian day 2415018.5.
  sqlite3* db = OpenOracleTable("CREATE TABLE r(i1 INTEGER, day INTEGER, t TEXT)", "INSERT INTO r VALUES(?,?,?)",
                                recs.size(), [&recs](sqlite3_stmt* AIns, size_t i) {
                                  sqlite3_bind_int(AIns, 1, recs[i].I1);
                                  sqlite3_bind_int(AIns, 2, recs[i].Day);
                                  sqlite3_bind_text(AIns, 3, recs[i].T.c_str(), -1, SQLITE_TRANSIENT);
                                });
  ASSERT_NE(db, nullptr);
  const std::string quarter = "'Quarter ' || ((CAST(strftime('%m', 2415018.5 + day) AS INTEGER) + 2) / 3)";
  const auto scalar = [db](const std::string& ASql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ASql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int32_t v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return v;
  };
  // Columns: the grand total, then a total per member of each level above
  // the last and every member of the last.
  const int32_t sqlColumns = 1 + scalar("SELECT COUNT(DISTINCT i1) FROM r") +
                             scalar("SELECT COUNT(*) FROM (SELECT DISTINCT i1, " + quarter + " FROM r)") +
                             scalar("SELECT COUNT(*) FROM (SELECT DISTINCT i1, " + quarter + ", t FROM r)");
  std::map<std::string, int32_t> sqlLeaves;
  {
    const std::string sql = "SELECT i1, " + quarter + ", t, COUNT(*) FROM r GROUP BY 1, 2, 3";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW)
      sqlLeaves[std::to_string(sqlite3_column_int(st, 0)) + "|" +
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + "|" +
                reinterpret_cast<const char*>(sqlite3_column_text(st, 2))] = sqlite3_column_int(st, 3);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);

  const auto screen = [](TpvxSlice& S) {
    return std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n" +
           S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true);
  };
  // Count with the band on the rows; the given fields on the columns.
  const auto layOut = [](TpvxSlice& S, std::initializer_list<const char*> AFields) {
    S.BeginUpdate();
    S.MeasuresContainer()->AddMeasure(SliceFieldOf(S, "i1"), "count", "Count", af_Count);
    S.MeasuresContainer()->SetContainer(S.YAxisContainer());
    for (const char* f : AFields) S.XAxisContainer()->AddDimension(SliceFieldOf(S, f));
    S.EndUpdate();
  };
  TpvxSlice fresh;
  fresh.SetCube(&cube);
  layOut(fresh, {"i1", "#Quarter_d", "t"});
  const std::string freshScreen = screen(fresh);
  ASSERT_EQ(fresh.GetColCount(), sqlColumns);
  ASSERT_EQ(fresh.GetRowCount(), 1);
  TpvxSlice freshTwo;
  freshTwo.SetCube(&cube);
  layOut(freshTwo, {"i1", "#Quarter_d"});

  struct TCase {
    const char* Name;
    int32_t Count;
    bool Others;
    bool ReAddQuarter;  // delete the quarter and add it again instead of adding t
  };
  for (const TCase& c : {TCase{"count 0, t added", 0, false, false}, TCase{"count 0, quarter again", 0, false, true},
                         TCase{"count 1, t added", 1, false, false}, TCase{"count 0 with others", 0, true, false}}) {
    SCOPED_TRACE(c.Name);
    TpvxSlice s;
    s.SetCube(&cube);
    layOut(s, {"i1", "#Quarter_d"});
    TpvxAxisContainer* x = s.XAxisContainer();
    s.TopNs()->SetTopN(x->Fields()->GetItem(0), s.MeasuresContainer()->GetMeasure(0), ttMax, c.Count, c.Others);
    if (c.ReAddQuarter) {
      x->DeleteDimension(1);
      x->AddDimension(SliceFieldOf(s, "#Quarter_d"));
    } else {
      x->AddDimension(SliceFieldOf(s, "t"));
    }
    s.TopNs()->ClearTopN();
    for (int32_t i = 0; i < x->FieldCount(); ++i) EXPECT_FALSE(x->Fields()->GetItem(i)->SliceField()->Collapsed()) << i;
    if (c.ReAddQuarter) {
      EXPECT_EQ(screen(s), screen(freshTwo));
      s.SetCube(nullptr);
      continue;
    }
    EXPECT_EQ(screen(s), freshScreen);
    EXPECT_EQ(s.GetColCount(), sqlColumns);
    const TpvxAxisTreeLevel& leaves = x->AxisTree().Level(2);
    ASSERT_EQ(leaves.Count, static_cast<int32_t>(sqlLeaves.size()));
    for (int32_t j = 0; j < leaves.Count; ++j) {
      const std::string key = s.GetXAxisDimCaptionLI(2, j, 0) + "|" + s.GetXAxisDimCaptionLI(2, j, 1) + "|" +
                              s.GetXAxisDimCaptionLI(2, j, 2);
      ASSERT_EQ(sqlLeaves.count(key), 1u) << key;
      EXPECT_EQ(s.GetMeasureValueXY(2, -1, j, 0, 0).AsInteger(), sqlLeaves.at(key)) << key;
    }
    s.SetCube(nullptr);
  }
  fresh.SetCube(nullptr);
  freshTwo.SetCube(nullptr);
}

// Small worked cases under one parent.
struct TSmallCase {
  std::vector<int> Values;
  TpvxTopType Type;
  int N;
  std::vector<std::string> Kept;
};

class TopNSmall : public ::testing::TestWithParam<TSmallCase> {};

TEST_P(TopNSmall, KeepsEveryTieOfTheTopDistinctValues) {
  const TSmallCase& c = GetParam();
  std::vector<std::vector<Variant>> rows;
  for (size_t i = 0; i < c.Values.size(); ++i)
    rows.push_back({Variant(std::string("m") + std::to_string(i)), Variant(c.Values[i])});
  TpvxCube cube;
  OpenTestCube(cube, {{"M", pvdt_String}, {"V", pvdt_Integer}}, rows);
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(SliceFieldOf(slice, "M"));
  auto* mc = slice.MeasuresContainer();
  mc->AddMeasure(SliceFieldOf(slice, "V"), "v", "", af_Sum);
  slice.EndUpdate();
  slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(0), mc->GetMeasure(0), c.Type, c.N, false);
  std::vector<std::string> kept;
  for (int32_t i = 0; i < slice.YAxisContainer()->AxisTree().Level(0).Count; ++i)
    kept.push_back(slice.GetYAxisDimCaptionLI(0, i, 0));
  EXPECT_EQ(kept, c.Kept);
  slice.SetCube(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TopNSmall,
                         ::testing::Values(TSmallCase{{5, 5, 5, 3, 1}, ttMax, 2, {"m0", "m1", "m2", "m3"}},
                                           TSmallCase{{2, 2, 7}, ttMin, 1, {"m0", "m1"}},
                                           TSmallCase{{4, 9, 1}, ttMax, 0, {}},
                                           TSmallCase{{4, 9, 1}, ttMax, 5, {"m0", "m1", "m2"}}));

}  // namespace
