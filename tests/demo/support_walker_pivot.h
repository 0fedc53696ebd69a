// The walker's check of an exported pivot: each data cell of the screen's
// first rows and columns at its place in the file, with the row headers
// beside it and the column headers above it, as a reader of the file
// finds them (a merged or spanned header counts at each of its places).
// Not the grid's numbers found somewhere in the file: two cells swapped,
// or a value written into its neighbour, fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/export/biff8_reader.h"

class TpvxAxisContainer;
class TpvxSlice;

// A data cell as the screen shows it.
struct TWalkPivotCell {
  bool Empty = true;     // no value
  bool Numeric = false;  // a number or a date, with its value
  double Number = 0;
  double Margin = 0;      // how far a file's number may lie from it
  std::string Text;       // what the cell shows
  std::string ValueText;  // its value as text, which a file may write instead
};

// A header cell as a sheet holds it: its text over a rectangle of places
// counted in its axis' positions (rows beside a row axis, columns under a
// column axis) from the first position asked for, and in header bands
// (the columns of the row headers, the rows of the column headers).
struct TWalkHead {
  std::string Text;
  int32_t Pos = 0, Positions = 1, Band = 0, Bands = 1;
};
// The headers the grid draws over (or beside) the positions AStart ..
// AStart+ACount-1 of an axis, in the bands of a sheet (the axis' visible
// levels): on a standard axis at their levels; on a tree-like column axis
// across the header rows the grid draws a line over; on a tree-like row
// axis, where the grid draws a line's caption and then a measure's caption
// at the far edge, the caption over the first columns (all of them, or all
// but the last beside measure lines: none when the last is the only one)
// and the measure's caption in the last.
std::vector<TWalkHead> WalkHeadsOf(TpvxAxisContainer* AAxis, int32_t AStart, int32_t ACount);

// What an export of the pivot must hold: the screen's data cells of its
// first rows and columns, and for each of those rows and columns the
// header text at each visible level of its axis (none where no header
// covers the level).
struct TWalkPivot {
  int32_t RowLevels = 0, ColLevels = 0;
  bool RowTree = false, ColTree = false;
  int32_t Rows = 0, Cols = 0;         // the sample's
  int32_t AllRows = 0, AllCols = 0;   // the pivot's
  std::vector<TWalkPivotCell> Cells;  // row by row
  // The text covering each place of the sample's headers: [position][band].
  std::vector<std::vector<std::optional<std::string>>> RowHeads, ColHeads;
  // The members an answer naming each position's members holds (XML for
  // Analysis), by position and band (WalkTuplesOf): those of the standard
  // layout of the same slice, empty until known for a tree-like axis.
  std::vector<std::vector<std::optional<std::string>>> RowTuples, ColTuples;
  const TWalkPivotCell& Cell(int32_t ARow, int32_t ACol) const {
    return Cells[static_cast<size_t>(ARow) * static_cast<size_t>(Cols) + static_cast<size_t>(ACol)];
  }
};
// The members an answer naming each position's members (XML for
// Analysis) holds for the first ACount positions of an axis laid out
// standard, by band: on a field's band the caption of the position's node
// or its ancestor at that level, below the node the total ("Grand total",
// "Total") whatever the grid draws across those bands; on the measures'
// band the measure's caption. None for the positions of additional totals.
std::vector<std::vector<std::optional<std::string>>> WalkTuplesOf(TpvxAxisContainer* AAxis, int32_t ACount);
// The text covering each place of ACount positions by ABands bands.
std::vector<std::vector<std::optional<std::string>>> WalkCovering(const std::vector<TWalkHead>& AHeads, int32_t ACount,
                                                                  int32_t ABands);
TWalkPivot WalkPivotOf(TpvxSlice& ASlice, int32_t AMaxRows, int32_t AMaxCols);

// A sheet as a file holds it, its first rows and columns: a merged or
// spanned cell's text at each of its places.
struct TWalkSheetCell {
  std::string Text;
  bool HasNumber = false;
  double Number = 0;
};
class TWalkSheet {
public:
  // The places kept: rows below AMaxRow and columns below AMaxCol.
  TWalkSheet(int32_t AMaxRow, int32_t AMaxCol) : FMaxRow(AMaxRow), FMaxCol(AMaxCol) {}
  // The rows and columns a pivot's sample needs, its headers and some room.
  explicit TWalkSheet(const TWalkPivot& APivot)
      : TWalkSheet(APivot.ColLevels + 4 + APivot.Rows, APivot.RowLevels + 2 + APivot.Cols) {}
  bool Holds(int32_t ARow, int32_t ACol) const { return ARow >= 0 && ACol >= 0 && ARow < FMaxRow && ACol < FMaxCol; }
  void Set(int32_t ARow, int32_t ACol, TWalkSheetCell ACell);
  // A cell over ARows by ACols places: its text goes to each when Finish
  // is called (the places it covers may hold blanks of their own).
  void Span(int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols);
  void Finish();
  const TWalkSheetCell* At(int32_t ARow, int32_t ACol) const;

private:
  int32_t FMaxRow, FMaxCol;
  std::map<std::pair<int32_t, int32_t>, TWalkSheetCell> FCells;
  struct TSpan {
    int32_t Row, Col, Rows, Cols;
  };
  std::vector<TSpan> FSpans;
};

// The pivot's sample in a sheet: "" when every data cell is at its place
// under its column headers and beside its row headers (wherever the table
// starts in the sheet), else the first difference. AChecked counts the
// cells found at their places.
std::string WalkPivotInSheet(const TWalkPivot& APivot, const TWalkSheet& ASheet, int64_t& AChecked);

// An XML for Analysis answer as read: the members' captions of the
// sample's column and row tuples, and its cells by ordinal.
struct TWalkXmla {
  std::vector<std::vector<std::string>> Columns, Rows;
  struct TCell {
    std::string Value, Type, Formatted;
  };
  std::map<int64_t, TCell> Cells;
};
std::string WalkPivotInXmla(const TWalkPivot& APivot, const TWalkXmla& AXmla, int64_t& AChecked);

// The sheet of a pivot exported to .xls (its first worksheet), read from
// the workbook stream's records.
void WalkXlsSheet(const std::vector<biffread::Rec>& ARecs, TWalkSheet& ASheet);

// A text with XML's and HTML's entities replaced by their characters.
std::string WalkDecodeEntities(std::string_view S);
