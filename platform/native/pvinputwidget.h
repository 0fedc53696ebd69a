// Inside the platform layer only: the widget behind a window that hands
// its paint, mouse, wheel, key and context-menu events to an input
// handler (a control, or a form that draws itself). Controls and forms
// stand on different platform widgets, so it is a template over the base.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/pvcontrols.h"

namespace pvxinput {

TShiftState FromModifiers(Qt::KeyboardModifiers M);
TShiftState FromButtons(Qt::MouseButtons B);
uint16_t ToVirtualKey(int K);
// The control whose window lies under a screen point (nil: none of ours).
TControl* ControlAt(TPoint P);
// A point of the window in screen pixels, and back.
inline TPoint ToScreen(const QWidget* W, TPoint P) {
  QPoint q = W->mapToGlobal(QPoint(P.X, P.Y));
  return {q.x(), q.y()};
}
inline TPoint FromScreen(const QWidget* W, TPoint P) {
  QPoint q = W->mapFromGlobal(QPoint(P.X, P.Y));
  return {q.x(), q.y()};
}

}  // namespace pvxinput

template <class TBase>
class TInputWidget : public TBase {
public:
  explicit TInputWidget(IpvxInputHandler* AHandler) : FHandler(AHandler) { this->setMouseTracking(true); }
  // Cleared when the handler goes: no event reaches it after that.
  IpvxInputHandler* FHandler;

protected:
  // Forms let the platform see the events as well (a drop-down closes on a
  // click outside it, a dialog on Escape); controls keep them.
  virtual bool PassEventsOn() const { return false; }
  // A right click that ContextPopup left alone; True when it opened a menu.
  virtual bool DefaultContextMenu(QContextMenuEvent*) { return false; }

  void mousePressEvent(QMouseEvent* E) override {
    Mouse(E, 0);
    if (PassEventsOn()) TBase::mousePressEvent(E);
  }
  void mouseMoveEvent(QMouseEvent* E) override {
    Mouse(E, 1);
    if (PassEventsOn()) TBase::mouseMoveEvent(E);
  }
  void mouseReleaseEvent(QMouseEvent* E) override {
    Mouse(E, 2);
    if (PassEventsOn()) TBase::mouseReleaseEvent(E);
  }
  void mouseDoubleClickEvent(QMouseEvent* E) override { Mouse(E, 3); }
  void wheelEvent(QWheelEvent* E) override {
    if (FHandler == nullptr) return;
    QPoint p = E->position().toPoint();
    TShiftState s = pvxinput::FromModifiers(E->modifiers()) | pvxinput::FromButtons(E->buttons());
    // Movement below one notch (fine-grained wheels and touch pads) is kept
    // until it adds up to whole notches.
    int delta = FWheelRest + (E->angleDelta().y() != 0 ? E->angleDelta().y() : E->angleDelta().x());
    FWheelRest = delta % 120;
    delta -= FWheelRest;
    if (delta == 0) {
      E->accept();
      return;
    }
    E->setAccepted(FHandler->MouseWheel(s, delta, TPoint(p.x(), p.y())));
  }
  void keyPressEvent(QKeyEvent* E) override {
    if (FHandler == nullptr) return;
    if (E->key() == Qt::Key_Escape && DragManager()->Item() != nullptr) {
      DragManager()->Cancel();
      return;
    }
    uint16_t key = pvxinput::ToVirtualKey(E->key());
    uint16_t asked = key;
    TShiftState s = pvxinput::FromModifiers(E->modifiers());
    if (key != 0) FHandler->KeyDown(key, s);
    QString t = E->text();
    if (!t.isEmpty() && (t[0].isPrint() || t[0] == QChar('\r') || t[0] == QChar(27) || t[0] == QChar(8))) {
      std::string ch = t.toStdString();
      FHandler->KeyPress(ch);
    }
    // A handler that sets the key to 0 has used it up.
    if (PassEventsOn() && (asked == 0 || key != 0)) TBase::keyPressEvent(E);
  }
  void keyReleaseEvent(QKeyEvent* E) override {
    if (FHandler == nullptr) return;
    uint16_t key = pvxinput::ToVirtualKey(E->key());
    if (key != 0) FHandler->KeyUp(key, pvxinput::FromModifiers(E->modifiers()));
    if (PassEventsOn()) TBase::keyReleaseEvent(E);
  }
  void contextMenuEvent(QContextMenuEvent* E) override {
    if (FHandler == nullptr) return;
    bool handled = false;
    TPoint p = E->reason() == QContextMenuEvent::Keyboard ? TPoint(-1, -1) : TPoint(E->pos().x(), E->pos().y());
    FHandler->ContextPopup(p, handled);
    if (!handled) handled = DefaultContextMenu(E);
    E->setAccepted(handled);
  }
  void enterEvent(QEnterEvent*) override {
    if (FHandler != nullptr) FHandler->MouseEnter();
  }
  void leaveEvent(QEvent*) override {
    if (FHandler != nullptr) FHandler->MouseLeave();
  }
  void resizeEvent(QResizeEvent* E) override {
    if (PassEventsOn()) TBase::resizeEvent(E);
    if (FHandler != nullptr) FHandler->Resize();
  }
  void focusInEvent(QFocusEvent* E) override {
    if (PassEventsOn()) TBase::focusInEvent(E);
    if (FHandler != nullptr) FHandler->DoEnter();
  }
  void focusOutEvent(QFocusEvent* E) override {
    if (PassEventsOn()) TBase::focusOutEvent(E);
    if (FHandler != nullptr) FHandler->DoExit();
  }

private:
  void Mouse(QMouseEvent* E, int Kind) {
    if (FHandler == nullptr) return;
    if (DragManager()->Item() != nullptr && (Kind == 1 || Kind == 2)) {
      // A drag runs: the mouse feeds it, not the window it started from.
      QPoint g = E->globalPosition().toPoint();
      TPoint sp(g.x(), g.y());
      if (Kind == 1)
        DragManager()->MouseMove(sp, pvxinput::ControlAt(sp));
      else
        DragManager()->Drop(sp, pvxinput::ControlAt(sp));
      return;
    }
    QPoint p = E->position().toPoint();
    TMouseButton b = E->button() == Qt::RightButton ? mbRight : E->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    TShiftState s = pvxinput::FromModifiers(E->modifiers()) | pvxinput::FromButtons(E->buttons() | E->button());
    if (Kind == 3) s |= ssDouble;
    pvxSendMouse(FHandler, Kind, b, s, p.x(), p.y());
  }

  int FWheelRest = 0;
};
