// Datasets over SQLite database files.
//
// Outside text never becomes SQL text: values reach a statement only as
// bound parameters, and a table or column name is written as a quoted
// identifier ("a""b"), so quotes, semicolons or keywords in it stay part of
// the name. A query runs one statement; text after the first statement is
// refused rather than run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "rtl/dataset.h"
#include "rtl/sqlite_pages.h"

// An identifier in double quotes with inner quotes doubled. Raises
// EDatabaseError for an empty name or one holding a zero byte.
std::string SQLiteQuoteIdentifier(const std::string& AName);

// A prepared statement, finalized when its holder goes (also when a step
// or a bind raises).
class TSQLiteStatement {
public:
  TSQLiteStatement() = default;
  explicit TSQLiteStatement(sqlite3_stmt* AStmt) : FStmt(AStmt) {}
  sqlite3_stmt* Handle() const { return FStmt.get(); }
  explicit operator bool() const { return FStmt != nullptr; }
  // Finalizes the statement now.
  void Reset() { FStmt.reset(); }

private:
  struct TFinalize {
    void operator()(sqlite3_stmt* AStmt) const;
  };
  std::unique_ptr<sqlite3_stmt, TFinalize> FStmt;
};

// One statement's parameters: by name (":name", "@name", "$name", with or
// without the prefix) or, with an empty name, by position in order.
struct TSQLiteParam {
  std::string Name;
  Variant Value;
};
using TSQLiteParams = std::vector<TSQLiteParam>;

// A connection for writing: creating tables and filling them.
class TSQLiteDatabase : public TObject {
public:
  TSQLiteDatabase() = default;
  ~TSQLiteDatabase() override { Close(); }

  // Opens (and with ACreate creates) the file; raises EDatabaseError.
  void Open(const std::string& AFileName, bool ACreate = true);
  void Close();
  bool Connected() const { return FDb != nullptr; }
  // Runs one statement with bound parameters; returns the rows changed.
  int Execute(const std::string& ASQL, const TSQLiteParams& AParams = {});
  // Runs a script of statements that take no parameters (schema set-up).
  void ExecuteScript(const std::string& AScript);
  // Inserts one row: the table and column names are quoted, the values bound.
  void InsertRow(const std::string& ATable, const std::vector<std::string>& AColumns,
                 const std::vector<Variant>& AValues);
  // A prepared INSERT for many rows, each inserted by InsertPrepared.
  TSQLiteStatement PrepareInsert(const std::string& ATable, const std::vector<std::string>& AColumns);
  void InsertPrepared(const TSQLiteStatement& AStmt, const std::vector<Variant>& AValues);
  void StartTransaction() { ExecuteScript("BEGIN"); }
  void Commit() { ExecuteScript("COMMIT"); }

  sqlite3* Handle() const { return FDb; }

private:
  sqlite3* FDb = nullptr;
};

// A read-only query on a database file. Either SQL (one SELECT statement
// with parameters) or TableName (all rows of that table, optionally only
// the columns in FieldNames, in their order).
//
// Field kinds follow the declared column types: ...INT... (INTEGER, INT,
// SMALLINT, BIGINT, UNSIGNED BIG INT, ...) Largeint, since SQLite stores
// any 64-bit integer in such a column; CHAR/TEXT/CLOB String with
// the declared length, MEMO Memo, BLOB Blob, REAL/FLOAT/DOUBLE Float,
// DECIMAL/NUMERIC/MONEY/CURRENCY Currency, BOOL Boolean, DATETIME/TIMESTAMP
// DateTime, DATE Date, TIME Time. A column without a declared type (an
// expression) takes its kind from its first value.
class TSQLiteQuery : public TDataSet {
public:
  explicit TSQLiteQuery(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TSQLiteQuery() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& SQL() const { return FSQL; }
  void SetSQL(const std::string& Value);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  const std::vector<std::string>& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::vector<std::string>& Value);
  // Kinds for named columns that override their declared types (an import
  // that found numbers or dates in TEXT columns); names ignore case.
  const std::vector<std::pair<std::string, TFieldType>>& FieldTypes() const { return FFieldTypes; }
  void SetFieldTypes(const std::vector<std::pair<std::string, TFieldType>>& Value);
  TSQLiteParams& Params() { return FParams; }
  void SetParams(const TSQLiteParams& Value);
  void ParamByName(const std::string& AName, const Variant& AValue);

  // The statement text that Open runs.
  std::string StatementText() const;
  // Rows of the result, counted by a second run of the statement.
  int32_t RecordCount() override;

  // ---- reading in parts (a load on several threads)
  // The result of this open query read as the rows of rowid ranges, each
  // range by a part reader on a connection of its own: possible when the
  // statement is a plain scan of one rowid table of a database file (its
  // rows come in rowid order: no index, sort, grouping, distinct, limit,
  // aggregate, window or subquery) in a rollback-journal mode, whose shared
  // locks keep every reader on the same content. BeginParts gives the
  // table's first and last rowid and holds a read transaction until
  // EndParts, so that the part readers opened meanwhile read what this
  // query would; false (nothing held) when the result must be read whole.
  bool BeginParts(int64_t& AFirstRowid, int64_t& ALastRowid) override;
  void EndParts() override;
  // A part reader, between BeginParts and EndParts: the same statement,
  // parameters and fields on a connection of its own that keeps a read
  // transaction until the reader closes. Raises EDatabaseError when it
  // cannot be opened so.
  std::unique_ptr<TSQLiteQuery> OpenPartReader();
  std::unique_ptr<TDataSet> OpenPart() override { return OpenPartReader(); }
  // Places a part reader on the first row whose rowid lies in [AFirst,
  // ALast]; Next and Eof walk that range's rows in rowid order.
  void FirstInRange(int64_t AFirst, int64_t ALast) override;

  // The current row's cells read straight from the statement, for readers
  // that take a whole table without staging each cell in its field (the
  // fields still get the row when one of them is read). Only valid on a
  // row (not at Eof); AColumn is the field's index.
  // The stored kind of a cell (SQLite's own codes).
  enum TColumnType : int { ctInteger = 1, ctFloat = 2, ctText = 3, ctBlob = 4, ctNull = 5 };
  // A cell, found once and then read in the form its kind asks for; valid
  // until the cursor moves. Each Column call below finds its cell again.
  // A cell is read in its stored class: Int64 or Double of a number, Text,
  // CText or Blank of a text, Blob of a blob (a null reads as 0 or the
  // empty text). Where the statement's rows are read from the file's pages
  // (see ReadsPages), other reads give 0 or the empty text.
  // On SQLite's path it is the statement's own value of the cell: one
  // look-up (and one check of the connection's state) for all that is read
  // of it, read in place (a load reads every cell of every row). The
  // connection is used from one thread at a time, so the value needs no
  // lock of its own.
  class TCell {
  public:
    TColumnType Type() const { return static_cast<TColumnType>(FStored ? FStored->Type : sqlite3_value_type(FValue)); }
    int64_t Int64() const { return FStored ? FStored->Int : sqlite3_value_int64(FValue); }
    double Double() const { return FStored ? FStored->Real : sqlite3_value_double(FValue); }
    // The text with its length in bytes (it may hold zero bytes), and a
    // zero byte after it; CText only the zero-terminated text.
    std::string_view Text() const;
    const char* CText() const {
      if (FStored) return FStored->Type == ctText || FStored->Type == ctBlob ? FStored->Data : "";
      const unsigned char* p = sqlite3_value_text(FValue);
      return p ? reinterpret_cast<const char*>(p) : "";
    }
    // A blob's bytes.
    std::string_view Blob() const;
    // A text that is empty or only blanks (what an empty cell of a file
    // imported into typed columns becomes): a number, date, time or
    // Boolean field takes it as null.
    bool Blank() const;

  private:
    friend class TSQLiteQuery;
    explicit TCell(sqlite3_value* AValue) : FValue(AValue) {}
    explicit TCell(const TSQLiteStoredValue* AStored) : FStored(AStored) {}
    sqlite3_value* FValue = nullptr;
    const TSQLiteStoredValue* FStored = nullptr;
  };
  TCell Cell(int AColumn) const {
    return FPagesOn ? TCell(&FPagesRow[static_cast<size_t>(AColumn)])
                    : TCell(sqlite3_column_value(FStmt.Handle(), AColumn));
  }
  TColumnType ColumnType(int AColumn) const { return Cell(AColumn).Type(); }
  int64_t ColumnInt64(int AColumn) const { return Cell(AColumn).Int64(); }
  double ColumnDouble(int AColumn) const { return Cell(AColumn).Double(); }
  // The text, zero-terminated, valid until the cursor moves.
  const char* ColumnText(int AColumn) const { return Cell(AColumn).CText(); }
  bool ColumnBlank(int AColumn) const { return Cell(AColumn).Blank(); }

  // ---- reading the file's pages
  // A statement that only reads columns of one rowid table of the
  // database file, whole and in rowid order, gets its rows from the
  // table's pages in the file rather than through SQLite's stepping: the
  // same cells (types, numbers to the bit, bytes), read while SQLite's own
  // read transaction on the file keeps writers out. Decided at each First
  // (and for part readers at BeginParts); any other statement, a file in
  // write-ahead-log mode or not in UTF-8, a column with a default, or a
  // parameter, is stepped by SQLite. On by default; tests turn it off to
  // compare.
  void SetReadPages(bool Value) { FReadPages = Value; }
  // Whether the rows now being read come from the file's pages.
  bool ReadsPages() const { return FPagesOn; }
  // What a read of the pages needs, fixed while the read transaction
  // lasts.
  struct TPagesPlan {
    uint32_t Root = 0;
    uint32_t PageCount = 0;
    int64_t LengthLimit = 0;
    std::vector<TSQLiteColumnRead> Columns;
  };

protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;
  void InternalFetchRow() override { LoadRow(); }

private:
  void CheckInactive() const;
  TSQLiteStatement Prepare(sqlite3* ADb) const;
  bool Step();
  void LoadRow();
  // Opens the file's pages for APlan where the file is what the plan was
  // made for (see ReadsPages); false when SQLite reads the rows.
  bool OpenPages(const std::shared_ptr<const TPagesPlan>& APlan);
  // Reads the pages from the first row whose rowid is at least AFrom;
  // false when the read has no row there.
  bool SeekPages(int64_t AFrom);
  // The pages' row read into the cells; false past the read's last row.
  bool ReadPagesRow();

  // A part reader's own set-up of its connection (see OpenPartReader).
  void OpenAsPart();
  // Where the current row is, for a message: its rowid when the statement
  // scans one table, else its position in the result.
  std::string RowText() const;
  bool RowidAt(int64_t APosition, int64_t& ARowid) const;

  std::string FDatabaseName;
  std::string FSQL;
  std::string FTableName;
  std::vector<std::string> FFieldNames;
  std::vector<std::pair<std::string, TFieldType>> FFieldTypes;
  TSQLiteParams FParams;
  sqlite3* FDb = nullptr;
  TSQLiteStatement FStmt;
  // The first row was stepped while the fields were described.
  bool FPendingFirst = false;
  bool FPendingHasRow = false;
  int32_t FRecordCount = -1;
  // Reading in parts: the scanned table and the name its rowid goes by
  // (BeginParts); a part reader's query and range bounds.
  std::string FScanTable, FScanRowid;
  bool FInParts = false;
  const TSQLiteQuery* FPartOf = nullptr;
  int64_t FRangeFrom = 0, FRangeTo = 0;
  // Reading the file's pages: the plan (a part reader's from its query's
  // BeginParts), the file read through this connection's own handle of it
  // (so SQLite's locks on the file stay its own), and the current row.
  bool FReadPages = true;
  bool FPagesOn = false;
  std::shared_ptr<const TPagesPlan> FPagesPlan, FPartsPlan;
  std::unique_ptr<TSQLitePageSource> FPagesFile;
  std::unique_ptr<TSQLiteTableReader> FPages;
  std::vector<TSQLiteStoredValue> FPagesRow;
};
