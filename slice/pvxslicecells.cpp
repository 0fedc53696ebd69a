// The slice's read accessors of cell values: by level and index, with
// offsets and totals over named dimensions for the script objects, and the
// cell record that views and exports read for a data cell.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "rtl/format.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

bool HasMatrix(const TpvxMeasuresContainer* AMeasures, int16_t AMeasureIndex) {
  return !AMeasures->IsCleared() && AMeasureIndex >= 0 && AMeasureIndex < AMeasures->GetCount() &&
         AMeasures->GetMeasure(AMeasureIndex)->HasPropArrays();
}

// The cell's slot: plain, or one of the additional totals of either axis.
const TpvxMeasureValue* SlotOf(const TpvxMeasuresContainer* AMeasures, int16_t ABaseLevel, int16_t ASecondLevel,
                               int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                               int16_t ABaseAdd, int16_t ASecondAdd) {
  if (ABaseAdd >= 0 && ASecondAdd >= 0) return nullptr;
  if (ABaseAdd >= 0)
    return AMeasures->GetBaseAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                                  AMeasureIndex, ABaseAdd);
  if (ASecondAdd >= 0)
    return AMeasures->GetSecondAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                                    AMeasureIndex, ASecondAdd);
  return AMeasures->GetCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex);
}

// The second node at a row position: itself in a dense row or for a
// measure that keeps every cell, else the row's list entry; -1 outside.
int32_t SecondNodeAt(const TpvxMeasuresContainer* AMeasures, int16_t ABaseLevel, int16_t ASecondLevel,
                     int32_t AIndexInBaseLevel, int32_t ADirect, int16_t AMeasureIndex) {
  const TpvxCellMatrix& m = AMeasures->Matrix();
  if (ABaseLevel < -1 || ABaseLevel >= m.BaseLevelCount() || ASecondLevel < -1 ||
      ASecondLevel >= m.SecondLevelCount() || AIndexInBaseLevel < 0 ||
      AIndexInBaseLevel >= m.Base().NodeCount(ABaseLevel) || ADirect < 0)
    return -1;
  const TpvxLevelInCellList& row = m.Row(ABaseLevel, ASecondLevel, AIndexInBaseLevel);
  TpvxMeasureField* f = AMeasures->GetMeasure(AMeasureIndex);
  if (row.Simple || f->PropInLevels(ABaseLevel, ASecondLevel).CreateAllCells)
    return ADirect < m.Second().NodeCount(ASecondLevel) ? ADirect : -1;
  return ADirect < row.Count ? row.IndexList[ADirect] : -1;
}

std::string Trimmed(const std::string& AText) {
  const size_t a = AText.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  return AText.substr(a, AText.find_last_not_of(" \t\r\n") - a + 1);
}

// The parent of a node of an axis tree level (the root for level 0).
int32_t ParentIn(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex) {
  if (ALevel < 0) return 0;
  const TpvxAxisTreeLevel& l = AAxis->AxisTree().Level(ALevel);
  return AIndex >= 0 && AIndex < l.Count ? l.Nodes[static_cast<size_t>(AIndex)].IndParent : -1;
}

}  // namespace

// ------------------------------------------------------------------ values

Variant TpvxSlice::GetMeasureValueBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                     int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                     int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex) const {
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  if (!HasMatrix(mc, AMeasureIndex)) return Unassigned();
  return mc->CellValue(SlotOf(mc, ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex,
                              ABaseAdditionalTotalIndex, ASecondAdditionalTotalIndex),
                       AMeasureIndex);
}

Variant TpvxSlice::GetMeasureValueBSDirect(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                           int32_t ADirectIndexInSecondLevel, int16_t AMeasureIndex,
                                           int16_t ABaseAdditionalTotalIndex,
                                           int16_t ASecondAdditionalTotalIndex) const {
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  if (!HasMatrix(mc, AMeasureIndex)) return Unassigned();
  const int32_t s =
      SecondNodeAt(mc, ABaseLevel, ASecondLevel, AIndexInBaseLevel, ADirectIndexInSecondLevel, AMeasureIndex);
  if (s < 0) return Unassigned();
  return GetMeasureValueBS(ABaseLevel, ASecondLevel, AIndexInBaseLevel, s, AMeasureIndex, ABaseAdditionalTotalIndex,
                           ASecondAdditionalTotalIndex);
}

Variant TpvxSlice::GetMeasureValueXY(int16_t AXLevel, int16_t AYLevel, int32_t AIndexInXLevel, int32_t AIndexInYLevel,
                                     int16_t AMeasureIndex, int16_t AXAdditionalTotalIndex,
                                     int16_t AYAdditionalTotalIndex) const {
  if (FMeasuresContainer->BaseAxisIsX())
    return GetMeasureValueBS(AXLevel, AYLevel, AIndexInXLevel, AIndexInYLevel, AMeasureIndex, AXAdditionalTotalIndex,
                             AYAdditionalTotalIndex);
  return GetMeasureValueBS(AYLevel, AXLevel, AIndexInYLevel, AIndexInXLevel, AMeasureIndex, AYAdditionalTotalIndex,
                           AXAdditionalTotalIndex);
}

std::string TpvxSlice::GetMeasureValueCaptionBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                int16_t ABaseAdditionalTotalIndex,
                                                int16_t ASecondAdditionalTotalIndex) const {
  TpvxMeasureCell cell;
  GetMeasureCellAt(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex,
                   ABaseAdditionalTotalIndex, ASecondAdditionalTotalIndex, cell);
  return cell.Value.IsEmptyOrNull() ? std::string() : cell.StrValue;
}

std::string TpvxSlice::GetMeasureValueCaptionBSDirect(int16_t ABaseLevel, int16_t ASecondLevel,
                                                      int32_t AIndexInBaseLevel, int32_t ADirectIndexInSecondLevel,
                                                      int16_t AMeasureIndex, int16_t ABaseAdditionalTotalIndex,
                                                      int16_t ASecondAdditionalTotalIndex) const {
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  if (!HasMatrix(mc, AMeasureIndex)) return std::string();
  const int32_t s =
      SecondNodeAt(mc, ABaseLevel, ASecondLevel, AIndexInBaseLevel, ADirectIndexInSecondLevel, AMeasureIndex);
  if (s < 0) return std::string();
  return GetMeasureValueCaptionBS(ABaseLevel, ASecondLevel, AIndexInBaseLevel, s, AMeasureIndex,
                                  ABaseAdditionalTotalIndex, ASecondAdditionalTotalIndex);
}

std::string TpvxSlice::GetMeasureValueCaptionXY(int16_t AXLevel, int16_t AYLevel, int32_t AIndexInXLevel,
                                                int32_t AIndexInYLevel, int16_t AMeasureIndex,
                                                int16_t AXAdditionalTotalIndex, int16_t AYAdditionalTotalIndex) const {
  if (FMeasuresContainer->BaseAxisIsX())
    return GetMeasureValueCaptionBS(AXLevel, AYLevel, AIndexInXLevel, AIndexInYLevel, AMeasureIndex,
                                    AXAdditionalTotalIndex, AYAdditionalTotalIndex);
  return GetMeasureValueCaptionBS(AYLevel, AXLevel, AIndexInYLevel, AIndexInXLevel, AMeasureIndex,
                                  AYAdditionalTotalIndex, AXAdditionalTotalIndex);
}

Variant TpvxSlice::GetMeasureValueBSWOffset(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                            int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                            int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                            int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel, int32_t AOffsetBase,
                                            int32_t AOffsetSecond) const {
  const bool baseIsX = FMeasuresContainer->BaseAxisIsX();
  const TpvxAxisContainer* base = baseIsX ? FXAxisContainer.get() : FYAxisContainer.get();
  const TpvxAxisContainer* second = baseIsX ? FYAxisContainer.get() : FXAxisContainer.get();
  const int32_t b = AOffsetBase == 0
                        ? AIndexInBaseLevel
                        : base->CellIndexWithOffset(ABaseLevel, AOffsetBaseLevel, AIndexInBaseLevel, AOffsetBase);
  const int32_t s = AOffsetSecond == 0 ? AIndexInSecondLevel
                                       : second->CellIndexWithOffset(ASecondLevel, AOffsetSecondLevel,
                                                                     AIndexInSecondLevel, AOffsetSecond);
  if (b < 0 || s < 0) return Unassigned();
  return GetMeasureValueBS(ABaseLevel, ASecondLevel, b, s, AMeasureIndex, ABaseAdditionalTotalIndex,
                           ASecondAdditionalTotalIndex);
}

Variant TpvxSlice::GetMeasureValueBSWOffsetOnValue(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                   int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                   int16_t ABaseAdditionalTotalIndex,
                                                   int16_t ASecondAdditionalTotalIndex, int16_t AOffsetBaseLevel,
                                                   int16_t AOffsetSecondLevel, const Variant& AOffsetValueBase,
                                                   const Variant& AOffsetValueSecond) const {
  const bool baseIsX = FMeasuresContainer->BaseAxisIsX();
  const TpvxAxisContainer* base = baseIsX ? FXAxisContainer.get() : FYAxisContainer.get();
  const TpvxAxisContainer* second = baseIsX ? FYAxisContainer.get() : FXAxisContainer.get();
  const int32_t b = AOffsetValueBase.IsEmpty() ? AIndexInBaseLevel
                                               : base->CellIndexWithOffsetOnValue(ABaseLevel, AOffsetBaseLevel,
                                                                                  AIndexInBaseLevel, AOffsetValueBase);
  const int32_t s = AOffsetValueSecond.IsEmpty()
                        ? AIndexInSecondLevel
                        : second->CellIndexWithOffsetOnValue(ASecondLevel, AOffsetSecondLevel, AIndexInSecondLevel,
                                                             AOffsetValueSecond);
  if (b < 0 || s < 0) return Unassigned();
  return GetMeasureValueBS(ABaseLevel, ASecondLevel, b, s, AMeasureIndex, ABaseAdditionalTotalIndex,
                           ASecondAdditionalTotalIndex);
}

Variant TpvxSlice::GetMeasureTotalValueForDimsBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                 int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                 int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                                 const std::string& ADimNames) const {
  if (ABaseAdditionalTotalIndex >= 0 || ASecondAdditionalTotalIndex >= 0) return Unassigned();
  const bool baseIsX = FMeasuresContainer->BaseAxisIsX();
  const TpvxAxisContainer* base = baseIsX ? FXAxisContainer.get() : FYAxisContainer.get();
  const TpvxAxisContainer* second = baseIsX ? FYAxisContainer.get() : FXAxisContainer.get();
  int16_t tb = -1, ts = -1;
  size_t from = 0;
  while (from <= ADimNames.size()) {
    size_t comma = ADimNames.find(',', from);
    if (comma == std::string::npos) comma = ADimNames.size();
    const std::string name = Trimmed(ADimNames.substr(from, comma - from));
    from = comma + 1;
    if (name.empty()) continue;
    const int16_t inBase = base->Fields()->GetIndexByName(name);
    if (inBase >= 0) {
      tb = std::max(tb, inBase);
      continue;
    }
    const int16_t inSecond = second->Fields()->GetIndexByName(name);
    if (inSecond >= 0) ts = std::max(ts, inSecond);
  }
  tb = std::min(tb, ABaseLevel);
  ts = std::min(ts, ASecondLevel);
  int32_t b = AIndexInBaseLevel, s = AIndexInSecondLevel;
  for (int16_t l = ABaseLevel; l > tb && b >= 0; --l) b = ParentIn(base, l, b);
  for (int16_t l = ASecondLevel; l > ts && s >= 0; --l) s = ParentIn(second, l, s);
  if (b < 0 || s < 0) return Unassigned();
  return GetMeasureValueBS(tb, ts, b, s, AMeasureIndex, -1, -1);
}

// ------------------------------------------------------ dimension members

namespace {

// Follows node (ALevel, AIndex) up to ADimLevel; -1 when it leaves the tree.
int32_t UpTo(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, int16_t ADimLevel) {
  for (int16_t l = ALevel; l > ADimLevel && AIndex >= 0; --l) AIndex = ParentIn(AAxis, l, AIndex);
  return AIndex;
}

Variant DimValue(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, int16_t ADimLevel) {
  if (ALevel < ADimLevel || ALevel >= AAxis->AxisTree().LevelCount()) return Unassigned();
  const int32_t i = UpTo(AAxis, ALevel, AIndex, ADimLevel);
  return i < 0 ? Unassigned() : AAxis->GetValueLI(ADimLevel, i);
}

std::string DimCaption(const TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, int16_t ADimLevel) {
  if (ALevel < ADimLevel || ALevel >= AAxis->AxisTree().LevelCount()) return std::string();
  const int32_t i = UpTo(AAxis, ALevel, AIndex, ADimLevel);
  return i < 0 ? std::string() : AAxis->GetDisplayValueLI(ADimLevel, i);
}

}  // namespace

Variant TpvxSlice::GetXAxisDimValueLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const {
  return DimValue(FXAxisContainer.get(), ALevel, AIndexInLevel, ADimLevelIndex);
}
Variant TpvxSlice::GetYAxisDimValueLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const {
  return DimValue(FYAxisContainer.get(), ALevel, AIndexInLevel, ADimLevelIndex);
}
std::string TpvxSlice::GetXAxisDimCaptionLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const {
  return DimCaption(FXAxisContainer.get(), ALevel, AIndexInLevel, ADimLevelIndex);
}
std::string TpvxSlice::GetYAxisDimCaptionLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const {
  return DimCaption(FYAxisContainer.get(), ALevel, AIndexInLevel, ADimLevelIndex);
}

// -------------------------------------------------------------- cell record

void TpvxSlice::GetMeasureCellAt(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                 int32_t AIndexInSecondLevel, int16_t AMeasureIndex, int16_t ABaseAdd,
                                 int16_t ASecondAdd, TpvxMeasureCell& Result) const {
  Result = TpvxMeasureCell();
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  if (mc->IsCleared() || !mc->InAxis()) {
    Result.MeasureIndex = -1;
    return;
  }
  Result.StrValue = "error";
  if (!HasMatrix(mc, AMeasureIndex)) return;
  Result.MeasureIndex = AMeasureIndex;
  const bool baseIsX = mc->BaseAxisIsX();
  const TpvxAxisContainer* base = baseIsX ? FXAxisContainer.get() : FYAxisContainer.get();
  const TpvxAxisContainer* second = baseIsX ? FYAxisContainer.get() : FXAxisContainer.get();
  auto cellIndex = [](const TpvxAxisContainer* A, int16_t L, int32_t I) {
    const TpvxAxisTree& t = A->AxisTree();
    if (!t.Built() || L < -1 || L >= t.LevelCount() || I < 0 || I >= t.Level(L).Count) return 0;
    return t.Level(L).IndexInLastLevel[static_cast<size_t>(I)];
  };
  Result.BaseIndex = cellIndex(base, ABaseLevel, AIndexInBaseLevel);
  Result.SecondIndex = cellIndex(second, ASecondLevel, AIndexInSecondLevel);
  const TpvxMeasureValue* slot =
      SlotOf(mc, ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex, ABaseAdd, ASecondAdd);
  const int16_t baseLevels = base->AxisTree().LevelCount(), secondLevels = second->AxisTree().LevelCount();
  Result.IsTotal = ABaseLevel < baseLevels - 1 || ASecondLevel < secondLevels - 1;
  Result.IsGrandTotal = (ABaseLevel == -1 && baseLevels > 0) || (ASecondLevel == -1 && secondLevels > 0);
  TpvxMeasureField* m = mc->GetMeasure(AMeasureIndex);
  Result.Alignment = m->Alignment();
  if (!slot) {
    Result.Value = Null();
    Result.StrValue.clear();
    return;
  }
  const TpvxMatrixAxisShape& bs = mc->Matrix().Base();
  const TpvxMatrixAxisShape& ss = mc->Matrix().Second();
  auto additional = [](const TpvxMatrixAxisShape& AShape, int16_t ALevel, int16_t AIndex) {
    const auto& funcs = AShape.AdditionalTotals[static_cast<size_t>(ALevel + 1)];
    return AIndex < static_cast<int16_t>(funcs.size()) ? funcs[static_cast<size_t>(AIndex)] : af_None;
  };
  const TpvxAgrFunc func = ABaseAdd >= 0     ? additional(bs, ABaseLevel, ABaseAdd)
                           : ASecondAdd >= 0 ? additional(ss, ASecondLevel, ASecondAdd)
                                             : m->PropInLevels(ABaseLevel, ASecondLevel).AgrFunc;
  Result.Value = mc->CellValue(slot, AMeasureIndex);
  if (Result.Value.IsEmptyOrNull()) {
    Result.StrValue.clear();
    return;
  }
  const TpvxDisplayAs mode = m->DisplayAs();
  if (pvxIsPercentMode(mode) && ABaseAdd < 0 && ASecondAdd < 0) {
    // The reference total, changed on the X side for the Row modes and on
    // the Y side for the Col modes.
    int16_t rl[2] = {ABaseLevel, ASecondLevel};
    int32_t ri[2] = {AIndexInBaseLevel, AIndexInSecondLevel};
    const int xSide = baseIsX ? 0 : 1, ySide = 1 - xSide;
    const TpvxAxisContainer* axes[2] = {base, second};
    auto toTotal = [&](int ASide) {
      rl[ASide] = -1;
      ri[ASide] = 0;
    };
    auto toParent = [&](int ASide) {
      if (rl[ASide] == -1) return;
      ri[ASide] = ParentIn(axes[ASide], rl[ASide], ri[ASide]);
      --rl[ASide];
    };
    switch (mode) {
      case da_RowPercentTotal: toTotal(xSide); break;
      case da_ColPercentTotal: toTotal(ySide); break;
      case da_RowPercentLevel: toParent(xSide); break;
      case da_ColPercentLevel: toParent(ySide); break;
      default:
        toTotal(0);
        toTotal(1);
        break;
    }
    const TpvxMeasureValue* ref =
        ri[0] < 0 || ri[1] < 0 ? nullptr : mc->GetCells(rl[0], rl[1], ri[0], ri[1], AMeasureIndex);
    if (!ref) {
      Result.Value = Null();
      Result.StrValue.clear();
      return;
    }
    try {
      const double total = mc->CellValue(ref, AMeasureIndex).AsDouble();
      if (total == 0)
        Result.StrValue = "0%";
      else
        Result.StrValue = Format("%2.2n", {Result.Value.AsDouble() / total * 100}) + "%";
    } catch (const std::exception&) {
      Result.StrValue = pvxResources()->Get("sError");
    }
    return;
  }
  if (pvxIsRankMode(mode) && ABaseAdd < 0 && ASecondAdd < 0) {
    Result.StrValue = std::to_string(mc->GetCellRanks(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                                      AMeasureIndex, mode == da_RowRank));
    return;
  }
  if (func == af_ListOfUnique) {
    Result.StrValue = VarToStr(Result.Value);
    return;
  }
  TpvxFormat* format = m->GetDisplayFormat();
  Result.StrValue = format ? format->FormatData(Result.Value, nullptr) : VarToStr(Result.Value);
}

// -------------------------------------------------------- visible positions

int32_t TpvxSlice::GetColCount() const { return FXAxisContainer ? FXAxisContainer->GetVisibleNodeCount() : 0; }
int32_t TpvxSlice::GetRowCount() const { return FYAxisContainer ? FYAxisContainer->GetVisibleNodeCount() : 0; }

namespace {

// The value address of a visible position; with AMeasuresOnAxis the
// measures must stand on an axis (the long form's test).
struct TPosition {
  int16_t BaseLevel = 0, SecondLevel = 0, Measure = 0, BaseAdd = -1, SecondAdd = -1;
  int32_t BaseIndex = 0, SecondIndex = 0;
};

bool MapPosition(const TpvxSlice* ASlice, int32_t ACol, int32_t ARow, bool AMeasuresOnAxis, TPosition& P) {
  const TpvxMeasuresContainer* mc = ASlice->MeasuresContainer();
  if (mc->IsCleared() || (AMeasuresOnAxis && !mc->InAxis())) return false;
  int16_t xl = 0, yl = 0, xm = 0, ym = 0, xa = -1, ya = -1;
  int32_t xi = 0, yi = 0;
  if (!ASlice->XAxisContainer()->VisIndexToTreeCellPos(ACol, xl, xi, xm, xa) ||
      !ASlice->YAxisContainer()->VisIndexToTreeCellPos(ARow, yl, yi, ym, ya))
    return false;
  const bool baseIsX = mc->BaseAxisIsX();
  P.BaseLevel = baseIsX ? xl : yl;
  P.SecondLevel = baseIsX ? yl : xl;
  P.BaseIndex = baseIsX ? xi : yi;
  P.SecondIndex = baseIsX ? yi : xi;
  P.BaseAdd = baseIsX ? xa : ya;
  P.SecondAdd = baseIsX ? ya : xa;
  P.Measure = 0;
  if (mc->GetCount() >= 2) P.Measure = mc->Container() == ASlice->XAxisContainer() ? xm : ym;
  return true;
}

}  // namespace

bool TpvxSlice::ColRowToDataCellPos(int32_t ACol, int32_t ARow, int16_t& ABaseLevel, int16_t& ASecondLevel,
                                    int32_t& AIndexInBaseLevel, int32_t& AIndexInSecondLevel, int16_t& AMeasureIndex,
                                    int16_t& ABaseAdditionalTotalIndex, int16_t& ASecondAdditionalTotalIndex) const {
  TPosition p;
  const bool found = MapPosition(this, ACol, ARow, true, p);
  if (found)
    std::tie(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex, ABaseAdditionalTotalIndex,
             ASecondAdditionalTotalIndex) =
        std::tie(p.BaseLevel, p.SecondLevel, p.BaseIndex, p.SecondIndex, p.Measure, p.BaseAdd, p.SecondAdd);
  return found;
}

bool TpvxSlice::ColRowToDataCellPos(int32_t ACol, int32_t ARow, int16_t& ABaseLevel, int16_t& ASecondLevel,
                                    int32_t& AIndexInBaseLevel, int32_t& AIndexInSecondLevel) const {
  TPosition p;
  const bool found = MapPosition(this, ACol, ARow, false, p);
  if (found)
    std::tie(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel) =
        std::tie(p.BaseLevel, p.SecondLevel, p.BaseIndex, p.SecondIndex);
  return found;
}

void TpvxSlice::GetMeasureCell(int32_t ACol, int32_t ARow, TpvxMeasureCell& Result) const {
  TPosition p;
  // A position off the data cells reads as no measure: "error", or no data
  // cells at all when the measures are off the axes.
  if (!MapPosition(this, ACol, ARow, true, p)) p.Measure = -1;
  GetMeasureCellAt(p.BaseLevel, p.SecondLevel, p.BaseIndex, p.SecondIndex, p.Measure, p.BaseAdd, p.SecondAdd, Result);
}

Variant TpvxSlice::GetMeasureValue(int32_t ACol, int32_t ARow) const {
  int16_t bl = 0, sl = 0, m = 0, ba = -1, sa = -1;
  int32_t bi = 0, si = 0;
  if (!ColRowToDataCellPos(ACol, ARow, bl, sl, bi, si, m, ba, sa)) return Unassigned();
  return GetMeasureValueBS(bl, sl, bi, si, m, ba, sa);
}

std::string TpvxSlice::GetMeasureValueCaption(int32_t ACol, int32_t ARow) const {
  int16_t bl = 0, sl = 0, m = 0, ba = -1, sa = -1;
  int32_t bi = 0, si = 0;
  if (!ColRowToDataCellPos(ACol, ARow, bl, sl, bi, si, m, ba, sa)) return std::string();
  return GetMeasureValueCaptionBS(bl, sl, bi, si, m, ba, sa);
}

int32_t TpvxSlice::GetDetailRecordsCount(int32_t ACol, int32_t ARow) const {
  int16_t bl = 0, sl = 0;
  int32_t bi = 0, si = 0;
  if (!ColRowToDataCellPos(ACol, ARow, bl, sl, bi, si)) return -1;
  return MeasuresContainer()->GetDetailRecordsCount(bl, sl, bi, si);
}

int32_t TpvxSlice::GetDetailRecords(int32_t ACol, int32_t ARow, int32_t ARecIndex) const {
  int16_t bl = 0, sl = 0;
  int32_t bi = 0, si = 0;
  if (!ColRowToDataCellPos(ACol, ARow, bl, sl, bi, si)) return -1;
  return MeasuresContainer()->GetDetailRecords(bl, sl, bi, si, ARecIndex);
}

// ------------------------------------------------------------ small lookups

Variant TpvxSlice::CalcFuncForSelectedArea(TpvxSelAgrFunc ASelAgrFunc, int32_t ALeft, int32_t ATop, int32_t ARight,
                                           int32_t ABottom) const {
  if (ASelAgrFunc < pvxSelAgrFuncLow || ASelAgrFunc > pvxSelAgrFuncHigh) return Unassigned();
  const TpvxMeasureProcessor& proc = pvxProcessorOf(ASelAgrFunc);
  TpvxMeasureValueStore store;
  // A slot of any kind fits the largest processor's state.
  alignas(16) uint8_t buffer[32] = {};
  auto* acc = reinterpret_cast<TpvxMeasureValue*>(buffer);
  proc.NewMeasureValue(acc, store);
  for (int32_t col = ALeft; col <= ARight; ++col)
    for (int32_t row = ATop; row <= ABottom; ++row) proc.Func(acc, store, GetMeasureValue(col, row), 0, 0);
  Variant result = proc.GetItem(acc, store);
  proc.DestroyMeasure(acc, store);
  return result;
}

TpvxCommonFieldsOfRegion* TpvxSlice::GetFieldsOfRegion(TpvxRegionOfField ARegion) const {
  switch (ARegion) {
    case rf_Page: return FPageContainer->Fields();
    case rf_CapXAx: return FXAxisContainer->Fields();
    case rf_CapYAx: return FYAxisContainer->Fields();
    case rf_CapFacts: {
      return MeasuresContainer()->MeasureFields();
    }
    default: return nullptr;
  }
}

TpvxFieldsContainer* TpvxSlice::GetContainerOfRegion(TpvxRegionOfField ARegion) const {
  switch (ARegion) {
    case rf_Page: return FPageContainer.get();
    case rf_CapXAx: return FXAxisContainer.get();
    case rf_CapYAx: return FYAxisContainer.get();
    default: return nullptr;
  }
}

void TpvxSlice::RemoveSliceFieldFromContainers(TpvxSliceField* ASliceField) {
  InBracket({}, [&] {
    FXAxisContainer->RemoveField(ASliceField);
    FYAxisContainer->RemoveField(ASliceField);
    FPageContainer->RemoveField(ASliceField);
  });
}

TpvxSliceField* TpvxSlice::GetSliceField(int32_t AIndex) const { return FSliceFields->GetItem(AIndex); }
int32_t TpvxSlice::GetSliceFieldCount() const { return FSliceFields->Count(); }
TpvxSliceField* TpvxSlice::GetSliceFieldByName(const std::string& AName) const {
  return FSliceFields->GetItemByName(AName);
}

bool TpvxSlice::HaveLayout() const {
  return FXAxisContainer->RealLevelCount() > 0 || FYAxisContainer->RealLevelCount() > 0;
}
