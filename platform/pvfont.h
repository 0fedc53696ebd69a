// Fonts, pens and brushes: plain value objects a canvas reads when it
// draws. Each setter that really changes something moves the object's
// change stamp, so a canvas rebuilds its platform objects only then.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pvgraphics.h"

// The font as the platform holds it (platform/ only).
class TNativeFont;

// TFontStyle, TFontStyles and TFontPitch come from the foundation.

// The screen resolution the point sizes are turned into pixels with.
constexpr int32_t kScreenPixelsPerInch = 96;

class TFont {
public:
  TFont() = default;
  TFont(const TFont& Other) { Assign(Other); }
  TFont& operator=(const TFont& Other) {
    Assign(Other);
    return *this;
  }

  // Copies every property; the stamp moves only when something differs.
  void Assign(const TFont& Source);
  bool SameAs(const TFont& Other) const;

  // "default" stands for the application's default family.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // Size in points; a negative size is a height in pixels. Height is the
  // pixel form: negative, the character height without internal leading.
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // Tenths of a degree, counter-clockwise: rotated text.
  int32_t Orientation() const { return FOrientation; }
  void SetOrientation(int32_t Value);
  uint8_t CharSet() const { return FCharSet; }
  void SetCharSet(uint8_t Value) { FCharSet = Value; }

  // The pixel height of the character cell (always positive).
  int32_t PixelHeight() const;
  // Moves with every change of a property that affects the glyphs (not the
  // colour, which the canvas reads directly).
  uint32_t Stamp() const { return FStamp; }

  // The platform font for these properties.
  TNativeFont ToNative() const;

private:
  void Changed() { ++FStamp; }

  std::string FName = "default";
  int32_t FHeight = -12;  // 9 points at 96 pixels per inch
  TFontStyles FStyle = 0;
  TFontPitch FPitch = fpDefault;
  TColor FColor = clWindowText;
  int32_t FOrientation = 0;
  uint8_t FCharSet = 1;  // the default character set
  uint32_t FStamp = 1;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// How the pen combines with what is already drawn.
enum TPenMode : uint8_t { pmCopy, pmXor, pmNot, pmNotXor };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  friend bool operator==(const TPen&, const TPen&) = default;
};

enum TBrushStyle : uint8_t { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

// The application's default family ("DejaVu Sans" unless the platform
// start chose another) and the family a font name stands for.
const std::string& pvxDefaultFontName();
void pvxSetDefaultFontName(const std::string& AName);
std::string pvxResolveFontName(const std::string& AName);
