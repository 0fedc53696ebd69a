/*
 * Collects the datasets a cube load needs, opens those that are not active yet and later closes
 * just those again. Open gathers the list through TestDataset, and FDataSetActived runs parallel
 * to it so that Close can tell what was opened here. Test checks names, labels and field settings,
 * and on a failure it clears the test state that InitFields consults for reference fields.
 * Notification drops the pointers to a dataset that is being removed.
 */
#include "cube/pvxdatasource.h"

#include <algorithm>
#include <exception>

#include "cube/pvxloaders.h"
#include "foundation/pvxutils.h"

namespace {
const char* const kLineEnd = "\r\n";

// On the cube's load clock: parts timed here add up within the whole the
// cube times around them, which a second clock's other tick phase breaks.
int32_t Elapsed(uint32_t& AMark) {
  // The unsigned difference stays right when the tick counter wraps between two calls. Moving the
  // mark to now makes successive calls cover adjoining spans, so no time is counted twice.
  const uint32_t now = pvxLoadTicks();
  int32_t d = static_cast<int32_t>(now - AMark);
  AMark = now;
  return d;
}

// Inserts AName into the sorted list; False when it is there already.
bool InsertUnique(std::vector<std::string>& AList, const std::string& AName) {
  // The search and the equality test below must use the same comparison that ordered the list, or
  // duplicates would slip through.
  auto it = std::lower_bound(AList.begin(), AList.end(), AName,
                             [](const std::string& a, const std::string& b) { return pvStrCompare(a, b) < 0; });
  if (it != AList.end() && pvStrCompare(*it, AName) == 0) return false;
  AList.insert(it, AName);
  return true;
}
}  // namespace

TpvxDataSource::TpvxDataSource(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TpvxSourceFields>(this)) {}

TpvxDataSource::~TpvxDataSource() {
  BeginDestroy();
  // The reset empties the pointer before it deletes the fields, so a Notification arriving
  // meanwhile finds FFields null and skips them.
  FFields.reset();
  FDataSetList.reset();
}

void TpvxDataSource::SetDataSet(TpvxDataSet* Value) {
  // Asks for the removal notice that lets Notification reset FDataSet; without it a destroyed
  // dataset would leave a dangling pointer here.
  if (Value && Value != FDataSet) Value->FreeNotification(this);
  FDataSet = Value;
}

bool TpvxDataSource::Open() {
  FOpenTime = 0;
  FLastOpenError.clear();
  uint32_t mark = pvxLoadTicks();
  bool result = false;
  try {
    FDBOpenTime = 0;
    // A list left from an earlier Open is closed first, while its flags still tell which datasets
    // that call opened.
    if (FDataSetList) Close();
    FDataSetList = std::make_unique<std::vector<TpvxDataSet*>>();
    std::string message;
    result = TestDataset(message, FDataSetList.get());
    if (result) {
      // Until a dataset has been opened here, Close leaves it alone.
      FDataSetActived.assign(FDataSetList->size(), true);
      for (size_t i = 0; i < FDataSetList->size(); ++i) {
        TpvxDataSet* ds = (*FDataSetList)[i];
        bool active = ds->Active();
        // The time up to here goes to FOpenTime and the dataset's own opening to FDBOpenTime, so
        // the two do not overlap: 5 ms of checks and 40 ms of opening read 5 and 40.
        FOpenTime += Elapsed(mark);
        if (!active) {
          ds->Open();
          // Cleared only after Open has returned, so a dataset whose opening raised is not closed
          // by Close.
          FDataSetActived[i] = false;
          FDBOpenTime += Elapsed(mark);
        }
        mark = pvxLoadTicks();
      }
    } else {
      FLastOpenError = message;
    }
  } catch (const std::exception& e) {
    // The False result stays, but the reason is kept for the caller.
    result = false;
    FLastOpenError = e.what();
    if (FLastOpenError.empty()) FLastOpenError = "The dataset could not be opened";
  } catch (...) {
    result = false;
    FLastOpenError = "The dataset could not be opened";
  }
  FOpenTime += Elapsed(mark);
  return result;
}

void TpvxDataSource::Close() {
  FDBCloseTime = 0;
  // List and flags leave the members before any dataset is closed, so a repeated Close finds no
  // list and only resets the close time.
  std::unique_ptr<std::vector<TpvxDataSet*>> list = std::move(FDataSetList);
  std::vector<bool> actived;
  actived.swap(FDataSetActived);
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i) {
    if (i < actived.size() && !actived[i] && (*list)[i]) {
      uint32_t mark = pvxLoadTicks();
      (*list)[i]->Close();
      FDBCloseTime += Elapsed(mark);
    }
  }
}

// Appends to AMessage and stops at the first field that fails. AList is filled only on success,
// with the main dataset first; after a failure it is empty.
bool TpvxDataSource::TestDataset(std::string& AMessage, std::vector<TpvxDataSet*>* AList) {
  bool result = true;
  if (AList) AList->clear();
  std::vector<TpvxDataSet*> work;
  if (!FDataSet || !FDataSet->AssignedDataset()) {
    AMessage += std::string("Main DataSet is not assigned;") + kLineEnd;
    return false;
  }
  work.push_back(FDataSet);
  for (int32_t i = 0; i < FFields->Count() && result; ++i) result = FFields->GetField(i)->TestDataset(AMessage, &work);
  if (result && AList) *AList = work;
  return result;
}

bool TpvxDataSource::Test(std::string& AMessage, bool ASkipFieldsWithError) {
  AMessage.clear();
  bool result = TestDataset(AMessage, nullptr);
  // Names and labels are both checked to the end, so the message lists each duplicate of either
  // kind. Empty ones are not compared.
  if (result) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < FFields->Count(); ++i) {
      const std::string& n = FFields->GetField(i)->GetDataField()->CubeFieldName();
      if (!n.empty() && !InsertUnique(names, n)) {
        AMessage += "Duplicate Field Name: " + n + ";" + kLineEnd;
        result = false;
      }
    }
    std::vector<std::string> labels;
    for (int32_t i = 0; i < FFields->Count(); ++i) {
      const std::string& l = FFields->GetField(i)->GetDataField()->GetCubeFieldDisplayLabel();
      if (!l.empty() && !InsertUnique(labels, l)) {
        AMessage += "Duplicate Field Label: " + l + ";" + kLineEnd;
        result = false;
      }
    }
  }
  if (result)
    for (int32_t i = 0; i < FFields->Count() && result; ++i)
      result = FFields->GetField(i)->SourceFieldProperties()->Test(AMessage, ASkipFieldsWithError);
  // Whichever check failed, the reference fields lose their test state, so that InitFields without
  // ALoaded does not bind them on the strength of a failed test.
  if (!result)
    for (int32_t i = 0; i < FFields->Count(); ++i) {
      TpvxSourceField* f = FFields->GetField(i);
      if (f->SourceFieldType() == pvxsft_Reference)
        static_cast<TpvxReferenceDataField*>(f->GetDataField())->ClearTest();
    }
  return result;
}

void TpvxDataSource::AddFields() {
  // The old fields go even when no dataset is assigned, which then leaves the list empty.
  DeleteFields();
  if (!FDataSet || !FDataSet->AssignedDataset()) return;
  int32_t n = FDataSet->FieldCount();
  for (int32_t i = 0; i < n; ++i) {
    if (FDataSet->DataFieldClassCategoryAt(i) == pvfcc_Error) continue;
    TpvxSourceField* f = FFields->Add();
    // The type must be set before the cast below, which relies on the data field being a reference
    // one.
    f->SetSourceFieldType(pvxsft_Reference);
    static_cast<TpvxReferenceDataField*>(f->GetDataField())->SetDataFieldName(FDataSet->DataFieldAt(i).FieldName);
  }
}

void TpvxDataSource::InitFields(bool ALoaded) {
  if (!FDataSet || !FDataSet->AssignedDataset()) return;
  for (int32_t i = 0; i < FFields->Count(); ++i) {
    TpvxSourceField* f = FFields->GetField(i);
    if (f->SourceFieldType() == pvxsft_Custom)
      f->SourceFieldProperties()->InitField();
    else if (f->SourceFieldType() == pvxsft_Reference &&
             (static_cast<TpvxReferenceDataField*>(f->GetDataField())->TestOK() || ALoaded))
      f->SourceFieldProperties()->InitField();
  }
}

bool TpvxDataSource::GetCustomValue(const std::string& ACubeFieldName, Variant& AValue) {
  return OnGetCustomValue ? OnGetCustomValue(this, ACubeFieldName, AValue) : false;
}

bool TpvxDataSource::GetCustomAttributeValue(const std::string& AMasterFieldName, const std::string& ASplitPathName,
                                             const Variant& AMasterValue, Variant& ASplitPathValue) {
  return OnGetCustomAttributeValue
             ? OnGetCustomAttributeValue(this, AMasterFieldName, ASplitPathName, AMasterValue, ASplitPathValue)
             : false;
}

void TpvxDataSource::ClearReferenceDataset(TpvxSourceFields* AFields, TComponent* ADataSet) {
  for (int32_t i = 0; i < AFields->Count(); ++i) {
    TpvxSourceField* f = AFields->GetField(i);
    TpvxSourceFields* attrs = f->GetSplitProperty()->Attributes();
    for (int32_t j = 0; j < attrs->Count(); ++j) {
      auto* p = dynamic_cast<TpvxReferenceAttributeSFProperties*>(attrs->GetField(j)->SourceFieldProperties());
      if (p && p->GetDataset() && static_cast<TComponent*>(p->GetDataset()) == ADataSet) p->SetDataset(nullptr);
    }
    // Attributes can have attributes of their own, so the search goes down the whole tree.
    ClearReferenceDataset(attrs, ADataSet);
  }
}

void TpvxDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Compared as components: the dataset may be in the middle of its destruction.
  if (FDataSet && static_cast<TComponent*>(FDataSet) == AComponent) FDataSet = nullptr;
  if (FFields) ClearReferenceDataset(FFields.get(), AComponent);
  // Entries are set to null, not erased, because their positions must go on matching
  // FDataSetActived; Close skips the null ones.
  if (FDataSetList)
    for (TpvxDataSet*& d : *FDataSetList)
      if (d && static_cast<TComponent*>(d) == AComponent) d = nullptr;
}
