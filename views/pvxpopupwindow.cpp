/*
 * Runs a self-drawn popup form and, built on it, a popup that shows the nodes of a provider as
 * rows. The form sorts mouse points into frame, footer and body and hands body events on in body
 * coordinates; painting shifts the canvas origin the same way. The node popup walks its provider
 * when it paints, records the painted rows in a cache and answers hit tests and repaints from it,
 * so a change of rows must mark that cache invalid. Provider events come back as repaints and
 * scroll updates. PopupAt posts the showing, and closing reports its result once.
 */
#include "views/pvxpopupwindow.h"

#include <algorithm>

#include "foundation/pvxres.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "rtl/locale_compare.h"
#include "views/pvxpaintstyles.h"

// ----------------------------------------------------------- TpvxPopupStyles

TpvxPopupStyles::TpvxPopupStyles(IpvxStylesControl* AOwner) : TpvxCustomThemeStyles(AOwner) { Init(); }

// Gives a set of the same class without an owner; the current colours are not carried over here.
std::unique_ptr<TpvxCustomThemeStyles> TpvxPopupStyles::CreateSameKind() const {
  return std::make_unique<TpvxPopupStyles>(nullptr);
}

void TpvxPopupStyles::SetDefaultValues() {
  // Both tables are indexed by the style number itself, so the popup styles have to lie within 0
  // to 2. A further style needs an entry in each table.
  static const TColor fill[3] = {clBtnFace, clWhite, clHighlight};
  static const TColor text[3] = {clBlack, clBlack, clHighlightText};
  for (int32_t i = psFirstPopupStyle; i <= psLastPopupStyle; ++i)
    if (TpvxCustomThemeStyle* s = GetStyle(i)) s->Update(fill[i], pvclNone, text[i], tgdNone, true);
}

// -------------------------------------------------------- footer controls

TpvxPopupControl::TpvxPopupControl(TpvxPopupWindow* AOwner) : FOwner(AOwner) {}

TpvxPopupButton::TpvxPopupButton(TpvxPopupWindow* AOwner) : TpvxPopupControl(AOwner) { Cursor = crHandPoint; }

// A button that is held down by its Down flag looks pressed wherever the mouse is. Otherwise only
// the hot button changes its look, and it turns from hot to pressed while the left mouse button is
// held.
void TpvxPopupButton::Draw(TCanvas* ACanvas, const TRect& ARect, bool IsHot) {
  TpvxThemeState state = tsNormal;
  if (Down)
    state = tsPressed;
  else if (IsHot)
    state = (pvxInput()->ShiftState() & ssLeft) != 0 ? tsPressed : tsHot;
  // The painter is fetched at each drawing and not kept, because SetPaintStyle replaces and frees
  // it.
  TpvxCustomGridPainter* p = Owner()->Painter();
  p->DrawButton(ACanvas, ARect, state);
  // An index of -1 means a button without a picture: the frame is drawn and nothing else.
  if (ImageIndex == -1) return;
  TImageList* images = pvxImageResources()->GetPopupUtilImages();
  if (images == nullptr) return;
  TRect c = p->GetButtonContent(ACanvas, ARect, state);
  // Centres the picture in what the painter leaves inside the frame. With a content from 2 to 24
  // and a picture 16 wide, the left edge is (2 + 24 - 16) / 2 = 5.
  images->Draw(ACanvas, (c.Left + c.Right - images->Width()) / 2, (c.Top + c.Bottom - images->Height()) / 2, ImageIndex,
               true);
}

void TpvxPopupButton::DoClick() {
  if (OnClick) OnClick(this);
}

// ----------------------------------------------------------- TpvxPopupWindow

TpvxPopupWindow::TpvxPopupWindow(TComponent* AOwner)
    : TForm(AOwner), FPainter(CreateGridPainter(psDefault)), FStyles(std::make_unique<TpvxPopupStyles>()) {
  SetPopup(true);
  SetSelfDrawn(true);
  SetClientSize(180, 100);
  // Losing the focus closes the popup as accepted, not as cancelled. The test for visibility keeps
  // a form that is not on screen from closing itself.
  OnDeactivate = [this](TObject*) {
    if (Visible()) CloseUp(false);
  };
  // However the window closes, it is freed after the current event.
  OnClose = [this](TObject*, TCloseAction& Action) {
    Action = caFree;
    // FClosed lets DoCloseUp run once, even if the form is asked to close again before it is
    // freed. A close that did not come through CloseUp counts as not cancelled.
    if (FClosed) return;
    FClosed = true;
    DoCloseUp(FInCloseUp ? FCancel : false);
  };
}

// The footer controls point back to this window, so they go first, while the window is still
// whole.
TpvxPopupWindow::~TpvxPopupWindow() { FFooterControls.clear(); }

void TpvxPopupWindow::SetPaintStyle(TpvxPaintStyle Value) {
  if (FPainter->GetPaintStyle() == Value) return;
  FPainter = CreateGridPainter(Value);
  Invalidate();
}

void TpvxPopupWindow::SetStyles(const TpvxCustomThemeStyles* Value) {
  // The values are copied into the popup's own set, so the caller keeps its object. Null leaves
  // the styles as they are and only repaints.
  if (Value != nullptr) FStyles->Assign(const_cast<TpvxCustomThemeStyles*>(Value));
  Invalidate();
}

void TpvxPopupWindow::SetPopupFont(const TFont& AFont) {
  Font() = AFont;
  // Called by hand after the assignment, so that a derived popup can drop what it measured with
  // the old font, such as the row height.
  FontChanged();
}

// Creates or deletes the scroll bar as its option comes and goes, then lays the window out again.
// FOptions is stored before Resize and UpdateConstraints because the footer size they use is read
// from it, and because a Resize that calls back here with the same options must find nothing left
// to do.
void TpvxPopupWindow::SetOptions(TpvxPopupWindowOptions Value) {
  if (Value == FOptions) return;
  bool had = FOptions.Contains(pwoVertScroll), has = Value.Contains(pwoVertScroll);
  if (had && !has) {
    delete FScrollBar;
    // Resize, further down, tests this pointer and would otherwise move a deleted bar.
    FScrollBar = nullptr;
  }
  FOptions = Value;
  if (has && !had) {
    FScrollBar = new TScrollBar(this, sbVertical);
    FScrollBar->SetParent(static_cast<TForm*>(this));
    // Dragging the bar and changing its position end in the same place: ScrollChange passes the
    // new position to OnScroll, which calls the virtual ScrollScroll.
    FScrollBar->OnScroll = [this](TObject* S, TScrollCode C, int32_t& P) { ScrollScroll(S, C, P); };
    FScrollBar->OnChange = [this](TObject* S) { ScrollChange(S); };
  }
  Resize();
  UpdateConstraints();
}

// The window owns the button. The returned pointer is good until ClearFooterControls or the end of
// the window.
TpvxPopupButton* TpvxPopupWindow::AddFooterButton() {
  auto b = std::make_unique<TpvxPopupButton>(this);
  TpvxPopupButton* r = b.get();
  FFooterControls.push_back(std::move(b));
  return r;
}

TpvxPopupButton* TpvxPopupWindow::AddFooterButton(std::string_view AHintName, int32_t AImageIndex, bool AAnchorToLeft,
                                                  TNotifyEvent AOnClick) {
  TpvxPopupButton* b = AddFooterButton();
  b->Hint = pvxResources()->Get(AHintName);
  b->ImageIndex = AImageIndex;
  b->AnchorToLeft = AAnchorToLeft;
  b->OnClick = std::move(AOnClick);
  return b;
}

// Indexes into the list mean nothing once it is empty, so the active index is reset, and a mouse
// that was over a control is now merely over the footer.
void TpvxPopupWindow::ClearFooterControls() {
  FFooterControls.clear();
  FActiveFooterControl = -1;
  if (FActivePart == pwpFooterControl) FActivePart = pwpFooter;
  Invalidate();
}

// The sizes passed to SetClientSize here cover the frame and the footer too; the body is what
// ClientWidth and ClientHeight leave of them.
void TpvxPopupWindow::SetWidth(int32_t Value) { SetClientSize(Value, Height()); }
void TpvxPopupWindow::SetHeight(int32_t Value) { SetClientSize(Width(), Value); }
// The body without the frame on both sides: with a frame of 2, a window 180 wide has a body of
// 176. A window smaller than its frame gives 0, not a negative size.
int32_t TpvxPopupWindow::ClientWidth() const { return std::max(0, Width() - 2 * GetFrameSize()); }
int32_t TpvxPopupWindow::ClientHeight() const { return std::max(0, Height() - 2 * GetFrameSize() - GetFooterSize()); }
// Takes a body point, not a window point: the frame is added before the form converts it.
TPoint TpvxPopupWindow::ClientToScreen(TPoint P) const {
  return TForm::ClientToScreen(TPoint(P.X + GetFrameSize(), P.Y + GetFrameSize()));
}

int32_t TpvxPopupWindow::GetFooterSize() const { return FOptions.Contains(pwoShowFooter) ? PopupFooterSize : 0; }
// The footer's top left in window points, directly under the body. Footer rectangles are relative
// to it, so they must be moved by this origin before they are invalidated.
TPoint TpvxPopupWindow::GetFooterOrigin() const {
  return TPoint(GetFrameSize(), Height() - GetFrameSize() - GetFooterSize());
}
TRect TpvxPopupWindow::GetFooterClientRect() const { return TRect(0, 0, ClientWidth(), GetFooterSize()); }

// Places a square control in the footer, in footer points. Left-anchored controls fill up from the
// left in list order; the others line up against the right edge with the last one outermost. A
// footer of 176 by 20 without a size grip leaves 1 to 175 across and 2 to 19 down, so squares of
// 17, and the last right-hand control covers 158 to 175.
TRect TpvxPopupWindow::GetFooterControlRect(int32_t AIndex) {
  TRect r = GetFooterClientRect();
  r.Top += 1;
  // With a size grip the usable width ends where the grip begins, so no right-hand control lies
  // over it.
  if (FOptions.Contains(pwoAllowResize)) r.Right = FPainter->GetSizeGripRect(r).Left;
  InflateRect(r, -1, -1);
  int32_t d = r.Bottom - r.Top;
  TpvxPopupControl* c = FFooterControls[static_cast<size_t>(AIndex)].get();
  int32_t p = 0;
  if (c->AnchorToLeft) {
    // Only controls of the same anchoring take up a place, so p counts the left-anchored ones
    // before this one.
    for (int32_t i = 0; i < AIndex; ++i) p += FFooterControls[static_cast<size_t>(i)]->AnchorToLeft ? 1 : 0;
    int32_t left = r.Left + (d + ControlSpacing) * p;
    return TRect(left, r.Top, left + d, r.Bottom);
  }
  for (size_t i = static_cast<size_t>(AIndex) + 1; i < FFooterControls.size(); ++i)
    p += FFooterControls[i]->AnchorToLeft ? 0 : 1;
  // Here p counts the right-anchored controls that come later in the list, each of which pushes
  // this one a step to the left.
  int32_t right = r.Right - (d + ControlSpacing) * p;
  return TRect(right - d, r.Top, right, r.Bottom);
}

// The width that gives each control a slot of the footer's height plus 1, with 2 for the edges.
// Three controls in a footer of 20 need 3 * 21 + 2 = 65, and the size grip comes on top.
int32_t TpvxPopupWindow::GetFooterMinWidth() {
  int32_t s = GetFooterSize();
  int32_t w = static_cast<int32_t>(FFooterControls.size()) * (s + 1) + 2;
  if (FOptions.Contains(pwoAllowResize)) w += FPainter->GetSizeGripRect(TRect(0, 0, s, s)).Width();
  return w;
}

void TpvxPopupWindow::InvalidateClientRect(const TRect& R) {
  TRect r = R;
  OffsetRect(r, GetFrameSize(), GetFrameSize());
  InvalidateRect(r);
}

void TpvxPopupWindow::InvalidateFooterControl(int32_t AIndex) {
  // An index of -1 stands for no control, so callers may pass the old and the new active index
  // without testing them.
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FFooterControls.size())) return;
  TRect r = GetFooterControlRect(AIndex);
  TPoint o = GetFooterOrigin();
  OffsetRect(r, o.X, o.Y);
  InvalidateRect(r);
}

// Repaints the control that loses the hot look and the one that gains it.
void TpvxPopupWindow::SetActiveFooterControl(int32_t Value) {
  if (Value == FActiveFooterControl) return;
  InvalidateFooterControl(FActiveFooterControl);
  FActiveFooterControl = Value;
  InvalidateFooterControl(Value);
}

// Tells which part of the window a window point lies in. The frame is tested first, then the
// footer with its controls before the size grip, and what remains is the body. Index is set only
// for a footer control.
TpvxPopupHitTestInfo TpvxPopupWindow::MouseHitTest(int32_t X, int32_t Y) {
  TpvxPopupHitTestInfo r;
  int32_t w = Width(), h = Height(), f = GetFrameSize();
  // The window covers 0 .. Width - 1: a point at Width is outside.
  if (X < 0 || Y < 0 || X >= w || Y >= h) return r;
  if (X <= f || Y <= f || X >= w - f || Y >= h - f) {
    r.Part = pwpFrame;
    return r;
  }
  TPoint o = GetFooterOrigin();
  if (FOptions.Contains(pwoShowFooter) && Y >= o.Y) {
    r.Part = pwpFooter;
    // Control rectangles are in footer points, so the point is converted for them; the grip's
    // rectangle is built in window points and takes X and Y as they are.
    TPoint p(X - o.X, Y - o.Y);
    for (size_t i = 0; i < FFooterControls.size(); ++i)
      if (GetFooterControlRect(static_cast<int32_t>(i)).Contains(p)) {
        r.Part = pwpFooterControl;
        r.Index = static_cast<int32_t>(i);
        return r;
      }
    if (FOptions.Contains(pwoAllowResize) && FPainter->GetSizeGripRect(TRect(o.X, o.Y, w - f, h - f)).Contains({X, Y}))
      r.Part = pwpResizeCorner;
    return r;
  }
  r.Part = pwpBody;
  return r;
}

// Leaves the old part before the new one is stored: the body is told that the mouse is gone, and
// the footer is repainted so that no control stays hot.
void TpvxPopupWindow::SetActivePart(TpvxPopupWindowPart Value) {
  if (Value == FActivePart) return;
  if (FActivePart == pwpBody) ClientMouseLeave();
  if (FActivePart == pwpFooter || FActivePart == pwpFooterControl) {
    TRect r = GetFooterClientRect();
    TPoint o = GetFooterOrigin();
    OffsetRect(r, o.X, o.Y);
    InvalidateRect(r);
  }
  FActivePart = Value;
  // Any part other than a control has no active index and no hint.
  if (Value != pwpFooterControl) {
    FActiveFooterControl = -1;
    FShowHint = false;
  }
}

// Brings the active part, hot control, cursor and hint in line with a window point. The mouse
// handlers call it first, since they then act on FActivePart.
void TpvxPopupWindow::UpdateActivePart(int32_t X, int32_t Y) {
  TpvxPopupHitTestInfo hit = MouseHitTest(X, Y);
  SetActivePart(hit.Part);
  // Needed besides SetActivePart, which returns at once when the mouse moves from one control
  // straight to the next because the part stays the same.
  SetActiveFooterControl(hit.Part == pwpFooterControl ? hit.Index : -1);
  if (hit.Part == pwpResizeCorner) {
    FCursor = crSizeNWSE;
    FShowHint = false;
  } else if (hit.Part == pwpFooterControl) {
    TpvxPopupControl* c = FFooterControls[static_cast<size_t>(hit.Index)].get();
    FCursor = c->Cursor;
    FHintText = c->Hint;
    FShowHint = true;
  } else {
    FCursor = crDefault;
    FShowHint = false;
  }
  TForm::SetCursor(FCursor);
  TForm::SetHint(FHintText, FShowHint);
}

// Measures from the size and mouse point at the start of the drag, so rounding or limits on the
// way do not add up. Points stay comparable because the top left does not move: a start of 180 by
// 100 at (178, 98) and a mouse now at (198, 108) ask for 200 by 110.
void TpvxPopupWindow::ResizeTo(int32_t X, int32_t Y) {
  TRect b = BoundsRect();
  SetBounds(b.Left, b.Top, FStartSize.cx + X - FStartMousePos.X, FStartSize.cy + Y - FStartMousePos.Y);
}

void TpvxPopupWindow::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) FLeftDown = true;
  UpdateActivePart(X, Y);
  int32_t f = GetFrameSize();
  if (Button == mbLeft && FActivePart == pwpResizeCorner) {
    FStartMousePos = TPoint(X, Y);
    FStartSize = TSize{Width(), Height()};
    FInResize = true;
  } else if (FActivePart == pwpFooterControl && FActiveFooterControl != -1) {
    // Repaints the control, which draws itself pressed while the left button is down.
    InvalidateFooterControl(FActiveFooterControl);
  } else if (FActivePart == pwpBody) {
    ClientMouseDown(Button, Shift, X - f, Y - f);
  }
}

void TpvxPopupWindow::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // During a resize no hit test is made, so the drag goes on even when the mouse runs ahead of the
  // corner.
  if (FInResize) {
    ResizeTo(X, Y);
    return;
  }
  UpdateActivePart(X, Y);
  if (FActivePart == pwpBody) ClientMouseMove(Shift, X - GetFrameSize(), Y - GetFrameSize());
}

void TpvxPopupWindow::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) FLeftDown = false;
  if (FInResize) {
    ResizeTo(X, Y);
    Invalidate();
    // Cleared before the hit test below, so the release ends the drag and the cursor is chosen for
    // the place where the mouse now is.
    FInResize = false;
  }
  UpdateActivePart(X, Y);
  if (FActivePart == pwpFooterControl && Button == mbLeft && FActiveFooterControl != -1) {
    int32_t i = FActiveFooterControl;
    // The repaint is asked for before the click, as the click's handler may close the window or
    // empty the footer.
    InvalidateFooterControl(i);
    if (auto* b = dynamic_cast<TpvxPopupButton*>(FFooterControls[static_cast<size_t>(i)].get())) b->DoClick();
  } else if (FActivePart == pwpBody) {
    ClientMouseUp(Button, Shift, X - GetFrameSize(), Y - GetFrameSize());
  }
}

void TpvxPopupWindow::DblClick() {
  // A double click brings no point with it, so the cursor's place is read and converted.
  TPoint p = TForm::ScreenToClient(pvxInput()->CursorPos());
  UpdateActivePart(p.X, p.Y);
  if (FActivePart == pwpBody) ClientDblClick(p.X - GetFrameSize(), p.Y - GetFrameSize());
}

bool TpvxPopupWindow::MouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  UpdateActivePart(MousePos.X, MousePos.Y);
  // Over the frame or the footer the wheel is reported as not handled.
  if (FActivePart != pwpBody) return false;
  return ClientMouseWheel(Shift, WheelDelta, MousePos.X - GetFrameSize(), MousePos.Y - GetFrameSize());
}

void TpvxPopupWindow::KeyDown(uint16_t& Key, TShiftState) {
  if (Key == VK_ESCAPE) {
    CloseUp(true);
    // Clears the key so that a derived KeyDown sees that it has been used up.
    Key = 0;
  }
}

void TpvxPopupWindow::ContextPopup(TPoint MousePos, bool& Handled) {
  if (FActivePart != pwpBody) return;
  // The platform gives window points; the body's are inside the frame.
  TPoint p = MousePos;
  // The point (-1, -1) means that the menu was asked for without a mouse; it must pass unshifted,
  // because ClientContextPopup tests for exactly that value.
  if (p.X != -1 || p.Y != -1) p = TPoint(p.X - GetFrameSize(), p.Y - GetFrameSize());
  ClientContextPopup(p.X, p.Y, Handled);
}

void TpvxPopupWindow::MouseLeave() { SetActivePart(pwpNone); }

// Keeps the scroll bar at the right, inside the frame. Its height is the body's, so it ends above
// the footer.
void TpvxPopupWindow::Resize() {
  if (FScrollBar != nullptr) {
    int32_t w = pvxScrollBarSize(), f = GetFrameSize();
    FScrollBar->SetBounds(Width() - w - f, f, w, ClientHeight());
  }
  TForm::Resize();
  Invalidate();
}

void TpvxPopupWindow::WndProc(TMessage& Message) {
  // The message is posted by PopupAt and arrives later; a popup that has been closed in the
  // meantime is not shown.
  if (Message.Msg == WM_DO_POPUP && !FClosed) Show();
}

void TpvxPopupWindow::ScrollChange(TObject* Sender) {
  if (FScrollBar == nullptr || !FScrollBar->OnScroll) return;
  // OnScroll takes the position by reference, so it gets a local copy; what a handler writes to it
  // is not put back into the bar.
  int32_t pos = FScrollBar->Position();
  FScrollBar->OnScroll(Sender, scPosition, pos);
}

void TpvxPopupWindow::SetScrollParams(int32_t APosition, int32_t AMin, int32_t AMax, int32_t ASmallChange,
                                      int32_t ALargeChange) {
  if (FScrollBar == nullptr) return;
  // A maximum below the minimum is raised to it, so an empty range collapses to a single position.
  FScrollBar->SetParams(APosition, AMin, std::max(AMax, AMin));
  FScrollBar->SetSmallChange(ASmallChange);
  FScrollBar->SetLargeChange(ALargeChange);
}

void TpvxPopupWindow::SetScrollPos(int32_t APosition) {
  if (FScrollBar != nullptr) FScrollBar->SetPosition(APosition);
}

int32_t TpvxPopupWindow::GetScrollParam(TpvxScrollParam AParam) const {
  // Without a bar each parameter reads as 0.
  if (FScrollBar == nullptr) return 0;
  switch (AParam) {
    case spMin: return FScrollBar->Min();
    case spMax: return FScrollBar->Max();
    case spPosition: return FScrollBar->Position();
    case spSmallChange: return FScrollBar->SmallChange();
    case spLargeChange: return FScrollBar->LargeChange();
  }
  return 0;
}

void TpvxPopupWindow::NonClientPaint(TCanvas* ACanvas) {
  FPainter->DrawBorder(ACanvas, TRect(0, 0, Width(), Height()), tsNormal);
}

void TpvxPopupWindow::FooterPaint(TCanvas* ACanvas) {
  TRect r = GetFooterClientRect();
  // DrawStatus takes the rectangle by reference and may change it, so the controls and the grip
  // below work from fresh rectangles.
  FPainter->DrawStatus(ACanvas, r, *FStyles->Footer());
  for (size_t i = 0; i < FFooterControls.size(); ++i) {
    bool hot = FActivePart == pwpFooterControl && FActiveFooterControl == static_cast<int32_t>(i);
    FFooterControls[i]->Draw(ACanvas, GetFooterControlRect(static_cast<int32_t>(i)), hot);
  }
  if (FOptions.Contains(pwoAllowResize))
    FPainter->DrawSizeGrip(ACanvas, FPainter->GetSizeGripRect(GetFooterClientRect()));
}

void TpvxPopupWindow::ClientPaint(TCanvas* ACanvas) {
  TpvxCustomGridPainter::DrawStyledBackground(ACanvas, ClientRect(), *FStyles->DataItem());
}

// Draws the frame in window points, then the footer and the body each with its own top left as (0,
// 0).
void TpvxPopupWindow::Paint(TCanvas* ACanvas) {
  TPoint saved = ACanvas->WindowOrg();
  NonClientPaint(ACanvas);
  if (FOptions.Contains(pwoShowFooter)) {
    TPoint o = GetFooterOrigin();
    // Lowering the window origin by the footer's offset moves the drawing right and down by as
    // much. The saved origin is the base each time, so the shifts for footer and body do not add
    // up.
    ACanvas->SetWindowOrg(TPoint(saved.X - o.X, saved.Y - o.Y));
    FooterPaint(ACanvas);
  }
  int32_t f = GetFrameSize();
  ACanvas->SetWindowOrg(TPoint(saved.X - f, saved.Y - f));
  ClientPaint(ACanvas);
  // The caller's origin is put back, since the canvas is not this method's own.
  ACanvas->SetWindowOrg(saved);
}

// Moves the window at its present size and only posts the showing, so the caller can finish
// setting it up before it appears.
void TpvxPopupWindow::PopupAt(TPoint P) {
  TRect b = BoundsRect();
  SetBounds(P.X, P.Y, b.Width(), b.Height());
  PostMessage(WM_DO_POPUP, 0, 0);
}

void TpvxPopupWindow::CloseUp(bool Cancel) {
  if (FClosed) return;
  // Both fields are set before Close, because the close handler reads them to tell a cancel from
  // an accept.
  FCancel = Cancel;
  FInCloseUp = true;
  Close();
  FInCloseUp = false;
}

// ------------------------------------------------------ node providers

TpvxNodeKind TpvxCustomNodeProvider::GetNodeKind(TpvxPopupNode ANode) {
  TpvxNodeKind k = nkSimple;
  if (OnGetNodeKind) OnGetNodeKind(this, ANode, k);
  return k;
}

void TpvxCustomNodeProvider::AfterCloseUp(bool Cancel) {
  if (OnAfterCloseUp) OnAfterCloseUp(this, Cancel);
}

void TpvxCustomNodeProvider::NodeStateChanged(TpvxPopupNode ANode) {
  if (OnStateChange) OnStateChange(this, ANode);
}

// Finds the first node, in display order, whose text begins with AText, ignoring case. With
// "Alpha" and "Beta" in the list, "be" finds "Beta". An empty text finds nothing instead of
// matching every node.
TpvxPopupNode TpvxCustomNodeProvider::SearchNode(const std::string& AText) {
  if (AText.empty()) return nullptr;
  std::string want = AnsiLowerCase(AText);
  TpvxPopupNode n = GetFirstNode();
  while (n != nullptr) {
    // A node text shorter than the wanted one compares as different, so it is not a match.
    std::string t = AnsiLowerCase(GetNodeText(n));
    if (t.compare(0, want.size(), want) == 0) return n;
    // Preorder over every node, collapsed ones included.
    if (TpvxPopupNode c = GetFirstChild(n)) {
      n = c;
      continue;
    }
    while (n != nullptr && GetNextSibling(n) == nullptr) n = GetParent(n);
    // The climb has stopped at the nearest node with a next sibling, or at null when the whole
    // tree has been seen.
    if (n != nullptr) n = GetNextSibling(n);
  }
  return nullptr;
}

// ------------------------------------------------- TpvxCustomTreeProvider

namespace {
// The next node in preorder; descends only into expanded nodes when asked.
PpvxTreeNode NextPreorder(PpvxTreeNode N, PpvxTreeNode Root, bool AVisibleOnly) {
  // With A holding A1 and A2 and followed by B, the order is A, A1, A2, B. If A is collapsed and
  // only visible nodes are wanted, its children are passed over and B follows A directly.
  if (N->FirstChild != nullptr && (!AVisibleOnly || (N->Tag & stExpanded) != 0)) return N->FirstChild;
  while (N != nullptr && N != Root && N->NextSibling == nullptr) N = N->Parent;
  // Reaching the root on the way up means that nothing is left. The root itself is not returned.
  return N == nullptr || N == Root ? nullptr : N->NextSibling;
}
}  // namespace

TpvxCustomTreeProvider::TpvxCustomTreeProvider() : FTree(std::make_unique<TpvxTree>()) {}
TpvxCustomTreeProvider::~TpvxCustomTreeProvider() = default;

TpvxPopupNode TpvxCustomTreeProvider::GetFirstNode() { return TpvxPopupNode::Tree(FTree->GetFirst()); }
TpvxPopupNode TpvxCustomTreeProvider::GetNextSibling(TpvxPopupNode ANode) {
  return ANode ? TpvxPopupNode::Tree(ANode.TreeNode()->NextSibling) : nullptr;
}
TpvxPopupNode TpvxCustomTreeProvider::GetPrevSibling(TpvxPopupNode ANode) {
  return ANode ? TpvxPopupNode::Tree(ANode.TreeNode()->PrevSibling) : nullptr;
}
TpvxPopupNode TpvxCustomTreeProvider::GetFirstChild(TpvxPopupNode ANode) {
  return ANode ? TpvxPopupNode::Tree(ANode.TreeNode()->FirstChild) : nullptr;
}
// The tree's root is hidden from users of the provider: a top-level node has a null parent, which
// is what ends their climbs.
TpvxPopupNode TpvxCustomTreeProvider::GetParent(TpvxPopupNode ANode) {
  if (ANode == nullptr) return nullptr;
  PpvxTreeNode p = ANode.TreeNode()->Parent;
  return p == FTree->Root() ? nullptr : TpvxPopupNode::Tree(p);
}

// The visible nodes in display order, built on first use and kept until InvalidateVisible. Rows
// can then be found by index without a walk, but code that changes the tree or an expanded flag
// has to call InvalidateVisible.
const std::vector<PpvxTreeNode>& TpvxCustomTreeProvider::Visible() {
  if (!FVisibleValid) {
    FVisible.clear();
    for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr; n = NextPreorder(n, FTree->Root(), true))
      FVisible.push_back(n);
    FVisibleValid = true;
  }
  return FVisible;
}

TpvxPopupNode TpvxCustomTreeProvider::GetVisibleByIndex(int32_t AIndex) {
  const std::vector<PpvxTreeNode>& v = Visible();
  // An index outside the list gives null, so callers may ask for rows before the first or past the
  // last.
  return AIndex >= 0 && static_cast<size_t>(AIndex) < v.size() ? TpvxPopupNode::Tree(v[static_cast<size_t>(AIndex)])
                                                               : nullptr;
}

int32_t TpvxCustomTreeProvider::GetVisibleIndex(TpvxPopupNode ANode) {
  if (ANode == nullptr) return -1;
  const std::vector<PpvxTreeNode>& v = Visible();
  // A node under a collapsed ancestor is not found: the visible count.
  return static_cast<int32_t>(std::find(v.begin(), v.end(), ANode.TreeNode()) - v.begin());
}

bool TpvxCustomTreeProvider::GetNodeExpanded(TpvxPopupNode ANode) {
  return ANode != nullptr && (ANode.TreeNode()->Tag & stExpanded) != 0;
}

int32_t TpvxCustomTreeProvider::GetNodeLevel(TpvxPopupNode ANode) {
  // Starting at -1 makes a top-level node level 0: the node itself adds one and each ancestor one
  // more, so a grandchild is at level 2.
  int32_t l = -1;
  for (PpvxTreeNode n = ANode.TreeNode(); n != nullptr && n != FTree->Root(); n = n->Parent) ++l;
  return std::max(l, 0);
}

int32_t TpvxCustomTreeProvider::GetVisibleNodeCount() { return static_cast<int32_t>(Visible().size()); }

void TpvxCustomTreeProvider::SetNodeExpanded(TpvxPopupNode ANode, bool AValue) {
  if (ANode == nullptr || GetNodeExpanded(ANode) == AValue) return;
  // Flipping the bit is enough, because the line above has made sure that it differs from the
  // wanted value.
  ANode.TreeNode()->Tag ^= stExpanded;
  // Must come before the event, whose handler asks for the number of visible rows at once.
  InvalidateVisible();
  if (OnExpandChange) OnExpandChange(this);
}

TCheckBoxState TpvxCustomTreeProvider::GetNodeState(TpvxPopupNode ANode) {
  if (ANode == nullptr) return cbUnchecked;
  int32_t t = ANode.TreeNode()->Tag;
  // Grayed wins if both bits are set.
  return (t & stGrayed) != 0 ? cbGrayed : (t & stChecked) != 0 ? cbChecked : cbUnchecked;
}

void TpvxCustomTreeProvider::SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) {
  if (ANode == nullptr || GetNodeState(ANode) == AState) return;
  PpvxTreeNode n = ANode.TreeNode();
  // Both state bits are cleared first, so at most one is set afterwards and unchecked is neither.
  // The expanded bit in the same field is kept.
  n->Tag &= ~(stChecked | stGrayed);
  if (AState == cbChecked) n->Tag |= stChecked;
  if (AState == cbGrayed) n->Tag |= stGrayed;
  NodeStateChanged(ANode);
}

// Each node's change may recalculate and free this provider (see the
// popup's token): the loops stop then.
void TpvxCustomTreeProvider::SetSingleCheck(TpvxPopupNode ANode) {
  const std::shared_ptr<const bool> alive = AliveToken();
  for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr && *alive; n = NextPreorder(n, FTree->Root(), false))
    SetNodeState(TpvxPopupNode::Tree(n), n == ANode ? cbChecked : cbUnchecked);
}

// Sets the flag on every node, also inside collapsed branches, and reports once at the end instead
// of once a node.
void TpvxCustomTreeProvider::SetAllNodeExpanded(bool AValue) {
  for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr; n = NextPreorder(n, FTree->Root(), false))
    if (((n->Tag & stExpanded) != 0) != AValue) n->Tag ^= stExpanded;
  InvalidateVisible();
  if (OnExpandChange) OnExpandChange(this);
}

// Goes through SetNodeState, so each node whose state really changes sends its own event.
void TpvxCustomTreeProvider::SetAllNodeState(TCheckBoxState AState) {
  const std::shared_ptr<const bool> alive = AliveToken();
  for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr && *alive; n = NextPreorder(n, FTree->Root(), false))
    SetNodeState(TpvxPopupNode::Tree(n), AState);
}

void TpvxCustomTreeProvider::InverseNodeState() {
  const std::shared_ptr<const bool> alive = AliveToken();
  for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr && *alive; n = NextPreorder(n, FTree->Root(), false)) {
    TCheckBoxState s = GetNodeState(TpvxPopupNode::Tree(n));
    // Grayed nodes keep their state; only checked and unchecked are swapped.
    if (s != cbGrayed) SetNodeState(TpvxPopupNode::Tree(n), s == cbChecked ? cbUnchecked : cbChecked);
  }
}

// Visits collapsed branches too. The next node is found from the current one after the handler
// returns, so a handler must not remove the node it is given.
void TpvxCustomTreeProvider::ForEach(const TpvxNodeHandler& Handler) {
  for (PpvxTreeNode n = FTree->GetFirst(); n != nullptr; n = NextPreorder(n, FTree->Root(), false))
    Handler(this, TpvxPopupNode::Tree(n), n->Data);
}

// ------------------------------------------------- TpvxGuardedTreeProvider

bool TpvxGuardedTreeProvider::Gone() const {
  for (const std::shared_ptr<const bool>& alive : FWatched)
    if (!*alive) return true;
  return false;
}

TpvxPopupNode TpvxGuardedTreeProvider::GetFirstNode() {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetFirstNode();
}
TpvxPopupNode TpvxGuardedTreeProvider::GetNextSibling(TpvxPopupNode ANode) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetNextSibling(ANode);
}
TpvxPopupNode TpvxGuardedTreeProvider::GetPrevSibling(TpvxPopupNode ANode) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetPrevSibling(ANode);
}
TpvxPopupNode TpvxGuardedTreeProvider::GetFirstChild(TpvxPopupNode ANode) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetFirstChild(ANode);
}
TpvxPopupNode TpvxGuardedTreeProvider::GetParent(TpvxPopupNode ANode) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetParent(ANode);
}
TpvxPopupNode TpvxGuardedTreeProvider::GetVisibleByIndex(int32_t AIndex) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::GetVisibleByIndex(AIndex);
}
int32_t TpvxGuardedTreeProvider::GetVisibleIndex(TpvxPopupNode ANode) {
  return Gone() ? -1 : TpvxCustomTreeProvider::GetVisibleIndex(ANode);
}
int32_t TpvxGuardedTreeProvider::GetVisibleNodeCount() {
  return Gone() ? 0 : TpvxCustomTreeProvider::GetVisibleNodeCount();
}
TpvxPopupNode TpvxGuardedTreeProvider::SearchNode(const std::string& AText) {
  return Gone() ? nullptr : TpvxCustomTreeProvider::SearchNode(AText);
}

PpvxTreeNode TpvxTextTreeProvider::Add(PpvxTreeNode AParent, const std::string& AText) {
  PpvxTreeNode n = FTree->AddChild(AParent);
  // Each text has its own allocation, so the pointer kept in the node stays good when the vector
  // grows.
  FTexts.push_back(std::make_unique<std::string>(AText));
  n->Data = FTexts.back().get();
  InvalidateVisible();
  return n;
}

std::string TpvxTextTreeProvider::GetNodeText(TpvxPopupNode ANode) {
  // A null node or one without data reads as an empty text.
  return ANode != nullptr && ANode.TreeNode()->Data != nullptr ? *static_cast<std::string*>(ANode.TreeNode()->Data)
                                                               : std::string();
}

TpvxNodeKind TpvxTextTreeProvider::GetNodeKind(TpvxPopupNode ANode) {
  // Kind is the default for the whole tree; a handler can change it for single nodes.
  TpvxNodeKind k = Kind;
  if (OnGetNodeKind) OnGetNodeKind(this, ANode, k);
  return k;
}

// ----------------------------------------------------- TpvxPopupNodeCache

TpvxNodeInfo* TpvxPopupNodeCache::AddNodeInfo() {
  FItems.emplace_back();
  return &FItems.back();
}

// Searches the rectangles recorded by the last paint; a point below the last row or over the
// scroll bar finds nothing.
TpvxNodeInfo* TpvxPopupNodeCache::FindByPosition(TPoint P) {
  for (TpvxNodeInfo& i : FItems)
    if (i.BoundingRect.Contains(P)) return &i;
  return nullptr;
}

// -------------------------------------------------------- the node popup

namespace {
// Never shown: it carries a drag that starts in the popup and tells the
// popup when the drag ends.
class TpvxDragControl : public TControl, public IpvxEndDragListener {
public:
  TpvxDragControl(TpvxCustomNodePopup* APopup) : TControl(APopup), FPopup(APopup) {}
  void DoEndDrag(TObject*, int32_t, int32_t) override { FPopup->DoEndDrag(); }

private:
  TpvxCustomNodePopup* FPopup;
};
}  // namespace

TObject* TpvxNodePopupDragItem::GetItem() { return FPopup->GetDragItem(); }

TpvxCustomNodePopup::TpvxCustomNodePopup(TComponent* AOwner) : TpvxPopupWindow(AOwner) {
  // The popup is the control's owner, so it is not deleted by hand.
  FDragControl = new TpvxDragControl(this);
  FDragItem = std::make_unique<TpvxNodePopupDragItem>(FDragControl, this);
  UpdateConstraints();
}

TpvxCustomNodePopup::~TpvxCustomNodePopup() {
  // The drag manager may still hold this popup's drag item, which is about to be freed, so the
  // drag is cancelled while the popup is still whole.
  if (DragManager()->Item() == FDragItem.get()) DragManager()->Cancel();
}

// Takes over the new provider and hands the old one back to the caller, who decides how long it
// lives.
std::unique_ptr<TpvxCustomNodeProvider> TpvxCustomNodePopup::SetDataProvider(
    std::unique_ptr<TpvxCustomNodeProvider> Value) {
  if (Value.get() == FDataProvider.get()) return nullptr;
  std::unique_ptr<TpvxCustomNodeProvider> old = std::move(FDataProvider);
  if (old) {
    // The old provider may outlive the popup, so it must lose the handlers that capture this.
    old->OnExpandChange = nullptr;
    old->OnStateChange = nullptr;
  }
  FDataProvider = std::move(Value);
  if (FDataProvider) {
    FDataProvider->OnExpandChange = [this](TObject* S) { DoExpandChange(S); };
    FDataProvider->OnStateChange = [this](TObject* S, TpvxPopupNode N) { DoStateChange(S, N); };
  }
  // These nodes belong to the old provider. They are dropped directly, without the setters, since
  // the whole window is repainted anyway.
  FFocusedNode = FActiveNode = nullptr;
  InvalidateAll();
  return old;
}

// Measured once with a one-pixel bitmap, so it works without a window to draw on. "Wj" has both a
// tall letter and one that goes below the line, and 4 is added as room around the text. Zero means
// not measured yet.
int32_t TpvxCustomNodePopup::RowHeight() {
  if (FRowHeight == 0) {
    TBitmap b;
    b.SetSize(1, 1);
    b.Canvas()->Font() = Font();
    FRowHeight = b.Canvas()->TextHeight("Wj") + 4;
  }
  return FRowHeight;
}

void TpvxCustomNodePopup::FontChanged() {
  // The row height has to be cleared before UpdateConstraints, which takes the minimum height from
  // it.
  FRowHeight = 0;
  FNodeCache.Valid = false;
  UpdateConstraints();
  TpvxPopupWindow::FontChanged();
}

int32_t TpvxCustomNodePopup::GetRowCount() { return FDataProvider ? FDataProvider->GetVisibleNodeCount() : 0; }

TpvxPopupNode TpvxCustomNodePopup::GetNodeAt(int32_t X, int32_t Y) {
  TpvxNodeInfo* i = FNodeCache.FindByPosition(TPoint(X, Y));
  return i != nullptr ? i->Node : nullptr;
}

TpvxPopupNode TpvxCustomNodePopup::NodeAtVisible(int32_t AIndex) {
  return FDataProvider ? FDataProvider->GetVisibleByIndex(AIndex) : nullptr;
}

// The row number within the whole visible list, not on screen: with a top row of 10, the third
// painted row is 12. Null gives -1, and a node under a collapsed parent may come back as the row
// count.
int32_t TpvxCustomNodePopup::VisibleIndexOf(TpvxPopupNode ANode) {
  if (!FDataProvider || ANode == nullptr) return -1;
  // The rows on screen first: hover and focus changes stay among them,
  // whatever the length of the list.
  if (FNodeCache.Valid)
    for (int32_t i = 0; i < FNodeCache.Count(); ++i)
      if (FNodeCache[i].Node == ANode) return FFirstVisibleRow + i;
  return FDataProvider->GetVisibleIndex(ANode);
}

TRect TpvxCustomNodePopup::GetNodeRect(TpvxPopupNode ANode) {
  // This rectangle means that the node has no row on screen; InvalidateNode tests for it.
  if (!FDataProvider || ANode == nullptr) return TRect(-1, -1, -1, -1);
  int32_t h = RowHeight();
  // While the painted rows match the screen, a node not among them is off
  // screen: bulk changes of many nodes (select all in a long list) ask
  // the provider nothing.
  if (FNodeCache.Valid) {
    for (int32_t r = 0; r < FNodeCache.Count(); ++r)
      if (FNodeCache[r].Node == ANode) return TRect(0, r * h, ClientWidth(), (r + 1) * h);
    return TRect(-1, -1, -1, -1);
  }
  int32_t i = VisibleIndexOf(ANode);
  if (i < FFirstVisibleRow || i > GetLastVisibleRow()) return TRect(-1, -1, -1, -1);
  // Rows are counted from the top one: with a row height of 17, the row two below the top covers
  // 34 to 51.
  return TRect(0, (i - FFirstVisibleRow) * h, ClientWidth(), (i - FFirstVisibleRow + 1) * h);
}

TRect TpvxCustomNodePopup::RowsRect() {
  TRect r = ClientRect();
  if (FOptions.Contains(pwoVertScroll)) r.Right -= pvxScrollBarSize();
  return r;
}

TRect TpvxCustomNodePopup::GetRowRect(int32_t ARow) {
  int32_t h = RowHeight();
  TRect r(0, ARow * h, ClientWidth(), (ARow + 1) * h), out;
  // Cuts the row to the area beside the scroll bar, so a row partly below the body comes out
  // shorter.
  IntersectRect(out, r, RowsRect());
  return out;
}

TRect TpvxCustomNodePopup::GetTreeRect(const TRect& R) {
  int32_t h = R.Height();
  // A square for the button and a quarter more for the line to the text: a row 20 high gives a
  // width of 25.
  return TRect(R.Left, R.Top, R.Left + h + h / 4, R.Bottom);
}

// In a body 100 high with rows of 17, five rows fit whole and a sixth shows in part. Scrolling
// counts the whole ones, painting and hit tests also the cut one.
int32_t TpvxCustomNodePopup::GetVisibleRowCount(bool FullyVisible) {
  int32_t h = RowHeight(), ch = ClientHeight();
  return ch / h + (!FullyVisible && ch % h != 0 ? 1 : 0);
}

int32_t TpvxCustomNodePopup::GetLastVisibleRow() {
  // With no rows at all this is -1, so no index can lie between the top row and the last.
  return std::min(GetRowCount() - 1, FFirstVisibleRow + GetVisibleRowCount(false) - 1);
}

// Repaints one row and leaves the cache valid, so only changes that keep the rows in place may use
// it.
void TpvxCustomNodePopup::InvalidateNode(TpvxPopupNode ANode) {
  TRect r = GetNodeRect(ANode);
  if (r != TRect(-1, -1, -1, -1)) InvalidateClientRect(r);
}

void TpvxCustomNodePopup::InvalidateAll() {
  FNodeCache.Valid = false;
  Invalidate();
}

void TpvxCustomNodePopup::DoExpandChange(TObject*) {
  FNodeCache.Valid = false;
  // The row list changed: the scroll range follows at once.
  if (FAllowResizeScrollChange) UpdateNeedScroll();
  InvalidateClientRect(ClientRect());
}

void TpvxCustomNodePopup::DoStateChange(TObject*, TpvxPopupNode ANode) { InvalidateNode(ANode); }

void TpvxCustomNodePopup::SetActiveNode(TpvxPopupNode Value) {
  if (Value == FActiveNode) return;
  InvalidateNode(FActiveNode);
  FActiveNode = Value;
  // Done after the new node is stored. With no node there is no part either, and the repaint
  // inside finds nothing to do.
  if (Value == nullptr) SetActiveClientPart(fppNone);
  InvalidateNode(Value);
}

void TpvxCustomNodePopup::SetActiveClientPart(TpvxNodePopupActivePart Value) {
  if (Value == FActiveClientPart) return;
  FActiveClientPart = Value;
  InvalidateNode(FActiveNode);
}

// Moves the focus and scrolls just far enough to show it whole.
void TpvxCustomNodePopup::SetFocusedNode(TpvxPopupNode Value) {
  if (Value == FFocusedNode) return;
  InvalidateNode(FFocusedNode);
  FFocusedNode = Value;
  InvalidateNode(Value);
  if (Value == nullptr || !FDataProvider) return;
  // The node has to be in the visible list here, so IncSearch expands its parents first. With a
  // top row of 0, five whole rows and a target of 7, the new top row is 7 - 5 + 1 = 3.
  int32_t i = VisibleIndexOf(Value), full = GetVisibleRowCount(true);
  if (i < FFirstVisibleRow)
    SetFirstVisibleRow(i);
  else if (i > FFirstVisibleRow + full - 1)
    SetFirstVisibleRow(i - full + 1);
}

void TpvxCustomNodePopup::SetFirstVisibleRow(int32_t Value) {
  if (Value == FFirstVisibleRow) return;
  // Stored before the bar is moved: if the bar reports the change, the call that comes back
  // through ScrollScroll finds the same value and stops.
  FFirstVisibleRow = Value;
  if (ScrollBar() != nullptr) SetScrollPos(Value);
  FNodeCache.Valid = false;
  InvalidateClientRect(ClientRect());
}

void TpvxCustomNodePopup::ScrollScroll(TObject*, TScrollCode, int32_t& ScrollPos) { SetFirstVisibleRow(ScrollPos); }

void TpvxCustomNodePopup::SetDropDownCount(int32_t Value) {
  if (Value == FDropDownCount) return;
  FDropDownCount = Value;
  UpdateConstraints();
}

TObject* TpvxCustomNodePopup::GetDragItem() { return FDataProvider ? FDataProvider->GetDragItem(FDragNode) : nullptr; }

void TpvxCustomNodePopup::UpdateConstraints() {
  // The difference between window and body height is the frame and footer, so the minimum leaves
  // room for FDropDownCount whole rows.
  int32_t minH = RowHeight() * FDropDownCount + (Height() - ClientHeight());
  int32_t minW = std::max(GetFooterMinWidth(), 180);
  SetMinSize(minW, minH);
  // A window already smaller than the new minimum is grown at once, and a larger one keeps its
  // size.
  if (Height() < minH || Width() < minW) SetClientSize(std::max(Width(), minW), std::max(Height(), minH));
}

// Shows the scroll bar only when the rows do not all fit, and sets its range. With 20 rows and 6
// whole ones on screen the top row can go from 0 to 14.
void TpvxCustomNodePopup::UpdateNeedScroll() {
  int32_t max = GetRowCount() - GetVisibleRowCount(true);
  // Rows that went away (a collapse, a smaller list) must not leave the
  // top row past the end, with nothing shown.
  if (FFirstVisibleRow > std::max(max, 0)) SetFirstVisibleRow(std::max(max, 0));
  TpvxPopupWindowOptions o = FOptions;
  if (max <= 0) {
    o.Exclude(pwoVertScroll);
    SetOptions(o);
    return;
  }
  o.Include(pwoVertScroll);
  // This can come back here through Resize; the options are equal by then, so the inner call goes
  // no deeper. The range is set afterwards, when the bar exists.
  SetOptions(o);
  SetScrollParams(FFirstVisibleRow, 0, max, 1, GetVisibleRowCount(true));
}

void TpvxCustomNodePopup::Resize() {
  TpvxPopupWindow::Resize();
  // The recorded rectangles were made for the old size.
  FNodeCache.Valid = false;
  if (FAllowResizeScrollChange) UpdateNeedScroll();
}

void TpvxCustomNodePopup::PopupAt(TPoint P) {
  // The provider can prepare its nodes here, before the rows are counted for the scroll bar.
  if (FDataProvider) FDataProvider->BeforePopup();
  TpvxPopupWindow::PopupAt(P);
  UpdateNeedScroll();
  // Until now changes of size and expansion left the scroll bar alone; from here on they update
  // it.
  FAllowResizeScrollChange = true;
}

void TpvxCustomNodePopup::DoCloseUp(bool Cancel) {
  if (FDataProvider) FDataProvider->AfterCloseUp(Cancel);
}

// Repaints from the cache while it is valid. Otherwise it walks the provider from the top row,
// records each row and then marks the cache valid for hit tests and later repaints.
void TpvxCustomNodePopup::ClientPaint(TCanvas* ACanvas) {
  TRect cr = RowsRect();
  TpvxSavedClip clip = TpvxCustomGridPainter::SetClipRegion(ACanvas, cr);
  int32_t bottom = cr.Top;
  if (FNodeCache.Valid) {
    for (int32_t i = 0; i < FNodeCache.Count(); ++i) {
      DrawNode(ACanvas, FNodeCache[i].Node, FNodeCache[i].BoundingRect);
      bottom = FNodeCache[i].BoundingRect.Bottom;
    }
  } else {
    // Emptied before the walk so that no old rows are left among the new ones.
    FNodeCache.Clear();
    FLastPaintWalked = 0;
    if (FDataProvider) {
      int32_t h = RowHeight();
      // Straight to the top row, then only as many rows as fit.
      TpvxPopupNode n = FDataProvider->GetVisibleByIndex(FFirstVisibleRow);
      while (n != nullptr && bottom < cr.Bottom) {
        ++FLastPaintWalked;
        TpvxNodeInfo* info = FNodeCache.AddNodeInfo();
        info->Node = n;
        info->BoundingRect = TRect(cr.Left, bottom, cr.Right, bottom + h);
        DrawNode(ACanvas, n, info->BoundingRect);
        bottom += h;
        // The next visible node in preorder.
        if (FDataProvider->GetNodeExpanded(n) && FDataProvider->GetFirstChild(n) != nullptr) {
          n = FDataProvider->GetFirstChild(n);
          continue;
        }
        while (n != nullptr && FDataProvider->GetNextSibling(n) == nullptr) n = FDataProvider->GetParent(n);
        // After the climb the node is either null, which ends the list, or one whose next sibling
        // is the next row.
        if (n != nullptr) n = FDataProvider->GetNextSibling(n);
      }
    }
    // Set even when there is no provider: an empty cache is then the true picture of the rows.
    FNodeCache.Valid = true;
  }
  // Rows paint their own background, so only the strip below the last one is filled here. With no
  // rows that is the whole body.
  if (bottom < cr.Bottom)
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, TRect(cr.Left, bottom, cr.Right, cr.Bottom),
                                                *Styles()->DataItem());
  TpvxCustomGridPainter::RestoreClipRegion(ACanvas, clip);
}

// Paints a row from left to right: indent, tree part, check or radio, text, and the rest of the
// background. R.Left moves along, so each part starts where the last one ended.
void TpvxCustomNodePopup::DrawNode(TCanvas* ACanvas, TpvxPopupNode ANode, TRect R) {
  TpvxCustomNodeProvider* dp = FDataProvider.get();
  TpvxCustomGridPainter* p = Painter();
  const TpvxCustomThemeStyle& s1 = *Styles()->DataItem();
  int32_t h = R.Height();
  if (dp->IsTreeLike()) {
    int32_t level = dp->GetNodeLevel(ANode);
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, TRect(R.Left, R.Top, R.Left + level * h, R.Bottom), s1);
    // The ancestors, outermost first.
    std::vector<TpvxPopupNode> chain;
    // Collected from the parent upwards, so the loop below reads it from the back: for a node at
    // level 2, chain[1] is the outermost ancestor and is drawn first.
    for (TpvxPopupNode a = dp->GetParent(ANode); a != nullptr; a = dp->GetParent(a)) chain.push_back(a);
    for (int32_t l = 0; l < level; ++l) {
      TpvxPopupNode a =
          static_cast<size_t>(l) < chain.size() ? chain[chain.size() - 1 - static_cast<size_t>(l)] : nullptr;
      // An ancestor with a further sibling needs its line carried through this row, to join the
      // sibling below.
      if (a != nullptr && dp->GetNextSibling(a) != nullptr)
        p->DrawDottedVLine(ACanvas, R.Left + h / 2, R.Top, R.Bottom);
      R.Left += h;
    }
    TRect tr = GetTreeRect(R);
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, tr, s1);
    // The text side starts after the whole tree part; tr itself is then cut to the square. In a
    // row 20 high it is 25 wide, then 20, then 14 after the inset of 3.
    R.Left = tr.Right;
    tr.Right -= h / 4;
    InflateRect(tr, -3, -3);
    if (dp->GetFirstChild(ANode) != nullptr) {
      // Joins the square to the text. In a row 20 high that starts at 0, the square ends at 17 and
      // the line runs from 18 to 23.
      p->DrawDottedHLine(ACanvas, (R.Top + R.Bottom) / 2, tr.Right + 1, tr.Right + h / 4 + 1);
      // The 9 x 9 button centred in its square.
      TPoint at((tr.Left + tr.Right - 9) / 2, (tr.Top + tr.Bottom - 9) / 2);
      p->DrawTreeButton(ACanvas, at, dp->GetNodeExpanded(ANode) ? tbkMinusButton : tbkPlusButton, s1, false);
    } else {
      int32_t xm = (tr.Left + tr.Right) / 2, ym = (tr.Top + tr.Bottom) / 2;
      // The very first node has nothing above it to join, and a last sibling gets no line
      // downwards.
      if (ANode != dp->GetFirstNode()) p->DrawDottedVLine(ACanvas, xm, tr.Top - 3, ym);
      if (dp->GetNextSibling(ANode) != nullptr) p->DrawDottedVLine(ACanvas, xm, ym, tr.Top + h / 2 + 6);
      p->DrawDottedHLine(ACanvas, ym, tr.Right - h / 2 + 2, tr.Right + h / 4 + 1);
    }
  }
  TRect t = R;
  TpvxNodeKind kind = dp->GetNodeKind(ANode);
  if (kind == nkCheck || kind == nkRadio) {
    TRect cr = p->GetCheckRect(R);
    // Leaves the same gap after the box as before it: a box from 3 to 16 in a row starting at 0
    // puts the text at 19.
    t.Left = cr.Right + (cr.Left - R.Left);
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, TRect(R.Left, R.Top, t.Left, R.Bottom), s1);
    TpvxThemeState st = tsNormal;
    if (ANode == FActiveNode && FActiveClientPart == fppCheck)
      st = (pvxInput()->ShiftState() & ssLeft) != 0 ? tsPressed : tsHot;
    if (kind == nkRadio)
      p->DrawRadio(ACanvas, cr, dp->GetNodeState(ANode) == cbChecked, st);
    else
      p->DrawCheck(ACanvas, cr, dp->GetNodeState(ANode), st);
  }
  bool focused = ANode == FFocusedNode;
  // Only the text area takes the selected style; the background around it stays that of a plain
  // row.
  const TpvxCustomThemeStyle& style = focused ? *Styles()->DataItemSelected() : s1;
  // Cut for the screen before it is converted and measured; the node's
  // text stays whole.
  std::string text = StringToControl(pvShownText(dp->GetNodeText(ANode)));
  std::string sel = focused && !FSearchString.empty() ? StringToControl(FSearchString) : std::string();
  TpvxCustomGridPainter::ApplyStyleFont(ACanvas, style, style.TextColor());
  // The text area is as wide as the text plus 4, but is cut at the row's edge, so long text does
  // not run past it.
  TRect txt(t.Left, t.Top, t.Left + 4 + ACanvas->TextWidth(text), t.Bottom), inter;
  IntersectRect(inter, txt, t);
  TpvxCustomGridPainter::DrawStyledText(ACanvas, inter, text, DT_SINGLELINE | DT_VCENTER, style, 0, 2, 1,
                                        static_cast<int32_t>(sel.size()));
  if (focused) p->DrawFocusRect(ACanvas, inter);
  // In a row too narrow for any text the intersection is empty, and its right edge may lie left of
  // the text's start. The maximum keeps the fill from painting over the tree or the check box.
  if (inter.Right < t.Right)
    TpvxCustomGridPainter::DrawStyledBackground(ACanvas, TRect(std::max(inter.Right, t.Left), t.Top, t.Right, t.Bottom),
                                                s1);
}

void TpvxCustomNodePopup::UpdateActiveIndex(int32_t X, int32_t Y) {
  FLastCursorPos = TPoint(X, Y);
  SetActiveNode(GetNodeAt(X, Y));
  if (FActiveNode == nullptr) {
    SetActiveClientPart(fppNone);
    return;
  }
  // The row number is that of the whole list, so the top row is taken off to get a place on
  // screen.
  TRect r = GetRowRect(VisibleIndexOf(FActiveNode) - FFirstVisibleRow);
  if (FDataProvider->IsTreeLike()) {
    r.Left += FDataProvider->GetNodeLevel(FActiveNode) * r.Height();
    TRect tr = GetTreeRect(r);
    // The whole tree part counts as the button, also for a node without children.
    if (tr.Contains({X, Y})) {
      SetActiveClientPart(fppTreeButton);
      return;
    }
    r.Left = tr.Right;
  }
  TpvxNodeKind k = FDataProvider->GetNodeKind(FActiveNode);
  if ((k == nkCheck || k == nkRadio) && Painter()->GetCheckRect(r).Contains({X, Y}))
    SetActiveClientPart(fppCheck);
  else
    SetActiveClientPart(fppItem);
}

void TpvxCustomNodePopup::ClientMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A click ends a search in progress.
  IncSearch(std::string());
  UpdateActiveIndex(X, Y);
  TpvxPopupNode n = GetNodeAt(X, Y);
  if (n != nullptr && (Button == mbLeft || Button == mbRight)) SetFocusedNode(n);
  // Only notes where a drag could begin; ClientMouseMove starts it. The second press of a double
  // click does not count.
  if (Button == mbLeft && (Shift & ssDouble) == 0 && n != nullptr && FDataProvider->GetAllowDrag()) {
    FDownPos = TPoint(X, Y);
    FDragNode = n;
  }
}

void TpvxCustomNodePopup::ClientMouseMove(TShiftState, int32_t X, int32_t Y) {
  // An X of -1 means that no drag is pending. It is put back before the drag starts, so one press
  // starts one drag.
  if (FDownPos.X != -1) {
    int32_t t = pvxInput()->DragThreshold();
    // The mouse must go beyond the threshold in one direction: with a threshold of 4, a move of 4
    // is still a click and 5 is a drag.
    if (std::abs(X - FDownPos.X) > t || std::abs(Y - FDownPos.Y) > t) {
      FDownPos.X = -1;
      StartDrag(TPoint(X, Y));
      return;
    }
  }
  UpdateActiveIndex(X, Y);
}

void TpvxCustomNodePopup::ClientMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  FDownPos.X = -1;
  UpdateActiveIndex(X, Y);
  // The part is the one under the release point. A release over the text does nothing here.
  if (Button != mbLeft || FActiveNode == nullptr) return;
  if (FActiveClientPart == fppCheck)
    ClickNodeCheck(FActiveNode, (Shift & ssCtrl) != 0);
  else if (FActiveClientPart == fppTreeButton)
    FDataProvider->SetNodeExpanded(FActiveNode, !FDataProvider->GetNodeExpanded(FActiveNode));
}

bool TpvxCustomNodePopup::ClientMouseWheel(TShiftState, int32_t WheelDelta, int32_t X, int32_t Y) {
  UpdateActiveIndex(X, Y);
  if (ScrollBar() == nullptr) return false;
  int32_t step = (WheelDelta > 0 ? -1 : WheelDelta < 0 ? 1 : 0) * pvxInput()->WheelScrollLines();
  // Turning the wheel away from the user moves up. The rows are not moved here but follow through
  // the bar's change event.
  SetScrollPos(GetScrollParam(spPosition) + step);
  return true;
}

void TpvxCustomNodePopup::ClientMouseLeave() { SetActiveNode(nullptr); }

void TpvxCustomNodePopup::ClientDblClick(int32_t X, int32_t Y) { UpdateActiveIndex(X, Y); }

void TpvxCustomNodePopup::ClientContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  TPoint at(X, Y);
  // Asked for without a mouse: the menu is prepared for the hot node and opens at the corner of
  // its row.
  if (X == -1 && Y == -1) {
    PreparePopupMenuFor(FActiveNode);
    TRect r = GetNodeRect(FActiveNode);
    at = r.BottomRight();
  } else {
    PreparePopupMenuFor(GetNodeAt(X, Y));
  }
  if (PopupMenu != nullptr) {
    TPoint s = ClientToScreen(at);
    PopupMenu->Popup(s.X, s.Y);
  }
}

// Callers keep the token over a call that may free the popup and test it afterwards. Without a
// provider they get one that stays true.
std::shared_ptr<const bool> TpvxCustomNodePopup::AliveToken() const {
  // The popup owns its provider: the provider's token falls with it.
  return FDataProvider ? FDataProvider->AliveToken() : std::make_shared<const bool>(true);
}

void TpvxCustomNodePopup::ClickNodeCheck(TpvxPopupNode ANode, bool ForceSingleCheck) {
  if (ANode == nullptr || !FDataProvider) return;
  if (FDataProvider->GetNodeKind(ANode) == nkRadio) {
    // A radio node is only ever switched on by a click; this does not clear the others.
    FDataProvider->SetNodeState(ANode, cbChecked);
  } else if (ForceSingleCheck) {
    // The change may free this popup, and its provider with it.
    const std::shared_ptr<const bool> alive = FDataProvider->AliveToken();
    FDataProvider->SetSingleCheck(ANode);
    if (*alive) InvalidateClientRect(ClientRect());
  } else {
    // A grayed node becomes checked, as only a checked one is switched off.
    FDataProvider->SetNodeState(ANode, FDataProvider->GetNodeState(ANode) == cbChecked ? cbUnchecked : cbChecked);
  }
}

void TpvxCustomNodePopup::KeyDown(uint16_t& Key, TShiftState Shift) {
  TpvxPopupWindow::KeyDown(Key, Shift);
  // The base handler may have closed the popup on Escape, and then no row may be moved.
  if (Key == 0 || Closed() || !FDataProvider) return;
  // Keys that move choose a target, and the focus is set in one place at the end. A target equal
  // to the focused node leaves the search text alone.
  TpvxPopupNode target = FFocusedNode;
  int32_t i = VisibleIndexOf(FFocusedNode);
  int32_t count = GetRowCount();
  bool ctrl = (Shift & ssCtrl) != 0;
  switch (Key) {
    case VK_SPACE:
      if (ctrl && FFocusedNode != nullptr && FDataProvider->GetNodeKind(FFocusedNode) != nkSimple)
        ClickNodeCheck(FFocusedNode, true);
      break;
    case VK_END:
      if (ctrl) target = NodeAtVisible(count - 1);
      break;
    case VK_HOME:
      if (ctrl) target = FDataProvider->GetFirstNode();
      break;
    // A page is FDropDownCount rows with one row of overlap: with 8, Page Up goes from row 20 to
    // 13. Results are held to the first and last row.
    case VK_PRIOR: target = NodeAtVisible(std::max(i - FDropDownCount + 1, 0)); break;
    case VK_NEXT: target = NodeAtVisible(std::min(i + FDropDownCount - 1, count - 1)); break;
    case VK_UP:
      if (!ctrl) target = NodeAtVisible(std::max(i - 1, 0));
      break;
    case VK_DOWN:
      if (!ctrl) target = NodeAtVisible(std::min(i + 1, count - 1));
      break;
    case VK_LEFT:
      if (!ctrl && FFocusedNode != nullptr) FDataProvider->SetNodeExpanded(FFocusedNode, false);
      break;
    case VK_RIGHT:
      if (!ctrl && FFocusedNode != nullptr) FDataProvider->SetNodeExpanded(FFocusedNode, true);
      break;
    default: break;
  }
  if (target != FFocusedNode) {
    IncSearch(std::string());
    SetFocusedNode(target);
  }
}

void TpvxCustomNodePopup::KeyPress(std::string& Key) {
  if (Key.empty() || Closed()) return;
  unsigned char c = static_cast<unsigned char>(Key[0]);
  if (c == 8) {
    std::string s = FSearchString;
    // Drops the last character (whole UTF-8 sequence).
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
    IncSearch(s);
  } else if (c == ' ') {
    // A space belongs to the search as long as some node text matches with it. Only when none does
    // is it taken as a click on the check box.
    if (!IncSearch(FSearchString + " ") && FFocusedNode != nullptr &&
        FDataProvider->GetNodeKind(FFocusedNode) != nkSimple)
      ClickNodeCheck(FFocusedNode, false);
  } else if (c >= 33) {
    IncSearch(FSearchString + Key);
  }
}

// Gives true when a node begins with the new text. A text that matches nothing is refused and the
// old one kept, so a mistyped letter does not end the search. An empty text ends it and gives
// false.
bool TpvxCustomNodePopup::IncSearch(const std::string& NewSearchString) {
  if (NewSearchString.empty()) {
    bool had = !FSearchString.empty();
    FSearchString.clear();
    if (had) InvalidateNode(FFocusedNode);
    return false;
  }
  TpvxPopupNode n = FDataProvider ? FDataProvider->SearchNode(NewSearchString) : nullptr;
  if (n == nullptr) return false;
  FSearchString = NewSearchString;
  if (n != FFocusedNode) {
    // The match may lie in a collapsed branch. Its parents are expanded before it gets the focus,
    // because only a visible node has a row to scroll to.
    for (TpvxPopupNode a = FDataProvider->GetParent(n); a != nullptr; a = FDataProvider->GetParent(a))
      FDataProvider->SetNodeExpanded(a, true);
    SetFocusedNode(n);
  } else {
    // The focus stays, but the marked part of its text has changed.
    InvalidateNode(n);
  }
  return true;
}

void TpvxCustomNodePopup::StartDrag(TPoint AClientPos) {
  // Only one drag can run at a time, so a second one is not begun.
  if (DragManager()->Item() != nullptr) return;
  DoStartDrag();
  DragManager()->BeginDrag(FDragItem.get(), ClientToScreen(AClientPos), true);
}

void TpvxCustomNodePopup::DoStartDrag() {
  FDragItem->InitDrag(nullptr, nullptr);
  // The helper control is told when the drag ends and passes that on to DoEndDrag.
  FDragItem->EndDragNotification(FDragControl);
}

// A drop may have changed the nodes, so the rows are walked again and the scroll range is counted
// anew.
void TpvxCustomNodePopup::DoEndDrag() {
  FNodeCache.Valid = false;
  InvalidateClientRect(ClientRect());
  UpdateNeedScroll();
}
