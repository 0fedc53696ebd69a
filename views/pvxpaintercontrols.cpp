// The small controls and glyphs every painter draws without platform
// widgets: buttons, check boxes, radio buttons, image tiles, scroll
// arrows and buttons, the row indicator, the status bar and its panes, the
// size grip and the scale slider's button.
#include <algorithm>

#include "platform/pvbitmap.h"
#include "views/pvxgraphicutils.h"
#include "views/pvxgridpainter.h"

namespace {

// The brush of a check box or radio button by state; normal keeps the
// caller's brush.
void StateBrush(TCanvas* ACanvas, TpvxThemeState AState) {
  // Hot and pressed share one colour. The brush is left changed, so DrawCheck and DrawRadio save
  // its colour before this call and put it back.
  if (AState == tsHot || AState == tsPressed)
    ACanvas->Brush().Color = GetHighlightColor(clHighlight, 19);
  else if (AState == tsDisabled)
    ACanvas->Brush().Color = clBtnFace;
}

}  // namespace

TRect TpvxCustomGridPainter::GetCheckRect(const TRect& ARect) {
  TRect r = ARect;
  InflateRect(r, -2, -2);
  // A square at the left, as wide as the inset height: (0, 0, 60, 17) shrinks to (2, 2, 58, 15)
  // and gives (2, 2, 15, 15).
  r.Right = r.Left + r.Height();
  return r;
}

TRect TpvxCustomGridPainter::GetButtonContent(TCanvas*, const TRect& ARect, TpvxThemeState) {
  TRect r = ARect;
  InflateRect(r, -2, -2);
  return r;
}

TRect TpvxCustomGridPainter::GetSizeGripRect(const TRect& ARect) {
  // A square of 11 pixels that stays 2 pixels away from the right and bottom edges.
  return TRect(ARect.Right - 13, ARect.Bottom - 13, ARect.Right - 2, ARect.Bottom - 2);
}

void TpvxCustomGridPainter::DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  // The mask keeps the table index within 0 .. 3.
  ACanvas->DrawFrameControl(ARect, DFC_BUTTON, DFCS_BUTTONPUSH | ThemeStateToFrameControlState[AState & 3]);
}

void TpvxCustomGridPainter::DrawToolButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  // A flat tool button shows nothing until the pointer comes over it.
  if (AState != tsNormal) DrawButton(ACanvas, ARect, AState);
}

void TpvxCustomGridPainter::DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                                             TpvxThemeState AState) {
  // The button fills the rectangle, so the arrow has to come second.
  DrawButton(ACanvas, ARect, AState);
  DrawScrollArrow(ACanvas, ARect, ADirection, AState);
}

void TpvxCustomGridPainter::DrawCheck(TCanvas* ACanvas, const TRect& ARect, TCheckBoxState ACheckState,
                                      TpvxThemeState AState) {
  const TColor oldBrush = ACanvas->Brush().Color;
  // Set before the rectangle is drawn, which takes its inside from the brush. The brush colour is
  // restored at the end; the pen stays black.
  StateBrush(ACanvas, AState);
  ACanvas->Pen().Color = clBlack;
  ACanvas->Rectangle(ARect);
  TRect r = ARect;
  InflateRect(r, -2, -2);
  if (ACheckState == cbChecked) {
    // A line leaves out its last pixel, so both diagonals end one step outside. For an inner
    // rectangle of 0 .. 9 they run from (0, 0) to (9, 9) and from (0, 8) to (9, -1).
    ACanvas->Line(r.Left, r.Top, r.Right, r.Bottom);
    ACanvas->Line(r.Left, r.Bottom - 1, r.Right, r.Top - 1);
  } else if (ACheckState == cbGrayed) {
    ACanvas->Brush().Color = clSilver;
    ACanvas->FillRect(r);
  }
  ACanvas->Brush().Color = oldBrush;
}

void TpvxCustomGridPainter::DrawRadio(TCanvas* ACanvas, const TRect& ARect, bool AChecked, TpvxThemeState AState) {
  TRect r = ARect;
  InflateRect(r, -1, -1);
  const TColor oldBrush = ACanvas->Brush().Color;
  StateBrush(ACanvas, AState);
  ACanvas->Pen().Color = clBlack;
  ACanvas->Ellipse(r);
  if (AChecked) {
    // The dot lies 4 pixels inside ARect in all: a rectangle of 13 pixels holds a circle of 11 and
    // a dot of 5.
    InflateRect(r, -3, -3);
    ACanvas->Brush().Color = clBlack;
    ACanvas->Ellipse(r);
  }
  ACanvas->Brush().Color = oldBrush;
}

// Draws one tile of an image grid. A normal tile takes the caller's brush for both outline and
// inside, so no border shows. In the other states the tile's own colours stay on the canvas
// afterwards; a caller that draws several tiles must set the brush again before each.
void TpvxCustomGridPainter::DrawImageCell(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  struct TTileColors {
    TColor Fill, Frame;
  };
  static constexpr TTileColors kTile[4] = {
      {clNone, clNone}, {0xC2EEFF, 0x4DD1F1}, {0x6FC0FF, 0x3FABFF}, {0x808080, 0x808080}};
  if (AState == tsNormal) {
    ACanvas->Pen().Color = ACanvas->Brush().Color;
  } else {
    ACanvas->Brush().Color = kTile[AState & 3].Fill;
    ACanvas->Pen().Color = kTile[AState & 3].Frame;
  }
  ACanvas->Rectangle(ARect);
}

void TpvxCustomGridPainter::DrawScrollArrow(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                                            TpvxThemeState AState) {
  ACanvas->Pen().Color = AState == tsDisabled ? clGray : clBlack;
  const int32_t dx = ADirection == tdLeft ? -1 : ADirection == tdRight ? 1 : 0;
  const int32_t dy = ADirection == tdUp ? -1 : ADirection == tdDown ? 1 : 0;
  // P is the centre of the rectangle, moved one pixel in the arrow's direction.
  const TPoint p((ARect.Left + ARect.Right) / 2 + dx, (ARect.Top + ARect.Bottom) / 2 + dy);
  for (int32_t i = 0; i < 3; ++i) {
    // Half runs 2, 1, 0, so the three strokes are 5, 3 and 1 pixels long.
    const int32_t half = 2 - i;
    if (dx != 0) {
      // The tall side at P, the tip two pixels toward -dx.
      const int32_t x = p.X - dx * i;
      ACanvas->Line(x, p.Y - half, x, p.Y + half + 1);
    } else {
      // Vertical arrows point the way they are named, tip at P.
      const int32_t y = p.Y - dy * half;
      // For a down arrow with P.Y = 10 the strokes lie in rows 8, 9 and 10, for an up arrow in
      // rows 12, 11 and 10.
      ACanvas->Line(p.X - half, y, p.X + half + 1, y);
    }
  }
}

void TpvxCustomGridPainter::DrawRowIndicator(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle) {
  const TColor oldPen = ACanvas->Pen().Color, oldBrush = ACanvas->Brush().Color;
  // The colour is derived from the style's fill, so the mark stands out against whatever
  // background the style gives. Pen and brush share it and the triangle gets no separate outline.
  const TColor c = GetShadowColor(AStyle.FillColor(), -50);
  ACanvas->Brush().Color = c;
  ACanvas->Pen().Color = c;
  const int32_t cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
  const TPoint tri[3] = {{cx - 2, cy - 3}, {cx - 2, cy + 3}, {cx + 1, cy}};
  ACanvas->Polygon(tri, 3);
  ACanvas->Pen().Color = oldPen;
  ACanvas->Brush().Color = oldBrush;
}

void TpvxCustomGridPainter::DrawStatus(TCanvas* ACanvas, TRect& ARect, const TpvxCustomThemeStyle& AStyle) {
  BevelLine(ACanvas, clBtnShadow, ARect.Left, ARect.Top, ARect.Right, ARect.Top);
  // The caller's rectangle is changed: it comes back without the line at the top, ready for the
  // panes.
  ++ARect.Top;
  DrawStyledBackground(ACanvas, ARect, AStyle);
}

void TpvxCustomGridPainter::DrawStatusPane(TCanvas* ACanvas, const TRect& ARect) {
  // The line stands at ARect.Right, one pixel past the pane's last column.
  BevelLine(ACanvas, clBtnShadow, ARect.Right, ARect.Top, ARect.Right, ARect.Bottom);
}

void TpvxCustomGridPainter::DrawSizeGrip(TCanvas* ACanvas, const TRect& ARect) {
  auto corner = [&](TPoint S, TColor C, int32_t W) {
    ACanvas->Pen().Color = C;
    ACanvas->Pen().Width = W;
    ACanvas->Brush().Color = C;
    // Three parallel diagonals, 4 pixels apart. For the wide pass and k = 1 the line runs from
    // (Right - 2, Bottom) to (Right, Bottom - 2). The width in the formula keeps the slope at 45
    // degrees for both passes.
    for (int32_t k : {1, 5, 9}) ACanvas->Line(S.X - k, ARect.Bottom, ARect.Right + 2 - W, S.Y - k - 2 + W);
  };
  TPoint p(ARect.Right - 1, ARect.Bottom - 1);
  corner(p, clBtnShadow, 2);
  p = TPoint(p.X - 1, p.Y - 1);
  // The thin light lines go over the wide dark ones, shifted one pixel up and left, which gives
  // the ridges their relief. The pen keeps this colour and width afterwards.
  corner(p, clBtnHighlight, 1);
}

void TpvxCustomGridPainter::DrawScaleSliderButton(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle&,
                                                  TpvxThemeState AState) {
  TRect r = ARect;
  InflateRect(r, -2, -2);
  if (r.IsEmpty()) return;
  // The circle is drawn at double size and scaled down, which smooths its
  // edge; the bitmap is kept for the next call.
  if (!FSliderBitmap) FSliderBitmap = std::make_unique<TBitmap>();
  TBitmap& bmp = *FSliderBitmap;
  if (bmp.Width() != r.Width() * 2 || bmp.Height() != r.Height() * 2) bmp.SetSize(r.Width() * 2, r.Height() * 2);
  TCanvas* bc = bmp.Canvas();
  // The bitmap keeps the pen and brush of the last call, among them a clear brush style, so both
  // start afresh.
  bc->Pen() = TPen();
  bc->Brush() = TBrush();
  // Green is the key colour made transparent below. In the normal and hot states the clear brush
  // leaves the circle's inside green, so what is already on the canvas shows through it.
  bc->Brush().Color = clGreen;
  bc->FillRect(TRect(0, 0, bmp.Width(), bmp.Height()));
  switch (AState) {
    case tsNormal:
      bc->Pen().Color = clBtnShadow;
      bc->Brush().Style = bsClear;
      break;
    case tsHot:
      bc->Pen().Color = clBlack;
      bc->Brush().Style = bsClear;
      break;
    case tsPressed:
      bc->Pen().Color = clBtnHighlight;
      bc->Brush().Color = clBtnShadow;
      break;
    default:  // the bitmap canvas's own pen and brush
      bc->Brush().Color = clWhite;
      break;
  }
  bc->Ellipse(TRect(0, 0, bmp.Width(), bmp.Height()));
  bmp.SetTransparentColor(clGreen);
  bmp.SetTransparent(true);
  bmp.Changed();
  ACanvas->StretchDraw(r, &bmp, true);
  const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  // The plus sign goes straight onto the target canvas with the caller's pen, not through the
  // scaled bitmap, so its lines stay one pen wide.
  ACanvas->Line(cx - 5, cy, cx + 5, cy);
  ACanvas->Line(cx, cy - 5, cx, cy + 5);
}
