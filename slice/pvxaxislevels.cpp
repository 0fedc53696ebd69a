// The levels of an axis as the views see them (visible levels, with the
// measures band, mapped to tree levels) and the node state bytes that the
// visible fill and the header traversal read.
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"

// The slice has one measures region and its container is the axis that holds the band, so the
// other axis gets nil and callers must test the result.
TpvxMeasuresContainer* TpvxAxisContainer::BandMeasures() const {
  TpvxMeasuresContainer* mc = FSlice->MeasuresContainer();
  return mc->Container() == this ? mc : nullptr;
}

// With the band at visible level 1, visible level 0 is tree level 0, visible level 1 gives -2 and
// visible level 2 is tree level 1. The index is not range checked here; the lookups that take the
// result do that.
int16_t TpvxAxisContainer::TreeLevelOfVisible(int16_t AVisLevelIndex) const {
  if (FMeasuresLevel < 0 || AVisLevelIndex < FMeasuresLevel) return AVisLevelIndex;
  if (AVisLevelIndex == FMeasuresLevel) return -2;
  return static_cast<int16_t>(AVisLevelIndex - 1);
}

TpvxAxisField* TpvxAxisContainer::FieldOfLevel(int16_t ALevel) const {
  if (ALevel < 0 || ALevel >= FLevelCount || !FAxisTree.Built()) return nullptr;
  // The index is held against the present field list, so a level without a field or with an index
  // past the list gives nil.
  const int16_t f = FAxisTree.Level(ALevel).RegionFieldIndex;
  return f >= 0 && f < FieldCount() ? FFields->GetItem(f) : nullptr;
}

TpvxAxisLevelInfo TpvxAxisContainer::GetLevelInfoWOMeasures(int16_t ALevelIndex) const {
  TpvxAxisLevelInfo r;
  // A refused level leaves Level at -2, the same as the band's, so callers tell the two apart by
  // IsMeasure and IsVisible.
  if (ALevelIndex < -1 || ALevelIndex >= FLevelCount || !FAxisTree.Built()) return r;
  const TpvxAxisTreeLevel& l = FAxisTree.Level(ALevelIndex);
  r.IsVisible = l.Visible;
  r.RegionField = FieldOfLevel(ALevelIndex);
  r.LevelType = l.LevelType;
  r.Level = ALevelIndex;
  return r;
}

TpvxAxisLevelInfo TpvxAxisContainer::GetLevelInfo(int16_t AVisLevelIndex) const {
  // FMeasuresLevel is -1 while no band stands here. Without the first test, visible level -1, the
  // root, would then be taken for the band.
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) {
    TpvxAxisLevelInfo r;
    r.IsVisible = true;
    r.IsMeasure = true;
    return r;
  }
  return GetLevelInfoWOMeasures(TreeLevelOfVisible(AVisLevelIndex));
}

int16_t TpvxAxisContainer::GetCountAdditionalTotalFunctionsInLevel(int16_t ALevel) const {
  // Every negative level counts as the grand total, the band's -2 included, so a caller holding a
  // mapped level tests for the band first.
  if (ALevel < 0) return FCountAdditionalGrandTotalFunctions;
  const TpvxAxisField* f = FieldOfLevel(ALevel);
  return f ? f->CountAdditionalTotalFunctions() : int16_t(0);
}

TpvxAgrFunc TpvxAxisContainer::GetAdditionalTotalFunctionInLevel(int16_t ALevel, int16_t AAdditionalTotalIndex) const {
  if (ALevel < 0) return GetAdditionalGrandTotalFunction(AAdditionalTotalIndex);
  const TpvxAxisField* f = FieldOfLevel(ALevel);
  return f ? f->GetAdditionalTotalFunction(AAdditionalTotalIndex) : af_None;
}

uint8_t* TpvxAxisContainer::NodePropPtr(TpvxNodePropKind AKind, int16_t ALevel, int32_t ANodeIndex,
                                        int32_t ASlot) const {
  if (!FAxisTree.Built() || ALevel < -1 || ALevel >= FAxisTree.LevelCount() || ASlot < 0) return nullptr;
  const TpvxAxisTreeLevel& l = FAxisTree.Level(ALevel);
  if (ANodeIndex < 0 || ANodeIndex >= l.Count) return nullptr;
  // The level indexes both trees, so it is checked against each one's own level count before the
  // source level is read.
  if (ALevel >= FSourceTree->LevelCount()) return nullptr;
  TpvxSourceTreeLevel& s = FSourceTree->Level(ALevel);
  std::vector<std::vector<uint8_t>>* kind = nullptr;
  switch (AKind) {
    case npk_Self: kind = &s.PropSelf; break;
    case npk_TotalSelf: kind = &s.PropTotalSelf; break;
    case npk_AdditionalTotalSelf: kind = &s.PropAdditionalTotalSelf; break;
    case npk_Measures: kind = &s.PropMeasures; break;
  }
  if (static_cast<size_t>(ASlot) >= kind->size()) return nullptr;
  std::vector<uint8_t>& slot = (*kind)[static_cast<size_t>(ASlot)];
  // State bytes are laid out by source node, not by axis node: axis node 3 whose SSelfNode is 7
  // uses byte 7. The pointer handed out leads into that vector and is lost once the vector is
  // resized.
  const size_t at = static_cast<size_t>(l.Nodes[static_cast<size_t>(ANodeIndex)].SSelfNode);
  return at < slot.size() ? &slot[at] : nullptr;
}

uint8_t TpvxAxisContainer::CellPropertiesByNodeAdditionalTotalSelf(int32_t ANodeIndex, int16_t ANodeLevelIndex,
                                                                   int16_t AMeasureIndex,
                                                                   int16_t AAdditionalTotalIndex) const {
  // With two additional totals, measure 1 and total 1 give slot 1 * 2 + 1 = 3. The total index
  // must lie in 0 to k - 1, or the slot falls into a neighbouring measure's range.
  const int32_t k = GetCountAdditionalTotalFunctionsInLevel(ANodeLevelIndex);
  return NodeProp(npk_AdditionalTotalSelf, ANodeLevelIndex, ANodeIndex, AMeasureIndex * k + AAdditionalTotalIndex);
}
