// Sums and averages of integer and date fields: whatever the number of
// workers (and so whatever parts a long row is added up in), each cell
// has the type and the value the variant arithmetic gives its values added
// in record order: a 32-bit sum that once left 32 bits is a 64-bit
// integer, a 64-bit sum that overflowed goes on as a double, a sum of
// dates is a date, an average of one value keeps its type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmatrixcomputation.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxsourcetree.h"
#include "support_slice.h"

namespace {

// The columns after the key: a name, its type and its values by record,
// and whether the long row of its grand total is added up in parts (the
// sums that stay exact as doubles; the others add up in record order).
struct TNumberColumn {
  std::string Name;
  TpvxDataType Type;
  std::vector<Variant> Values;
  bool Parted = true;
};

// The records: key K (the cell) and the number columns. Record counts
// past two blocks of a record pass, so that the passes run on the workers
// and the grand total's row is added up in parts.
struct TTable {
  std::vector<std::string> Keys;
  std::vector<TNumberColumn> Columns;
};

TTable MakeTable() {
  constexpr int kRecords = 140000;
  std::mt19937_64 rng(2031);
  TTable t;
  TNumberColumn narrow{"I", pvdt_Integer, {}}, mixed{"M", pvdt_Integer, {}, false},
      wide{"L", pvdt_LargeInteger, {}, false}, moderate{"W", pvdt_LargeInteger, {}}, days{"D", pvdt_Date, {}};
  for (int i = 0; i < kRecords; ++i) {
    // k0 holds most records, k9 one: cells whose sums leave 32 bits at
    // different records, and one of a single value.
    const uint64_t u = rng() % 100;
    t.Keys.push_back(i == 777 ? "k9" : u < 55 ? "k0" : u < 80 ? "k1" : u < 95 ? "k2" : "k3");
    // Positive 32-bit values: the grand total passes 2^31 about a third
    // of the way, k0 later, k3 never.
    narrow.Values.push_back(Variant::FromInteger(static_cast<int32_t>(20000 + rng() % 40000)));
    // Large values of both signs: up past 2^31 in the first half, down
    // again in the second (the variant sum stays 64-bit once past).
    const int32_t big = static_cast<int32_t>(400000 + rng() % 100000);
    mixed.Values.push_back(Variant::FromInteger(i < kRecords / 2 ? big : -big));
    // 64-bit values, mostly small; a few near 2^61 make some sums pass
    // 2^63 at different records.
    const bool huge = i % 9973 == 1234;
    wide.Values.push_back(Variant::FromInt64(huge ? (int64_t{1} << 61) + static_cast<int64_t>(rng() % 1000)
                                                  : static_cast<int64_t>(rng() % 5000000000ull)));
    // 64-bit values whose sums stay within 2^53, past 2^31.
    moderate.Values.push_back(Variant::FromInt64(static_cast<int64_t>(rng() % 40000000000ull) - 4000000000));
    days.Values.push_back(Variant::FromDate(43000.0 + static_cast<double>(rng() % 3000)));
  }
  t.Columns = {narrow, mixed, wide, moderate, days};
  return t;
}

// A sum and an average by the definition: each value added to the one
// before in record order with the variant arithmetic; the average that
// sum over the count with real division, a single value kept as it is.
struct TExpected {
  Variant Sum, Max, Min;
  int64_t Count = 0;
  Variant Average() const { return Count <= 1 ? Sum : VarOp(Sum, Variant(static_cast<double>(Count)), opDivide); }
};

std::map<std::string, TExpected> Expected(const TTable& ATable, const TNumberColumn& AColumn) {
  std::map<std::string, TExpected> cells;
  for (size_t r = 0; r < ATable.Keys.size(); ++r)
    for (const std::string& key : {ATable.Keys[r], std::string()}) {
      TExpected& e = cells[key];
      const Variant& v = AColumn.Values[r];
      e.Sum = e.Count == 0 ? v : VarOp(e.Sum, v, opAdd);
      if (e.Count == 0 || v.AsDouble() > e.Max.AsDouble()) e.Max = v;
      if (e.Count == 0 || v.AsDouble() < e.Min.AsDouble()) e.Min = v;
      ++e.Count;
    }
  return cells;
}

// The key of column node AIndex of the deepest level (or "" for the total).
std::string KeyOf(TpvxSlice& ASlice, int32_t AIndex) {
  TpvxAxisContainer* x = ASlice.XAxisContainer();
  const TpvxAxisTree& t = x->AxisTree();
  const int32_t node = t.Level(0).Nodes[static_cast<size_t>(AIndex)].SSelfNode;
  const int32_t uv = x->SourceTree()->Level(0).Index[static_cast<size_t>(node)];
  return VarToStr(x->Fields()->GetItem(0)->SliceField()->GetUVValue(uv));
}

class NumberSumsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Table = std::make_unique<TTable>(MakeTable());
    std::vector<TTestColumn> columns{{"K", pvdt_String}};
    for (const TNumberColumn& c : Table->Columns) columns.push_back({c.Name, c.Type});
    std::vector<std::vector<Variant>> rows;
    for (size_t r = 0; r < Table->Keys.size(); ++r) {
      rows.push_back({Variant(Table->Keys[r])});
      for (const TNumberColumn& c : Table->Columns) rows.back().push_back(c.Values[r]);
    }
    Cube = std::make_unique<TpvxCube>();
    OpenTestCube(*Cube, columns, rows);
  }
  static void TearDownTestSuite() {
    Cube.reset();
    Table.reset();
  }
  static inline std::unique_ptr<TTable> Table;
  static inline std::unique_ptr<TpvxCube> Cube;
};

// Past 2^63 the definition goes on as a double from the record where the
// sum overflowed, and a sum in parts may round otherwise: such a sum
// agrees within this part of the absolute values' sum.
constexpr double kPastInt64Tolerance = 1e-12;

// Every column's sum, average, record count, maximum and minimum per key
// and in all (the extremes as doubles, as the cells hold them), on
// 1, 2, 4 and 8 workers and on the calling thread, against the definition
// over ATable's records in their order.
void ExpectRecordOrderSums(TpvxCube& ACube, const TTable& ATable) {
  for (const TNumberColumn& column : ATable.Columns) {
    SCOPED_TRACE(column.Name);
    const std::map<std::string, TExpected> expected = Expected(ATable, column);
    double magnitude = 0;
    for (const Variant& v : column.Values) magnitude += std::fabs(v.AsDouble());
    for (int workers : {-1, 1, 2, 4, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const int was = pvxComputeWorkers();
      pvxSetComputeWorkers(workers);
      const int64_t parted = pvxPartedPathCounts().Rows;
      TpvxSlice slice;
      slice.SetCube(&ACube);
      slice.BeginUpdate();
      slice.XAxisContainer()->AddDimension(SliceFieldOf(slice, "K"));
      TpvxMeasuresContainer* mc = MeasuresOf(slice);
      mc->AddMeasure(SliceFieldOf(slice, column.Name), "sum", "", af_Sum);
      mc->AddMeasure(SliceFieldOf(slice, column.Name), "avg", "", af_Avg);
      mc->AddMeasure(nullptr, "records", "", af_Count);
      mc->AddMeasure(SliceFieldOf(slice, column.Name), "max", "", af_Max);
      mc->AddMeasure(SliceFieldOf(slice, column.Name), "min", "", af_Min);
      slice.EndUpdate();
      if (column.Parted) {
        EXPECT_GT(pvxPartedPathCounts().Rows, parted) << "the grand total added up in parts";
      }
      const int32_t keys = slice.XAxisContainer()->AxisTree().Level(0).Count;
      ASSERT_EQ(keys, 5);
      for (int32_t i = -1; i < keys; ++i) {
        const std::string key = i < 0 ? std::string() : KeyOf(slice, i);
        SCOPED_TRACE("cell '" + key + "'");
        const TExpected& e = expected.at(key);
        const int16_t level = static_cast<int16_t>(i < 0 ? -1 : 0);
        const int32_t at = i < 0 ? 0 : i;
        for (int16_t m = 0; m < 2; ++m) {
          const Variant got = slice.GetMeasureValueXY(level, -1, at, 0, m);
          const Variant want = m == 0 ? e.Sum : e.Average();
          ASSERT_EQ(got.VType(), want.VType())
              << (m == 0 ? "sum " : "average ") << VarToStr(want) << " / " << VarToStr(got);
          if (want.VType() == varDouble && m == 0)
            EXPECT_NEAR(got.AsDouble(), want.AsDouble(), kPastInt64Tolerance * magnitude) << "sum";
          else if (want.VType() == varDouble || want.VType() == varDate)
            EXPECT_EQ(got.AsDouble(), want.AsDouble()) << (m == 0 ? "sum" : "average");
          else
            EXPECT_EQ(got.AsInt64(), want.AsInt64()) << (m == 0 ? "sum" : "average");
        }
        EXPECT_EQ(slice.GetMeasureValueXY(level, -1, at, 0, 2).AsInt64(), e.Count) << "records";
        for (int16_t m = 3; m < 5; ++m) {
          const Variant got = slice.GetMeasureValueXY(level, -1, at, 0, m), want = m == 3 ? e.Max : e.Min;
          EXPECT_EQ(got.VType(), want.VType()) << (m == 3 ? "maximum" : "minimum");
          EXPECT_EQ(got.AsDouble(), want.AsDouble()) << (m == 3 ? "maximum" : "minimum");
        }
      }
      slice.SetCube(nullptr);
      pvxSetComputeWorkers(was);
    }
  }
}

TEST_F(NumberSumsTest, SumsKeepTheTypesAndValuesOfRecordOrderOnAnyNumberOfWorkers) {
  ExpectRecordOrderSums(*Cube, *Table);
}

// The same table in the order of its key, as tables often come in the
// order of a date: each cell's records follow each other in one run.
TEST_F(NumberSumsTest, RecordsInTheOrderOfTheKeyAddUpAsInRecordOrder) {
  std::vector<size_t> order(Table->Keys.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) { return Table->Keys[A] < Table->Keys[B]; });
  TTable sorted;
  sorted.Columns = Table->Columns;
  for (TNumberColumn& c : sorted.Columns) c.Values.clear();
  std::vector<TTestColumn> columns{{"K", pvdt_String}};
  for (const TNumberColumn& c : Table->Columns) columns.push_back({c.Name, c.Type});
  std::vector<std::vector<Variant>> rows;
  for (size_t r : order) {
    sorted.Keys.push_back(Table->Keys[r]);
    rows.push_back({Variant(Table->Keys[r])});
    for (size_t c = 0; c < Table->Columns.size(); ++c) {
      sorted.Columns[c].Values.push_back(Table->Columns[c].Values[r]);
      rows.back().push_back(Table->Columns[c].Values[r]);
    }
  }
  TpvxCube cube;
  OpenTestCube(cube, columns, rows);
  ExpectRecordOrderSums(cube, sorted);
}

// The table crosses what it is to cross: some 32-bit sums past 2^31 and
// some not, the mixed one back within 32 bits at its end, some 64-bit
// sums past 2^63 and some not.
TEST_F(NumberSumsTest, TheTableCrossesTheBoundsAtDifferentRecords) {
  auto types = [&](const char* AName) {
    for (const TNumberColumn& c : Table->Columns)
      if (c.Name == AName) {
        std::map<TVarType, int> n;
        for (const auto& [key, e] : Expected(*Table, c)) ++n[e.Sum.VType()];
        return n;
      }
    return std::map<TVarType, int>();
  };
  const auto narrow = types("I"), wide = types("L");
  EXPECT_GT(narrow.at(varInteger), 0);
  EXPECT_GT(narrow.at(varInt64), 0);
  EXPECT_GT(wide.at(varInt64), 0);
  EXPECT_GT(wide.at(varDouble), 0);
  const auto mixed = Expected(*Table, Table->Columns[1]).at("");
  EXPECT_EQ(mixed.Sum.VType(), varInt64);
  EXPECT_LT(std::fabs(mixed.Sum.AsDouble()), 2147483647.0);
}

}  // namespace
