#include "export/filters/pvxexportslice.h"

#include <algorithm>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtraversal.h"

TpvxCube* TpvxExportSliceSource::Cube() const { return FSlice->Cube(); }

TpvxAxisContainer* TpvxExportSliceSource::Axis(TpvxExportAxis AAxis) const {
  return AAxis == eaColumns ? FSlice->XAxisContainer() : FSlice->YAxisContainer();
}

int32_t TpvxExportSliceSource::VisibleLevelCount(TpvxExportAxis AAxis) const {
  TpvxAxisContainer* a = Axis(AAxis);
  return a != nullptr ? a->GetVisibleLevelCount() : 0;
}

int32_t TpvxExportSliceSource::RealLevelCount(TpvxExportAxis AAxis) const {
  TpvxAxisContainer* a = Axis(AAxis);
  return a != nullptr ? a->RealLevelCount() : 0;
}

TpvxExportLevelInfo TpvxExportSliceSource::LevelInfo(TpvxExportAxis AAxis, int32_t ALevel) const {
  TpvxExportLevelInfo info;
  const TpvxAxisLevelInfo li = Axis(AAxis)->GetLevelInfo(static_cast<int16_t>(ALevel));
  info.IsVisible = li.IsVisible;
  info.IsMeasure = li.IsMeasure;
  if (li.IsMeasure) {
    info.Caption = FSlice->MeasuresContainer()->GetCaption();
  } else if (li.RegionField != nullptr) {
    info.Caption = li.RegionField->GetCaption();
    if (li.RegionField->SliceField() != nullptr) info.Name = li.RegionField->SliceField()->FieldName();
  }
  return info;
}

bool TpvxExportSliceSource::RowAxisIsTree() const {
  TpvxAxisContainer* a = Axis(eaRows);
  return a != nullptr && a->AxisType() == at_Tree;
}

namespace {

// A line of a tree-like column axis on the header rows the grid gives it:
// from the row of its indentation (the measures level indents nothing)
// down to the last row; a measure's line on the last row alone, and the
// caption beside measure lines down to the row above them. The traversal's
// own level units are indentations, whose spans would run past the header
// rows into the data.
TpvxExportCellRect TreeColumnPlace(const TpvxSliceDrawHeader& ARec, int32_t ARows, int32_t AMeasuresLevel) {
  const TpvxCellRect& t = ARec.TreeRect;
  const int32_t last = std::max(ARows - 1, 0);
  int32_t first = last, end = last;
  if (!ARec.CellProperties.Contains(pca_TreeMeasureCell)) {
    first = std::clamp(t.Level - (AMeasuresLevel >= 0 && AMeasuresLevel < t.Level ? 1 : 0), 0, last);
    end = std::max(ARec.CellProperties.Contains(pca_TreeCellWithMeasure) ? last - 1 : last, first);
  }
  return TpvxExportCellRect{first, end - first + 1, t.Cell, t.SizeCell};
}

}  // namespace

void TpvxExportSliceSource::TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel,
                                         int32_t AStartCell, const THeaderProc& AProc) {
  TpvxAxisContainer* a = Axis(AAxis);
  if (a == nullptr || AStopLevel < AStartLevel) return;
  TpvxExportHeader h;
  const bool treeColumns = AAxis == eaColumns && a->AxisType() == at_Tree;
  const int32_t rows = a->GetVisibleLevelCount(), measuresLevel = a->GetMeasuresLevel();
  a->TraverseAxis(static_cast<int16_t>(AStartLevel), static_cast<int16_t>(AStopLevel), AStartCell,
                  [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
                    h.TreeRect = treeColumns ? TreeColumnPlace(ARec, rows, measuresLevel)
                                             : TpvxExportCellRect{ARec.TreeRect.Level, ARec.TreeRect.SizeLevel,
                                                                  ARec.TreeRect.Cell, ARec.TreeRect.SizeCell};
                    h.Text = ARec.Text;
                    h.Alignment = ARec.Alignment;
                    return AProc(h);
                  });
}

int32_t TpvxExportSliceSource::ColCount() const { return FSlice->GetColCount(); }

int32_t TpvxExportSliceSource::RowCount() const { return FSlice->GetRowCount(); }

void TpvxExportSliceSource::GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) {
  TpvxMeasureCell c;
  FSlice->GetMeasureCell(ACol, ARow, c);
  ACell.Value = std::move(c.Value);
  ACell.StrValue = std::move(c.StrValue);
  ACell.MeasureIndex = c.MeasureIndex;
  ACell.Alignment = c.Alignment;
  ACell.IsTotal = c.IsTotal;
  ACell.IsGrandTotal = c.IsGrandTotal;
}

TpvxFormat* TpvxExportSliceSource::MeasureFormat(int32_t AMeasureIndex) {
  const TpvxMeasuresContainer* m = FSlice->MeasuresContainer();
  if (AMeasureIndex < 0 || AMeasureIndex >= m->GetCount()) return nullptr;
  TpvxMeasureField* f = m->GetMeasure(AMeasureIndex);
  return f != nullptr ? f->GetDisplayFormat() : nullptr;
}
