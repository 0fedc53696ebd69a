/*
 * Draws the basic shapes and makes the fonts that cells are built from. Nothing is stored here
 * between calls; what carries over is the canvas, whose pen some of the functions change. A
 * gradient runs from its mode number through three parallel tables, a vertex list and an index
 * list to one platform fill call. A turned font goes from the canvas font into a font record and
 * from there into a new font.
 */
#include "views/pvxgraphicutils.h"

#include <cstring>

#include "platform/pvimagelist.h"
#include "rtl/locale_compare.h"

// With a system colour resolved to plain red, green and blue, no channel exceeds $FF, so the
// subtraction never borrows from the next channel: $102030 gives $EFDFCF.
TColor InverseColor(TColor Color) { return 0xFFFFFF - ColorToRGB(Color); }

void AdjustColors(TBevelCut Bevel, TColor& TopColor, TColor& BottomColor) {
  TopColor = Bevel == bvLowered ? clBtnShadow : clBtnHighlight;
  BottomColor = Bevel == bvLowered ? clBtnHighlight : clBtnShadow;
}

void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width) {
  if (Canvas == nullptr) return;
  TPen& pen = Canvas->Pen();
  pen.Width = 1;
  // The lines run on the last row and column inside the rectangle, so its exclusive right and
  // bottom edges are pulled in first and put back after the loop. With Width 1, (0, 0, 10, 10) is
  // framed along 0 and 9 and comes back as (1, 1, 9, 9).
  --Rect.Bottom;
  --Rect.Right;
  for (int32_t i = 0; i < Width; ++i) {
    pen.Color = TopColor;
    const TPoint top[3] = {{Rect.Left, Rect.Bottom}, {Rect.Left, Rect.Top}, {Rect.Right, Rect.Top}};
    Canvas->Polyline(top, 3);
    pen.Color = BottomColor;
    // A polyline leaves its last point out: ending at Left - 1 makes it reach the bottom-left
    // pixel, and starting at the top right fills the pixel the first polyline left open.
    const TPoint bottom[3] = {{Rect.Right, Rect.Top}, {Rect.Right, Rect.Bottom}, {Rect.Left - 1, Rect.Bottom}};
    Canvas->Polyline(bottom, 3);
    InflateRect(Rect, -1, -1);
  }
  ++Rect.Bottom;
  ++Rect.Right;
}

void BevelLine(TCanvas* ACanvas, TColor C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (ACanvas == nullptr) return;
  // Only the colour is swapped and put back; width and style are those the caller left on the pen.
  const TColor old = ACanvas->Pen().Color;
  ACanvas->Pen().Color = C;
  ACanvas->MoveTo(X1, Y1);
  ACanvas->LineTo(X2, Y2);
  ACanvas->Pen().Color = old;
}

namespace {

// Per mode: how the platform fills, and how many vertices and meshes.
constexpr uint32_t DirectionToMode[pvxGradientModeCount] = {
    GRADIENT_FILL_RECT_H,   GRADIENT_FILL_RECT_V,   GRADIENT_FILL_RECT_H,   GRADIENT_FILL_RECT_V,
    GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE,
    GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE, GRADIENT_FILL_TRIANGLE,
    GRADIENT_FILL_TRIANGLE};
// Both counts must agree with what the switch in FillGradient builds for the same mode: modes 2
// and 3 use four vertices for two rectangles, mode 12 five vertices for four triangles.
constexpr uint32_t DirectionToVertexCount[pvxGradientModeCount] = {2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5};
constexpr uint32_t DirectionToMeshCount[pvxGradientModeCount] = {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4};

// Averages each channel and rounds down, so 0 and 255 give 127. Both colours must be resolved
// beforehand.
TColor MidColor(TColor A, TColor B) {
  return RGBToColor(static_cast<uint8_t>((Red(A) + Red(B)) >> 1), static_cast<uint8_t>((Green(A) + Green(B)) >> 1),
                    static_cast<uint8_t>((Blue(A) + Blue(B)) >> 1));
}

}  // namespace

bool FillGradient(TCanvas* ACanvas, const TRect& ARect, TColor AStartColor, TColor AEndColor, int32_t ADirection) {
  if (ACanvas == nullptr || ADirection < 0 || ADirection >= pvxGradientModeCount) return false;
  const TColor s = ColorToRGB(AStartColor), e = ColorToRGB(AEndColor);
  const int32_t L = ARect.Left, T = ARect.Top, R = ARect.Right, B = ARect.Bottom;
  const int32_t mx = (L + R) / 2, my = (T + B) / 2;
  TTriVertex v[5];
  // Rectangle meshes are read as pairs of the same index list.
  uint32_t mesh[12] = {0, 1, 2, 0, 1, 3, 1, 2, 4, 3, 2, 4};
  switch (ADirection) {
    case 0:
    case 1:
      v[0] = TriVertex(L, T, s);
      v[1] = TriVertex(R, B, e);
      break;
    case 2:
    case 3: {
      // Two halves that meet in the middle line, each from start to end.
      const bool h = ADirection == 2;
      // In mode 2, with L = 0 and R = 100, one rectangle runs from 0 to 50, start to end, and the
      // other from 50 to 100, end back to start.
      v[0] = TriVertex(L, T, s);
      v[1] = h ? TriVertex(mx, B, e) : TriVertex(R, my, e);
      v[2] = h ? TriVertex(mx, T, e) : TriVertex(L, my, e);
      v[3] = TriVertex(R, B, s);
      // The second rectangle spans vertices 2 and 3; the initial list would pair 2 with 0.
      mesh[2] = 2;
      mesh[3] = 3;
      break;
    }
    case 4:
    case 5: {
      const TColor m = MidColor(s, e);
      const bool d1 = ADirection == 4;
      // Vertices 0 and 1 are the ends of the diagonal both triangles share. The other two corners
      // take the middle colour, so the colour changes evenly along the diagonal.
      v[0] = TriVertex(d1 ? L : R, T, s);
      v[1] = TriVertex(d1 ? R : L, B, e);
      v[2] = TriVertex(d1 ? L : R, B, m);
      v[3] = TriVertex(d1 ? R : L, T, m);
      break;
    }
    case 6:
    case 7: {
      const bool d1 = ADirection == 6;
      // Here the whole shared diagonal has the start colour, and the two corners off it have the
      // end colour.
      v[0] = TriVertex(d1 ? L : R, T, s);
      v[1] = TriVertex(d1 ? R : L, B, s);
      v[2] = TriVertex(d1 ? L : R, B, e);
      v[3] = TriVertex(d1 ? R : L, T, e);
      break;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
      const uint32_t k = static_cast<uint32_t>(ADirection - 8);
      const TPoint corner[4] = {{L, T}, {R, T}, {R, B}, {L, B}};
      for (uint32_t i = 0; i < 4; ++i) v[i] = TriVertex(corner[i].X, corner[i].Y, i == k ? s : e);
      // Both triangles meet on the diagonal from corner k to the opposite one, with corners
      // counted clockwise from the top left. Mode 9 has k = 1 and gives 1, 2, 3 and 1, 0, 3.
      const uint32_t tri[6] = {k, (k + 1) % 4, (k + 2) % 4, k, (k + 3) % 4, (k + 2) % 4};
      std::memcpy(mesh, tri, sizeof tri);
      break;
    }
    default: {  // 12: the centre
      const TPoint corner[4] = {{L, T}, {R, T}, {R, B}, {L, B}};
      for (uint32_t i = 0; i < 4; ++i) v[i] = TriVertex(corner[i].X, corner[i].Y, s);
      v[4] = TriVertex(mx, my, e);
      const uint32_t tri[12] = {0, 1, 4, 0, 4, 3, 1, 2, 4, 3, 2, 4};
      std::memcpy(mesh, tri, sizeof tri);
      break;
    }
  }
  const uint32_t mode = DirectionToMode[ADirection];
  const uint32_t meshCount = DirectionToMeshCount[ADirection];
  if (mode == GRADIENT_FILL_TRIANGLE) {
    TGradientTriangle t[4];
    for (uint32_t i = 0; i < meshCount; ++i) t[i] = {mesh[3 * i], mesh[3 * i + 1], mesh[3 * i + 2]};
    return ACanvas->GradientFill(v, DirectionToVertexCount[ADirection], t, meshCount, mode);
  }
  TGradientRect r[2];
  for (uint32_t i = 0; i < meshCount; ++i) r[i] = {mesh[2 * i], mesh[2 * i + 1]};
  return ACanvas->GradientFill(v, DirectionToVertexCount[ADirection], r, meshCount, mode);
}

void ImageListScaleDraw(TCanvas* ACanvas, TImageList* AImageList, int32_t AImageIndex, const TRect& R) {
  if (ACanvas == nullptr || AImageList == nullptr) return;
  if (R.Width() == AImageList->Width() && R.Height() == AImageList->Height())
    AImageList->Draw(ACanvas, R.Left, R.Top, AImageIndex, true);
  else
    AImageList->StretchDraw(ACanvas, R, AImageIndex, true);
}

TpvxLogFont RotatedFontRecord(const TFont& AFont, int32_t AAngle) {
  TpvxLogFont lf;
  lf.Height = AFont.Height();
  lf.Width = 0;
  lf.Escapement = AAngle * 10;
  lf.Orientation = AAngle * 10;
  lf.Weight = (AFont.Style() & fsBold) ? 700 : 400;
  lf.Italic = (AFont.Style() & fsItalic) != 0;
  lf.Underline = (AFont.Style() & fsUnderline) != 0;
  lf.StrikeOut = (AFont.Style() & fsStrikeOut) != 0;
  lf.CharSet = AFont.CharSet();
  lf.OutPrecision = 7;  // TrueType only
  lf.ClipPrecision = 0;
  lf.Quality = 0;
  lf.PitchAndFamily = AFont.Pitch() == fpVariable ? 2 : AFont.Pitch() == fpFixed ? 1 : 0;
  const std::string& name = SameText(AFont.Name(), "Default") ? pvxDefaultFontName() : AFont.Name();
  // One byte stays free for the closing zero: a name of 40 bytes is cut to 31.
  const size_t n = std::min<size_t>(name.size(), sizeof lf.FaceName - 1);
  std::memcpy(lf.FaceName, name.data(), n);
  lf.FaceName[n] = '\0';
  return lf;
}

TFont FontFromRecord(const TpvxLogFont& ARecord) {
  TFont f;
  f.SetName(ARecord.FaceName);
  f.SetHeight(ARecord.Height);
  TFontStyles st = 0;
  // A font has just a bold flag, so the weight is split at 600; the 700 and 400 that
  // RotatedFontRecord writes come back as they went in.
  if (ARecord.Weight >= 600) st |= fsBold;
  if (ARecord.Italic) st |= fsItalic;
  if (ARecord.Underline) st |= fsUnderline;
  if (ARecord.StrikeOut) st |= fsStrikeOut;
  f.SetStyle(st);
  f.SetPitch(ARecord.PitchAndFamily == 2 ? fpVariable : ARecord.PitchAndFamily == 1 ? fpFixed : fpDefault);
  f.SetCharSet(ARecord.CharSet);
  f.SetOrientation(ARecord.Escapement);
  return f;
}

TFont CreateRotatedFont(TCanvas* ACanvas, int32_t AAngle) {
  if (ACanvas == nullptr) return TFont();
  TFont f = FontFromRecord(RotatedFontRecord(ACanvas->Font(), AAngle));
  // The record has no colour field, so the colour is carried over separately.
  f.SetColor(ACanvas->Font().Color());
  return f;
}

TRegion DeviceRegion(TCanvas* ACanvas, const TRegion& ARegion) {
  // With the origin at (100, 50), the rectangle (120, 60, 140, 80) becomes (20, 10, 40, 30). No
  // scale is applied. The canvas must not be null.
  const TPoint o = ACanvas->WindowOrg();
  TRegion dev;
  for (TRect r : ARegion.Rects()) {
    OffsetRect(r, -o.X, -o.Y);
    dev.AddRect(r);
  }
  return dev;
}
