#include "platform/pvwidgets.h"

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
#include <QStyle>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "platform/pvinputwidget.h"
#include "platform/pvmenus.h"
#include "platform/pvqtcanvas.h"
#include "rtl/dateutils.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Owner drawing of list items through the canvas.
class TDrawDelegate : public QStyledItemDelegate {
public:
  TDrawDelegate(QObject* AParent, TObject* AControl, TDrawItemEvent* AEvent, int32_t* AHeight)
      : QStyledItemDelegate(AParent), FControl(AControl), FEvent(AEvent), FHeight(AHeight) {}
  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    if (!*FEvent) {
      QStyledItemDelegate::paint(P, O, I);
      return;
    }
    TQtCanvas c(P);
    uint32_t state = 0;
    if (O.state & QStyle::State_Selected) state |= odSelected;
    if (O.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(O.state & QStyle::State_Enabled)) state |= odDisabled;
    c.Brush().Color = (state & odSelected) ? clHighlight : clWindow;
    c.Font().SetColor((state & odSelected) ? clHighlightText : clWindowText);
    TRect r(O.rect.left(), O.rect.top(), O.rect.right() + 1, O.rect.bottom() + 1);
    (*FEvent)(FControl, I.row(), r, state, &c);
  }
  QSize sizeHint(const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    QSize s = QStyledItemDelegate::sizeHint(O, I);
    return QSize(s.width(), *FHeight);
  }

private:
  TObject* FControl;
  TDrawItemEvent* FEvent;
  int32_t* FHeight;
};

struct TNamedColor {
  const char* Name;    // pretty
  const char* Ident;   // the colour's constant
  TColor Color;
};
constexpr TNamedColor kStandardColors[] = {
    {"Black", "clBlack", clBlack},       {"Maroon", "clMaroon", clMaroon}, {"Green", "clGreen", clGreen},
    {"Olive", "clOlive", clOlive},       {"Navy", "clNavy", clNavy},       {"Purple", "clPurple", clPurple},
    {"Teal", "clTeal", clTeal},          {"Gray", "clGray", clGray},       {"Silver", "clSilver", clSilver},
    {"Red", "clRed", clRed},             {"Lime", "clLime", clLime},       {"Yellow", "clYellow", clYellow},
    {"Blue", "clBlue", clBlue},          {"Fuchsia", "clFuchsia", clFuchsia}, {"Aqua", "clAqua", clAqua},
    {"White", "clWhite", clWhite},
};
constexpr TNamedColor kExtendedColors[] = {
    {"Money green", "clMoneyGreen", clMoneyGreen}, {"Sky blue", "clSkyBlue", clSkyBlue},
    {"Cream", "clCream", clCream},                 {"Medium gray", "clMedGray", clMedGray},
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
constexpr TNamedColor kNoneColor = {"None", "clNone", clNone};

QIcon Swatch(TColor C) {
  QImage img(16, 12, QImage::Format_RGB32);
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

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget)
    : TComponent(AOwner), FWidget(AWidget), FWidgetAlive(std::make_shared<bool>(true)) {
  QObject::connect(FWidget, &QObject::destroyed, [alive = FWidgetAlive] { *alive = false; });
}

TWinControl::~TWinControl() {
  // The widget goes with the wrapper, unless its container took it along
  // already.
  if (*FWidgetAlive) delete FWidget;
}

void TWinControl::SetName(const std::string& Value) {
  TComponent::SetName(Value);
  FWidget->setObjectName(Q(Value));
}

void TWinControl::SetParent(TForm* AParent) { SetParent(AParent != nullptr ? AParent->Widget() : nullptr); }
void TWinControl::SetParent(TWinControl* AParent) { SetParent(AParent != nullptr ? AParent->Widget() : nullptr); }
void TWinControl::SetParent(QWidget* AParent) {
  FWidget->setParent(AParent);
  if (AParent != nullptr) FWidget->show();
}
void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FWidget->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}
TRect TWinControl::BoundsRect() const {
  QRect g = FWidget->geometry();
  return TRect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}
bool TWinControl::Visible() const { return FWidget->isVisible(); }
void TWinControl::SetVisible(bool Value) { FWidget->setVisible(Value); }
bool TWinControl::Enabled() const { return FWidget->isEnabled(); }
void TWinControl::SetEnabled(bool Value) { FWidget->setEnabled(Value); }
void TWinControl::SetHint(const std::string& Value) { FWidget->setToolTip(Q(Value)); }
void TWinControl::SetFocus() { FWidget->setFocus(Qt::OtherFocusReason); }
void TWinControl::FontChanged() { FWidget->setFont(FFont.ToQFont()); }

// ---------------------------------------------------------------- simple

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner, new QLabel()) {}
std::string TLabel::Caption() const { return static_cast<QLabel*>(FWidget)->text().toStdString(); }
void TLabel::SetCaption(const std::string& Value) { static_cast<QLabel*>(FWidget)->setText(Q(Value)); }
void TLabel::SetWordWrap(bool Value) { static_cast<QLabel*>(FWidget)->setWordWrap(Value); }
void TLabel::SetAlignment(TAlignment Value) {
  const Qt::Alignment h = Value == taRightJustify ? Qt::AlignRight : Value == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  static_cast<QLabel*>(FWidget)->setAlignment(h | Qt::AlignVCenter);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit()) {
  QObject::connect(static_cast<QLineEdit*>(FWidget), &QLineEdit::textChanged, [this] {
    if (OnChange) OnChange(this);
  });
}
std::string TEdit::Text() const { return static_cast<QLineEdit*>(FWidget)->text().toStdString(); }
void TEdit::SetText(const std::string& Value) { static_cast<QLineEdit*>(FWidget)->setText(Q(Value)); }
void TEdit::SetReadOnly(bool Value) { static_cast<QLineEdit*>(FWidget)->setReadOnly(Value); }
void TEdit::SetPasswordMode(bool Value) {
  static_cast<QLineEdit*>(FWidget)->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, new QPlainTextEdit()) {
  QObject::connect(static_cast<QPlainTextEdit*>(FWidget), &QPlainTextEdit::textChanged, [this] {
    if (OnChange) OnChange(this);
  });
}
std::string TMemo::Text() const { return static_cast<QPlainTextEdit*>(FWidget)->toPlainText().toStdString(); }
void TMemo::SetText(const std::string& Value) { static_cast<QPlainTextEdit*>(FWidget)->setPlainText(Q(Value)); }
std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> out;
  for (const QString& l : static_cast<QPlainTextEdit*>(FWidget)->toPlainText().split('\n')) out.push_back(l.toStdString());
  return out;
}
void TMemo::SetReadOnly(bool Value) { static_cast<QPlainTextEdit*>(FWidget)->setReadOnly(Value); }
void TMemo::SetWordWrap(bool Value) {
  static_cast<QPlainTextEdit*>(FWidget)->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, new QPushButton()) {
  auto* b = static_cast<QPushButton*>(FWidget);
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, [this] { Click(); });
}
std::string TButton::Caption() const { return static_cast<QPushButton*>(FWidget)->text().toStdString(); }
void TButton::SetCaption(const std::string& Value) { static_cast<QPushButton*>(FWidget)->setText(Q(Value)); }
void TButton::SetDefault(bool Value) { static_cast<QPushButton*>(FWidget)->setDefault(Value); }
bool TButton::Default() const { return static_cast<QPushButton*>(FWidget)->isDefault(); }
void TButton::SetCancel(bool Value) { FCancel = Value; }
void TButton::Click() {
  if (!FWidget->isEnabled()) return;
  if (OnClick) OnClick(this);
  if (ModalResult != mrNone)
    for (TComponent* o = Owner(); o != nullptr; o = o->Owner())
      if (auto* f = dynamic_cast<TForm*>(o)) {
        f->SetModalResult(ModalResult);
        break;
      }
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, new QCheckBox()) {
  QObject::connect(static_cast<QCheckBox*>(FWidget), &QCheckBox::clicked, [this] {
    if (OnClick) OnClick(this);
  });
}
void TCheckBox::SetCaption(const std::string& Value) { static_cast<QCheckBox*>(FWidget)->setText(Q(Value)); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(FWidget)->isChecked(); }
void TCheckBox::SetChecked(bool Value) { static_cast<QCheckBox*>(FWidget)->setChecked(Value); }

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, new QGroupBox()) {}
void TGroupBox::SetCaption(const std::string& Value) { static_cast<QGroupBox*>(FWidget)->setTitle(Q(Value)); }

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, new QFrame()) {}
TPanel::~TPanel() { DestroyComponents(); }
void TPanel::SetSize(int32_t AWidth, int32_t AHeight) {
  const TRect r = BoundsRect();
  SetBounds(r.Left, r.Top, AWidth, AHeight);
}
void TPanel::SetFixedHeight(int32_t Value) { FWidget->setFixedHeight(Value); }

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner, new QRadioButton()) {
  QObject::connect(static_cast<QRadioButton*>(FWidget), &QRadioButton::clicked, [this] {
    if (OnClick) OnClick(this);
  });
}
std::string TRadioButton::Caption() const { return static_cast<QRadioButton*>(FWidget)->text().toStdString(); }
void TRadioButton::SetCaption(const std::string& Value) { static_cast<QRadioButton*>(FWidget)->setText(Q(Value)); }
bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(FWidget)->isChecked(); }
void TRadioButton::SetChecked(bool Value) { static_cast<QRadioButton*>(FWidget)->setChecked(Value); }
void TRadioButton::Click() {
  if (!FWidget->isEnabled()) return;
  static_cast<QRadioButton*>(FWidget)->click();
}
int32_t TRadioButton::PreferredHeight() const { return FWidget->sizeHint().height(); }
int32_t TRadioButton::PreferredWidth() const { return FWidget->sizeHint().width(); }

TBevel::TBevel(TComponent* AOwner) : TWinControl(AOwner, new QFrame()) { SetShape(bsBox); }
void TBevel::SetShape(TBevelShape Value) {
  auto* f = static_cast<QFrame*>(FWidget);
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

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner, new QTabWidget()) {
  QObject::connect(static_cast<QTabWidget*>(FWidget), &QTabWidget::currentChanged, [this](int) {
    if (OnChange) OnChange(this);
  });
}
QWidget* TPageControl::AddPage(const std::string& ACaption) {
  auto* page = new QWidget();
  static_cast<QTabWidget*>(FWidget)->addTab(page, Q(ACaption));
  return page;
}
QWidget* TPageControl::Page(int32_t AIndex) const { return static_cast<QTabWidget*>(FWidget)->widget(AIndex); }
void TPageControl::DeletePage(int32_t AIndex) {
  auto* t = static_cast<QTabWidget*>(FWidget);
  QWidget* page = t->widget(AIndex);
  if (page == nullptr) return;
  t->removeTab(AIndex);
  delete page;
}
int32_t TPageControl::PageCount() const { return static_cast<QTabWidget*>(FWidget)->count(); }
int32_t TPageControl::ActivePageIndex() const { return static_cast<QTabWidget*>(FWidget)->currentIndex(); }
void TPageControl::SetActivePageIndex(int32_t Value) { static_cast<QTabWidget*>(FWidget)->setCurrentIndex(Value); }
void TPageControl::SetShowTabs(bool Value) { static_cast<QTabWidget*>(FWidget)->tabBar()->setVisible(Value); }

// ----------------------------------------------------------------- lists

void* TItemList::Object(int32_t AIndex) const {
  return AIndex >= 0 && AIndex < static_cast<int32_t>(FObjects.size()) ? FObjects[static_cast<size_t>(AIndex)] : nullptr;
}

// ----------------------------------------------------------------- combo

// The combo widget that tells its wrapper when the list opens and when it
// is double-clicked (on an editable combo the text field takes the click).
class TComboWidget : public QComboBox {
public:
  TComboBox* FCombo = nullptr;
  void showPopup() override {
    if (FCombo->OnDropDown) FCombo->OnDropDown(FCombo);
    QComboBox::showPopup();
  }

protected:
  void mouseDoubleClickEvent(QMouseEvent* E) override {
    QComboBox::mouseDoubleClickEvent(E);
    if (FCombo->OnDblClick) FCombo->OnDblClick(FCombo);
  }
  bool eventFilter(QObject* O, QEvent* E) override {
    if (O == lineEdit() && E->type() == QEvent::MouseButtonDblClick && FCombo->OnDblClick) {
      FCombo->OnDblClick(FCombo);
      return true;
    }
    return QComboBox::eventFilter(O, E);
  }
};

TComboBox::TComboBox(TComponent* AOwner, TComboStyle AStyle) : TWinControl(AOwner, new TComboWidget()) {
  auto* c = static_cast<TComboWidget*>(FWidget);
  c->FCombo = this;
  c->setEditable(AStyle == csDropDown);
  if (c->lineEdit() != nullptr) c->lineEdit()->installEventFilter(c);
  if (AStyle == csOwnerDrawFixed) c->setItemDelegate(new TDrawDelegate(c, this, &OnDrawItem, &FItemHeight));
  QObject::connect(c, &QComboBox::currentIndexChanged, [this](int) {
    if (OnChange) OnChange(this);
  });
}
int32_t TComboBox::Count() const { return static_cast<QComboBox*>(FWidget)->count(); }
void TComboBox::AddItem(const std::string& AText, void* AObject) {
  FObjects.push_back(AObject);
  static_cast<QComboBox*>(FWidget)->addItem(Q(AText));
}
void TComboBox::Clear() {
  FObjects.clear();
  static_cast<QComboBox*>(FWidget)->clear();
}
std::string TComboBox::Item(int32_t AIndex) const {
  return static_cast<QComboBox*>(FWidget)->itemText(AIndex).toStdString();
}
int32_t TComboBox::ItemIndex() const { return static_cast<QComboBox*>(FWidget)->currentIndex(); }
void TComboBox::SetItemIndex(int32_t Value) { static_cast<QComboBox*>(FWidget)->setCurrentIndex(Value); }
std::string TComboBox::Text() const { return static_cast<QComboBox*>(FWidget)->currentText().toStdString(); }
void TComboBox::SetText(const std::string& Value) { static_cast<QComboBox*>(FWidget)->setCurrentText(Q(Value)); }
void TComboBox::SetItemBitmap(int32_t AIndex, TBitmap* ABitmap) {
  auto* c = static_cast<QComboBox*>(FWidget);
  if (ABitmap == nullptr || AIndex < 0 || AIndex >= c->count()) return;
  c->setIconSize(QSize(ABitmap->Width(), ABitmap->Height()));
  c->setItemIcon(AIndex, QIcon(QPixmap::fromImage(ABitmap->DrawImage())));
}
bool TComboBox::DroppedDown() const {
  QAbstractItemView* v = static_cast<QComboBox*>(FWidget)->view();
  return v != nullptr && v->isVisible();
}
void TComboBox::SetDroppedDown(bool Value) {
  if (Value == DroppedDown()) return;
  if (Value)
    static_cast<QComboBox*>(FWidget)->showPopup();
  else
    static_cast<QComboBox*>(FWidget)->hidePopup();
}

// ------------------------------------------------------------------ spin

TSpinEdit::TSpinEdit(TComponent* AOwner) : TWinControl(AOwner, new QSpinBox()) {
  static_cast<QSpinBox*>(FWidget)->setRange(0, 100);
  QObject::connect(static_cast<QSpinBox*>(FWidget), &QSpinBox::valueChanged, [this](int) {
    if (OnChange) OnChange(this);
  });
}
int32_t TSpinEdit::Value() const { return static_cast<QSpinBox*>(FWidget)->value(); }
void TSpinEdit::SetValue(int32_t Value) { static_cast<QSpinBox*>(FWidget)->setValue(Value); }
void TSpinEdit::SetRange(int32_t AMin, int32_t AMax) { static_cast<QSpinBox*>(FWidget)->setRange(AMin, AMax); }
void TSpinEdit::SetIncrement(int32_t Value) { static_cast<QSpinBox*>(FWidget)->setSingleStep(Value); }

// ----------------------------------------------------------------- lists

TListBox::TListBox(TComponent* AOwner, bool AOwnerDraw) : TWinControl(AOwner, new QListWidget()) {
  auto* l = static_cast<QListWidget*>(FWidget);
  if (AOwnerDraw) l->setItemDelegate(new TDrawDelegate(l, this, &OnDrawItem, &FItemHeight));
  QObject::connect(l, &QListWidget::itemClicked, [this](QListWidgetItem*) {
    if (OnClick) OnClick(this);
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
    if (OnDblClick) OnDblClick(this);
  });
}
int32_t TListBox::Count() const { return static_cast<QListWidget*>(FWidget)->count(); }
void TListBox::AddItem(const std::string& AText, void* AObject) {
  FObjects.push_back(AObject);
  static_cast<QListWidget*>(FWidget)->addItem(Q(AText));
}
void TListBox::Clear() {
  FObjects.clear();
  static_cast<QListWidget*>(FWidget)->clear();
}
std::string TListBox::Item(int32_t AIndex) const {
  QListWidgetItem* i = static_cast<QListWidget*>(FWidget)->item(AIndex);
  return i != nullptr ? i->text().toStdString() : std::string();
}
int32_t TListBox::ItemIndex() const { return static_cast<QListWidget*>(FWidget)->currentRow(); }
void TListBox::SetItemIndex(int32_t Value) { static_cast<QListWidget*>(FWidget)->setCurrentRow(Value); }

TCheckListBox::TCheckListBox(TComponent* AOwner) : TListBox(AOwner, false) {
  QObject::connect(static_cast<QListWidget*>(FWidget), &QListWidget::itemChanged, [this](QListWidgetItem* I) {
    if (OnClickCheck) OnClickCheck(this, static_cast<QListWidget*>(FWidget)->row(I));
  });
}
void TCheckListBox::AddItem(const std::string& AText, void* AObject) {
  auto* l = static_cast<QListWidget*>(FWidget);
  QSignalBlocker block(l);
  TListBox::AddItem(AText, AObject);
  QListWidgetItem* i = l->item(l->count() - 1);
  i->setFlags(i->flags() | Qt::ItemIsUserCheckable | (FAllowGrayed ? Qt::ItemIsAutoTristate : Qt::NoItemFlags));
  i->setCheckState(Qt::Unchecked);
}
bool TCheckListBox::Checked(int32_t AIndex) const { return State(AIndex) == cbChecked; }
void TCheckListBox::SetChecked(int32_t AIndex, bool Value) { SetState(AIndex, Value ? cbChecked : cbUnchecked); }
TCheckBoxState TCheckListBox::State(int32_t AIndex) const {
  QListWidgetItem* i = static_cast<QListWidget*>(FWidget)->item(AIndex);
  if (i == nullptr) return cbUnchecked;
  switch (i->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}
void TCheckListBox::SetState(int32_t AIndex, TCheckBoxState Value) {
  auto* l = static_cast<QListWidget*>(FWidget);
  QListWidgetItem* i = l->item(AIndex);
  if (i == nullptr) return;
  // Set in code: no click event.
  QSignalBlocker block(l);
  i->setCheckState(Value == cbChecked ? Qt::Checked : Value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

// ----------------------------------------------------------------- radio

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, new QGroupBox()) {
  new QGridLayout(FWidget);
  auto* group = new QButtonGroup(FWidget);
  group->setObjectName("radios");
  QObject::connect(group, &QButtonGroup::idClicked, [this](int) {
    if (OnClick) OnClick(this);
  });
}
void TRadioGroup::SetCaption(const std::string& Value) { static_cast<QGroupBox*>(FWidget)->setTitle(Q(Value)); }
void TRadioGroup::AddItem(const std::string& AText) {
  auto* group = FWidget->findChild<QButtonGroup*>("radios");
  auto* b = new QRadioButton(Q(AText), FWidget);
  group->addButton(b, group->buttons().size());
  Relayout();
}
int32_t TRadioGroup::Count() const { return static_cast<int32_t>(FWidget->findChild<QButtonGroup*>("radios")->buttons().size()); }
int32_t TRadioGroup::ItemIndex() const { return FWidget->findChild<QButtonGroup*>("radios")->checkedId(); }
void TRadioGroup::SetItemIndex(int32_t Value) {
  auto* group = FWidget->findChild<QButtonGroup*>("radios");
  if (QAbstractButton* b = group->button(Value)) {
    b->setChecked(true);
  } else if (QAbstractButton* c = group->checkedButton()) {
    group->setExclusive(false);
    c->setChecked(false);
    group->setExclusive(true);
  }
}
void TRadioGroup::SetColumns(int32_t Value) {
  FColumns = std::max(1, Value);
  Relayout();
}
void TRadioGroup::Relayout() {
  auto* grid = static_cast<QGridLayout*>(FWidget->layout());
  auto buttons = FWidget->findChild<QButtonGroup*>("radios")->buttons();
  int rows = (static_cast<int>(buttons.size()) + FColumns - 1) / FColumns;
  for (int i = 0; i < buttons.size(); ++i) {
    grid->removeWidget(buttons[i]);
    grid->addWidget(buttons[i], i % std::max(1, rows), i / std::max(1, rows));
  }
}

// ---------------------------------------------------------------- colour

TColorBox::TColorBox(TComponent* AOwner) : TWinControl(AOwner, new QComboBox()) {
  auto* c = static_cast<QComboBox*>(FWidget);
  Fill();
  QObject::connect(c, &QComboBox::currentIndexChanged, [this](int i) { IndexChanged(i); });
}

void TColorBox::Fill() {
  auto* c = static_cast<QComboBox*>(FWidget);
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
    c->setCurrentIndex(-1);
  }
  FLastIndex = -1;
  if (had) {
    // The same colour again: no change to tell.
    FLastIndex = IndexOf(keep);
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
  auto* c = static_cast<QComboBox*>(FWidget);
  const int i = c->currentIndex();
  return i < 0 || IsCustomEntry(i) ? clBlack : static_cast<TColor>(c->itemData(i).toInt());
}

int32_t TColorBox::IndexOf(TColor Value) {
  auto* c = static_cast<QComboBox*>(FWidget);
  for (int k = 0; k < c->count(); ++k)
    if (!IsCustomEntry(k) && static_cast<TColor>(c->itemData(k).toInt()) == Value) return k;
  // A colour of no name is added as its hexadecimal value.
  TColor rgb = ColorToRGB(Value);
  QSignalBlocker block(c);
  c->addItem(Swatch(Value), QString::asprintf("#%02X%02X%02X", Red(rgb), Green(rgb), Blue(rgb)),
             QVariant(static_cast<int>(Value)));
  return c->count() - 1;
}

void TColorBox::SetSelected(TColor Value) {
  auto* c = static_cast<QComboBox*>(FWidget);
  const int32_t i = IndexOf(Value);
  FFilling = true;
  c->setCurrentIndex(i);
  FFilling = false;
  if (FLastIndex != i) {
    FLastIndex = i;
    if (OnChange) OnChange(this);
  }
}

int32_t TColorBox::Count() const { return static_cast<QComboBox*>(FWidget)->count(); }
std::string TColorBox::Item(int32_t AIndex) const {
  return static_cast<QComboBox*>(FWidget)->itemText(AIndex).toStdString();
}
bool TColorBox::IsCustomEntry(int32_t AIndex) const {
  auto* c = static_cast<QComboBox*>(FWidget);
  return AIndex >= 0 && AIndex < c->count() && !c->itemData(AIndex).isValid();
}
TColor TColorBox::Colors(int32_t AIndex) const {
  auto* c = static_cast<QComboBox*>(FWidget);
  if (AIndex < 0 || AIndex >= c->count() || IsCustomEntry(AIndex)) return clNone;
  return static_cast<TColor>(c->itemData(AIndex).toInt());
}
int32_t TColorBox::ItemIndex() const { return static_cast<QComboBox*>(FWidget)->currentIndex(); }
void TColorBox::SetItemIndex(int32_t Value) { static_cast<QComboBox*>(FWidget)->setCurrentIndex(Value); }

void TColorBox::IndexChanged(int32_t AIndex) {
  if (FFilling) return;
  auto* c = static_cast<QComboBox*>(FWidget);
  if (IsCustomEntry(AIndex)) {
    TColor col = FLastIndex >= 0 ? Colors(FLastIndex) : clBlack;
    if (col == clNone) col = clWhite;
    if (pvxDialogs()->ChooseColor(col)) {
      SetSelected(col);
    } else {
      QSignalBlocker block(c);
      c->setCurrentIndex(FLastIndex);
    }
    return;
  }
  FLastIndex = AIndex;
  if (OnChange) OnChange(this);
}

// ------------------------------------------------------------------ date

TDateEdit::TDateEdit(TComponent* AOwner) : TWinControl(AOwner, new QDateEdit()) {
  auto* d = static_cast<QDateEdit*>(FWidget);
  d->setCalendarPopup(true);
  d->setMinimumDate(kEmptyDate);
  d->setSpecialValueText(" ");
  d->setDate(kEmptyDate);
  QObject::connect(d, &QDateEdit::dateChanged, [this](QDate) {
    if (OnChange) OnChange(this);
  });
}
bool TDateEdit::IsEmpty() const { return static_cast<QDateEdit*>(FWidget)->date() == kEmptyDate; }
void TDateEdit::Clear() { static_cast<QDateEdit*>(FWidget)->setDate(kEmptyDate); }
TDateTime TDateEdit::Date() const {
  if (IsEmpty()) return 0;
  QDate d = static_cast<QDateEdit*>(FWidget)->date();
  return EncodeDate(d.year(), d.month(), d.day());
}
void TDateEdit::SetDate(TDateTime Value) {
  if (Value == 0) {
    Clear();
    return;
  }
  uint16_t y, m, d;
  DecodeDate(Value, y, m, d);
  static_cast<QDateEdit*>(FWidget)->setDate(QDate(y, m, d));
}

// ---------------------------------------------------------------- header

THeaderControl::THeaderControl(TComponent* AOwner) : TWinControl(AOwner, new QHeaderView(Qt::Horizontal)) {
  auto* h = static_cast<QHeaderView*>(FWidget);
  h->setModel(new QStandardItemModel(0, 0, h));
  h->setSectionsClickable(true);
  h->setStretchLastSection(false);
  QObject::connect(h, &QHeaderView::sectionResized, [this](int i, int, int) {
    if (OnSectionResize) OnSectionResize(this, i);
  });
  QObject::connect(h, &QHeaderView::sectionClicked, [this](int i) {
    if (OnSectionClick) OnSectionClick(this, i);
  });
}
void THeaderControl::AddSection(const std::string& AText, int32_t AWidth) {
  auto* h = static_cast<QHeaderView*>(FWidget);
  auto* m = static_cast<QStandardItemModel*>(h->model());
  int n = m->columnCount();
  m->setColumnCount(n + 1);
  m->setHeaderData(n, Qt::Horizontal, Q(AText));
  h->resizeSection(n, AWidth);
}
int32_t THeaderControl::SectionCount() const { return static_cast<QHeaderView*>(FWidget)->count(); }
int32_t THeaderControl::SectionWidth(int32_t AIndex) const { return static_cast<QHeaderView*>(FWidget)->sectionSize(AIndex); }
void THeaderControl::SetSectionWidth(int32_t AIndex, int32_t AWidth) {
  static_cast<QHeaderView*>(FWidget)->resizeSection(AIndex, AWidth);
}

// ------------------------------------------------------------------ tree

// The tree widget that tells its view of presses and context requests, and
// feeds the drag the view started with BeginDrag.
class TTreeWidget : public QTreeWidget {
public:
  TTreeView* FView = nullptr;

protected:
  void mousePressEvent(QMouseEvent* E) override {
    const QPoint g = E->globalPosition().toPoint();
    FView->FPressPos = TPoint(g.x(), g.y());
    QTreeWidget::mousePressEvent(E);
    if (!FView->OnMouseDown) return;
    const QPoint p = E->position().toPoint();
    const TMouseButton b = E->button() == Qt::RightButton    ? mbRight
                           : E->button() == Qt::MiddleButton ? mbMiddle
                                                             : mbLeft;
    FView->OnMouseDown(FView, b, pvxinput::FromModifiers(E->modifiers()) | pvxinput::FromButtons(E->buttons()),
                       p.x(), p.y());
  }
  void mouseMoveEvent(QMouseEvent* E) override {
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
    FView->FFedDrag = nullptr;
    const QPoint g = E->globalPosition().toPoint();
    DragManager()->Drop(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
  }
  void keyPressEvent(QKeyEvent* E) override {
    if (E->key() == Qt::Key_Escape && Feeding()) {
      FView->FFedDrag = nullptr;
      DragManager()->Cancel();
      return;
    }
    if (FView->OnKeyDown) {
      uint16_t key = pvxinput::ToVirtualKey(E->key());
      FView->OnKeyDown(FView, key, pvxinput::FromModifiers(E->modifiers()));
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
    if (FView->OnContextPopup)
      FView->OnContextPopup(FView, keyboard ? TPoint(-1, -1) : TPoint(E->pos().x(), E->pos().y()), handled);
    if (!handled && FView->PopupMenu != nullptr) {
      // From the keyboard the menu opens under the selected node.
      QPoint at = E->globalPos();
      if (keyboard && currentItem() != nullptr) at = viewport()->mapToGlobal(visualItemRect(currentItem()).bottomLeft());
      FView->PopupMenu->Popup(at.x(), at.y());
      handled = true;
    }
    E->setAccepted(handled);
  }

private:
  // Whether the view's own drag still runs (it may have ended elsewhere).
  bool Feeding() {
    if (FView->FFedDrag != nullptr && DragManager()->Item() != FView->FFedDrag) FView->FFedDrag = nullptr;
    return FView->FFedDrag != nullptr;
  }
};

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner, new TTreeWidget()) {
  auto* t = static_cast<TTreeWidget*>(FWidget);
  t->FView = this;
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem*, QTreeWidgetItem*) {
    if (OnChange) OnChange(this);
  });
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
    if (OnDblClick) OnDblClick(this);
  });
  QObject::connect(t, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* AItem) {
    if (OnExpanding) OnExpanding(AItem);
    if (OnExpanded) OnExpanded(AItem);
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* AItem) {
    if (OnCollapsed) OnCollapsed(AItem);
  });
}
QTreeWidgetItem* TTreeView::AddNode(QTreeWidgetItem* AParent, const std::string& AText, void* AData,
                                    int32_t AImageIndex) {
  auto* t = static_cast<QTreeWidget*>(FWidget);
  auto* n = AParent != nullptr ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(t);
  n->setText(0, Q(AText));
  n->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(AData)));
  if (AImageIndex >= 0) n->setData(0, Qt::UserRole + 1, AImageIndex);
  if (Images != nullptr && AImageIndex >= 0 && AImageIndex < Images->Count())
    n->setIcon(0, QIcon(QPixmap::fromImage(Images->Image(AImageIndex))));
  return n;
}
void TTreeView::Clear() { static_cast<QTreeWidget*>(FWidget)->clear(); }
int32_t TTreeView::TopCount() const { return static_cast<QTreeWidget*>(FWidget)->topLevelItemCount(); }
QTreeWidgetItem* TTreeView::Selected() const { return static_cast<QTreeWidget*>(FWidget)->currentItem(); }
void TTreeView::SetSelected(QTreeWidgetItem* ANode) { static_cast<QTreeWidget*>(FWidget)->setCurrentItem(ANode); }
void* TTreeView::NodeData(QTreeWidgetItem* ANode) {
  return ANode != nullptr ? reinterpret_cast<void*>(ANode->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}
std::string TTreeView::NodeText(QTreeWidgetItem* ANode) {
  return ANode != nullptr ? ANode->text(0).toStdString() : std::string();
}
void TTreeView::FullExpand() { static_cast<QTreeWidget*>(FWidget)->expandAll(); }

QTreeWidgetItem* TTreeView::TopNode(int32_t AIndex) const {
  return static_cast<QTreeWidget*>(FWidget)->topLevelItem(AIndex);
}
int32_t TTreeView::ChildCount(QTreeWidgetItem* ANode) { return ANode != nullptr ? ANode->childCount() : 0; }
QTreeWidgetItem* TTreeView::Child(QTreeWidgetItem* ANode, int32_t AIndex) {
  return ANode != nullptr ? ANode->child(AIndex) : nullptr;
}
QTreeWidgetItem* TTreeView::ParentNode(QTreeWidgetItem* ANode) { return ANode != nullptr ? ANode->parent() : nullptr; }
int32_t TTreeView::Level(QTreeWidgetItem* ANode) {
  if (ANode == nullptr) return -1;
  int32_t l = 0;
  for (QTreeWidgetItem* p = ANode->parent(); p != nullptr; p = p->parent()) ++l;
  return l;
}
void TTreeView::DeleteChildren(QTreeWidgetItem* ANode) {
  if (ANode == nullptr) return;
  for (QTreeWidgetItem* c : ANode->takeChildren()) delete c;
}
void TTreeView::SetNodeData(QTreeWidgetItem* ANode, void* AData) {
  if (ANode != nullptr) ANode->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(AData)));
}
void TTreeView::SetNodeText(QTreeWidgetItem* ANode, const std::string& AText) {
  if (ANode != nullptr) ANode->setText(0, Q(AText));
}
void TTreeView::SetNodeImage(QTreeWidgetItem* ANode, int32_t AImageIndex) {
  if (ANode == nullptr) return;
  ANode->setData(0, Qt::UserRole + 1, AImageIndex);
  if (Images != nullptr && AImageIndex >= 0 && AImageIndex < Images->Count())
    ANode->setIcon(0, QIcon(QPixmap::fromImage(Images->Image(AImageIndex))));
  else
    ANode->setIcon(0, QIcon());
}
int32_t TTreeView::NodeImage(QTreeWidgetItem* ANode) {
  if (ANode == nullptr) return -1;
  QVariant v = ANode->data(0, Qt::UserRole + 1);
  return v.isValid() ? v.toInt() : -1;
}
void TTreeView::SetNodeBold(QTreeWidgetItem* ANode, bool ABold) {
  if (ANode == nullptr) return;
  QFont f = ANode->font(0);
  f.setBold(ABold);
  ANode->setFont(0, f);
}
bool TTreeView::NodeBold(QTreeWidgetItem* ANode) { return ANode != nullptr && ANode->font(0).bold(); }
bool TTreeView::Expanded(QTreeWidgetItem* ANode) { return ANode != nullptr && ANode->isExpanded(); }
void TTreeView::SetExpanded(QTreeWidgetItem* ANode, bool AValue) {
  if (ANode != nullptr) ANode->setExpanded(AValue);
}
void TTreeView::ScrollToTop() { static_cast<QTreeWidget*>(FWidget)->scrollToTop(); }
void TMemo::SetColor(TColor Value) {
  FColor = Value;
  QPalette p = FWidget->palette();
  const TColor rgb = ColorToRGB(Value);
  p.setColor(QPalette::Base, QColor(Red(rgb), Green(rgb), Blue(rgb)));
  FWidget->setPalette(p);
}

void TTreeView::SetColor(TColor Value) {
  QPalette p = FWidget->palette();
  const TColor rgb = ColorToRGB(Value);
  p.setColor(QPalette::Base, QColor(Red(rgb), Green(rgb), Blue(rgb)));
  FWidget->setPalette(p);
}

namespace {

// Starts and feeds the drag of a tree whose dragging is automatic: the
// tree's viewport keeps the mouse while the button is held, so its moves
// and the release go to the drag manager from here.
class TTreeDragFilter : public QObject {
public:
  explicit TTreeDragFilter(TTreeView* ATree) : FTree(ATree), FItem(ATree) {}
  bool eventFilter(QObject*, QEvent* E) override {
    auto* tree = static_cast<QTreeWidget*>(FTree->Widget());
    switch (E->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(E);
        FArmed = m->button() == Qt::LeftButton && tree->itemAt(m->position().toPoint()) != nullptr;
        FPress = m->position().toPoint();
        FPressGlobal = m->globalPosition().toPoint();
        return false;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(E);
        const QPoint g = m->globalPosition().toPoint();
        if (DragManager()->Item() == &FItem) {
          DragManager()->MouseMove(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
          return true;
        }
        if (FArmed && (m->buttons() & Qt::LeftButton) &&
            (m->position().toPoint() - FPress).manhattanLength() > pvxInput()->DragThreshold()) {
          FArmed = false;
          tree->setCurrentItem(tree->itemAt(FPress));
          DragManager()->BeginDrag(&FItem, TPoint(FPressGlobal.x(), FPressGlobal.y()), true);
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease: {
        FArmed = false;
        if (DragManager()->Item() != &FItem) return false;
        const QPoint g = static_cast<QMouseEvent*>(E)->globalPosition().toPoint();
        DragManager()->Drop(TPoint(g.x(), g.y()), pvxinput::ControlAt(TPoint(g.x(), g.y())));
        return true;
      }
      default: return false;
    }
  }
  ~TTreeDragFilter() override {
    if (DragManager()->Item() == &FItem) DragManager()->Cancel();
  }

private:
  TTreeView* FTree;
  TTreeDragItem FItem;
  bool FArmed = false;
  QPoint FPress, FPressGlobal;
};

}  // namespace

void TTreeView::SetDragAutomatic(bool Value) {
  auto* t = static_cast<QTreeWidget*>(FWidget);
  if (Value && FDragFilter == nullptr) {
    FDragFilter = new TTreeDragFilter(this);
    FDragFilter->setParent(t);
    t->viewport()->installEventFilter(FDragFilter);
  } else if (!Value && FDragFilter != nullptr) {
    t->viewport()->removeEventFilter(FDragFilter);
    delete FDragFilter;
    FDragFilter = nullptr;
  }
}

QTreeWidgetItem* TTreeView::NodeAt(int32_t X, int32_t Y) const {
  return static_cast<QTreeWidget*>(FWidget)->itemAt(QPoint(X, Y));
}

void TTreeView::BeginDrag(TpvxCustomDragItem* AItem, bool Immediately) {
  if (AItem == nullptr) return;
  DragManager()->BeginDrag(AItem, FPressPos, Immediately);
  FFedDrag = DragManager()->Item() == AItem ? AItem : nullptr;
}

void pvxAlignClient(QWidget* AChild) {
  if (AChild == nullptr || AChild->parentWidget() == nullptr) return;
  QWidget* parent = AChild->parentWidget();
  auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
  if (layout == nullptr) {
    if (parent->layout() != nullptr) return;
    layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  layout->addWidget(AChild);
  AChild->show();
}

void pvxAlignTop(QWidget* AChild) {
  if (AChild == nullptr) return;
  QSizePolicy p = AChild->sizePolicy();
  p.setVerticalPolicy(QSizePolicy::Fixed);
  AChild->setSizePolicy(p);
  pvxAlignClient(AChild);
}

// ------------------------------------------------------------ scroll bar

TScrollBar::TScrollBar(TComponent* AOwner, TScrollBarKind AKind)
    : TWinControl(AOwner, new QScrollBar(AKind == sbVertical ? Qt::Vertical : Qt::Horizontal)), FKind(AKind) {
  auto* b = static_cast<QScrollBar*>(FWidget);
  b->setFocusPolicy(Qt::NoFocus);
  b->setRange(0, 100);
  b->setSingleStep(1);
  b->setPageStep(1);
  QObject::connect(b, &QAbstractSlider::actionTriggered, [this, b](int AAction) {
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
    b->setSliderPosition(std::clamp(pos, b->minimum(), b->maximum()));
    FInScroll = false;
  });
  QObject::connect(b, &QAbstractSlider::sliderReleased, [this, b] {
    int32_t pos = b->sliderPosition();
    if (OnScroll) OnScroll(this, scPosition, pos);
    b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
    pos = b->value();
    if (OnScroll) OnScroll(this, scEndScroll, pos);
  });
  QObject::connect(b, &QAbstractSlider::valueChanged, [this](int) {
    if (OnChange) OnChange(this);
  });
}
int32_t TScrollBar::Min() const { return static_cast<QScrollBar*>(FWidget)->minimum(); }
int32_t TScrollBar::Max() const { return static_cast<QScrollBar*>(FWidget)->maximum(); }
int32_t TScrollBar::Position() const { return static_cast<QScrollBar*>(FWidget)->value(); }
int32_t TScrollBar::SmallChange() const { return static_cast<QScrollBar*>(FWidget)->singleStep(); }
int32_t TScrollBar::LargeChange() const { return static_cast<QScrollBar*>(FWidget)->pageStep(); }
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  auto* b = static_cast<QScrollBar*>(FWidget);
  AMax = std::max(AMax, AMin);
  int old = b->value();
  {
    // One change event for the three, as the position settles.
    QSignalBlocker block(b);
    b->setRange(AMin, AMax);
    b->setValue(std::clamp(APosition, AMin, AMax));
  }
  if (b->value() != old && OnChange) OnChange(this);
}
void TScrollBar::SetPosition(int32_t Value) { static_cast<QScrollBar*>(FWidget)->setValue(Value); }
void TScrollBar::SetSmallChange(int32_t Value) { static_cast<QScrollBar*>(FWidget)->setSingleStep(std::max(1, Value)); }
void TScrollBar::SetLargeChange(int32_t Value) { static_cast<QScrollBar*>(FWidget)->setPageStep(std::max(1, Value)); }

void TScrollBar::UserScroll(TScrollCode ACode, int32_t ATrackPos) {
  auto* b = static_cast<QScrollBar*>(FWidget);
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
      if (ACode != scTrack) b->setSliderDown(false);
      break;
  }
}

int32_t pvxScrollBarSize() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// -------------------------------------------------------------- splitter

TSplitter::TSplitter(TComponent* AOwner, bool AVertical)
    : TWinControl(AOwner, new QSplitter(AVertical ? Qt::Vertical : Qt::Horizontal)) {
  auto* s = static_cast<QSplitter*>(FWidget);
  s->addWidget(new QWidget());
  s->addWidget(new QWidget());
  s->setChildrenCollapsible(false);
}
QWidget* TSplitter::Pane(int32_t AIndex) const { return static_cast<QSplitter*>(FWidget)->widget(AIndex); }
void TSplitter::SetSizes(int32_t AFirst, int32_t ASecond) { static_cast<QSplitter*>(FWidget)->setSizes({AFirst, ASecond}); }
int32_t TSplitter::FirstSize() const { return static_cast<QSplitter*>(FWidget)->sizes().value(0); }

// ------------------------------------------------------------- clipboard

void pvxClipboardSetText(const std::string& AText) { QGuiApplication::clipboard()->setText(Q(AText)); }
std::string pvxClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }
void pvxClipboardSetBitmap(TBitmap* ABitmap) {
  if (ABitmap != nullptr) QGuiApplication::clipboard()->setImage(ABitmap->Image());
}
bool pvxClipboardBitmap(TBitmap* ABitmap) {
  QImage img = QGuiApplication::clipboard()->image();
  if (img.isNull() || ABitmap == nullptr) return false;
  ABitmap->MutableImage() = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ABitmap->Changed();
  return true;
}

// --------------------------------------------------------------- samples

void pvxRenderControlSamples(TBitmap* ABitmap) {
  TForm form;
  QWidget* w = form.Widget();
  w->resize(900, 380);
  auto place = [&](TWinControl* C, int x, int y, int wd, int h) {
    C->SetParent(&form);
    C->SetBounds(x, y, wd, h);
  };
  auto* label = new TLabel(&form);
  label->SetCaption("Label: text of a dialog");
  place(label, 10, 10, 180, 20);
  auto* edit = new TEdit(&form);
  edit->SetText("Edit text");
  place(edit, 10, 35, 180, 24);
  auto* memo = new TMemo(&form);
  memo->SetText("Memo line one\nMemo line two");
  place(memo, 10, 65, 180, 60);
  auto* ok = new TButton(&form);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  place(ok, 10, 135, 85, 28);
  auto* cancel = new TButton(&form);
  cancel->SetCaption("Cancel");
  cancel->SetCancel(true);
  place(cancel, 105, 135, 85, 28);
  auto* check = new TCheckBox(&form);
  check->SetCaption("Check box");
  check->SetChecked(true);
  place(check, 10, 170, 180, 22);
  auto* group = new TGroupBox(&form);
  group->SetCaption("Group box");
  place(group, 10, 200, 180, 70);
  auto* bevel = new TBevel(&form);
  place(bevel, 10, 280, 180, 40);

  auto* pages = new TPageControl(&form);
  QWidget* p1 = pages->AddPage("First page");
  pages->AddPage("Second");
  auto* inside = new TLabel(&form);
  inside->SetCaption("On a page");
  inside->SetParent(p1);
  inside->SetBounds(8, 8, 120, 20);
  place(pages, 200, 10, 220, 110);
  auto* combo = new TComboBox(&form);
  combo->AddItem("Combo item");
  combo->AddItem("Another");
  combo->SetItemIndex(0);
  place(combo, 200, 130, 220, 26);
  auto* spin = new TSpinEdit(&form);
  spin->SetValue(42);
  place(spin, 200, 165, 100, 26);
  auto* colours = new TColorBox(&form);
  colours->SetSelected(clTeal);
  place(colours, 310, 165, 110, 26);
  auto* date = new TDateEdit(&form);
  date->SetDate(EncodeDate(2026, 12, 14));
  place(date, 200, 200, 120, 26);
  auto* empty = new TDateEdit(&form);
  place(empty, 330, 200, 90, 26);
  auto* radios = new TRadioGroup(&form);
  radios->SetCaption("Radio group");
  radios->AddItem("One");
  radios->AddItem("Two");
  radios->AddItem("Three");
  radios->SetColumns(3);
  radios->SetItemIndex(1);
  place(radios, 200, 235, 220, 60);

  auto* checks = new TCheckListBox(&form);
  checks->AddItem("Checked");
  checks->AddItem("Unchecked");
  checks->AddItem("Also checked");
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  place(checks, 430, 10, 150, 80);
  auto* owner = new TListBox(&form, true);
  owner->OnDrawItem = [](TObject*, int32_t I, const TRect& R, uint32_t S, TCanvas* C) {
    C->FillRect(R);
    TRect sw = Bounds(R.Left + 2, R.Top + 3, 12, R.Height() - 6);
    C->Brush().Color = I == 0 ? clRed : I == 1 ? clGreen : clBlue;
    C->Rectangle(sw);
    TRect t = R;
    t.Left += 20;
    C->DrawText(t, (S & odSelected) ? "Drawn, selected" : "Owner drawn", DT_SINGLELINE | DT_VCENTER);
  };
  owner->AddItem("a");
  owner->AddItem("b");
  owner->AddItem("c");
  owner->SetItemIndex(1);
  place(owner, 430, 100, 150, 80);
  auto* header = new THeaderControl(&form);
  header->AddSection("Header", 70);
  header->AddSection("Control", 80);
  place(header, 430, 190, 150, 24);
  auto* tree = new TTreeView(&form);
  tree->Images = pvxImageResources()->GetFieldsImages();
  QTreeWidgetItem* root = tree->AddNode(nullptr, "Cube", nullptr, 0);
  tree->AddNode(root, "Field one", nullptr, 2);
  tree->AddNode(root, "Field two", nullptr, 2);
  tree->FullExpand();
  place(tree, 590, 10, 150, 110);
  auto* split = new TSplitter(&form);
  place(split, 590, 130, 150, 60);
  split->SetSizes(70, 75);
  auto* left = new TLabel(&form);
  left->SetCaption("Left");
  left->SetParent(split->Pane(0));
  auto* right = new TLabel(&form);
  right->SetCaption("Right");
  right->SetParent(split->Pane(1));

  auto* bar = new TToolBar(&form);
  bar->SetImages(pvxImageResources()->GetToolImages());
  bar->AddButton(tbsButton, 0, "Save");
  bar->AddButton(tbsDropDown, 1, "Load");
  bar->AddButton(tbsDivider);
  bar->AddButton(tbsCheck, 5, "Hide row zeros")->SetDown(true);
  bar->AddButton(tbsButton, 12, "Field list");
  bar->SetParent(nullptr);
  bar->SetParentWidget(w);
  bar->SetBounds(430, 230, 200, 30);
  bar->SetVisible(true);

  auto* paint = new TPaintBox(&form);
  paint->SetParentWidget(w);
  paint->SetBounds(750, 10, 140, 110);
  paint->OnPaint = [](TControl* S, TCanvas* C) {
    C->Brush().Color = clWhite;
    C->FillRect(S->ClientRect());
    TRect r = S->ClientRect();
    C->DrawEdge(r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    C->DrawText(r, "Paint box drawn on the canvas", DT_WORDBREAK | DT_CENTER);
  };
  paint->SetVisible(true);

  auto* vert = new TScrollBar(&form, sbVertical);
  vert->SetParams(30, 0, 100);
  vert->SetLargeChange(20);
  place(vert, 645, 230, pvxScrollBarSize(), 130);
  auto* horz = new TScrollBar(&form, sbHorizontal);
  horz->SetParams(2, 0, 10);
  horz->SetLargeChange(3);
  place(horz, 670, 340, 220, pvxScrollBarSize());
  // A line of a code editor with its caret after the word "begin".
  auto* editor = new TPaintBox(&form);
  editor->SetParentWidget(w);
  editor->SetBounds(670, 230, 220, 50);
  editor->Font().SetName("DejaVu Sans Mono");
  editor->OnPaint = [](TControl* S, TCanvas* C) {
    C->Brush().Color = clWindow;
    C->FillRect(S->ClientRect());
    C->Font().SetColor(clNavy);
    C->Font().SetStyle(fsBold);
    C->TextOut(6, 6, "begin");
    C->Font().SetStyle(0);
    C->Font().SetColor(clWindowText);
    C->TextOut(6, 26, "  Value := 1;");
  };
  editor->CreateCaret(2, 16);
  TFont bold = editor->Font();
  bold.SetStyle(fsBold);
  editor->SetCaretPos(6 + QFontMetrics(bold.ToQFont()).horizontalAdvance("begin"), 6);
  editor->ShowCaret();
  editor->SetVisible(true);

  ABitmap->SetSize(w->width(), w->height());
  QImage& img = ABitmap->MutableImage();
  img.fill(QApplication::palette().color(QPalette::Window));
  w->ensurePolished();
  w->render(&img);
  ABitmap->Changed();
}
