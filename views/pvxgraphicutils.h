// Free drawing helpers of the painters and the highlight rules: colour
// components, 3D frames, single bevel lines, the gradient fill behind every
// styled cell (thirteen modes), image-list drawing at any size and rotated
// fonts.
#pragma once

#include <cstdint>

#include "platform/pvcanvas.h"
#include "platform/pvfont.h"
#include "platform/pvgraphics.h"

class TImageList;

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// The number of gradient modes FillGradient knows (0 .. 12).
constexpr int32_t pvxGradientModeCount = 13;

constexpr uint8_t GetRValue(TColor RGB) { return static_cast<uint8_t>(RGB & 0xFF); }
constexpr uint8_t GetGValue(TColor RGB) { return static_cast<uint8_t>((RGB >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor RGB) { return static_cast<uint8_t>((RGB >> 16) & 0xFF); }
constexpr void GetRGBValues(TColor RGB, uint8_t& R, uint8_t& G, uint8_t& B) {
  R = GetRValue(RGB);
  G = GetGValue(RGB);
  B = GetBValue(RGB);
}

// $FFFFFF minus the plain value of the colour (system colours resolved).
TColor InverseColor(TColor Color);

// The two colours of a bevel: lowered is shadow above highlight, every
// other cut highlight above shadow.
void AdjustColors(TBevelCut Bevel, TColor& TopColor, TColor& BottomColor);

// Width nested one-pixel frames, top-left in TopColor and bottom-right in
// BottomColor; Rect becomes the rectangle inside them.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width);

// A line in colour C from (X1, Y1) to (X2, Y2), the end point left out;
// the pen colour is kept.
// ARegion (in the canvas's logical coordinates) moved to device
// coordinates, as clip regions are given.
TRegion DeviceRegion(TCanvas* ACanvas, const TRegion& ARegion);

void BevelLine(TCanvas* ACanvas, TColor C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// Fills ARect with the gradient of mode ADirection (0 .. 12: horizontal,
// vertical, horizontal and vertical centre, two diagonals, two diagonal
// centres, four corners, centre) between two colours; system colours are
// resolved. False for a mode out of range or when the canvas refuses.
bool FillGradient(TCanvas* ACanvas, const TRect& ARect, TColor AStartColor, TColor AEndColor, int32_t ADirection);

// Image AImageIndex of the list into R at R's size: drawn as it is when R
// has the list's size, smoothly stretched otherwise.
void ImageListScaleDraw(TCanvas* ACanvas, TImageList* AImageList, int32_t AImageIndex, const TRect& R);

// The font record of a rotated font made from a canvas font, as the
// desktop's font creation takes it.
struct TpvxLogFont {
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t Escapement = 0;   // tenths of a degree, counter-clockwise
  int32_t Orientation = 0;  // tenths of a degree
  int32_t Weight = 400;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint8_t CharSet = 0;
  uint8_t OutPrecision = 0;
  uint8_t ClipPrecision = 0;
  uint8_t Quality = 0;
  uint8_t PitchAndFamily = 0;  // 0 default, 1 fixed, 2 variable
  char FaceName[32] = {};      // at most 31 characters and a zero
};

// The record for the canvas font turned by AAngle degrees counter-clockwise.
TpvxLogFont RotatedFontRecord(const TFont& AFont, int32_t AAngle);
// A font made from such a record.
TFont FontFromRecord(const TpvxLogFont& ARecord);
// The canvas font turned by AAngle degrees counter-clockwise; the caller
// puts it on the canvas (and the old font back) itself.
TFont CreateRotatedFont(TCanvas* ACanvas, int32_t AAngle);
