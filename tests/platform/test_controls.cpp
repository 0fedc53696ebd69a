// The control base: synthetic mouse, wheel, key and context-menu input
// reaches the handlers; capture, queued calls, change notification of the
// grid controls, and the synchronous drag manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "foundation/pvxalerts.h"
#include "platform/pvbitmap.h"
#include "platform/pvcontrols.h"
#include "platform/pvrecordingcanvas.h"
#include "support_platform.h"

namespace {

class TLogControl : public TControl, public IpvxDragTarget, public IpvxEndDragListener {
public:
  std::vector<std::string> Log;
  bool AcceptDrop = true;

  void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(B) + " " + std::to_string(S & (ssShift | ssCtrl)) + " " +
                  std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseMove(TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void DblClick() override { Log.push_back("dblclick"); }
  bool MouseWheel(TShiftState S, int32_t Delta, TPoint P) override {
    Log.push_back("wheel " + std::to_string(Delta) + " " + std::to_string(S & ssCtrl) + " " +
                  std::to_string(P.X) + "," + std::to_string(P.Y));
    return true;
  }
  void KeyDown(uint16_t& Key, TShiftState S) override {
    Log.push_back("keydown " + std::to_string(Key) + " " + std::to_string(S & ssShift));
  }
  void KeyUp(uint16_t& Key, TShiftState) override { Log.push_back("keyup " + std::to_string(Key)); }
  void KeyPress(std::string& Key) override { Log.push_back("char " + Key); }
  void ContextPopup(TPoint P, bool& Handled) override {
    Log.push_back("context " + std::to_string(P.X) + "," + std::to_string(P.Y));
    Handled = true;
  }
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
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
  }
  void DoEndDrag(TObject* Target, int32_t, int32_t) override {
    Log.push_back(Target != nullptr ? "end on target" : "end nowhere");
  }
};

class Controls : public PlatformTest {};

void Send(QWidget* W, QEvent* E) {
  QApplication::sendEvent(W, E);
  delete E;
}

TEST_F(Controls, HandlersReceiveSyntheticInput) {
  TLogControl c;
  c.SetBounds(0, 0, 100, 50);
  QWidget* w = c.Widget();
  QPointF p(10, 20);
  Send(w, new QMouseEvent(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::ShiftModifier));
  Send(w, new QMouseEvent(QEvent::MouseMove, QPointF(12, 22), w->mapToGlobal(QPointF(12, 22)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier));
  Send(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(12, 22), w->mapToGlobal(QPointF(12, 22)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  Send(w, new QMouseEvent(QEvent::MouseButtonDblClick, p, w->mapToGlobal(p), Qt::RightButton, Qt::RightButton,
                          Qt::ControlModifier));
  Send(w, new QWheelEvent(QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false));
  Send(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier));
  Send(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  Send(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
  Send(w, new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(30, 40), w->mapToGlobal(QPoint(30, 40))));
  Send(w, new QContextMenuEvent(QContextMenuEvent::Keyboard, QPoint(0, 0), w->mapToGlobal(QPoint(0, 0))));
  std::vector<std::string> expected = {
      "down 0 1 10,20", "move 12,22",     "up 0 12,22",      "down 1 4 10,20", "dblclick",
      "wheel -240 4 5,6", "keydown 40 1", "keydown 65 0",    "char a",         "keyup 65",
      "context 30,40",  "context -1,-1",
  };
  EXPECT_EQ(c.Log, expected);
}

TEST_F(Controls, PaintsThroughTheCanvasAndCapturesTheMouse) {
  TLogControl c;
  c.SetBounds(0, 0, 20, 10);
  TBitmap b;
  c.PaintTo(&b);
  EXPECT_EQ(b.Width(), 20);
  EXPECT_EQ(b.Pixel(5, 5), clRed);
  c.SetVisible(true);
  c.SetCapture();
  EXPECT_TRUE(c.MouseCapture());
  c.ReleaseCapture();
  EXPECT_FALSE(c.MouseCapture());
  c.SetCursor(crHSplit);
  EXPECT_EQ(c.Cursor(), crHSplit);
  c.SetVisible(false);
}

TEST_F(Controls, QueuedCallsRunLaterAndNotAfterTheControlIsGone) {
  int ran = 0;
  {
    TLogControl c;
    c.PostCall([&] { ++ran; });
    EXPECT_EQ(ran, 0) << "not inside the current event";
    QApplication::processEvents();
    EXPECT_EQ(ran, 1);
    c.PostCall([&] { ++ran; });
  }
  QApplication::processEvents();
  EXPECT_EQ(ran, 1);
}

TEST_F(Controls, InputStateCanBeScripted) {
  TScriptedInputState s;
  s.Shift = ssCtrl;
  s.Down = {VK_CONTROL};
  s.Threshold = 8;
  pvxSetInputState(&s);
  EXPECT_EQ(pvxInput()->ShiftState(), ssCtrl);
  EXPECT_TRUE(pvxInput()->KeyDown(VK_CONTROL));
  EXPECT_FALSE(pvxInput()->KeyDown(VK_SHIFT));
  EXPECT_EQ(pvxInput()->DragThreshold(), 8);
  pvxSetInputState(nullptr);
  EXPECT_NE(pvxInput(), &s);
}

class TListener : public TComponent {
public:
  int Actions = 0;
  bool ExecuteAction(TBasicAction* A) override {
    if (dynamic_cast<TpvxAction*>(A) != nullptr) ++Actions;
    return true;
  }
};

TEST_F(Controls, GridControlsNotifyTheirListeners) {
  TpvxCustomControl grid;
  auto* l = new TListener();
  grid.ListnersManager()->AddListner(l);
  grid.ListnersManager()->AddListner(l);
  EXPECT_EQ(grid.ListnersManager()->Count(), 1);
  int changed = 0, started = 0;
  grid.OnChanged = [&](TObject*, TpvxChangeAlert* A) { changed += A != nullptr; };
  grid.OnStartChange = [&](TObject*) { ++started; };
  grid.StartChange();
  grid.StartChange();
  EXPECT_EQ(started, 1);
  grid.DoChange(new TpvxChangeAlert(at_Cube));
  EXPECT_EQ(l->Actions, 1);
  EXPECT_EQ(changed, 1);
  delete l;  // a freed listener leaves the list
  EXPECT_EQ(grid.ListnersManager()->Count(), 0);
}

class TDragThing : public TpvxCustomDragItem {
public:
  using TpvxCustomDragItem::TpvxCustomDragItem;
};

TEST_F(Controls, ScriptedDragDeliversOverDropAndEndInOrder) {
  TScriptedInputState input;
  input.Threshold = 4;
  pvxSetInputState(&input);
  TLogControl source, target;
  source.SetBounds(0, 0, 50, 50);
  target.SetBounds(100, 0, 50, 50);
  TDragThing item(&source);
  item.EndDragNotification(&source);
  item.EndDragNotification(&source);
  TBitmap picture(8, 8);
  item.InitDrag(&picture, nullptr);
  EXPECT_TRUE(item.InDrag());
  TPoint origin = source.ClientToScreen(TPoint(5, 5));
  DragManager()->BeginDrag(&item, origin, false);
  EXPECT_TRUE(DragManager()->Pending());
  DragManager()->MouseMove(TPoint(origin.X + 2, origin.Y + 1), &target);
  EXPECT_TRUE(target.Log.empty()) << "inside the threshold nothing happens";
  TPoint over = target.ClientToScreen(TPoint(10, 12));
  DragManager()->MouseMove(over, &target);
  EXPECT_TRUE(DragManager()->Dragging());
  EXPECT_TRUE(DragManager()->Accepted());
  DragManager()->Drop(over, &target);
  std::vector<std::string> expectedTarget = {"over 10,12", "over 10,12", "drop 10,12"};
  EXPECT_EQ(target.Log, expectedTarget);
  std::vector<std::string> expectedSource = {"end on target"};
  EXPECT_EQ(source.Log, expectedSource) << "told once";
  EXPECT_FALSE(item.InDrag());
  EXPECT_FALSE(DragManager()->Dragging());
  pvxSetInputState(nullptr);
}

TEST_F(Controls, RefusedDropEndsNowhereAndAnEarlyReleaseIsNoDrag) {
  TLogControl source, target;
  target.AcceptDrop = false;
  TDragThing item(&source);
  item.EndDragNotification(&source);
  DragManager()->BeginDrag(&item, TPoint(0, 0), true);
  DragManager()->Drop(TPoint(50, 50), &target);
  EXPECT_EQ(target.Log, std::vector<std::string>{"over " + std::to_string(target.ScreenToClient({50, 50}).X) +
                                                 "," + std::to_string(target.ScreenToClient({50, 50}).Y)});
  EXPECT_EQ(source.Log, std::vector<std::string>{"end nowhere"});
  source.Log.clear();
  TScriptedInputState input;
  input.Threshold = 10;
  pvxSetInputState(&input);
  DragManager()->BeginDrag(&item, TPoint(0, 0), false);
  DragManager()->Drop(TPoint(3, 3), &target);
  EXPECT_TRUE(source.Log.empty()) << "no drag began, none ends";
  pvxSetInputState(nullptr);
}

TEST_F(Controls, InitDragKeepsTheFirstPictureUntilTheDragEnds) {
  TLogControl source;
  TDragThing item(&source);
  TBitmap a(4, 4), b(6, 6);
  item.InitDrag(&a, nullptr);
  item.InitDrag(&b, nullptr);
  EXPECT_EQ(item.DragImage()->Width(), 4);
  item.EndDrag(nullptr, 0, 0);
  item.InitDrag(&b, nullptr);
  EXPECT_EQ(item.DragImage()->Width(), 6);
}

}  // namespace
