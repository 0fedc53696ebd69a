// A user's own table going into a cube: a CSV or TSV file, or a table or
// view of an SQLite database. The first pass (the scan) checks the input
// and finds each column's kind before anything open is closed; the rows
// then load through a dataset of this import, and the new fields get
// display formats their values need (a time of day, decimals). Shared by
// the demo's "Open data file…" and the command-line program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "rtl/csv_dataset.h"
#include "rtl/sqlite_import.h"

class TpvxSlice;

// The threads the first pass of a CSV file takes: those of a load under
// the present load setting (the calling one and those beside it).
int pvDemoImportThreads();

class TDemoImport {
public:
  // The first pass; raise ECSVError or EDatabaseError for bad input, EAbort
  // when AProgress stops them.
  static std::unique_ptr<TDemoImport> ScanCSV(const std::string& AFileName, const TCSVOptions& AOptions,
                                              const TCSVProgress& AProgress = nullptr);
  static std::unique_ptr<TDemoImport> ScanSQLite(const std::string& AFileName, const std::string& ATable,
                                                 const TCSVProgress& AProgress = nullptr);
  ~TDemoImport();

  bool IsCSV() const { return FCsv.has_value(); }
  const std::string& FileName() const;
  // The file's name without its folder, with the table of a database.
  std::string Caption() const;
  const TCSVScan* CSV() const { return FCsv ? &*FCsv : nullptr; }
  const TSQLiteImportTable* Table() const { return FTable ? &*FTable : nullptr; }

  int32_t ColumnCount() const;
  const std::string& ColumnName(int32_t AIndex) const;
  TImportKind Kind(int32_t AIndex) const;
  // An SQLite column of another type than text keeps the type the database
  // declares.
  bool KindFixed(int32_t AIndex) const;
  // The kind's name, or for a fixed column the field type it has.
  std::string KindText(int32_t AIndex) const;
  // Changes a column's kind; false with AWhy (naming the first value that
  // kind cannot read) when it cannot.
  bool SetKind(int32_t AIndex, TImportKind AKind, std::string& AWhy);
  const std::vector<std::vector<std::optional<std::string>>>& Preview() const;
  int64_t Rows() const;

  // The dataset the cube loads from, made anew (kept by the import until
  // the next one); AProgress is told the rows done of all, and may stop the
  // load (EAbort).
  TDataSet* MakeDataSet(const TCSVProgress& AProgress);
  // The display formats of the loaded cube's fields.
  void ApplyFormats(TpvxCube& ACube) const;

private:
  TDemoImport() = default;
  const TImportColumnStats* StatsOf(int32_t AIndex) const;
  TFieldType FieldType(int32_t AIndex) const;

  std::optional<TCSVScan> FCsv;
  std::optional<TSQLiteImportTable> FTable;
  std::unique_ptr<TDataSet> FDataSet;
};

// Writes a layout of ASlice (over the imported cube) that keeps the
// fields' own display formats: a cube file stores none. False with AWhy
// when it cannot be written.
bool pvDemoWriteImportLayout(TpvxSlice& ASlice, const std::string& AFileName, std::string& AWhy);
