// The drop-down of a dimension field's values: the values (under their
// groups when the field has any), each with a check box, or a radio button
// when the field's filter admits one value only. Checking writes straight
// into the field's value filter; with the slice's automatic filtering off
// the whole drop-down is one filter bracket that Cancel rolls back.
#pragma once

#include <functional>
#include <memory>

#include "slice/pvxslicefields.h"
#include "views/pvxpopupwindow.h"

class TpvxSlice;
class TpvxMeasureField;
class TpvxMeasuresContainer;
class TPopupMenu;

// Opens the measure editor on a measure at a page; the dialogs install it.
// Without one the measure popup's "Properties..." and double click do nothing.
using TpvxMeasureEditorProc = std::function<void(TpvxSlice* ASlice, TpvxMeasureField* AMeasure, int32_t APage)>;
void pvxSetMeasureEditor(TpvxMeasureEditorProc AProc);
const TpvxMeasureEditorProc& pvxMeasureEditor();

// OK and Cancel, and the default action of a double click on a row.
class TpvxCustomFilterPopup : public TpvxCustomNodePopup {
public:
  using TpvxCustomNodePopup::TpvxCustomNodePopup;
  void OKClick(TObject*) { CloseUp(false); }
  void CancelClick(TObject*) { CloseUp(true); }
  void ClientDblClick(int32_t X, int32_t Y) override;
};

// The values of one slice field, read and written through the field. The
// slice may free the field while the drop-down is open (a clear, a new
// layout or cube): from then on the provider lists nothing and never
// touches the field again.
class TpvxSliceFieldDataProvider : public TpvxGuardedTreeProvider {
public:
  explicit TpvxSliceFieldDataProvider(TpvxSliceField* AField);
  // Nil once the field is freed.
  TpvxSliceField* Field() const { return FieldGone() ? nullptr : FField; }
  // True once the slice has freed the field.
  bool FieldGone() const { return Gone(); }
  bool IsTreeLike() override { return !FieldGone() && FField->GetHasGroups(); }
  TpvxNodeKind GetNodeKind(TpvxPopupNode ANode) override;
  std::string GetNodeText(TpvxPopupNode ANode) override;
  TCheckBoxState GetNodeState(TpvxPopupNode ANode) override;
  void SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) override;
  void SetSingleCheck(TpvxPopupNode ANode) override;
  void BeforePopup() override;
  void AfterCloseUp(bool Cancel) override;
  // The field's value index of a value node; -1 for a group node.
  int32_t RealIndex(TpvxPopupNode ANode) const;
  // Takes over the open filter bracket of a provider it replaces.
  void TakeBracket(TpvxSliceFieldDataProvider& AFrom) {
    FInBracket = AFrom.FInBracket;
    FBracketFilter = AFrom.FBracketFilter;
    AFrom.FInBracket = false;
  }
  // The field is gone while its filter bracket is open. The bracket belongs
  // to the cube field's filter, which lives on under the field ASlice has
  // made anew for the same cube field: it is cancelled there, so the filter
  // is as it was when the drop-down opened and the next bracket can open.
  void CancelBracketOfGoneField(TpvxSlice* ASlice);

private:
  TpvxSliceField* FField;
  bool FInBracket = false;
  // The filter the bracket was opened on; only compared, never used.
  const void* FBracketFilter = nullptr;
};

class TpvxFilterPopup : public TpvxCustomFilterPopup {
public:
  explicit TpvxFilterPopup(TComponent* AOwner);
  TpvxSliceField* Field() const;
  // True when the field the drop-down was opened on has been freed.
  bool FieldGone() const;
  void SetField(TpvxSliceField* AField);
  void SelectAllClick(TObject*);
  void ClearAllClick(TObject*);
  void InverseClick(TObject*);
  void ShowAvailableClick(TObject*);
  TpvxPopupButton* ShowAvailableButton() const { return FShowAvailable; }

protected:
  void DoCloseUp(bool Cancel) override;

private:
  void UpdateButtons();
  TpvxPopupButton* FShowAvailable = nullptr;
};

// The slice's measures, visible or not; the node of measure i is row i.
class TpvxSliceMeasureDataProvider : public TpvxCustomNodeProvider {
public:
  explicit TpvxSliceMeasureDataProvider(TpvxMeasuresContainer* AContainer) : FContainer(AContainer) {}
  TpvxMeasuresContainer* Container() const { return FContainer; }
  static TpvxPopupNode NodeOf(int32_t AIndex) { return TpvxPopupNode::Row(AIndex); }
  static int32_t IndexOf(TpvxPopupNode ANode) { return ANode.RowIndex(); }
  TpvxMeasureField* GetMeasure(TpvxPopupNode ANode) const;

  bool GetAllowDrag() override { return true; }
  TObject* GetDragItem(TpvxPopupNode ANode) override;
  TpvxPopupNode GetFirstNode() override { return GetVisibleByIndex(0); }
  TpvxPopupNode GetNextSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetPrevSibling(TpvxPopupNode ANode) override;
  TpvxPopupNode GetFirstChild(TpvxPopupNode) override { return nullptr; }
  TpvxPopupNode GetParent(TpvxPopupNode) override { return nullptr; }
  TpvxPopupNode GetVisibleByIndex(int32_t AIndex) override;
  int32_t GetVisibleIndex(TpvxPopupNode ANode) override { return ANode != nullptr ? IndexOf(ANode) : -1; }
  bool GetNodeExpanded(TpvxPopupNode) override { return true; }
  int32_t GetNodeLevel(TpvxPopupNode) override { return 0; }
  int32_t GetVisibleNodeCount() override;
  bool IsTreeLike() override { return false; }
  std::string GetNodeText(TpvxPopupNode ANode) override;
  void SetNodeExpanded(TpvxPopupNode, bool) override {}
  TpvxNodeKind GetNodeKind(TpvxPopupNode ANode) override;
  TCheckBoxState GetNodeState(TpvxPopupNode ANode) override;
  void SetNodeState(TpvxPopupNode ANode, TCheckBoxState AState) override;
  void SetSingleCheck(TpvxPopupNode ANode) override;
  void PerformDefaultNodeAction(TpvxPopupNode ANode) override;

private:
  TpvxMeasuresContainer* FContainer;
};

// The measures with a visibility check each, moved up and down, and a
// menu of alignment, display mode, delete and properties. Every change
// applies at once: there is no Cancel.
class TpvxMeasurePopup : public TpvxCustomFilterPopup {
public:
  explicit TpvxMeasurePopup(TComponent* AOwner);
  ~TpvxMeasurePopup() override;
  TpvxMeasuresContainer* Container() const;
  void SetContainer(TpvxMeasuresContainer* AContainer);
  void SelectAllClick(TObject*);
  void ClearAllClick(TObject*);
  void InverseClick(TObject*);
  void MoveUpClick(TObject*);
  void MoveDownClick(TObject*);
  TpvxMeasureField* GetMeasure(TpvxPopupNode ANode) const;
  TPopupMenu* Menu() const { return FMenu.get(); }
  void PreparePopupMenuFor(TpvxPopupNode ANode) override;
  // Top items: 0 alignment, 1 display as, 2 separator, 3 delete, 4 properties.
  void PopupItemClick(int32_t AIndex);
  void AlignmentPopupItemClick(int32_t AIndex);
  void DisplayAsPopupItemClick(int32_t AIndex);

private:
  void UpdateButtons();
  void Move(int32_t ADelta);
  std::unique_ptr<TPopupMenu> FMenu;
  // The row the menu was last prepared for.
  TpvxPopupNode FMenuNode;
};
