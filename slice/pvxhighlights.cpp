#include "slice/pvxhighlights.h"

#include <map>

#include "foundation/pvxxml.h"

namespace {

std::map<std::string, TpvxHighlightClass>& Registry() {
  static std::map<std::string, TpvxHighlightClass> registry = {
      {"TpvxCustomHighlight", [] { return std::make_unique<TpvxCustomHighlight>(); }}};
  return registry;
}

}  // namespace

void pvxRegisterHighlightClass(const std::string& AName, TpvxHighlightClass AFactory) {
  Registry()[AName] = std::move(AFactory);
}

void pvxUnregisterHighlightClass(const std::string& AName) {
  if (AName != "TpvxCustomHighlight") Registry().erase(AName);
}

std::unique_ptr<TpvxCustomHighlight> pvxCreateHighlight(const std::string& AName) {
  auto it = Registry().find(AName);
  return it == Registry().end() ? nullptr : it->second();
}

// ------------------------------------------------------------------ rule

void TpvxCustomHighlight::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TpvxCustomHighlight*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // A rule copies itself through its own persistence, so every rule class
  // copies all it writes without a copy routine of its own.
  TpvxXMLItem item;
  src->SaveToXml(&item);
  LoadFromXml(&item);
}

std::unique_ptr<TpvxCustomHighlight> TpvxCustomHighlight::Clone() const {
  std::unique_ptr<TpvxCustomHighlight> copy = pvxCreateHighlight(RuleClassName());
  if (copy) copy->Assign(const_cast<TpvxCustomHighlight*>(this));
  return copy;
}

// ------------------------------------------------------------ collection

TpvxCustomHighlights::~TpvxCustomHighlights() = default;

void TpvxCustomHighlights::Changed() {
  if (OnChange) OnChange(this);
}

TpvxCustomHighlight* TpvxCustomHighlights::Add(const std::string& AClass) {
  return Add(pvxCreateHighlight(AClass));
}

TpvxCustomHighlight* TpvxCustomHighlights::Add(std::unique_ptr<TpvxCustomHighlight> ARule) {
  if (!ARule) return nullptr;
  FItems.push_back(std::move(ARule));
  Changed();
  return FItems.back().get();
}

void TpvxCustomHighlights::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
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
  std::vector<std::unique_ptr<TpvxCustomHighlight>> items;
  for (const auto& r : src->FItems)
    if (auto c = r->Clone()) items.push_back(std::move(c));
  FItems = std::move(items);
  Changed();
}

void TpvxCustomHighlights::SaveToXml(TpvxXMLItem* AItem) const {
  AItem->SetName("HIGHLIGHTS");
  for (const auto& r : FItems) {
    TpvxXMLItem* child = AItem->Add(r->RuleClassName());
    r->SaveToXml(child);
    child->SetName(r->RuleClassName());
  }
}

void TpvxCustomHighlights::LoadFromXml(TpvxXMLItem* AItem) {
  std::vector<std::unique_ptr<TpvxCustomHighlight>> items;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (auto r = pvxCreateHighlight(child->Name())) {
      r->LoadFromXml(child);
      items.push_back(std::move(r));
    }
  }
  FItems = std::move(items);
  Changed();
}

double TpvxCustomHighlights::RequestValue(const void*) { return 0; }
double TpvxCustomHighlights::RequestMinMax(const void*, bool, bool) { return 0; }
double TpvxCustomHighlights::RequestPercentile(const void*, double, bool) { return 0; }

double TpvxCustomHighlights::RequestPercent(const void* AValue, double APercent, bool ByCol) {
  const double lo = RequestMinMax(AValue, false, ByCol);
  const double hi = RequestMinMax(AValue, true, ByCol);
  return lo + (hi - lo) * APercent / 100;
}
