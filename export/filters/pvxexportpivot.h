// What a pivot export reads of a pivot table: the visible levels of the two
// axes with their captions, the header cells of each axis in traversal
// order, and the data cells with their measure's display format. The pivot
// grid hands its slice to a filter through this interface; tests and other
// sources of a pivot table implement it the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

class TpvxCube;
class TpvxFormat;

enum TpvxExportAxis : uint8_t { eaColumns, eaRows };

// A header's place in level and cell units: the first level and visible
// node it covers and how many of each. On a tree-like column axis the
// levels are the header rows the grid draws the line on: from its
// indentation to the last row. On a tree-like row axis they are the
// header columns of a sheet: a line or a node's caption from the first
// column, a measure's caption in the last, so every writer puts each
// caption in a cell of its own.
struct TpvxExportCellRect {
  int32_t Level = 0;
  int32_t SizeLevel = 1;
  int32_t Cell = 0;
  int32_t SizeCell = 1;
};

struct TpvxExportHeader {
  TpvxExportCellRect TreeRect;
  std::string Text;
  TAlignment Alignment = taLeftJustify;
};

// One level of an axis; the measures level carries the measures' caption.
struct TpvxExportLevelInfo {
  bool IsVisible = true;
  bool IsMeasure = false;
  std::string Caption;
  // The name of the level's field in the cube; empty for the measures
  // level and for a field without one.
  std::string Name;
};

struct TpvxExportMeasureCell {
  Variant Value;         // empty or null for an empty cell
  std::string StrValue;  // the display text
  int32_t MeasureIndex = 0;
  TAlignment Alignment = taRightJustify;
  bool IsTotal = false;
  bool IsGrandTotal = false;
  // The format the source showed the value with; none: its measure's
  // (MeasureFormat).
  const TpvxFormat* Format = nullptr;
};

class IpvxExportPivotSource {
public:
  virtual ~IpvxExportPivotSource() = default;
  // The cube behind the table (titles and progress reports).
  virtual TpvxCube* Cube() const = 0;
  // The header levels the axis shows (its measures level included when
  // the measures stand on it).
  virtual int32_t VisibleLevelCount(TpvxExportAxis AAxis) const = 0;
  // The levels of the axis, the measures level included; 0 for an axis
  // without fields.
  virtual int32_t RealLevelCount(TpvxExportAxis AAxis) const = 0;
  virtual TpvxExportLevelInfo LevelInfo(TpvxExportAxis AAxis, int32_t ALevel) const = 0;
  // Whether the row headers are laid out as a tree.
  virtual bool RowAxisIsTree() const = 0;
  // Calls AProc for every header cell between the two levels, from the
  // visible cell AStartCell on, a node's deeper levels before the node;
  // AProc answering True stops the walk.
  using THeaderProc = std::function<bool(const TpvxExportHeader& AHeader)>;
  virtual void TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel, int32_t AStartCell,
                            const THeaderProc& AProc) = 0;
  // The members each position of an axis stands for, position after
  // position, for documents that name them: per level LevelInfo calls
  // visible, in level order, the member's text, nil where there is none
  // (valid during the call). This form reads them off the headers that
  // cover the position; a source that knows its positions' nodes names
  // the node's path, its measure and, below a total's node, the total,
  // whatever the layout draws.
  using TTupleProc = std::function<void(int32_t APosition, const std::vector<const std::string*>& AMembers)>;
  virtual void TraverseTuples(TpvxExportAxis AAxis, const TTupleProc& AProc);
  virtual int32_t ColCount() const = 0;
  virtual int32_t RowCount() const = 0;
  virtual void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) = 0;
  // The display format of a measure (not owned); nil for none.
  virtual TpvxFormat* MeasureFormat(int32_t AMeasureIndex) = 0;
};
