// The computation of the cell matrix: every cell of every level pair
// against an SQL GROUP BY over the same records (SQLite), totals from
// totals, filters, record counters and measures without their field, and
// the cell record read by value address.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxservices.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"

namespace {

// The generated records: two text fields per axis, a number with gaps
// (Null), an integer and a text for the unique counts.
struct TRecords {
  std::vector<std::string> XA, XB, YA, YB, P;
  std::vector<double> V;  // NaN stands for Null
  std::vector<int> Q;
};

const TRecords& Records() {
  static const TRecords recs = [] {
    TRecords r;
    std::mt19937 rng(20261214);
    const int n = 120000;
    for (int i = 0; i < n; ++i) {
      const int xa = static_cast<int>(rng() % 6);
      // The second level's members depend on the first, and some
      // combinations stay rare, so rows are sparse and dense.
      const int xb = static_cast<int>(rng() % (3 + xa * 3));
      // A few members meet only part of the other axis: cells without
      // records inside existing rows.
      const int ya = xa == 5 && xb > 12 ? 0 : static_cast<int>(rng() % 8);
      const int yb = static_cast<int>((rng() % 40) * (ya % 2 == 0 ? 1 : (rng() % 2)));
      r.XA.push_back("xa" + std::to_string(xa));
      r.XB.push_back("xb" + std::to_string(xb));
      r.YA.push_back("ya" + std::to_string(ya));
      r.YB.push_back("yb" + std::to_string(yb));
      r.P.push_back("p" + std::to_string(rng() % 300));
      r.V.push_back(rng() % 17 == 0 ? NAN : static_cast<double>(rng() % 200000) / 100 - 300);
      r.Q.push_back(static_cast<int>(rng() % 50));
    }
    return r;
  }();
  return recs;
}

// The expected cells, from SQLite: key "xa|xb|ya|yb" with the levels not
// grouped left empty.
struct TExpected {
  double Sum = 0, Min = 0, Max = 0, Avg = 0, Var = 0, VarS = 0;
  int64_t Count = 0, CountAll = 0, Unique = 0, UniqueQ = 0;
  bool HasValue = false;
};

class ComputationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const TRecords& r = Records();
    std::vector<std::vector<Variant>> rows;
    rows.reserve(r.V.size());
    for (size_t i = 0; i < r.V.size(); ++i)
      rows.push_back({Variant(r.XA[i]), Variant(r.XB[i]), Variant(r.YA[i]), Variant(r.YB[i]), Variant(r.P[i]),
                      std::isnan(r.V[i]) ? Null() : Variant(r.V[i]), Variant(r.Q[i])});
    Shared = std::make_unique<TpvxCube>();
    OpenTestCube(*Shared,
                 {{"XA", pvdt_String},
                  {"XB", pvdt_String},
                  {"YA", pvdt_String},
                  {"YB", pvdt_String},
                  {"P", pvdt_String},
                  {"V", pvdt_Double},
                  {"Q", pvdt_Integer}},
                 rows);
    ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
    Exec("CREATE TABLE t(xa TEXT, xb TEXT, ya TEXT, yb TEXT, p TEXT, v REAL, q INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (size_t i = 0; i < r.V.size(); ++i) {
      sqlite3_bind_text(ins, 1, r.XA[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, r.XB[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, r.YA[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, r.YB[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 5, r.P[i].c_str(), -1, SQLITE_TRANSIENT);
      if (std::isnan(r.V[i]))
        sqlite3_bind_null(ins, 6);
      else
        sqlite3_bind_double(ins, 6, r.V[i]);
      sqlite3_bind_int(ins, 7, r.Q[i]);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec("COMMIT");
  }
  static void TearDownTestSuite() {
    Shared.reset();
    sqlite3_close(Db);
    Db = nullptr;
  }
  static void Exec(const char* ASql) { ASSERT_EQ(sqlite3_exec(Db, ASql, nullptr, nullptr, nullptr), SQLITE_OK); }

  // GROUP BY the first AX columns of (xa, xb) and AY of (ya, yb), with an
  // optional WHERE.
  static std::map<std::string, TExpected> Query(int AX, int AY, const std::string& AWhere = std::string()) {
    std::vector<std::string> cols;
    const char* xs[] = {"xa", "xb"};
    const char* ys[] = {"ya", "yb"};
    std::string key;
    for (int i = 0; i < 2; ++i) key += std::string(i ? "||'|'||" : "") + (i < AX ? xs[i] : "''");
    for (int i = 0; i < 2; ++i) key += std::string("||'|'||") + (i < AY ? ys[i] : "''");
    std::string group;
    for (int i = 0; i < AX; ++i) group += std::string(group.empty() ? "" : ",") + xs[i];
    for (int i = 0; i < AY; ++i) group += std::string(group.empty() ? "" : ",") + ys[i];
    const std::string sql = "SELECT " + key +
                            ", SUM(v), COUNT(v), MIN(v), MAX(v), AVG(v), SUM(v*v), COUNT(*), COUNT(DISTINCT p), "
                            "COUNT(DISTINCT q) FROM t " +
                            AWhere + (group.empty() ? "" : " GROUP BY " + group);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::map<std::string, TExpected> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      TExpected e;
      const std::string k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      e.HasValue = sqlite3_column_type(st, 1) != SQLITE_NULL;
      e.Count = sqlite3_column_int64(st, 2);
      e.CountAll = sqlite3_column_int64(st, 7);
      e.Unique = sqlite3_column_int64(st, 8);
      e.UniqueQ = sqlite3_column_int64(st, 9);
      if (e.HasValue) {
        e.Sum = sqlite3_column_double(st, 1);
        e.Min = sqlite3_column_double(st, 3);
        e.Max = sqlite3_column_double(st, 4);
        e.Avg = sqlite3_column_double(st, 5);
        // The variance family from the sums; one value gives 0.
        const double n = static_cast<double>(e.Count), sq = sqlite3_column_double(st, 6);
        const double ss = sq - e.Sum * e.Sum / n;
        e.Var = e.Count > 1 ? ss / (n - 1) : 0;
        e.VarS = e.Count > 1 ? ss / n : 0;
      }
      out[k] = e;
    }
    sqlite3_finalize(st);
    return out;
  }

  void SetUp() override {
    Slice.SetCube(Shared.get());
    X = Slice.XAxisContainer();
    Y = Slice.YAxisContainer();
  }
  void TearDown() override { Slice.SetCube(nullptr); }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }

  // Fields on the axes and one measure per function.
  void Layout(bool ATotalsOnTotals) {
    Slice.BeginUpdate();
    X->AddDimension(SliceFieldOf(Slice, "XA"));
    X->AddDimension(SliceFieldOf(Slice, "XB"));
    Y->AddDimension(SliceFieldOf(Slice, "YA"));
    Y->AddDimension(SliceFieldOf(Slice, "YB"));
    TpvxSliceField* v = SliceFieldOf(Slice, "V");
    const TpvxAgrFunc funcs[] = {af_Sum,      af_Count,  af_Min,       af_Max,    af_Avg,
                                 af_Variance, af_StdDev, af_VarianceS, af_StdDevS};
    for (TpvxAgrFunc f : funcs) M().AddMeasure(v, EnumToName(f), "", f);
    M().AddMeasure(SliceFieldOf(Slice, "P"), "unique", "", af_CountOfUnique);
    M().AddMeasure(SliceFieldOf(Slice, "Q"), "uniqueq", "", af_CountOfUnique);
    M().AddMeasure(nullptr, "records", "", af_Count);
    if (ATotalsOnTotals)
      for (int i = 0; i < M().GetCount(); ++i) M().GetMeasure(i)->SetCalcTotalsOnTotals(true);
    Slice.EndUpdate();
  }

  // The key of a cell: the members of its path on both axes.
  std::string KeyOf(int AXLevel, int32_t AXIndex, int AYLevel, int32_t AYIndex) {
    std::string k;
    for (int l = 0; l < 2; ++l)
      k += (l ? "|" : "") + (l <= AXLevel ? Slice.GetXAxisDimCaptionLI(AXLevel, AXIndex, l) : std::string());
    for (int l = 0; l < 2; ++l)
      k += "|" + (l <= AYLevel ? Slice.GetYAxisDimCaptionLI(AYLevel, AYIndex, l) : std::string());
    return k;
  }

  // Every cell of every level pair against the oracle; AOnlyInvariant
  // checks the functions that totals from totals leave unchanged.
  void CheckAgainstOracle(bool AOnlyInvariant, const std::string& AWhere = std::string()) {
    int checked = 0;
    for (int xl = -1; xl < 2; ++xl)
      for (int yl = -1; yl < 2; ++yl) {
        const std::map<std::string, TExpected> expected = Query(xl + 1, yl + 1, AWhere);
        const int32_t nx = X->AxisTree().Level(xl).Count, ny = Y->AxisTree().Level(yl).Count;
        size_t present = 0;
        for (int32_t xi = 0; xi < nx; ++xi)
          for (int32_t yi = 0; yi < ny; ++yi) {
            const std::string key = KeyOf(xl, xi, yl, yi);
            auto it = expected.find(key);
            auto value = [&](int m) {
              return Slice.GetMeasureValueXY(static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi,
                                             static_cast<int16_t>(m));
            };
            if (it == expected.end()) {
              for (int m = 0; m < M().GetCount(); ++m) ASSERT_TRUE(value(m).IsEmptyOrNull()) << key << " measure " << m;
              continue;
            }
            ++present;
            const TExpected& e = it->second;
            auto near = [&](int m, double want, const char* what) {
              const Variant v = value(m);
              ASSERT_FALSE(v.IsEmptyOrNull()) << key << " " << what;
              EXPECT_NEAR(v.AsDouble(), want, 1e-9 * std::max(1.0, std::fabs(want)) + 1e-7) << key << " " << what;
              ++checked;
            };
            if (e.HasValue) {
              near(0, e.Sum, "sum");
              near(2, e.Min, "min");
              near(3, e.Max, "max");
            } else {
              EXPECT_TRUE(value(0).IsEmptyOrNull()) << key;
            }
            if (AOnlyInvariant) continue;
            near(1, static_cast<double>(e.Count), "count");
            if (e.HasValue) {
              near(4, e.Avg, "avg");
              EXPECT_NEAR(value(5).AsDouble(), e.Var, 1e-6 * std::max(1.0, e.Var)) << key;
              EXPECT_NEAR(value(6).AsDouble(), std::sqrt(e.Var), 1e-6 * std::max(1.0, std::sqrt(e.Var))) << key;
              EXPECT_NEAR(value(7).AsDouble(), e.VarS, 1e-6 * std::max(1.0, e.VarS)) << key;
              EXPECT_NEAR(value(8).AsDouble(), std::sqrt(e.VarS), 1e-6 * std::max(1.0, std::sqrt(e.VarS))) << key;
            }
            near(9, static_cast<double>(e.Unique), "unique");
            near(10, static_cast<double>(e.UniqueQ), "unique q");
            near(11, static_cast<double>(e.CountAll), "records");
          }
        EXPECT_EQ(present, expected.size()) << "level pair " << xl << "," << yl;
      }
    EXPECT_GT(checked, 1000);
  }

  static inline std::unique_ptr<TpvxCube> Shared;
  static inline sqlite3* Db = nullptr;
  TpvxSlice Slice;
  TpvxAxisContainer* X = nullptr;
  TpvxAxisContainer* Y = nullptr;
};

TEST_F(ComputationTest, EveryCellOfEveryLevelPairEqualsTheGroupBy) {
  Layout(false);
  ASSERT_FALSE(M().IsCleared());
  EXPECT_TRUE(M().BaseAxisIsX()) << "the column axis has fewer cells";
  CheckAgainstOracle(false);
}

TEST_F(ComputationTest, TheRowAxisIsTheBaseWhenItHasFewerCells) {
  Layout(false);
  // The axes exchanged: the row axis is now the smaller one.
  Slice.BeginUpdate();
  X->DeleteDimension(1);
  X->DeleteDimension(0);
  Y->DeleteDimension(1);
  Y->DeleteDimension(0);
  X->AddDimension(SliceFieldOf(Slice, "YA"));
  X->AddDimension(SliceFieldOf(Slice, "YB"));
  Y->AddDimension(SliceFieldOf(Slice, "XA"));
  Y->AddDimension(SliceFieldOf(Slice, "XB"));
  Slice.EndUpdate();
  EXPECT_FALSE(M().BaseAxisIsX());
  // Swap the roles back for the key: X shows ya, yb now.
  const std::map<std::string, TExpected> all = Query(2, 2);
  int32_t checked = 0;
  for (int32_t xi = 0; xi < X->AxisTree().Level(1).Count; ++xi)
    for (int32_t yi = 0; yi < Y->AxisTree().Level(1).Count; ++yi) {
      const std::string key = Slice.GetYAxisDimCaptionLI(1, yi, 0) + "|" + Slice.GetYAxisDimCaptionLI(1, yi, 1) + "|" +
                              Slice.GetXAxisDimCaptionLI(1, xi, 0) + "|" + Slice.GetXAxisDimCaptionLI(1, xi, 1);
      auto it = all.find(key);
      const Variant v = Slice.GetMeasureValueXY(1, 1, xi, yi, 11);
      if (it == all.end()) {
        EXPECT_TRUE(v.IsEmptyOrNull());
        continue;
      }
      EXPECT_EQ(v.AsInteger(), it->second.CountAll) << key;
      ++checked;
    }
  EXPECT_EQ(static_cast<size_t>(checked), all.size());
}

TEST_F(ComputationTest, TotalsFromTotalsKeepSumsMinimaAndMaxima) {
  Layout(true);
  CheckAgainstOracle(true);
  // A count from totals counts the cells below, not the records.
  const Variant grand = Slice.GetMeasureValueXY(-1, -1, 0, 0, 1);
  EXPECT_LT(grand.AsInteger(), static_cast<int>(Records().V.size()));
}

TEST_F(ComputationTest, FilteredRecordsCountForNothing) {
  Layout(false);
  TpvxSliceField* xa = SliceFieldOf(Slice, "XA");
  TpvxSliceField* yb = SliceFieldOf(Slice, "YB");
  TpvxFilterManager* fm = Slice.FilterManager();
  auto indexOf = [](TpvxSliceField* F, const std::string& ACaption) {
    for (int32_t i = 0; i < 100; ++i)
      if (F->GetUVCaption(i) == ACaption) return i;
    return -1;
  };
  fm->StartChangeExt();
  xa->SetUVFilterOf(indexOf(xa, "xa0"), false);
  yb->SetUVFilterOf(indexOf(yb, "yb11"), false);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  CheckAgainstOracle(false, "WHERE xa <> 'xa0' AND yb <> 'yb11'");
}

TEST_F(ComputationTest, AMeasureWhoseFieldWentMissingShowsNothingWhileACounterCounts) {
  Layout(false);
  TpvxMeasureField* sum = M().GetMeasure(0);
  Slice.BeginUpdate();
  sum->DetachSliceField();
  Slice.EndUpdate();
  Slice.BeginUpdate();
  Slice.EndUpdate();
  M().GetMeasure(1)->SetCaption("touch");  // a change that recomputes
  Slice.InBracket({chs_CapMeasures}, [] {});
  EXPECT_TRUE(Slice.GetMeasureValueXY(-1, -1, 0, 0, 0).IsEmptyOrNull());
  EXPECT_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, 11).AsInteger(), static_cast<int>(Records().V.size()));
}

TEST_F(ComputationTest, TheCellRecordFormatsAndMarksTotals) {
  Layout(false);
  Slice.MeasuresContainer()->SetContainer(X);
  TpvxMeasureCell cell;
  // The deepest cell of the first members on both axes.
  const bool baseIsX = M().BaseAxisIsX();
  ASSERT_TRUE(baseIsX);
  Slice.GetMeasureCellAt(1, 1, 0, 0, 11, -1, -1, cell);
  EXPECT_FALSE(cell.IsTotal);
  EXPECT_FALSE(cell.IsGrandTotal);
  EXPECT_EQ(cell.MeasureIndex, 11);
  EXPECT_EQ(cell.Alignment, taRightJustify);
  EXPECT_EQ(cell.StrValue, VarToStr(cell.Value));
  Slice.GetMeasureCellAt(-1, 1, 0, 0, 11, -1, -1, cell);
  EXPECT_TRUE(cell.IsTotal);
  EXPECT_TRUE(cell.IsGrandTotal);
  EXPECT_EQ(cell.BaseIndex, 0);
  // A percent of the row's grand total: the X-side grand total is 100 %.
  M().GetMeasure(11)->SetDisplayAs(da_RowPercentTotal);
  Slice.GetMeasureCellAt(-1, 0, 0, 0, 11, -1, -1, cell);
  EXPECT_EQ(cell.StrValue, "100.00%");
  Slice.GetMeasureCellAt(-1, -1, 0, 0, 11, -1, -1, cell);
  EXPECT_EQ(cell.StrValue, "100.00%");
  // Level mode at level -1 relates the cell to itself.
  M().GetMeasure(11)->SetDisplayAs(da_RowPercentLevel);
  Slice.GetMeasureCellAt(-1, 1, 0, 3, 11, -1, -1, cell);
  EXPECT_EQ(cell.StrValue, "100.00%");
  // A cell that has no entry: Null and no text.
  int32_t missingX = -1, missingY = -1;
  for (int32_t xi = X->AxisTree().Level(1).Count - 1; xi >= 0 && missingY < 0; --xi)
    for (int32_t yi = 0; yi < Y->AxisTree().Level(1).Count && missingY < 0; ++yi)
      if (Slice.GetMeasureValueXY(1, 1, xi, yi, 11).IsEmptyOrNull()) {
        missingX = xi;
        missingY = yi;
      }
  ASSERT_GE(missingY, 0);
  Slice.GetMeasureCellAt(1, 1, missingX, missingY, 11, -1, -1, cell);
  EXPECT_TRUE(cell.Value.IsNull());
  EXPECT_EQ(cell.StrValue, "");
  // Measures off the axes: no data cells at all.
  Slice.MeasuresContainer()->SetContainer(Slice.PageContainer());
  Slice.GetMeasureCellAt(1, 1, 0, 0, 11, -1, -1, cell);
  EXPECT_EQ(cell.MeasureIndex, -1);
  EXPECT_TRUE(cell.Value.IsEmpty());
}

TEST_F(ComputationTest, TotalsOverNamedDimensions) {
  Layout(false);
  // The deepest cell (0, 0): over "XA" only it is the xa total at y level 1... the
  // second axis is not named, so its level falls to the grand total.
  const Variant own = Slice.GetMeasureTotalValueForDimsBS(1, 1, 0, 0, 11, -1, -1, "XB, YB");
  EXPECT_EQ(own.AsInteger(), Slice.GetMeasureValueBS(1, 1, 0, 0, 11).AsInteger());
  const Variant xa = Slice.GetMeasureTotalValueForDimsBS(1, 1, 0, 0, 11, -1, -1, " XA ");
  EXPECT_EQ(xa.AsInteger(), Slice.GetMeasureValueBS(0, -1, 0, 0, 11).AsInteger());
  const Variant none = Slice.GetMeasureTotalValueForDimsBS(1, 1, 0, 0, 11, -1, -1, "nothing");
  EXPECT_EQ(none.AsInteger(), static_cast<int>(Records().V.size()));
}

}  // namespace

namespace {

TEST_F(ComputationTest, AdditionalTotalsAggregateTheRecordsWithTheirOwnFunctions) {
  Slice.BeginUpdate();
  X->AddDimension(SliceFieldOf(Slice, "XA"));
  X->AddDimension(SliceFieldOf(Slice, "XB"));
  Y->AddDimension(SliceFieldOf(Slice, "YA"));
  Y->AddDimension(SliceFieldOf(Slice, "YB"));
  M().AddMeasure(SliceFieldOf(Slice, "V"), "sum", "", af_Sum);
  X->Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_Max, af_Variance});
  Slice.EndUpdate();
  ASSERT_TRUE(M().BaseAxisIsX());
  for (int yl = -1; yl < 2; ++yl) {
    const std::map<std::string, TExpected> expected = Query(1, yl + 1);
    for (int32_t xi = 0; xi < X->AxisTree().Level(0).Count; ++xi)
      for (int32_t yi = 0; yi < Y->AxisTree().Level(yl).Count; ++yi) {
        auto it = expected.find(KeyOf(0, xi, yl, yi));
        const Variant max = Slice.GetMeasureValueXY(0, static_cast<int16_t>(yl), xi, yi, 0, 0, -1);
        const Variant var = Slice.GetMeasureValueXY(0, static_cast<int16_t>(yl), xi, yi, 0, 1, -1);
        if (it == expected.end() || !it->second.HasValue) {
          EXPECT_TRUE(max.IsEmptyOrNull());
          continue;
        }
        EXPECT_DOUBLE_EQ(max.AsDouble(), it->second.Max);
        EXPECT_NEAR(var.AsDouble(), it->second.Var, 1e-6 * std::max(1.0, it->second.Var));
        // Both additional indexes at once address no cell.
        EXPECT_TRUE(Slice.GetMeasureValueXY(0, static_cast<int16_t>(yl), xi, yi, 0, 0, 0).IsEmpty());
      }
  }
}

// What SQL answers in record order (rowid) for the cells grouped by the
// first AX of AXCols and AY of AYCols: the first and last non-empty p and
// v, and the distinct p and q in the order of their first record.
struct TOrdered {
  std::string FirstP, LastP, ListP, ListQ;
  bool HasV = false;
  double FirstV = 0, LastV = 0;
};

std::map<std::string, TOrdered> OrderedQuery(sqlite3* ADb, const char* const* AXCols, int AX, const char* const* AYCols,
                                             int AY, const std::string& AWhere) {
  std::string key, group;
  for (int i = 0; i < 2; ++i) key += std::string(i ? "||'|'||" : "") + (i < AX ? AXCols[i] : "''");
  for (int i = 0; i < 2; ++i) key += std::string("||'|'||") + (i < AY ? AYCols[i] : "''");
  for (int i = 0; i < AX; ++i) group += std::string(group.empty() ? "" : ",") + AXCols[i];
  for (int i = 0; i < AY; ++i) group += std::string(group.empty() ? "" : ",") + AYCols[i];
  const std::string by = group.empty() ? "" : " GROUP BY " + group;
  // The groupings sort every record: in memory, not in temporary files.
  sqlite3_exec(ADb, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  std::map<std::string, TOrdered> out;
  auto run = [&](const std::string& ASql, const std::function<void(sqlite3_stmt*)>& ARow) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(ADb, ASql.c_str(), -1, &st, nullptr), SQLITE_OK) << ASql;
    while (sqlite3_step(st) == SQLITE_ROW) ARow(st);
    sqlite3_finalize(st);
  };
  auto text = [](sqlite3_stmt* st, int c) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
  };
  run("WITH g AS (SELECT " + key +
          " k, MIN(rowid) fp, MAX(rowid) lp, MIN(CASE WHEN v IS NOT NULL THEN rowid END) fv, "
          "MAX(CASE WHEN v IS NOT NULL THEN rowid END) lv FROM t " +
          AWhere + by +
          ") SELECT g.k, a.p, b.p, c.v, d.v FROM g JOIN t a ON a.rowid = g.fp JOIN t b ON b.rowid = g.lp "
          "LEFT JOIN t c ON c.rowid = g.fv LEFT JOIN t d ON d.rowid = g.lv",
      [&](sqlite3_stmt* st) {
        TOrdered& o = out[text(st, 0)];
        o.FirstP = text(st, 1);
        o.LastP = text(st, 2);
        o.HasV = sqlite3_column_type(st, 3) != SQLITE_NULL;
        o.FirstV = sqlite3_column_double(st, 3);
        o.LastV = sqlite3_column_double(st, 4);
      });
  for (const char* col : {"p", "q"})
    run("SELECT " + key + ", " + col + ", MIN(rowid) r FROM t " + AWhere + " GROUP BY " + group +
            (group.empty() ? "" : ",") + col + " ORDER BY 1, 3",
        [&](sqlite3_stmt* st) {
          std::string& list = col[0] == 'p' ? out[text(st, 0)].ListP : out[text(st, 0)].ListQ;
          list += (list.empty() ? "" : ", ") + text(st, 1);
        });
  return out;
}

// First value, last value and the list of unique values of every total
// and every additional total against SQL in record order: a total over
// several members of the base axis takes its records as they were read,
// not member by member. (The cells of the deepest levels, read one member
// at a time, are left to keep the SQL short.) The fields of AXCols lie on
// X, those of AYCols on Y.
void CheckOrderSensitiveFunctions(TpvxSlice& ASlice, sqlite3* ADb, const char* const* AXCols, const char* const* AYCols,
                                  const std::string& AWhere) {
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  // Measures: first, last and list of p; first and last of v; list of q.
  auto expectedOf = [](const TOrdered& o, int AMeasure, TpvxAgrFunc AFunc) -> Variant {
    if (AMeasure == 5) return Variant(o.ListQ);
    if (AMeasure >= 3) {
      if (!o.HasV) return Variant();
      return Variant(AFunc == af_FirstValue ? o.FirstV : o.LastV);
    }
    return Variant(AFunc == af_FirstValue ? o.FirstP : AFunc == af_LastValue ? o.LastP : o.ListP);
  };
  const TpvxAgrFunc own[] = {af_FirstValue, af_LastValue, af_ListOfUnique,
                             af_FirstValue, af_LastValue, af_ListOfUnique};
  int checked = 0;
  for (int xl = -1; xl < 2; ++xl)
    for (int yl = -1; yl < 2; ++yl) {
      if (xl == 1 && yl == 1) continue;
      const std::map<std::string, TOrdered> expected = OrderedQuery(ADb, AXCols, xl + 1, AYCols, yl + 1, AWhere);
      size_t present = 0;
      for (int32_t xi = 0; xi < x->AxisTree().Level(static_cast<int16_t>(xl)).Count; ++xi)
        for (int32_t yi = 0; yi < y->AxisTree().Level(static_cast<int16_t>(yl)).Count; ++yi) {
          std::string key;
          for (int l = 0; l < 2; ++l)
            key += (l ? "|" : "") +
                   (l <= xl ? ASlice.GetXAxisDimCaptionLI(static_cast<int16_t>(xl), xi, static_cast<int16_t>(l))
                            : std::string());
          for (int l = 0; l < 2; ++l)
            key += "|" + (l <= yl ? ASlice.GetYAxisDimCaptionLI(static_cast<int16_t>(yl), yi, static_cast<int16_t>(l))
                                  : std::string());
          auto it = expected.find(key);
          if (it == expected.end()) continue;
          ++present;
          // The cell itself (-1) and each additional total of either axis
          // on a level that has them.
          const int16_t kx = xl < 1 ? x->GetCountAdditionalTotalFunctionsInLevel(static_cast<int16_t>(xl)) : 0;
          const int16_t ky = yl < 1 ? y->GetCountAdditionalTotalFunctionsInLevel(static_cast<int16_t>(yl)) : 0;
          for (int16_t m = 0; m < 6; ++m)
            for (int16_t ax = -1; ax < kx; ++ax)
              for (int16_t ay = -1; ay < ky; ++ay) {
                if (ax >= 0 && ay >= 0) continue;
                const TpvxAgrFunc f = ax >= 0   ? x->GetAdditionalTotalFunctionInLevel(static_cast<int16_t>(xl), ax)
                                      : ay >= 0 ? y->GetAdditionalTotalFunctionInLevel(static_cast<int16_t>(yl), ay)
                                                : own[m];
                // Lists are read for p and q, first and last values for p
                // and v.
                if ((m >= 3 && m < 5 && f == af_ListOfUnique) || (m == 5 && f != af_ListOfUnique)) continue;
                const Variant want = expectedOf(it->second, m, f);
                const Variant got =
                    ASlice.GetMeasureValueXY(static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi, m, ax, ay);
                const std::string where =
                    key + " measure " + std::to_string(m) + " totals " + std::to_string(ax) + "," + std::to_string(ay);
                if (want.IsEmpty()) {
                  EXPECT_TRUE(got.IsEmptyOrNull()) << where;
                } else if (m >= 3 && m < 5) {
                  ASSERT_FALSE(got.IsEmptyOrNull()) << where;
                  EXPECT_EQ(got.AsDouble(), want.AsDouble()) << where;
                } else {
                  EXPECT_EQ(got.AsString(), want.AsString()) << where;
                }
                ++checked;
              }
        }
      EXPECT_EQ(present, expected.size()) << "level pair " << xl << "," << yl;
    }
  EXPECT_GT(checked, 1000);
}

// The fields of AX on X and of AY on Y (cube field names), the six
// measures CheckOrderSensitiveFunctions reads, and additional first and
// last values on the first level and the grand total of X and the first
// level of Y.
void LayOutOrderSensitive(TpvxSlice& ASlice, const char* const* AX, const char* const* AY) {
  auto& mc = *ASlice.MeasuresContainer();
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  ASlice.BeginUpdate();
  for (int i = 0; i < 2; ++i) {
    x->AddDimension(SliceFieldOf(ASlice, AX[i]));
    y->AddDimension(SliceFieldOf(ASlice, AY[i]));
  }
  for (TpvxAgrFunc f : {af_FirstValue, af_LastValue, af_ListOfUnique})
    mc.AddMeasure(SliceFieldOf(ASlice, "P"), EnumToName(f), "", f);
  mc.AddMeasure(SliceFieldOf(ASlice, "V"), "firstv", "", af_FirstValue);
  mc.AddMeasure(SliceFieldOf(ASlice, "V"), "lastv", "", af_LastValue);
  mc.AddMeasure(SliceFieldOf(ASlice, "Q"), "listq", "", af_ListOfUnique);
  // (A list of v in a total would list most of its 120,000 records.)
  x->Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_FirstValue, af_LastValue});
  x->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_LastValue});
  y->Fields()->GetItem(0)->SetAdditionalTotalFunctions(TpvxSetAgrFunc{af_FirstValue});
  ASlice.EndUpdate();
}

TEST_F(ComputationTest, FirstLastAndUniqueListsOfEveryTotalFollowTheRecordOrder) {
  struct TCase {
    const char* Fields[4];  // X, then Y
    const char* Columns[4];
    bool BaseIsX;
  };
  for (const TCase& c : {TCase{{"XA", "XB", "YA", "YB"}, {"xa", "xb", "ya", "yb"}, true},
                         TCase{{"YA", "YB", "XA", "XB"}, {"ya", "yb", "xa", "xb"}, false}}) {
    SCOPED_TRACE(c.BaseIsX ? "columns as base" : "rows as base");
    TpvxSlice s;
    s.SetCube(Shared.get());
    LayOutOrderSensitive(s, c.Fields, c.Fields + 2);
    ASSERT_EQ(s.MeasuresContainer()->BaseAxisIsX(), c.BaseIsX);
    CheckOrderSensitiveFunctions(s, Db, c.Columns, c.Columns + 2, "");
    if (!c.BaseIsX) {
      s.SetCube(nullptr);
      continue;
    }
    // Records left out by a filter: the good records keep their order.
    TpvxSliceField* yb = SliceFieldOf(s, "YB");
    int32_t yb3 = -1;
    for (int32_t i = 0; i < yb->GetUVCount(); ++i)
      if (yb->GetUVCaption(i) == "yb3") yb3 = i;
    ASSERT_GE(yb3, 0);
    TpvxFilterManager* fm = s.FilterManager();
    fm->StartChangeExt();
    yb->SetUVFilterOf(yb3, false);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
    CheckOrderSensitiveFunctions(s, Db, c.Columns, c.Columns + 2, "WHERE yb <> 'yb3'");
    fm->StartChangeExt();
    yb->SetUVFilterOf(yb3, true);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
    s.SetCube(nullptr);
  }
}

}  // namespace

namespace {

TEST_F(ComputationTest, TotalsFromTotalsAreNumberedInPassesAndFormulasWaitForThem) {
  Layout(true);
  // Two levels on each axis: B = S = 1.
  TpvxMeasureField* sum = M().GetMeasure(0);
  EXPECT_EQ(sum->PropInLevels(1, 1).Pass, 0);
  EXPECT_EQ(sum->PropInLevels(0, 1).Pass, 1);
  EXPECT_EQ(sum->PropInLevels(1, 0).Pass, 1);
  EXPECT_EQ(sum->PropInLevels(0, 0).Pass, 2);
  EXPECT_EQ(sum->PropInLevels(-1, -1).Pass, 4);
  EXPECT_EQ(sum->PassCount(), 5);
  // From the column axis' deeper level: the base axis here.
  EXPECT_TRUE(sum->UseXAxisTotalsAsBase());
  EXPECT_TRUE(sum->PropInLevels(0, 0).UseTotalOfBaseAxis);
  // A formula measure at a pair of totals runs in that pair's last pass.
  auto* f = new TpvxMeasureField(M().MeasureFields(), af_Formula, "f", "f");
  Slice.InBracket({}, [&] {
    f->SetScriptFunction("none");
    M().AddMeasure(f, true);
  });
  EXPECT_EQ(f->PropInLevels(0, 0).Pass, 2);
  EXPECT_EQ(f->PropInLevels(1, 1).Pass, 0);
  EXPECT_EQ(f->PropInLevels(-1, -1).Pass, 4);
}

// Measures over the parts of a split date read their values through the
// date field's record slots: each cell equals the values read record by
// record through the slice field.
TEST(ComputationOfParts, MeasuresOverDatePartsEqualTheRecordByRecordValues) {
  TpvxCube cube;
  std::vector<std::vector<Variant>> rows;
  std::mt19937 rng(77);
  for (int i = 0; i < 400; ++i)
    rows.push_back({Variant::FromDate(44000 + static_cast<int>(rng() % 1500)), Variant(rng() % 3 ? "North" : "South"),
                    Variant(static_cast<double>(rng() % 1000) / 10)});
  OpenTestCube(cube, {{"Day", pvdt_Date}, {"Region", pvdt_String}, {"Amount", pvdt_Double}}, rows);
  SplitDates(cube, 0, {odt_Year, odt_Month});
  TpvxSlice slice;
  slice.SetCube(&cube);
  ASSERT_EQ(slice.SliceFields()->Count(), 5);
  TpvxSliceField* year = slice.SliceFields()->GetItem(1);
  TpvxSliceField* month = slice.SliceFields()->GetItem(2);
  TpvxSliceField* region = SliceFieldOf(slice, "Region");
  auto* mc = slice.MeasuresContainer();
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(region);
  mc->AddMeasure(month, "", "", af_CountOfUnique);
  mc->AddMeasure(year, "", "", af_Max);
  mc->AddMeasure(year, "", "", af_Min);
  slice.EndUpdate();
  // Per region member (and the grand total): the months met and the years.
  const TpvxAxisTree& tree = slice.YAxisContainer()->AxisTree();
  for (int32_t node = -1; node < tree.Level(0).Count; ++node) {
    const std::string name =
        node < 0 ? ""
                 : region->GetUVCaption(slice.YAxisContainer()->SourceTree()->Level(0).Index[static_cast<size_t>(
                       tree.Level(0).Nodes[static_cast<size_t>(node)].SSelfNode)]);
    std::set<int32_t> months;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t r = 0; r < cube.RecordCount(); ++r) {
      if (node >= 0 && region->GetUVCaption(region->GetUVIndexFromRec(r)) != name) continue;
      months.insert(month->GetUVIndexFromRec(r));
      const int32_t y = year->GetUVValueFromRec(r).AsInteger();
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    const int16_t level = node < 0 ? -1 : 0;
    const int32_t at = node < 0 ? 0 : node;
    EXPECT_EQ(slice.GetMeasureValueXY(-1, level, 0, at, 0).AsInteger(), static_cast<int32_t>(months.size())) << name;
    EXPECT_EQ(slice.GetMeasureValueXY(-1, level, 0, at, 1).AsInteger(), hi) << name;
    EXPECT_EQ(slice.GetMeasureValueXY(-1, level, 0, at, 2).AsInteger(), lo) << name;
  }
}

// A number field is read straight from its dictionary entries while every
// record holds a plain double, and value by value otherwise (a Null among
// them, or another type): either way each cell equals the values read
// record by record through the slice field, and a Top-N recalculation,
// which reads the records for its ranking and its final build, keeps the
// detail records of the final matrix.
// The texts of a measure joined by the Sum and Average grand totals and by
// the list of unique values: the plain concatenation of the records' texts
// in record order (the column axis has no field, so each row takes its
// records in that order).
TEST(ComputationOfTexts, JoinedTextsEqualThePlainConcatenation) {
  std::vector<std::vector<Variant>> rows;
  std::string joined, listed;
  std::mt19937 rng(31);
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "k" + std::to_string(rng() % 100000) + "-" + std::to_string(i);
    rows.push_back({Variant(key), Variant("g" + std::to_string(rng() % 4))});
    joined += key;
    listed += (i ? ", " : "") + key;
  }
  TpvxCube cube;
  OpenTestCube(cube, {{"Key", pvdt_String}, {"Group", pvdt_String}}, rows);
  TpvxSlice slice;
  slice.SetCube(&cube);
  TpvxAxisContainer* y = slice.YAxisContainer();
  slice.BeginUpdate();
  y->AddDimension(SliceFieldOf(slice, "Group"));
  MeasuresOf(slice)->AddMeasure(SliceFieldOf(slice, "Key"), "first", "", af_FirstValue);
  MeasuresOf(slice)->AddMeasure(SliceFieldOf(slice, "Key"), "list", "", af_ListOfUnique);
  y->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_Sum, af_Avg});
  slice.EndUpdate();
  EXPECT_EQ(slice.GetMeasureValueXY(-1, -1, 0, 0, 0, -1, 0).AsString(), joined);
  EXPECT_EQ(slice.GetMeasureValueXY(-1, -1, 0, 0, 0, -1, 1).AsString(), joined.substr(0, joined.size() / 3000));
  EXPECT_EQ(slice.GetMeasureValueXY(-1, -1, 0, 0, 1).AsString(), listed);
  slice.SetCube(nullptr);
}

TEST(ComputationOfNumbers, EveryFunctionEqualsTheRecordByRecordValues) {
  struct TCase {
    const char* Name;
    TpvxDataType Type;
    bool Nulls;
  } cases[] = {{"plain doubles", pvdt_Double, false},
               {"doubles with a Null", pvdt_Double, true},
               {"currency", pvdt_Currency, false}};
  const TpvxAgrFunc funcs[] = {af_Sum, af_Count, af_Min, af_Max, af_Avg, af_Variance, af_CountOfUnique};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxCube cube;
    std::vector<std::vector<Variant>> rows;
    std::mt19937 rng(31);
    for (int i = 0; i < 600; ++i) {
      Variant v(static_cast<double>(rng() % 5000) / 100 - 10);
      if (c.Nulls && i % 97 == 5) v = Null();
      rows.push_back({Variant("r" + std::to_string(rng() % 5)), v});
    }
    OpenTestCube(cube, {{"Region", pvdt_String}, {"Amount", c.Type}}, rows);
    TpvxSlice slice;
    slice.SetCube(&cube);
    TpvxSliceField* region = SliceFieldOf(slice, "Region");
    TpvxSliceField* amount = SliceFieldOf(slice, "Amount");
    auto* mc = slice.MeasuresContainer();
    slice.BeginUpdate();
    slice.YAxisContainer()->AddDimension(region);
    for (TpvxAgrFunc f : funcs) mc->AddMeasure(amount, "", "", f);
    slice.EndUpdate();

    // The values of each region's records (and of all), read one by one.
    auto expect = [&](const std::string& AName, const std::vector<int32_t>& ARecords, int16_t AYLevel,
                      int32_t AYIndex) {
      SCOPED_TRACE(AName);
      std::vector<double> values;
      std::set<double> distinct;
      for (int32_t r : ARecords) {
        const Variant v = amount->GetUVValueFromRec(r);
        if (v.IsEmptyOrNull()) continue;
        values.push_back(v.AsDouble());
        distinct.insert(v.AsDouble());
      }
      ASSERT_FALSE(values.empty());
      double sum = 0, lo = values[0], hi = values[0];
      for (double v : values) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      const double n = static_cast<double>(values.size()), mean = sum / n;
      double squares = 0;
      for (double v : values) squares += (v - mean) * (v - mean);
      const double want[] = {sum, n, lo, hi, mean, squares / (n - 1), static_cast<double>(distinct.size())};
      for (int16_t m = 0; m < static_cast<int16_t>(std::size(funcs)); ++m)
        EXPECT_NEAR(slice.GetMeasureValueXY(-1, AYLevel, 0, AYIndex, m).AsDouble(), want[m],
                    1e-9 * std::max(1.0, std::fabs(want[m])))
            << "measure " << m;
    };
    const TpvxAxisTree& tree = slice.YAxisContainer()->AxisTree();
    std::vector<int32_t> all;
    for (int32_t r = 0; r < cube.RecordCount(); ++r) all.push_back(r);
    expect("grand total", all, -1, 0);
    for (int32_t node = 0; node < tree.Level(0).Count; ++node) {
      const int32_t uv = slice.YAxisContainer()->SourceTree()->Level(0).Index[static_cast<size_t>(
          tree.Level(0).Nodes[static_cast<size_t>(node)].SSelfNode)];
      std::vector<int32_t> mine;
      for (int32_t r : all)
        if (region->GetUVIndexFromRec(r) == uv) mine.push_back(r);
      expect(region->GetUVCaption(uv), mine, 0, node);
    }

    // The two best regions by their sums and the others: each row's sum
    // and detail records are those of its records.
    slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(0), mc->GetMeasure(0), ttMax, 2, true);
    const TpvxAxisSourceTree* source = slice.YAxisContainer()->SourceTree();
    ASSERT_EQ(tree.Level(0).Count, 3);
    double rest = slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsDouble();
    int32_t restRecords = cube.RecordCount();
    for (int32_t node = 0; node < 2; ++node) {
      const int32_t self = tree.Level(0).Nodes[static_cast<size_t>(node)].SSelfNode;
      ASSERT_NE(source->Level(0).NodeType[static_cast<size_t>(self)], pvATNT_OtherValue);
      const int32_t uv = source->Level(0).Index[static_cast<size_t>(self)];
      double sum = 0;
      int32_t records = 0;
      for (int32_t r : all) {
        if (region->GetUVIndexFromRec(r) != uv) continue;
        ++records;
        const Variant v = amount->GetUVValueFromRec(r);
        if (!v.IsEmptyOrNull()) sum += v.AsDouble();
      }
      EXPECT_NEAR(slice.GetMeasureValueXY(-1, 0, 0, node, 0).AsDouble(), sum, 1e-9 * std::max(1.0, std::fabs(sum)));
      EXPECT_EQ(mc->GetDetailRecordsCount(-1, 0, 0, node), records);
      rest -= sum;
      restRecords -= records;
    }
    EXPECT_EQ(source->Level(0).NodeType[static_cast<size_t>(tree.Level(0).Nodes[2].SSelfNode)], pvATNT_OtherValue);
    EXPECT_NEAR(slice.GetMeasureValueXY(-1, 0, 0, 2, 0).AsDouble(), rest, 1e-9 * std::max(1.0, std::fabs(rest)));
    EXPECT_EQ(mc->GetDetailRecordsCount(-1, 0, 0, 2), restRecords);
    EXPECT_EQ(mc->GetDetailRecordsCount(-1, -1, 0, 0), cube.RecordCount());
  }
}

}  // namespace

namespace {

// The computation's fast paths against its plain paths: every cell of every
// measure bit for bit and every cell's detail records, over layouts that
// take each path (one deepest base node, base nodes out of reading order,
// a filter's map, a filtering Top-N, a ranking with others, long runs
// into sparse rows), with plain numbers, overflowing sums, a text count
// and a function the fast walk leaves to the pairs.
class FastPathsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::mt19937 rng(515);
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < 6000; ++i) {
      // x4 meets one member of the first row level only: rows of one cell
      // at more than one level.
      const int xa = static_cast<int>(rng() % 5), ya = xa == 4 ? 2 : static_cast<int>(rng() % 5);
      const int yb = static_cast<int>(rng() % (4 + ya * 30));
      // A few values at the edge of the doubles: sums that overflow are
      // left as they were, in both paths alike.
      const double v = i % 997 == 5 ? 1.5e308 : static_cast<double>(rng() % 100000) / 8 - 2000;
      rows.push_back({Variant("x" + std::to_string(xa)), Variant("y" + std::to_string(ya)),
                      Variant("b" + std::to_string(yb)), Variant(v), Variant("p" + std::to_string(rng() % 40))});
      // d0 holds 5,000 records that meet 3 of the 23 members of E: a long
      // run into a sparse row.
      const bool d0 = i % 6 != 0;
      rows.back().push_back(Variant(d0 ? std::string("d0") : "d" + std::to_string(1 + i % 7)));
      rows.back().push_back(Variant("e" + std::to_string(d0 ? i % 3 : 3 + i % 20)));
    }
    Shared = std::make_unique<TpvxCube>();
    OpenTestCube(*Shared,
                 {{"XA", pvdt_String},
                  {"YA", pvdt_String},
                  {"YB", pvdt_String},
                  {"V", pvdt_Double},
                  {"P", pvdt_String},
                  {"D", pvdt_String},
                  {"E", pvdt_String}},
                 rows);
  }
  static void TearDownTestSuite() { Shared.reset(); }

  // Every cell value (type and bits) and every cell's detail records of
  // the slice laid out by ALayout, with the fast paths on or off.
  static std::vector<std::string> Snapshot(bool AFast, const std::function<void(TpvxSlice&)>& ALayout) {
    std::vector<std::string> out;
    {
      TpvxSlice slice;
      slice.SetFastPaths(AFast);
      slice.SetCube(Shared.get());
      ALayout(slice);
      TpvxMeasuresContainer* mc = MeasuresOf(slice);
      TpvxAxisContainer* x = slice.XAxisContainer();
      TpvxAxisContainer* y = slice.YAxisContainer();
      const bool baseIsX = mc->BaseAxisIsX();
      for (int xl = -1; xl < x->AxisTree().LevelCount(); ++xl)
        for (int yl = -1; yl < y->AxisTree().LevelCount(); ++yl)
          for (int32_t xi = 0; xi < x->AxisTree().Level(xl).Count; ++xi)
            for (int32_t yi = 0; yi < y->AxisTree().Level(yl).Count; ++yi) {
              std::string cell = std::to_string(xl) + "," + std::to_string(yl) + "," + std::to_string(xi) + "," +
                                 std::to_string(yi) + ":";
              cell += MeasureValueBits(slice, static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi);
              const int16_t bl = static_cast<int16_t>(baseIsX ? xl : yl), sl = static_cast<int16_t>(baseIsX ? yl : xl);
              const int32_t bi = baseIsX ? xi : yi, si = baseIsX ? yi : xi;
              const int32_t n = mc->GetDetailRecordsCount(bl, sl, bi, si);
              std::vector<int32_t> recs;
              for (int32_t k = 0; k < n; ++k) recs.push_back(mc->GetDetailRecords(bl, sl, bi, si, k));
              // Totals list their records in an order of their own; the set is what counts.
              if (bl != mc->Matrix().BaseLevelCount() - 1 || sl != mc->Matrix().SecondLevelCount() - 1)
                std::sort(recs.begin(), recs.end());
              cell += " |";
              for (int32_t r : recs) cell += " " + std::to_string(r);
              out.push_back(cell);
            }
      slice.SetCube(nullptr);
    }
    return out;
  }

  static void Measures(TpvxSlice& ASlice) {
    TpvxMeasuresContainer* mc = MeasuresOf(ASlice);
    TpvxSliceField* v = SliceFieldOf(ASlice, "V");
    mc->AddMeasure(v, "sum", "", af_Sum);
    mc->AddMeasure(v, "avg", "", af_Avg);
    mc->AddMeasure(v, "count", "", af_Count);
    mc->AddMeasure(nullptr, "records", "", af_Count);
    mc->AddMeasure(v, "min", "", af_Min);
    mc->AddMeasure(SliceFieldOf(ASlice, "P"), "texts", "", af_Count);
    mc->AddMeasure(v, "variance", "", af_Variance);
    mc->AddMeasure(v, "distinct", "", af_CountOfUnique);
  }

  static void Compare(const std::function<void(TpvxSlice&)>& ALayout) {
    const std::vector<std::string> fast = Snapshot(true, ALayout), plain = Snapshot(false, ALayout);
    ASSERT_EQ(fast.size(), plain.size());
    ASSERT_GT(fast.size(), 10u);
    for (size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i], plain[i]);
  }

  static inline std::unique_ptr<TpvxCube> Shared;
};

TEST_F(FastPathsTest, GiveThePlainPathsResults) {
  enum TExtra { None, Filter, FilterWithLayout, TopNFilter, TopNOthers };
  const struct {
    const char* Name;
    const char* Column;  // the column axis' field, nil for none
    TExtra Extra;
  } cases[] = {
      {"one deepest base node", nullptr, None},
      {"base nodes out of reading order", "XA", None},
      {"base nodes with fewer records than second nodes", "P", None},
      {"a filter's map", nullptr, Filter},
      {"filters on both axes set with the layout", "XA", FilterWithLayout},
      {"a filtering Top-N", nullptr, TopNFilter},
      {"a ranking with others", "XA", TopNOthers},
      {"a long run into sparse rows", "D", None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Compare([&](TpvxSlice& s) {
      s.BeginUpdate();
      if (c.Column) s.XAxisContainer()->AddDimension(SliceFieldOf(s, c.Column));
      // D's rows are long and meet few members of E, at both levels.
      const bool sparse = c.Column && std::string(c.Column) == "D";
      s.YAxisContainer()->AddDimension(SliceFieldOf(s, sparse ? "E" : "YA"));
      s.YAxisContainer()->AddDimension(SliceFieldOf(s, sparse ? "YA" : "YB"));
      Measures(s);
      if (c.Extra == FilterWithLayout) {
        // The trees are filled with records held back: the passing ones
        // are placed from their leaves.
        s.FilterManager()->StartChangeExt();
        SliceFieldOf(s, "YA")->SetUVFilterOf(1, false);
        SliceFieldOf(s, "XA")->SetUVFilterOf(2, false);
        s.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
      }
      s.EndUpdate();
      if (c.Extra == Filter) {
        s.FilterManager()->StartChangeExt();
        SliceFieldOf(s, "YA")->SetUVFilterOf(1, false);
        s.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
      } else if (c.Extra != None) {
        s.TopNs()->SetTopN(s.YAxisContainer()->Fields()->GetItem(1), MeasuresOf(s)->GetMeasure(0), ttMax, 3,
                           c.Extra == TopNOthers);
      }
    });
  }
}

}  // namespace
