// Wrappers for the standard controls the editors use: edit, memo, label,
// button with default and cancel, group box, bevel, paint box, page control
// with and without tabs, combo boxes with item objects and owner drawing,
// spin edit, check list, owner-drawn list, radio group, colour box, a date
// edit that can be empty, header control, tree view and splitter; and the
// clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "platform/pvcontrols.h"
#include "platform/pvforms.h"
#include "rtl/types.h"

// A node of a tree view as the layers above see it: a handle owned by the
// tree (freed with its parent node or the tree), defined nowhere outside
// platform/.
class TTreeNode;
class TBitmap;
class TImageList;

// The common part: a platform widget placed on a form or a container.
class TWinControl : public TComponent {
public:
  TWinControl(TComponent* AOwner, TNativeWidget* AWidget);
  ~TWinControl() override;
  TNativeWidget* Widget() const { return FWidget; }
  // The name is also the platform widget's, so a test finds the control
  // by it in a window it did not build.
  void SetName(const std::string& Value) override;
  // The container: a form, another wrapper or a control.
  void SetParent(TForm* AParent);
  void SetParent(TWinControl* AParent);
  void SetParent(TNativeWidget* AParent);
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const;
  bool Visible() const;
  void SetVisible(bool Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  void SetHint(const std::string& Value);
  void SetFocus();
  TFont& Font() { return FFont; }
  // Applies Font to the widget.
  void FontChanged();

protected:
  TNativeWidget* FWidget;
  TFont FFont;

private:
  // False once the platform deleted the widget with its container.
  std::shared_ptr<bool> FWidgetAlive;
};

class TLabel : public TWinControl {
public:
  explicit TLabel(TComponent* AOwner = nullptr);
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  void SetWordWrap(bool Value);
  // Where the text sits in the label's width (vertically centred).
  void SetAlignment(TAlignment Value);
};

class TEdit : public TWinControl {
public:
  explicit TEdit(TComponent* AOwner = nullptr);
  std::string Text() const;
  void SetText(const std::string& Value);
  void SetReadOnly(bool Value);
  // Shows what is typed as dots (a password).
  void SetPasswordMode(bool Value);
  TNotifyEvent OnChange;
};

class TMemo : public TWinControl {
public:
  explicit TMemo(TComponent* AOwner = nullptr);
  std::string Text() const;
  void SetText(const std::string& Value);
  std::vector<std::string> Lines() const;
  void SetReadOnly(bool Value);
  void SetWordWrap(bool Value);
  // The colour behind the text.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TNotifyEvent OnChange;

private:
  TColor FColor = clWindow;
};

class TButton : public TWinControl {
public:
  explicit TButton(TComponent* AOwner = nullptr);
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  // The button Enter presses; the button Escape presses.
  void SetDefault(bool Value);
  bool Default() const;
  void SetCancel(bool Value);
  bool Cancel() const { return FCancel; }
  // Non-zero: pressing it ends the modal run of its form with this result.
  int32_t ModalResult = mrNone;
  TNotifyEvent OnClick;
  void Click();

private:
  bool FCancel = false;
};

class TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent* AOwner = nullptr);
  void SetCaption(const std::string& Value);
  bool Checked() const;
  void SetChecked(bool Value);
  TNotifyEvent OnClick;
};

class TGroupBox : public TWinControl {
public:
  explicit TGroupBox(TComponent* AOwner = nullptr);
  void SetCaption(const std::string& Value);
};

// A plain container for other controls (an editor frame, a row of
// controls).
class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* AOwner = nullptr);
  // Its controls go before its window, as on a form: a control that
  // paints itself (a paint box, an image combo) must not lose its window
  // to the panel's.
  ~TPanel() override;
  int32_t Width() const { return BoundsRect().Width(); }
  int32_t Height() const { return BoundsRect().Height(); }
  // Keeps the place, changes the size.
  void SetSize(int32_t AWidth, int32_t AHeight);
  // Keeps it at this height in a stacked parent (pvxAlignTop).
  void SetFixedHeight(int32_t Value);
};

// A radio button: the buttons with one container exclude each other.
// OnClick fires for the user's click only, not for SetChecked.
class TRadioButton : public TWinControl {
public:
  explicit TRadioButton(TComponent* AOwner = nullptr);
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  bool Checked() const;
  void SetChecked(bool Value);
  // What a click does: checks the button and runs OnClick.
  void Click();
  // The height the platform gives it with its text.
  int32_t PreferredHeight() const;
  int32_t PreferredWidth() const;
  int32_t Tag = 0;
  TNotifyEvent OnClick;
};

enum TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };

class TBevel : public TWinControl {
public:
  explicit TBevel(TComponent* AOwner = nullptr);
  void SetShape(TBevelShape Value);
};

// A control that only paints, through OnPaint.
class TPaintBox : public TControl {
public:
  using TControl::TControl;
};

class TPageControl : public TWinControl {
public:
  explicit TPageControl(TComponent* AOwner = nullptr);
  // A new page; the returned widget is its container.
  TNativeWidget* AddPage(const std::string& ACaption);
  int32_t PageCount() const;
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t Value);
  // The container of page AIndex; nil outside.
  TNativeWidget* Page(int32_t AIndex) const;
  // Removes the page and frees its container with what is still in it
  // (free controls that own their window first).
  void DeletePage(int32_t AIndex);
  // Without tabs the pages are switched in code only.
  void SetShowTabs(bool Value);
  TNotifyEvent OnChange;
};

// Item states handed to owner drawing.
constexpr uint32_t odSelected = 0x1;
constexpr uint32_t odFocused = 0x2;
constexpr uint32_t odDisabled = 0x4;
using TDrawItemEvent = std::function<void(TObject* Control, int32_t Index, const TRect& R, uint32_t State, TCanvas* C)>;

// Shared by the lists: items with an object each (kept here, beside the
// platform's items), and the height of owner-drawn items.
class TItemList {
public:
  virtual ~TItemList() = default;
  virtual int32_t Count() const = 0;
  virtual void AddItem(const std::string& AText, void* AObject = nullptr) = 0;
  virtual void Clear() = 0;
  virtual std::string Item(int32_t AIndex) const = 0;
  virtual int32_t ItemIndex() const = 0;
  virtual void SetItemIndex(int32_t Value) = 0;
  // The object of item AIndex; nil outside the list.
  void* Object(int32_t AIndex) const;
  void SetItemHeight(int32_t Value) { FItemHeight = Value; }
  // Owner-drawn lists and csOwnerDrawFixed combo boxes draw their items here.
  TDrawItemEvent OnDrawItem;

protected:
  std::vector<void*> FObjects;
  int32_t FItemHeight = 18;
};

enum TComboStyle : uint8_t { csDropDown, csDropDownList, csOwnerDrawFixed };

class TComboBox : public TWinControl, public TItemList {
public:
  explicit TComboBox(TComponent* AOwner = nullptr, TComboStyle AStyle = csDropDownList);
  int32_t Count() const override;
  void AddItem(const std::string& AText, void* AObject = nullptr) override;
  void Clear() override;
  std::string Item(int32_t AIndex) const override;
  int32_t ItemIndex() const override;
  void SetItemIndex(int32_t Value) override;
  std::string Text() const;
  void SetText(const std::string& Value);
  // A picture shown with item AIndex, in the list and in the closed box
  // (copied; the box takes the picture's size for all its items).
  void SetItemBitmap(int32_t AIndex, TBitmap* ABitmap);
  TNotifyEvent OnChange;
  // The list is about to open (by the user or SetDroppedDown): the handler
  // may refill it.
  TNotifyEvent OnDropDown;
  // A double click on the combo, also on the text of an editable one.
  TNotifyEvent OnDblClick;
  bool DroppedDown() const;
  void SetDroppedDown(bool Value);
};

class TSpinEdit : public TWinControl {
public:
  explicit TSpinEdit(TComponent* AOwner = nullptr);
  int32_t Value() const;
  void SetValue(int32_t Value);
  void SetRange(int32_t AMin, int32_t AMax);
  void SetIncrement(int32_t Value);
  TNotifyEvent OnChange;
};


class TListBox : public TWinControl, public TItemList {
public:
  explicit TListBox(TComponent* AOwner = nullptr, bool AOwnerDraw = false);
  int32_t Count() const override;
  void AddItem(const std::string& AText, void* AObject = nullptr) override;
  void Clear() override;
  std::string Item(int32_t AIndex) const override;
  int32_t ItemIndex() const override;
  void SetItemIndex(int32_t Value) override;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
};

class TCheckListBox : public TListBox {
public:
  explicit TCheckListBox(TComponent* AOwner = nullptr);
  void AddItem(const std::string& AText, void* AObject = nullptr) override;
  bool Checked(int32_t AIndex) const;
  void SetChecked(int32_t AIndex, bool Value);
  TCheckBoxState State(int32_t AIndex) const;
  void SetState(int32_t AIndex, TCheckBoxState Value);
  void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
  std::function<void(TObject* Sender, int32_t AIndex)> OnClickCheck;

private:
  bool FAllowGrayed = false;
};

class TRadioGroup : public TWinControl {
public:
  explicit TRadioGroup(TComponent* AOwner = nullptr);
  void SetCaption(const std::string& Value);
  void AddItem(const std::string& AText);
  int32_t Count() const;
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Value);
  void SetColumns(int32_t Value);
  TNotifyEvent OnClick;

private:
  void Relayout();
  int32_t FColumns = 1;
};

// What a colour box lists, as a set.
constexpr uint32_t cbStandardColors = 0x1;  // the sixteen plain colours
constexpr uint32_t cbExtendedColors = 0x2;  // money green, sky blue, cream, medium gray
constexpr uint32_t cbSystemColors = 0x4;    // the system colours (shown resolved)
constexpr uint32_t cbIncludeNone = 0x8;     // clNone, "not set"
constexpr uint32_t cbCustomColor = 0x10;    // a first entry that asks the dialog service for any colour
constexpr uint32_t cbPrettyNames = 0x20;    // "Money green" rather than "clMoneyGreen"

// A drop-down of named colours with swatches; colours of no name are added
// as they are selected or chosen.
class TColorBox : public TWinControl {
public:
  explicit TColorBox(TComponent* AOwner = nullptr);
  TColor Selected() const;
  // Selects the colour without asking anything (no custom choice).
  void SetSelected(TColor Value);
  int32_t Count() const;
  uint32_t Style() const { return FStyle; }
  // Refills the list; the selected colour stays selected.
  void SetStyle(uint32_t Value);
  std::string Item(int32_t AIndex) const;
  // The colour of entry AIndex; clNone for the custom entry and outside.
  TColor Colors(int32_t AIndex) const;
  bool IsCustomEntry(int32_t AIndex) const;
  int32_t ItemIndex() const;
  // As the user picks: the custom entry asks the dialog service for a
  // colour and selects it, or goes back to the colour before on Cancel.
  void SetItemIndex(int32_t Value);
  TNotifyEvent OnChange;

private:
  void Fill();
  void IndexChanged(int32_t AIndex);
  // The entry of a colour, added when it has none.
  int32_t IndexOf(TColor Value);
  uint32_t FStyle = cbStandardColors | cbExtendedColors | cbPrettyNames;
  int32_t FLastIndex = -1;
  bool FFilling = false;
};

// A date edit whose value may be empty (no date).
class TDateEdit : public TWinControl {
public:
  explicit TDateEdit(TComponent* AOwner = nullptr);
  bool IsEmpty() const;
  void Clear();
  // 0 when empty.
  TDateTime Date() const;
  void SetDate(TDateTime Value);
  TNotifyEvent OnChange;
};

class THeaderControl : public TWinControl {
public:
  explicit THeaderControl(TComponent* AOwner = nullptr);
  void AddSection(const std::string& AText, int32_t AWidth);
  int32_t SectionCount() const;
  int32_t SectionWidth(int32_t AIndex) const;
  void SetSectionWidth(int32_t AIndex, int32_t AWidth);
  std::function<void(TObject* Sender, int32_t AIndex)> OnSectionResize;
  std::function<void(TObject* Sender, int32_t AIndex)> OnSectionClick;
};

class TTreeView : public TWinControl {
public:
  explicit TTreeView(TComponent* AOwner = nullptr);
  // Adds a node under AParent (nil: top level) and returns it.
  TTreeNode* AddNode(TTreeNode* AParent, const std::string& AText, void* AData = nullptr, int32_t AImageIndex = -1);
  void Clear();
  int32_t TopCount() const;
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* ANode);
  static void* NodeData(TTreeNode* ANode);
  static std::string NodeText(TTreeNode* ANode);
  void FullExpand();
  TImageList* Images = nullptr;
  TNotifyEvent OnChange;
  TNotifyEvent OnDblClick;
  // A key went down while the tree had the focus; setting AKey to 0 keeps
  // it from the tree.
  std::function<void(TObject* Sender, uint16_t& AKey, TShiftState AShift)> OnKeyDown;

  // The node structure (nil nodes give 0, nil or -1).
  TTreeNode* TopNode(int32_t AIndex) const;
  static int32_t ChildCount(TTreeNode* ANode);
  static TTreeNode* Child(TTreeNode* ANode, int32_t AIndex);
  static TTreeNode* ParentNode(TTreeNode* ANode);
  // 0 for a top-level node.
  static int32_t Level(TTreeNode* ANode);
  static void DeleteChildren(TTreeNode* ANode);
  static void SetNodeData(TTreeNode* ANode, void* AData);
  static void SetNodeText(TTreeNode* ANode, const std::string& AText);
  // The image shown beside the node (from Images); -1 for none.
  void SetNodeImage(TTreeNode* ANode, int32_t AImageIndex);
  static int32_t NodeImage(TTreeNode* ANode);
  static void SetNodeBold(TTreeNode* ANode, bool ABold);
  static bool NodeBold(TTreeNode* ANode);
  static bool Expanded(TTreeNode* ANode);
  // Opens or closes the node; the expand events fire as for the user.
  void SetExpanded(TTreeNode* ANode, bool AValue);
  void ScrollToTop();
  void SetColor(TColor Value);
  // A node opened (OnExpanding first: the handler may still add children,
  // then OnExpanded) or closed.
  std::function<void(TTreeNode* ANode)> OnExpanding;
  std::function<void(TTreeNode* ANode)> OnExpanded;
  std::function<void(TTreeNode* ANode)> OnCollapsed;
  // Dragging automatic: pressing a node and moving the mouse past the drag
  // threshold drags the tree (a TTreeDragItem) through the drag manager.
  void SetDragAutomatic(bool Value);

  // The node at a point of the tree's client area; nil over none.
  TTreeNode* NodeAt(int32_t X, int32_t Y) const;
  // A mouse button went down over the tree (client coordinates), after the
  // tree handled the press (a left press selects the node under it).
  std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)> OnMouseDown;
  // The context menu is asked for, by the right button or (MousePos
  // (-1, -1)) by the keyboard; a handler that sets Handled keeps PopupMenu
  // closed.
  std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)> OnContextPopup;
  // The menu of a request OnContextPopup left unhandled; not owned.
  TPopupMenu* PopupMenu = nullptr;
  // Drags AItem through the drag manager from where the mouse went down
  // (Immediately False: once the mouse has moved past the drag threshold);
  // the tree's mouse moves and release then feed the drag, Escape cancels.
  void BeginDrag(TpvxCustomDragItem* AItem, bool Immediately);

private:
  friend class TTreeWidget;
  TNativeObject* FDragFilter = nullptr;
  // The drag BeginDrag started, while it runs.
  TpvxCustomDragItem* FFedDrag = nullptr;
  TPoint FPressPos;  // screen
};

// What a tree view drags: the tree itself, whose selected node is the
// dragged entry.
class TTreeDragItem : public TpvxCustomDragItem {
public:
  explicit TTreeDragItem(TTreeView* ATree) : TpvxCustomDragItem(nullptr), FTree(ATree) {}
  TObject* GetItem() override { return FTree; }
  TTreeView* Tree() const { return FTree; }

private:
  TTreeView* FTree;
};

// Makes the widget fill its parent and follow its size (a control on a
// page, a pane or a panel). Several children aligned so stack from the top;
// those of fixed height keep it and the others share the rest.
void pvxAlignClient(TNativeWidget* AChild);
// The same for a bar at the top (a tool bar, a row of buttons): it keeps the
// height it asks for and the next children take the rest.
void pvxAlignTop(TNativeWidget* AChild);

// ------------------------------------------------------------- scroll bar

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
enum TScrollCode : uint8_t {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

// The platform's scroll bar: not a tab stop, as thick as the platform
// makes it. A move by the user first asks OnScroll (which may change the
// position it goes to), then the position changes; every change of the
// position, by the user or in code, fires OnChange.
class TScrollBar : public TWinControl {
public:
  explicit TScrollBar(TComponent* AOwner = nullptr, TScrollBarKind AKind = sbHorizontal);
  TScrollBarKind Kind() const { return FKind; }
  int32_t Min() const;
  int32_t Max() const;
  int32_t Position() const;
  int32_t SmallChange() const;
  int32_t LargeChange() const;
  // Position, minimum and maximum at once (the maximum raised to at least
  // the minimum, the position kept inside).
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  void SetPosition(int32_t Value);
  void SetSmallChange(int32_t Value);
  void SetLargeChange(int32_t Value);
  // What the user does with the bar: a line or a page either way, the ends,
  // or dragging the thumb to a position (scTrack, then scPosition and
  // scEndScroll when it is let go).
  void UserScroll(TScrollCode ACode, int32_t ATrackPos = 0);
  TScrollEvent OnScroll;
  TNotifyEvent OnChange;

private:
  TScrollBarKind FKind;
  bool FInScroll = false;
};

// The platform's thickness of a scroll bar, in pixels.
int32_t pvxScrollBarSize();

// Two panes side by side (or one above the other) with a movable bar.
class TSplitter : public TWinControl {
public:
  explicit TSplitter(TComponent* AOwner = nullptr, bool AVertical = false);
  // The two panes, containers for other controls.
  TNativeWidget* Pane(int32_t AIndex) const;
  void SetSizes(int32_t AFirst, int32_t ASecond);
  int32_t FirstSize() const;
};

// ---------------------------------------------------------------- clipboard

void pvxClipboardSetText(const std::string& AText);
std::string pvxClipboardText();
void pvxClipboardSetBitmap(TBitmap* ABitmap);
bool pvxClipboardBitmap(TBitmap* ABitmap);
