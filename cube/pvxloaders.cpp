#include "cube/pvxloaders.h"

#include <time.h>

#include "cube/pvxaddons.h"
#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxdataset.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"

uint32_t pvxLoadTicks() {
  // The coarse clock costs a few nanoseconds; loaders read it twice per
  // value, and the counters only need milliseconds.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void pvxLoadRows(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                 TpvxCubeTimeStat* AStat, TpvxCubeTimeStat* AStart) {
  AStart->DBMoveTime = pvxLoadTicks();
  ADataSet->First();
  while (!ADataSet->Eof()) {
    AStat->DBMoveTime += pvxLoadTicks() - AStart->DBMoveTime;
    PpvxCUVArray rec = AHolder->AddRecord();
    const uint32_t t0 = pvxLoadTicks();
    for (const TpvxFieldLoad& l : ALoads) l.Loader->ReadValue();
    AStat->DBGetDataTime += pvxLoadTicks() - t0;
    for (const TpvxFieldLoad& l : ALoads) l.Loader->AddValue(rec[l.Slot], nullptr);
    AStart->DBMoveTime = pvxLoadTicks();
    ADataSet->Next();
  }
  AStat->DBMoveTime += pvxLoadTicks() - AStart->DBMoveTime;
}

// --------------------------------------------------------------- loaders

void TpvxDataLoader::CreateUVs() {
  TpvxCommonUVField* f = UVField();
  f->CreateUVs();
  if (TpvxBaseUniqueValues* uv = f->UniqueValues()) {
    uv->SetWithGroup(false);
    uv->SetCaptionSourceAttribute("");
    uv->SetOrderSourceAttribute("");
  }
}

void TpvxDSDataLoader::CreateUVs() {
  TpvxDataLoader::CreateUVs();
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  if (!uv || !FSourceField) return;
  if (FSourceField->GetWithCustomCaption()) uv->SetWithCustomCaption(true);
  TpvxSplitProperty* sp = FSourceField->GetSplitProperty();
  TpvxSplitManager* sm = uv->SplitManager();
  if (sm) {
    // A type that cannot be split keeps its split switched off.
    try {
      sm->SetUseDateSplit(!sp->DateSplitPaths().Empty());
    } catch (const Exception&) {
    }
    try {
      sm->SetUseTimeSplit(!sp->TimeSplitPaths().Empty());
    } catch (const Exception&) {
    }
    if (sm->UseDateSplit()) sm->GetDatePathsManager()->SetDatePaths(sp->DateSplitPaths());
    if (sm->UseTimeSplit()) sm->GetTimePathsManager()->SetTimePaths(sp->TimeSplitPaths());
    if (TpvxSourceFields* attrs = sp->Attributes())
      for (int32_t i = 0; i < attrs->Count(); ++i) sm->AttributesManager()->AddAttribute(attrs->GetField(i), FSourceField);
  }
  uv->SetCaptionSourceAttribute(FSourceField->GetCaptionSourceAttribute());
  uv->SetOrderSourceAttribute(FSourceField->GetOrderSourceAttribute());
}

void TpvxDSDataLoader::DropStaged() {
  if (FStaged == TStaged::Owned) pvxFreeValue(const_cast<void*>(FValue));
  FStaged = TStaged::None;
  FValue = nullptr;
}

void TpvxDSDataLoader::ReadValue() {
  DropStaged();
  TpvxCommonUVField* f = UVField();
  TpvxDataField* df = FSourceField->GetDataField();
  TpvxBaseUniqueValues* uv = f->UniqueValues();
  bool convert = false;
  if (FSourceField->SourceFieldType() == pvxsft_Reference) {
    auto* rf = static_cast<TpvxReferenceDataField*>(df);
    convert = rf->Convert() && rf->DataFieldType() != rf->CubeFieldType();
  }
  if (df->HasGetDataRef() && !convert) {
    // The value is borrowed from the data field's buffer: the dictionary
    // copies it only when it is new.
    const void* value = nullptr;
    if (!df->GetDataRef(value)) value = nullptr;
    FValue = value;
    FStaged = TStaged::Borrowed;
    uv->ProbeLoading(FValue, FProbe);
    return;
  }
  void* buffer = nullptr;
  bool got = df->GetData(buffer);
  if (!got || !buffer) {
    pvxFreeValue(buffer);
    buffer = nullptr;
  } else if (convert) {
    auto* rf = static_cast<TpvxReferenceDataField*>(df);
    IpvxCube* cube = f->Cube();
    TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
    const uint32_t t1 = pvxLoadTicks();
    void* converted;
    try {
      Variant v = cpvProcessorMap(rf->DataFieldType())->Prototype()->PointerAsVariant(buffer);
      converted = cpvProcessorMap(rf->CubeFieldType())->Prototype()->ToPointer(v);
    } catch (...) {
      pvxFreeValue(buffer);
      throw;
    }
    pvxFreeValue(buffer);
    buffer = converted;
    if (stat) {
      // The caller times the whole read as getting data; the conversion
      // counts as converting only (the counters wrap like the clock).
      const uint32_t spent = pvxLoadTicks() - t1;
      stat->ConvertTime += spent;
      stat->DBGetDataTime -= spent;
    }
  }
  FValue = buffer;
  FStaged = TStaged::Owned;
  uv->ProbeLoading(FValue, FProbe);
}

void TpvxDSDataLoader::AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord*) {
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  if (FStaged == TStaged::None) {
    // Called on its own (appending, attributes): read the value now.
    IpvxCube* cube = UVField()->Cube();
    TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
    const uint32_t t0 = pvxLoadTicks();
    ReadValue();
    if (stat) stat->DBGetDataTime += pvxLoadTicks() - t0;
  }
  // An owned value passes to the dictionary, a borrowed one is copied.
  const bool owned = FStaged == TStaged::Owned;
  const void* value = FValue;
  FStaged = TStaged::None;
  FValue = nullptr;
  uv->AddProbedValue(value, owned, FProbe, AUValue);
}

void TpvxCalcDataLoader::AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord* ASourceRecord) {
  auto* f = dynamic_cast<TpvxCalcField*>(UVField());
  void* buffer = nullptr;
  if (!f || !f->GetData(buffer, ASourceRecord)) {
    pvxFreeValue(buffer);
    buffer = nullptr;
  }
  UVField()->UniqueValues()->AddNewValue(buffer, AUValue);
}

namespace {
TpvxCommonDataLoader* MakeLoader(TpvxCommonUVField* AField, TpvxDataLoaderType AType) {
  switch (AType) {
    case dlt_DataSource: return new TpvxDSDataLoader(AField);
    case dlt_Stream: return new TpvxStreamDataLoader(AField);
    case dlt_Calculation: return new TpvxCalcDataLoader(AField);
    default: return nullptr;
  }
}
}  // namespace

void pvxRegisterDataLoaders() {
  static const bool once = (pvxSetDataLoaderFactory(&MakeLoader), true);
  (void)once;
}

TpvxDataLoader* pvxDataLoaderOf(TpvxCommonField* AField) { return dynamic_cast<TpvxDataLoader*>(AField->DataLoader()); }

TpvxDSDataLoader* pvxLinkSourceField(TpvxCommonUVField* AField, TpvxSourceField* ASourceField) {
  AField->SetDataLoaderType(dlt_DataSource);
  auto* l = dynamic_cast<TpvxDSDataLoader*>(AField->DataLoader());
  if (l) l->SetSourceField(ASourceField);
  return l;
}

void TpvxDSDataLoader::LinkAttributes() {
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  TpvxSplitProperty* split = FSourceField ? FSourceField->GetSplitProperty() : nullptr;
  TpvxSourceFields* attrs = split ? split->Attributes() : nullptr;
  if (!uv || !uv->SplitManager() || !attrs) return;
  TpvxAttributesManager* am = uv->SplitManager()->AttributesManager();
  for (int32_t i = 0; i < attrs->Count(); ++i) {
    TpvxSourceField* a = attrs->GetField(i);
    TpvxDataField* df = a ? a->GetDataField() : nullptr;
    if (!df) continue;
    const int32_t k = am->FindAttribute(df->CubeFieldName());
    if (k < 0) continue;
    TpvxBaseUniqueValues* ad = am->GetAttribute(k);
    TpvxCommonUVField* af = am->GetAttributeField(k);
    if (!ad || !af || af->DataType() != df->CubeFieldType()) continue;
    TpvxDSDataLoader* l = pvxLinkSourceField(af, a);
    auto* rp = dynamic_cast<TpvxReferenceAttributeSFProperties*>(a->SourceFieldProperties());
    am->SetDataFields(k, dynamic_cast<TpvxReferenceDataField*>(df), rp ? rp->IdField() : nullptr);
    // Values added to a dictionary ordered by an attribute are searched
    // through the index list.
    if (!ad->OrderSourceAttribute().empty()) ad->SortIndexList();
    if (l) l->LinkAttributes();
  }
}

// ------------------------------------------------------------ DS field

TpvxDSUVField::TpvxDSUVField(IpvxCube* ACube, TpvxSourceField* ASourceField) : TpvxUVField(ACube) {
  pvxRegisterDataLoaders();
  FSaved = true;
  SetSourceField(ASourceField);
  if (TpvxDataLoader* l = pvxDataLoaderOf(this)) l->CreateUVs();
}

void TpvxDSUVField::SetSourceField(TpvxSourceField* Value) {
  if (!Value) return;
  SetDataLoaderType(dlt_DataSource);
  if (auto* l = dynamic_cast<TpvxDSDataLoader*>(DataLoader())) l->SetSourceField(Value);
  TpvxDataField* df = Value->GetDataField();
  FDataType = df->CubeFieldType();
  FCubeFieldName = df->CubeFieldName();
  FCubeFieldDisplayLabel = df->GetCubeFieldDisplayLabel();
  auto* custom = dynamic_cast<TpvxCustomSourceFieldProperties*>(Value->SourceFieldProperties());
  FCalculateAfterAll = custom ? custom->CalculateAfterAll() : false;
  FCaseSensitive = df->CaseSensitive() == cs_Default || df->CaseSensitive() == cs_Sensitive;
  FNullStr = df->NullStr().empty() ? pvxResources()->Get("sNull") : df->NullStr();
}

// ---------------------------------------------------------- source record

int32_t TpvxSourceRecord::GetIndexOf(const std::string& AFieldName) const {
  TpvxMasterFields* fields = Cube ? Cube->GetCubeFields() : nullptr;
  return fields ? fields->FieldIndex(AFieldName) : -1;
}

Variant TpvxSourceRecord::GetValueAt(int32_t AFieldIndex) const {
  if (AFieldIndex < 0 || AFieldIndex >= FieldCount || !Holder || RecNo < 0 || RecNo >= Holder->RecordsCount() ||
      AFieldIndex >= Holder->BaseFieldsCount())
    return Variant::MakeNull();
  PpvxCommonUV uv = Holder->GetSourceRec(RecNo)[AFieldIndex];
  if (!uv) return Variant::MakeNull();
  auto* f = dynamic_cast<TpvxCommonUVField*>(Cube->GetCubeFields()->GetItem(AFieldIndex));
  if (!f || !f->UniqueValues()) return Variant::MakeNull();
  return f->UniqueValues()->GetValueAsVariant(uv);
}

// ------------------------------------------------------------ calc field

TpvxCalcField::TpvxCalcField(IpvxCube* ACube, const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent)
    : TpvxCommonUVField(ACube), FCFieldType(ACFieldProperties.CFieldType), FEvent(std::move(AEvent)) {
  pvxRegisterDataLoaders();
  SetDataLoaderType(dlt_Calculation);
  ApplyProperties(ACFieldProperties.FieldProperties);
  FSystemText = ACFieldProperties.CalcString;
  FCalculateAfterAll = false;
}

bool TpvxCalcField::CheckField(const TpvxCFieldProperties& ACFieldProperties) {
  if (FCubeFieldName != ACFieldProperties.FieldProperties.CubeFieldName ||
      FDataType != ACFieldProperties.FieldProperties.DataType || FCFieldType != ACFieldProperties.CFieldType)
    return false;
  SetDataLoaderType(dlt_Calculation);
  return true;
}

bool TpvxCalcField::GetData(void*& Buffer, TpvxSourceRecord* ASourceRecord) {
  Buffer = nullptr;
  if (FCFieldType != pvft_Event || !FEvent) return false;
  Variant v;
  if (!FEvent(this, ASourceRecord, v)) return false;
  Buffer = cpvProcessorMap(FDataType)->Prototype()->ToPointer(v);
  return true;
}

// ----------------------------------------------------------- field list

int32_t TpvxCubeMasterFields::AddDataSourceField(TpvxSourceField* ASourceField) {
  int32_t i = AddField(new TpvxDSUVField(FCube, ASourceField));
  Renum();
  return i;
}

int32_t TpvxCubeMasterFields::LinkDataSourceField(TpvxSourceField* ASourceField) {
  TpvxDataField* df = ASourceField ? ASourceField->GetDataField() : nullptr;
  if (!df) return -1;
  const int32_t p = FieldIndex(df->CubeFieldName());
  if (p < 0) return -1;
  auto* f = dynamic_cast<TpvxCommonUVField*>(GetItem(p));
  if (!f || !f->UniqueValues() || dynamic_cast<TpvxCalcField*>(f)) return p;
  if (f->DataType() != df->CubeFieldType()) return -1;
  f->SetSaved(true);
  TpvxDSDataLoader* l = pvxLinkSourceField(f, ASourceField);
  if (!f->UniqueValues()->OrderSourceAttribute().empty()) f->UniqueValues()->SortIndexList();
  if (l) l->LinkAttributes();
  return p;
}

int32_t TpvxCubeMasterFields::AddCField(const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent) {
  return AddField(new TpvxCalcField(FCube, ACFieldProperties, std::move(AEvent)));
}
