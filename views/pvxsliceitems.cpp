/*
 * Lays out, paints and runs the rows of field buttons around the pivot grid, with the popups,
 * field menu, edge sizing and drag and drop that belong to them. The general button row measures
 * its items and walks their boxes left to right, and painting, hit testing and invalidation share
 * that walk, so they agree on where a button is. Mouse events first settle the active button and
 * its part, and a press then opens a drop-down, starts sizing or arms a drag. The derived zones
 * supply the items: one shows the fields of a slice region plus the measures button, the other a
 * single field list button. Dropped items and menu choices are applied to the slice, its
 * containers or its cube, looked up again through the button index at that moment.
 */
#include "views/pvxsliceitems.h"

#include <algorithm>
#include <cstdlib>

#include "cube/pvxattributes.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxgroups.h"
#include "cube/pvxpathsmanager.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxgriddialogs.h"

namespace {

// The narrowest button the painters give a drop-down button; where its
// text starts at the latest (in a themed button, inside the theme's
// margin); the height of the buttons' font when their style has none.
constexpr int32_t kLeastDropDownWidth = 46;
constexpr int32_t kButtonTextLeft = 5;
constexpr int32_t kButtonFontHeight = 12;

TRect Shrunk(TRect R, int32_t D) {
  InflateRect(R, -D, -D);
  return R;
}

// Gives an empty rectangle when the two do not overlap, which callers test with IsEmpty to learn
// that a button is out of view.
TRect Clipped(const TRect& A, const TRect& B) {
  TRect r;
  if (!IntersectRect(r, A, B)) return TRect();
  return r;
}

}  // namespace

// ================================================================== drag

void TpvxSliceGridDragItem::InitDrag(TBitmap* AItemBitmap, TBitmap* AMaskBitmap, TpvxSliceCustomItemsZone* AZone,
                                     int32_t AIndex) {
  // While a drag runs, a second call must not swap the zone and index under it, because GetItem
  // resolves the dragged object from these two.
  if (InDrag()) return;
  ItemsZone = AZone;
  ItemIndex = AIndex;
  TpvxCustomDragItem::InitDrag(AItemBitmap, AMaskBitmap);
}

// The object is looked up by index at each call and is not stored, so the zone must outlive the
// drag, and a change in its item list changes what this returns.
TObject* TpvxSliceGridDragItem::GetItem() { return ItemsZone ? ItemsZone->GetItem(ItemIndex) : nullptr; }

// Cuts the two markers out of one strip of square images lying side by side; the strip's height
// gives the side of a square. Image 0 is drawn at the top of the mark and image 1 at the bottom.
// Without the resource two blank 10 by 10 bitmaps remain, so the marker sizes stay usable in the
// rectangle arithmetic of DragTo and Redraw.
TpvxSliceGridPointer::TpvxSliceGridPointer(TControl* AOwner) : FOwner(AOwner) {
  std::unique_ptr<TBitmap> strip(LoadBitmap("PVXPOSER"));
  int32_t s = strip && !strip->Empty() ? strip->Height() : 10;
  for (int32_t i = 0; i < 2; ++i) {
    FBitmaps[i] = std::make_unique<TBitmap>(s, s);
    if (strip && !strip->Empty()) {
      TColor transparent = strip->Pixel(0, 0);
      FBitmaps[i]->Canvas()->CopyRect(TRect(0, 0, s, s), strip.get(), TRect(i * s, 0, (i + 1) * s, s));
      CorrectFpcBitmap(FBitmaps[i].get());
      FBitmaps[i]->SetTransparentColor(transparent);
      FBitmaps[i]->SetTransparent(true);
    }
  }
}

TpvxSliceGridPointer::~TpvxSliceGridPointer() = default;

int32_t TpvxSliceGridPointer::MarkerWidth() const { return FBitmaps[0]->Width(); }
int32_t TpvxSliceGridPointer::MarkerHeight() const { return FBitmaps[0]->Height(); }

// The empty rectangle makes the first DragTo differ from the remembered one, so the mark gets
// painted.
void TpvxSliceGridPointer::BeginDrag(const TRect&) {
  if (FActive) return;
  FPaintRect = TRect();
  FActive = true;
}

// Works out the area the mark covers and has the owner repaint the old and the new area; Redraw
// does the drawing. A full mark surrounds the target with a marker above and below. Otherwise the
// mark is a strip one marker wide, centred one pixel outside the chosen edge: with W = 10 and a
// target from 100 to 180, "before" gives 94 to 104 around x = 99, and "after" gives 176 to 186
// around x = 181.
void TpvxSliceGridPointer::DragTo(const TRect& ATarget, TpvxDragPosition APosition, bool AFullRect) {
  const int32_t W = MarkerWidth(), H = MarkerHeight();
  TRect r = ATarget;
  if (AFullRect) {
    r.Top -= H;
    r.Bottom += H;
  } else {
    int32_t x = (APosition == pvdpAfter ? r.Right + 1 : r.Left - 1) - W / 2;
    r.Left = x;
    r.Right = x + W;
    // Near the top of the owner the marker would be cut off, so the strip stops at 0 and the upper
    // marker then overlaps the target.
    r.Top = std::max(r.Top - H, 0);
    r.Bottom += H;
  }
  if (!FActive) BeginDrag(r);
  FFullRect = AFullRect;
  // Mouse moves that stay on the same half of a button give the same rectangle, and skipping them
  // avoids needless repainting.
  if (r == FPaintRect) return;
  // Must come before the new rectangle is stored, since Restore invalidates whatever FPaintRect
  // holds.
  Restore();
  FPaintRect = r;
  FOwner->InvalidateRect(FPaintRect);
}

void TpvxSliceGridPointer::EndDrag() {
  if (!FActive) return;
  FActive = false;
  // Restore needs the old rectangle, so it runs before the rectangle is cleared; once it is empty,
  // Redraw draws nothing and the repaint removes the mark.
  Restore();
  FPaintRect = TRect();
}

void TpvxSliceGridPointer::Restore() {
  if (!FPaintRect.IsEmpty()) FOwner->InvalidateRect(FPaintRect);
}

// Draws the mark into the rectangle DragTo stored and must be called after the owner's own content
// is painted, or that content covers it. An empty rectangle means there is no mark to show.
void TpvxSliceGridPointer::Redraw(TCanvas* ACanvas) {
  if (FPaintRect.IsEmpty()) return;
  const int32_t W = MarkerWidth(), H = MarkerHeight();
  const TRect& p = FPaintRect;
  ACanvas->Pen().Color = clBlack;
  int32_t oldWidth = ACanvas->Pen().Width;
  ACanvas->Pen().Width = 2;
  if (FFullRect) {
    int32_t x = (p.Left + p.Right - W) / 2;
    ACanvas->Draw(x, p.Top, FBitmaps[0].get());
    ACanvas->Draw(x, p.Bottom - H, FBitmaps[1].get());
    // The frame is inset by one pixel at the left and right because the pen is two pixels wide and
    // would otherwise reach beyond the invalidated rectangle, leaving traces behind.
    TRect o(p.Left + 1, p.Top + H, p.Right - 1, p.Bottom - H);
    std::vector<TPoint> pts{
        {o.Left, o.Top}, {o.Right, o.Top}, {o.Right, o.Bottom}, {o.Left, o.Bottom}, {o.Left, o.Top}};
    ACanvas->Polyline(pts);
  } else {
    ACanvas->Draw(p.Left, p.Top, FBitmaps[0].get());
    ACanvas->Draw(p.Left, p.Bottom - H, FBitmaps[1].get());
    // The line stands at Left + W / 2, which undoes the W / 2 that DragTo subtracted and so hits
    // the pixel beside the target's edge.
    ACanvas->Line(p.Left + W / 2, p.Top + H, p.Left + W / 2, p.Bottom - H);
  }
  ACanvas->Pen().Width = oldWidth;
}

// ====================================================== the button row

TpvxSliceCustomItemsZone::TpvxSliceCustomItemsZone(TZoneContainer* AOwner) : TpvxSliceGridZone(AOwner) {
  SetHasFrame(false);
}

TpvxSliceCustomItemsZone::~TpvxSliceCustomItemsZone() {
  // The popup's destruction must not call back into this dying zone.
  if (FPopupWindow) {
    FPopupWindow->OnDestroy = nullptr;
    delete FPopupWindow;
  }
}

void TpvxSliceCustomItemsZone::SetSpacing(int32_t Value) {
  if (Value == FSpacing) return;
  FSpacing = Value;
  Update();
}

const TpvxCustomThemeStyle& TpvxSliceCustomItemsZone::GetItemStyle(TObject*) {
  return GetGrid()->Style(gsInactiveDimension);
}

// The height the row needs: one text row, the spacing above and below the buttons, and the theme's
// extra space on both sides.
int32_t TpvxSliceCustomItemsZone::GetRequiredSize() {
  return GetGrid()->DefaultRowHeight() + 2 * FSpacing + 2 * GetGrid()->Painter()->GetItemButtonThemeSpacing().cy;
}

// An index of -1 stands for no image and is set first, so a grid without a handler, or a handler
// that leaves the value alone, gives a button without one.
void TpvxSliceCustomItemsZone::DoGetItemImageIndex(int32_t ItemIndex, int32_t& ImageIndex) {
  ImageIndex = -1;
  if (GetGrid()->OnGetItemImageIndex) GetGrid()->OnGetItemImageIndex(this, ItemIndex, ImageIndex);
}

// The width on screen, spacing included. Zooming in or a scale of 100 % uses the scaled width as
// it is. Zoomed out, a button does not shrink below its least width, nor is it widened beyond its
// unscaled width: with a least width of 60, a width of 100 shows as 80 at 80 % and as 60 at 10 %,
// while a width of 40 at 50 % shows as 40.
int32_t TpvxSliceCustomItemsZone::GetItemPixelWidth(int32_t AIndex) {
  const int32_t w = GetItemWidth(AIndex), scaled = GetGrid()->Rescale(w);
  if (scaled >= w) return scaled;
  return std::max(scaled, std::min(w, GetLeastItemWidth(AIndex)));
}

int32_t TpvxSliceCustomItemsZone::GetLeastItemWidth(int32_t AIndex) {
  TpvxSliceGrid* g = GetGrid();
  // The painter's drop-down button at the right end of a button of the
  // zone's height, and beside it room for the first character of the
  // caption and the ellipsis of a cut text: four characters of the
  // button's font, each about seven twelfths of its height. Measured on
  // no canvas, so the buttons are laid out alike wherever they are drawn.
  TObject* item = GetItem(AIndex);
  // The painter is asked for the drop-down button of a trial box 100 pixels wide, and the distance
  // from that button's left edge to the box's right edge is the room it takes. An empty rectangle
  // or a negative left means that the item has no such button.
  const int32_t probe = 100;
  const TRect box(0, 0, probe, std::max(ClientHeight() - 2 * FSpacing, 1));
  const TRect d = g->Painter()->GetDropDownButtonRect(box, GetItemThemeOptions(item));
  const int32_t button = d.IsEmpty() || d.Left < 0 ? 0 : probe - d.Left;
  const int32_t h = GetItemStyle(item).Font().Height();
  // The added 6 rounds to the nearest pixel, and the absolute value is needed because font heights
  // may be negative. Example: a height of -12 gives (12 * 7 + 6) / 12 = 7 per character. With a
  // drop-down button of 16 the sum is 5 + 28 + 1 + 16 = 50, which beats the floor of 46, and a
  // spacing of 2 makes the result 52.
  const int32_t character = (std::abs(h != 0 ? h : kButtonFontHeight) * 7 + 6) / 12;
  return FSpacing + std::max(kLeastDropDownWidth, kButtonTextLeft + 4 * character + 1 + button);
}

// The narrowest zone that can still show its most demanding button, since the others can be
// scrolled to. Room for both scrollers is counted as soon as there are two items, whether or not
// they are showing at the moment. An empty row needs nothing.
int32_t TpvxSliceCustomItemsZone::GetLeastWidth() {
  const int32_t n = GetItemCount();
  if (n == 0) return 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < n; ++i) widest = std::max(widest, std::min(GetItemPixelWidth(i), GetLeastItemWidth(i)));
  int32_t w = 2 * GetBorderSize().cx + widest + FSpacing;
  if (Options().Contains(zoScrollable) && n >= 2) w += GetScrollerWidth(zsLeft) + GetScrollerWidth(zsRight);
  return w;
}

// Visits the button boxes from the first visible item rightwards and stops when AVisit returns
// true. An item's width includes one spacing, taken off its box at the right: with a spacing of 2
// and widths 50 and 60, the boxes run from 2 to 50 and from 52 to 110. Boxes are not clipped, so
// those beyond the right edge are visited too, and callers clip for themselves.
template <class F>
void TpvxSliceCustomItemsZone::WalkBoxes(const TRect& C, bool, F&& AVisit) {
  const int32_t S = FSpacing;
  int32_t x = C.Left + S;
  const int32_t n = GetItemCount();
  for (int32_t i = std::max(FFirstVisibleItem, 0); i < n; ++i) {
    int32_t w = GetItemPixelWidth(i);
    TRect box(x, C.Top + S, x + w - S, C.Bottom - S);
    if (AVisit(i, box)) return;
    x += w;
  }
}

TRect TpvxSliceCustomItemsZone::GetItemRect(int32_t AIndex) {
  TRect C = GetClientRect();
  TRect result = Shrunk(C, FSpacing);
  // Items scrolled out to the left, and indexes the walk does not reach, get the whole client area
  // less the spacing, not an empty rectangle. InvalidateItem therefore tests the index before it
  // asks.
  if (AIndex < FFirstVisibleItem) return result;
  WalkBoxes(C, true, [&](int32_t i, const TRect& box) {
    if (i != AIndex) return false;
    result = box;
    return true;
  });
  return result;
}

// Takes a point in zone coordinates, so the client area is moved by the frame's origin before the
// walk. ClientHitTest expects client coordinates instead; UpdateActiveClientPart converts between
// the two.
int32_t TpvxSliceCustomItemsZone::GetIndexAt(TPoint P) {
  TRect C = GetClientRect();
  TRect f = GetFrameRect();
  OffsetRect(C, f.Left, f.Top);
  int32_t result = -1;
  WalkBoxes(C, true, [&](int32_t i, const TRect& box) {
    if (!box.Contains(P)) return false;
    result = i;
    return true;
  });
  return result;
}

// Finds the gap a drop at P points to. The left half of an item, its middle included, means before
// it and the right half means after it: for a first item 50 wide starting at 0, X = 25 gives
// before and X = 26 gives after. Beyond the last item the result is after the last one. An empty
// row gives -1 and after, which DragDrop turns into insertion index 0.
void TpvxSliceCustomItemsZone::GetDragIndexAt(TPoint P, int32_t& Item, TpvxDragPosition& Position) {
  int32_t x = GetClientRect().Left;
  const int32_t n = GetItemCount();
  for (int32_t i = std::max(FFirstVisibleItem, 0); i < n; ++i) {
    int32_t w = GetItemPixelWidth(i);
    if (P.X - x - w / 2 <= 0) {
      Item = i;
      Position = pvdpBefore;
      return;
    }
    if (P.X - x - w <= 0) {
      Item = i;
      Position = pvdpAfter;
      return;
    }
    x += w;
  }
  Item = n - 1;
  Position = pvdpAfter;
}

// Tells which part of a button lies under a point in client coordinates; scpiNone stands both for
// the plain body of a button and for no button.
TpvxSliceItemsZoneClientPart TpvxSliceCustomItemsZone::ClientHitTest(TPoint P) {
  TRect C = GetClientRect();
  TpvxSliceItemsZoneClientPart result = scpiNone;
  WalkBoxes(C, false, [&](int32_t i, const TRect& b) {
    TRect box = Clipped(b, C);
    // The sizing edge is tested before the rest of the box and so wins over a drop-down button
    // that reaches to the edge. It uses the unclipped right edge, so a button cut off by the zone
    // is not sized at the cut.
    if (std::abs(b.Right - P.X) <= 1 && !box.IsEmpty()) {
      result = scpiXSizing;
      return true;
    }
    if (!box.Contains(P)) return false;
    TpvxThemeButtonOptions o = GetItemThemeOptions(GetItem(i));
    // The drop-down rectangle is derived from the clipped box, the same one ClientPaint hands to
    // DrawItem, so the area that reacts matches the button drawn.
    if (o.Contains(tboHasDropDownButton) && GetGrid()->Painter()->GetDropDownButtonRect(box, o).Contains(P))
      result = scpiDropDownButton;
    return true;
  });
  return result;
}

// Paints one button with the state the mouse gives it, for the zone as well as for the drag image.
// The painter may report the shape it covered in MergeWithRegion; callers treat a region left
// empty as the whole rectangle.
void TpvxSliceCustomItemsZone::DrawItem(int32_t AIndex, TCanvas* ACanvas, const TRect& ARect,
                                        TRegion* MergeWithRegion) {
  TObject* item = GetItem(AIndex);
  TpvxThemeButtonOptions o = GetItemThemeOptions(item);
  std::string text = StringToControl(GetItemText(item));
  TpvxThemeSortType sort = GetItemSortType(item);
  const TpvxCustomThemeStyle& style = GetItemStyle(item);
  int32_t image = -1;
  DoGetItemImageIndex(AIndex, image);
  const bool active = AIndex == FActiveIndex, down = pvxLeftButtonDown();
  TpvxThemeState state = tsNormal;
  // Pressing the drop-down part leaves the button itself merely hot, so that just the small button
  // looks pushed in.
  if (active) state = (down && FActiveClientPart != scpiDropDownButton) ? tsPressed : tsHot;
  TpvxCustomGridPainter* p = GetGrid()->Painter();
  p->DrawItemButton(ACanvas, ARect, text, FImages, image, o, sort, state, style, MergeWithRegion);
  if (o.Contains(tboHasDropDownButton)) {
    TRect d = p->GetDropDownButtonRect(ARect, o);
    if (!d.IsEmpty() && d.Left >= 0) {
      TpvxThemeState ds = tsNormal;
      if (active && FActiveClientPart == scpiDropDownButton) ds = down ? tsPressed : tsHot;
      // While its popup is open the drop-down button stays pressed, wherever the mouse is.
      if (AIndex == FDropDownIndex) ds = tsPressed;
      p->DrawDropDownButton(ACanvas, style, d, o, sort, ds);
    }
  }
}

// Draws the buttons first and then fills what they left uncovered, so no pixel of a button is
// painted over by the background and the row does not flicker.
void TpvxSliceCustomItemsZone::ClientPaint() {
  TCanvas* c = Canvas();
  TpvxSliceGrid* g = GetGrid();
  TRect C = GetClientRect();
  TRegion painted;
  WalkBoxes(C, false, [&](int32_t i, const TRect& b) {
    TRect box = Clipped(b, C);
    // Boxes run left to right, so the first one with nothing in view ends the walk.
    if (box.IsEmpty()) return true;
    TRegion one;
    DrawItem(i, c, box, &one);
    if (one.IsEmpty()) one.AddRect(box);
    painted.Add(one);
    return false;
  });
  TRegion rest(C);
  for (const TRect& r : painted.Rects()) rest.Subtract(r);
  for (const TRect& r : rest.Rects()) g->Painter()->DrawBody(c, r, g->Style(gsHeaderArea));
  // Drawn last, because the background fill above would cover it.
  std::string empty = GetEmptyText();
  if (GetItemCount() == 0 && !empty.empty()) {
    const TpvxCustomThemeStyle& st = g->Style(gsHeaderArea);
    TpvxCustomGridPainter::ApplyStyleFont(c, st, st.TextColor());
    TRect r = C;
    TpvxCustomGridPainter::DrawText(c, r, empty, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// Renders the button picked by MouseDown into a bitmap and builds the matching mask: black where
// the button covers the image, white outside its shape. The sizes are kept at 1 or more so that
// bitmaps can be made even in a very flat zone.
void TpvxSliceCustomItemsZone::InitDrag(TpvxSliceGridDragItem* ADragItem) {
  const int32_t i = FDragIndex;
  if (i < 0 || i >= GetItemCount()) return;
  int32_t w = std::max(GetItemPixelWidth(i), 1), h = std::max(ClientHeight() - 2 * FSpacing, 1);
  TBitmap bitmap(w, h), mask(w, h);
  TRegion region;
  DrawItem(i, bitmap.Canvas(), TRect(0, 0, w, h), &region);
  if (region.IsEmpty()) region.AddRect(TRect(0, 0, w, h));
  mask.Canvas()->Brush().Color = clWhite;
  mask.Canvas()->FillRect(TRect(0, 0, w, h));
  mask.Canvas()->Brush().Color = clBlack;
  for (const TRect& r : region.Rects()) mask.Canvas()->FillRect(r);
  mask.SetMonochrome(true);
  ADragItem->InitDrag(&bitmap, &mask, this, i);
}

// Indexes to the left of the first visible item or past the end are ignored, so with the first
// visible item at 0 or above callers may pass -1 for no button. The extra pixel on each side
// covers what a painter draws on the edge.
void TpvxSliceCustomItemsZone::InvalidateItem(int32_t AIndex) {
  if (AIndex < FFirstVisibleItem || AIndex >= GetItemCount()) return;
  TRect r = GetItemRect(AIndex);
  InflateRect(r, 1, 1);
  Invalidate(false, &r, true);
}

// Runs from the popup's OnDestroy. The index is copied and reset before the repaint, so that the
// button is drawn released.
void TpvxSliceCustomItemsZone::PopupDestroyed() {
  FPopupWindow = nullptr;
  int32_t i = FDropDownIndex;
  FDropDownIndex = -1;
  // The mouse's events went to the popup while it was open: the press that
  // closed it and its release never reach this zone, so the part kept as
  // hot and held is stale. The next move over the zone finds it again.
  FActiveIndex = -1;
  FActiveClientPart = scpiNone;
  UpdateCursor();
  InvalidateItem(i);
}

// Closes an open drop-down whose guarded data provider reports that its field is gone. Popups of
// another kind, and those whose provider is not gone, are left alone.
void TpvxSliceCustomItemsZone::CloseGonePopup() {
  auto* popup = dynamic_cast<TpvxCustomNodePopup*>(FPopupWindow);
  auto* provider = popup != nullptr ? dynamic_cast<TpvxGuardedTreeProvider*>(popup->DataProvider()) : nullptr;
  if (provider == nullptr || !provider->Gone()) return;
  // The slice that sent the alert is alive: a filter bracket still open is
  // cancelled on its filter before the drop-down closes.
  if (auto* values = dynamic_cast<TpvxSliceFieldDataProvider*>(provider))
    values->CancelBracketOfGoneField(GetGrid()->Slice());
  popup->CloseUp(true);
}

// Opens the popup of one item under its button; a zone has at most one popup at a time.
// CreatePopupWindow may return null for an item that has nothing to show, and the index is then
// taken back so that the button does not stay pressed.
void TpvxSliceCustomItemsZone::DropDown(int32_t AIndex) {
  if (FPopupWindow) return;
  FDropDownIndex = AIndex;
  TRect r = GetItemRect(AIndex);
  TPoint bottomLeft = ClientToScreen({r.Left, r.Bottom});
  FPopupWindow = CreatePopupWindow(GetItem(AIndex));
  if (!FPopupWindow) {
    FDropDownIndex = -1;
    return;
  }
  // Attached before the popup is shown, so that however it closes, its destruction clears
  // FPopupWindow and DropDown can run again.
  FPopupWindow->OnDestroy = [this](TObject*) { PopupDestroyed(); };
  GetGrid()->PreparePopup(FPopupWindow);
  FPopupWindow->SetOptions({pwoShowFooter, pwoAllowResize});
  InvalidateItem(AIndex);
  FPopupWindow->PopupAt(bottomLeft);
}

// Brings the active button and its part in line with a cursor position in zone coordinates. The
// index is set before the part because SetActiveClientPart repaints the button at FActiveIndex.
void TpvxSliceCustomItemsZone::UpdateActiveClientPart(TPoint CursorPos) {
  FLastCursorPos = CursorPos;
  if (ActivePart() == zpBody) {
    int32_t i = GetIndexAt(CursorPos);
    SetActiveIndex(i);
    TRect f = GetFrameRect();
    SetActiveClientPart(i == -1 ? scpiNone : ClientHitTest({CursorPos.X - f.Left, CursorPos.Y - f.Top}));
  } else {
    SetActiveIndex(-1);
    SetActiveClientPart(scpiNone);
  }
}

void TpvxSliceCustomItemsZone::SetActiveIndex(int32_t Value) {
  if (Value == FActiveIndex) return;
  int32_t old = FActiveIndex;
  FActiveIndex = Value;
  // Both buttons change their look: the old one loses its hot state and the new one gains it.
  InvalidateItem(old);
  InvalidateItem(Value);
}

void TpvxSliceCustomItemsZone::SetActiveClientPart(TpvxSliceItemsZoneClientPart Value) {
  if (Value == FActiveClientPart) return;
  FActiveClientPart = Value;
  UpdateCursor();
  InvalidateItem(FActiveIndex);
}

void TpvxSliceCustomItemsZone::SetFirstVisibleItem(int32_t Value) {
  if (Value == FFirstVisibleItem) return;
  FFirstVisibleItem = Value;
  Update();
}

void TpvxSliceCustomItemsZone::SetImages(TImageList* Value) {
  if (Value == FImages) return;
  FImages = Value;
  Invalidate(false);
}

void TpvxSliceCustomItemsZone::UpdateCursor() {
  if (ActivePart() != zpBody) {
    TpvxSliceGridZone::UpdateCursor();
    return;
  }
  // Indexed by the value of the client part, so the entries must keep the order of that
  // enumeration: none, drop-down button, sizing edge.
  static constexpr int32_t Cursors[3] = {crDefault, crHandPoint, crHSplit};
  FOwner->SetCursor(Cursors[FActiveClientPart]);
}

// Scrolls by whole buttons. The step to the right has no bound here: Update stops requesting the
// right scroller once the remaining buttons fit, and FullUpdate brings the index back into range
// when the list shrinks.
void TpvxSliceCustomItemsZone::Scroll(TZoneScroller AScroller) {
  if (AScroller == zsLeft)
    SetFirstVisibleItem(std::max(FFirstVisibleItem - 1, 0));
  else
    SetFirstVisibleItem(FFirstVisibleItem + 1);
}

void TpvxSliceCustomItemsZone::DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled) {
  // The grid's table: the painter draws tdRight pointing left.
  static constexpr TpvxThemeDirection Directions[2] = {tdRight, tdLeft};
  TpvxSliceGrid* g = GetGrid();
  // The scroll button is as high as the field buttons, so the strips above and below it are filled
  // with the header background afterwards.
  TRect r(ARect.Left, ARect.Top + FSpacing, ARect.Right, ARect.Bottom - FSpacing);
  g->Painter()->DrawScrollButton(Canvas(), r, Directions[AScroller], GetScrollerState(AScroller, AEnabled));
  TRegion rest(ARect);
  rest.Subtract(r);
  for (const TRect& x : rest.Rects()) g->Painter()->DrawBody(Canvas(), x, g->Style(gsHeaderArea));
}

// Decides which scrollers the row needs, counting from the first visible item. With widths 80, 90
// and 100 in a zone 200 wide the sum is 270 and the right scroller is requested; scrolled by one
// item the sum is 190, so the right one goes and the left one comes. A lone button gets no right
// scroller, as there is nothing to scroll to. Repainting happens here just when the set changes.
void TpvxSliceCustomItemsZone::Update() {
  TpvxSliceGridZone::Update();
  TZoneScrollers req;
  const int32_t n = GetItemCount();
  int32_t sum = 0;
  for (int32_t i = std::max(FFirstVisibleItem, 0); i < n; ++i) sum += GetItemPixelWidth(i);
  if (sum > Width() && n >= 2) req.Include(zsRight);
  if (FFirstVisibleItem > 0) req.Include(zsLeft);
  if (!(req == FRequiredScrollers)) {
    FRequiredScrollers = req;
    Invalidate(false);
  }
}

void TpvxSliceCustomItemsZone::MouseLeave() {
  TpvxSliceGridZone::MouseLeave();
  SetActiveIndex(-1);
  SetActiveClientPart(scpiNone);
}

// The active part is worked out again from the press position, because a press can arrive without
// a move before it, for example after PopupDestroyed has reset the state. The base class goes
// first, and if it has taken the capture the press is not handled here.
void TpvxSliceCustomItemsZone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseDown(Button, Shift, X, Y);
  if (HasCapture()) return;
  UpdateActiveClientPart({X, Y});
  InvalidateItem(FActiveIndex);
  if (Button != mbLeft || FActiveIndex == -1) return;
  switch (FActiveClientPart) {
    case scpiDropDownButton:
      if (!FPopupWindow) DropDown(FActiveIndex);
      break;
    case scpiXSizing: FOwner->StartSizing(this, stHorzSizing, {X, Y}); break;
    case scpiNone:
      if (GetAllowDrag()) {
        // A press on the body does not drag yet: position and item are remembered, and MouseMove
        // starts the drag after enough travel. The capture keeps the moves coming when the cursor
        // leaves the zone.
        FDownPos = FLastCursorPos;
        FDragIndex = FActiveIndex;
        SetCapture();
      }
      break;
  }
}

void TpvxSliceCustomItemsZone::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseMove(Shift, X, Y);
  // An X of -1 in FDownPos means that no press is waiting to become a drag.
  if (FDownPos.X != -1 && FDragIndex != -1) {
    int32_t t = pvxInput()->DragThreshold();
    if (std::abs(X - FDownPos.X) > t || std::abs(Y - FDownPos.Y) > t) {
      // The waiting press is cleared and the capture released before the drag begins, so that
      // later moves cannot start it a second time. FDragIndex is kept, since InitDrag reads it to
      // render the button.
      FDownPos.X = -1;
      ReleaseCapture();
      GetGrid()->InitiateDrag(this, {X, Y});
      return;
    }
  }
  UpdateActiveClientPart({X, Y});
}

void TpvxSliceCustomItemsZone::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseUp(Button, Shift, X, Y);
  if (HasCapture()) ReleaseCapture();
  // A release before the threshold was passed is a plain click, so the waiting drag is dropped.
  FDownPos.X = -1;
  UpdateActiveClientPart({X, Y});
  InvalidateItem(FActiveIndex);
}

void TpvxSliceCustomItemsZone::DblClick(int32_t X, int32_t Y) { UpdateActiveClientPart({X, Y}); }

void TpvxSliceCustomItemsZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  // The menu is adjusted to the button under the cursor before it is shown; over empty space the
  // index is -1 and the entries that need an item are hidden.
  PreparePopupMenuFor(GetIndexAt({X, Y}));
  TPopupMenu* m = GetPopupMenu();
  TPoint p = ZoneToScreen({X, Y});
  m->Popup(p.X, p.Y);
}

// The index travels with the sizing information, because the active button can change while the
// edge is being pulled.
void TpvxSliceCustomItemsZone::StartSizing(TSizingInfo& AInfo) { AInfo.Data = FActiveIndex; }

void TpvxSliceCustomItemsZone::MoveSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart != zpBody) return;
  if (AInfo.SizingType != stHorzSizing) {
    TpvxSliceGridZone::MoveSizing(AInfo);
    return;
  }
  // Holds the sizing line back where the button would fall below its least width; to the right no
  // limit is set here.
  AInfo.CurPoint.X = std::max(AInfo.CurPoint.X, AInfo.StartPoint.X + LeastTravel(static_cast<int32_t>(AInfo.Data)));
}

void TpvxSliceCustomItemsZone::StopSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart != zpBody) {
    TpvxSliceGridZone::StopSizing(AInfo);
    return;
  }
  if (AInfo.SizingType != stHorzSizing) return;
  const int32_t i = static_cast<int32_t>(AInfo.Data);
  // The width is written once, when the mouse is released, and not during the move.
  SetItemWidth(i, SizedItemWidth(i, AInfo.CurPoint.X - AInfo.StartPoint.X));
}

// A button drawn at its scaled width converts the travel by the scale. One
// drawn at its floor (zoomed far out) shows more than its scaled width: the
// travel is taken in proportion to what shows, so the edge follows the
// mouse; converted by the scale, a few pixels at 10 % would take away tens
// of pixels of the width.
int32_t TpvxSliceCustomItemsZone::SizedItemWidth(int32_t AIndex, int32_t ATravel) {
  const int32_t least = GetLeastItemWidth(AIndex);
  // At the limit the least width is returned directly, so rounding in the conversions below cannot
  // leave the button a pixel off it.
  if (ATravel <= LeastTravel(AIndex)) return least;
  const int32_t w = GetItemWidth(AIndex), shown = GetItemPixelWidth(AIndex);
  // Two examples. At 50 % a width of 200 shows as 100, so a travel of 10 adds 20 and gives 220. At
  // 10 % a width of 100 held at a floor of 60 shows more than its scaled 10, so a travel of 6
  // gives 100 * 66 / 60 = 110.
  const int32_t sized =
      shown > GetGrid()->Rescale(w) ? MulDiv(w, shown + ATravel, shown) : w + MulDiv(ATravel, 100, GetGrid()->Scale());
  return std::max(sized, least);
}

// The farthest the edge may go left, as a travel of zero or less: the inverse of the conversion in
// SizedItemWidth, and the two must change together. At 50 %, a width of 200 and a least width of
// 60 give (60 - 200) * 50 / 100 = -70.
int32_t TpvxSliceCustomItemsZone::LeastTravel(int32_t AIndex) {
  const int32_t w = GetItemWidth(AIndex), shown = GetItemPixelWidth(AIndex), least = GetLeastItemWidth(AIndex);
  const int32_t travel = shown > GetGrid()->Rescale(w) ? MulDiv(least, shown, std::max(w, 1)) - shown
                                                       : MulDiv(least - w, GetGrid()->Scale(), 100);
  // Capped at 0 so that a button already at its least width is not pushed wider by a mere click on
  // its edge, and bounded below so that at least one pixel stays visible.
  return std::max(std::min(travel, 0), 1 - shown);
}

// ================================================== the region buttons

void TpvxSliceItemsZone::SetRegion(TpvxRegionOfField Value) {
  if (Value == FRegion) return;
  FRegion = Value;
  SetFields();
}

// Sorts an object into the kinds of field items the zones handle, trying one cast after another.
// Null and objects of other classes give the empty alternative, so callers need no null test
// before asking.
TpvxFieldItem pvxFieldItemOf(TObject* AObject) {
  if (auto* f = dynamic_cast<TpvxAxisField*>(AObject)) return f;
  if (auto* m = dynamic_cast<TpvxMeasuresContainer*>(AObject)) return m;
  if (auto* sf = dynamic_cast<TpvxSliceField*>(AObject)) return sf;
  if (auto* mf = dynamic_cast<TpvxMeasureField*>(AObject)) return mf;
  return std::monostate();
}

// FFields points into the current slice and becomes null without one, so it has to be fetched
// again when the slice or the region changes.
void TpvxSliceItemsZone::SetFields() {
  TpvxSlice* s = GetGrid()->Slice();
  FFields = s ? s->GetFieldsOfRegion(FRegion) : nullptr;
}

void TpvxSliceItemsZone::FullUpdate() {
  // The fields come first because the item count depends on them. Then the scroll position is
  // fitted to the new count: position 5 with three items left becomes 2, and an empty row gives 0.
  SetFields();
  FFirstVisibleItem = std::clamp(FFirstVisibleItem, 0, std::max(GetItemCount() - 1, 0));
  Update();
  Invalidate(false);
}

namespace {

// The measures container when the measures stand in the region of the
// list; nil otherwise.
TpvxMeasuresContainer* MeasuresHere(TpvxCommonFieldsOfRegion* AFields) {
  if (!AFields) return nullptr;
  auto* fc = dynamic_cast<TpvxFieldsContainer*>(AFields->Container());
  TpvxSlice* s = fc ? fc->Slice() : nullptr;
  if (!s) return nullptr;
  TpvxMeasuresContainer* m = s->MeasuresContainer();
  return m->Container() == fc ? m : nullptr;
}

}  // namespace

// The measures appear as one button however many there are, and just in the region where their
// container stands.
int32_t TpvxSliceItemsZone::GetItemCount() {
  if (!FFields) return 0;
  return FFields->GetCount() + (MeasuresHere(FFields) ? 1 : 0);
}

// Maps a button index to a field or to the measures container, which sits among the fields at its
// own position. With fields A, B, C and position 1, index 0 is A, 1 the measures, 2 is B and 3 is
// C. The position is clamped so that one beyond the fields puts the measures last. Indexes outside
// the row give null.
TObject* TpvxSliceItemsZone::GetItem(int32_t AIndex) {
  if (!FFields || AIndex < 0) return nullptr;
  int32_t n = FFields->GetCount();
  if (TpvxMeasuresContainer* m = MeasuresHere(FFields)) {
    int32_t p = static_cast<TpvxFieldsContainer*>(FFields->Container())->GetMeasuresPosition();
    p = std::clamp(p, 0, n);
    if (AIndex == p) return m;
    if (AIndex > p) --AIndex;
  }
  if (AIndex >= n) return nullptr;
  return FFields->GetItem(static_cast<int16_t>(AIndex));
}

// An axis field gets a drop-down button if its slice field supports filtering by unique values,
// and the filtered mark as soon as one value is filtered out. For the measures button, hidden
// measures count as the filter.
TpvxThemeButtonOptions TpvxSliceItemsZone::GetItemThemeOptions(TObject* Item) {
  const TpvxFieldItem kind = pvxFieldItemOf(Item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) {
    TpvxSliceField* sf = f->SliceField();
    if (!sf || !sf->UVFilterSupport()) return {tboHasSortArrow};
    if (sf->GetUVFilteredValuesCount() < 1) return {tboHasSortArrow, tboHasDropDownButton};
    return {tboHasSortArrow, tboHasDropDownButton, tboHasFilteredValues};
  }
  if (auto* m = pvxFieldItemAs<TpvxMeasuresContainer>(kind)) {
    if (m->GetVisibleCount() < m->GetCount()) return {tboHasDropDownButton, tboHasFilteredValues};
    return {tboHasDropDownButton};
  }
  return {};
}

const TpvxCustomThemeStyle& TpvxSliceItemsZone::GetItemStyle(TObject* Item) {
  const TpvxFieldItem kind = pvxFieldItemOf(Item);
  if (pvxFieldItemAs<TpvxMeasuresContainer>(kind)) return GetGrid()->Style(gsMeasure);
  return GetGrid()->Style(FRegion == rf_Page ? gsInactiveDimension : gsActiveDimension);
}

int32_t TpvxSliceItemsZone::GetItemWidth(int32_t AIndex) {
  TObject* item = GetItem(AIndex);
  int32_t w = 0;
  const TpvxFieldItem kind = pvxFieldItemOf(item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind))
    w = f->GetCaptionWidth();
  else if (auto* m = pvxFieldItemAs<TpvxMeasuresContainer>(kind))
    w = m->GetCaptionWidth();
  // A caption width of 0 means that none was set, and the slice's default column width stands in,
  // or the grid's if there is no slice. The result is unscaled; GetItemPixelWidth applies the
  // zoom.
  if (w == 0) {
    TpvxSlice* s = GetGrid()->Slice();
    w = s ? s->DefaultColWidth() : GetGrid()->DefaultColWidth();
  }
  // A layout may hold a narrower width (saved by an older program, or
  // written by hand): the button shows at its least width, as a drag
  // leaves it.
  return std::max(w, GetLeastItemWidth(AIndex));
}

void TpvxSliceItemsZone::SetItemWidth(int32_t AIndex, int32_t Value) {
  TObject* item = GetItem(AIndex);
  // Narrower than its least width a button loses its drop-down button and
  // caption, and one narrower than the spacing stops the painting of every
  // button after it.
  auto v = static_cast<int16_t>(std::clamp(Value, GetLeastItemWidth(AIndex), 32767));
  const TpvxFieldItem kind = pvxFieldItemOf(item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind))
    f->SetCaptionWidth(v);
  else if (auto* m = pvxFieldItemAs<TpvxMeasuresContainer>(kind))
    m->SetCaptionWidth(v);
  // A new width can make the row overflow or fit again, so the scrollers are worked out anew
  // before the repaint.
  Update();
  Invalidate(false);
}

std::string TpvxSliceItemsZone::GetItemText(TObject* Item) {
  const TpvxFieldItem kind = pvxFieldItemOf(Item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) return f->GetCaption();
  // The number in brackets counts the container's measures, the hidden ones included, as in
  // "Caption (3)".
  if (auto* m = pvxFieldItemAs<TpvxMeasuresContainer>(kind))
    return m->GetCaption() + " (" + std::to_string(m->GetCount()) + ")";
  return TpvxSliceCustomItemsZone::GetItemText(Item);
}

TpvxThemeSortType TpvxSliceItemsZone::GetItemSortType(TObject* Item) {
  const TpvxFieldItem kind = pvxFieldItemOf(Item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) return f->SortDirection() == pvsd_Desc ? tstDown : tstUp;
  return tstUnknown;
}

// Returns null for an axis field without a slice field and for other items, which DropDown takes
// as nothing to open. The caller keeps the popup pointer, and its OnDestroy clears it.
TpvxPopupWindow* TpvxSliceItemsZone::CreatePopupWindow(TObject* Item) {
  const TpvxFieldItem kind = pvxFieldItemOf(Item);
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) {
    if (!f->SliceField()) return nullptr;
    auto* p = new TpvxFilterPopup(GetGrid());
    p->SetField(f->SliceField());
    return p;
  }
  if (auto* m = pvxFieldItemAs<TpvxMeasuresContainer>(kind)) {
    auto* p = new TpvxMeasurePopup(GetGrid());
    p->SetContainer(m);
    return p;
  }
  return nullptr;
}

// Text for a row without buttons; a region for which this returns nothing is painted as plain
// background.
std::string TpvxSliceItemsZone::GetEmptyText() {
  if (FRegion == rf_Page) return pvxResText("sFiltersRegion");
  if (FRegion == rf_CapXAx) return pvxResText("sColsRegion");
  return {};
}

// A measure can be dropped on a region just if it is based on a slice field, since that field is
// what gets inserted. The other kinds of field items are accepted as they are.
bool pvxCanDropFieldItem(TObject* AObject) {
  if (!AObject) return false;
  const TpvxFieldItem kind = pvxFieldItemOf(AObject);
  if (auto* m = pvxFieldItemAs<TpvxMeasureField>(kind)) return m->SliceField() != nullptr;
  return !std::holds_alternative<std::monostate>(kind);
}

// Inserts the dropped item into a container at the given position. An axis field takes its name
// and caption along to the new place, whereas slice fields and measures are inserted through their
// slice field without either. Objects that pvxCanDropFieldItem refuses cause no change here.
void pvxDropFieldItem(TpvxFieldsContainer* AContainer, TObject* AObject, int16_t AVisPosition) {
  if (!AContainer || !AObject) return;
  const TpvxFieldItem kind = pvxFieldItemOf(AObject);
  if (pvxFieldItemAs<TpvxMeasuresContainer>(kind))
    AContainer->InsertMeasuresFieldInPosition(AVisPosition);
  else if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) {
    // Copies: the field object may move (and be renumbered) inside the call.
    std::string name = f->Name(), caption = f->Caption();
    if (f->SliceField()) AContainer->InsertFieldInPosition(f->SliceField(), AVisPosition, name, caption);
  } else if (auto* sf = pvxFieldItemAs<TpvxSliceField>(kind))
    AContainer->InsertFieldInPosition(sf, AVisPosition, "", "");
  else if (auto* m = pvxFieldItemAs<TpvxMeasureField>(kind)) {
    if (m->SliceField()) AContainer->InsertFieldInPosition(m->SliceField(), AVisPosition, "", "");
  }
}

bool TpvxSliceItemsZone::AcceptDrag(TpvxCustomDragItem* DragItem) {
  return DragItem && pvxCanDropFieldItem(DragItem->GetItem());
}

void TpvxSliceItemsZone::DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) {
  UpdateActiveClientPart({X, Y});
  int32_t index = 0;
  TpvxDragPosition pos = pvdpAfter;
  GetDragIndexAt({X, Y}, index, pos);
  // Turns the button and side into an insertion index: after button 1 becomes 2, and the -1 of an
  // empty row becomes 0. The index counts the row's buttons, the measures button among them.
  if (pos == pvdpAfter) ++index;
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || !FFields || !DragItem) return;
  pvxDropFieldItem(dynamic_cast<TpvxFieldsContainer*>(FFields->Container()), DragItem->GetItem(),
                   static_cast<int16_t>(std::max(index, 0)));
}

void TpvxSliceItemsZone::DblClick(int32_t X, int32_t Y) {
  TpvxSliceCustomItemsZone::DblClick(X, Y);
  // The drop-down part is left out, so that two quick clicks on it do not also reverse the
  // sorting.
  if (FActiveIndex == -1 || FActiveClientPart == scpiDropDownButton) return;
  if (auto* f = AxisFieldAt(FActiveIndex)) {
    f->SetSortDirection(f->SortDirection() == pvsd_Asc ? pvsd_Desc : pvsd_Asc);
    InvalidateItem(FActiveIndex);
  }
}

// ---- the field menu

namespace {

// The position in this table is the number of the entry: the fm constants index it, the menu built
// from it and the cases of PopupItemClick, so the three must keep the same order. A "-" makes a
// separator.
constexpr const char* kMenuNames[19] = {"sSort",          "sTotals",         "sAlignment",
                                        "sRename",        "sMoveToPage",     "-",
                                        "sCustomFilter",  "sClearFilter",    "-",
                                        "sCollapse",      "sExpand",         "-",
                                        "sSplits",        "sCreateNewGroup", "sCreateOtherGroup",
                                        "sAddNewMeasure", "sShowTopN",       "sClearTopN",
                                        "sProperties"};
// The order matters here and in the time parts below: menu position plus one is cast to the date
// or time type, so the first entry stands for value 1.
constexpr const char* kDateParts[7] = {"sYear",    "sMonth",      "sDay",      "sDayOfWeek",
                                       "sQuarter", "sWeekNumber", "sDayOfYear"};
constexpr const char* kTimeParts[4] = {"sHour", "sMinute", "sSecond", "sMillisecond"};
// The Splits submenu.
enum : int32_t { spDateAttribute, spTimeAttribute, spTimeSplits, spDateSplits };
// In the order of the alignment submenu; PreparePopupMenuFor relies on the same order when it sets
// the check mark.
constexpr TAlignment kAlignments[3] = {taLeftJustify, taCenter, taRightJustify};

TpvxSplitManager* SplitManagerOf(TpvxAxisField* F) {
  return F && F->SliceField() ? F->SliceField()->GetSplitManager() : nullptr;
}

}  // namespace

// Builds the field menu with its submenus. The handlers capture no field, just the zone and a
// position, and find the field through FPopupIndex when clicked, so one menu serves every button
// of the row. PreparePopupMenuFor addresses the entries by position, so adding or moving one here
// needs the same change there.
std::unique_ptr<TPopupMenu> TpvxSliceItemsZone::CreatePopupMenu() {
  auto m = std::make_unique<TPopupMenu>(nullptr);
  m->Images = pvxImageResources()->GetToolImages();
  for (int32_t i = 0; i < 19; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(kMenuNames[i][0] == '-' ? std::string("-") : pvxResText(kMenuNames[i]));
    // These four open submenus, so the choice is handled by their children.
    if (i != fmSort && i != fmTotals && i != fmAlignment && i != fmSplits)
      item->OnClick = [this, i](TObject*) { PopupItemClick(i); };
    m->Items()->Add(item);
  }
  // Appends one entry to a submenu. Entries with the same group number form one radio group, and a
  // null action is used for separators and for parents of a further level.
  auto add = [](TMenuItem* AParent, const std::string& ACaption, bool ARadio, int32_t AGroup,
                std::function<void()> AClick) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(ACaption);
    item->RadioItem = ARadio;
    item->GroupIndex = AGroup;
    if (AClick) item->OnClick = [AClick](TObject*) { AClick(); };
    AParent->Add(item);
    return item;
  };
  TMenuItem* root = m->Items();
  add(root->Items(fmSort), pvxResText("sAscending"), true, 1, [this] {
    if (auto* f = AxisFieldAt(FPopupIndex)) f->SetSortDirection(pvsd_Asc);
    InvalidateItem(FPopupIndex);
  });
  add(root->Items(fmSort), pvxResText("sDescending"), true, 1, [this] {
    if (auto* f = AxisFieldAt(FPopupIndex)) f->SetSortDirection(pvsd_Desc);
    InvalidateItem(FPopupIndex);
  });
  static constexpr TpvxTotalPosition Positions[3] = {pvtp_Before, pvtp_After, pvtp_Hide};
  static constexpr const char* PosNames[3] = {"sBefore", "sAfter", "sHide"};
  for (int32_t i = 0; i < 3; ++i)
    add(root->Items(fmTotals), pvxResText(PosNames[i]), true, 2, [this, i] {
      if (auto* f = AxisFieldAt(FPopupIndex)) f->SetTotalPosition(Positions[i]);
    });
  // Position 3 of the totals submenu, after the three radio entries; the separator that follows
  // takes 4, and the functions start at 5.
  add(root->Items(fmTotals), pvxResText("sFromMeasure"), false, 0, [this] {
    if (auto* f = AxisFieldAt(FPopupIndex)) f->SetUseTotalPositionFromMeasure(!f->UseTotalPositionFromMeasure());
  });
  add(root->Items(fmTotals), "-", false, 0, nullptr);
  for (int32_t fn = af_Sum; fn <= af_FormulaDetail; ++fn)
    add(root->Items(fmTotals), pvxResText(sFuncCaptions[fn]), false, 0, [this, fn] {
      auto* f = AxisFieldAt(FPopupIndex);
      if (!f) return;
      // The set is read, changed in one member and written back whole, so choosing a function
      // again removes it and leaves the others as they were.
      TpvxSetAgrFunc set = f->AdditionalTotalFunctions();
      const auto a = static_cast<TpvxAgrFunc>(fn);
      if (set.Contains(a))
        set.Exclude(a);
      else
        set.Include(a);
      f->SetAdditionalTotalFunctions(set);
    });
  static constexpr const char* AlignNames[3] = {"sLeftJustify", "sCenter", "sRightJustify"};
  for (int32_t i = 0; i < 3; ++i) {
    TMenuItem* a = add(root->Items(fmAlignment), pvxResText(AlignNames[i]), true, 3, [this, i] {
      if (auto* f = AxisFieldAt(FPopupIndex)) f->SetAlignment(kAlignments[i]);
      InvalidateItem(FPopupIndex);
    });
    a->ImageIndex = 14 + i;
  }
  // The four entries must be added in the order of the sp constants, which are later used as their
  // positions.
  TMenuItem* splits = root->Items(fmSplits);
  add(splits, pvxResText("sDateAttribute"), false, 0, [this] { SplitClick(spDateAttribute, 0); });
  add(splits, pvxResText("sTimeAttribute"), false, 0, [this] { SplitClick(spTimeAttribute, 0); });
  TMenuItem* time = add(splits, pvxResText("sTimeSplits"), false, 0, nullptr);
  for (int32_t i = 0; i < 4; ++i)
    add(time, pvxResText(kTimeParts[i]), false, 0, [this, i] { SplitClick(spTimeSplits, i); });
  TMenuItem* date = add(splits, pvxResText("sDateSplits"), false, 0, nullptr);
  for (int32_t i = 0; i < 7; ++i)
    add(date, pvxResText(kDateParts[i]), false, 0, [this, i] { SplitClick(spDateSplits, i); });
  return m;
}

// Fits the menu to one button just before it opens: first which entries show, then which are
// enabled, then the check marks. Most entries need an item, some an axis field or the measures
// container, and sorting, moving to the page and levels make no sense on the page region itself.
// FPopupIndex is stored first, since the click handlers depend on it.
void TpvxSliceItemsZone::PreparePopupMenuFor(int32_t AIndex) {
  FPopupIndex = AIndex;
  TObject* item = GetItem(AIndex);
  const TpvxFieldItem kind = pvxFieldItemOf(item);
  auto* field = pvxFieldItemAs<TpvxAxisField>(kind);
  auto* measures = pvxFieldItemAs<TpvxMeasuresContainer>(kind);
  TpvxSliceField* sf = field ? field->SliceField() : nullptr;
  TpvxSlice* s = GetGrid()->Slice();
  TMenuItem* root = GetPopupMenu()->Items();
  auto show = [&](int32_t i, bool v) { root->Items(i)->Visible = v; };
  const bool assigned = item != nullptr, outside = OutsidePage();
  show(fmSort, assigned && outside);
  show(fmTotals, field && outside);
  show(fmAlignment, assigned);
  show(fmRename, assigned);
  show(fmMoveToPage, assigned && outside);
  show(fmCustomFilter, assigned);
  show(fmClearFilter, assigned);
  show(fmSep1, assigned);
  show(fmCollapse, assigned && outside);
  show(fmExpand, assigned && outside);
  show(fmSep2, assigned && outside);
  show(fmSep3, assigned);
  // Null for the measures button, which hides the Splits entry.
  TpvxSplitManager* sm = SplitManagerOf(field);
  const bool canDate = sm && sm->CanUseDateSplit(), canTime = sm && sm->CanUseTimeSplit();
  show(fmSplits, field && (canDate || canTime));
  const bool uv = sf && sf->GetUniqueValues() != nullptr;
  show(fmCreateNewGroup, field && uv);
  // The group manager exists only once the field groups its values.
  const bool grouped = sf && sf->GetHasGroups();
  TpvxCommonGroupManager* gm = grouped ? sf->GetGroupManager() : nullptr;
  // A field holds one "other" group, so the entry goes away once the group manager reports it; a
  // field not grouped yet can still get one.
  show(fmCreateOtherGroup, field && uv && (!grouped || !gm || !gm->ExistsOther()));
  show(fmAddNewMeasure, measures != nullptr);
  show(fmShowTopN, field && outside);
  TpvxTopNs* topNs = s ? s->TopNs() : nullptr;
  bool ownTopN = field && field->TopNProcessor() && field->TopNProcessor()->Active();
  // Offered if the top-N setting acts as a filter on the slice, or if this field has an active one
  // of its own; PopupItemClick makes the same distinction when clearing.
  show(fmClearTopN, field && outside && topNs && (topNs->AsFilter() || ownTopN));
  show(fmProperties, field != nullptr);
  // The entries of dialogs are enabled once the dialog is installed.
  const TpvxSliceGridDialogs& d = pvxSliceGridDialogs();
  root->Items(fmCustomFilter)->Enabled = field != nullptr ? d.CustomFilter != nullptr : true;
  root->Items(fmAddNewMeasure)->Enabled = d.AddMeasure != nullptr;
  root->Items(fmShowTopN)->Enabled = d.ShowTopN != nullptr;
  root->Items(fmProperties)->Enabled = d.EditDimension != nullptr;

  // Check marks.
  for (int32_t i : {fmSort, fmTotals, fmAlignment})
    for (int32_t k = 0; k < root->Items(i)->Count(); ++k) root->Items(i)->Items(k)->SetChecked(false);
  // The menu is shared by the buttons, so marks left from the previous field are removed on both
  // levels before the new ones are set.
  TMenuItem* splits = root->Items(fmSplits);
  for (int32_t k = 0; k < splits->Count(); ++k) {
    splits->Items(k)->SetChecked(false);
    for (int32_t j = 0; j < splits->Items(k)->Count(); ++j) splits->Items(k)->Items(j)->SetChecked(false);
  }
  // The rest describes an axis field; for the measures button and for empty space the cleared
  // marks are the end of it.
  if (!field) return;
  root->Items(fmSort)->Items(field->SortDirection() == pvsd_Desc ? 1 : 0)->SetChecked(true);
  TMenuItem* totals = root->Items(fmTotals);
  totals->Items(field->TotalPosition() == pvtp_After  ? 1
                : field->TotalPosition() == pvtp_Hide ? 2
                                                      : 0)
      ->SetChecked(true);
  totals->Items(3)->SetChecked(field->UseTotalPositionFromMeasure());
  for (int32_t fn = af_Sum; fn <= af_FormulaDetail; ++fn)
    totals->Items(fn - af_Sum + 5)
        ->SetChecked(field->AdditionalTotalFunctions().Contains(static_cast<TpvxAgrFunc>(fn)));
  int32_t a = field->Alignment() == taCenter ? 1 : field->Alignment() == taRightJustify ? 2 : 0;
  root->Items(fmAlignment)->Items(a)->SetChecked(true);
  if (!sm) return;
  // All four are hidden first, and those that fit the field's values are shown again below.
  for (int32_t k = 0; k < 4; ++k) splits->Items(k)->Visible = false;
  TpvxAttributesManager* am = sm->AttributesManager();
  // Separate date and time attributes make sense just for values that carry both parts, so a pure
  // date or time field gets the splits alone.
  if (canDate && canTime) {
    splits->Items(spDateAttribute)->Visible = true;
    splits->Items(spTimeAttribute)->Visible = true;
    splits->Items(spDateAttribute)->SetChecked(am && am->GetExistsDateAttribute());
    splits->Items(spTimeAttribute)->SetChecked(am && am->GetExistsTimeAttribute());
  }
  if (canTime) {
    splits->Items(spTimeSplits)->Visible = true;
    for (int32_t i = 0; i < 4; ++i)
      splits->Items(spTimeSplits)
          ->Items(i)
          ->SetChecked(sm->UseTimeSplit() && sm->GetTimePathsManager() &&
                       sm->GetTimePathsManager()->GetUseTimePath(static_cast<TpvxTimeType>(i + 1)));
  }
  if (canDate) {
    splits->Items(spDateSplits)->Visible = true;
    for (int32_t i = 0; i < 7; ++i)
      splits->Items(spDateSplits)
          ->Items(i)
          ->SetChecked(sm->UseDateSplit() && sm->GetDatePathsManager() &&
                       sm->GetDatePathsManager()->GetUseDatePath(static_cast<TpvxDateType>(i + 1)));
  }
}

// Carries out a choice in the Splits submenu. Each entry is a switch: an attribute or a path that
// exists is removed, otherwise it is added. APart is the position in the date or time submenu and
// has no meaning for the attributes.
void TpvxSliceItemsZone::SplitClick(int32_t AKind, int32_t APart) {
  auto* field = AxisFieldAt(FPopupIndex);
  TpvxSplitManager* sm = SplitManagerOf(field);
  TpvxSlice* s = GetGrid()->Slice();
  // SplitManagerOf returns a manager just for a field with a slice field, so testing the manager
  // also covers both pointers used below.
  if (!sm || !s || !s->Cube()) return;
  auto* sf = dynamic_cast<TpvxCommonSliceCubeField*>(field->SliceField());
  auto* cf = sf ? dynamic_cast<TpvxCommonUVField*>(sf->CubeField()) : nullptr;
  TpvxAttributesManager* am = sm->AttributesManager();
  switch (AKind) {
    case spDateAttribute:
      if (am) am->SetExistsDateAttribute(!am->GetExistsDateAttribute());
      break;
    case spTimeAttribute:
      if (am) am->SetExistsTimeAttribute(!am->GetExistsTimeAttribute());
      break;
    case spDateSplits: {
      if (!cf) return;
      // The split is switched on before its paths are consulted. Paths are then added or removed
      // through the cube, since they belong to the cube field and not to this slice field.
      sm->SetUseDateSplit(true);
      auto t = static_cast<TpvxDateType>(APart + 1);
      if (sm->GetDatePathsManager() && sm->GetDatePathsManager()->GetUseDatePath(t))
        s->Cube()->RemoveDatePath(cf, t);
      else
        s->Cube()->AddDatePath(cf, t);
      break;
    }
    case spTimeSplits: {
      if (!cf) return;
      sm->SetUseTimeSplit(true);
      auto t = static_cast<TpvxTimeType>(APart + 1);
      if (sm->GetTimePathsManager() && sm->GetTimePathsManager()->GetUseTimePath(t))
        s->Cube()->RemoveTimePath(cf, t);
      else
        s->Cube()->AddTimePath(cf, t);
      break;
    }
    default: break;
  }
}

// Runs the entries without a submenu; AIndex is the entry's position in kMenuNames. The item is
// looked up again through FPopupIndex, and if slice, item or fields are gone the click has no
// effect.
void TpvxSliceItemsZone::PopupItemClick(int32_t AIndex) {
  TObject* item = GetItem(FPopupIndex);
  const TpvxFieldItem kind = pvxFieldItemOf(item);
  auto* field = pvxFieldItemAs<TpvxAxisField>(kind);
  auto* measures = pvxFieldItemAs<TpvxMeasuresContainer>(kind);
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || !item || !FFields) return;
  auto* axis = dynamic_cast<TpvxAxisContainer*>(FFields->Container());
  switch (AIndex) {
    case fmRename: {
      std::string text = field ? field->GetCaption() : measures->GetCaption();
      if (text.empty()) return;
      if (!pvxDialogs()->InputQuery(pvxResText("sFieldLabelChangeCaption"), pvxResText("sFieldLabelChangePropmpt"),
                                    text))
        return;
      s->InBracket({}, [&] {
        if (field)
          field->SetCaption(text);
        else
          measures->SetCaption(text);
      });
      InvalidateItem(FPopupIndex);
      break;
    }
    case fmMoveToPage:
      if (measures)
        s->PageContainer()->InsertMeasuresField(0);
      else if (field && field->SliceField()) {
        // Copied before the call, as in pvxDropFieldItem, because moving the field to the page can
        // change the object the strings belong to.
        std::string name = field->Name(), caption = field->Caption();
        s->PageContainer()->AddFilterField(field->SliceField(), name, caption);
      }
      break;
    case fmClearFilter:
      if (measures)
        measures->SetAllVisible();
      else if (field && field->SliceField())
        field->SliceField()->SetAllFilter();
      break;
    case fmCollapse:
    case fmExpand: {
      // Levels exist on an axis alone; a container of another kind, such as the page's, has
      // nothing to collapse.
      if (!axis) return;
      const bool expand = AIndex == fmExpand;
      // Acts on a whole level of the axis. The measures know their level themselves, while a
      // field's is derived from its place in the region's list.
      if (measures)
        axis->SetExpandedLevel(axis->GetMeasuresLevel(), expand);
      else if (field)
        axis->SetExpandedLevel(axis->GetLevelOfRegionField(FFields->GetIndexOf(field)), expand);
      break;
    }
    case fmCreateNewGroup:
    case fmCreateOtherGroup: {
      TpvxSliceField* sf = field ? field->SliceField() : nullptr;
      if (!sf) return;
      const bool other = AIndex == fmCreateOtherGroup;
      std::string text = pvxResText(other ? "sOther" : "sNewGroup");
      if (!pvxDialogs()->InputQuery(pvxResText(other ? "sCreateOtherGroup" : "sCreateANewGroup"),
                                    pvxResText(other ? "sEnterOtherGroupCaption" : "sEnterANewGroupName"), text))
        return;
      // The group manager exists once grouping is allowed, so this comes before asking for it, and
      // after the dialog, so that cancelling leaves the field ungrouped.
      sf->SetCanGroup(true);
      TpvxCommonGroupManager* gm = sf->GetGroupManager();
      if (!gm) return;
      if (other) {
        gm->CreateOtherGroup();
        gm->SetOtherCaption(text);
      } else {
        gm->CreateGroup(text);
      }
      break;
    }
    case fmClearTopN: {
      TpvxTopNs* t = s->TopNs();
      if (!field || !t) return;
      // A top-N acting as a filter is cleared through the slice's shared object; otherwise just
      // this field's own one is switched off and the other fields keep theirs.
      if (t->AsFilter())
        t->ClearTopN();
      else if (field->TopNProcessor())
        field->TopNProcessor()->SetActive(false);
      break;
    }
    case fmCustomFilter:
      // The dialogs are optional and are called through pointers that stay null until installed,
      // so each is tested here as well as when the menu is prepared.
      if (field && pvxSliceGridDialogs().CustomFilter) pvxSliceGridDialogs().CustomFilter(GetGrid(), field);
      break;
    case fmAddNewMeasure:
      if (measures && pvxSliceGridDialogs().AddMeasure) pvxSliceGridDialogs().AddMeasure(GetGrid());
      break;
    case fmShowTopN:
      if (field && pvxSliceGridDialogs().ShowTopN) pvxSliceGridDialogs().ShowTopN(GetGrid(), field);
      break;
    case fmProperties:
      if (field && pvxSliceGridDialogs().EditDimension) pvxSliceGridDialogs().EditDimension(GetGrid(), field);
      break;
    default: break;
  }
}

// ==================================================== the fields button

int32_t TpvxSliceFieldsZone::GetItemCount() { return GetGrid()->Slice() ? 1 : 0; }

TObject* TpvxSliceFieldsZone::GetItem(int32_t AIndex) {
  TpvxSlice* s = GetGrid()->Slice();
  return (s && AIndex == 0) ? s->SliceFields() : nullptr;
}

// DrawItem passes the text through StringToControl, so the resource text is converted the opposite
// way here to come out unchanged.
std::string TpvxSliceFieldsZone::GetItemText(TObject*) { return ControlToString(pvxResText("sFieldList")); }

const TpvxCustomThemeStyle& TpvxSliceFieldsZone::GetItemStyle(TObject*) { return GetGrid()->Style(gsFieldsItem); }

int32_t TpvxSliceFieldsZone::GetItemWidth(int32_t) { return GetGrid()->DefaultColWidth(); }

TpvxPopupWindow* TpvxSliceFieldsZone::CreatePopupWindow(TObject*) {
  if (!GetGrid()->Slice()) return nullptr;
  auto* p = new TpvxSliceFieldsPopup(GetGrid());
  p->SetSlice(GetGrid()->Slice());
  return p;
}

// Dropping on this button takes a field out of the layout, so just axis fields and measures are
// accepted; the measures container as a whole and plain slice fields are not.
bool TpvxSliceFieldsZone::AcceptDrag(TpvxCustomDragItem* DragItem) {
  TObject* o = DragItem ? DragItem->GetItem() : nullptr;
  const TpvxFieldItem kind = pvxFieldItemOf(o);
  return std::holds_alternative<TpvxAxisField*>(kind) || std::holds_alternative<TpvxMeasureField*>(kind);
}

void TpvxSliceFieldsZone::DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) {
  UpdateActiveClientPart({X, Y});
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || !DragItem) return;
  TObject* o = DragItem->GetItem();
  const TpvxFieldItem kind = pvxFieldItemOf(o);
  // An axis field is removed through its slice field, which takes it out of the slice's
  // containers, while a measure is deleted by its index in the measures container.
  if (auto* f = pvxFieldItemAs<TpvxAxisField>(kind)) {
    if (f->SliceField()) s->RemoveSliceFieldFromContainers(f->SliceField());
  } else if (auto* m = pvxFieldItemAs<TpvxMeasureField>(kind)) {
    s->MeasuresContainer()->DeleteMeasure(static_cast<int16_t>(m->GetIndex()), true);
  }
}
