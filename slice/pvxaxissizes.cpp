// Sizes of an axis' cells and header bands, and the axis settings in the
// slice layout. A cell size lives with its node in the source tree, so it
// survives every rebuild that keeps the tree; a stored 0 means the
// default, so a cell set to its default follows later default changes.
#include <algorithm>

#include "foundation/pvxxml.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxvisiblenodes.h"

namespace {

// The stored size of an entry of node AIndexInProp; nil for a slot the
// level does not have.
int16_t* SizeSlot(TpvxAxisSourceTree& ATree, bool AIsX, int16_t ALevel, int32_t AIndexInProp, int16_t AMeasureIndex,
                  int16_t AAdditionalTotalIndex, int16_t AAdditionalCount) {
  // AIndexInProp is a source tree index, the SSelfNode of an axis node. Level -1, the root, is
  // allowed because the grand total has sizes of its own.
  if (!ATree.Filled() || ALevel < -1 || ALevel >= ATree.LevelCount() || AIndexInProp < 0) return nullptr;
  TpvxSourceTreeLevel& l = ATree.Level(ALevel);
  const int32_t m = std::max<int16_t>(AMeasureIndex, 0);
  std::vector<std::vector<int16_t>>* slots;
  int32_t slot;
  // A negative total index means the node's own cell, with one slot for each measure. Otherwise
  // the measures' totals follow each other: with three totals, measure 2 and total 1 give slot 2 *
  // 3 + 1 = 7. Without measures the measure index drops out of both forms.
  if (AAdditionalTotalIndex < 0) {
    slots = AIsX ? &l.Widths : &l.Heights;
    slot = ATree.MeasuresCount() > 0 ? m : 0;
  } else {
    slots = AIsX ? &l.AdditionalTotalWidths : &l.AdditionalTotalHeights;
    slot = (ATree.MeasuresCount() > 0 ? m : 0) * AAdditionalCount + AAdditionalTotalIndex;
  }
  if (static_cast<size_t>(slot) >= slots->size()) return nullptr;
  std::vector<int16_t>& sizes = (*slots)[static_cast<size_t>(slot)];
  return static_cast<size_t>(AIndexInProp) < sizes.size() ? &sizes[static_cast<size_t>(AIndexInProp)] : nullptr;
}

}  // namespace

namespace {

// The default of a cell: the measure's size when the band stands on the
// axis and the measure has one, else the slice's.
int16_t CellDefault(const TpvxAxisContainer& AAxis, int16_t AMeasureIndex) {
  if (const TpvxMeasuresContainer* mc = AAxis.BandMeasures()) {
    const int16_t m = std::max<int16_t>(AMeasureIndex, 0);
    // A measure index past the list falls through to the slice's default instead of being read.
    if (m < mc->GetCount()) {
      const int16_t own = AAxis.IsX() ? mc->GetMeasure(m)->Width() : mc->GetMeasure(m)->Height();
      // A measure size of 0 means that none is set, so it must not be returned as a width or
      // height.
      if (own != 0) return own;
    }
  }
  const TpvxSlice* s = AAxis.Slice();
  return static_cast<int16_t>(AAxis.IsX() ? s->DefaultColWidth() : s->DefaultRowHeight());
}

}  // namespace

int16_t TpvxAxisContainer::GetCellSizeByNode(int16_t ALevel, int32_t AIndexInProp, int16_t AMeasureIndex,
                                             int16_t AAdditionalTotalIndex) const {
  const int16_t* v = SizeSlot(*FSourceTree, IsX(), ALevel, AIndexInProp, AMeasureIndex, AAdditionalTotalIndex,
                              GetCountAdditionalTotalFunctionsInLevel(ALevel));
  // A slot the level does not have and a stored 0 both give the default, so callers never need to
  // know whether a size was set.
  return v && *v != 0 ? *v : CellDefault(*this, AMeasureIndex);
}

void TpvxAxisContainer::SetCellSizeByNode(int16_t ALevel, int32_t AIndexInProp, int16_t AMeasureIndex,
                                          int16_t AAdditionalTotalIndex, int16_t Value) {
  int16_t* v = SizeSlot(*FSourceTree, IsX(), ALevel, AIndexInProp, AMeasureIndex, AAdditionalTotalIndex,
                        GetCountAdditionalTotalFunctionsInLevel(ALevel));
  if (!v) return;
  // With a default of 64, setting 64 stores 0, and the cell shows 80 once the default becomes 80;
  // a cell set to 100 stays at 100.
  const int16_t stored = Value == CellDefault(*this, AMeasureIndex) ? int16_t(0) : Value;
  // The comparison uses the stored form, so setting a default cell to its default again opens no
  // bracket.
  if (stored == *v) return;
  // The pointer was looked up before the bracket, so nothing may refill or resize the tree's size
  // arrays until the write has run.
  FSlice->InBracket({IsX() ? chs_ColWidth : chs_RowHeight}, [&] { *v = stored; });
}

int16_t TpvxAxisContainer::GetCellSize(int32_t AVisCellIndex) const {
  int16_t L = 0, m = 0, a = -1;
  int32_t n = 0;
  // A position that maps to no cell has no known measure either, so only the slice's default can
  // answer.
  if (!VisIndexToTreeCellPos(AVisCellIndex, L, n, m, a))
    return static_cast<int16_t>(IsX() ? FSlice->DefaultColWidth() : FSlice->DefaultRowHeight());
  // The path runs from the visible index to an axis tree node and from there to its source node,
  // where the size is stored. Passing n itself would pick another member's size wherever the two
  // trees order their nodes differently.
  return GetCellSizeByNode(L, FAxisTree.Level(L).Nodes[static_cast<size_t>(n)].SSelfNode, m, a);
}

void TpvxAxisContainer::SetCellSize(int32_t AVisCellIndex, int16_t Value) {
  int16_t L = 0, m = 0, a = -1;
  int32_t n = 0;
  if (!VisIndexToTreeCellPos(AVisCellIndex, L, n, m, a)) return;
  SetCellSizeByNode(L, FAxisTree.Level(L).Nodes[static_cast<size_t>(n)].SSelfNode, m, a, Value);
}

void TpvxAxisContainer::SetCellsSize(int16_t Value) {
  FSlice->InBracket({IsX() ? chs_ColWidth : chs_RowHeight}, [&] {
    if (!FSourceTree->Filled()) return;
    // The loop starts at the root so that the grand total's cells take the size too.
    for (int16_t L = -1; L < FSourceTree->LevelCount(); ++L) {
      TpvxSourceTreeLevel& l = FSourceTree->Level(L);
      // Additional totals keep their sizes apart from the nodes' own cells, so both arrays are
      // filled; otherwise the total cells would stay at their old size.
      std::vector<std::vector<int16_t>>* kinds[2] = {IsX() ? &l.Widths : &l.Heights,
                                                     IsX() ? &l.AdditionalTotalWidths : &l.AdditionalTotalHeights};
      for (auto* kind : kinds)
        for (auto& slot : *kind) std::fill(slot.begin(), slot.end(), Value);
    }
  });
}

// A band is measured across the direction of the cells: its height on X and its width on Y. That
// is why the defaults at the end are the reverse of those for cell sizes.
int16_t TpvxAxisContainer::GetLevelSize(int16_t AVisLevelIndex) const {
  int16_t v = 0;
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) {
    if (const TpvxMeasuresContainer* mc = BandMeasures()) v = IsX() ? mc->Height() : mc->Width();
  } else if (const TpvxAxisField* f = FieldOfLevel(TreeLevelOfVisible(AVisLevelIndex))) {
    // One field can show a group level and a sub-group level, each with a size of its own, and the
    // level type picks between them. Reading the level needs no further check, since a field was
    // found only for a built tree and a level in range.
    const bool sub = FAxisTree.Level(TreeLevelOfVisible(AVisLevelIndex)).LevelType == pvATLT_SubGroup;
    if (const TpvxSliceField* sf = f->SliceField())
      v = IsX() ? (sub ? sf->HeightSubGroup() : sf->Height()) : (sub ? sf->WidthSubGroup() : sf->Width());
  }
  // Zero stands for a size not set, and also for the root and any level without a field, so all of
  // them take the slice's default.
  if (v != 0) return v;
  return static_cast<int16_t>(IsX() ? FSlice->DefaultRowHeight() : FSlice->DefaultColWidth());
}

void TpvxAxisContainer::SetLevelSize(int16_t AVisLevelIndex, int16_t Value) {
  if (FMeasuresLevel >= 0 && AVisLevelIndex == FMeasuresLevel) {
    if (TpvxMeasuresContainer* mc = BandMeasures()) IsX() ? mc->SetHeight(Value) : mc->SetWidth(Value);
    // The band has no tree level, so it must not go on to the field lookup below.
    return;
  }
  const int16_t L = TreeLevelOfVisible(AVisLevelIndex);
  const TpvxAxisField* f = FieldOfLevel(L);
  TpvxSliceField* sf = f ? f->SliceField() : nullptr;
  // The size is kept in the slice field, not in the tree, so the root and levels without a field
  // have nowhere to store one and the call does nothing.
  if (!sf) return;
  const bool sub = FAxisTree.Level(L).LevelType == pvATLT_SubGroup;
  if (IsX())
    sub ? sf->SetHeightSubGroup(Value) : sf->SetHeight(Value);
  else
    sub ? sf->SetWidthSubGroup(Value) : sf->SetWidth(Value);
}

// ------------------------------------------------------------------- XML

void TpvxAxisContainer::SaveToXML(TpvxXMLItem* AItem) {
  TpvxFieldsContainer::SaveToXML(AItem);
  AItem->SetProp("GrandTotalPosition", EnumToName(FGrandTotalPosition));
  AItem->SetBoolProp("UseGrandTotalPositionFromMeasure", FUseGrandTotalPositionFromMeasure);
  AItem->SetProp("DefaultTypeSort", EnumToName(FDefaultTypeSort));
  AItem->SetProp("AxisType", EnumToName(FAxisType));
  // The reference of a sort by value was taken when the sort was chosen;
  // the focus may have moved since, so the saved selection cannot stand
  // for it.
  if (SortsByValue()) {
    // The reference is a node of the other axis and is held in that axis' selected fields, so it
    // is read from there. A sort by total value needs the measure alone.
    const TpvxAxisContainer* other = OtherAxis();
    AItem->SetIntProp("SortReferenceMeasure", other->SelectedMeasureIndex());
    if (FDefaultTypeSort == md_tsa_BySelected) {
      AItem->SetIntProp("SortReferenceLevel", other->SelectedLevelIndex());
      AItem->SetIntProp("SortReferenceIndex", other->SelectedIndexInLevel());
      AItem->SetIntProp("SortReferenceTotal", other->SelectedAdditionalTotalIndex());
    }
  }
  TpvxXMLItem* totals = AItem->Add("AdditionalGrandTotals");
  for (int f = 0; f < EnumCount<TpvxAgrFunc>(); ++f)
    if (FAdditionalGrandTotalFunctions.Contains(static_cast<TpvxAgrFunc>(f)))
      totals->Add("Total")->SetProp("AgrFunc", EnumToName(static_cast<TpvxAgrFunc>(f)));
}

namespace {
// Out of range values saturate to ones the sorting's check rejects.
int16_t Narrow(int32_t AValue) { return static_cast<int16_t>(std::clamp<int32_t>(AValue, INT16_MIN, INT16_MAX)); }
}  // namespace

void TpvxAxisContainer::ReadSortReference(TpvxXMLItem* AItem) {
  // This comes before the early return, so a layout without a reference also drops the one kept
  // from an earlier load.
  FLoadedSortReference.reset();
  if (!AItem->PropExists("SortReferenceMeasure")) return;
  TSortReference r;
  // Saturating turns 70000 into 32767, where a plain cast would wrap to 4464 and could pass for a
  // real index.
  r.Measure = Narrow(AItem->GetIntProp("SortReferenceMeasure"));
  // The node counts only when all three attributes are there; a partial one would be filled up
  // with defaults and point at some other cell.
  r.HasNode = AItem->PropExists("SortReferenceLevel") && AItem->PropExists("SortReferenceIndex") &&
              AItem->PropExists("SortReferenceTotal");
  if (r.HasNode) {
    r.Level = Narrow(AItem->GetIntProp("SortReferenceLevel"));
    r.IndexInLevel = AItem->GetIntProp("SortReferenceIndex");
    r.AdditionalTotal = Narrow(AItem->GetIntProp("SortReferenceTotal"));
  }
  FLoadedSortReference = r;
}

void TpvxAxisContainer::LoadFromXML(TpvxXMLItem* AItem) {
  TpvxFieldsContainer::LoadFromXML(AItem);
  // A missing attribute or an unknown name leaves the setting as it is.
  if (const auto gtp = pvxEnumProp<TpvxTotalPosition>(AItem, "GrandTotalPosition")) SetGrandTotalPosition(*gtp);
  if (AItem->PropExists("UseGrandTotalPositionFromMeasure"))
    SetUseGrandTotalPositionFromMeasure(AItem->GetBoolProp("UseGrandTotalPositionFromMeasure"));
  if (const auto sort = pvxEnumProp<TpvxTypeSortAxis>(AItem, "DefaultTypeSort")) SetDefaultTypeSort(*sort);
  if (const auto type = pvxEnumProp<TpvxAxisType>(AItem, "AxisType")) SetAxisType(*type);
  ReadSortReference(AItem);
  SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc());
  // The set starts empty, so a layout without the element leaves no additional grand totals,
  // whereas a missing attribute above keeps the present setting.
  TpvxSetAgrFunc functions;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* totals = AItem->GetItems(i);
    if (totals->Name() != "AdditionalGrandTotals") continue;
    for (int j = 0; j < totals->Count(); ++j) {
      // An unknown function name is skipped and the remaining ones still load.
      if (const auto f = pvxEnumProp<TpvxAgrFunc>(totals->GetItems(j), "AgrFunc")) functions.Include(*f);
    }
    // Only the first such element is read, matching the single one that saving writes.
    break;
  }
  SetAdditionalGrandTotalFunctions(functions);
}
