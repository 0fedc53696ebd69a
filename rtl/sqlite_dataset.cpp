#include "rtl/sqlite_dataset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "rtl/locale_compare.h"

namespace {

[[noreturn]] void RaiseSQLite(sqlite3* ADb, const std::string& AWhat) {
  std::string msg = AWhat;
  if (ADb) msg += ": " + std::string(sqlite3_errmsg(ADb));
  throw EDatabaseError(msg);
}

bool OnlySpaceOrSeparators(const char* P) {
  // What may follow the one statement: blanks, semicolons and comments.
  while (*P) {
    if (std::isspace(static_cast<unsigned char>(*P)) || *P == ';') {
      ++P;
    } else if (P[0] == '-' && P[1] == '-') {
      while (*P && *P != '\n') ++P;
    } else if (P[0] == '/' && P[1] == '*') {
      const char* e = std::strstr(P + 2, "*/");
      if (!e) return true;  // an unterminated comment runs to the end
      P = e + 2;
    } else {
      return false;
    }
  }
  return true;
}

void BindValue(sqlite3* ADb, sqlite3_stmt* AStmt, int AIndex, const Variant& V) {
  int rc;
  TVarType t = V.VType();
  if (V.IsEmptyOrNull()) {
    rc = sqlite3_bind_null(AStmt, AIndex);
  } else if (t == varBoolean) {
    rc = sqlite3_bind_int(AStmt, AIndex, V.AsBoolean() ? 1 : 0);
  } else if (t == varDate) {
    std::string s = DateTimeToISOStr(V.AsDateTime());
    rc = sqlite3_bind_text(AStmt, AIndex, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  } else if (VarTypeIsOrdinal(t)) {
    rc = sqlite3_bind_int64(AStmt, AIndex, V.AsInt64());
  } else if (VarTypeIsFloat(t)) {
    rc = sqlite3_bind_double(AStmt, AIndex, V.AsDouble());
  } else {
    std::string s = V.AsString();
    rc = sqlite3_bind_text(AStmt, AIndex, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) RaiseSQLite(ADb, "Cannot bind parameter " + std::to_string(AIndex));
}

void BindParams(sqlite3* ADb, sqlite3_stmt* AStmt, const TSQLiteParams& AParams) {
  int pos = 0;
  for (const TSQLiteParam& p : AParams) {
    int index;
    if (p.Name.empty()) {
      index = ++pos;
    } else {
      index = 0;
      if (p.Name[0] == ':' || p.Name[0] == '@' || p.Name[0] == '$')
        index = sqlite3_bind_parameter_index(AStmt, p.Name.c_str());
      else
        for (const char* prefix : {":", "@", "$"}) {
          index = sqlite3_bind_parameter_index(AStmt, (prefix + p.Name).c_str());
          if (index > 0) break;
        }
      if (index <= 0) throw EDatabaseError("Parameter '" + p.Name + "' not found");
    }
    if (index > sqlite3_bind_parameter_count(AStmt))
      throw EDatabaseError("More parameters given than the statement has");
    BindValue(ADb, AStmt, index, p.Value);
  }
}

// One statement, prepared; text after it is refused.
TSQLiteStatement PrepareOne(sqlite3* ADb, const std::string& ASQL) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(ADb, ASQL.c_str(), static_cast<int>(ASQL.size()) + 1, &raw, &tail);
  TSQLiteStatement stmt(raw);
  if (rc != SQLITE_OK) RaiseSQLite(ADb, "Cannot prepare statement");
  if (!stmt) throw EDatabaseError("The statement text is empty");
  if (tail && !OnlySpaceOrSeparators(tail)) throw EDatabaseError("Only one statement may be run at a time");
  return stmt;
}

std::string UpperText(const char* S) {
  std::string r = S ? S : "";
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool Has(const std::string& S, const char* Part) { return S.find(Part) != std::string::npos; }

// Length in "VARCHAR(40)"; 0 when none.
int32_t DeclaredLength(const std::string& ADecl) {
  size_t p = ADecl.find('(');
  if (p == std::string::npos) return 0;
  int32_t n = 0;
  for (size_t i = p + 1; i < ADecl.size() && std::isdigit(static_cast<unsigned char>(ADecl[i])); ++i) {
    n = n * 10 + (ADecl[i] - '0');
    if (n > 1000000000) return 0;
  }
  return n;
}

TFieldType KindOfDeclared(const std::string& D) {
  if (Has(D, "BOOL")) return dbft::Boolean;
  if (Has(D, "DATETIME") || Has(D, "TIMESTAMP")) return dbft::DateTime;
  if (Has(D, "DATE")) return dbft::Date;
  if (Has(D, "TIME")) return dbft::Time;
  // Any type naming INT gives the column SQLite's integer affinity: it may
  // hold any 64-bit integer, whatever width the name suggests.
  if (Has(D, "INT")) return dbft::Largeint;
  if (Has(D, "MEMO")) return dbft::Memo;
  if (Has(D, "CHAR") || Has(D, "TEXT") || Has(D, "CLOB") || Has(D, "STRING")) return dbft::String;
  if (Has(D, "BLOB") || Has(D, "BINARY")) return dbft::Blob;
  if (Has(D, "REAL") || Has(D, "FLOA") || Has(D, "DOUB")) return dbft::Float;
  if (Has(D, "DEC") || Has(D, "NUMERIC") || Has(D, "MONEY") || Has(D, "CURRENCY")) return dbft::Currency;
  return dbft::Float;
}

TFieldType KindOfValue(int AColumnType) {
  switch (AColumnType) {
    case SQLITE_INTEGER: return dbft::Largeint;
    case SQLITE_FLOAT: return dbft::Float;
    case SQLITE_BLOB: return dbft::Blob;
    default: return dbft::String;
  }
}

// Opens the file with the sqlite3_open_v2 flags; raises EDatabaseError
// naming the file (and SQLite's reason when it gives one).
sqlite3* OpenDatabaseFile(const std::string& FileName, int Flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(FileName.c_str(), &db, Flags, nullptr) != SQLITE_OK) {
    std::string msg = "Cannot open database '" + FileName + "'";
    if (db) {
      msg += ": " + std::string(sqlite3_errmsg(db));
      sqlite3_close(db);
    }
    throw EDatabaseError(msg);
  }
  return db;
}

// The lines of a statement's query plan.
std::vector<std::string> PlanOf(sqlite3* ADb, const std::string& ASQL) {
  TSQLiteStatement s = PrepareOne(ADb, "EXPLAIN QUERY PLAN " + ASQL);
  std::vector<std::string> plan;
  while (sqlite3_step(s.Handle()) == SQLITE_ROW) {
    const unsigned char* d = sqlite3_column_text(s.Handle(), 3);
    plan.emplace_back(d ? reinterpret_cast<const char*>(d) : "");
  }
  return plan;
}

// What a plain scan of one table may run: reading the table's rows in
// order, computing each row's columns and filtering them. Anything else
// (a sort, an index, grouping, distinct, a limit, an aggregate, a window,
// a subquery, a virtual table) changes which rows come or their order.
bool PlainScanOpcode(const std::string& AOp) {
  static const char* const kAllowed[] = {
      "Init",    "Transaction", "TableLock",   "Goto",       "Halt",      "OpenRead",     "Rewind",      "Next",
      "Column",  "Rowid",       "Function",    "PureFunc",   "Cast",      "RealAffinity", "Affinity",    "Integer",
      "Int64",   "Real",        "String8",     "String",     "Null",      "Blob",         "Variable",    "Copy",
      "SCopy",   "IntCopy",     "Move",        "ResultRow",  "Eq",        "Ne",           "Lt",          "Le",
      "Gt",      "Ge",          "ElseEq",      "IsNull",     "NotNull",   "If",           "IfNot",       "IsTrue",
      "Not",     "And",         "Or",          "BitAnd",     "BitOr",     "BitNot",       "ShiftLeft",   "ShiftRight",
      "Add",     "Subtract",    "Multiply",    "Divide",     "Remainder", "Concat",       "Once",        "Noop",
      "Explain", "Trace",       "ColumnsUsed", "ZeroOrNull", "CollSeq",   "Jump",         "Permutation", "Compare",
      "IsType",  "IfNullRow"};
  for (const char* a : kAllowed)
    if (AOp == a) return true;
  return false;
}

// The table a statement scans whole in rowid order, on ADb (a connection
// of its own: an authorizer set on a connection expires its statements).
bool ScannedTable(sqlite3* ADb, const std::string& ASQL, std::string& ATable) {
  struct TReads {
    std::vector<std::pair<std::string, std::string>> Tables;  // (database, table)
  } reads;
  auto onRead = [](void* AReads, int AAction, const char* AName, const char*, const char* ADatabase,
                   const char*) -> int {
    auto* r = static_cast<TReads*>(AReads);
    if (AAction == SQLITE_READ && AName) {
      const std::pair<std::string, std::string> t{ADatabase ? ADatabase : "", AName};
      if (std::find(r->Tables.begin(), r->Tables.end(), t) == r->Tables.end()) r->Tables.push_back(t);
    }
    return SQLITE_OK;
  };
  sqlite3_set_authorizer(ADb, onRead, &reads);
  std::vector<std::string> plan, ops;
  try {
    plan = PlanOf(ADb, ASQL);
    TSQLiteStatement e = PrepareOne(ADb, "EXPLAIN " + ASQL);
    while (sqlite3_step(e.Handle()) == SQLITE_ROW) {
      const unsigned char* o = sqlite3_column_text(e.Handle(), 1);
      ops.emplace_back(o ? reinterpret_cast<const char*>(o) : "");
    }
  } catch (const EDatabaseError&) {
    sqlite3_set_authorizer(ADb, nullptr, nullptr);
    return false;
  }
  sqlite3_set_authorizer(ADb, nullptr, nullptr);
  if (reads.Tables.size() != 1 || reads.Tables[0].first != "main" || plan.size() != 1 ||
      plan[0].rfind("SCAN ", 0) != 0 || plan[0].find("INDEX") != std::string::npos ||
      std::count(ops.begin(), ops.end(), "OpenRead") != 1)
    return false;
  for (const std::string& o : ops)
    if (!PlainScanOpcode(o)) return false;
  ATable = reads.Tables[0].second;
  return true;
}

// One text result of a statement without parameters; empty when none.
std::string TextOf(sqlite3* ADb, const std::string& ASQL) {
  TSQLiteStatement s = PrepareOne(ADb, ASQL);
  std::string r;
  if (sqlite3_step(s.Handle()) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(s.Handle(), 0)) r = reinterpret_cast<const char*>(t);
  return r;
}

// The table a statement scans whole in rowid order, and a name its rowid
// goes by that no column of the table takes; false for any other statement.
bool ScanOf(sqlite3* ALook, const std::string& ASQL, std::string& ATable, std::string& ARowid) {
  if (!ScannedTable(ALook, ASQL, ATable)) return false;
  std::vector<std::string> columns;
  TSQLiteStatement info = PrepareOne(ALook, "PRAGMA main.table_xinfo(" + SQLiteQuoteIdentifier(ATable) + ")");
  while (sqlite3_step(info.Handle()) == SQLITE_ROW)
    if (const unsigned char* n = sqlite3_column_text(info.Handle(), 1))
      columns.push_back(UpperText(reinterpret_cast<const char*>(n)));
  ARowid.clear();
  for (const char* name : {"ROWID", "_ROWID_", "OID"})
    if (ARowid.empty() && std::find(columns.begin(), columns.end(), name) == columns.end()) ARowid = name;
  return !ARowid.empty();
}

// The bounds of a range view, read by the view.
void RangeBound(sqlite3_context* AContext, int, sqlite3_value**) {
  sqlite3_result_int64(AContext, *static_cast<const int64_t*>(sqlite3_user_data(AContext)));
}

// The rowid of the row a range view gave last, where its rows note it.
struct TNotedRowid {
  int64_t Rowid = 0;
  bool Noted = false;
};

void NoteRowid(sqlite3_context* AContext, int, sqlite3_value** AArgs) {
  auto* n = static_cast<TNotedRowid*>(sqlite3_user_data(AContext));
  n->Rowid = sqlite3_value_int64(AArgs[0]);
  n->Noted = true;
  sqlite3_result_int(AContext, 1);
}

// Makes ATable, for the statements of ADb, a view of the table's rows whose
// rowid (named ARowid) lies from *AFrom to *ATo: a view in the temporary
// schema hides the table from a statement's unqualified name of it. With
// ANoted, each row the view gives notes its rowid there first.
void CreateRangeView(sqlite3* ADb, const std::string& ATable, const std::string& ARowid, const int64_t* AFrom,
                     const int64_t* ATo, TNotedRowid* ANoted) {
  for (const auto& [name, bound] : {std::pair{"pivora_range_from", AFrom}, std::pair{"pivora_range_to", ATo}})
    if (sqlite3_create_function_v2(ADb, name, 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, const_cast<int64_t*>(bound),
                                   RangeBound, nullptr, nullptr, nullptr) != SQLITE_OK)
      RaiseSQLite(ADb, "Cannot read in parts");
  // Not deterministic: called for every row, never folded.
  if (ANoted && sqlite3_create_function_v2(ADb, "pivora_note_rowid", 1, SQLITE_UTF8, ANoted, NoteRowid, nullptr,
                                           nullptr, nullptr) != SQLITE_OK)
    RaiseSQLite(ADb, "Cannot read in parts");
  const std::string table = SQLiteQuoteIdentifier(ATable);
  const std::string view = "CREATE TEMP VIEW " + table + " AS SELECT * FROM main." + table + " WHERE " + ARowid +
                           " >= pivora_range_from() AND " + ARowid + " <= pivora_range_to()" +
                           (ANoted ? " AND pivora_note_rowid(" + ARowid + ")" : "");
  if (sqlite3_exec(ADb, view.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSQLite(ADb, "Cannot read in parts");
}

// Whether the statement, on a connection with its range view, seeks its
// range of the table by rowid and reads no rowid of the view, which has
// none to give (its rowid reads null).
bool SeeksTheRangeView(sqlite3* ADb, const std::string& ASQL) {
  bool viewRowid = false;
  auto onRead = [](void* ASeen, int AAction, const char*, const char* AColumn, const char* ADatabase,
                   const char*) -> int {
    if (AAction == SQLITE_READ && AColumn && ADatabase && std::strcmp(ADatabase, "temp") == 0 &&
        std::strcmp(AColumn, "ROWID") == 0)
      *static_cast<bool*>(ASeen) = true;
    return SQLITE_OK;
  };
  sqlite3_set_authorizer(ADb, onRead, &viewRowid);
  std::vector<std::string> plan;
  try {
    plan = PlanOf(ADb, ASQL);
  } catch (...) {
    sqlite3_set_authorizer(ADb, nullptr, nullptr);
    throw;
  }
  sqlite3_set_authorizer(ADb, nullptr, nullptr);
  return !viewRowid && plan.size() == 1 && plan[0].rfind("SEARCH ", 0) == 0 &&
         plan[0].find("INTEGER PRIMARY KEY") != std::string::npos;
}

// Kinds whose field takes a text that is empty or only blanks as null:
// numbers, dates and times, Booleans.
bool BlankIsNull(TFieldType AKind) {
  switch (AKind) {
    case dbft::Smallint:
    case dbft::Integer:
    case dbft::Word:
    case dbft::AutoInc:
    case dbft::Largeint:
    case dbft::Float:
    case dbft::Currency:
    case dbft::BCD:
    case dbft::FMTBcd:
    case dbft::Boolean:
    case dbft::Date:
    case dbft::Time:
    case dbft::DateTime:
    case dbft::TimeStamp: return true;
    default: return false;
  }
}

}  // namespace

void TSQLiteStatement::TFinalize::operator()(sqlite3_stmt* AStmt) const { sqlite3_finalize(AStmt); }

std::string SQLiteQuoteIdentifier(const std::string& AName) {
  if (AName.empty()) throw EDatabaseError("An empty name cannot be used as an identifier");
  if (AName.find('\0') != std::string::npos)
    throw EDatabaseError("A name with a zero byte cannot be used as an identifier");
  std::string r = "\"";
  for (char c : AName) {
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

// ------------------------------------------------------------- database

void TSQLiteDatabase::Open(const std::string& AFileName, bool ACreate) {
  Close();
  int flags = SQLITE_OPEN_READWRITE | (ACreate ? SQLITE_OPEN_CREATE : 0);
  FDb = OpenDatabaseFile(AFileName, flags);
}

void TSQLiteDatabase::Close() {
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
}

int TSQLiteDatabase::Execute(const std::string& ASQL, const TSQLiteParams& AParams) {
  if (!FDb) throw EDatabaseError("Database is not connected");
  TSQLiteStatement stmt = PrepareOne(FDb, ASQL);
  BindParams(FDb, stmt.Handle(), AParams);
  int rc;
  while ((rc = sqlite3_step(stmt.Handle())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) RaiseSQLite(FDb, "Statement failed");
  stmt.Reset();
  return sqlite3_changes(FDb);
}

void TSQLiteDatabase::ExecuteScript(const std::string& AScript) {
  if (!FDb) throw EDatabaseError("Database is not connected");
  char* err = nullptr;
  if (sqlite3_exec(FDb, AScript.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw EDatabaseError("Script failed: " + msg);
  }
}

TSQLiteStatement TSQLiteDatabase::PrepareInsert(const std::string& ATable, const std::vector<std::string>& AColumns) {
  if (!FDb) throw EDatabaseError("Database is not connected");
  std::string sql = "INSERT INTO " + SQLiteQuoteIdentifier(ATable) + " (";
  std::string values;
  for (size_t i = 0; i < AColumns.size(); ++i) {
    if (i) {
      sql += ", ";
      values += ", ";
    }
    sql += SQLiteQuoteIdentifier(AColumns[i]);
    values += "?";
  }
  sql += ") VALUES (" + values + ")";
  return PrepareOne(FDb, sql);
}

void TSQLiteDatabase::InsertPrepared(const TSQLiteStatement& AStatement, const std::vector<Variant>& AValues) {
  sqlite3_stmt* AStmt = AStatement.Handle();
  sqlite3_reset(AStmt);
  if (static_cast<int>(AValues.size()) != sqlite3_bind_parameter_count(AStmt))
    throw EDatabaseError("Row has " + std::to_string(AValues.size()) + " values for " +
                         std::to_string(sqlite3_bind_parameter_count(AStmt)) + " columns");
  for (size_t i = 0; i < AValues.size(); ++i) BindValue(FDb, AStmt, static_cast<int>(i) + 1, AValues[i]);
  if (sqlite3_step(AStmt) != SQLITE_DONE) RaiseSQLite(FDb, "Insert failed");
}

void TSQLiteDatabase::InsertRow(const std::string& ATable, const std::vector<std::string>& AColumns,
                                const std::vector<Variant>& AValues) {
  InsertPrepared(PrepareInsert(ATable, AColumns), AValues);
}

// ---------------------------------------------------------------- query

TSQLiteQuery::~TSQLiteQuery() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
    }
  }
  InternalClose();
}

void TSQLiteQuery::CheckInactive() const {
  if (Active()) throw EDatabaseError("Cannot change the query of an open dataset");
}

void TSQLiteQuery::SetDatabaseName(const std::string& Value) {
  CheckInactive();
  FDatabaseName = Value;
}
void TSQLiteQuery::SetSQL(const std::string& Value) {
  CheckInactive();
  FSQL = Value;
}
void TSQLiteQuery::SetTableName(const std::string& Value) {
  CheckInactive();
  FTableName = Value;
}
void TSQLiteQuery::SetFieldNames(const std::vector<std::string>& Value) {
  CheckInactive();
  FFieldNames = Value;
}
void TSQLiteQuery::SetFieldTypes(const std::vector<std::pair<std::string, TFieldType>>& Value) {
  CheckInactive();
  FFieldTypes = Value;
}
void TSQLiteQuery::SetParams(const TSQLiteParams& Value) {
  CheckInactive();
  FParams = Value;
}
void TSQLiteQuery::ParamByName(const std::string& AName, const Variant& AValue) {
  CheckInactive();
  for (TSQLiteParam& p : FParams)
    if (SameText(p.Name, AName)) {
      p.Value = AValue;
      return;
    }
  FParams.push_back({AName, AValue});
}

std::string TSQLiteQuery::StatementText() const {
  if (!FSQL.empty()) return FSQL;
  if (FTableName.empty()) throw EDatabaseError("Neither SQL nor a table name is set");
  std::string cols;
  for (const std::string& n : FFieldNames) cols += (cols.empty() ? "" : ", ") + SQLiteQuoteIdentifier(n);
  return "SELECT " + (cols.empty() ? std::string("*") : cols) + " FROM " + SQLiteQuoteIdentifier(FTableName);
}

TSQLiteStatement TSQLiteQuery::Prepare(sqlite3* ADb) const {
  TSQLiteStatement stmt = PrepareOne(ADb, StatementText());
  if (!sqlite3_stmt_readonly(stmt.Handle())) throw EDatabaseError("A query dataset only runs statements that read");
  if (sqlite3_column_count(stmt.Handle()) == 0) throw EDatabaseError("The statement returns no columns");
  BindParams(ADb, stmt.Handle(), FParams);
  return stmt;
}

void TSQLiteQuery::InternalOpen() {
  if (FDatabaseName.empty()) throw EDatabaseError("No database file is set");
  if (FPartOf) {
    OpenAsPart();
    return;
  }
  std::string text = StatementText();  // raises before the file is touched
  // The connection is the query's own and used from one thread at a time:
  // SQLite's per-call locking only costs time.
  FDb = OpenDatabaseFile(FDatabaseName, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  FStmt = Prepare(FDb);
  FRecordCount = -1;
  int n = sqlite3_column_count(FStmt.Handle());
  bool needPeek = false;
  for (int i = 0; i < n; ++i)
    if (!sqlite3_column_decltype(FStmt.Handle(), i)) needPeek = true;
  if (needPeek) {
    FPendingFirst = true;
    FPendingHasRow = Step();
  }
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(FStmt.Handle(), i);
    const char* decl = sqlite3_column_decltype(FStmt.Handle(), i);
    std::string d = UpperText(decl);
    TFieldType kind =
        decl ? KindOfDeclared(d) : KindOfValue(FPendingHasRow ? sqlite3_column_type(FStmt.Handle(), i) : SQLITE_NULL);
    for (const auto& [column, type] : FFieldTypes)
      if (name && SameText(column, name)) kind = type;
    int32_t size = (kind == dbft::String) ? DeclaredLength(d) : 0;
    AddField(kind, name ? name : "", size);
  }
}

void TSQLiteQuery::InternalClose() {
  SetRowPending(false);
  FInParts = false;
  FStmt.Reset();
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
  FPendingFirst = false;
  FPendingHasRow = false;
  FRecordCount = -1;
}

bool TSQLiteQuery::Step() {
  int rc = sqlite3_step(FStmt.Handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  RaiseSQLite(FDb, "Reading rows failed");
}

void TSQLiteQuery::LoadRow() {
  int n = FieldCount();
  for (int i = 0; i < n; ++i) {
    TField* f = Fields(i);
    try {
      const TCell cell = Cell(i);
      switch (cell.Type()) {
        case ctNull: f->SetNull(); break;
        case ctInteger: f->SetAsInt64(cell.Int64()); break;
        case ctFloat: f->SetAsDouble(cell.Double()); break;
        case ctBlob: {
          const void* p = sqlite3_value_blob(cell.FValue);
          const int len = sqlite3_value_bytes(cell.FValue);
          f->SetAsText(std::string_view(static_cast<const char*>(p), p ? len : 0));
          break;
        }
        default: {
          if (BlankIsNull(f->DataType()) && cell.Blank()) {
            f->SetNull();
            break;
          }
          f->SetAsText(cell.Text());
        }
      }
    } catch (const EDatabaseError& e) {
      // The field names the value and itself; the row is told here.
      throw EDatabaseError(std::string(e.what()) + " " + RowText());
    }
  }
}

std::string TSQLiteQuery::RowText() const {
  const int64_t position = RecNo();
  int64_t rowid = 0;
  if (RowidAt(position, rowid)) return "in the row with rowid " + std::to_string(rowid);
  // A part reader counts its position in its range only.
  if (FPartOf) return "in a row with rowid from " + std::to_string(FRangeFrom) + " to " + std::to_string(FRangeTo);
  return "in row " + std::to_string(position) + " of the result";
}

// The rowid of the APosition-th row (from 1) of the statement, or of a part
// reader's range, read again on a connection of its own through a view of
// the table whose rows note their rowid; false when the statement is no
// plain scan of one table.
bool TSQLiteQuery::RowidAt(int64_t APosition, int64_t& ARowid) const {
  if (APosition < 1) return false;
  try {
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(
        OpenDatabaseFile(FDatabaseName, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX), sqlite3_close_v2);
    const std::string sql = StatementText();
    std::string table = FScanTable, rowid = FScanRowid;
    if (!FPartOf && !ScanOf(db.get(), sql, table, rowid)) return false;
    const int64_t from = FPartOf ? FRangeFrom : INT64_MIN, to = FPartOf ? FRangeTo : INT64_MAX;
    TNotedRowid noted;
    CreateRangeView(db.get(), table, rowid, &from, &to, &noted);
    if (!SeeksTheRangeView(db.get(), sql)) return false;
    TSQLiteStatement stmt = Prepare(db.get());
    for (int64_t i = 0; i < APosition; ++i) {
      noted.Noted = false;
      if (sqlite3_step(stmt.Handle()) != SQLITE_ROW) return false;
    }
    if (!noted.Noted) return false;
    ARowid = noted.Rowid;
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

bool TSQLiteQuery::InternalFirst() {
  bool has;
  if (FPendingFirst) {
    FPendingFirst = false;
    has = FPendingHasRow;
  } else {
    SetRowPending(false);
    sqlite3_reset(FStmt.Handle());
    has = Step();
  }
  // Every row, the first too, reaches the fields when one of them is first
  // read (a reader taking the cells from the statement skips staging them):
  // a cell its field cannot take raises out of the reading, not out of
  // opening the query.
  SetRowPending(has);
  return has;
}

bool TSQLiteQuery::InternalNext() {
  SetRowPending(false);
  if (!Step()) return false;
  SetRowPending(true);
  return true;
}

static_assert(TSQLiteQuery::ctInteger == SQLITE_INTEGER && TSQLiteQuery::ctFloat == SQLITE_FLOAT &&
                  TSQLiteQuery::ctText == SQLITE_TEXT && TSQLiteQuery::ctBlob == SQLITE_BLOB &&
                  TSQLiteQuery::ctNull == SQLITE_NULL,
              "column kinds differ from SQLite's codes");

std::string_view TSQLiteQuery::TCell::Text() const {
  // The length is asked after the text: it is then the text's own.
  const unsigned char* p = sqlite3_value_text(FValue);
  if (!p) return {"", 0};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(FValue))};
}
bool TSQLiteQuery::TCell::Blank() const {
  if (Type() != ctText) return false;
  for (const char c : Text())
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  return true;
}

int32_t TSQLiteQuery::RecordCount() {
  if (!Active()) return -1;
  if (FRecordCount >= 0) return FRecordCount;
  TSQLiteStatement stmt = Prepare(FDb);
  int64_t n = 0;
  int rc;
  while ((rc = sqlite3_step(stmt.Handle())) == SQLITE_ROW) ++n;
  stmt.Reset();
  if (rc != SQLITE_DONE) RaiseSQLite(FDb, "Counting rows failed");
  FRecordCount = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return FRecordCount;
}

// ------------------------------------------------------ reading in parts

bool TSQLiteQuery::BeginParts(int64_t& AFirstRowid, int64_t& ALastRowid) {
  if (!Active() || !FDb || FPartOf || FInParts) return false;
  const char* file = sqlite3_db_filename(FDb, "main");
  if (!file || !*file) return false;
  std::string table, rowid;
  try {
    // The statement is looked at on a connection of its own.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> look(OpenDatabaseFile(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX),
                                                     sqlite3_close_v2);
    if (!ScanOf(look.get(), StatementText(), table, rowid)) return false;
    // A write-ahead log lets a writer commit between the readers' starts.
    if (UpperText(TextOf(FDb, "PRAGMA main.journal_mode").c_str()) == "WAL") return false;
  } catch (const EDatabaseError&) {
    return false;
  }
  if (sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  FInParts = true;
  bool found = false;
  try {
    // Each bound in a query of its own: a seek to either end of the
    // table, where both in one query would scan all of it.
    const std::string from = " FROM main." + SQLiteQuoteIdentifier(table) + ")";
    TSQLiteStatement span =
        PrepareOne(FDb, "SELECT (SELECT min(" + rowid + ")" + from + ", (SELECT max(" + rowid + ")" + from);
    found = sqlite3_step(span.Handle()) == SQLITE_ROW && sqlite3_column_type(span.Handle(), 0) == SQLITE_INTEGER;
    if (found) {
      AFirstRowid = sqlite3_column_int64(span.Handle(), 0);
      ALastRowid = sqlite3_column_int64(span.Handle(), 1);
    }
  } catch (const EDatabaseError&) {
    found = false;
  }
  if (!found) {
    EndParts();
    return false;
  }
  FScanTable = table;
  FScanRowid = rowid;
  return true;
}

void TSQLiteQuery::EndParts() {
  if (!FInParts) return;
  FInParts = false;
  if (FDb) sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
}

std::unique_ptr<TSQLiteQuery> TSQLiteQuery::OpenPartReader() {
  if (!FInParts) throw EDatabaseError("The query is not being read in parts");
  auto part = std::make_unique<TSQLiteQuery>();
  part->FDatabaseName = sqlite3_db_filename(FDb, "main");
  part->FSQL = StatementText();
  part->FParams = FParams;
  part->FScanTable = FScanTable;
  part->FScanRowid = FScanRowid;
  part->FPartOf = this;
  part->Open();
  return part;
}

void TSQLiteQuery::OpenAsPart() {
  FDb = OpenDatabaseFile(FDatabaseName, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  // A part reads its range once, front to back: a small page cache does
  // (256 KB), so that many readers together hold little.
  sqlite3_exec(FDb, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  CreateRangeView(FDb, FScanTable, FScanRowid, &FRangeFrom, &FRangeTo, nullptr);
  const bool seeks = SeeksTheRangeView(FDb, StatementText());
  FStmt = Prepare(FDb);
  if (!seeks || sqlite3_column_count(FStmt.Handle()) != FPartOf->FieldCount())
    throw EDatabaseError("Cannot read in parts");
  // The fields of the query read in parts, whatever the first rows here.
  for (int32_t i = 0; i < FPartOf->FieldCount(); ++i) {
    const TField* f = FPartOf->Fields(i);
    AddField(f->DataType(), f->FieldName(), f->Size());
  }
  // A read transaction from now to the close, its shared lock taken now
  // while the query's own keeps writers out.
  if (sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSQLite(FDb, "Cannot read in parts");
  TSQLiteStatement lock = PrepareOne(FDb, "SELECT 1 FROM main." + SQLiteQuoteIdentifier(FScanTable) + " LIMIT 1");
  const int rc = sqlite3_step(lock.Handle());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseSQLite(FDb, "Cannot read in parts");
}

void TSQLiteQuery::FirstInRange(int64_t AFirst, int64_t ALast) {
  FRangeFrom = AFirst;
  FRangeTo = ALast;
  First();
}
