/*
 * Gives data fields and the loader one interface over two kinds of source: a TDataSet, or a set of
 * event handlers that supply fields and rows. The database adapter can also run through a chain of
 * datasets as if they were one, with Eof making the switch. FDataSet is then the current dataset
 * and FFirstDataset the one the load began with, so Open must come before the row loop and Close
 * after it.
 */
#include "cube/pvxdataset.h"

// Decides how a field may be read; Init of the reference data field picks its readers from the
// answer. Unsupported types, blobs and foreign classes are refused before anything else. A
// descendant class not known by name is read raw only if the caller allows it, otherwise by value,
// as it may override how its value is made.
TpvxFieldClassCategory pvFieldClassCategory(const TField* AField, bool AUseGetDataInInheritedClasses) {
  TFieldClassMatch m = GetFieldClassMatch(AField);
  if (m == fcmNoDefaultClass || !pvFieldTypeRealized(AField->DataType()) || IsBlobField(AField)) return pvfcc_Error;
  if (m == fcmDefaultClass) return pvfcc_GetData;
  if (pvFieldClassCanGetData(AField->ClassName())) return pvfcc_GetData;
  if (m == fcmDescendant) return AUseGetDataInInheritedClasses ? pvfcc_GetData : pvfcc_Value;
  return pvfcc_Error;
}

// ------------------------------------------------------------ DB adapter

void TpvxDBDataSet::SetDataSet(TDataSet* Value) {
  // Asks to be told when the dataset is destroyed, so that Notification can clear the pointer.
  if (Value && Value != FDataSet) Value->FreeNotification(this);
  FDataSet = Value;
}

void TpvxDBDataSet::SetCurrent(TDataSet* Value) {
  // The current dataset of a chain; the first one keeps the link.
  if (Value && Value != FDataSet && Value != FFirstDataset) Value->FreeNotification(this);
  FDataSet = Value;
}

void TpvxDBDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Two separate tests, because outside a chain both pointers can name the same dataset.
  if (AComponent == FFirstDataset) FFirstDataset = nullptr;
  if (AComponent == FDataSet) FDataSet = nullptr;
}

void TpvxDBDataSet::GetFieldNames(TStrings* List) {
  if (FDataSet) FDataSet->GetFieldNames(List);
}

bool TpvxDBDataSet::FieldExists(const std::string& ADataFieldName) {
  return FDataSet && FDataSet->FindField(ADataFieldName) != nullptr;
}

void TpvxDBDataSet::Open() {
  // Remembered so that Close can return to it after a chain has moved FDataSet on.
  FFirstDataset = FDataSet;
  FDataSet->Open();
}

// Not a plain query: at the end of a dataset it may open the next one and move to its first row.
// With A followed by B, the end of A returns False with B current, and the end of B returns True
// once the handler offers nothing more.
bool TpvxDBDataSet::Eof() {
  if (!FDataSet->Eof()) return false;
  if (!FUseMultiLoad || !OnGetNextDataset) return true;
  TDataSet* next = nullptr;
  if (!OnGetNextDataset(this, next) || !next) return true;
  // Puts a finished chain member back to the active state it had before the load. The first
  // dataset is left alone here and closed by Close. FOldDatasetActive still belongs to the
  // finished dataset, so it is replaced only after the switch.
  if (FDataSet != FFirstDataset) FDataSet->SetActive(FOldDatasetActive);
  // Read before Open, which would make it True in every case.
  bool wasActive = next->Active();
  // An error opening the next dataset passes on: ending the load quietly
  // would lose that dataset's rows and report the cube as complete.
  next->Open();
  SetCurrent(next);
  FDataSet->First();
  FOldDatasetActive = wasActive;
  return false;
}

void TpvxDBDataSet::Close() {
  if (FFirstDataset && FDataSet != FFirstDataset) {
    // FDataSet may be nil here if the chained dataset was destroyed during the load.
    if (FDataSet) FDataSet->SetActive(FOldDatasetActive);
    FDataSet = FFirstDataset;
  }
  if (FDataSet) FDataSet->Close();
}

TpvxDataFieldPropery TpvxDBDataSet::DataFieldAt(int32_t AFieldIndex) {
  TField* f = FDataSet->Fields(AFieldIndex);
  TpvxDataFieldPropery r;
  r.FieldName = f->FieldName();
  r.DisplayLabel = f->DisplayName();
  r.FieldType = f->DataType();
  r.Index = f->Index();
  r.Size = f->Size();
  r.Visible = f->Visible();
  return r;
}

TpvxDataFieldPropery TpvxDBDataSet::DataFieldByName(const std::string& AFieldName) {
  if (TField* f = FDataSet->FindField(AFieldName)) return DataFieldAt(f->Index());
  return TpvxDataFieldPropery();
}

TpvxFieldClassCategory TpvxDBDataSet::DataFieldClassCategoryAt(int32_t AFieldIndex) {
  return pvFieldClassCategory(FDataSet->Fields(AFieldIndex), FUseGetDataInInheritedClasses);
}

TpvxFieldClassCategory TpvxDBDataSet::DataFieldClassCategoryByName(const std::string& AFieldName) {
  if (TField* f = FDataSet->FindField(AFieldName)) return DataFieldClassCategoryAt(f->Index());
  return pvfcc_Error;
}

// ----------------------------------------------------------- user dataset

TpvxUserDataSet::TpvxUserDataSet(TComponent* AOwner) : TpvxDataSet(AOwner), FFields(new TStringList()) {}

TpvxUserDataSet::~TpvxUserDataSet() { delete FFields; }

// Usable only with at least one field name and all of these handlers set.
bool TpvxUserDataSet::AssignedDataset() {
  return FFields->Count() > 0 && OnEof && OnActive && OnDataFieldAt && OnClose && OnFirst && OnNext && OnOpen &&
         OnGetVarData;
}

void TpvxUserDataSet::GetFieldNames(TStrings* List) {
  List->Clear();
  for (int i = 0; i < FFields->Count(); ++i) List->Add((*FFields)[i]);
}

TpvxDataFieldPropery TpvxUserDataSet::DataFieldAt(int32_t AFieldIndex) {
  TpvxDataFieldPropery r;
  r.Index = AFieldIndex;
  if (OnDataFieldAt) OnDataFieldAt(this, AFieldIndex, r);
  return r;
}

// Name and label are filled in first, and the handler may replace them. An unknown name keeps a
// negative Index and skips the handler; the data field's Init takes that as not found.
TpvxDataFieldPropery TpvxUserDataSet::DataFieldByName(const std::string& AFieldName) {
  TpvxDataFieldPropery r;
  r.Index = FFields->IndexOf(AFieldName);
  r.FieldName = AFieldName;
  r.DisplayLabel = AFieldName;
  if (r.Index >= 0 && OnDataFieldAt) OnDataFieldAt(this, r.Index, r);
  return r;
}

// There is no field class to judge here, so the type alone decides.
TpvxFieldClassCategory TpvxUserDataSet::DataFieldClassCategoryAt(int32_t AFieldIndex) {
  return pvFieldTypeRealized(DataFieldAt(AFieldIndex).FieldType) ? pvfcc_GetData : pvfcc_Error;
}

TpvxFieldClassCategory TpvxUserDataSet::DataFieldClassCategoryByName(const std::string& AFieldName) {
  return pvFieldTypeRealized(DataFieldByName(AFieldName).FieldType) ? pvfcc_GetData : pvfcc_Error;
}

bool TpvxUserDataSet::GetVarData(int32_t AFieldIndex, Variant& AValue) {
  // Cleared first, so no earlier row's value remains when the handler sets nothing.
  AValue = Variant();
  if (!OnGetVarData) return false;
  return OnGetVarData(this, AFieldIndex, AValue);
}
