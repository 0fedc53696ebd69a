/*
 * Fills a highlight rule's settings from its XML element, first the plain properties, then the
 * icons from the ICONSET child.
 */
#include "views/documents/pvxhighlightsettings.h"

#include <string>

#include "foundation/pvxxml.h"

void pvxReadContinuousHighlight(TpvxXMLItem* AItem, TpvxContinuousHighlightSettings& S) {
  S.Kind = pvxEnumPropOr(AItem, "Kind", S.Kind);
  S.MinValue = AItem->GetFloatProp("MinValue");
  S.MaxValue = AItem->GetFloatProp("MaxValue");
  S.MidValue = AItem->GetFloatProp("MidValue");
  S.MinValueType = pvxEnumPropOr(AItem, "MinValueType", S.MinValueType);
  S.MaxValueType = pvxEnumPropOr(AItem, "MaxValueType", S.MaxValueType);
  S.MidValueType = pvxEnumPropOr(AItem, "MidValueType", S.MidValueType);
  S.MinValueColor = AItem->GetIntProp("MinValueColor");
  S.MaxValueColor = AItem->GetIntProp("MaxValueColor");
  S.MidValueColor = AItem->GetIntProp("MidValueColor");
  S.GradientDraw = AItem->GetBoolProp("GradientDraw");
  S.FrameColor = AItem->GetIntProp("FrameColor");
  S.ShowCellValue = AItem->GetBoolProp("ShowCellValue");
  // Cleared before the early return below, so a record reused for a rule without an ICONSET keeps
  // no icons from the previous one.
  S.IconSet.reset();
  S.Icons.clear();
  const int found = AItem->Find("ICONSET");
  if (found < 0) return;
  TpvxXMLItem* set = AItem->GetItems(found);
  S.IconSet = set->GetIntProp("Value");
  for (int i = 0; i < set->Count(); ++i) {
    TpvxXMLItem* item = set->GetItems(i);
    if (item->Name() != "ICON") {
      // An empty entry keeps positions aligned with the children: ICON, other, ICON gives three
      // entries with the second empty.
      S.Icons.emplace_back();
      continue;
    }
    TpvxContinuousHighlightSettings::TIcon icon;
    icon.ImageIndex = item->GetIntProp("ImageIndex");
    icon.Value = item->GetFloatProp("ImageValue");
    // A new icon has no earlier value to keep, so an unknown name stays empty and the caller must
    // test for it.
    icon.ValueType = pvxEnumProp<TpvxContinuousHighlightValue>(item, "ImageValueType");
    icon.GreaterEqual = item->GetBoolProp("ImageValueGE");
    S.Icons.emplace_back(icon);
  }
}
