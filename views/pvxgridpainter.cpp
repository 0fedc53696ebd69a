/*
 * Paints the cells of a grid and measures axis cells, with colours and font taken from a theme
 * style. A cell is painted from back to front: background or axis item first, then the style's
 * font is put on the canvas, then buttons and image each take their share from the left of the
 * rectangle, and the text gets what remains. Measuring adds up the same shares, so the two must be
 * changed together. The canvas is shared state: a style's font stays on it after a call, while
 * clips are saved and restored in pairs. Bitmaps and button images are loaded on first use and
 * kept by the painter.
 */
#include "views/pvxgridpainter.h"

#include <algorithm>
#include <cmath>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "rtl/sysutils.h"
#include "views/pvxgraphicutils.h"

namespace {

// The byte length of the first ACount characters of a UTF-8 text (the
// whole text when it has fewer).
size_t Utf8Prefix(std::string_view S, int32_t ACount) {
  size_t i = 0;
  for (int32_t n = 0; n < ACount && i < S.size(); ++n) {
    // One step takes a lead byte and then its continuation bytes (10xxxxxx), so a character is
    // never split: for "aé", three bytes long, a count of 2 gives 3. A count of zero or less gives
    // 0.
    ++i;
    while (i < S.size() && (static_cast<uint8_t>(S[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::string_view TrimBlanks(std::string_view S) {
  // Bytes are compared unsigned, so UTF-8 bytes from $80 up do not pass for blanks; control
  // characters are trimmed too. The result points into the caller's text.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<uint8_t>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

// The height a font of height 0 stands for (the canvas default).
constexpr int32_t kDefaultFontHeight = -12;

}  // namespace

// ------------------------------------------------------------- painters

std::unique_ptr<TBitmap> TpvxCustomPainter::LoadBitmapRes(const std::string& ResName) {
  return std::unique_ptr<TBitmap>(LoadBitmap(ResName));
}

TpvxCustomGridPainter::TpvxCustomGridPainter() : FUtilImages(std::make_unique<TImageList>(9, 9)) {}

TpvxCustomGridPainter::~TpvxCustomGridPainter() = default;

TBitmap* TpvxCustomGridPainter::GetBitmap(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= BitmapCount) return nullptr;
  auto& slot = FBitmaps[static_cast<size_t>(AIndex)];
  // The resource name is made of the postfix and the index, as in "pvxGRIDBmp_" + postfix + "_3".
  // A slot that stayed empty is tried again at the next call. The painter keeps the bitmap;
  // callers must not free it.
  if (!slot) slot = LoadBitmapRes("pvxGRIDBmp_" + GetPostfix() + "_" + IntToStr(AIndex));
  return slot.get();
}

TImageList* TpvxCustomGridPainter::GetUtilImages() {
  // A list that already holds images is left alone. The flag is set even when the load brought
  // nothing, so the load is not repeated at each paint.
  if (!FUtilImagesLoaded && FUtilImages->Count() == 0) {
    LoadImageList(FUtilImages.get(), UtilImagesName(), clStripMask, 1);
    FUtilImagesLoaded = true;
  }
  return FUtilImages.get();
}

// ------------------------------------------------------------- helpers

void TpvxCustomGridPainter::RescaleFont(TCanvas* ACanvas, int32_t AScale) {
  if (ACanvas == nullptr || AScale == 100) return;
  // Scales the height the font has now, so calls add up: at 150, -12 becomes -18 and then -27.
  // ApplyStyleFont starts from the style's height instead.
  ACanvas->Font().SetHeight(MulDiv(ACanvas->Font().Height(), AScale, 100));
}

void TpvxCustomGridPainter::ApplyStyleFont(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TColor ATextColor,
                                           int32_t AScale) {
  const TpvxFont& f = AStyle.Font();
  TFont& c = ACanvas->Font();
  c.SetName(f.Name());
  // A height of 0 would stay 0 at any scale, so the default is put in first: at 150 it becomes
  // -18.
  const int32_t h = f.Height() != 0 ? f.Height() : kDefaultFontHeight;
  c.SetHeight(AScale == 100 ? h : MulDiv(h, AScale, 100));
  c.SetStyle(f.Style());
  c.SetPitch(f.Pitch());
  c.SetCharSet(f.CharSet());
  // Clears a rotation that an earlier turned font may have left on the canvas.
  c.SetOrientation(0);
  c.SetColor(ATextColor);
}

TpvxSavedClip TpvxCustomGridPainter::SetClipRegion(TCanvas* ACanvas, const TRect& ARect) {
  TpvxSavedClip saved;
  if (ACanvas == nullptr) return saved;
  saved.HadClip = ACanvas->HasClip();
  if (saved.HadClip) saved.Region = ACanvas->ClipRegion();
  // Narrowed, not replaced: the zone's own clip keeps holding.
  ACanvas->IntersectClipRect(ARect);
  return saved;
}

void TpvxCustomGridPainter::RestoreClipRegion(TCanvas* ACanvas, const TpvxSavedClip& ASaved) {
  if (ACanvas == nullptr) return;
  // Without an earlier clip, the null region takes away the one SetClipRegion added.
  ACanvas->SelectClipRgn(ASaved.HadClip ? &ASaved.Region : nullptr);
}

TRect TpvxCustomGridPainter::GetDropDownButtonRect(const TRect& ARect, TpvxThemeButtonOptions) {
  // Under 46 pixels there is no button, which (-1, -1, -1, -1) tells the caller. Otherwise it is a
  // square at the right, at most 16 high and centred: (0, 0, 100, 24) gives (83, 4, 99, 20).
  if (ARect.Width() < 46) return TRect(-1, -1, -1, -1);
  TRect r = ARect;
  InflateRect(r, -1, -1);
  if (r.Height() > 16) {
    r.Top = (r.Top + r.Bottom - 16) / 2;
    r.Bottom = r.Top + 16;
  }
  r.Left = r.Right - r.Height();
  return r;
}

void TpvxCustomGridPainter::DrawFocusRect(TCanvas* ACanvas, const TRect& ARect) { ACanvas->DrawFocusRect(ARect); }

void TpvxCustomGridPainter::DrawBody(TCanvas* ACanvas, const TRect& ARect, const TpvxCustomThemeStyle& AStyle) {
  DrawStyledBackground(ACanvas, ARect, AStyle);
}

void TpvxCustomGridPainter::DrawDottedHLine(TCanvas* ACanvas, int32_t Y, int32_t X1, int32_t X2) {
  ACanvas->Pen().Color = clBtnShadow;
  // Every second pixel is set and X2 is left out: from 3 to 8 these are 3, 5 and 7.
  for (int32_t x = X1; x < X2; x += 2) ACanvas->SetPixel(x, Y, clBtnShadow);
}

void TpvxCustomGridPainter::DrawDottedVLine(TCanvas* ACanvas, int32_t X, int32_t Y1, int32_t Y2) {
  ACanvas->Pen().Color = clBtnShadow;
  for (int32_t y = Y1; y < Y2; y += 2) ACanvas->SetPixel(X, y, clBtnShadow);
}

void TpvxCustomGridPainter::DrawSplitLine(TCanvas* ACanvas, TPoint AStartPos, TPoint AEndPos) {
  // Puts the whole pen back on leaving; otherwise later lines would be dotted and drawn in XOR
  // mode.
  struct TPenKeeper {
    TCanvas* C;
    TPen Saved;
    ~TPenKeeper() { C->Pen() = Saved; }
  } keep{ACanvas, ACanvas->Pen()};
  TPen& pen = ACanvas->Pen();
  pen.Style = psDot;
  // In XOR mode, drawing the same line a second time restores the pixels below it, so a moving
  // split line can be erased without a repaint.
  pen.Mode = pmXor;
  pen.Width = 1;
  ACanvas->MoveTo(AStartPos.X, AStartPos.Y);
  ACanvas->LineTo(AEndPos.X, AEndPos.Y);
}

// ---------------------------------------------------------- backgrounds

void TpvxCustomGridPainter::DrawStyledBackground(TCanvas* ACanvas, const TRect& ARect,
                                                 const TpvxCustomThemeStyle& AStyle) {
  const TpvxThemeGradientDirection dir = AStyle.GradientDirection();
  if (dir == tgdNone || dir > tgdCenter) {
    const TColor old = ACanvas->Brush().Color;
    ACanvas->Brush().Color = AStyle.FillColor();
    ACanvas->FillRect(ARect);
    ACanvas->Brush().Color = old;
    return;
  }
  // FillGradient counts its modes from 0, while the directions have tgdNone in front, hence the
  // minus one.
  FillGradient(ACanvas, ARect, ColorToRGB(AStyle.FillColor()), ColorToRGB(AStyle.GradientColor()),
               static_cast<int32_t>(dir) - 1);
}

// ----------------------------------------------------------------- text

int32_t TpvxCustomGridPainter::DrawText(TCanvas* ACanvas, TRect& ARect, std::string_view AText, uint32_t AFormat,
                                        TFontStyles StyleModifiers) {
  std::string shown;
  AText = pvShownText(AText, shown);
  const bool measure = (AFormat & DT_CALCRECT) != 0;
  // Measuring puts nothing on the canvas, so the background mode is changed for real drawing only.
  const TBkMode oldMode = measure ? ACanvas->BkMode() : ACanvas->SetBkMode(bkTransparent);
  const TFontStyles oldStyle = ACanvas->Font().Style();
  if (StyleModifiers != 0) ACanvas->Font().SetStyle(oldStyle | StyleModifiers);
  // The canvas shortens the text itself; the caller's text is never
  // written into. The texts here are captions and values of data: an '&'
  // in one marks no shortcut key.
  const int32_t result = ACanvas->DrawText(ARect, AText, AFormat | DT_NOPREFIX);
  if (StyleModifiers != 0) ACanvas->Font().SetStyle(oldStyle);
  if (!measure) ACanvas->SetBkMode(oldMode);
  return result;
}

void TpvxCustomGridPainter::DrawStyledText(TCanvas* ACanvas, TRect ARect, std::string_view AText, uint32_t AFormat,
                                           const TpvxCustomThemeStyle& AStyle, TFontStyles StyleModifiers,
                                           int32_t ASpacing, int32_t ASelStart, int32_t ASelLength) {
  if (AFormat & DT_CALCRECT) return;
  std::string shown;
  AText = pvShownText(AText, shown);
  DrawStyledBackground(ACanvas, ARect, AStyle);
  InflateRect(ARect, -ASpacing, -ASpacing);
  const TColor oldColor = ACanvas->Font().Color();
  ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor());

  std::string_view lead = AText, marked, trail;
  if (ASelLength > 0) {
    // ASelStart counts characters from 1, while the cuts are made in bytes. For "abcdef" with
    // start 3 and length 2, a is 2 and b is 4: "ab", the marked "cd" and "ef".
    const size_t a = Utf8Prefix(AText, std::max(0, ASelStart - 1));
    const size_t b = a + Utf8Prefix(AText.substr(a), ASelLength);
    lead = AText.substr(0, a);
    marked = AText.substr(a, b - a);
    trail = AText.substr(b);
  }
  if (!lead.empty()) {
    TRect r = ARect;
    DrawText(ACanvas, r, lead, AFormat, StyleModifiers);
  }
  if (!marked.empty()) {
    const TFontStyles oldStyle = ACanvas->Font().Style();
    // The widths are measured with the modifiers on, because DrawText adds them when it draws;
    // measured without them, the marked box would not fit bold text.
    ACanvas->Font().SetStyle(oldStyle | StyleModifiers);
    const int32_t leadWidth = lead.empty() ? 0 : ACanvas->TextWidth(lead);
    const int32_t markWidth = ACanvas->TextWidth(marked);
    ACanvas->Font().SetStyle(oldStyle);
    TRect m(ARect.Left + leadWidth, ARect.Top, ARect.Left + leadWidth + markWidth, ARect.Bottom);
    const int32_t grow = ASpacing / 2;
    InflateRect(m, grow, grow);
    const TColor oldBrush = ACanvas->Brush().Color;
    // The marked part swaps the style's colours: its box is filled with the text colour and its
    // letters take the fill colour.
    ACanvas->Brush().Color = AStyle.TextColor();
    ACanvas->FillRect(m);
    ACanvas->Brush().Color = oldBrush;
    InflateRect(m, -grow, -grow);
    ACanvas->Font().SetColor(AStyle.FillColor());
    TRect r = m;
    DrawText(ACanvas, r, marked, AFormat, StyleModifiers);
    ACanvas->Font().SetColor(AStyle.TextColor());
    ARect.Left = m.Right;
  }
  if (!trail.empty()) {
    TRect r = ARect;
    DrawText(ACanvas, r, trail, AFormat, StyleModifiers);
  }
  // The colour alone is put back; the style's name, height and font style stay on the canvas.
  ACanvas->Font().SetColor(oldColor);
}

// ---------------------------------------------------------------- cells

void TpvxCustomGridPainter::DrawDataCellFrame(TCanvas* ACanvas, const TRect& ARect) {
  const TColor c = GetShadowColor(ColorToRGB(clBtnHighlight), -50);
  // Just the bottom and right edges are drawn, so neighbouring cells have one line between them,
  // not two. The - 1 keeps the lines inside the exclusive edges.
  BevelLine(ACanvas, c, ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom - 1);
  BevelLine(ACanvas, c, ARect.Right - 1, ARect.Top, ARect.Right - 1, ARect.Bottom);
}

void TpvxCustomGridPainter::DrawDataCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                         TAlignment AAlignment, TpvxThemeCellStates AStates,
                                         const TpvxCustomThemeStyle& AStyle, int32_t AScale, TImageList* AImages,
                                         int32_t AImageIndex, IpvxDrawDataCellHook* HookProc, void* HookData) {
  DrawStyledBackground(ACanvas, ARect, AStyle);
  ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor(), AScale);
  DrawDataCellFrame(ACanvas, ARect);

  const TRect focus = ARect;
  TRect r = ARect;
  InflateRect(r, -1, -1);
  bool canDrawText = true, canDrawImage = true;
  // The hook runs when background, font and frame are done and before image and text, which it can
  // switch off through the two flags.
  if (HookProc != nullptr) HookProc->DrawDataCellHook(HookData, this, ACanvas, r, canDrawImage, canDrawText);
  if (AStates.Contains(tcsFocused)) DrawFocusRect(ACanvas, focus);
  r.Left += 2;
  r.Right -= 2;

  if (canDrawImage && AImages != nullptr && AImageIndex != -1) {
    const int32_t h = MulDiv(AImages->Height(), AScale, 100);
    const int32_t w = MulDiv(AImages->Width(), AScale, 100);
    const int32_t top = (r.Top + r.Bottom - h) / 2;
    ImageListScaleDraw(ACanvas, AImages, AImageIndex, TRect(r.Left, top, r.Left + w, top + h));
    r.Left += w + 2;
  }

  if (canDrawText) {
    std::string shown;
    AText = pvShownText(AText, shown);
    const uint32_t flags = DT_SINGLELINE | DT_EXPANDTABS | DT_END_ELLIPSIS;
    const TSize ext = ACanvas->TextExtent(AText);
    TRect t = r;
    switch (AAlignment) {
      // The max keeps a text that is too wide at the left edge, so its end is shortened and not
      // its start. With r from 3 to 97 and a text 40 wide, right alignment starts at 56 and
      // centring at 30.
      case taRightJustify: t.Left = std::max(r.Left, r.Right - ext.cx - 1); break;
      case taCenter: t.Left = std::max(r.Left, (r.Left + r.Right - ext.cx) / 2); break;
      default: t.Left = r.Left + 1; break;
    }
    t.Top = (r.Top + r.Bottom - ext.cy) / 2;
    t.Bottom = t.Top + ext.cy;
    TRect clipped;
    // A text taller than the cell is cut to r, and nothing is drawn when no part of it falls
    // inside.
    if (IntersectRect(clipped, t, r)) DrawText(ACanvas, clipped, AText, flags);
  }
}

void TpvxCustomGridPainter::DrawAxisCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                         TpvxPropertiesOfCellAxis ACellProperties, TAlignment AAlignment,
                                         TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle, int32_t AScale,
                                         TPoint& TreeButtonPos, TPoint& HierButtonPos, TImageList* AImages,
                                         int32_t AImageIndex, bool ShowEllipsis) {
  // Set before the early return, so (-1, -1) means in every case that no button was drawn.
  TreeButtonPos = TPoint(-1, -1);
  HierButtonPos = TPoint(-1, -1);
  if (ARect.IsEmpty() || ARect.Height() <= 2 || ARect.Width() <= 3) return;
  std::string shown;
  AText = pvShownText(AText, shown);
  DrawAxisItem(ACanvas, ARect, AState, AStyle);
  ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor(), AScale);

  TRect r = ARect;
  InflateRect(r, -1, -1);
  r.Left += 3;
  const auto& p = ACellProperties;
  if (p.Contains(pca_Expanded) || p.Contains(pca_Collapsed)) {
    // A cell too small for the button still gives up the 12 pixels, as MeasureAxisCell counts
    // them. In (0, 0, 100, 20) the button lands at (4, 4) and what follows starts at 16.
    if (r.Height() >= 15 && r.Width() >= 15) {
      TreeButtonPos = TPoint(r.Left, r.Top + 3);
      DrawTreeButton(ACanvas, TreeButtonPos, CollapsedToTreeButtonKind[p.Contains(pca_Collapsed) ? 1 : 0], AStyle,
                     false);
    }
    r.Left += 12;
  }
  if (p.Contains(pca_HExpanded) || p.Contains(pca_HCollapsed) || p.Contains(pca_GExpanded) ||
      p.Contains(pca_GCollapsed)) {
    if (r.Height() >= 15 && r.Width() >= 15) {
      HierButtonPos = TPoint(r.Left, r.Top + 3);
      const bool collapsed = p.Contains(pca_HCollapsed) || p.Contains(pca_GCollapsed);
      DrawTreeButton(ACanvas, HierButtonPos, CollapsedToHierButtonKind[collapsed ? 1 : 0], AStyle, false);
    }
    r.Left += 12;
  }
  if (p.Contains(pca_Sort)) {
    DrawSortArrow(ACanvas, AStyle, TPoint(r.Left, r.Top + 3), tstUnknown);
    r.Left += 12;
  }
  r.Right -= 3;
  r.Top += 1;

  if (AImages != nullptr && AImageIndex != -1) {
    // The image sits at the top of the cell, not centred as in a data cell.
    const TRect ir(r.Left, r.Top, r.Left + MulDiv(AImages->Width(), AScale, 100),
                   r.Top + MulDiv(AImages->Height(), AScale, 100));
    ImageListScaleDraw(ACanvas, AImages, AImageIndex, ir);
    r.Left += ir.Width() + 3;
  }
  const uint32_t flags =
      EllipsisFormat[ShowEllipsis ? 1 : 0] | DT_WORDBREAK | DT_NOPREFIX | AlignmentFormat[AAlignment % 3];
  DrawText(ACanvas, r, TrimBlanks(AText), flags);
}

TSize TpvxCustomGridPainter::MeasureAxisCell(TCanvas* ACanvas, TSize ASize, std::string_view AText,
                                             TpvxPropertiesOfCellAxis ACellProperties, TAlignment AAlignment,
                                             TpvxThemeState, const TpvxCustomThemeStyle& AStyle, int32_t AScale,
                                             bool GrowInHeight, TImageList* AImages, int32_t AImageIndex) {
  ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor(), AScale);
  const auto& p = ACellProperties;
  // Eight of these nine pixels are the margins DrawAxisCell takes off, 1 + 3 on either side. The
  // additions below mirror its buttons, sort arrow and image.
  int32_t w = 9;
  if (p.Contains(pca_Expanded) || p.Contains(pca_Collapsed)) w += 12;
  if (p.Contains(pca_HExpanded) || p.Contains(pca_HCollapsed) || p.Contains(pca_GExpanded) ||
      p.Contains(pca_GCollapsed))
    w += 12;
  if (p.Contains(pca_Sort)) w += 12;
  int32_t h = 0;
  if (AImages != nullptr && AImageIndex != -1) {
    w += MulDiv(AImages->Width(), AScale, 100) + 3;
    h = MulDiv(AImages->Height(), AScale, 100);
  }
  const uint32_t align = AlignmentFormat[AAlignment % 3];
  const uint32_t flags = align | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT | DT_NOCLIP;
  std::string shown;
  std::string_view text = TrimBlanks(pvShownText(AText, shown));
  TRect r(0, 0, ASize.cx - w, ASize.cy);
  if (GrowInHeight) {
    // An empty text would measure no height; one letter keeps the row a line high.
    if (text.empty()) text = "X";
    DrawText(ACanvas, r, text, flags);
  } else {
    DrawText(ACanvas, r, text, flags);
    // The image height counts too, so a tall image can also lead to widening.
    const int32_t tall = std::max(r.Height(), h);
    if (tall > ASize.cy) {
      // Too tall when wrapped: widen in proportion to the lines it took.
      const int32_t width = r.Width();
      TRect one(0, 0, 32767, 32767);
      const int32_t line = DrawText(ACanvas, one, text, align | DT_NOPREFIX | DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
      if (line > 0) {
        // The wrapped width is multiplied by height over line height: 50 wide and 60 tall with
        // lines of 15 gives 200. The product is taken in double, which holds it without overflow.
        const auto estimate = static_cast<int32_t>(std::trunc(static_cast<double>(width) * tall / line));
        r = TRect(0, 0, estimate, ASize.cy);
        DrawText(ACanvas, r, text, flags);
      }
    }
  }
  // The result can be narrower or wider than ASize, since measuring fits the rectangle to the
  // text.
  return TSize(w + r.Width(), std::max(r.Height(), h) + 6);
}

void TpvxCustomGridPainter::DrawHeaderCell(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                           TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle,
                                           TImageList* AImages, int32_t AImageIndex) {
  DrawAxisItem(ACanvas, ARect, AState, AStyle);
  TRect r = ARect;
  InflateRect(r, -1, -1);
  if (AImages != nullptr && AImageIndex != -1) {
    // Header images are drawn at their own size; there is no scale here.
    AImages->Draw(ACanvas, r.Left, r.Top, AImageIndex, true);
    r.Left += AImages->Width() + 2;
  }
  if (!AText.empty()) {
    ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor());
    DrawText(ACanvas, r, AText, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_EXPANDTABS | DT_END_ELLIPSIS);
  }
}
