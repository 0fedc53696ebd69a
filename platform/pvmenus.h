// Popup and main menus built in code: items with captions ("-" is a
// separator), check and radio marks, images from an image list, tags,
// submenus and one click handler per item; the popup asks its OnPopup
// hook before it opens so the owner can prepare the items.
//
// Tool bars: buttons, check buttons, drop-down buttons with a menu,
// dividers and hints, with images from an image list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvcontrols.h"

class TImageList;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* AOwner = nullptr);
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  bool IsSeparator() const { return FCaption == "-"; }
  bool Checked() const { return FChecked; }
  // A radio item clears the other radio items of its group when checked.
  void SetChecked(bool Value);
  bool RadioItem = false;
  int32_t GroupIndex = 0;
  bool AutoCheck = false;
  bool Enabled = true;
  bool Visible = true;
  int32_t ImageIndex = -1;
  std::string Hint;
  TNotifyEvent OnClick;

  // Children (a submenu when there are any); the item owns them.
  void Add(TMenuItem* AItem);
  void Insert(int32_t AIndex, TMenuItem* AItem);
  void Delete(int32_t AIndex);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  int32_t IndexOf(const TMenuItem* AItem) const;
  int32_t MenuIndex() const { return FParent != nullptr ? FParent->IndexOf(this) : -1; }
  TMenuItem* Parent() const { return FParent; }
  // The first item whose caption is AText (prefix marks ignored), in this
  // item and below; nil when none.
  TMenuItem* Find(const std::string& AText);

  // What a choice of the item does: AutoCheck toggles, then OnClick.
  void Click();

private:
  std::string FCaption;
  bool FChecked = false;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
};

// A menu with a root item; owns its items.
class TMenu : public TComponent {
public:
  explicit TMenu(TComponent* AOwner = nullptr);
  ~TMenu() override;
  TMenuItem* Items() const { return FItems.get(); }
  TImageList* Images = nullptr;

private:
  std::unique_ptr<TMenuItem> FItems;
};

class TPopupMenu : public TMenu {
public:
  using TMenu::TMenu;
  // Called before every opening, so the owner can set captions, checks
  // and visibility.
  TNotifyEvent OnPopup;
  // The control the menu was opened for.
  TControl* PopupComponent = nullptr;
  TPoint PopupPoint;
  // Opens the menu at a screen point and runs the chosen item's Click.
  // Tests set pvxSetMenuChooser to pick an item instead of showing it.
  void Popup(int32_t X, int32_t Y);
  // The menu as it would open, painted into a bitmap (pictures); submenus
  // stay closed.
  void PaintTo(TBitmap* ABitmap);
};

// Picks an item of an opened menu (nil: the menu is cancelled) instead of
// showing it; tests install one. nil restores the real menus.
using TpvxMenuChooser = std::function<TMenuItem*(TPopupMenu* AMenu)>;
void pvxSetMenuChooser(TpvxMenuChooser AChooser);

class TMainMenu : public TMenu {
public:
  using TMenu::TMenu;
  // Puts the menu on a form's window (rebuilt on each call).
  void Attach(TNativeWidget* AWindow);

private:
  TNativeWidget* FBar = nullptr;
};

// ----------------------------------------------------------------- tool bar

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar;

class TToolButton : public TComponent {
public:
  TToolButton(TToolBar* AToolBar, TToolButtonStyle AStyle);
  ~TToolButton() override;
  TToolButtonStyle Style() const { return FStyle; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TPopupMenu* DropdownMenu = nullptr;
  TNotifyEvent OnClick;
  // A press: check buttons toggle Down; then OnClick.
  void Click();
  // The arrow part of a drop-down button: opens DropdownMenu under it.
  void DropDown();
  TNativeWidget* Native() const { return FButton; }

private:
  friend class TToolBar;
  TToolBar* FToolBar;
  TToolButtonStyle FStyle;
  TNativeWidget* FButton = nullptr;
  TNativeObject* FAction = nullptr;
  int32_t FImageIndex = -1;
  std::string FHint;
  bool FDown = false;
  bool FEnabled = true;
};

class TToolBar : public TControl {
public:
  explicit TToolBar(TComponent* AOwner = nullptr);
  ~TToolBar() override;
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* Value);
  void SetButtonSize(int32_t AWidth, int32_t AHeight);
  // Adds a button (owned by the bar) at the end.
  TToolButton* AddButton(TToolButtonStyle AStyle, int32_t AImageIndex = -1, const std::string& AHint = {});
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  TToolButton* Buttons(int32_t AIndex) const { return FButtons.at(static_cast<size_t>(AIndex)); }
  void ClearButtons();
  TNativeWidget* Native() const { return FBar; }

private:
  friend class TToolButton;
  void Refresh(TToolButton* AButton);
  TNativeWidget* FBar;
  TImageList* FImages = nullptr;
  std::vector<TToolButton*> FButtons;
};
