// A HIGHLIGHTS document comes with a slice layout: any bytes must read as
// rules (children of unknown classes passed over) or be refused with an
// error, never crash or hang, and what reads must save again. The rules
// here read their parts through the same readers as the grid's rule
// classes: "ApplyTo", the "STYLE" element, a range rule's conditions and a
// continuous rule's settings.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "export/styles/pvxthemestyles.h"
#include "foundation/pvxrange.h"
#include "foundation/pvxxml.h"
#include "rtl/streams.h"
#include "slice/pvxhighlights.h"
#include "views/documents/pvxhighlightsettings.h"

namespace {

class TStyledRule : public TpvxCustomHighlight {
public:
  void LoadFromXml(TpvxXMLItem* AItem) override {
    TpvxCustomHighlight::LoadFromXml(AItem);
    TpvxXMLItem* style = AItem->FindItem("STYLE");
    if (style == nullptr) style = AItem->Add("STYLE");
    Style.LoadFromXML(style);
  }
  void SaveToXml(TpvxXMLItem* AItem) const override {
    TpvxCustomHighlight::SaveToXml(AItem);
    Style.SaveToXML(AItem->Add("STYLE"));
  }
  mutable TpvxCustomThemeStyle Style;
};

class TRangeRule : public TStyledRule {
public:
  std::string RuleClassName() const override { return "TpvxRangeHighlight"; }
  void LoadFromXml(TpvxXMLItem* AItem) override {
    TStyledRule::LoadFromXml(AItem);
    Range.LoadFromXML(AItem);
  }
  void SaveToXml(TpvxXMLItem* AItem) const override {
    TStyledRule::SaveToXml(AItem);
    Range.SaveToXML(AItem);
  }
  bool AcceptValue(const Variant& AValue) const override { return Range.Match(AValue); }
  std::string AsString() const override { return Range.AsString(); }
  TpvxRange Range;
};

class TContinuousRule : public TStyledRule {
public:
  std::string RuleClassName() const override { return "TpvxContinuousHighlight"; }
  void LoadFromXml(TpvxXMLItem* AItem) override {
    TStyledRule::LoadFromXml(AItem);
    pvxReadContinuousHighlight(AItem, Settings);
    if (!EnumIsValid<TpvxContinuousHighlightKind>(Settings.Kind) ||
        !EnumIsValid<TpvxContinuousHighlightValue>(Settings.MinValueType))
      __builtin_trap();
  }
  TpvxContinuousHighlightSettings Settings;
};

const bool kRegistered = [] {
  pvxRegisterHighlightClass("TpvxContinuousHighlight", [] { return std::make_unique<TContinuousRule>(); });
  pvxRegisterHighlightClass("TpvxRangeHighlight", [] { return std::make_unique<TRangeRule>(); });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kRegistered;
  TpvxXMLDocument doc;
  TpvxCustomHighlights rules;
  try {
    TReadOnlyMemoryStream in(Data, static_cast<int64_t>(Size));
    doc.LoadFromStream(&in);
    rules.LoadFromXml(doc.Root());
  } catch (const std::exception&) {
    return 0;
  }
  for (int32_t i = 0; i < rules.Count(); ++i) {
    rules.Items(i)->Applies(Variant(1.5), hatCells);
    rules.Items(i)->AsString();
  }
  TpvxXMLItem saved;
  rules.SaveToXml(&saved);
  return 0;
}
