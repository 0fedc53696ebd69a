/*
 * Tests a variant against one condition or a chain of conditions, and turns conditions into
 * readable text and XML. A condition built with a collection appends itself to it and unlinks
 * itself when destroyed, while the collection deletes what it still holds. The two levels notify
 * separately: a changed property raises the condition's own OnChange, while adding, removing or
 * joining items raises the collection's. Both keep an update counter that holds notices back until
 * the outermost EndUpdate.
 */
#include "foundation/pvxrange.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/locale_compare.h"

// Indexed directly by the enumeration value in AsString, so the order here must follow
// TpvxRangeValueCondition.
const char* const ValueConditionToStr[8] = {"sCellValueBetween",        "sCellValueBeyond",     "sCellValueEqual",
                                            "sCellValueNotEqual",       "sCellValueGreater",    "sCellValueLess",
                                            "sCellValueGreaterOrEqual", "sCellValueLessOrEqual"};
const char* const TextConditionToStr[4] = {"sCellTextContains", "sCellTextNotContains", "sCellTextStartsWith",
                                           "sCellTextEndsWith"};

namespace {

// The bounds belong to rvcBetween: with L = 1 and H = 5, a value of 5 is between and 5.1 is
// beyond. The one-operand tests use L and ignore H. A NaN value fails every test except
// rvcNotEqual.
bool CompareValue(TpvxRangeValueCondition C, double V, double L, double H) {
  switch (C) {
    case rvcBetween: return L <= V && V <= H;
    case rvcBeyond: return V < L || V > H;
    case rvcEqual: return V == L;
    case rvcNotEqual: return V != L;
    case rvcGreater: return V > L;
    case rvcLess: return V < L;
    case rvcGreaterOrEqual: return V >= L;
    case rvcLessOrEqual: return V <= L;
    default: return false;
  }
}


}  // namespace

// ---------------------------------------------------------------- TpvxRange

TpvxRange::TpvxRange(TpvxRanges* Collection)
    : FHighRange(std::numeric_limits<double>::infinity()), FLowRange(-std::numeric_limits<double>::infinity()) {
  // The infinite bounds set above make a new rvcBetween test accept any number but NaN until a
  // bound is set.
  if (Collection != nullptr) {
    FCompareObject = Collection->FDefaultCompareObject;
    FCollection = Collection;
    Collection->FItems.push_back(this);
    Collection->Changed();
  }
}

TpvxRange::~TpvxRange() {
  if (FCollection != nullptr) {
    // Unlinks before notifying, so a handler of the collection sees the list without this item.
    // Clear resets FCollection first and thereby skips this branch.
    auto& items = FCollection->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    TpvxRanges* c = FCollection;
    FCollection = nullptr;
    c->Changed();
  }
}

int TpvxRange::Index() const {
  if (FCollection == nullptr) return -1;
  const auto& items = FCollection->FItems;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TpvxRange::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TpvxRange::EndUpdate() {
  if (FUpdateCount <= 0) return;
  // Fires whether or not anything changed since BeginUpdate, because suppressed changes are not
  // recorded.
  if (--FUpdateCount == 0 && OnChange) OnChange(this);
}

void TpvxRange::SetCompareObject(TpvxRangeCompareObject Value) {
  if (AssignIfChanged(FCompareObject, Value)) Changed();
}

void TpvxRange::SetLowRange(double Value) {
  if (AssignIfChanged(FLowRange, Value)) Changed();
}

void TpvxRange::SetHighRange(double Value) {
  if (AssignIfChanged(FHighRange, Value)) Changed();
}

void TpvxRange::SetValueCondition(TpvxRangeValueCondition Value) {
  if (AssignIfChanged(FValueCondition, Value)) Changed();
}

void TpvxRange::SetTextCondition(TpvxRangeTextCondition Value) {
  if (AssignIfChanged(FTextCondition, Value)) Changed();
}

void TpvxRange::SetText(const std::string& Value) {
  if (AssignIfChanged(FText, Value)) Changed();
}

void TpvxRange::AssignTo(TPersistent* Dest) {
  if (auto* d = dynamic_cast<TpvxRange*>(Dest)) {
    // Writes the fields directly instead of through the setters, so the destination raises no
    // OnChange.
    d->FCompareObject = FCompareObject;
    d->FValueCondition = FValueCondition;
    d->FTextCondition = FTextCondition;
    d->FLowRange = FLowRange;
    d->FHighRange = FHighRange;
    d->FText = FText;
    return;
  }
  TPersistent::AssignTo(Dest);
}

bool TpvxRange::Match(const Variant& AValue) const {
  switch (FCompareObject) {
    case rcoValue: {
      // A string never matches here, even one that holds digits. Empty, null and unconvertible
      // values count as 0, so a null matches rvcBetween with bounds -1 and 1.
      if (VarIsStr(AValue)) return false;
      double v = 0;
      if (!AValue.IsEmptyOrNull()) {
        try {
          v = AValue.AsDouble();
        } catch (const std::exception&) {
          v = 0;
        }
      }
      return CompareValue(FValueCondition, v, FLowRange, FHighRange);
    }
    case rcoText: {
      // Both sides are upper-cased, which makes the text tests ignore case.
      const std::string value = AnsiUpperCase(VarToStr(AValue));
      const std::string text = AnsiUpperCase(FText);
      // An empty pattern counts as not contained, so rtcNotContains then accepts every value.
      const bool contains = !text.empty() && value.find(text) != std::string::npos;
      switch (FTextCondition) {
        case rtcContains: return contains;
        case rtcNotContains: return !contains;
        case rtcStartsWith: return !text.empty() && value.compare(0, text.size(), text) == 0;
        case rtcEndsWith:
          // The length test must come first: the subtraction is unsigned, and a value of 2 bytes
          // with a pattern of 3 would wrap to a huge position and make compare throw.
          return value.size() >= text.size() && value.compare(value.size() - text.size(), text.size(), text) == 0;
        default: return false;
      }
    }
    case rcoDate:
      // The type is checked before the conversion, so numbers and nulls do not pass as dates. The
      // bounds are compared as the date's numeric value.
      if (AValue.VType() != varDate) return false;
      return CompareValue(FValueCondition, AValue.AsDateTime(), FLowRange, FHighRange);
    case rcoNull: return AValue.IsEmptyOrNull();
    case rcoNotNull: return !AValue.IsEmptyOrNull();
    default: return false;
  }
}

std::string TpvxRange::AsString() const {
  TpvxResources* res = pvxResources();
  try {
    switch (FCompareObject) {
      case rcoValue:
        // The value is used as an array index below, so one outside the enumeration has to be
        // turned away first.
        if (!EnumIsValid<TpvxRangeValueCondition>(FValueCondition)) return {};
        return Format(res->Get(ValueConditionToStr[FValueCondition]), {FLowRange, FHighRange});
      case rcoText:
        if (!EnumIsValid<TpvxRangeTextCondition>(FTextCondition)) return {};
        return Format(res->Get(TextConditionToStr[FTextCondition]), {FText});
      case rcoNull: return res->Get("sCellValueIsNull");
      case rcoNotNull: return res->Get("sCellValueIsNotNull");
      default: return {};
    }
  } catch (const EConvertError&) {
    // A translated text whose directives do not fit the arguments.
    return {};
  }
}

void TpvxRange::SaveToXML(TpvxXMLItem* AItem) const {
  AItem->SetProp("CompareObject", EnumToName(FCompareObject));
  AItem->SetFloatProp("LowRange", FLowRange);
  AItem->SetFloatProp("HighRange", FHighRange);
  AItem->SetProp("ValueCondition", EnumToName(FValueCondition));
  AItem->SetProp("TextCondition", EnumToName(FTextCondition));
  AItem->SetProp("Text", FText);
}

void TpvxRange::LoadFromXML(TpvxXMLItem* AItem) {
  // Loading goes through the setters, so each property that changes raises OnChange by itself;
  // bracket the call with BeginUpdate and EndUpdate to get a single notice.
  SetCompareObject(pvxEnumPropOrNone<TpvxRangeCompareObject>(AItem, "CompareObject"));
  SetLowRange(AItem->GetFloatProp("LowRange"));
  SetHighRange(AItem->GetFloatProp("HighRange"));
  SetValueCondition(pvxEnumPropOrNone<TpvxRangeValueCondition>(AItem, "ValueCondition"));
  SetTextCondition(pvxEnumPropOrNone<TpvxRangeTextCondition>(AItem, "TextCondition"));
  SetText(AItem->GetProp("Text"));
}

// --------------------------------------------------------------- TpvxRanges

TpvxRanges::~TpvxRanges() {
  if (!FItems.empty()) {
    // This update is never ended: Clear raises the counter to 2 and brings it back to 1, so no
    // change notice leaves a collection that is being destroyed.
    BeginUpdate();
    OnChange = nullptr;
    Clear();
  }
}

// The constructor does the appending and the notifying; the collection owns the result.
TpvxRange* TpvxRanges::Add() { return new TpvxRange(this); }

TpvxRange* TpvxRanges::Items(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError("List index (" + std::to_string(AIndex) + ") out of bounds");
  return FItems[static_cast<size_t>(AIndex)];
}

// The item's destructor removes it from the list and notifies; a bad index raises EListError in
// Items.
void TpvxRanges::Delete(int AIndex) { delete Items(AIndex); }

void TpvxRanges::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  while (!FItems.empty()) {
    // The item is taken off the list and detached before it is deleted, so its destructor neither
    // searches the list nor notifies. The whole clear ends in one notice from EndUpdate.
    TpvxRange* r = FItems.back();
    FItems.pop_back();
    r->FCollection = nullptr;
    delete r;
  }
  EndUpdate();
}

// The operator of item AIndex joins it to the item after it, so the one on the last item has no
// effect until another is added.
void TpvxRanges::SetOperator(int AIndex, TpvxRangeBinaryOperator Value) {
  TpvxRange* r = Items(AIndex);
  if (r->FOperator == Value) return;
  r->FOperator = Value;
  Changed();
}

void TpvxRanges::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TpvxRanges::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) Changed();
}

void TpvxRanges::Update(TpvxRange*) {
  if (OnChange) OnChange(this);
}

// Folds strictly from left to right with no precedence: A or B and C, with A true and B and C
// false, gives (A or B) and C, which is false. An item is evaluated only when it can still change
// the result.
bool TpvxRanges::Match(const Variant& AValue) const {
  if (FItems.empty()) return true;
  bool r = FItems[0]->Match(AValue);
  for (size_t i = 1; i < FItems.size(); ++i) {
    switch (FItems[i - 1]->FOperator) {
      case rboAnd:
        if (r) r = FItems[i]->Match(AValue);
        break;
      case rboOr:
        if (!r) r = FItems[i]->Match(AValue);
        break;
      default: break;
    }
  }
  return r;
}

std::string TpvxRanges::AsString() const {
  std::string s;
  for (const TpvxRange* r : FItems) s += r->AsString();
  return s;
}

void TpvxRanges::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TpvxRanges*>(Source)) {
    // Without this test, Clear would destroy the items about to be copied.
    if (src == this) return;
    WithUpdate(this, [&] {
      Clear();
      for (const TpvxRange* item : src->FItems) Add()->Assign(const_cast<TpvxRange*>(item));
    });
    return;
  }
  TPersistent::Assign(Source);
}
