// The continuous highlight rule: its effect follows where a cell's value
// lies between a lowest, an optional middle and a highest point worked out
// for that very cell (from the measure's row or column, or fixed numbers):
// a two- or three-colour scale that sets the cell's fill colour, a data bar
// drawn into the cell, or one icon of an icon set at the cell's left edge.
// The numbers come from the rule collection's value requests, which the
// slice answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "platform/pvfont.h"
#include "views/documents/pvxhighlightsettings.h"
#include "views/pvxhighlight.h"

class TImageList;

// The text names of the kinds, in the kinds' order.
extern const char* const KindToStr[4];

class TpvxContinuousHighlight : public TpvxStyledHighlight {
public:
  // A two-colour scale from red (the row's lowest value) to green (its
  // highest), with the icons of icon set 0 ready.
  TpvxContinuousHighlight();
  ~TpvxContinuousHighlight() override;

  std::string RuleClassName() const override { return "TpvxContinuousHighlight"; }
  std::string GetCaptionForEditor() const override;
  // Bars and icons draw into the cell; the scales lend it a fill colour.
  bool CustomDrawn() const override { return FKind == chkBarChart || FKind == chkIconSet; }
  bool HideValue() const override { return !FShowCellValue; }
  std::string AsString() const override;
  // Every value but an empty or null one (text too).
  bool AcceptValue(const Variant& AValue) const override { return !AValue.IsEmptyOrNull(); }
  // The scales: the rule's style with the fill colour for this cell.
  const TpvxCustomThemeStyle* GetStyleFor(const void* AValue) override;
  void DrawExample(TCanvas* ACanvas, const TRect& ARect) override;
  void DrawValue(TCanvas* ACanvas, int32_t AScale, TRect& ARect, const void* AValue, bool& CanDrawImage,
                 bool& CanDrawText) override;
  void SaveToXml(TpvxXMLItem* AItem) const override;
  void LoadFromXml(TpvxXMLItem* AItem) override;

  // ---- settings; a setter does nothing for an unchanged value
  TpvxContinuousHighlightKind Kind() const { return FKind; }
  void SetKind(TpvxContinuousHighlightKind Value);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value);
  double MidValue() const { return FMidValue; }
  void SetMidValue(double Value);
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value);
  TpvxContinuousHighlightValue MinValueType() const { return FMinValueType; }
  void SetMinValueType(TpvxContinuousHighlightValue Value);
  TpvxContinuousHighlightValue MidValueType() const { return FMidValueType; }
  void SetMidValueType(TpvxContinuousHighlightValue Value);
  TpvxContinuousHighlightValue MaxValueType() const { return FMaxValueType; }
  void SetMaxValueType(TpvxContinuousHighlightValue Value);
  TColor MinValueColor() const { return FMinValueColor; }
  void SetMinValueColor(TColor Value);
  TColor MidValueColor() const { return FMidValueColor; }
  void SetMidValueColor(TColor Value);
  TColor MaxValueColor() const { return FMaxValueColor; }
  void SetMaxValueColor(TColor Value);
  bool ShowCellValue() const { return FShowCellValue; }
  void SetShowCellValue(bool Value);
  bool GradientDraw() const { return FGradientDraw; }
  void SetGradientDraw(bool Value);
  // The data bars' outline; clNone: none.
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor Value);
  int32_t IconSet() const { return FIconSet; }
  // Takes the icons of registered set Value, with the thresholds 0,
  // 100 / n, 2 * 100 / n ... per cent of the row's range; raises the list
  // error (and changes nothing) for a set that is not registered.
  void SetIconSet(int32_t Value);

  // ---- icons, 0 = the icon of the lowest values; an index outside
  // 0 .. ImageCount - 1 raises the list error and changes nothing
  int32_t GetImageCount() const { return static_cast<int32_t>(FIcons.size()); }
  int32_t GetImageIndex(int32_t AIcon) const { return Icon(AIcon).ImageIndex; }
  double GetImageValue(int32_t AIcon) const { return Icon(AIcon).Value; }
  bool GetImageValueGE(int32_t AIcon) const { return Icon(AIcon).GreaterEqual; }
  TpvxContinuousHighlightValue GetImageValueType(int32_t AIcon) const { return Icon(AIcon).ValueType; }
  void SetImageIndex(int32_t AIcon, int32_t Value);
  void SetImageValue(int32_t AIcon, double Value);
  void SetImageValueGE(int32_t AIcon, bool Value);
  void SetImageValueType(int32_t AIcon, TpvxContinuousHighlightValue Value);
  // The image list the icons index.
  static TImageList* GetImageList();
  // The condition text an editor shows beside icon AIcon ("if value" for
  // the last; "if < 66 and" and the like for the others).
  std::string GetImageInfo(int32_t AIcon) const;
  // Paints registered set AIconSet (not the rule's own icons) in a row.
  static void DrawIconSet(TCanvas* ACanvas, const TRect& ARect, int32_t AIconSet);

  // ---- the points for one cell (AValue: the cell being painted)
  double GetValue(const void* AValue) const;
  double GetMinValue(const void* AValue) const;
  double GetMidValue(const void* AValue) const;
  double GetMaxValue(const void* AValue) const;
  // The icon a value of this cell shows (an index into the rule's icons).
  int32_t ChooseIcon(const void* AValue) const;

  // Whether the brushes of the bars are made (they are kept until their
  // colour changes).
  bool HasSolidBrush() const { return FSolidBrush.has_value(); }
  bool HasFrameBrush() const { return FFrameBrush.has_value(); }

protected:
  // The rule writes its style's fill colour while cells are painted: that
  // is no change of the rule.
  void DoStyleChange(TObject*) override {}

private:
  const TpvxIconRule& Icon(int32_t AIcon) const;
  TpvxIconRule& CheckedIcon(int32_t AIcon);
  // Checks the icon, then stores one of its fields and notifies when it
  // differs.
  template <class T>
  void SetIconField(int32_t AIcon, T TpvxIconRule::*AField, T Value);
  // The collection's answers; 0 for a rule without one.
  double RequestMinMax(const void* AValue, bool AMax, bool ByCol) const;
  double RequestPercent(const void* AValue, double APercent, bool ByCol) const;
  double RequestPercentile(const void* AValue, double APercentile, bool ByCol) const;
  // A point of the cell by its value type; ABound for the bound types.
  double Resolve(const void* AValue, double ANumber, TpvxContinuousHighlightValue AType, bool AMaxBound) const;
  const TBrush& SolidBrush();
  const TBrush& FrameBrush();
  // Outline (when a frame colour is set) and fill of a bar in R.
  void PaintBar(TCanvas* ACanvas, TRect R);
  void DropSolidBrush() { FSolidBrush.reset(); }
  void DropFrameBrush() { FFrameBrush.reset(); }

  TpvxContinuousHighlightKind FKind = chkTwoColorScale;
  double FMidValue = 50;
  double FMaxValue = 0;
  double FMinValue = 0;
  TpvxContinuousHighlightValue FMinValueType = chvBoundByRow;
  TpvxContinuousHighlightValue FMaxValueType = chvBoundByRow;
  TpvxContinuousHighlightValue FMidValueType = chvPercentileByRow;
  TColor FMidValueColor;
  TColor FMinValueColor;
  TColor FMaxValueColor;
  bool FShowCellValue = true;
  bool FGradientDraw = true;
  TColor FFrameColor;
  // The solid brush in the lowest point's colour, with the light end of
  // the bars' gradient, and the outline brush.
  std::optional<TBrush> FSolidBrush;
  TColor FGradientEnd = 0;
  std::optional<TBrush> FFrameBrush;
  int32_t FIconSet = 0;
  std::vector<TpvxIconRule> FIcons;
};
