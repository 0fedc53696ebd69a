// A pivot table for the export filter tests, handed to a filter exactly as
// the pivot grid hands its slice: two axes of header cells, level captions
// and a matrix of data cells with their measures' display formats.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/filters/pvxexportpivot.h"
#include "foundation/pvxformats.h"

namespace exporttest {

class TFakePivot : public IpvxExportPivotSource {
public:
  TpvxCube* Cube() const override { return FCube; }
  int32_t VisibleLevelCount(TpvxExportAxis AAxis) const override { return Axis(AAxis).Visible; }
  int32_t RealLevelCount(TpvxExportAxis AAxis) const override {
    return static_cast<int32_t>(Axis(AAxis).Levels.size());
  }
  TpvxExportLevelInfo LevelInfo(TpvxExportAxis AAxis, int32_t ALevel) const override {
    return Axis(AAxis).Levels.at(static_cast<size_t>(ALevel));
  }
  bool RowAxisIsTree() const override { return Tree; }
  void TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel, int32_t AStartCell,
                    const THeaderProc& AProc) override;
  int32_t ColCount() const override { return Cols; }
  int32_t RowCount() const override { return Rows; }
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override;
  TpvxFormat* MeasureFormat(int32_t AMeasureIndex) override;

  struct TAxis {
    int32_t Visible = 0;
    std::vector<TpvxExportLevelInfo> Levels;
    std::vector<TpvxExportHeader> Headers;  // in traversal order
  };
  const TAxis& Axis(TpvxExportAxis A) const { return A == eaColumns ? X : Y; }

  TpvxCube* FCube = nullptr;
  TAxis X, Y;
  bool Tree = false;
  int32_t Cols = 0, Rows = 0;
  std::vector<TpvxExportMeasureCell> Cells;  // row by row
  std::vector<std::unique_ptr<TpvxFormat>> Formats;
  int32_t CellCalls = 0;
};

TpvxExportHeader Header(int32_t ALevel, int32_t ASizeLevel, int32_t ACell, int32_t ASizeCell, const std::string& AText,
                        TAlignment AAlignment = taLeftJustify);

// Columns: Region (North, South) over the measures (Sum, Count); rows:
// Product (Apples, Pears) and a total row. Sum is shown as %2.2n, Count
// as %g. One cell of the total row holds the text "n/a".
//
//            | Region | Measures
//            | North         | South
//   Product  | Sum   | Count | Sum   | Count
//   Apples   | 10.5  | 3     | 20.25 | 4
//   Pears    | 1234.5| 7     | -2    | 1
//   Total    | 1245  | 10    | 18.25 | n/a
std::unique_ptr<TFakePivot> SamplePivot(TpvxCube* ACube);

// A pivot of ARows x ACols number cells with one row level and one column
// level, for large exports.
std::unique_ptr<TFakePivot> LargePivot(TpvxCube* ACube, int32_t ARows, int32_t ACols);

}  // namespace exporttest
