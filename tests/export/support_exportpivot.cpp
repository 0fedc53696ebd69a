/*
 * Builds the pivot tables that export filters read through the pivot source interface, without
 * needing a real slice. A builder fills one object with levels, header cells in traversal order,
 * data cells and formats. A filter then walks the headers through a callback and asks for data
 * cells by column and row. When the cell list is empty, values are computed from the position, so
 * a large table costs no cell storage.
 */
#include "support_exportpivot.h"

namespace exporttest {

// Matches a header by its own starting level, so one that starts above AStartLevel is skipped even
// if it reaches into the range. The callback ends the walk by returning true.
void TFakePivot::TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel, int32_t AStartCell,
                              const THeaderProc& AProc) {
  if (AStopLevel < AStartLevel) return;
  for (const TpvxExportHeader& h : Axis(AAxis).Headers) {
    if (h.TreeRect.Level < AStartLevel || h.TreeRect.Level > AStopLevel) continue;
    // Drops headers that end at or before AStartCell: with start 2, North (cell 0, size 2) is
    // skipped and South (cell 2) is reported.
    if (h.TreeRect.Cell + h.TreeRect.SizeCell <= AStartCell) continue;
    if (AProc(h)) return;
  }
}

void TFakePivot::GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) {
  ++CellCalls;
  if (!Cells.empty()) {
    // Cells lie row by row: with 4 columns, column 3 of row 2 is index 2 * 4 + 3 = 11. A position
    // past the list throws.
    ACell = Cells.at(static_cast<size_t>(ARow) * static_cast<size_t>(Cols) + static_cast<size_t>(ACol));
    return;
  }
  // Generated: a value from the position.
  ACell.Value = Variant(ARow * 0.5 + ACol);
  // The caller may pass a cell it has used before, so old text must go.
  ACell.StrValue.clear();
  ACell.MeasureIndex = 0;
  ACell.Alignment = taRightJustify;
}

// The pivot keeps ownership; an index without a format gives null.
TpvxFormat* TFakePivot::MeasureFormat(int32_t AMeasureIndex) {
  if (AMeasureIndex < 0 || AMeasureIndex >= static_cast<int32_t>(Formats.size())) return nullptr;
  return Formats[static_cast<size_t>(AMeasureIndex)].get();
}

TpvxExportHeader Header(int32_t ALevel, int32_t ASizeLevel, int32_t ACell, int32_t ASizeCell, const std::string& AText,
                        TAlignment AAlignment) {
  TpvxExportHeader h;
  h.TreeRect = TpvxExportCellRect{ALevel, ASizeLevel, ACell, ASizeCell};
  h.Text = AText;
  h.Alignment = AAlignment;
  return h;
}

namespace {

std::unique_ptr<TpvxFormat> NumericFormat(const std::string& AFormatStr) {
  auto f = std::make_unique<TpvxFormat>();
  f->TypeFormat()->SetKind(fkNumeric);
  f->TypeFormat()->SetFormatStr(AFormatStr);
  return f;
}

TpvxExportMeasureCell Cell(const Variant& AValue, const std::string& AText, int32_t AMeasure, bool ATotal = false) {
  TpvxExportMeasureCell c;
  c.Value = AValue;
  c.StrValue = AText;
  c.MeasureIndex = AMeasure;
  c.Alignment = taRightJustify;
  c.IsTotal = ATotal;
  return c;
}

}  // namespace

std::unique_ptr<TFakePivot> SamplePivot(TpvxCube* ACube) {
  auto p = std::make_unique<TFakePivot>();
  p->FCube = ACube;
  p->X.Visible = 2;
  p->X.Levels = {{true, false, "Region", "Region"}, {true, true, "Measures", ""}};
  // Deeper levels before their node, as the slice's traversal reports them.
  p->X.Headers = {Header(1, 1, 0, 1, "Sum", taCenter),   Header(1, 1, 1, 1, "Count", taCenter),
                  Header(0, 1, 0, 2, "North", taCenter), Header(1, 1, 2, 1, "Sum", taCenter),
                  Header(1, 1, 3, 1, "Count", taCenter), Header(0, 1, 2, 2, "South", taCenter)};
  p->Y.Visible = 1;
  p->Y.Levels = {{true, false, "Product", "Product"}};
  p->Y.Headers = {Header(0, 1, 0, 1, "Apples"), Header(0, 1, 1, 1, "Pears"), Header(0, 1, 2, 1, "Total")};
  p->Cols = 4;
  p->Rows = 3;
  p->Formats.push_back(NumericFormat("%2.2n"));
  p->Formats.push_back(NumericFormat("%g"));
  // Each cell's measure index picks its format by position: 0 is "%2.2n", 1 is "%g".
  p->Cells = {Cell(10.5, "10.50", 0),
              Cell(3, "3", 1),
              Cell(20.25, "20.25", 0),
              Cell(4, "4", 1),
              Cell(1234.5, "1,234.50", 0),
              Cell(7, "7", 1),
              Cell(-2.0, "-2.00", 0),
              Cell(1, "1", 1),
              Cell(1245.0, "1,245.00", 0, true),
              Cell(10, "10", 1, true),
              Cell(18.25, "18.25", 0, true),
              Cell(Variant("n/a"), "n/a", 1, true)};
  return p;
}

std::unique_ptr<TFakePivot> LargePivot(TpvxCube* ACube, int32_t ARows, int32_t ACols) {
  auto p = std::make_unique<TFakePivot>();
  p->FCube = ACube;
  p->X.Visible = 1;
  p->X.Levels = {{true, false, "Column", "Column"}};
  for (int32_t c = 0; c < ACols; ++c) p->X.Headers.push_back(Header(0, 1, c, 1, "C" + std::to_string(c), taCenter));
  p->Y.Visible = 1;
  p->Y.Levels = {{true, false, "Row", "Row"}};
  for (int32_t r = 0; r < ARows; ++r) p->Y.Headers.push_back(Header(0, 1, r, 1, "R" + std::to_string(r)));
  p->Cols = ACols;
  p->Rows = ARows;
  // Cells stays empty, which makes GetMeasureCell generate values; they all use measure 0, so one
  // format is enough.
  p->Formats.push_back(NumericFormat("%2.2n"));
  return p;
}

}  // namespace exporttest
