/*
 * Keeps a process-wide table from rule class names to factories, and the rules and rule
 * collections that depend on it. Cloning a rule and loading a collection both look a name up in
 * that table to make the object, then fill it from an XML item, so a class must be registered
 * before its rules can be copied or read back. A changed rule notifies its collection first and
 * its own listener second, unless an update bracket holds the notice back.
 */
#include "slice/pvxhighlights.h"

#include <algorithm>
#include <utility>

#include "foundation/pvxxml.h"
#include "rtl/locale_compare.h"

namespace {

// Must equal what the base RuleClassName returns, or cloning a base rule would find no factory.
constexpr const char* kBaseRule = "TpvxCustomHighlight";

// In registration order: the order is the one editors offer the classes in.
using TRegistry = std::vector<std::pair<std::string, TpvxHighlightClass>>;

// Built on the first call, so registrations made during static initialization of other files find
// it ready.
TRegistry& Registry() {
  static TRegistry registry = {{kBaseRule, [] { return std::make_unique<TpvxCustomHighlight>(); }}};
  return registry;
}

TRegistry::iterator FindEntry(const std::string& AName) {
  return std::find_if(Registry().begin(), Registry().end(), [&](const auto& e) { return e.first == AName; });
}

}  // namespace

void pvxRegisterHighlightClass(const std::string& AName, TpvxHighlightClass AFactory) {
  auto it = FindEntry(AName);
  // Replacing a factory keeps the class's place in the order; only a new name goes to the end.
  if (it != Registry().end())
    it->second = std::move(AFactory);
  else
    Registry().emplace_back(AName, std::move(AFactory));
}

void pvxUnregisterHighlightClass(const std::string& AName) {
  if (AName == kBaseRule) return;
  auto it = FindEntry(AName);
  if (it != Registry().end()) Registry().erase(it);
}

TpvxHighlightClass pvxFindHighlightClass(const std::string& AName) {
  auto it = FindEntry(AName);
  return it == Registry().end() ? TpvxHighlightClass() : it->second;
}

std::vector<std::string> pvxRegisteredHighlights() {
  std::vector<std::string> names;
  for (const auto& e : Registry())
    if (e.first != kBaseRule) names.push_back(e.first);
  return names;
}

std::unique_ptr<TpvxCustomHighlight> pvxCreateHighlight(const std::string& AName) {
  TpvxHighlightClass make = pvxFindHighlightClass(AName);
  // An empty std::function tests false; calling it would throw, so an unknown name becomes nil
  // here.
  return make ? make() : nullptr;
}

// ------------------------------------------------------------------ rule

void TpvxCustomHighlight::SaveToXml(TpvxXMLItem* AItem) const {
  AItem->SetName(RuleClassName());
  AItem->SetIntProp("ApplyTo", FApplyTo);
}

// The mask keeps the three kind bits: a stored 13 (binary 1101) is read as 5, cells and grand
// totals.
void TpvxCustomHighlight::LoadFromXml(TpvxXMLItem* AItem) {
  // A missing attribute reads as 0: a rule for no cell.
  SetApplyTo(static_cast<TpvxHighlightApplyTo>(AItem->GetIntProp("ApplyTo") & 0x07));
}

bool TpvxCustomHighlight::Applies(const Variant& AValue, TpvxHighlightApplyToEnum AKind) const {
  // The kind is tested first, so AcceptValue is not called for a kind outside ApplyTo: with
  // ApplyTo 5, totals (bit value 2) give 0.
  return (FApplyTo & pvxApplyToBit(AKind)) != 0 && AcceptValue(AValue);
}

void TpvxCustomHighlight::SetApplyTo(TpvxHighlightApplyTo Value) {
  if (Value == FApplyTo) return;
  FApplyTo = Value;
  DoChange();
}

void TpvxCustomHighlight::EndUpdate() {
  // Brackets nest: after two BeginUpdate calls the first EndUpdate leaves 1 and stays silent, the
  // second reaches 0 and notifies. The test keeps the count from going negative.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) DoChange();
}

void TpvxCustomHighlight::DoChange() {
  if (FUpdateCount > 0) return;
  if (FCollection) FCollection->Changed();
  if (OnChange) OnChange(this);
}

void TpvxCustomHighlight::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TpvxCustomHighlight*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // A rule copies itself through its own persistence, so every rule class
  // copies all it writes without a copy routine of its own.
  if (src == this) return;
  TpvxXMLItem item;
  src->SaveToXml(&item);
  // One notice for the whole copy.
  BeginUpdate();
  // Only attributes this object's class reads are taken over; its collection and OnChange stay its
  // own.
  LoadFromXml(&item);
  EndUpdate();
}

std::unique_ptr<TpvxCustomHighlight> TpvxCustomHighlight::Clone() const {
  // Made through the registry, so the result is nil when the rule's class is not registered.
  std::unique_ptr<TpvxCustomHighlight> copy = pvxCreateHighlight(RuleClassName());
  if (copy) copy->Assign(const_cast<TpvxCustomHighlight*>(this));
  return copy;
}

// ------------------------------------------------------------ collection

TpvxCustomHighlights::~TpvxCustomHighlights() = default;

void TpvxCustomHighlights::Changed() {
  if (OnChange) OnChange(this);
}

TpvxCustomHighlight* TpvxCustomHighlights::Add(const std::string& AClass) { return Add(pvxCreateHighlight(AClass)); }

// Sends no notice, so callers adding several rules can send one at the end. ARule must not be nil.
// The returned pointer survives growth of the vector, since the vector holds pointers, not rules.
TpvxCustomHighlight* TpvxCustomHighlights::Adopt(std::unique_ptr<TpvxCustomHighlight> ARule) {
  ARule->FCollection = this;
  FItems.push_back(std::move(ARule));
  return FItems.back().get();
}

TpvxCustomHighlight* TpvxCustomHighlights::Add(std::unique_ptr<TpvxCustomHighlight> ARule) {
  if (!ARule) return nullptr;
  TpvxCustomHighlight* r = Adopt(std::move(ARule));
  Changed();
  return r;
}

void TpvxCustomHighlights::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  // Destroys the rule, so pointers to it obtained from Items or Add become invalid.
  FItems.erase(FItems.begin() + AIndex);
  Changed();
}

void TpvxCustomHighlights::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TpvxCustomHighlights::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TpvxCustomHighlights*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  // The copies are complete before the old rules go. Rules that cannot be cloned are left out, so
  // the result may hold fewer than the source.
  std::vector<std::unique_ptr<TpvxCustomHighlight>> items;
  for (const auto& r : src->FItems)
    if (auto c = r->Clone()) items.push_back(std::move(c));
  FItems.clear();
  for (auto& r : items) Adopt(std::move(r));
  Changed();
}

void TpvxCustomHighlights::SaveToXml(TpvxXMLItem* AItem) const {
  AItem->SetName("HIGHLIGHTS");
  for (const auto& r : FItems) {
    TpvxXMLItem* child = AItem->Add(r->RuleClassName());
    r->SaveToXml(child);
    // Set again because a rule class's SaveToXml may rename the item, and loading finds the class
    // by this name.
    child->SetName(r->RuleClassName());
  }
}

void TpvxCustomHighlights::LoadFromXml(TpvxXMLItem* AItem) {
  std::vector<std::unique_ptr<TpvxCustomHighlight>> items;
  for (int i = 0; UpperCase(AItem->Name()) == "HIGHLIGHTS" && i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    // Unlike the outer name, a child's name must match in letter case.
    if (auto r = pvxCreateHighlight(child->Name())) {
      r->LoadFromXml(child);
      items.push_back(std::move(r));
    }
  }
  // Read whole before it replaces the rules, so a reader that fails midway
  // leaves the collection as it was.
  FItems.clear();
  for (auto& r : items) Adopt(std::move(r));
  Changed();
}

double TpvxCustomHighlights::RequestValue(const void*) { return 0; }
double TpvxCustomHighlights::RequestMinMax(const void*, bool, bool) { return 0; }
double TpvxCustomHighlights::RequestPercentile(const void*, double, bool) { return 0; }

// Interpolates linearly between the extremes: with 20 and 70, 40 percent gives 20 + 50 * 40 / 100
// = 40. APercent is not clamped, so values outside 0 to 100 land beyond the extremes. The virtual
// RequestMinMax lets a derived collection supply its own range.
double TpvxCustomHighlights::RequestPercent(const void* AValue, double APercent, bool ByCol) {
  const double lo = RequestMinMax(AValue, false, ByCol);
  const double hi = RequestMinMax(AValue, true, ByCol);
  return lo + (hi - lo) * APercent / 100;
}
