/*
 * Owns a cube, a slice and a grid wired together over 500 generated orders, and passes each call
 * on to the one that can answer it. Export, styles and layout go to the grid; cell texts and
 * values come straight from the slice, with column and row handed on unchanged.
 */
#include "support_gridexport.h"

#include "cube/pvxcube.h"
#include "platform/pvrecordingcanvas.h"
#include "slice/pvxslice.h"
#include "support_orders.h"
#include "support_views.h"
#include "views/pvxslicegrid.h"

// Rows region and country, columns year; the sum of the amounts.
struct TOrdersGridForExport::TImpl {
  // Declared in order of dependence: destruction runs backwards, so the grid goes before the slice
  // and the slice before the cube.
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
  TImpl() {
    SetUpOrdersByRegionAndYear(Cube, Slice, 500, {"Amount"});
    Grid.SetBounds(0, 0, 900, 600);
    Grid.SetSlice(&Slice);
  }
  ~TImpl() { Grid.SetSlice(nullptr); }
};

TOrdersGridForExport::TOrdersGridForExport() {
  EnsureViewsApp();
  // Created in the body and not in an initializer, because the grid needs the application object
  // to exist first.
  F = std::make_unique<TImpl>();
}
TOrdersGridForExport::~TOrdersGridForExport() = default;
TpvxCube* TOrdersGridForExport::Cube() const { return &F->Cube; }
TpvxSlice* TOrdersGridForExport::Slice() const { return &F->Slice; }
bool TOrdersGridForExport::Export(TpvxCustomExportFilter* AFilter) { return F->Grid.Export(AFilter); }
void TOrdersGridForExport::SetStyleFill(int32_t AStyleIndex, TColor AColor) {
  F->Grid.Style(AStyleIndex).SetFillColor(AColor);
}
int32_t TOrdersGridForExport::ColCount() const { return F->Grid.DataZone()->GetColCount(); }
int32_t TOrdersGridForExport::RowCount() const { return F->Grid.DataZone()->GetRowCount(); }
std::string TOrdersGridForExport::FirstRowLeaf() {
  TRecordingCanvas c(F->Grid.Width(), F->Grid.Height());
  // The paint makes the grid lay out its header cells; the leaf is looked up only afterwards, and
  // a missing leaf gives an empty string.
  F->Grid.PaintWindow(&c);
  TpvxCellInfo* leaf = F->Grid.YAxisZone()->Cells().GetItemByLastIndex(0);
  return leaf ? leaf->Data.Text : std::string();
}
std::string TOrdersGridForExport::CellText(int32_t ACol, int32_t ARow) const {
  TpvxMeasureCell m;
  F->Slice.GetMeasureCell(ACol, ARow, m);
  return m.StrValue;
}
double TOrdersGridForExport::CellValue(int32_t ACol, int32_t ARow) const {
  TpvxMeasureCell m;
  F->Slice.GetMeasureCell(ACol, ARow, m);
  // Empty and null both become 0.0, so a caller cannot tell them from a real zero; CellText can
  // help there.
  return m.Value.IsEmpty() || m.Value.IsNull() ? 0.0 : m.Value.AsDouble();
}
