#include "platform/pvfont.h"
#include "platform/native/pvnative.h"

#include <QFont>

#include <cstdlib>

#include "rtl/locale_compare.h"

namespace {

std::string& DefaultFontName() {
  static std::string name = "DejaVu Sans";
  return name;
}

}  // namespace

const std::string& pvxDefaultFontName() { return DefaultFontName(); }
void pvxSetDefaultFontName(const std::string& AName) { DefaultFontName() = AName.empty() ? "DejaVu Sans" : AName; }

std::string pvxResolveFontName(const std::string& AName) {
  if (AName.empty() || SameText(AName, "default")) return DefaultFontName();
  return AName;
}

void TFont::Assign(const TFont& Source) {
  if (&Source == this) return;
  FColor = Source.FColor;
  FCharSet = Source.FCharSet;
  if (SameAs(Source)) return;
  FName = Source.FName;
  FHeight = Source.FHeight;
  FStyle = Source.FStyle;
  FPitch = Source.FPitch;
  FOrientation = Source.FOrientation;
  Changed();
}

bool TFont::SameAs(const TFont& Other) const {
  return FHeight == Other.FHeight && FStyle == Other.FStyle && FPitch == Other.FPitch &&
         FOrientation == Other.FOrientation && FName == Other.FName;
}

void TFont::SetName(const std::string& Value) {
  if (FName == Value) return;
  FName = Value;
  Changed();
}

int32_t TFont::Size() const {
  // A negative height is pixels without leading; a positive one a cell
  // height: both come back as the nearest point size.
  return MulDiv(std::abs(FHeight), 72, kScreenPixelsPerInch) * (FHeight <= 0 ? 1 : -1);
}

void TFont::SetSize(int32_t Value) {
  // Points become a negative height (pixels without the leading); a
  // negative size is a cell height in pixels, kept as a positive height.
  SetHeight(Value >= 0 ? -MulDiv(Value, kScreenPixelsPerInch, 72) : -Value);
}

void TFont::SetHeight(int32_t Value) {
  if (Value == 0) Value = -12;
  if (FHeight == Value) return;
  FHeight = Value;
  Changed();
}

void TFont::SetStyle(TFontStyles Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}

void TFont::SetPitch(TFontPitch Value) {
  if (FPitch == Value) return;
  FPitch = Value;
  Changed();
}

void TFont::SetColor(TColor Value) { FColor = Value; }

void TFont::SetOrientation(int32_t Value) {
  if (FOrientation == Value) return;
  FOrientation = Value;
  Changed();
}

int32_t TFont::PixelHeight() const {
  // A positive height includes the internal leading of about a sixth.
  return FHeight < 0 ? -FHeight : std::max(1, MulDiv(FHeight, 5, 6));
}

TNativeFont TFont::ToNative() const {
  QFont f(QString::fromStdString(pvxResolveFontName(FName)));
  f.setPixelSize(std::max(1, PixelHeight()));
  f.setBold((FStyle & fsBold) != 0);
  f.setItalic((FStyle & fsItalic) != 0);
  f.setUnderline((FStyle & fsUnderline) != 0);
  f.setStrikeOut((FStyle & fsStrikeOut) != 0);
  if (FPitch == fpFixed) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  }
  // Offscreen rendering and tests need the same glyph advances everywhere.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}
