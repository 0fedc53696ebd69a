#include "cube/pvxpathsmanager.h"

#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxpaths.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"

namespace {

TpvxDateTimeConsts ConstsOfMaster(TpvxBaseUniqueValues* AMaster) {
  if (AMaster && AMaster->Field())
    if (auto* cube = dynamic_cast<TpvxCube*>(AMaster->Field()->Cube())) return cube->DateTimeConsts();
  return TpvxDateTimeConsts{true, true};
}

// The properties of a new path field: the kind's name prefix and label
// text before the master's name and label; not saved, a small number.
TpvxFieldProperties PathProperties(TpvxCommonUVField* AMaster, const char* ANamePrefix, const char* ALabelText) {
  TpvxFieldProperties p;
  p.CubeFieldName = std::string(ANamePrefix) + AMaster->CubeFieldName();
  p.CubeFieldDisplayLabel = pvxResources()->Get(ALabelText) + AMaster->CubeFieldDisplayLabel();
  p.DataType = pvdt_Word;
  p.CaseSensitive = AMaster->CaseSensitive();
  p.NullStr = AMaster->NullStr();
  p.Saved = false;
  return p;
}

}  // namespace

// ------------------------------------------------------- common manager

TpvxStandardPathsManager::TpvxStandardPathsManager(TpvxBaseUniqueValues* AUniqueValues, int32_t APathsCount)
    : FUniqueValues(AUniqueValues), FPathsCount(APathsCount),
      FPathFields(static_cast<size_t>(APathsCount), nullptr) {}

TpvxCommonUVField* TpvxStandardPathsManager::MasterField() const {
  return FUniqueValues ? FUniqueValues->Field() : nullptr;
}

bool TpvxStandardPathsManager::Takes(int32_t ASlot, bool AOnlyForNotSavedFields) const {
  TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(ASlot)];
  return f && !(AOnlyForNotSavedFields && f->Saved());
}

void TpvxStandardPathsManager::StoreField(int32_t ASlot, TpvxCommonStdPathField* AField) {
  FPathFields[static_cast<size_t>(ASlot)] = AField;
  ++FCount;
}

void TpvxStandardPathsManager::RemoveSlot(int32_t ASlot) {
  TpvxCommonStdPathField* f = PathFieldAt(ASlot);
  if (!f) return;
  --FCount;
  FPathFields[static_cast<size_t>(ASlot)] = nullptr;
  // The slot is cleared first so that the field's destructor finds
  // nothing to unregister.
  TpvxCommonUVField* master = MasterField();
  if (master && master->Fields())
    master->Fields()->DeleteField(f);
  else
    delete f;
}

void TpvxStandardPathsManager::ForgetField(TpvxCommonStdPathField* AField) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (FPathFields[static_cast<size_t>(k)] == AField) {
      FPathFields[static_cast<size_t>(k)] = nullptr;
      --FCount;
    }
}

void TpvxStandardPathsManager::Insert(int32_t AUVIndex) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->PathProcessor()->InsertValue(AUVIndex);
}

void TpvxStandardPathsManager::Delete(int32_t AUVIndex) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->PathProcessor()->DeleteValue(AUVIndex);
}

void TpvxStandardPathsManager::CreatePathUVsArray(bool AOnlyForNotSavedFields) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (Takes(k, AOnlyForNotSavedFields)) FPathFields[static_cast<size_t>(k)]->PathProcessor()->CreatePathUVsArray();
}

void TpvxStandardPathsManager::SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields) {
  for (int32_t k = 1; k < FPathsCount; ++k) {
    if (!Takes(k, AOnlyForNotSavedFields)) continue;
    TpvxCommonStdPathDTP* p = FPathFields[static_cast<size_t>(k)]->PathProcessor();
    if (ASetAllToNil) p->StartBulkPass();
    p->SetCapacity(ASetAllToNil);
  }
}

void TpvxStandardPathsManager::Recapacity(bool AOnlyForNotSavedFields) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (Takes(k, AOnlyForNotSavedFields)) FPathFields[static_cast<size_t>(k)]->PathProcessor()->Recapacity();
}

void TpvxStandardPathsManager::Refill() {
  if (FCount == 0 || !FUniqueValues) return;
  SetCapacity(true, false);
  PpvxCUVArray list = FUniqueValues->List();
  for (int32_t i = 0; i < FUniqueValues->Count(); ++i) AddUValue(list[i], i, false);
  CreatePathUVsArray(false);
}

void TpvxStandardPathsManager::ClearGroups() {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->StdPathUniqueValues()->ClearGroups();
}

void TpvxStandardPathsManager::SaveGroups(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields, const char* AElementName) {
  if (FCount == 0) return;
  TpvxXMLItem* element = AItem->Add();
  element->SetName(AElementName);
  for (int32_t k = 1; k < FPathsCount; ++k) {
    if (!Takes(k, AOnlyForNotSavedFields)) continue;
    TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)];
    if (auto* d = dynamic_cast<TpvxCommonDatePathField*>(f))
      f->StdPathUniqueValues()->SaveGroupsToXML(element, "DateType", EnumToName(d->DateType()));
    else if (auto* t = dynamic_cast<TpvxCommonTimePathField*>(f))
      f->StdPathUniqueValues()->SaveGroupsToXML(element, "TimeType", EnumToName(t->TimeType()));
  }
  if (element->Count() == 0) delete element;  // leaves its parent
}

// ----------------------------------------------------------------- dates

int32_t TpvxDatePathsManager::AddDatePath(TpvxDateType ADatePath) {
  const int32_t k = static_cast<int32_t>(ADatePath);
  TpvxCommonUVField* master = MasterField();
  if (k < 1 || k > pvDateTypeLength || FPathFields[static_cast<size_t>(k)] || !master || !master->Fields()) return -1;
  TpvxAttributeFields* list = master->Fields();
  const int32_t i =
      list->AddDatePathField(PathProperties(master, DateNamePrefixTable[k], DateLabelPrefixTable[k]), ADatePath);
  StoreField(k, static_cast<TpvxCommonStdPathField*>(list->GetItem(i)));
  return i;
}

void TpvxDatePathsManager::RemoveDatePath(TpvxDateType ADatePath) { RemoveSlot(static_cast<int32_t>(ADatePath)); }

void TpvxDatePathsManager::SetDatePaths(TpvxDateTypes ADatePaths) {
  for (int32_t k = odt_Year; k <= odt_DayOfYear; ++k) {
    const auto t = static_cast<TpvxDateType>(k);
    if (ADatePaths.Contains(t))
      AddDatePath(t);
    else
      RemoveDatePath(t);
  }
}

void TpvxDatePathsManager::InternalAddDatePathSaved(TpvxCommonDatePathField* ADatePathField) {
  const int32_t k = static_cast<int32_t>(ADatePathField->DateType());
  if (k < 1 || k > pvDateTypeLength || FPathFields[static_cast<size_t>(k)]) return;
  StoreField(k, ADatePathField);
}

TpvxCommonDatePathField* TpvxDatePathsManager::GetDatePathField(TpvxDateType ADatePath) const {
  return static_cast<TpvxCommonDatePathField*>(PathFieldAt(static_cast<int32_t>(ADatePath)));
}

std::string TpvxDatePathsManager::GetCaptionAtIndex(TpvxDateType ADatePath, int32_t AIndex) const {
  TpvxCommonDatePathField* f = GetDatePathField(ADatePath);
  if (!f || AIndex < 0 || AIndex >= f->PathProcessor()->CountUV()) return "";
  return f->PathProcessor()->GetCaptionAtIndex(AIndex);
}

std::string TpvxDatePathsManager::GetCaptionAtValue(TpvxDateType ADatePath, uint16_t AValue) const {
  TpvxCommonDatePathField* f = GetDatePathField(ADatePath);
  return f ? f->PathProcessor()->GetCaption(AValue) : std::string();
}

void TpvxDatePathsManager::FillEntry(PpvxCommonUV, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                                     bool AInsert) {
  TpvxCommonDatePathDTP* paths[8] = {};
  bool any = false;
  for (int32_t k = odt_Year; k <= odt_DayOfYear; ++k) {
    if (!Takes(k, AOnlyForNotSavedFields) || (AKindMask != 0 && !(AKindMask >> k & 1u))) continue;
    paths[k] = static_cast<TpvxCommonDatePathField*>(FPathFields[static_cast<size_t>(k)])->GetDatePathProcessor();
    any = true;
  }
  if (!any) return;
  pvxAddDatePathValues(FUniqueValues, AUVIndex, paths, AInsert, ConstsOfMaster(FUniqueValues));
}

void TpvxDatePathsManager::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  SaveGroups(AItem, AOnlyForNotSavedFields, "DatePaths");
}

void TpvxDatePathsManager::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  for (int32_t i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (!child->PropExists("DateType")) continue;
    const int k = NameToEnum<TpvxDateType>(child->GetProp("DateType"));
    if (k < 1 || k > pvDateTypeLength) continue;
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->StdPathUniqueValues()->LoadGroupsFromXML(child);
  }
}

// ----------------------------------------------------------------- times

int32_t TpvxTimePathsManager::AddTimePath(TpvxTimeType ATimePath) {
  const int32_t k = static_cast<int32_t>(ATimePath);
  TpvxCommonUVField* master = MasterField();
  if (k < 1 || k > pvTimeTypeLength || FPathFields[static_cast<size_t>(k)] || !master || !master->Fields()) return -1;
  TpvxAttributeFields* list = master->Fields();
  const int32_t i =
      list->AddTimePathField(PathProperties(master, TimeNamePrefixTable[k], TimeLabelPrefixTable[k]), ATimePath);
  StoreField(k, static_cast<TpvxCommonStdPathField*>(list->GetItem(i)));
  return i;
}

void TpvxTimePathsManager::RemoveTimePath(TpvxTimeType ATimePath) { RemoveSlot(static_cast<int32_t>(ATimePath)); }

void TpvxTimePathsManager::SetTimePaths(TpvxTimeTypes ATimePaths) {
  for (int32_t k = ott_Hour; k <= ott_Millisecond; ++k) {
    const auto t = static_cast<TpvxTimeType>(k);
    if (ATimePaths.Contains(t))
      AddTimePath(t);
    else
      RemoveTimePath(t);
  }
}

void TpvxTimePathsManager::InternalAddTimePathSaved(TpvxCommonTimePathField* ATimePathField) {
  const int32_t k = static_cast<int32_t>(ATimePathField->TimeType());
  if (k < 1 || k > pvTimeTypeLength || FPathFields[static_cast<size_t>(k)]) return;
  StoreField(k, ATimePathField);
}

TpvxCommonTimePathField* TpvxTimePathsManager::GetTimePathField(TpvxTimeType ATimePath) const {
  return static_cast<TpvxCommonTimePathField*>(PathFieldAt(static_cast<int32_t>(ATimePath)));
}

std::string TpvxTimePathsManager::GetCaptionAtIndex(TpvxTimeType ATimePath, int32_t AIndex) const {
  TpvxCommonTimePathField* f = GetTimePathField(ATimePath);
  if (!f || AIndex < 0 || AIndex >= f->PathProcessor()->CountUV()) return "";
  return f->PathProcessor()->GetCaptionAtIndex(AIndex);
}

std::string TpvxTimePathsManager::GetCaptionAtValue(TpvxTimeType ATimePath, int32_t AValue) const {
  TpvxCommonTimePathField* f = GetTimePathField(ATimePath);
  return f ? f->PathProcessor()->GetCaption(AValue) : std::string();
}

void TpvxTimePathsManager::FillEntry(PpvxCommonUV, int32_t AUVIndex, uint32_t AKindMask, bool AOnlyForNotSavedFields,
                                     bool AInsert) {
  TpvxCommonTimePathDTP* paths[5] = {};
  bool any = false;
  for (int32_t k = ott_Hour; k <= ott_Millisecond; ++k) {
    if (!Takes(k, AOnlyForNotSavedFields) || (AKindMask != 0 && !(AKindMask >> k & 1u))) continue;
    paths[k] = static_cast<TpvxCommonTimePathField*>(FPathFields[static_cast<size_t>(k)])->GetTimePathProcessor();
    any = true;
  }
  if (!any) return;
  pvxAddTimePathValues(FUniqueValues, AUVIndex, paths, AInsert);
}

void TpvxTimePathsManager::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  SaveGroups(AItem, AOnlyForNotSavedFields, "TimePaths");
}

void TpvxTimePathsManager::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  for (int32_t i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (!child->PropExists("TimeType")) continue;
    const int k = NameToEnum<TpvxTimeType>(child->GetProp("TimeType"));
    if (k < 1 || k > pvTimeTypeLength) continue;
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->StdPathUniqueValues()->LoadGroupsFromXML(child);
  }
}
