/*
 * Wraps Qt widgets as controls with their own properties and events. A control creates its Qt
 * widget and passes the handle to TWinControl, which deletes the widget in its destructor unless
 * Qt has destroyed it before. Properties mostly read and write the widget directly, so there is
 * little state to keep in step, apart from the object pointers that combo and list boxes hold in
 * FObjects. Qt signals are connected in the constructors and reach the On... events through
 * pvxCallReporting. Some setters let the signal through and others block it, so whether a change
 * made in code raises an event depends on the control. Trees also pass mouse input on to the drag
 * manager while a drag of theirs runs.
 */
#include "platform/pvwidgets.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/native/pvinputwidget.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "rtl/dateutils.h"

namespace {


// Owner drawing of list items through the canvas.
class TDrawDelegate : public QStyledItemDelegate {
public:
  // Keeps the addresses of the control's event and item height, not their values, so a handler or
  // height set after the control was built takes effect without a new delegate.
  TDrawDelegate(QObject* AParent, TObject* AControl, TDrawItemEvent* AEvent, int32_t* AHeight)
      : QStyledItemDelegate(AParent), FControl(AControl), FEvent(AEvent), FHeight(AHeight) {}
  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    // With no handler assigned the item gets Qt's normal drawing.
    if (!*FEvent) {
      QStyledItemDelegate::paint(P, O, I);
      return;
    }
    TQtCanvas c(P);
    uint32_t state = 0;
    if (O.state & QStyle::State_Selected) state |= odSelected;
    if (O.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(O.state & QStyle::State_Enabled)) state |= odDisabled;
    // Brush and font colour are set to suit the selection before the handler runs, so a handler
    // that just fills and writes text already gets the right colours.
    c.Brush().Color = (state & odSelected) ? clHighlight : clWindow;
    c.Font().SetColor((state & odSelected) ? clHighlightText : clWindowText);
    // QRect's right and bottom are the last pixels inside, TRect's are one past them. An item 100
    // wide at x = 0 has right() 99, which becomes Right 100.
    TRect r(O.rect.left(), O.rect.top(), O.rect.right() + 1, O.rect.bottom() + 1);
    (*FEvent)(FControl, I.row(), r, state, &c);
  }
  // The width is Qt's own estimate. The height is read through the pointer whenever the view asks
  // for a size.
  QSize sizeHint(const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    QSize s = QStyledItemDelegate::sizeHint(O, I);
    return QSize(s.width(), *FHeight);
  }

private:
  TObject* FControl;
  TDrawItemEvent* FEvent;
  int32_t* FHeight;
};

// One row of the colour box's lists. TColorBox::Fill shows Name or Ident depending on
// cbPrettyNames.
struct TNamedColor {
  const char* Name;   // pretty
  const char* Ident;  // the colour's constant
  TColor Color;
};
// The order of the rows in these tables is the order in which the entries appear in the colour
// box.
constexpr TNamedColor kStandardColors[] = {
    {"Black", "clBlack", clBlack}, {"Maroon", "clMaroon", clMaroon},    {"Green", "clGreen", clGreen},
    {"Olive", "clOlive", clOlive}, {"Navy", "clNavy", clNavy},          {"Purple", "clPurple", clPurple},
    {"Teal", "clTeal", clTeal},    {"Gray", "clGray", clGray},          {"Silver", "clSilver", clSilver},
    {"Red", "clRed", clRed},       {"Lime", "clLime", clLime},          {"Yellow", "clYellow", clYellow},
    {"Blue", "clBlue", clBlue},    {"Fuchsia", "clFuchsia", clFuchsia}, {"Aqua", "clAqua", clAqua},
    {"White", "clWhite", clWhite},
};
constexpr TNamedColor kExtendedColors[] = {
    {"Money green", "clMoneyGreen", clMoneyGreen},
    {"Sky blue", "clSkyBlue", clSkyBlue},
    {"Cream", "clCream", clCream},
    {"Medium gray", "clMedGray", clMedGray},
};
constexpr TNamedColor kSystemColors[] = {
    {"Scroll bar", "clScrollBar", clScrollBar},
    {"Background", "clBackground", clBackground},
    {"Active caption", "clActiveCaption", clActiveCaption},
    {"Inactive caption", "clInactiveCaption", clInactiveCaption},
    {"Menu", "clMenu", clMenu},
    {"Window", "clWindow", clWindow},
    {"Window frame", "clWindowFrame", clWindowFrame},
    {"Menu text", "clMenuText", clMenuText},
    {"Window text", "clWindowText", clWindowText},
    {"Caption text", "clCaptionText", clCaptionText},
    {"Active border", "clActiveBorder", clActiveBorder},
    {"Inactive border", "clInactiveBorder", clInactiveBorder},
    {"Application workspace", "clAppWorkspace", clAppWorkspace},
    {"Highlight", "clHighlight", clHighlight},
    {"Highlight text", "clHighlightText", clHighlightText},
    {"Button face", "clBtnFace", clBtnFace},
    {"Button shadow", "clBtnShadow", clBtnShadow},
    {"Gray text", "clGrayText", clGrayText},
    {"Button text", "clBtnText", clBtnText},
    {"Inactive caption text", "clInactiveCaptionText", clInactiveCaptionText},
    {"Button highlight", "clBtnHighlight", clBtnHighlight},
    {"3D dark shadow", "cl3DDkShadow", cl3DDkShadow},
    {"3D light", "cl3DLight", cl3DLight},
    {"Info text", "clInfoText", clInfoText},
    {"Info background", "clInfoBk", clInfoBk},
    {"Hot light", "clHotLight", clHotLight},
    {"Gradient active caption", "clGradientActiveCaption", clGradientActiveCaption},
    {"Gradient inactive caption", "clGradientInactiveCaption", clGradientInactiveCaption},
    {"Menu highlight", "clMenuHighlight", clMenuHighlight},
    {"Menu bar", "clMenuBar", clMenuBar},
};
// Stands apart from the tables because it has a style flag of its own, cbIncludeNone.
constexpr TNamedColor kNoneColor = {"None", "clNone", clNone};

// Makes a 16 x 12 icon with a black border. drawRect is given 15 and 11 because a one pixel pen
// paints a pixel beyond the given size, so the border falls on the outermost pixels 0 to 15 and 0
// to 11.
QIcon Swatch(TColor C) {
  QImage img(16, 12, QImage::Format_RGB32);
  // clNone is no real colour and has to be caught before ColorToRGB.
  if (C == clNone) {
    // "Not set": white, crossed out.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::gray);
    p.drawLine(0, 11, 15, 0);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 11);
    return QIcon(QPixmap::fromImage(img));
  }
  TColor rgb = ColorToRGB(C);
  img.fill(QColor(Red(rgb), Green(rgb), Blue(rgb)));
  QPainter p(&img);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 15, 11);
  return QIcon(QPixmap::fromImage(img));
}

// The date edit's own "no date": one day before the earliest it offers.
const QDate kEmptyDate(1752, 9, 14);

}  // namespace

// -------------------------------------------------------------- wrapper

TWinControl::TWinControl(TComponent* AOwner, TNativeWidget* AWidget)
    : TComponent(AOwner), FWidget(AWidget), FWidgetAlive(std::make_shared<bool>(true)) {
  // The lambda holds its own reference to the flag and none to the control, so it works in either
  // order: the widget may die first with its Qt parent, or be deleted by the destructor below.
  QObject::connect(pvxQt(FWidget), &QObject::destroyed, [alive = FWidgetAlive] { *alive = false; });
}

TWinControl::~TWinControl() {
  // The widget goes with the wrapper, unless its container took it along
  // already.
  if (*FWidgetAlive) delete pvxQt(FWidget);
}

void TWinControl::SetName(const std::string& Value) {
  // The name is also set as Qt's object name, which lets findChild and style sheets find the
  // widget by it.
  TComponent::SetName(Value);
  pvxQt(FWidget)->setObjectName(pvxQString(Value));
}

void TWinControl::SetParent(TForm* AParent) { SetParent(AParent != nullptr ? AParent->Widget() : nullptr); }
void TWinControl::SetParent(TWinControl* AParent) { SetParent(AParent != nullptr ? AParent->Widget() : nullptr); }
void TWinControl::SetParent(TNativeWidget* AParent) {
  pvxQt(FWidget)->setParent(pvxQt(AParent));
  // Qt hides a widget when its parent changes, so it must be shown again. This also shows a
  // control that was hidden before, so SetVisible(false) belongs after SetParent. With a null
  // parent the widget stays hidden and does not become a window on screen.
  if (AParent != nullptr) pvxQt(FWidget)->show();
}
void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Negative sizes, as they come out of layout arithmetic in a small window, count as 0.
  pvxQt(FWidget)->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}
TRect TWinControl::BoundsRect() const {
  QRect g = pvxQt(FWidget)->geometry();
  // Right and Bottom lie one past the last pixel: x = 10 with a width of 50 gives Right 60. The
  // values can go straight back into SetBounds as differences.
  return TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}
// Tells whether the widget is really on view: it is False while a parent is hidden, even after
// SetVisible(true). Enabled likewise follows the parents.
bool TWinControl::Visible() const { return pvxQt(FWidget)->isVisible(); }
void TWinControl::SetVisible(bool Value) { pvxQt(FWidget)->setVisible(Value); }
bool TWinControl::Enabled() const { return pvxQt(FWidget)->isEnabled(); }
void TWinControl::SetEnabled(bool Value) { pvxQt(FWidget)->setEnabled(Value); }
void TWinControl::SetHint(const std::string& Value) { pvxQt(FWidget)->setToolTip(pvxQtTip(Value)); }
void TWinControl::SetFocus() { pvxQt(FWidget)->setFocus(Qt::OtherFocusReason); }
// Pushes FFont to the widget. A change to FFont shows up only after this has run.
void TWinControl::FontChanged() { pvxQt(FWidget)->setFont(FFont.ToNative()); }

// ---------------------------------------------------------------- simple

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QLabel())) {
  // Without this Qt guesses the format, and a caption that contains tags would be rendered as rich
  // text instead of shown as written.
  pvxQt<QLabel>(FWidget)->setTextFormat(Qt::PlainText);
}
std::string TLabel::Caption() const { return pvxQt<QLabel>(FWidget)->text().toStdString(); }
void TLabel::SetCaption(const std::string& Value) { pvxQt<QLabel>(FWidget)->setText(pvxQString(Value)); }
void TLabel::SetWordWrap(bool Value) { pvxQt<QLabel>(FWidget)->setWordWrap(Value); }
void TLabel::SetAlignment(TAlignment Value) {
  const Qt::Alignment h = Value == taRightJustify ? Qt::AlignRight
                          : Value == taCenter     ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
  // setAlignment replaces both directions at once, so the vertical centring has to be given again
  // with each horizontal choice.
  pvxQt<QLabel>(FWidget)->setAlignment(h | Qt::AlignVCenter);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QLineEdit())) {
  // textChanged also fires when SetText changes the text, so OnChange is not limited to typing. A
  // handler that calls SetText with a different text is entered again.
  QObject::connect(pvxQt<QLineEdit>(FWidget), &QLineEdit::textChanged, [this] {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
std::string TEdit::Text() const { return pvxQt<QLineEdit>(FWidget)->text().toStdString(); }
void TEdit::SetText(const std::string& Value) { pvxQt<QLineEdit>(FWidget)->setText(pvxQString(Value)); }
void TEdit::SetReadOnly(bool Value) { pvxQt<QLineEdit>(FWidget)->setReadOnly(Value); }
void TEdit::SetPasswordMode(bool Value) {
  pvxQt<QLineEdit>(FWidget)->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QPlainTextEdit())) {
  QObject::connect(pvxQt<QPlainTextEdit>(FWidget), &QPlainTextEdit::textChanged, [this] {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
std::string TMemo::Text() const { return pvxQt<QPlainTextEdit>(FWidget)->toPlainText().toStdString(); }
void TMemo::SetText(const std::string& Value) { pvxQt<QPlainTextEdit>(FWidget)->setPlainText(pvxQString(Value)); }
// Splits at line breaks and keeps empty parts: an empty memo gives one empty line, not an empty
// list, and a text that ends in a line break gives an empty last line.
std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> out;
  for (const QString& l : pvxQt<QPlainTextEdit>(FWidget)->toPlainText().split('\n')) out.push_back(l.toStdString());
  return out;
}
void TMemo::SetReadOnly(bool Value) { pvxQt<QPlainTextEdit>(FWidget)->setReadOnly(Value); }
void TMemo::SetWordWrap(bool Value) {
  pvxQt<QPlainTextEdit>(FWidget)->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QPushButton())) {
  auto* b = pvxQt<QPushButton>(FWidget);
  // In a dialog Qt makes push buttons auto-default, so that Enter would press whichever has the
  // focus. Switched off, the default button is the one chosen with SetDefault.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, [this] { pvxCallReporting([&] { Click(); }); });
}
std::string TButton::Caption() const { return pvxFromQtCaption(pvxQt<QPushButton>(FWidget)->text()); }
void TButton::SetCaption(const std::string& Value) { pvxQt<QPushButton>(FWidget)->setText(pvxQtCaption(Value)); }
void TButton::SetDefault(bool Value) { pvxQt<QPushButton>(FWidget)->setDefault(Value); }
bool TButton::Default() const { return pvxQt<QPushButton>(FWidget)->isDefault(); }
void TButton::SetCancel(bool Value) { FCancel = Value; }
// Shared by the mouse, through the clicked signal, and by calls from code, so both do the same. A
// disabled button ignores the call.
void TButton::Click() {
  if (!pvxQt(FWidget)->isEnabled()) return;
  if (OnClick) OnClick(this);
  // Read after OnClick, so the handler can still set or clear ModalResult to decide whether the
  // form gets a result. The owner chain is then climbed to the nearest form, past panels or other
  // components in between.
  if (ModalResult != mrNone)
    for (TComponent* o = Owner(); o != nullptr; o = o->Owner())
      if (auto* f = dynamic_cast<TForm*>(o)) {
        f->SetModalResult(ModalResult);
        break;
      }
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QCheckBox())) {
  // Uses clicked and not toggled, so SetChecked in code does not raise OnClick.
  QObject::connect(pvxQt<QCheckBox>(FWidget), &QCheckBox::clicked, [this] {
    pvxCallReporting([&] {
      if (OnClick) OnClick(this);
    });
  });
}
void TCheckBox::SetCaption(const std::string& Value) { pvxQt<QCheckBox>(FWidget)->setText(pvxQtCaption(Value)); }
bool TCheckBox::Checked() const { return pvxQt<QCheckBox>(FWidget)->isChecked(); }
void TCheckBox::SetChecked(bool Value) { pvxQt<QCheckBox>(FWidget)->setChecked(Value); }

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QGroupBox())) {}
void TGroupBox::SetCaption(const std::string& Value) { pvxQt<QGroupBox>(FWidget)->setTitle(pvxQtCaption(Value)); }

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QFrame())) {}
// The owned components go first, while the panel's frame still exists. The base destructor deletes
// the frame afterwards.
TPanel::~TPanel() { DestroyComponents(); }
void TPanel::SetSize(int32_t AWidth, int32_t AHeight) {
  // Reads the bounds first, so the position survives and just the size changes.
  const TRect r = BoundsRect();
  SetBounds(r.Left, r.Top, AWidth, AHeight);
}
void TPanel::SetFixedHeight(int32_t Value) { pvxQt(FWidget)->setFixedHeight(Value); }

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QRadioButton())) {
  QObject::connect(pvxQt<QRadioButton>(FWidget), &QRadioButton::clicked, [this] {
    pvxCallReporting([&] {
      if (OnClick) OnClick(this);
    });
  });
}
std::string TRadioButton::Caption() const { return pvxFromQtCaption(pvxQt<QRadioButton>(FWidget)->text()); }
void TRadioButton::SetCaption(const std::string& Value) { pvxQt<QRadioButton>(FWidget)->setText(pvxQtCaption(Value)); }
bool TRadioButton::Checked() const { return pvxQt<QRadioButton>(FWidget)->isChecked(); }
void TRadioButton::SetChecked(bool Value) { pvxQt<QRadioButton>(FWidget)->setChecked(Value); }
void TRadioButton::Click() {
  if (!pvxQt(FWidget)->isEnabled()) return;
  // Goes through Qt's own click, which checks the button, unchecks its neighbours and then emits
  // clicked. OnClick is raised by that signal and must not be called here as well.
  pvxQt<QRadioButton>(FWidget)->click();
}
// The size Qt's style wants for the current caption and font, so it changes with them.
int32_t TRadioButton::PreferredHeight() const { return pvxQt(FWidget)->sizeHint().height(); }
int32_t TRadioButton::PreferredWidth() const { return pvxQt(FWidget)->sizeHint().width(); }

TBevel::TBevel(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QFrame())) { SetShape(bsBox); }
// Qt has one horizontal and one vertical line shape, so the four line kinds fold into two and the
// control's bounds decide where the line lies. Shapes without a case of their own become a box.
void TBevel::SetShape(TBevelShape Value) {
  auto* f = pvxQt<QFrame>(FWidget);
  switch (Value) {
    case bsTopLine:
    case bsBottomLine: f->setFrameShape(QFrame::HLine); break;
    case bsLeftLine:
    case bsRightLine: f->setFrameShape(QFrame::VLine); break;
    case bsSpacer: f->setFrameShape(QFrame::NoFrame); break;
    default: f->setFrameShape(QFrame::Box); break;
  }
  f->setFrameShadow(QFrame::Sunken);
}

// ----------------------------------------------------------------- pages

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QTabWidget())) {
  // Qt also emits this when the first page is added, when the current page is deleted and when
  // SetActivePageIndex changes the page, so OnChange can run while code builds the control.
  QObject::connect(pvxQt<QTabWidget>(FWidget), &QTabWidget::currentChanged, [this](int) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
TNativeWidget* TPageControl::AddPage(const std::string& ACaption) {
  // addTab makes the page a child of the tab widget, which then owns it. Callers get a handle to
  // put controls on and do not delete it, but use DeletePage.
  auto* page = new QWidget();
  pvxQt<QTabWidget>(FWidget)->addTab(page, pvxQtCaption(ACaption));
  return pvxHandle(page);
}
TNativeWidget* TPageControl::Page(int32_t AIndex) const {
  return pvxHandle(pvxQt<QTabWidget>(FWidget)->widget(AIndex));
}
void TPageControl::DeletePage(int32_t AIndex) {
  auto* t = pvxQt<QTabWidget>(FWidget);
  QWidget* page = t->widget(AIndex);
  if (page == nullptr) return;
  // removeTab just detaches the page and leaves the widget alive, hence the delete that follows.
  // The page must be fetched before that, because the index means another page afterwards.
  t->removeTab(AIndex);
  delete page;
}
int32_t TPageControl::PageCount() const { return pvxQt<QTabWidget>(FWidget)->count(); }
int32_t TPageControl::ActivePageIndex() const { return pvxQt<QTabWidget>(FWidget)->currentIndex(); }
void TPageControl::SetActivePageIndex(int32_t Value) { pvxQt<QTabWidget>(FWidget)->setCurrentIndex(Value); }
void TPageControl::SetShowTabs(bool Value) { pvxQt<QTabWidget>(FWidget)->tabBar()->setVisible(Value); }

// ----------------------------------------------------------------- lists

void* TItemList::Object(int32_t AIndex) const {
  // An index out of range gives null, so the result of ItemIndex can be passed in directly, also
  // when it is -1 for no selection.
  return AIndex >= 0 && AIndex < static_cast<int32_t>(FObjects.size()) ? FObjects[static_cast<size_t>(AIndex)]
                                                                       : nullptr;
}

// ----------------------------------------------------------------- combo

// The combo widget that tells its wrapper when the list opens and when it
// is double-clicked (on an editable combo the text field takes the click).
class TComboWidget : public QComboBox {
public:
  // Set by TComboBox right after the widget is created. The overrides below use it without a null
  // check.
  TComboBox* FCombo = nullptr;
  void showPopup() override {
    // Runs before the list opens, so a handler can still fill or change the items that are about
    // to show.
    if (FCombo->OnDropDown) FCombo->OnDropDown(FCombo);
    QComboBox::showPopup();
  }

protected:
  void mouseDoubleClickEvent(QMouseEvent* E) override {
    QComboBox::mouseDoubleClickEvent(E);
    if (FCombo->OnDblClick) FCombo->OnDblClick(FCombo);
  }
  bool eventFilter(QObject* O, QEvent* E) override {
    // Returning true keeps the double click from the text field, which would otherwise select a
    // word. With no OnDblClick handler the event passes on and the word selection works as usual.
    if (O == lineEdit() && E->type() == QEvent::MouseButtonDblClick && FCombo->OnDblClick) {
      FCombo->OnDblClick(FCombo);
      return true;
    }
    return QComboBox::eventFilter(O, E);
  }
};

TComboBox::TComboBox(TComponent* AOwner, TComboStyle AStyle) : TWinControl(AOwner, pvxHandle(new TComboWidget())) {
  auto* c = pvxQt<TComboWidget>(FWidget);
  c->FCombo = this;
  c->setEditable(AStyle == csDropDown);
  // There is a text field only in the editable style. Its mouse events go to the field and not to
  // the combo, so the combo has to watch them through the filter.
  if (c->lineEdit() != nullptr) c->lineEdit()->installEventFilter(c);
  // Qt does not take ownership of an item delegate. Giving the widget as its parent is what frees
  // it.
  if (AStyle == csOwnerDrawFixed) c->setItemDelegate(new TDrawDelegate(c, this, &OnDrawItem, &FItemHeight));
  QObject::connect(c, &QComboBox::currentIndexChanged, [this](int) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
int32_t TComboBox::Count() const { return pvxQt<QComboBox>(FWidget)->count(); }
void TComboBox::AddItem(const std::string& AText, void* AObject) {
  // The pointer is stored before the item is added. The first item of an empty combo becomes
  // current at once and can raise OnChange, and a handler that asks for Object(0) then must find
  // it.
  FObjects.push_back(AObject);
  pvxQt<QComboBox>(FWidget)->addItem(pvxQString(AText));
}
void TComboBox::Clear() {
  // Emptied before the widget for the same reason: clearing can raise OnChange, and Object then
  // returns null rather than a pointer of an item that is going away.
  FObjects.clear();
  pvxQt<QComboBox>(FWidget)->clear();
}
std::string TComboBox::Item(int32_t AIndex) const { return pvxQt<QComboBox>(FWidget)->itemText(AIndex).toStdString(); }
int32_t TComboBox::ItemIndex() const { return pvxQt<QComboBox>(FWidget)->currentIndex(); }
void TComboBox::SetItemIndex(int32_t Value) { pvxQt<QComboBox>(FWidget)->setCurrentIndex(Value); }
std::string TComboBox::Text() const { return pvxQt<QComboBox>(FWidget)->currentText().toStdString(); }
// On an editable combo this sets the text field to any text. Otherwise it selects the item with
// that text, and leaves the selection alone if there is none.
void TComboBox::SetText(const std::string& Value) { pvxQt<QComboBox>(FWidget)->setCurrentText(pvxQString(Value)); }
void TComboBox::SetItemBitmap(int32_t AIndex, TBitmap* ABitmap) {
  auto* c = pvxQt<QComboBox>(FWidget);
  if (ABitmap == nullptr || AIndex < 0 || AIndex >= c->count()) return;
  // The icon size belongs to the whole combo and not to one item, so the bitmap set last decides
  // the size for all of them.
  c->setIconSize(QSize(ABitmap->Width(), ABitmap->Height()));
  c->setItemIcon(AIndex, QIcon(QPixmap::fromImage(ABitmap->DrawImage())));
}
bool TComboBox::DroppedDown() const {
  QAbstractItemView* v = pvxQt<QComboBox>(FWidget)->view();
  return v != nullptr && v->isVisible();
}
void TComboBox::SetDroppedDown(bool Value) {
  // Without this check a list that is already open would be opened again and OnDropDown raised a
  // second time. Opening from code does raise it, because showPopup is virtual and leads to
  // TComboWidget.
  if (Value == DroppedDown()) return;
  if (Value)
    pvxQt<QComboBox>(FWidget)->showPopup();
  else
    pvxQt<QComboBox>(FWidget)->hidePopup();
}

// ------------------------------------------------------------------ spin

TSpinEdit::TSpinEdit(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QSpinBox())) {
  // Qt keeps the value inside the range, so a larger range has to be set before the value:
  // SetValue(250) with this default leaves 100.
  pvxQt<QSpinBox>(FWidget)->setRange(0, 100);
  QObject::connect(pvxQt<QSpinBox>(FWidget), &QSpinBox::valueChanged, [this](int) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
int32_t TSpinEdit::Value() const { return pvxQt<QSpinBox>(FWidget)->value(); }
void TSpinEdit::SetValue(int32_t Value) { pvxQt<QSpinBox>(FWidget)->setValue(Value); }
// A range that excludes the current value moves the value to the nearer end, which raises
// OnChange.
void TSpinEdit::SetRange(int32_t AMin, int32_t AMax) { pvxQt<QSpinBox>(FWidget)->setRange(AMin, AMax); }
void TSpinEdit::SetIncrement(int32_t Value) { pvxQt<QSpinBox>(FWidget)->setSingleStep(Value); }

// ----------------------------------------------------------------- lists

TListBox::TListBox(TComponent* AOwner, bool AOwnerDraw) : TWinControl(AOwner, pvxHandle(new QListWidget())) {
  auto* l = pvxQt<QListWidget>(FWidget);
  // As in the combo box, the list widget as parent frees the delegate.
  if (AOwnerDraw) l->setItemDelegate(new TDrawDelegate(l, this, &OnDrawItem, &FItemHeight));
  // itemClicked comes from the mouse. Moving with the arrow keys or calling SetItemIndex does not
  // raise OnClick.
  QObject::connect(l, &QListWidget::itemClicked, [this](QListWidgetItem*) {
    pvxCallReporting([&] {
      if (OnClick) OnClick(this);
    });
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
    pvxCallReporting([&] {
      if (OnDblClick) OnDblClick(this);
    });
  });
}
int32_t TListBox::Count() const { return pvxQt<QListWidget>(FWidget)->count(); }
void TListBox::AddItem(const std::string& AText, void* AObject) {
  // The pointer's index in FObjects must equal the item's row, so both lists grow together and the
  // items must not be sorted or moved in the widget.
  FObjects.push_back(AObject);
  pvxQt<QListWidget>(FWidget)->addItem(pvxQString(AText));
}
void TListBox::Clear() {
  FObjects.clear();
  pvxQt<QListWidget>(FWidget)->clear();
}
std::string TListBox::Item(int32_t AIndex) const {
  // item() returns null for a row that does not exist, which is turned into an empty text here.
  QListWidgetItem* i = pvxQt<QListWidget>(FWidget)->item(AIndex);
  return i != nullptr ? i->text().toStdString() : std::string();
}
int32_t TListBox::ItemIndex() const { return pvxQt<QListWidget>(FWidget)->currentRow(); }
void TListBox::SetItemIndex(int32_t Value) { pvxQt<QListWidget>(FWidget)->setCurrentRow(Value); }

TCheckListBox::TCheckListBox(TComponent* AOwner) : TListBox(AOwner, false) {
  // itemChanged reports changes to an item's text and flags as well as its check mark. That is why
  // AddItem and SetState block the signal while they work.
  QObject::connect(pvxQt<QListWidget>(FWidget), &QListWidget::itemChanged, [this](QListWidgetItem* I) {
    pvxCallReporting([&] {
      if (OnClickCheck) OnClickCheck(this, pvxQt<QListWidget>(FWidget)->row(I));
    });
  });
}
void TCheckListBox::AddItem(const std::string& AText, void* AObject) {
  auto* l = pvxQt<QListWidget>(FWidget);
  // Giving a new item its flags and first check state would look like clicks on it. The blocker
  // silences the list widget only: its model still tells the view about the new row.
  QSignalBlocker block(l);
  TListBox::AddItem(AText, AObject);
  QListWidgetItem* i = l->item(l->count() - 1);
  // FAllowGrayed is read as the item is added, so changing it later does not affect items already
  // in the list.
  i->setFlags(i->flags() | Qt::ItemIsUserCheckable | (FAllowGrayed ? Qt::ItemIsAutoTristate : Qt::NoItemFlags));
  // Also needed for an unchecked item: Qt draws no box at all for an item that never had a check
  // state.
  i->setCheckState(Qt::Unchecked);
}
// A grayed item counts as not checked. Use State to tell the three apart.
bool TCheckListBox::Checked(int32_t AIndex) const { return State(AIndex) == cbChecked; }
void TCheckListBox::SetChecked(int32_t AIndex, bool Value) { SetState(AIndex, Value ? cbChecked : cbUnchecked); }
TCheckBoxState TCheckListBox::State(int32_t AIndex) const {
  QListWidgetItem* i = pvxQt<QListWidget>(FWidget)->item(AIndex);
  // A row that does not exist reads as unchecked, and SetState ignores it.
  if (i == nullptr) return cbUnchecked;
  switch (i->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}
void TCheckListBox::SetState(int32_t AIndex, TCheckBoxState Value) {
  auto* l = pvxQt<QListWidget>(FWidget);
  QListWidgetItem* i = l->item(AIndex);
  if (i == nullptr) return;
  // Set in code: no click event.
  QSignalBlocker block(l);
  i->setCheckState(Value == cbChecked ? Qt::Checked : Value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

// ----------------------------------------------------------------- radio

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QGroupBox())) {
  // Passing the widget as parent installs the grid as its layout. Relayout casts the layout back
  // to QGridLayout without a check, so no other layout may be put on this group box.
  new QGridLayout(pvxQt(FWidget));
  auto* group = new QButtonGroup(pvxQt(FWidget));
  // The other methods find the button group again by this name, as no member holds it. Renaming it
  // would leave them with a null pointer.
  group->setObjectName("radios");
  QObject::connect(group, &QButtonGroup::idClicked, [this](int) {
    pvxCallReporting([&] {
      if (OnClick) OnClick(this);
    });
  });
}
void TRadioGroup::SetCaption(const std::string& Value) { pvxQt<QGroupBox>(FWidget)->setTitle(pvxQtCaption(Value)); }
void TRadioGroup::AddItem(const std::string& AText) {
  auto* group = pvxQt(FWidget)->findChild<QButtonGroup*>("radios");
  auto* b = new QRadioButton(pvxQtCaption(AText), pvxQt(FWidget));
  // The count is taken before the button is added, so the ids run 0, 1, 2 and equal the item index
  // that ItemIndex and SetItemIndex use.
  group->addButton(b, group->buttons().size());
  Relayout();
}
int32_t TRadioGroup::Count() const {
  return static_cast<int32_t>(pvxQt(FWidget)->findChild<QButtonGroup*>("radios")->buttons().size());
}
// checkedId is -1 when no button is checked, which serves as "no item".
int32_t TRadioGroup::ItemIndex() const { return pvxQt(FWidget)->findChild<QButtonGroup*>("radios")->checkedId(); }
void TRadioGroup::SetItemIndex(int32_t Value) {
  auto* group = pvxQt(FWidget)->findChild<QButtonGroup*>("radios");
  if (QAbstractButton* b = group->button(Value)) {
    b->setChecked(true);
  } else if (QAbstractButton* c = group->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that one step. An index without a button, such as -1, ends up here and clears the
    // selection.
    group->setExclusive(false);
    c->setChecked(false);
    group->setExclusive(true);
  }
}
void TRadioGroup::SetColumns(int32_t Value) {
  // At least one column, because Relayout divides by this number.
  FColumns = std::max(1, Value);
  Relayout();
}
void TRadioGroup::Relayout() {
  auto* grid = static_cast<QGridLayout*>(pvxQt(FWidget)->layout());
  auto buttons = pvxQt(FWidget)->findChild<QButtonGroup*>("radios")->buttons();
  // Rounds up, then fills column by column. Five items in two columns give (5 + 2 - 1) / 2 = 3
  // rows: items 0 to 2 go in the first column, and item 3 lands at row 0 of the second.
  int rows = (static_cast<int>(buttons.size()) + FColumns - 1) / FColumns;
  for (int i = 0; i < buttons.size(); ++i) {
    // Taken out of its old cell first, so the button does not hold two places in the grid.
    grid->removeWidget(buttons[i]);
    grid->addWidget(buttons[i], i % std::max(1, rows), i / std::max(1, rows));
  }
}

// ---------------------------------------------------------------- colour

TColorBox::TColorBox(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QComboBox())) {
  auto* c = pvxQt<QComboBox>(FWidget);
  // Filled before the signal is connected, so building the list raises no event.
  Fill();
  QObject::connect(c, &QComboBox::currentIndexChanged, [this](int i) { pvxCallReporting([&] { IndexChanged(i); }); });
}

// Rebuilds the entries for the current style and selects the same colour again if one was
// selected. No OnChange is raised, whatever happens to the indexes.
void TColorBox::Fill() {
  auto* c = pvxQt<QComboBox>(FWidget);
  // Both values must be read before the list is cleared. Selected returns black when nothing or
  // the custom entry is selected, so this flag is needed to tell that from a real black.
  const bool had = c->currentIndex() >= 0 && !IsCustomEntry(c->currentIndex());
  const TColor keep = Selected();
  FFilling = true;
  {
    QSignalBlocker block(c);
    c->clear();
    auto add = [&](const TNamedColor& n) {
      c->addItem(Swatch(n.Color), (FStyle & cbPrettyNames) ? n.Name : n.Ident, QVariant(static_cast<int>(n.Color)));
    };
    // The custom entry carries no colour.
    if (FStyle & cbCustomColor) c->addItem((FStyle & cbPrettyNames) ? "Custom..." : "clCustom...");
    if (FStyle & cbStandardColors)
      for (const TNamedColor& n : kStandardColors) add(n);
    if (FStyle & cbExtendedColors)
      for (const TNamedColor& n : kExtendedColors) add(n);
    if (FStyle & cbSystemColors)
      for (const TNamedColor& n : kSystemColors) add(n);
    if (FStyle & cbIncludeNone) add(kNoneColor);
    // Qt selects the first entry when it is added to an empty combo. That is undone here, so that
    // no colour is selected unless one is restored below.
    c->setCurrentIndex(-1);
  }
  FLastIndex = -1;
  if (had) {
    // The same colour again: no change to tell.
    FLastIndex = IndexOf(keep);
    // The blocker has ended by now, so IndexChanged does get called. FFilling is still set and
    // makes it return. IndexOf may have added the kept colour as a new entry if the new style does
    // not list it.
    c->setCurrentIndex(FLastIndex);
  }
  FFilling = false;
}

void TColorBox::SetStyle(uint32_t Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Fill();
}

TColor TColorBox::Selected() const {
  auto* c = pvxQt<QComboBox>(FWidget);
  const int i = c->currentIndex();
  // With no selection or the custom entry the answer is black, whereas Colors answers clNone for
  // such an index.
  return i < 0 || IsCustomEntry(i) ? clBlack : static_cast<TColor>(c->itemData(i).toInt());
}

// Finds the entry of a colour, and adds one if there is none, so the result is a valid index and
// the list may grow. Colours are compared by their stored value: a system colour and the plain RGB
// it stands for are different entries.
int32_t TColorBox::IndexOf(TColor Value) {
  auto* c = pvxQt<QComboBox>(FWidget);
  for (int k = 0; k < c->count(); ++k)
    if (!IsCustomEntry(k) && static_cast<TColor>(c->itemData(k).toInt()) == Value) return k;
  // A colour of no name is added as its hexadecimal value.
  TColor rgb = ColorToRGB(Value);
  // In an empty list the added entry would become current and be taken for a choice by the user.
  QSignalBlocker block(c);
  c->addItem(Swatch(Value), QString::asprintf("#%02X%02X%02X", Red(rgb), Green(rgb), Blue(rgb)),
             QVariant(static_cast<int>(Value)));
  return c->count() - 1;
}

void TColorBox::SetSelected(TColor Value) {
  auto* c = pvxQt<QComboBox>(FWidget);
  const int32_t i = IndexOf(Value);
  // The index change is kept from IndexChanged, and OnChange is raised below instead, once and
  // only if the index differs from the last one reported. Choosing the colour already selected is
  // therefore silent.
  FFilling = true;
  c->setCurrentIndex(i);
  FFilling = false;
  if (FLastIndex != i) {
    FLastIndex = i;
    if (OnChange) OnChange(this);
  }
}

int32_t TColorBox::Count() const { return pvxQt<QComboBox>(FWidget)->count(); }
std::string TColorBox::Item(int32_t AIndex) const { return pvxQt<QComboBox>(FWidget)->itemText(AIndex).toStdString(); }
// The custom entry is known by its missing item data, since Fill stores a colour with the others.
// An entry added without data would be taken for the custom one.
bool TColorBox::IsCustomEntry(int32_t AIndex) const {
  auto* c = pvxQt<QComboBox>(FWidget);
  return AIndex >= 0 && AIndex < c->count() && !c->itemData(AIndex).isValid();
}
TColor TColorBox::Colors(int32_t AIndex) const {
  auto* c = pvxQt<QComboBox>(FWidget);
  if (AIndex < 0 || AIndex >= c->count() || IsCustomEntry(AIndex)) return clNone;
  return static_cast<TColor>(c->itemData(AIndex).toInt());
}
int32_t TColorBox::ItemIndex() const { return pvxQt<QComboBox>(FWidget)->currentIndex(); }
// Takes the same way as a choice by the user: it raises OnChange, and the index of the custom
// entry opens the colour dialog.
void TColorBox::SetItemIndex(int32_t Value) { pvxQt<QComboBox>(FWidget)->setCurrentIndex(Value); }

void TColorBox::IndexChanged(int32_t AIndex) {
  // Changes made by Fill and SetSelected stop here, as those methods keep FLastIndex themselves.
  if (FFilling) return;
  auto* c = pvxQt<QComboBox>(FWidget);
  if (IsCustomEntry(AIndex)) {
    // FLastIndex still names the entry selected before "Custom...", so the dialog starts with that
    // colour. It starts with black if there was none, and with white if it was clNone, which the
    // dialog could not show.
    TColor col = FLastIndex >= 0 ? Colors(FLastIndex) : clBlack;
    if (col == clNone) col = clWhite;
    if (pvxDialogs()->ChooseColor(col)) {
      // Moves the selection off the custom entry to the chosen colour, adding it to the list if
      // needed, and raises OnChange if the entry is a different one from before.
      SetSelected(col);
    } else {
      QSignalBlocker block(c);
      // Cancelled: back to the previous entry, or to none if FLastIndex is -1, without an event.
      c->setCurrentIndex(FLastIndex);
    }
    return;
  }
  FLastIndex = AIndex;
  if (OnChange) OnChange(this);
}

// ------------------------------------------------------------------ date

TDateEdit::TDateEdit(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QDateEdit())) {
  auto* d = pvxQt<QDateEdit>(FWidget);
  d->setCalendarPopup(true);
  d->setMinimumDate(kEmptyDate);
  // Qt shows this text in place of the date while the minimum date is set, so the empty date looks
  // blank. It has to be a space because an empty text switches the feature off.
  d->setSpecialValueText(" ");
  d->setDate(kEmptyDate);
  QObject::connect(d, &QDateEdit::dateChanged, [this](QDate) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
// The minimum date doubles as the mark for "no date", so that very day cannot be entered as a real
// date.
bool TDateEdit::IsEmpty() const { return pvxQt<QDateEdit>(FWidget)->date() == kEmptyDate; }
void TDateEdit::Clear() { pvxQt<QDateEdit>(FWidget)->setDate(kEmptyDate); }
TDateTime TDateEdit::Date() const {
  // An empty field is 0 as a TDateTime, and SetDate turns 0 back into an empty field.
  if (IsEmpty()) return 0;
  QDate d = pvxQt<QDateEdit>(FWidget)->date();
  return EncodeDate(d.year(), d.month(), d.day());
}
void TDateEdit::SetDate(TDateTime Value) {
  if (Value == 0) {
    Clear();
    return;
  }
  uint16_t y, m, d;
  // Only the day is taken over. A time of day in Value is lost and does not come back from Date.
  DecodeDate(Value, y, m, d);
  pvxQt<QDateEdit>(FWidget)->setDate(QDate(y, m, d));
}

// ---------------------------------------------------------------- header

THeaderControl::THeaderControl(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new QHeaderView(Qt::Horizontal))) {
  auto* h = pvxQt<QHeaderView>(FWidget);
  // A header view has no sections of its own and shows the columns of a model. This one has no
  // rows and serves just to hold the captions. The view as parent frees it.
  h->setModel(new QStandardItemModel(0, 0, h));
  h->setSectionsClickable(true);
  h->setStretchLastSection(false);
  QObject::connect(h, &QHeaderView::sectionResized, [this](int i, int, int) {
    pvxCallReporting([&] {
      if (OnSectionResize) OnSectionResize(this, i);
    });
  });
  QObject::connect(h, &QHeaderView::sectionClicked, [this](int i) {
    pvxCallReporting([&] {
      if (OnSectionClick) OnSectionClick(this, i);
    });
  });
}
void THeaderControl::AddSection(const std::string& AText, int32_t AWidth) {
  auto* h = pvxQt<QHeaderView>(FWidget);
  auto* m = static_cast<QStandardItemModel*>(h->model());
  int n = m->columnCount();
  // The column must exist before its caption and width can be set. The old column count n is the
  // index of the new section.
  m->setColumnCount(n + 1);
  m->setHeaderData(n, Qt::Horizontal, pvxQString(AText));
  h->resizeSection(n, AWidth);
}
int32_t THeaderControl::SectionCount() const { return pvxQt<QHeaderView>(FWidget)->count(); }
int32_t THeaderControl::SectionWidth(int32_t AIndex) const { return pvxQt<QHeaderView>(FWidget)->sectionSize(AIndex); }
void THeaderControl::SetSectionWidth(int32_t AIndex, int32_t AWidth) {
  // sectionResized is emitted for this as well as for dragging the divider, so OnSectionResize
  // runs if the width really changes.
  pvxQt<QHeaderView>(FWidget)->resizeSection(AIndex, AWidth);
}

// ------------------------------------------------------------------ tree

// The tree widget that tells its view of presses and context requests, and
// feeds the drag the view started with BeginDrag.
class TTreeWidget : public QTreeWidget {
public:
  // Set by TTreeView straight after the widget is created, before any event can arrive. The
  // handlers below rely on it.
  TTreeView* FView = nullptr;

protected:
  void mousePressEvent(QMouseEvent* E) override {
    const QPoint g = E->globalPosition().toPoint();
    // Noted first, in screen coordinates: an OnMouseDown handler may call BeginDrag, which takes
    // the start of the drag from here.
    FView->FPressPos = TPoint(g.x(), g.y());
    // Qt handles the press before OnMouseDown is raised, so the handler already sees the pressed
    // node as the selected one.
    QTreeWidget::mousePressEvent(E);
    if (!FView->OnMouseDown) return;
    const QPoint p = E->position().toPoint();
    // Anything other than the right or middle button is reported as the left one.
    const TMouseButton b = E->button() == Qt::RightButton    ? mbRight
                           : E->button() == Qt::MiddleButton ? mbMiddle
                                                             : mbLeft;
    FView->OnMouseDown(FView, b, pvxinput::FromModifiers(E->modifiers()) | pvxinput::FromButtons(E->buttons()), p.x(),
                       p.y());
  }
  void mouseMoveEvent(QMouseEvent* E) override {
    // While a drag runs the moves go to the drag manager and not to the tree, which would
    // otherwise change its selection along the way.
    if (!Feeding()) {
      QTreeWidget::mouseMoveEvent(E);
      return;
    }
    const QPoint g = E->globalPosition().toPoint();
    DragManager()->MouseMove(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
  }
  void mouseReleaseEvent(QMouseEvent* E) override {
    if (!Feeding()) {
      QTreeWidget::mouseReleaseEvent(E);
      return;
    }
    // Cleared before the drop, so that code run by the drop does not find the tree still feeding,
    // and a drag begun there is not wiped out afterwards.
    FView->FFedDrag = nullptr;
    const QPoint g = E->globalPosition().toPoint();
    DragManager()->Drop(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
  }
  void keyPressEvent(QKeyEvent* E) override {
    // Escape ends the drag and goes no further. Without a drag it is handled like other keys.
    if (E->key() == Qt::Key_Escape && Feeding()) {
      FView->FFedDrag = nullptr;
      DragManager()->Cancel();
      return;
    }
    if (FView->OnKeyDown) {
      uint16_t key = pvxinput::ToVirtualKey(E->key());
      FView->OnKeyDown(FView, key, pvxinput::FromModifiers(E->modifiers()));
      // A handler sets the key to 0 to say that it has dealt with it, and the tree then does not
      // act on it.
      if (key == 0) {
        E->accept();
        return;
      }
    }
    QTreeWidget::keyPressEvent(E);
  }
  void contextMenuEvent(QContextMenuEvent* E) override {
    const bool keyboard = E->reason() == QContextMenuEvent::Keyboard;
    bool handled = false;
    // A request from the keyboard has no mouse position and is reported as (-1, -1). If the
    // handler sets handled, the popup menu does not open.
    if (FView->OnContextPopup)
      FView->OnContextPopup(FView, keyboard ? TPoint(-1, -1) : TPoint(E->pos().x(), E->pos().y()), handled);
    if (!handled && FView->PopupMenu != nullptr) {
      // From the keyboard the menu opens under the selected node.
      QPoint at = E->globalPos();
      if (keyboard && currentItem() != nullptr)
        at = viewport()->mapToGlobal(visualItemRect(currentItem()).bottomLeft());
      FView->PopupMenu->Popup(at.x(), at.y());
      handled = true;
    }
    // An event that is not accepted goes on to the parent widget, which may then show its own
    // menu.
    E->setAccepted(handled);
  }

private:
  // Whether the view's own drag still runs (it may have ended elsewhere).
  bool Feeding() {
    // Compares pointers and does not touch the item, so it works even if the item was deleted when
    // its drag ended elsewhere.
    if (FView->FFedDrag != nullptr && DragManager()->Item() != FView->FFedDrag) FView->FFedDrag = nullptr;
    return FView->FFedDrag != nullptr;
  }
};

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner, pvxHandle(new TTreeWidget())) {
  auto* t = pvxQt<TTreeWidget>(FWidget);
  t->FView = this;
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  // Also fires for SetSelected in code and when the current node is removed, so OnChange may find
  // no node selected.
  QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem*, QTreeWidgetItem*) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
    pvxCallReporting([&] {
      if (OnDblClick) OnDblClick(this);
    });
  });
  QObject::connect(t, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* AItem) {
    pvxCallReporting([&] {
      // Qt signals once the node has opened, so both events run at that point, OnExpanding first.
      // A handler can still add children there.
      if (OnExpanding) OnExpanding(pvxHandle(AItem));
      if (OnExpanded) OnExpanded(pvxHandle(AItem));
    });
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* AItem) {
    pvxCallReporting([&] {
      if (OnCollapsed) OnCollapsed(pvxHandle(AItem));
    });
  });
}
TTreeNode* TTreeView::AddNode(TTreeNode* AParent, const std::string& AText, void* AData, int32_t AImageIndex) {
  auto* t = pvxQt<QTreeWidget>(FWidget);
  auto* n = AParent != nullptr ? new QTreeWidgetItem(pvxQt(AParent)) : new QTreeWidgetItem(t);
  n->setText(0, pvxQString(AText));
  // The pointer is stored as a number and the node does not own it. Whoever added the node has to
  // free the data, also after Clear or DeleteChildren.
  n->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(AData)));
  // The index is kept next to the icon so that NodeImage can return it, even if there is no image
  // list yet. A negative index is not stored, and NodeImage then answers -1.
  if (AImageIndex >= 0) n->setData(0, Qt::UserRole + 1, AImageIndex);
  if (Images != nullptr && AImageIndex >= 0 && AImageIndex < Images->Count())
    n->setIcon(0, QIcon(QPixmap::fromImage(Images->Image(AImageIndex))));
  return pvxHandle(n);
}
void TTreeView::Clear() { pvxQt<QTreeWidget>(FWidget)->clear(); }
int32_t TTreeView::TopCount() const { return pvxQt<QTreeWidget>(FWidget)->topLevelItemCount(); }
TTreeNode* TTreeView::Selected() const { return pvxHandle(pvxQt<QTreeWidget>(FWidget)->currentItem()); }
void TTreeView::SetSelected(TTreeNode* ANode) { pvxQt<QTreeWidget>(FWidget)->setCurrentItem(pvxQt(ANode)); }
void* TTreeView::NodeData(TTreeNode* ANode) {
  return ANode != nullptr ? reinterpret_cast<void*>(pvxQt(ANode)->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}
std::string TTreeView::NodeText(TTreeNode* ANode) {
  return ANode != nullptr ? pvxQt(ANode)->text(0).toStdString() : std::string();
}
void TTreeView::FullExpand() { pvxQt<QTreeWidget>(FWidget)->expandAll(); }

TTreeNode* TTreeView::TopNode(int32_t AIndex) const {
  return pvxHandle(pvxQt<QTreeWidget>(FWidget)->topLevelItem(AIndex));
}
int32_t TTreeView::ChildCount(TTreeNode* ANode) { return ANode != nullptr ? pvxQt(ANode)->childCount() : 0; }
TTreeNode* TTreeView::Child(TTreeNode* ANode, int32_t AIndex) {
  return ANode != nullptr ? pvxHandle(pvxQt(ANode)->child(AIndex)) : nullptr;
}
TTreeNode* TTreeView::ParentNode(TTreeNode* ANode) {
  return ANode != nullptr ? pvxHandle(pvxQt(ANode)->parent()) : nullptr;
}
// Counts the parents: a top node is 0, its child 1, a grandchild 2. Null gives -1.
int32_t TTreeView::Level(TTreeNode* ANode) {
  if (ANode == nullptr) return -1;
  int32_t l = 0;
  for (QTreeWidgetItem* p = pvxQt(ANode)->parent(); p != nullptr; p = p->parent()) ++l;
  return l;
}
void TTreeView::DeleteChildren(TTreeNode* ANode) {
  if (ANode == nullptr) return;
  // takeChildren detaches them all first, so deleting does not disturb the list being walked.
  // Deleting an item also deletes everything below it.
  for (QTreeWidgetItem* c : pvxQt(ANode)->takeChildren()) delete c;
}
void TTreeView::SetNodeData(TTreeNode* ANode, void* AData) {
  if (ANode != nullptr) pvxQt(ANode)->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(AData)));
}
void TTreeView::SetNodeText(TTreeNode* ANode, const std::string& AText) {
  if (ANode != nullptr) pvxQt(ANode)->setText(0, pvxQString(AText));
}
// Unlike AddNode this stores a negative index too. An index outside the image list clears the
// icon, so a node can lose its image this way.
void TTreeView::SetNodeImage(TTreeNode* ANode, int32_t AImageIndex) {
  if (ANode == nullptr) return;
  QTreeWidgetItem* n = pvxQt(ANode);
  n->setData(0, Qt::UserRole + 1, AImageIndex);
  if (Images != nullptr && AImageIndex >= 0 && AImageIndex < Images->Count())
    n->setIcon(0, QIcon(QPixmap::fromImage(Images->Image(AImageIndex))));
  else
    n->setIcon(0, QIcon());
}
int32_t TTreeView::NodeImage(TTreeNode* ANode) {
  if (ANode == nullptr) return -1;
  QVariant v = pvxQt(ANode)->data(0, Qt::UserRole + 1);
  return v.isValid() ? v.toInt() : -1;
}
void TTreeView::SetNodeBold(TTreeNode* ANode, bool ABold) {
  if (ANode == nullptr) return;
  // Changes a copy of the node's font and sets it back, so family, size and other traits stay as
  // they are.
  QFont f = pvxQt(ANode)->font(0);
  f.setBold(ABold);
  pvxQt(ANode)->setFont(0, f);
}
bool TTreeView::NodeBold(TTreeNode* ANode) { return ANode != nullptr && pvxQt(ANode)->font(0).bold(); }
bool TTreeView::Expanded(TTreeNode* ANode) { return ANode != nullptr && pvxQt(ANode)->isExpanded(); }
void TTreeView::SetExpanded(TTreeNode* ANode, bool AValue) {
  if (ANode != nullptr) pvxQt(ANode)->setExpanded(AValue);
}
void TTreeView::ScrollToTop() { pvxQt<QTreeWidget>(FWidget)->scrollToTop(); }
void TMemo::SetColor(TColor Value) {
  // FColor keeps the colour as given, while the palette gets the RGB it stands for at this moment.
  // Base is the role Qt uses behind text in entry fields.
  FColor = Value;
  QPalette p = pvxQt(FWidget)->palette();
  const TColor rgb = ColorToRGB(Value);
  p.setColor(QPalette::Base, QColor(Red(rgb), Green(rgb), Blue(rgb)));
  pvxQt(FWidget)->setPalette(p);
}

void TTreeView::SetColor(TColor Value) {
  QPalette p = pvxQt(FWidget)->palette();
  const TColor rgb = ColorToRGB(Value);
  // The same role is the background behind the nodes.
  p.setColor(QPalette::Base, QColor(Red(rgb), Green(rgb), Blue(rgb)));
  pvxQt(FWidget)->setPalette(p);
}

namespace {

// Starts and feeds the drag of a tree whose dragging is automatic: the
// tree's viewport keeps the mouse while the button is held, so its moves
// and the release go to the drag manager from here.
class TTreeDragFilter : public QObject {
public:
  explicit TTreeDragFilter(TTreeView* ATree) : FTree(ATree), FItem(ATree) {}
  bool eventFilter(QObject*, QEvent* E) override {
    // The viewport still gets events while the tree is being destroyed,
    // when it is no longer a tree.
    auto* tree = qobject_cast<QTreeWidget*>(pvxQt(FTree->Widget()));
    if (tree == nullptr) return false;
    switch (E->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(E);
        // Armed only by a left press on a node, so dragging from the empty area does nothing. The
        // event is passed on, because the tree still has to handle the press as usual.
        FArmed = m->button() == Qt::LeftButton && tree->itemAt(m->position().toPoint()) != nullptr;
        FPress = m->position().toPoint();
        FPressGlobal = m->globalPosition().toPoint();
        return false;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(E);
        const QPoint g = m->globalPosition().toPoint();
        // Once the manager carries this filter's item, moves are swallowed here and the tree does
        // not see them.
        if (DragManager()->Item() == &FItem) {
          DragManager()->MouseMove(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
          return true;
        }
        // The pointer must travel further than the threshold before a press becomes a drag. From
        // (10, 10) to (13, 14) counts as 3 + 4 = 7, so a threshold of 6 starts the drag and one of
        // 7 does not yet.
        if (FArmed && (m->buttons() & Qt::LeftButton) &&
            (m->position().toPoint() - FPress).manhattanLength() > pvxInput()->DragThreshold()) {
          FArmed = false;
          // The dragged node is the one under the press and not the one the pointer has reached by
          // now. The drag is likewise started from the press position.
          tree->setCurrentItem(tree->itemAt(FPress));
          DragManager()->BeginDrag(&FItem, TPoint(FPressGlobal.x(), FPressGlobal.y()), true);
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease: {
        FArmed = false;
        // Without a drag of its own the release belongs to the tree, which needs it to finish a
        // normal click.
        if (DragManager()->Item() != &FItem) return false;
        const QPoint g = static_cast<QMouseEvent*>(E)->globalPosition().toPoint();
        DragManager()->Drop(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
        return true;
      }
      default: return false;
    }
  }
  ~TTreeDragFilter() override {
    // The manager holds a pointer to FItem, which dies with this object, so a running drag has to
    // end first.
    if (DragManager()->Item() == &FItem) DragManager()->Cancel();
  }

private:
  TTreeView* FTree;
  TTreeDragItem FItem;
  // True from a left press on a node until the drag starts or the button is released.
  bool FArmed = false;
  // The same point twice: in viewport coordinates, to find the node and measure the distance, and
  // in screen coordinates for the drag manager.
  QPoint FPress, FPressGlobal;
};

}  // namespace

void TTreeView::SetDragAutomatic(bool Value) {
  auto* t = pvxQt<QTreeWidget>(FWidget);
  // Setting the value it already has does nothing, so a second filter is never installed.
  if (Value && FDragFilter == nullptr) {
    auto* filter = new TTreeDragFilter(this);
    // The tree widget as parent frees the filter if dragging is still automatic when the tree
    // goes.
    filter->setParent(t);
    // Mouse events of a scrolling view arrive at its viewport, so a filter on the tree itself
    // would miss them.
    t->viewport()->installEventFilter(filter);
    FDragFilter = pvxObjectHandle(filter);
  } else if (!Value && FDragFilter != nullptr) {
    t->viewport()->removeEventFilter(pvxQt(FDragFilter));
    // The filter's destructor cancels a drag that is still running.
    delete pvxQt(FDragFilter);
    FDragFilter = nullptr;
  }
}

// X and Y are viewport coordinates, the same that OnMouseDown reports. Where there is no node the
// result is null.
TTreeNode* TTreeView::NodeAt(int32_t X, int32_t Y) const {
  return pvxHandle(pvxQt<QTreeWidget>(FWidget)->itemAt(QPoint(X, Y)));
}

void TTreeView::BeginDrag(TpvxCustomDragItem* AItem, bool Immediately) {
  if (AItem == nullptr) return;
  // Starts from the last press and not from the present pointer position, so it is meant to be
  // called while the button is held, for example from OnMouseDown.
  DragManager()->BeginDrag(AItem, FPressPos, Immediately);
  // Asks the manager whether it really took the item. Only then do the tree's mouse events feed
  // the drag.
  FFedDrag = DragManager()->Item() == AItem ? AItem : nullptr;
}

void pvxAlignClient(TNativeWidget* AHandle) {
  QWidget* AChild = pvxQt(AHandle);
  if (AChild == nullptr || AChild->parentWidget() == nullptr) return;
  QWidget* parent = AChild->parentWidget();
  auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
  if (layout == nullptr) {
    // A parent with a layout of another kind is left alone, and the widget is then not aligned at
    // all.
    if (parent->layout() != nullptr) return;
    layout = new QVBoxLayout(parent);
    // No margins or spacing, so the child reaches the parent's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  // Widgets are stacked in the order of the calls, so one that belongs on top must be aligned
  // before the one that fills the rest.
  layout->addWidget(AChild);
  AChild->show();
}

void pvxAlignTop(TNativeWidget* AHandle) {
  QWidget* AChild = pvxQt(AHandle);
  if (AChild == nullptr) return;
  QSizePolicy p = AChild->sizePolicy();
  // A fixed height policy holds the widget to its preferred height, and the others in the same
  // layout share what is left. The order of calls places it, not this function's name.
  p.setVerticalPolicy(QSizePolicy::Fixed);
  AChild->setSizePolicy(p);
  pvxAlignClient(AHandle);
}

// ------------------------------------------------------------ scroll bar

TScrollBar::TScrollBar(TComponent* AOwner, TScrollBarKind AKind)
    : TWinControl(AOwner, pvxHandle(new QScrollBar(AKind == sbVertical ? Qt::Vertical : Qt::Horizontal))),
      FKind(AKind) {
  auto* b = pvxQt<QScrollBar>(FWidget);
  // Clicking the bar must not take the keyboard focus from the control it scrolls.
  b->setFocusPolicy(Qt::NoFocus);
  b->setRange(0, 100);
  b->setSingleStep(1);
  b->setPageStep(1);
  // Qt emits this when the slider position has moved but the value has not yet followed. That gap
  // is what lets OnScroll change the position before it takes effect.
  QObject::connect(b, &QAbstractSlider::actionTriggered, [this, b](int AAction) {
    pvxCallReporting([&] {
      TScrollCode code;
      switch (AAction) {
        case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
        case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
        case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
        case QAbstractSlider::SliderToMinimum: code = scTop; break;
        case QAbstractSlider::SliderToMaximum: code = scBottom; break;
        case QAbstractSlider::SliderMove: code = scTrack; break;
        default: return;
      }
      // The slider position is where the action goes; the handler may move
      // it (which must not count as another move of the thumb).
      if (FInScroll) return;
      int32_t pos = b->sliderPosition();
      if (OnScroll) OnScroll(this, code, pos);
      FInScroll = true;
      // The handler may have put any number into pos. With a range of 0 to 100, 130 becomes 100.
      // Qt then takes the value from the slider position.
      b->setSliderPosition(std::clamp(pos, b->minimum(), b->maximum()));
      FInScroll = false;
    });
  });
  QObject::connect(b, &QAbstractSlider::sliderReleased, [this, b] {
    pvxCallReporting([&] {
      // Letting go of the thumb gives two events: scPosition, whose handler may still change the
      // position, and scEndScroll with the value that was finally set. OnChange may come between
      // them.
      int32_t pos = b->sliderPosition();
      if (OnScroll) OnScroll(this, scPosition, pos);
      b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
      pos = b->value();
      if (OnScroll) OnScroll(this, scEndScroll, pos);
    });
  });
  QObject::connect(b, &QAbstractSlider::valueChanged, [this](int) {
    pvxCallReporting([&] {
      if (OnChange) OnChange(this);
    });
  });
}
int32_t TScrollBar::Min() const { return pvxQt<QScrollBar>(FWidget)->minimum(); }
int32_t TScrollBar::Max() const { return pvxQt<QScrollBar>(FWidget)->maximum(); }
int32_t TScrollBar::Position() const { return pvxQt<QScrollBar>(FWidget)->value(); }
int32_t TScrollBar::SmallChange() const { return pvxQt<QScrollBar>(FWidget)->singleStep(); }
int32_t TScrollBar::LargeChange() const { return pvxQt<QScrollBar>(FWidget)->pageStep(); }
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  auto* b = pvxQt<QScrollBar>(FWidget);
  // A maximum below the minimum is raised to it, which std::clamp below requires. Minimum 10 and
  // maximum 4 give the range 10 to 10, so the position becomes 10.
  AMax = std::max(AMax, AMin);
  int old = b->value();
  {
    // One change event for the three, as the position settles.
    QSignalBlocker block(b);
    // The range goes first, because setValue limits the value to the range in force at that time.
    b->setRange(AMin, AMax);
    b->setValue(std::clamp(APosition, AMin, AMax));
  }
  // The blocked signal is made up for here, once, and only if the position has really changed. A
  // new range alone raises no event.
  if (b->value() != old && OnChange) OnChange(this);
}
void TScrollBar::SetPosition(int32_t Value) { pvxQt<QScrollBar>(FWidget)->setValue(Value); }
// A step of 0 or less would make the arrows do nothing or run backwards, so it becomes 1. The page
// step is treated alike.
void TScrollBar::SetSmallChange(int32_t Value) { pvxQt<QScrollBar>(FWidget)->setSingleStep(std::max(1, Value)); }
void TScrollBar::SetLargeChange(int32_t Value) { pvxQt<QScrollBar>(FWidget)->setPageStep(std::max(1, Value)); }

// Acts as if the user had worked the bar: it goes through Qt's own actions, so OnScroll and
// OnChange are raised as for real input. A disabled bar ignores it.
void TScrollBar::UserScroll(TScrollCode ACode, int32_t ATrackPos) {
  auto* b = pvxQt<QScrollBar>(FWidget);
  if (!b->isEnabled()) return;
  switch (ACode) {
    case scLineUp: b->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case scLineDown: b->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case scPageUp: b->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case scPageDown: b->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case scTop: b->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case scBottom: b->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case scTrack:
    case scPosition:
    case scEndScroll:
      // Dragging the thumb: it follows the mouse (tracking), then is let go.
      b->setSliderDown(true);
      b->setSliderPosition(ATrackPos);
      // Letting go emits sliderReleased, whose handler raises scPosition and scEndScroll, so
      // either of these codes gives both events. After scTrack the thumb stays held until one of
      // them follows.
      if (ACode != scTrack) b->setSliderDown(false);
      break;
  }
}

// The thickness comes from the current style, so it should be asked for again after a style
// change.
int32_t pvxScrollBarSize() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// -------------------------------------------------------------- splitter

TSplitter::TSplitter(TComponent* AOwner, bool AVertical)
    : TWinControl(AOwner, pvxHandle(new QSplitter(AVertical ? Qt::Vertical : Qt::Horizontal))) {
  auto* s = pvxQt<QSplitter>(FWidget);
  // Both panes exist from the start, so Pane(0) and Pane(1) are valid at once. The splitter owns
  // them.
  s->addWidget(new QWidget());
  s->addWidget(new QWidget());
  // Keeps the user from dragging a pane down to nothing.
  s->setChildrenCollapsible(false);
}
TNativeWidget* TSplitter::Pane(int32_t AIndex) const { return pvxHandle(pvxQt<QSplitter>(FWidget)->widget(AIndex)); }
// Qt scales the two sizes to the room there is: 100 and 300 in a splitter 800 wide give about 200
// and 600. Read FirstSize for the real result.
void TSplitter::SetSizes(int32_t AFirst, int32_t ASecond) { pvxQt<QSplitter>(FWidget)->setSizes({AFirst, ASecond}); }
int32_t TSplitter::FirstSize() const { return pvxQt<QSplitter>(FWidget)->sizes().value(0); }

// ------------------------------------------------------------- clipboard

void pvxClipboardSetText(const std::string& AText) { QGuiApplication::clipboard()->setText(pvxQString(AText)); }
std::string pvxClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }
void pvxClipboardSetBitmap(TBitmap* ABitmap) {
  if (ABitmap != nullptr) QGuiApplication::clipboard()->setImage(ABitmap->Image());
}
bool pvxClipboardBitmap(TBitmap* ABitmap) {
  QImage img = QGuiApplication::clipboard()->image();
  // With no image on the clipboard the target bitmap keeps its old content and the result is
  // False.
  if (img.isNull() || ABitmap == nullptr) return false;
  // Clipboard images come in various formats, so the picture is converted to premultiplied ARGB
  // before it replaces the bitmap's own. Changed is called after the new pixels are in place.
  ABitmap->MutableImage() = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ABitmap->Changed();
  return true;
}
