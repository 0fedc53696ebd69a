/*
 * Puts the component set's controls on Qt widgets. A TControlWidget passes painting and input to
 * its TControl, while bounds, visibility, enabling and focus are read back from the widget rather
 * than stored twice. Calls queued for a control share a flag that its destructor clears, so they
 * lapse with it. Keyboard and mouse state is asked through pvxInput, which answers from the
 * desktop unless another state is installed. The drag manager carries one item at a time, from
 * BeginDrag through MouseMove to Drop or Cancel, and Finish clears up after either.
 */
#include "platform/pvcontrols.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <map>

#include "foundation/pvxalerts.h"
#include "foundation/pvxchangesource.h"
#include "platform/native/pvinputwidget.h"
#include "platform/native/pvnative.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"
#include "platform/pvmenus.h"

// ----------------------------------------------------------- input state

namespace {

class TDesktopInput : public IpvxInputState {
public:
  // The modifiers are asked of the system as they are now; the mouse buttons are those known from
  // the events Qt has received so far.
  TShiftState ShiftState() override {
    return pvxinput::FromModifiers(QGuiApplication::queryKeyboardModifiers()) |
           pvxinput::FromButtons(QGuiApplication::mouseButtons());
  }
  // Only Shift, Ctrl and Alt can be answered here; any other key reads as not held.
  bool KeyDown(uint16_t AKey) override {
    TShiftState s = ShiftState();
    switch (AKey) {
      case VK_SHIFT: return (s & ssShift) != 0;
      case VK_CONTROL: return (s & ssCtrl) != 0;
      case VK_MENU: return (s & ssAlt) != 0;
      default: return false;
    }
  }
  TPoint CursorPos() override {
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
  }
  int32_t DragThreshold() override { return QApplication::startDragDistance(); }
  int32_t WheelScrollLines() override { return QApplication::wheelScrollLines(); }
};

TDesktopInput gDesktopInput;
IpvxInputState* gInput = nullptr;

std::map<int32_t, QCursor>& OwnCursors() {
  static std::map<int32_t, QCursor> cursors;
  return cursors;
}

// Registered cursors are looked up first, so registering a standard number overrides it.
// crDefault, crArrow and unknown numbers all end as the arrow.
QCursor ToQCursor(int32_t C) {
  auto it = OwnCursors().find(C);
  if (it != OwnCursors().end()) return it->second;
  switch (C) {
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    // Qt's backward diagonal joins top right and bottom left, its forward one top left and bottom
    // right.
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

namespace pvxinput {

TShiftState FromModifiers(Qt::KeyboardModifiers M) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (M & Qt::AltModifier) s |= ssAlt;
  return s;
}

TShiftState FromButtons(Qt::MouseButtons B) {
  TShiftState s = 0;
  if (B & Qt::LeftButton) s |= ssLeft;
  if (B & Qt::RightButton) s |= ssRight;
  if (B & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Returns 0 for a key without a code here. Letters give the capital's code whatever Shift does,
// and function keys count on from VK_F1: F5 is 112 + 4 = 116.
uint16_t ToVirtualKey(int K) {
  if (K >= Qt::Key_A && K <= Qt::Key_Z) return static_cast<uint16_t>('A' + (K - Qt::Key_A));
  if (K >= Qt::Key_0 && K <= Qt::Key_9) return static_cast<uint16_t>('0' + (K - Qt::Key_0));
  if (K >= Qt::Key_F1 && K <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (K - Qt::Key_F1));
  switch (K) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; handlers see VK_TAB and tell the direction by
    // ssShift.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;
  }
}

}  // namespace pvxinput

// Any kind other than 0, 1 and 2 is taken as a double click. Shift goes through unchanged, so the
// caller puts ssDouble in it.
void pvxSendMouse(IpvxInputHandler* AHandler, int AKind, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (AHandler == nullptr) return;
  switch (AKind) {
    case 0: AHandler->MouseDown(Button, Shift, X, Y); break;
    case 1: AHandler->MouseMove(Shift, X, Y); break;
    case 2: AHandler->MouseUp(Button, Shift, X, Y); break;
    default:
      AHandler->MouseDown(Button, Shift, X, Y);
      AHandler->DblClick();
      break;
  }
}

// The call is bound to the application object and so runs in its thread; without an application it
// is dropped. The lambda holds its own share of the flag, which therefore outlives the control.
void pvxQueueCall(const std::shared_ptr<bool>& AAlive, std::function<void()> AProc) {
  QObject* context = QCoreApplication::instance();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(
      context,
      [alive = AAlive, proc = std::move(AProc)]() {
        // Read when the call comes up, not when it was queued. A null flag means the call runs
        // unconditionally.
        if (alive == nullptr || *alive) proc();
      },
      Qt::QueuedConnection);
}

// Delivers the queued calls of every object in this thread, Qt's own queued signals included, but
// leaves other posted events, such as paint requests, waiting.
void pvxProcessQueuedCalls() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

bool TScriptedInputState::KeyDown(uint16_t AKey) { return std::find(Down.begin(), Down.end(), AKey) != Down.end(); }

IpvxInputState* pvxInput() { return gInput != nullptr ? gInput : &gDesktopInput; }
void pvxSetInputState(IpvxInputState* AState) { gInput = AState; }

// When the image does not load, an earlier cursor under the number stays. Registering a number
// again affects later lookups; widgets already showing the old cursor keep it.
bool pvxRegisterCursor(int32_t ACursor, const std::string& AResName, int32_t AHotX, int32_t AHotY) {
  TBitmap b;
  if (!b.LoadFromResourceName(AResName)) return false;
  OwnCursors()[ACursor] = QCursor(QPixmap::fromImage(b.Image()), AHotX, AHotY);
  return true;
}

// --------------------------------------------------------------- widget

class TControlWidget : public TInputWidget<QWidget> {
public:
  explicit TControlWidget(TControl* AOwner) : TInputWidget<QWidget>(AOwner), FOwner(AOwner) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background first, so painting must cover the whole control or stale
    // pixels show.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The flash time spans one on and one off phase, so half of it is a phase: 1000 ms gives 500.
    // CaretChanged starts and stops the timer.
    FBlink.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    QObject::connect(&FBlink, &QTimer::timeout, this, [this] {
      if (FOwner == nullptr) return;
      FOwner->FCaret.BlinkOn = !FOwner->FCaret.BlinkOn;
      UpdateCaret(FOwner->FCaret);
    });
  }
  TControl* FOwner;
  QTimer FBlink;

  // Takes the caret as an argument so that CaretChanged can also repaint the place an earlier one
  // occupied.
  void UpdateCaret(const TControl::TCaret& C) {
    if (C.Created) update(C.Pos.X, C.Pos.Y, C.Size.cx, C.Size.cy);
  }
  // Both pointers must go: the handlers in this class test FOwner, and FHandler is the one
  // inherited from TInputWidget.
  void Detach() {
    FOwner = nullptr;
    FHandler = nullptr;
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (FOwner == nullptr) return;
    QPainter p(this);
    TQtCanvas c(&p);
    c.Font() = FOwner->FFont;
    c.Brush().Color = FOwner->FColor;
    FOwner->PaintWindow(&c);
  }
  bool DefaultContextMenu(QContextMenuEvent* E) override {
    if (FOwner == nullptr || FOwner->PopupMenu == nullptr) return false;
    // From the keyboard the menu opens at the control's top left.
    QPoint at = E->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(0, 0)) : E->globalPos();
    // Set before the menu opens, so that its handlers can tell which control it was opened for.
    FOwner->PopupMenu->PopupComponent = FOwner;
    FOwner->PopupMenu->Popup(at.x(), at.y());
    return true;
  }
};

// The widget at the point may be a plain Qt child inside a control, so the search climbs to the
// nearest ancestor that belongs to one. Null when there is none.
TControl* pvxinput::ControlAt(TPoint P) {
  for (QWidget* w = QApplication::widgetAt(P.X, P.Y); w != nullptr; w = w->parentWidget())
    if (auto* c = dynamic_cast<TControlWidget*>(w)) return c->FOwner;
  return nullptr;
}

// -------------------------------------------------------------- control

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FWidget(std::make_unique<TControlWidget>(this)), FAlive(std::make_shared<bool>(true)) {}

TControl::~TControl() {
  *FAlive = false;
  // Child controls own their widgets: they must not go with this one.
  const QObjectList kids = FWidget->children();
  // Runs over a copy of the list, since setParent takes each child out of the widget's own list
  // during the loop.
  for (QObject* child : kids)
    if (auto* w = dynamic_cast<TControlWidget*>(child)) w->setParent(nullptr);
  if (FWidget && FWidget->parent() != nullptr) {
    // The parent would delete it again.
    FWidget->setParent(nullptr);
  }
  // No event reaches the handlers of a control that is going.
  static_cast<TControlWidget*>(FWidget.get())->Detach();
  FWidget.reset();
}

TNativeWidget* TControl::Widget() const { return pvxHandle(FWidget.get()); }
void TControl::SetParent(TControl* AParent) { SetParentWidget(AParent != nullptr ? AParent->Widget() : nullptr); }
void TControl::SetParentWidget(TNativeWidget* AParent) {
  // A control shows with the container it is put on, as the standard
  // controls do: the platform leaves a child hidden that joins a window
  // already on screen. One hidden on purpose stays hidden.
  const bool hidden = FWidget->isHidden() && FWidget->testAttribute(Qt::WA_WState_ExplicitShowHide);
  // setParent hides the widget, so its state had to be read before. isHidden is also true of a
  // widget never shown; only together with the attribute does it mean hidden on purpose.
  FWidget->setParent(pvxQt(AParent));
  if (AParent != nullptr && !hidden) FWidget->show();
}

// Right and bottom lie just past the last pixel: X 10 and width 100 give 10 to 110, where
// QRect::right() would say 109.
TRect TControl::BoundsRect() const {
  QRect g = FWidget->geometry();
  return TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FWidget->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}
// True only if the containers are visible too: after SetVisible(true) on a control in a hidden
// container this still returns false. Enabled follows the containers in the same way.
bool TControl::Visible() const { return FWidget->isVisible(); }
void TControl::SetVisible(bool Value) { FWidget->setVisible(Value); }
bool TControl::Enabled() const { return FWidget->isEnabled(); }
void TControl::SetEnabled(bool Value) { FWidget->setEnabled(Value); }
void TControl::SetFocus() { FWidget->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return FWidget->hasFocus(); }
TPoint TControl::ClientToScreen(TPoint P) const { return pvxinput::ToScreen(FWidget.get(), P); }
TPoint TControl::ScreenToClient(TPoint P) const { return pvxinput::FromScreen(FWidget.get(), P); }
// Only schedules the painting, and requests made before it happens are merged into one; Update
// paints before it returns.
void TControl::Invalidate() { FWidget->update(); }
void TControl::InvalidateRect(const TRect& R) { FWidget->update(QRect(R.Left, R.Top, R.Width(), R.Height())); }
void TControl::Update() { FWidget->repaint(); }

void TControl::PaintTo(TBitmap* ABitmap) {
  if (ABitmap == nullptr) return;
  ABitmap->SetSize(Width(), Height());
  QImage& img = ABitmap->MutableImage();
  // Goes through paintEvent, so the picture holds what OnPaint draws, a caret in its lit phase and
  // the child widgets. Changed follows once the pixels are written.
  FWidget->render(&img);
  ABitmap->Changed();
}

void TControl::SetHint(const std::string& Value) {
  FHint = Value;
  // The text is kept while hints are off, so SetShowHint can bring the tooltip back by setting the
  // same hint again.
  FWidget->setToolTip(FShowHint ? pvxQtTip(FHint) : QString());
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  SetHint(FHint);
}

void pvxSetWidgetCursor(QWidget* AWidget, int32_t ACursor) {
  if (AWidget != nullptr) AWidget->setCursor(ToQCursor(ACursor));
}

void TControl::SetCursor(int32_t Value) {
  FCursor = Value;
  pvxSetWidgetCursor(FWidget.get(), Value);
}
void TControl::SetCapture() { FWidget->grabMouse(); }
void TControl::ReleaseCapture() {
  if (QWidget::mouseGrabber() == FWidget.get()) FWidget->releaseMouse();
}
bool TControl::MouseCapture() const { return QWidget::mouseGrabber() == FWidget.get(); }
void TControl::SetColor(TColor Value) {
  FColor = Value;
  Invalidate();
}

void TControl::PostCall(std::function<void()> AProc) { pvxQueueCall(FAlive, std::move(AProc)); }

void TControl::PostMessage(uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  // The captured this is guarded by FAlive: once the destructor has cleared the flag, the queued
  // call is skipped.
  PostCall([this, AMsg, AWParam, ALParam] { SendMessage(AMsg, AWParam, ALParam); });
}

intptr_t TControl::SendMessage(uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  // Result starts at 0, which is what the sender gets when WndProc leaves the message alone.
  TMessage m{AMsg, AWParam, ALParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage&) {}

// ----------------------------------------------------------------- caret

void TControl::CreateCaret(int32_t AWidth, int32_t AHeight) {
  // The new caret starts hidden and keeps the previous position; a size of zero or less becomes
  // one pixel. As in the other caret methods, the old state is copied first so that CaretChanged
  // can wipe it.
  TCaret old = FCaret;
  FCaret.Created = true;
  FCaret.Shown = false;
  FCaret.Size = TSize(std::max(1, AWidth), std::max(1, AHeight));
  CaretChanged(old);
}

void TControl::DestroyCaret() {
  TCaret old = FCaret;
  // Resets the position and blink phase too, so a caret created later starts at 0, 0.
  FCaret = TCaret();
  CaretChanged(old);
}

void TControl::SetCaretPos(int32_t X, int32_t Y) {
  if (!FCaret.Created) return;
  TCaret old = FCaret;
  FCaret.Pos = TPoint(X, Y);
  // A caret that moved shows at once, as one does while typing.
  FCaret.BlinkOn = true;
  CaretChanged(old);
}

void TControl::ShowCaret() {
  if (!FCaret.Created || FCaret.Shown) return;
  TCaret old = FCaret;
  FCaret.Shown = true;
  FCaret.BlinkOn = true;
  CaretChanged(old);
}

void TControl::HideCaret() {
  if (!FCaret.Shown) return;
  TCaret old = FCaret;
  FCaret.Shown = false;
  CaretChanged(old);
}

// Nothing is drawn here: the old and new rectangles are invalidated and PaintWindow draws what is
// due. Starting a running timer restarts its interval, so a caret that keeps moving stays lit
// instead of blinking off halfway.
void TControl::CaretChanged(const TCaret& AOld) {
  auto* w = static_cast<TControlWidget*>(FWidget.get());
  if (AOld.Shown) w->UpdateCaret(AOld);
  if (FCaret.Shown) {
    w->UpdateCaret(FCaret);
    w->FBlink.start();
  } else {
    w->FBlink.stop();
  }
}

void TControl::PaintWindow(TCanvas* ACanvas) {
  Paint(ACanvas);
  // Must follow Paint, which would cover a caret drawn earlier.
  if (CaretVisible() && FCaret.BlinkOn)
    ACanvas->InvertRect(Bounds(FCaret.Pos.X, FCaret.Pos.Y, FCaret.Size.cx, FCaret.Size.cy));
}

void TControl::SendMouse(int AKind, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  pvxSendMouse(this, AKind, Button, Shift, X, Y);
}

// OnPaint replaces the fill altogether, so a handler has to paint the background as well.
void TControl::Paint(TCanvas* ACanvas) {
  if (OnPaint) {
    OnPaint(this, ACanvas);
    return;
  }
  ACanvas->Brush().Color = FColor;
  ACanvas->FillRect(ClientRect());
}

// -------------------------------------------------------- custom control

TpvxCustomControl::TpvxCustomControl(TComponent* AOwner)
    : TControl(AOwner), FListnersManager(std::make_unique<TpvxListnersManagerControl>(this)) {}

TpvxCustomControl::~TpvxCustomControl() {
  // Listeners learn of the end while the manager still exists.
  BeginDestroy();
}

void TpvxCustomControl::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  pvxForgetFreedListner(FListnersManager.get(), AComponent, Operation);
}

void TpvxCustomControl::DoChange(TpvxChangeAlert* AChangeAlert) {
  pvxDeliverChange(this, FListnersManager.get(), OnChanged, AChangeAlert);
}

void TpvxCustomControl::StartChange() {
  if (pvxOpenChangeBracket(FChangeCount, FChangeSemaphore) && OnStartChange) OnStartChange(this);
}

// Fires no event itself; a descendant's StopChange calls NotifyStopChange when this returns True.
bool TpvxCustomControl::LeaveChangeBracket() { return pvxCloseChangeBracket(FChangeCount, FChangeSemaphore); }

void TpvxCustomControl::NotifyStopChange() {
  if (OnStopChange) OnStopChange(this);
}

// ----------------------------------------------------------------- drag

TpvxCustomDragItem::TpvxCustomDragItem(TControl* AControl) : FControl(AControl) {}
TpvxCustomDragItem::~TpvxCustomDragItem() = default;

// A call during a running drag changes nothing, the picture included. Without an item bitmap the
// item is still marked as dragging, just with no picture.
void TpvxCustomDragItem::InitDrag(TBitmap* AItemBitmap, TBitmap* AMaskBitmap) {
  if (FInDrag) return;
  FDragImage.reset();
  if (AItemBitmap != nullptr) {
    FDragImage = std::make_unique<TBitmap>();
    FDragImage->Assign(*AItemBitmap);
    if (AMaskBitmap != nullptr && !AMaskBitmap->Empty()) {
      QImage& img = FDragImage->MutableImage();
      const QImage& m = AMaskBitmap->Image();
      // Mask and picture may differ in size; only the area they share is masked. Mask pixels with
      // a grey level of 128 to 255 clear the picture's pixel, darker ones keep it.
      for (int y = 0; y < std::min(img.height(), m.height()); ++y)
        for (int x = 0; x < std::min(img.width(), m.width()); ++x)
          if (qGray(m.pixel(x, y)) >= 128) img.setPixel(x, y, 0);
    }
  }
  FInDrag = true;
}

// A control added twice is told once, and null is ignored.
void TpvxCustomDragItem::EndDragNotification(TControl* AControl) {
  if (AControl != nullptr &&
      std::find(FEndDragNotifiers.begin(), FEndDragNotifiers.end(), AControl) == FEndDragNotifiers.end())
    FEndDragNotifiers.push_back(AControl);
}

void TpvxCustomDragItem::EndDrag(TObject* Target, int32_t X, int32_t Y) {
  // Cleared before the listeners run, so one of them may already prepare the item for a new drag
  // with InitDrag.
  FInDrag = false;
  // A copy, so that a listener may add controls to the list during the loop; those are not told of
  // this end.
  std::vector<TControl*> notify = FEndDragNotifiers;
  for (TControl* c : notify)
    if (auto* l = dynamic_cast<IpvxEndDragListener*>(c)) l->DoEndDrag(Target, X, Y);
}

TDragManager* DragManager() {
  static TDragManager manager;
  return &manager;
}

void TDragManager::BeginDrag(TpvxCustomDragItem* AItem, TPoint AScreenPos, bool Immediately) {
  if (AItem == nullptr) return;
  // A drag still running or pending ends first, and its item learns of it with a null target.
  if (FItem != nullptr) Cancel();
  FItem = AItem;
  FStart = AScreenPos;
  // A drag not yet started shows no picture and asks no target until MouseMove sees the threshold
  // passed.
  FStarted = Immediately;
  FAccepted = false;
  if (FStarted) MoveImage(AScreenPos);
}

void TDragManager::MoveImage(TPoint AScreenPos) {
  TBitmap* img = FItem != nullptr ? FItem->DragImage() : nullptr;
  // Tested on each move, so ShowDragImage may also be turned on in the middle of a drag.
  if (img == nullptr || img->Empty() || !FItem->ShowDragImage) return;
  if (FImageWindow == nullptr) {
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Mouse events pass through the picture window to whatever lies beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setPixmap(QPixmap::fromImage(img->DrawImage()));
    label->resize(img->Width(), img->Height());
    FImageWindow = pvxHandle(label);
  }
  // Beside the mouse, so the window under it stays the drop target.
  pvxQt(FImageWindow)->move(AScreenPos.X + 12, AScreenPos.Y + 12);
  pvxQt(FImageWindow)->show();
}

void TDragManager::MouseMove(TPoint AScreenPos, TControl* ATarget) {
  if (FItem == nullptr) return;
  if (!FStarted) {
    int32_t t = pvxInput()->DragThreshold();
    // Either direction is enough, and the distance must exceed the threshold: with 5, a move of 5
    // pixels still waits and one of 6 starts the drag.
    if (std::abs(AScreenPos.X - FStart.X) <= t && std::abs(AScreenPos.Y - FStart.Y) <= t) return;
    FStarted = true;
  }
  MoveImage(AScreenPos);
  FAccepted = false;
  // A null target, or a control that is no drag target, fails the cast and leaves the drag
  // refused.
  if (auto* t = dynamic_cast<IpvxDragTarget*>(ATarget)) {
    TPoint p = ATarget->ScreenToClient(AScreenPos);
    FAccepted = t->DragOver(FItem, p.X, p.Y);
  }
  // Set on the widget directly, not through SetCursor, so that the control's Cursor keeps its own
  // value for Finish to restore.
  if (FItem->Control() != nullptr)
    pvxQt(FItem->Control()->Widget())->setCursor(ToQCursor(FAccepted ? crDrag : crNoDrop));
}

void TDragManager::Drop(TPoint AScreenPos, TControl* ATarget) {
  if (FItem == nullptr) return;
  if (!FStarted) {
    // Released before the threshold: no drag happened.
    Cancel();
    return;
  }
  // Asks again at the point of release, since the last move may have been over another target or
  // another part of this one.
  MouseMove(AScreenPos, ATarget);
  TObject* target = nullptr;
  // The end of the drag is reported in the target's client pixels after an accepted drop, and in
  // screen pixels with a null target otherwise.
  TPoint p = AScreenPos;
  if (FAccepted) {
    auto* t = dynamic_cast<IpvxDragTarget*>(ATarget);
    p = ATarget->ScreenToClient(AScreenPos);
    // A drop that raises (its recalculation failed) still ends the drag:
    // left running, the next drag would carry this item and its fields on.
    try {
      t->DragDrop(FItem, p.X, p.Y);
    } catch (...) {
      Finish(ATarget, p);
      throw;
    }
    target = ATarget;
  }
  Finish(target, p);
}

// Reports the point where the drag began, as no later position is kept.
void TDragManager::Cancel() { Finish(nullptr, FStart); }

void TDragManager::Finish(TObject* ATarget, TPoint P) {
  TpvxCustomDragItem* item = FItem;
  bool started = FStarted;
  // The manager is idle again before EndDrag runs, so a listener may begin the next drag from
  // there. FAccepted is left as it was, and Accepted still gives the last answer.
  FItem = nullptr;
  FStarted = false;
  delete pvxQt(FImageWindow);
  FImageWindow = nullptr;
  if (item == nullptr) return;
  if (item->Control() != nullptr) pvxQt(item->Control()->Widget())->setCursor(ToQCursor(item->Control()->Cursor()));
  // An item prepared with InitDrag but released before the threshold is ended too; otherwise it
  // would stay marked as dragging and InitDrag would ignore its next picture.
  if (started || item->InDrag()) item->EndDrag(ATarget, P.X, P.Y);
}
