// Header traversal: the header cells of one axis in drawing order, each
// handed to a callback as one record with its rectangle (in bands and
// positions), its text, its kind and state, and the node and measure it
// stands for. The pivot grid lays out and paints its headers from it, the
// exports write their header cells from it, the plain-text builders copy
// headers from it; none of them reads the axis tree itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/pvxtypes.h"

class TpvxAxisContainer;

// The rectangle of a header cell: bands from Level, SizeLevel of them;
// positions (entries of the visible-node list, counted from the start
// entry of the traversal) from Cell, SizeCell of them.
struct TpvxCellRect {
  int16_t Level = 0;
  int16_t SizeLevel = 0;
  int32_t Cell = 0;
  int32_t SizeCell = 0;
};

// One header cell as the callback receives it.
struct TpvxSliceDrawHeader {
  TpvxPropertiesOfCellAxis CellProperties;
  // The cell of the node the header belongs to (for a total the node whose
  // total it is; 0 for the grand total).
  int32_t Cell = 0;
  // The tree level at which the cell is drawn.
  int16_t Level = 0;
  int16_t MeasureIndex = -1;
  // -1, or the additional-total function of an additional-total cell.
  int16_t TotalIndex = -1;
  int16_t NodeLevel = 0;
  int32_t NodeIndex = 0;
  TpvxCellRect TreeRect;
  std::string Text;
  TAlignment Alignment = taLeftJustify;
  // The value or group index of the node; -2 for totals.
  int32_t ValueIndex = 0;
};

// The callback: valid only during the call, the record is overwritten for
// the next cell. Answering True stops the traversal; the spanning cells of
// the nodes open at that moment are still reported, innermost first.
using TpvxSliceAxisDrawCellProc = std::function<bool(TpvxAxisContainer* Sender, const TpvxSliceDrawHeader& ARec)>;

// The result of a traversal; no caller reads it and it stays zero: the
// geometry is in the records.
struct TpvxSliceDrawHeaderResult {
  int32_t ARight = 0;
  int32_t ABottom = 0;
};

// The header rows a line of a tree-like column axis covers where the grid
// draws it, of the axis' ARows rows (its visible levels): from the row of
// its indentation (the measures level indents nothing) down to the last
// row; a measure's line on the last row alone, and a node's caption beside
// measure lines down to the row above them (none when the measure row is
// the only one). The record's own level units are indentations, whose spans
// would run past the header rows.
void pvxTreeColumnRows(const TpvxSliceDrawHeader& ARec, int32_t ARows, int16_t AMeasuresLevel, int32_t& AFirst,
                       int32_t& ACount);

// The header columns a line of a tree-like row axis covers, of the axis'
// AColumns (its visible levels): the grid indents the lines inside one
// area, so in columns a line starts in the first whatever its depth and
// reaches the last; a measure's line is the last column alone, and a
// node's caption beside measure lines ends on the column before them (none
// when the measure column is the only one: the levels below the band
// folded with the measures first).
void pvxTreeRowColumns(const TpvxSliceDrawHeader& ARec, int32_t AColumns, int32_t& AFirst, int32_t& ACount);
