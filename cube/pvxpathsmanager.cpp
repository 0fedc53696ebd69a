/*
 * Keeps the path fields of one master dictionary in slots, one per date or time part, and passes
 * the dictionary's changes on to the processors of those fields. The common class does the work
 * that needs only the slots; the template adds what depends on the kind and turns to TpvxKindOps
 * where dates and times differ. A full rebuild opens a bulk pass in SetCapacity, adds the entries,
 * and ends in CreatePathUVsArray. FCount has to match the number of filled slots, as Refill and
 * SaveGroupsToXML do nothing when it is 0.
 */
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
  // A master outside a cube gets both flags as true, the same fallback the captions use, so
  // decoding and formatting agree.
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
    : FUniqueValues(AUniqueValues), FPathsCount(APathsCount), FPathFields(static_cast<size_t>(APathsCount), nullptr) {}

TpvxCommonUVField* TpvxStandardPathsManager::MasterField() const {
  return FUniqueValues ? FUniqueValues->Field() : nullptr;
}

// An empty slot is not taken. ASlot is not checked, so it must lie within the slot array.
bool TpvxStandardPathsManager::Takes(int32_t ASlot, bool AOnlyForNotSavedFields) const {
  TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(ASlot)];
  return f && !(AOnlyForNotSavedFields && f->Saved());
}

// The slot must be empty, otherwise FCount would rise without one more slot being filled. AddPath
// and InternalAddPathSaved check this first.
void TpvxStandardPathsManager::StoreField(int32_t ASlot, TpvxCommonStdPathField* AField) {
  FPathFields[static_cast<size_t>(ASlot)] = AField;
  ++FCount;
}

// An empty slot is left alone, so removing a path twice does no harm. The field is deleted through
// the master's field list when there is one, and directly only without it.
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

// Only unregisters the field and does not delete it. A field that RemoveSlot has already cleared
// is not found here, so FCount does not drop twice.
void TpvxStandardPathsManager::ForgetField(TpvxCommonStdPathField* AField) {
  // Slots are numbered by the part type from 1, so slot 0 is skipped here as in the other loops.
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (FPathFields[static_cast<size_t>(k)] == AField) {
      FPathFields[static_cast<size_t>(k)] = nullptr;
      --FCount;
    }
}

// The master must already count the new entry, as InsertValue shifts by the grown count. The entry
// reads as null until its part is stored.
void TpvxStandardPathsManager::Insert(int32_t AUVIndex) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(k)]) f->PathProcessor()->InsertValue(AUVIndex);
}

// Has to run before the master lowers its count, because DeleteValue works with the old one.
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
    // Clearing the entry values also drops the members and opens a bitmap, so the entries must
    // then be added again and CreatePathUVsArray called. Without ASetAllToNil the members stay and
    // only the entry arrays are resized.
    if (ASetAllToNil) p->StartBulkPass();
    p->SetCapacity(ASetAllToNil);
  }
}

void TpvxStandardPathsManager::Recapacity(bool AOnlyForNotSavedFields) {
  for (int32_t k = 1; k < FPathsCount; ++k)
    if (Takes(k, AOnlyForNotSavedFields)) FPathFields[static_cast<size_t>(k)]->PathProcessor()->Recapacity();
}

// The order matters: the bulk pass has to be open before the entries are added, and the members
// exist only after CreatePathUVsArray. Inserting one by one instead would shift the member array
// for new values.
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

// ------------------------------------------------------- one kind of paths

namespace {

// The date or time side of the few steps that differ only in which
// function or table they call.
template <typename TKind>
struct TpvxKindOps;

template <>
struct TpvxKindOps<TpvxDatePathKind> {
  static constexpr const char* const* NamePrefixes = DateNamePrefixTable;
  static constexpr const char* const* LabelPrefixes = DateLabelPrefixTable;
  static int32_t AddField(TpvxAttributeFields* AList, const TpvxFieldProperties& AProps, TpvxDateType AType) {
    return AList->AddDatePathField(AProps, AType);
  }
  static TpvxDateType TypeOf(const TpvxCommonDatePathField* AField) { return AField->DateType(); }
  static TpvxCommonDatePathDTP* ProcessorOf(const TpvxCommonDatePathField* AField) {
    return AField->GetDatePathProcessor();
  }
  static void AddValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonDatePathDTP* const APaths[],
                        bool AInsert) {
    // Date decoding needs the cube's constants, which are looked up from the master; the time side
    // does without them.
    pvxAddDatePathValues(AMaster, AUVIndex, APaths, AInsert, ConstsOfMaster(AMaster));
  }
};

template <>
struct TpvxKindOps<TpvxTimePathKind> {
  static constexpr const char* const* NamePrefixes = TimeNamePrefixTable;
  static constexpr const char* const* LabelPrefixes = TimeLabelPrefixTable;
  static int32_t AddField(TpvxAttributeFields* AList, const TpvxFieldProperties& AProps, TpvxTimeType AType) {
    return AList->AddTimePathField(AProps, AType);
  }
  static TpvxTimeType TypeOf(const TpvxCommonTimePathField* AField) { return AField->TimeType(); }
  static TpvxCommonTimePathDTP* ProcessorOf(const TpvxCommonTimePathField* AField) {
    return AField->GetTimePathProcessor();
  }
  static void AddValues(TpvxBaseUniqueValues* AMaster, int32_t AUVIndex, TpvxCommonTimePathDTP* const APaths[],
                        bool AInsert) {
    pvxAddTimePathValues(AMaster, AUVIndex, APaths, AInsert);
  }
};

}  // namespace

template <typename TKind>
int32_t TpvxKindPathsManager<TKind>::AddPath(PathType APath) {
  using Ops = TpvxKindOps<TKind>;
  const int32_t k = static_cast<int32_t>(APath);
  TpvxCommonUVField* master = MasterField();
  // The range is checked before the slot is read. A part that already has a field also gives -1,
  // and that field stays as it is.
  if (k < 1 || k > TKind::Length || FPathFields[static_cast<size_t>(k)] || !master || !master->Fields()) return -1;
  TpvxAttributeFields* list = master->Fields();
  const int32_t i = Ops::AddField(list, PathProperties(master, Ops::NamePrefixes[k], Ops::LabelPrefixes[k]), APath);
  StoreField(k, static_cast<TpvxCommonStdPathField*>(list->GetItem(i)));
  return i;
}

// Works as a difference: AddPath refuses a part that already has a field, so kept paths are not
// rebuilt, and parts outside APaths are removed.
template <typename TKind>
void TpvxKindPathsManager<TKind>::SetPaths(PathTypes APaths) {
  for (int32_t k = 1; k <= TKind::Length; ++k) {
    const auto t = static_cast<PathType>(k);
    if (APaths.Contains(t))
      AddPath(t);
    else
      RemovePath(t);
  }
}

// Registers a field that already exists. A second field for the same part is ignored, and the
// first keeps the slot.
template <typename TKind>
void TpvxKindPathsManager<TKind>::InternalAddPathSaved(PathField* APathField) {
  const int32_t k = static_cast<int32_t>(TpvxKindOps<TKind>::TypeOf(APathField));
  if (k < 1 || k > TKind::Length || FPathFields[static_cast<size_t>(k)]) return;
  StoreField(k, APathField);
}

// The cast holds because AddPath and InternalAddPathSaved store fields of this kind.
template <typename TKind>
typename TKind::Field* TpvxKindPathsManager<TKind>::GetPathField(PathType APath) const {
  return static_cast<PathField*>(PathFieldAt(static_cast<int32_t>(APath)));
}

template <typename TKind>
std::string TpvxKindPathsManager<TKind>::GetCaptionAtIndex(PathType APath, int32_t AIndex) const {
  PathField* f = GetPathField(APath);
  // The processor does not check the index itself, so an absent path or an index outside the
  // members is answered here with an empty text.
  if (!f || AIndex < 0 || AIndex >= f->PathProcessor()->CountUV()) return "";
  return f->PathProcessor()->GetCaptionAtIndex(AIndex);
}

// The value need not be a member of the path; the null marker gives the null caption.
template <typename TKind>
std::string TpvxKindPathsManager<TKind>::GetCaptionAtValue(PathType APath, typename TKind::CaptionValue AValue) const {
  PathField* f = GetPathField(APath);
  return f ? f->PathProcessor()->GetCaption(AValue) : std::string();
}

// The entry pointer is not used: the value is read from FUniqueValues by AUVIndex, which must be
// the entry's current place there.
template <typename TKind>
void TpvxKindPathsManager<TKind>::FillEntry(PpvxCommonUV, int32_t AUVIndex, uint32_t AKindMask,
                                            bool AOnlyForNotSavedFields, bool AInsert) {
  // The extra element lets the part number serve as the index. Parts that are not wanted stay nil,
  // and the decoding functions skip them.
  typename TKind::Processor* paths[TKind::Length + 1] = {};
  bool any = false;
  for (int32_t k = 1; k <= TKind::Length; ++k) {
    // A mask of 0 takes all parts; otherwise bit k stands for slot k. Mask 10 has bits 1 and 3 set
    // and so takes slots 1 and 3.
    if (!Takes(k, AOnlyForNotSavedFields) || (AKindMask != 0 && !(AKindMask >> k & 1u))) continue;
    paths[k] = TpvxKindOps<TKind>::ProcessorOf(static_cast<PathField*>(FPathFields[static_cast<size_t>(k)]));
    any = true;
  }
  if (!any) return;
  TpvxKindOps<TKind>::AddValues(FUniqueValues, AUVIndex, paths, AInsert);
}

template <typename TKind>
void TpvxKindPathsManager<TKind>::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  if (FCount == 0) return;
  // The element is added before it is known whether a path has groups, since each dictionary adds
  // its own child only then; an element without children is removed at the end.
  TpvxXMLItem* element = AItem->Add();
  element->SetName(TKind::ElementName);
  for (int32_t k = 1; k < FPathsCount; ++k) {
    if (!Takes(k, AOnlyForNotSavedFields)) continue;
    auto* f = static_cast<PathField*>(FPathFields[static_cast<size_t>(k)]);
    f->StdPathUniqueValues()->SaveGroupsToXML(element, TKind::TypeProp, EnumToName(TpvxKindOps<TKind>::TypeOf(f)));
  }
  if (element->Count() == 0) delete element;  // leaves its parent
}

// Children with no known part name, and parts without a path field, are skipped. The path fields
// must therefore exist before their groups are read.
template <typename TKind>
void TpvxKindPathsManager<TKind>::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  for (int32_t i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (!child->PropExists(TKind::TypeProp)) continue;
    const std::optional<PathType> k = pvxEnumProp<PathType>(child, TKind::TypeProp);
    if (!k || *k < 1 || *k > TKind::Length) continue;
    if (TpvxCommonStdPathField* f = FPathFields[static_cast<size_t>(*k)])
      f->StdPathUniqueValues()->LoadGroupsFromXML(child);
  }
}

// The template bodies stand only in this file, so other units link against these two instances.
template class TpvxKindPathsManager<TpvxDatePathKind>;
template class TpvxKindPathsManager<TpvxTimePathKind>;
