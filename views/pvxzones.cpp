/*
 * Divides one control into rectangular zones, each with its own frame, header, scrollers and
 * client area. The container receives the input, picks a zone by capture or position and hands it
 * coordinates relative to its corner; the zone turns them into an active part through HitTest and
 * acts on that. Changes of bounds, options or expansion pass through Update, which notifies the
 * container and requests a repaint. When painting, the container lends its canvas to the zones,
 * and each shifts the origin and clips before drawing its client area. A frame drag lives in the
 * container's FSizing from StartSizing to StopSizing.
 */
#include "views/pvxzones.h"

#include "platform/pvbitmap.h"
#include "rtl/scopeguard.h"
#include "views/pvxgraphicutils.h"

// ------------------------------------------------------------------ TZone

TZone::TZone(TZoneContainer* AOwner) : FOwner(AOwner) {}

TCanvas* TZone::Canvas() const { return FOwner->Canvas(); }

// The result is not a position but four margins: a border of 2 and a header of 20 give left 2, top
// 22, right 2 and bottom 2.
TRect TZone::GetFrameRect() {
  TSize b = GetBorderSize();
  TRect r(b.cx, b.cy, b.cx, b.cy);
  if (FOptions.Contains(zoShowHeader)) r.Top += GetHeaderSize().cy;
  // Both scrollers sit at the right, and room for both is reserved as soon as one is required, so
  // the client width does not change when the other becomes needed.
  if (FOptions.Contains(zoScrollable) && !GetRequiredScrollers().Empty())
    r.Right += GetScrollerWidth(zsLeft) + GetScrollerWidth(zsRight);
  return r;
}

TRect TZone::GetClientBounds() {
  TRect r = FBoundingRect;
  TRect f = GetFrameRect();
  // A side of at most one pixel is left as it is, since taking the margins off would turn the
  // rectangle inside out.
  if (r.Width() > 1) {
    r.Left += f.Left;
    r.Right -= f.Right;
  }
  if (r.Height() > 1) {
    r.Top += f.Top;
    r.Bottom -= f.Bottom;
  }
  return r;
}

TRect TZone::GetClientRect() {
  TRect r = GetClientBounds();
  return TRect(0, 0, r.Width(), r.Height());
}

TRect TZone::GetHeaderRect() {
  TRect f = GetFrameRect();
  return TRect(f.Left, GetBorderSize().cy, Width() - f.Right, f.Top);
}

TRect TZone::GetScrollerRect(TZoneScroller AScroller) {
  TRect f = GetFrameRect();
  TRect r(0, f.Top, 0, Height() - f.Bottom);
  // With a width of 200, scrollers of 16 and a border of 2, the right margin is 34: the left
  // scroller spans 166-182, the right one 182-198, and the border remains.
  r.Left = Width() - f.Right;
  if (AScroller == zsRight) r.Left += GetScrollerWidth(zsLeft);
  r.Right = r.Left + GetScrollerWidth(AScroller);
  return r;
}

TRect TZone::GetExpandSignRect(const TRect& R) {
  // A square at the band's left end, inset by 2: a band 20 high at the origin gives 2-18 both
  // ways.
  return TRect(R.Left + 2, R.Top + 2, R.Left + (R.Bottom - R.Top) - 2, R.Bottom - 2);
}

void TZone::SetOptions(TZoneOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  Update();
}

void TZone::SetExpanded(bool Value) {
  if (Value == FExpanded || !FOptions.Contains(zoCollapsable)) return;
  FExpanded = Value;
  // Update does the actual shrinking or restoring of the bounds.
  Update();
}

void TZone::SetBoundingRect(const TRect& Value) {
  if (Value == FBoundingRect) return;
  FBoundingRect = Value;
  Update();
}

void TZone::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Invalidate(true);
}

void TZone::SetActivePart(TZonePart Value) {
  if (Value == FActivePart) return;
  TZonePart old = FActivePart;
  // The new part is stored before the calls below, because UpdateCursor and the repaint read it.
  FActivePart = Value;
  UpdateCursor();
  // Leaving such a part needs a repaint as much as entering it, so the old and the new part are
  // both tested.
  auto hot = [](TZonePart p) { return p == zpExpandSign || p == zpLeftScroller || p == zpRightScroller; };
  if (hot(old) || hot(Value)) Invalidate(false);
}

TZonePart TZone::HitTest(TPoint P) {
  if (!TRect(0, 0, Width(), Height()).Contains(P)) return zpNone;
  TRect cb = GetClientBounds();
  // Client bounds are in the container's coordinates, while P counts from the zone's corner.
  OffsetRect(cb, -Left(), -Top());
  if (cb.Contains(P)) return zpBody;
  TSize b = GetBorderSize();
  // The borders are tested before scrollers and header, so a zone can be sized along its full
  // edge. In a corner the left frame wins over the top one, and the top over the right.
  if (P.X <= b.cx) return zpLeftFrame;
  if (P.Y <= b.cy) return zpTopFrame;
  if (P.X >= Width() - b.cx) return zpRightFrame;
  if (P.Y >= Height() - b.cy) return zpBottomFrame;
  if (FOptions.Contains(zoScrollable)) {
    if (GetScrollerRect(zsLeft).Contains(P)) return zpLeftScroller;
    if (GetScrollerRect(zsRight).Contains(P)) return zpRightScroller;
  }
  if (FOptions.Contains(zoShowHeader)) {
    if (FOptions.Contains(zoCollapsable)) {
      TRect f = GetFrameRect();
      TRect band(f.Left, b.cy, Width() - f.Right, f.Top - 1);
      if (GetExpandSignRect(band).Contains(P)) return zpExpandSign;
    }
    return zpHeader;
  }
  return zpNone;
}

void TZone::UpdateCursor() {
  switch (FActivePart) {
    case zpLeftFrame:
    case zpRightFrame:
      if (IsResizeableFrame(FActivePart)) FOwner->SetCursor(crHSplit);
      break;
    case zpTopFrame:
    case zpBottomFrame:
      if (IsResizeableFrame(FActivePart)) FOwner->SetCursor(crVSplit);
      break;
    case zpExpandSign: FOwner->SetCursor(crHandPoint); break;
    default: FOwner->SetCursor(crDefault);
  }
}

void TZone::MouseDown(TMouseButton, TShiftState, int32_t X, int32_t Y) {
  // The part is worked out again on each press, since the last known one may stem from another
  // position.
  SetActivePart(HitTest({X, Y}));
  switch (FActivePart) {
    case zpLeftFrame:
    case zpRightFrame:
      // From here the container runs the drag: it takes the capture and stops passing mouse moves
      // to the zone until the button is released.
      if (IsResizeableFrame(FActivePart)) FOwner->StartSizing(this, stHorzSizing, {X, Y});
      break;
    case zpTopFrame:
    case zpBottomFrame:
      if (IsResizeableFrame(FActivePart)) FOwner->StartSizing(this, stVertSizing, {X, Y});
      break;
    case zpLeftScroller:
    case zpRightScroller: Invalidate(false); break;
    default: break;
  }
}

void TZone::MouseMove(TShiftState, int32_t X, int32_t Y) { SetActivePart(HitTest({X, Y})); }

void TZone::MouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) {
  SetActivePart(HitTest({X, Y}));
  // The action follows the part under the release. A scroller whose direction is not required is
  // drawn but does nothing.
  if (FActivePart == zpExpandSign)
    SetExpanded(!FExpanded);
  else if (FActivePart == zpLeftScroller && GetRequiredScrollers().Contains(zsLeft))
    Scroll(zsLeft);
  else if (FActivePart == zpRightScroller && GetRequiredScrollers().Contains(zsRight))
    Scroll(zsRight);
}

bool TZone::MouseWheel(TShiftState, int32_t, int32_t X, int32_t Y) {
  SetActivePart(HitTest({X, Y}));
  // False reports the wheel as unused.
  return false;
}

void TZone::UpdateSizingDrawInfo(TSizingInfo& AInfo) {
  TRect f = GetFrameRect();
  if (AInfo.SizingType == stHorzSizing) {
    // The line is kept in client coordinates. With a border of 2, a mouse at 50 in the zone gives
    // 48, and for a zone at 100 InvalidateSizingLine adds 102 to reach 150 in the container.
    AInfo.DrawStart = {AInfo.CurPoint.X - f.Left, 0};
    AInfo.DrawStop = {AInfo.CurPoint.X - f.Left, ClientHeight()};
  } else {
    AInfo.DrawStart = {0, AInfo.CurPoint.Y - f.Top};
    AInfo.DrawStop = {ClientWidth(), AInfo.CurPoint.Y - f.Top};
  }
}

void TZone::DrawFrame() {
  TCanvas* c = Canvas();
  TRect f = GetFrameRect();
  c->Brush().Color = 0xFF0000;
  c->FrameRect(TRect(0, 0, Width(), Height()));
  c->FrameRect(TRect(f.Left, f.Top, Width() - f.Right, Height() - f.Bottom));
}

void TZone::DrawHeader(const TRect& ARect) {
  TCanvas* c = Canvas();
  c->Brush().Color = 0x808080;
  c->FillRect(ARect);
  c->Font().SetColor(0xFFFFFF);
  TSize t = c->TextExtent(FCaption);
  c->TextOut((ARect.Left + ARect.Right - t.cx) / 2, (ARect.Top + ARect.Bottom - t.cy) / 2, FCaption);
  if (FOptions.Contains(zoCollapsable)) {
    TRect s = GetExpandSignRect(ARect);
    c->Brush().Color = clWhite;
    c->Rectangle(s);
    int32_t my = (s.Top + s.Bottom) / 2, mx = (s.Left + s.Right) / 2;
    c->Line(s.Left + 2, my, s.Right - 2, my);
    // The horizontal stroke alone is a minus; a collapsed zone adds the vertical one to make a
    // plus.
    if (!FExpanded) c->Line(mx, s.Top + 2, mx, s.Bottom - 2);
  }
}

void TZone::DrawScrollers() {
  TZoneScrollers req = GetRequiredScrollers();
  // Nothing is drawn when neither direction is required; otherwise both are, to fill the room
  // GetFrameRect reserves, the unneeded one as inactive.
  if (req.Empty()) return;
  DrawScroller(GetScrollerRect(zsLeft), zsLeft, req.Contains(zsLeft));
  DrawScroller(GetScrollerRect(zsRight), zsRight, req.Contains(zsRight));
}

void TZone::DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled) {
  TCanvas* c = Canvas();
  uint32_t state =
      AEnabled ? (DFCS_BUTTONPUSH | (FActivePart == ScrollerToPart[AScroller] ? DFCS_HOT : DFCS_FLAT)) : DFCS_INACTIVE;
  c->DrawFrameControl(ARect, DFC_BUTTON, state);
  int32_t cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
  int32_t d = AScroller == zsLeft ? 1 : -1;
  for (int32_t i = 0; i < 3; ++i) {
    // Three strokes with half-heights 2, 1 and 0 form an arrowhead. For the left scroller they
    // stand at cx + 1, cx and cx - 1, so the tip points left; d = -1 mirrors it.
    int32_t x = cx + d * (1 - i), h = 2 - i;
    c->Line(x, cy - h, x, cy + h + 1);
  }
}

void TZone::NonClientPaint() {
  DrawFrame();
  if (FOptions.Contains(zoShowHeader)) DrawHeader(GetHeaderRect());
  if (FOptions.Contains(zoScrollable)) DrawScrollers();
}

void TZone::ClientPaint() {
  TCanvas* c = Canvas();
  c->Brush().Color = 0xC0DCC0;
  c->FillRect(GetClientRect());
  c->Brush().Color = clWindow;
}

void TZone::Paint() {
  TCanvas* c = Canvas();
  TPoint old = c->SetWindowOrg({-Left(), -Top()});
  // The caller's origin comes back however painting ends.
  TScopeExit restoreOrigin([&] { c->SetWindowOrg(old); });
  NonClientPaint();
  c->SetWindowOrg(old);
  // A collapsed zone shows only its frame, header and scrollers.
  if (FExpanded) {
    TRect cb = GetClientBounds();
    if (!cb.IsEmpty()) {
      // The clip is in device pixels: the client bounds moved by the origin
      // the caller painted with.
      TRegion saved = c->ClipRegion();
      bool hadClip = c->HasClip();
      TRect dev = cb;
      OffsetRect(dev, -old.X, -old.Y);
      TRegion clip(dev);
      // A clip set by the caller is narrowed, not replaced, so the zone cannot draw outside the
      // area being repainted. Without one, the client bounds alone are the clip.
      if (hadClip) {
        TRegion both = saved;
        TRegion inter;
        for (const TRect& r : both.Rects()) {
          TRect x;
          if (IntersectRect(x, r, dev)) inter.AddRect(x);
        }
        clip = inter;
      }
      c->SelectClipRgn(&clip);
      // Null removes the clip when there was none before; selecting the saved empty region instead
      // could block later drawing.
      TScopeExit restoreClip([&] { c->SelectClipRgn(hadClip ? &saved : nullptr); });
      // From here (0, 0) is the client area's top left corner, as GetClientRect assumes.
      c->SetWindowOrg({old.X - cb.Left, old.Y - cb.Top});
      ClientPaint();
    }
  }
}

void TZone::Invalidate(bool Erase, const TRect* ARect, bool Client) {
  // Without a window there is nothing to repaint yet.
  if (!FOwner->HandleAllocated()) return;
  if (!ARect) {
    FOwner->InvalidateZoneRect(FBoundingRect, Erase);
    return;
  }
  TRect r = *ARect;
  // A client rectangle is moved by the margins and then by the zone's position: with the zone at
  // 100 and a border of 2, 10-20 becomes 112-122. What lies outside the zone is cut off.
  if (Client) {
    TRect f = GetFrameRect();
    OffsetRect(r, f.Left, f.Top);
  }
  OffsetRect(r, Left(), Top());
  TRect x;
  if (IntersectRect(x, r, FBoundingRect)) FOwner->InvalidateZoneRect(x, Erase);
}

void TZone::Update() {
  // An empty FSavedBounds means the zone has its full size. The full bounds are saved before
  // SetBoundingRect, because that calls Update again; the nested call must find them saved or it
  // would store the collapsed size. With a header of 20 and a border of 2, a zone from 100 to 300
  // shrinks to 100-122.
  if (!FExpanded && FSavedBounds.IsEmpty()) {
    FSavedBounds = FBoundingRect;
    SetBoundingRect(TRect(FBoundingRect.Left, FBoundingRect.Top, FBoundingRect.Right,
                          FBoundingRect.Top + GetHeaderSize().cy + GetBorderSize().cy));
  } else if (FExpanded && !FSavedBounds.IsEmpty()) {
    TRect s = FSavedBounds;
    // Cleared before the bounds are restored, so that the nested Update has nothing left to
    // restore.
    FSavedBounds = TRect();
    SetBoundingRect(s);
  }
  // When the bounds changed above, the nested Update has already notified the container, so it
  // hears of this change twice and must cope with that.
  FOwner->NotifyUpdate(this);
  Invalidate(true);
}

void TZone::SetCapture() { FOwner->SetCapture(this); }
void TZone::ReleaseCapture() { FOwner->ReleaseCapture(); }
bool TZone::HasCapture() const { return FOwner->GetCapture() == this; }

TPoint TZone::ClientToScreen(TPoint P) {
  TRect cb = GetClientBounds();
  return FOwner->ClientToScreen({P.X + cb.Left, P.Y + cb.Top});
}
TPoint TZone::ScreenToClient(TPoint P) {
  TRect cb = GetClientBounds();
  TPoint c = FOwner->ScreenToClient(P);
  return {c.X - cb.Left, c.Y - cb.Top};
}
TPoint TZone::ZoneToScreen(TPoint P) { return FOwner->ClientToScreen({P.X + Left(), P.Y + Top()}); }
TPoint TZone::ScreenToZone(TPoint P) {
  TPoint c = FOwner->ScreenToClient(P);
  return {c.X - Left(), c.Y - Top()};
}
TPoint TZone::GetClientMousePos() { return ScreenToClient(pvxInput()->CursorPos()); }

// -------------------------------------------------------------- TZoneList

TZone* TZoneList::GetZoneAt(int32_t X, int32_t Y) const {
  // Where zones overlap, the first in the list gets the mouse; a gap gives null.
  for (const auto& z : FZones)
    if (z->BoundingRect().Contains({X, Y})) return z.get();
  return nullptr;
}

TRegion TZoneList::GetBoundingRgn() const {
  TRegion r;
  for (const auto& z : FZones) r.AddRect(z->BoundingRect());
  return r;
}

void TZoneList::Paint() {
  for (const auto& z : FZones) {
    TCanvas* c = z->Canvas();
    // Zones leave their own fill colour in the brush. Restoring it keeps one zone's colour out of
    // the next; other canvas settings are not saved here.
    TColor saved = c->Brush().Color;
    z->Paint();
    c->Brush().Color = saved;
  }
}

void TZoneList::Update() {
  // Update calls out to the container, so the loop goes by index and reads the size anew on each
  // turn.
  for (size_t i = 0; i < FZones.size(); ++i) FZones[i]->Update();
}

// --------------------------------------------------------- TZoneContainer

TZoneContainer::TZoneContainer(TComponent* AOwner)
    : TpvxCustomControl(AOwner), FZones(std::make_unique<TZoneList>(this)) {
  TControl::SetBounds(0, 0, 700, 400);
}

TZoneContainer::~TZoneContainer() {
  // The pointers are dropped before the zones are freed, so nothing that runs during their
  // destruction can reach a dead zone through them.
  FKeyboardZone = FCaptureZone = FLastMouseZone = nullptr;
  FZones.reset();
}

TCanvas* TZoneContainer::Canvas() {
  // Outside a paint the zones get the canvas of a one-pixel bitmap. It serves for measuring text;
  // what is drawn on it is not seen.
  if (FPaintCanvas) return FPaintCanvas;
  if (!FMeasureBitmap) FMeasureBitmap = std::make_unique<TBitmap>(1, 1);
  TCanvas* c = FMeasureBitmap->Canvas();
  return c;
}

void TZoneContainer::SetCapture(TZone* AZone) {
  TControl::SetCapture();
  FCaptureZone = AZone;
}

void TZoneContainer::ReleaseCapture() {
  if (MouseCapture()) TControl::ReleaseCapture();
  // The zone is forgotten even if the control has already lost the mouse capture.
  FCaptureZone = nullptr;
}

void TZoneContainer::InvalidateZoneRect(const TRect& R, bool) { InvalidateRect(R); }

void TZoneContainer::InvalidateSizingLine() {
  if (!FSizing.ActiveZone) return;
  TRect r(FSizing.DrawStart.X, FSizing.DrawStart.Y, FSizing.DrawStop.X, FSizing.DrawStop.Y);
  // A line has no area, so it is widened by a pixel on each side: a vertical one at 150
  // invalidates 149-151.
  if (r.Left == r.Right) {
    --r.Left;
    ++r.Right;
  } else {
    --r.Top;
    ++r.Bottom;
  }
  TRect cb = FSizing.ActiveZone->GetClientBounds();
  OffsetRect(r, cb.Left, cb.Top);
  InvalidateRect(r);
}

void TZoneContainer::StartSizing(TZone* AZone, TSizingType ASizingType, TPoint APoint) {
  // Just one drag can run at a time, as there is a single FSizing.
  if (FSizing.ActiveZone) StopSizing();
  AZone->SetCapture();
  FSizing = TSizingInfo();
  // This must be set before InvalidateSizingLine, which does nothing without an active zone.
  FSizing.ActiveZone = AZone;
  FSizing.ActivePart = AZone->ActivePart();
  FSizing.SizingType = ASizingType;
  FSizing.StartPoint = FSizing.CurPoint = APoint;
  AZone->StartSizing(FSizing);
  AZone->UpdateSizingDrawInfo(FSizing);
  InvalidateSizingLine();
}

void TZoneContainer::StopSizing() {
  TZone* z = FSizing.ActiveZone;
  if (!z) return;
  z->StopSizing(FSizing);
  z->ReleaseCapture();
  // Cleared last, so the zone's StopSizing still receives the complete sizing data.
  FSizing.ActiveZone = nullptr;
}

void TZoneContainer::PaintEmptySpace() { FPaintCanvas->FillRect(ClientRect()); }

void TZoneContainer::Paint(TCanvas* ACanvas) {
  FPaintCanvas = ACanvas;
  // The canvas belongs to the caller. Resetting the pointer however painting ends keeps Canvas()
  // from returning a stale one later.
  TScopeExit painted([&] { FPaintCanvas = nullptr; });
  TRegion empty(ClientRect());
  // Zones and child controls are cut out of the background, so it is filled only where neither
  // paints.
  for (int32_t i = 0; i < FZones->Count(); ++i) empty.Subtract(FZones->GetZone(i)->BoundingRect());
  std::vector<TRect> children;
  GetChildBounds(children);
  for (const TRect& r : children) empty.Subtract(r);
  if (!empty.IsEmpty()) {
    TRegion dev = DeviceRegion(ACanvas, empty);
    ACanvas->SelectClipRgn(&dev);
    TScopeExit unclip([&] { ACanvas->SelectClipRgn(nullptr); });
    PaintEmptySpace();
  }
  FZones->Paint();
  // Drawn last, so the sizing line lies over the zones.
  DrawSizingLine();
}

void TZoneContainer::UpdateLastMouseZone(int32_t X, int32_t Y) {
  // A zone that holds the capture gets the mouse even outside its bounds.
  SetLastMouseZone(FCaptureZone ? FCaptureZone : FZones->GetZoneAt(X, Y));
}

void TZoneContainer::SetLastMouseZone(TZone* Value) {
  if (Value == FLastMouseZone) return;
  TZone* old = FLastMouseZone;
  // The new zone is stored before the old one is told, so code called from MouseLeave or
  // MouseEnter already sees it.
  FLastMouseZone = Value;
  if (old) old->MouseLeave();
  if (Value) Value->MouseEnter();
}

void TZoneContainer::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxCustomControl::MouseDown(Button, Shift, X, Y);
  SetFocus();
  UpdateLastMouseZone(X, Y);
  if (TZone* z = FLastMouseZone) z->MouseDown(Button, Shift, X - z->Left(), Y - z->Top());
}

void TZoneContainer::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TpvxCustomControl::MouseMove(Shift, X, Y);
  if (TZone* z = FSizing.ActiveZone) {
    // The line is invalidated at its old place and again at its new one; without the first call
    // the old line would stay on the screen.
    InvalidateSizingLine();
    FSizing.CurPoint = {X - z->Left(), Y - z->Top()};
    z->MoveSizing(FSizing);
    z->UpdateSizingDrawInfo(FSizing);
    InvalidateSizingLine();
    return;
  }
  UpdateLastMouseZone(X, Y);
  if (TZone* z = FLastMouseZone) z->MouseMove(Shift, X - z->Left(), Y - z->Top());
}

void TZoneContainer::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxCustomControl::MouseUp(Button, Shift, X, Y);
  if (TZone* z = FSizing.ActiveZone) {
    InvalidateSizingLine();
    FSizing.CurPoint = {X - z->Left(), Y - z->Top()};
    z->MoveSizing(FSizing);
    // Ctrl is read at the release, before StopSizing hands the data to the zone.
    FSizing.ResizeSibling = (Shift & ssCtrl) != 0;
    StopSizing();
    // The zone gets no MouseUp for a drag; StopSizing takes its place.
    return;
  }
  UpdateLastMouseZone(X, Y);
  if (TZone* z = FLastMouseZone) z->MouseUp(Button, Shift, X - z->Left(), Y - z->Top());
}

void TZoneContainer::DblClick() {
  // The event brings no position, so the cursor is read instead.
  TPoint p = ScreenToClient(pvxInput()->CursorPos());
  UpdateLastMouseZone(p.X, p.Y);
  if (TZone* z = FLastMouseZone)
    z->DblClick(p.X - z->Left(), p.Y - z->Top());
  else
    TpvxCustomControl::DblClick();
}

bool TZoneContainer::MouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  UpdateLastMouseZone(MousePos.X, MousePos.Y);
  if (TZone* z = FLastMouseZone) return z->MouseWheel(Shift, WheelDelta, MousePos.X - z->Left(), MousePos.Y - z->Top());
  return TpvxCustomControl::MouseWheel(Shift, WheelDelta, MousePos);
}

void TZoneContainer::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Key is passed by reference, so a change made by the control's own handler reaches the zone.
  TpvxCustomControl::KeyDown(Key, Shift);
  if (FKeyboardZone) FKeyboardZone->KeyDown(Key, Shift);
}

void TZoneContainer::KeyUp(uint16_t& Key, TShiftState Shift) {
  TpvxCustomControl::KeyUp(Key, Shift);
  if (FKeyboardZone) FKeyboardZone->KeyUp(Key, Shift);
}

void TZoneContainer::ContextPopup(TPoint MousePos, bool& Handled) {
  if (MousePos.X == -1 && MousePos.Y == -1) {
    // From the keyboard: only the keyboard zone hears it.
    if (FKeyboardZone) FKeyboardZone->ContextPopup(-1, -1, Handled);
    return;
  }
  UpdateLastMouseZone(MousePos.X, MousePos.Y);
  if (TZone* z = FLastMouseZone)
    z->ContextPopup(MousePos.X - z->Left(), MousePos.Y - z->Top(), Handled);
  else
    TpvxCustomControl::ContextPopup(MousePos, Handled);
}

void TZoneContainer::MouseLeave() {
  TpvxCustomControl::MouseLeave();
  FLastMouseZone = nullptr;
}

void TZoneContainer::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Update does not fit the zones to the new size by itself; it notifies the container for each
  // zone and requests its repaint.
  FZones->Update();
}

void TZoneContainer::Resize() {
  TpvxCustomControl::Resize();
  FZones->Update();
}
