// SQLite tables looked at for an import: TEXT columns holding numbers and
// dates are offered with those kinds, and the query reads them so for that
// import only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/sqlite_import.h"

namespace {

// Each test gets a fresh database file whose TEXT columns hold numbers, dates and near misses, and
// scans it by file name while the fixture's own connection Db stays open. The scan proposes a kind
// for each column, a test may change that choice through SetKind, and FieldTypes hands the result
// to a TSQLiteQuery, which is given it before Open. Other tests check which tables and views are
// listed, and that a missing table or a locked database is refused.
class SQLiteImport : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side from sharing one
    // file.
    File = ::testing::TempDir() + "pv_sqlite_import_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(File.c_str());
    Db.Open(File);
    // Column qty still counts as whole numbers with padding and an empty text in it, and stamp as
    // a date and time though row 2 has only a date. In code, the leading zeros and 'A1' must keep
    // the column text, while big holds 5000000000, past 32 bits.
    Db.ExecuteScript(
        "CREATE TABLE t (id INTEGER, qty TEXT, price TEXT, day TEXT, stamp TEXT, code TEXT, note TEXT, big TEXT);"
        "INSERT INTO t VALUES (1, '3', '1.5', '2024-01-31', '2024-01-31 10:15', '00501', 'x', '5000000000');"
        "INSERT INTO t VALUES (2, ' 12 ', '-2e3', '2024-02-29', '2024-02-29', '017', NULL, '-1');"
        "INSERT INTO t VALUES (3, '', '7', NULL, '2024-03-01T23:59:59', 'A1', 'y', '');"
        "CREATE VIEW v AS SELECT id, qty FROM t;");
  }
  void TearDown() override {
    Db.Close();
    std::remove(File.c_str());
  }
  std::string File;
  TSQLiteDatabase Db;
};

TEST_F(SQLiteImport, TablesAndViewsAreListed) {
  Db.ExecuteScript("CREATE TABLE \"a b\" (x TEXT); CREATE INDEX i ON t(id);");
  EXPECT_EQ(SQLiteImportTables(File), (std::vector<std::string>{"a b", "t", "v"}));
  EXPECT_TRUE(IsSQLiteFile(File));
}

TEST_F(SQLiteImport, TextColumnsOfferTheirValuesKinds) {
  TSQLiteImportTable t = SQLiteScanTable(File, "t");
  EXPECT_EQ(t.Rows, 3);
  ASSERT_EQ(t.Columns.size(), 8u);
  EXPECT_FALSE(t.Columns[0].Text);
  const TImportKind expected[] = {ikText, ikLargeint, ikFloat, ikDate, ikDateTime, ikText, ikText, ikLargeint};
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(t.Columns[i].Kind, expected[i]) << t.Columns[i].Name;
  ASSERT_EQ(t.Preview.size(), 3u);
  EXPECT_EQ(*t.Preview[0][5], "00501");
  EXPECT_FALSE(t.Preview[1][6].has_value());
  std::string why;
  // The index counts from 0 and the message from 1, so index 5 is column 6.
  EXPECT_FALSE(t.SetKind(5, ikLargeint, why));
  EXPECT_EQ(why, "Row 1, column 6 (\"code\"): \"00501\" is not a whole number in 64 bits");
  EXPECT_FALSE(t.SetKind(0, ikText, why));
  // A narrower kind than the offered ikLargeint is accepted, as qty holds only 3, 12 and a blank.
  EXPECT_TRUE(t.SetKind(1, ikInteger, why)) << why;
  EXPECT_TRUE(t.SetKind(6, ikText, why));
  const auto types = t.FieldTypes();
  // Five remain of eight: id is not a TEXT column, and code and note stay text.
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[0], (std::pair<std::string, TFieldType>{"qty", dbft::Integer}));

  // The query reads the columns as offered; another query of the same
  // table keeps the declared types.
  TSQLiteQuery q;
  q.SetDatabaseName(File);
  q.SetTableName("t");
  q.SetFieldTypes(types);
  q.Open();
  EXPECT_EQ(q.FieldByName("qty")->DataType(), dbft::Integer);
  EXPECT_EQ(q.FieldByName("price")->DataType(), dbft::Float);
  EXPECT_EQ(q.FieldByName("day")->DataType(), dbft::Date);
  EXPECT_EQ(q.FieldByName("stamp")->DataType(), dbft::DateTime);
  EXPECT_EQ(q.FieldByName("big")->DataType(), dbft::Largeint);
  q.First();
  EXPECT_EQ(q.FieldByName("qty")->AsVariant().AsInt64(), 3);
  EXPECT_DOUBLE_EQ(q.FieldByName("price")->AsVariant().AsDouble(), 1.5);
  EXPECT_EQ(DateTimeToISOStr(q.FieldByName("stamp")->AsVariant().AsDateTime()), "2024-01-31 10:15:00.000");
  EXPECT_EQ(q.FieldByName("big")->AsVariant().AsInt64(), 5000000000);
  q.Next();
  EXPECT_EQ(q.FieldByName("qty")->AsVariant().AsInt64(), 12);
  EXPECT_DOUBLE_EQ(q.FieldByName("price")->AsVariant().AsDouble(), -2000);
  EXPECT_EQ(DateTimeToISOStr(q.FieldByName("day")->AsVariant().AsDateTime()), "2024-02-29 00:00:00.000");
  q.Close();
  TSQLiteQuery plain;
  plain.SetDatabaseName(File);
  plain.SetTableName("t");
  plain.Open();
  EXPECT_EQ(plain.FieldByName("qty")->DataType(), dbft::String);
  EXPECT_EQ(plain.FieldByName("day")->DataType(), dbft::String);
}

TEST_F(SQLiteImport, ViewsAreLookedAtToo) {
  const TSQLiteImportTable t = SQLiteScanTable(File, "v");
  ASSERT_EQ(t.Columns.size(), 2u);
  EXPECT_EQ(t.Columns[1].Kind, ikLargeint);
  EXPECT_EQ(t.Rows, 3);
}

TEST_F(SQLiteImport, MissingTableIsRefused) { EXPECT_THROW(SQLiteScanTable(File, "nope"), EDatabaseError); }

// Another connection holds the database locked for writing: the import
// waits its bound, then refuses with a message that says so.
TEST_F(SQLiteImport, LockedDatabaseIsRefusedAfterTheWait) {
  // Db itself plays the other program: its exclusive transaction stays open through the scan. The
  // row inserted here is never counted, because the rollback below takes it away and leaves three.
  Db.ExecuteScript("BEGIN EXCLUSIVE; INSERT INTO t (id) VALUES (9);");
  const auto start = std::chrono::steady_clock::now();
  try {
    SQLiteScanTable(File, "t");
    ADD_FAILURE() << "read a locked database";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("is locked by another program (waited 5 seconds)"), std::string::npos)
        << e.what();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(cSQLiteImportBusyMs));
  Db.ExecuteScript("ROLLBACK");
  EXPECT_EQ(SQLiteScanTable(File, "t").Rows, 3);
}

}  // namespace
