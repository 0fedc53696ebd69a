// Cubes for the export filter tests: fields of chosen types filled with
// given rows through the cube's own dictionaries and record store, and
// LibreOffice's reading of an exported file as CSV.
#pragma once

#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "export/filters/pvxcustomexport.h"
#include "export/styles/pvxthemestyles.h"
#include "rtl/variant.h"
#include "tests/pv_readers.h"

namespace exporttest {

struct TColDef {
  std::string Name;
  TpvxDataType Type;
  std::string Label;  // empty: the name
};

// Fills an empty cube; an empty (unassigned) Variant leaves the record
// without a value for that field.
void FillCube(TpvxCube& ACube, const std::vector<TColDef>& ACols, const std::vector<std::vector<Variant>>& ARows,
              const std::string& ACaption = "Sales");

// The rows LibreOffice Calc reads from a file (one sheet), as CSV lines split
// into fields; empty when LibreOffice failed. AFilter is the import filter
// name ("" lets LibreOffice choose).
std::vector<std::vector<std::string>> CalcRows(const std::string& AFile, const std::string& AFilter,
                                               std::string* ALog = nullptr);

// CSV text (commas, double quotes) as rows of fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& AText);

// LibreOffice's own .xlsx conversion of a file, its first sheet and styles,
// to see what the reader kept of formats and fonts.
struct TXlsx {
  std::string Sheet, Styles;
  // The number format code of a cell ("builtin:N" for a built-in one).
  std::string FormatOf(const std::string& ARef) const;
  bool BoldAt(const std::string& ARef) const;
  // The cell's type attribute: "s" for a shared text, "n" for a number.
  std::string TypeOf(const std::string& ARef) const;

private:
  std::string XfOf(const std::string& ARef) const;
};
TXlsx ToXlsx(const std::string& AFile, const std::string& AWork);

// The bytes of a filter's export of ACube's rows into memory, without
// dialogs; empty when the export declined.
std::string ExportCubeBytes(TpvxCustomExportFilter& AFilter, TpvxCube* ACube);

using pvtest::HaveTool;
// Runs a command; its exit status, with stdout and stderr in AOutput.
int Run(const std::string& ACommand, std::string& AOutput);
std::string ReadAll(const std::string& APath);
void WriteAll(const std::string& APath, const std::string& AData);

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& AName) const { return FPath + "/" + AName; }
  // The names of the files in the folder.
  std::vector<std::string> List() const;

private:
  std::string FPath;
};

// The typed columns the filter tests export: Name (captioned "Customer"),
// Qty, Price, Day and Flag.
extern const std::vector<TColDef> kTypedCols;

// A cube over the typed columns, a style set whose header cells are bold
// (to see the font survive in a reader) and a temporary folder.
class TypedRowsExport : public ::testing::Test {
protected:
  void Fill(const std::vector<std::vector<Variant>>& ARows, const std::string& ACaption);
  // Exports the cube (unless the filter already has a pivot source) to a
  // file of the folder, without dialogs; the file's path.
  template <class F>
  std::string Export(F& AFilter, const std::string& AName) {
    if (AFilter.PivotSource() == nullptr) AFilter.SetCube(&Cube);
    AFilter.SetStyles(&Styles);
    AFilter.SetShowDialog(false);
    AFilter.SetFileName(Dir.File(AName));
    EXPECT_TRUE(AFilter.PerformExport());
    return Dir.File(AName);
  }
  TpvxCube Cube;
  TpvxSliceGridStyles Styles;
  TTempDir Dir;
};

}  // namespace exporttest
