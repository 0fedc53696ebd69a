#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  const TFieldType expected[] = {dbft::String,   dbft::Largeint, dbft::Largeint, dbft::Largeint, dbft::Float,
                                 dbft::Currency, dbft::Boolean,  dbft::Date,     dbft::Time,     dbft::DateTime,
                                 dbft::Memo,     dbft::Blob,     dbft::Largeint};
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

// A stored value its field cannot take raises when the row is read, not
// when the query opens, naming the value, the column and the row.
TEST_F(SQLiteDataSet, BadStoredValueIsAClearError) {
  Db.ExecuteScript("CREATE TABLE d (day DATE); INSERT INTO d VALUES ('2023-02-31');");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName("d");
  q.Open();
  ASSERT_FALSE(q.Eof());
  try {
    q.Fields(0)->AsVariant();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'2023-02-31' is not a valid value for field 'day' in the row with rowid 1");
  }
}

// An empty or blank text (an empty cell of a file imported into typed
// columns) is a null in every column typed as a number, a date, a time or
// a Boolean, read through the fields and straight from the statement; a
// text column keeps it as it is.
TEST_F(SQLiteDataSet, EmptyAndBlankTextsAreNullsInTypedColumns) {
  const char* const types[] = {"INTEGER", "REAL", "DECIMAL(10,2)", "BOOLEAN", "DATE", "TIME", "DATETIME", "TEXT"};
  std::string ddl = "CREATE TABLE b (";
  for (size_t c = 0; c < std::size(types); ++c)
    ddl += std::string(c ? ", " : "") + "c" + std::to_string(c) + " " + types[c];
  Db.ExecuteScript(ddl + ")");
  const std::string blanks[] = {"", " ", " \t\r\n "};
  for (const std::string& b : blanks) {
    std::vector<std::string> columns;
    std::vector<Variant> values;
    for (size_t c = 0; c < std::size(types); ++c) {
      columns.push_back("c" + std::to_string(c));
      values.emplace_back(b);
    }
    Db.InsertRow("b", columns, values);
  }
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetTableName("b");
  q.Open();
  size_t row = 0;
  for (; !q.Eof(); q.Next(), ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    for (int32_t c = 0; c < q.FieldCount(); ++c) {
      const bool text = c + 1 == q.FieldCount();
      EXPECT_EQ(q.ColumnType(c), TSQLiteQuery::ctText) << types[c] << ": SQLite keeps the text";
      EXPECT_TRUE(q.ColumnBlank(c)) << types[c];
      EXPECT_EQ(q.Fields(c)->IsNull(), !text) << types[c];
      if (text) {
        EXPECT_EQ(q.Fields(c)->AsString(), blanks[row]);
      }
    }
  }
  EXPECT_EQ(row, std::size(blanks));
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
  EXPECT_EQ(static_cast<TIntegerFieldBase*>(q.FieldByName("i"))->Value(), 2);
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

namespace {

// Every row of a query as text, "|" between the cells; with a part reader
// and ranges, the rows of the ranges one after the other.
std::vector<std::string> RowsOf(TSQLiteQuery& AQuery) {
  std::vector<std::string> rows;
  for (AQuery.First(); !AQuery.Eof(); AQuery.Next()) {
    std::string r;
    for (int32_t i = 0; i < AQuery.FieldCount(); ++i) r += AQuery.Fields(i)->AsString() + "|";
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> RowsInRanges(TSQLiteQuery& APart, const std::vector<std::pair<int64_t, int64_t>>& ARanges) {
  std::vector<std::string> rows;
  for (const auto& [first, last] : ARanges)
    for (APart.FirstInRange(first, last); !APart.Eof(); APart.Next()) {
      std::string r;
      for (int32_t i = 0; i < APart.FieldCount(); ++i) r += APart.Fields(i)->AsString() + "|";
      rows.push_back(r);
    }
  return rows;
}

}  // namespace

// A plain scan of one table is read in rowid ranges by part readers on
// connections of their own: ranges that cover the table give exactly the
// query's rows in its order, whatever the gaps in the rowids, with the
// statement's expressions, filter and parameters, and the part readers
// have the query's fields even where an expression's first value there
// is of another kind.
TEST_F(SQLiteDataSet, PartReadersGiveTheQueryRowsRangeByRange) {
  Db.ExecuteScript("CREATE TABLE o (day TEXT, name TEXT, qty INTEGER, price REAL)");
  Db.StartTransaction();
  for (int i = 1; i <= 3000; ++i)
    Db.Execute("INSERT INTO o (rowid, day, name, qty, price) VALUES (?, ?, ?, ?, ?)",
               {{"", Variant(i < 2000 ? i : i * 1000 + 1)},
                {"", Variant("2021-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-01")},
                {"", i % 17 == 0 ? Variant::MakeNull() : Variant("n" + std::to_string(i % 97))},
                {"", Variant(i % 50)},
                {"", Variant(i * 0.5)}});
  Db.Execute("DELETE FROM o WHERE rowid % 5 = 0");
  Db.Commit();
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetSQL("SELECT name, CAST(substr(day, 6, 2) AS INTEGER) AS m, qty * 2 AS twice, price FROM o WHERE qty <> :skip");
  q.ParamByName("skip", Variant(7));
  q.Open();
  const std::vector<std::string> whole = RowsOf(q);
  int64_t first = 0, last = 0;
  ASSERT_TRUE(q.BeginParts(first, last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3000001);
  std::unique_ptr<TSQLiteQuery> a = q.OpenPartReader(), b = q.OpenPartReader();
  q.EndParts();
  ASSERT_EQ(a->FieldCount(), q.FieldCount());
  for (int32_t i = 0; i < q.FieldCount(); ++i) EXPECT_EQ(a->Fields(i)->DataType(), q.Fields(i)->DataType());
  // Ranges of every size, a range of one rowid, an empty one, the last
  // rowid alone; read by two readers taking turns.
  const std::vector<std::pair<int64_t, int64_t>> ranges = {
      {first, 10}, {11, 11}, {12, 1999}, {2000, 2000000}, {2000001, 2000001}, {2000002, last - 1}, {last, last}};
  std::vector<std::string> parts;
  for (size_t i = 0; i < ranges.size(); ++i) {
    TSQLiteQuery& reader = i % 2 ? *b : *a;
    for (const std::string& r : RowsInRanges(reader, {ranges[i]})) parts.push_back(r);
  }
  EXPECT_EQ(parts, whole);
  size_t kept = 0;
  for (int i = 1; i <= 3000; ++i) kept += (i >= 2000 || i % 5 != 0) && i % 50 != 7;
  EXPECT_EQ(whole.size(), kept);
}

// Statements whose rows are not those of a plain scan in rowid order, or
// databases where the readers could see different contents, are read
// whole: no parts are offered.
TEST_F(SQLiteDataSet, OnlyPlainScansOfRowidTablesAreReadInParts) {
  Db.ExecuteScript(
      "CREATE TABLE t (a INTEGER, b TEXT);"
      "CREATE TABLE u (a INTEGER);"
      "CREATE TABLE w (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID;"
      "CREATE TABLE r (rowid TEXT, oid TEXT, v INTEGER);"
      "CREATE TABLE all3 (rowid TEXT, oid TEXT, _rowid_ TEXT);"
      "CREATE INDEX tb ON t (b);"
      "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'x');"
      "INSERT INTO u VALUES (1);"
      "INSERT INTO w VALUES ('k', 1);"
      "INSERT INTO r VALUES ('z', 'q', 1), ('y', 'p', 2);"
      "INSERT INTO all3 VALUES ('a', 'b', 'c');");
  struct TCase {
    const char* SQL;
    bool Parts;
    bool ReaderOpens;
  };
  const TCase cases[] = {
      {"SELECT a, b FROM t", true, true},
      {"SELECT upper(b) || a FROM t WHERE a > 1", true, true},
      {"SELECT a FROM t LIMIT 2", false, false},
      {"SELECT a FROM t LIMIT 2 OFFSET 1", false, false},
      {"SELECT a FROM t ORDER BY b", false, false},
      {"SELECT b FROM t", false, false},  // a covering index gives the rows in its own order
      {"SELECT DISTINCT a FROM t", false, false},
      {"SELECT b, count(*) FROM t GROUP BY b", false, false},
      {"SELECT count(*) FROM t", false, false},
      {"SELECT sum(a) OVER () FROM t", false, false},
      {"SELECT t.a FROM t, u", false, false},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM u)", false, false},
      {"SELECT a FROM t UNION ALL SELECT a FROM u", false, false},
      {"SELECT a FROM t WHERE rowid > 1", false, false},
      {"SELECT v FROM w", false, false},
      // The table's columns named rowid and oid leave it _rowid_.
      {"SELECT v, rowid FROM r", true, true},
      {"SELECT * FROM all3", false, false},
      // The view of a range has no rowid to give: the query reads whole.
      {"SELECT rowid, a FROM t", true, false},
      {"SELECT a FROM t WHERE oid % 2 = 1", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SQL);
    TSQLiteQuery q;
    q.SetDatabaseName(FFile);
    q.SetSQL(c.SQL);
    q.Open();
    const std::vector<std::string> whole = RowsOf(q);
    int64_t first = 0, last = 0;
    ASSERT_EQ(q.BeginParts(first, last), c.Parts);
    if (!c.Parts) {
      EXPECT_THROW(q.OpenPartReader(), EDatabaseError);
      continue;
    }
    if (!c.ReaderOpens) {
      EXPECT_THROW(q.OpenPartReader(), EDatabaseError);
      q.EndParts();
      continue;
    }
    std::unique_ptr<TSQLiteQuery> part = q.OpenPartReader();
    q.EndParts();
    EXPECT_EQ(RowsInRanges(*part, {{first, last}}), whole);
  }
  // A write-ahead log lets a writer commit between the readers' starts.
  Db.ExecuteScript("PRAGMA journal_mode = WAL");
  TSQLiteQuery wal;
  wal.SetDatabaseName(FFile);
  wal.SetSQL("SELECT a, b FROM t");
  wal.Open();
  int64_t first = 0, last = 0;
  EXPECT_FALSE(wal.BeginParts(first, last));
}

// While parts are being read, the query's and the readers' shared locks
// keep a writer from committing: every reader reads what the query would.
TEST_F(SQLiteDataSet, PartReadersHoldTheirContentAgainstAWriter) {
  Db.ExecuteScript("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  TSQLiteQuery q;
  q.SetDatabaseName(FFile);
  q.SetSQL("SELECT a FROM t");
  q.Open();
  int64_t first = 0, last = 0;
  ASSERT_TRUE(q.BeginParts(first, last));
  std::unique_ptr<TSQLiteQuery> part = q.OpenPartReader();
  q.EndParts();
  // The writer gives up at once: the reader's shared lock stands.
  Db.ExecuteScript("PRAGMA busy_timeout = 0");
  EXPECT_THROW(Db.ExecuteScript("INSERT INTO t VALUES (4)"), EDatabaseError);
  EXPECT_EQ(RowsInRanges(*part, {{first, last}}), (std::vector<std::string>{"1|", "2|", "3|"}));
  // Once the reader and the query (on its first row since it opened) are
  // closed, the writer commits.
  part.reset();
  q.Close();
  Db.ExecuteScript("INSERT INTO t VALUES (4)");
}
