/*
 * Implements the fields of a slice and the list that holds them. A slice field keeps its own
 * layout state, such as caption, sizes and collapse flags, and the cube-backed classes forward
 * values, groups and formats to a cube field and filter calls to that field's filter. Changes to
 * sizes and filter selections run inside brackets of the slice or the filter manager, which carry
 * the kind of change. The list chooses a concrete class from the type of the cube field and adds
 * parents before their sub-fields. Loading a layout looks fields up by name, so they have to be in
 * the list first.
 */
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"

#include "cube/pvxaddons.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxpaths.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalue.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxutils.h"
#include "foundation/pvxxml.h"
#include "rtl/locale_compare.h"
#include "slice/pvxslice.h"

// ------------------------------------------------------------ slice field

TpvxSliceField::TpvxSliceField(TpvxSlice* ASlice) : FSlice(ASlice) {
  // Both popup settings are copied once from the slice's defaults, unlike widths and heights,
  // where a stored 0 keeps following the default.
  FPopupWidth = static_cast<int16_t>(ASlice->PopupWidthDefault());
  FPopupShowAvailable = ASlice->PopupShowAvailableDefault();
}

// With no caption set the field name stands in. SaveToXML writes this result, so after a reload
// the name is stored as an explicit caption.
std::string TpvxSliceField::GetCaption() const { return FCaption.empty() ? GetFieldName() : FCaption; }

void TpvxSliceField::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  // In this order the caption is the sort key, so a new caption can move the field. Setting the
  // same order again installs the comparison afresh.
  if (FSlice->FieldsOrder() == pvfloByFieldDisplayLabel)
    FSlice->SliceFields()->SetFieldsOrder(pvfloByFieldDisplayLabel);
}

// Stores a size with 0 meaning "use the slice's default". With a default of 100, setting 100
// stores 0 and setting 120 stores 120. The assignment runs inside the slice's bracket, so the
// change is reported with AChange.
void TpvxSliceField::SetBandSize(int16_t& AField, int16_t Value, int32_t ADefault, TpvxChangeInSlice AChange) {
  // The default is folded to 0 before the comparison, so setting 100 on a field that already holds
  // 0 counts as no change and opens no bracket.
  const int16_t v = Value == ADefault ? int16_t(0) : Value;
  if (v == AField) return;
  FSlice->InBracket({AChange}, [&] { AField = v; });
}

void TpvxSliceField::SetWidth(int16_t Value) { SetBandSize(FWidth, Value, FSlice->DefaultColWidth(), chs_YWidth); }
void TpvxSliceField::SetHeight(int16_t Value) { SetBandSize(FHeight, Value, FSlice->DefaultRowHeight(), chs_XHeight); }
// The sub-group size is stored apart from the main one but shares its default and its change flag.
void TpvxSliceField::SetWidthSubGroup(int16_t Value) {
  SetBandSize(FWidthSubGroup, Value, FSlice->DefaultColWidth(), chs_YWidth);
}
void TpvxSliceField::SetHeightSubGroup(int16_t Value) {
  SetBandSize(FHeightSubGroup, Value, FSlice->DefaultRowHeight(), chs_XHeight);
}

// On an axis the whole level of the field follows the flag; elsewhere (or
// before the axis is built) the next source tree fill applies it.
namespace {

// Expands or collapses the level of the field on its axis (its sub-group
// level with ASubGroup, when it is shown).
void CollapseFieldLevel(TpvxSlice* ASlice, const TpvxSliceField* AField, bool ASubGroup, bool Value) {
  int32_t index = -1;
  // The lookup yields the region and, through index, the place of the field in it. A region that
  // is not an axis gives no container, and the stored flag is then all that changes.
  TpvxAxisContainer* axis = ASlice->AxisOfRegion(ASlice->FindSliceFieldInRegions(AField, index));
  if (!axis) return;
  const int16_t L = axis->GetLevelOfRegionFieldAbs(index);
  const TpvxAxisSourceTree* tree = axis->SourceTree();
  // The tree may hold fewer levels than the axis has fields, for instance before it is filled, so
  // the level is checked first. A sub-group level can only be switched while it is visible.
  if (L < 0 || L >= tree->LevelCount() || (ASubGroup && !tree->Level(L).GSubLevelVisible)) return;
  // The sub-group level comes directly after the level of its field: for a field on level 2 it is
  // level 3. The axis expects an expanded flag, hence the negated Value.
  axis->SetExpandedLevelInternal(static_cast<int16_t>(ASubGroup ? L + 1 : L), false, !Value);
}

}  // namespace

void TpvxSliceField::SetCollapsed(bool Value) {
  if (Value == FCollapsed) return;
  // The flag is stored before the axis is touched, so the field remembers it even when
  // CollapseFieldLevel finds no level to act on.
  FCollapsed = Value;
  CollapseFieldLevel(FSlice, this, false, Value);
}

void TpvxSliceField::SetCollapsedSubGroup(bool Value) {
  if (Value == FCollapsedSubGroup) return;
  FCollapsedSubGroup = Value;
  CollapseFieldLevel(FSlice, this, true, Value);
}

void TpvxSliceField::SetShowAllValues(bool Value) {
  if (Value == FShowAllValues) return;
  FShowAllValues = Value;
  int32_t index = -1;
  const TpvxRegionOfField r = FSlice->FindSliceFieldInRegions(this, index);
  // The flag is already set, so the body is empty and the bracket serves only to report the
  // caption change of the axis that shows the field. In other regions nothing is reported.
  if (r == rf_CapXAx) FSlice->InBracket({chs_CapXAxis}, [] {});
  if (r == rf_CapYAx) FSlice->InBracket({chs_CapYAxis}, [] {});
}

Variant TpvxSliceField::GetCurrentValue() const {
  // A row of -1 means there is no current record. The result is then an unassigned value here and
  // an empty string in GetCurrentCaption.
  const int32_t row = FSlice->SliceFields()->Row();
  return row == -1 ? Unassigned() : GetUVValueFromRec(row);
}

std::string TpvxSliceField::GetCurrentCaption() const {
  const int32_t row = FSlice->SliceFields()->Row();
  return row == -1 ? std::string() : GetUVCaptionFromRec(row);
}

// Builds a tree whose node Tag tells how to read Data. It is a group index for UVTGROUP, a
// position inside the parent group for UVTGROUPUV, a position among the ungrouped values for
// UVTNONGROUPUV, and a unique value index for UVTUV.
std::unique_ptr<TpvxTree> TpvxSliceField::BuildUVTree(bool ShowAvailable) const {
  auto tree = std::make_unique<TpvxTree>();
  auto Add = [&](PpvxTreeNode AParent, int32_t AData, int32_t ATag) {
    PpvxTreeNode n = tree->AddChild(AParent);
    // Data carries a plain number in a pointer, so readers must cast it back through intptr_t and
    // never dereference it.
    n->Data = reinterpret_cast<void*>(static_cast<intptr_t>(AData));
    n->Tag = ATag;
  };
  if (GetHasGroups()) {
    for (int32_t g = 0; g < GetGroupCount(); ++g) {
      PpvxTreeNode group = tree->AddChild(nullptr);
      group->Data = reinterpret_cast<void*>(static_cast<intptr_t>(g));
      group->Tag = UVTGROUP;
      for (int32_t j = 0; j < GetGroupUVCount(g); ++j) Add(group, j, UVTGROUPUV);
    }
    for (int32_t i = 0; i < GetNonGroupUVCount(); ++i) Add(nullptr, i, UVTNONGROUPUV);
  } else {
    for (int32_t i = 0; i < GetUVCount(); ++i) {
      // The flat list is walked in display order but stores the value index. If value 7 comes
      // first in that order, the first node holds 7 and not 0.
      const int32_t v = GetUVIndexByOrder(i);
      if (!ShowAvailable || GetUVAvailable(v)) Add(nullptr, v, UVTUV);
    }
  }
  return tree;
}

void TpvxSliceField::SaveToXML(TpvxXMLItem* AItem) {
  AItem->SetName("field");
  AItem->SetProp("name", GetFieldName());
  AItem->SetProp("caption", GetCaption());
  // The raw sizes are written, so a 0 survives the round trip and the field still follows the
  // default of the slice that loads it.
  AItem->SetIntProp("Width", FWidth);
  AItem->SetIntProp("Height", FHeight);
  AItem->SetIntProp("PopupWidth", FPopupWidth);
  AItem->SetBoolProp("PopupShowAvailable", FPopupShowAvailable);
  AItem->SetBoolProp("Collapsed", FCollapsed);
  AItem->SetBoolProp("CollapsedSubGroup", FCollapsedSubGroup);
  // A field's own format (an import's, say) goes with the layout: a cube
  // file keeps none.
  if (HasOwnDisplayFormat())
    if (TpvxFormat* f = GetDisplayFormat()) f->ToXML(AItem->Add("display_format"));
}

void TpvxSliceField::LoadFromXML(TpvxXMLItem* AItem) {
  if (AItem->Name() != "field") return;
  // Caption and sizes go through their setters, so sorting by caption and the slice's change
  // reports work as for a change made by hand.
  SetCaption(AItem->GetProp("caption"));
  SetWidth(static_cast<int16_t>(AItem->GetIntProp("Width")));
  SetHeight(static_cast<int16_t>(AItem->GetIntProp("Height")));
  SetPopupWidth(static_cast<int16_t>(AItem->GetIntProp("PopupWidth")));
  SetPopupShowAvailable(AItem->GetBoolProp("PopupShowAvailable"));
  // The flags are assigned directly, so loading does not expand or collapse levels on the axis.
  // Presence of "Collapsed" decides for both flags, and without it they keep their current values.
  if (AItem->PropExists("Collapsed")) {
    FCollapsed = AItem->GetBoolProp("Collapsed");
    FCollapsedSubGroup = AItem->GetBoolProp("CollapsedSubGroup");
  }
  pvxReadDisplayFormats(AItem, [this](TpvxFormat* AFormat) { SetDisplayFormat(AFormat); });
}

// Runs ABody as one external change of the filter manager. Without a filter manager ABody is not
// run at all.
void TpvxSliceField::InFilterBracket(const std::function<void()>& ABody) {
  TpvxFilterManager* fm = FSlice->FilterManager();
  if (!fm) return;
  // The kind of change is fixed before ABody runs, from whether the filter is active at that
  // moment.
  const TpvxChangesInFilters changes = fm->GetUVFilter()->Active() ? TpvxChangesInFilters{chf_ActivedFilterChanged}
                                                                   : TpvxChangesInFilters{chf_NonActivedFilterChanged};
  fm->StartChangeExt();
  // The scope guard closes the bracket on every way out of the method, also when ABody throws, so
  // the manager is not left in a started change.
  TScopeExit stop([&] { fm->StopChangeExt(changes, -1); });
  ABody();
}

// ------------------------------------------------------ cube-backed fields

TpvxCommonSliceCubeField::TpvxCommonSliceCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField)
    : TpvxSliceField(ASlice), FCubeField(ACubeField) {
  // The caption is written straight to the member: the field is still being built and is not in
  // the list yet, so there is nothing to sort again.
  FCaption = ACubeField->CubeFieldDisplayLabel();
  // The field filter is looked up only here and only if the manager has filters. The filter
  // methods below therefore test FCubeFieldFilter before each use.
  if (TpvxFilterManager* fm = ASlice->FilterManager())
    if (fm->Filters() && fm->Filters()->Count() > 0)
      FCubeFieldFilter = fm->GetUVFilter()->GetCubeFieldFilter(ACubeField);
}

// Reports the state of the slice's whole value filter, not whether this one field restricts
// anything.
bool TpvxCommonSliceCubeField::GetUVFilterActive() const {
  TpvxFilterManager* fm = FSlice->FilterManager();
  return fm && fm->GetUVFilter()->Active();
}
int32_t TpvxCommonSliceCubeField::GetUVFilteredValuesCount() const {
  return FCubeFieldFilter ? FCubeFieldFilter->GetFilteredValuesCount() : 0;
}
// Without a field filter this is false for every value, while GetUVAvailable answers true in the
// same case.
bool TpvxCommonSliceCubeField::GetUVFilterOf(int32_t AUVIndex) const {
  return FCubeFieldFilter && FCubeFieldFilter->GetFilter(AUVIndex);
}
void TpvxCommonSliceCubeField::SetUVFilterOf(int32_t AUVIndex, bool Value) {
  if (FCubeFieldFilter) FCubeFieldFilter->SetFilter(AUVIndex, Value);
}
bool TpvxCommonSliceCubeField::GetUVFilterOfValue(const Variant& AVarValue) const {
  return FCubeFieldFilter && FCubeFieldFilter->GetFilterByValue(AVarValue);
}
void TpvxCommonSliceCubeField::SetUVFilterOfValue(const Variant& AVarValue, bool Value) {
  if (FCubeFieldFilter) FCubeFieldFilter->SetFilterByValue(AVarValue, Value);
}

// Derives the check box from the group's values: with five values, none passing gives unchecked,
// three give grayed and five give checked. An empty group is unchecked, because zero passing is
// tested before the comparison with n.
TCheckBoxState TpvxCommonSliceCubeField::GetUVFilterStateOfGroup(int32_t AGroupIndex) const {
  const int32_t n = GetGroupUVCount(AGroupIndex);
  int32_t passing = 0;
  for (int32_t j = 0; j < n; ++j)
    if (GetUVFilterOf(GetGroupUVIndexByOrder(AGroupIndex, j))) ++passing;
  if (passing == 0) return cbUnchecked;
  return passing == n ? cbChecked : cbGrayed;
}

void TpvxCommonSliceCubeField::SetUVFilterStateOfGroup(int32_t AGroupIndex, TCheckBoxState Value) {
  // Grayed only describes a mixed group. It does not say which values should pass, so it cannot be
  // applied.
  if (Value == cbGrayed) return;
  // One bracket surrounds the loop, so switching a large group is handled as a single change and
  // not one per value.
  InFilterBracket([&] {
    for (int32_t j = 0; j < GetGroupUVCount(AGroupIndex); ++j)
      SetUVFilterOf(GetGroupUVIndexByOrder(AGroupIndex, j), Value == cbChecked);
  });
}

void TpvxCommonSliceCubeField::SetUVGroupSingleIndex(int32_t Value) {
  // A filter of the single type selects one value by index, so a group selection is ignored there.
  if (GetUVFilterType() == uvft_Single) return;
  InFilterBracket([&] {
    // Clearing first leaves only the values of the chosen group passing. It has to stay inside the
    // bracket, or the empty selection in between would be a change of its own.
    SetNoneFilter();
    for (int32_t j = 0; j < GetGroupUVCount(Value); ++j) SetUVFilterOf(GetGroupUVIndexByOrder(Value, j), true);
  });
}

std::string TpvxCommonSliceCubeField::GetUVCaption(int32_t AUVIndex) const {
  return FCubeField ? FCubeField->GetCaptionValueAtIndex(AUVIndex) : std::string();
}
Variant TpvxCommonSliceCubeField::GetUVValue(int32_t AUVIndex) const {
  return FCubeField ? FCubeField->GetValueAsVariantAtIndex(AUVIndex) : Unassigned();
}
bool TpvxCommonSliceCubeField::GetCanGroup() const { return FCubeField && FCubeField->GetCanGroup(); }
void TpvxCommonSliceCubeField::SetCanGroup(bool Value) {
  if (FCubeField) FCubeField->SetCanGroup(Value);
}
bool TpvxCommonSliceCubeField::GetHasGroups() const { return FCubeField && FCubeField->GetHasGroups(); }
int32_t TpvxCommonSliceCubeField::GetGroupCount() const { return FCubeField ? FCubeField->GetGroupCount() : 0; }
std::string TpvxCommonSliceCubeField::GetGroupCaption(int32_t AGroupIndex) const {
  return FCubeField ? FCubeField->GetGroupCaption(AGroupIndex) : std::string();
}
void TpvxCommonSliceCubeField::SetGroupCaption(int32_t AGroupIndex, const std::string& Value) {
  if (FCubeField) FCubeField->SetGroupCaption(AGroupIndex, Value);
}
// With no cube field the order is returned unchanged, whereas the value index lookups below return
// -1.
int32_t TpvxCommonSliceCubeField::GetGroupIndexByOrder(int32_t AOrder) const {
  return FCubeField ? FCubeField->GetGroupIndexByOrder(AOrder) : AOrder;
}
int32_t TpvxCommonSliceCubeField::GetGroupUVCount(int32_t AGroupIndex) const {
  return FCubeField ? FCubeField->GetGroupUVCount(AGroupIndex) : 0;
}
std::string TpvxCommonSliceCubeField::GetUVCaptionInGroup(int32_t AGroupIndex, int32_t AOrder) const {
  return FCubeField ? FCubeField->GetUVCaptionInGroup(AGroupIndex, AOrder) : std::string();
}
int32_t TpvxCommonSliceCubeField::GetNonGroupUVCount() const {
  return FCubeField ? FCubeField->GetNonGroupUVCount() : 0;
}
std::string TpvxCommonSliceCubeField::GetUVCaptionInNonGroups(int32_t AOrder) const {
  return FCubeField ? FCubeField->GetUVCaptionInNonGroups(AOrder) : std::string();
}
int32_t TpvxCommonSliceCubeField::GetNonGroupUVIndexByOrder(int32_t AOrder) const {
  return FCubeField ? FCubeField->GetNonGroupUVIndexByOrder(AOrder) : -1;
}
int32_t TpvxCommonSliceCubeField::GetGroupUVIndexByOrder(int32_t AGroupIndex, int32_t AOrder) const {
  return FCubeField ? FCubeField->GetGroupUVIndexByOrder(AGroupIndex, AOrder) : -1;
}
TpvxCommonGroupManager* TpvxCommonSliceCubeField::GetGroupManager() const {
  return FCubeField ? FCubeField->GetGroupManager() : nullptr;
}
void TpvxCommonSliceCubeField::SetUVFilterType(TpvxUVFilterType Value) {
  if (FCubeFieldFilter) FCubeFieldFilter->SetUVFilterType(Value);
}
// Without a field filter the type reads as uvft_Set, and the single index below reads as -1.
TpvxUVFilterType TpvxCommonSliceCubeField::GetUVFilterType() const {
  return FCubeFieldFilter ? FCubeFieldFilter->GetUVFilterType() : uvft_Set;
}
int32_t TpvxCommonSliceCubeField::GetUVSingleIndex() const {
  return FCubeFieldFilter ? FCubeFieldFilter->GetUVSingleIndex() : -1;
}
void TpvxCommonSliceCubeField::SetUVSingleIndex(int32_t Value) {
  if (!FCubeFieldFilter) return;
  // The filter's own bracket reports no change: the slice hears this one.
  InFilterBracket([&] { FCubeFieldFilter->SetUVSingleIndex(Value); });
}
TpvxFormat* TpvxCommonSliceCubeField::GetDisplayFormat() const {
  return FCubeField ? FCubeField->GetDisplayFormat() : nullptr;
}
// Asks the data type processor and not GetDisplayFormat. SaveToXML writes a format only if this is
// true.
bool TpvxCommonSliceCubeField::HasOwnDisplayFormat() const {
  TpvxCommonDataTypeProcessor* p = FCubeField ? FCubeField->GetDataTypeProcessor() : nullptr;
  return p && p->HasOwnDisplayFormat();
}
// The format is handed to the cube field and not kept here, so loading a layout with a format
// changes the cube field as well.
void TpvxCommonSliceCubeField::SetDisplayFormat(TpvxFormat* Value) {
  if (FCubeField) FCubeField->SetDisplayFormat(Value);
}
bool TpvxCommonSliceCubeField::GetUVAvailable(int32_t AUVIndex) const {
  return !FCubeFieldFilter || FCubeFieldFilter->GetAvailable(AUVIndex);
}
int32_t TpvxCommonSliceCubeField::GetUVAvailableCount() const {
  // With no field filter every value counts as available, which agrees with GetUVAvailable.
  return FCubeFieldFilter ? FCubeFieldFilter->GetUVAvailableCount() : GetUVCount();
}
std::string TpvxCommonSliceCubeField::GetFieldName() const {
  return FCubeField ? FCubeField->CubeFieldName() : std::string();
}

namespace {
// The holder is fetched anew on each call and is null while the slice has no cube. The record
// lookups below check for that.
TpvxSourceHolder* HolderOf(const TpvxSlice* ASlice) {
  return ASlice->Cube() ? ASlice->Cube()->SourceHolder() : nullptr;
}
}  // namespace

// Takes a record index and returns a unique value index. AVariantValue is assigned on the failing
// path too, so the caller gets -1 together with an unassigned value and not a leftover one.
int32_t TpvxCommonSliceCubeField::GetUVIndexAndVariantFromRec(int32_t ARecIndex, Variant& AVariantValue) const {
  TpvxSourceHolder* h = HolderOf(FSlice);
  if (!h || !FCubeField) {
    AVariantValue = Unassigned();
    return -1;
  }
  return h->GetUniqueValueIndexAndAsVariant(ARecIndex, FCubeField, AVariantValue);
}
int32_t TpvxCommonSliceCubeField::GetUVIndexFromRec(int32_t ARecIndex) const {
  TpvxSourceHolder* h = HolderOf(FSlice);
  return h && FCubeField ? h->GetUniqueValueIndex(ARecIndex, FCubeField) : -1;
}
Variant TpvxCommonSliceCubeField::GetUVValueFromRec(int32_t ARecIndex) const {
  TpvxSourceHolder* h = HolderOf(FSlice);
  return h && FCubeField ? h->GetUniqueValueAsVariant(ARecIndex, FCubeField) : Unassigned();
}
std::string TpvxCommonSliceCubeField::GetUVCaptionFromRec(int32_t ARecIndex) const {
  TpvxSourceHolder* h = HolderOf(FSlice);
  return h && FCubeField ? h->GetUniqueValueCaption(ARecIndex, FCubeField) : std::string();
}
void TpvxCommonSliceCubeField::SetAllFilter() {
  if (FCubeFieldFilter) FCubeFieldFilter->SetAllFilter();
}
void TpvxCommonSliceCubeField::InverseFilter() {
  if (FCubeFieldFilter) FCubeFieldFilter->InverseFilter();
}
void TpvxCommonSliceCubeField::SetNoneFilter() {
  if (FCubeFieldFilter) FCubeFieldFilter->SetNoneFilter();
}
void TpvxCommonSliceCubeField::SetRangeFilter(const TpvxRanges& ARange) {
  if (FCubeFieldFilter) FCubeFieldFilter->SetRangeFilter(ARange);
}
void TpvxCommonSliceCubeField::BeginUpdateFieldFilter() {
  if (FCubeFieldFilter) FCubeFieldFilter->BeginUpdateField();
}
bool TpvxCommonSliceCubeField::EndUpdateFieldFilter() {
  return FCubeFieldFilter ? FCubeFieldFilter->EndUpdateField() : true;
}
void TpvxCommonSliceCubeField::RollbackFieldFilter() {
  if (FCubeFieldFilter) FCubeFieldFilter->RollbackField();
}

int32_t TpvxCommonUVSliceCubeField::GetUVCount() const {
  TpvxBaseUniqueValues* d = GetUniqueValues();
  return d ? d->Count() : 0;
}
TpvxBaseUniqueValues* TpvxCommonUVSliceCubeField::GetUniqueValues() const {
  // A null cube field, or one of another type, fails the cast and has no unique values. The count
  // is then 0 and the split manager null.
  auto* f = dynamic_cast<TpvxCommonUVField*>(FCubeField);
  return f ? f->UniqueValues() : nullptr;
}
TpvxSplitManager* TpvxCommonUVSliceCubeField::GetSplitManager() const {
  TpvxBaseUniqueValues* d = GetUniqueValues();
  return d ? d->SplitManager() : nullptr;
}
TpvxDataType TpvxCommonUVSliceCubeField::GetDataType() const {
  return FCubeField ? FCubeField->DataType() : pvdt_NotImplemented;
}

TpvxSliceAttributeCubeField::TpvxSliceAttributeCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField)
    : TpvxCommonUVSliceCubeField(ASlice, ACubeField) {
  FAttributeName = ACubeField->CubeFieldName();
  // The index comes from the attributes manager of the master field, where the attribute is
  // searched by name. If any link of the chain is missing, FAttributeIndex keeps its initial
  // value.
  if (TpvxCommonUVField* master = ACubeField->MasterField())
    if (TpvxBaseUniqueValues* d = master->UniqueValues())
      if (d->SplitManager() && d->SplitManager()->AttributesManager())
        FAttributeIndex = d->SplitManager()->AttributesManager()->FindAttribute(FAttributeName);
}

// Split fields take their count from the path processor of the cube field and not from a list of
// unique values as the class above does.
int32_t TpvxSliceStdSplitCubeField::GetUVCount() const {
  auto* f = dynamic_cast<TpvxCommonStdPathField*>(FCubeField);
  return f && f->PathProcessor() ? f->PathProcessor()->CountUV() : 0;
}
TpvxDataType TpvxSliceStdSplitCubeField::GetDataType() const {
  return FCubeField ? FCubeField->DataType() : pvdt_NotImplemented;
}

TpvxSliceDateSplitCubeField::TpvxSliceDateSplitCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField)
    : TpvxSliceStdSplitCubeField(ASlice, ACubeField) {
  // NewSliceField picks this class by the same cast, so for fields made there the date type is
  // set.
  if (auto* f = dynamic_cast<TpvxCommonDatePathField*>(ACubeField)) FDateType = f->DateType();
}

TpvxSliceTimeSplitCubeField::TpvxSliceTimeSplitCubeField(TpvxSlice* ASlice, TpvxCommonField* ACubeField)
    : TpvxSliceStdSplitCubeField(ASlice, ACubeField) {
  if (auto* f = dynamic_cast<TpvxCommonTimePathField*>(ACubeField)) FTimeType = f->TimeType();
}

// There is no cube field behind this kind of field, so support for value filtering is switched
// off.
TpvxSliceNoCubeField::TpvxSliceNoCubeField(TpvxSlice* ASlice) : TpvxSliceField(ASlice) { FUVFilterSupport = false; }

// ---------------------------------------------------------------- the list

TpvxSliceFields::TpvxSliceFields(TpvxSlice* ASlice) : TpvxOrderList(true), FSlice(ASlice) {
  // NewSliceField returns a bare pointer. Once added, the field belongs to the list, so callers
  // must not delete it themselves.
  SetAutoFree(true);
  SetFieldsOrder(ASlice->FieldsOrder());
}

// The list is emptied here, while the members of this class still exist, because the installed
// comparisons capture this object.
TpvxSliceFields::~TpvxSliceFields() { Clear(); }

// The first matching cast wins and the last line is the fallback. A cube field type that needs its
// own slice field class must be tested above it.
TpvxSliceField* TpvxSliceFields::NewSliceField(TpvxCommonField* ACubeField) {
  if (dynamic_cast<TpvxCommonDatePathField*>(ACubeField)) return new TpvxSliceDateSplitCubeField(FSlice, ACubeField);
  if (dynamic_cast<TpvxCommonTimePathField*>(ACubeField)) return new TpvxSliceTimeSplitCubeField(FSlice, ACubeField);
  if (dynamic_cast<TpvxAttributeField*>(ACubeField)) return new TpvxSliceAttributeCubeField(FSlice, ACubeField);
  return new TpvxCommonUVSliceCubeField(FSlice, ACubeField);
}

int32_t TpvxSliceFields::AddCubeField(TpvxCommonField* ACubeField) {
  // The result is the number of fields on entry, taken before anything is added.
  const int32_t first = Count();
  // Depth first without recursion: a parent, then each sub-field with its
  // own sub-fields directly after it.
  std::vector<TpvxCommonField*> stack{ACubeField};
  while (!stack.empty()) {
    TpvxCommonField* f = stack.back();
    stack.pop_back();
    // Each cube field has one slice field at most.
    if (IndexOfCubeField(f) < 0) Add(NewSliceField(f));
    // Sub-fields are pushed last to first, so of 0, 1 and 2 the stack gives back 0 first. They are
    // visited even if the parent already had a slice field, so a repeated call picks up sub-fields
    // added since.
    if (TpvxAttributeFields* subs = f->Fields())
      for (int32_t i = subs->Count() - 1; i >= 0; --i) stack.push_back(subs->GetItem(i));
  }
  return first;
}

void TpvxSliceFields::DeleteCubeField(TpvxCommonField* ACubeField) { Delete(IndexOfCubeField(ACubeField)); }

int32_t TpvxSliceFields::IndexOfField(const std::string& S) const {
  // Field names must match exactly, including case, and the first match wins.
  for (int32_t i = 0; i < Count(); ++i)
    if (GetItem(i)->FieldName() == S) return i;
  return -1;
}

bool TpvxSliceFields::Find(const std::string& S, int32_t& AIndex) const {
  AIndex = IndexOfField(S);
  return AIndex != -1;
}

TpvxSliceField* TpvxSliceFields::GetItemByName(const std::string& AName) const {
  const int32_t i = IndexOfField(AName);
  return i < 0 ? nullptr : GetItem(i);
}

TpvxSliceField* TpvxSliceFields::GetItemByCaption(const std::string& ACaption) const {
  // Captions are compared with pvStrCompare, as in the sort by caption. Two fields may share a
  // caption, and the one with the lower index is returned.
  for (int32_t i = 0; i < Count(); ++i)
    if (pvStrCompare(GetItem(i)->Caption(), ACaption) == 0) return GetItem(i);
  return nullptr;
}

int32_t TpvxSliceFields::IndexOfCubeField(const TpvxCommonField* ACubeField) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* f = dynamic_cast<TpvxCommonSliceCubeField*>(GetItem(i)))
      if (f->CubeField() == ACubeField) return i;
  return -1;
}

TpvxSliceField* TpvxSliceFields::GetItemByCubeField(const TpvxCommonField* ACubeField) const {
  // Without this test a null argument could match a slice field whose own cube field is null.
  // BuildTree depends on it when a field has no master.
  if (!ACubeField) return nullptr;
  const int32_t i = IndexOfCubeField(ACubeField);
  return i < 0 ? nullptr : GetItem(i);
}

// Installs a comparison of two item indexes. Names and captions are read at each comparison, so
// the lambdas hold no copies that could become outdated.
void TpvxSliceFields::SetFieldsOrder(TpvxFieldsOrder Value) {
  switch (Value) {
    case pvfloByFieldName:
      SetCompare(
          [this](int32_t A, int32_t B) { return pvStrCompare(GetItem(A)->FieldName(), GetItem(B)->FieldName()); });
      break;
    case pvfloByFieldDisplayLabel:
      SetCompare([this](int32_t A, int32_t B) { return pvStrCompare(GetItem(A)->Caption(), GetItem(B)->Caption()); });
      break;
    case pvfloCustom:
      SetCompare([this](int32_t A, int32_t B) {
        // The handler is looked up at every comparison, so it may be assigned after this order is
        // chosen. Until then the fields are compared by index.
        const TpvxFieldsListSortCompare& c = FSlice->OnFieldsListSortCompare;
        return c ? c(GetItem(A)->FieldName(), GetItem(B)->FieldName()) : pvxIntCompare(A, B);
      });
      break;
    default: SetCompare([](int32_t A, int32_t B) { return pvxIntCompare(A, B); }); break;
  }
}

std::unique_ptr<TpvxTree> TpvxSliceFields::BuildTree() const {
  auto tree = std::make_unique<TpvxTree>();
  for (int32_t i = 0; i < Count(); ++i) {
    TpvxSliceField* f = GetItem(i);
    TpvxSliceField* parent = nullptr;
    if (auto* c = dynamic_cast<TpvxCommonSliceCubeField*>(f))
      if (c->CubeField()) parent = GetItemByCubeField(c->CubeField()->MasterField());
    // A parent is found only if its node is already in the tree, which holds because AddCubeField
    // adds a parent before its sub-fields. A field without a parent goes to the top level.
    PpvxTreeNode at = parent ? tree->FindByData(parent) : nullptr;
    tree->AddChild(at)->Data = f;
  }
  return tree;
}

void TpvxSliceFields::SaveToXML(TpvxXMLItem* AItem) const {
  AItem->SetName("fields");
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->SaveToXML(AItem->Add());
}

void TpvxSliceFields::LoadFromXML(TpvxXMLItem* AItem) {
  if (AItem->Name() != "fields") return;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    // Loading only updates fields that exist. Names unknown to this list are skipped, and fields
    // the layout does not mention keep their settings.
    if (TpvxSliceField* f = GetItemByName(child->GetProp("name"))) f->LoadFromXML(child);
  }
}
