// Layout changes on a slice already computed, every cell of every level
// pair against SQL over the same records (SQLite): the changes that follow
// a filtering Top-N (one that keeps nothing among them), on the calling
// thread and on the workers, and a field added again to its own axis.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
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

// A cube of generated records with its SQL twin: A and B on the rows (B's
// members depend on A, so members of equal counts stay rare), C for a
// column field, R for a filter (r0 is rare), V whole numbers from a range
// so small that sums of members often tie.
struct TCubeAndTable {
  std::unique_ptr<TpvxCube> Cube;
  sqlite3* Db = nullptr;
  // Each query's rows by the query.
  std::map<std::string, std::map<std::string, std::pair<double, double>>> Answers;
  // The table of each set of kept records by its expression.
  std::map<std::string, std::string> Kept;
  ~TCubeAndTable() { sqlite3_close(Db); }
};

std::unique_ptr<TCubeAndTable> MakeCube(int ACount) {
  struct TRow {
    std::string A, B, C, R;
    int V;
  };
  std::vector<TRow> recs;
  std::mt19937 rng(static_cast<unsigned>(ACount));
  for (int i = 0; i < ACount; ++i) {
    const int a = static_cast<int>(rng() % 5);
    recs.push_back({"a" + std::to_string(a), "b" + std::to_string(rng() % (4 + 3 * a)), "c" + std::to_string(rng() % 3),
                    rng() % 100 == 0 ? "r0" : "r" + std::to_string(1 + rng() % 3), static_cast<int>(rng() % 3)});
  }
  auto out = std::make_unique<TCubeAndTable>();
  std::vector<std::vector<Variant>> rows;
  rows.reserve(recs.size());
  for (const TRow& r : recs)
    rows.push_back({Variant(r.A), Variant(r.B), Variant(r.C), Variant(r.R), Variant(static_cast<double>(r.V))});
  out->Cube = std::make_unique<TpvxCube>();
  OpenTestCube(*out->Cube,
               {{"A", pvdt_String}, {"B", pvdt_String}, {"C", pvdt_String}, {"R", pvdt_String}, {"V", pvdt_Double}},
               rows);
  out->Db = OpenOracleTable("CREATE TABLE t(a TEXT, b TEXT, c TEXT, r TEXT, v INTEGER)",
                            "INSERT INTO t VALUES(?,?,?,?,?)", recs.size(), [&recs](sqlite3_stmt* AIns, size_t i) {
                              sqlite3_bind_text(AIns, 1, recs[i].A.c_str(), -1, SQLITE_TRANSIENT);
                              sqlite3_bind_text(AIns, 2, recs[i].B.c_str(), -1, SQLITE_TRANSIENT);
                              sqlite3_bind_text(AIns, 3, recs[i].C.c_str(), -1, SQLITE_TRANSIENT);
                              sqlite3_bind_text(AIns, 4, recs[i].R.c_str(), -1, SQLITE_TRANSIENT);
                              sqlite3_bind_int(AIns, 5, recs[i].V);
                            });
  return out;
}

// What the slice is expected to show: its row and column fields, the
// filter, and a filtering Top-N by the record count (level -1: none).
struct TState {
  std::vector<std::string> Rows{"a", "b"}, Cols;
  bool WithoutR0 = false;
  int TopLevel = -1, TopCount = 0;
  bool Sum = false;        // a second measure, the sum of V
  bool RankBySum = false;  // the Top-N ranks by that sum, not the count
};

// The records the state keeps, as an SQL table expression: those the
// filter passes, of the members whose count is among the TopCount largest
// distinct counts of their parent.
std::string KeptRecords(const TState& AState) {
  const std::string passing = AState.WithoutR0 ? "(SELECT * FROM t WHERE r <> 'r0')" : "t";
  if (AState.TopLevel < 0) return passing;
  std::string members = "a", parent;
  if (AState.TopLevel == 1) {
    members = "a, b";
    parent = "PARTITION BY a ";
  }
  return "(SELECT f.* FROM " + passing + " f JOIN (SELECT " + members + ", DENSE_RANK() OVER (" + parent +
         "ORDER BY n DESC) AS dr FROM (SELECT " + members + ", " + (AState.RankBySum ? "SUM(v)" : "COUNT(*)") +
         " AS n FROM " + passing + " GROUP BY " + members + ")) k USING (" + members +
         ") WHERE k.dr <= " + std::to_string(AState.TopCount) + ")";
}

// The kept records of a state in a table of their own, made once.
std::string KeptTable(TCubeAndTable& ATable, const TState& AState) {
  const std::string from = KeptRecords(AState);
  auto at = ATable.Kept.find(from);
  if (at != ATable.Kept.end()) return at->second;
  const std::string name = "k" + std::to_string(ATable.Kept.size());
  const std::string sql = "CREATE TEMP TABLE " + name + " AS SELECT * FROM " + from;
  EXPECT_EQ(sqlite3_exec(ATable.Db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(ATable.Db);
  return ATable.Kept[from] = name;
}

// Every cell of every level pair, keyed by the members of its path ("rows
// / columns"), against GROUP BY over the kept records; cells without
// records are empty.
void ExpectCellsEqualSql(TpvxSlice& ASlice, TCubeAndTable& ATable, const TState& AState) {
  sqlite3* ADb = ATable.Db;
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  ASSERT_EQ(y->FieldCount(), static_cast<int32_t>(AState.Rows.size()));
  ASSERT_EQ(x->FieldCount(), static_cast<int32_t>(AState.Cols.size()));
  const int16_t measures = MeasuresOf(ASlice)->GetCount();
  // Measures after these two are not read.
  ASSERT_GE(measures, AState.Sum ? 2 : 1);
  for (int yl = -1; yl < static_cast<int>(AState.Rows.size()); ++yl)
    for (int xl = -1; xl < static_cast<int>(AState.Cols.size()); ++xl) {
      std::string key = "''", group;
      for (int l = 0; l <= yl; ++l) {
        key += "||'|'||" + AState.Rows[static_cast<size_t>(l)];
        group += (group.empty() ? "" : ",") + AState.Rows[static_cast<size_t>(l)];
      }
      key += "||'/'";
      for (int l = 0; l <= xl; ++l) {
        key += "||'|'||" + AState.Cols[static_cast<size_t>(l)];
        group += (group.empty() ? "" : ",") + AState.Cols[static_cast<size_t>(l)];
      }
      const std::string sql = "SELECT " + key + ", COUNT(*), SUM(v) FROM " + KeptTable(ATable, AState) +
                              (group.empty() ? "" : " GROUP BY " + group);
      // The same states recur on every number of workers: each query runs once.
      const auto asked = ATable.Answers.find(sql);
      std::map<std::string, std::pair<double, double>> want, shown;
      if (asked != ATable.Answers.end()) {
        want = asked->second;
      } else {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(ADb, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(ADb);
        while (sqlite3_step(st) == SQLITE_ROW)
          if (sqlite3_column_int64(st, 1) > 0)
            want[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = {sqlite3_column_double(st, 1),
                                                                               sqlite3_column_double(st, 2)};
        sqlite3_finalize(st);
        ATable.Answers[sql] = want;
      }
      for (int32_t yi = 0; yi < y->AxisTree().Level(yl).Count; ++yi)
        for (int32_t xi = 0; xi < x->AxisTree().Level(xl).Count; ++xi) {
          std::string k;
          for (int l = 0; l <= yl; ++l) k += "|" + ASlice.GetYAxisDimCaptionLI(static_cast<int16_t>(yl), yi, l);
          k += "/";
          for (int l = 0; l <= xl; ++l) k += "|" + ASlice.GetXAxisDimCaptionLI(static_cast<int16_t>(xl), xi, l);
          const Variant n = ASlice.GetMeasureValueXY(static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi, 0);
          if (n.IsEmptyOrNull()) {
            if (AState.Sum) {
              EXPECT_TRUE(ASlice.GetMeasureValueXY(static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi, 1)
                              .IsEmptyOrNull())
                  << k;
            }
            continue;
          }
          const Variant s =
              AState.Sum ? ASlice.GetMeasureValueXY(static_cast<int16_t>(xl), static_cast<int16_t>(yl), xi, yi, 1)
                         : Variant();
          shown[k] = {n.AsDouble(), AState.Sum ? s.AsDouble() : 0};
        }
      if (!AState.Sum)
        for (auto& [k, v] : want) v.second = 0;
      EXPECT_EQ(shown, want) << "rows level " << yl << ", columns level " << xl;
    }
}

void ExcludeR0(TpvxSlice& ASlice, bool AExcluded) {
  TpvxSliceField* r = SliceFieldOf(ASlice, "R");
  TpvxFilterManager* fm = ASlice.FilterManager();
  fm->StartChangeExt();
  for (int32_t i = 0; i < r->GetUVCount(); ++i)
    if (r->GetUVCaption(i) == "r0") r->SetUVFilterOf(i, !AExcluded);
  fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
}

enum TFollowUp { fuAddMeasure, fuAddDimension, fuFilter, fuTopN };

// A filtering Top-N that keeps no member (count 0: what a new condition
// starts with), on the first or the second row field, with the measures
// band on the page, the rows or the columns; then a change of the layout,
// of the filter or of the Top-N; then a Top-N that keeps members again.
// On the calling thread and on the workers, below and above the size at
// which the workers take part.
TEST(LayoutChanges, AfterATopNThatKeepsNothingEveryCellEqualsSql) {
  const int was = pvxComputeWorkers();
  for (const int records : {3000, 140000}) {
    std::unique_ptr<TCubeAndTable> cube = MakeCube(records);
    ASSERT_NE(cube->Db, nullptr);
    for (const int workers : {-1, 1, 8})
      for (const int level : {0, 1})
        for (const TpvxRegionOfField band : {rf_Page, rf_CapYAx, rf_CapXAx})
          for (const TFollowUp follow : {fuAddMeasure, fuAddDimension, fuFilter, fuTopN}) {
            SCOPED_TRACE(std::to_string(records) + " records, workers " + std::to_string(workers) + ", level " +
                         std::to_string(level) + ", band " + std::to_string(band) + ", follow-up " +
                         std::to_string(follow));
            pvxSetComputeWorkers(workers);
            if (records > 100000 && workers > 1) {
              ASSERT_GT(pvxComputeThreadsFor(records), 0);
            }
            TpvxSlice slice;
            slice.SetCube(cube->Cube.get());
            TpvxMeasuresContainer* mc = MeasuresOf(slice);
            TpvxAxisContainer* y = slice.YAxisContainer();
            slice.BeginUpdate();
            y->AddDimension(SliceFieldOf(slice, "A"));
            y->AddDimension(SliceFieldOf(slice, "B"));
            mc->AddMeasure(nullptr, "count", "", af_Count);
            if (band == rf_Page)
              mc->SetContainer(slice.PageContainer());
            else if (band == rf_CapYAx)
              mc->SetContainer(y);
            else
              mc->SetContainer(slice.XAxisContainer());
            slice.EndUpdate();
            TState state;
            state.TopLevel = level;
            slice.TopNs()->SetTopN(y->Fields()->GetItem(level), mc->GetMeasure(0), ttMax, 0, false);
            ExpectCellsEqualSql(slice, *cube, state);
            switch (follow) {
              case fuAddMeasure:
                mc->AddMeasure(SliceFieldOf(slice, "V"), "sum", "", af_Sum);
                state.Sum = true;
                break;
              case fuAddDimension:
                slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "C"));
                state.Cols = {"c"};
                break;
              case fuFilter:
                ExcludeR0(slice, true);
                state.WithoutR0 = true;
                break;
              case fuTopN:
                slice.TopNs()->SetTopN(y->Fields()->GetItem(level), mc->GetMeasure(0), ttMax, 2, false);
                state.TopCount = 2;
                break;
            }
            ExpectCellsEqualSql(slice, *cube, state);
            slice.TopNs()->SetTopN(y->Fields()->GetItem(level), mc->GetMeasure(0), ttMax, 1, false);
            state.TopCount = 1;
            ExpectCellsEqualSql(slice, *cube, state);
            slice.SetCube(nullptr);
          }
  }
  pvxSetComputeWorkers(was);
}

// A layout change on a slice with a filtering Top-N ranks again over every
// passing record, not over the records the last top kept.
TEST(LayoutChanges, AChangeAfterAFilteringTopNRanksEveryPassingRecordAgain) {
  std::unique_ptr<TCubeAndTable> cube = MakeCube(3000);
  ASSERT_NE(cube->Db, nullptr);
  for (const int level : {0, 1})
    for (const int count : {1, 2})
      for (const TFollowUp follow : {fuAddMeasure, fuAddDimension}) {
        SCOPED_TRACE("level " + std::to_string(level) + ", top " + std::to_string(count) + ", follow-up " +
                     std::to_string(follow));
        TpvxSlice slice;
        slice.SetCube(cube->Cube.get());
        TpvxMeasuresContainer* mc = MeasuresOf(slice);
        TpvxAxisContainer* y = slice.YAxisContainer();
        slice.BeginUpdate();
        y->AddDimension(SliceFieldOf(slice, "A"));
        y->AddDimension(SliceFieldOf(slice, "B"));
        mc->AddMeasure(nullptr, "count", "", af_Count);
        mc->AddMeasure(SliceFieldOf(slice, "V"), "sum", "", af_Sum);
        slice.EndUpdate();
        TState state;
        state.Sum = state.RankBySum = true;
        state.TopLevel = level;
        state.TopCount = count;
        slice.TopNs()->SetTopN(y->Fields()->GetItem(level), mc->GetMeasure(1), ttMax, count, false);
        ExpectCellsEqualSql(slice, *cube, state);
        if (follow == fuAddMeasure) {
          mc->AddMeasure(nullptr, "again", "", af_Count);
        } else {
          slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "C"));
          state.Cols = {"c"};
        }
        ExpectCellsEqualSql(slice, *cube, state);
        slice.SetCube(nullptr);
      }
}

// A field added again to the axis that holds it moves to the axis' last
// level (staying there when it is the last already), the measures band
// keeping its place behind the fields; the recalculation shows the cells
// of the new order. The page does the same with its filter fields.
TEST(LayoutChanges, AFieldAddedAgainToItsAxisMovesToTheEnd) {
  std::unique_ptr<TCubeAndTable> cube = MakeCube(3000);
  ASSERT_NE(cube->Db, nullptr);
  for (const bool bandOnRows : {false, true}) {
    SCOPED_TRACE(bandOnRows ? "band on the rows" : "band on the columns");
    TpvxSlice slice;
    slice.SetCube(cube->Cube.get());
    TpvxMeasuresContainer* mc = MeasuresOf(slice);
    TpvxAxisContainer* y = slice.YAxisContainer();
    slice.BeginUpdate();
    y->AddDimension(SliceFieldOf(slice, "A"));
    y->AddDimension(SliceFieldOf(slice, "B"));
    slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "C"));
    mc->AddMeasure(nullptr, "count", "", af_Count);
    mc->AddMeasure(SliceFieldOf(slice, "V"), "sum", "", af_Sum);
    mc->SetContainer(bandOnRows ? static_cast<TpvxFieldsContainer*>(y) : slice.XAxisContainer());
    slice.EndUpdate();
    const int16_t band = mc->Position();
    EXPECT_EQ(y->AddDimension(SliceFieldOf(slice, "A")), 1);
    EXPECT_EQ(RegionNames(y), "B,A");
    EXPECT_EQ(mc->Position(), band);
    TState state;
    state.Rows = {"b", "a"};
    state.Cols = {"c"};
    state.Sum = true;
    ExpectCellsEqualSql(slice, *cube, state);
    // The last field again: nothing moves.
    EXPECT_EQ(y->AddDimension(SliceFieldOf(slice, "A")), 1);
    EXPECT_EQ(RegionNames(y), "B,A");
    EXPECT_EQ(mc->Position(), band);
    ExpectCellsEqualSql(slice, *cube, state);
    slice.PageContainer()->AddFilterField(SliceFieldOf(slice, "R"), "", "");
    slice.PageContainer()->AddFilterField(SliceFieldOf(slice, "V"), "", "");
    EXPECT_EQ(slice.PageContainer()->AddFilterField(SliceFieldOf(slice, "R"), "", ""), 1);
    EXPECT_EQ(RegionNames(slice.PageContainer()), "V,R");
    slice.SetCube(nullptr);
  }
}

}  // namespace
