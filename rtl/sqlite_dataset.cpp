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

// One instruction of a statement's program.
struct TInstruction {
  std::string Op;
  int64_t P1 = 0, P2 = 0, P3 = 0, P5 = 0;
  bool HasP4 = false;
  std::string P4;
};

std::vector<TInstruction> ProgramOf(sqlite3* ADb, const std::string& ASQL) {
  TSQLiteStatement e = PrepareOne(ADb, "EXPLAIN " + ASQL);
  sqlite3_stmt* s = e.Handle();
  std::vector<TInstruction> program;
  while (sqlite3_step(s) == SQLITE_ROW) {
    TInstruction i;
    const unsigned char* o = sqlite3_column_text(s, 1);
    i.Op = o ? reinterpret_cast<const char*>(o) : "";
    i.P1 = sqlite3_column_int64(s, 2);
    i.P2 = sqlite3_column_int64(s, 3);
    i.P3 = sqlite3_column_int64(s, 4);
    const unsigned char* p4 = sqlite3_column_text(s, 5);
    i.HasP4 = p4 != nullptr;
    i.P4 = p4 ? reinterpret_cast<const char*>(p4) : "";
    i.P5 = sqlite3_column_int64(s, 6);
    program.push_back(std::move(i));
  }
  return program;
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
    for (const TInstruction& i : ProgramOf(ADb, ASQL)) ops.push_back(i.Op);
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

// The database file read through a connection's own handle of it: SQLite's
// locks on the file are held per handle of the process, and a handle of
// our own, once closed, would drop them.
class TConnectionFile final : public TSQLitePageSource {
public:
  TConnectionFile(sqlite3* ADb, std::string AName) : FName(std::move(AName)) {
    if (sqlite3_file_control(ADb, "main", SQLITE_FCNTL_FILE_POINTER, &FFile) != SQLITE_OK || !FFile || !FFile->pMethods)
      throw EDatabaseError("Cannot read the database file '" + FName + "'");
  }
  uint64_t Size() override {
    sqlite3_int64 n = 0;
    if (FFile->pMethods->xFileSize(FFile, &n) != SQLITE_OK || n < 0)
      throw EDatabaseError("Cannot read the database file '" + FName + "'");
    return static_cast<uint64_t>(n);
  }
  void Read(void* ABuffer, size_t ACount, uint64_t AOffset) override {
    // A read past the end fills the rest with zeros and says so.
    const int rc =
        FFile->pMethods->xRead(FFile, ABuffer, static_cast<int>(ACount), static_cast<sqlite3_int64>(AOffset));
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
      throw EDatabaseError("Cannot read the database file '" + FName + "'");
  }

private:
  std::string FName;
  sqlite3_file* FFile = nullptr;
};

// Whether the statement's program only reads one table's rows in order,
// each result column a field of the row's record (no default for records
// shorter than the table) or its rowid, with REAL affinity or none, then
// perhaps substr of it with constant bounds and a CAST to INTEGER. Fills
// the plan's root page and columns.
bool ReadsColumnsOnly(sqlite3* ADb, const std::string& ASQL, int AColumns, TSQLiteQuery::TPagesPlan& APlan) {
  const std::vector<TInstruction> program = ProgramOf(ADb, ASQL);
  // The constants, set once before the loop.
  std::vector<std::pair<int64_t, int64_t>> constants;
  for (const TInstruction& i : program)
    if (i.Op == "Integer") {
      for (const auto& c : constants)
        if (c.first == i.P2) return false;
      constants.emplace_back(i.P2, i.P1);
    }
  const auto constant = [&](int64_t AReg, int32_t& AValue) {
    for (const auto& c : constants)
      if (c.first == AReg) {
        AValue = static_cast<int32_t>(c.second);
        return true;
      }
    return false;
  };
  // What each register holds in the loop, in the program's order.
  std::vector<std::pair<int64_t, TSQLiteColumnRead>> regs;
  const auto reg = [&](int64_t AReg) -> TSQLiteColumnRead* {
    for (auto& r : regs)
      if (r.first == AReg) return &r.second;
    return nullptr;
  };
  const auto set = [&](int64_t AReg, const TSQLiteColumnRead& ARead) {
    int32_t unused;
    if (constant(AReg, unused)) return false;
    if (TSQLiteColumnRead* r = reg(AReg))
      *r = ARead;
    else
      regs.emplace_back(AReg, ARead);
    return true;
  };
  const auto plain = [](const TSQLiteColumnRead* R) { return R && !R->Substr && !R->CastInteger; };
  int64_t cursor = -1;
  int opens = 0, results = 0;
  bool ok = true;
  for (const TInstruction& i : program) {
    if (!ok) break;
    if (i.Op == "OpenRead") {
      // A table's cursor gives its column count; an index's, its key.
      ok = ++opens == 1 && i.P3 == 0 && i.P2 > 0 && i.P2 <= UINT32_MAX && !i.P4.empty() &&
           std::all_of(i.P4.begin(), i.P4.end(), [](char c) { return c >= '0' && c <= '9'; });
      cursor = i.P1;
      APlan.Root = static_cast<uint32_t>(i.P2);
    } else if (i.Op == "Column") {
      ok = i.P1 == cursor && !i.HasP4 && i.P5 == 0 && i.P2 >= 0 && i.P2 < INT32_MAX &&
           set(i.P3, {static_cast<int32_t>(i.P2)});
    } else if (i.Op == "Rowid") {
      ok = i.P1 == cursor && set(i.P2, {});
    } else if (i.Op == "RealAffinity") {
      TSQLiteColumnRead* r = reg(i.P1);
      ok = plain(r);
      if (ok) r->Real = true;
    } else if (i.Op == "Function") {
      const TSQLiteColumnRead* r = reg(i.P2);
      TSQLiteColumnRead read = r ? *r : TSQLiteColumnRead();
      read.Substr = true;
      read.SubstrLength = i.P4 == "substr(3)";
      ok = plain(r) && (i.P4 == "substr(2)" || read.SubstrLength) && constant(i.P2 + 1, read.From) &&
           (!read.SubstrLength || constant(i.P2 + 2, read.Length)) && set(i.P3, read);
    } else if (i.Op == "Cast") {
      TSQLiteColumnRead* r = reg(i.P1);
      ok = i.P2 == 'D' && r && !r->CastInteger;
      if (ok) r->CastInteger = true;
    } else if (i.Op == "ResultRow") {
      ok = ++results == 1 && i.P2 == AColumns;
      for (int64_t k = 0; ok && k < i.P2; ++k) {
        const TSQLiteColumnRead* r = reg(i.P1 + k);
        ok = r != nullptr;
        if (ok) APlan.Columns.push_back(*r);
      }
    } else if (i.Op == "Rewind" || i.Op == "Next") {
      ok = i.P1 == cursor;
    } else if (i.Op == "Halt" || i.Op == "Transaction") {
      ok = i.P1 == 0;
    } else {
      ok = i.Op == "Init" || i.Op == "TableLock" || i.Op == "Goto" || i.Op == "Noop" || i.Op == "Integer";
    }
  }
  return ok && opens == 1 && results == 1;
}

// How the statement's rows may be read from the file's pages, asked on
// its connection while a read transaction holds; nil when they may not.
std::shared_ptr<const TSQLiteQuery::TPagesPlan> PagesPlanOf(sqlite3* ADb, sqlite3_stmt* AStmt,
                                                            const std::string& ASQL) {
  const char* file = sqlite3_db_filename(ADb, "main");
  if (sqlite3_bind_parameter_count(AStmt) != 0 || !file || !*file) return nullptr;
  auto plan = std::make_shared<TSQLiteQuery::TPagesPlan>();
  try {
    // A write-ahead log holds pages the file does not yet.
    if (UpperText(TextOf(ADb, "PRAGMA main.journal_mode").c_str()) == "WAL" ||
        UpperText(TextOf(ADb, "PRAGMA main.encoding").c_str()) != "UTF-8")
      return nullptr;
    if (!ReadsColumnsOnly(ADb, ASQL, sqlite3_column_count(AStmt), *plan)) return nullptr;
    TSQLiteStatement t =
        PrepareOne(ADb, "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND rootpage = ?");
    sqlite3_bind_int64(t.Handle(), 1, plan->Root);
    if (sqlite3_step(t.Handle()) != SQLITE_ROW || sqlite3_column_int64(t.Handle(), 0) != 1) return nullptr;
    TSQLiteStatement c = PrepareOne(ADb, "PRAGMA main.page_count");
    if (sqlite3_step(c.Handle()) != SQLITE_ROW) return nullptr;
    const int64_t pages = sqlite3_column_int64(c.Handle(), 0);
    if (pages <= 0 || pages > UINT32_MAX) return nullptr;
    plan->PageCount = static_cast<uint32_t>(pages);
  } catch (const EDatabaseError&) {
    return nullptr;
  }
  plan->LengthLimit = sqlite3_limit(ADb, SQLITE_LIMIT_LENGTH, -1);
  return plan;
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
  FPagesOn = false;
  FPages.reset();
  FPagesFile.reset();
  if (!FPartOf) FPagesPlan.reset();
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
        case ctBlob: f->SetAsText(cell.Blob()); break;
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
  if (FPagesOn) return "in the row with rowid " + std::to_string(FPages->Rowid());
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
  if (FPartOf && FPages) {
    SetRowPending(false);
    const bool has = SeekPages(FRangeFrom);
    SetRowPending(has);
    return has;
  }
  FPagesOn = false;
  bool has;
  if (FPendingFirst) {
    FPendingFirst = false;
    has = FPendingHasRow;
  } else {
    SetRowPending(false);
    sqlite3_reset(FStmt.Handle());
    has = Step();
  }
  // The statement's first row holds SQLite's read transaction on the file
  // while the pages are read. An empty result holds none, and has no rows
  // to read.
  FPages.reset();
  FPagesFile.reset();
  if (has && FReadPages && !FPartOf) {
    FPagesPlan = PagesPlanOf(FDb, FStmt.Handle(), StatementText());
    if (FPagesPlan && OpenPages(FPagesPlan)) has = SeekPages(INT64_MIN);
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
  if (FPagesOn) {
    FPages->Next();
    if (!ReadPagesRow()) return false;
    SetRowPending(true);
    return true;
  }
  if (!Step()) return false;
  SetRowPending(true);
  return true;
}

static_assert(TSQLiteQuery::ctInteger == SQLITE_INTEGER && TSQLiteQuery::ctFloat == SQLITE_FLOAT &&
                  TSQLiteQuery::ctText == SQLITE_TEXT && TSQLiteQuery::ctBlob == SQLITE_BLOB &&
                  TSQLiteQuery::ctNull == SQLITE_NULL,
              "column kinds differ from SQLite's codes");

bool TSQLiteQuery::OpenPages(const std::shared_ptr<const TPagesPlan>& APlan) {
  FPages.reset();
  FPagesFile.reset();
  // The file's own facts, read under the held transaction: anything but
  // what the plan was made for is read by SQLite.
  auto file = std::make_unique<TConnectionFile>(FDb, FDatabaseName);
  std::unique_ptr<TSQLiteTableReader> pages;
  try {
    pages = std::make_unique<TSQLiteTableReader>(*file, FDatabaseName);
    const TSQLiteTableReader::THeader& h = pages->Header();
    const uint8_t kind = h.PageCount == APlan->PageCount ? pages->PageKind(APlan->Root) : 0;
    if (h.TextEncoding != 1 || h.WriteAheadLog || (kind != 0x0D && kind != 0x05)) return false;
  } catch (const EDatabaseError&) {
    return false;
  }
  pages->SetLengthLimit(APlan->LengthLimit);
  FPagesFile = std::move(file);
  FPages = std::move(pages);
  FPagesRow.assign(APlan->Columns.size(), TSQLiteStoredValue());
  return true;
}

bool TSQLiteQuery::SeekPages(int64_t AFrom) {
  FPagesOn = true;
  FPages->Seek(FPagesPlan->Root, AFrom);
  return ReadPagesRow();
}

bool TSQLiteQuery::ReadPagesRow() {
  if (FPages->Eof() || (FPartOf && FPages->Rowid() > FRangeTo)) {
    FPagesOn = false;
    // The whole read ends: SQLite's statement lets its transaction go.
    if (!FPartOf) sqlite3_reset(FStmt.Handle());
    return false;
  }
  FPages->Read(FPagesPlan->Columns.data(), FPagesPlan->Columns.size(), FPagesRow.data());
  return true;
}

std::string_view TSQLiteQuery::TCell::Text() const {
  if (FStored)
    return FStored->Type == ctText || FStored->Type == ctBlob ? std::string_view(FStored->Data, FStored->Size)
                                                              : std::string_view("", 0);
  // The length is asked after the text: it is then the text's own.
  const unsigned char* p = sqlite3_value_text(FValue);
  if (!p) return {"", 0};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(FValue))};
}
std::string_view TSQLiteQuery::TCell::Blob() const {
  if (FStored) return Text();
  const void* p = sqlite3_value_blob(FValue);
  const int len = sqlite3_value_bytes(FValue);
  return {static_cast<const char*>(p), p ? static_cast<size_t>(len) : 0};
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
  // The part readers read the pages too when the statement allows it,
  // each through its own connection under its own read transaction.
  FPartsPlan = FReadPages ? PagesPlanOf(FDb, FStmt.Handle(), StatementText()) : nullptr;
  return true;
}

void TSQLiteQuery::EndParts() {
  if (!FInParts) return;
  FInParts = false;
  FPartsPlan.reset();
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
  part->FReadPages = FReadPages;
  part->FPagesPlan = FPartsPlan;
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
  if (FPagesPlan && !OpenPages(FPagesPlan)) FPagesPlan.reset();
}

void TSQLiteQuery::FirstInRange(int64_t AFirst, int64_t ALast) {
  FRangeFrom = AFirst;
  FRangeTo = ALast;
  First();
}
