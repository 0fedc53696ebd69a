/*
 * Builds a tool bar's buttons from a list of item objects and keeps each button's enabled and down
 * state in step with its item. CreateChildren makes the buttons and records every button and item
 * as a pair; UpdateState and DoButtonClick work from those pairs. The bound variant adds a
 * control: Bind joins its listeners and asks for its free notification, and each change of binding
 * refreshes the buttons.
 */
#include "views/pvxcustomtoolbar.h"

#include <algorithm>
#include <exception>

#include "foundation/pvxalerts.h"
#include "foundation/pvxcomponents.h"
#include "platform/pvdialogs.h"

int32_t TpvxToolbarItems::IndexOf(TpvxToolbarItemClass AItem) const {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Takes out the first match only; Add, unlike Register, lets an item in twice.
void TpvxToolbarItems::Remove(TpvxToolbarItemClass AItem) {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  if (it != FItems.end()) FItems.erase(it);
}

void TpvxToolbarItems::Register(TpvxToolbarItemClass AItem) {
  if (AItem && IndexOf(AItem) == -1) Add(AItem);
}

void TpvxToolbarItems::Unregister(TpvxToolbarItemClass AItem) { Remove(AItem); }

TpvxCustomToolbar::TpvxCustomToolbar(TComponent* AOwner) : TToolBar(AOwner) {}

TpvxCustomToolbar::~TpvxCustomToolbar() {
  // With csDestroying set, UpdateState returns at once. The pairs go before the buttons, so no
  // pair points to a button that is gone.
  SetComponentState(ComponentState() | csDestroying);
  FItemButtons.clear();
  ClearButtons();
}

void TpvxCustomToolbar::CreateChildren() {
  TpvxToolbarItems* items = GetItems();
  SetImages(GetImageList());
  if (!items) return;
  for (int32_t i = 0; i < items->Count(); ++i) {
    TpvxToolbarItemClass c = items->Items(i);
    if (!c) continue;
    TpvxToolbarItemOptions o = c->GetOptions();
    if (o.Contains(ioStartGroup) && i > 0) AddButton(tbsDivider);
    // A drop-down wins over a check: an item with both options becomes tbsDropDown and its checked
    // state is not applied.
    TToolButtonStyle style = o.Contains(ioHasDropDown) ? tbsDropDown : o.Contains(ioCheck) ? tbsCheck : tbsButton;
    TToolButton* b = AddButton(style, c->GetImageIndex(), c->GetHint());
    if (style == tbsDropDown) b->DropdownMenu = c->GetDropDownMenu(b, this);
    b->OnClick = [this](TObject* Sender) { DoButtonClick(Sender); };
    // Dividers are not recorded, which is why ItemOf finds nothing for them.
    FItemButtons.emplace_back(b, c);
  }
  UpdateState();
}

TpvxToolbarItemClass TpvxCustomToolbar::ItemOf(const TToolButton* AButton) const {
  for (const auto& [b, c] : FItemButtons)
    if (b == AButton) return c;
  return nullptr;
}

TToolButton* TpvxCustomToolbar::ButtonOf(TpvxToolbarItemClass AItem) const {
  for (const auto& [b, c] : FItemButtons)
    if (c == AItem) return b;
  return nullptr;
}

void TpvxCustomToolbar::UpdateState() {
  if (IsDestroying()) return;
  for (const auto& [b, c] : FItemButtons) {
    b->SetEnabled(c != nullptr && c->GetEnabled(this));
    // A disabled check button keeps the down state it had.
    if (b->Enabled() && b->Style() == tbsCheck) b->SetDown(c->GetChecked(this));
  }
}

void TpvxCustomToolbar::DoButtonClick(TObject* Sender) {
  auto* b = dynamic_cast<TToolButton*>(Sender);
  TpvxToolbarItemClass c = ItemOf(b);
  if (!c) return;
  pvxRunGuarded([&] { c->DoClick(this); });
  // Runs after a failed click too, as pvxRunGuarded has reported the error by then, so the button
  // follows the item's state whether or not the action worked.
  if (b->Style() == tbsCheck) b->SetDown(c->GetChecked(this));
}

// ------------------------------------------------------- bound toolbar

void pvxRunGuarded(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const std::exception& e) {
    pvxDialogs()->ShowMessage(e.what());
  }
}

TpvxControlToolbar::~TpvxControlToolbar() { Bind(nullptr, nullptr); }

void TpvxControlToolbar::SetBoundControl(TpvxCustomControl* Value) {
  Bind(Value, Value ? Value->ListnersManager() : nullptr);
}

void TpvxControlToolbar::Bind(TComponent* AControl, TpvxListnersManager* AListners) {
  if (AControl == FControl) return;
  if (FControl) {
    // Leave the old control before FListners is overwritten below, or this bar would stay in the
    // old list.
    if (FListners) FListners->RemoveListner(this);
    FControl->RemoveFreeNotification(this);
  }
  FControl = AControl;
  FListners = AControl ? AListners : nullptr;
  if (FControl) {
    FControl->FreeNotification(this);
    if (FListners) FListners->AddListner(this);
  }
  UpdateState();
}

void TpvxControlToolbar::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && FControl && AComponent == FControl) {
    // The control is going: forget it without touching its listeners.
    FControl = nullptr;
    FListners = nullptr;
    UpdateState();
  }
  TpvxCustomToolbar::Notification(AComponent, Operation);
}

bool TpvxControlToolbar::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  if (!a) return TpvxCustomToolbar::ExecuteAction(Action);
  if (FControl && a->Owner() == FControl) UpdateState();
  return true;
}
