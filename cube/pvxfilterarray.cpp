/*
 * Keeps, for one cube field, which of its unique values pass the filter and which are still
 * available under the other filters. In set mode a set bit in FFilters excludes a value and
 * FFilterCount counts the excluded ones; in single mode only the value at FUVSingleIndex passes.
 * Changing methods open a change on the filter manager and close it with Notify or StopChange.
 * During a pass over the records, StartCalcOnlyAvailable comes first, then TestRecByFilter judges
 * a record before SetAvailablesFlags uses that judgement. The derived arrays supply the values,
 * from a dictionary or from a path.
 */
#include "cube/pvxfilterarray.h"

#include <cstdint>
#include <string>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxrange.h"
#include "foundation/pvxxml.h"
#include "rtl/sysutils.h"

namespace {

// An index outside the bits has none to change.
void PutBit(TpvxBitVector& ABits, int32_t AIndex, bool AValue) {
  if (AIndex >= 0 && static_cast<size_t>(AIndex) < ABits.BitCount()) ABits.Put(static_cast<size_t>(AIndex), AValue);
}

}  // namespace

// ------------------------------------------------------------------ base

TpvxNewFilterArray::TpvxNewFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter)
    : FCubeFieldFilter(ACubeFieldFilter), FField(ACubeFieldFilter ? ACubeFieldFilter->Field() : nullptr) {}

TpvxNewFilterArray::~TpvxNewFilterArray() { Clear(); }

// Called by the derived constructors once FDictionary or FPath is set, because the number of
// values comes from them and a virtual call in the base constructor would not reach the derived
// class. Flags start at 255, so each value counts as available until a pass computes otherwise.
void TpvxNewFilterArray::AfterCreate() {
  TpvxUVFilter* uv = UVFilter();
  FFilterManager = uv ? uv->FilterManager() : nullptr;
  TpvxFilterManager* fm = FFilterManager;
  FOnlyAvailableSupport = fm && fm->OnlyAvailableSupport();
  if (FOnlyAvailableSupport) FAvailableFlags.Assign(static_cast<size_t>(ByteCount()), 255);
  FUVFilterType = uvft_Set;
  FUVSingleIndex = 0;
}

TpvxUVFilter* TpvxNewFilterArray::UVFilter() const { return FCubeFieldFilter ? FCubeFieldFilter->UVFilter() : nullptr; }

// Returns -1 without a source holder, for a record out of range and for an empty slot. Top-level
// fields have their own slot in the record; the index of other fields is worked out by the holder.
// The last answer is remembered, hence the const_cast.
int32_t TpvxNewFilterArray::ReadRecValueIndex(int32_t ARecIndex) const {
  TpvxSourceHolder* sh = FFilterManager ? FFilterManager->SourceHolder() : nullptr;
  if (!sh || ARecIndex < 0 || ARecIndex >= sh->RecordsCount()) return -1;
  int32_t r;
  if (FField->Level() == 0) {
    PpvxCommonUV uv = sh->GetSourceRec(ARecIndex)[FField->Index()];
    r = uv ? uv->Index : -1;
  } else {
    r = sh->GetUniqueValueIndex(ARecIndex, FField);
  }
  auto* self = const_cast<TpvxNewFilterArray*>(this);
  self->FLastRec = ARecIndex;
  self->FLastValueIndex = r;
  return r;
}

// True when a pass has nothing more to mark here: availability is not tracked, or as many values
// are marked as the field had when the pass began.
bool TpvxNewFilterArray::AvailableComplete() const {
  return !FOnlyAvailableSupport || (FCubeFieldFilter && FCubeFieldFilter->UVAvailableCount() >= FPassValueCount);
}

// A value the field does not hold is reported as not passing.
bool TpvxNewFilterArray::GetFilterByValue(const Variant& AUVVarValue) {
  int32_t i = GetUVIndex(AUVVarValue);
  if (i < 0 || i >= UniqueValuesCount()) return false;
  return GetFilter(i);
}

// Besides returning the result, this leaves it in FInternalSelfResult, which SetAvailablesFlags
// reads for the same record.
bool TpvxNewFilterArray::TestRecByFilter(int32_t ARecIndex) {
  // With nothing excluded the record need not be read at all.
  if (FFilters.Empty() && FUVFilterType == uvft_Set) {
    FInternalSelfResult = true;
    return true;
  }
  int32_t v;
  TpvxSourceHolder* sh = FFilterManager ? FFilterManager->SourceHolder() : nullptr;
  if (sh && FField->Level() == 0 && ARecIndex >= 0 && ARecIndex < sh->RecordsCount()) {
    // The common case read in place: a top-level field's slot.
    PpvxCommonUV uv = sh->GetSourceRec(ARecIndex)[FField->Index()];
    v = uv ? uv->Index : -1;
    // Keeps the same memory of the last record as ReadRecValueIndex, so both ways of reading must
    // set both members.
    FLastRec = ARecIndex;
    FLastValueIndex = v;
  } else {
    v = RecValueIndex(ARecIndex);
  }
  FInternalSelfResult = GetFilter(v);
  return FInternalSelfResult;
}

bool TpvxNewFilterArray::GetAvailable(int32_t AUVIndex) const {
  EnsureAvailable();
  // No flags means that availability is not tracked, and then nothing is ruled out. With flags, an
  // index beyond them is not available.
  if (FAvailableFlags.Empty()) return true;
  if (AUVIndex < 0 || static_cast<size_t>(AUVIndex) >= FAvailableFlags.BitCount()) return false;
  return FAvailableFlags.Test(static_cast<size_t>(AUVIndex));
}

// ------------------------------------------------------------- changing

void TpvxNewFilterArray::Notify() {
  // Closes the change that the calling method opened with StartChange, so the two must stay
  // paired. The flag tells the manager whether the filter that changed is in force.
  TpvxFilterManager* fm = FilterManager();
  if (!fm) return;
  TpvxUVFilter* uv = UVFilter();
  if (uv && uv->Active())
    fm->StopChange({chf_ActivedFilterChanged}, -1);
  else
    fm->StopChange({chf_NonActivedFilterChanged}, -1);
}

// Keeps the number of filtered fields in step, which only moves when the count leaves or reaches
// zero: 0 to 3 adds one, 3 to 5 changes nothing, 5 to 0 takes one off. Writing FFilterCount
// directly would break that number.
void TpvxNewFilterArray::SetFilterCount(int32_t Value) {
  if (Value == FFilterCount) return;
  if (FCubeFieldFilter) {
    if (FFilterCount == 0 && Value != 0)
      FCubeFieldFilter->SetCountFilteredFields(FCubeFieldFilter->CountFilteredFields() + 1);
    else if (FFilterCount != 0 && Value == 0)
      FCubeFieldFilter->SetCountFilteredFields(FCubeFieldFilter->CountFilteredFields() - 1);
  }
  FFilterCount = Value;
}

void TpvxNewFilterArray::SetFilter(int32_t AUVIndex, bool Value) {
  // An index outside the field's values has no bit to change.
  if (FUVFilterType == uvft_Set && (AUVIndex < 0 || AUVIndex >= UniqueValuesCount())) return;
  // The bits are created only when a value is first excluded; all zero, they still let everything
  // pass.
  if (FUVFilterType == uvft_Set && FFilters.Empty() && !Value) FFilters.Assign(static_cast<size_t>(ByteCount()), 0);
  // Leaving early when nothing changes also protects FFilterCount, which is adjusted by one below
  // and would drift on a repeated call.
  if (GetFilter(AUVIndex) == Value) return;
  // In single mode the chosen value cannot be switched off, only replaced by choosing another.
  if (FUVFilterType == uvft_Single && (AUVIndex == FUVSingleIndex || !Value)) return;
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  if (FUVFilterType == uvft_Single) {
    FUVSingleIndex = AUVIndex;
  } else if (!Value) {
    PutBit(FFilters, AUVIndex, true);
    SetFilterCount(FFilterCount + 1);
  } else {
    PutBit(FFilters, AUVIndex, false);
    SetFilterCount(FFilterCount - 1);
    // Dropping the bits with the last exclusion brings back the shortcut in TestRecByFilter.
    if (FFilterCount == 0) FFilters.Clear();
  }
  Notify();
}

void TpvxNewFilterArray::SetFilterByValue(const Variant& AUVVarValue, bool Value) {
  int32_t i = GetUVIndex(AUVVarValue);
  if (i >= 0 && i < UniqueValuesCount()) SetFilter(i, Value);
}

void TpvxNewFilterArray::SetAllFilter() {
  // A single-value filter has exactly one passing value, so passing all, passing none, inverting
  // and range selection do nothing in that mode.
  if (FUVFilterType == uvft_Single) return;
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  FFilters.Release();
  SetFilterCount(0);
  Notify();
}

void TpvxNewFilterArray::ResetFilter() { SetAllFilter(); }

void TpvxNewFilterArray::SetNoneFilter() {
  if (FUVFilterType == uvft_Single) return;
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  int32_t n = UniqueValuesCount();
  // The bytes may hold more bits than there are values, but only real values are counted: 10
  // values take 2 bytes, all 16 bits are set and the count is 10.
  FFilters.Assign(static_cast<size_t>(n / 8 + 1), 255);
  SetFilterCount(n);
  Notify();
}

void TpvxNewFilterArray::InverseFilter() {
  if (FUVFilterType == uvft_Single) return;
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  int32_t n = UniqueValuesCount();
  // When everything is excluded the inverse excludes nothing, which is stored as no bits at all.
  if (FFilterCount == n) {
    FFilters.Clear();
    SetFilterCount(0);
  } else {
    if (!FFilters.Empty()) {
      // Values added since the bits were sized get zeros, meaning they pass, and so are excluded
      // by the flip like the other passing ones.
      FFilters.Resize(static_cast<size_t>(n / 8 + 1), 0);
      FFilters.Flip();
    } else {
      FFilters.Assign(static_cast<size_t>(n / 8 + 1), 255);
    }
    // Excluded and passing values swap roles: with 10 values and 3 excluded, 7 are excluded
    // afterwards.
    SetFilterCount(n - FFilterCount);
  }
  Notify();
}

void TpvxNewFilterArray::SetRangeFilter(const TpvxRanges& ARange) {
  if (FUVFilterType == uvft_Single) return;
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  int32_t n = UniqueValuesCount();
  // Each SetFilter call opens and closes its own change inside the one opened above, and values
  // that already have the right state cost no change.
  for (int32_t i = 0; i < n; ++i) SetFilter(i, ARange.Match(GetUValue(i)));
  Notify();
}

void TpvxNewFilterArray::SetUVFilterType(TpvxUVFilterType Value) {
  if (Value == FUVFilterType || Value == uvft_None) return;
  TpvxFilterManager* fm = FilterManager();
  if (Value == uvft_Single) {
    int32_t n = UniqueValuesCount();
    if (fm) fm->StartChange();
    // The first value that passes becomes the chosen one. The search has to come before the bits
    // are cleared and the type is switched, since GetFilter answers from them.
    if (FFilterCount != 0) {
      for (int32_t i = 0; i < n; ++i)
        if (GetFilter(i)) {
          FUVSingleIndex = i;
          break;
        }
    } else {
      FUVSingleIndex = 0;
    }
    FFilters.Clear();
    // A count of 1 makes the field count as filtered for as long as the single mode lasts.
    SetFilterCount(1);
    FUVFilterType = uvft_Single;
  } else {
    if (fm) fm->StartChange();
    // Going back to a set keeps no restriction: single mode was entered with the bits cleared, so
    // every value passes, and the count of 0 takes the field off the filtered ones.
    FUVFilterType = uvft_Set;
    SetFilterCount(0);
    SetFilter(FUVSingleIndex, true);
    FUVSingleIndex = -1;
  }
  if (fm) fm->StopChange({chf_UVFilterTypeChanged}, -1);
}

void TpvxNewFilterArray::SetUVSingleIndex(int32_t Value) {
  if (FUVFilterType == uvft_Single) {
    SetFilter(Value, true);
    return;
  }
  // A set stays a set here: all values are excluded and then one is let pass, so 10 values end
  // with a count of 9. The outer change encloses both steps.
  TpvxFilterManager* fm = FilterManager();
  if (fm) fm->StartChange();
  SetNoneFilter();
  SetFilter(Value, true);
  if (fm) fm->StopChange({}, -1);
}

// --------------------------------------------------------- edit brackets

void TpvxNewFilterArray::BeginUpdate() {
  // Saves the state for Rollback. An empty save stands for a filter without excluded bits, which
  // RestoreSaved turns back into cleared bits.
  if (FUVFilterType == uvft_Set && FFilterCount > 0) {
    FSaveFilters = FFilters;
    FSaveFilters.Resize(static_cast<size_t>(ByteCount()), 0);
  } else {
    FSaveFilters.Clear();
  }
  FSaveFilterCount = FFilterCount;
  FSaveSingleIndex = FUVSingleIndex;
}

// Changes take effect as they are made, so accepting them means only dropping the saved copy.
bool TpvxNewFilterArray::EndUpdate() {
  ClearSave();
  return true;
}

// Needs a preceding BeginUpdate, because the saved state is empty otherwise and restoring it
// clears the bits. The count goes through SetFilterCount so that the number of filtered fields
// follows it back.
void TpvxNewFilterArray::RestoreSaved() {
  if (!FSaveFilters.Empty())
    FFilters = FSaveFilters;
  else
    FFilters.Clear();
  SetFilterCount(FSaveFilterCount);
  FUVSingleIndex = FSaveSingleIndex;
  ClearSave();
}

void TpvxNewFilterArray::Rollback() { RestoreSaved(); }

void TpvxNewFilterArray::ClearSave() {
  FSaveFilters.Release();
  FSaveFilterCount = 0;
  FSaveSingleIndex = 0;
}

void TpvxNewFilterArray::BeginUpdateField() {
  TpvxFilterManager* fm = FilterManager();
  if (!fm) return;
  // Updating belongs to the manager, so only one field can be in an update at a time. Raising
  // before StartChange leaves no change open behind the error.
  if (fm->Updating()) RaisePvError(expvTransactionAlreadyStarted);
  fm->StartChange();
  fm->SetUpdating(true);
  BeginUpdate();
}

// Closes the change that BeginUpdateField left open. Returns False when there is no manager or no
// update is running, and then changes nothing.
bool TpvxNewFilterArray::EndUpdateField() {
  TpvxFilterManager* fm = FilterManager();
  if (!fm || !fm->Updating()) return false;
  ClearSave();
  fm->SetUpdating(false);
  fm->StopChange({}, -1);
  return true;
}

void TpvxNewFilterArray::RollbackField() {
  TpvxFilterManager* fm = FilterManager();
  if (!fm || !fm->Updating()) return;
  RestoreSaved();
  fm->SetUpdating(false);
  // The changes noted during the update have been undone, so they are removed before StopChange
  // closes the bracket.
  fm->RemoveChanges({chf_Changed, chf_ActivedFilterChanged, chf_NonActivedFilterChanged});
  fm->StopChange({}, -1);
}

// ------------------------------------------------ only-available support

void TpvxNewFilterArray::SetOnlyAvailableSupport(bool Value) {
  if (Value == FOnlyAvailableSupport) return;
  FOnlyAvailableSupport = Value;
  // Switching starts afresh either way: support turned on marks all values available, support
  // turned off frees the flags and GetAvailable then answers True.
  FAvailablePending = false;
  if (Value)
    FAvailableFlags.Assign(static_cast<size_t>(ByteCount()), 255);
  else {
    FAvailableFlags.Release();
  }
}

void TpvxNewFilterArray::StartCalcOnlyAvailable(bool ANoFilters) {
  if (FOnlyAvailableSupport) {
    // The dictionary may have grown since the flags were sized.
    FAvailableFlags.Resize(static_cast<size_t>(ByteCount()));
    // Without filters every value is available at once. Otherwise all start as unavailable and the
    // pass marks those it meets.
    FAvailableFlags.Fill(ANoFilters ? 255 : 0);
  }
  // Fixes the number of marks that makes the pass complete for this field, which AvailableComplete
  // and SetAvailablesFlags compare against.
  FPassValueCount = UniqueValuesCount();
  FLastRec = -1;  // the store may have changed since the last pass
  FInternalSelfResult = true;
  FAvailablePending = false;
  FPassUnit = -1;
}

void TpvxNewFilterArray::MakePendingAvailable() {
  // The request is used up even when there is no manager or no support and so nothing is computed.
  FAvailablePending = false;
  if (FFilterManager && FOnlyAvailableSupport) FFilterManager->MakeAvailableMarks(this, FPassUnit);
}

void TpvxNewFilterArray::SetAvailable(int32_t AUVIndex) {
  if (AUVIndex < 0 || static_cast<size_t>(AUVIndex) >= FAvailableFlags.BitCount()) return;
  const size_t i = static_cast<size_t>(AUVIndex);
  // Each value raises the available count just once, however many records hold it; otherwise the
  // count would reach FPassValueCount too early.
  if (!FAvailableFlags.Test(i)) {
    FAvailableFlags.Set(i);
    if (FCubeFieldFilter) FCubeFieldFilter->IncUVAvailableCount();
  }
}

void TpvxNewFilterArray::SetAvailablesFlags(int32_t ARecIndex, bool AFilteredByOtherFilters) {
  if (!FOnlyAvailableSupport) return;
  // Once every value is available there is nothing left to mark.
  if (FCubeFieldFilter && FCubeFieldFilter->UVAvailableCount() >= FPassValueCount) return;
  TpvxUVFilter* uv = UVFilter();
  // A value is available if a record holding it passes, or would pass were it not for this field's
  // own filter. If one field excludes Paris and another 2020, a record of Paris and 2021 marks
  // Paris, while one of Paris and 2020 marks neither.
  bool mark;
  if (!uv || uv->InternalResultForRec())
    mark = true;
  else if (FInternalSelfResult)
    mark = false;
  else
    mark = uv->InternalCountFilteredFieldsForRec() == 1 && !AFilteredByOtherFilters;
  if (!mark) return;
  SetAvailable(RecValueIndex(ARecIndex));
}

// -------------------------------------------------------------- document

TpvxVarType TpvxNewFilterArray::DocVarType() const { return FField ? FField->GetPvxVarType() : pvvtString; }

void TpvxNewFilterArray::SaveToXML(TpvxXMLItem* AItem) {
  TpvxFilterManager* fm = FilterManager();
  bool storeEnabled = fm && fm->StoreEnabledValues();
  TpvxVarType vt = DocVarType();
  AItem->SetProp("pvxVarType", EnumToName(vt));
  AItem->SetBoolProp("StoreEnabledValues", storeEnabled);
  // Nothing excluded is written as no values element at all.
  if (FFilterCount <= 0) return;
  TpvxXMLItem* values = AItem->Add("values");
  int32_t n = UniqueValuesCount();
  for (int32_t i = 0; i < n; ++i) {
    // Writes either the passing or the excluded values, whichever the property above announces:
    // with 5 values and 2 excluded, 3 are listed if enabled values are stored and 2 if not.
    if (GetFilter(i) != storeEnabled) continue;
    TpvxXMLItem* v = values->Add("value");
    Variant val = DocValue(i);
    // Null gets a property of its own, so that it reads back as null and not as an empty string.
    if (val.IsNull()) {
      v->SetProp("nullvalue", "");
      continue;
    }
    switch (vt) {
      // A 64-bit integer field's values may leave 32 bits.
      case pvvtOrdinal: v->SetProp("value", std::to_string(val.AsInt64())); break;
      case pvvtFloat: v->SetFloatProp("value", val.AsDouble()); break;
      case pvvtDate: v->SetDateProp("value", val.AsDateTime()); break;
      default: v->SetProp("value", val.IsEmpty() ? std::string() : val.AsString()); break;
    }
  }
}

namespace {

// The values a "values" element lists, each read as its class; a value
// that does not read as its class matches no entry and is left out.
std::vector<Variant> ListedFilterValues(TpvxXMLItem* AItem, TpvxVarType AType) {
  std::vector<Variant> r;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* v = AItem->GetItems(i);
    if (v->Name() != "value") continue;
    if (v->PropExists("nullvalue")) {
      r.push_back(Null());
      continue;
    }
    try {
      switch (AType) {
        case pvvtOrdinal: {
          int64_t n = 0;
          // This break leaves the switch only, so an unreadable number is dropped and the loop
          // goes on with the next value.
          if (!TryStrToInt64(v->GetProp("value"), n)) break;
          // Numbers that fit 32 bits become plain integers and larger ones, such as 3000000000,
          // 64-bit values.
          r.push_back(n >= INT32_MIN && n <= INT32_MAX ? Variant::FromInteger(static_cast<int32_t>(n))
                                                       : Variant::FromInt64(n));
          break;
        }
        case pvvtFloat: r.push_back(Variant::FromDouble(v->GetFloatProp("value"))); break;
        case pvvtDate: r.push_back(Variant::FromDate(v->GetDateProp("value"))); break;
        default: r.push_back(Variant::FromString(v->GetProp("value"))); break;
      }
    } catch (const EConvertError&) {
    }
  }
  return r;
}

}  // namespace

void TpvxNewFilterArray::LoadFromXML(TpvxXMLItem* AItem) {
  // AItem is the list of values; the type and the storing mode stand on its parent, where
  // SaveToXML writes them.
  TpvxXMLItem* fieldItem = AItem->Parent() ? AItem->Parent() : AItem;
  const TpvxVarType vt = pvxEnumPropOr(fieldItem, "pvxVarType", pvvtString);
  bool storeEnabled = fieldItem->PropExists("StoreEnabledValues") && fieldItem->GetBoolProp("StoreEnabledValues");
  const std::vector<Variant> listed = ListedFilterValues(AItem, vt);
  if (FUVFilterType == uvft_Single) {
    // One value passes here and none is excluded one by one: the value the
    // document lets pass is chosen (the document does not say which mode
    // it was written in). Where it lets several pass, or none, the filter
    // was a set, and becomes one again to show what it showed.
    const int32_t n = UniqueValuesCount();
    // Marks values by index, so one listed twice counts once and one the field no longer has is
    // not counted.
    std::vector<bool> named(static_cast<size_t>(n), false);
    int32_t count = 0, chosen = -1;
    for (const Variant& v : listed) {
      const int32_t i = GetUVIndex(v);
      if (i < 0 || i >= n || named[static_cast<size_t>(i)]) continue;
      named[static_cast<size_t>(i)] = true;
      ++count;
    }
    // Finds the first value the document lets pass: a listed one when enabled values are stored,
    // otherwise one that is not listed.
    for (int32_t i = 0; chosen < 0 && i < n; ++i)
      if (named[static_cast<size_t>(i)] == storeEnabled) chosen = i;
    // With 4 values and 3 listed as excluded, 4 - 3 = 1 passes and becomes the chosen one.
    if ((storeEnabled ? count : n - count) == 1) {
      SetFilter(chosen, true);
      return;
    }
    SetUVFilterType(uvft_Set);
  }
  // Relies on a filter that excludes nothing yet: inverting it excludes all, and the loop then
  // lets the listed values pass. Of 5 values with 2 listed, 3 stay excluded.
  if (storeEnabled) InverseFilter();
  for (const Variant& v : listed) SetFilterByValue(v, storeEnabled);
}

void TpvxNewFilterArray::LoadEveryValuePasses() {
  // SetAllFilter does nothing in single mode, so the mode has to change first. With at most one
  // value there is nothing else to let through and the mode can stay.
  if (FUVFilterType == uvft_Single && UniqueValuesCount() > 1) SetUVFilterType(uvft_Set);
  SetAllFilter();
}

// Frees storage only; FFilterCount keeps its value and the manager is not told.
void TpvxNewFilterArray::Clear() {
  ClearSave();
  FFilters.Release();
  FAvailableFlags.Release();
}

// ---------------------------------------------------- dictionary arrays

TpvxNewUVFilterArray::TpvxNewUVFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter)
    : TpvxNewFilterArray(ACubeFieldFilter) {
  // The dictionary lives as long as its field; the array lives only while
  // the manager is open over that field.
  auto* f = dynamic_cast<TpvxCommonUVField*>(FField);
  FDictionary = f ? f->UniqueValues() : nullptr;
  AfterCreate();
}

int32_t TpvxNewUVFilterArray::UniqueValuesCount() const {
  TpvxBaseUniqueValues* d = Dictionary();
  // A field without a dictionary behaves as one with no values.
  return d ? d->Count() : 0;
}

int32_t TpvxNewUVFilterArray::GetUVIndex(const Variant& AUVVarValue) const {
  TpvxBaseUniqueValues* d = Dictionary();
  if (!d) return -1;
  try {
    return d->GetUVIndex(AUVVarValue);
  } catch (const Exception&) {
    return -1;  // a value that does not convert to the field's type
  }
}

Variant TpvxNewUVFilterArray::GetUValue(int32_t AUVIndex) const {
  TpvxBaseUniqueValues* d = Dictionary();
  // An index out of range gives an unassigned value, which callers can tell from the Null of a
  // real null entry.
  if (!d || AUVIndex < 0 || AUVIndex >= d->Count()) return Unassigned();
  if (d->GetIsNull(AUVIndex)) return Null();
  return d->GetValueAsVariantByIndex(AUVIndex);
}

Variant TpvxNewUVFilterArray::DocValue(int32_t AUVIndex) const { return GetUValue(AUVIndex); }

// --------------------------------------------------------- path arrays

TpvxNewStdSplitFilterArray::TpvxNewStdSplitFilterArray(TpvxCubeFieldFilter* ACubeFieldFilter)
    : TpvxNewFilterArray(ACubeFieldFilter), FPath(dynamic_cast<const IpvxFilterPathValues*>(FField)) {
  // Runs after FPath is set, as the number of values is asked from it. FPath is null when the
  // field does not offer path values, and the methods below then act as if it had none.
  AfterCreate();
}

int32_t TpvxNewStdSplitFilterArray::UniqueValuesCount() const { return FPath ? FPath->FilterPathValueCount() : 0; }

int32_t TpvxNewStdSplitFilterArray::GetUVIndex(const Variant& AUVVarValue) const {
  return FPath ? FPath->FilterPathValueIndex(AUVVarValue) : -1;
}

Variant TpvxNewStdSplitFilterArray::GetUValue(int32_t AUVIndex) const {
  return FPath ? FPath->FilterPathValueAt(AUVIndex) : Unassigned();
}

// The document holds the path value itself, the null marker too (0 of a
// date part, -1 of a time part), which reads back as the same member: the
// null's empty value would be written as 0, the midnight hour of a time.
Variant TpvxNewStdSplitFilterArray::DocValue(int32_t AUVIndex) const {
  if (FField == nullptr || AUVIndex < 0 || AUVIndex >= UniqueValuesCount()) return Unassigned();
  return FField->GetValueAsVariantAtIndex(AUVIndex);
}
