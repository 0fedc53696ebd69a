// An SQLite table or view offered for an import: its columns, the first
// rows, and for each TEXT column the kinds its values allow (the rules of
// import_kinds.h: numbers and ISO dates; the short date pattern is not
// read here). A TEXT column whose every value is a number or an ISO date
// is offered with that kind, which the import passes to TSQLiteQuery as a
// type of that column for this import only.
//
// A database that another program holds locked for writing is waited for
// up to 5 seconds, then refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rtl/csv_dataset.h"
#include "rtl/import_kinds.h"

inline constexpr int cSQLiteImportBusyMs = 5000;

struct TSQLiteImportColumn {
  std::string Name;
  TFieldType Declared = dbft::String;  // the field type its declared type gives
  bool Text = false;                   // a text column, whose kind may change
  bool Looked = false;                 // its values were looked at (text, number and date columns)
  TImportColumnStats Stats;
  TImportKind Kind = ikText;  // for a text column: the kind offered or chosen
};

struct TSQLiteImportTable {
  std::string FileName;
  std::string Table;
  std::vector<TSQLiteImportColumn> Columns;
  std::vector<std::vector<std::optional<std::string>>> Preview;
  int64_t Rows = 0;

  // Sets the kind of text column AIndex (a kind its values allow, or text);
  // false with AWhy when it cannot be.
  bool SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy);
  // The types to pass to the query: those of the text columns read as
  // another kind.
  std::vector<std::pair<std::string, TFieldType>> FieldTypes() const;
};

// Whether the file starts as an SQLite database does.
bool IsSQLiteFile(const std::string& AFileName);
// The tables and views of a database, in name order (SQLite's own left
// out). Raises EDatabaseError.
std::vector<std::string> SQLiteImportTables(const std::string& AFileName);
// Looks at a table or view: its columns, the first rows, its row count, and
// the values of its TEXT columns. Raises EDatabaseError; AProgress (rows
// done of the row count) may stop it (EAbort).
TSQLiteImportTable SQLiteScanTable(const std::string& AFileName, const std::string& ATable,
                                   const TCSVProgress& AProgress = nullptr);
