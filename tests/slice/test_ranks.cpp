// Ranks of cells among their siblings (the rank display modes) against
// DENSE_RANK in SQLite over the same records at every level pair, the
// worked cases of ties and restarting groups, and the extremes and
// percentiles that highlight rules ask for.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "support_slice.h"
#include "support_sqlite.h"

namespace {

// A slice over rows (A, B, C, V): A and B on the rows, C on the columns,
// one sum of V.
class RankSlice {
public:
  explicit RankSlice(const std::vector<std::vector<Variant>>& ARows, bool AWithC = true) {
    OpenTestCube(Cube, {{"A", pvdt_String}, {"B", pvdt_String}, {"C", pvdt_String}, {"V", pvdt_Integer}}, ARows);
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "A"));
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "B"));
    if (AWithC) Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "C"));
    M().AddMeasure(SliceFieldOf(Slice, "V"), "v", "", af_Sum);
    M().SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
  }
  ~RankSlice() { Slice.SetCube(nullptr); }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }

  // The cell record of an X/Y address.
  TpvxMeasureCell Cell(int16_t AXLevel, int16_t AYLevel, int32_t AXIndex, int32_t AYIndex) {
    TpvxMeasureCell c;
    const bool bx = M().BaseAxisIsX();
    Slice.GetMeasureCellAt(bx ? AXLevel : AYLevel, bx ? AYLevel : AXLevel, bx ? AXIndex : AYIndex,
                           bx ? AYIndex : AXIndex, 0, -1, -1, c);
    return c;
  }
  // The index of a member of Y level ALevel by the captions of its path.
  int32_t YIndex(int16_t ALevel, const std::vector<std::string>& APath) {
    for (int32_t i = 0; i < Slice.YAxisContainer()->AxisTree().Level(ALevel).Count; ++i) {
      bool same = true;
      for (int16_t l = 0; l <= ALevel; ++l)
        same = same && Slice.GetYAxisDimCaptionLI(ALevel, i, l) == APath[static_cast<size_t>(l)];
      if (same) return i;
    }
    return -1;
  }

  TpvxCube Cube;
  TpvxSlice Slice;
};

std::vector<std::vector<Variant>> Rows(const std::vector<std::tuple<std::string, std::string, std::string, int>>& R) {
  std::vector<std::vector<Variant>> out;
  for (const auto& [a, b, c, v] : R) out.push_back({Variant(a), Variant(b), Variant(c), Variant(v)});
  return out;
}

TEST(Ranks, TiesShareARankAndEachSiblingGroupStartsAtOne) {
  RankSlice s(Rows({{"a1", "b1", "c", 9},
                    {"a1", "b2", "c", 9},
                    {"a1", "b3", "c", 5},
                    {"a1", "b4", "c", 3},
                    {"a2", "b1", "c", 1},
                    {"a2", "b5", "c", 7},
                    {"a3", "b1", "c", 4}}),
              false);
  s.M().GetMeasure(0)->SetDisplayAs(da_ColRank);
  auto rank = [&](int16_t ALevel, const std::vector<std::string>& APath) {
    return s.Cell(-1, ALevel, 0, s.YIndex(ALevel, APath)).StrValue;
  };
  EXPECT_EQ(rank(1, {"a1", "b1"}), "1");
  EXPECT_EQ(rank(1, {"a1", "b2"}), "1");
  EXPECT_EQ(rank(1, {"a1", "b3"}), "2");
  EXPECT_EQ(rank(1, {"a1", "b4"}), "3");
  // Under another parent the ranking starts again.
  EXPECT_EQ(rank(1, {"a2", "b5"}), "1");
  EXPECT_EQ(rank(1, {"a2", "b1"}), "2");
  // A group of one cell.
  EXPECT_EQ(rank(1, {"a3", "b1"}), "1");
  // The first level ranks its totals: 26, 8, 4; the grand total ranks 1.
  EXPECT_EQ(rank(0, {"a1"}), "1");
  EXPECT_EQ(rank(0, {"a3"}), "3");
  EXPECT_EQ(s.Cell(-1, -1, 0, 0).StrValue, "1");
  // Along the other axis each cell is alone in its row.
  s.M().GetMeasure(0)->SetDisplayAs(da_RowRank);
  EXPECT_EQ(rank(1, {"a1", "b4"}), "1");
  // The value stays the cell's own.
  EXPECT_EQ(s.Cell(-1, 1, 0, s.YIndex(1, {"a1", "b4"})).Value.AsDouble(), 3);
}

// Every cell's rank in both modes against DENSE_RANK over the GROUP BY of
// its level pair, partitioned by the parent on the varying axis.
TEST(Ranks, EveryLevelPairEqualsTheDenseRankOracle) {
  std::mt19937 rng(77);
  std::vector<std::tuple<std::string, std::string, std::string, int>> recs;
  for (int i = 0; i < 6000; ++i)
    recs.emplace_back("a" + std::to_string(rng() % 5), "b" + std::to_string(rng() % 30),
                      "c" + std::to_string(rng() % 9), static_cast<int>(rng() % 6));
  RankSlice s(Rows(recs));
  sqlite3* db = OpenOracleTable("CREATE TABLE t(a TEXT, b TEXT, c TEXT, v INTEGER)", "INSERT INTO t VALUES(?,?,?,?)",
                                recs.size(), [&recs](sqlite3_stmt* AIns, size_t i) {
                                  const auto& [a, b, c, v] = recs[i];
                                  sqlite3_bind_text(AIns, 1, a.c_str(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_text(AIns, 2, b.c_str(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_text(AIns, 3, c.c_str(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_int(AIns, 4, v);
                                });
  ASSERT_NE(db, nullptr);

  const char* ycols[] = {"a", "b"};
  int checked = 0;
  for (TpvxDisplayAs mode : {da_ColRank, da_RowRank}) {
    s.M().GetMeasure(0)->SetDisplayAs(mode);
    for (int16_t yl = -1; yl < 2; ++yl)
      for (int16_t xl = -1; xl < 1; ++xl) {
        std::vector<std::string> ys(ycols, ycols + (yl + 1));
        std::string key = "''", group, partition;
        for (const std::string& y : ys) key += "||'|'||" + y;
        if (xl == 0) key += "||'|'||c";
        for (const std::string& y : ys) group += (group.empty() ? "" : ",") + y;
        if (xl == 0) group += std::string(group.empty() ? "" : ",") + "c";
        // Along Y the column's member and the row's parent stay fixed;
        // along X the row's member (X has one level: no parent).
        std::vector<std::string> part;
        if (mode == da_ColRank) {
          if (xl == 0) part.push_back("c");
          for (int16_t l = 0; l < yl; ++l) part.push_back(ycols[l]);
        } else {
          part = ys;
        }
        for (const std::string& p : part) partition += (partition.empty() ? "PARTITION BY " : ",") + p;
        const std::string sql = "SELECT " + key + ", DENSE_RANK() OVER (" + partition +
                                " ORDER BY SUM(v) DESC) FROM t" + (group.empty() ? "" : " GROUP BY " + group);
        std::map<std::string, std::string> want;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW)
          want[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
              reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
        std::map<std::string, std::string> got;
        for (int32_t yi = 0; yi < s.Slice.YAxisContainer()->AxisTree().Level(yl).Count; ++yi)
          for (int32_t xi = 0; xi < s.Slice.XAxisContainer()->AxisTree().Level(xl).Count; ++xi) {
            const TpvxMeasureCell c = s.Cell(xl, yl, xi, yi);
            if (c.Value.IsEmptyOrNull()) continue;
            std::string k;
            for (int16_t l = 0; l <= yl; ++l) k += "|" + s.Slice.GetYAxisDimCaptionLI(yl, yi, l);
            if (xl == 0) k += "|" + s.Slice.GetXAxisDimCaptionLI(0, xi, 0);
            got[k] = c.StrValue;
            ++checked;
          }
        EXPECT_EQ(got, want) << EnumToName(mode) << " x level " << xl << " y level " << yl;
      }
  }
  EXPECT_GT(checked, 600);
  sqlite3_close(db);
}

TEST(Extremes, GroupsAnswerTheirSmallestLargestAndPercentiles) {
  // Under a1: 1, 2, 3, 4; under a2: 1, 2, 3; under a3: 10, 20, 30, 40.
  RankSlice s(Rows({{"a1", "b1", "c", 1},
                    {"a1", "b2", "c", 2},
                    {"a1", "b3", "c", 3},
                    {"a1", "b4", "c", 4},
                    {"a2", "b1", "c", 1},
                    {"a2", "b2", "c", 2},
                    {"a2", "b3", "c", 3},
                    {"a3", "b1", "c", 10},
                    {"a3", "b2", "c", 20},
                    {"a3", "b3", "c", 30},
                    {"a3", "b4", "c", 40}}),
              false);
  TpvxMeasureHighlights* h = s.M().GetMeasure(0)->Highlights();
  auto cell = [&](const std::string& A, const std::string& B) { return s.Cell(-1, 1, 0, s.YIndex(1, {A, B})); };
  // By column: the rows vary.
  TpvxMeasureCell c = cell("a1", "b2");
  EXPECT_EQ(h->RequestMinMax(&c, false, true), 1);
  EXPECT_EQ(h->RequestMinMax(&c, true, true), 4);
  EXPECT_EQ(h->RequestPercent(&c, 50, true), 2.5);
  EXPECT_EQ(h->RequestPercentile(&c, 50, true), 2.5);
  c = cell("a2", "b1");
  EXPECT_EQ(h->RequestPercentile(&c, 50, true), 2);
  c = cell("a3", "b4");
  EXPECT_EQ(h->RequestPercentile(&c, 25, true), 15);
  // Percentiles at and beyond the ends give the group's extremes.
  EXPECT_EQ(h->RequestPercentile(&c, 0, true), 10);
  EXPECT_EQ(h->RequestPercentile(&c, -5, true), 10);
  EXPECT_EQ(h->RequestPercentile(&c, 100, true), 40);
  EXPECT_EQ(h->RequestPercentile(&c, 250, true), 40);
  // Each number is computed once; a second keeps the first one's values.
  const TpvxMeasureStats& st = s.M().GetMeasure(0)->Stats();
  const size_t asked = st.Percentiles.size();
  EXPECT_EQ(h->RequestPercentile(&c, 25, true), 15);
  EXPECT_EQ(st.Percentiles.size(), asked);
  // The first level's totals: 10, 6, 100.
  c = s.Cell(-1, 0, 0, s.YIndex(0, {"a2"}));
  EXPECT_EQ(h->RequestMinMax(&c, false, true), 6);
  EXPECT_EQ(h->RequestMinMax(&c, true, true), 100);
  // By row the columns vary, and X has only its grand total: the cell's own
  // value; so has the grand total by column.
  EXPECT_EQ(h->RequestMinMax(&c, true, false), 6);
  c = s.Cell(-1, -1, 0, 0);
  EXPECT_EQ(h->RequestMinMax(&c, false, true), 116);
  EXPECT_EQ(h->RequestPercentile(&c, 50, true), 116);
  EXPECT_EQ(h->RequestValue(&c), 116);
  // A new computation drops the statistics.
  s.M().GetMeasure(0)->SetAgrFunc(af_Max);
  EXPECT_TRUE(s.M().GetMeasure(0)->Stats().Percentiles.empty());
  c = cell("a3", "b1");
  EXPECT_EQ(h->RequestMinMax(&c, true, true), 40);
}

TEST(Extremes, TextValuesAreLeftOutOfEveryGroup) {
  RankSlice s(Rows({{"a1", "b1", "c", 1}, {"a1", "b2", "c", 2}}), false);
  // The list of unique values is text in every cell.
  s.M().GetMeasure(0)->SetAgrFunc(af_ListOfUnique);
  TpvxMeasureHighlights* h = s.M().GetMeasure(0)->Highlights();
  TpvxMeasureCell c = s.Cell(-1, 1, 0, 0);
  ASSERT_TRUE(VarIsStr(c.Value));
  EXPECT_EQ(h->RequestValue(&c), 0);
  EXPECT_EQ(h->RequestMinMax(&c, true, true), 0);
  EXPECT_EQ(h->RequestPercentile(&c, 50, true), 0);
  EXPECT_EQ(h->RequestMinMax(&c, true, false), 0);
  // Ranks compare the texts themselves.
  s.M().GetMeasure(0)->SetDisplayAs(da_ColRank);
  EXPECT_EQ(s.Cell(-1, 1, 0, 0).StrValue, "2");
  EXPECT_EQ(s.Cell(-1, 1, 0, 1).StrValue, "1");
}

}  // namespace
