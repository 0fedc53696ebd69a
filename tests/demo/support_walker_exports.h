// The walker's check of the files a step exported, read back by outside
// readers: the records of a flat grid (the sources table, the drill-through
// window) each a row, and the pivot's first cells at their places under
// their headers (support_walker_pivot.h). The .xls files and what the step
// expects are in support_walker_exports.cpp, the XML, HTML and OpenDocument
// readers in support_walker_readback.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_pivot.h"
#include "tests/demo/support_walker_state.h"

namespace walk {

class TMarkupScan;

// What a step expects an export to hold: the grid it came from.
enum TExportSource : uint8_t { exNone, exPivot, exSources, exDetail };

// The pivot's cells a file must hold at their places are the grid's first
// rows and columns.
constexpr int32_t kSampleRows = 40, kSampleCols = 10;
// Exports larger than this are removed once read back.
constexpr uintmax_t kKeptExportBytes = uintmax_t{64} << 20;

struct TExportExpect {
  TExportSource Source = exNone;
  int32_t Rows = 0;  // records of a flat grid
  int32_t Cols = 0;  // its columns
  // The pivot's first cells with their headers, as the screen shows them.
  TWalkPivot Pivot;
};

class TWalkExports : public TWalkPart {
public:
  TWalkExports(TWalkState& AState, TWalkLayoutCheck& ALayout);

  // Before a step: the walk folder's files, and no export expected.
  void BeginStep();
  // An export of ASource chosen: what it must hold, taken now.
  void NoteExport(TExportSource ASource);
  // The files the step wrote, read back.
  void CheckFiles();

  TExportExpect Expect;

private:
  // ---- support_walker_exports.cpp
  // Files the step wrote or changed in the walk folder.
  std::vector<std::string> NewFiles();
  // "Auto create file" writes the export into a private folder of its own
  // under the temporary folder, where it stays for the program that opens
  // it: checked like any export, then removed by the walker.
  std::vector<std::string> AutoCreated();
  // An export whose reader is missing: counted as left out, and under CI a
  // failure, as the other tests' readers are.
  void NoReader(const std::string& AFile, const std::string& AReader);
  // The flat grids' rows: each record one row with a value per column.
  void ExpectRows(const std::string& AFile, int32_t ARows, const std::vector<int32_t>& AFilled);
  // The tree-like axes of the pivot exported, for the coverage line.
  std::string TreeNote() const;
  // The pivot's first cells each at its place in the file, under its
  // column headers and beside its row headers.
  void ExpectPivot(const std::string& AFile, const TWalkSheet& ASheet);
  void CheckXls(const std::string& AFile);

  // ---- support_walker_readback.cpp
  // Reads a file back through AScan in pieces.
  void Scan(const std::string& AFile, TMarkupScan& AScan);
  // The schemas: rows ("row" of the rowset, "FlatDS" of the dataset,
  // "ROW" of the data packet) holding the cube's records, or the pivot of
  // XML for Analysis: its column and row tuples, whose members are the
  // headers, and its cells, numbered row by row.
  void CheckXml(const std::string& AFile);
  // A number attribute of an HTML tag, quoted or not, in any case.
  static int32_t HtmlNumber(std::string_view ATag, const char* AName);
  // A table's text as a number written with "," for its decimals, as the
  // spreadsheet form writes its data cells.
  static bool CommaNumber(std::string AText, double& AValue);
  void CheckHtml(const std::string& AFile);
  // content.xml is read through unzip, which checks the zip's CRC of it.
  void CheckOds(const std::string& AFile);

  TWalkLayoutCheck& FLayout;
  std::string FOlePython;  // a python3 with olefile, "" when none
  bool FHaveUnzip = false;
  std::map<std::string, uintmax_t> FFilesBefore;
};

}  // namespace walk
