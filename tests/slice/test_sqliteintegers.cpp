// Integers of every width from SQLite columns of integer affinity: the
// cube holds each value SQLite holds, exactly, under every load setting,
// its sums are SQLite's, and a cube file keeps them.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxloaders.h"
#include "cube/pvxsourceholder.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/streams.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_slice.h"
#include "tests/cube/support_sqlitecube.h"

namespace {

// The declared types of the table's columns: every way of naming an
// integer the issue met, and a column without a type.
const char* const kTypes[] = {"INTEGER", "INT", "MEDIUMINT", "UNSIGNED BIG INT", "INT8", "BIGINT", ""};
constexpr int kColumns = sizeof kTypes / sizeof kTypes[0];

std::string ColumnName(int AColumn) { return "n" + std::to_string(AColumn); }

// SQLite's own answers, through its C interface.
class TSQLiteTruth {
public:
  explicit TSQLiteTruth(const std::string& AFile) {
    if (sqlite3_open_v2(AFile.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) ADD_FAILURE();
  }
  ~TSQLiteTruth() { sqlite3_close(FDb); }
  // The column's values in rowid order.
  std::vector<int64_t> Values(const std::string& ATable, const std::string& AColumn) {
    std::vector<int64_t> out;
    sqlite3_stmt* s = Prepare("SELECT typeof(" + AColumn + "), " + AColumn + " FROM " + ATable + " ORDER BY rowid");
    while (sqlite3_step(s) == SQLITE_ROW) {
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "integer");
      out.push_back(sqlite3_column_int64(s, 1));
    }
    sqlite3_finalize(s);
    return out;
  }
  // sum() as SQLite gives it: False where it overflows 64 bits.
  bool Sum(const std::string& ATable, const std::string& AColumn, int64_t& ASum) {
    sqlite3_stmt* s = Prepare("SELECT sum(" + AColumn + ") FROM " + ATable);
    const bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) ASum = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return ok;
  }
  double Total(const std::string& ATable, const std::string& AColumn) {
    sqlite3_stmt* s = Prepare("SELECT total(" + AColumn + ") FROM " + ATable);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const double t = sqlite3_column_double(s, 0);
    sqlite3_finalize(s);
    return t;
  }

private:
  sqlite3_stmt* Prepare(const std::string& ASQL) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, ASQL.c_str(), -1, &s, nullptr), SQLITE_OK) << ASQL;
    return s;
  }
  sqlite3* FDb = nullptr;
};

class SQLiteIntegers : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::testing::TempDir() + "pv_sqliteint_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(File.c_str());
    Db.Open(File);
  }
  void TearDown() override {
    Db.Close();
    std::remove(File.c_str());
  }
  // A table of a text column and one column of each declared type, every
  // row holding the same integer (given as SQL text) in all of them.
  void MakeTable(const std::string& ATable, const std::vector<std::string>& AValues) {
    std::string ddl = "CREATE TABLE " + ATable + " (k TEXT";
    for (int c = 0; c < kColumns; ++c) ddl += ", " + ColumnName(c) + " " + kTypes[c];
    Db.ExecuteScript(ddl + ")");
    for (size_t r = 0; r < AValues.size(); ++r) {
      std::string row = "INSERT INTO " + ATable + " VALUES ('r" + std::to_string(r) + "'";
      for (int c = 0; c < kColumns; ++c) row += ", " + AValues[r];
      Db.ExecuteScript(row + ")");
    }
  }
  std::string File;
  TSQLiteDatabase Db;
};

// Every record's value of every integer column, as the cube holds it,
// against SQLite's values of the column in rowid order.
void ExpectTheValuesOf(TpvxCube& ACube, TSQLiteTruth& ATruth, const std::string& ATable) {
  for (int c = 0; c < kColumns; ++c) {
    SCOPED_TRACE(std::string("declared '") + kTypes[c] + "'");
    auto* f = dynamic_cast<TpvxCommonUVField*>(ACube.Fields()->GetItemAtName(ColumnName(c)));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DataType(), pvdt_LargeInteger);
    const std::vector<int64_t> want = ATruth.Values(ATable, ColumnName(c));
    ASSERT_EQ(ACube.RecordCount(), static_cast<int32_t>(want.size()));
    for (int32_t r = 0; r < ACube.RecordCount(); ++r) {
      const Variant v = ACube.SourceHolder()->GetUniqueValueAsVariant(r, f);
      EXPECT_EQ(v.VType(), varInt64) << "record " << r;
      EXPECT_EQ(v.AsInt64(), want[static_cast<size_t>(r)]) << "record " << r;
    }
  }
}

// The sum of every column over all records, as a slice adds it up, against
// SQLite's sum(), or its total() where a 64-bit sum overflows.
void ExpectTheSumsOf(TpvxCube& ACube, TSQLiteTruth& ATruth, const std::string& ATable) {
  TpvxSlice slice;
  slice.SetCube(&ACube);
  slice.BeginUpdate();
  for (int c = 0; c < kColumns; ++c)
    slice.MeasuresContainer()->AddMeasure(SliceFieldOf(slice, ColumnName(c)), "s" + std::to_string(c),
                                          "Sum " + std::to_string(c), af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  for (int c = 0; c < kColumns; ++c) {
    SCOPED_TRACE(std::string("declared '") + kTypes[c] + "'");
    const Variant got = slice.GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(c));
    int64_t sum = 0;
    if (ATruth.Sum(ATable, ColumnName(c), sum)) {
      EXPECT_EQ(got.VType(), varInt64);
      EXPECT_EQ(got.AsInt64(), sum);
    } else {
      EXPECT_TRUE(VarTypeIsFloat(got.VType())) << got.VType();
      EXPECT_DOUBLE_EQ(got.AsDouble(), ATruth.Total(ATable, ColumnName(c)));
    }
  }
}

TEST_F(SQLiteIntegers, EveryIntegerAffinityColumnLoadsItsValuesExactly) {
  const struct {
    const char* Name;
    const char* Value;
  } values[] = {
      {"2^31", "2147483648"},
      {"-2^31-1", "-2147483649"},
      {"2^53", "9007199254740992"},
      {"2^62", "4611686018427387904"},
      {"the largest", "9223372036854775807"},
      {"the smallest", "(-9223372036854775807 - 1)"},
  };
  int t = 0;
  for (const auto& v : values) {
    const std::string table = "v" + std::to_string(t++);
    // Twice, and a small value between: the sums of the extremes overflow.
    MakeTable(table, {v.Value, "7", v.Value});
    TSQLiteTruth truth(File);
    for (int setting : {-1, 1, 0}) {
      SCOPED_TRACE(std::string(v.Name) + ", load setting " + std::to_string(setting));
      TLoadWorkersGuard workers(setting);
      TSQLiteCube load(File, table);
      load.Cube.Open();
      ASSERT_TRUE(load.Cube.Active());
      ExpectTheValuesOf(load.Cube, truth, table);
      ExpectTheSumsOf(load.Cube, truth, table);
      // The cube file keeps the type and the values.
      TMemoryStream saved;
      load.Cube.SaveToStream(&saved);
      saved.SetPosition(0);
      TpvxCube back;
      ASSERT_TRUE(back.LoadFromStream(&saved)) << back.LastError();
      ExpectTheValuesOf(back, truth, table);
      ExpectTheSumsOf(back, truth, table);
    }
  }
}

// A text that is no number in a column of integer affinity refuses the
// load, naming the value, the column and the row: the column is not
// turned into another kind behind the user's back.
TEST_F(SQLiteIntegers, ATextInAnIntegerColumnRefusesTheLoad) {
  for (int c = 0; c < kColumns; ++c) {
    const std::string table = "x" + std::to_string(c);
    std::string ddl = "CREATE TABLE " + table + " (k TEXT, n " + kTypes[c] + ")";
    Db.ExecuteScript(ddl + "; INSERT INTO " + table + " VALUES ('a', 7), ('b', 'abc'), ('c', 8)");
    for (int setting : {-1, 1, 0}) {
      SCOPED_TRACE(std::string("declared '") + kTypes[c] + "', load setting " + std::to_string(setting));
      TLoadWorkersGuard workers(setting);
      TSQLiteCube load(File, table);
      EXPECT_EQ(load.Open(), "'abc' is not a valid value for field 'n' in the row with rowid 2");
      EXPECT_FALSE(load.Cube.Active());
      EXPECT_EQ(load.Cube.RecordCount(), 0);
    }
  }
}

}  // namespace
