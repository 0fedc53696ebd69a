/*
 * Presents the pivot grid's slice to an export filter as an IpvxExportPivotSource. Calls about an
 * axis go through Axis, which picks the column or row container, and the answers are copied into
 * the exports' own plain types. TraverseAxis hands on the headers as drawn, while TraverseTuples
 * works out from the axis tree which members each visible column or row stands for. Column and row
 * numbers are visible positions throughout, so the tuples and GetMeasureCell refer to the same
 * cells.
 */
#include "export/filters/pvxexportslice.h"

#include <algorithm>

#include "foundation/pvxres.h"
#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtraversal.h"
#include "slice/pvxvisiblenodes.h"

TpvxCube* TpvxExportSliceSource::Cube() const { return FSlice->Cube(); }

// Any value other than eaColumns means the rows. The result may be null, which the callers test,
// except LevelInfo.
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

// Needs an existing axis. A loop bounded by RealLevelCount keeps to that, since the count is 0
// without one. Name stays empty for the measures and for a region field without a slice field, so
// a caller must be ready to fall back on Caption.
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

void TpvxExportSliceSource::TraverseAxis(TpvxExportAxis AAxis, int32_t AStartLevel, int32_t AStopLevel,
                                         int32_t AStartCell, const THeaderProc& AProc) {
  TpvxAxisContainer* a = Axis(AAxis);
  if (a == nullptr || AStopLevel < AStartLevel) return;
  // One header is refilled for each call of AProc, so what a handler wants to keep it must copy.
  TpvxExportHeader h;
  const bool tree = a->AxisType() == at_Tree;
  const int32_t bands = a->GetVisibleLevelCount();
  const int16_t measuresLevel = a->GetMeasuresLevel();
  a->TraverseAxis(static_cast<int16_t>(AStartLevel), static_cast<int16_t>(AStopLevel), AStartCell,
                  [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
                    const TpvxCellRect& t = ARec.TreeRect;
                    // Outside tree mode the drawn rectangle already counts in levels and is passed
                    // on unchanged; in tree mode the level part is recomputed and only the cell
                    // part is kept.
                    if (!tree) {
                      h.TreeRect = TpvxExportCellRect{t.Level, t.SizeLevel, t.Cell, t.SizeCell};
                    } else {
                      // The header rows or columns the grid draws the line
                      // across; a caption with none (beside or over measure
                      // lines with the levels below the band folded) is
                      // left out, rather than put in the measures' place.
                      int32_t first = 0, count = 0;
                      if (AAxis == eaColumns)
                        pvxTreeColumnRows(ARec, bands, measuresLevel, first, count);
                      else
                        pvxTreeRowColumns(ARec, bands, first, count);
                      if (count == 0) return false;
                      h.TreeRect = TpvxExportCellRect{first, count, t.Cell, t.SizeCell};
                    }
                    h.Text = ARec.Text;
                    h.Alignment = ARec.Alignment;
                    return AProc(h);
                  });
}

// Calls AProc once per visible position, in order, with one entry per shown level: entry k belongs
// to the k-th visible level counted in real level order. An entry is null where the position has
// no member on that level.
void TpvxExportSliceSource::TraverseTuples(TpvxExportAxis AAxis, const TTupleProc& AProc) {
  TpvxAxisContainer* a = Axis(AAxis);
  if (a == nullptr) return;
  // The shown levels: the tree level each shows, or the measures.
  constexpr int16_t kMeasures = -2;
  std::vector<int16_t> levels;
  for (int32_t l = 0; l < a->RealLevelCount(); ++l) {
    const TpvxAxisLevelInfo li = a->GetLevelInfo(static_cast<int16_t>(l));
    if (li.IsVisible) levels.push_back(li.IsMeasure ? kMeasures : a->TreeLevelOfVisible(static_cast<int16_t>(l)));
  }
  // A position's members come from its node, not from the headers drawn
  // over it: a tree draws its lines at indentations, and a total's header
  // may span a measure's level and the field levels below the node alike.
  const TpvxAxisTree& tree = a->AxisTree();
  const TpvxVisibleAxisNodes* visible = a->VisibleAxisNodes();
  const TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  // The text buffers are made once and reused; members points into them. The strings are
  // overwritten at the next position, so AProc must copy what it keeps.
  std::vector<std::string> texts(levels.size());
  std::vector<const std::string*> members(levels.size());
  const int32_t n = std::max(AAxis == eaColumns ? ColCount() : RowCount(), 0);
  for (int32_t p = 0; p < n; ++p) {
    std::fill(members.begin(), members.end(), nullptr);
    // A position without a valid cell still reaches AProc, with all entries null, so the number of
    // tuples stays equal to the number of columns or rows.
    const int32_t cell = visible != nullptr ? visible->GetIndex(p) : -1;
    if (cell >= 0 && cell < tree.CellsCount()) {
      const int16_t node = tree.LevelOf(cell), measure = visible->GetMeasureIndex(p);
      const int16_t total = visible->GetAdditionalTotalIndex(p);
      for (size_t k = 0; k < levels.size(); ++k) {
        const int16_t level = levels[k];
        std::string& text = texts[k];
        if (level == kMeasures) {
          if (measure < 0 || measure >= mc->GetCount()) continue;
          text = mc->GetMeasure(measure)->Caption();
        } else if (level <= node) {
          // The node itself or its ancestor on that level.
          text = a->GetDisplayValue(level, tree.GetIndexOfTotalInLevel(cell, level));
        } else {
          // Below its node a position stands for the node's total.
          text = a->GetDisplayValue(level, cell);
          // An additional total adds its function's caption, which tells apart several totals of
          // the same node.
          if (total >= 0) {
            const TpvxAgrFunc f = a->GetAdditionalTotalFunctionInLevel(node, total);
            text += ' ';
            if (f != af_None) text += pvxResources()->Get(sFuncCaptions[f]);
          }
        }
        members[k] = &text;
      }
    }
    AProc(p, members);
  }
}

int32_t TpvxExportSliceSource::ColCount() const { return FSlice->GetColCount(); }

int32_t TpvxExportSliceSource::RowCount() const { return FSlice->GetRowCount(); }

// The value and the text are moved out of the local cell, which is discarded afterwards, so
// neither is copied.
void TpvxExportSliceSource::GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) {
  TpvxMeasureCell c;
  FSlice->GetMeasureCell(ACol, ARow, c);
  ACell.Value = std::move(c.Value);
  ACell.StrValue = std::move(c.StrValue);
  ACell.MeasureIndex = c.MeasureIndex;
  ACell.Alignment = c.Alignment;
  ACell.IsTotal = c.IsTotal;
  ACell.IsGrandTotal = c.IsGrandTotal;
  ACell.Format = c.Format;
}

TpvxFormat* TpvxExportSliceSource::MeasureFormat(int32_t AMeasureIndex) {
  const TpvxMeasuresContainer* m = FSlice->MeasuresContainer();
  // An index outside the container, such as a negative one, gives null instead of reaching
  // GetMeasure.
  if (AMeasureIndex < 0 || AMeasureIndex >= m->GetCount()) return nullptr;
  TpvxMeasureField* f = m->GetMeasure(AMeasureIndex);
  return f != nullptr ? f->ShownFormat() : nullptr;
}
