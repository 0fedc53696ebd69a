#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"

namespace {

class SQLiteDataSet : public ::testing::Test {
protected:
  void SetUp() override {
    FFile = ::testing::TempDir() + "pv_sqlite_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(FFile.c_str());
    Db.Open(FFile);
  }
  void TearDown() override {
    Db.Close();
    std::remove(FFile.c_str());
  }
  std::string FFile;
  TSQLiteDatabase Db;
};

TEST_F(SQLiteDataSet, FieldKindsFollowDeclaredTypes) {
  Db.ExecuteScript(
      "CREATE TABLE t (name VARCHAR(40), qty INTEGER, big BIGINT, small SMALLINT, price REAL, amount DECIMAL(10,2),"
      " ok BOOLEAN, day DATE, at TIME, stamp DATETIME, note MEMO, pic BLOB, misc)");
  Db.InsertRow("t", {"name", "qty", "big", "small", "price", "amount", "ok", "day", "at", "stamp", "misc"},
               {Variant("Ann"), Variant(3), Variant(static_cast<long long>(5000000000)), Variant(-2), Variant(1.25),
                Variant("19.99"), Variant(true), Variant("2023-05-06"), Variant("08:30:00"),
                Variant("2023-05-06 08:30:00"), Variant(7)});
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName("t");
  q.Open();
  const TFieldType expected[] = {dbft::String,   dbft::Integer, dbft::Largeint, dbft::Smallint, dbft::Float,
                                 dbft::Currency, dbft::Boolean, dbft::Date,     dbft::Time,     dbft::DateTime,
                                 dbft::Memo,     dbft::Blob,    dbft::Largeint};
  ASSERT_EQ(q.FieldCount(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(q.Fields(i)->DataType(), expected[i]) << q.Fields(i)->FieldName();
  EXPECT_EQ(q.FieldByName("NAME")->Size(), 40);
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("name")->AsString(), "Ann");
  EXPECT_EQ(q.FieldByName("big")->AsVariant().AsInt64(), 5000000000LL);
  EXPECT_DOUBLE_EQ(q.FieldByName("amount")->AsVariant().AsDouble(), 19.99);
  EXPECT_TRUE(q.FieldByName("ok")->AsVariant().AsBoolean());
  EXPECT_DOUBLE_EQ(q.FieldByName("day")->AsVariant().AsDateTime(), EncodeDate(2023, 5, 6));
  EXPECT_NEAR(q.FieldByName("stamp")->AsVariant().AsDateTime(), EncodeDate(2023, 5, 6) + EncodeTime(8, 30, 0, 0), 1e-9);
  EXPECT_TRUE(q.FieldByName("note")->IsNull());
  EXPECT_EQ(q.RecordCount(), 1);
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_F(SQLiteDataSet, ExpressionColumnsTakeTheirKindFromTheFirstValue) {
  Db.ExecuteScript("CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (1), (2), (3);");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetSQL("SELECT v * 2 AS dbl, v / 2.0 AS half, 'x' || v AS txt FROM n WHERE v >= :lo ORDER BY v");
  q.ParamByName("lo", Variant(2));
  q.Open();
  EXPECT_EQ(q.FieldByName("dbl")->DataType(), dbft::Largeint);
  EXPECT_EQ(q.FieldByName("half")->DataType(), dbft::Float);
  EXPECT_EQ(q.FieldByName("txt")->DataType(), dbft::String);
  std::vector<std::string> seen;
  for (q.First(); !q.Eof(); q.Next()) seen.push_back(q.FieldByName("txt")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"x2", "x3"}));
  EXPECT_EQ(q.RecordCount(), 2);
  // First rewinds after the walk.
  q.First();
  EXPECT_EQ(q.FieldByName("dbl")->AsVariant().AsInt64(), 4);
}

TEST_F(SQLiteDataSet, NamesWithQuotesAndSQLStayNames) {
  const std::string table = "t\"; DROP TABLE victims; --";
  const std::string column = "a\"b'); DELETE FROM victims; --";
  Db.ExecuteScript("CREATE TABLE victims (x INTEGER); INSERT INTO victims VALUES (1);");
  Db.Execute("CREATE TABLE " + SQLiteQuoteIdentifier(table) + " (" + SQLiteQuoteIdentifier(column) +
             " TEXT, plain INTEGER)");
  Db.InsertRow(table, {column, "plain"}, {Variant("v'1\"; --"), Variant(1)});
  EXPECT_EQ(SQLiteQuoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_THROW(SQLiteQuoteIdentifier(""), EDatabaseError);
  EXPECT_THROW(SQLiteQuoteIdentifier(std::string("a\0b", 3)), EDatabaseError);

  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName(table);
  q.SetFieldNames({column});
  q.Open();
  ASSERT_EQ(q.FieldCount(), 1);
  EXPECT_EQ(q.Fields(0)->FieldName(), column);
  EXPECT_EQ(q.Fields(0)->AsString(), "v'1\"; --");
  q.Close();

  // A name that is not a table is an error, not a statement.
  q.SetTableName("victims; DELETE FROM victims");
  q.SetFieldNames({});
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_FALSE(q.Active());

  // A value that looks like SQL is bound, so it matches only itself.
  q.SetTableName("");
  q.SetSQL("SELECT x FROM victims WHERE x = :v");
  q.ParamByName("v", Variant("1 OR 1=1"));
  q.Open();
  EXPECT_TRUE(q.Eof());
  q.Close();

  TSQLiteQuery count;
  count.SetDatabaseName(FFile);
  count.SetSQL("SELECT COUNT(*) AS n FROM victims");
  count.Open();
  EXPECT_EQ(count.Fields(0)->AsVariant().AsInt64(), 1);
}

TEST_F(SQLiteDataSet, RefusesMoreThanOneStatementAndWrites) {
  Db.ExecuteScript("CREATE TABLE v (x INTEGER); INSERT INTO v VALUES (1);");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  for (const char* sql : {"SELECT x FROM v; DELETE FROM v", "DELETE FROM v", "", "   ;  ", "SELEC x FROM v"}) {
    q.SetSQL(sql);
    EXPECT_THROW(q.Open(), EDatabaseError) << sql;
    EXPECT_FALSE(q.Active());
  }
  q.SetSQL("SELECT x FROM v; -- trailing comment\n");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_THROW(q.SetSQL("x"), EDatabaseError) << "only while closed";
  q.Close();
  EXPECT_EQ(Db.Execute("UPDATE v SET x = 2"), 1);  // still there
}

TEST_F(SQLiteDataSet, MissingFileAndUnknownParameter) {
  TSQLiteQuery q;
  q.SetDatabaseName(FFile + ".missing");
  q.SetSQL("SELECT 1");
  EXPECT_THROW(q.Open(), EDatabaseError);
  std::FILE* f = std::fopen((FFile + ".missing").c_str(), "rb");
  EXPECT_EQ(f, nullptr) << "a read-only query never creates the file";
  if (f) std::fclose(f);

  Db.ExecuteScript("CREATE TABLE p (x INTEGER)");
  q.SetDatabaseName(FFile);
  q.SetSQL("SELECT x FROM p WHERE x = :a");
  q.ParamByName("b", Variant(1));
  EXPECT_THROW(q.Open(), EDatabaseError);
  q.SetParams({{"", Variant(1)}, {"", Variant(2)}});
  EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST_F(SQLiteDataSet, BadStoredValueIsAClearError) {
  Db.ExecuteScript("CREATE TABLE d (day DATE); INSERT INTO d VALUES ('2023-02-31');");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName("d");
  try {
    q.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'day'"), std::string::npos);
  }
  EXPECT_FALSE(q.Active());
}

TEST_F(SQLiteDataSet, ParametersOfEveryVariantKind) {
  Db.ExecuteScript("CREATE TABLE k (i INTEGER, f REAL, s TEXT, b BOOLEAN, d DATETIME)");
  TDateTime when = EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 0);
  Db.Execute(
      "INSERT INTO k VALUES (?, ?, ?, ?, ?)",
      {{"", Variant(5)}, {"", Variant(0.5)}, {"", Variant("s")}, {"", Variant(true)}, {"", Variant::FromDate(when)}});
  Db.Execute("INSERT INTO k VALUES (@i, NULL, NULL, NULL, NULL)", {{"@i", Variant::MakeNull()}});
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetSQL("SELECT * FROM k WHERE d = $d");
  q.ParamByName("d", Variant::FromDate(when));
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("i")->AsVariant().AsInteger(), 5);
  EXPECT_NEAR(q.FieldByName("d")->AsVariant().AsDateTime(), when, 1e-9);
  q.Close();
  q.SetSQL("SELECT * FROM k WHERE i IS NULL");
  q.SetParams({});
  q.Open();
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < q.FieldCount(); ++i) EXPECT_TRUE(q.Fields(i)->IsNull());
}

}  // namespace

// Rows after the first reach the fields only when a value is read; the
// cells read straight from the statement and the fields must agree, and a
// bad cell of a later row still raises (when its field is read).
TEST_F(SQLiteDataSet, LaterRowsStagedOnReadAgreeWithDirectCells) {
  Db.ExecuteScript(
      "CREATE TABLE r (s TEXT, i INTEGER, f REAL, d DATE);"
      "INSERT INTO r VALUES ('a', 1, 0.5, '2020-01-02'), (NULL, 2, 1.5, '2020-01-03'),"
      " ('c', NULL, 2, '2020-02-31');");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName("r");
  q.Open();
  EXPECT_EQ(q.FieldByName("s")->AsString(), "a");
  q.Next();
  EXPECT_EQ(q.ColumnType(0), TSQLiteQuery::ctNull);
  EXPECT_EQ(q.ColumnInt64(1), 2);
  EXPECT_TRUE(q.FieldByName("s")->IsNull());
  EXPECT_EQ(static_cast<TIntegerField*>(q.FieldByName("i"))->Value(), 2);
  EXPECT_DOUBLE_EQ(q.ColumnDouble(2), 1.5);
  EXPECT_EQ(q.FieldByName("f")->AsVariant().AsDouble(), 1.5);
  q.Next();
  EXPECT_STREQ(q.ColumnText(0), "c");
  EXPECT_EQ(q.ColumnType(1), TSQLiteQuery::ctNull);
  EXPECT_THROW(q.FieldByName("s")->AsString(), EDatabaseError) << "the bad date of this row";
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.First();
  EXPECT_EQ(q.FieldByName("s")->AsString(), "a") << "First stages the row again";
}
