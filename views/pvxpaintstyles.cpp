/*
 * Paints the grid's parts in the standard, flat and XP styles and makes the painter for a chosen
 * style. The standard painter's DrawHeader and DrawItemButton run fixed steps around a frame step,
 * for which the flat painter has versions of its own. The XP painter draws through the theme
 * services and the utility image list. It reads whether themes are on once, when it is made; if
 * they are off, its methods hand over to a standard painter it owns or to the base class.
 * CreateGridPainter picks the maker from a table indexed by the style.
 */
#include "views/pvxpaintstyles.h"

#include <algorithm>

#include "platform/pvimagelist.h"
#include "platform/pvthemes.h"
#include "views/pvxgraphicutils.h"

namespace {

// A filled triangle in one colour; pen and brush colours are kept.
void Triangle(TCanvas* ACanvas, TColor AColor, TPoint A, TPoint B, TPoint C) {
  const TColor oldPen = ACanvas->Pen().Color, oldBrush = ACanvas->Brush().Color;
  // The polygon's outline comes from the pen and its inside from the brush, so both need the
  // colour.
  ACanvas->Pen().Color = AColor;
  ACanvas->Brush().Color = AColor;
  const TPoint p[3] = {A, B, C};
  ACanvas->Polygon(p, 3);
  ACanvas->Pen().Color = oldPen;
  ACanvas->Brush().Color = oldBrush;
}

// The drop-down triangle around the centre of R.
void DropDownTriangle(TCanvas* ACanvas, const TRect& R, TColor AColor) {
  const int32_t cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
  // Seven pixels wide at the top and pointing down: around the centre (10, 10) the corners are (7,
  // 8), (13, 8) and (10, 11).
  Triangle(ACanvas, AColor, {cx - 3, cy - 2}, {cx + 3, cy - 2}, {cx, cy + 1});
}

void FillIn(TCanvas* ACanvas, const TRect& R, TColor AColor) {
  // The colour is put back because some drawing, such as a normal image tile, takes whatever brush
  // the canvas holds.
  const TColor old = ACanvas->Brush().Color;
  ACanvas->Brush().Color = AColor;
  ACanvas->FillRect(R);
  ACanvas->Brush().Color = old;
}

// Steps from the normal form of a themed element to the one for a state. It relies on the
// element's forms following each other in the order of the state values, so it must not be used
// with a state the element doesn't have.
template <class E>
E Plus(E AElement, int32_t AState) {
  return static_cast<E>(static_cast<int32_t>(AElement) + AState);
}

// One centred line, cut with an ellipsis when it is too long; DT_NOPREFIX shows an "&" as it is
// instead of underlining the next letter.
constexpr uint32_t kHeaderText =
    DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX;
// The same without centring: button text starts at the left, after the image.
constexpr uint32_t kButtonText = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX;

}  // namespace

// ------------------------------------------------------------- standard

void TpvxStandardGridPainter::DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState) {
  TColor top, bottom;
  AdjustColors(bvLowered, top, bottom);
  // A copy, because Frame3D shrinks the rectangle it is given.
  TRect r = ARect;
  Frame3D(ACanvas, r, top, bottom, 1);
}

// Draws the frame and returns the colour DrawHeader then fills the inside with, so a style can
// change both together.
TColor TpvxStandardGridPainter::DrawHeaderFrame(TCanvas* ACanvas, const TRect& ARect) {
  ACanvas->DrawFrameControl(ARect, DFC_BUTTON, DFCS_BUTTONPUSH);
  return clBtnFace;
}

void TpvxStandardGridPainter::DrawHeader(TCanvas* ACanvas, const TRect& ARect, std::string_view AText, TpvxThemeState) {
  const TColor fill = DrawHeaderFrame(ACanvas, ARect);
  TRect r = ARect;
  InflateRect(r, -1, -1);
  // The fill starts one pixel in, so only the outermost ring of the frame stays visible.
  FillIn(ACanvas, r, fill);
  // Keeps the text off the frame; the caller's clip is put back afterwards.
  const TpvxSavedClip clip = SetClipRegion(ACanvas, r);
  DrawText(ACanvas, r, AText, kHeaderText);
  RestoreClipRegion(ACanvas, clip);
}

void TpvxStandardGridPainter::DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                                           const TpvxCustomThemeStyle& AStyle) {
  ACanvas->DrawFrameControl(ARect, DFC_BUTTON, DFCS_BUTTONPUSH | ThemeStateToFrameControlState[AState & 3]);
  TRect r = ARect;
  // The inset of 2 is the size MeasureAxisItem returns; change the two together.
  InflateRect(r, -2, -2);
  DrawStyledBackground(ACanvas, r, AStyle);
}

TSize TpvxStandardGridPainter::MeasureAxisItem(TCanvas*, TpvxThemeState, const TpvxCustomThemeStyle&) { return {2, 2}; }

void TpvxStandardGridPainter::DrawTreeButton(TCanvas* ACanvas, TPoint APosition, TpvxTreeButtonKind AKind,
                                             const TpvxCustomThemeStyle& AStyle, bool ASelected) {
  const int32_t X = APosition.X, Y = APosition.Y;
  TCanvas& c = *ACanvas;
  const TColor oldPen = c.Pen().Color, oldBrush = c.Brush().Color;
  const TColor fill = AStyle.FillColor();
  c.Brush().Color = fill;
  // The box is filled with the style's own colour; only the outline and the sign tell it from the
  // background, and a selected item gets a lighter one.
  c.Pen().Color = ASelected ? GetHighlightColor(fill, 19) : GetShadowColor(fill, -50);
  c.Rectangle(X, Y, X + 9, Y + 9);
  switch (AKind) {
    case tbkPlusButton:
    case tbkMinusButton:
      // The box is 9 pixels wide and a line leaves out its last pixel, so the bar covers X + 2 ..
      // X + 6, centred on X + 4. The plus adds the same bar upright.
      c.Line(X + 2, Y + 4, X + 7, Y + 4);
      if (AKind == tbkPlusButton) c.Line(X + 4, Y + 2, X + 4, Y + 7);
      break;
    case tbkTreeButtonPlus:
      // A stem with two branches, each ending in a node.
      c.Line(X + 2, Y + 2, X + 2, Y + 7);
      // The upper branch is one pixel longer than the lower one, and each node is a square of 2 x
      // 2 pixels.
      c.Line(X + 2, Y + 3, X + 5, Y + 3);
      c.Rectangle(X + 5, Y + 2, X + 7, Y + 4);
      c.Line(X + 2, Y + 6, X + 4, Y + 6);
      c.Rectangle(X + 4, Y + 5, X + 6, Y + 7);
      break;
    case tbkTreeButtonMinus:
      c.Line(X + 2, Y + 2, X + 2, Y + 7);
      // The branches stop at X + 3 and the dashes begin at X + 5: the gap at X + 4 sets them apart
      // from the nodes of the plus form.
      c.Line(X + 2, Y + 3, X + 4, Y + 3);
      c.Line(X + 2, Y + 6, X + 4, Y + 6);
      c.Line(X + 5, Y + 3, X + 7, Y + 3);
      c.Line(X + 5, Y + 6, X + 7, Y + 6);
      break;
  }
  c.Pen().Color = oldPen;
  c.Brush().Color = oldBrush;
}

void TpvxStandardGridPainter::DrawSortArrow(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TPoint APosition,
                                            TpvxThemeSortType AArrowType) {
  const TColor c = GetShadowColor(AStyle.FillColor(), -50);
  // APosition is the top left corner of a 9 x 9 place; adding 4 gives its middle pixel.
  const TPoint p(APosition.X + 4, APosition.Y + 4);
  auto up = [&](int32_t x, int32_t y) { Triangle(ACanvas, c, {x - 3, y + 1}, {x + 3, y + 1}, {x, y - 2}); };
  auto down = [&](int32_t x, int32_t y) { Triangle(ACanvas, c, {x - 3, y - 2}, {x + 3, y - 2}, {x, y + 1}); };
  if (AArrowType == tstUp) {
    up(p.X, p.Y);
  } else if (AArrowType == tstDown) {
    down(p.X, p.Y);
  } else {
    // With neither direction set both arrows are drawn, one above the other. For a place starting
    // at 0 the centre is 4: the up arrow takes rows 1 .. 4 and the down arrow rows 5 .. 8, so they
    // don't overlap.
    up(p.X, p.Y - 1);
    down(p.X, p.Y + 3);
  }
}

void TpvxStandardGridPainter::DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle&, const TRect& ARect,
                                                 TpvxThemeButtonOptions, TpvxThemeSortType, TpvxThemeState AState) {
  const bool pressed = AState == tsPressed;
  TRect r = ARect;
  // Pressed, both sides get the shadow colour and the raised look goes away.
  Frame3D(ACanvas, r, pressed ? clBtnShadow : clBtnHighlight, clBtnShadow, 1);
  FillIn(ACanvas, r, clBtnFace);
  // Any state other than normal and pressed gets the highlight colour.
  if (AState != tsNormal) FillIn(ACanvas, r, pressed ? clBtnFace : clBtnHighlight);
  // The triangle moves one pixel down and right with the pressed button.
  if (pressed) OffsetRect(r, 1, 1);
  DropDownTriangle(ACanvas, r, clBlack);
}

void TpvxStandardGridPainter::DrawItemButtonFrame(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  ACanvas->DrawFrameControl(ARect, DFC_BUTTON, DFCS_BUTTONPUSH | ThemeStateToFrameControlState[AState & 3]);
}

// Draws a field button in a fixed order: frame, background, image, sort arrow, text. T is the room
// still free; the image takes its share from the left, the drop-down button and the arrow theirs
// from the right, and the text gets what is left. The drop-down button itself isn't drawn here,
// only its room is kept.
void TpvxStandardGridPainter::DrawItemButton(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                             TImageList* AImageList, int32_t AImageIndex,
                                             TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                                             TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle,
                                             TRegion* MergeWithRegion) {
  const bool dropDown = Options.Contains(tboHasDropDownButton);
  // This rectangle is empty and stands for "no button"; the check on d below leaves the text its
  // full width then.
  TRect d(-1, -1, -1, -1);
  if (dropDown) d = GetDropDownButtonRect(ARect, Options);
  DrawItemButtonFrame(ACanvas, ARect, AState);
  // The region gathers the outline of the buttons; here a button covers its whole rectangle.
  if (MergeWithRegion != nullptr) MergeWithRegion->AddRect(ARect);

  TRect r = ARect;
  InflateRect(r, -1, -1);
  DrawStyledBackground(ACanvas, r, AStyle);
  ApplyStyleFont(ACanvas, AStyle, AStyle.TextColor());
  const TpvxSavedClip clip = SetClipRegion(ACanvas, r);

  TRect t = r;
  InflateRect(t, -1, -1);
  ++t.Left;
  if (AImageIndex != -1 && AImageList != nullptr) {
    // Centres the image: with t from 2 to 20 and an image 16 high, y is (22 - 16) / 2 = 3. The
    // clamp keeps y from going negative for an image taller than its room.
    AImageList->Draw(ACanvas, t.Left, std::max(0, t.Top + t.Bottom - AImageList->Height()) / 2, AImageIndex, true);
    t.Left += AImageList->Width() + 2;
  }
  if (dropDown && !d.IsEmpty()) t.Right = d.Left - 1;
  // With 46 pixels or fewer left the arrow is dropped in favour of the text.
  if (Options.Contains(tboHasSortArrow) && t.Width() > 46) {
    // The arrow is 9 pixels wide and ends SortArrowInset pixels before the free room does. The
    // drop-down button has already been taken off t.Right, so the arrow stands to its left.
    const TPoint p(t.Right - SortArrowInset() - 9, (t.Top + t.Bottom - 9) / 2 + 1);
    DrawSortArrow(ACanvas, AStyle, p, ASortType);
    // The text must end where the arrow begins, so this comes before the text is drawn.
    t.Right = p.X;
  }
  // Italic text marks a field with filtered values.
  if (!AText.empty()) DrawText(ACanvas, t, AText, kButtonText, Options.Contains(tboHasFilteredValues) ? fsItalic : 0);
  RestoreClipRegion(ACanvas, clip);
}

// ----------------------------------------------------------------- flat

void TpvxFlatGridPainter::DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState) {
  TRect r = ARect;
  // One colour on all sides: a plain line without relief.
  Frame3D(ACanvas, r, clBtnShadow, clBtnShadow, 1);
}

TColor TpvxFlatGridPainter::DrawHeaderFrame(TCanvas* ACanvas, const TRect& ARect) {
  TRect r = ARect;
  ACanvas->DrawEdge(r, EDGE_BUMP, BF_RECT | BF_FLAT);
  // The header is filled with the shadow colour, not the button face the standard painter returns.
  return clBtnShadow;
}

void TpvxFlatGridPainter::DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState,
                                       const TpvxCustomThemeStyle& AStyle) {
  TRect r = ARect;
  ACanvas->DrawEdge(r, EDGE_RAISED, BF_RECT | BF_SOFT);
  // Taken afresh, so the background is inset one pixel from the whole item whatever the edge call
  // did to r.
  r = ARect;
  InflateRect(r, -1, -1);
  DrawStyledBackground(ACanvas, r, AStyle);
}

// Matches the inset of one pixel in DrawAxisItem.
TSize TpvxFlatGridPainter::MeasureAxisItem(TCanvas*, TpvxThemeState, const TpvxCustomThemeStyle&) { return {1, 1}; }

void TpvxFlatGridPainter::DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  TRect r = ARect;
  // Only the hot and pressed states get an edge; a normal or disabled button draws nothing and
  // leaves the background as it is.
  if (AState == tsHot)
    ACanvas->DrawEdge(r, BDR_RAISEDINNER, BF_RECT);
  else if (AState == tsPressed)
    ACanvas->DrawEdge(r, BDR_SUNKENOUTER, BF_RECT);
}

void TpvxFlatGridPainter::DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle&, const TRect& ARect,
                                             TpvxThemeButtonOptions, TpvxThemeSortType, TpvxThemeState AState) {
  const bool pressed = AState == tsPressed;
  TRect r = ARect;
  // Both branches shrink r by one pixel, so the triangle has the same place with and without the
  // frame.
  if (AState == tsHot || pressed)
    Frame3D(ACanvas, r, clGray, clGray, 1);
  else
    InflateRect(r, -1, -1);
  // In the normal state nothing is filled and the button's background shows behind the white
  // triangle.
  if (AState != tsNormal) FillIn(ACanvas, r, pressed ? clGray : clSilver);
  DropDownTriangle(ACanvas, r, pressed ? clSilver : clWhite);
}

void TpvxFlatGridPainter::DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                                           TpvxThemeState AState) {
  static constexpr TColor kFill[4] = {clBtnFace, clSilver, clGray, clBtnFace};
  TRect r = ARect;
  Frame3D(ACanvas, r, clGray, clGray, 1);
  // Frame3D has shrunk r to the inside of the frame, so the fill and the arrow stay within it.
  FillIn(ACanvas, r, kFill[AState & 3]);
  DrawScrollArrow(ACanvas, r, ADirection, AState);
}

void TpvxFlatGridPainter::DrawItemButtonFrame(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState) {
  TRect r = ARect;
  // The state is left out: a flat item button has the same edge whether hot, pressed or normal.
  ACanvas->DrawEdge(r, EDGE_BUMP, BF_RECT | BF_FLAT);
}

// ------------------------------------------------------------------- XP

TpvxXPGridPainter::TpvxXPGridPainter()
    : FStdPainter(std::make_unique<TpvxStandardGridPainter>()), FThemesEnabled(ThemeServices()->ThemesEnabled()) {}

TpvxXPGridPainter::~TpvxXPGridPainter() = default;

std::string TpvxXPGridPainter::GetPostfix() const { return ThemeServices()->ThemesEnabled() ? "XP" : "STD"; }

TSize TpvxXPGridPainter::GlyphSize() {
  // An image list has one size for all its images, so this holds for each glyph.
  TImageList* il = GetUtilImages();
  return {il->Width(), il->Height()};
}

void TpvxXPGridPainter::DrawGlyph(TCanvas* ACanvas, int32_t AIndex, int32_t X, int32_t Y) {
  GetUtilImages()->Draw(ACanvas, X, Y, AIndex, true);
}

TRect TpvxXPGridPainter::GetDropDownButtonRect(const TRect& ARect, TpvxThemeButtonOptions Options) {
  if (!FThemesEnabled) return FStdPainter->GetDropDownButtonRect(ARect, Options);
  // A button under 46 pixels wide gets no drop-down part; the empty rectangle tells DrawItemButton
  // to give the text that room.
  if (ARect.Width() < 46) return TRect(-1, -1, -1, -1);
  TRect r = ARect;
  if (r.Height() > 20) {
    // A tall button keeps the drop-down part at 20 pixels, centred: from 0 to 30 it runs from 5 to
    // 25.
    r.Top = (r.Top + r.Bottom - 20) / 2;
    r.Bottom = r.Top + 20;
  }
  const bool sort = Options.Contains(tboHasSortArrow);
  // Room for one glyph, or for two with a sort arrow, plus the theme spacing on both sides. With
  // glyphs 9 wide, a spacing of 2 and the right edge at 100, the left edge is 78 with the arrow
  // and 86 without.
  r.Left = r.Right - GlyphSize().cx * (sort ? 2 : 1) - 2 * GetItemButtonThemeSpacing().cx - (sort ? 0 : 1);
  return r;
}

void TpvxXPGridPainter::DrawBorder(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  if (!FThemesEnabled) return FStdPainter->DrawBorder(ACanvas, ARect, AState);
  // Only the element's outer ring shows: the inside stays as it was.
  TpvxSavedClip saved;
  // The clip is saved by hand because the one set here is the caller's clip with a hole in it, not
  // a new rectangle. HadClip tells the restoring call whether there was a clip at all.
  saved.HadClip = ACanvas->HasClip();
  if (saved.HadClip) saved.Region = ACanvas->ClipRegion();
  TRect inner = ARect;
  InflateRect(inner, -1, -1);
  // Without this the themed edit box would paint its background over the contents.
  ACanvas->ExcludeClipRect(inner);
  ThemeServices()->DrawElement(ACanvas, teEditTextNormal, ARect);
  RestoreClipRegion(ACanvas, saved);
}

void TpvxXPGridPainter::DrawHeader(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                   TpvxThemeState AState) {
  if (!FThemesEnabled) return FStdPainter->DrawHeader(ACanvas, ARect, AText, AState);
  ThemeServices()->DrawElement(ACanvas, tebHeaderBackgroundNormal, ARect);
  if (!AText.empty())
    ThemeServices()->DrawText(ACanvas, tebHeaderBackgroundNormal, pvShownText(AText), ARect, kHeaderText);
}

void TpvxXPGridPainter::DrawAxisItem(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState,
                                     const TpvxCustomThemeStyle& AStyle) {
  if (!FThemesEnabled) return FStdPainter->DrawAxisItem(ACanvas, ARect, AState, AStyle);
  // Header items have no disabled form; adding that state would step onto an element of another
  // kind, so a disabled item is drawn as normal.
  ThemeServices()->DrawElement(ACanvas, Plus(thHeaderItemNormal, AState == tsDisabled ? 0 : AState), ARect);
}

TSize TpvxXPGridPainter::MeasureAxisItem(TCanvas* ACanvas, TpvxThemeState AState, const TpvxCustomThemeStyle& AStyle) {
  if (!FThemesEnabled) return FStdPainter->MeasureAxisItem(ACanvas, AState, AStyle);
  const TRect r = ThemeServices()->ContentRect(ACanvas, Plus(thHeaderItemNormal, AState == tsDisabled ? 0 : AState),
                                               TRect(0, 0, 20, 20));
  return {r.Width(), r.Height()};
}

void TpvxXPGridPainter::DrawTreeButton(TCanvas* ACanvas, TPoint APosition, TpvxTreeButtonKind AKind,
                                       const TpvxCustomThemeStyle& AStyle, bool ASelected) {
  if (!FThemesEnabled) return FStdPainter->DrawTreeButton(ACanvas, APosition, AKind, AStyle, ASelected);
  switch (AKind) {
    case tbkPlusButton:
    case tbkMinusButton:
      // A plus stands for a closed node and a minus for an opened one. The size of 9 x 9 is that
      // of the standard painter's box, so the layout is the same with themes on or off.
      ThemeServices()->DrawElement(ACanvas, AKind == tbkPlusButton ? ttGlyphClosed : ttGlyphOpened,
                                   Bounds(APosition.X, APosition.Y, 9, 9));
      break;
    case tbkTreeButtonPlus:
    case tbkTreeButtonMinus:
      // The theme services have no element for these two kinds, so they come from the image list.
      DrawGlyph(ACanvas, AKind == tbkTreeButtonPlus ? HierPlusGlyph : HierMinusGlyph, APosition.X, APosition.Y);
      break;
  }
}

void TpvxXPGridPainter::DrawSortArrow(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, TPoint APosition,
                                      TpvxThemeSortType AArrowType) {
  if (!FThemesEnabled) return FStdPainter->DrawSortArrow(ACanvas, AStyle, APosition, AArrowType);
  static constexpr int32_t kGlyph[3] = {SortUpGlyph, SortDownGlyph, SortUnknownGlyph};
  // Types past the second share the last glyph, and the index can't leave the table at its upper
  // end.
  DrawGlyph(ACanvas, kGlyph[std::min<int32_t>(AArrowType, 2)], APosition.X, APosition.Y);
}

void TpvxXPGridPainter::DrawDropDownButton(TCanvas* ACanvas, const TpvxCustomThemeStyle& AStyle, const TRect& ARect,
                                           TpvxThemeButtonOptions Options, TpvxThemeSortType ASortType,
                                           TpvxThemeState AState) {
  if (!FThemesEnabled) return FStdPainter->DrawDropDownButton(ACanvas, AStyle, ARect, Options, ASortType, AState);
  // Unlike the standard painter's, this method may be called for a button without the drop-down
  // part and then draws nothing.
  if (!Options.Contains(tboHasDropDownButton)) return;
  // A dividing line between the text and the drop-down part, 3 pixels short at each end.
  BevelLine(ACanvas, clBtnShadow, ARect.Left, ARect.Top + 3, ARect.Left, ARect.Bottom - 3);
  const TRect r = ThemeServices()->ContentRect(ACanvas, Plus(tbPushButtonNormal, AState), ARect);
  const TSize g = GlyphSize();
  // The themed style shows filtered values by another glyph; the standard painter uses italic text
  // for that.
  const int32_t glyph = Options.Contains(tboHasFilteredValues) ? DropDownFilteredGlyph : DropDownGlyph;
  if (Options.Contains(tboHasSortArrow)) {
    const int32_t x = r.Right - g.cx - 2, y = (r.Top + r.Bottom - g.cy) / 2;
    DrawGlyph(ACanvas, glyph, x, y);
    // Here the sort arrow belongs to the drop-down part, which is why GetDropDownButtonRect makes
    // room for two glyphs. With r.Right = 100 and glyphs 9 wide, the drop-down glyph starts at 89
    // and the arrow at 81, sharing one column.
    DrawSortArrow(ACanvas, AStyle, TPoint(x - g.cx + 1, y), ASortType);
  } else {
    DrawGlyph(ACanvas, glyph, (r.Left + r.Right - g.cx) / 2, (r.Top + r.Bottom - g.cy) / 2);
  }
}

void TpvxXPGridPainter::DrawItemButton(TCanvas* ACanvas, const TRect& ARect, std::string_view AText,
                                       TImageList* AImageList, int32_t AImageIndex, TpvxThemeButtonOptions Options,
                                       TpvxThemeSortType ASortType, TpvxThemeState AState,
                                       const TpvxCustomThemeStyle& AStyle, TRegion* MergeWithRegion) {
  if (!FThemesEnabled)
    return FStdPainter->DrawItemButton(ACanvas, ARect, AText, AImageList, AImageIndex, Options, ASortType, AState,
                                       AStyle, MergeWithRegion);
  TRect d(-1, -1, -1, -1);
  // Any option at all reserves the room, not only the drop-down one, since the sort arrow is drawn
  // in the same part.
  if (!Options.Empty()) d = GetDropDownButtonRect(ARect, Options);
  const TThemedElement element = Plus(tbPushButtonNormal, AState);
  TThemeServices* theme = ThemeServices();
  theme->DrawElement(ACanvas, element, ARect);
  if (MergeWithRegion != nullptr) {
    TRegion covered;
    // A themed button may have rounded corners, so its real outline is added to the region; the
    // full rectangle is used only when the theme gives none.
    if (theme->GetDetailRegion(element, ARect, covered))
      MergeWithRegion->Add(covered);
    else
      MergeWithRegion->AddRect(ARect);
  }
  // The theme says how much of the button its border takes, instead of the fixed inset of the
  // standard painter.
  TRect t = theme->ContentRect(ACanvas, element, ARect);
  InflateRect(t, -1, -1);
  ++t.Left;
  if (AImageIndex != -1 && AImageList != nullptr) {
    const int32_t y = std::max(0, t.Top + t.Bottom - AImageList->Height()) / 2;
    // Drawn through the theme with the button's element, so the icon can follow the button's
    // state.
    theme->DrawIcon(ACanvas, element, Bounds(t.Left, y, AImageList->Width(), AImageList->Height()), AImageList,
                    AImageIndex);
    t.Left += AImageList->Width() + 2;
  }
  if (!Options.Empty() && !d.IsEmpty()) t.Right = d.Left - 1;
  if (!AText.empty()) {
    // The font comes from the style but the colour is the system's button text, because the
    // background is the theme's and not the style's.
    ApplyStyleFont(ACanvas, AStyle, clBtnText);
    DrawText(ACanvas, t, AText, kButtonText);
  }
}

void TpvxXPGridPainter::DrawDataCellFrame(TCanvas* ACanvas, const TRect& ARect) {
  // Only the bottom and right lines are drawn, both inside the cell: the cells above and to the
  // left supply the other two, and no line is doubled. This doesn't depend on themes being on.
  BevelLine(ACanvas, DataCellLineColor, ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom - 1);
  BevelLine(ACanvas, DataCellLineColor, ARect.Right - 1, ARect.Top, ARect.Right - 1, ARect.Bottom);
}

void TpvxXPGridPainter::DrawButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  // The small controls fall back to the base class, where their plain drawing lives, and not to
  // the standard painter.
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawButton(ACanvas, ARect, AState);
  ThemeServices()->DrawElement(ACanvas, Plus(tbPushButtonNormal, AState), ARect);
}

void TpvxXPGridPainter::DrawScrollButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeDirection ADirection,
                                         TpvxThemeState AState) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawScrollButton(ACanvas, ARect, ADirection, AState);
  static constexpr TThemedElement kSpin[4] = {tsUpHorzNormal, tsDownHorzNormal, tsUpNormal, tsDownNormal};
  const TThemedElement e = Plus(kSpin[ADirection & 3], AState);
  // Where the element lets the background through, old pixels would show, so the rectangle is
  // first filled with the caller's brush.
  if (ThemeServices()->HasTransparentParts(e)) ACanvas->FillRect(ARect);
  ThemeServices()->DrawElement(ACanvas, e, ARect);
}

void TpvxXPGridPainter::DrawCheck(TCanvas* ACanvas, const TRect& ARect, TCheckBoxState ACheckState,
                                  TpvxThemeState AState) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawCheck(ACanvas, ARect, ACheckState, AState);
  static constexpr TThemedElement kCheck[3] = {tbCheckBoxUncheckedNormal, tbCheckBoxCheckedNormal,
                                               tbCheckBoxMixedNormal};
  // The check state picks the row of elements and Plus the form within it; a state past the table
  // counts as mixed.
  ThemeServices()->DrawElement(ACanvas, Plus(kCheck[std::min<int32_t>(ACheckState, 2)], AState), ARect);
}

void TpvxXPGridPainter::DrawRadio(TCanvas* ACanvas, const TRect& ARect, bool AChecked, TpvxThemeState AState) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawRadio(ACanvas, ARect, AChecked, AState);
  ThemeServices()->DrawElement(
      ACanvas, Plus(AChecked ? tbRadioButtonCheckedNormal : tbRadioButtonUncheckedNormal, AState), ARect);
}

void TpvxXPGridPainter::DrawStatus(TCanvas* ACanvas, TRect& ARect, const TpvxCustomThemeStyle& AStyle) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawStatus(ACanvas, ARect, AStyle);
  ThemeServices()->DrawElement(ACanvas, tsStatusRoot, ARect);
  // As in the base class the caller's rectangle is changed, here to the content area the theme
  // leaves, and the panes go into that.
  ARect = ThemeServices()->ContentRect(ACanvas, tsStatusRoot, ARect);
}

void TpvxXPGridPainter::DrawStatusPane(TCanvas* ACanvas, const TRect& ARect) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawStatusPane(ACanvas, ARect);
  ThemeServices()->DrawElement(ACanvas, tsPane, ARect);
}

TRect TpvxXPGridPainter::GetSizeGripRect(const TRect& ARect) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::GetSizeGripRect(ARect);
  // The grip is 14 pixels wide and as high as the bar, where the unthemed one is a square in the
  // corner.
  return TRect(ARect.Right - 15, ARect.Top, ARect.Right - 1, ARect.Bottom);
}

void TpvxXPGridPainter::DrawSizeGrip(TCanvas* ACanvas, const TRect& ARect) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawSizeGrip(ACanvas, ARect);
  TRect r = ARect;
  r.Left -= 2;
  ThemeServices()->DrawElement(ACanvas, tsGripper, r);
}

void TpvxXPGridPainter::DrawToolButton(TCanvas* ACanvas, const TRect& ARect, TpvxThemeState AState) {
  if (!FThemesEnabled) return TpvxCustomGridPainter::DrawToolButton(ACanvas, ARect, AState);
  // Drawn in the normal state too: the theme decides how a resting tool button looks, while the
  // base class draws nothing then.
  ThemeServices()->DrawElement(ACanvas, Plus(ttbButtonNormal, AState), ARect);
}

// ---------------------------------------------------------------- table

namespace {

// Gives each painter class a plain function of one common type, so the classes can stand in a
// table.
template <class P>
std::unique_ptr<TpvxCustomGridPainter> Make() {
  return std::make_unique<P>();
}

}  // namespace

// The order is that of TpvxPaintStyle, whose value is used directly as the index: a new style
// needs its entry at the same place here.
const TpvxGridPainterClass GridPainterClass[4] = {Make<TpvxDefaultGridPainter>, Make<TpvxStandardGridPainter>,
                                                  Make<TpvxFlatGridPainter>, Make<TpvxXPGridPainter>};

std::unique_ptr<TpvxCustomGridPainter> CreateGridPainter(TpvxPaintStyle APaintStyle) {
  // A style past psXP, such as one read from damaged settings, gets the default painter instead of
  // an entry outside the table. Each call makes a new painter, which the caller owns.
  return GridPainterClass[APaintStyle <= psXP ? APaintStyle : psDefault]();
}
