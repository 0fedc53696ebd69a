// The slice's read accessors of cell values: by level and index, with
// offsets and totals over named dimensions for the script objects, and the
// cell record that views and exports read for a data cell.
#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cube/pvxcomputeworkers.h"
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
// AHint: where the row's list is looked at first (TpvxCellMatrix::Position),
// nil for none.
const TpvxMeasureValue* SlotOf(const TpvxMeasuresContainer* AMeasures, int16_t ABaseLevel, int16_t ASecondLevel,
                               int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                               int16_t ABaseAdd, int16_t ASecondAdd, int32_t* AHint = nullptr) {
  if (ABaseAdd >= 0 && ASecondAdd >= 0) return nullptr;
  const TpvxCellMatrix& m = AMeasures->Matrix();
  if (ASecondAdd >= 0)
    return m.GetSecondAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                           AMeasureIndex, ASecondAdd, AHint);
  return m.GetBaseAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex,
                                       ABaseAdd, AHint);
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

// The reference cells of the percentage modes that a walk over a block of
// cells meets: a cell's reference is fixed by one of its two positions, or
// by one and the parent of the other, so the walk meets each again and
// again, on the same row or in the same column. A table of about twice the
// block's longer side keeps them, and each is looked for in its row once.
class TReferenceCells {
public:
  explicit TReferenceCells(int32_t ASide) : FEntries(std::bit_ceil(2 * static_cast<size_t>(std::max(ASide, 0)) + 64)) {}
  template <class F>
  const TpvxMeasureValue* Get(int16_t ABaseLevel, int16_t ASecondLevel, int32_t ABaseIndex, int32_t ASecondIndex,
                              int16_t AMeasure, F&& AFind) {
    const uint64_t a = (static_cast<uint64_t>(static_cast<uint16_t>(ABaseLevel)) << 32) |
                       (static_cast<uint64_t>(static_cast<uint16_t>(ASecondLevel)) << 16) |
                       static_cast<uint16_t>(AMeasure);
    const uint64_t b =
        (static_cast<uint64_t>(static_cast<uint32_t>(ABaseIndex)) << 32) | static_cast<uint32_t>(ASecondIndex);
    uint64_t h = (b ^ (a * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
    TEntry& e = FEntries[static_cast<size_t>(h) & (FEntries.size() - 1)];
    if (!e.Used || e.A != a || e.B != b) e = {a, b, AFind(), true};
    return e.Slot;
  }

private:
  struct TEntry {
    uint64_t A = 0, B = 0;
    const TpvxMeasureValue* Slot = nullptr;
    bool Used = false;
  };
  std::vector<TEntry> FEntries;
};

}  // namespace

// The row of one measure that a walk read its last plain cell from (no
// additional total), kept with what reading its cells needs.
struct TpvxCellRow {
  int16_t BaseLevel = -2, SecondLevel = -2, Measure = -1;  // -2: none yet
  int32_t BaseIndex = -1;
  bool Found = false;
  TpvxCellMatrix::TRowReader Reader;
};

// What a walk over many cells carries from one cell to the next, so that
// none is looked for from the start of its row.
struct TpvxCellWalk {
  // Where the cell's row list is looked at first (TpvxCellMatrix::Position).
  int32_t* Hint = nullptr;
  // The reference cells of the percentage modes, nil for none.
  TReferenceCells* References = nullptr;
  // The row last read, nil for none (Hint is then not nil).
  TpvxCellRow* Row = nullptr;
};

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
  ReadMeasureCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex, ABaseAdd, ASecondAdd,
                  nullptr, Result);
}

void TpvxSlice::ReadMeasureCell(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                int32_t AIndexInSecondLevel, int16_t AMeasureIndex, int16_t ABaseAdd,
                                int16_t ASecondAdd, TpvxCellWalk* AWalk, TpvxMeasureCell& Result) const {
  int32_t* hint = AWalk ? AWalk->Hint : nullptr;
  // Every field as a fresh record has it, in place: a block of cells is
  // read into the same records again and again.
  Result.Value.Clear();
  Result.StrValue.clear();
  Result.BaseIndex = Result.SecondIndex = 0;
  Result.MeasureIndex = 0;
  Result.Alignment = taRightJustify;
  Result.IsTotal = Result.IsGrandTotal = false;
  Result.Format = nullptr;
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  if (mc->IsCleared() || !mc->InAxis()) {
    Result.MeasureIndex = -1;
    return;
  }
  if (!HasMatrix(mc, AMeasureIndex)) {
    Result.StrValue = "error";
    return;
  }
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
  const TpvxMeasureValue* slot = nullptr;
  if (AWalk && AWalk->Row && hint && ABaseAdd < 0 && ASecondAdd < 0) {
    // The cells of a row are read one after the other: its lookups once.
    TpvxCellRow& row = *AWalk->Row;
    if (row.BaseLevel != ABaseLevel || row.SecondLevel != ASecondLevel || row.BaseIndex != AIndexInBaseLevel ||
        row.Measure != AMeasureIndex) {
      row.BaseLevel = ABaseLevel;
      row.SecondLevel = ASecondLevel;
      row.BaseIndex = AIndexInBaseLevel;
      row.Measure = AMeasureIndex;
      row.Found = mc->Matrix().RowReader(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AMeasureIndex, row.Reader);
    }
    if (row.Found) slot = mc->Matrix().ReadSlot(row.Reader, AIndexInSecondLevel, *hint);
  } else {
    slot = SlotOf(mc, ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex, ABaseAdd,
                  ASecondAdd, hint);
  }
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
    auto find = [&] { return mc->GetCells(rl[0], rl[1], ri[0], ri[1], AMeasureIndex); };
    const TpvxMeasureValue* ref = ri[0] < 0 || ri[1] < 0 ? nullptr
                                  : AWalk && AWalk->References
                                      ? AWalk->References->Get(rl[0], rl[1], ri[0], ri[1], AMeasureIndex, find)
                                      : find();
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
                                                      AMeasureIndex, mode == da_RowRank, hint));
    return;
  }
  if (func == af_ListOfUnique) {
    Result.StrValue = VarToStr(Result.Value);
    return;
  }
  const TpvxFormat* format = m->ShownFormat(func);
  Result.Format = format;
  format->FormatDataTo(Result.Value, Result.StrValue);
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

// A visible position of one axis: its node, measure and additional total.
struct TAxisPosition {
  bool Found = false;
  int16_t Level = 0, Measure = 0, Additional = -1;
  int32_t Index = 0;
};

TAxisPosition AxisPosition(const TpvxAxisContainer* AAxis, int32_t AVisIndex) {
  TAxisPosition p;
  p.Found = AAxis->VisIndexToTreeCellPos(AVisIndex, p.Level, p.Index, p.Measure, p.Additional);
  return p;
}

// The value address of a column's and a row's visible positions.
bool CombinePosition(const TpvxSlice* ASlice, const TAxisPosition& AX, const TAxisPosition& AY, bool AMeasuresOnAxis,
                     TPosition& P) {
  const TpvxMeasuresContainer* mc = ASlice->MeasuresContainer();
  if (mc->IsCleared() || (AMeasuresOnAxis && !mc->InAxis()) || !AX.Found || !AY.Found) return false;
  const int16_t xl = AX.Level, yl = AY.Level, xm = AX.Measure, ym = AY.Measure, xa = AX.Additional, ya = AY.Additional;
  const int32_t xi = AX.Index, yi = AY.Index;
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

bool MapPosition(const TpvxSlice* ASlice, int32_t ACol, int32_t ARow, bool AMeasuresOnAxis, TPosition& P) {
  const TpvxMeasuresContainer* mc = ASlice->MeasuresContainer();
  if (mc->IsCleared() || (AMeasuresOnAxis && !mc->InAxis())) return false;
  const TAxisPosition x = AxisPosition(ASlice->XAxisContainer(), ACol);
  if (!x.Found) return false;
  return CombinePosition(ASlice, x, AxisPosition(ASlice->YAxisContainer(), ARow), AMeasuresOnAxis, P);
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

void TpvxSlice::GetMeasureCells(int32_t ARow, int32_t ACount, std::vector<TpvxMeasureCell>& ACells) const {
  const int32_t cols = GetColCount();
  const int32_t rows = std::max(ACount, 0);
  ACells.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  if (ACells.empty()) return;
  TpvxCellBlockReader reader;
  reader.Target = [&](int32_t ARowAt, int32_t ACol, int) {
    return &ACells[static_cast<size_t>(ARowAt - ARow) * static_cast<size_t>(cols) + static_cast<size_t>(ACol)];
  };
  ReadCellBlocks(ARow, rows, 0, cols, reader);
}

// Blocks of a few thousand cells, many per thread, so the threads end
// together whatever the cells cost.
int32_t TpvxSlice::CellBlockRows(int32_t ACols) { return std::max<int32_t>(1, 4096 / std::max(ACols, 1)); }

void TpvxSlice::ReadCellBlocks(int32_t ARow, int32_t ARows, int32_t ALeft, int32_t ACols,
                               const TpvxCellBlockReader& AReader) const {
  const int32_t rows = std::max(ARows, 0), cols = std::max(ACols, 0);
  if (rows == 0) return;
  std::vector<TAxisPosition> colAt(static_cast<size_t>(cols));
  for (int32_t c = 0; c < cols; ++c) colAt[static_cast<size_t>(c)] = AxisPosition(XAxisContainer(), ALeft + c);
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  // What reading a cell may make on first use is made here, and a custom
  // format's code runs on this thread alone.
  bool onWorkers = true, percent = false;
  for (int16_t m = 0; m < mc->GetCount(); ++m) {
    const TpvxMeasureField* f = mc->GetMeasure(m);
    if (pvxIsRankMode(f->DisplayAs())) mc->CalcRank(m);
    percent = percent || pvxIsPercentMode(f->DisplayAs());
    const TpvxFormat* format = f->GetDisplayFormat();
    if (format && format->TypeFormat()->Kind() == fkCustom) onWorkers = false;
  }
  // Each cell is looked for in its row of the matrix from where the cell
  // before it in that row was found: a row of the matrix is a column of
  // the grid when the base axis is the column axis, and a row otherwise,
  // and its cells at each level of the other axis are found apart.
  const bool baseIsX = mc->BaseAxisIsX();
  const int32_t levels = std::max<int32_t>(mc->Matrix().SecondLevelCount(), 0) + 1;
  const int16_t measures = mc->GetCount();
  struct TWorker {
    std::vector<int32_t> Hints;
    // Per hint and measure: the row its cells were read from last.
    std::vector<TpvxCellRow> CellRows;
    std::unique_ptr<TReferenceCells> References;
    TpvxMeasureCell Cell;
    std::vector<TAxisPosition> Rows;
  };
  // The threads of the slice's recalculation, as its other passes take.
  const int64_t cells = static_cast<int64_t>(rows) * cols;
  int threads = onWorkers ? FComputeSettings.ThreadsFor(cells) : 0;
  if (AReader.CellsPerThread > 0) {
    threads = static_cast<int>(std::min<int64_t>(threads, cells / AReader.CellsPerThread));
    if (threads == 1) threads = 0;
  }
  std::vector<TWorker> workers(static_cast<size_t>(std::max(threads, 1)));
  if (AReader.Start) AReader.Start(static_cast<int>(workers.size()));
  const int32_t rowsPerBlock = AReader.BlockRows > 0 ? AReader.BlockRows : CellBlockRows(cols);
  const int32_t blocks = (rows + rowsPerBlock - 1) / rowsPerBlock;
  auto readBlock = [&](int32_t ABlock, int AWorker) {
    TWorker& w = workers[static_cast<size_t>(AWorker)];
    if (w.Hints.empty()) {
      w.Hints.assign(static_cast<size_t>(baseIsX ? std::max(cols, 1) : 1) * static_cast<size_t>(levels), 0);
      w.CellRows.resize(w.Hints.size() * static_cast<size_t>(std::max<int16_t>(measures, 0)));
      if (percent) w.References = std::make_unique<TReferenceCells>(std::max(cols, rowsPerBlock));
    }
    const int32_t first = ARow + ABlock * rowsPerBlock, count = std::min(rowsPerBlock, ARow + rows - first);
    if (AReader.Begin) AReader.Begin(ABlock, first, count, AWorker);
    auto read = [&](int32_t ARowAt, const TAxisPosition& AY, int32_t ACol) {
      TPosition p;
      // Off the data cells as GetMeasureCell reads them.
      if (!CombinePosition(this, colAt[static_cast<size_t>(ACol)], AY, true, p)) p.Measure = -1;
      const int32_t level = std::clamp<int32_t>(p.SecondLevel + 1, 0, levels - 1);
      const size_t at = static_cast<size_t>(baseIsX ? ACol * levels : 0) + static_cast<size_t>(level);
      TpvxCellWalk walk{&w.Hints[at], w.References.get(),
                        p.Measure >= 0 && p.Measure < measures
                            ? &w.CellRows[at * static_cast<size_t>(measures) + static_cast<size_t>(p.Measure)]
                            : nullptr};
      TpvxMeasureCell* out = AReader.Target ? AReader.Target(ARowAt, ACol, AWorker) : &w.Cell;
      ReadMeasureCell(p.BaseLevel, p.SecondLevel, p.BaseIndex, p.SecondIndex, p.Measure, p.BaseAdd, p.SecondAdd, &walk,
                      *out);
      if (AReader.Cell) AReader.Cell(ARowAt, ACol, *out, AWorker);
    };
    if (baseIsX) {
      // A column of the grid is a row of the matrix: its cells in the
      // block's rows lie together.
      std::vector<TAxisPosition>& rowAt = w.Rows;
      rowAt.resize(static_cast<size_t>(count));
      for (int32_t r = 0; r < count; ++r) rowAt[static_cast<size_t>(r)] = AxisPosition(YAxisContainer(), first + r);
      for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < count; ++r) read(first + r, rowAt[static_cast<size_t>(r)], c);
    } else {
      for (int32_t r = 0; r < count; ++r) {
        const TAxisPosition y = AxisPosition(YAxisContainer(), first + r);
        // A row of the grid is a new row of the matrix.
        std::fill(w.Hints.begin(), w.Hints.end(), 0);
        for (int32_t c = 0; c < cols; ++c) read(first + r, y, c);
      }
    }
    if (AReader.End) AReader.End(ABlock, first, count, AWorker);
  };
  if (threads == 0) {
    for (int32_t b = 0; b < blocks; ++b) readBlock(b, 0);
    return;
  }
  pvxRunTasks(blocks, threads, readBlock);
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

// ------------------------------------------------------------ area aggregates

namespace {

// One visible position of an axis as the matrix addresses it.
struct TAxisPos {
  int16_t Level = 0, Measure = 0, Add = -1;
  int32_t Index = 0;
};

// A cell the matrix holds inside the selection: its place in the second
// axis' list of positions, its measure and its slot.
struct THit {
  int32_t Second = 0;
  int16_t Measure = 0;
  const TpvxMeasureValue* Slot = nullptr;
};

// The cells of a selected rectangle that hold a value, found per row of the
// matrix instead of per position: a selection of a very large grid is
// mostly positions without a cell, and mapping each of them costs more than
// the few cells there are.
class TAreaCells {
public:
  TAreaCells(const TpvxSlice* ASlice, int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  // Calls AFeed(measure, slot) for every held cell, column by column and
  // top to bottom inside a column, as a walk over every position would.
  template <class F>
  void ForEach(F&& AFeed);

private:
  // Each position of the rectangle's part of an axis that maps to a cell.
  static std::vector<TAxisPos> MapAxis(const TpvxAxisContainer* AAxis, int32_t AFrom, int32_t ATo);
  void IndexSecond();
  // Appends the held cells of one base position, in no particular order.
  void Collect(const TAxisPos& ABase, std::vector<THit>& AHits) const;
  void Add(const TAxisPos& ABase, int32_t ASecond, std::vector<THit>& AHits) const;
  bool AnyKeepsAllCells(int16_t ABaseLevel, int16_t ASecondLevel) const;

  const TpvxMeasuresContainer* FMeasures = nullptr;
  bool FActive = false, FBaseIsX = true, FMeasuresOnBase = false;
  std::vector<TAxisPos> FBase, FSecond;
  // Per second level (index level + 1): the second positions at that
  // level, ascending; and the same grouped by node (FNodeStart[node] ..
  // FNodeStart[node + 1] in FByNode), for the walk over a row's cells.
  std::vector<std::vector<int32_t>> FByLevel, FNodeStart, FByNode;
};

TAreaCells::TAreaCells(const TpvxSlice* ASlice, int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
    : FMeasures(ASlice->MeasuresContainer()) {
  if (FMeasures->IsCleared() || !FMeasures->InAxis() || FMeasures->Matrix().IsCleared()) return;
  FActive = true;
  FBaseIsX = FMeasures->BaseAxisIsX();
  std::vector<TAxisPos> cols = MapAxis(ASlice->XAxisContainer(), ALeft, ARight);
  std::vector<TAxisPos> rows = MapAxis(ASlice->YAxisContainer(), ATop, ABottom);
  // Which axis names the measure; one measure is always measure 0.
  const bool measuresOnX = FMeasures->Container() == ASlice->XAxisContainer();
  for (std::vector<TAxisPos>* axis : {&cols, &rows})
    for (TAxisPos& p : *axis)
      if (FMeasures->GetCount() < 2 || measuresOnX != (axis == &cols)) p.Measure = 0;
  FMeasuresOnBase = FMeasures->GetCount() >= 2 && measuresOnX == FBaseIsX;
  FBase = FBaseIsX ? std::move(cols) : std::move(rows);
  FSecond = FBaseIsX ? std::move(rows) : std::move(cols);
  IndexSecond();
}

std::vector<TAxisPos> TAreaCells::MapAxis(const TpvxAxisContainer* AAxis, int32_t AFrom, int32_t ATo) {
  std::vector<TAxisPos> r;
  AFrom = std::max(AFrom, 0);
  ATo = std::min(ATo, AAxis->GetVisibleNodeCount() - 1);
  for (int32_t v = AFrom; v <= ATo; ++v) {
    TAxisPos p;
    if (AAxis->VisIndexToTreeCellPos(v, p.Level, p.Index, p.Measure, p.Add)) r.push_back(p);
  }
  return r;
}

void TAreaCells::IndexSecond() {
  const TpvxCellMatrix& m = FMeasures->Matrix();
  const size_t levels = static_cast<size_t>(m.SecondLevelCount()) + 1;
  FByLevel.assign(levels, {});
  FNodeStart.assign(levels, {});
  FByNode.assign(levels, {});
  for (int32_t i = 0; i < static_cast<int32_t>(FSecond.size()); ++i) {
    const TAxisPos& p = FSecond[static_cast<size_t>(i)];
    // A level the matrix does not have holds no cells.
    if (p.Level >= -1 && p.Level < m.SecondLevelCount()) FByLevel[static_cast<size_t>(p.Level + 1)].push_back(i);
  }
  for (size_t l = 0; l < levels; ++l) {
    if (FByLevel[l].empty()) continue;
    const int32_t nodes = m.Second().NodeCount(static_cast<int>(l) - 1);
    std::vector<int32_t>& start = FNodeStart[l];
    start.assign(static_cast<size_t>(nodes) + 2, 0);
    auto inLevel = [&](int32_t AIndex) { return AIndex >= 0 && AIndex < nodes; };
    for (int32_t i : FByLevel[l])
      if (const int32_t n = FSecond[static_cast<size_t>(i)].Index; inLevel(n)) ++start[static_cast<size_t>(n) + 2];
    for (size_t n = 2; n < start.size(); ++n) start[n] += start[n - 1];
    FByNode[l].resize(static_cast<size_t>(start.back()));
    for (int32_t i : FByLevel[l])
      if (const int32_t n = FSecond[static_cast<size_t>(i)].Index; inLevel(n))
        FByNode[l][static_cast<size_t>(start[static_cast<size_t>(n) + 1]++)] = i;
  }
}

bool TAreaCells::AnyKeepsAllCells(int16_t ABaseLevel, int16_t ASecondLevel) const {
  const TpvxCellMatrix& m = FMeasures->Matrix();
  for (int32_t i = 0; i < m.MeasureCount(); ++i)
    if (m.KeepsAllCells(i, ABaseLevel, ASecondLevel)) return true;
  return false;
}

void TAreaCells::Add(const TAxisPos& ABase, int32_t ASecond, std::vector<THit>& AHits) const {
  const TAxisPos& s = FSecond[static_cast<size_t>(ASecond)];
  const int16_t measure = FMeasuresOnBase ? ABase.Measure : s.Measure;
  // The slot GetMeasureValueBS reads.
  if (!HasMatrix(FMeasures, measure)) return;
  if (const TpvxMeasureValue* slot =
          SlotOf(FMeasures, ABase.Level, s.Level, ABase.Index, s.Index, measure, ABase.Add, s.Add))
    AHits.push_back({ASecond, measure, slot});
}

void TAreaCells::Collect(const TAxisPos& ABase, std::vector<THit>& AHits) const {
  const TpvxCellMatrix& m = FMeasures->Matrix();
  const bool baseInMatrix = ABase.Level >= -1 && ABase.Level < m.BaseLevelCount() && ABase.Index >= 0 &&
                            ABase.Index < m.Base().NodeCount(ABase.Level);
  if (!baseInMatrix) return;
  for (size_t l = 0; l < FByLevel.size(); ++l) {
    const std::vector<int32_t>& positions = FByLevel[l];
    if (positions.empty()) continue;
    const auto level = static_cast<int16_t>(static_cast<int>(l) - 1);
    const TpvxLevelInCellList& row = m.Row(ABase.Level, level, ABase.Index);
    // Looking each position up costs a search in a sparse row; walking the
    // row costs its cells. A dense row, or a measure with a slot for every
    // node, has cells the list does not show: those are looked up.
    const bool walk =
        !row.Simple && static_cast<size_t>(row.Count) < positions.size() && !AnyKeepsAllCells(ABase.Level, level);
    if (!walk) {
      for (int32_t i : positions) Add(ABase, i, AHits);
      continue;
    }
    const std::vector<int32_t>& start = FNodeStart[l];
    const int32_t nodes = static_cast<int32_t>(start.size()) - 2;
    for (int32_t c = 0; c < row.Count; ++c) {
      const int32_t n = row.IndexList[c];
      if (n < 0 || n >= nodes) continue;
      for (int32_t j = start[static_cast<size_t>(n)]; j < start[static_cast<size_t>(n) + 1]; ++j)
        Add(ABase, FByNode[l][static_cast<size_t>(j)], AHits);
    }
  }
}

template <class F>
void TAreaCells::ForEach(F&& AFeed) {
  if (!FActive) return;
  std::vector<THit> hits;
  auto bySecond = [](const THit& A, const THit& B) { return A.Second < B.Second; };
  if (FBaseIsX) {
    // A base position is a column: its cells, top to bottom.
    for (const TAxisPos& b : FBase) {
      hits.clear();
      Collect(b, hits);
      std::sort(hits.begin(), hits.end(), bySecond);
      for (const THit& h : hits) AFeed(h.Measure, h.Slot);
    }
    return;
  }
  // A base position is a row: the cells of all rows, ordered by column with
  // a counting sort that keeps the rows' order inside a column.
  for (const TAxisPos& b : FBase) Collect(b, hits);
  std::vector<size_t> start(FSecond.size() + 1, 0);
  for (const THit& h : hits) ++start[static_cast<size_t>(h.Second) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<const THit*> order(hits.size());
  for (const THit& h : hits) order[start[static_cast<size_t>(h.Second)]++] = &h;
  for (const THit* h : order) AFeed(h->Measure, h->Slot);
}

// The running aggregate of one function; frees what it holds.
struct TAccumulator {
  explicit TAccumulator(TpvxSelAgrFunc AFunc) : Proc(&pvxProcessorOf(AFunc)) { Proc->NewMeasureValue(Value(), Store); }
  ~TAccumulator() { Proc->DestroyMeasure(Value(), Store); }
  TAccumulator(const TAccumulator&) = delete;
  TAccumulator& operator=(const TAccumulator&) = delete;
  TpvxMeasureValue* Value() { return reinterpret_cast<TpvxMeasureValue*>(Buffer); }

  const TpvxMeasureProcessor* Proc;
  TpvxMeasureValueStore Store;
  // A slot of any kind fits the largest processor's state.
  alignas(16) uint8_t Buffer[32] = {};
};

}  // namespace

std::vector<Variant> TpvxSlice::CalcFuncsForSelectedArea(const std::vector<TpvxSelAgrFunc>& AFuncs, int32_t ALeft,
                                                         int32_t ATop, int32_t ARight, int32_t ABottom) const {
  std::vector<std::unique_ptr<TAccumulator>> acc;
  for (TpvxSelAgrFunc f : AFuncs)
    acc.push_back(f < pvxSelAgrFuncLow || f > pvxSelAgrFuncHigh ? nullptr : std::make_unique<TAccumulator>(f));
  const TpvxMeasuresContainer* mc = MeasuresContainer();
  auto feed = [&](const Variant& AValue) {
    for (auto& a : acc)
      if (a) a->Proc->Func(a->Value(), a->Store, AValue, 0, 0);
  };
  // The processors pass over empty values, so only the held cells with a
  // value are fed.
  TAreaCells(this, ALeft, ATop, ARight, ABottom).ForEach([&](int16_t AMeasure, const TpvxMeasureValue* ASlot) {
    Variant v = mc->CellValue(ASlot, AMeasure);
    if (!v.IsEmptyOrNull()) feed(v);
  });
  // Except that an empty value sets an accumulator that is still empty: a
  // sum of nothing but empty values is the last of them, a count is 0.
  if (ALeft <= ARight && ATop <= ABottom) {
    const Variant last = GetMeasureValue(ARight, ABottom);
    for (auto& a : acc)
      if (a && TpvxMeasureValueStore::IsEmpty(*a->Value())) a->Proc->Func(a->Value(), a->Store, last, 0, 0);
  }
  std::vector<Variant> result(AFuncs.size());
  for (size_t i = 0; i < acc.size(); ++i)
    if (acc[i]) result[i] = acc[i]->Proc->GetItem(acc[i]->Value(), acc[i]->Store);
  return result;
}

Variant TpvxSlice::CalcFuncForSelectedArea(TpvxSelAgrFunc ASelAgrFunc, int32_t ALeft, int32_t ATop, int32_t ARight,
                                           int32_t ABottom) const {
  return CalcFuncsForSelectedArea({ASelAgrFunc}, ALeft, ATop, ARight, ABottom)[0];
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
