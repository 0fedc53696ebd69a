// The control base: synthetic mouse, wheel, key and context-menu input
// reaches the handlers; capture, queued calls, change notification of the
// grid controls, and the synchronous drag manager; the tree view's presses,
// context requests and the drags it starts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWidget>
#include <stdexcept>

#include "foundation/pvxalerts.h"
#include "platform/native/pvnative.h"
#include "platform/pvbitmap.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvwidgets.h"
#include "support_platform.h"

namespace {

// Plays both ends of a drag: as a target it answers over and drop, as a listener it hears the end.
// Handler calls are written to Log as text in call order, so a test compares one list and checks
// order, count and arguments together.
class TLogControl : public TControl, public IpvxDragTarget, public IpvxEndDragListener {
public:
  std::vector<std::string> Log;
  // Returned by DragOver. With false, a drop leaves an "over" entry but no "drop", and the source
  // hears "end nowhere".
  bool AcceptDrop = true;
  bool ThrowOnDrop = false;

  void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    // The mask keeps just the Shift and Ctrl bits, so other state in S can't change the text. A
    // left press with Shift at 10,20 reads "down 0 1 10,20"; a right one with Ctrl reads "down 1 4
    // 10,20".
    Log.push_back("down " + std::to_string(B) + " " + std::to_string(S & (ssShift | ssCtrl)) + " " + std::to_string(X) +
                  "," + std::to_string(Y));
  }
  void MouseMove(TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void DblClick() override { Log.push_back("dblclick"); }
  bool MouseWheel(TShiftState S, int32_t Delta, TPoint P) override {
    Log.push_back("wheel " + std::to_string(Delta) + " " + std::to_string(S & ssCtrl) + " " + std::to_string(P.X) +
                  "," + std::to_string(P.Y));
    return true;
  }
  // Key comes by reference and is left as it was, so a character key goes on to KeyPress: "keydown
  // 65 0" is followed by "char a".
  void KeyDown(uint16_t& Key, TShiftState S) override {
    Log.push_back("keydown " + std::to_string(Key) + " " + std::to_string(S & ssShift));
  }
  void KeyUp(uint16_t& Key, TShiftState) override { Log.push_back("keyup " + std::to_string(Key)); }
  void KeyPress(std::string& Key) override { Log.push_back("char " + Key); }
  void ContextPopup(TPoint P, bool& Handled) override {
    Log.push_back("context " + std::to_string(P.X) + "," + std::to_string(P.Y));
    // Decides whether the control's popup menu may follow: true ends the request here, false lets
    // the menu open.
    Handled = HandleContext;
  }
  // Takes the message without passing it to the base class. The fixed result 7 is what SendMessage
  // must hand back to its caller.
  void WndProc(TMessage& M) override {
    Log.push_back("message " + std::to_string(M.Msg) + " " + std::to_string(M.WParam) + " " + std::to_string(M.LParam));
    M.Result = 7;
  }
  bool HandleContext = true;
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
  // A plain red fill gives the pixel checks a known colour: red where nothing lies on top, cyan
  // where the caret inverts it.
  void Paint(TCanvas* C) override {
    C->Brush().Color = clRed;
    C->FillRect(ClientRect());
  }
  bool DragOver(TpvxCustomDragItem*, int32_t X, int32_t Y) override {
    Log.push_back("over " + std::to_string(X) + "," + std::to_string(Y));
    return AcceptDrop;
  }
  void DragDrop(TpvxCustomDragItem*, int32_t X, int32_t Y) override {
    Log.push_back("drop " + std::to_string(X) + "," + std::to_string(Y));
    // Thrown after the log entry, so the log still shows that the drop was delivered.
    if (ThrowOnDrop) throw std::runtime_error("the drop failed");
  }
  // Logs just whether a target took the drop; the position is ignored, so the expected text needs
  // no coordinates.
  void DoEndDrag(TObject* Target, int32_t, int32_t) override {
    Log.push_back(Target != nullptr ? "end on target" : "end nowhere");
  }
};

class Controls : public PlatformTest {};

// Takes over E, which must come from new: sendEvent delivers at once and leaves ownership with the
// caller, unlike postEvent. When this returns the handlers have run, so the log can be read
// straight away.
void Send(QWidget* W, QEvent* E) {
  QApplication::sendEvent(W, E);
  delete E;
}

TEST_F(Controls, HandlersReceiveSyntheticInput) {
  TLogControl c;
  c.SetBounds(0, 0, 100, 50);
  QWidget* w = pvxQt(c.Widget());
  QPointF p(10, 20);
  Send(w, new QMouseEvent(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::ShiftModifier));
  Send(w, new QMouseEvent(QEvent::MouseMove, QPointF(12, 22), w->mapToGlobal(QPointF(12, 22)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier));
  Send(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(12, 22), w->mapToGlobal(QPointF(12, 22)), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier));
  // One double-click event must give two entries, "down 1 4 10,20" and then "dblclick".
  Send(w, new QMouseEvent(QEvent::MouseButtonDblClick, p, w->mapToGlobal(p), Qt::RightButton, Qt::RightButton,
                          Qt::ControlModifier));
  // Two notches in one event arrive as a single call with -240, not as two calls of -120.
  Send(w, new QWheelEvent(QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false));
  // This event carries no text, so it gives a keydown (40 for the Down key) and no "char" entry.
  // The next one carries "a" and gives both.
  Send(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier));
  Send(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  Send(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
  Send(w, new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(30, 40), w->mapToGlobal(QPoint(30, 40))));
  // A request from the keyboard has no mouse point, so the handler gets -1,-1 in place of the
  // event's 0,0.
  Send(w, new QContextMenuEvent(QContextMenuEvent::Keyboard, QPoint(0, 0), w->mapToGlobal(QPoint(0, 0))));
  // Ten events give twelve entries, since the double click and the press of A each make two. The
  // whole list is compared, so an extra or misplaced call fails as well.
  std::vector<std::string> expected = {
      "down 0 1 10,20", "move 12,22",   "up 0 12,22", "down 1 4 10,20", "dblclick",      "wheel -240 4 5,6",
      "keydown 40 1",   "keydown 65 0", "char a",     "keyup 65",       "context 30,40", "context -1,-1",
  };
  EXPECT_EQ(c.Log, expected);
}

TEST_F(Controls, PaintsThroughTheCanvasAndCapturesTheMouse) {
  TLogControl c;
  c.SetBounds(0, 0, 20, 10);
  TBitmap b;
  // The control has not been shown yet and the bitmap was made without a size; painting gives it
  // the control's width of 20.
  c.PaintTo(&b);
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.Pixel(5, 5), clRed);
  // Shown before taking the mouse, because Qt lets only a visible widget grab it; hidden again at
  // the end.
  c.SetVisible(true);
  c.SetCapture();
  EXPECT_TRUE(c.MouseCapture());
  c.ReleaseCapture();
  EXPECT_FALSE(c.MouseCapture());
  c.SetCursor(crHSplit);
  EXPECT_EQ(c.Cursor(), crHSplit);
  // The program's own drag cursor, from its image.
  EXPECT_TRUE(pvxRegisterCursor(4096, "pvxdrag", 0, 0));
  EXPECT_FALSE(pvxRegisterCursor(4097, "no such image", 0, 0));
  c.SetCursor(4096);
  // A bitmap shape shows that the registered image is in use and not one of the toolkit's stock
  // cursors.
  EXPECT_EQ(pvxQt(c.Widget())->cursor().shape(), Qt::BitmapCursor);
  c.SetHint("Footer button");
  EXPECT_TRUE(pvxQt(c.Widget())->toolTip().isEmpty()) << "hints show only with ShowHint";
  // The hint was set while hints were off; turning them on must bring out the text already stored.
  c.SetShowHint(true);
  EXPECT_EQ(pvxQt(c.Widget())->toolTip(), "Footer button");
  c.SetVisible(false);
}

TEST_F(Controls, QueuedCallsRunLaterAndNotAfterTheControlIsGone) {
  // Declared outside the inner block because the queued lambdas hold it by reference and the last
  // check reads it after the control is gone.
  int ran = 0;
  {
    TLogControl c;
    c.PostCall([&] { ++ran; });
    EXPECT_EQ(ran, 0) << "not inside the current event";
    QApplication::processEvents();
    EXPECT_EQ(ran, 1);
    // Still queued when the block ends and destroys the control. The later processEvents must drop
    // it, so ran stays at 1.
    c.PostCall([&] { ++ran; });
  }
  QApplication::processEvents();
  EXPECT_EQ(ran, 1);
}

TEST_F(Controls, InputStateCanBeScripted) {
  TScriptedInputState s;
  s.Shift = ssCtrl;
  // Keys in this list read as held and others as up: VK_CONTROL gives true, VK_SHIFT false. Shift
  // is set separately, as ShiftState answers from that field.
  s.Down = {VK_CONTROL};
  s.Threshold = 8;
  pvxSetInputState(&s);
  EXPECT_EQ(pvxInput()->ShiftState(), ssCtrl);
  EXPECT_TRUE(pvxInput()->KeyDown(VK_CONTROL));
  EXPECT_FALSE(pvxInput()->KeyDown(VK_SHIFT));
  EXPECT_EQ(pvxInput()->DragThreshold(), 8);
  // The state is used through a pointer to a local, so it has to be detached before the test
  // returns; otherwise later tests would read a dead object.
  pvxSetInputState(nullptr);
  EXPECT_NE(pvxInput(), &s);
}

// Counts the actions that reach it, but just those of type TpvxAction, so another kind of action
// would not raise the number.
class TListener : public TComponent {
public:
  int Actions = 0;
  bool ExecuteAction(TBasicAction* A) override {
    if (dynamic_cast<TpvxAction*>(A) != nullptr) ++Actions;
    return true;
  }
};

// A grid closes its brackets as the non-visual components do.
class TBracketGrid : public TpvxCustomControl {
public:
  // LeaveChangeBracket returns false while an outer bracket is still open, so an inner close stops
  // there. The outermost close raises the change first and then tells that changing has stopped.
  // With two StartChange calls, the first StopChange returns early and the second notifies.
  void StopChange() {
    if (!LeaveChangeBracket()) return;
    DoChange(new TpvxChangeAlert(at_Cube));
    NotifyStopChange();
  }
};

TEST_F(Controls, GridControlsNotifyTheirListeners) {
  TBracketGrid grid;
  auto* l = new TListener();
  grid.ListnersManager()->AddListner(l);
  // Adding the same listener again must not enter it twice, or one change would reach it as two
  // actions.
  grid.ListnersManager()->AddListner(l);
  EXPECT_EQ(grid.ListnersManager()->Count(), 1);
  int changed = 0, started = 0;
  // Adds one just when an alert is passed, so the later check for 1 also proves that the alert was
  // not null.
  grid.OnChanged = [&](TObject*, TpvxChangeAlert* A) { changed += A != nullptr; };
  grid.OnStartChange = [&](TObject*) { ++started; };
  int stopped = 0;
  grid.OnStopChange = [&](TObject*) { ++stopped; };
  grid.StartChange();
  // Nested in the first bracket: it raises the depth but does not fire OnStartChange again.
  grid.StartChange();
  EXPECT_EQ(started, 1);
  grid.StopChange();
  EXPECT_EQ(l->Actions, 0) << "an inner bracket only closes";
  grid.StopChange();
  EXPECT_EQ(l->Actions, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(grid.ChangeCount(), 0);
  delete l;  // a freed listener leaves the list
  EXPECT_EQ(grid.ListnersManager()->Count(), 0);
}

class TDragThing : public TpvxCustomDragItem {
public:
  using TpvxCustomDragItem::TpvxCustomDragItem;
};

TEST_F(Controls, ScriptedDragDeliversOverDropAndEndInOrder) {
  TScriptedInputState input;
  // The first move, by 2 and 1, stays inside this threshold of 4; the jump to the target goes well
  // past it.
  input.Threshold = 4;
  pvxSetInputState(&input);
  TLogControl source, target;
  source.SetBounds(0, 0, 50, 50);
  target.SetBounds(100, 0, 50, 50);
  TDragThing item(&source);
  item.EndDragNotification(&source);
  // Registered twice on purpose: the source must still hear of the end once.
  item.EndDragNotification(&source);
  TBitmap picture(8, 8);
  // The item counts as being in a drag from here on, before the manager knows about it.
  item.InitDrag(&picture, nullptr);
  EXPECT_TRUE(item.InDrag());
  TPoint origin = source.ClientToScreen(TPoint(5, 5));
  // With false the drag waits for the mouse to pass the threshold: it is pending and not yet
  // dragging. With true, as in the tests below, it runs at once.
  DragManager()->BeginDrag(&item, origin, false);
  EXPECT_TRUE(DragManager()->Pending());
  DragManager()->MouseMove(TPoint(origin.X + 2, origin.Y + 1), &target);
  EXPECT_TRUE(target.Log.empty()) << "inside the threshold nothing happens";
  // Built from the target's own 10,12, so the log reads "over 10,12" wherever the window stands on
  // the screen.
  TPoint over = target.ClientToScreen(TPoint(10, 12));
  DragManager()->MouseMove(over, &target);
  EXPECT_TRUE(DragManager()->Dragging());
  EXPECT_TRUE(DragManager()->Accepted());
  DragManager()->Drop(over, &target);
  // The first "over" comes from the move. The second comes from Drop, which asks the target again
  // at the drop point before it delivers.
  std::vector<std::string> expectedTarget = {"over 10,12", "over 10,12", "drop 10,12"};
  EXPECT_EQ(target.Log, expectedTarget);
  std::vector<std::string> expectedSource = {"end on target"};
  EXPECT_EQ(source.Log, expectedSource) << "told once";
  EXPECT_FALSE(item.InDrag());
  EXPECT_FALSE(DragManager()->Dragging());
  // The scripted input is a local of this test and must be detached before it goes away.
  pvxSetInputState(nullptr);
}

TEST_F(Controls, RefusedDropEndsNowhereAndAnEarlyReleaseIsNoDrag) {
  TLogControl source, target;
  target.AcceptDrop = false;
  TDragThing item(&source);
  item.EndDragNotification(&source);
  DragManager()->BeginDrag(&item, TPoint(0, 0), true);
  // No move came before, so the answer that refuses the drop is the one Drop itself asks for.
  DragManager()->Drop(TPoint(50, 50), &target);
  // The target was given no bounds, so the expected text is worked out from its real place on the
  // screen.
  EXPECT_EQ(target.Log, std::vector<std::string>{"over " + std::to_string(target.ScreenToClient({50, 50}).X) + "," +
                                                 std::to_string(target.ScreenToClient({50, 50}).Y)});
  EXPECT_EQ(source.Log, std::vector<std::string>{"end nowhere"});
  source.Log.clear();
  TScriptedInputState input;
  input.Threshold = 10;
  pvxSetInputState(&input);
  // Waits for the threshold of 10. The release at 3,3 stays inside it, so the item is let go
  // without a word to the source or the target.
  DragManager()->BeginDrag(&item, TPoint(0, 0), false);
  DragManager()->Drop(TPoint(3, 3), &target);
  EXPECT_TRUE(source.Log.empty()) << "no drag began, none ends";
  pvxSetInputState(nullptr);
}

// A target whose drop raises (a recalculation that fails): the error goes
// on to the caller, and the drag has ended all the same, so no later
// drag finds the old item still running.
TEST_F(Controls, ADropThatRaisesStillEndsTheDrag) {
  TLogControl source, target;
  target.ThrowOnDrop = true;
  TDragThing item(&source);
  item.EndDragNotification(&source);
  TBitmap picture(8, 8);
  item.InitDrag(&picture, nullptr);
  DragManager()->BeginDrag(&item, TPoint(0, 0), true);
  const TPoint over = target.ClientToScreen(TPoint(10, 12));
  // The manager must clear its state while the exception passes through, which the next three
  // checks read back: no item, no running drag, and the item itself no longer in a drag.
  EXPECT_THROW(DragManager()->Drop(over, &target), std::runtime_error);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  EXPECT_FALSE(DragManager()->Dragging());
  EXPECT_FALSE(item.InDrag());
  // The target had accepted, so the source hears that the drag ended on it although the drop
  // failed.
  EXPECT_EQ(source.Log, std::vector<std::string>{"end on target"});
}

// A handler that raises, called from the toolkit's click of a button: the
// error is reported where the handler returns, not unwound through the
// toolkit's own frames (which skip their clean-up), and the button goes on
// working.
TEST_F(Controls, AnErrorOfAClickHandlerIsReportedAtTheHandler) {
  // Takes the place of real message boxes, which would wait for a user, and keeps what was asked
  // for the checks below.
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  TButton button;
  TCheckBox check;
  int calls = 0;
  auto fail = [&calls](TObject*) {
    // Counted before the throw, so a handler that ran and failed is still seen.
    ++calls;
    throw std::runtime_error("the handler failed");
  };
  button.OnClick = fail;
  check.OnClick = fail;
  for (QWidget* w : {pvxQt(button.Widget()), pvxQt(check.Widget())}) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    ASSERT_NE(b, nullptr);
    EXPECT_NO_THROW(b->click());
    // The second click shows that the first error left the button usable. Two buttons clicked
    // twice make the four calls and four reports expected below.
    EXPECT_NO_THROW(b->click());
  }
  EXPECT_EQ(calls, 4);
  // An ASSERT, so that a wrong count stops the test here; over an empty list the loop below would
  // check nothing.
  ASSERT_EQ(dialogs.Questions().size(), 4u);
  for (const auto& q : dialogs.Questions()) {
    EXPECT_EQ(q.Kind, "MessageDlg");
    EXPECT_EQ(q.Text, "the handler failed");
  }
}

TEST_F(Controls, InitDragKeepsTheFirstPictureUntilTheDragEnds) {
  TLogControl source;
  TDragThing item(&source);
  TBitmap a(4, 4), b(6, 6);
  item.InitDrag(&a, nullptr);
  // Ignored, as the item is already in a drag: the picture stays the one 4 wide.
  item.InitDrag(&b, nullptr);
  EXPECT_EQ(item.DragImage()->Width(), 4);
  // Ending the drag frees the item for a new picture, so the next InitDrag takes the one 6 wide.
  item.EndDrag(nullptr, 0, 0);
  item.InitDrag(&b, nullptr);
  EXPECT_EQ(item.DragImage()->Width(), 6);
}

TEST_F(Controls, WheelMovesOfLessThanANotchAddUp) {
  TLogControl c;
  QWidget* w = pvxQt(c.Widget());
  // Sends one wheel event of the given angle at 1,1. A full notch is 120, and smaller amounts are
  // kept by the control until they add up to one.
  auto wheel = [&](int ADelta) {
    Send(w, new QWheelEvent(QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false));
  };
  wheel(40);
  wheel(40);
  EXPECT_TRUE(c.Log.empty()) << "two thirds of a notch";
  // 40 + 40 + 50 makes 130: one notch of 120 is reported and 10 is kept. The -10 brings the rest
  // to 0, so the -120 after it is exactly one notch back. Had the rest been lost, that last step
  // would end at -130.
  wheel(50);
  wheel(-10);
  wheel(-120);
  std::vector<std::string> expected = {"wheel 120 0 1,1", "wheel -120 0 1,1"};
  EXPECT_EQ(c.Log, expected);
}

TEST_F(Controls, PostedMessagesArriveLaterSentOnesAtOnceAndNoneAfterTheControlIsGone) {
  // On the heap, so that it can be deleted while a message to it is still queued.
  auto* c = new TLogControl();
  c->PostMessage(WM_USER + 1, 2, 3);
  EXPECT_TRUE(c->Log.empty());
  // Runs WndProc before it returns, so this message is logged ahead of the one posted earlier. The
  // 7 is the result set there.
  EXPECT_EQ(c->SendMessage(WM_APP + 1, 4, 5), 7);
  pvxProcessQueuedCalls();
  // WM_APP + 1 is 32769 and WM_USER + 1 is 1025.
  std::vector<std::string> expected = {"message 32769 4 5", "message 1025 2 3"};
  EXPECT_EQ(c->Log, expected);
  c->PostMessage(WM_USER + 1);
  delete c;
  pvxProcessQueuedCalls();  // must not reach the freed control
}

TEST_F(Controls, CaretIsDrawnInvertedWhereItIsPlacedWhileShown) {
  TLogControl c;
  c.SetBounds(0, 0, 100, 40);
  TRecordingCanvas rc(100, 40);
  // Placing a caret must not create one.
  c.SetCaretPos(5, 5);  // no caret yet: nothing
  EXPECT_FALSE(c.HasCaret());
  c.CreateCaret(2, 16);
  c.SetCaretPos(30, 4);
  EXPECT_FALSE(c.CaretVisible()) << "a new caret is hidden";
  c.PaintWindow(&rc);
  EXPECT_EQ(rc.Last("InvertRect"), nullptr);
  c.ShowCaret();
  EXPECT_TRUE(c.CaretVisible());
  // Empties the recording, so the next look for InvertRect sees just the paint that follows.
  rc.Clear();
  c.PaintWindow(&rc);
  ASSERT_NE(rc.Last("InvertRect"), nullptr);
  // The position 30,4 plus the size 2 by 16 gives the right and bottom edges, 32 and 20.
  EXPECT_EQ(rc.Last("InvertRect")->Rect, TRect(30, 4, 32, 20));
  EXPECT_EQ(rc.Calls().back().Op, "InvertRect") << "over what the control painted";
  c.HideCaret();
  rc.Clear();
  c.PaintWindow(&rc);
  EXPECT_EQ(rc.Last("InvertRect"), nullptr);
  c.ShowCaret();
  // Destroyed while still shown: both the caret and its visible state must go.
  c.DestroyCaret();
  EXPECT_FALSE(c.CaretVisible());
  EXPECT_FALSE(c.HasCaret());
  // On a real window: inverted pixels where the caret stands.
  c.CreateCaret(2, 10);
  c.SetCaretPos(10, 10);
  c.ShowCaret();
  TBitmap b;
  c.PaintTo(&b);
  // The caret covers columns 10 and 11 and rows 10 to 19, so 10,12 lies inside it. Column 13 lies
  // outside and keeps the control's red.
  EXPECT_EQ(b.Pixel(10, 12), RGBToColor(0, 255, 255)) << "red inverted";
  EXPECT_EQ(b.Pixel(13, 12), clRed);
}

TEST_F(Controls, UnhandledContextPopupOpensTheControlsMenu) {
  TLogControl c;
  c.HandleContext = false;
  TPopupMenu menu;
  auto* item = new TMenuItem();
  item->SetCaption("Item");
  menu.Items()->Add(item);
  int opened = 0;
  menu.OnPopup = [&](TObject*) { ++opened; };
  TControl* popupFor = nullptr;
  // Stands in for the user at the open menu: it notes which control the menu was opened for and
  // picks the first item, whose OnClick must then run.
  pvxSetMenuChooser([&](TPopupMenu* M) {
    popupFor = M->PopupComponent;
    return M->Items()->Items(0);
  });
  int clicked = 0;
  item->OnClick = [&](TObject*) { ++clicked; };
  QWidget* w = pvxQt(c.Widget());
  Send(w, new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(3, 4), w->mapToGlobal(QPoint(3, 4))));
  EXPECT_EQ(opened, 0) << "no menu set";
  c.PopupMenu = &menu;
  Send(w, new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(3, 4), w->mapToGlobal(QPoint(3, 4))));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(popupFor, &c);
  // The menu gets the point in screen coordinates, while the handler of the control gets it in the
  // control's own.
  EXPECT_EQ(menu.PopupPoint, TPoint(w->mapToGlobal(QPoint(3, 4)).x(), w->mapToGlobal(QPoint(3, 4)).y()));
  c.HandleContext = true;
  Send(w, new QContextMenuEvent(QContextMenuEvent::Keyboard, QPoint(0, 0), w->mapToGlobal(QPoint(0, 0))));
  EXPECT_EQ(opened, 1) << "a handled event opens no menu";
  // The chooser holds locals of this test by reference, so it must be removed before they go.
  pvxSetMenuChooser(nullptr);
}

TEST_F(Controls, MouseOfTheSourceFeedsARunningDragAndEscapeCancelsIt) {
  TScriptedInputState input;
  input.Threshold = 3;
  pvxSetInputState(&input);
  TLogControl source, target;
  source.SetBounds(0, 0, 40, 40);
  target.SetBounds(0, 0, 60, 60);
  // Puts the target away from the source, so a point over one is not over the other.
  pvxQt(target.Widget())->move(300, 300);
  source.SetVisible(true);
  target.SetVisible(true);
  QWidget* w = pvxQt(source.Widget());
  TDragThing item(&source);
  item.EndDragNotification(&source);
  TBitmap picture(10, 10);
  item.InitDrag(&picture, nullptr);
  item.ShowDragImage = true;
  // Sends the move to AOn although the global point may lie outside it, as happens while a pressed
  // widget holds the mouse. The local point is worked out from the global one so that the two
  // agree.
  auto move = [&](QWidget* AOn, QPoint AGlobal) {
    QPointF local = AOn->mapFromGlobal(QPointF(AGlobal));
    Send(AOn,
         new QMouseEvent(QEvent::MouseMove, local, QPointF(AGlobal), Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
  };
  QPoint start = w->mapToGlobal(QPoint(5, 5));
  DragManager()->BeginDrag(&item, TPoint(start.x(), start.y()), true);
  ASSERT_NE(DragManager()->ImageWindow(), nullptr) << "the picture follows the mouse";
  QPoint over = pvxQt(target.Widget())->mapToGlobal(QPoint(20, 30));
  // Delivered to the source's widget, yet the target must log it: the drag looks up what lies
  // under the screen point, not who got the event.
  move(w, over);
  EXPECT_TRUE(source.Log.empty()) << "moves go to the drag, not to the source";
  ASSERT_EQ(target.Log, std::vector<std::string>{"over 20,30"});
  EXPECT_TRUE(DragManager()->Accepted());
  // Made on the stack and sent directly, because Send would delete it.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &esc);
  EXPECT_FALSE(DragManager()->Dragging());
  EXPECT_EQ(DragManager()->ImageWindow(), nullptr);
  EXPECT_EQ(source.Log, std::vector<std::string>{"end nowhere"});
  // Released over the target: dropped there.
  source.Log.clear();
  target.Log.clear();
  // The same item starts a second drag. The source was registered once, before the first, and is
  // still told when this one ends.
  DragManager()->BeginDrag(&item, TPoint(start.x(), start.y()), true);
  QPointF local = w->mapFromGlobal(QPointF(over));
  // A release with no move before it: Drop asks the target once, which gives the single "over"
  // ahead of the "drop".
  Send(w,
       new QMouseEvent(QEvent::MouseButtonRelease, local, QPointF(over), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  std::vector<std::string> expected = {"over 20,30", "drop 20,30"};
  EXPECT_EQ(target.Log, expected);
  EXPECT_EQ(source.Log, std::vector<std::string>{"end on target"});
  pvxSetInputState(nullptr);
}

// A tree of a root and one child, shown, with the child's centre.
struct TShownTree {
  TForm Form;
  // These initialisers run in the order of declaration and lean on it: the tree needs the form,
  // and the nodes need the tree. Moving a line would use a member before it is set.
  TTreeView* Tree = new TTreeView(&Form);
  TTreeNode* Root = Tree->AddNode(nullptr, "root");
  TTreeNode* Child = Tree->AddNode(Root, "child");
  QWidget* Viewport;
  QPoint ChildAt;
  TShownTree() {
    Form.SetClientSize(200, 200);
    Tree->SetParent(&Form);
    Tree->SetBounds(0, 0, 200, 200);
    // A child under a closed root has no visible rectangle, so the tree is expanded, and then
    // shown, before the centre is measured.
    Tree->FullExpand();
    Form.Show();
    auto* w = pvxQt<QTreeWidget>(Tree->Widget());
    // Qt's item views take their mouse and context events on the viewport, and visualItemRect
    // answers in its coordinates, so events go there and not to the tree widget.
    Viewport = w->viewport();
    ChildAt = w->visualItemRect(pvxQt(Child)).center();
  }
  void Press(Qt::MouseButton AButton, QPoint AAt, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    Send(Viewport, new QMouseEvent(QEvent::MouseButtonPress, QPointF(AAt), QPointF(Viewport->mapToGlobal(AAt)), AButton,
                                   AButton, AMods));
  }
  void Context(QContextMenuEvent::Reason AReason, QPoint AAt) {
    Send(Viewport, new QContextMenuEvent(AReason, AAt, Viewport->mapToGlobal(AAt)));
  }
};

TEST_F(Controls, TreeTellsPressesAfterSelectingAndFindsNodesByPoint) {
  TShownTree t;
  EXPECT_EQ(t.Tree->NodeAt(t.ChildAt.x(), t.ChildAt.y()), t.Child);
  // The two rows end well above 190, so this point is in the empty part of the tree.
  EXPECT_EQ(t.Tree->NodeAt(t.ChildAt.x(), 190), nullptr);
  std::vector<std::string> log;
  t.Tree->OnMouseDown = [&](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
    EXPECT_EQ(S, t.Tree);
    // Reads the selection inside the handler: "child" in the entry proves that the press had
    // selected the node before the handler ran.
    log.push_back(std::to_string(B) + " " + std::to_string(Sh & ssShift) + " " + std::to_string(X) + "," +
                  std::to_string(Y) + " " + TTreeView::NodeText(t.Tree->Selected()));
  };
  t.Press(Qt::LeftButton, t.ChildAt, Qt::ShiftModifier);
  // A press on empty ground is still reported, and the selection stays on the child.
  t.Press(Qt::MiddleButton, QPoint(5, 190));
  const std::string at = std::to_string(t.ChildAt.x()) + "," + std::to_string(t.ChildAt.y());
  const std::vector<std::string> expected = {"0 " + std::to_string(ssShift) + " " + at + " child", "2 0 5,190 child"};
  EXPECT_EQ(log, expected);
}

TEST_F(Controls, TreeContextRequestAsksItsHandlerThenOpensItsMenu) {
  TShownTree t;
  TPopupMenu menu;
  int opened = 0;
  TPoint openedAt;
  // Counts the openings and chooses nothing. The return type is spelled out because the bare
  // nullptr would give the lambda the wrong one.
  pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
    ++opened;
    openedAt = M->PopupPoint;
    return nullptr;
  });
  t.Context(QContextMenuEvent::Mouse, t.ChildAt);
  EXPECT_EQ(opened, 0) << "no menu set";
  t.Tree->PopupMenu = &menu;
  t.Context(QContextMenuEvent::Mouse, t.ChildAt);
  EXPECT_EQ(opened, 1);
  const QPoint g = t.Viewport->mapToGlobal(t.ChildAt);
  EXPECT_EQ(openedAt, TPoint(g.x(), g.y()));
  std::vector<TPoint> asked;
  // Captured by reference, so changing it later switches the handler already set from handling the
  // request to declining it.
  bool handle = true;
  t.Tree->OnContextPopup = [&](TObject*, TPoint P, bool& Handled) {
    asked.push_back(P);
    Handled = handle;
  };
  t.Context(QContextMenuEvent::Mouse, t.ChildAt);
  t.Context(QContextMenuEvent::Keyboard, QPoint(0, 0));
  EXPECT_EQ(opened, 1) << "handled requests open no menu";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], TPoint(t.ChildAt.x(), t.ChildAt.y()));
  EXPECT_EQ(asked[1], TPoint(-1, -1));
  handle = false;
  t.Context(QContextMenuEvent::Mouse, t.ChildAt);
  EXPECT_EQ(opened, 2);
  pvxSetMenuChooser(nullptr);
}

TEST_F(Controls, TreeFeedsTheDragItStartsFromThePress) {
  TScriptedInputState input;
  input.Threshold = 3;
  pvxSetInputState(&input);
  TShownTree t;
  TLogControl target;
  target.SetBounds(0, 0, 60, 60);
  pvxQt(target.Widget())->move(400, 400);
  target.SetVisible(true);
  TDragThing item(nullptr);
  // The drag starts inside the press handler, for the left button alone, and waits for the
  // threshold, so a plain click stays a click.
  t.Tree->OnMouseDown = [&](TObject*, TMouseButton B, TShiftState, int32_t, int32_t) {
    if (B == mbLeft) t.Tree->BeginDrag(&item, false);
  };
  // Sends each event to the tree's viewport, even with the mouse over the target. A move names no
  // button of its own and carries the held ones in AButtons; a release names the left button.
  auto send = [&](QEvent::Type AType, QPoint AGlobal, Qt::MouseButtons AButtons) {
    Send(t.Viewport,
         new QMouseEvent(AType, t.Viewport->mapFromGlobal(QPointF(AGlobal)), QPointF(AGlobal),
                         AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, AButtons, Qt::NoModifier));
  };
  const QPoint start = t.Viewport->mapToGlobal(t.ChildAt), over = pvxQt(target.Widget())->mapToGlobal(QPoint(20, 30));
  // Released before the threshold: no drag.
  t.Press(Qt::LeftButton, t.ChildAt);
  EXPECT_TRUE(DragManager()->Pending());
  // Two pixels are less than the threshold of 3, so the drag stays pending and the release ends it
  // with nothing sent to the target.
  send(QEvent::MouseMove, start + QPoint(2, 0), Qt::LeftButton);
  EXPECT_TRUE(DragManager()->Pending());
  send(QEvent::MouseButtonRelease, start + QPoint(2, 0), Qt::NoButton);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  EXPECT_TRUE(target.Log.empty());
  // Past the threshold and released over the target: dropped there.
  t.Press(Qt::LeftButton, t.ChildAt);
  send(QEvent::MouseMove, over, Qt::LeftButton);
  EXPECT_TRUE(DragManager()->Dragging());
  send(QEvent::MouseButtonRelease, over, Qt::NoButton);
  // One "over" from the move, a second from the drop's own question, then the drop.
  const std::vector<std::string> dropped = {"over 20,30", "over 20,30", "drop 20,30"};
  EXPECT_EQ(target.Log, dropped);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  // Escape cancels a running drag.
  target.Log.clear();
  t.Press(Qt::LeftButton, t.ChildAt);
  send(QEvent::MouseMove, over, Qt::LeftButton);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the tree widget rather than its viewport, unlike the mouse events.
  QApplication::sendEvent(pvxQt(t.Tree->Widget()), &esc);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  EXPECT_EQ(target.Log, std::vector<std::string>{"over 20,30"});
  // A drag ended elsewhere is not fed any more: the tree moves as usual.
  t.Press(Qt::LeftButton, t.ChildAt);
  // Ends the drag behind the tree's back while the button is still down. The move and release that
  // follow must not reach the target, so its log keeps just the "over" of the cancelled drag
  // before.
  DragManager()->Cancel();
  send(QEvent::MouseMove, over, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, over, Qt::NoButton);
  EXPECT_EQ(target.Log, std::vector<std::string>{"over 20,30"});
  pvxSetInputState(nullptr);
}

}  // namespace
