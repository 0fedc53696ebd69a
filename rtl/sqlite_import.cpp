/*
 * Recognises an SQLite database file, lists its tables and views, and scans a chosen one into a
 * description an import can adjust. Listing and scanning work on a read-only connection of their
 * own, and failed SQLite calls on it end in one function that raises EDatabaseError. The scan
 * counts the rows, takes the column types from a TSQLiteQuery, copies a preview, then passes once
 * over the text, number and date columns to fill their statistics. Those statistics give each text
 * column its first kind. Later SetKind checks a requested kind against them, and FieldTypes turns
 * the kinds into overrides for the query, so both need a scanned table.
 */
#include "rtl/sqlite_import.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>

#include "rtl/sqlite_dataset.h"

namespace {

using TSQLiteImportDb = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// ADb is null when SQLite could not even allocate a connection, so there is no message to ask it
// for. Otherwise the code and text are those of the last failed call, so no other call on the
// connection may come in between.
[[noreturn]] void ImportFailed(sqlite3* ADb, const std::string& AFile, const std::string& AWhat) {
  const int code = ADb ? sqlite3_errcode(ADb) : SQLITE_ERROR;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    throw EDatabaseError("The database \"" + AFile + "\" is locked by another program (waited " +
                         std::to_string(cSQLiteImportBusyMs / 1000) + " seconds)");
  throw EDatabaseError(AWhat + ": " + (ADb ? std::string(sqlite3_errmsg(ADb)) : std::string("cannot open")));
}

// A read-only connection that waits for a writer's lock up to the bound.
TSQLiteImportDb ImportOpen(const std::string& AFile) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a connection even when opening fails, and it must still be closed;
  // the holder takes it before the check that may throw.
  TSQLiteImportDb holder(db, sqlite3_close_v2);
  if (rc != SQLITE_OK) ImportFailed(db, AFile, "Cannot open the database \"" + AFile + "\"");
  sqlite3_busy_timeout(db, cSQLiteImportBusyMs);
  return holder;
}

TSQLiteStatement ImportPrepare(sqlite3* ADb, const std::string& AFile, const std::string& ASQL) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(ADb, ASQL.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    ImportFailed(ADb, AFile, "Cannot read the database \"" + AFile + "\"");
  return TSQLiteStatement(raw);
}

// True with a row to read, false after the last one; any other result raises, so a loop never
// takes an error for the end.
bool ImportStep(sqlite3* ADb, const std::string& AFile, sqlite3_stmt* AStmt) {
  const int rc = sqlite3_step(AStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ImportFailed(ADb, AFile, "Reading the database \"" + AFile + "\" failed");
}

// Null stays apart from the empty text, and a blob of 12 bytes shows as "(12 bytes)".
std::optional<std::string> ImportCellText(sqlite3_stmt* AStmt, int AColumn) {
  switch (sqlite3_column_type(AStmt, AColumn)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_BLOB: return std::string("(") + std::to_string(sqlite3_column_bytes(AStmt, AColumn)) + " bytes)";
    default: {
      const unsigned char* t = sqlite3_column_text(AStmt, AColumn);
      // The length is asked for after the text, as the conversion to text settles it; passing it
      // keeps zero bytes inside the value.
      return std::string(t ? reinterpret_cast<const char*>(t) : "",
                         static_cast<size_t>(sqlite3_column_bytes(AStmt, AColumn)));
    }
  }
}

// A steady clock, so only differences mean anything and a change of the system time cannot upset
// them.
uint64_t ImportClockMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// The 16 bytes compared include the literal's closing zero. A file that is shorter or does not
// open gives false.
bool IsSQLiteFile(const std::string& AFileName) {
  std::ifstream f(AFileName, std::ios::binary);
  char head[16] = {};
  f.read(head, sizeof head);
  return f.gcount() == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

std::vector<std::string> SQLiteImportTables(const std::string& AFileName) {
  TSQLiteImportDb db = ImportOpen(AFileName);
  // The escape makes the underscore literal: unescaped it matches any character, and a user's
  // table "sqlitedata" would be left out too.
  TSQLiteStatement s = ImportPrepare(db.get(), AFileName,
                                     "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND name NOT "
                                     "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  std::vector<std::string> names;
  while (ImportStep(db.get(), AFileName, s.Handle()))
    if (const unsigned char* n = sqlite3_column_text(s.Handle(), 0))
      names.emplace_back(reinterpret_cast<const char*>(n));
  return names;
}

TSQLiteImportTable SQLiteScanTable(const std::string& AFileName, const std::string& ATable,
                                   const TCSVProgress& AProgress) {
  TSQLiteImportDb db = ImportOpen(AFileName);
  // One read transaction: the count, the columns and the values agree.
  if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    ImportFailed(db.get(), AFileName, "Cannot read the database \"" + AFileName + "\"");
  TSQLiteImportTable t;
  t.FileName = AFileName;
  t.Table = ATable;
  const std::string from = " FROM " + SQLiteQuoteIdentifier(ATable);
  {
    // BEGIN alone takes no lock; stepping this first SELECT starts the read transaction.
    TSQLiteStatement count = ImportPrepare(db.get(), AFileName, "SELECT count(*)" + from);
    if (ImportStep(db.get(), AFileName, count.Handle())) t.Rows = sqlite3_column_int64(count.Handle(), 0);
  }
  // The field types the query gives the columns, as it would read them.
  {
    TSQLiteQuery q;
    q.SetDatabaseName(AFileName);
    q.SetTableName(ATable);
    q.Open();
    for (int32_t i = 0; i < q.FieldCount(); ++i) {
      TSQLiteImportColumn c;
      c.Name = q.Fields(i)->FieldName();
      c.Declared = q.Fields(i)->DataType();
      c.Text = c.Declared == dbft::String || c.Declared == dbft::Memo || c.Declared == dbft::FixedChar;
      // Numbers and dates are looked at for their display (decimals, a
      // time of day).
      c.Looked = c.Text || c.Declared == dbft::Float || c.Declared == dbft::Currency || c.Declared == dbft::DateTime ||
                 c.Declared == dbft::Date;
      t.Columns.push_back(std::move(c));
    }
  }
  {
    TSQLiteStatement first =
        ImportPrepare(db.get(), AFileName, "SELECT *" + from + " LIMIT " + std::to_string(cCSVPreviewRows));
    while (ImportStep(db.get(), AFileName, first.Handle())) {
      t.Preview.emplace_back();
      for (int i = 0; i < sqlite3_column_count(first.Handle()); ++i)
        t.Preview.back().push_back(ImportCellText(first.Handle(), i));
    }
  }
  std::string columns;
  // Maps a position in the narrowed SELECT to its index in Columns: with Id INTEGER, Name TEXT and
  // Born DATE it holds 1 and 2, so result column 1 feeds Columns[2].
  std::vector<size_t> text;
  for (size_t i = 0; i < t.Columns.size(); ++i)
    if (t.Columns[i].Looked) {
      columns += (columns.empty() ? "" : ", ") + SQLiteQuoteIdentifier(t.Columns[i].Name);
      text.push_back(i);
    }
  // With no column to look at, the SELECT would have an empty column list and fail to prepare.
  if (!text.empty()) {
    TSQLiteStatement all = ImportPrepare(db.get(), AFileName, "SELECT " + columns + from);
    int64_t row = 0;
    uint64_t last = ImportClockMs();
    while (ImportStep(db.get(), AFileName, all.Handle())) {
      ++row;
      for (size_t k = 0; k < text.size(); ++k) {
        TImportColumnStats& st = t.Columns[text[k]].Stats;
        const int col = static_cast<int>(k);
        // The type is read before the text, since the conversion to text may change what SQLite
        // reports.
        const int type = sqlite3_column_type(all.Handle(), col);
        if (type == SQLITE_NULL) {
          st.AddNull();
        } else if (type == SQLITE_BLOB) {
          st.Add("(bytes)", row, nullptr);
        } else {
          const unsigned char* v = sqlite3_column_text(all.Handle(), col);
          st.Add(std::string_view(reinterpret_cast<const char*>(v),
                                  static_cast<size_t>(sqlite3_column_bytes(all.Handle(), col))),
                 row, nullptr);
        }
      }
      // The clock is read only at every 4096th row, and reports are at least 50 ms apart; a
      // shorter table reports nothing.
      if ((row & 4095) == 0 && AProgress && ImportClockMs() - last >= 50) {
        last = ImportClockMs();
        if (!AProgress(row, t.Rows)) throw EAbort("The reading was cancelled");
      }
    }
  }
  // Number and date columns were looked at only for display, so their Kind stays ikText.
  for (TSQLiteImportColumn& c : t.Columns)
    if (c.Text) {
      const TImportKind k = c.Stats.Detected();
      c.Kind = k == ikLocalDate ? ikText : k;
    }
  // When a step above throws, closing the connection ends the transaction instead.
  sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  return t;
}

// Kind changes only after every check has passed, so a refusal leaves the column as it was; on
// success AWhy is empty.
bool TSQLiteImportTable::SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy) {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(Columns.size())) {
    AWhy = "No such column";
    return false;
  }
  TSQLiteImportColumn& c = Columns[static_cast<size_t>(AIndex)];
  if (!c.Text) {
    AWhy = "The column \"" + c.Name + "\" keeps the type the database declares";
    return false;
  }
  AWhy = AKind == ikLocalDate ? "The short date pattern is not read from a database"
                              : c.Stats.Misfit(AKind, AIndex + 1, c.Name, "Row");
  if (!AWhy.empty()) return false;
  c.Kind = AKind;
  return true;
}

// A text column left as text is omitted and keeps its declared type in the query; the result may
// be empty.
std::vector<std::pair<std::string, TFieldType>> TSQLiteImportTable::FieldTypes() const {
  std::vector<std::pair<std::string, TFieldType>> types;
  for (const TSQLiteImportColumn& c : Columns)
    if (c.Text && c.Kind != ikText) types.emplace_back(c.Name, ImportKindFieldType(c.Kind));
  return types;
}
