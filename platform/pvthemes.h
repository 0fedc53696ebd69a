// Theme elements drawn through the platform's widget style, and the
// switch that tells the themed paint styles whether to use them (tests
// turn it off to get the plain drawing).
//
// Element values follow each other by state (normal, hot, pressed,
// disabled), so a caller adds the state's ordinal to the normal element.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pvcanvas.h"

class TImageList;

enum TThemedElement : int32_t {
  teEditTextNormal,
  tbPushButtonNormal,
  tbPushButtonHot,
  tbPushButtonPressed,
  tbPushButtonDisabled,
  tbCheckBoxUncheckedNormal,
  tbCheckBoxUncheckedHot,
  tbCheckBoxUncheckedPressed,
  tbCheckBoxUncheckedDisabled,
  tbCheckBoxCheckedNormal,
  tbCheckBoxCheckedHot,
  tbCheckBoxCheckedPressed,
  tbCheckBoxCheckedDisabled,
  tbCheckBoxMixedNormal,
  tbCheckBoxMixedHot,
  tbCheckBoxMixedPressed,
  tbCheckBoxMixedDisabled,
  tbRadioButtonUncheckedNormal,
  tbRadioButtonUncheckedHot,
  tbRadioButtonUncheckedPressed,
  tbRadioButtonUncheckedDisabled,
  tbRadioButtonCheckedNormal,
  tbRadioButtonCheckedHot,
  tbRadioButtonCheckedPressed,
  tbRadioButtonCheckedDisabled,
  thHeaderItemNormal,
  thHeaderItemHot,
  thHeaderItemPressed,
  tebHeaderBackgroundNormal,
  ttGlyphClosed,
  ttGlyphOpened,
  tsStatusRoot,
  tsPane,
  tsGripper,
  tsUpHorzNormal,
  tsUpHorzHot,
  tsUpHorzPressed,
  tsUpHorzDisabled,
  tsDownHorzNormal,
  tsDownHorzHot,
  tsDownHorzPressed,
  tsDownHorzDisabled,
  tsUpNormal,
  tsUpHot,
  tsUpPressed,
  tsUpDisabled,
  tsDownNormal,
  tsDownHot,
  tsDownPressed,
  tsDownDisabled,
  ttbButtonNormal,
  ttbButtonHot,
  ttbButtonPressed,
  ttbButtonDisabled,
};

// The element's name as the recording canvas logs it ("tbPushButtonHot").
std::string ThemedElementName(TThemedElement AElement);

class TThemeServices {
public:
  // On by default once the application runs; tests switch it.
  bool ThemesEnabled() const { return FEnabled; }
  void SetThemesEnabled(bool Value) { FEnabled = Value; }

  void DrawElement(TCanvas* ACanvas, TThemedElement AElement, const TRect& R);
  // The part of R inside the element's frame.
  TRect ContentRect(TCanvas* ACanvas, TThemedElement AElement, const TRect& R);
  // True when the element does not cover its whole rectangle.
  bool HasTransparentParts(TThemedElement AElement) const;
  // The area the element covers; False when it is the plain rectangle.
  bool GetDetailRegion(TThemedElement AElement, const TRect& R, TRegion& ARegion) const;
  // Text in the element's text colour with the DT_ flags.
  void DrawText(TCanvas* ACanvas, TThemedElement AElement, const std::string& AText, TRect R, uint32_t AFormat);
  // An image of the list, drawn in the element's look (greyed when disabled).
  void DrawIcon(TCanvas* ACanvas, TThemedElement AElement, const TRect& R, TImageList* AImages, int32_t AIndex);

private:
  bool FEnabled = true;
};

TThemeServices* ThemeServices();
