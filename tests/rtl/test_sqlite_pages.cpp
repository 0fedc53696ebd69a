// Rows read from a database file's pages against SQLite's own stepping of
// the same statement on the same file: every cell's kind, number to the
// bit and bytes, whole and in rowid ranges, over random tables of every
// storage class; the statements and files SQLite must read itself; and
// planted corruptions, which raise and never crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/sqlite_dataset.h"
#include "rtl/sqlite_pages.h"

namespace {

// Builds database files of random rows, runs one statement twice, once stepped by SQLite and once
// read straight from the file's pages, and compares the rows cell by cell in a text form.
// ReadsPages confirms which way a read went, since a silent fall back to SQLite would compare
// SQLite with itself. Further tests cut the rows into rowid ranges, list statements and files that
// must be left to SQLite, and damage a sound file to see the reader raise EDatabaseError. Random
// values come from fixed seeds, so a failure repeats.
std::string TempFile(const std::string& AName) {
  return ::testing::TempDir() + "pv_pages_" + std::to_string(::getpid()) + "_" + AName + ".db";
}

std::string FileBytes(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& AFile, const std::string& ABytes) {
  std::ofstream out(AFile, std::ios::binary | std::ios::trunc);
  out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
}

// A cell as read, in a form to compare: kind, then the number's bits or
// the bytes.
std::string CellImage(const TSQLiteQuery::TCell& C) {
  std::string r(1, static_cast<char>('0' + C.Type()));
  switch (C.Type()) {
    case TSQLiteQuery::ctInteger: r += std::to_string(C.Int64()); break;
    case TSQLiteQuery::ctFloat: {
      const double d = C.Double();
      uint64_t bits;
      // Comparing bits tells 0.0 from -0.0, which compare equal as doubles.
      std::memcpy(&bits, &d, sizeof bits);
      r += std::to_string(bits);
      break;
    }
    case TSQLiteQuery::ctText:
      r += std::string(C.Text());
      // The length up to the first zero byte is added to the whole text, so CText is checked as
      // well as Text: the three bytes 'a', zero, 'b' end in |1, not |3.
      r += "|" + std::to_string(std::strlen(C.CText())) + (C.Blank() ? "b" : "");
      break;
    case TSQLiteQuery::ctBlob: r += std::string(C.Blob()); break;
    default: break;
  }
  return r;
}

std::vector<std::string> RowImage(const TSQLiteQuery& Q) {
  std::vector<std::string> row;
  for (int i = 0; i < Q.FieldCount(); ++i) row.push_back(CellImage(Q.Cell(i)));
  return row;
}

// The first difference of two reads, or "".
std::string Difference(const std::vector<std::vector<std::string>>& AGot,
                       const std::vector<std::vector<std::string>>& AWant) {
  if (AGot.size() != AWant.size())
    return std::to_string(AGot.size()) + " rows where " + std::to_string(AWant.size()) + " were";
  for (size_t r = 0; r < AGot.size(); ++r)
    for (size_t c = 0; c < AGot[r].size() && c < AWant[r].size(); ++c)
      if (AGot[r][c] != AWant[r][c])
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + AGot[r][c].substr(0, 80) +
               " where SQLite gives " + AWant[r][c].substr(0, 80);
  return "";
}

std::vector<std::vector<std::string>> ReadAll(TSQLiteQuery& Q) {
  std::vector<std::vector<std::string>> rows;
  for (Q.First(); !Q.Eof(); Q.Next()) rows.push_back(RowImage(Q));
  return rows;
}

// The statement's rows read by SQLite, and from the pages, must agree; the
// pages must have been read.
void ExpectPagesAsSQLite(const std::string& AFile, const std::string& ASQL) {
  SCOPED_TRACE(ASQL);
  TSQLiteQuery sqlite, pages;
  for (TSQLiteQuery* q : {&sqlite, &pages}) {
    q->SetDatabaseName(AFile);
    q->SetSQL(ASQL);
  }
  sqlite.SetReadPages(false);
  sqlite.Open();
  pages.Open();
  EXPECT_TRUE(pages.ReadsPages());
  EXPECT_FALSE(sqlite.ReadsPages());
  const auto want = ReadAll(sqlite);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(Difference(ReadAll(pages), want), "");
  // A second read of the same query gives the rows again.
  EXPECT_EQ(Difference(ReadAll(pages), want), "");
}

// Adds whole UTF-8 characters of one to four bytes, so the result is valid UTF-8 and may run up to
// 3 bytes past ALength. An ALength of 0 gives an empty text.
std::string RandomText(std::mt19937_64& R, size_t ALength) {
  static const char* const kPieces[] = {"a", "Z", " ", "7", "-", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\t"};
  std::string s;
  while (s.size() < ALength) s += kPieces[R() % std::size(kPieces)];
  return s;
}

// A value of a random storage class, texts and blobs of up to ALong bytes.
void BindRandom(sqlite3_stmt* S, int AIndex, std::mt19937_64& R, size_t ALong) {
  // Texts that strain the conversion to a number: leading spaces, a sign, letters after the
  // digits, the largest 64-bit integer and the one above it, an exponent, and a hexadecimal form,
  // which a cast to INTEGER reads as 0.
  static const char* const kNumberTexts[] = {" 12abc",
                                             "-0009223372036854775808x",
                                             "9223372036854775807",
                                             "9223372036854775808",
                                             "99999999999999999999",
                                             "+5",
                                             "",
                                             "2023-05-06",
                                             "  -17.5e3",
                                             "0x10",
                                             "\xc3\xa9t\xc3\xa9 2024"};
  // Ten draws share nine cases: 8 and 9 both fall to default, so blobs come twice as often as any
  // other case.
  switch (R() % 10) {
    case 0: sqlite3_bind_null(S, AIndex); break;
    case 1: {
      // Values at the edges of the integer widths SQLite stores, 1, 2, 3, 4, 6 and 8 bytes, plus 0
      // and 1, which need no stored byte at all.
      static const int64_t kInts[] = {0,
                                      1,
                                      -1,
                                      127,
                                      -128,
                                      32767,
                                      8388607,
                                      -8388608,
                                      INT32_MAX,
                                      INT32_MIN,
                                      (int64_t{1} << 47) - 1,
                                      -(int64_t{1} << 47),
                                      INT64_MAX,
                                      INT64_MIN};
      sqlite3_bind_int64(S, AIndex, kInts[R() % std::size(kInts)]);
      break;
    }
    // The shift by 0 to 63 bits spreads the numbers over all magnitudes; without it nearly all
    // would need 8 bytes.
    case 2: sqlite3_bind_int64(S, AIndex, static_cast<int64_t>(R()) >> (R() % 64)); break;
    case 3: {
      // Holds a negative zero, a subnormal, the whole number 3.0, which a REAL column can store as
      // an integer, and two values outside the 64-bit integer range, for the casts.
      static const double kReals[] = {0.0, -0.0, 1.5, -2.25e300, 1e-310, 3.0, 9.2233720368547758e18, -1e19};
      sqlite3_bind_double(S, AIndex, kReals[R() % std::size(kReals)]);
      break;
    }
    case 4:
      sqlite3_bind_double(S, AIndex, std::ldexp(static_cast<double>(R() >> 11), static_cast<int>(R() % 80) - 60));
      break;
    case 5: {
      const std::string t = kNumberTexts[R() % std::size(kNumberTexts)];
      sqlite3_bind_text(S, AIndex, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case 6: {
      // A text with zero bytes in it.
      std::string t = RandomText(R, R() % 12);
      t.insert(t.size() / 2, 1, '\0');
      sqlite3_bind_text(S, AIndex, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case 7: {
      const std::string t = RandomText(R, R() % 4 == 0 ? R() % (ALong + 1) : R() % 20);
      sqlite3_bind_text(S, AIndex, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {
      std::string b(R() % 3 == 0 ? R() % (ALong + 1) : R() % 16, '\0');
      for (char& c : b) c = static_cast<char>(R());
      sqlite3_bind_blob(S, AIndex, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
  }
}

// Tables t (INTEGER PRIMARY KEY, every declared type) and u (a rowid
// table without one) of random rows with gaps and negative rowids, then
// columns added by ALTER TABLE with and without a default.
void MakeRandomTables(const std::string& AFile, int APageSize, int AReserved, uint64_t ASeed, int ARows) {
  std::remove(AFile.c_str());
  TSQLiteDatabase db;
  db.Open(AFile);
  // The page size and the reserved bytes must be set before the first table is created, as they
  // fix the layout of the file.
  db.ExecuteScript("PRAGMA page_size = " + std::to_string(APageSize));
  int reserved = AReserved;
  ASSERT_EQ(sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved), SQLITE_OK);
  db.ExecuteScript(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, x TEXT, b BLOB, n NUMERIC, a);"
      "CREATE TABLE u (r REAL, x VARCHAR(10), a);"
      "BEGIN");
  std::mt19937_64 rng(ASeed);
  // Three times the page size lets the longest values run over several overflow pages: up to 1536
  // bytes at 512-byte pages.
  const size_t longest = static_cast<size_t>(APageSize) * 3;
  TSQLiteStatement t(nullptr), u(nullptr);
  for (const auto& [stmt, sql] : {std::pair{&t, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)"},
                                  std::pair{&u, "INSERT INTO u (rowid, r, x, a) VALUES (?, ?, ?, ?)"}}) {
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.Handle(), sql, -1, &raw, nullptr), SQLITE_OK);
    *stmt = TSQLiteStatement(raw);
  }
  // Parameter 1 is the rowid and the rest are random. Every parameter is bound anew, because
  // sqlite3_reset keeps the old bindings.
  const auto insert = [&](sqlite3_stmt* S, int AColumns, int64_t ARowid) {
    sqlite3_reset(S);
    sqlite3_bind_int64(S, 1, ARowid);
    for (int c = 2; c <= AColumns; ++c) BindRandom(S, c, rng, longest);
    ASSERT_EQ(sqlite3_step(S), SQLITE_DONE);
  };
  // Steps of 1 to 5 average 3, so from -3 times ARows the rowids climb to about 0: 300 rows start
  // at -900.
  int64_t rowid = -static_cast<int64_t>(ARows) * 3;
  for (int k = 0; k < ARows; ++k) {
    rowid += 1 + static_cast<int64_t>(rng() % 5);
    insert(t.Handle(), 7, rowid);
    insert(u.Handle(), 4, rowid * 7);
  }
  // Rows written before the ALTER TABLE keep records that end before z and y, so the reader meets
  // records with fewer fields than the table has columns. The rows added below store the new
  // field.
  db.ExecuteScript("COMMIT; ALTER TABLE t ADD COLUMN z; ALTER TABLE u ADD COLUMN y REAL; BEGIN");
  for (int k = 0; k < ARows / 4; ++k) {
    rowid += 1 + static_cast<int64_t>(rng() % 3);
    db.Execute("INSERT INTO t (id, i, z) VALUES (?, ?, ?)", {{"", Variant(static_cast<long long>(rowid))},
                                                             {"", Variant(k)},
                                                             {"", Variant(k % 2 ? Variant("zz") : Variant(1.5))}});
    db.Execute("INSERT INTO u (rowid, x, y) VALUES (?, 'q', ?)",
               {{"", Variant(static_cast<long long>(rowid * 7 + 3))}, {"", Variant(k)}});
  }
  // Column w has a default, which no stored row contains. None of the statements below names it,
  // since a statement reading such a column is stepped by SQLite.
  db.ExecuteScript("COMMIT; ALTER TABLE t ADD COLUMN w DEFAULT 5");
}

// The range test picks entries 0, 3 and 4 by index, along with the table each reads, so the order
// matters. The substr calls cover starts of zero and below, a negative length, which takes the
// characters before the start, and reals, integers and blobs as input.
const char* const kStatements[] = {
    "SELECT id, i, r, x, b, n, a, z FROM t",
    "SELECT rowid, * FROM u",
    "SELECT x, x, b, b, r, id FROM t",
    "SELECT CAST(substr(x, 1, 4) AS INTEGER) AS y, CAST(substr(x, 6, 2) AS INTEGER), substr(x, 2), "
    "substr(x, -3, 2), substr(x, 0, 3), substr(x, 3, -2), substr(b, 2, 3), substr(b, -2), CAST(x AS INTEGER), "
    "CAST(r AS INTEGER), substr(r, 1, 5), substr(i, 2), CAST(b AS INTEGER), CAST(substr(a, 1, 3) AS INTEGER) FROM t",
    "SELECT substr(r, 2, 4), CAST(r AS INTEGER), substr(a, -2), y, CAST(y AS INTEGER) FROM u",
};

TEST(SQLitePages, RandomTablesReadAsSQLiteReadsThem) {
  // 512 and 65536 are the smallest and largest page sizes SQLite allows. Reserved bytes shorten
  // the usable part of each page: 1024 with 33 reserved leaves 991.
  const struct {
    int PageSize, Reserved, Rows;
  } kFiles[] = {{512, 0, 300}, {4096, 0, 700}, {65536, 0, 400}, {1024, 33, 300}, {4096, 8, 300}};
  uint64_t seed = 11;
  for (const auto& f : kFiles) {
    SCOPED_TRACE("page size " + std::to_string(f.PageSize) + ", reserved " + std::to_string(f.Reserved));
    const std::string file = TempFile("random");
    MakeRandomTables(file, f.PageSize, f.Reserved, ++seed, f.Rows);
    for (const char* sql : kStatements) ExpectPagesAsSQLite(file, sql);
    std::remove(file.c_str());
  }
}

// The rows of rowids AFrom to ATo, read by SQLite.
std::vector<std::vector<std::string>> RowsInRange(const std::string& AFile, const std::string& ASQL,
                                                  const std::string& ATable, int64_t AFrom, int64_t ATo) {
  // The ids query runs in step with the rows: both read the whole table without an index or an
  // order, so row n of one is row n of the other. That lets ASQL go without a rowid column.
  TSQLiteQuery ids, rows;
  for (TSQLiteQuery* q : {&ids, &rows}) {
    q->SetDatabaseName(AFile);
    q->SetReadPages(false);
  }
  ids.SetSQL("SELECT rowid FROM " + ATable);
  rows.SetSQL(ASQL);
  ids.Open();
  rows.Open();
  std::vector<std::vector<std::string>> out;
  for (; !rows.Eof(); rows.Next(), ids.Next()) {
    const int64_t id = ids.ColumnInt64(0);
    if (id >= AFrom && id <= ATo) out.push_back(RowImage(rows));
  }
  return out;
}

TEST(SQLitePages, PartReadersReadRowidRangesAsSQLite) {
  const std::string file = TempFile("ranges");
  MakeRandomTables(file, 512, 0, 5, 400);
  for (const auto& [sql, table] : {std::pair{std::string(kStatements[0]), std::string("t")},
                                   std::pair{std::string(kStatements[3]), std::string("t")},
                                   std::pair{std::string(kStatements[4]), std::string("u")}}) {
    SCOPED_TRACE(sql);
    TSQLiteQuery q;
    q.SetDatabaseName(file);
    q.SetSQL(sql);
    q.Open();
    int64_t first = 0, last = 0;
    ASSERT_TRUE(q.BeginParts(first, last));
    // The part reader is opened between BeginParts and EndParts and used after them, while q stays
    // open.
    std::unique_ptr<TSQLiteQuery> part = q.OpenPartReader();
    q.EndParts();
    std::mt19937_64 rng(3);
    // Ranges from one row to all, starting and ending anywhere: inside a
    // leaf, between leaves, before the first rowid and past the last.
    std::vector<std::pair<int64_t, int64_t>> ranges = {
        {first, last}, {INT64_MIN, INT64_MAX}, {first - 5, first}, {last, last + 9}, {last + 1, last + 50}};
    for (int k = 0; k < 40; ++k) {
      // The start falls between first - 3 and last + 3. For odd k the range spans 1 to 40 rowids,
      // for even k up to the whole span, so some ranges stay within a few leaves and others cross
      // many.
      const int64_t span = last - first + 1;
      const int64_t a = first - 3 + static_cast<int64_t>(rng() % static_cast<uint64_t>(span + 6));
      ranges.emplace_back(a, a + static_cast<int64_t>(rng() % static_cast<uint64_t>(k % 2 ? 40 : span)));
    }
    for (const auto& [a, b] : ranges) {
      SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
      std::vector<std::vector<std::string>> got;
      part->FirstInRange(a, b);
      if (!part->Eof()) {
        EXPECT_TRUE(part->ReadsPages());
      }
      for (; !part->Eof(); part->Next()) got.push_back(RowImage(*part));
      EXPECT_EQ(Difference(got, RowsInRange(file, sql, table, a, b)), "");
    }
  }
  std::remove(file.c_str());
}

// Whether the statement's rows are read from the pages, and its rows.
bool ReadsPages(const std::string& AFile, const std::string& ASQL, size_t ARows, const TSQLiteParams& AParams = {}) {
  TSQLiteQuery q;
  q.SetDatabaseName(AFile);
  q.SetSQL(ASQL);
  q.SetParams(AParams);
  q.Open();
  const bool pages = q.ReadsPages();
  EXPECT_EQ(ReadAll(q).size(), ARows) << ASQL;
  return pages;
}

TEST(SQLitePages, OtherStatementsAndFilesAreSteppedBySQLite) {
  const std::string file = TempFile("conditions");
  std::remove(file.c_str());
  {
    TSQLiteDatabase db;
    db.Open(file);
    // The rows of t go in before d and e are added, so their records hold neither. Table k has no
    // rowids, and the index on s holds all that SELECT x needs, so SQLite can walk it instead of
    // the table.
    db.ExecuteScript(
        "CREATE TABLE t (i INTEGER, x TEXT, r REAL); INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);"
        "ALTER TABLE t ADD COLUMN d DEFAULT 7; ALTER TABLE t ADD COLUMN e;"
        "CREATE TABLE k (x TEXT PRIMARY KEY, i) WITHOUT ROWID; INSERT INTO k VALUES ('a', 1), ('b', 2);"
        "CREATE TABLE s (x TEXT, i); CREATE INDEX sx ON s (x); INSERT INTO s VALUES ('b', 1), ('a', 2);"
        "CREATE VIEW v AS SELECT i, x FROM t");
  }
  const struct {
    const char* SQL;
    size_t Rows;
    bool Pages;
  } kCases[] = {
      {"SELECT i, x, r, e FROM t", 3, true},
      {"SELECT CAST(substr(x, 1, 1) AS INTEGER), x FROM t", 3, true},
      {"SELECT i, x FROM v", 3, true},
      // A column with a default, a filter, an expression, an order, a
      // limit, a parameter, an index, a table without rowids, a join, a
      // constant: SQLite's.
      {"SELECT * FROM t", 3, false},
      {"SELECT d FROM t", 3, false},
      {"SELECT i, x FROM t WHERE i > 1", 2, false},
      {"SELECT i + 1 FROM t", 3, false},
      {"SELECT upper(x) FROM t", 3, false},
      {"SELECT CAST(x AS REAL) FROM t", 3, false},
      {"SELECT substr(x, i) FROM t", 3, false},
      {"SELECT i FROM t ORDER BY x DESC", 3, false},
      {"SELECT i FROM t LIMIT 2", 2, false},
      {"SELECT x FROM s", 2, false},
      {"SELECT x, i FROM k", 2, false},
      {"SELECT t.i FROM t, s", 6, false},
      {"SELECT 1 FROM t", 3, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReadsPages(file, c.SQL, c.Rows), c.Pages) << c.SQL;
  EXPECT_FALSE(ReadsPages(file, "SELECT i, :p FROM t", 3, {{"p", Variant(4)}}));
  // An empty table is read by SQLite: there is nothing to read.
  {
    TSQLiteDatabase db;
    db.Open(file);
    db.ExecuteScript("CREATE TABLE z (i)");
  }
  EXPECT_FALSE(ReadsPages(file, "SELECT i FROM z", 0));
  // A file in write-ahead-log mode.
  {
    TSQLiteDatabase db;
    db.Open(file);
    db.ExecuteScript("PRAGMA journal_mode = WAL; INSERT INTO t (i) VALUES (9)");
    // db stays open here, since the last connection to close would write the log back into the
    // database file. Until then the new row may be in the log alone, where the file's pages do not
    // show it.
    EXPECT_FALSE(ReadsPages(file, "SELECT i, x FROM t", 4));
    db.ExecuteScript("PRAGMA journal_mode = DELETE");
  }
  // The same statement reads the pages once the journal mode is back, so the mode alone made the
  // difference above.
  EXPECT_TRUE(ReadsPages(file, "SELECT i, x FROM t", 4));
  std::remove(file.c_str());
  // A file in UTF-16.
  const std::string utf16 = TempFile("utf16");
  std::remove(utf16.c_str());
  {
    TSQLiteDatabase db;
    db.Open(utf16);
    db.ExecuteScript(
        "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('\xc3\xa9t\xc3\xa9')");
  }
  EXPECT_FALSE(ReadsPages(utf16, "SELECT x FROM t", 1));
  std::remove(utf16.c_str());
}

// A file of a table t(a INTEGER, x TEXT) at 512-byte pages, deep enough
// for interior pages, a long text over overflow pages at its end.
std::string SmallTreeFile(const std::string& AFile, uint32_t& ARoot) {
  std::remove(AFile.c_str());
  TSQLiteDatabase db;
  db.Open(AFile);
  db.ExecuteScript("PRAGMA page_size = 512; CREATE TABLE t (a INTEGER, x TEXT); BEGIN");
  // At 512 bytes a page, 2000 short rows need many leaves and so interior pages above them. The
  // 3000-byte text is inserted last, so it takes the highest rowid, 2001, and the last cell of the
  // last leaf.
  for (int k = 0; k < 2000; ++k)
    db.Execute("INSERT INTO t VALUES (?, ?)", {{"", Variant(k % 100)}, {"", Variant(std::string(k % 7, 'q'))}});
  db.Execute("INSERT INTO t VALUES (1, ?)", {{"", Variant(std::string(3000, 'L'))}});
  db.ExecuteScript("COMMIT");
  TSQLiteQuery q;
  q.SetDatabaseName(AFile);
  q.SetSQL("SELECT rootpage FROM sqlite_master WHERE name = 't'");
  q.Open();
  ARoot = static_cast<uint32_t>(q.ColumnInt64(0));
  q.Close();
  db.Close();
  return FileBytes(AFile);
}

// Big-endian, as SQLite writes its numbers. The casts to uint8_t keep bytes from 0x80 up from
// turning negative where char is signed.
uint32_t Get2(const std::string& B, size_t At) {
  return (static_cast<uint8_t>(B[At]) << 8) | static_cast<uint8_t>(B[At + 1]);
}
void Put4(std::string& B, size_t At, uint32_t V) {
  for (int k = 0; k < 4; ++k) B[At + static_cast<size_t>(k)] = static_cast<char>(V >> (24 - 8 * k));
}

// Reads the whole table from the bytes; the message it raises, or "".
std::string ReadRaises(const std::string& ABytes, uint32_t ARoot) {
  TSQLiteBytesSource source(ABytes);
  try {
    TSQLiteTableReader r(source, "planted.db");
    const TSQLiteColumnRead columns[] = {{0}, {1}, {-1}};
    TSQLiteStoredValue values[3];
    // Each row is read, not just stepped over, so that its record is decoded too. The Seek to
    // rowid 1500 then goes down the tree by key instead of from the first row.
    for (r.Seek(ARoot); !r.Eof(); r.Next()) r.Read(columns, 3, values);
    r.Seek(ARoot, 1500);
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

TEST(SQLitePages, PlantedCorruptionsRaiseNamingTheFileAndPage) {
  const std::string file = TempFile("planted");
  uint32_t root = 0;
  const std::string good = SmallTreeFile(file, root);
  ASSERT_EQ(ReadRaises(good, root), "");
  // Pages count from 1, so page 3 starts at byte 1024.
  const size_t page = 512, rootAt = (root - 1) * page;
  ASSERT_EQ(good[rootAt], 0x05) << "the root is an interior page";
  // The root's rightmost child, a page of the tree, and the last leaf.
  const uint32_t right = static_cast<uint32_t>(Get2(good, rootAt + 8)) << 16 | Get2(good, rootAt + 10);
  struct TPlant {
    const char* What;
    std::function<void(std::string&)> Plant;
  };
  // Follows the rightmost child, the four bytes at offset 8 of an interior page, until a page is
  // no longer interior (0x05). Returns the leaf's byte offset, not its page number.
  const auto lastLeaf = [&](const std::string& B) {
    uint32_t p = right;
    while (B[(p - 1) * page] == 0x05) {
      const size_t at = (p - 1) * page;
      p = static_cast<uint32_t>(Get2(B, at + 8)) << 16 | Get2(B, at + 10);
    }
    return (p - 1) * page;
  };
  // Within a page, byte 0 is the kind, bytes 3 and 4 are the cell count, and a leaf's cell
  // pointers begin at 8. With 0xff as its high byte a pointer is at least 65280, far beyond 512;
  // with 0x7f the count is at least 32512. Kind 0x0A marks an index leaf, which has no place in a
  // table's tree. Byte 28 of the file starts the header's page count.
  const std::vector<TPlant> plants = {
      {"a child past the end", [&](std::string& B) { Put4(B, rootAt + 8, 0x00ffffff); }},
      {"a cycle", [&](std::string& B) { Put4(B, rootAt + 8, root); }},
      {"a wrong page kind", [&](std::string& B) { B[(right - 1) * page] = 0x0A; }},
      {"a cell past its page", [&](std::string& B) { B[lastLeaf(B) + 8] = static_cast<char>(0xff); }},
      {"too many cells", [&](std::string& B) { B[lastLeaf(B) + 3] = static_cast<char>(0x7f); }},
      {"a record whose sizes do not add up",
       [&](std::string& B) {
         // The last leaf's first cell: payload size, rowid, header size,
         // then the first field's type, made a wider integer.
         const size_t leaf = lastLeaf(B);
         size_t at = leaf + Get2(B, leaf + 8);
         // Passes the payload size and the rowid. A varint goes on while a byte's high bit is set,
         // and the loop's test itself steps past the last byte.
         for (int varint = 0; varint < 2; ++varint)
           while (static_cast<uint8_t>(B[at++]) & 0x80) {
           }
         // Here at is on the header size, so at + 1 is the type of column a. Type 6 claims 8 bytes
         // where the small number took 1 or none, so the fields outgrow the payload.
         B[at + 1] = 6;
       }},
      {"an overflow chain past the end",
       [&](std::string& B) {
         // The long text is the last row, the last cell of the last leaf:
         // its overflow page number ends its local payload.
         const size_t leaf = lastLeaf(B);
         const uint32_t cells = Get2(B, leaf + 3);
         // Cell pointers stand in rowid order, wherever the cells themselves lie, so the last
         // 2-byte pointer leads to the long row.
         size_t at = leaf + Get2(B, leaf + 8 + 2 * (cells - 1));
         uint32_t size = 0;
         while (static_cast<uint8_t>(B[at]) & 0x80) size = (size << 7) | (B[at++] & 0x7f);
         // Seven bits come from each byte: 0x97 0x3C gives 23 * 128 + 60 = 3004, a 4-byte record
         // header and the 3000 letters; the number 1 takes no further byte.
         size = (size << 7) | static_cast<uint8_t>(B[at++]);
         while (static_cast<uint8_t>(B[at++]) & 0x80) {
         }
         // What a 512-byte page's leaf cell holds of it.
         const uint32_t least = (512 - 12) * 32 / 255 - 23, surplus = least + (size - least) % (512 - 4);
         ASSERT_GT(size, 512u - 35);
         // With size 3004, least is 39 and surplus is 39 + 2965 % 508 = 464. That is within 477,
         // so 464 bytes stay on the leaf and the overflow page number follows them.
         Put4(B, at + (surplus <= 512 - 35 ? surplus : least), 0x00fffff0);
       }},
      {"a header without pages", [&](std::string& B) { B.resize(400); }},
      {"a page count past the file", [&](std::string& B) { Put4(B, 28, 100000); }},
  };
  for (const TPlant& p : plants) {
    SCOPED_TRACE(p.What);
    std::string bad = good;
    p.Plant(bad);
    const std::string message = ReadRaises(bad, root);
    EXPECT_NE(message.find("The database file 'planted.db' is malformed (page "), std::string::npos) << message;
  }
  // Through a query too: SQLite's first row is sound, a later page is not.
  std::string bad = good;
  bad[lastLeaf(bad) + 8] = static_cast<char>(0xff);
  // The file keeps its length and header, and only the last leaf is bad, so Open still succeeds
  // and the error comes while stepping.
  WriteFile(file, bad);
  TSQLiteQuery q;
  q.SetDatabaseName(file);
  q.SetSQL("SELECT a, x FROM t");
  q.Open();
  EXPECT_TRUE(q.ReadsPages());
  try {
    while (!q.Eof()) q.Next();
    ADD_FAILURE() << "the corruption was read";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("is malformed (page "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
  q.Close();
  std::remove(file.c_str());
}

}  // namespace
