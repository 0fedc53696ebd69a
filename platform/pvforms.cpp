/*
 * Puts a form's behaviour on top of a Qt dialog window. TFormWindow turns paint, show, close,
 * deactivate and reject events into calls on its TForm, which owns the window and keeps the state.
 * A modal close goes through SetModalResult, which asks OnCloseQuery and ends exec, and ShowModal
 * then runs OnClose; a plain close does both steps in Close. FAlive is a shared flag: a method
 * that runs handlers keeps a copy and can tell afterwards whether the form was deleted meanwhile.
 * The main form's close is also recorded at file level for the event loop.
 */
#include "platform/pvforms.h"
#include "platform/native/pvnative.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/native/pvinputwidget.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvcontrols.h"

// Reads the form's private state as its friend. The form's destructor clears FHandler, and from
// then on painting falls back to the plain dialog and deactivation no longer reaches the form.
class TFormWindow : public TInputWidget<QDialog> {
public:
  explicit TFormWindow(TForm* AForm) : TInputWidget<QDialog>(AForm), FForm(AForm) {}
  TForm* FForm;

protected:
  bool PassEventsOn() const override { return true; }
  void paintEvent(QPaintEvent* E) override {
    if (FHandler == nullptr || !FForm->FSelfDrawn) {
      QDialog::paintEvent(E);
      return;
    }
    QPainter p(this);
    TQtCanvas c(&p);
    c.Font() = FForm->FFont;
    c.Brush().Color = FForm->FColor;
    FForm->Paint(&c);
  }
  // FClosing is on while Close or SetModalResult takes the window down itself, so a close event
  // arriving then is accepted and does not start the close steps a second time.
  void closeEvent(QCloseEvent* E) override {
    if (FForm->FClosing) {
      E->accept();
      return;
    }
    // The window's own close box goes through the form's close steps.
    E->ignore();
    FForm->Close();
  }
  void showEvent(QShowEvent* E) override {
    QDialog::showEvent(E);
    if (FForm->OnShow) FForm->OnShow(FForm);
  }
  bool event(QEvent* E) override {
    if (E->type() == QEvent::WindowDeactivate && FHandler != nullptr && FForm->OnDeactivate) FForm->OnDeactivate(FForm);
    return QDialog::event(E);
  }
  // Stands in for QDialog's own reject, which would end a modal run without OnCloseQuery being
  // asked. Outside a modal run SetModalResult just stores mrCancel, and the window stays open.
  void reject() override {
    // Escape and the close box: the cancel result.
    FForm->SetModalResult(mrCancel);
  }
};

namespace {
TForm* gMainForm = nullptr;
// The main form closed or was freed, perhaps before the event loop ran (a
// modal run of its start-up): kept when the form goes, so the loop that
// follows returns at once instead of waiting for a window that is no more.
bool gMainFormClosed = false;

// A main form that is closed and later freed comes through here twice, as Close leaves gMainForm
// set; the second pass sets the same flag again.
void MainFormClosed() {
  gMainFormClosed = true;
  pvxExitEventLoop(0);
}
}  // namespace

// Clears the flag too, so the close of an earlier main form does not end the loop of the new one.
void pvxSetMainForm(TForm* AForm) {
  gMainForm = AForm;
  gMainFormClosed = false;
}
TForm* pvxMainForm() { return gMainForm; }
bool pvxMainFormClosed() { return gMainFormClosed; }

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner), FWindow(std::make_unique<TFormWindow>(this)), FAlive(std::make_shared<bool>(true)) {
  FWindow->setModal(false);
  ApplyFlags();
}

// The flag falls first, so a ShowModal or Close further up the stack that holds a copy sees the
// deletion. The window itself goes last, with the members, after this body has run.
TForm::~TForm() {
  *FAlive = false;
  if (gMainForm == this) {
    MainFormClosed();
    gMainForm = nullptr;
  }
  // No event of the going window reaches the handlers.
  static_cast<TFormWindow*>(FWindow.get())->FHandler = nullptr;
  // Runs while the controls and the window still exist, so the handler can still read them.
  if (OnDestroy) OnDestroy(this);
  // Owned components (controls on the form) go before the window.
  DestroyComponents();
}

TNativeWidget* TForm::Widget() const { return pvxHandle(FWindow.get()); }

std::string TForm::Caption() const { return pvxFromQtTitle(FWindow->windowTitle()); }
void TForm::SetCaption(const std::string& Value) { FWindow->setWindowTitle(pvxQtTitle(Value)); }
int32_t TForm::ClientWidth() const { return FWindow->width(); }
int32_t TForm::ClientHeight() const { return FWindow->height(); }
void TForm::SetClientSize(int32_t AWidth, int32_t AHeight) { FWindow->resize(AWidth, AHeight); }
void TForm::SetMinSize(int32_t AWidth, int32_t AHeight) { FWindow->setMinimumSize(AWidth, AHeight); }
// Font() hands out a plain reference, so code that edits the font has to call this for the window
// to follow.
void TForm::FontChanged() { FWindow->setFont(FFont.ToNative()); }
TRect TForm::BoundsRect() const {
  // Right and Bottom are built from the size because QRect::right() is one less than the exclusive
  // edge: x 100 and width 50 give Right 150, not 149.
  QRect g = FWindow->geometry();
  return TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}
void TForm::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FWindow->setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
  ApplyFlags();
}

void TForm::SetPopup(bool Value) {
  FPopup = Value;
  ApplyFlags();
}

// The popup flag wins over the border style, which stays stored and applies again once the popup
// flag is turned off.
void TForm::ApplyFlags() {
  Qt::WindowFlags f = Qt::Dialog;
  if (FPopup) {
    f = Qt::Popup | Qt::FramelessWindowHint;
  } else {
    switch (FBorderStyle) {
      case bsNone: f = Qt::Window | Qt::FramelessWindowHint; break;
      case bsSingle: f = Qt::Window | Qt::MSWindowsFixedSizeDialogHint; break;
      case bsSizeable: f = Qt::Window; break;
      case bsDialog: f = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint; break;
      case bsToolWindow: f = Qt::Tool | Qt::MSWindowsFixedSizeDialogHint; break;
      case bsSizeToolWin: f = Qt::Tool; break;
    }
  }
  // Qt hides a window when its flags change, so the visibility is read first and restored after.
  // Showing it again also fires OnShow again.
  bool visible = FWindow->isVisible();
  FWindow->setWindowFlags(f);
  if (visible) FWindow->show();
}

void TForm::Centre() {
  QRect area;
  if (Position == poOwnerFormCenter)
    if (auto* owner = dynamic_cast<TForm*>(Owner())) area = owner->FWindow->geometry();
  if (area.isEmpty()) {
    QScreen* s = FWindow->screen() != nullptr ? FWindow->screen() : QGuiApplication::primaryScreen();
    if (s != nullptr) area = s->availableGeometry();
  }
  if (area.isEmpty()) return;
  // The frame size is used because move() places the frame's corner. In an area that starts at 0
  // and is 1920 wide, a 400 wide frame goes to (1920 - 400) / 2 = 760.
  QSize sz = FWindow->frameGeometry().size();
  FWindow->move(area.x() + (area.width() - sz.width()) / 2, area.y() + (area.height() - sz.height()) / 2);
}

int32_t TForm::ShowModal() {
  if (FInModal) return mrNone;
  FModalResult = mrNone;
  if (Position != poDesigned) Centre();
  FInModal = true;
  // This copy outlives the form. If the form is deleted during exec, no member may be touched
  // afterwards, and the run counts as cancelled.
  std::shared_ptr<bool> alive = FAlive;
  FWindow->exec();
  if (!*alive) return mrCancel;
  FInModal = false;
  // A run that ended without a result, for example through Hide, counts as cancelled.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caFree) Release();
  return FModalResult;
}

// Deletion is queued because ShowModal still reads FModalResult after calling this, and Close may
// be running inside an event of the window.
void TForm::Release() {
  pvxQueueCall(FAlive, [this] { delete this; });
}

// The parameters are kept by value until delivery, so a pointer passed in them must stay valid
// until then. The message's result is dropped.
void TForm::PostMessage(uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  pvxQueueCall(FAlive, [this, AMsg, AWParam, ALParam] { SendMessage(AMsg, AWParam, ALParam); });
}

// Runs at once in the caller. Result starts at 0, which is what a message gets when no override of
// WndProc handles it.
intptr_t TForm::SendMessage(uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  TMessage m{AMsg, AWParam, ALParam, 0};
  WndProc(m);
  return m.Result;
}

void TForm::WndProc(TMessage&) {}

void TForm::Resize() {
  if (OnResize) OnResize(this);
}

void TForm::Paint(TCanvas* ACanvas) {
  ACanvas->Brush().Color = FColor;
  ACanvas->FillRect(TRect(0, 0, FWindow->width(), FWindow->height()));
}

void TForm::SetSelfDrawn(bool Value) {
  FSelfDrawn = Value;
  // Tells Qt not to clear the background first, so an override of Paint has to cover the whole
  // client area.
  FWindow->setAttribute(Qt::WA_OpaquePaintEvent, Value);
  FWindow->update();
}

void TForm::SetColor(TColor Value) {
  FColor = Value;
  FWindow->update();
}

void TForm::SetCursor(int32_t Value) { pvxSetWidgetCursor(FWindow.get(), Value); }

void TForm::SetHint(const std::string& AHint, bool AShow) { FWindow->setToolTip(AShow ? pvxQtTip(AHint) : QString()); }

void TForm::Invalidate() { FWindow->update(); }
void TForm::InvalidateRect(const TRect& R) { FWindow->update(QRect(R.Left, R.Top, R.Width(), R.Height())); }

TPoint TForm::ClientToScreen(TPoint P) const { return pvxinput::ToScreen(FWindow.get(), P); }
TPoint TForm::ScreenToClient(TPoint P) const { return pvxinput::FromScreen(FWindow.get(), P); }

void TForm::PaintTo(TBitmap* ABitmap) {
  if (ABitmap == nullptr) return;
  ABitmap->SetSize(FWindow->width(), FWindow->height());
  FWindow->render(&ABitmap->MutableImage());
  ABitmap->Changed();
}

// The value is stored before the query, so OnCloseQuery can read it through ModalResult. A refusal
// puts mrNone back and the run goes on. Calling done just ends the loop; OnClose follows in
// ShowModal.
void TForm::SetModalResult(int32_t Value) {
  FModalResult = Value;
  if (Value != mrNone && FInModal) {
    if (!QueryClose()) {
      FModalResult = mrNone;
      return;
    }
    FClosing = true;
    FWindow->done(Value);
    FClosing = false;
  }
}

void TForm::Show() {
  // A window already on screen is not centred again, so it keeps the place the user gave it.
  if (Position != poDesigned && !FWindow->isVisible()) Centre();
  FWindow->show();
}

void TForm::Hide() { FWindow->hide(); }
bool TForm::Visible() const { return FWindow->isVisible(); }

bool TForm::QueryClose() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TForm::Close() {
  // SetModalResult asks OnCloseQuery itself and ShowModal runs OnClose, so neither is called
  // twice.
  if (FInModal) {
    SetModalResult(mrCancel);
    return;
  }
  if (FInClose) {
    // Closed again while its close handler runs: a message the handler
    // shows closes open drop-downs. Hidden only; the close that runs ends
    // it, so the form is not freed under that handler.
    FClosing = true;
    FWindow->hide();
    FClosing = false;
    return;
  }
  if (!QueryClose()) return;
  TCloseAction action = caHide;
  std::shared_ptr<bool> alive = FAlive;
  FInClose = true;
  try {
    if (OnClose) OnClose(this, action);
  } catch (...) {
    // Left on, the flag would make a later Close look nested and merely hide the window.
    if (*alive) FInClose = false;
    throw;
  }
  if (!*alive) return;
  FInClose = false;
  // caNone keeps the form open; caMinimize is treated like caHide.
  if (action == caNone) return;
  FClosing = true;
  FWindow->hide();
  FClosing = false;
  if (gMainForm == this) {
    // The program ends; its owner frees the form after the loop.
    MainFormClosed();
    return;
  }
  // Freed once the event that closed it is over.
  if (action == caFree) Release();
}

// The size given is the minimum of the content area, so the window grows beyond it by the button
// row and the layout margins. The widgets made here belong to the window through their Qt parent
// and go with it.
TButtonDialog::TButtonDialog(TComponent* AOwner, const std::string& ACaption, int32_t AClientWidth,
                             int32_t AClientHeight)
    : TForm(AOwner) {
  SetCaption(ACaption);
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  QWidget* window = pvxQt(Widget());
  auto* layout = new QVBoxLayout(window);
  auto* content = new QWidget(window);
  FContent = pvxHandle(content);
  content->setMinimumSize(AClientWidth, AClientHeight);
  layout->addWidget(content, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
  layout->addWidget(box);
  box->button(QDialogButtonBox::Ok)->setDefault(true);
  // OK passes through OnCloseQuery like other results, so a refusal there keeps the dialog open.
  QObject::connect(box, &QDialogButtonBox::accepted, [this] { SetModalResult(mrOk); });
  QObject::connect(box, &QDialogButtonBox::rejected, [this] { SetModalResult(mrCancel); });
}
