// Geometry, colour words and colour tones of the GUI layer.
//
// Rectangles follow the desktop convention the drawing code is written
// for: Right and Bottom lie just outside the rectangle, so (0, 0, 10, 10)
// covers ten by ten pixels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/pvxutils.h"

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(int32_t AX, int32_t AY) : X(AX), Y(AY) {}
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  constexpr TSize() = default;
  constexpr TSize(int32_t ACx, int32_t ACy) : cx(ACx), cy(ACy) {}
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(int32_t L, int32_t T, int32_t R, int32_t B) : Left(L), Top(T), Right(R), Bottom(B) {}
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  constexpr bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return {L, T, R, B}; }
constexpr TRect Bounds(int32_t L, int32_t T, int32_t W, int32_t H) { return {L, T, L + W, T + H}; }
constexpr TPoint Point(int32_t X, int32_t Y) { return {X, Y}; }
constexpr bool PtInRect(const TRect& R, TPoint P) { return R.Contains(P); }
// Grows (positive) or shrinks (negative) the rectangle on both sides.
constexpr void InflateRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left -= DX;
  R.Right += DX;
  R.Top -= DY;
  R.Bottom += DY;
}
constexpr void OffsetRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}
// The common part; False (and an all-zero Dest) when the two do not meet.
bool IntersectRect(TRect& Dest, const TRect& R1, const TRect& R2);
// The smallest rectangle holding both; an empty rectangle is ignored.
bool UnionRect(TRect& Dest, const TRect& R1, const TRect& R2);

// Number * Numerator / Denominator, rounded to the nearest integer (halves
// away from zero); -1 when Denominator is 0.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);

// ---------------------------------------------------------------- colours

// TColor (from the foundation) is $00BBGGRR, or a system colour with the
// high byte $80 and its index in the low byte.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor pvxSysColor(int Index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(Index)); }
constexpr TColor clScrollBar = pvxSysColor(0);
constexpr TColor clBackground = pvxSysColor(1);
constexpr TColor clActiveCaption = pvxSysColor(2);
constexpr TColor clInactiveCaption = pvxSysColor(3);
constexpr TColor clMenu = pvxSysColor(4);
constexpr TColor clWindow = pvxSysColor(5);
constexpr TColor clWindowFrame = pvxSysColor(6);
constexpr TColor clMenuText = pvxSysColor(7);
constexpr TColor clWindowText = pvxSysColor(8);
constexpr TColor clCaptionText = pvxSysColor(9);
constexpr TColor clActiveBorder = pvxSysColor(10);
constexpr TColor clInactiveBorder = pvxSysColor(11);
constexpr TColor clAppWorkspace = pvxSysColor(12);
constexpr TColor clHighlight = pvxSysColor(13);
constexpr TColor clHighlightText = pvxSysColor(14);
constexpr TColor clBtnFace = pvxSysColor(15);
constexpr TColor clBtnShadow = pvxSysColor(16);
constexpr TColor clGrayText = pvxSysColor(17);
constexpr TColor clBtnText = pvxSysColor(18);
constexpr TColor clInactiveCaptionText = pvxSysColor(19);
constexpr TColor clBtnHighlight = pvxSysColor(20);
constexpr TColor cl3DDkShadow = pvxSysColor(21);
constexpr TColor cl3DLight = pvxSysColor(22);
constexpr TColor clInfoText = pvxSysColor(23);
constexpr TColor clInfoBk = pvxSysColor(24);
constexpr TColor clHotLight = pvxSysColor(26);
constexpr TColor clGradientActiveCaption = pvxSysColor(27);
constexpr TColor clGradientInactiveCaption = pvxSysColor(28);
constexpr TColor clMenuHighlight = pvxSysColor(29);
constexpr TColor clMenuBar = pvxSysColor(30);
constexpr TColor clForm = pvxSysColor(31);

constexpr bool IsSysColor(TColor C) { return C < 0; }
constexpr TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B) { return static_cast<TColor>(R | (G << 8) | (B << 16)); }
constexpr uint8_t Red(TColor C) { return static_cast<uint8_t>(C & 0xFF); }
constexpr uint8_t Green(TColor C) { return static_cast<uint8_t>((C >> 8) & 0xFF); }
constexpr uint8_t Blue(TColor C) { return static_cast<uint8_t>((C >> 16) & 0xFF); }

// The plain $00BBGGRR value: system colours through the application
// palette once the platform is started (the fixed classic table before),
// clNone and clDefault as their low 24 bits.
TColor ColorToRGB(TColor Color);

// Hue, luminance and saturation in 0..255 each.
void ColorRGBToHLS(TColor RGB, uint8_t& H, uint8_t& L, uint8_t& S);
TColor ColorHLSToRGB(uint8_t H, uint8_t L, uint8_t S);
// A tone of the colour with its luminance moved by Luminance (clamped to
// 0..255); the painters use +19 for highlights and -50 for shadows.
TColor GetHighlightColor(TColor Color, int32_t Luminance);
TColor GetShadowColor(TColor Color, int32_t Luminance);

// Installs the resolver that maps system colours through the current
// application palette (with a fixed table for indexes the palette has no
// role for). Needs a running application; pvxUninstallPaletteColors
// returns to the fixed classic table.
void pvxInstallPaletteColors();
void pvxUninstallPaletteColors();
// The fixed value used for a system colour index the palette has no role
// for, $00BBGGRR.
TColor pvxFixedSysColor(int Index);
