// A slice where no record passes: every aggregate function, every way to
// leave no record (each value of the row field unticked, a filtering
// Top-N of count 0, the page field with every value excluded, a cube with
// no records), on any number of workers and on either side of the record
// count the workers start at. Nothing fails, and the cells are those SQL
// groups over the same rows; the same layouts with records are held to
// SQL too, so the oracle is shown to read the cells it compares.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"
#include "support_sqlite.h"

namespace {

struct TRow {
  std::string T;
  int32_t Q;
};

// The three rows the fault was first seen with, and enough rows for the
// record passes to go to the workers (two blocks and more).
std::vector<TRow> SmallRows() { return {{"a", 1}, {"b", 2}, {"a", 3}}; }
std::vector<TRow> LargeRows() {
  std::vector<TRow> out;
  std::mt19937 rng(7901);
  const int32_t count = 2 * pvxComputeBlock + 9000;
  for (int32_t i = 0; i < count; ++i)
    // Mostly ones, so the product of a group stays a finite number.
    out.push_back({"t" + std::to_string(rng() % 6), rng() % 2000 ? 1 : 2 + static_cast<int32_t>(rng() % 8)});
  return out;
}

enum class TWay { None, AllUnticked, TopNZero, PageAllExcluded, EmptyCube };

const char* WayName(TWay A) {
  switch (A) {
    case TWay::None: return "every record passes";
    case TWay::AllUnticked: return "every value unticked";
    case TWay::TopNZero: return "filtering Top-N of count 0";
    case TWay::PageAllExcluded: return "page field all excluded";
    case TWay::EmptyCube: return "a cube without records";
  }
  return "";
}

// Every function a measure computes without a script.
const TpvxAgrFunc kFunctions[] = {af_Sum,           af_Count,      af_Min,          af_Max,       af_Avg,
                                  af_Mul,           af_Variance,   af_StdDev,       af_VarianceS, af_StdDevS,
                                  af_CountOfUnique, af_FirstValue, af_ListOfUnique, af_LastValue};

// What SQL gives for one group of rows.
struct TGroup {
  double Sum = 0, Min = 0, Max = 0, Avg = 0, LnSum = 0, SumSq = 0;
  int64_t Count = 0, Unique = 0;
  int32_t First = 0, Last = 0;
  std::set<std::string> Listed;
  // The distinct texts of t.
  std::set<std::string> Texts;
};

// The groups of the rows that pass: by t (AByT) or all rows as one group
// (a group only where a row passes, as a cell holds records).
std::map<std::string, TGroup> SqlGroups(sqlite3* ADb, const std::string& AWhere, bool AByT) {
  const std::string key = AByT ? "t" : "''";
  // The first and last values are those of the first and last row read.
  const std::string sql =
      "WITH g AS (SELECT " + key +
      " AS k, SUM(q) AS s, COUNT(q) AS c, MIN(q) AS lo, MAX(q) AS hi, AVG(q) AS a, SUM(LN(q)) AS "
      "ln, SUM(q * q) AS sq, COUNT(DISTINCT q) AS u, MIN(rowid) AS fr, MAX(rowid) AS lr, "
      "GROUP_CONCAT(DISTINCT q) AS l, GROUP_CONCAT(DISTINCT t) AS lt FROM r " +
      AWhere + " GROUP BY " + key +
      ") SELECT k, s, c, lo, hi, a, ln, sq, u, (SELECT q FROM r WHERE rowid = fr), (SELECT q FROM r "
      "WHERE rowid = lr), l, lt FROM g";
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(ADb, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(ADb) << "\n" << sql;
  std::map<std::string, TGroup> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    TGroup g;
    g.Sum = sqlite3_column_double(st, 1);
    g.Count = sqlite3_column_int64(st, 2);
    g.Min = sqlite3_column_double(st, 3);
    g.Max = sqlite3_column_double(st, 4);
    g.Avg = sqlite3_column_double(st, 5);
    g.LnSum = sqlite3_column_double(st, 6);
    g.SumSq = sqlite3_column_double(st, 7);
    g.Unique = sqlite3_column_int64(st, 8);
    g.First = sqlite3_column_int(st, 9);
    g.Last = sqlite3_column_int(st, 10);
    std::istringstream list(reinterpret_cast<const char*>(sqlite3_column_text(st, 11)));
    for (std::string v; std::getline(list, v, ',');) g.Listed.insert(v);
    std::istringstream texts(reinterpret_cast<const char*>(sqlite3_column_text(st, 12)));
    for (std::string v; std::getline(texts, v, ',');) g.Texts.insert(v);
    out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = g;
  }
  sqlite3_finalize(st);
  return out;
}

// The value SQL's group gives for a function; a list as its values sorted
// and joined (the slice lists them in the order met).
std::string Expected(TpvxAgrFunc F, const TGroup& G) {
  const double n = static_cast<double>(G.Count);
  const double ss = G.SumSq - G.Sum * G.Sum / n;
  std::ostringstream o;
  o.precision(12);
  switch (F) {
    case af_Sum: o << G.Sum; break;
    case af_Count: o << G.Count; break;
    case af_Min: o << G.Min; break;
    case af_Max: o << G.Max; break;
    case af_Avg: o << G.Avg; break;
    case af_Mul: o << std::exp(G.LnSum); break;
    // One value has no spread.
    case af_Variance: o << (G.Count > 1 ? ss / (n - 1) : 0.0); break;
    case af_StdDev: o << (G.Count > 1 ? std::sqrt(ss / (n - 1)) : 0.0); break;
    case af_VarianceS: o << (G.Count > 1 ? ss / n : 0.0); break;
    case af_StdDevS: o << (G.Count > 1 ? std::sqrt(ss / n) : 0.0); break;
    case af_CountOfUnique: o << G.Unique; break;
    case af_FirstValue: o << G.First; break;
    case af_LastValue: o << G.Last; break;
    case af_ListOfUnique:
      for (const std::string& v : G.Listed) o << (&v == &*G.Listed.begin() ? "" : ",") << v;
      break;
    default: break;
  }
  return o.str();
}

// A cell's value written as Expected writes SQL's.
std::string Shown(TpvxAgrFunc F, const Variant& V) {
  if (F == af_ListOfUnique) {
    std::set<std::string> listed;
    std::istringstream list(V.AsString());
    for (std::string v; std::getline(list, v, ',');) listed.insert(v.substr(v.find_first_not_of(' ')));
    std::string out;
    for (const std::string& v : listed) out += (out.empty() ? "" : ",") + v;
    return out;
  }
  std::ostringstream o;
  o.precision(12);
  o << V.AsDouble();
  return o.str();
}

class EmptyResults : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    Rows = GetParam() ? LargeRows() : SmallRows();
    std::vector<std::vector<Variant>> rows;
    for (const TRow& r : Rows) rows.push_back({Variant(r.T), Variant(r.Q)});
    OpenTestCube(Cube, {{"t", pvdt_String}, {"q", pvdt_Integer}}, rows);
    OpenTestCube(EmptyCube, {{"t", pvdt_String}, {"q", pvdt_Integer}}, {});
    Db = OpenOracleTable("CREATE TABLE r(t TEXT, q INTEGER)", "INSERT INTO r VALUES(?,?)", Rows.size(),
                         [this](sqlite3_stmt* AIns, size_t i) {
                           sqlite3_bind_text(AIns, 1, Rows[i].T.c_str(), -1, SQLITE_TRANSIENT);
                           sqlite3_bind_int(AIns, 2, Rows[i].Q);
                         });
    ASSERT_NE(Db, nullptr);
    Empty = OpenOracleTable("CREATE TABLE r(t TEXT, q INTEGER)", "INSERT INTO r VALUES(?,?)", 0, nullptr);
    ASSERT_NE(Empty, nullptr);
  }
  void TearDown() override {
    sqlite3_close(Db);
    sqlite3_close(Empty);
  }

  // The measure of AFunc over q (and, for the functions of distinct
  // values, over t too) with t on the rows, made to leave no record AWay's
  // way; every cell against SQL's groups of the rows AWay lets pass.
  void Check(TWay AWay, TpvxAgrFunc AFunc) {
    TpvxSlice slice;
    slice.SetCube(AWay == TWay::EmptyCube ? &EmptyCube : &Cube);
    TpvxMeasuresContainer* mc = slice.MeasuresContainer();
    TpvxSliceField* t = SliceFieldOf(slice, "t");
    slice.BeginUpdate();
    mc->AddMeasure(SliceFieldOf(slice, "q"), "m", "", AFunc);
    const bool ofTexts = AFunc == af_CountOfUnique || AFunc == af_ListOfUnique;
    if (ofTexts) mc->AddMeasure(t, "mt", "", AFunc);
    if (AWay == TWay::PageAllExcluded) {
      slice.PageContainer()->AddFilterField(t, "", "");
      mc->SetContainer(slice.PageContainer());
    } else {
      slice.YAxisContainer()->AddDimension(t);
    }
    slice.EndUpdate();
    std::string where;
    if (AWay == TWay::AllUnticked || AWay == TWay::PageAllExcluded) {
      slice.FilterManager()->StartChangeExt();
      for (int32_t v = 0; v < t->GetUVCount(); ++v) t->SetUVFilterOf(v, false);
      slice.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
      where = "WHERE t NOT IN (SELECT t FROM r)";
    } else if (AWay == TWay::TopNZero) {
      slice.TopNs()->SetTopN(slice.YAxisContainer()->Fields()->GetItem(0), mc->GetMeasure(0), ttMax, 0, false);
      where =
          "WHERE t IN (SELECT t FROM (SELECT t, DENSE_RANK() OVER (ORDER BY SUM(q) DESC) AS dr FROM r GROUP BY t) "
          "WHERE dr <= 0)";
    }
    sqlite3* db = AWay == TWay::EmptyCube ? Empty : Db;
    const std::map<std::string, TGroup>& total = Groups(db, where, false);
    const std::map<std::string, TGroup>& byT = Groups(db, where, true);
    TpvxAxisContainer* y = slice.YAxisContainer();
    const int levels = AWay == TWay::PageAllExcluded ? 0 : 1;
    ASSERT_EQ(y->AxisTree().LevelCount(), levels);
    if (levels) {
      EXPECT_EQ(y->AxisTree().Level(0).Count, static_cast<int32_t>(byT.size()));
    }
    for (int yl = -1; yl < levels; ++yl) {
      const std::map<std::string, TGroup>& groups = yl < 0 ? total : byT;
      for (int32_t yi = 0; yi < y->AxisTree().Level(static_cast<int16_t>(yl)).Count; ++yi) {
        const std::string key = yl < 0 ? "" : slice.GetYAxisDimCaptionLI(0, yi, 0);
        const auto it = groups.find(key);
        for (int16_t m = 0; m < mc->GetCount(); ++m) {
          const Variant v = slice.GetMeasureValueXY(-1, static_cast<int16_t>(yl), 0, yi, m);
          SCOPED_TRACE("row '" + key + "', measure " + std::to_string(m));
          if (it == groups.end()) {
            EXPECT_TRUE(v.IsEmptyOrNull()) << VarToStr(v);
            continue;
          }
          ASSERT_FALSE(v.IsEmptyOrNull());
          TGroup g = it->second;
          if (m == 1) {
            // The measure of t: its distinct texts.
            g.Listed = g.Texts;
            g.Unique = static_cast<int64_t>(g.Texts.size());
          }
          const std::string want = Expected(AFunc, g), got = Shown(AFunc, v);
          if (AFunc == af_Mul || AFunc == af_Avg || VARIANCEFUNCS.Contains(AFunc)) {
            const double a = std::strtod(want.c_str(), nullptr), b = std::strtod(got.c_str(), nullptr);
            if (std::isinf(a))
              EXPECT_EQ(a, b);
            else
              EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(a)));
          } else {
            EXPECT_EQ(want, got);
          }
        }
      }
    }
    slice.SetCube(nullptr);
  }

  // SQL's groups, asked once per filter.
  const std::map<std::string, TGroup>& Groups(sqlite3* ADb, const std::string& AWhere, bool AByT) {
    const std::string key = (ADb == Db ? "rows " : "empty ") + AWhere + (AByT ? " by t" : "");
    auto it = Cached.find(key);
    if (it == Cached.end()) it = Cached.emplace(key, SqlGroups(ADb, AWhere, AByT)).first;
    return it->second;
  }

  std::vector<TRow> Rows;
  std::map<std::string, std::map<std::string, TGroup>> Cached;
  TpvxCube Cube, EmptyCube;
  sqlite3* Db = nullptr;
  sqlite3* Empty = nullptr;
};

TEST_P(EmptyResults, NoRecordPassingGivesTheCellsSqlGroups) {
  const int was = pvxComputeWorkers();
  if (GetParam()) {
    pvxSetComputeWorkers(2);
    ASSERT_GT(pvxComputeThreadsFor(static_cast<int64_t>(Rows.size())), 0) << "too few records for the workers";
  }
  for (int workers : {-1, 1, 2, 8}) {
    pvxSetComputeWorkers(workers);
    for (TWay way : {TWay::None, TWay::AllUnticked, TWay::TopNZero, TWay::PageAllExcluded, TWay::EmptyCube})
      for (TpvxAgrFunc f : kFunctions) {
        SCOPED_TRACE(std::string(WayName(way)) + ", " + EnumToName(f) + ", " + std::to_string(workers) + " workers");
        Check(way, f);
      }
  }
  pvxSetComputeWorkers(was);
}

INSTANTIATE_TEST_SUITE_P(RecordCounts, EmptyResults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return AInfo.param ? std::string("AboveTheWorkersThreshold") : std::string("ThreeRows");
                         });

}  // namespace
