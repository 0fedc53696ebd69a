#include "views/documents/pvxhighlightsettings.h"

#include <string>

#include "foundation/pvxxml.h"

namespace {

// An enumeration attribute: nullopt for an unknown or missing name.
template <class E>
std::optional<E> ReadEnum(TpvxXMLItem* AItem, const char* AName) {
  const int v = NameToEnum<E>(AItem->GetProp(AName));
  if (!EnumIsValid<E>(v)) return std::nullopt;
  return static_cast<E>(v);
}

template <class E>
void ReadEnum(TpvxXMLItem* AItem, const char* AName, E& AValue) {
  if (const std::optional<E> v = ReadEnum<E>(AItem, AName)) AValue = *v;
}

}  // namespace

void pvxReadContinuousHighlight(TpvxXMLItem* AItem, TpvxContinuousHighlightSettings& S) {
  ReadEnum(AItem, "Kind", S.Kind);
  S.MinValue = AItem->GetFloatProp("MinValue");
  S.MaxValue = AItem->GetFloatProp("MaxValue");
  S.MidValue = AItem->GetFloatProp("MidValue");
  ReadEnum(AItem, "MinValueType", S.MinValueType);
  ReadEnum(AItem, "MaxValueType", S.MaxValueType);
  ReadEnum(AItem, "MidValueType", S.MidValueType);
  S.MinValueColor = AItem->GetIntProp("MinValueColor");
  S.MaxValueColor = AItem->GetIntProp("MaxValueColor");
  S.MidValueColor = AItem->GetIntProp("MidValueColor");
  S.GradientDraw = AItem->GetBoolProp("GradientDraw");
  S.FrameColor = AItem->GetIntProp("FrameColor");
  S.ShowCellValue = AItem->GetBoolProp("ShowCellValue");
  S.IconSet.reset();
  S.Icons.clear();
  const int found = AItem->Find("ICONSET");
  if (found < 0) return;
  TpvxXMLItem* set = AItem->GetItems(found);
  S.IconSet = set->GetIntProp("Value");
  for (int i = 0; i < set->Count(); ++i) {
    TpvxXMLItem* item = set->GetItems(i);
    if (item->Name() != "ICON") {
      S.Icons.emplace_back();
      continue;
    }
    TpvxContinuousHighlightSettings::TIcon icon;
    icon.ImageIndex = item->GetIntProp("ImageIndex");
    icon.Value = item->GetFloatProp("ImageValue");
    icon.ValueType = ReadEnum<TpvxContinuousHighlightValue>(item, "ImageValueType");
    icon.GreaterEqual = item->GetBoolProp("ImageValueGE");
    S.Icons.emplace_back(icon);
  }
}
