// Node states of an axis: expanding and collapsing entries and levels,
// hiding entries and showing them again, and marking the entries whose
// values are all empty or zero. The states are bytes of the source tree,
// so they survive every rebuild of the axis tree; each operation that
// changes one closes a change bracket whose recalculation refills the
// visible nodes.
#include <algorithm>
#include <exception>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"

namespace {

bool IsLastLevelType(TpvxAxisTreeLevelPosType T) {
  return T == pvATLPT_WOMeasures_LastLevel || T == pvATLPT_WMeasures_NotBaseLevel_LastLevel ||
         T == pvATLPT_WMeasures_BaseLevel_LastLevel;
}

// Empty, null, or a non-text value equal to 0.
bool IsZero(const Variant& V) {
  if (V.IsEmptyOrNull()) return true;
  if (VarIsStr(V)) return false;
  try {
    return V.AsDouble() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

void SetBit(uint8_t& B, uint8_t ABit, bool AOn) {
  B = AOn ? static_cast<uint8_t>(B | ABit) : static_cast<uint8_t>(B & ~ABit);
}

}  // namespace

// ------------------------------------------------------------ level maps

int16_t TpvxAxisContainer::GetLevelOfRegionFieldAbs(int32_t ARegionFieldIndex) const {
  if (!FAxisTree.Built()) return -1;
  for (int16_t L = 0; L < FAxisTree.LevelCount(); ++L)
    if (FAxisTree.Level(L).RegionFieldIndex == ARegionFieldIndex) return L;
  return -1;
}

int16_t TpvxAxisContainer::GetLevelOfRegionField(int32_t ARegionFieldIndex) const {
  const int16_t L = GetLevelOfRegionFieldAbs(ARegionFieldIndex);
  if (L < 0) return -1;
  return FMeasuresLevel >= 0 && L >= FMeasuresLevel ? static_cast<int16_t>(L + 1) : L;
}

namespace {

// The visible level that shows tree level L.
int16_t VisibleOf(int16_t AMeasuresLevel, int16_t L) {
  return AMeasuresLevel >= 0 && L >= AMeasuresLevel ? static_cast<int16_t>(L + 1) : L;
}

// The tree level and measure slot of an entry given by its visible level:
// below the band the level is one less and the entry's measure counts; the
// root on the measures axis counts its measure too.
void MapEntry(int16_t AMeasuresLevel, int16_t ARealLevel, int16_t AMeasureIndex, int16_t& ALevel, int16_t& ASlot) {
  const bool below = AMeasuresLevel >= 0 && ARealLevel >= AMeasuresLevel;
  ALevel = below ? static_cast<int16_t>(ARealLevel - 1) : ARealLevel;
  ASlot = below || (AMeasuresLevel >= 0 && ARealLevel == -1) ? std::max<int16_t>(AMeasureIndex, 0) : int16_t(0);
}

}  // namespace

// ------------------------------------------------------- expand, collapse

uint8_t* TpvxAxisContainer::MemberCompanion(int16_t ALevel, int32_t ANodeIndex, uint8_t AOwnByte,
                                            int16_t& AOtherLevel) const {
  const TpvxSourceTreeLevel& s = FSourceTree->Level(ALevel);
  const TpvxAxisTreeNode& node = FAxisTree.Level(ALevel).Nodes[static_cast<size_t>(ANodeIndex)];
  const TpvxAxisTreeNodeType type = s.NodeType[static_cast<size_t>(node.SSelfNode)];
  int32_t otherNode = -1;
  AOtherLevel = -1;
  if (s.LevelType == pvATLT_HasGroup && s.GSubLevelVisible &&
      (type == pvATNT_SimpleValue || type == pvATNT_OtherValue || !(AOwnByte & pvxNodeGroupExpanded))) {
    AOtherLevel = static_cast<int16_t>(ALevel + 1);
    otherNode = node.IndFirst;
  } else if (s.LevelType == pvATLT_SubGroup && type == pvATNT_EmptyValue) {
    AOtherLevel = static_cast<int16_t>(ALevel - 1);
    otherNode = node.IndParent;
  }
  return AOtherLevel < 0 || otherNode < 0 ? nullptr : NodePropPtr(npk_Self, AOtherLevel, otherNode, 0);
}

void TpvxAxisContainer::SetExpanded(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value) {
  int16_t L = 0, m = 0;
  MapEntry(FMeasuresLevel, ARealLevel, AMeasureIndex, L, m);
  SetExpandedInternal(L, ARealLevel, ANodeIndex, m, Value);
}

void TpvxAxisContainer::SetExpandedInternal(int16_t ALevel, int16_t ARealLevel, int32_t ANodeIndex,
                                            int16_t AMeasureIndex, bool Value) {
  if (!FAxisTree.Built() || ALevel < -1 || ALevel >= FAxisTree.LevelCount() || ALevel >= FSourceTree->LevelCount())
    return;
  if (ANodeIndex < 0 || ANodeIndex >= FAxisTree.Level(ALevel).Count) return;
  TpvxSourceTreeLevel& s = FSourceTree->Level(ALevel);
  const TpvxAxisTreeLevelPosType pos = s.LevelPosType;
  if (IsLastLevelType(pos)) return;
  const bool root = ALevel == -1;
  uint8_t* b = nullptr;
  bool follow = true;  // count, level check
  bool measureEntry = false;
  switch (pos) {
    case pvATLPT_WOMeasures_NotLastLevel:
    case pvATLPT_WMeasures_NotBaseLevel_High_NotLastLevel:
      if (root) {
        b = NodePropPtr(npk_TotalSelf, ALevel, ANodeIndex, pos == pvATLPT_WOMeasures_NotLastLevel ? 0 : AMeasureIndex);
        follow = false;
      } else {
        b = NodePropPtr(npk_Self, ALevel, ANodeIndex, 0);
      }
      break;
    case pvATLPT_WMeasures_NotBaseLevel_Low_NotLastLevel:
      b = NodePropPtr(npk_Self, ALevel, ANodeIndex, AMeasureIndex);
      break;
    case pvATLPT_WMeasures_BaseLevel_NotLastLevel:
      if (ARealLevel == ALevel) {
        b = NodePropPtr(npk_Self, ALevel, ANodeIndex, 0);
      } else {
        b = NodePropPtr(npk_Measures, ALevel, ANodeIndex, AMeasureIndex);
        follow = false;
        measureEntry = true;
      }
      break;
    default: return;
  }
  if (!b || ((*b & pvxNodeCollapsed) != 0) == !Value) return;
  FSlice->InBracket({IsX() ? chs_ExpandXNode : chs_ExpandYNode}, [&] {
    *b ^= pvxNodeCollapsed;
    // The band's flag, which the layout keeps, follows its entries.
    if (measureEntry) FSourceTree->DeriveBandCollapsed();
    if (!follow) return;
    s.CollapsedNodeCount += Value ? -1 : 1;
    CheckLevelCollapsedReal(ARealLevel);
    if (pos != pvATLPT_WOMeasures_NotLastLevel) return;
    // A plain value and its single sub-group child stand for one member:
    // they collapse together. An expanded group keeps its members' states.
    int16_t other = -1;
    uint8_t* c = MemberCompanion(ALevel, ANodeIndex, *b, other);
    if (!c || ((*c & pvxNodeCollapsed) != 0) == !Value) return;
    *c ^= pvxNodeCollapsed;
    FSourceTree->Level(other).CollapsedNodeCount += Value ? -1 : 1;
    CheckLevelCollapsedReal(other);
  });
}

void TpvxAxisContainer::SetExpandedLevel(int16_t ARealLevel, bool Value) {
  if (FMeasuresLevel >= 0 && ARealLevel == FMeasuresLevel) {
    SetExpandedLevelInternal(static_cast<int16_t>(FMeasuresLevel - 1), true, Value);
    return;
  }
  int16_t L = 0, m = 0;
  MapEntry(FMeasuresLevel, ARealLevel, 0, L, m);
  SetExpandedLevelInternal(L, false, Value);
}

void TpvxAxisContainer::SetExpandedLevelInternal(int16_t ALevelIndex, bool AMeasureLevel, bool Value) {
  if (!FSourceTree->Filled() || ALevelIndex < -1 || ALevelIndex >= FSourceTree->LevelCount()) return;
  if (ALevelIndex == -1 && !AMeasureLevel && FSourceTree->LevelCount() == 0) return;
  auto SetAll = [Value](std::vector<std::vector<uint8_t>>& ASlots) {
    for (auto& slot : ASlots)
      for (uint8_t& b : slot) SetBit(b, pvxNodeCollapsed, !Value);
  };
  // Every byte of the level, its count and its stored flag.
  auto Level = [&](int16_t L) {
    TpvxSourceTreeLevel& s = FSourceTree->Level(L);
    SetAll(s.PropSelf);
    s.CollapsedNodeCount = Value ? 0 : s.GoodNodeCount * s.CanCollapseNodeMultiplier;
    if (s.GoodNodeCount > 0 || s.CanCollapseNodeMultiplier <= 0) {
      CheckLevelCollapsedReal(VisibleOf(FMeasuresLevel, L));
      return;
    }
    // No node passes to derive the flag from: it takes the request, as
    // every byte of the level did.
    const TpvxAxisField* f = FieldOfLevel(L);
    if (TpvxSliceField* sf = f ? f->SliceField() : nullptr) {
      if (s.LevelType == pvATLT_SubGroup)
        sf->StoreCollapsedSubGroup(!Value);
      else
        sf->StoreCollapsed(!Value);
    }
  };
  FSlice->InBracket({IsX() ? chs_ExpandXNode : chs_ExpandYNode}, [&] {
    if (AMeasureLevel) {
      SetAll(FSourceTree->Level(ALevelIndex).PropMeasures);
      // The band's flag, which the layout keeps and a refill applies.
      if (TpvxMeasuresContainer* mc = FSlice->MeasuresContainer()) mc->SetCollapsed(!Value);
      return;
    }
    if (ALevelIndex == -1) {
      SetAll(FSourceTree->Level(-1).PropTotalSelf);
      return;
    }
    Level(ALevelIndex);
    const TpvxSourceTreeLevel& s = FSourceTree->Level(ALevelIndex);
    if (s.LevelType == pvATLT_SubGroup && ALevelIndex > 0)
      Level(static_cast<int16_t>(ALevelIndex - 1));
    else if (s.LevelType == pvATLT_HasGroup && s.GSubLevelVisible && ALevelIndex + 1 < FSourceTree->LevelCount())
      Level(static_cast<int16_t>(ALevelIndex + 1));
  });
}

bool TpvxAxisContainer::GetLevelCollapsed(int16_t AVisLevelIndex) const {
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) {
    const TpvxMeasuresContainer* mc = BandMeasures();
    return mc && mc->Collapsed();
  }
  const int16_t L = TreeLevelOfVisible(AVisLevelIndex);
  const TpvxAxisField* f = FieldOfLevel(L);
  const TpvxSliceField* sf = f ? f->SliceField() : nullptr;
  if (!sf) return false;
  return FAxisTree.Level(L).LevelType == pvATLT_SubGroup ? sf->CollapsedSubGroup() : sf->Collapsed();
}

bool TpvxAxisContainer::GetLevelCollapsedReal(int16_t AVisLevelIndex) const {
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) return false;
  const int16_t L = TreeLevelOfVisible(AVisLevelIndex);
  if (L < 0 || L >= FSourceTree->LevelCount()) return false;
  const TpvxSourceTreeLevel& s = FSourceTree->Level(L);
  // A level needs a passing node to be collapsed: an empty one is not.
  return s.CanCollapseNodeMultiplier > 0 && s.GoodNodeCount > 0 &&
         s.CanCollapseNodeMultiplier * s.GoodNodeCount == s.CollapsedNodeCount;
}

void TpvxAxisContainer::CheckLevelCollapsedReal(int16_t AVisLevelIndex) {
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) return;
  const int16_t L = TreeLevelOfVisible(AVisLevelIndex);
  if (L < 0 || L >= FSourceTree->LevelCount() || FSourceTree->Level(L).CanCollapseNodeMultiplier <= 0) return;
  // Nodes without passing records tell nothing about the level: its flag
  // stays as it was.
  if (FSourceTree->Level(L).GoodNodeCount == 0) return;
  const TpvxAxisField* f = FieldOfLevel(L);
  TpvxSliceField* sf = f ? f->SliceField() : nullptr;
  if (!sf) return;
  const bool c = GetLevelCollapsedReal(AVisLevelIndex);
  // On a sub-group level and below the band the flag acts on the whole
  // level: collapsing its last expanded node collapses every node of it,
  // expanding one of a collapsed level expands them all. Above the band
  // only the flag follows.
  if (FSourceTree->Level(L).LevelType == pvATLT_SubGroup)
    sf->SetCollapsedSubGroup(c);
  else if (FMeasuresLevel < 0 || AVisLevelIndex < FMeasuresLevel)
    sf->StoreCollapsed(c);
  else
    sf->SetCollapsed(c);
}

void TpvxAxisContainer::SetExpandedGroup(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value) {
  FSourceTree->SetGroupExpanded(ARealLevel, ANodeIndex, AMeasureIndex, Value);
}

// -------------------------------------------------------------- hiding

void TpvxAxisContainer::SetHidden(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex) {
  int16_t L = 0, m = 0;
  MapEntry(FMeasuresLevel, ARealLevel, AMeasureIndex, L, m);
  SetHiddenInternal(L, ARealLevel, ANodeIndex, m);
}

void TpvxAxisContainer::SetHiddenInternal(int16_t ALevel, int16_t ARealLevel, int32_t ANodeIndex,
                                          int16_t AMeasureIndex) {
  if (!FAxisTree.Built() || ALevel < -1 || ALevel >= FAxisTree.LevelCount() || ALevel >= FSourceTree->LevelCount())
    return;
  if (ANodeIndex < 0 || ANodeIndex >= FAxisTree.Level(ALevel).Count) return;
  TpvxSourceTreeLevel& s = FSourceTree->Level(ALevel);
  const bool root = ALevel == -1;
  uint8_t* b = nullptr;
  switch (s.LevelPosType) {
    case pvATLPT_WOMeasures_NotLastLevel:
    case pvATLPT_WOMeasures_LastLevel:
      // The grand total of an axis without the band is hidden in the byte
      // the visible fill reads for it: the root's own.
      b = NodePropPtr(npk_Self, ALevel, ANodeIndex, 0);
      break;
    case pvATLPT_WMeasures_NotBaseLevel_High_NotLastLevel:
      b = root ? NodePropPtr(npk_TotalSelf, ALevel, ANodeIndex, AMeasureIndex)
               : NodePropPtr(npk_Self, ALevel, ANodeIndex, 0);
      break;
    case pvATLPT_WMeasures_NotBaseLevel_Low_NotLastLevel:
    case pvATLPT_WMeasures_NotBaseLevel_LastLevel: b = NodePropPtr(npk_Self, ALevel, ANodeIndex, AMeasureIndex); break;
    case pvATLPT_WMeasures_BaseLevel_NotLastLevel:
    case pvATLPT_WMeasures_BaseLevel_LastLevel:
      if (ARealLevel != ALevel)
        b = NodePropPtr(npk_Measures, ALevel, ANodeIndex, AMeasureIndex);
      else if (root)
        // Measures first: the grand total stands in each measure's block,
        // and the fill reads its total byte there.
        b = NodePropPtr(npk_TotalSelf, ALevel, ANodeIndex, AMeasureIndex);
      else
        b = NodePropPtr(npk_Self, ALevel, ANodeIndex, 0);
      break;
  }
  if (!b || (*b & pvxNodeUserHidden)) return;
  FSlice->InBracket({IsX() ? chs_NeedFillVisibleX : chs_NeedFillVisibleY}, [&] {
    *b |= pvxNodeUserHidden;
    ++s.HiddenCount;
    if (root || s.LevelPosType != pvATLPT_WOMeasures_NotLastLevel) return;
    // The member's other half on the sub-group level goes with it.
    int16_t other = -1;
    uint8_t* c = MemberCompanion(ALevel, ANodeIndex, *b, other);
    if (!c || (*c & pvxNodeUserHidden)) return;
    *c |= pvxNodeUserHidden;
    ++FSourceTree->Level(other).HiddenCount;
  });
}

void TpvxAxisContainer::ShowAllHidden() {
  FSlice->InBracket({IsX() ? chs_NeedFillVisibleX : chs_NeedFillVisibleY}, [&] {
    if (!FSourceTree->Filled()) return;
    FSourceTree->ClearPropertiesByMask(static_cast<uint8_t>(~pvxNodeUserHidden));
    for (int16_t L = -1; L < FSourceTree->LevelCount(); ++L) FSourceTree->Level(L).HiddenCount = 0;
  });
}

int32_t TpvxAxisContainer::GetHiddenCount() const {
  if (!FSourceTree->Filled()) return 0;
  int32_t n = 0;
  for (int16_t L = -1; L < FSourceTree->LevelCount(); ++L) n += FSourceTree->Level(L).HiddenCount;
  return n;
}

// ---------------------------------------------------------- hide zeros

void TpvxAxisContainer::ClearHideZeros() {
  if (FSourceTree->Filled()) FSourceTree->ClearPropertiesByMask(static_cast<uint8_t>(~pvxNodeZeroHidden));
}

void TpvxAxisContainer::MakeHideZeros() {
  ClearHideZeros();
  TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  TpvxAxisContainer* band = dynamic_cast<TpvxAxisContainer*>(mc->Container());
  // Without computed cells nothing is known to be zero.
  if (!band || mc->IsCleared() || !FAxisTree.Built() || !FSourceTree->Filled()) return;
  const TpvxCellMatrix& matrix = mc->Matrix();
  const bool isBase = mc->BaseAxisIsX() == IsX();
  const bool holdsBand = band == this;
  const int16_t levels = isBase ? matrix.BaseLevelCount() : matrix.SecondLevelCount();
  if (levels != FAxisTree.LevelCount()) return;
  const int32_t measures = std::min<int32_t>(mc->GetCount(), matrix.MeasureCount());
  std::vector<int16_t> visible;
  for (int16_t i = 0; i < measures; ++i)
    if (mc->GetMeasure(i)->Visible()) visible.push_back(i);

  // One pass over the stored cells: an entry of this axis with a non-zero
  // value of a visible measure is marked; the rest get the zero bit. Per
  // level, node and (on the axis with the band) measure.
  const int32_t slots = holdsBand ? measures : 1;
  std::vector<std::vector<uint8_t>> nonZero(static_cast<size_t>(levels) + 1);
  for (int16_t L = -1; L < levels; ++L)
    nonZero[static_cast<size_t>(L + 1)].assign(
        static_cast<size_t>(FAxisTree.Level(L).Count) * static_cast<size_t>(slots), 0);
  const TpvxMatrixAxisShape& base = matrix.Base();
  const TpvxMatrixAxisShape& second = matrix.Second();
  for (int16_t B = -1; B < matrix.BaseLevelCount(); ++B)
    for (int16_t S = -1; S < matrix.SecondLevelCount(); ++S)
      for (int32_t b = 0; b < base.NodeCount(B); ++b) {
        const TpvxLevelInCellList& row = matrix.Row(B, S, b);
        const int32_t n = second.NodeCount(S);
        for (int16_t m : visible) {
          const TpvxMeasureCells& cells = mc->GetMeasure(m)->Cells();
          const bool all = static_cast<size_t>(B + 1) < cells.PairSettings.size() &&
                           static_cast<size_t>(S + 1) < cells.PairSettings[static_cast<size_t>(B + 1)].size() &&
                           cells.Setting(B, S).CreateAllCells;
          const bool dense = row.Simple || all;
          const int32_t count = dense ? n : row.Count;
          for (int32_t d = 0; d < count; ++d) {
            const int32_t s = dense ? d : row.IndexList[d];
            const int16_t L = isBase ? B : S;
            const int32_t node = isBase ? b : s;
            uint8_t& mark = nonZero[static_cast<size_t>(L + 1)][static_cast<size_t>(node) * static_cast<size_t>(slots) +
                                                                static_cast<size_t>(holdsBand ? m : 0)];
            if (mark) continue;
            if (!IsZero(FSlice->GetMeasureValueBS(B, S, b, s, m))) mark = 1;
          }
        }
      }

  const int16_t baseLevel = holdsBand ? static_cast<int16_t>(FMeasuresLevel - 1) : int16_t(-2);
  for (int16_t L = -1; L < levels; ++L) {
    const std::vector<uint8_t>& marks = nonZero[static_cast<size_t>(L + 1)];
    for (int32_t N = 0; N < FAxisTree.Level(L).Count; ++N)
      for (int32_t m = 0; m < slots; ++m) {
        if (marks[static_cast<size_t>(N) * static_cast<size_t>(slots) + static_cast<size_t>(m)]) continue;
        uint8_t* b = nullptr;
        if (!holdsBand)
          b = NodePropPtr(npk_Self, L, N, 0);
        else if (L == baseLevel)
          b = NodePropPtr(npk_Measures, L, N, m);
        else if (L < baseLevel)
          b = NodePropPtr(npk_TotalSelf, L, N, m);
        else
          b = NodePropPtr(npk_Self, L, N, m);
        if (b) *b |= pvxNodeZeroHidden;
      }
  }
}
