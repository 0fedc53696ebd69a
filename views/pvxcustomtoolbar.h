// The toolbar framework of the grids and the chart: a tool bar that holds
// no designed buttons but builds one for every item class of a registered
// list. An item class describes its button entirely (image, options, hint,
// drop-down menu, enabled and checked state, click); each toolbar kind has
// one process-wide list, filled when the program starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "platform/pvmenus.h"

class TImageList;
class TpvxCustomToolbar;

enum TpvxToolbarItemOption : uint8_t { ioCheck, ioHasDropDown, ioStartGroup };
using TpvxToolbarItemOptions = TSet<TpvxToolbarItemOption, uint8_t>;

// One kind of button. Never instantiated by callers: each class has one
// shared instance (pvxToolbarItemClass), which stands for the class.
class TpvxToolbarItem {
public:
  virtual ~TpvxToolbarItem() = default;
  // A new menu owned by AOwner (the button); AToolbar is the bar the
  // button belongs to, which the menu's entries act on.
  virtual TPopupMenu* GetDropDownMenu(TComponent* /*AOwner*/, TpvxCustomToolbar* /*AToolbar*/) const { return nullptr; }
  virtual int32_t GetImageIndex() const { return -1; }
  virtual TpvxToolbarItemOptions GetOptions() const { return {}; }
  virtual bool GetEnabled(TpvxCustomToolbar* /*Sender*/) const { return false; }
  virtual std::string GetHint() const { return {}; }
  virtual bool GetChecked(TpvxCustomToolbar* /*Sender*/) const { return false; }
  virtual void DoClick(TpvxCustomToolbar* /*Sender*/) const {}
};

using TpvxToolbarItemClass = const TpvxToolbarItem*;

// The shared instance of an item class.
template <class T>
TpvxToolbarItemClass pvxToolbarItemClass() {
  static const T instance;
  return &instance;
}

// A list of item classes in button order.
class TpvxToolbarItems {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TpvxToolbarItemClass Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  void SetItems(int32_t AIndex, TpvxToolbarItemClass Value) { FItems.at(static_cast<size_t>(AIndex)) = Value; }
  int32_t IndexOf(TpvxToolbarItemClass AItem) const;
  void Add(TpvxToolbarItemClass AItem) { FItems.push_back(AItem); }
  void Remove(TpvxToolbarItemClass AItem);
  // Adds the class unless it is listed already; removes it when listed.
  void Register(TpvxToolbarItemClass AItem);
  void Unregister(TpvxToolbarItemClass AItem);

private:
  std::vector<TpvxToolbarItemClass> FItems;
};

class TpvxCustomToolbar : public TToolBar {
public:
  explicit TpvxCustomToolbar(TComponent* AOwner = nullptr);
  ~TpvxCustomToolbar() override;

  virtual TpvxToolbarItems* GetItems() { return nullptr; }
  virtual TImageList* GetImageList() { return nullptr; }
  // Builds one button per item class of GetItems, with a divider before
  // the classes that start a group (never before the first); the concrete
  // toolbar calls it from its constructor.
  void CreateChildren();
  // Enabled and down states of every button from its item class.
  void UpdateState();
  void DoButtonClick(TObject* Sender);
  // The item class of a button; nil for dividers and foreign buttons.
  TpvxToolbarItemClass ItemOf(const TToolButton* AButton) const;
  // The button of an item class; nil when the bar has none.
  TToolButton* ButtonOf(TpvxToolbarItemClass AItem) const;

private:
  std::vector<std::pair<TToolButton*, TpvxToolbarItemClass>> FItemButtons;
};

// Runs the action of a button or menu entry: an error is reported through
// the dialog service instead of escaping into the platform's event loop.
void pvxRunGuarded(const std::function<void()>& AAction);

// A toolbar bound to the control whose buttons it offers (a grid or a
// chart): it joins the control's listeners, refreshes its buttons after
// every change the control reports, and lets go of it when it is freed.
class TpvxControlToolbar : public TpvxCustomToolbar {
public:
  using TpvxCustomToolbar::TpvxCustomToolbar;
  ~TpvxControlToolbar() override;
  TComponent* BoundControl() const { return FControl; }
  // Every action of the component set is answered; one from the bound
  // control refreshes the buttons.
  bool ExecuteAction(TBasicAction* Action) override;

protected:
  void SetBoundControl(TpvxCustomControl* Value);
  // Binds AControl, whose listeners AListners holds (nil with AControl nil).
  void Bind(TComponent* AControl, TpvxListnersManager* AListners);
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  TComponent* FControl = nullptr;
  TpvxListnersManager* FListners = nullptr;
};
