/*
 * Translates the questions scripts ask about a slice into calls on the slice's axes, page fields,
 * measures and field list. Most requests pass a private lookup or validity test first, and one
 * that fails it gets an empty answer, 0 or -1 instead of reaching the slice. Cell coordinates
 * arrive as base and second axis, and BaseAxisIsX, asked again on each check, decides which of
 * them means columns. The only state is a pointer to the slice, which the adapter does not own, so
 * the slice has to outlive it.
 */
#include "scripting/bridge/pvxsliceaccess.h"

#include <limits>

#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

// Answers every question from the slice as it stands when asked: the
// regions, axis trees and matrix change between calculation passes, so
// nothing is kept. Indexes that reach the slice are checked here first
// where the slice's own accessors do not check them.
class TpvxSliceAccess : public IpvxScriptSlice {
public:
  // ASlice must not be nil, because the methods use it without a test; pvxMakeSliceAccess makes
  // sure of that before it constructs the adapter.
  explicit TpvxSliceAccess(TpvxSlice* ASlice) : FSlice(ASlice) {}

  bool BaseAxisIsX() override { return FSlice->MeasuresContainer()->BaseAxisIsX(); }

  int16_t GetAxisLevelCount(bool AXAxis) override {
    const TpvxAxisContainer* a = Axis(AXAxis);
    // A missing axis or a tree not yet built counts as zero levels. The range checks in LevelField
    // and AxisLevelHasSubGroup then refuse any level, so they never ask such an axis for level
    // information.
    return a != nullptr && a->AxisTree().Built() ? a->AxisTree().LevelCount() : int16_t(0);
  }
  std::string GetAxisLevelFieldName(bool AXAxis, int16_t ALevel) override {
    // Nil covers two cases: a level out of range, and a level in range that has no field of its
    // own. Both read as an empty name.
    const TpvxAxisField* f = LevelField(AXAxis, ALevel);
    return f != nullptr ? f->Name() : std::string();
  }
  std::string GetAxisLevelFieldCaption(bool AXAxis, int16_t ALevel) override {
    const TpvxAxisField* f = LevelField(AXAxis, ALevel);
    return f != nullptr ? f->Caption() : std::string();
  }
  bool AxisLevelHasSubGroup(bool AXAxis, int16_t ALevel) override {
    // The last level can have no subgroup, since nothing follows it: with 3 levels, ALevel 2 gives
    // 2 + 1 >= 3 and the answer is false. A nil axis has 0 levels and is also turned away here,
    // before it is used below.
    if (ALevel < 0 || ALevel + 1 >= GetAxisLevelCount(AXAxis)) return false;
    const TpvxAxisContainer* a = Axis(AXAxis);
    const TpvxAxisLevelInfo info = a->GetLevelInfoWOMeasures(ALevel);
    // A grouped field takes up consecutive levels, so the next level must point to the very same
    // field object. If another field stands there, the members of the groups are not on the next
    // level and there is no subgroup to offer.
    return info.LevelType == pvATLT_HasGroup && info.RegionField != nullptr &&
           a->GetLevelInfoWOMeasures(static_cast<int16_t>(ALevel + 1)).RegionField == info.RegionField;
  }

  int32_t GetPageFieldCount() override {
    const TpvxPageContainer* p = FSlice->PageContainer();
    // Zero for a missing page container also protects PageField, which relies on this count before
    // it touches the container.
    return p != nullptr ? p->FieldCount() : 0;
  }
  std::string GetPageFieldName(int32_t AIndex) override {
    const TpvxCommonFieldOfRegion* f = PageField(AIndex);
    return f != nullptr ? f->Name() : std::string();
  }
  std::string GetPageFieldCaption(int32_t AIndex) override {
    const TpvxCommonFieldOfRegion* f = PageField(AIndex);
    return f != nullptr ? f->Caption() : std::string();
  }

  int32_t GetMeasureCount() override { return Measures()->GetCount(); }
  std::string GetMeasureName(int32_t AIndex) override {
    const TpvxMeasureField* m = Measure(AIndex);
    return m != nullptr ? m->Name() : std::string();
  }
  std::string GetMeasureCaption(int32_t AIndex) override {
    const TpvxMeasureField* m = Measure(AIndex);
    return m != nullptr ? m->Caption() : std::string();
  }

  Variant GetMeasureValueBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                            int32_t AIndexInSecondLevel, int32_t AMeasureIndex, int16_t ABaseAdditionalTotalIndex,
                            int16_t ASecondAdditionalTotalIndex) override {
    // Only the measure index is tested here; the cell's coordinates go to the slice as given,
    // unlike in the offset, detail and total methods, which also require ValidCell.
    if (!ValidMeasure(AMeasureIndex)) return Unassigned();
    return FSlice->GetMeasureValueBS(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                     static_cast<int16_t>(AMeasureIndex), ABaseAdditionalTotalIndex,
                                     ASecondAdditionalTotalIndex);
  }
  std::string GetMeasureValueCaptionBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                       int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                       int16_t ABaseAdditionalTotalIndex,
                                       int16_t ASecondAdditionalTotalIndex) override {
    if (!ValidMeasure(AMeasureIndex)) return {};
    return FSlice->GetMeasureValueCaptionBS(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                            static_cast<int16_t>(AMeasureIndex), ABaseAdditionalTotalIndex,
                                            ASecondAdditionalTotalIndex);
  }
  Variant GetMeasureValueBSWOffset(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                   int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                   int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                   int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel, int32_t AOffsetBase,
                                   int32_t AOffsetSecond) override {
    // A move starts from the cell, so the cell's node must exist on both axes before the levels of
    // the move are looked at.
    if (!ValidMeasure(AMeasureIndex) || !ValidCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel))
      return Unassigned();
    // The move's level lies between the axis' first level and the cell's.
    if ((AOffsetBase != 0 && (AOffsetBaseLevel < 0 || AOffsetBaseLevel > ABaseLevel)) ||
        (AOffsetSecond != 0 && (AOffsetSecondLevel < 0 || AOffsetSecondLevel > ASecondLevel)))
      return Unassigned();
    // Each axis is judged on its own, and a zero offset leaves its level unchecked, so a caller
    // moving along one axis may pass any level for the other. For a cell at base level 2, a base
    // move at levels 0 to 2 goes through and one at level 3 does not. On a grand total (level -1)
    // no level can qualify, so any nonzero offset there gives Unassigned.
    return FSlice->GetMeasureValueBSWOffset(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                            static_cast<int16_t>(AMeasureIndex), ABaseAdditionalTotalIndex,
                                            ASecondAdditionalTotalIndex, AOffsetBaseLevel, AOffsetSecondLevel,
                                            AOffsetBase, AOffsetSecond);
  }
  Variant GetMeasureValueBSWOffsetOnValue(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                          int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                          int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                          int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel,
                                          const Variant& AOffsetValueBase, const Variant& AOffsetValueSecond) override {
    if (!ValidMeasure(AMeasureIndex) || !ValidCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel))
      return Unassigned();
    // An empty value is what a zero offset is in GetMeasureValueBSWOffset: that axis stays put and
    // its level does not matter. The number 0 is not empty; it is looked up as a member value and
    // needs a level in range.
    if ((!AOffsetValueBase.IsEmpty() && (AOffsetBaseLevel < 0 || AOffsetBaseLevel > ABaseLevel)) ||
        (!AOffsetValueSecond.IsEmpty() && (AOffsetSecondLevel < 0 || AOffsetSecondLevel > ASecondLevel)))
      return Unassigned();
    return FSlice->GetMeasureValueBSWOffsetOnValue(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                                   static_cast<int16_t>(AMeasureIndex), ABaseAdditionalTotalIndex,
                                                   ASecondAdditionalTotalIndex, AOffsetBaseLevel, AOffsetSecondLevel,
                                                   AOffsetValueBase, AOffsetValueSecond);
  }
  Variant GetMeasureTotalValueForDimsBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                        int32_t AIndexInSecondLevel, int32_t AMeasureIndex,
                                        int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                        const std::string& ADimNames) override {
    if (!ValidMeasure(AMeasureIndex) || !ValidCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel))
      return Unassigned();
    // ADimNames is handed over unread; splitting it and matching the names is left to the slice.
    return FSlice->GetMeasureTotalValueForDimsBS(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                                 static_cast<int16_t>(AMeasureIndex), ABaseAdditionalTotalIndex,
                                                 ASecondAdditionalTotalIndex, ADimNames);
  }
  Variant GetAxisDimValueLI(bool AXAxis, int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) override {
    // ALevel may be -1, since the root is a proper cell position, but ADimLevelIndex may not: it
    // names a level of members, and the grand total has none.
    if (ADimLevelIndex < 0 || !ValidNode(AXAxis, ALevel, AIndexInLevel)) return Unassigned();
    return AXAxis ? FSlice->GetXAxisDimValueLI(ALevel, AIndexInLevel, ADimLevelIndex)
                  : FSlice->GetYAxisDimValueLI(ALevel, AIndexInLevel, ADimLevelIndex);
  }
  std::string GetAxisDimCaptionLI(bool AXAxis, int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) override {
    if (ADimLevelIndex < 0 || !ValidNode(AXAxis, ALevel, AIndexInLevel)) return {};
    return AXAxis ? FSlice->GetXAxisDimCaptionLI(ALevel, AIndexInLevel, ADimLevelIndex)
                  : FSlice->GetYAxisDimCaptionLI(ALevel, AIndexInLevel, ADimLevelIndex);
  }

  int32_t GetDetailRecordsCount(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                int32_t AIndexInSecondLevel) override {
    const TpvxMeasuresContainer* mc = Measures();
    // A cleared matrix is tested first and counts as having no records, so the container is not
    // asked for details it no longer holds.
    if (mc->IsCleared() || !ValidCell(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel)) return 0;
    return mc->GetDetailRecordsCount(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
  }
  int32_t GetDetailRecord(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                          int32_t AIndexInSecondLevel, int32_t AN) override {
    // The count is 0 for a cleared matrix or a cell that does not exist, so this one range check
    // covers those cases too. With 3 records, AN 0 to 2 are served and 3 gives -1.
    if (AN < 0 || AN >= GetDetailRecordsCount(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel))
      return -1;
    return Measures()->GetDetailRecords(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AN);
  }

  int32_t GetSliceFieldCount() override {
    const TpvxSliceFields* f = FSlice->SliceFields();
    return f != nullptr ? f->Count() : 0;
  }
  std::string GetSliceFieldName(int32_t AIndex) override {
    const TpvxSliceField* f = SliceField(AIndex);
    return f != nullptr ? f->FieldName() : std::string();
  }
  std::string GetSliceFieldCaption(int32_t AIndex) override {
    const TpvxSliceField* f = SliceField(AIndex);
    return f != nullptr ? f->Caption() : std::string();
  }
  Variant GetSliceFieldValueInRecord(int32_t AIndex, int32_t ARecord) override {
    const TpvxSliceField* f = SliceField(AIndex);
    // A negative record is refused, so the -1 that GetDetailRecord returns for a miss can be
    // passed straight in and comes out as Unassigned.
    return f != nullptr && ARecord >= 0 ? f->GetUVValueFromRec(ARecord) : Unassigned();
  }
  Variant GetSliceFieldCurrentValue(int32_t AIndex) override {
    const TpvxSliceField* f = SliceField(AIndex);
    return f != nullptr ? f->GetCurrentValue() : Unassigned();
  }
  std::string GetSliceFieldCurrentCaption(int32_t AIndex) override {
    const TpvxSliceField* f = SliceField(AIndex);
    return f != nullptr ? f->GetCurrentCaption() : std::string();
  }
  int32_t GetSliceFieldFilteredCount(int32_t AIndex) override {
    const TpvxSliceField* f = SliceField(AIndex);
    // 0 stands both for a field whose filter excludes nothing and for an index without a field.
    return f != nullptr ? f->GetUVFilteredValuesCount() : 0;
  }

private:
  TpvxAxisContainer* Axis(bool AXAxis) const { return AXAxis ? FSlice->XAxisContainer() : FSlice->YAxisContainer(); }
  TpvxAxisContainer* BaseAxis() { return Axis(BaseAxisIsX()); }
  TpvxAxisContainer* SecondAxis() { return Axis(!BaseAxisIsX()); }
  const TpvxAxisField* LevelField(bool AXAxis, int16_t ALevel) {
    // This check must come before the axis is used: a nil axis has 0 levels, so passing it also
    // proves that the axis exists. The field returned may still be nil.
    if (ALevel < 0 || ALevel >= GetAxisLevelCount(AXAxis)) return nullptr;
    return Axis(AXAxis)->GetLevelInfoWOMeasures(ALevel).RegionField;
  }
  const TpvxCommonFieldOfRegion* PageField(int32_t AIndex) {
    if (AIndex < 0 || AIndex >= GetPageFieldCount()) return nullptr;
    return FSlice->PageContainer()->Fields()->GetItem(AIndex);
  }
  TpvxMeasuresContainer* Measures() const { return FSlice->MeasuresContainer(); }
  // The slice's value accessors take the measure index as int16_t, hence the upper limit besides
  // the count. Without it, index 40000 would be narrowed to -25536 on the way to the slice.
  bool ValidMeasure(int32_t AIndex) const {
    const TpvxMeasuresContainer* mc = Measures();
    return AIndex >= 0 && AIndex < mc->GetCount() && AIndex <= std::numeric_limits<int16_t>::max();
  }
  const TpvxMeasureField* Measure(int32_t AIndex) const {
    return ValidMeasure(AIndex) ? Measures()->GetMeasure(AIndex) : nullptr;
  }
  const TpvxSliceField* SliceField(int32_t AIndex) const {
    const TpvxSliceFields* f = FSlice->SliceFields();
    // The list is fetched anew for each lookup and may be nil, in which case no index is valid.
    return f != nullptr && AIndex >= 0 && AIndex < f->Count() ? f->GetItem(AIndex) : nullptr;
  }
  // Node AIndex of level ALevel (-1 the root) exists in the axis tree.
  bool ValidNode(bool AXAxis, int16_t ALevel, int32_t AIndex) {
    const TpvxAxisContainer* a = Axis(AXAxis);
    if (a == nullptr || !a->AxisTree().Built()) return false;
    const TpvxAxisTree& t = a->AxisTree();
    // The order matters: the level is known to be in range before t.Level is asked for its node
    // count. A level with 4 nodes accepts indexes 0 to 3.
    return ALevel >= -1 && ALevel < t.LevelCount() && AIndex >= 0 && AIndex < t.Level(ALevel).Count;
  }
  bool ValidCell(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel) {
    const bool x = BaseAxisIsX();
    // The second axis is whichever one the base is not. When rows are the base, x is false, so the
    // base coordinates are checked in the row tree and the second ones in the column tree. Passing
    // means both nodes exist, not that the cell holds a value.
    return ValidNode(x, ABaseLevel, AIndexInBaseLevel) && ValidNode(!x, ASecondLevel, AIndexInSecondLevel);
  }

  TpvxSlice* FSlice;
};

}  // namespace

std::unique_ptr<IpvxScriptSlice> pvxMakeSliceAccess(TComponent* ASlice) {
  // The cast gives nil both for a nil ASlice and for an owner of another class, and the caller
  // gets nil instead of an adapter.
  auto* slice = dynamic_cast<TpvxSlice*>(ASlice);
  if (slice == nullptr) return nullptr;
  return std::make_unique<TpvxSliceAccess>(slice);
}
