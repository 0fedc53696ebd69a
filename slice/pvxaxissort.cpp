// Sorting of an axis: the children of every node of the sort tree put in
// ascending order, either by stored order or by the value each member has
// against the other axis' grand total or against the node selected there.
// Each member's value is read once before sorting, so a level of many
// siblings costs one cell read per member and cheap comparisons after.
#include <algorithm>
#include <cstring>
#include <exception>

#include "slice/pvxaggregates.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsorttree.h"

namespace {

// The sort key of one member: its kind first (a missing cell sorts before
// an empty one, an empty one before any value, numbers before other
// values), then the number or the value itself, then the stored order. A
// total order, so that values of mixed kinds can never upset the sort.
struct TSortItem {
  enum : uint8_t { Missing, Empty, Numeric, Other };
  uint8_t Kind = Missing;
  int32_t Node = 0;
  double Number = 0;
};

class TKeys {
public:
  TKeys(const TpvxMeasuresContainer& AMeasures, int16_t AMeasure) : FMeasures(AMeasures), FMeasure(AMeasure) {}
  TSortItem Of(const TpvxMeasureValue* ASlot, int32_t ANode) {
    TSortItem k;
    k.Node = ANode;
    if (!ASlot) return k;
    // Plain numbers are read from the slot itself.
    switch (ASlot->VType) {
      case varEmpty:
      case varNull: k.Kind = TSortItem::Empty; return k;
      case varDouble:
      case varDate: {
        k.Kind = TSortItem::Numeric;
        std::memcpy(&k.Number, &ASlot->Data, sizeof(double));
        return k;
      }
      case varInteger:
        k.Kind = TSortItem::Numeric;
        k.Number = static_cast<int32_t>(ASlot->Data);
        return k;
      default: break;
    }
    Variant v = FMeasures.CellValue(ASlot, FMeasure);
    if (v.IsEmptyOrNull()) {
      k.Kind = TSortItem::Empty;
    } else if (VarIsNumeric(v) || v.VType() == varBoolean) {
      k.Kind = TSortItem::Numeric;
      k.Number = v.AsDouble();
    } else {
      k.Kind = TSortItem::Other;
      k.Number = static_cast<double>(FOthers.size());
      FOthers.push_back(std::move(v));
    }
    return k;
  }
  bool Less(const TSortItem& A, const TSortItem& B) const {
    if (A.Kind != B.Kind) return A.Kind < B.Kind;
    int c = 0;
    if (A.Kind == TSortItem::Numeric) {
      c = A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    } else if (A.Kind == TSortItem::Other) {
      try {
        c = VariantCompareNotNull(FOthers[static_cast<size_t>(A.Number)], FOthers[static_cast<size_t>(B.Number)]);
      } catch (const std::exception&) {
        c = 0;
      }
    }
    return c != 0 ? c < 0 : A.Node < B.Node;
  }
  void Clear() { FOthers.clear(); }

private:
  const TpvxMeasuresContainer& FMeasures;
  int16_t FMeasure;
  std::vector<Variant> FOthers;
};

}  // namespace

bool TpvxAxisContainer::CheckSelected(TpvxTypeSortAxis ATypeSort) const {
  const TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  if (FSelectedMeasureIndex >= mc->Matrix().MeasureCount()) return false;
  if (ATypeSort != md_tsa_BySelected) return true;
  if (FSelectedLevelIndex < -1 || FSelectedLevelIndex >= FLevelCount || !FAxisTree.Built()) return false;
  if (FSelectedAdditionalTotalIndex >= GetCountAdditionalTotalFunctionsInLevel(FSelectedLevelIndex)) return false;
  return FSelectedIndexInLevel >= 0 && FSelectedIndexInLevel < FAxisTree.Level(FSelectedLevelIndex).Count;
}

void TpvxAxisContainer::SortTree() {
  if (!FAxisTree.Built() || !FAxisSortTree->Filled()) return;
  const int16_t levels = FAxisTree.LevelCount();
  const TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  TpvxAxisContainer* other = IsX() ? FSlice->YAxisContainer() : FSlice->XAxisContainer();
  const bool byValue =
      SortsByValue() && mc->GetCount() > 0 && !mc->IsCleared() && other->CheckSelected(FDefaultTypeSort);

  // Stored order first: every run back in node order, so that a resort by
  // value starts from the same ties.
  for (int16_t L = 0; L < levels; ++L) {
    std::vector<int32_t>& order = FAxisSortTree->Order(L);
    for (size_t p = 0; p < order.size(); ++p) order[p] = static_cast<int32_t>(p);
  }
  if (byValue) {
    const int16_t m = std::max<int16_t>(other->SelectedMeasureIndex(), 0);
    const bool base = mc->BaseAxisIsX() == IsX();
    const bool selected = FDefaultTypeSort == md_tsa_BySelected;
    const int16_t oLevel = selected ? other->SelectedLevelIndex() : int16_t(-1);
    const int32_t oIndex = selected ? other->SelectedIndexInLevel() : 0;
    const int16_t oTotal = selected ? other->SelectedAdditionalTotalIndex() : int16_t(-1);
    TKeys keys(*mc, m);
    std::vector<TSortItem> run;
    auto Slot = [&](int16_t L, int32_t i) {
      if (oTotal < 0) return base ? mc->GetCells(L, oLevel, i, oIndex, m) : mc->GetCells(oLevel, L, oIndex, i, m);
      return base ? mc->GetSecondAdditionalTotalCells(L, oLevel, i, oIndex, m, oTotal)
                  : mc->GetBaseAdditionalTotalCells(oLevel, L, oIndex, i, m, oTotal);
    };
    for (int16_t L = 0; L < levels; ++L) {
      // The children of one node are one run of the level.
      std::vector<int32_t>& order = FAxisSortTree->Order(L);
      for (const TpvxAxisTreeNode& parent : FAxisTree.Level(L - 1).Nodes) {
        if (parent.IndFirst < 0 || parent.IndLast <= parent.IndFirst) continue;
        keys.Clear();
        run.clear();
        for (int32_t i = parent.IndFirst; i <= parent.IndLast; ++i) run.push_back(keys.Of(Slot(L, i), i));
        std::sort(run.begin(), run.end(), [&keys](const TSortItem& A, const TSortItem& B) { return keys.Less(A, B); });
        for (size_t j = 0; j < run.size(); ++j) order[static_cast<size_t>(parent.IndFirst) + j] = run[j].Node;
      }
    }
  }
  for (int16_t L = 0; L < levels; ++L) FAxisSortTree->PositionsChanged(L);
}
