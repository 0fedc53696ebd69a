/*
 * Implements the field definitions of a cube and the lists that own them. Dictionary fields hold
 * their unique values and a list of sub-fields; path fields show a date or time part of their
 * master's entries. Definitions travel as XML, from which a list either creates its fields or
 * checks the ones it has before an append. The values follow in separate passes over the same
 * tree, in list order, so the definitions have to be loaded or checked before values are read.
 * Loaders set up on the way stay until DeleteLoaders.
 */
#include "cube/pvxcubefields.h"

#include "cube/pvxpaths.h"

#include "cube/pvxgroups.h"

#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxutils.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"

#include <atomic>

namespace {

// Null until a factory is set. SetDataLoaderType then records the type but creates no loader.
std::atomic<TpvxDataLoaderFactory> gLoaderFactory{nullptr};

// The ordinal of an enumeration attribute; a name the type lacks makes the
// document unreadable rather than giving a field no kind can hold.
template <class E>
E ReadEnumProp(TpvxXMLItem* AItem, const char* AName) {
  if (const std::optional<E> v = pvxEnumProp<E>(AItem, AName)) return *v;
  throw EReadError(std::string("Invalid field definition: unknown ") + AName + " \"" + AItem->GetProp(AName) + "\"");
}

}  // namespace

// Returns the factory that was set before, so a caller can put it back. The exchange pairs with
// the acquiring load in SetDataLoaderType.
TpvxDataLoaderFactory pvxSetDataLoaderFactory(TpvxDataLoaderFactory AFactory) {
  return gLoaderFactory.exchange(AFactory, std::memory_order_acq_rel);
}

// ------------------------------------------------------------ common field

TpvxCommonField::TpvxCommonField(IpvxCube* ACube) : FCube(ACube) { FNullStr = pvxResources()->Get("sNull"); }

TpvxCommonField::~TpvxCommonField() {
  delete OldSavedCubeField;
  delete FDataLoader;
}

// The map lists the masters from the top field down to the direct one. For a sub-field C of B,
// itself a sub-field of the top field A at level 0, it is {A, B} and the level is 2. Both are
// copied from the master as it is now, so the master's own chain has to be set first.
void TpvxCommonField::SetMaster(TpvxCommonUVField* AMasterField) {
  FMasterField = AMasterField;
  if (!AMasterField) {
    FMasterFieldsMap.clear();
    FLevel = 0;
    return;
  }
  FMasterFieldsMap = AMasterField->MasterFieldsMap();
  FMasterFieldsMap.push_back(AMasterField);
  FLevel = AMasterField->Level() + 1;
}

void TpvxCommonField::ApplyProperties(const TpvxFieldProperties& AProps) {
  FDataType = AProps.DataType;
  FCubeFieldName = AProps.CubeFieldName;
  FCubeFieldDisplayLabel = AProps.CubeFieldDisplayLabel;
  FCaseSensitive = AProps.CaseSensitive;
  FNullStr = AProps.NullStr;
  FSaved = AProps.Saved;
}

void TpvxCommonField::SaveToXMLItem(TpvxXMLItem* AItem) {
  AItem->SetName("Field");
  AItem->SetProp("CubeFieldName", FCubeFieldName);
  AItem->SetProp("CubeFieldDisplayLabel", FCubeFieldDisplayLabel);
  AItem->SetProp("NullStr", FNullStr);
  AItem->SetBoolProp("CaseSensitive", FCaseSensitive);
  AItem->SetProp("DataType", EnumToName(FDataType));
  AItem->SetBoolProp("Saved", FSaved);
}

TpvxFieldProperties TpvxCommonField::LoadPropsFromXMLItem(TpvxXMLItem* AItem) {
  TpvxFieldProperties p;
  p.CubeFieldName = AItem->GetProp("CubeFieldName");
  p.CubeFieldDisplayLabel = AItem->GetProp("CubeFieldDisplayLabel");
  p.NullStr = AItem->GetProp("NullStr");
  // Either spelling of the attribute is accepted when reading, the first one winning;
  // SaveToXMLItem writes the first. A definition with neither is not case sensitive.
  if (AItem->PropExists("CaseSensitive"))
    p.CaseSensitive = AItem->GetBoolProp("CaseSensitive");
  else if (AItem->PropExists("SaseSensitive"))
    p.CaseSensitive = AItem->GetBoolProp("SaseSensitive");
  else
    p.CaseSensitive = false;
  // An unknown type name throws EReadError. Loading lets it pass up and so fails, while
  // CheckFieldFromXMLItem catches it and reports a mismatch.
  p.DataType = ReadEnumProp<TpvxDataType>(AItem, "DataType");
  // A definition that does not say otherwise counts as saved, so its values are expected in the
  // stream.
  p.Saved = AItem->PropExists("Saved") ? AItem->GetBoolProp("Saved") : true;
  p.CalculateAfterAll = AItem->PropExists("CalculateAfterAll") && AItem->GetBoolProp("CalculateAfterAll");
  return p;
}

TpvxFormat* TpvxCommonField::GetDisplayFormat() const {
  TpvxCommonDataTypeProcessor* p = GetDataTypeProcessor();
  return p ? p->GetDisplayFormat() : nullptr;
}

void TpvxCommonField::SetDisplayFormat(TpvxFormat* Value) {
  // Through the processor, which keeps a format of its own: assigning to
  // the format it shows would change the cube's default for every field.
  TpvxCommonDataTypeProcessor* p = GetDataTypeProcessor();
  if (!p || !Value) return;
  TpvxFormat* current = p->GetDisplayFormat();
  // An equal format is not passed on, so a field that shows the cube's default is not given a
  // format of its own for nothing.
  if (current && current->Equal(Value)) return;
  p->SetDisplayFormat(Value);
}

// Looks up, in the attribute table kept by the master's dictionary, which entry of this field
// belongs to the given master entry. FAttributeIndex picks this field's place in that table.
// Without a master or its dictionary the answer is -1.
int32_t TpvxCommonField::GetIndexAtMasterUVIndex(int32_t AMasterUVIndex) const {
  if (!FMasterField || !FMasterField->UniqueValues()) return -1;
  return FMasterField->UniqueValues()->SplitManager()->AttributesManager()->GetAttributeUVIndex(FAttributeIndex,
                                                                                                AMasterUVIndex);
}

void TpvxCommonField::SetDataLoaderType(TpvxDataLoaderType Value) {
  if (Value == FDataLoaderType) return;
  auto* uvField = dynamic_cast<TpvxCommonUVField*>(this);
  // Loaders are made for dictionary fields. Another kind, such as a path field, ends up with no
  // loader and dlt_None whatever type was asked for.
  if (!uvField) {
    delete FDataLoader;
    FDataLoader = nullptr;
    FDataLoaderType = dlt_None;
    return;
  }
  const TpvxDataLoaderFactory factory = gLoaderFactory.load(std::memory_order_acquire);
  // The new loader is created before the old one is touched: if the factory throws, the field
  // keeps its old loader and the type that goes with it.
  TpvxCommonDataLoader* loader = (Value != dlt_None && factory) ? factory(uvField, Value) : nullptr;
  TpvxCommonDataLoader* old = FDataLoader;
  FDataLoader = loader;
  // The type is recorded even when no loader could be made. A later call with the same type
  // returns at the top, so another type has to be set in between to try again.
  FDataLoaderType = Value;
  delete old;
}

TpvxVarType TpvxCommonField::GetPvxVarType() const {
  // A data type outside the enumeration is treated as varError, which matches none of the tests
  // below and so ends as pvvtString. A type mapped to code 5 gives pvvtFloat, and one mapped to 18
  // gives pvvtOrdinal.
  TVarType t = EnumIsValid<TpvxDataType>(FDataType) ? DataTypeToVarType[FDataType] : varError;
  if (t == 2 || t == 3 || t == 11 || (t >= 16 && t <= 20)) return pvvtOrdinal;
  if (t >= 4 && t <= 6) return pvvtFloat;
  if (t == 7) return pvvtDate;
  return pvvtString;
}

TpvxCommonField* TpvxCommonField::GetAttribute(const std::string& AName) const {
  return FFields ? FFields->GetItemAtName(AName) : nullptr;
}

// The group calls from here on ask GetCanGroup first, because GetGroupManager may return null
// without a dictionary. A field without groups answers with 0, -1 or an empty string, and setting
// a caption on it does nothing.
int32_t TpvxCommonField::GetGroupCount() const { return GetCanGroup() ? GetGroupManager()->GroupCount() : 0; }
std::string TpvxCommonField::GetGroupCaption(int32_t AGroupIndex) const {
  return GetCanGroup() ? GetGroupManager()->GetCaption(AGroupIndex) : std::string();
}
void TpvxCommonField::SetGroupCaption(int32_t AGroupIndex, const std::string& Value) {
  if (GetCanGroup()) GetGroupManager()->SetCaption(AGroupIndex, Value);
}
int32_t TpvxCommonField::GetGroupUVCount(int32_t AGroupIndex) const {
  return GetCanGroup() ? GetGroupManager()->GetCountInGroup(AGroupIndex) : 0;
}
int32_t TpvxCommonField::GetGroupUVIndexByOrder(int32_t AGroupIndex, int32_t AOrder) const {
  return GetCanGroup() ? GetGroupManager()->GetUVIndexInGroup(AGroupIndex, AOrder) : -1;
}
int32_t TpvxCommonField::GetNonGroupUVCount() const {
  return GetCanGroup() ? GetGroupManager()->GetCountInNonGroups() : 0;
}
int32_t TpvxCommonField::GetNonGroupUVIndexByOrder(int32_t AOrder) const {
  return GetCanGroup() ? GetGroupManager()->GetUVIndexInNonGroups(AOrder) : -1;
}
std::string TpvxCommonField::GetUVCaptionInGroup(int32_t AGroupIndex, int32_t AOrder) const {
  return GetCanGroup() ? GetGroupManager()->GetCaptionInGroup(AGroupIndex, AOrder) : std::string();
}
std::string TpvxCommonField::GetUVCaptionInNonGroups(int32_t AOrder) const {
  return GetCanGroup() ? GetGroupManager()->GetCaptionInNonGroups(AOrder) : std::string();
}

// -------------------------------------------------------- dictionary field

TpvxCommonUVField::~TpvxCommonUVField() {
  // The dictionary goes before the sub-fields and its pointer is cleared at once: the destructors
  // of path fields ask the master for UniqueValues and must find null there, not a freed object.
  // FDictionary points to the same object, so it is cleared but not deleted.
  delete FUniqueValues;
  FUniqueValues = nullptr;
  FDictionary = nullptr;
  delete FFields;
  FFields = nullptr;
}

TpvxCommonDataTypeProcessor* TpvxCommonUVField::GetDataTypeProcessor() const {
  return FUniqueValues ? FUniqueValues->DataTypeProcessor() : nullptr;
}

std::string TpvxCommonUVField::GetCaptionValueAtIndex(int32_t Index) {
  return FUniqueValues ? FUniqueValues->GetCaption(Index) : std::string();
}

Variant TpvxCommonUVField::GetValueAsVariantAtIndex(int32_t Index) {
  return FUniqueValues ? FUniqueValues->GetValueAsVariantByIndex(Index) : Unassigned();
}

bool TpvxCommonUVField::GetCanGroup() const { return FUniqueValues && FUniqueValues->WithGroup(); }

TpvxCommonGroupManager* TpvxCommonUVField::GetGroupManager() const {
  return FUniqueValues ? FUniqueValues->GetGroupManager() : nullptr;
}

void TpvxCommonUVField::SetCanGroup(bool Value) {
  if (FUniqueValues) FUniqueValues->SetWithGroup(Value);
}

void TpvxCommonUVField::SaveToXMLItem(TpvxXMLItem* AItem) {
  TpvxCommonField::SaveToXMLItem(AItem);
  AItem->SetProp("CaptionSourceAttribute", FUniqueValues ? FUniqueValues->CaptionSourceAttribute() : "");
  AItem->SetProp("OrderSourceAttribute", FUniqueValues ? FUniqueValues->OrderSourceAttribute() : "");
  AItem->SetBoolProp("CalculateAfterAll", FCalculateAfterAll);
}

// The properties were already applied by the constructor, so what is left is to register the field
// with its master's attributes manager. A top-level field has no master and nothing to do here.
void TpvxCommonUVField::LoadFromXMLItem(TpvxXMLItem*) {
  if (FMasterField && FMasterField->UniqueValues())
    FMasterField->UniqueValues()->SplitManager()->AttributesManager()->AddAttributeSaved(this);
}

// These two attributes refer to sub-fields by name, so LoadFromXMLItem of the list calls this step
// after the sub-fields have been created.
void TpvxCommonUVField::LoadFromXMLItemStep2(TpvxXMLItem* AItem) {
  if (!FUniqueValues) return;
  FUniqueValues->SetCaptionSourceAttribute(AItem->GetProp("CaptionSourceAttribute"));
  FUniqueValues->SetOrderSourceAttribute(AItem->GetProp("OrderSourceAttribute"));
}

// Writes the field's own dictionary first, then its sub-fields, depth first. This walk adds no
// marker that tells whose values come next, so the load and append walks below have to visit the
// fields in the same order.
void TpvxCommonUVField::SaveUVsToStream(TStream* ACubeStream) {
  if (FSaved && FUniqueValues) FUniqueValues->SaveToStream(ACubeStream);
  if (FFields) FFields->SaveUVsToStream(ACubeStream);
}

void TpvxCommonUVField::LoadUVsFromStream(TStream* ACubeStream) {
  if (FSaved && FUniqueValues) FUniqueValues->LoadFromStream(ACubeStream);
  if (FFields) FFields->LoadUVsFromStream(ACubeStream);
}

void TpvxCommonUVField::AppendUVsFromStream(TStream* ACubeStream) {
  if (FSaved && FUniqueValues) FUniqueValues->AppendFromStream(ACubeStream);
  if (FFields) FFields->AppendUVsFromStream(ACubeStream);
}

// Calling this again is harmless, since existing objects are kept. The data type and the master
// have to be set before the first call: pvdt_Error gives no dictionary, and the master decides
// which dictionary class is made. The sub-field list is created in either case.
void TpvxCommonUVField::CreateUVs() {
  if (!FUniqueValues && FDataType != pvdt_Error) {
    if (FMasterField)
      FUniqueValues = new TpvxAttributeUniqueValues(this, false);
    else
      FUniqueValues = new TpvxBaseUniqueValues(this, false);
    FDictionary = FUniqueValues;
  }
  if (!FFields) FFields = new TpvxAttributeFields(this);
}

TpvxUVField::TpvxUVField(IpvxCube* ACube, const TpvxFieldProperties& AFieldProperties) : TpvxCommonUVField(ACube) {
  // The loader factory is called here with a field whose properties and dictionary are not set
  // yet.
  SetDataLoaderType(dlt_Stream);
  ApplyProperties(AFieldProperties);
  FCalculateAfterAll = AFieldProperties.CalculateAfterAll;
  CreateUVs();
}

// Compares the data type and the exact name. A match also changes the field: it gets a stream
// loader and, when its dictionary is ordered by an attribute, a sorted index list. DeleteLoaders
// takes both away again, after a failed check as well as after an append.
bool TpvxUVField::CheckField(const TpvxFieldProperties& AFieldProperties) {
  if (FDataType != AFieldProperties.DataType || FCubeFieldName != AFieldProperties.CubeFieldName) return false;
  SetDataLoaderType(dlt_Stream);
  if (FUniqueValues && !FUniqueValues->OrderSourceAttribute().empty()) FUniqueValues->SortIndexList();
  return true;
}

TpvxAttributeField::TpvxAttributeField(TpvxCommonUVField* AMasterField, const TpvxFieldProperties& AFieldProperties,
                                       TpvxAttributeType AAttributeType)
    : TpvxUVField(AMasterField->Cube()), FAttributeType(AAttributeType) {
  // The master comes before CreateUVs, which would otherwise make the dictionary of a top-level
  // field.
  SetMaster(AMasterField);
  SetDataLoaderType(dlt_Stream);
  ApplyProperties(AFieldProperties);
  FCalculateAfterAll = AFieldProperties.CalculateAfterAll;
  CreateUVs();
}

void TpvxAttributeField::SaveToXMLItem(TpvxXMLItem* AItem) {
  TpvxCommonUVField::SaveToXMLItem(AItem);
  AItem->SetProp("AttributeType", EnumToName(FAttributeType));
}

// The dictionary is left to the derived constructors, which know the date or time part. Until they
// set it, PathProcessor returns null and the methods below answer as for an empty field.
TpvxCommonStdPathField::TpvxCommonStdPathField(TpvxCommonUVField* AMasterField,
                                               const TpvxFieldProperties& AFieldProperties)
    : TpvxCommonField(AMasterField->Cube()) {
  SetMaster(AMasterField);
  ApplyProperties(AFieldProperties);
}

TpvxCommonStdPathField::~TpvxCommonStdPathField() {
  // A path field freed by its list directly (not by its paths manager)
  // leaves no dangling slot behind. While the master itself goes, its
  // dictionary is already gone and there is nothing to tell.
  if (FMasterField && FMasterField->UniqueValues()) {
    // The derived part that knew whether this is a date or a time field is already destroyed, so
    // the manager of each split in use is told.
    TpvxSplitManager* sm = FMasterField->UniqueValues()->SplitManager();
    if (sm->UseDateSplit()) sm->GetDatePathsManager()->ForgetField(this);
    if (sm->UseTimeSplit()) sm->GetTimePathsManager()->ForgetField(this);
  }
  delete FStdPathUniqueValues;
}

TpvxCommonStdPathDTP* TpvxCommonStdPathField::PathProcessor() const {
  return FStdPathUniqueValues ? FStdPathUniqueValues->DataTypeProcessor() : nullptr;
}

TpvxCommonDataTypeProcessor* TpvxCommonStdPathField::GetDataTypeProcessor() const { return PathProcessor(); }

std::string TpvxCommonStdPathField::GetCaptionValueAtIndex(int32_t Index) {
  TpvxCommonStdPathDTP* p = PathProcessor();
  // An index outside the path's list of values gives an empty caption, and
  // GetValueAsVariantAtIndex likewise gives an unassigned variant, so callers need not check the
  // range.
  if (!p || Index < 0 || Index >= p->CountUV()) return "";
  return p->GetCaptionAtIndex(Index);
}

Variant TpvxCommonStdPathField::GetValueAsVariantAtIndex(int32_t Index) {
  TpvxCommonStdPathDTP* p = PathProcessor();
  if (!p || Index < 0 || Index >= p->CountUV()) return Unassigned();
  return Variant(static_cast<int>(p->GetValueAtIndex(Index)));
}

bool TpvxCommonStdPathField::GetCanGroup() const { return FStdPathUniqueValues && FStdPathUniqueValues->WithGroup(); }

TpvxCommonGroupManager* TpvxCommonStdPathField::GetGroupManager() const {
  return FStdPathUniqueValues ? FStdPathUniqueValues->GetGroupManager() : nullptr;
}

void TpvxCommonStdPathField::SetCanGroup(bool Value) {
  if (FStdPathUniqueValues) FStdPathUniqueValues->SetWithGroup(Value);
}

void TpvxCommonStdPathField::SaveUVsToStream(TStream* ACubeStream) {
  if (FSaved && PathProcessor()) PathProcessor()->SaveToStream(ACubeStream);
}

void TpvxCommonStdPathField::LoadUVsFromStream(TStream* ACubeStream) {
  if (FSaved && PathProcessor()) PathProcessor()->LoadFromStream(ACubeStream);
}

void TpvxCommonStdPathField::AppendUVsFromStream(TStream* ACubeStream) {
  // FAppendSaved below 0 means that nothing was prepared, and the field's own FSaved decides.
  // CheckFieldFromXMLItem hands the Saved flag of the appended definitions to PrepareAppend,
  // because that stream may differ from the cube: with FSaved true and FAppendSaved 0 no section
  // is read.
  const bool section = FAppendSaved < 0 ? FSaved : FAppendSaved == 1;
  // Reset before reading, so the flag serves one append and is gone even if the read throws.
  FAppendSaved = -1;
  // The appended entries' path values come from the master's new entries
  // either way; the section is read for its groups and to stay in step.
  if (section && PathProcessor()) PathProcessor()->AppendFromStream(ACubeStream);
}

// Goes from the master entry to its path value and from there to the position of that value in the
// path's own list. If entry 12 has the value 5 and the list holds 3, 5, 9, the result is 1. An
// entry without a path value gives -1.
int32_t TpvxCommonStdPathField::GetIndexAtMasterUVIndex(int32_t AMasterUVIndex) const {
  TpvxCommonStdPathDTP* p = PathProcessor();
  if (!p || !FMasterField || !FMasterField->UniqueValues()) return -1;
  if (AMasterUVIndex < 0 || AMasterUVIndex >= FMasterField->UniqueValues()->Count()) return -1;
  if (!p->HasEntryValue(AMasterUVIndex)) return -1;
  int32_t at;
  return p->FindIndexAtValue(p->GetValueAtBaseUVIndex(AMasterUVIndex), at) ? at : -1;
}

int32_t TpvxCommonStdPathField::FilterPathValueCount() const {
  TpvxCommonStdPathDTP* p = PathProcessor();
  return p ? p->CountUV() : 0;
}

// Lets the processor turn the path value into a variant, whereas GetValueAsVariantAtIndex returns
// the plain number.
Variant TpvxCommonStdPathField::FilterPathValueAt(int32_t AIndex) const {
  TpvxCommonStdPathDTP* p = PathProcessor();
  if (!p || AIndex < 0 || AIndex >= p->CountUV()) return Unassigned();
  return p->AsVariant(p->GetValueAtIndex(AIndex));
}

int32_t TpvxCommonStdPathField::FilterPathValueIndex(const Variant& AValue) const {
  TpvxCommonStdPathDTP* p = PathProcessor();
  return p ? p->GetUVIndex(AValue) : -1;
}

TpvxCommonDatePathField::TpvxCommonDatePathField(TpvxCommonUVField* AMasterField,
                                                 const TpvxFieldProperties& AFieldProperties, TpvxDateType ADateType)
    : TpvxCommonStdPathField(AMasterField, AFieldProperties), FDateType(ADateType) {
  FStdPathUniqueValues = new TpvxDatePathUniqueValues(this, AMasterField->UniqueValues(), ADateType);
}

void TpvxCommonDatePathField::SaveToXMLItem(TpvxXMLItem* AItem) {
  TpvxCommonField::SaveToXMLItem(AItem);
  AItem->SetProp("DateType", EnumToName(FDateType));
}

void TpvxCommonDatePathField::LoadFromXMLItem(TpvxXMLItem*) {
  // ReadEnumProp accepts odt_None when the document names it, since it belongs to the enumeration,
  // so it has to be refused here.
  if (FDateType == odt_None) throw EReadError("Invalid field definition: \"" + FCubeFieldName + "\" has no date part");
  if (!FMasterField || !FMasterField->UniqueValues()) return;
  TpvxSplitManager* sm = FMasterField->UniqueValues()->SplitManager();
  // Below a master whose type has no dates the part is kept as read but
  // takes no values: there is nothing to decode.
  if (!sm->CanUseDateSplit()) return;
  // The first date part read below a master turns the split on; further parts find it on and just
  // add themselves to the same manager.
  if (!sm->UseDateSplit()) sm->SetUseDateSplit(true);
  sm->GetDatePathsManager()->InternalAddDatePathSaved(this);
}

TpvxCommonDatePathDTP* TpvxCommonDatePathField::GetDatePathProcessor() const {
  return GetDatePathUniqueValues()->GetDatePathProcessor();
}

TpvxDatePathUniqueValues* TpvxCommonDatePathField::GetDatePathUniqueValues() const {
  // The constructor creates exactly this class, which is what makes the static cast valid. A
  // derived field that put another object there would break it.
  return static_cast<TpvxDatePathUniqueValues*>(FStdPathUniqueValues);
}

TpvxCommonTimePathField::TpvxCommonTimePathField(TpvxCommonUVField* AMasterField,
                                                 const TpvxFieldProperties& AFieldProperties, TpvxTimeType ATimeType)
    : TpvxCommonStdPathField(AMasterField, AFieldProperties), FTimeType(ATimeType) {
  FStdPathUniqueValues = new TpvxTimePathUniqueValues(this, AMasterField->UniqueValues(), ATimeType);
}

void TpvxCommonTimePathField::SaveToXMLItem(TpvxXMLItem* AItem) {
  TpvxCommonField::SaveToXMLItem(AItem);
  AItem->SetProp("TimeType", EnumToName(FTimeType));
}

// Follows the same steps as the date part, with the master's time split and time paths manager. A
// master can have both splits in use at once, each with its own fields.
void TpvxCommonTimePathField::LoadFromXMLItem(TpvxXMLItem*) {
  if (FTimeType == ott_None) throw EReadError("Invalid field definition: \"" + FCubeFieldName + "\" has no time part");
  if (!FMasterField || !FMasterField->UniqueValues()) return;
  TpvxSplitManager* sm = FMasterField->UniqueValues()->SplitManager();
  // Below a master whose type has no times the part is kept as read but
  // takes no values: there is nothing to decode.
  if (!sm->CanUseTimeSplit()) return;
  if (!sm->UseTimeSplit()) sm->SetUseTimeSplit(true);
  sm->GetTimePathsManager()->InternalAddTimePathSaved(this);
}

TpvxCommonTimePathDTP* TpvxCommonTimePathField::GetTimePathProcessor() const {
  return GetTimePathUniqueValues()->GetTimePathProcessor();
}

TpvxTimePathUniqueValues* TpvxCommonTimePathField::GetTimePathUniqueValues() const {
  return static_cast<TpvxTimePathUniqueValues*>(FStdPathUniqueValues);
}

// ------------------------------------------------------------ field lists

TpvxFields::TpvxFields(IpvxCube* ACube) : FCube(ACube) { SetAutoFree(true); }

int32_t TpvxFields::AddField(TpvxCommonField* AField) {
  int32_t i = Count();
  // The field is the list's from this call on, even when adding fails.
  std::unique_ptr<TpvxCommonField> owned(AField);
  AField->SetIndex(i);
  Add(AField);
  // From here the list frees the field. Releasing it before Add would leak the field if Add threw,
  // and not releasing it would delete it twice.
  owned.release();
  return i;
}

// Searches this list and not the sub-fields, and returns the first match by pvStrCompare, or -1.
int32_t TpvxFields::FieldIndex(const std::string& AFieldName) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (pvStrCompare(GetItem(i)->CubeFieldName(), AFieldName) == 0) return i;
  return -1;
}

TpvxCommonField* TpvxFields::GetItemAtName(const std::string& AFieldName) const {
  int32_t i = FieldIndex(AFieldName);
  return i >= 0 ? GetItem(i) : nullptr;
}

void TpvxFields::DeleteField(int32_t AFieldIndex) {
  Delete(AFieldIndex);
  // A field's index has to equal its position in the list, and the fields after the deleted one
  // have moved up by one.
  Renum();
}

void TpvxFields::DeleteField(const std::string& AFieldName) {
  int32_t i = FieldIndex(AFieldName);
  if (i >= 0) DeleteField(i);
}

void TpvxFields::Renum() {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->SetIndex(i);
}

// In a sub-field list the new field becomes a reference attribute of the list's master, otherwise
// a top-level field.
int32_t TpvxFields::AddStreamField(const TpvxFieldProperties& AFieldProperties) {
  if (TpvxCommonUVField* m = ListMaster())
    return AddField(new TpvxAttributeField(m, AFieldProperties, pvxsft_Reference));
  return AddField(new TpvxUVField(FCube, AFieldProperties));
}

// ANotCheckChildren limits the search to this list. Without it the search goes down through all
// levels, since the recursive call passes false.
bool TpvxFields::ExistsNotSaved(bool ANotCheckChildren) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TpvxCommonField* f = GetItem(i);
    if (!f->Saved()) return true;
    if (!ANotCheckChildren && f->Fields() && f->Fields()->ExistsNotSaved(false)) return true;
  }
  return false;
}

void TpvxFields::SaveUVsToStream(TStream* ACubeStream) {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->SaveUVsToStream(ACubeStream);
}

void TpvxFields::LoadUVsFromStream(TStream* ACubeStream) {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->LoadUVsFromStream(ACubeStream);
}

void TpvxFields::AppendUVsFromStream(TStream* ACubeStream) {
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->AppendUVsFromStream(ACubeStream);
}

// Ends a load or append, and also a failed check, at every level: loaders are freed, and
// dictionaries drop their source links, temporary list and index list. Path fields have no such
// dictionary and are passed over by the cast.
void TpvxFields::DeleteLoaders() {
  for (int32_t i = 0; i < Count(); ++i) {
    TpvxCommonField* f = GetItem(i);
    f->SetDataLoaderType(dlt_None);
    if (auto* uvf = dynamic_cast<TpvxUVField*>(f)) {
      if (TpvxBaseUniqueValues* uv = uvf->UniqueValues()) {
        uv->RemoveLinksToDataSource();
        uv->ClearTempList();
        uv->SetAddedUValues(false);
        uv->FreeIndexList();
      }
    }
    if (f->Fields()) f->Fields()->DeleteLoaders();
  }
}

void TpvxFields::SaveToXMLItem(TpvxXMLItem* AItem) {
  AItem->SetName("Fields");
  if (Count() == 0) {
    // A field without sub-fields thus has no child element, and the readers rely on that when they
    // test Count() > 0. The caller must not use the item after this call.
    delete AItem;  // leaves its parent
    return;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    TpvxCommonField* f = GetItem(i);
    TpvxXMLItem* child = AItem->Add();
    f->SaveToXMLItem(child);
    if (f->Fields()) f->Fields()->SaveToXMLItem(child->Add());
  }
}

void TpvxFields::LoadFieldFromXMLItem(TpvxXMLItem* AItem) {
  TpvxFieldProperties props = TpvxCommonField::LoadPropsFromXMLItem(AItem);
  if (AItem->PropExists("CalcType"))
    throw EReadError("Invalid field definition: calculated field \"" + props.CubeFieldName + "\" has no values");
  TpvxAttributeFields* sub = IsSubFieldList() ? static_cast<TpvxAttributeFields*>(this) : nullptr;
  // A top-level list ignores the attributes that mark sub-field kinds. In a sub-field list the
  // first one present decides, in the order date, time, attribute type, and a definition with none
  // of them becomes a reference attribute.
  if (!sub) {
    AddStreamField(props);
  } else if (AItem->PropExists("DateType")) {
    sub->AddDatePathField(props, ReadEnumProp<TpvxDateType>(AItem, "DateType"));
  } else if (AItem->PropExists("TimeType")) {
    sub->AddTimePathField(props, ReadEnumProp<TpvxTimeType>(AItem, "TimeType"));
  } else if (AItem->PropExists("AttributeType")) {
    sub->AddAttributeStreamField(props, ReadEnumProp<TpvxAttributeType>(AItem, "AttributeType"));
  } else {
    sub->AddAttributeStreamField(props, pvxsft_Reference);
  }
}

// Works on the field added last, so it has to run before the next definition is read.
void TpvxFields::LoadFieldFromXMLItemStep2(TpvxXMLItem* AItem) {
  if (Count() > 0) GetItem(Count() - 1)->LoadFromXMLItemStep2(AItem);
}

void TpvxFields::LoadFromXMLItem(TpvxXMLItem* AItem) {
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* element = AItem->GetItems(i);
    LoadFieldFromXMLItem(element);
    TpvxCommonField* f = GetItem(Count() - 1);
    f->LoadFromXMLItem(element);
    if (element->Count() > 0) {
      // Path fields have no sub-field list, so a nested definition below one is an error.
      if (!f->Fields())
        throw EReadError("Invalid field definition: \"" + f->CubeFieldName() + "\" cannot have sub-fields");
      f->Fields()->LoadFromXMLItem(element->GetItems(0));
    }
    LoadFieldFromXMLItemStep2(element);
  }
}

bool TpvxFields::CheckStreamField(const TpvxFieldProperties& AFieldProperties, int32_t AFieldIndex) {
  auto* f = dynamic_cast<TpvxUVField*>(GetItem(AFieldIndex));
  return f && f->CheckField(AFieldProperties);
}

bool TpvxFields::CheckFieldFromXMLItem(TpvxXMLItem* AItem, int32_t AFieldIndex) {
  TpvxFieldProperties props;
  try {
    // A definition that cannot be read is a mismatch here, not an error, so the check ends with
    // false.
    props = TpvxCommonField::LoadPropsFromXMLItem(AItem);
  } catch (const EReadError&) {
    return false;
  }
  TpvxCommonField* field = GetItem(AFieldIndex);
  if (AItem->PropExists("CalcType")) return false;  // no calculated field kind here to match it
  if (!IsSubFieldList()) return CheckStreamField(props, AFieldIndex);
  if (AItem->PropExists("DateType")) {
    auto* f = dynamic_cast<TpvxCommonDatePathField*>(field);
    const std::optional<TpvxDateType> t = pvxEnumProp<TpvxDateType>(AItem, "DateType");
    if (!f || !t || !f->CheckField(props, *t)) return false;
    // Prepared after the match is certain. The flag is used and reset when AppendUVsFromStream
    // reads the field's section.
    f->PrepareAppend(props.Saved);
    return true;
  }
  if (AItem->PropExists("TimeType")) {
    auto* f = dynamic_cast<TpvxCommonTimePathField*>(field);
    const std::optional<TpvxTimeType> t = pvxEnumProp<TpvxTimeType>(AItem, "TimeType");
    if (!f || !t || !f->CheckField(props, *t)) return false;
    f->PrepareAppend(props.Saved);
    return true;
  }
  // A missing attribute type counts as a reference, as in loading. An unknown name leaves the
  // optional empty, which equals no type, so the field does not match. The comparison stands
  // before CheckField because that call changes the field.
  const std::optional<TpvxAttributeType> at =
      AItem->PropExists("AttributeType") ? pvxEnumProp<TpvxAttributeType>(AItem, "AttributeType") : pvxsft_Reference;
  auto* f = dynamic_cast<TpvxAttributeField*>(field);
  return f && at == f->AttributeType() && f->CheckField(props);
}

bool TpvxFields::CheckFromXMLItem(TpvxXMLItem* AItem) {
  // Fields are compared by position, not looked up by name: the values in the stream follow the
  // order of the definitions, so the same fields in another order must fail.
  if (AItem->Count() != Count()) return false;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* element = AItem->GetItems(i);
    if (!CheckFieldFromXMLItem(element, i)) return false;
    if (element->Count() > 0) {
      TpvxAttributeFields* sub = GetItem(i)->Fields();
      if (!sub || !sub->CheckFromXMLItem(element->GetItems(0))) return false;
    }
  }
  return true;
}

namespace {

void AddTreeNodes(TpvxTree* ATree, PpvxTreeNode AParent, const TpvxFields* AFields) {
  for (int32_t i = 0; i < AFields->Count(); ++i) {
    TpvxCommonField* f = AFields->GetItem(i);
    PpvxTreeNode node = ATree->AddChild(AParent);
    // Stored as a TpvxCommonField pointer because TpvxCubeDataColumns casts the node data back to
    // that type. The tree does not own the fields and must not be used after they are freed.
    node->Data = f;
    if (f->Fields() && f->Fields()->Count() > 0) AddTreeNodes(ATree, node, f->Fields());
  }
}

}  // namespace

std::unique_ptr<TpvxTree> TpvxMasterFields::BuildTree() const {
  auto tree = std::make_unique<TpvxTree>();
  AddTreeNodes(tree.get(), nullptr, this);
  return tree;
}

void TpvxMasterFields::SaveToXMLDoc(TpvxXMLDocument* XMLDoc) {
  TpvxXMLItem* root = XMLDoc->Root();
  root->SetName("CubeFields");
  root->SetIntProp("version", 2);
  root->SetProp("timestamp", DateTimeToStr(Now()));
  // With no fields the new item is removed again, which leaves a root without items, the case that
  // CheckFromXMLDoc tests first.
  SaveToXMLItem(root->Add());
}

void TpvxMasterFields::LoadFromXMLDoc(TpvxXMLDocument* XMLDoc) { LoadFromXMLItem(XMLDoc->Root()->GetItems(0)); }

bool TpvxMasterFields::CheckFromXMLDoc(TpvxXMLDocument* XMLDoc) {
  TpvxXMLItem* root = XMLDoc->Root();
  // A document without fields matches only a cube without fields.
  if (root->Count() == 0) return Count() == 0;
  return CheckFromXMLItem(root->GetItems(0));
}

void TpvxMasterFields::SaveFieldsToStream(TStream* AStream) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  SaveToXMLDoc(&doc);
  // The document is written to a buffer and passed on as one block. The two readers below fetch
  // that block with ReadStream first, so the XML parser does not touch the values that follow it
  // in the stream.
  TMemoryStream buffer;
  doc.SaveToStream(&buffer);
  buffer.SetPosition(0);
  WriteStream(AStream, &buffer);
}

void TpvxMasterFields::LoadFieldsFromStream(TStream* AStream) {
  TMemoryStream buffer;
  ReadStream(AStream, &buffer);
  TpvxXMLDocument doc;
  doc.LoadFromStream(&buffer);
  LoadFromXMLDoc(&doc);
}

// Matching fields keep the stream loaders that the check gave them, whatever the result, so
// DeleteLoaders has to follow at some point.
bool TpvxMasterFields::CheckFieldsFromStream(TStream* AStream) {
  TMemoryStream buffer;
  ReadStream(AStream, &buffer);
  TpvxXMLDocument doc;
  doc.LoadFromStream(&buffer);
  return CheckFromXMLDoc(&doc);
}

TpvxAttributeFields::TpvxAttributeFields(TpvxCommonUVField* AMasterField)
    : TpvxFields(AMasterField ? AMasterField->Cube() : nullptr), FMasterField(AMasterField) {}

int32_t TpvxAttributeFields::AddAttributeStreamField(const TpvxFieldProperties& AFieldProperties,
                                                     TpvxAttributeType AAttributeType) {
  return AddField(new TpvxAttributeField(FMasterField, AFieldProperties, AAttributeType));
}

int32_t TpvxAttributeFields::AddDatePathField(const TpvxFieldProperties& AFieldProperties, TpvxDateType ADateType) {
  return AddField(new TpvxCommonDatePathField(FMasterField, AFieldProperties, ADateType));
}

int32_t TpvxAttributeFields::AddTimePathField(const TpvxFieldProperties& AFieldProperties, TpvxTimeType ATimeType) {
  return AddField(new TpvxCommonTimePathField(FMasterField, AFieldProperties, ATimeType));
}

// Takes a direct member of this list; a field that is not in it is ignored. The list frees the
// field, so AField must not be used afterwards.
void TpvxAttributeFields::DeleteField(TpvxCommonField* AField) {
  int32_t i = IndexOf(AField);
  if (i < 0) return;
  Delete(i);
  Renum();
}
