/*
 * Turns trees of menu items into Qt menus, menu bars and tool bar buttons, and carries the user's
 * clicks back to the handlers. BuildMenu walks the item tree and makes Qt actions whose trigger
 * calls the item's Click. Pop-up and drop-down menus are built anew at each opening, after OnPopup
 * has had its chance to alter the items; a main menu is built when it is attached. Tool buttons
 * keep their own state, which Refresh copies to the Qt button. A handler may destroy the button
 * that called it, so code that runs afterwards holds the button through a QPointer.
 */
#include "platform/pvmenus.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"

namespace {

// While a chooser is set, Popup asks it for an item instead of showing a menu.
TpvxMenuChooser gChooser;

QIcon IconOf(TImageList* AImages, int32_t AIndex) {
  // An index such as -1 gives an empty icon, so items without an image need no special case.
  if (AImages == nullptr || AIndex < 0 || AIndex >= AImages->Count()) return QIcon();
  return QIcon(QPixmap::fromImage(AImages->Image(AIndex)));
}

std::string WithoutPrefix(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    // The character after an ampersand is taken as it is: "&Save && Exit" becomes "Save & Exit".
    // An ampersand at the very end has nothing to mark and stays.
    if (S[i] == '&' && i + 1 < S.size()) ++i;
    out += S[i];
  }
  return out;
}

// Fills a platform menu with the visible children of AParent; AAfter (when
// given) runs after the click of any item has been handled.
void BuildMenu(const TMenuItem* AParent, QMenu* AMenu, TImageList* AImages,
               const std::function<void()>& AAfter = nullptr) {
  QActionGroup* group = nullptr;
  for (int32_t i = 0; i < AParent->Count(); ++i) {
    TMenuItem* item = AParent->Items(i);
    if (!item->Visible) continue;
    if (item->IsSeparator()) {
      AMenu->addSeparator();
      continue;
    }
    QString text = pvxQtCaption(item->Caption());
    // An item with children becomes a submenu, and its own Click is not connected. The recursion
    // hands AAfter down, so it also runs for clicks in deeper levels.
    if (item->Count() > 0) {
      QMenu* sub = AMenu->addMenu(IconOf(AImages, item->ImageIndex), text);
      sub->setEnabled(item->Enabled);
      BuildMenu(item, sub, AImages, AAfter);
      continue;
    }
    QAction* a = AMenu->addAction(IconOf(AImages, item->ImageIndex), text);
    a->setEnabled(item->Enabled);
    a->setToolTip(pvxQtTip(item->Hint));
    // Qt shows a check state for checkable actions only. Setting it here does not emit triggered,
    // so building a menu never runs an item's Click.
    if (item->RadioItem || item->Checked() || item->AutoCheck) {
      a->setCheckable(true);
      a->setChecked(item->Checked());
    }
    if (item->RadioItem) {
      if (group == nullptr) group = new QActionGroup(AMenu);
      group->addAction(a);
    }
    // The action keeps a bare pointer to the item, so the item must live as long as the action can
    // be triggered. Qt calls the connections in the order they were made, which puts AAfter behind
    // the Click.
    QObject::connect(a, &QAction::triggered, [item] { pvxCallReporting([&] { item->Click(); }); });
    if (AAfter) QObject::connect(a, &QAction::triggered, AAfter);
  }
}

// A tool button is drawn hot while the platform believes the pointer over
// it. While a menu it opened, or a modal window the action opened, had the
// mouse, the pointer's leaving can go unseen: once the action is done the
// button is told where the pointer really is.
void ForgetStaleHover(QToolButton* AButton) {
  // Callers pass a QPointer, which is null once the button has been destroyed; then there is
  // nothing to correct.
  if (AButton == nullptr || !AButton->testAttribute(Qt::WA_UnderMouse)) return;
  if (AButton->rect().contains(AButton->mapFromGlobal(QCursor::pos()))) return;
  // The flag is cleared and a Leave event sent by hand, in place of the one that went unseen; the
  // update then repaints the button without its hot look.
  AButton->setAttribute(Qt::WA_UnderMouse, false);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(AButton, &leave);
  AButton->update();
}

}  // namespace

// An empty chooser brings the platform menus back.
void pvxSetMenuChooser(TpvxMenuChooser AChooser) { gChooser = std::move(AChooser); }

// ---------------------------------------------------------------- items

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // An item freed by its owner component leaves its parent's list first.
  if (FParent != nullptr) {
    auto& sibs = FParent->FItems;
    sibs.erase(std::remove(sibs.begin(), sibs.end(), this), sibs.end());
    FParent = nullptr;
  }
  // An item owns its children, so the whole branch below it is freed as well.
  Clear();
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  // Checking a radio item unchecks its siblings with the same GroupIndex. With A and B in group 1
  // and C in group 2, checking B clears A and leaves C. Unchecking an item does not check another
  // one.
  if (Value && RadioItem && FParent != nullptr)
    for (TMenuItem* sib : FParent->FItems)
      if (sib != this && sib->RadioItem && sib->GroupIndex == GroupIndex) sib->FChecked = false;
}

void TMenuItem::Add(TMenuItem* AItem) { Insert(Count(), AItem); }

void TMenuItem::Insert(int32_t AIndex, TMenuItem* AItem) {
  if (AItem == nullptr) return;
  if (AItem->FParent != nullptr) {
    auto& sibs = AItem->FParent->FItems;
    sibs.erase(std::remove(sibs.begin(), sibs.end(), AItem), sibs.end());
  }
  // The index is limited after the item has left its old parent, since that may be this same list.
  // Moving A in [A, B, C] to index 3 first leaves [B, C], so 3 becomes 2 and the result is [B, C,
  // A].
  AIndex = std::clamp(AIndex, 0, Count());
  FItems.insert(FItems.begin() + AIndex, AItem);
  AItem->FParent = this;
}

void TMenuItem::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  TMenuItem* item = FItems[static_cast<size_t>(AIndex)];
  // The item is taken out and loses its parent before it is deleted, so its destructor does not
  // search this list again.
  FItems.erase(FItems.begin() + AIndex);
  item->FParent = nullptr;
  delete item;
}

void TMenuItem::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

int32_t TMenuItem::IndexOf(const TMenuItem* AItem) const {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Searches this item first and then its children, depth first, and returns the first match.
// Ampersand marks are ignored on both sides, so "Open" finds "&Open"; upper and lower case must
// agree.
TMenuItem* TMenuItem::Find(const std::string& AText) {
  if (WithoutPrefix(FCaption) == WithoutPrefix(AText)) return this;
  for (TMenuItem* i : FItems)
    if (TMenuItem* f = i->Find(AText)) return f;
  return nullptr;
}

void TMenuItem::Click() {
  if (!Enabled) return;
  // The check changes before OnClick, so the handler sees the new state. A radio item always ends
  // up checked, as a second click must not switch it off.
  if (AutoCheck) SetChecked(RadioItem ? true : !FChecked);
  if (OnClick) OnClick(this);
}


// ---------------------------------------------------------------- menus

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>()) {}
TMenu::~TMenu() = default;

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  PopupPoint = TPoint(X, Y);
  // Runs before the menu is built, so the handler can still add, hide or check items. The chooser
  // sees the same prepared items.
  if (OnPopup) OnPopup(this);
  if (gChooser) {
    // A null result means that nothing was chosen.
    if (TMenuItem* item = gChooser(this)) item->Click();
    return;
  }
  // X and Y are screen coordinates. exec returns when the menu has closed, and the Qt menu with
  // its actions goes at the end of this method.
  QMenu menu;
  BuildMenu(Items(), &menu, Images);
  // The chosen action runs its item's Click through the connection.
  menu.exec(QPoint(X, Y));
}

void TPopupMenu::PaintTo(TBitmap* ABitmap) {
  if (ABitmap == nullptr) return;
  if (OnPopup) OnPopup(this);
  QMenu menu;
  BuildMenu(Items(), &menu, Images);
  // The menu is never shown here, so its style must be applied by hand before sizeHint can give
  // the final size. The bitmap then takes that size before the menu is rendered into it.
  menu.ensurePolished();
  menu.resize(menu.sizeHint());
  ABitmap->SetSize(menu.width(), menu.height());
  menu.render(&ABitmap->MutableImage());
  ABitmap->Changed();
}

void TMainMenu::Attach(TNativeWidget* AHandle) {
  QWidget* AWindow = pvxQt(AHandle);
  if (AWindow == nullptr) return;
  // The bar of an earlier Attach is removed first, so a second call replaces it with one built
  // from the present items.
  delete pvxQt(FBar);
  auto* bar = new QMenuBar(AWindow);
  FBar = pvxHandle(bar);
  for (int32_t i = 0; i < Items()->Count(); ++i) {
    TMenuItem* top = Items()->Items(i);
    if (!top->Visible) continue;
    QMenu* m = bar->addMenu(pvxQtCaption(top->Caption()));
    BuildMenu(top, m, Images);
  }
  // A layout keeps the bar in place when the window is resized. Without one it is laid along the
  // top at the width the window has now.
  if (AWindow->layout() != nullptr)
    AWindow->layout()->setMenuBar(bar);
  else
    bar->setGeometry(0, 0, AWindow->width(), bar->sizeHint().height());
}

// ------------------------------------------------------------- tool bar

TToolBar::TToolBar(TComponent* AOwner) : TControl(AOwner) {
  auto* layout = new QHBoxLayout(pvxQt(Widget()));
  // Without margins the bar fills the control up to its edges.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(pvxQt(Widget()));
  FBar = pvxHandle(bar);
  bar->setIconSize(QSize(16, 16));
  layout->addWidget(bar);
}

TToolBar::~TToolBar() { ClearButtons(); }

void TToolBar::SetImages(TImageList* Value) {
  // A null list leaves the icon size as it was, and the refresh then gives the buttons empty
  // icons.
  FImages = Value;
  if (Value != nullptr) pvxQt<QToolBar>(FBar)->setIconSize(QSize(Value->Width(), Value->Height()));
  for (TToolButton* b : FButtons) Refresh(b);
}

// Separators have no Qt button and are passed over. The size applies to the buttons present now;
// those added later do not get it.
void TToolBar::SetButtonSize(int32_t AWidth, int32_t AHeight) {
  for (TToolButton* b : FButtons)
    if (b->FButton != nullptr) pvxQt<QToolButton>(b->FButton)->setFixedSize(AWidth, AHeight);
}

TToolButton* TToolBar::AddButton(TToolButtonStyle AStyle, int32_t AImageIndex, const std::string& AHint) {
  auto* b = new TToolButton(this, AStyle);
  b->FImageIndex = AImageIndex;
  b->FHint = AHint;
  FButtons.push_back(b);
  Refresh(b);
  return b;
}

void TToolBar::ClearButtons() {
  std::vector<TToolButton*> buttons;
  // The list is emptied before the first button is deleted, so nothing that runs meanwhile can
  // find a freed button in it.
  buttons.swap(FButtons);
  for (TToolButton* b : buttons) delete b;
}

void TToolBar::Refresh(TToolButton* B) {
  if (B->FButton == nullptr) return;
  pvxQt<QToolButton>(B->FButton)->setIcon(IconOf(FImages, B->FImageIndex));
  pvxQt<QToolButton>(B->FButton)->setToolTip(pvxQtTip(B->FHint));
  // setChecked does not emit clicked, so a refresh never leads to OnClick.
  pvxQt<QToolButton>(B->FButton)->setChecked(B->FDown);
  pvxQt<QToolButton>(B->FButton)->setEnabled(B->FEnabled);
}

TToolButton::TToolButton(TToolBar* AToolBar, TToolButtonStyle AStyle)
    : TComponent(nullptr), FToolBar(AToolBar), FStyle(AStyle) {
  // Separators and dividers have just an action. Methods that need the Qt button test FButton for
  // null.
  if (AStyle == tbsSeparator || AStyle == tbsDivider) {
    FAction = pvxObjectHandle(pvxQt<QToolBar>(AToolBar->FBar)->addSeparator());
    return;
  }
  auto* button = new QToolButton(pvxQt(AToolBar->FBar));
  FButton = pvxHandle(button);
  button->setAutoRaise(true);
  button->setCheckable(AStyle == tbsCheck);
  // The arrow opens the menu, while the rest of the button still sends an ordinary click.
  if (AStyle == tbsDropDown) button->setPopupMode(QToolButton::MenuButtonPopup);
  FAction = pvxObjectHandle(pvxQt<QToolBar>(AToolBar->FBar)->addWidget(button));
  QObject::connect(button, &QToolButton::clicked, [this, button](bool) {
    pvxCallReporting([&] {
      // The platform toggled the check already: follow it, then tell.
      if (FStyle == tbsCheck) FDown = pvxQt<QToolButton>(FButton)->isChecked();
      // The click may free the button (its window closed).
      QPointer<QToolButton> alive(button);
      if (OnClick) OnClick(this);
      ForgetStaleHover(alive);
    });
  });
  if (AStyle == tbsDropDown) {
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, [this, menu, button] {
      pvxCallReporting([&] {
        // The entries of the previous opening go first, otherwise the menu would grow each time it
        // is shown.
        menu->clear();
        if (DropdownMenu != nullptr) {
          if (DropdownMenu->OnPopup) DropdownMenu->OnPopup(DropdownMenu);
          // The chosen item's handler may free the button, so the function that runs after it
          // holds a QPointer instead of the bare pointer.
          QPointer<QToolButton> alive(button);
          BuildMenu(DropdownMenu->Items(), menu, DropdownMenu->Images, [alive] { ForgetStaleHover(alive); });
        }
      });
    });
  }
}

TToolButton::~TToolButton() {
  // The bar's action owns the platform button: both go now, so no click
  // can reach this object any more.
  delete pvxQt(FAction);
}

void TToolButton::SetImageIndex(int32_t Value) {
  FImageIndex = Value;
  FToolBar->Refresh(this);
}
void TToolButton::SetHint(const std::string& Value) {
  FHint = Value;
  FToolBar->Refresh(this);
}
// Changes the state without calling OnClick; Click does both.
void TToolButton::SetDown(bool Value) {
  FDown = Value;
  FToolBar->Refresh(this);
}
void TToolButton::SetEnabled(bool Value) {
  FEnabled = Value;
  FToolBar->Refresh(this);
}

void TToolButton::Click() {
  if (!FEnabled || FStyle == tbsSeparator || FStyle == tbsDivider) return;
  // No Qt click happened here, so the state is switched by hand; in the handler connected to the
  // Qt button, Qt has already done it.
  if (FStyle == tbsCheck) SetDown(!FDown);
  if (OnClick) OnClick(this);
}

void TToolButton::DropDown() {
  if (DropdownMenu == nullptr || FButton == nullptr) return;
  QPointer<QToolButton> alive(pvxQt<QToolButton>(FButton));
  // The menu opens at the button's bottom-left corner: a button 24 high at screen position (100,
  // 50) gives (100, 74).
  QPoint p = alive->mapToGlobal(QPoint(0, alive->height()));
  // Goes through Popup, so a chooser applies here, unlike when the user opens the arrow's menu.
  // The button may be gone when it returns.
  DropdownMenu->Popup(p.x(), p.y());
  ForgetStaleHover(alive);
}
