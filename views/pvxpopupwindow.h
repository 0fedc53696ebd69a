// The drop-down windows of the component set: a borderless form that draws
// itself through a grid painter and three popup styles, with a frame, an
// optional footer of small image buttons and a size grip, an optional
// vertical scroll bar, and the life cycle of a drop-down (placed at a
// screen point, shown after the opening event, closed by a choice, Escape
// or the loss of activation, freed when closed). On it the node list
// popup shows a list or tree of nodes read through a node provider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/styles/pvxthemestyles.h"
#include "foundation/pvxtree.h"
#include "foundation/pvxtypes.h"
#include "platform/pvcontrols.h"
#include "platform/pvforms.h"
#include "views/pvxgridpainter.h"

class TPopupMenu;
class TScrollBar;
class TpvxPopupWindow;
enum TScrollCode : uint8_t;

// The private message a popup posts to itself to show.
constexpr uint32_t WM_DO_POPUP = WM_USER + 1;

// Indexes of the popup styles.
constexpr int32_t psFooter = 0;
constexpr int32_t psDataItem = 1;
constexpr int32_t psDataItemSelected = 2;
constexpr int32_t psFirstPopupStyle = 0;
constexpr int32_t psLastPopupStyle = 2;
// Gap in pixels between footer controls.
constexpr int32_t ControlSpacing = 1;
// Height of the footer when shown.
constexpr int32_t PopupFooterSize = 21;

enum TpvxPopupWindowOption : uint8_t { pwoShowFooter, pwoAllowResize, pwoVertScroll };
using TpvxPopupWindowOptions = TSet<TpvxPopupWindowOption, uint8_t>;
enum TpvxPopupWindowPart : uint8_t { pwpNone, pwpFrame, pwpFooter, pwpResizeCorner, pwpFooterControl, pwpBody };

struct TpvxPopupHitTestInfo {
  TpvxPopupWindowPart Part = pwpNone;
  int32_t Index = -1;
};

// Footer, body rows and the focused row.
class TpvxPopupStyles : public TpvxCustomThemeStyles {
public:
  explicit TpvxPopupStyles(IpvxStylesControl* AOwner = nullptr);
  std::unique_ptr<TpvxCustomThemeStyles> CreateSameKind() const override;
  void SetDefaultValues() override;
  int32_t GetFirstStyleIndex() const override { return psFirstPopupStyle; }
  int32_t GetLastStyleIndex() const override { return psLastPopupStyle; }
  TpvxCustomThemeStyle* Footer() const { return GetStyle(psFooter); }
  TpvxCustomThemeStyle* DataItem() const { return GetStyle(psDataItem); }
  TpvxCustomThemeStyle* DataItemSelected() const { return GetStyle(psDataItemSelected); }
};

// A control of the footer.
class TpvxPopupControl : public TObject {
public:
  explicit TpvxPopupControl(TpvxPopupWindow* AOwner);
  TpvxPopupWindow* Owner() const { return FOwner; }
  virtual void Draw(TCanvas* ACanvas, const TRect& ARect, bool IsHot) = 0;
  int32_t Cursor = crDefault;
  std::string Hint;
  bool AnchorToLeft = true;

private:
  TpvxPopupWindow* FOwner;
};

// A small image button of the footer.
class TpvxPopupButton : public TpvxPopupControl {
public:
  explicit TpvxPopupButton(TpvxPopupWindow* AOwner);
  void Draw(TCanvas* ACanvas, const TRect& ARect, bool IsHot) override;
  void DoClick();
  // Into the popup utility images; -1 for none.
  int32_t ImageIndex = -1;
  // Drawn pressed.
  bool Down = false;
  TNotifyEvent OnClick;
};

class TpvxPopupWindow : public TForm {
public:
  explicit TpvxPopupWindow(TComponent* AOwner);
  ~TpvxPopupWindow() override;

  TpvxCustomGridPainter* Painter() const { return FPainter.get(); }
  TpvxPaintStyle PaintStyle() const { return FPainter->GetPaintStyle(); }
  void SetPaintStyle(TpvxPaintStyle Value);
  TpvxPopupStyles* Styles() const { return FStyles.get(); }
  void SetStyles(const TpvxCustomThemeStyles* Value);
  // Takes the opener's font; row sizes follow.
  void SetPopupFont(const TFont& AFont);
  TpvxPopupWindowOptions Options() const { return FOptions; }
  void SetOptions(TpvxPopupWindowOptions Value);
  TScrollBar* ScrollBar() const { return FScrollBar; }
  TpvxPopupWindowPart ActivePart() const { return FActivePart; }
  int32_t ActiveFooterControl() const { return FActiveFooterControl; }
  void SetActiveFooterControl(int32_t Value);
  const std::vector<std::unique_ptr<TpvxPopupControl>>& FooterControls() const { return FFooterControls; }
  TpvxPopupButton* AddFooterButton();
  // A button with its hint (looked up by name), popup utility image,
  // anchoring and click handler.
  TpvxPopupButton* AddFooterButton(std::string_view AHintName, int32_t AImageIndex, bool AAnchorToLeft,
                                   TNotifyEvent AOnClick);
  void ClearFooterControls();

  // Window size; the client (body) lies inside the frame, above the footer.
  int32_t Width() const { return BoundsRect().Width(); }
  int32_t Height() const { return BoundsRect().Height(); }
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  TRect ClientRect() const { return TRect(0, 0, ClientWidth(), ClientHeight()); }
  // Client points to the screen.
  TPoint ClientToScreen(TPoint P) const;

  // Cursor and hint the mouse shows over the part under it.
  int32_t Cursor() const { return FCursor; }
  const std::string& HintText() const { return FHintText; }
  bool ShowHint() const { return FShowHint; }

  // Geometry, footer coordinates unless said otherwise.
  TRect GetFooterControlRect(int32_t AIndex);
  TPoint GetFooterOrigin() const;  // window coordinates
  TRect GetFooterClientRect() const;
  int32_t GetFooterSize() const;
  int32_t GetFooterMinWidth();
  void InvalidateFooterControl(int32_t AIndex);
  void UpdateActivePart(int32_t X, int32_t Y);

  virtual void UpdateConstraints() {}
  virtual void FontChanged() { Invalidate(); }
  virtual void InvalidateClientRect(const TRect& R);
  virtual TpvxPopupHitTestInfo MouseHitTest(int32_t X, int32_t Y);
  virtual void ClientMouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
  virtual void ClientMouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}
  virtual void ClientMouseMove(TShiftState, int32_t, int32_t) {}
  virtual bool ClientMouseWheel(TShiftState, int32_t, int32_t, int32_t) { return false; }
  virtual void ClientMouseLeave() {}
  virtual void ClientDblClick(int32_t, int32_t) {}
  virtual void ClientContextPopup(int32_t, int32_t, bool& Handled) { Handled = false; }
  virtual void ScrollScroll(TObject*, TScrollCode, int32_t&) {}
  virtual void SetScrollParams(int32_t APosition, int32_t AMin, int32_t AMax, int32_t ASmallChange,
                               int32_t ALargeChange);
  virtual void SetScrollPos(int32_t APosition);
  virtual int32_t GetScrollParam(TpvxScrollParam AParam) const;
  virtual int32_t GetFrameSize() const { return 1; }
  virtual void NonClientPaint(TCanvas* ACanvas);
  virtual void ClientPaint(TCanvas* ACanvas);
  virtual void FooterPaint(TCanvas* ACanvas);
  // Places the window at the screen point; it shows once the current
  // event has been handled.
  virtual void PopupAt(TPoint P);
  // Closes (and so frees) the window; Cancel drops the user's changes.
  virtual void CloseUp(bool Cancel);
  bool Closed() const { return FClosed; }
  // The menu of the body's context-menu request; not owned.
  TPopupMenu* PopupMenu = nullptr;

  // Input and painting of the form.
  void Paint(TCanvas* ACanvas) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void ContextPopup(TPoint MousePos, bool& Handled) override;
  void MouseLeave() override;
  void Resize() override;
  void WndProc(TMessage& Message) override;

protected:
  virtual void SetActivePart(TpvxPopupWindowPart Value);
  // Runs once when the window closes, however it closed (a close by the
  // platform, such as a click outside, keeps the changes).
  virtual void DoCloseUp(bool) {}
  TpvxPopupWindowOptions FOptions;

private:
  void ScrollChange(TObject* Sender);
  void ResizeTo(int32_t X, int32_t Y);

  std::unique_ptr<TpvxCustomGridPainter> FPainter;
  TpvxPopupWindowPart FActivePart = pwpNone;
  bool FInResize = false;
  TPoint FStartMousePos;
  TSize FStartSize;
  TScrollBar* FScrollBar = nullptr;
  std::unique_ptr<TpvxPopupStyles> FStyles;
  std::vector<std::unique_ptr<TpvxPopupControl>> FFooterControls;
  int32_t FActiveFooterControl = -1;
  int32_t FCursor = crDefault;
  std::string FHintText;
  bool FShowHint = false;
  bool FInCloseUp = false;
  bool FCancel = false;
  bool FClosed = false;
  bool FLeftDown = false;
};

// ------------------------------------------------------- node providers

enum TpvxNodeKind : uint8_t { nkSimple, nkCheck, nkRadio };
enum TpvxNodePopupActivePart : uint8_t { fppNone, fppItem, fppCheck, fppTreeButton };

// A row of a node popup: a node of the provider's tree, or the index of a
// row in a flat list. The empty node is no row at all (past the ends, a
// click on no row); it equals nullptr.
class TpvxPopupNode {
public:
  TpvxPopupNode() = default;
  TpvxPopupNode(std::nullptr_t) {}
  // A nil tree node gives the empty node.
  static TpvxPopupNode Tree(PpvxTreeNode ANode) {
    TpvxPopupNode n;
    if (ANode != nullptr) n.FValue = ANode;
    return n;
  }
  static TpvxPopupNode Row(int32_t AIndex) {
    TpvxPopupNode n;
    n.FValue = AIndex;
    return n;
  }
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(FValue); }
  explicit operator bool() const { return !IsEmpty(); }
  bool IsTreeNode() const { return std::holds_alternative<PpvxTreeNode>(FValue); }
  bool IsRow() const { return std::holds_alternative<int32_t>(FValue); }
  // The tree node; nil for a row or the empty node.
  PpvxTreeNode TreeNode() const { return IsTreeNode() ? std::get<PpvxTreeNode>(FValue) : nullptr; }
  // The row index; -1 for a tree node or the empty node.
  int32_t RowIndex() const { return IsRow() ? std::get<int32_t>(FValue) : -1; }

  friend bool operator==(const TpvxPopupNode&, const TpvxPopupNode&) = default;
  friend bool operator==(const TpvxPopupNode& A, std::nullptr_t) { return A.IsEmpty(); }
  friend bool operator==(const TpvxPopupNode& A, PpvxTreeNode B) {
    return B == nullptr ? A.IsEmpty() : A.TreeNode() == B;
  }

private:
  std::variant<std::monostate, PpvxTreeNode, int32_t> FValue;
};

using TpvxNotifyNodeEvent = std::function<void(TObject* Sender, TpvxPopupNode ANode)>;
using TpvxGetNodeKindEvent = std::function<void(TObject* Sender, TpvxPopupNode ANode, TpvxNodeKind& NodeKind)>;
using TpvxAfterCloseUpEvent = std::function<void(TObject* Sender, bool Cancel)>;
using TpvxNodeHandler = std::function<void(TObject* Sender, TpvxPopupNode ANode, void* AData)>;

// What a node popup reads and changes: nodes are the provider's own rows.
class TpvxCustomNodeProvider : public TObject {
public:
  virtual bool GetAllowDrag() { return false; }
  virtual TObject* GetDragItem(TpvxPopupNode) { return nullptr; }
  virtual TpvxPopupNode GetFirstNode() = 0;
  virtual TpvxPopupNode GetNextSibling(TpvxPopupNode ANode) = 0;
  virtual TpvxPopupNode GetPrevSibling(TpvxPopupNode ANode) = 0;
  virtual TpvxPopupNode GetFirstChild(TpvxPopupNode ANode) = 0;
  virtual TpvxPopupNode GetParent(TpvxPopupNode ANode) = 0;
  virtual TpvxPopupNode GetVisibleByIndex(int32_t AIndex) = 0;
  virtual int32_t GetVisibleIndex(TpvxPopupNode ANode) = 0;
  virtual bool GetNodeExpanded(TpvxPopupNode ANode) = 0;
  virtual int32_t GetNodeLevel(TpvxPopupNode ANode) = 0;
  virtual int32_t GetVisibleNodeCount() = 0;
  virtual bool IsTreeLike() = 0;
  virtual std::string GetNodeText(TpvxPopupNode ANode) = 0;
  virtual void SetNodeExpanded(TpvxPopupNode ANode, bool AValue) = 0;
  virtual TpvxNodeKind GetNodeKind(TpvxPopupNode ANode);
  virtual TCheckBoxState GetNodeState(TpvxPopupNode ANode) = 0;
  virtual void SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) = 0;
  virtual void SetSingleCheck(TpvxPopupNode ANode) = 0;
  virtual void BeforePopup() {}
  virtual void AfterCloseUp(bool Cancel);
  virtual void PerformDefaultNodeAction(TpvxPopupNode) {}
  // The first node in preorder over all nodes (collapsed ones too) whose
  // text begins with AText, in any letter case; nil for an empty text.
  virtual TpvxPopupNode SearchNode(const std::string& AText);

  void NodeStateChanged(TpvxPopupNode ANode);
  // False once the provider is freed. A change of a check may recalculate
  // and show a message, whose event loop closes and frees the drop-down
  // (and so its provider) before the change returns: the caller reads this
  // before it goes on.
  std::shared_ptr<const bool> AliveToken() const { return FAlive; }
  ~TpvxCustomNodeProvider() override { *FAlive = false; }

  TNotifyEvent OnExpandChange;
  TpvxNotifyNodeEvent OnStateChange;
  TpvxGetNodeKindEvent OnGetNodeKind;
  TpvxAfterCloseUpEvent OnAfterCloseUp;

private:
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Tag bits of the tree provider's nodes; bits above 255 are free.
constexpr int32_t stExpanded = 1;
constexpr int32_t stChecked = 2;
constexpr int32_t stGrayed = 4;

// A provider over a tree whose node tags keep the expansion and the check.
class TpvxCustomTreeProvider : public TpvxCustomNodeProvider {
public:
  TpvxCustomTreeProvider();
  ~TpvxCustomTreeProvider() override;
  TpvxTree* Tree() const { return FTree.get(); }

  TpvxPopupNode GetFirstNode() override;
  TpvxPopupNode GetNextSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetPrevSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetFirstChild(TpvxPopupNode ANode) override;
  TpvxPopupNode GetParent(TpvxPopupNode ANode) override;
  TpvxPopupNode GetVisibleByIndex(int32_t AIndex) override;
  int32_t GetVisibleIndex(TpvxPopupNode ANode) override;
  bool GetNodeExpanded(TpvxPopupNode ANode) override;
  int32_t GetNodeLevel(TpvxPopupNode ANode) override;
  int32_t GetVisibleNodeCount() override;
  bool IsTreeLike() override { return true; }
  void SetNodeExpanded(TpvxPopupNode ANode, bool AValue) override;
  TCheckBoxState GetNodeState(TpvxPopupNode ANode) override;
  void SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) override;
  void SetSingleCheck(TpvxPopupNode ANode) override;

  void SetAllNodeExpanded(bool AValue);
  void SetAllNodeState(TCheckBoxState AState);
  void InverseNodeState();
  void ForEach(const TpvxNodeHandler& Handler);

protected:
  // The visible rows go stale on an expansion change or a new node.
  void InvalidateVisible() { FVisibleValid = false; }
  std::unique_ptr<TpvxTree> FTree;

private:
  // The visible nodes in order, made on first use after a change, so that
  // the popup reaches any row directly in long lists.
  const std::vector<PpvxTreeNode>& Visible();
  std::vector<PpvxTreeNode> FVisible;
  bool FVisibleValid = false;
};

// A tree provider over objects that the slice or the cube may free while
// the drop-down is open (a clear, a new layout, a new cube). The tree stays
// until the provider goes, as the popup may still hold its nodes, but once
// the objects are gone it lists nothing.
class TpvxGuardedTreeProvider : public TpvxCustomTreeProvider {
public:
  // True once the objects the rows stand for are freed: here, once any
  // object watched is; a provider that learns it otherwise says so itself.
  virtual bool Gone() const;
  TpvxPopupNode GetFirstNode() override;
  TpvxPopupNode GetNextSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetPrevSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetFirstChild(TpvxPopupNode ANode) override;
  TpvxPopupNode GetParent(TpvxPopupNode ANode) override;
  TpvxPopupNode GetVisibleByIndex(int32_t AIndex) override;
  int32_t GetVisibleIndex(TpvxPopupNode ANode) override;
  int32_t GetVisibleNodeCount() override;
  TpvxPopupNode SearchNode(const std::string& AText) override;

protected:
  // Watches an object the rows stand for through its alive token.
  void Watch(std::shared_ptr<const bool> AAlive) { FWatched.push_back(std::move(AAlive)); }

private:
  std::vector<std::shared_ptr<const bool>> FWatched;
};

// A tree provider whose node texts are given (tests, simple lists).
class TpvxTextTreeProvider : public TpvxCustomTreeProvider {
public:
  PpvxTreeNode Add(PpvxTreeNode AParent, const std::string& AText);
  std::string GetNodeText(TpvxPopupNode ANode) override;
  TpvxNodeKind Kind = nkSimple;
  TpvxNodeKind GetNodeKind(TpvxPopupNode ANode) override;
  bool AllowDrag = false;
  bool GetAllowDrag() override { return AllowDrag; }
  // The drag of a node carries this object when set.
  std::function<TObject*(TpvxPopupNode ANode)> DragItemOf;
  TObject* GetDragItem(TpvxPopupNode ANode) override { return DragItemOf ? DragItemOf(ANode) : nullptr; }

private:
  std::vector<std::unique_ptr<std::string>> FTexts;
};

// ------------------------------------------------------ node list popup

struct TpvxNodeInfo {
  TpvxPopupNode Node;
  TRect BoundingRect;
};

// The rows painted last.
class TpvxPopupNodeCache {
public:
  TpvxNodeInfo* AddNodeInfo();
  TpvxNodeInfo* FindByPosition(TPoint P);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TpvxNodeInfo& operator[](int32_t i) { return FItems[static_cast<size_t>(i)]; }
  void Clear() { FItems.clear(); }
  bool Valid = false;

private:
  std::vector<TpvxNodeInfo> FItems;
};

class TpvxCustomNodePopup;

class TpvxNodePopupDragItem : public TpvxCustomDragItem {
public:
  TpvxNodePopupDragItem(TControl* AControl, TpvxCustomNodePopup* APopup)
      : TpvxCustomDragItem(AControl), FPopup(APopup) {}
  TObject* GetItem() override;

private:
  TpvxCustomNodePopup* FPopup;
};

class TpvxCustomNodePopup : public TpvxPopupWindow {
public:
  explicit TpvxCustomNodePopup(TComponent* AOwner);
  ~TpvxCustomNodePopup() override;

  TpvxCustomNodeProvider* DataProvider() const { return FDataProvider.get(); }
  // False once this popup is freed: a change that recalculates may show a
  // message whose event loop closes and frees it before the change returns.
  std::shared_ptr<const bool> AliveToken() const;
  // The popup owns the provider; a replaced one is handed back.
  std::unique_ptr<TpvxCustomNodeProvider> SetDataProvider(std::unique_ptr<TpvxCustomNodeProvider> Value);
  int32_t FirstVisibleRow() const { return FFirstVisibleRow; }
  void SetFirstVisibleRow(int32_t Value);
  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t Value);
  TpvxPopupNode FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(TpvxPopupNode Value);
  TpvxPopupNode ActiveNode() const { return FActiveNode; }
  virtual void SetActiveNode(TpvxPopupNode Value);
  TpvxNodePopupActivePart ActiveClientPart() const { return FActiveClientPart; }
  virtual void SetActiveClientPart(TpvxNodePopupActivePart Value);
  const std::string& SearchString() const { return FSearchString; }
  TpvxPopupNodeCache& NodeCache() { return FNodeCache; }
  TpvxNodePopupDragItem* DragItem() const { return FDragItem.get(); }

  // The row height: the text height of "Wj" plus 4.
  int32_t RowHeight();
  virtual int32_t GetRowCount();
  TpvxPopupNode GetNodeAt(int32_t X, int32_t Y);
  TRect GetNodeRect(TpvxPopupNode ANode);
  TRect GetRowRect(int32_t ARow);
  TRect GetTreeRect(const TRect& R);
  int32_t GetVisibleRowCount(bool FullyVisible);
  int32_t GetLastVisibleRow();
  void InvalidateNode(TpvxPopupNode ANode);
  void InvalidateAll();
  void UpdateNeedScroll();
  bool IncSearch(const std::string& NewSearchString);
  TObject* GetDragItem();
  // The client rectangle less the scroll bar.
  TRect RowsRect();

  virtual void DoExpandChange(TObject* Sender);
  virtual void DoStateChange(TObject* Sender, TpvxPopupNode ANode);
  virtual void PreparePopupMenuFor(TpvxPopupNode) {}
  virtual void UpdateActiveIndex(int32_t X, int32_t Y);
  virtual void DrawNode(TCanvas* ACanvas, TpvxPopupNode ANode, TRect R);
  virtual void ClickNodeCheck(TpvxPopupNode ANode, bool ForceSingleCheck);

  void UpdateConstraints() override;
  void ClientPaint(TCanvas* ACanvas) override;
  void ClientMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ClientMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ClientMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  bool ClientMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
  void ClientMouseLeave() override;
  void ClientDblClick(int32_t X, int32_t Y) override;
  void ClientContextPopup(int32_t X, int32_t Y, bool& Handled) override;
  void ScrollScroll(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos) override;
  void PopupAt(TPoint P) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(std::string& Key) override;
  void Resize() override;
  void FontChanged() override;

  // The drag of a node out of the popup starts and ends here.
  void DoStartDrag();
  void DoEndDrag();
  // How many rows the last full paint walked and drew (tests count them).
  int32_t LastPaintWalked() const { return FLastPaintWalked; }

protected:
  void DoCloseUp(bool Cancel) override;

private:
  void StartDrag(TPoint AClientPos);
  TpvxPopupNode NodeAtVisible(int32_t AIndex);
  // The node's visible index, from the rows on screen when it is there.
  int32_t VisibleIndexOf(TpvxPopupNode ANode);

  int32_t FFirstVisibleRow = 0;
  int32_t FDropDownCount = 10;
  TpvxPopupNode FFocusedNode;
  TpvxPopupNode FActiveNode;
  bool FAllowResizeScrollChange = false;
  std::unique_ptr<TpvxCustomNodeProvider> FDataProvider;
  TpvxPopupNodeCache FNodeCache;
  TPoint FDownPos{-1, -1};
  TpvxPopupNode FDragNode;
  TControl* FDragControl = nullptr;
  std::unique_ptr<TpvxNodePopupDragItem> FDragItem;
  TpvxNodePopupActivePart FActiveClientPart = fppNone;
  std::string FSearchString;
  TPoint FLastCursorPos;
  int32_t FRowHeight = 0;
  int32_t FLastPaintWalked = 0;
};
