/*
 * Holds a tree of source fields: a field owns a properties object for its kind, the properties own
 * a split property, and the split property owns a further collection of attribute fields. A
 * request for the data source climbs the tree until a collection has one of its own, while
 * initialisation, dataset tests and copying walk down it. Changing a field's kind replaces its
 * properties object together with the attributes below it, so a copy sets the kind first and then
 * fills the new properties.
 */
#include "cube/pvxsourcefields.h"

#include <memory>

#include "cube/pvxdatasource.h"
#include "foundation/pvxutils.h"
#include "rtl/exceptions.h"

// ------------------------------------------------------------ collection

TpvxSourceField* TpvxSourceFields::GetField(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FItems[static_cast<size_t>(AIndex)];
}

TpvxSourceField* TpvxSourceFields::Add() {
  // The unique_ptr keeps the field until the list has taken its pointer, so a failing push_back
  // doesn't leak it. From then on the collection owns it and frees it in Delete or Clear.
  auto field = std::make_unique<TpvxSourceField>(this);
  FItems.push_back(field.get());
  return field.release();
}

void TpvxSourceFields::Delete(int32_t AIndex) {
  TpvxSourceField* f = GetField(AIndex);
  // GetField has already thrown for a bad index. The entry leaves the list before the field is
  // destroyed, so the list holds no dangling pointer while the destructor runs.
  FItems.erase(FItems.begin() + AIndex);
  delete f;
}

void TpvxSourceFields::Clear() {
  while (!FItems.empty()) {
    TpvxSourceField* f = FItems.back();
    FItems.pop_back();
    delete f;
  }
}

TpvxSourceField* TpvxSourceFields::GetFieldByName(const std::string& AFieldName) const {
  // With duplicate names the first field in list order wins.
  for (TpvxSourceField* f : FItems)
    if (pvStrCompare(f->SourceFieldProperties()->GetSourceFieldName(), AFieldName) == 0) return f;
  return nullptr;
}

// A nested collection has no data source of its own to give and asks its split property, which
// asks the owning field, and so on upwards. The result is null if no level has one.
TpvxDataSource* TpvxSourceFields::GetDataSource() const {
  if (FDataSource) return FDataSource;
  return FSplitProperty ? FSplitProperty->GetDataSource() : nullptr;
}

// Unlike GetDataSource this doesn't climb: a collection without its own data source gives null.
TpvxDataSet* TpvxSourceFields::GetDataset() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TpvxSourceFields::InitField() {
  // Reference fields start their own initialisation here; fields of the other kinds are passed
  // over, together with their attributes.
  for (TpvxSourceField* f : FItems)
    if (f->SourceFieldType() == pvxsft_Reference) f->SourceFieldProperties()->InitField();
}

void TpvxSourceFields::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TpvxSourceFields*>(Source);
  if (!s) {
    TPersistent::Assign(Source);
    return;
  }
  // Clear would destroy the very fields about to be copied if source and target were the same.
  if (s == this) return;
  Clear();
  // Add makes a custom field, and its Assign then switches it to the source field's kind before
  // copying the properties.
  for (TpvxSourceField* f : s->FItems) Add()->Assign(f);
}

// --------------------------------------------------------- split property

TpvxSplitProperty::TpvxSplitProperty(TpvxSourceField* AField) : FField(AField) {
  // The data source's default paths are just starting values; a later copy overwrites them.
  // Without a reachable data source the members keep their initial state.
  if (TpvxDataSource* ds = GetDataSource()) {
    FDateSplitPaths = ds->DefaultDateSplitPaths();
    FTimeSplitPaths = ds->DefaultTimeSplitPaths();
  }
  FAttributes = new TpvxSourceFields(this);
}

TpvxSplitProperty::~TpvxSplitProperty() { delete FAttributes; }

TpvxDataSource* TpvxSplitProperty::GetDataSource() const { return FField ? FField->GetDataSource() : nullptr; }

void TpvxSplitProperty::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxSplitProperty*>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  d->SetDateSplitPaths(FDateSplitPaths);
  d->SetTimeSplitPaths(FTimeSplitPaths);
  // The target's attributes are replaced, not merged, and each copied attribute brings its own
  // attributes along, so the whole subtree is duplicated.
  d->FAttributes->Assign(FAttributes);
}

// ------------------------------------------------------------ properties

TpvxSourceFieldProperties::TpvxSourceFieldProperties(TpvxSourceField* ASourceField)
    : FSourceField(ASourceField), FSplitProperty(new TpvxSplitProperty(ASourceField)) {}

TpvxSourceFieldProperties::~TpvxSourceFieldProperties() { delete FSplitProperty; }

void TpvxSourceFieldProperties::InitField() { FSplitProperty->Attributes()->InitField(); }

bool TpvxSourceFieldProperties::Test(std::string& AMessage, bool) { return FSplitProperty->Test(AMessage); }

void TpvxSourceFieldProperties::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxSourceFieldProperties*>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  d->FSplitProperty->Assign(FSplitProperty);
  d->FWithCustomCaption = FWithCustomCaption;
}

TpvxReferenceSourceFieldProperties::TpvxReferenceSourceFieldProperties(TpvxSourceField* ASourceField)
    : TpvxSourceFieldProperties(ASourceField), FDataField(nullptr) {
  // The callback looks the dataset up whenever it is called instead of capturing it now, so a
  // dataset changed later is picked up.
  FDataField = new TpvxMainReferenceDataField([this]() { return GetDataset(); });
}

TpvxReferenceSourceFieldProperties::~TpvxReferenceSourceFieldProperties() { delete FDataField; }

TpvxDataSet* TpvxReferenceSourceFieldProperties::GetDataset() const { return FSourceField->Collection()->GetDataset(); }

void TpvxReferenceSourceFieldProperties::InitField() {
  // Attributes are initialised just when the field's own data field succeeded.
  if (FDataField->Init()) TpvxSourceFieldProperties::InitField();
}

bool TpvxReferenceSourceFieldProperties::Test(std::string& AMessage, bool ASkipFieldsWithError) {
  // The data field's text is collected apart and appended even on success, so messages gathered
  // earlier are kept. A failure here skips the split property's test.
  std::string own;
  bool ok = FDataField->Test("", own, ASkipFieldsWithError);
  AMessage += own;
  if (!ok) return false;
  return TpvxSourceFieldProperties::Test(AMessage, ASkipFieldsWithError);
}

void TpvxReferenceSourceFieldProperties::AssignTo(TPersistent* Dest) {
  // Only the same family of properties takes a copy.
  if (!dynamic_cast<TpvxReferenceSourceFieldProperties*>(Dest)) {
    TPersistent::AssignTo(Dest);
    return;
  }
  TpvxSourceFieldProperties::AssignTo(Dest);
  static_cast<TpvxReferenceSourceFieldProperties*>(Dest)->FDataField->Assign(FDataField);
}

TpvxReferenceAttributeSFProperties::TpvxReferenceAttributeSFProperties(TpvxSourceField* ASourceField)
    : TpvxReferenceSourceFieldProperties(ASourceField),
      FIdField(new TpvxAddonReferenceDataField([this]() { return GetDataset(); })) {}

TpvxReferenceAttributeSFProperties::~TpvxReferenceAttributeSFProperties() {
  // Withdraws the notification that SetDataset requested, since the dataset can outlive these
  // properties.
  if (FDataSet)
    if (TpvxDataSource* ds = FSourceField->GetDataSource()) FDataSet->RemoveFreeNotification(ds);
  delete FIdField;
}

void TpvxReferenceAttributeSFProperties::SetDataset(TpvxDataSet* Value) {
  TpvxDataSource* ds = FSourceField->GetDataSource();
  // The data source, not these properties, is registered to hear of the dataset being freed. Null,
  // an unchanged dataset or a missing data source registers nothing.
  if (Value && Value != FDataSet && ds) Value->FreeNotification(ds);
  FDataSet = Value;
}

void TpvxReferenceAttributeSFProperties::InitField() {
  // The order is a chain: the id field first, then the main data field, then the attributes, and a
  // failure at any link stops the rest.
  if (FIdField->Init()) TpvxReferenceSourceFieldProperties::InitField();
}

void TpvxReferenceAttributeSFProperties::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxReferenceAttributeSFProperties*>(Dest);
  // A top-level reference field has properties without an id field or a dataset of their own.
  // Copying an attribute to one skips this block and transfers just the part both classes share.
  if (d) {
    d->SetDataset(GetDataset());
    d->FIdField->Assign(FIdField);
  }
  TpvxReferenceSourceFieldProperties::AssignTo(Dest);
}

TpvxCustomSourceFieldProperties::TpvxCustomSourceFieldProperties(TpvxSourceField* ASourceField)
    : TpvxSourceFieldProperties(ASourceField), FDataField(new TpvxMainCustomDataField(ASourceField->GetDataSource())) {
  FSaved = false;
}

void TpvxCustomSourceFieldProperties::InitField() {
  // The result isn't examined, so unlike the reference kinds the attributes are initialised
  // whatever the data field reports.
  FDataField->Init();
  TpvxSourceFieldProperties::InitField();
}

void TpvxCustomSourceFieldProperties::AssignTo(TPersistent* Dest) {
  // Only the same family of properties takes a copy.
  if (!dynamic_cast<TpvxCustomSourceFieldProperties*>(Dest)) {
    TPersistent::AssignTo(Dest);
    return;
  }
  TpvxSourceFieldProperties::AssignTo(Dest);
  auto* d = static_cast<TpvxCustomSourceFieldProperties*>(Dest);
  d->FDataField->Assign(FDataField);
  d->SetSaved(FSaved);
}

void TpvxDateSourceFieldProperties::AssignTo(TPersistent* Dest) {
  // Only the same family of properties takes a copy.
  if (!dynamic_cast<TpvxDateSourceFieldProperties*>(Dest)) {
    TPersistent::AssignTo(Dest);
    return;
  }
  TpvxSourceFieldProperties::AssignTo(Dest);
  static_cast<TpvxDateSourceFieldProperties*>(Dest)->FDataField->Assign(FDataField);
}

void TpvxTimeSourceFieldProperties::AssignTo(TPersistent* Dest) {
  // Only the same family of properties takes a copy.
  if (!dynamic_cast<TpvxTimeSourceFieldProperties*>(Dest)) {
    TPersistent::AssignTo(Dest);
    return;
  }
  TpvxSourceFieldProperties::AssignTo(Dest);
  static_cast<TpvxTimeSourceFieldProperties*>(Dest)->FDataField->Assign(FDataField);
}

// ---------------------------------------------------------- source field

TpvxSourceField::TpvxSourceField(TpvxSourceFields* ACollection) : FCollection(ACollection) {
  // Created in the body, after the collection link is set, because the properties' constructors
  // ask this field for its data source.
  FSourceFieldProperties = std::make_unique<TpvxCustomSourceFieldProperties>(this);
}

// Gives -1 while the field is not in the list, as during its construction, since Add appends it
// afterwards.
int32_t TpvxSourceField::Index() const {
  for (int32_t i = 0; i < FCollection->Count(); ++i)
    if (FCollection->GetField(i) == this) return i;
  return -1;
}

void TpvxSourceField::SetSourceFieldType(TpvxAttributeType Value) {
  if (Value == FSourceFieldType) return;
  // Date and time fields exist only as attributes of another field. At top level the request is
  // ignored silently and the present kind stays.
  if ((Value == pvxsft_Date || Value == pvxsft_Time) && FCollection->IsTopLevel()) return;
  std::unique_ptr<TpvxSourceFieldProperties> p;
  switch (Value) {
    case pvxsft_Reference:
      if (FCollection->IsTopLevel())
        p = std::make_unique<TpvxReferenceSourceFieldProperties>(this);
      else
        p = std::make_unique<TpvxReferenceAttributeSFProperties>(this);
      break;
    case pvxsft_Custom: p = std::make_unique<TpvxCustomSourceFieldProperties>(this); break;
    case pvxsft_Date: p = std::make_unique<TpvxDateSourceFieldProperties>(this); break;
    case pvxsft_Time: p = std::make_unique<TpvxTimeSourceFieldProperties>(this); break;
    default: return;  // no kind outside the four
  }
  // The old properties live until their replacement is complete, so a throwing constructor leaves
  // the field unchanged. After this line, their settings, attributes and any pointer obtained from
  // SourceFieldProperties are gone.
  FSourceFieldProperties = std::move(p);
  FSourceFieldType = Value;
}

std::string TpvxSourceField::GetDisplayName() const {
  // Indexed by the kind's numeric value, so the order has to follow the enum; the check below
  // keeps larger values from reading past the end.
  static const char* const kinds[] = {" (Reference)", " (Custom)", " (Date)", " (Time)"};
  std::string r = FSourceFieldProperties->GetSourceFieldName();
  if (FSourceFieldType <= pvxsft_Time) r += kinds[FSourceFieldType];
  return r;
}

bool TpvxSourceField::TestDataset(std::string& AMessage, std::vector<TpvxDataSet*>* ADataSetList) {
  bool result = true;
  TpvxSourceFields* attrs = GetSplitProperty()->Attributes();
  // Stops at the first failure, so ADataSetList then holds just the datasets met before it. An
  // attribute's dataset is listed ahead of those of its own attributes, and one shared by two
  // attributes appears twice.
  for (int32_t i = 0; i < attrs->Count() && result; ++i) {
    TpvxSourceField* a = attrs->GetField(i);
    if (a->SourceFieldType() == pvxsft_Reference) {
      TpvxDataSet* ds = static_cast<TpvxReferenceSourceFieldProperties*>(a->SourceFieldProperties())->GetDataset();
      if (!ds || !ds->AssignedDataset()) {
        AMessage +=
            "Reference DataSet for field " + FSourceFieldProperties->GetSourceFieldName() + " is not assigned;\r\n";
        result = false;
      } else if (ADataSetList) {
        ADataSetList->push_back(ds);
      }
    }
    if (result) result = a->TestDataset(AMessage, ADataSetList);
  }
  return result;
}

void TpvxSourceField::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxSourceField*>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // The kind goes first so that the target has properties of the matching class, which the
  // AssignTo of those properties checks for.
  d->SetSourceFieldType(FSourceFieldType);
  d->FSourceFieldProperties->Assign(FSourceFieldProperties.get());
}
