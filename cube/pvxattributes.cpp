// The attributes manager of a value dictionary: the attribute registry,
// the maps from master entries to attribute entries, the load phases that
// fill them, and the lookup of reference attributes in their datasets.
#include "cube/pvxattributes.h"

#include <cstdlib>
#include <cstring>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxdatafields.h"
#include "cube/pvxdataset.h"
#include "cube/pvxsourcefields.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "foundation/pvxutils.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"

namespace {

// The cube that owns a dictionary's field, for the custom attribute event
// and the change bracket; nil for a free-standing dictionary.
TpvxCube* CubeOf(TpvxBaseUniqueValues* AUniqueValues) {
  // The cast also gives null when the field's cube is of another class, so callers test the result
  // before they record times, ask the custom attribute event or open a change bracket.
  TpvxCommonUVField* f = AUniqueValues ? AUniqueValues->Field() : nullptr;
  return f ? dynamic_cast<TpvxCube*>(f->Cube()) : nullptr;
}

std::string MasterName(TpvxBaseUniqueValues* AUniqueValues) {
  TpvxCommonUVField* f = AUniqueValues ? AUniqueValues->Field() : nullptr;
  return f ? f->CubeFieldName() : std::string();
}

}  // namespace

// FUniqueValues is the master dictionary. Each TAttribute in FAttrs pairs a field, whose own
// dictionary holds the attribute's values, with a Map indexed by the position of the master entry.
// A slot points to an entry of the attribute dictionary; null means that nothing has been assigned
// yet.
TpvxAttributesManager::TpvxAttributesManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {}

TpvxAttributesManager::~TpvxAttributesManager() {
  // The attribute fields belong to the master field's sub-field list, which
  // frees them itself; only the maps are ours.
  for (TAttribute& a : FAttrs) std::free(a.Map);
  FAttrs.clear();
}

// Null for an attribute registered without a field, which is why the loops over FAttrs test the
// result before using it.
TpvxBaseUniqueValues* TpvxAttributesManager::Dict(const TAttribute& A) const {
  return A.Field ? A.Field->UniqueValues() : nullptr;
}

// ------------------------------------------------------------- registry

int32_t TpvxAttributesManager::FindAttribute(const std::string& AName) const {
  // The result is the position in FAttrs, the same number that AppendAttribute and RemoveAttribute
  // store in the field as its attribute index. It holds only until an attribute before it is
  // removed.
  for (size_t i = 0; i < FAttrs.size(); ++i)
    if (FAttrs[i].Field && pvStrCompare(FAttrs[i].Field->CubeFieldName(), AName) == 0) return static_cast<int32_t>(i);
  return -1;
}

// The index is not checked here, nor in GetAttributeType: the caller must pass one between 0 and
// AttributesCount() - 1.
TpvxBaseUniqueValues* TpvxAttributesManager::GetAttribute(int32_t AAttributeIndex) const {
  return Dict(FAttrs[static_cast<size_t>(AAttributeIndex)]);
}

TpvxBaseUniqueValues* TpvxAttributesManager::GetAttributeByName(const std::string& AName) const {
  int32_t i = FindAttribute(AName);
  return i >= 0 ? GetAttribute(i) : nullptr;
}

TpvxAttributeType TpvxAttributesManager::GetAttributeType(int32_t AAttributeIndex) const {
  return FAttrs[static_cast<size_t>(AAttributeIndex)].AttributeType;
}

// Only registers the attribute: the map is left to EnsureMap, and the links to data fields are set
// by the callers that have them.
int32_t TpvxAttributesManager::AppendAttribute(TpvxCommonUVField* AField, TpvxAttributeType AType) {
  TAttribute a;
  a.Field = AField;
  a.AttributeType = AType;
  FAttrs.push_back(a);
  int32_t i = static_cast<int32_t>(FAttrs.size()) - 1;
  if (AField) AField->SetAttributeIndex(i);
  return i;
}

// Registers a field that already exists instead of creating one. A field that is not a
// TpvxAttributeField carries no attribute type of its own and is taken as a reference attribute.
// The result is -1 when the field has no dictionary of values.
int32_t TpvxAttributesManager::AddAttributeSaved(TpvxCommonField* AField) {
  auto* f = dynamic_cast<TpvxCommonUVField*>(AField);
  if (!f) return -1;
  auto* af = dynamic_cast<TpvxAttributeField*>(f);
  return AppendAttribute(f, af ? af->AttributeType() : pvxsft_Reference);
}

TpvxBaseUniqueValues* TpvxAttributesManager::AddAttributeInRuntime(TpvxCommonUVField* AField,
                                                                   TpvxAttributeType AAttributeType,
                                                                   const TpvxFieldProperties& AFieldProperties) {
  // A name that is already registered returns its dictionary unchanged, and the requested type and
  // properties are ignored. The last entry of FAttrs is therefore the requested attribute only if
  // the name was new.
  if (TpvxBaseUniqueValues* d = GetAttributeByName(AFieldProperties.CubeFieldName)) return d;
  TpvxCommonUVField* master = AField ? AField : FUniqueValues->Field();
  if (!master || !master->Fields()) return nullptr;
  // The new field goes into the master field's sub-field list, which owns it; the registry below
  // keeps just a pointer to it.
  int32_t k = master->Fields()->AddAttributeStreamField(AFieldProperties, AAttributeType);
  auto* f = static_cast<TpvxCommonUVField*>(master->Fields()->GetItem(k));
  int32_t i = AppendAttribute(f, AAttributeType);
  TAttribute& a = FAttrs[static_cast<size_t>(i)];
  EnsureMap(a, FUniqueValues->Capacity());
  if (a.Map && FUniqueValues->Count() > 0)
    std::memset(a.Map, 0, sizeof(PpvxCommonUV) * static_cast<size_t>(FUniqueValues->Count()));
  return Dict(a);
}

TpvxBaseUniqueValues* TpvxAttributesManager::AddReferenceAttribute(const TpvxFieldProperties& AFieldProperties,
                                                                   TpvxReferenceDataField* ADataField,
                                                                   TpvxReferenceDataField* AIDDataField,
                                                                   bool ALoadAllValues, bool AFromMasterSource) {
  // Looked up before the call below, which returns a dictionary for a known name as well as for a
  // new one. Only a new attribute sits at the back of FAttrs, so without this test the links of an
  // unrelated attribute could be overwritten.
  int32_t existing = FindAttribute(AFieldProperties.CubeFieldName);
  TpvxBaseUniqueValues* d = AddAttributeInRuntime(nullptr, pvxsft_Reference, AFieldProperties);
  if (existing < 0 && d) {
    TAttribute& a = FAttrs.back();
    a.DataField = ADataField;
    a.IDDataField = AIDDataField;
    a.LoadAllValues = ALoadAllValues;
    a.FromMasterSource = AFromMasterSource;
  }
  return d;
}

// Builds the field properties from the source definition, creates the attribute through
// AddAttributeInRuntime, then fills in its reference links. Attributes nested under the source
// field are added by recursion into the new dictionary's own manager, with ASourceField as their
// master source. A name already registered returns at once, without visiting its nested
// attributes.
TpvxBaseUniqueValues* TpvxAttributesManager::AddAttribute(TpvxSourceField* ASourceField,
                                                          TpvxSourceField* AMasterSourceField) {
  if (!ASourceField || !ASourceField->GetDataField()) return nullptr;
  TpvxDataField* df = ASourceField->GetDataField();
  if (TpvxBaseUniqueValues* d = GetAttributeByName(df->CubeFieldName())) return d;
  TpvxFieldProperties p;
  p.CubeFieldName = df->CubeFieldName();
  p.CubeFieldDisplayLabel = df->GetCubeFieldDisplayLabel();
  p.DataType = df->CubeFieldType();
  // With cs_Default the attribute follows the master dictionary: a master that ignores case gives
  // CaseSensitive = false. An explicit setting on the data field wins over the master.
  p.CaseSensitive =
      df->CaseSensitive() == cs_Default ? !FUniqueValues->GetIgnoreCase() : df->CaseSensitive() == cs_Sensitive;
  p.NullStr = df->NullStr();
  p.Saved = ASourceField->SourceFieldProperties()->Saved();
  if (auto* cp = dynamic_cast<TpvxCustomSourceFieldProperties*>(ASourceField->SourceFieldProperties()))
    p.CalculateAfterAll = cp->CalculateAfterAll();
  TpvxAttributeType kind = ASourceField->SourceFieldType();
  TpvxBaseUniqueValues* d = AddAttributeInRuntime(nullptr, kind, p);
  if (!d) return nullptr;
  TAttribute& a = FAttrs.back();
  if (kind == pvxsft_Reference) {
    a.DataField = dynamic_cast<TpvxReferenceDataField*>(df);
    if (auto* rp = dynamic_cast<TpvxReferenceAttributeSFProperties*>(ASourceField->SourceFieldProperties()))
      a.IDDataField = rp->IdField();
    if (auto* mdf = dynamic_cast<TpvxMainReferenceDataField*>(df)) a.LoadAllValues = mdf->LoadAllValues();
    // Read from the master's own dataset, record by record, during the
    // main load.
    TpvxCommonUVField* master = FUniqueValues->Field();
    auto* masterDF =
        AMasterSourceField ? dynamic_cast<TpvxReferenceDataField*>(AMasterSourceField->GetDataField()) : nullptr;
    // Both fields must read the same dataset, since the value is then taken from the record on
    // which the master value was just read, without a key search. The test for a non-null dataset
    // keeps two fields that both lack one from comparing as equal.
    a.FromMasterSource = master && master->DataLoaderType() == dlt_DataSource && masterDF && a.DataField &&
                         masterDF->GetDataset() && masterDF->GetDataset() == a.DataField->GetDataset();
  }
  // The attribute's own attributes.
  if (TpvxSourceFields* subs =
          ASourceField->GetSplitProperty() ? ASourceField->GetSplitProperty()->Attributes() : nullptr)
    if (d->SplitManager())
      for (int32_t i = 0; i < subs->Count(); ++i)
        d->SplitManager()->AttributesManager()->AddAttribute(subs->GetField(i), ASourceField);
  return d;
}

// Replaces just the two links; LoadAllValues, FromMasterSource and the values already mapped stay
// as they are. The index must be valid, as it is not checked.
void TpvxAttributesManager::SetDataFields(int32_t AAttributeIndex, TpvxReferenceDataField* ADataField,
                                          TpvxReferenceDataField* AIDDataField) {
  TAttribute& a = FAttrs[static_cast<size_t>(AAttributeIndex)];
  a.DataField = ADataField;
  a.IDDataField = AIDDataField;
}

// Maps and dictionaries keep their contents. Until SetDataFields links them again, ReadReference
// reports no value for these attributes and LoadReferenceAttributes passes over them.
void TpvxAttributesManager::RemoveLinksToDataSource() {
  for (TAttribute& a : FAttrs) a.DataField = a.IDDataField = nullptr;
}

void TpvxAttributesManager::RemoveAttribute(int32_t AAttributeIndex) {
  if (AAttributeIndex < 0 || AAttributeIndex >= AttributesCount()) return;
  // Taken by value because the erase below destroys the entry while its map and field are still
  // needed.
  TAttribute a = FAttrs[static_cast<size_t>(AAttributeIndex)];
  std::free(a.Map);
  FAttrs.erase(FAttrs.begin() + AAttributeIndex);
  // Later attributes move down by one, and their fields must follow: after removing index 1 of
  // three, the field that had index 2 gets 1.
  for (size_t i = static_cast<size_t>(AAttributeIndex); i < FAttrs.size(); ++i)
    if (FAttrs[i].Field) FAttrs[i].Field->SetAttributeIndex(static_cast<int32_t>(i));
  // The field frees its dictionary with itself.
  TpvxCommonUVField* master = FUniqueValues->Field();
  if (a.Field && master && master->Fields()) master->Fields()->DeleteField(a.Field);
}

// An unknown name gives -1, which the overload by index ignores.
void TpvxAttributesManager::RemoveAttribute(const std::string& AName) { RemoveAttribute(FindAttribute(AName)); }

void TpvxAttributesManager::Clear() {
  TpvxCommonUVField* master = FUniqueValues->Field();
  std::vector<TAttribute> attrs;
  // The registry is emptied before the first field is deleted, so code that runs during
  // DeleteField cannot reach a freed map through this manager.
  attrs.swap(FAttrs);
  for (TAttribute& a : attrs) {
    std::free(a.Map);
    if (a.Field && master && master->Fields()) master->Fields()->DeleteField(a.Field);
  }
}

bool TpvxAttributesManager::ExistsOfType(TpvxAttributeType AType) const {
  for (const TAttribute& a : FAttrs)
    if (a.AttributeType == AType) return true;
  return false;
}

// Adds or removes a date or time attribute computed from the master values, and does nothing if
// the wanted state already holds. Any type other than pvxsft_Date gets the time name, label and
// data type, so it should be called for those two kinds only.
void TpvxAttributesManager::SetExistsOfType(TpvxAttributeType AType, bool Value) {
  if (ExistsOfType(AType) == Value) return;
  TpvxCommonUVField* master = FUniqueValues->Field();
  if (!master) return;
  TpvxCube* cube = CubeOf(FUniqueValues);
  bool date = AType == pvxsft_Date;
  if (Value) {
    // The loop below takes the position in List() as the map index, so the master entries must be
    // in their final order first.
    FUniqueValues->EnsureIndexed();
    TpvxFieldProperties p;
    // The name is derived from the master's: a field named Created gets #Date_Created or
    // #Time_Created.
    p.CubeFieldName = (date ? "#Date_" : "#Time_") + master->CubeFieldName();
    p.CubeFieldDisplayLabel = pvxResources()->Get(date ? "sDateAttributeLabelPrefix" : "sTimeAttributeLabelPrefix") +
                              master->CubeFieldDisplayLabel();
    p.DataType = date ? pvdt_Date : pvdt_Time;
    p.CaseSensitive = !FUniqueValues->GetIgnoreCase();
    p.NullStr = FUniqueValues->GetNullCaption();
    // An unsaved attribute is computed again from the master values by FillNonSavedUVs.
    p.Saved = false;
    p.CalculateAfterAll = false;
    if (cube) cube->StartChange();
    TpvxBaseUniqueValues* d = AddAttributeInRuntime(master, AType, p);
    TAttribute& a = FAttrs.back();
    if (d) {
      // While the dictionary is loading, values can be added in master order and sorted once at
      // the end. The sort does not disturb the map, which holds pointers to entries and not their
      // positions. Loading is switched off last, after sorting and numbering.
      d->SetLoading(true);
      for (int32_t i = 0; i < FUniqueValues->Count(); ++i) a.Map[i] = AddAttributeFrom(a, FUniqueValues->List()[i]);
      d->Sort(true);
      d->SetIndex();
      d->SetLoading(false);
    }
    if (cube)
      cube->StopChange(TpvxChangesInCube{chc_AddedOneSplit}, master->Index(), master, a.Field ? a.Field->Index() : -1);
    return;
  }
  for (size_t i = 0; i < FAttrs.size(); ++i) {
    if (FAttrs[i].AttributeType != AType) continue;
    TpvxCommonUVField* f = FAttrs[i].Field;
    // Both indexes are read now because RemoveAttribute deletes the field, while the second
    // StopChange still has to report where it was.
    int32_t fieldIndex = f ? f->Index() : -1;
    int32_t attrIndex = f ? f->AttributeIndex() : static_cast<int32_t>(i);
    if (cube) {
      // Removal is announced in two brackets: the first closes with chc_DeletingOneSplit while the
      // field still exists, the second encloses the removal itself and closes with
      // chc_DeletedOneSplit.
      cube->StartChange();
      cube->StopChange(TpvxChangesInCube{chc_DeletingOneSplit}, master->Index(), master, fieldIndex);
      cube->StartChange();
    }
    RemoveAttribute(attrIndex);
    if (cube) cube->StopChange(TpvxChangesInCube{chc_DeletedOneSplit}, master->Index(), master, fieldIndex);
    // RemoveAttribute has shifted FAttrs under the loop, so the loop must not go on from here.
    return;
  }
}

// ------------------------------------------------------------------ maps

void TpvxAttributesManager::EnsureMap(TAttribute& A, int32_t ACapacity) {
  // The map must reach at least every existing master entry, whatever was asked: a request for 4
  // slots with 10 entries gives 10. Maps grow to exactly the requested size and are not shrunk, so
  // sizing them ahead with SetCapacity spares a reallocation for each added entry.
  if (ACapacity < FUniqueValues->Count()) ACapacity = FUniqueValues->Count();
  if (ACapacity <= A.MapCapacity && A.Map) return;
  if (ACapacity <= 0) return;
  // The result goes to a local first: if realloc fails, the old block is still valid and still
  // owned by A.Map when the exception leaves.
  auto* m = static_cast<PpvxCUVArray>(std::realloc(A.Map, sizeof(PpvxCommonUV) * static_cast<size_t>(ACapacity)));
  if (!m) throw EOutOfMemory("Out of memory");
  // realloc leaves the added slots undefined, while SetNullForUnreferenced and GetAttributeUV read
  // null as a slot without a value.
  for (int32_t i = A.MapCapacity; i < ACapacity; ++i) m[i] = nullptr;
  A.Map = m;
  A.MapCapacity = ACapacity;
}

int32_t TpvxAttributesManager::GetAttributeUVIndex(int32_t AAttributeIndex, int32_t AUVIndex) const {
  PpvxCommonUV uv = GetAttributeUV(AAttributeIndex, AUVIndex);
  if (!uv) return -1;
  // Entries inserted outside a load are renumbered on demand.
  if (TpvxBaseUniqueValues* d = GetAttribute(AAttributeIndex)) d->EnsureIndexed();
  return uv->Index;
}

// Null covers an invalid attribute, a missing map, a position out of range and an unfilled slot
// alike. An attribute value that is itself null is different: it is a real entry of the attribute
// dictionary.
PpvxCommonUV TpvxAttributesManager::GetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex) const {
  if (AAttributeIndex < 0 || AAttributeIndex >= AttributesCount()) return nullptr;
  const TAttribute& a = FAttrs[static_cast<size_t>(AAttributeIndex)];
  if (!a.Map || AUVIndex < 0 || AUVIndex >= a.MapCapacity) return nullptr;
  return a.Map[AUVIndex];
}

// A position beyond the present capacity enlarges the map; a negative position or an unknown
// attribute is ignored.
void TpvxAttributesManager::SetAttributeUV(int32_t AAttributeIndex, int32_t AUVIndex, PpvxCommonUV AUValue) {
  if (AAttributeIndex < 0 || AAttributeIndex >= AttributesCount() || AUVIndex < 0) return;
  TAttribute& a = FAttrs[static_cast<size_t>(AAttributeIndex)];
  EnsureMap(a, std::max(FUniqueValues->Capacity(), AUVIndex + 1));
  a.Map[AUVIndex] = AUValue;
}

// This is the live map and not a copy. Growth in EnsureMap may move it and removing the attribute
// frees it, so callers must not keep the pointer across either.
void** TpvxAttributesManager::ListUVOfPath(int32_t AAttributeIndex) const {
  if (AAttributeIndex < 0 || AAttributeIndex >= AttributesCount()) return nullptr;
  return reinterpret_cast<void**>(FAttrs[static_cast<size_t>(AAttributeIndex)].Map);
}

bool TpvxAttributesManager::FromMasterSource(int32_t AAttributeIndex) const {
  if (AAttributeIndex < 0 || AAttributeIndex >= AttributesCount()) return false;
  return FAttrs[static_cast<size_t>(AAttributeIndex)].FromMasterSource;
}

std::string TpvxAttributesManager::GetAttributeDisplayValue(int32_t AUVIndex, int32_t AAttributeIndex) const {
  int32_t k = GetAttributeUVIndex(AAttributeIndex, AUVIndex);
  if (k < 0) return std::string();
  return GetAttribute(AAttributeIndex)->GetCaption(k);
}

// ------------------------------------------------- attribute values

PpvxCommonUV TpvxAttributesManager::AddNull(TAttribute& A) {
  TpvxBaseUniqueValues* d = Dict(A);
  if (!d) return nullptr;
  PpvxCommonUV uv = nullptr;
  // A null pointer passed as the value stands for the null value of the dictionary.
  d->AddNewValue(nullptr, uv);
  return uv;
}

// Reads the key or the value of a reference attribute from the current record of its dataset,
// converted to the cube type where the data field asks for it. On success the caller takes over
// APointer and must release it or pass it on; otherwise APointer is null and AResult false.
void TpvxAttributesManager::ReadReference(TAttribute& A, bool AKey, void*& APointer, bool& AResult) {
  APointer = nullptr;
  AResult = false;
  TpvxReferenceDataField* df = AKey ? A.IDDataField : A.DataField;
  if (!df) return;
  TpvxCube* cube = CubeOf(FUniqueValues);
  TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
  // The tick count is cut to 32 bits, but unsigned subtraction keeps differences right across a
  // wrap: from 0xFFFFFFF0 to 0x00000010 gives 32 ms.
  uint32_t t0 = static_cast<uint32_t>(GetTickCount64());
  AResult = df->GetData(APointer);
  uint32_t t1 = static_cast<uint32_t>(GetTickCount64());
  if (stat) stat->DBGetDataTime += t1 - t0;
  if (!AResult) {
    pvxFreeValue(APointer);
    APointer = nullptr;
    return;
  }
  if (APointer && df->Convert() && df->DataFieldType() != df->CubeFieldType()) {
    void* converted = nullptr;
    try {
      // The conversion goes through a Variant: the processor of the source type reads the raw
      // value, and that of the cube type allocates a new one. The original is freed after the try
      // block, so it is released whether or not the conversion succeeds.
      Variant v = cpvProcessorMap(df->DataFieldType())->Prototype()->PointerAsVariant(APointer);
      converted = cpvProcessorMap(df->CubeFieldType())->Prototype()->ToPointer(v);
    } catch (const Exception&) {
      converted = nullptr;  // a value that does not convert reads as null
    }
    pvxFreeValue(APointer);
    APointer = converted;
    AResult = converted != nullptr;
    if (stat) stat->ConvertTime += static_cast<uint32_t>(GetTickCount64()) - t1;
  }
}

// Turns one master entry into the matching entry of the attribute's dictionary. A null master
// gives a null attribute without reading a dataset or asking the event. Otherwise buf receives the
// value according to the attribute's kind, and a buf left null makes the attribute null. The
// buffer is handed on to AddNewValue and not released here.
PpvxCommonUV TpvxAttributesManager::AddAttributeFrom(TAttribute& A, PpvxCommonUV AUValue) {
  TpvxBaseUniqueValues* d = Dict(A);
  if (!d) return nullptr;
  if (!AUValue || (FUniqueValues->HasNull() && AUValue == FUniqueValues->NullValue())) return AddNull(A);
  void* buf = nullptr;
  switch (A.AttributeType) {
    case pvxsft_Reference: {
      bool ok = false;
      // The master value plays no part here: the read uses the current record, so the dataset must
      // still stand on the record that belongs to AUValue.
      ReadReference(A, false, buf, ok);
      if (!ok) buf = nullptr;
      break;
    }
    case pvxsft_Custom: {
      TpvxCube* cube = CubeOf(FUniqueValues);
      Variant attr;
      if (cube && A.Field &&
          cube->GetCustomAttributeValue(MasterName(FUniqueValues), A.Field->CubeFieldName(),
                                        FUniqueValues->GetValueAsVariant(AUValue), attr)) {
        try {
          buf = d->VarValueToPointer(attr);
        } catch (const Exception&) {
          buf = nullptr;  // an answer of the wrong kind counts as no answer
        }
      }
      break;
    }
    default:  // date and time parts: the master value in the attribute's type
      try {
        buf = d->VarValueToPointer(FUniqueValues->GetValueAsVariant(AUValue));
      } catch (const Exception&) {
        buf = nullptr;
      }
      break;
  }
  PpvxCommonUV uv = nullptr;
  d->AddNewValue(buf, uv);
  return uv;
}

// When only unsaved fields are being filled, saved ones must keep the entries they already have.
bool TpvxAttributesManager::IsSavedSkip(const TAttribute& A, bool AOnlyForNotSavedFields) const {
  return AOnlyForNotSavedFields && A.Field && A.Field->Saved();
}

// Splits the attributes between two passes, false first and true second, so each belongs to
// exactly one. An attribute without a field falls into the first.
bool TpvxAttributesManager::PassOf(const TAttribute& A, bool ACalculateAfterAll) const {
  return (A.Field && A.Field->CalculateAfterAll()) == ACalculateAfterAll;
}

// Fills the computed attributes of one master entry for the given pass. Reference attributes are
// left out because LoadReferenceAttributes fills them by walking their datasets. A null master
// entry goes to AddUValueNull instead, which does include references, except those read from the
// master's own dataset.
void TpvxAttributesManager::AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool ACalculateAfterAll,
                                      bool AOnlyForNotSavedFields) {
  if (FUniqueValues->HasNull() && AUValue == FUniqueValues->NullValue()) {
    AddUValueNull(AUVIndex, ACalculateAfterAll, AOnlyForNotSavedFields);
    return;
  }
  for (TAttribute& a : FAttrs) {
    if (a.AttributeType == pvxsft_Reference || IsSavedSkip(a, AOnlyForNotSavedFields) || !PassOf(a, ACalculateAfterAll))
      continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddAttributeFrom(a, AUValue);
  }
}

void TpvxAttributesManager::AddUValueNull(int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs) {
    if (a.FromMasterSource || IsSavedSkip(a, AOnlyForNotSavedFields) || !PassOf(a, ACalculateAfterAll)) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddNull(a);
  }
}

// Has no pass or saved filter: for a non-null entry, custom, date and time attributes are set in
// one go, including those marked to be calculated after all others.
void TpvxAttributesManager::AddUValueNonReference(PpvxCommonUV AUValue, int32_t AUVIndex) {
  if (FUniqueValues->HasNull() && AUValue == FUniqueValues->NullValue()) {
    AddUValueNull(AUVIndex, false, false);
    return;
  }
  for (TAttribute& a : FAttrs) {
    if (a.AttributeType == pvxsft_Reference) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddAttributeFrom(a, AUValue);
  }
}

void TpvxAttributesManager::AddUValueNullNonReference(int32_t AUVIndex) {
  for (TAttribute& a : FAttrs) {
    if (a.AttributeType == pvxsft_Reference) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddNull(a);
  }
}

// Covers the attributes that AddUValueNullNonReference leaves out, whether they are read from the
// master's dataset or from another one.
void TpvxAttributesManager::AddUValueNullReference(int32_t AUVIndex) {
  for (TAttribute& a : FAttrs) {
    if (a.AttributeType != pvxsft_Reference) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddNull(a);
  }
}

// Must be called while the dataset is still on the record that supplied AUValue, since
// AddAttributeFrom reads the attribute from that same record. Moving on first would pair the
// master entry with the next record's attribute.
void TpvxAttributesManager::AddUValueMainReference(PpvxCommonUV AUValue, int32_t AUVIndex) {
  if (FUniqueValues->HasNull() && AUValue == FUniqueValues->NullValue()) {
    AddUValueNullMainReference(AUVIndex);
    return;
  }
  for (TAttribute& a : FAttrs) {
    if (!a.FromMasterSource) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddAttributeFrom(a, AUValue);
  }
}

void TpvxAttributesManager::AddUValueNullMainReference(int32_t AUVIndex) {
  for (TAttribute& a : FAttrs) {
    if (!a.FromMasterSource) continue;
    EnsureMap(a, AUVIndex + 1);
    a.Map[AUVIndex] = AddNull(a);
  }
}

// Applies no filter by kind, pass or saved state and does not check the attribute index.
void TpvxAttributesManager::AddUValueOf(PpvxCommonUV AUValue, int32_t AUVIndex, int32_t AAttributeIndex) {
  TAttribute& a = FAttrs[static_cast<size_t>(AAttributeIndex)];
  EnsureMap(a, AUVIndex + 1);
  a.Map[AUVIndex] = AddAttributeFrom(a, AUValue);
}

// Expects the master's Count to include the new entry already. With a count of 5 and position 2,
// slots 2 and 3 move to 3 and 4, and slot 2 becomes null until a value is assigned.
void TpvxAttributesManager::Insert(int32_t AUVIndex) {
  int32_t count = FUniqueValues->Count();
  for (TAttribute& a : FAttrs) {
    // Growth has to come first, as the shift below writes up to slot count - 1.
    EnsureMap(a, FUniqueValues->Capacity());
    if (!a.Map) continue;
    if (AUVIndex < count - 1)
      std::memmove(a.Map + AUVIndex + 1, a.Map + AUVIndex,
                   sizeof(PpvxCommonUV) * static_cast<size_t>(count - 1 - AUVIndex));
    if (AUVIndex >= 0 && AUVIndex < a.MapCapacity) a.Map[AUVIndex] = nullptr;
  }
}

// Expects Count still to include the entry being deleted. With a count of 5 and position 1, slots
// 2 to 4 move to 1 to 3 and slot 4 is cleared. Only the map changes: the attribute dictionary
// keeps its entry, which other master entries may share.
void TpvxAttributesManager::Delete(int32_t AUVIndex) {
  int32_t count = FUniqueValues->Count();
  for (TAttribute& a : FAttrs) {
    if (!a.Map) continue;
    if (AUVIndex < count - 1 && count <= a.MapCapacity)
      std::memmove(a.Map + AUVIndex, a.Map + AUVIndex + 1,
                   sizeof(PpvxCommonUV) * static_cast<size_t>(count - 1 - AUVIndex));
    if (count - 1 >= 0 && count - 1 < a.MapCapacity) a.Map[count - 1] = nullptr;
  }
}

void TpvxAttributesManager::SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields) {
  int32_t cap = FUniqueValues->Capacity();
  int32_t count = FUniqueValues->Count();
  for (TAttribute& a : FAttrs) {
    if (AOnlyForNotSavedFields && a.Field && a.Field->Saved()) continue;
    EnsureMap(a, cap);
    if (!ASetAllToNil || count <= 0 || !a.Map) continue;
    // Clearing these in a full load would lose values that the later steps, which leave such
    // attributes out, do not read again.
    if (!AOnlyForNotSavedFields && a.FromMasterSource) continue;  // filled during the main load
    std::memset(a.Map, 0, sizeof(PpvxCommonUV) * static_cast<size_t>(count));
  }
}

// Only the attributes read from the master's dataset are being filled while the master itself
// grows; SetCapacity sizes the rest.
void TpvxAttributesManager::ChangeCapacity() {
  int32_t cap = FUniqueValues->Capacity();
  for (TAttribute& a : FAttrs)
    if (a.FromMasterSource) EnsureMap(a, cap);
}

void TpvxAttributesManager::Recapacity(bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs)
    if (!IsSavedSkip(a, AOnlyForNotSavedFields) && Dict(a)) Dict(a)->Recapacity();
}

void TpvxAttributesManager::SetIndex(bool ACalculateAfterAll, bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs)
    if (!a.FromMasterSource && !IsSavedSkip(a, AOnlyForNotSavedFields) && PassOf(a, ACalculateAfterAll) && Dict(a))
      Dict(a)->SetIndex();
}

void TpvxAttributesManager::Sort(bool AFirstStep, bool ACalculateAfterAll, bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs) {
    TpvxBaseUniqueValues* d = Dict(a);
    if (a.FromMasterSource || IsSavedSkip(a, AOnlyForNotSavedFields) || !PassOf(a, ACalculateAfterAll) || !d) continue;
    // The first step sorts a dictionary that is loading; one filled in
    // place is in order already.
    if (AFirstStep && !d->Loading()) continue;
    // After the first step the caller numbers the entries through SetIndex. In the second step
    // this is done here, and only where Sort returns true.
    if (d->Sort(AFirstStep) && !AFirstStep) d->SetIndex();
  }
}

// The dictionaries are put into loading state before the references are read, so values found in
// the datasets are added under the same conditions as computed ones.
void TpvxAttributesManager::StartLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs)
    if (!a.FromMasterSource && !IsSavedSkip(a, AOnlyForNotSavedFields) && PassOf(a, ACalculateAfterAll) && Dict(a))
      Dict(a)->SetLoading(true);
  // The first pass of a full load: reference attributes come from their
  // datasets before the other kinds are computed.
  if (!ACalculateAfterAll && !AOnlyForNotSavedFields && !FInLoadAll) LoadReferenceAttributes(false);
}

void TpvxAttributesManager::StopLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs)
    if (!a.FromMasterSource && !IsSavedSkip(a, AOnlyForNotSavedFields) && PassOf(a, ACalculateAfterAll) && Dict(a))
      Dict(a)->SetLoading(false);
}

// StartLoad, StopLoad, Sort and SetIndex pass over attributes with FromMasterSource. This method
// and the other MainReference ones do the same steps for them, so that they can be loaded
// alongside the master's own records.
void TpvxAttributesManager::StartLoadMainReference() {
  for (TAttribute& a : FAttrs)
    if (a.FromMasterSource && Dict(a)) Dict(a)->SetLoading(true);
}

void TpvxAttributesManager::StopLoadMainReference() {
  for (TAttribute& a : FAttrs)
    if (a.FromMasterSource && Dict(a)) Dict(a)->SetLoading(false);
}

void TpvxAttributesManager::SortMainReference() {
  // Sorting depends on the loading state, so this must run before StopLoadMainReference.
  for (TAttribute& a : FAttrs)
    if (a.FromMasterSource && Dict(a) && Dict(a)->Loading()) Dict(a)->Sort(true);
}

void TpvxAttributesManager::SetIndexMainReference() {
  for (TAttribute& a : FAttrs)
    if (a.FromMasterSource && Dict(a)) Dict(a)->SetIndex();
}

void TpvxAttributesManager::LoadAttributes(bool AOnlyForNotSavedFields) {
  for (TAttribute& a : FAttrs)
    if (Dict(a) && Dict(a)->Count() > 0) Dict(a)->LoadAttributes(AOnlyForNotSavedFields);
}

// The flag avoids a load when each attribute with a field is saved. The second loop runs
// regardless, because a saved attribute may have unsaved attributes of its own further down.
void TpvxAttributesManager::FillNonSavedUVs() {
  bool any = false;
  for (TAttribute& a : FAttrs)
    if (a.Field && !a.Field->Saved()) any = true;
  if (any) LoadAllAttributes(true);
  for (TAttribute& a : FAttrs)
    if (Dict(a)) Dict(a)->FillNonSavedUVs();
}

void TpvxAttributesManager::SetCaptionAndGroupCapacity(bool ACalculateAfterAll) {
  for (TAttribute& a : FAttrs)
    if (Dict(a) && PassOf(a, ACalculateAfterAll)) Dict(a)->SetCaptionAndGroupCapacity(ACalculateAfterAll);
}

// Fills the maps in two passes: first the references and ordinary attributes, then those marked
// CalculateAfterAll. Each pass adds the values, sorts, numbers, ends loading and sorts once more.
// Between them the first pass loads the attributes of the attributes.
void TpvxAttributesManager::LoadAllAttributes(bool AOnlyForNotSavedFields) {
  if (FAttrs.empty()) return;
  FUniqueValues->EnsureIndexed();
  // Read once for both passes: the loops add entries to the attribute dictionaries, not to the
  // master.
  PpvxCUVArray list = FUniqueValues->List();
  int32_t n = FUniqueValues->Count();
  SetCapacity(true, AOnlyForNotSavedFields);
  // Without this flag StartLoad would load the references itself, and the call below would walk
  // each dataset a second time.
  FInLoadAll = true;
  StartLoad(false, AOnlyForNotSavedFields);
  FInLoadAll = false;
  if (!AOnlyForNotSavedFields) LoadReferenceAttributes(false);
  for (int32_t i = 0; i < n; ++i) AddUValue(list[i], i, false, AOnlyForNotSavedFields);
  // Sorting must precede StopLoad, because the first step passes over a dictionary that is no
  // longer loading.
  Sort(true, false, AOnlyForNotSavedFields);
  SetIndex(false, AOnlyForNotSavedFields);
  StopLoad(false, AOnlyForNotSavedFields);
  LoadAttributes(AOnlyForNotSavedFields);
  Sort(false, false, AOnlyForNotSavedFields);
  // The second pass: attributes that need the others first.
  StartLoad(true, AOnlyForNotSavedFields);
  // The maps of the first pass are complete by now, so a custom attribute calculated here can rely
  // on them.
  for (int32_t i = 0; i < n; ++i) AddUValue(list[i], i, true, AOnlyForNotSavedFields);
  Sort(true, true, AOnlyForNotSavedFields);
  SetIndex(true, AOnlyForNotSavedFields);
  StopLoad(true, AOnlyForNotSavedFields);
  Sort(false, true, AOnlyForNotSavedFields);
}

// ------------------------------------------------------ reference lookup

void TpvxAttributesManager::LoadReferenceAttributes(bool AAppend) {
  // The two lists run in parallel: groups[g] holds the attribute indexes that read from sets[g].
  // Attributes 0, 1 and 2 over datasets X, Y and X give the groups {0, 2} and {1}, so each dataset
  // is walked once however many attributes it supplies.
  std::vector<TpvxDataSet*> sets;
  std::vector<std::vector<int32_t>> groups;
  for (size_t i = 0; i < FAttrs.size(); ++i) {
    const TAttribute& a = FAttrs[i];
    if (a.AttributeType != pvxsft_Reference || a.FromMasterSource || !a.DataField) continue;
    TpvxDataSet* ds = a.DataField->GetDataset();
    if (!ds || !ds->Active()) continue;  // the data source opens the datasets it uses
    size_t g = 0;
    while (g < sets.size() && sets[g] != ds) ++g;
    if (g == sets.size()) {
      sets.push_back(ds);
      groups.emplace_back();
    }
    groups[g].push_back(static_cast<int32_t>(i));
  }
  for (size_t g = 0; g < sets.size(); ++g) {
    if (AAppend)
      AppendReferenceSource(FUniqueValues->Field(), sets[g], groups[g]);
    else
      LoadReferenceSource(FUniqueValues->Field(), sets[g], groups[g]);
  }
  // Appended values missing from their reference table read null, as on a
  // first load, rather than having no attribute entry at all.
  if (AAppend && !sets.empty()) SetNullForUnreferenced(true);
  // With no usable dataset in a full load, no walk has filled the empty slots with null, so it is
  // done here.
  bool anyReference = false;
  for (const TAttribute& a : FAttrs) anyReference = anyReference || a.AttributeType == pvxsft_Reference;
  if (sets.empty() && !AAppend && anyReference) SetNullForUnreferenced();
}

void TpvxAttributesManager::LoadReferenceSource(TpvxCommonUVField* AFCField, TpvxDataSet* ADataSet,
                                                const std::vector<int32_t>& AAttributeManagerArr) {
  AppendReferenceSource(AFCField, ADataSet, AAttributeManagerArr);
  SetNullForUnreferenced();
}

// Walks the dataset from its first record and overwrites the slots whose keys it meets. Master
// entries without a record stay as they were; the callers fill the gaps with null afterwards.
void TpvxAttributesManager::AppendReferenceSource(TpvxCommonUVField* /*AFCField*/, TpvxDataSet* ADataSet,
                                                  const std::vector<int32_t>& AAttributeManagerArr) {
  if (!ADataSet || AAttributeManagerArr.empty()) return;
  TpvxCube* cube = CubeOf(FUniqueValues);
  TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
  auto ticks = [] { return static_cast<uint32_t>(GetTickCount64()); };
  uint32_t t = ticks();
  ADataSet->First();
  while (!ADataSet->Eof()) {
    if (stat) stat->DBMoveTime += ticks() - t;
    AddReferenceValue(ADataSet, AAttributeManagerArr);
    // The clock restarts after the record is processed, so DBMoveTime counts cursor movement and
    // not the reading of values, which ReadReference times itself.
    t = ticks();
    ADataSet->Next();
  }
  if (stat) stat->DBMoveTime += ticks() - t;
}

// Uses the current record to fill one master entry for a whole group of attributes. If two records
// carry the same key, the later one wins in the map, while the earlier value remains in the
// attribute dictionary.
void TpvxAttributesManager::AddReferenceValue(TpvxDataSet* /*ADataSet*/,
                                              const std::vector<int32_t>& AAttributeManagerArr) {
  void* key = nullptr;
  bool ok = false;
  // The key is read once, through the first attribute's key field, so the attributes of a group
  // must share the same key. A key that cannot be read or converted is searched for as null.
  ReadReference(FAttrs[static_cast<size_t>(AAttributeManagerArr[0])], true, key, ok);
  if (!ok) key = nullptr;
  PpvxCommonUV found = nullptr;
  int32_t pos = 0;
  bool hit = false;
  // A found key is released by the search, a missing one here.
  hit = FUniqueValues->FindUValue(key, found, pos, true);
  if (!hit) pvxFreeValue(key);
  if (hit) {
    // The map is addressed by the entry's number, which may be out of date after insertions, so it
    // is refreshed before being read.
    FUniqueValues->EnsureIndexed();
    pos = found->Index;
  }
  for (int32_t ai : AAttributeManagerArr) {
    TAttribute& a = FAttrs[static_cast<size_t>(ai)];
    // A record whose key is not in the master matters only with LoadAllValues: its value then
    // enters the attribute dictionary, but no map slot points to it.
    if (!hit && !a.LoadAllValues) continue;
    TpvxBaseUniqueValues* d = Dict(a);
    if (!d) continue;
    void* buf = nullptr;
    bool got = false;
    ReadReference(a, false, buf, got);
    PpvxCommonUV uv = nullptr;
    d->AddNewValue(got ? buf : nullptr, uv);
    if (hit) {
      EnsureMap(a, FUniqueValues->Capacity());
      a.Map[pos] = uv;
    }
  }
}

// Fills just the slots that are still empty, so values already assigned survive. The dictionary's
// existing null entry is reused when there is one; otherwise AddNull creates it.
void TpvxAttributesManager::SetNullForUnreferenced(bool AOnlyReference) {
  int32_t n = FUniqueValues->Count();
  for (TAttribute& a : FAttrs) {
    TpvxBaseUniqueValues* d = Dict(a);
    if (!d || (AOnlyReference && a.AttributeType != pvxsft_Reference)) continue;
    EnsureMap(a, FUniqueValues->Capacity());
    if (!a.Map) continue;
    for (int32_t p = 0; p < n; ++p)
      if (!a.Map[p]) a.Map[p] = d->HasNull() ? d->NullValue() : AddNull(a);
  }
}

// ------------------------------------------------------------------ groups

void TpvxAttributesManager::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  if (FAttrs.empty()) return;
  TpvxXMLItem* el = AItem->Add("Attributes");
  for (TAttribute& a : FAttrs)
    if (Dict(a)) Dict(a)->SaveGroupsToXML(el, AOnlyForNotSavedFields);
  // The element is added before it is known whether any attribute has groups to write, and is
  // dropped again if it stayed empty.
  if (el->Count() == 0) delete el;
}

void TpvxAttributesManager::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  if (!AItem) return;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* c = AItem->GetItems(i);
    // Items are matched by name and not by position, so the order of attributes may have changed
    // since saving; an item whose attribute is not registered is skipped.
    if (TpvxBaseUniqueValues* d = GetAttributeByName(c->GetProp("name"))) d->LoadGroupsFromXML(c);
  }
}

void TpvxAttributesManager::ClearGroups() {
  for (TAttribute& a : FAttrs)
    if (Dict(a)) Dict(a)->ClearGroups();
}
