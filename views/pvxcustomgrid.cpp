/*
 * Gives grids made of zones their common behaviour: headers, scroll bars, cell selection, keyboard
 * and mouse handling, and sizing of columns and rows. A data zone walks cell sizes from the first
 * visible column or row to turn points into cells and cells into rectangles. Input changes
 * FSelection between Selection_BeginUpdate, which pulls it into the current limits, and
 * Selection_EndUpdate, which compares it with FSaveSelection, repaints and tells the grid.
 * Scrolling mostly goes through the scroll bars, whose events come back to ScrollScroll, where the
 * first visible index is stored.
 */
#include "views/pvxcustomgrid.h"

#include <algorithm>

#include "foundation/pvxdefaultsettings.h"
#include "views/pvxpaintstyles.h"

// ----------------------------------------------------------- TpvxGridZone

TpvxGridZone::TpvxGridZone(TZoneContainer* AOwner) : TZone(AOwner) {}
TpvxGridZone::~TpvxGridZone() = default;

TpvxCustomGrid* TpvxGridZone::GetGrid() const { return static_cast<TpvxCustomGrid*>(FOwner); }

// Created on first use and owned by the zone, so CreatePopupMenu runs once and its items must read
// changing state when clicked.
TPopupMenu* TpvxGridZone::GetPopupMenu() {
  if (!FPopupMenu) FPopupMenu = CreatePopupMenu();
  return FPopupMenu.get();
}

std::unique_ptr<TPopupMenu> TpvxGridZone::CreatePopupMenu() { return std::make_unique<TPopupMenu>(nullptr); }

void TpvxGridZone::SetHasFrame(bool Value) {
  if (Value == FHasFrame) return;
  FHasFrame = Value;
  Invalidate(true);
}

TSize TpvxGridZone::GetHeaderSize() {
  // At least 9, the side of the expand sign, plus 4 pixels of room: a text height of 16 gives 20,
  // and the result is not below 13.
  int32_t h = std::max(Canvas()->TextHeight("Wj"), 9) + 4;
  return {h, h};
}

// A square of 9 pixels, 2 from the left and centred vertically. In a header from 0 to 20 it spans
// 5 to 14.
TRect TpvxGridZone::GetExpandSignRect(const TRect& R) {
  int32_t y = (R.Top + R.Bottom - 9) / 2;
  return TRect(R.Left + 2, y, R.Left + 11, y + 9);
}

int32_t TpvxGridZone::GetScrollerWidth(TZoneScroller) { return GetGrid()->Painter()->GetScrollButtonSize(); }

// A disabled button ignores the mouse. Otherwise just the part under the mouse looks hot, or
// pressed while the left button is down.
TpvxThemeState TpvxGridZone::GetScrollerState(TZoneScroller AScroller, bool AEnabled) {
  if (!AEnabled) return tsDisabled;
  if (FActivePart != ScrollerToPart[AScroller]) return tsNormal;
  return (pvxInput()->ShiftState() & ssLeft) ? tsPressed : tsHot;
}

void TpvxGridZone::DrawFrame() {
  if (FHasFrame) GetGrid()->Painter()->DrawBorder(Canvas(), TRect(0, 0, Width(), Height()), tsNormal);
}

void TpvxGridZone::DrawHeader(const TRect& ARect) {
  TpvxCustomGridPainter* p = GetGrid()->Painter();
  p->DrawHeader(Canvas(), ARect, FCaption, tsNormal);
  if (FOptions.Contains(zoCollapsable))
    p->DrawTreeButton(Canvas(), GetExpandSignRect(ARect).TopLeft(), CollapsedToTreeButtonKind[FExpanded ? 0 : 1],
                      GetGrid()->Style(gsHeaderArea), false);
}

void TpvxGridZone::DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled) {
  // Indexed by TZoneScroller, so the order has to follow that enumeration.
  static constexpr TpvxThemeDirection ScrollerDirectionMap[2] = {tdRight, tdLeft};
  GetGrid()->Painter()->DrawScrollButton(Canvas(), ARect, ScrollerDirectionMap[AScroller],
                                         GetScrollerState(AScroller, AEnabled));
}

void TpvxGridZone::ClientPaint() {
  GetGrid()->Painter()->DrawBody(Canvas(), GetClientRect(), GetGrid()->Style(gsCaptionArea));
}

// --------------------------------------------------------- TpvxCustomGrid

TpvxCustomGrid::TpvxCustomGrid(TComponent* AOwner)
    : TZoneContainer(AOwner),
      FPainter(CreateGridPainter(psDefault)),
      FStyles(std::make_unique<TpvxCustomGridStyles>(this)) {}

TpvxCustomGrid::~TpvxCustomGrid() {
  // The zones own scroll bars whose events point back at the grid.
  FKeyboardZone = FCaptureZone = FLastMouseZone = nullptr;
  // Done here and not left to the members' own destruction: the data zone's destructor removes its
  // bars from FScrollBars, which must still exist then.
  FZones.reset();
}

void TpvxCustomGrid::SetPaintStyle(TpvxPaintStyle Value) {
  if (FPainter->GetPaintStyle() == Value) return;
  FPainter = CreateGridPainter(Value);
  Invalidate();
}

// The styles are copied into the grid's own object, so Value need not outlive the call. Null keeps
// the present styles and just repaints.
void TpvxCustomGrid::SetStyles(const TpvxCustomThemeStyles* Value) {
  if (Value) FStyles->Assign(const_cast<TpvxCustomThemeStyles*>(Value));
  Invalidate();
}

void TpvxCustomGrid::SetDefaults() {
  TpvxCustomControl::SetDefaults();
  SetDefaultColWidth(pvDefaultSettingsStore()->ColWidth());
  SetDefaultRowHeight(pvDefaultSettingsStore()->RowHeight());
}

// The count stops at 0, so a surplus call does no harm to later pairs. NotifyUpdate gets null,
// which stands for no particular zone.
void TpvxCustomGrid::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) NotifyUpdate(nullptr);
}

// The caller owns the bar while FScrollBars keeps a plain pointer to it, so the owner has to erase
// that pointer before freeing the bar. The zone is captured as a plain pointer too and must live
// as long as the bar.
std::unique_ptr<TScrollBar> TpvxCustomGrid::CreateScrollBar(TpvxGridZone* AZone, TScrollBarKind AKind) {
  auto bar = std::make_unique<TScrollBar>(nullptr, AKind);
  bar->SetParent(Widget());
  TScrollBar* b = bar.get();
  b->OnScroll = [AZone](TObject* Sender, TScrollCode Code, int32_t& Pos) { AZone->ScrollScroll(Sender, Code, Pos); };
  // Position changes are passed on to OnScroll, so a move made by code takes the same way to the
  // zone as one made by the user.
  b->OnChange = [this](TObject* Sender) { ScrollChange(Sender); };
  FScrollBars.push_back(b);
  return bar;
}

// The bars lie outside the zone, to its right and below it, so the layout must leave
// pvxScrollBarSize free there.
void TpvxCustomGrid::UpdateScrollBar(TZone* AZone, TScrollBar* AScrollBar) {
  if (!AScrollBar) return;
  int32_t t = pvxScrollBarSize();
  if (AScrollBar->Kind() == sbVertical)
    AScrollBar->SetBounds(AZone->Left() + AZone->Width(), AZone->Top(), t, std::max(AZone->Height(), 0));
  else
    AScrollBar->SetBounds(AZone->Left(), AZone->Top() + AZone->Height(), std::max(AZone->Width(), 0), t);
}

void TpvxCustomGrid::ScrollChange(TObject* Sender) {
  auto* b = static_cast<TScrollBar*>(Sender);
  if (b->OnScroll) {
    // OnScroll takes the position by reference. A copy is passed, so a handler's change to it does
    // not move the bar.
    int32_t pos = b->Position();
    b->OnScroll(Sender, scPosition, pos);
  }
}

void TpvxCustomGrid::SetScrollParams(TZone*, TScrollBar* AScrollBar, int32_t APosition, int32_t AMin, int32_t AMax,
                                     int32_t ASmallChange, int32_t ALargeChange) {
  // AMax is raised to AMin if it is lower, so the bar gets a valid range.
  AScrollBar->SetParams(APosition, AMin, std::max(AMax, AMin));
  AScrollBar->SetSmallChange(ASmallChange);
  AScrollBar->SetLargeChange(ALargeChange);
}

void TpvxCustomGrid::SetScrollPos(TZone*, TScrollBar* AScrollBar, int32_t APosition) {
  AScrollBar->SetPosition(APosition);
}

// A null bar gives 0.
int32_t TpvxCustomGrid::GetScrollParam(TZone*, TScrollBar* AScrollBar, TpvxScrollParam AParam) {
  if (!AScrollBar) return 0;
  switch (AParam) {
    case spMin: return AScrollBar->Min();
    case spMax: return AScrollBar->Max();
    case spPosition: return AScrollBar->Position();
    case spSmallChange: return AScrollBar->SmallChange();
    case spLargeChange: return AScrollBar->LargeChange();
  }
  return 0;
}

void TpvxCustomGrid::CopyToClipboard() { pvxClipboardSetText(GetClipboardText()); }

void TpvxCustomGrid::PaintEmptySpace() { FPainter->DrawBody(Canvas(), ClientRect(), Style(gsHeaderArea)); }

void TpvxCustomGrid::DrawSizingLine() {
  TZone* z = FSizing.ActiveZone;
  if (!z) return;
  // The drag points are relative to the active zone's client area and are shifted into grid
  // coordinates for drawing.
  TRect cb = z->GetClientBounds();
  FPainter->DrawSplitLine(Canvas(), {FSizing.DrawStart.X + cb.Left, FSizing.DrawStart.Y + cb.Top},
                          {FSizing.DrawStop.X + cb.Left, FSizing.DrawStop.Y + cb.Top});
}

void TpvxCustomGrid::GetChildBounds(std::vector<TRect>& ABounds) {
  for (TScrollBar* b : FScrollBars)
    if (b->Enabled()) ABounds.push_back(b->BoundsRect());
}

// ----------------------------------------------------- TpvxCustomDataZone

TpvxCustomDataZone::TpvxCustomDataZone(TZoneContainer* AOwner) : TpvxGridZone(AOwner) {
  auto* g = GetGrid();
  // Both bars start disabled and are enabled by UpdateScrolls once the cells exceed the client
  // area.
  FVertScroll = g->CreateScrollBar(this, sbVertical);
  FVertScroll->SetEnabled(false);
  FHorzScroll = g->CreateScrollBar(this, sbHorizontal);
  FHorzScroll->SetEnabled(false);
  // Both copies must start out equal, or the first Selection_EndUpdate would report a change that
  // never happened.
  FSaveSelection = FSelection;
}

// Takes the plain pointers out of the grid's list before the members free the bars.
TpvxCustomDataZone::~TpvxCustomDataZone() {
  auto& bars = GetGrid()->FScrollBars;
  std::erase(bars, FVertScroll.get());
  std::erase(bars, FHorzScroll.get());
}

void TpvxCustomDataZone::SetFirstVisibleCol(int32_t Value) {
  // The usual way: moving the bar raises OnChange, which reaches ScrollScroll and sets
  // FFirstVisibleCol. Value is not limited here, so callers pass a valid index.
  if (Value != FFirstVisibleCol) GetGrid()->SetScrollPos(this, FHorzScroll.get(), Value);
  // A disabled or clamped bar may not move: the position is stored anyway.
  if (Value != FFirstVisibleCol && FHorzScroll->Position() != Value) {
    int32_t v = Value;
    ScrollScroll(FHorzScroll.get(), scPosition, v);
  }
}

// Works for rows as SetFirstVisibleCol does for columns, with the same direct call when the bar
// did not take the value.
void TpvxCustomDataZone::SetFirstVisibleRow(int32_t Value) {
  if (Value != FFirstVisibleRow) GetGrid()->SetScrollPos(this, FVertScroll.get(), Value);
  if (Value != FFirstVisibleRow && FVertScroll->Position() != Value) {
    int32_t v = Value;
    ScrollScroll(FVertScroll.get(), scPosition, v);
  }
}

// Stores the new first index. The repaint depends on a real change, but NotifyScroll is sent even
// when the position stays the same.
void TpvxCustomDataZone::ScrollScroll(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos) {
  if (Sender == FHorzScroll.get()) {
    if (ScrollPos != FFirstVisibleCol) {
      FFirstVisibleCol = ScrollPos;
      Invalidate(false);
    }
    GetGrid()->NotifyScroll(this, sbHorizontal, ScrollCode, ScrollPos);
  } else if (Sender == FVertScroll.get()) {
    if (ScrollPos != FFirstVisibleRow) {
      FFirstVisibleRow = ScrollPos;
      Invalidate(false);
    }
    GetGrid()->NotifyScroll(this, sbVertical, ScrollCode, ScrollPos);
  }
}

namespace {

// The last item whose leading edge lies before AAvail, walking from
// AFirst; the last item when all fit.
template <class F>
int32_t LastVisible(int32_t ACount, int32_t AFirst, int32_t AAvail, F ASize) {
  // An empty list gives -1, a negative start comes back unchanged, and a start past the end gives
  // the last item.
  if (ACount <= 0) return -1;
  if (AFirst < 0) return AFirst;
  if (AFirst >= ACount) return ACount - 1;
  // With items of 40 and 100 pixels available from item 0, the position runs 40, 80, 120 and the
  // result is item 2, which is partly visible. An item that would begin exactly at the edge is not
  // counted.
  int32_t i = AFirst, pos = ASize(i);
  while (pos < AAvail && i < ACount - 1) {
    ++i;
    pos += ASize(i);
  }
  return i;
}

// Walks back from the last item until the sizes exceed the space and returns the item that no
// longer fits, or -1 when all fit. Five items of 40 in 100 pixels sum to 120 at item 2, so the
// result is 2 and scrolling may go to 3, where items 3 and 4 show in full.
template <class F>
int32_t ScrollMax(int32_t ACount, int32_t AAvail, F ASize) {
  int32_t i = ACount - 1, sum = 0;
  while (sum <= AAvail && i >= 0) {
    sum += ASize(i);
    --i;
  }
  if (sum > AAvail) ++i;
  return i;
}

}  // namespace

int32_t TpvxCustomDataZone::GetLastVisibleCol() {
  return LastVisible(GetColCount(), FFirstVisibleCol, ClientWidth() - GetFirstCellOffset().X,
                     [this](int32_t i) { return GetColWidth(i); });
}

int32_t TpvxCustomDataZone::GetLastVisibleRow() {
  return LastVisible(GetRowCount(), FFirstVisibleRow, ClientHeight() - GetFirstCellOffset().Y,
                     [this](int32_t i) { return GetRowHeight(i); });
}

int32_t TpvxCustomDataZone::GetHorzScrollMax() {
  return ScrollMax(GetColCount(), ClientWidth() - GetFirstCellOffset().X, [this](int32_t i) { return GetColWidth(i); });
}

int32_t TpvxCustomDataZone::GetVertScrollMax() {
  return ScrollMax(GetRowCount(), ClientHeight() - GetFirstCellOffset().Y,
                   [this](int32_t i) { return GetRowHeight(i); });
}

// A maximum of -1 means everything fits: the bar is disabled and moved to 0. Otherwise the range
// runs from 0 to one past the item ScrollMax found, which is the first index that shows the tail
// in full.
void TpvxCustomDataZone::UpdateScrolls(bool UpdateHorizontal, bool UpdateVertical) {
  auto* g = GetGrid();
  if (UpdateVertical) {
    int32_t mx = GetVertScrollMax();
    FVertScroll->SetEnabled(mx >= 0);
    if (mx >= 0) {
      int32_t pos;
      // Rows may have been removed or the zone enlarged since the last call, so a first row beyond
      // the new range is pulled back.
      if (FFirstVisibleRow > mx + 1) {
        FFirstVisibleRow = mx + 1;
        pos = mx;
      } else
        pos = FVertScroll->Position();
      int32_t last = GetLastVisibleRow();
      pos = std::min(pos, last);
      // The page size is the distance from the first to the last visible row, so paging keeps one
      // row in view. With rows 10 to 20 visible a page is 10, and row 20 becomes the top one.
      g->SetScrollParams(this, FVertScroll.get(), pos, 0, std::max(mx + 1, pos), 1, last - FFirstVisibleRow);
    } else
      g->SetScrollPos(this, FVertScroll.get(), 0);
  }
  // The same steps for columns, measured by width.
  if (UpdateHorizontal) {
    int32_t mx = GetHorzScrollMax();
    FHorzScroll->SetEnabled(mx >= 0);
    if (mx >= 0) {
      int32_t pos;
      if (FFirstVisibleCol > mx + 1) {
        FFirstVisibleCol = mx + 1;
        pos = mx;
      } else
        pos = FHorzScroll->Position();
      int32_t last = GetLastVisibleCol();
      pos = std::min(pos, last);
      g->SetScrollParams(this, FHorzScroll.get(), pos, 0, std::max(mx + 1, pos), 1, last - FFirstVisibleCol);
    } else
      g->SetScrollPos(this, FHorzScroll.get(), 0);
  }
}

void TpvxCustomDataZone::SetBoundingRect(const TRect& Value) {
  // The old client rectangle is kept so that bars are moved and ranges recomputed just for a real
  // change. The base call has to come in between, because the ranges are measured from the new
  // client size.
  TRect old = GetClientRect();
  TpvxGridZone::SetBoundingRect(Value);
  if (GetClientRect() != old) {
    GetGrid()->UpdateScrollBar(this, FVertScroll.get());
    GetGrid()->UpdateScrollBar(this, FHorzScroll.get());
    if (CanUpdateScrolls()) UpdateScrolls(true, true);
  }
}

// An item before the view becomes the first visible one. An item after it shifts the view by as
// many items as it lies behind the last full one: first 2, last 5 and column 7 give a new first of
// 4.
void TpvxCustomDataZone::EnsureVisible(int32_t ACol, int32_t ARow) {
  if (ACol < FFirstVisibleCol)
    SetFirstVisibleCol(ACol);
  else {
    int32_t last = Selection_LastVisibleCol(true);
    if (ACol > last && last >= 0) SetFirstVisibleCol(ACol + FFirstVisibleCol - last);
  }
  if (ARow < FFirstVisibleRow)
    SetFirstVisibleRow(ARow);
  else {
    int32_t last = Selection_LastVisibleRow(true);
    if (ARow > last && last >= 0) SetFirstVisibleRow(ARow + FFirstVisibleRow - last);
  }
}

// Called during a drag. Points beyond an edge count as well as those within 5 pixels of it, and a
// corner scrolls both ways.
void TpvxCustomDataZone::ScrollIfAtBorder(TPoint P) {
  const int32_t m = 5;
  TRect r = GetClientRect();
  auto step = [this](TScrollBar* b, int32_t d) {
    // Steps the bar, not the index, so the bar's own limits stop the scrolling.
    if (ScrollBarEnabled(b)) GetGrid()->SetScrollPos(this, b, b->Position() + d * b->SmallChange());
  };
  if (P.X <= r.Left + m) step(FHorzScroll.get(), -1);
  if (P.X >= r.Right - m) step(FHorzScroll.get(), 1);
  if (P.Y <= r.Top + m) step(FVertScroll.get(), -1);
  // Within the margin of the bottom edge, as at the other three edges.
  if (P.Y >= r.Bottom - m) step(FVertScroll.get(), 1);
}

// ---- selection

void TpvxCustomDataZone::ClearSelection() {
  // Clearing neither repaints nor notifies. The previous selection is kept in FSaveSelection, so
  // the next Selection_EndUpdate finds the difference and reports it.
  FSaveSelection = FSelection;
  FSelection.Fixed = true;
  FSelection.Rect = TDataRect();
  FSelection.Start = TDataPoint();
}

// Start is the fixed anchor and Last the moving end; Rect is sorted so that Left and Top are the
// smaller values. Start (3, 2) and DP (1, 5) give columns 1 to 3 and rows 2 to 5.
void TpvxCustomDataZone::SetSelection(TDataPoint DP) {
  const TDataPoint& s = FSelection.Start;
  FSelection.Rect = DataRect(std::min(s.X, DP.X), std::min(s.Y, DP.Y), std::max(s.X, DP.X), std::max(s.Y, DP.Y));
  FSelection.Last = DP;
}

void TpvxCustomDataZone::SetSelection(TPoint P) {
  // Fixed marks a finished selection, which mouse moves must not stretch.
  if (FSelection.Fixed) return;
  Selection_BeginUpdate();
  SetSelection(PointToDataPoint(P));
  Selection_EndUpdate();
}

void TpvxCustomDataZone::StartSelection(TPoint P) {
  Selection_BeginUpdate();
  TDataPoint dp = PointToDataPoint(P);
  FSelection.Fixed = false;
  FSelection.Start = FSelection.Last = dp;
  FSelection.Rect = DataRect(dp.X, dp.Y, dp.X, dp.Y);
  // A point without a cell, as in an empty grid, ends up as no selection.
  if (dp.X < 0 || dp.Y < 0) {
    FSelection.Rect = TDataRect();
    FSelection.Start = TDataPoint();
  }
  Selection_EndUpdate();
}

// Extends from the existing anchor, or starts afresh when nothing is selected. Fixed has to be
// cleared first, since SetSelection ignores a fixed selection.
void TpvxCustomDataZone::ContinueSelection(TPoint P) {
  if (FSelection.Rect.Left == -1) {
    StartSelection(P);
    return;
  }
  FSelection.Fixed = false;
  SetSelection(P);
}

void TpvxCustomDataZone::EndSelection(TPoint P) {
  // The last point is taken before Fixed is set; the other way round it would be ignored.
  SetSelection(P);
  FSelection.Fixed = true;
}

// With AddCell and an existing anchor the range stretches to the given cell; otherwise that cell
// becomes the new anchor.
void TpvxCustomDataZone::StartSelectionAt(int32_t ACol, int32_t ARow, bool AddCell) {
  Selection_BeginUpdate();
  FSelection.Fixed = !AddCell;
  if (AddCell && FSelection.Start.X >= 0)
    SetSelection(DataPoint(ACol, ARow));
  else {
    FSelection.Start = FSelection.Last = DataPoint(ACol, ARow);
    FSelection.Rect = DataRect(ACol, ARow, ACol, ARow);
  }
  Selection_EndUpdate();
}

void TpvxCustomDataZone::SelectCell(int32_t ACol, int32_t ARow, bool AMakeVisible) {
  Selection_BeginUpdate();
  FSelection.Fixed = true;
  // Indexes past the end are lowered to the last column and row.
  FSelection.Start = DataPoint(std::min(ACol, Selection_LastPosibleCol()), std::min(ARow, Selection_LastPosibleRow()));
  FSelection.Last = FSelection.Start;
  FSelection.Rect = DataRect(FSelection.Start.X, FSelection.Start.Y, FSelection.Start.X, FSelection.Start.Y);
  Selection_EndUpdate();
  // Scrolls after the selection has been committed, using the limited position and not the
  // arguments.
  if (AMakeVisible) EnsureVisible(FSelection.Start);
}

// The anchor is put in row 0, so that cell becomes the focused one, and Fixed keeps a following
// mouse drag from changing the range.
void TpvxCustomDataZone::SelectCol(int32_t ACol) {
  Selection_BeginUpdate();
  FSelection.Fixed = true;
  FSelection.Start = DataPoint(ACol, 0);
  FSelection.Rect = DataRect(ACol, 0, ACol, Selection_LastPosibleRow());
  Selection_EndUpdate();
}

void TpvxCustomDataZone::SelectRow(int32_t ARow) {
  Selection_BeginUpdate();
  FSelection.Fixed = true;
  FSelection.Start = DataPoint(0, ARow);
  FSelection.Rect = DataRect(0, ARow, Selection_LastPosibleCol(), ARow);
  Selection_EndUpdate();
}

void TpvxCustomDataZone::SelectAll() {
  Selection_BeginUpdate();
  FSelection.Fixed = true;
  FSelection.Start = DataPoint(0, 0);
  FSelection.Rect = DataRect(0, 0, Selection_LastPosibleCol(), Selection_LastPosibleRow());
  Selection_EndUpdate();
}

// Columns or rows may have gone since the selection was made. If an end lies past the limits, the
// selection shrinks to the single cell at Start, or to none if no cell is left: Start (2, 9) with
// a last row of 4 becomes (2, 4). There is no nesting count, so pairs may be nested freely.
void TpvxCustomDataZone::Selection_BeginUpdate() {
  int32_t lc = Selection_LastPosibleCol(), lr = Selection_LastPosibleRow();
  bool lowered = false;
  auto clamp = [&](int32_t& v, int32_t mx) {
    if (v > mx) {
      v = mx;
      lowered = true;
    }
  };
  clamp(FSelection.Start.X, lc);
  clamp(FSelection.Start.Y, lr);
  clamp(FSelection.Last.X, lc);
  clamp(FSelection.Last.Y, lr);
  if (lowered) {
    FSelection.Fixed = true;
    FSelection.Last = FSelection.Start;
    FSelection.Rect = DataRect(FSelection.Start.X, FSelection.Start.Y, FSelection.Start.X, FSelection.Start.Y);
    if (FSelection.Start.X < 0 || FSelection.Start.Y < 0) {
      FSelection.Rect = TDataRect();
      FSelection.Start = TDataPoint();
    }
  }
}

// Commits the change. Both the pixels and the logical range are compared, since a selection
// outside the view can change without altering its visible rectangle; if nothing differs, nobody
// is told.
void TpvxCustomDataZone::Selection_EndUpdate() {
  TRect o = GetRectForSelection(FSaveSelection), n = GetRectForSelection(FSelection);
  if (o == n && FSaveSelection.Start == FSelection.Start && FSaveSelection.Rect == FSelection.Rect) return;
  // The old rectangle is repainted to remove its highlight, the new one to show it.
  Invalidate(false, &o, true);
  if (n != o) Invalidate(false, &n, true);
  TpvxGridSelection old = FSaveSelection;
  // Saved before the notification, so a handler that updates the selection in turn compares
  // against the new state and does not report this change again.
  FSaveSelection = FSelection;
  GetGrid()->NotifySelectionChanged(this, old);
}

// Gives the selection in client coordinates. Far edges include the last item, near edges stop
// before the first: with an offset of 18, widths of 100 and column 1 first visible, columns 2 to 3
// span 118 to 318. A selection scrolled off to the left gets zero width, and no selection gives an
// empty rectangle.
TRect TpvxCustomDataZone::GetRectForSelection(const TpvxGridSelection& ASelection) {
  const TDataRect& s = ASelection.Rect;
  if (s.Left == -1) return TRect();
  TPoint o = GetFirstCellOffset();
  TRect r(o.X, o.Y, o.X, o.Y);
  // Only the visible part counts: walks stop at the client edge.
  int32_t cw = ClientWidth(), ch = ClientHeight();
  for (int32_t i = FFirstVisibleRow; i <= s.Bottom && r.Bottom <= ch; ++i) r.Bottom += GetRowHeight(i);
  for (int32_t i = FFirstVisibleRow; i < s.Top && r.Top <= ch; ++i) r.Top += GetRowHeight(i);
  for (int32_t i = FFirstVisibleCol; i <= s.Right && r.Right <= cw; ++i) r.Right += GetColWidth(i);
  for (int32_t i = FFirstVisibleCol; i < s.Left && r.Left <= cw; ++i) r.Left += GetColWidth(i);
  return r;
}

// Unlike GetRectForSelection this does not stop at the client edge, so a cell past the view gets a
// rectangle outside it. A cell before the view is placed at the first cell's position.
TRect TpvxCustomDataZone::DataPointToRect(TDataPoint P) {
  TPoint o = GetFirstCellOffset();
  TRect r(o.X, o.Y, o.X, o.Y);
  for (int32_t i = FFirstVisibleCol; i < P.X; ++i) r.Left += GetColWidth(i);
  for (int32_t i = FFirstVisibleRow; i < P.Y; ++i) r.Top += GetRowHeight(i);
  r.Right = r.Left + GetColWidth(P.X);
  r.Bottom = r.Top + GetRowHeight(P.Y);
  return r;
}

// Finds the cell nearest to a point: positions before the first visible item give that item,
// positions behind the last visible one give the last. An axis without items gives -1. Drags that
// leave the zone thus still select real cells.
TDataPoint TpvxCustomDataZone::PointToDataPoint(TPoint P) {
  TRect f = GetFrameRect();
  P.X -= f.Left;
  P.Y -= f.Top;
  TPoint o = GetFirstCellOffset();
  TDataPoint r;
  int32_t lastRow = GetLastVisibleRow();
  if (lastRow < 0)
    r.Y = -1;
  else {
    // The variable y is the lower edge of row i, so a point exactly on an edge belongs to the next
    // row. With heights of 20 and no offset, Y of 20 is the second visible row.
    int32_t i = FFirstVisibleRow, y = o.Y + GetRowHeight(i);
    while (P.Y >= y && i < lastRow) y += GetRowHeight(++i);
    r.Y = std::min(i, lastRow);
  }
  int32_t lastCol = GetLastVisibleCol();
  if (lastCol < 0)
    r.X = -1;
  else if (lastCol < FFirstVisibleCol)
    r.X = FFirstVisibleCol;
  else {
    int32_t i = FFirstVisibleCol, x = o.X + GetColWidth(i);
    while (P.X >= x && i < lastCol) x += GetColWidth(++i);
    r.X = std::min(i, lastCol);
  }
  return r;
}

// With columns of 40 in 100 pixels from column 0 the walk ends at column 2, which is cut off:
// FullyVisible gives 1, otherwise 2. Without columns the result is one less than the first index,
// so -1 at the start.
int32_t TpvxCustomDataZone::Selection_LastVisibleCol(bool FullyVisible) {
  int32_t i = FFirstVisibleCol - (GetColCount() == 0 ? 1 : 0);
  if (i < 0) return i;
  int32_t avail = ClientWidth() - GetFirstCellOffset().X, n = GetColCount();
  int32_t w = GetColWidth(i);
  while (w < avail && i < n - 1) w += GetColWidth(++i);
  return (FullyVisible && w > avail) ? i - 1 : i;
}

// The row version, measured by height.
int32_t TpvxCustomDataZone::Selection_LastVisibleRow(bool FullyVisible) {
  int32_t i = FFirstVisibleRow - (GetRowCount() == 0 ? 1 : 0);
  if (i < 0) return i;
  int32_t avail = ClientHeight() - GetFirstCellOffset().Y, n = GetRowCount();
  int32_t h = GetRowHeight(i);
  while (h < avail && i < n - 1) h += GetRowHeight(++i);
  return (FullyVisible && h > avail) ? i - 1 : i;
}

std::string TpvxCustomDataZone::GetAsPlainText() {
  std::string s;
  const TDataRect& r = FSelection.Rect;
  if (r.Left == -1) return s;
  for (int32_t row = r.Top; row <= r.Bottom; ++row) {
    for (int32_t col = r.Left; col <= r.Right; ++col) {
      if (col > r.Left) s += '\t';
      // The row number goes to GetText as it is; a zone whose GetText expects something else has
      // to override this method.
      s += GetText(col, row);
    }
    s += '\n';
  }
  return s;
}

// Moves the focus, or with AddCell the moving end, and returns whether the target lies outside the
// view. It neither scrolls nor notifies: KeyDown does both around it. An axis that is not moved
// and still has -1 becomes 0, so the first key press lands on a real cell.
bool TpvxCustomDataZone::CellFocusedMove(int32_t DeltaX, int32_t DeltaY, bool AddCell) {
  TDataPoint p = AddCell ? FSelection.Last : FSelection.Start;
  bool scroll = false;
  if (DeltaX != 0) {
    // Stops at both ends: from column 4 a step of -10 gives 0.
    p.X = std::min(std::max(p.X + DeltaX, 0), Selection_LastPosibleCol());
    // Moving right asks for the last fully visible column, so stepping onto a clipped one scrolls
    // as well.
    scroll = (DeltaX > 0 && p.X > Selection_LastVisibleCol(true)) || (DeltaX < 0 && p.X < FFirstVisibleCol);
  } else if (p.X == -1)
    p.X = 0;
  if (DeltaY != 0) {
    p.Y = std::min(std::max(p.Y + DeltaY, 0), Selection_LastPosibleRow());
    scroll = scroll || (DeltaY > 0 && p.Y > Selection_LastVisibleRow(true)) || (DeltaY < 0 && p.Y < FFirstVisibleRow);
  } else if (p.Y == -1)
    p.Y = 0;
  if (AddCell && FSelection.Start.X >= 0) {
    FSelection.Fixed = false;
    SetSelection(p);
  } else {
    FSelection.Fixed = true;
    FSelection.Start = FSelection.Last = p;
    FSelection.Rect = DataRect(p.X, p.Y, p.X, p.Y);
  }
  return scroll;
}

// ---- mouse

TpvxCustomDataZonePointInfo TpvxCustomDataZone::GetPointInfo(TPoint APoint) {
  // Looks for a border within one pixel of the point. Type 1 with an index is the right edge of a
  // column, type 2 the lower edge of a row, and {0, -1} anything else; where two borders cross,
  // the column wins.
  TRect f = GetFrameRect();
  TPoint p{APoint.X - f.Left, APoint.Y - f.Top};
  TPoint o = GetFirstCellOffset();
  int32_t x = o.X, lc = GetLastVisibleCol();
  for (int32_t i = FFirstVisibleCol; i <= lc && i >= 0; ++i) {
    x += GetColWidth(i);
    // Tested before the break, so a point one pixel short of the edge still counts as the border.
    if (std::abs(p.X - x) <= 1) return {1, i};
    if (p.X < x) break;
  }
  int32_t y = o.Y, lr = GetLastVisibleRow();
  for (int32_t i = FFirstVisibleRow; i <= lr && i >= 0; ++i) {
    y += GetRowHeight(i);
    if (std::abs(p.Y - y) <= 1) return {2, i};
    if (p.Y < y) break;
  }
  return {0, -1};
}

void TpvxCustomDataZone::SetPointInfo(const TpvxCustomDataZonePointInfo& Value) {
  // UpdatePointInfo, which descendants extend with repainting, runs just when the type or index
  // differs, not on each mouse move.
  if (Value.PointType != FPointInfo.PointType || Value.Index != FPointInfo.Index) UpdatePointInfo(FPointInfo, Value);
}

void TpvxCustomDataZone::UpdatePointInfo(const TpvxCustomDataZonePointInfo&,
                                         const TpvxCustomDataZonePointInfo& NewInfo) {
  // Stored first, because UpdateCursor reads FPointInfo.
  FPointInfo = NewInfo;
  UpdateCursor();
}

void TpvxCustomDataZone::UpdateCursor() {
  // The split cursors belong to header and body, where borders can be dragged; other parts leave
  // the cursor to the base class.
  if (FActivePart == zpHeader || FActivePart == zpBody)
    FOwner->SetCursor(FPointInfo.PointType == 1 ? crHSplit : FPointInfo.PointType == 2 ? crVSplit : crDefault);
  else
    TpvxGridZone::UpdateCursor();
}

void TpvxCustomDataZone::MouseLeave() {
  TpvxGridZone::MouseLeave();
  SetPointInfo(GetPointInfo({-1, -1}));
}

void TpvxCustomDataZone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxGridZone::MouseDown(Button, Shift, X, Y);
  // Another button pressed during a drag is ignored, so it cannot restart the selection.
  if (HasCapture()) return;
  // Refreshed from the press position, since the choice between sizing and selecting below depends
  // on it.
  SetPointInfo(GetPointInfo({X, Y}));
  if (Button != mbLeft) return;
  // Capture keeps the moves coming after the mouse leaves the zone, which both sizing and dragging
  // a selection need.
  SetCapture();
  if (FPointInfo.PointType == 1)
    FOwner->StartSizing(this, stHorzSizing, {X, Y});
  else if (FPointInfo.PointType == 2)
    FOwner->StartSizing(this, stVertSizing, {X, Y});
  else if (Shift & ssShift)
    ContinueSelection({X, Y});
  else
    StartSelection({X, Y});
}

void TpvxCustomDataZone::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  SetPointInfo(GetPointInfo({X, Y}));
  if (HasCapture()) {
    // Types from 3 up are a descendant's own areas, such as header cells, and do not stretch the
    // selection.
    if (FPointInfo.PointType < 3) SetSelection(TPoint{X, Y});
    // Scrolls while a selection is still open; a fixed one leaves the view at rest.
    if (!FSelection.Fixed) ScrollIfAtBorder({X, Y});
  }
  TpvxGridZone::MouseMove(Shift, X, Y);
}

void TpvxCustomDataZone::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // MouseMove extends the selection under capture, so releasing it ends the drag.
  ReleaseCapture();
  SetPointInfo(GetPointInfo({X, Y}));
  TpvxGridZone::MouseUp(Button, Shift, X, Y);
}

bool TpvxCustomDataZone::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (TpvxGridZone::MouseWheel(Shift, WheelDelta, X, Y)) return true;
  if (ScrollBarEnabled(FVertScroll.get())) {
    // Just the direction of the wheel counts, not the size of the delta: with three lines per
    // step, position 10 goes to 7 for any positive delta.
    int32_t sign = WheelDelta > 0 ? 1 : WheelDelta < 0 ? -1 : 0;
    GetGrid()->SetScrollPos(this, FVertScroll.get(), FVertScroll->Position() - pvxInput()->WheelScrollLines() * sign);
  }
  // Reported as handled even when the vertical bar is disabled and nothing scrolls.
  return true;
}

void TpvxCustomDataZone::DblClick(int32_t X, int32_t Y) {
  // Ends the pending press before the double click is handled.
  ReleaseCapture();
  FSelection.Fixed = true;
  TpvxGridZone::DblClick(X, Y);
}

// ---- sizing

void TpvxCustomDataZone::StartSizing(TSizingInfo& AInfo) {
  // The index is saved at the start of the drag because FPointInfo follows the mouse and may soon
  // name another border.
  if (FActivePart == zpHeader || FActivePart == zpBody)
    AInfo.Data = FPointInfo.Index;
  else
    TpvxGridZone::StartSizing(AInfo);
}

// Limits the drag point itself, so the guide line and the final size agree.
void TpvxCustomDataZone::MoveSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart != zpHeader && AInfo.ActivePart != zpBody) {
    TpvxGridZone::MoveSizing(AInfo);
    return;
  }
  int32_t idx = static_cast<int32_t>(AInfo.Data);
  TRect f = GetFrameRect();
  if (AInfo.SizingType == stHorzSizing) {
    int32_t w = GetColWidth(idx);
    // Keeps at least one pixel: with a width of 80 and a start at 200 the point stops at 121,
    // which leaves 80 + 121 - 200 = 1.
    if (AInfo.CurPoint.X + w - AInfo.StartPoint.X < 1) AInfo.CurPoint.X = AInfo.StartPoint.X - w + 1;
    if (AInfo.CurPoint.X > f.Left + ClientWidth()) AInfo.CurPoint.X = f.Left + ClientWidth();
  } else {
    int32_t h = GetRowHeight(idx);
    if (AInfo.CurPoint.Y + h - AInfo.StartPoint.Y < 1) AInfo.CurPoint.Y = AInfo.StartPoint.Y - h + 1;
    if (AInfo.CurPoint.Y > f.Top + ClientHeight()) AInfo.CurPoint.Y = f.Top + ClientHeight();
  }
}

void TpvxCustomDataZone::StopSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart != zpHeader && AInfo.ActivePart != zpBody) {
    TpvxGridZone::StopSizing(AInfo);
    return;
  }
  int32_t idx = static_cast<int32_t>(AInfo.Data);
  if (AInfo.SizingType == stHorzSizing) {
    // The old width plus the distance dragged. It is worked out once before the loop over the
    // columns, which overwrites the width it is based on.
    int32_t v = GetColWidth(idx) + AInfo.CurPoint.X - AInfo.StartPoint.X;
    if (!AInfo.ResizeSibling)
      SetColWidth(idx, v);
    else
      for (int32_t i = 0, n = GetColCount(); i < n; ++i) SetColWidth(i, v);
  } else {
    // Rows follow the same rule; with ResizeSibling set, all of them get the height of the dragged
    // one.
    int32_t v = GetRowHeight(idx) + AInfo.CurPoint.Y - AInfo.StartPoint.Y;
    if (!AInfo.ResizeSibling)
      SetRowHeight(idx, v);
    else
      for (int32_t i = 0, n = GetRowCount(); i < n; ++i) SetRowHeight(i, v);
  }
}

// ---- keys

void TpvxCustomDataZone::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Without a cell there is nothing to focus, and the code below relies on valid last indexes.
  if (Selection_LastPosibleCol() < 0 || Selection_LastPosibleRow() < 0) return;
  // Each navigation branch moves the selection and proposes a new first column and row; the block
  // at the end limits and applies them.
  int32_t newCol = FFirstVisibleCol, newRow = FFirstVisibleRow;
  bool ctrl = (Shift & ssCtrl) != 0, extend = (Shift & ssShift) != 0;
  auto* g = GetGrid();
  int32_t hMax = g->GetScrollParam(this, FHorzScroll.get(), spMax);
  int32_t vMax = g->GetScrollParam(this, FVertScroll.get(), spMax);
  bool handled = true;
  // The helpers called below may open a pair of their own and notify at once. The closing call at
  // the end then reports just what is still outstanding.
  Selection_BeginUpdate();
  if (ctrl && Key == VK_END) {
    StartSelectionAt(Selection_LastPosibleCol(), Selection_LastPosibleRow(), extend);
    newRow = vMax;
    newCol = hMax;
  } else if (ctrl && Key == VK_HOME) {
    StartSelectionAt(0, 0, extend);
    newRow = newCol = 0;
  } else if (ctrl && Key == VK_LEFT) {
    // A page is at least one column, so the key still moves when the page size is 0.
    int32_t l = std::max(1, FHorzScroll->LargeChange());
    if (CellFocusedMove(-l, 0, extend)) newCol = std::max(newCol - l, 0);
  } else if (ctrl && Key == VK_RIGHT) {
    int32_t l = std::max(1, FHorzScroll->LargeChange());
    if (CellFocusedMove(l, 0, extend)) newCol = std::min(newCol + l, hMax);
  } else if (ctrl && (Key == VK_INSERT || Key == 'C')) {
    g->CopyToClipboard();
    // Copying and selecting all leave the view where it is; a false value skips the scrolling
    // part.
    handled = false;
  } else if (ctrl && Key == 'A') {
    SelectAll();
    handled = false;
  } else if (Key == VK_PRIOR) {
    int32_t l = std::max(1, FVertScroll->LargeChange());
    if (CellFocusedMove(0, -l, extend)) newRow = std::max(newRow - l, 0);
  } else if (Key == VK_NEXT) {
    int32_t l = std::max(1, FVertScroll->LargeChange());
    if (CellFocusedMove(0, l, extend)) newRow = std::min(newRow + l, vMax);
  } else if (Key == VK_END) {
    // Without a selection the row may be negative, so it is raised to 0 and the key works from the
    // first row.
    StartSelectionAt(Selection_LastPosibleCol(), std::max(FSelection.Start.Y, 0), extend);
    newCol = hMax;
  } else if (Key == VK_HOME) {
    StartSelectionAt(0, std::max(FSelection.Start.Y, 0), extend);
    newCol = 0;
  } else if (Key == VK_LEFT) {
    // May go below 0 here; the limits are applied once for all keys further down.
    if (CellFocusedMove(-1, 0, extend)) --newCol;
  } else if (Key == VK_RIGHT) {
    if (CellFocusedMove(1, 0, extend)) ++newCol;
  } else if (Key == VK_UP) {
    if (CellFocusedMove(0, -1, extend)) --newRow;
  } else if (Key == VK_DOWN) {
    if (CellFocusedMove(0, 1, extend)) ++newRow;
  } else
    handled = false;
  if (handled) {
    // A disabled bar means all columns fit, so the view returns to column 0. The inner max keeps
    // the upper bound from falling below the lower one.
    newCol = ScrollBarEnabled(FHorzScroll.get()) ? std::clamp(newCol, 0, std::max(hMax, 0)) : 0;
    newRow = ScrollBarEnabled(FVertScroll.get()) ? std::clamp(newRow, 0, std::max(vMax, 0)) : 0;
    if (newCol != FFirstVisibleCol || newRow != FFirstVisibleRow) {
      SetFirstVisibleRow(newRow);
      SetFirstVisibleCol(newCol);
      // Invalidated after both positions are set, so the rectangle is taken for the new view.
      TRect u = Selection_GetUpdateRect(newCol, newRow);
      Invalidate(false, &u, true);
    }
    // Skipped while extending: Start is then the anchor, and bringing it into view would pull the
    // view back from the moving end.
    if (!extend) EnsureVisible(FSelection.Start);
  }
  Selection_EndUpdate();
}

void TpvxCustomDataZone::KeyUp(uint16_t& Key, TShiftState Shift) {
  // Closes a selection opened with Shift and the arrow keys, so later mouse moves do not stretch
  // it.
  FSelection.Fixed = true;
  TpvxGridZone::KeyUp(Key, Shift);
}
