/*
 * Keeps the filters over a cube's records and works out which records pass them. A manager holds a
 * list of filters whose first entry is the unique values filter; that one mirrors the cube's
 * fields and sub-fields as a tree of field filters, each owning one array of excluded values.
 * Changes run inside StartChange and StopChange brackets, and closing the outermost one runs the
 * record pass in CalcFilter and then sends an alert to the listeners. The pass yields one verdict
 * per record, which TakeRejected turns into a bit array and two number lists. Cube alerts rebuild
 * or patch the tree, and the filters are saved to and loaded from an XML document.
 */
#include "cube/pvxfilters.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxutils.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"

// ==================================================== cube field filters

TpvxCubeFieldFilters::~TpvxCubeFieldFilters() { FreeAll(); }

// The list holds plain pointers, so the field filters are deleted by hand and the list is emptied
// afterwards. Between the two steps the pointers dangle, so nothing may walk the list then.
void TpvxCubeFieldFilters::FreeAll() {
  for (int32_t i = 0; i < FCount; ++i) delete GetItem(i);
  TpvxList::Clear();
}

// Finds the field filter that a document entry belongs to: the name and the kind of field must
// both match, and the first match wins. The type words are the ones FieldTypeName writes; another
// word matches nothing and gives -1, which the loaders take as an entry to skip.
int32_t TpvxCubeFieldFilters::FieldIndex(const std::string& AFieldName, const std::string& AType) const {
  for (int32_t i = 0; i < FCount; ++i) {
    TpvxCommonField* f = GetItem(i)->Field();
    if (!f || f->CubeFieldName() != AFieldName) continue;
    bool match = false;
    if (AType == "datepathfield")
      match = dynamic_cast<TpvxCommonDatePathField*>(f) != nullptr;
    else if (AType == "timepathfield")
      match = dynamic_cast<TpvxCommonTimePathField*>(f) != nullptr;
    else if (AType == "uvfield")
      match = dynamic_cast<TpvxCommonUVField*>(f) != nullptr;
    if (match) return i;
  }
  return -1;
}

// Building one field filter builds its whole sub-tree, since CreateNested comes back here for each
// sub-field. The field is set before the array is made, because the array gets this filter and
// reads its field. A dictionary field gets the dictionary array, and other fields get the path
// value one.
TpvxCubeFieldFilter::TpvxCubeFieldFilter(TpvxUVFilter* AUVFilter, TpvxCubeFieldFilter* AMasterCubeFieldFilter,
                                         TpvxCommonField* AField)
    : FUVFilter(AUVFilter), FMasterCubeFieldFilter(AMasterCubeFieldFilter), FField(AField) {
  FCubeFieldFilters = new TpvxCubeFieldFilters();
  if (dynamic_cast<TpvxCommonUVField*>(AField))
    FNewFilterArray = new TpvxNewUVFilterArray(this);
  else
    FNewFilterArray = new TpvxNewStdSplitFilterArray(this);
  CreateNested();
}

TpvxCubeFieldFilter::~TpvxCubeFieldFilter() {
  delete FCubeFieldFilters;
  delete FNewFilterArray;
}

// Makes one nested filter per sub-field, in the field's own order. FieldSplitDeleted relies on
// that order, as it uses a split's index directly as the position in this list.
void TpvxCubeFieldFilter::CreateNested() {
  TpvxAttributeFields* subs = FField ? FField->Fields() : nullptr;
  if (!subs) return;
  for (int32_t i = 0; i < subs->Count(); ++i)
    FCubeFieldFilters->Add(new TpvxCubeFieldFilter(FUVFilter, this, subs->GetItem(i)));
}

// Availability is worked out only while the manager supports it. Without that support the number
// of all values is the answer.
int32_t TpvxCubeFieldFilter::GetUVAvailableCount() const {
  TpvxFilterManager* fm = FUVFilter ? FUVFilter->FilterManager() : nullptr;
  return fm && fm->OnlyAvailableSupport() ? UVAvailableCount() : GetUVCount();
}

// The count covers this filter's own array and its nested filters, so a change climbs as a
// difference through the masters to the unique values filter. If this count falls from 1 to 0 and
// the master holds 3, the master gets 3 + 0 - 1 = 2 and passes its own -1 further up. The
// difference is taken from the old value, which is why the field is stored last.
void TpvxCubeFieldFilter::SetCountFilteredFields(int32_t Value) {
  if (Value == FCountFilteredFields) return;
  if (FMasterCubeFieldFilter)
    FMasterCubeFieldFilter->SetCountFilteredFields(FMasterCubeFieldFilter->CountFilteredFields() + Value -
                                                   FCountFilteredFields);
  else if (FUVFilter)
    FUVFilter->SetCountFilteredFields(FUVFilter->CountFilteredFields() + Value - FCountFilteredFields);
  FCountFilteredFields = Value;
}

void TpvxCubeFieldFilter::BeginUpdate() {
  FNewFilterArray->BeginUpdate();
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->BeginUpdate();
}

// Stops at the first array or nested filter that refuses, leaving the later ones with their edit
// still open. The manager's EndUpdate answers a refusal by rolling back all filters, which covers
// those too.
bool TpvxCubeFieldFilter::EndUpdate() {
  bool r = FNewFilterArray->EndUpdate();
  for (int32_t i = 0; r && i < FCubeFieldFilters->Count(); ++i) r = FCubeFieldFilters->GetItem(i)->EndUpdate();
  return r;
}

void TpvxCubeFieldFilter::Rollback() {
  FNewFilterArray->Rollback();
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->Rollback();
}

void TpvxCubeFieldFilter::ResetFilter() {
  FNewFilterArray->ResetFilter();
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->ResetFilter();
}

void TpvxCubeFieldFilter::Clear() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->Clear();
  FNewFilterArray->Clear();
}

void TpvxCubeFieldFilter::SetOnlyAvailableSupport(bool Value) {
  FNewFilterArray->SetOnlyAvailableSupport(Value);
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->SetOnlyAvailableSupport(Value);
}

// Rejects at the first failing test. The counts decide what is tested at all: a nested filter with
// a count of 0 has nothing excluded anywhere below it, so its sub-tree is skipped.
bool TpvxCubeFieldFilter::TestRecByFilter(int32_t ARecIndex) {
  if (FNewFilterArray->FilterCount() > 0 && !FNewFilterArray->TestRecByFilter(ARecIndex)) return false;
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) {
    TpvxCubeFieldFilter* f = FCubeFieldFilters->GetItem(i);
    if (f->CountFilteredFields() > 0 && !f->TestRecByFilter(ARecIndex)) return false;
  }
  return true;
}

// Adds failing tests to the counter of the unique values filter, which its caller reads instead of
// this result. The marks need to tell none, one and several rejections apart, so the walk ends at
// the second. A nested filter is tested with its whole sub-tree as one test: an own array that
// fails and one failing nested filter make 2.
bool TpvxCubeFieldFilter::TestRecByFilterWithAvailable(int32_t ARecIndex) {
  bool result = true;
  if (!FNewFilterArray->TestRecByFilter(ARecIndex)) {
    result = false;
    FUVFilter->IncInternalCountFilteredFieldsForRec();
    if (FUVFilter->InternalCountFilteredFieldsForRec() > 1) return false;
  }
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) {
    if (!FCubeFieldFilters->GetItem(i)->TestRecByFilter(ARecIndex)) {
      result = false;
      FUVFilter->IncInternalCountFilteredFieldsForRec();
      if (FUVFilter->InternalCountFilteredFieldsForRec() > 1) return false;
    }
  }
  return result;
}

// When no filter has work to do, every value counts as available from the start; otherwise the
// count begins at 0 for this pass.
void TpvxCubeFieldFilter::StartCalcOnlyAvailable(bool ANoFilters) {
  FUVAvailableCount = ANoFilters ? GetUVCount() : 0;
  FNewFilterArray->StartCalcOnlyAvailable(ANoFilters);
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->StartCalcOnlyAvailable(ANoFilters);
}

void TpvxCubeFieldFilter::SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters) {
  FNewFilterArray->SetAvailablesFlags(ARecIndex, AFilteredByOtherFilters);
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->SetAvailablesFlags(ARecIndex, AFilteredByOtherFilters);
}

void TpvxCubeFieldFilter::FieldSplitChanged() {
  // The count falls back to what the own array contributes before the nested filters go, so the
  // masters lose the nested share as well. With the own array filtered and two filtered
  // sub-fields, 3 becomes 1 and the master's count drops by 2.
  SetCountFilteredFields(FNewFilterArray->FilterCount() > 0 ? 1 : 0);
  FCubeFieldFilters->FreeAll();
  CreateNested();
}

// Searches the tree for the field that got the split and gives it one more nested filter; the
// existing ones keep their state, unlike in FieldSplitChanged. False means either that the field
// is not in this sub-tree or that the index is out of range, and the caller then tries the next
// sub-tree.
bool TpvxCubeFieldFilter::FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  if (ACubeField == FField) {
    TpvxAttributeFields* subs = FField->Fields();
    if (!subs || ASplitFieldIndex < 0 || ASplitFieldIndex >= subs->Count()) return false;
    FCubeFieldFilters->Add(new TpvxCubeFieldFilter(FUVFilter, this, subs->GetItem(ASplitFieldIndex)));
    return true;
  }
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    if (FCubeFieldFilters->GetItem(i)->FieldSplitAdded(ACubeField, ASplitFieldIndex)) return true;
  return false;
}

bool TpvxCubeFieldFilter::FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  if (ACubeField == FField) {
    if (ASplitFieldIndex < 0 || ASplitFieldIndex >= FCubeFieldFilters->Count()) return false;
    TpvxCubeFieldFilter* nested = FCubeFieldFilters->GetItem(ASplitFieldIndex);
    // The nested filter's share leaves the counts while the filter still exists. CubeChanged
    // compares the total before and after to learn whether a filter went away with the split.
    SetCountFilteredFields(FCountFilteredFields - nested->CountFilteredFields());
    delete nested;
    // Removing the entry does not free the filter, so the object is deleted first and its place in
    // the list second.
    FCubeFieldFilters->Delete(ASplitFieldIndex);
    return true;
  }
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    if (FCubeFieldFilters->GetItem(i)->FieldSplitDeleted(ACubeField, ASplitFieldIndex)) return true;
  return false;
}

// The words must stay in step with FieldIndex, which reads them back. A field that is neither kind
// of path field, or a null one, gets the last word.
std::string TpvxCubeFieldFilter::FieldTypeName(const TpvxCommonField* AField) {
  if (dynamic_cast<const TpvxCommonDatePathField*>(AField)) return "datepathfield";
  if (dynamic_cast<const TpvxCommonTimePathField*>(AField)) return "timepathfield";
  return "uvfield";
}

void TpvxCubeFieldFilter::SaveToXML(TpvxXMLItem* AItem) {
  AItem->SetProp("name", FField ? FField->CubeFieldName() : std::string());
  AItem->SetProp("type", FieldTypeName(FField));
  FNewFilterArray->SaveToXML(AItem);
  if (FCubeFieldFilters->Count() == 0) return;
  TpvxXMLItem* attrs = AItem->Add("attributes");
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) {
    TpvxXMLItem* fi = attrs->Add("field");
    FCubeFieldFilters->GetItem(i)->SaveToXML(fi);
    // An item without children carries just a name and a type, so nothing below it is filtered. It
    // is dropped, and the loader reads the absence as every value passing.
    if (fi->Count() == 0) delete fi;  // detaches itself
  }
  // Dropped nested items have detached themselves, so a count of 0 here means that no sub-field
  // had anything to write.
  if (attrs->Count() == 0) delete attrs;
}

void TpvxCubeFieldFilter::LoadFromXML(TpvxXMLItem* AItem) {
  // A filter is written with its values and its nested filters only where
  // they leave some value out: one the document leaves out lets every
  // value pass, also when it is in single-value mode now, which the reset
  // before the load leaves as it is.
  bool values = false;
  // One flag per nested filter, by position, to find afterwards those the document did not
  // mention.
  std::vector<bool> nested(static_cast<size_t>(FCubeFieldFilters->Count()), false);
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* c = AItem->GetItems(i);
    if (c->Name() == "values") {
      FNewFilterArray->LoadFromXML(c);
      values = true;
    } else if (c->Name() == "attributes") {
      for (int j = 0; j < c->Count(); ++j) {
        TpvxXMLItem* g = c->GetItems(j);
        int32_t k = FCubeFieldFilters->FieldIndex(g->GetProp("name"), g->GetProp("type"));
        // The document may name a sub-field that the cube does not have now; it is passed over
        // without failing the load.
        if (k < 0) continue;
        FCubeFieldFilters->GetItem(k)->LoadFromXML(g);
        nested[static_cast<size_t>(k)] = true;
      }
    }
  }
  if (!values) FNewFilterArray->LoadEveryValuePasses();
  for (size_t k = 0; k < nested.size(); ++k)
    if (!nested[k]) FCubeFieldFilters->GetItem(static_cast<int32_t>(k))->LoadEveryValuePasses();
}

void TpvxCubeFieldFilter::LoadEveryValuePasses() {
  FNewFilterArray->LoadEveryValuePasses();
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->LoadEveryValuePasses();
}

// =============================================================== filters

TpvxFilter::TpvxFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption)
    : FFilterManager(AFilterManager), FActive(true), FCaption(ACaption), FName(AName) {}

void TpvxFilter::SetActive(bool Value) {
  // Setting the same state again returns before the bracket opens, so it costs no record pass and
  // sends no alert.
  if (Value == FActive) return;
  if (FFilterManager) FFilterManager->StartChange();
  // Changed inside the bracket, so that the pass started by StopChange already sees the new state.
  FActive = Value;
  if (FFilterManager) FFilterManager->StopChange({chf_Changed}, -1);
}

void TpvxFilter::SetName(const std::string& Value) {
  if (Value == FName) return;
  // A name that is taken is refused without an error and the old one stays. Names must be unique
  // because documents and DeleteFilter find filters by them.
  if (FFilterManager && FFilterManager->GetFilterByName(Value)) return;
  FName = Value;
}

TpvxEventFilter::TpvxEventFilter(TpvxFilterManager* AFilterManager, const std::string& AName,
                                 const std::string& ACaption)
    : TpvxFilter(AFilterManager, AName, ACaption) {
  FFilterType = ft_ByEvent;
}

TpvxScriptFilter::TpvxScriptFilter(TpvxFilterManager* AFilterManager, const std::string& AName,
                                   const std::string& ACaption)
    : TpvxFilter(AFilterManager, AName, ACaption) {
  FFilterType = ft_ByScript;
}

TpvxExpFilter::TpvxExpFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption)
    : TpvxFilter(AFilterManager, AName, ACaption) {
  FFilterType = ft_BySimpleExpression;
}

// -------------------------------------------------- unique values filter

TpvxUVFilter::TpvxUVFilter(TpvxFilterManager* AFilterManager, const std::string& AName, const std::string& ACaption)
    : TpvxFilter(AFilterManager, AName, ACaption) {
  FFilterType = ft_ByUniqueValue;
  FCubeFieldFilters = new TpvxCubeFieldFilters();
}

TpvxUVFilter::~TpvxUVFilter() {
  Clear();
  delete FCubeFieldFilters;
}

void TpvxUVFilter::Clear() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->Clear();
}

void TpvxUVFilter::Open() {
  TpvxMasterFields* fields = FFilterManager ? FFilterManager->CubeFields() : nullptr;
  if (!fields) return;
  // The manager sets its field count before it opens its filters, and this bound depends on it.
  // The filters stand at the same positions as the cube's top-level fields, which is what lets
  // FieldDeleted and FieldSplitChanged work with a field index.
  int32_t n = std::min(FFilterManager->FieldCount(), fields->Count());
  for (int32_t i = 0; i < n; ++i) FCubeFieldFilters->Add(new TpvxCubeFieldFilter(this, nullptr, fields->GetItem(i)));
}

void TpvxUVFilter::Close() {
  FCubeFieldFilters->FreeAll();
  // FreeAll deletes the field filters without telling anyone about their counts, so the total is
  // set to 0 by hand.
  FCountFilteredFields = 0;
}

void TpvxUVFilter::FieldsAdded() {
  TpvxMasterFields* fields = FFilterManager ? FFilterManager->CubeFields() : nullptr;
  if (!fields) return;
  int32_t n = std::min(FFilterManager->FieldCount(), fields->Count());
  // Starts after the existing filters, which keep their state, so new fields are expected at the
  // end of the list. With 5 filters and 7 fields, filters for positions 5 and 6 are added.
  for (int32_t i = FCubeFieldFilters->Count(); i < n; ++i)
    FCubeFieldFilters->Add(new TpvxCubeFieldFilter(this, nullptr, fields->GetItem(i)));
}

void TpvxUVFilter::FieldDeleted(int32_t AFieldIndex) {
  if (AFieldIndex < 0 || AFieldIndex >= FCubeFieldFilters->Count()) return;
  TpvxCubeFieldFilter* f = FCubeFieldFilters->GetItem(AFieldIndex);
  // A top-level filter has no master, so its share is taken off the total directly, before the
  // object that holds it is deleted.
  FCountFilteredFields -= f->CountFilteredFields();
  delete f;
  FCubeFieldFilters->Delete(AFieldIndex);
}

void TpvxUVFilter::FieldSplitChanged(int32_t AFieldIndex) {
  if (AFieldIndex < 0 || AFieldIndex >= FCubeFieldFilters->Count()) return;
  FCubeFieldFilters->GetItem(AFieldIndex)->FieldSplitChanged();
}

void TpvxUVFilter::FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    if (FCubeFieldFilters->GetItem(i)->FieldSplitAdded(ACubeField, ASplitFieldIndex)) return;
}

void TpvxUVFilter::FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    if (FCubeFieldFilters->GetItem(i)->FieldSplitDeleted(ACubeField, ASplitFieldIndex)) return;
}

bool TpvxUVFilter::TestRecByFilter(int32_t ARecIndex) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) {
    TpvxCubeFieldFilter* f = FCubeFieldFilters->GetItem(i);
    if (f->CountFilteredFields() >= 1 && !f->TestRecByFilter(ARecIndex)) return false;
  }
  return true;
}

void TpvxUVFilter::BeginUpdate() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->BeginUpdate();
}

bool TpvxUVFilter::EndUpdate() {
  bool r = true;
  // Ends at the first refusal; the field filters after it are not asked, and the manager rolls the
  // whole edit back.
  for (int32_t i = 0; r && i < FCubeFieldFilters->Count(); ++i) r = FCubeFieldFilters->GetItem(i)->EndUpdate();
  return r;
}

void TpvxUVFilter::Rollback() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->Rollback();
}

void TpvxUVFilter::ResetFilter() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->ResetFilter();
}

namespace {
// Searches depth first, a field before its sub-fields, and compares field objects by address, not
// by name.
TpvxCubeFieldFilter* FindFieldFilter(TpvxCubeFieldFilters* AList, TpvxCommonField* AField) {
  for (int32_t i = 0; i < AList->Count(); ++i) {
    TpvxCubeFieldFilter* f = AList->GetItem(i);
    if (f->Field() == AField) return f;
    if (TpvxCubeFieldFilter* n = FindFieldFilter(f->CubeFieldFilters(), AField)) return n;
  }
  return nullptr;
}
}  // namespace

TpvxCubeFieldFilter* TpvxUVFilter::GetCubeFieldFilter(TpvxCommonField* AField) const {
  return FindFieldFilter(FCubeFieldFilters, AField);
}

void TpvxUVFilter::SetOnlyAvailableSupport(bool Value) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->SetOnlyAvailableSupport(Value);
}

void TpvxUVFilter::StartCalcOnlyAvailable(bool ANoFilters) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->StartCalcOnlyAvailable(ANoFilters);
  FInternalResultForRec = true;
  FInternalCountFilteredFieldsForRec = 0;
  // The filtered field filters are picked once per pass, so that the record tests need not check
  // the whole tree for each record. The table pass reads the same list. Both lists hold plain
  // pointers into the tree and are meant for the pass that starts here.
  FPassFiltered.clear();
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    if (FCubeFieldFilters->GetItem(i)->CountFilteredFields() >= 1)
      FPassFiltered.push_back(FCubeFieldFilters->GetItem(i));
  FPassArrays.clear();
  CollectPassArrays(FCubeFieldFilters);
}

// Collects the arrays that keep availability marks, filtered or not, because a value of an
// unfiltered field can also become unavailable through other fields' filters.
void TpvxUVFilter::CollectPassArrays(TpvxCubeFieldFilters* AList) {
  for (int32_t i = 0; i < AList->Count(); ++i) {
    TpvxCubeFieldFilter* f = AList->GetItem(i);
    if (f->NewFilterArray()->OnlyAvailableSupport()) FPassArrays.push_back(f->NewFilterArray());
    CollectPassArrays(f->CubeFieldFilters());
  }
}

void TpvxUVFilter::PassAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters) {
  // Same order as the tree walk: a filter's array before its nested ones.
  size_t n = FPassArrays.size();
  for (size_t i = 0; i < n;) {
    TpvxNewFilterArray* a = FPassArrays[i];
    if (a->AvailableComplete()) {
      // Complete arrays stay complete for the rest of the pass.
      FPassArrays[i] = FPassArrays[--n];
      // The last array has taken the place of the complete one, and i stays where it is so that
      // the moved array is looked at next. From A, B, C with A complete, the list becomes C, B and
      // C is handled at position 0.
      FPassArrays.pop_back();
      continue;
    }
    a->SetAvailablesFlags(ARecIndex, AFilteredByOtherFilters);
    ++i;
  }
}

bool TpvxUVFilter::TestRecByFilterWithAvailable(int32_t ARecIndex) {
  bool result = true;
  FInternalResultForRec = true;
  // Starts anew for each record; the field filters below add their failed tests to this counter.
  FInternalCountFilteredFieldsForRec = 0;
  // The filtered field filters were collected when the pass started.
  for (TpvxCubeFieldFilter* f : FPassFiltered) {
    f->TestRecByFilterWithAvailable(ARecIndex);
    if (FInternalCountFilteredFieldsForRec > 1) {
      result = FInternalResultForRec = false;
      break;
    }
  }
  // One rejection is enough to reject the record. The difference between one and two matters to
  // the marks: when a single array rejects the record, the record's value in that array may still
  // count as available.
  if (FInternalCountFilteredFieldsForRec > 0) result = FInternalResultForRec = false;
  return result;
}

void TpvxUVFilter::SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters) {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i)
    FCubeFieldFilters->GetItem(i)->SetAvailablesFlags(ARecIndex, AFilteredByOtherFilters);
}

void TpvxUVFilter::SaveToXML(TpvxXMLItem* AItem) {
  // Nothing is written when no value is left out; on loading, a filter missing from the document
  // gets LoadEveryValuePasses.
  if (!GetHasFilteredValues()) return;
  TpvxXMLItem* fi = AItem->Add("filter");
  fi->SetProp("name", FName);
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) {
    TpvxXMLItem* field = fi->Add("field");
    FCubeFieldFilters->GetItem(i)->SaveToXML(field);
    if (field->Count() == 0) delete field;
  }
}

void TpvxUVFilter::LoadFromXML(TpvxXMLItem* AItem) {
  // A field is written only where it leaves some value out.
  std::vector<bool> listed(static_cast<size_t>(FCubeFieldFilters->Count()), false);
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* c = AItem->GetItems(i);
    int32_t k = FCubeFieldFilters->FieldIndex(c->GetProp("name"), c->GetProp("type"));
    // An entry for a field that the cube does not have is passed over, and the other entries still
    // load.
    if (k < 0) continue;
    FCubeFieldFilters->GetItem(k)->LoadFromXML(c);
    listed[static_cast<size_t>(k)] = true;
  }
  for (size_t k = 0; k < listed.size(); ++k)
    if (!listed[k]) FCubeFieldFilters->GetItem(static_cast<int32_t>(k))->LoadEveryValuePasses();
}

void TpvxUVFilter::LoadEveryValuePasses() {
  for (int32_t i = 0; i < FCubeFieldFilters->Count(); ++i) FCubeFieldFilters->GetItem(i)->LoadEveryValuePasses();
}

// ------------------------------------------------------------ filter list

TpvxFilters::TpvxFilters(TpvxFilterManager* AFilterManager) : FFilterManager(AFilterManager) { SetAutoFree(true); }

TpvxFilters::~TpvxFilters() {
  Clear();
  FFilterManager = nullptr;
}

// ========================================================= filter manager

namespace {
// The cube component as the record filter reads it.
class TpvxCubeFilterAccess : public IpvxFilterCube {
public:
  explicit TpvxCubeFilterAccess(TpvxCube* ACube) : FCube(ACube) {}
  bool FilterCubeActive() const override { return FCube->Active(); }
  TpvxSourceHolder* FilterCubeSourceHolder() const override { return FCube->SourceHolder(); }
  TpvxMasterFields* FilterCubeFields() const override { return FCube->Fields(); }

private:
  TpvxCube* FCube;
};

// Gives the manager one way to read its source. A component that implements the interface is used
// as it is; a cube gets an adapter, which AOwned owns, so the returned pointer is good only until
// AOwned is reset. A null component, or one of another kind, gives nullptr.
IpvxFilterCube* FilterAccessOf(TpvxComponent* AComponent, std::unique_ptr<IpvxFilterCube>& AOwned) {
  AOwned.reset();
  if (auto* a = dynamic_cast<IpvxFilterCube*>(AComponent)) return a;
  if (auto* c = dynamic_cast<TpvxCube*>(AComponent)) {
    AOwned = std::make_unique<TpvxCubeFilterAccess>(c);
    return AOwned.get();
  }
  return nullptr;
}
}  // namespace

TpvxFilterManager::TpvxFilterManager(TComponent* AOwner) : TpvxComponent(AOwner) {
  FFilters = new TpvxFilters(this);
  // Added first so that it stands at position 0. CalcRecRejected counts the other filters from 1,
  // and DeleteFilter refuses to remove position 0.
  FFilters->Add(new TpvxUVFilter(this, "#UVFilter", "Unique values filter"));
}

TpvxFilterManager::~TpvxFilterManager() {
  // Makes the SetCube call below skip the change bracket and the listeners. Closing a bracket
  // there would run a pass over filters that are already deleted.
  FDestroying = true;
  delete FFilters;
  FFilters = nullptr;
  FreeArrays();
  FRecCount = FGoodRecCount = FFilterRecCount = FFieldCount = 0;
  SetCube(nullptr);
}

// Swapping with an empty list gives the memory back, where clearing could keep it. The arrays are
// also released when no record is rejected, so empty lists do not mean that nothing passes; the
// record counts tell the two apart.
void TpvxFilterManager::FreeArrays() {
  FFilterArray.Release();
  TpvxRecordNumbers().swap(FGoodIndexes);
  TpvxRecordNumbers().swap(FAbsIndexes);
}

void TpvxFilterManager::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxComponent::Notification(AComponent, Operation);
  // The cube is going away: SetCube asked for this notice, and the pointer is dropped here before
  // it can dangle.
  if (Operation == opRemove && AComponent != nullptr && AComponent == FCube) SetCube(nullptr);
}

TpvxMasterFields* TpvxFilterManager::CubeFields() const {
  return FCubeAccess ? FCubeAccess->FilterCubeFields() : nullptr;
}

void TpvxFilterManager::SetCube(TpvxComponent* Value) {
  if (Value == FCube) return;
  // A manager owned by a slice takes only a cube that the slice regards as equal. For another one
  // it stops listening to its present cube and leaves everything else as it is.
  if (auto* slice = dynamic_cast<TpvxAbstractSlice*>(Owner())) {
    if (!slice->CubeIsEqual(Value)) {
      if (FCube) FCube->ListnersManager()->RemoveListner(this);
      return;
    }
  }
  // The bracket is open from before the cube pointer changes until the end. In between, the record
  // arrays still describe the old cube; StopChange sees chf_SetCube and then closes and reopens
  // the filters on the new one.
  if (!FDestroying) StartChange();
  if (FCube) {
    FCube->ListnersManager()->RemoveListner(this);
    FCube->RemoveFreeNotification(this);
  }
  FCube = Value;
  FCubeAccess = FilterAccessOf(Value, FOwnedAccess);
  if (!FDestroying) {
    // Slices bound to a different cube let go of this manager, since its record numbers would not
    // fit their cube.
    ListnersManager()->Listners_Proc([this](TComponent* AListner) {
      if (auto* s = dynamic_cast<TpvxAbstractSlice*>(AListner))
        if (!s->CubeIsEqual(FCube)) s->ClearFilterManager();
    });
  }
  if (FCube) {
    FCube->FreeNotification(this);
    FCube->ListnersManager()->AddListner(this);
  }
  if (!FDestroying) StopChange({chf_SetCube}, -1);
}

bool TpvxFilterManager::ExecuteAction(TBasicAction* Action) {
  auto* action = dynamic_cast<TpvxAction*>(Action);
  if (!action) return false;
  auto* owner = dynamic_cast<TpvxComponent*>(action->Owner());
  // An action counts as a cube's when its owner is the present cube or any component of a cube
  // kind. Other actions are left alone, but the answer is still true.
  if (owner && (owner == FCube || dynamic_cast<IpvxFilterCube*>(owner) || dynamic_cast<TpvxCube*>(owner)))
    CubeChanged(owner, action->ChangeAlert(), action);
  return true;
}

void TpvxFilterManager::CubeChanged(TpvxComponent* /*Sender*/, TpvxChangeAlert* AChangeAlert, TpvxAction* Action) {
  // A changed set of splits comes as a splits alert of the field-list type
  // and rebuilds the filter below like any field-list change.
  auto* splits = dynamic_cast<TpvxCubeSplitsChangeAlert*>(AChangeAlert);
  if (splits && splits->CubeChangeType() == ccht_OneSplit) {
    auto* master = dynamic_cast<TpvxCommonField*>(splits->MasterField());
    bool filterGone = false;
    if (splits->ChangesInCube().Contains(chc_AddedOneSplit)) {
      FieldSplitAdded(master, splits->SplitFieldIndex());
    } else if (splits->ChangesInCube().Contains(chc_DeletedOneSplit)) {
      // The total before the removal; if it is lower afterwards, the split took an active filter
      // with it and the records must be tested again. An added split leaves the total as it is, so
      // the action is just passed on without a pass.
      const int32_t filtered = GetUVFilter()->CountFilteredFields();
      FieldSplitDeleted(master, splits->SplitFieldIndex());
      filterGone = GetUVFilter()->CountFilteredFields() < filtered;
    }
    ListnersManager()->SendAction(Action);
    // The records a removed split's filter rejected pass again; the
    // listeners know the split is gone before they hear of it.
    if (filterGone) {
      StartChange();
      StopChange({chf_ActivedFilterChanged}, -1);
    }
    return;
  }
  auto* alert = dynamic_cast<TpvxCubeChangeAlert*>(AChangeAlert);
  if (!alert) return;
  switch (alert->CubeChangeType()) {
    case ccht_All:
    case ccht_ChangesInData:
      StartChange();
      // Closing frees the whole field filter tree and opening builds a new one, so selections made
      // before the alert do not survive it. Without a cube the manager stays closed with no
      // records.
      Close();
      if (FCube) Open();
      StopChange({chf_Changed}, -1);
      break;
    case ccht_FieldList:
      StartChange();
      // One kind of change is handled per alert, in this order of preference. The cube's action is
      // not passed on here; the listeners hear through the alert that StopChange sends.
      if (alert->ChangesInCube().Contains(chc_AddedFields))
        FieldsAdded();
      else if (alert->ChangesInCube().Contains(chc_DeletedField))
        FieldDeleted(alert->FieldIndex());
      else if (alert->ChangesInCube().Contains(chc_ChangedSplits))
        FieldSplitChanged(alert->FieldIndex());
      StopChange({chf_Changed}, -1);
      break;
    default: ListnersManager()->SendAction(Action); break;
  }
}

TStrings* TpvxFilterManager::GetCommonScript() { return FCube ? FCube->GetCommonScript() : nullptr; }

uint32_t TpvxFilterManager::GetCommonScriptChangedTick() { return FCube ? FCube->GetCommonScriptChangedTick() : 0; }

// ---------------------------------------------------------------- filters

int32_t TpvxFilterManager::GetFilterIndexByName(const std::string& AName) const {
  for (int32_t i = 0; i < FFilters->Count(); ++i)
    if (pvStrCompare(FFilters->GetItem(i)->Name(), AName) == 0) return i;
  return -1;
}

TpvxFilter* TpvxFilterManager::GetFilterByName(const std::string& AName) const {
  int32_t i = GetFilterIndexByName(AName);
  return i >= 0 ? FFilters->GetItem(i) : nullptr;
}

int32_t TpvxFilterManager::CreateEventFilter(const std::string& AName, const std::string& ACaption) {
  // A taken name gives -1 and changes nothing; otherwise the new filter's position is returned.
  if (GetFilterByName(AName)) return -1;
  StartChange();
  int32_t i = FFilters->Add(new TpvxEventFilter(this, AName, ACaption));
  StopChange({chf_ActivedFilterChanged}, -1);
  return i;
}

int32_t TpvxFilterManager::CreateScriptFilter(const std::string& AName, const std::string& ACaption,
                                              const std::string& /*AScript*/) {
  if (GetFilterByName(AName)) return -1;
  StartChange();
  int32_t i = FFilters->Add(new TpvxScriptFilter(this, AName, ACaption));
  StopChange({chf_ActivedFilterChanged}, -1);
  return i;
}

int32_t TpvxFilterManager::CreateExpressionFilter(const std::string& AName, const std::string& ACaption,
                                                  const std::string& /*AExpression*/) {
  if (GetFilterByName(AName)) return -1;
  StartChange();
  int32_t i = FFilters->Add(new TpvxExpFilter(this, AName, ACaption));
  StopChange({chf_ActivedFilterChanged}, -1);
  return i;
}

void TpvxFilterManager::DeleteFilter(const std::string& AName) {
  int32_t i = GetFilterIndexByName(AName);
  // Position 0 is the unique values filter, which lives as long as the
  // manager.
  if (i <= 0) return;
  // Read before the filter is deleted, because it decides the cost: StopChange runs no record pass
  // when only an inactive filter changed.
  bool wasActive = FFilters->GetItem(i)->Active();
  StartChange();
  FFilters->Delete(i);
  StopChange({wasActive ? chf_ActivedFilterChanged : chf_NonActivedFilterChanged}, -1);
}

void TpvxFilterManager::ResetAllFilters() {
  StartChange();
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->ResetFilter();
  // If this is the only change gathered in the bracket, StopChange sets the result to all records
  // passing without reading any.
  StopChange({chf_ResetAllFilters}, -1);
}

// ------------------------------------------------------------ record pass

bool TpvxFilterManager::CalcRecRejected(int32_t r, TpvxUVFilter* AUV, bool AUVActive) {
  int32_t n = FFilters->Count();
  // Without availability marks the first active filter that rejects the record settles it, and the
  // rest are not asked.
  if (!FOnlyAvailableSupport) {
    for (int32_t i = 0; i < n; ++i) {
      TpvxFilter* f = FFilters->GetItem(i);
      if (f->Active() && f->CalcFilterOnRec(r)) return true;
    }
    return false;
  }
  // The field filters run first because the marks depend on the rejection count they leave. They
  // run even if another filter rejects the record, and that second verdict is kept apart as
  // byOthers, since it makes the record useless for marking any value.
  bool fieldVerdict = AUVActive && AUV->CalcFilterOnRecWithAvailable(r);
  bool byOthers = false;
  for (int32_t i = 1; i < n; ++i) {
    TpvxFilter* f = FFilters->GetItem(i);
    if (f->Active() && f->CalcFilterOnRec(r)) {
      byOthers = true;
      break;
    }
  }
  AUV->PassAvailablesFlags(r, byOthers);
  return fieldVerdict || byOthers;
}

void TpvxFilterManager::CalcFilter() {
  ++FCalcCount;
  bool useFilter = false;
  for (int32_t i = 0; i < FFilters->Count() && !useFilter; ++i) useFilter = FFilters->GetItem(i)->StartCalcFilter();
  TpvxUVFilter* uv = GetUVFilter();
  uv->StartCalcOnlyAvailable(!useFilter);
  // Records beyond the store (a store that shrank without an alert) are
  // not read.
  FSourceHolder = FOpened && FCubeAccess ? FCubeAccess->FilterCubeSourceHolder() : nullptr;
  TpvxSourceHolder* sh = FSourceHolder;
  if (sh && sh->RecordsCount() < FRecCount) useFilter = false;
  // Verdicts of the previous pass are given back before new ones are made. They are kept between
  // passes only for marks that are made when first read.
  std::vector<uint8_t>().swap(FRecVerdicts);
  const int workers = ComputeWorkers();
  // The table pass is tried first and answers false for cases it does not cover, such as another
  // active filter that may reject records. The record-by-record loop below then does the work.
  if (useFilter && CalcFilterByTables(uv, FRecVerdicts, workers)) {
    TakeRejected(FRecVerdicts, workers);
    // Kept only for marks still to make.
    if (!FOnlyAvailableSupport) std::vector<uint8_t>().swap(FRecVerdicts);
  } else {
    // A list of its own, because a table pass that gave up midway may have left FRecVerdicts
    // partly filled. It stays empty when there is nothing to filter, which TakeRejected reads as
    // every record passing.
    std::vector<uint8_t> rejected;
    if (useFilter) {
      rejected.assign(static_cast<size_t>(FRecCount), 0);
      bool uvActive = uv->Active();
      // Runs on one thread in record order: the tests share per-record state in the unique values
      // filter, such as the rejection counter.
      for (int32_t r = 0; r < FRecCount; ++r) rejected[static_cast<size_t>(r)] = CalcRecRejected(r, uv, uvActive);
    }
    TakeRejected(rejected, workers);
  }
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->StopCalcFilter();
}

// Turns the verdicts into three results: a bit per record, set when rejected; the passing number
// of each record, or -1; and the record of each passing number. Verdicts 0, 2, 0, 0 give the bit
// byte 2, the numbers 0, -1, 1, 2 and the records 0, 2, 3. A nonzero verdict rejects whatever its
// value.
void TpvxFilterManager::TakeRejected(const std::vector<uint8_t>& ARejected, int AWorkers) {
  // On workers each block of records counts its rejected ones first, so
  // it knows its first passing record's number; a block's bits are whole
  // bytes of its own.
  static_assert(pvxComputeBlock % TpvxBitVector::UnitBits == 0);
  // (An empty list rejects nothing.)
  const int threads =
      ARejected.size() == static_cast<size_t>(FRecCount) ? pvxComputeThreadsFor(FRecCount, AWorkers) : 0;
  // Rounds up, so a last partial block is counted too; the sum is made in 64 bits because it could
  // pass the 32-bit range for a very large record count.
  const int32_t blocks =
      static_cast<int32_t>((static_cast<int64_t>(FRecCount) + pvxComputeBlock - 1) / pvxComputeBlock);
  // One entry more than blocks: block k stores its passing count at k + 1, so no two tasks write
  // the same entry. The running sum then gives each block the passing records before it. Counts 5,
  // 0, 7 are stored as 0, 5, 0, 7 and become 0, 5, 5, 12, whose last entry is the total.
  std::vector<int32_t> goodBefore(static_cast<size_t>(threads > 0 ? blocks : 0) + 1, 0);
  auto range = [&](int32_t ABlock, size_t& AFrom, size_t& ATo) {
    AFrom = static_cast<size_t>(ABlock) * pvxComputeBlock;
    ATo = std::min(static_cast<size_t>(FRecCount), AFrom + pvxComputeBlock);
  };
  FFilterRecCount = 0;
  if (threads > 0) {
    pvxRunTasks(blocks, threads, [&](int32_t k, int) {
      size_t from, to;
      range(k, from, to);
      int32_t good = 0;
      for (size_t r = from; r < to; ++r) good += ARejected[r] == 0;
      goodBefore[static_cast<size_t>(k) + 1] = good;
    });
    for (int32_t k = 0; k < blocks; ++k) goodBefore[static_cast<size_t>(k) + 1] += goodBefore[static_cast<size_t>(k)];
    FFilterRecCount = FRecCount - goodBefore.back();
  } else {
    for (uint8_t b : ARejected) FFilterRecCount += b != 0;
  }
  FGoodRecCount = FRecCount - FFilterRecCount;
  // With nothing rejected the arrays are released instead of filled with the identity, so readers
  // must check the counts before using them.
  if (FFilterRecCount == 0) {
    FreeArrays();
    return;
  }
  const size_t n = static_cast<size_t>(FRecCount);
  FFilterArray.Assign(pvxBitBytes(n), 0);
  // Every entry is written below, on the workers; a rejected record
  // writes its number to a place past the passing ones, its block's own
  // (blocks run side by side; see pvxSpareSpacing), so the loop does not
  // branch on the verdict, and its bits go a byte at a time (a block
  // starts on a whole byte).
  FGoodIndexes.resize(n);
  const size_t sinks = static_cast<size_t>(threads > 0 ? blocks : 1) * pvxSpareSpacing;
  FAbsIndexes.reserve(static_cast<size_t>(FGoodRecCount) + sinks);
  FAbsIndexes.resize(static_cast<size_t>(FGoodRecCount) + sinks);
  auto write = [&](size_t AFrom, size_t ATo, int32_t AGood, int32_t ASink) {
    const int32_t sink = FGoodRecCount + ASink * pvxSpareSpacing;
    const uint8_t* rejected = ARejected.data();
    int32_t* goodIndexes = FGoodIndexes.data();
    int32_t* absIndexes = FAbsIndexes.data();
    uint8_t* bits = FFilterArray.Data();
    int32_t good = AGood;
    uint32_t byte = 0;
    for (size_t r = AFrom; r < ATo; ++r) {
      const int32_t out = -static_cast<int32_t>(rejected[r] != 0);  // -1 rejected, else 0
      // With out at -1 all bits are set and the result is -1; with out at 0 the passing number is
      // stored unchanged.
      goodIndexes[r] = good | out;
      // The masks choose the position: good for a passing record, the block's spare place for a
      // rejected one. The store happens either way, so the list must be long enough for the spare
      // places as well.
      absIndexes[(good & ~out) | (sink & out)] = static_cast<int32_t>(r);
      // Adds 1 for a passing record and 0 for a rejected one.
      good += 1 + out;
      byte |= static_cast<uint32_t>(out & 1) << (r % 8);
      // A byte is stored after its eighth record or at the end of the range, so a short last byte
      // is not lost. With 10 records the bytes are stored at r = 7 and r = 9.
      if (r % 8 == 7 || r + 1 == ATo) {
        bits[r / 8] = static_cast<uint8_t>(byte);
        byte = 0;
      }
    }
  };
  if (threads > 0) {
    pvxRunTasks(blocks, threads, [&](int32_t k, int) {
      size_t from, to;
      range(k, from, to);
      write(from, to, goodBefore[static_cast<size_t>(k)], k);
    });
  } else {
    write(0, n, 0, 0);
  }
  // Cuts off the spare places, leaving exactly the passing records in rising order.
  FAbsIndexes.resize(static_cast<size_t>(FGoodRecCount));
  if (FGoodRecCount == 0) TpvxRecordNumbers().swap(FAbsIndexes);
}

// ------------------------------------------------------ change brackets

void TpvxFilterManager::StopChange(const TpvxChangesInFilters& AChanges, int32_t /*AIndex*/) {
  if (FChangeSemaphore > 0) return;
  // Changes gather over nested brackets, and only the close of the outermost one goes on, so a
  // series of edits costs one pass and one alert.
  FChanges += AChanges;
  if (!LeaveChangeBracket()) return;
  // An edit that changed nothing, or one that was rolled back, ends here without a pass or an
  // alert.
  if (FChanges.Empty()) return;
  if (FChanges.Contains(chf_SetCube)) {
    Close();
    if (FCube) Open();
    // A new cube always needs a full pass; the added flag also keeps the set from matching the
    // reset-only case below.
    FChanges += chf_Changed;
  }
  if (FChanges == TpvxChangesInFilters{chf_ResetAllFilters}) {
    FFilterRecCount = 0;
    FGoodRecCount = FRecCount;
    FreeArrays();
  } else if (!(FChanges - TpvxChangesInFilters{chf_NonActivedFilterChanged}).Empty()) {
    // Reached when something other than an inactive filter changed. A change to inactive filters
    // alone is announced without testing any record.
    CalcFilter();
  }
  // Cleared before delivery so that a listener's own edit starts afresh.
  TpvxChangesInFilters changes = FChanges;
  FChanges = TpvxChangesInFilters();
  DoChange(new TpvxFiltersChangeAlert(FiltersChangeTypeOfChanges(changes), changes));
  NotifyStopChange();
}

void TpvxFilterManager::BeginUpdate() {
  if (!FCube) return;
  // Edits do not nest. The check comes before StartChange, so raising here leaves no bracket open.
  if (FUpdating) RaisePvError(expvTransactionAlreadyStarted);
  // This bracket stays open until EndUpdate or Rollback, which holds back the passes of all edits
  // made in between.
  StartChange();
  FUpdating = true;
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->BeginUpdate();
}

void TpvxFilterManager::EndUpdate() {
  if (!FCube || !FUpdating) return;
  for (int32_t i = 0; i < FFilters->Count(); ++i) {
    if (!FFilters->GetItem(i)->EndUpdate()) {
      // One refusal undoes the edit in all filters, including those that have already ended
      // theirs. Rollback does nothing unless FUpdating is still set, which is why the flag is
      // cleared only after the loop.
      Rollback();
      return;
    }
  }
  FUpdating = false;
  // Adds no change of its own: what the edits gathered in FChanges decides whether a pass runs.
  StopChange({}, -1);
}

void TpvxFilterManager::Rollback() {
  if (!FCube || !FUpdating) return;
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->Rollback();
  FUpdating = false;
  // Drops the changes that the undone edits reported, so that StopChange has no pass to run for
  // them. Other kinds gathered in the bracket, such as chf_SetCube, stay and are still carried
  // out.
  FChanges -= TpvxChangesInFilters{chf_Changed, chf_ActivedFilterChanged, chf_NonActivedFilterChanged};
  StopChange({}, -1);
}

void TpvxFilterManager::SetOnlyAvailableSupport(bool Value) {
  if (Value == FOnlyAvailableSupport) return;
  FOnlyAvailableSupport = Value;
  // The arrays must know about the support before the pass, because only those with it are
  // collected for marking.
  GetUVFilter()->SetOnlyAvailableSupport(Value);
  // Switching on needs a pass to bring the marks about. Switching off does not, as the record
  // verdicts do not depend on them.
  if (Value) CalcFilter();
}

// --------------------------------------------------------- open and close

void TpvxFilterManager::Open() {
  if (FOpened || !FCube || !FCubeAccess || !FCubeAccess->FilterCubeActive()) return;
  FSourceHolder = FCubeAccess->FilterCubeSourceHolder();
  TpvxSourceHolder* sh = FSourceHolder;
  TpvxMasterFields* fields = CubeFields();
  FFilterArray.Release();
  FRecCount = sh ? sh->RecordsCount() : 0;
  // Must be set before the filters open, since the unique values filter limits its field filters
  // by this count.
  FFieldCount = fields ? fields->Count() : 0;
  TpvxRecordNumbers().swap(FGoodIndexes);
  TpvxRecordNumbers().swap(FAbsIndexes);
  // All records pass until a pass has run; opening runs none itself, and the callers do it by
  // closing their change bracket.
  FGoodRecCount = FRecCount;
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->Open();
  FOpened = true;
}

void TpvxFilterManager::Close() {
  if (!FOpened) return;
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->Close();
  FreeArrays();
  std::vector<uint8_t>().swap(FRecVerdicts);
  FRecCount = FFieldCount = FGoodRecCount = 0;
  FSourceHolder = nullptr;
  FOpened = false;
}

void TpvxFilterManager::FieldsAdded() {
  if (!FOpened) return;
  TpvxMasterFields* fields = CubeFields();
  // Updated before the unique values filter is told, which adds filters up to this count.
  FFieldCount = fields ? fields->Count() : 0;
  GetUVFilter()->FieldsAdded();
}

void TpvxFilterManager::FieldDeleted(int32_t AFieldIndex) {
  if (!FOpened) return;
  --FFieldCount;
  GetUVFilter()->FieldDeleted(AFieldIndex);
}

void TpvxFilterManager::FieldSplitChanged(int32_t AFieldIndex) { GetUVFilter()->FieldSplitChanged(AFieldIndex); }

void TpvxFilterManager::FieldSplitAdded(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  GetUVFilter()->FieldSplitAdded(ACubeField, ASplitFieldIndex);
}

void TpvxFilterManager::FieldSplitDeleted(TpvxCommonField* ACubeField, int32_t ASplitFieldIndex) {
  GetUVFilter()->FieldSplitDeleted(ACubeField, ASplitFieldIndex);
}

// -------------------------------------------------------------- documents

void TpvxFilterManager::SaveToXMLItem(TpvxXMLItem* AItem) {
  AItem->SetName("filters");
  // LoadFromXMLItem accepts this version and no other, so the two numbers must change together.
  AItem->SetIntProp("version", 2);
  AItem->SetProp("timestamp", DateTimeToStr(Now()));
  for (int32_t i = 0; i < FFilters->Count(); ++i) FFilters->GetItem(i)->SaveToXML(AItem);
}

bool TpvxFilterManager::LoadFromXMLItem(TpvxXMLItem* AItem) {
  if (!AItem || AItem->Name() != "filters") return false;
  int32_t version = 0;
  try {
    version = AItem->GetIntProp("version");
  } catch (const Exception&) {
    // A version that cannot be read as a number is treated like a wrong one.
    return false;
  }
  if (version != 2) return false;
  // Done only after the checks above, so a document that is refused leaves the present filters
  // untouched.
  ResetAllFilters();
  // A filter that filters nothing is not written.
  std::vector<TpvxFilter*> unlisted;
  // Starts with all filters and loses each one the document names; those left over are set to let
  // every value pass. An entry with an unknown filter name is ignored.
  for (int32_t i = 0; i < FFilters->Count(); ++i) unlisted.push_back(FFilters->GetItem(i));
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* c = AItem->GetItems(i);
    if (TpvxFilter* f = GetFilterByName(c->GetProp("name"))) {
      f->LoadFromXML(c);
      unlisted.erase(std::remove(unlisted.begin(), unlisted.end(), f), unlisted.end());
    }
  }
  for (TpvxFilter* f : unlisted) f->LoadEveryValuePasses();
  return true;
}

void TpvxFilterManager::SaveToXML(TpvxXMLDocument* ADoc) { SaveToXMLItem(ADoc->Root()); }

bool TpvxFilterManager::LoadFromXML(TpvxXMLDocument* ADoc) { return LoadFromXMLItem(ADoc->Root()); }

void TpvxFilterManager::SaveToStream(TStream* AStream) {
  TpvxXMLDocument doc;
  doc.SetAutoIndent(true);
  SaveToXML(&doc);
  doc.SaveToStream(AStream);
}

bool TpvxFilterManager::LoadFromStream(TStream* AStream) {
  char head[2] = {0, 0};
  int64_t got = AStream->Read(head, 2);
  // The stream must begin with the opening of an XML declaration; a shorter stream, or one with
  // anything before it, is refused without raising an error or touching the filters.
  if (got != 2 || head[0] != '<' || head[1] != '?') return false;
  // Steps back over the two bytes just read so that the parser gets the document from its start.
  AStream->Seek(-2, soCurrent);
  TpvxXMLDocument doc;
  doc.LoadFromStream(AStream);
  return LoadFromXML(&doc);
}

void TpvxFilterManager::SaveToFile(const std::string& AFileName) {
  // The whole document is built first, so a failure leaves no partial file.
  TMemoryStream ms;
  SaveToStream(&ms);
  // Creating the file empties an existing one, so it is opened only once the document has been
  // written to memory.
  TFileStream fs(AFileName, fmCreate);
  ms.SetPosition(0);
  fs.CopyFrom(&ms, 0);
}

bool TpvxFilterManager::LoadFromFile(const std::string& AFileName) {
  TFileStream fs(AFileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&fs);
}
