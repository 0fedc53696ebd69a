// The control base of the grids and popups: a widget that paints on a
// canvas and hands mouse, wheel, key and context-menu input to virtual
// handlers; mouse capture, cursors, queued calls (in place of posted
// messages), the change notification of the component set's controls, an
// injectable input state for tests, and a synchronous drag manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxcomponents.h"
#include "platform/pvcanvas.h"

// A window of the platform (a control's, a form's, a page or a pane) as the
// layers above see it: an opaque handle, defined nowhere outside platform/
// (platform/native/pvnative.h turns it into the toolkit's window).
class TNativeWidget;
// Any other object of the platform (an action, an event filter).
class TNativeObject;
class TControlWidget;
class TBitmap;
class TPopupMenu;
class TpvxCustomDragItem;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
// Shift state as a set.
constexpr uint32_t ssShift = 0x1;
constexpr uint32_t ssAlt = 0x2;
constexpr uint32_t ssCtrl = 0x4;
constexpr uint32_t ssLeft = 0x8;
constexpr uint32_t ssRight = 0x10;
constexpr uint32_t ssMiddle = 0x20;
constexpr uint32_t ssDouble = 0x40;
using TShiftState = uint32_t;

// Virtual key codes the handlers see.
constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
                   VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37,
                   VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46, VK_APPS = 93, VK_F1 = 112,
                   VK_F10 = 121;

// Cursors by the desktop's numbers; numbers of the program's own cursors
// (the drag cursor is 4096) are registered with pvxRegisterCursor.
constexpr int32_t crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                  crHSplit = -14, crVSplit = -15, crNo = -18, crHandPoint = -21, crSizeAll = -22;
// Makes a cursor from one of the program's images (hot spot at X, Y).
bool pvxRegisterCursor(int32_t ACursor, const std::string& AResName, int32_t AHotX, int32_t AHotY);

// What the controls ask about the keyboard and mouse outside an event.
// Tests install their own.
class IpvxInputState {
public:
  virtual ~IpvxInputState() = default;
  virtual TShiftState ShiftState() = 0;
  // True while the key is held down.
  virtual bool KeyDown(uint16_t AKey) = 0;
  virtual TPoint CursorPos() = 0;  // screen pixels
  virtual int32_t DragThreshold() = 0;
  virtual int32_t WheelScrollLines() = 0;
};
IpvxInputState* pvxInput();
// True while the left mouse button is held down.
inline bool pvxLeftButtonDown() { return (pvxInput()->ShiftState() & ssLeft) != 0; }
// nil restores the desktop's state; the caller keeps ownership.
void pvxSetInputState(IpvxInputState* AState);

class TScriptedInputState : public IpvxInputState {
public:
  TShiftState Shift = 0;
  std::vector<uint16_t> Down;
  TPoint Cursor;
  int32_t Threshold = 5;
  int32_t Lines = 3;
  TShiftState ShiftState() override { return Shift; }
  bool KeyDown(uint16_t AKey) override;
  TPoint CursorPos() override { return Cursor; }
  int32_t DragThreshold() override { return Threshold; }
  int32_t WheelScrollLines() override { return Lines; }
};

// ------------------------------------------------------ posted messages

// A private message to a control or form, delivered to its WndProc after
// the current event (posted) or at once (sent). Numbers from WM_USER on
// are the component set's own: a popup shows itself with WM_USER + 1, a
// dialog defers a deletion with WM_APP + 1.
struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr uint32_t WM_USER = 0x400;
constexpr uint32_t WM_APP = 0x8000;

// Runs AProc after the current event has been handled (the queue of the
// GUI thread), unless *AAlive has turned false by then.
void pvxQueueCall(const std::shared_ptr<bool>& AAlive, std::function<void()> AProc);
// Runs what is queued so far (tests, and code that must see a posted
// message handled before it goes on).
void pvxProcessQueuedCalls();

// The handlers of a window whose input the component set takes itself:
// controls, and forms that draw themselves. Coordinates are client pixels.
class IpvxInputHandler {
public:
  virtual ~IpvxInputHandler() = default;
  virtual void Paint(TCanvas*) {}
  virtual void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
  virtual void MouseMove(TShiftState, int32_t, int32_t) {}
  virtual void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}
  virtual void DblClick() {}
  // WheelDelta in 120ths of a notch; True when handled.
  virtual bool MouseWheel(TShiftState, int32_t, TPoint) { return false; }
  virtual void KeyDown(uint16_t&, TShiftState) {}
  virtual void KeyUp(uint16_t&, TShiftState) {}
  // One typed character, UTF-8.
  virtual void KeyPress(std::string&) {}
  // MousePos (-1, -1) when opened from the keyboard; set Handled to stop
  // the default.
  virtual void ContextPopup(TPoint, bool&) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void Resize() {}
  virtual void DoEnter() {}
  virtual void DoExit() {}
};

// A mouse event as the platform delivers it: AKind 0 down, 1 move, 2 up,
// 3 double click (a down with ssDouble, then DblClick).
void pvxSendMouse(IpvxInputHandler* AHandler, int AKind, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

class TControl;
using TControlPaint = std::function<void(TControl* Sender, TCanvas* ACanvas)>;

// A window the component set draws itself. Descendants override the
// handlers; the widget underneath is the platform's.
class TControl : public TComponent, public IpvxInputHandler {
public:
  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;

  TNativeWidget* Widget() const;
  // Puts the control on a container, where it shows (also on one already
  // on screen) unless SetVisible(false) hid it.
  void SetParent(TControl* AParent);
  void SetParentWidget(TNativeWidget* AParent);

  TRect BoundsRect() const;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  int32_t Width() const { return BoundsRect().Width(); }
  int32_t Height() const { return BoundsRect().Height(); }
  TRect ClientRect() const { return TRect(0, 0, Width(), Height()); }
  bool Visible() const;
  void SetVisible(bool Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  void SetFocus();
  bool Focused() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  void Invalidate();
  void InvalidateRect(const TRect& R);
  // Paints what is invalid now.
  void Update();
  // Paints the whole control into a bitmap (pictures, tests).
  void PaintTo(TBitmap* ABitmap);

  // The hint shows as a tooltip while ShowHint is on.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);

  int32_t Cursor() const { return FCursor; }
  void SetCursor(int32_t Value);
  // The mouse goes to this control until released, wherever it is.
  void SetCapture();
  void ReleaseCapture();
  bool MouseCapture() const;
  TFont& Font() { return FFont; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);

  // Runs AProc after the current event has been handled (the queue of
  // the GUI thread); nothing runs when the control is freed before.
  void PostCall(std::function<void()> AProc);
  // Queues a message for WndProc; dropped when the control is freed first.
  void PostMessage(uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);
  // Hands a message to WndProc now and returns its result.
  intptr_t SendMessage(uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);
  virtual void WndProc(TMessage& Message);

  // The menu a right click (or the menu key) opens when ContextPopup
  // leaves the event unhandled; not owned.
  TPopupMenu* PopupMenu = nullptr;

  // The text caret (the code editor's): a bar of the given size, drawn
  // inverted over the painted control and blinking while shown. One per
  // control; Show and Hide do not nest.
  void CreateCaret(int32_t AWidth, int32_t AHeight);
  void DestroyCaret();
  void SetCaretPos(int32_t X, int32_t Y);
  void ShowCaret();
  void HideCaret();
  bool HasCaret() const { return FCaret.Created; }
  bool CaretVisible() const { return FCaret.Created && FCaret.Shown; }
  TPoint CaretPos() const { return FCaret.Pos; }
  TSize CaretSize() const { return FCaret.Size; }
  // Paint followed by the caret in its current blink phase: what the
  // window shows (tests pass a recording canvas).
  void PaintWindow(TCanvas* ACanvas);

  // Paint event, for controls that are not subclassed.
  TControlPaint OnPaint;

  // Fills the control with its colour, or runs OnPaint; the other
  // handlers (IpvxInputHandler) do nothing here.
  void Paint(TCanvas* ACanvas) override;

  // Synthetic input, as the platform would deliver it (tests, drag).
  void SendMouse(int AKind, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

private:
  friend class TControlWidget;
  struct TCaret {
    bool Created = false;
    bool Shown = false;
    bool BlinkOn = true;
    TPoint Pos;
    TSize Size;
  };
  void CaretChanged(const TCaret& AOld);

  std::unique_ptr<TControlWidget> FWidget;
  std::shared_ptr<bool> FAlive;
  TCaret FCaret;
  std::string FHint;
  bool FShowHint = false;
  int32_t FCursor = crDefault;
  TFont FFont;
  TColor FColor = clWindow;
};

// The base of the grid controls: a control that is a source of change
// alerts, with the same listener manager and change bracket as the
// non-visual components.
class TpvxCustomControl : public TControl, public IpvxListnerHost {
public:
  explicit TpvxCustomControl(TComponent* AOwner = nullptr);
  ~TpvxCustomControl() override;

  TpvxListnersManager* ListnersManager() const { return FListnersManager.get(); }
  virtual void DoChange(TpvxChangeAlert* AChangeAlert);
  virtual void StartChange();
  virtual void SetDefaults() {}

  TComponent* ListnerHostComponent() override { return this; }
  bool AllowAddListner(TComponent* AComponent) override { return AComponent != nullptr; }
  void ListnerAdded(TComponent*) override {}
  void ListnerRemoved(TComponent*) override {}

  int32_t ChangeCount() const { return FChangeCount; }
  TpvxChanged OnChanged;
  TNotifyEvent OnStartChange;
  TNotifyEvent OnStopChange;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // For a descendant's StopChange, as with the non-visual components:
  // True when the outermost bracket closed.
  bool LeaveChangeBracket();
  // Fires OnStopChange when assigned.
  void NotifyStopChange();
  int32_t FChangeCount = 0;
  int32_t FChangeSemaphore = 0;

private:
  std::unique_ptr<TpvxListnersManager> FListnersManager;
};

// ------------------------------------------------------------------ drag

// A control that takes part in drags: asked while something is dragged
// over it, and told of the drop and of the end.
class IpvxDragTarget {
public:
  virtual ~IpvxDragTarget() = default;
  virtual bool DragOver(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) = 0;
  virtual void DragDrop(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) = 0;
};

// What is dragged: the dragged object, a drag picture and the controls to
// tell when the drag ends.
class TpvxCustomDragItem : public TObject {
public:
  explicit TpvxCustomDragItem(TControl* AControl);
  ~TpvxCustomDragItem() override;

  TControl* Control() const { return FControl; }
  bool InDrag() const { return FInDrag; }
  // Takes the drag picture (and its mask, white = clear) unless a drag is
  // already running; marks the item as dragging.
  void InitDrag(TBitmap* AItemBitmap, TBitmap* AMaskBitmap);
  TBitmap* DragImage() const { return FDragImage.get(); }
  void EndDragNotification(TControl* AControl);
  // Ends the drag: every notified control's DoEndDrag, first added first.
  virtual void EndDrag(TObject* Target, int32_t X, int32_t Y);
  virtual TObject* GetItem() { return nullptr; }
  bool ShowDragImage = false;

private:
  TControl* FControl;
  bool FInDrag = false;
  std::unique_ptr<TBitmap> FDragImage;
  std::vector<TControl*> FEndDragNotifiers;
};

// Controls that want the end of a drag implement this.
class IpvxEndDragListener {
public:
  virtual ~IpvxEndDragListener() = default;
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y) = 0;
};

// The one drag of the process, run synchronously: moves, drops and
// cancels are fed to it (by the platform's mouse events, or by tests).
class TDragManager {
public:
  // Starts a drag of AItem from its control at the screen point; with
  // Immediately False the drag begins only once the mouse has moved more
  // than the drag threshold. While a drag runs, the mouse events of the
  // control it started from feed it (moves over the control under the
  // mouse, the release drops, Escape cancels).
  void BeginDrag(TpvxCustomDragItem* AItem, TPoint AScreenPos, bool Immediately);
  bool Dragging() const { return FItem != nullptr && FStarted; }
  bool Pending() const { return FItem != nullptr && !FStarted; }
  // The mouse at a screen point over ATarget (nil: over nothing).
  void MouseMove(TPoint AScreenPos, TControl* ATarget);
  // Drops on the target under the point when it accepts; ends the drag.
  void Drop(TPoint AScreenPos, TControl* ATarget);
  void Cancel();
  // Whether the last target accepted.
  bool Accepted() const { return FAccepted; }
  TpvxCustomDragItem* Item() const { return FItem; }

  // The window that shows the drag picture near the mouse (nil while no
  // picture is shown).
  TNativeWidget* ImageWindow() const { return FImageWindow; }

private:
  void Finish(TObject* ATarget, TPoint P);
  void MoveImage(TPoint AScreenPos);
  TpvxCustomDragItem* FItem = nullptr;
  // Made when a drag with a picture starts and deleted when it ends.
  TNativeWidget* FImageWindow = nullptr;
  TPoint FStart;
  bool FStarted = false;
  bool FAccepted = false;
};

TDragManager* DragManager();
