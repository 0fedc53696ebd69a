/*
 * Works out, for the cell being painted, where its value lies between resolved points and turns
 * that into a fill colour, a bar length or an icon. The points go through Resolve, which returns
 * the rule's own number or asks the rule collection for a row or column figure. GetStyleFor serves
 * the two colour scales and DrawValue paints bars and icons; both recompute the points on every
 * call, while the bar brushes are kept between calls. Settings change through setters that skip
 * equal values, drop a brush made from the old colour and then notify, and loading from XML takes
 * the same route.
 */
#include "views/pvxcontinuoushighlight.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "platform/pvcanvas.h"
#include "platform/pvimagelist.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "views/pvxgraphicutils.h"
#include "views/pvxiconsets.h"

// Resource names rather than display texts: AsString indexes this table with FKind, so the order
// must follow the kind enumeration.
const char* const KindToStr[4] = {"sTwoColorScale", "sThreeColorScale", "sBarChart", "sIconSet"};

namespace {

bool IsByCol(TpvxContinuousHighlightValue AType) {
  return AType == chvBoundByCol || AType == chvPercentByCol || AType == chvPercentileByCol;
}

// Rounds to the nearest integer, halves to even; a result that is no
// number counts as 0 so a bad value never becomes a wild pixel count.
int32_t RoundEven(double AValue) {
  // Catches infinities as well as NaN. The clamp below comes before the cast because converting a
  // double outside the int32_t range is undefined; under the default rounding mode 2.5 gives 2 and
  // 3.5 gives 4.
  if (!std::isfinite(AValue)) return 0;
  const double r = std::nearbyint(AValue);
  return static_cast<int32_t>(
      std::clamp(r, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// The colour AFraction of the way from AFrom to ATo, channel by channel.
TColor Interpolate(TColor AFrom, TColor ATo, double AFraction) {
  // System colours are resolved to real RGB first, since their raw values have no usable channels.
  const TColor a = ColorToRGB(AFrom), b = ColorToRGB(ATo);
  auto channel = [AFraction](uint8_t c1, uint8_t c2) {
    // The difference is taken as int, so a falling channel works too: from 255 to 0 at 0.25 it is
    // -63.75, rounded to -64, which gives 191. A NaN fraction rounds to 0 and leaves the starting
    // colour.
    return static_cast<uint8_t>(std::clamp(c1 + RoundEven((c2 - c1) * AFraction), 0, 255));
  };
  return RGBToColor(channel(Red(a), Red(b)), channel(Green(a), Green(b)), channel(Blue(a), Blue(b)));
}

}  // namespace

// ------------------------------------------------------------ life

TpvxContinuousHighlight::TpvxContinuousHighlight()
    : FMidValueColor(clYellow), FMinValueColor(clRed), FMaxValueColor(clGreen), FFrameColor(clRed) {
  // FIconSet is already 0 here, but the empty FIcons gets past the early return in SetIconSet, so
  // the icons are filled. Icon set 0 must therefore be registered before a rule is constructed, or
  // the constructor raises.
  SetIconSet(0);
}

TpvxContinuousHighlight::~TpvxContinuousHighlight() = default;

std::string TpvxContinuousHighlight::GetCaptionForEditor() const {
  return pvxResources()->Get("sContinuousHighlightCaption");
}

// A kind outside the table falls back to the first name instead of reading past the array.
std::string TpvxContinuousHighlight::AsString() const { return pvxResources()->Get(KindToStr[FKind < 4 ? FKind : 0]); }

// ------------------------------------------------------------ settings

#define PVX_SETTER(Name, Type, Field, Extra)            \
  void TpvxContinuousHighlight::Set##Name(Type Value) { \
    if (Field == Value) return;                         \
    Field = Value;                                      \
    Extra;                                              \
    DoChange();                                         \
  }

// Extra runs after the field is stored and before DoChange, so a repaint started by the
// notification already finds the old brush gone. MinValueColor drops the solid brush because bars
// are filled from that colour; the middle and highest colours feed no cached brush.
PVX_SETTER(Kind, TpvxContinuousHighlightKind, FKind, )
PVX_SETTER(MinValue, double, FMinValue, )
PVX_SETTER(MidValue, double, FMidValue, )
PVX_SETTER(MaxValue, double, FMaxValue, )
PVX_SETTER(MinValueType, TpvxContinuousHighlightValue, FMinValueType, )
PVX_SETTER(MidValueType, TpvxContinuousHighlightValue, FMidValueType, )
PVX_SETTER(MaxValueType, TpvxContinuousHighlightValue, FMaxValueType, )
PVX_SETTER(MinValueColor, TColor, FMinValueColor, DropSolidBrush())
PVX_SETTER(MidValueColor, TColor, FMidValueColor, )
PVX_SETTER(MaxValueColor, TColor, FMaxValueColor, )
PVX_SETTER(ShowCellValue, bool, FShowCellValue, )
PVX_SETTER(GradientDraw, bool, FGradientDraw, )
PVX_SETTER(FrameColor, TColor, FFrameColor, DropFrameBrush())

#undef PVX_SETTER

void TpvxContinuousHighlight::SetIconSet(int32_t Value) {
  // Choosing the current set again keeps icons that were edited one by one; the test for empty
  // FIcons lets the constructor's first call through.
  if (Value == FIconSet && !FIcons.empty()) return;
  // Looked up first: a set that is not registered raises before anything
  // changes.
  const TpvxContinuousHighlightIconSet& set = pvxRegisteredIconSets()->Items(Value);
  FIconSet = Value;
  const int32_t n = set.Count();
  // Replaces the whole list, so earlier edits to single icons are lost when the set changes.
  FIcons.assign(static_cast<size_t>(n), TpvxIconRule());
  for (int32_t i = 0; i < n; ++i) {
    TpvxIconRule& icon = FIcons[static_cast<size_t>(i)];
    icon.ImageIndex = set.Images[static_cast<size_t>(i)];
    icon.ValueType = chvPercentByRow;
    icon.GreaterEqual = true;
    // Integer division comes first: three icons get 0, 33 and 66, and six get steps of 16 up to
    // 80. An empty set never enters the loop, so n is not 0 here.
    icon.Value = (100 / n) * i;
  }
  DoChange();
}

// ------------------------------------------------------------ icons

const TpvxIconRule& TpvxContinuousHighlight::Icon(int32_t AIcon) const {
  if (AIcon < 0 || AIcon >= GetImageCount())
    throw EListError("List index (" + std::to_string(AIcon) + ") out of bounds");
  return FIcons[static_cast<size_t>(AIcon)];
}

// Shares the bounds check of the const Icon. The cast only takes away the const which that call
// added, as this method itself runs on a non-const rule.
TpvxIconRule& TpvxContinuousHighlight::CheckedIcon(int32_t AIcon) { return const_cast<TpvxIconRule&>(Icon(AIcon)); }

// One body for the four icon setters below, with the field passed as a member pointer. The index
// is checked before the comparison, so a bad index raises even when nothing would change.
template <class T>
void TpvxContinuousHighlight::SetIconField(int32_t AIcon, T TpvxIconRule::*AField, T Value) {
  TpvxIconRule& icon = CheckedIcon(AIcon);
  if (icon.*AField == Value) return;
  icon.*AField = Value;
  DoChange();
}

void TpvxContinuousHighlight::SetImageIndex(int32_t AIcon, int32_t Value) {
  SetIconField(AIcon, &TpvxIconRule::ImageIndex, Value);
}

void TpvxContinuousHighlight::SetImageValue(int32_t AIcon, double Value) {
  SetIconField(AIcon, &TpvxIconRule::Value, Value);
}

void TpvxContinuousHighlight::SetImageValueGE(int32_t AIcon, bool Value) {
  SetIconField(AIcon, &TpvxIconRule::GreaterEqual, Value);
}

void TpvxContinuousHighlight::SetImageValueType(int32_t AIcon, TpvxContinuousHighlightValue Value) {
  SetIconField(AIcon, &TpvxIconRule::ValueType, Value);
}

TImageList* TpvxContinuousHighlight::GetImageList() { return pvxIconSetImages(); }

std::string TpvxContinuousHighlight::GetImageInfo(int32_t AIcon) const {
  // Called only for its bounds check; the result is not needed.
  Icon(AIcon);
  if (AIcon == GetImageCount() - 1) return pvxResources()->Get("sIfValue");
  const TpvxIconRule& next = FIcons[static_cast<size_t>(AIcon) + 1];
  // An icon ends where the next one begins, so the text uses the next icon's threshold with the
  // comparison turned round: if the next starts at >= 66 this one reads "<" 66, and if it starts
  // at > 66 this one reads "<=" 66.
  std::string s = Format(pvxResources()->Get("sIfValue1"), {next.GreaterEqual ? "<" : "<=", next.Value});
  // Icon 0 has no lower condition, being what ChooseIcon falls back on, so nothing is joined to
  // its text.
  if (AIcon != 0) s += " " + pvxResources()->Get("sAnd");
  return s;
}

void TpvxContinuousHighlight::DrawIconSet(TCanvas* ACanvas, const TRect& ARect, int32_t AIconSet) {
  pvxDrawIconSet(ACanvas, ARect, AIconSet);
}

// ------------------------------------------------------------ points

double TpvxContinuousHighlight::GetValue(const void* AValue) const {
  // A rule that belongs to no collection has nobody to ask and answers 0; the three request
  // methods below do the same.
  TpvxCustomHighlights* c = Collection();
  return c ? c->RequestValue(AValue) : 0;
}

double TpvxContinuousHighlight::RequestMinMax(const void* AValue, bool AMax, bool ByCol) const {
  TpvxCustomHighlights* c = Collection();
  return c ? c->RequestMinMax(AValue, AMax, ByCol) : 0;
}

double TpvxContinuousHighlight::RequestPercent(const void* AValue, double APercent, bool ByCol) const {
  TpvxCustomHighlights* c = Collection();
  return c ? c->RequestPercent(AValue, APercent, ByCol) : 0;
}

double TpvxContinuousHighlight::RequestPercentile(const void* AValue, double APercentile, bool ByCol) const {
  TpvxCustomHighlights* c = Collection();
  return c ? c->RequestPercentile(AValue, APercentile, ByCol) : 0;
}

// Turns a setting into a number comparable with the cell's value. The bound types ignore ANumber
// and use AMaxBound to pick the largest or smallest value; the percent and percentile types pass
// ANumber on and ignore AMaxBound; any other type is a fixed number and returns ANumber as it is.
double TpvxContinuousHighlight::Resolve(const void* AValue, double ANumber, TpvxContinuousHighlightValue AType,
                                        bool AMaxBound) const {
  const bool byCol = IsByCol(AType);
  switch (AType) {
    case chvBoundByRow:
    case chvBoundByCol: return RequestMinMax(AValue, AMaxBound, byCol);
    case chvPercentByRow:
    case chvPercentByCol: return RequestPercent(AValue, ANumber, byCol);
    case chvPercentileByRow:
    case chvPercentileByCol: return RequestPercentile(AValue, ANumber, byCol);
    default: return ANumber;
  }
}

double TpvxContinuousHighlight::GetMinValue(const void* AValue) const {
  return Resolve(AValue, FMinValue, FMinValueType, false);
}

double TpvxContinuousHighlight::GetMaxValue(const void* AValue) const {
  return Resolve(AValue, FMaxValue, FMaxValueType, true);
}

double TpvxContinuousHighlight::GetMidValue(const void* AValue) const {
  // A bound has no meaning for the middle point: the number itself.
  if (FMidValueType == chvBoundByRow || FMidValueType == chvBoundByCol) return FMidValue;
  // The bound types have returned above, so the last argument has no effect here.
  return Resolve(AValue, FMidValue, FMidValueType, false);
}

int32_t TpvxContinuousHighlight::ChooseIcon(const void* AValue) const {
  const double v = GetValue(AValue);
  // Goes from the highest icon down and takes the first threshold met, so thresholds are expected
  // to rise with the index. With thresholds resolved to 66 and 132 for icons 1 and 2, a value of
  // 100 fails 132, passes 66 and gives icon 1.
  for (int32_t i = GetImageCount() - 1; i >= 1; --i) {
    const TpvxIconRule& icon = FIcons[static_cast<size_t>(i)];
    // The bound types stand for the row's or column's largest value.
    const double t = Resolve(AValue, icon.Value, icon.ValueType, true);
    if (icon.GreaterEqual ? t <= v : t < v) return i;
  }
  // Icon 0 needs no threshold: its own Value is never tested. A NaN value also ends here, as does
  // a rule without icons, so callers must check the count before indexing with the result.
  return 0;
}

// ------------------------------------------------------------ scales

const TpvxCustomThemeStyle* TpvxContinuousHighlight::GetStyleFor(const void* AValue) {
  if (FKind == chkTwoColorScale) {
    const double lo = GetMinValue(AValue), hi = GetMaxValue(AValue), v = GetValue(AValue);
    TColor c;
    // The order of the tests protects the division: Interpolate is reached only with lo < v < hi,
    // so hi - lo is above zero even where a row holds one single value. With lo 0, hi 200 and v 50
    // the fraction is 0.25.
    if (!(v > lo))  // at or below the lowest point, or no number at all
      c = FMinValueColor;
    else if (v >= hi)
      c = FMaxValueColor;
    else
      c = Interpolate(FMinValueColor, FMaxValueColor, (v - lo) / (hi - lo));
    // Writes into the rule's own style, which is also what is returned, so the colour holds only
    // until the next cell is asked for.
    Style()->SetFillColor(c);
  } else if (FKind == chkThreeColorScale) {
    // Each half is interpolated on its own. Past the tests for both ends and for v == mid, the
    // upper branch has mid < v < hi and the lower one lo < v, v < mid, so neither divisor is zero
    // for ordinary numbers, even if the middle point lies outside lo to hi.
    const double lo = GetMinValue(AValue), mid = GetMidValue(AValue), hi = GetMaxValue(AValue), v = GetValue(AValue);
    TColor c;
    if (!(v > lo))
      c = FMinValueColor;
    else if (v >= hi)
      c = FMaxValueColor;
    else if (v == mid)
      c = FMidValueColor;
    else if (v >= mid)
      c = Interpolate(FMidValueColor, FMaxValueColor, (v - mid) / (hi - mid));
    else
      c = Interpolate(FMinValueColor, FMidValueColor, (v - lo) / (mid - lo));
    Style()->SetFillColor(c);
  }
  // For bars and icons the style goes back with its fill colour untouched; their effect is painted
  // by DrawValue.
  return Style();
}

// ------------------------------------------------------------ bars and icons

const TBrush& TpvxContinuousHighlight::SolidBrush() {
  // Builds the brush and FGradientEnd together on first use, so FGradientEnd is valid only after
  // this has been called. DropSolidBrush makes both be worked out again.
  if (!FSolidBrush) {
    const TColor rgb = ColorToRGB(FMinValueColor);
    FSolidBrush = TBrush{rgb, bsSolid};
    // The light end of the gradient: the same hue and saturation at full
    // lightness.
    uint8_t h = 0, l = 0, s = 0;
    ColorRGBToHLS(rgb, h, l, s);
    FGradientEnd = ColorHLSToRGB(h, 255, s);
  }
  return *FSolidBrush;
}

const TBrush& TpvxContinuousHighlight::FrameBrush() {
  if (!FFrameBrush) FFrameBrush = TBrush{ColorToRGB(FFrameColor), bsSolid};
  return *FFrameBrush;
}

void TpvxContinuousHighlight::PaintBar(TCanvas* ACanvas, TRect R) {
  // A copy, not a reference, because the canvas brush is overwritten below and has to be put back
  // at the end.
  const TBrush saved = ACanvas->Brush();
  if (FFrameColor != clNone) {
    ACanvas->Brush() = FrameBrush();
    ACanvas->FrameRect(R);
    // Keeps the fill inside the outline. R is passed by value, so the caller's rectangle does not
    // shrink; a bar two pixels wide is all outline and the test below skips the fill.
    InflateRect(R, -1, -1);
  }
  // Must come before the gradient is drawn, since this call also sets FGradientEnd.
  const TBrush& solid = SolidBrush();
  if (!R.IsEmpty()) {
    if (FGradientDraw) {
      FillGradient(ACanvas, R, solid.Color, FGradientEnd, 0);
    } else {
      ACanvas->Brush() = solid;
      ACanvas->FillRect(R);
    }
  }
  ACanvas->Brush() = saved;
}

void TpvxContinuousHighlight::DrawValue(TCanvas* ACanvas, int32_t AScale, TRect& ARect, const void* AValue,
                                        bool& CanDrawImage, bool& CanDrawText) {
  if (ACanvas == nullptr) return;
  if (FKind == chkBarChart) {
    TRect r = ARect;
    const double lo = GetMinValue(AValue), hi = GetMaxValue(AValue), v = GetValue(AValue);
    // A tenth of the width is painted whatever the value, so the lowest value still shows a short
    // bar. In a cell 100 wide the stub is 10, and a value halfway between the points adds 45 for a
    // bar of 55. Below 10 pixels the stub is 0 and the lowest value draws nothing.
    const int32_t w = r.Width(), stub = w / 10;
    int32_t len = w - stub;
    // A value at or above hi keeps the full length set above. The scaling runs only for lo < v <
    // hi, which keeps hi - lo above zero; a NaN value fails the first test and leaves just the
    // stub.
    if (v > lo) {
      if (v < hi) len = std::clamp(RoundEven((v - lo) * (w - stub) / (hi - lo)), 0, std::max(0, w - stub));
    } else {
      len = 0;
    }
    r.Right = r.Left + stub + len;
    if (!r.IsEmpty()) PaintBar(ACanvas, r);
  } else if (FKind == chkIconSet) {
    TImageList* images = GetImageList();
    if (images == nullptr) return;
    // ChooseIcon answers 0 even when there are no icons, so the count is tested before FIcons is
    // indexed.
    const int32_t index = GetImageCount() > 0 ? FIcons[static_cast<size_t>(ChooseIcon(AValue))].ImageIndex : -1;
    int32_t w = images->Width(), h = images->Height();
    if (AScale == 100) {
      images->Draw(ACanvas, ARect.Left, (ARect.Top + ARect.Bottom - h) / 2, index);
    } else {
      // AScale is a percentage: a 16 pixel icon at 150 becomes 24. Very small scales can round to
      // 0, which is why the size is tested before drawing.
      h = std::max(0, MulDiv(h, AScale, 100));
      w = std::max(0, MulDiv(w, AScale, 100));
      const int32_t top = (ARect.Top + ARect.Bottom - h) / 2;
      if (w > 0 && h > 0) ImageListScaleDraw(ACanvas, images, index, TRect(ARect.Left, top, ARect.Left + w, top + h));
    }
    // ARect is the caller's rectangle: moving its left edge makes whatever is drawn next start to
    // the right of the icon.
    ARect.Left += w;
  }
  // The flags can only be cleared here, so a false set by the caller stays false.
  CanDrawImage = CanDrawImage && FShowCellValue;
  CanDrawText = CanDrawText && FShowCellValue;
}

void TpvxContinuousHighlight::DrawExample(TCanvas* ACanvas, const TRect& ARect) {
  if (ACanvas == nullptr) return;
  switch (FKind) {
    case chkTwoColorScale:
      FillGradient(ACanvas, ARect, ColorToRGB(FMinValueColor), ColorToRGB(FMaxValueColor), 0);
      break;
    case chkThreeColorScale: {
      // Both halves share this edge, so an odd width leaves no gap: 101 pixels from 0 split into
      // 50 and 51.
      const int32_t mid = (ARect.Left + ARect.Right) / 2;
      FillGradient(ACanvas, TRect(ARect.Left, ARect.Top, mid, ARect.Bottom), ColorToRGB(FMinValueColor),
                   ColorToRGB(FMidValueColor), 0);
      FillGradient(ACanvas, TRect(mid, ARect.Top, ARect.Right, ARect.Bottom), ColorToRGB(FMidValueColor),
                   ColorToRGB(FMaxValueColor), 0);
      break;
    }
    case chkBarChart: {
      const TBrush saved = ACanvas->Brush();
      ACanvas->Brush() = TBrush{clGray, bsSolid};
      ACanvas->FrameRect(ARect);
      ACanvas->Brush() = saved;
      TRect r = ARect;
      // Two pixels in from the grey frame, which leaves a one pixel gap between it and the bar's
      // own outline.
      InflateRect(r, -2, -2);
      if (!r.IsEmpty()) PaintBar(ACanvas, r);
      break;
    }
    case chkIconSet: {
      TImageList* images = GetImageList();
      if (images == nullptr) break;
      const int32_t y = (ARect.Top + ARect.Bottom - images->Height()) / 2;
      int32_t x = ARect.Left;
      // Shows the rule's own icons, edited image indexes included, unlike DrawIconSet, which
      // paints a registered set.
      for (const TpvxIconRule& icon : FIcons) {
        images->Draw(ACanvas, x, y, icon.ImageIndex);
        x += images->Width() + 3;
      }
      break;
    }
  }
}

// ------------------------------------------------------------ XML

void TpvxContinuousHighlight::SaveToXml(TpvxXMLItem* AItem) const {
  // "ApplyTo" and the "STYLE" child first.
  TpvxStyledHighlight::SaveToXml(AItem);
  // Enumerations are stored by name and read back by name, so renaming an enumeration value would
  // make saved rules lose that setting.
  AItem->SetProp("Kind", EnumToName(FKind));
  AItem->SetFloatProp("MinValue", FMinValue);
  AItem->SetFloatProp("MaxValue", FMaxValue);
  AItem->SetFloatProp("MidValue", FMidValue);
  AItem->SetProp("MinValueType", EnumToName(FMinValueType));
  AItem->SetProp("MaxValueType", EnumToName(FMaxValueType));
  AItem->SetProp("MidValueType", EnumToName(FMidValueType));
  AItem->SetIntProp("MinValueColor", FMinValueColor);
  AItem->SetIntProp("MaxValueColor", FMaxValueColor);
  AItem->SetIntProp("MidValueColor", FMidValueColor);
  AItem->SetBoolProp("GradientDraw", FGradientDraw);
  AItem->SetIntProp("FrameColor", FFrameColor);
  AItem->SetBoolProp("ShowCellValue", FShowCellValue);
  TpvxXMLItem* set = AItem->Add("ICONSET");
  set->SetIntProp("Value", FIconSet);
  // No index is written: the order of the "ICON" children is the icon index on loading.
  for (const TpvxIconRule& icon : FIcons) {
    TpvxXMLItem* item = set->Add("ICON");
    item->SetIntProp("ImageIndex", icon.ImageIndex);
    item->SetFloatProp("ImageValue", icon.Value);
    item->SetProp("ImageValueType", EnumToName(icon.ValueType));
    item->SetBoolProp("ImageValueGE", icon.GreaterEqual);
  }
}

void TpvxContinuousHighlight::LoadFromXml(TpvxXMLItem* AItem) {
  TpvxStyledHighlight::LoadFromXml(AItem);
  // Unknown names keep what the rule has.
  TpvxContinuousHighlightSettings s;
  // Only these four are seeded from the rule. Numbers, colours and flags that the reader does not
  // fill come from the defaults of the settings struct, not from the rule's present state.
  s.Kind = FKind;
  s.MinValueType = FMinValueType;
  s.MaxValueType = FMaxValueType;
  s.MidValueType = FMidValueType;
  pvxReadContinuousHighlight(AItem, s);
  // Going through the setters drops stale brushes and notifies for each setting that differs, so
  // listeners may be called several times during one load.
  SetKind(s.Kind);
  SetMinValue(s.MinValue);
  SetMaxValue(s.MaxValue);
  SetMidValue(s.MidValue);
  SetMinValueType(s.MinValueType);
  SetMaxValueType(s.MaxValueType);
  SetMidValueType(s.MidValueType);
  SetMinValueColor(s.MinValueColor);
  SetMaxValueColor(s.MaxValueColor);
  SetMidValueColor(s.MidValueColor);
  SetGradientDraw(s.GradientDraw);
  SetFrameColor(s.FrameColor);
  SetShowCellValue(s.ShowCellValue);
  // A missing "ICONSET" reads as an empty one: set 0 with its defaults.
  const int32_t index = s.IconSet.value_or(0);
  // A set that is not registered is passed over: the icons stay as they
  // are rather than the read stopping halfway.
  if (pvxRegisteredIconSets()->Valid(index)) SetIconSet(index);
  if (!s.IconSet) return;
  // Never past the children present: icons without one keep their set's
  // defaults.
  const int32_t n = std::min<int32_t>(GetImageCount(), static_cast<int32_t>(s.Icons.size()));
  // Runs after SetIconSet because that call replaces the whole icon list and would wipe out these
  // values. An absent entry is skipped without shifting the later ones.
  for (int32_t i = 0; i < n; ++i) {
    if (!s.Icons[static_cast<size_t>(i)]) continue;
    const TpvxContinuousHighlightSettings::TIcon& icon = *s.Icons[static_cast<size_t>(i)];
    SetImageIndex(i, icon.ImageIndex);
    SetImageValue(i, icon.Value);
    // A value type that could not be read leaves the icon's present one in place.
    SetImageValueType(i, icon.ValueType.value_or(GetImageValueType(i)));
    SetImageValueGE(i, icon.GreaterEqual);
  }
}
