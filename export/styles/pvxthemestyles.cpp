/*
 * Keeps fonts, single styles and indexed style sets consistent. A set's Init builds its styles
 * through the function from GetStyleClass, then SetDefaultValues fills them from the tables below.
 * Afterwards a changed colour or font runs from the style's setter to Change, on to the owner's
 * ChangeStyle and from there to the control's InvalidateStyles, with the style's own OnChange
 * called last. Update and the font part of LoadFromXML write past this path and send no notice.
 * The flag FParentFont is shared by all styles of a set: SetFont clears it, UpdateFonts acts only
 * while it is set.
 */
#include "export/styles/pvxthemestyles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/sysutils.h"

// ------------------------------------------------------------------ TpvxFont

void TpvxFont::SetSize(int32_t Value) {
  // The symmetric limit also keeps the product below well inside int32_t.
  FSize = std::clamp(Value, -MaxSize, MaxSize);
  // 72 points make an inch, so 12 points give 12 * 96 / 72 = 16 and a height of -16; 10 points
  // give 13.33, rounded to -13. A negative size gives a positive height.
  FHeight = FSize == 0 ? 0 : -static_cast<int32_t>(std::lround(FSize * static_cast<double>(PixelsPerInch) / 72.0));
}

void TpvxFont::SetHeight(int32_t Value) {
  FHeight = std::clamp(Value, -MaxHeight, MaxHeight);
  // The sign is dropped, so the derived size is never negative: -13 gives 9.75, rounded to 10. The
  // limit above must come first, because std::abs has no result for the smallest int32_t.
  FSize = FHeight == 0 ? 0 : static_cast<int32_t>(std::lround(std::abs(FHeight) * 72.0 / PixelsPerInch));
}

bool TpvxFont::SameAs(const TpvxFont& AFont) const {
  return FName == AFont.FName && FSize == AFont.FSize && FStyle == AFont.FStyle && FHeight == AFont.FHeight &&
         FPitch == AFont.FPitch && FCharSet == AFont.FCharSet;
}

// ------------------------------------------------------ TpvxCustomThemeStyle

TpvxCustomThemeStyle::TpvxCustomThemeStyle(TpvxCustomThemeStyles* AOwner) : FOwner(AOwner) {}

TpvxCustomThemeStyle::~TpvxCustomThemeStyle() = default;

void TpvxCustomThemeStyle::Change() {
  // Without an owner only OnChange hears of the change, and without a handler only the owner does.
  if (FOwner != nullptr) FOwner->ChangeStyle(this);
  if (OnChange) OnChange(this);
}

void TpvxCustomThemeStyle::SetTextColor(TColor Value) {
  if (AssignIfChanged(FTextColor, Value)) Change();
}

void TpvxCustomThemeStyle::SetFillColor(TColor Value) {
  if (AssignIfChanged(FFillColor, Value)) Change();
}

void TpvxCustomThemeStyle::SetGradientColor(TColor Value) {
  if (AssignIfChanged(FGradientColor, Value)) Change();
}

void TpvxCustomThemeStyle::SetGradientDirection(TpvxThemeGradientDirection Value) {
  if (AssignIfChanged(FGradientDirection, Value)) Change();
}

void TpvxCustomThemeStyle::SetFont(const TpvxFont& AFont) {
  // SameFont leaves out the colour, so a font that differs in nothing else is not taken over and
  // FParentFont keeps its value.
  if (SameFont(AFont)) return;
  FFont = AFont;
  // An own font means the style no longer follows the control's.
  if (FOwner != nullptr) FOwner->FParentFont = false;
  Change();
}

bool TpvxCustomThemeStyle::SameStyle(const TpvxCustomThemeStyle* AStyle) const {
  // A null style equals nothing. Index, owner, OnChange and the font's colour play no part.
  return AStyle != nullptr && FFillColor == AStyle->FFillColor && FTextColor == AStyle->FTextColor &&
         FGradientColor == AStyle->FGradientColor && FGradientDirection == AStyle->FGradientDirection &&
         SameFont(AStyle->FFont);
}

void TpvxCustomThemeStyle::Update(TColor AFillColor, TColor AGradientColor, TColor AFontColor,
                                  TpvxThemeGradientDirection AGradientDirection, bool AResetFont) {
  FFillColor = AFillColor;
  FTextColor = AFontColor;
  FGradientColor = AGradientColor;
  FGradientDirection = AGradientDirection;
  // The font is written past SetFont, so FParentFont stays as it is and a set filled by Init still
  // follows its control.
  if (AResetFont && FOwner != nullptr && FOwner->Control() != nullptr) FFont = FOwner->Control()->ControlFont();
}

void TpvxCustomThemeStyle::MergeWith(const TpvxCustomThemeStyle* AStyle) {
  if (AStyle == nullptr) return;
  // Counts values taken, not values that differ: laying an equal colour over this style still
  // sends the notice.
  bool changed = false;
  // pvclNone means "not set" and lets the value below show through, so a merge can set a colour
  // but can't clear one. tgdNone works the same way for the direction.
  if (AStyle->FFillColor != pvclNone) {
    FFillColor = AStyle->FFillColor;
    changed = true;
  }
  if (AStyle->FTextColor != pvclNone) {
    FTextColor = AStyle->FTextColor;
    changed = true;
  }
  if (AStyle->FGradientColor != pvclNone) {
    FGradientColor = AStyle->FGradientColor;
    changed = true;
  }
  if (AStyle->FGradientDirection != tgdNone) {
    FGradientDirection = AStyle->FGradientDirection;
    changed = true;
  }
  if (AStyle->FFont.Style() != 0) {
    // Bits are only added: style 1 merged with 2 gives 3. Name, size and the other font settings
    // of AStyle are not taken.
    FFont.SetStyle(FFont.Style() | AStyle->FFont.Style());
    changed = true;
  }
  if (changed) Change();
}

void TpvxCustomThemeStyle::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxCustomThemeStyle*>(Dest);
  if (d == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // The fields are copied directly so that d sends one notice at the end instead of one for each
  // setter. Its owner, index and OnChange stay its own.
  d->FFillColor = FFillColor;
  d->FTextColor = FTextColor;
  d->FGradientColor = FGradientColor;
  d->FGradientDirection = FGradientDirection;
  d->FFont = FFont;
  d->Change();
}

void TpvxCustomThemeStyle::SaveToXML(TpvxXMLItem* AItem) const {
  if (AItem == nullptr) return;
  AItem->SetName("STYLE");
  AItem->SetIntProp("TextColor", FTextColor);
  AItem->SetIntProp("FillColor", FFillColor);
  AItem->SetIntProp("GradientColor", FGradientColor);
  AItem->SetIntProp("GradientDirection", FGradientDirection);
  TpvxXMLItem* f = AItem->Add("FONT");
  f->SetIntProp("Charset", FFont.CharSet());
  f->SetIntProp("Color", FFont.Color());
  f->SetIntProp("Height", FFont.Height());
  f->SetProp("Name", FFont.Name());
  f->SetIntProp("Pitch", FFont.Pitch());
  f->SetIntProp("Size", FFont.Size());
  f->SetIntProp("Style", FFont.Style());
}

void TpvxCustomThemeStyle::LoadFromXML(TpvxXMLItem* AItem) {
  // A null item or one with another name leaves the style as it was.
  if (AItem == nullptr || AItem->Name() != "STYLE") return;
  SetTextColor(AItem->GetIntProp("TextColor"));
  SetFillColor(AItem->GetIntProp("FillColor"));
  SetGradientColor(AItem->GetIntProp("GradientColor"));
  // The painters know directions 0..13 only; a larger number from a foreign
  // document paints as a solid fill.
  const int32_t dir = AItem->GetIntProp("GradientDirection") & 0xFF;
  // The mask leaves 0 to 255, so a negative number can't slip under the upper bound: -1 becomes
  // 255 and then tgdNone, while 13 stays tgdCenter.
  SetGradientDirection(dir <= tgdCenter ? static_cast<TpvxThemeGradientDirection>(dir) : tgdNone);
  TpvxXMLItem* f = AItem->FindItem("FONT");
  // Without a font element the colours and direction read above stay in force and the font keeps
  // its settings.
  if (f == nullptr || f->Name() != "FONT") return;
  FFont.SetCharSet(static_cast<uint8_t>(f->GetIntProp("Charset") & 0xFF));
  FFont.SetColor(f->GetIntProp("Color"));
  FFont.SetHeight(f->GetIntProp("Height"));
  FFont.SetName(f->GetProp("Name"));
  const int32_t pitch = f->GetIntProp("Pitch");
  // The range is checked before the cast, so the enum never holds a number outside fpDefault to
  // fpFixed.
  FFont.SetPitch(pitch >= fpDefault && pitch <= fpFixed ? static_cast<TFontPitch>(pitch) : fpDefault);
  // Size and height overwrite each other, so the later call decides both: a size of 10 sets the
  // height to -13, whatever was read above.
  FFont.SetSize(f->GetIntProp("Size"));
  FFont.SetStyle(static_cast<TFontStyles>(f->GetIntProp("Style")));
}

// ----------------------------------------------------- TpvxCustomThemeStyles

TpvxCustomThemeStyles::TpvxCustomThemeStyles(IpvxStylesControl* AOwner) : FOwner(AOwner) {}

TpvxCustomThemeStyles::~TpvxCustomThemeStyles() = default;

// The range, style class and defaults come from virtual methods, which inside a constructor
// resolve to the class under construction. Each class that fixes a range therefore calls this from
// its own constructor body. A second call destroys the old styles, and pointers from GetStyle with
// them.
void TpvxCustomThemeStyles::Init() {
  FParentFont = true;
  FStyles.clear();
  const TpvxCustomThemeStyleClass cls = GetStyleClass();
  for (int32_t i = GetFirstStyleIndex(); i <= GetLastStyleIndex(); ++i) InternalSetStyle(i, cls(this));
  SetDefaultValues();
}

std::unique_ptr<TpvxCustomThemeStyles> TpvxCustomThemeStyles::CreateSameKind() const {
  auto s = std::make_unique<TpvxCustomThemeStyles>(nullptr);
  // The base constructor leaves the set unfilled, so Init is called here; the grid sets'
  // constructors do it themselves.
  s->Init();
  return s;
}

TpvxCustomThemeStyle* TpvxCustomThemeStyles::GetStyle(int32_t Index) const {
  // Worked out in 64 bits so that an extreme Index can't overflow; an index outside the stored
  // range gives null.
  const int64_t slot = static_cast<int64_t>(Index) - GetFirstStyleIndex();
  if (slot < 0 || slot >= static_cast<int64_t>(FStyles.size())) return nullptr;
  return FStyles[static_cast<size_t>(slot)].get();
}

std::string TpvxCustomThemeStyles::GetStyleName(int32_t Index) const { return IntToStr(Index); }

void TpvxCustomThemeStyles::InternalSetStyle(int32_t Index, TpvxCustomThemeStyle* Style) {
  // Takes ownership before any check, so a style refused for its index is freed, not leaked.
  std::unique_ptr<TpvxCustomThemeStyle> owned(Style);
  if (Style == nullptr || Index < GetFirstStyleIndex()) return;
  Style->FIndex = Index;
  Style->FOwner = this;
  const size_t slot = static_cast<size_t>(Index - GetFirstStyleIndex());
  // Slots skipped on the way stay null: storing slot 3 in an empty set makes four slots, three of
  // them null. Callers of GetStyle must expect that.
  if (FStyles.size() <= slot) FStyles.resize(slot + 1);
  FStyles[slot] = std::move(owned);
}

void TpvxCustomThemeStyles::SetStyle(int32_t Index, TpvxCustomThemeStyle* Style) {
  // The stored object is never replaced, so references to it stay valid.
  if (TpvxCustomThemeStyle* s = GetStyle(Index); s != nullptr && Style != nullptr && s != Style) s->Assign(Style);
}

void TpvxCustomThemeStyles::ChangeStyle(TpvxCustomThemeStyle*) {
  if (FOwner != nullptr && !FOwner->IsLoading() && FOwner->HandleAllocated()) FOwner->InvalidateStyles();
}

TpvxCustomThemeStyleClass TpvxCustomThemeStyles::GetStyleClass() const {
  // The bare pointer is handed to InternalSetStyle, which becomes its owner.
  return [](TpvxCustomThemeStyles* AOwner) { return new TpvxCustomThemeStyle(AOwner); };
}

void TpvxCustomThemeStyles::SetParentFont(bool Value) {
  if (!AssignIfChanged(FParentFont, Value)) return;
  // Does nothing when the flag was just cleared; the styles then keep the fonts they have.
  UpdateFonts();
}

void TpvxCustomThemeStyles::UpdateFonts() {
  if (!FParentFont || FOwner == nullptr) return;
  const TpvxFont font = FOwner->ControlFont();
  for (int32_t i = GetFirstStyleIndex(); i <= GetLastStyleIndex(); ++i)
    if (TpvxCustomThemeStyle* s = GetStyle(i)) s->SetFont(font);
  // SetFont cleared the flag for each style whose font changed. The set still follows its control,
  // so the flag is put back.
  FParentFont = true;
}

void TpvxCustomThemeStyles::AssignTo(TPersistent* Dest) {
  auto* d = dynamic_cast<TpvxCustomThemeStyles*>(Dest);
  if (d == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Indexes the other set lacks are skipped: a slice grid's thirteen styles assigned to a base
  // grid's set fill its eight.
  for (int32_t i = GetFirstStyleIndex(); i <= GetLastStyleIndex(); ++i) {
    TpvxCustomThemeStyle* src = GetStyle(i);
    TpvxCustomThemeStyle* dst = d->GetStyle(i);
    if (src != nullptr && dst != nullptr && src != dst) dst->Assign(src);
  }
}

// ------------------------------------------------------ TpvxCustomGridStyles

namespace {

struct TStyleDefault {
  const char* Name;  // resource name of the style's display name
  TColor Fill, Gradient, Text;
  TpvxThemeGradientDirection Direction;
};

// A row's position is its style index, counted from gsCaptionArea: row 4, sDataArea, belongs to
// gsDataArea. Rows and enum must keep the same order.
constexpr TStyleDefault kGridDefaults[] = {
    {"sCaptionArea", 0xEBFFFF, pvclWhite, pvclBlack, tgdHorizontal},
    {"sHeaderArea", pvclBtnFace, pvclNone, pvclBlack, tgdNone},
    {"sHeaderCells", pvclBtnFace, pvclNone, pvclBlack, tgdNone},
    {"sHeaderCellsSelected", pvclBtnShadow, pvclNone, pvclBtnText, tgdNone},
    {"sDataArea", pvclWhite, pvclNone, pvclGray, tgdNone},
    {"sDataCells", pvclWhite, pvclNone, pvclBlack, tgdNone},
    {"sDataCellsSelected", pvclHighlight, pvclNone, pvclHighlightText, tgdNone},
    {"sStatusArea", pvclBtnFace, pvclNone, pvclBlack, tgdNone},
};

// Counted from gsActiveDimension, which is 8: row 2, sMeasure, belongs to gsMeasure, 10.
constexpr TStyleDefault kSliceGridDefaults[] = {
    {"sActiveDimension", pvclActiveCaption, pvclGradientActiveCaption, pvclCaptionText, tgdHorizontal},
    {"sInactiveDimension", pvclInactiveCaption, pvclGradientInactiveCaption, pvclInactiveCaptionText, tgdHorizontal},
    {"sMeasure", pvclGreen, pvclMoneyGreen, pvclCaptionText, tgdHorizontal},
    {"sDataCellsTotals", 0xEBFFFF, pvclWhite, pvclBlack, tgdNone},
    {"sFieldsItem", pvclMoneyGreen, pvclNone, pvclCaptionText, tgdNone},
};

// The row count N comes from the array type, so the loop follows the table's length. Missing
// styles are skipped, and the last argument of Update also resets the font to the control's.
template <size_t N>
void ApplyDefaults(const TpvxCustomThemeStyles* ASet, int32_t AFirst, const TStyleDefault (&ATable)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (TpvxCustomThemeStyle* s = ASet->GetStyle(AFirst + static_cast<int32_t>(i)))
      s->Update(ATable[i].Fill, ATable[i].Gradient, ATable[i].Text, ATable[i].Direction, true);
}

template <size_t N>
const char* NameOf(int32_t AIndex, int32_t AFirst, const TStyleDefault (&ATable)[N]) {
  // Null for an index outside the table sends the caller to its base class. In a slice grid, 3
  // gives 3 - 8 = -5 here, so the name comes from kGridDefaults; 20 is in neither table and ends
  // as the text "20".
  const int64_t i = static_cast<int64_t>(AIndex) - AFirst;
  return i >= 0 && i < static_cast<int64_t>(N) ? ATable[i].Name : nullptr;
}

}  // namespace

TpvxCustomGridStyles::TpvxCustomGridStyles(IpvxStylesControl* AOwner) : TpvxCustomThemeStyles(AOwner) { Init(); }

std::unique_ptr<TpvxCustomThemeStyles> TpvxCustomGridStyles::CreateSameKind() const {
  return std::make_unique<TpvxCustomGridStyles>(nullptr);
}

std::string TpvxCustomGridStyles::GetStyleName(int32_t Index) const {
  if (const char* n = NameOf(Index, gsCaptionArea, kGridDefaults)) return pvxResources()->Get(n);
  return TpvxCustomThemeStyles::GetStyleName(Index);
}

void TpvxCustomGridStyles::SetDefaultValues() { ApplyDefaults(this, gsCaptionArea, kGridDefaults); }

// ------------------------------------------------------- TpvxSliceGridStyles

TpvxSliceGridStyles::TpvxSliceGridStyles(IpvxStylesControl* AOwner) : TpvxCustomGridStyles(AOwner, TNoInit{}) {
  // The base was built with TNoInit, so the styles are created once, here, where the virtual
  // methods already give the full range up to gsFieldsItem.
  Init();
}

std::unique_ptr<TpvxCustomThemeStyles> TpvxSliceGridStyles::CreateSameKind() const {
  return std::make_unique<TpvxSliceGridStyles>(nullptr);
}

std::string TpvxSliceGridStyles::GetStyleName(int32_t Index) const {
  if (const char* n = NameOf(Index, gsActiveDimension, kSliceGridDefaults)) return pvxResources()->Get(n);
  return TpvxCustomGridStyles::GetStyleName(Index);
}

void TpvxSliceGridStyles::SetDefaultValues() {
  // Fills indexes 0 to 7; the second table then covers 8 to 12.
  TpvxCustomGridStyles::SetDefaultValues();
  ApplyDefaults(this, gsActiveDimension, kSliceGridDefaults);
}
