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

// The values of one slice field, read and written through the field.
class TpvxSliceFieldDataProvider : public TpvxCustomTreeProvider {
public:
  explicit TpvxSliceFieldDataProvider(TpvxSliceField* AField);
  TpvxSliceField* Field() const { return FField; }
  bool IsTreeLike() override { return FField->GetHasGroups(); }
  TpvxNodeKind GetNodeKind(void* ANode) override;
  std::string GetNodeText(void* ANode) override;
  TCheckBoxState GetNodeState(void* ANode) override;
  void SetNodeState(void* ANode, TCheckBoxState AState) override;
  void SetSingleCheck(void* ANode) override;
  void BeforePopup() override;
  void AfterCloseUp(bool Cancel) override;
  // The field's value index of a value node; -1 for a group node.
  int32_t RealIndex(void* ANode) const;
  // Takes over the open filter bracket of a provider it replaces.
  void TakeBracket(TpvxSliceFieldDataProvider& AFrom) {
    FInBracket = AFrom.FInBracket;
    AFrom.FInBracket = false;
  }

private:
  TpvxSliceField* FField;
  bool FInBracket = false;
};

class TpvxFilterPopup : public TpvxCustomFilterPopup {
public:
  explicit TpvxFilterPopup(TComponent* AOwner);
  TpvxSliceField* Field() const;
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

// The slice's measures, visible or not; the node of measure i is the
// pointer value i + 1, so nil is no node.
class TpvxSliceMeasureDataProvider : public TpvxCustomNodeProvider {
public:
  explicit TpvxSliceMeasureDataProvider(TpvxMeasuresContainer* AContainer) : FContainer(AContainer) {}
  TpvxMeasuresContainer* Container() const { return FContainer; }
  static void* NodeOf(int32_t AIndex) { return reinterpret_cast<void*>(static_cast<intptr_t>(AIndex) + 1); }
  static int32_t IndexOf(void* ANode) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(ANode)) - 1; }
  TpvxMeasureField* GetMeasure(void* ANode) const;

  bool GetAllowDrag() override { return true; }
  TObject* GetDragItem(void* ANode) override;
  void* GetFirstNode() override { return GetVisibleByIndex(0); }
  void* GetNextSibling(void* ANode) override;
  void* GetPrevSibling(void* ANode) override;
  void* GetFirstChild(void*) override { return nullptr; }
  void* GetParent(void*) override { return nullptr; }
  void* GetVisibleByIndex(int32_t AIndex) override;
  int32_t GetVisibleIndex(void* ANode) override { return ANode != nullptr ? IndexOf(ANode) : -1; }
  bool GetNodeExpanded(void*) override { return true; }
  int32_t GetNodeLevel(void*) override { return 0; }
  int32_t GetVisibleNodeCount() override;
  bool IsTreeLike() override { return false; }
  std::string GetNodeText(void* ANode) override;
  void SetNodeExpanded(void*, bool) override {}
  TpvxNodeKind GetNodeKind(void* ANode) override;
  TCheckBoxState GetNodeState(void* ANode) override;
  void SetNodeState(void* ANode, TCheckBoxState AState) override;
  void SetSingleCheck(void* ANode) override;
  void PerformDefaultNodeAction(void* ANode) override;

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
  TpvxMeasureField* GetMeasure(void* ANode) const;
  TPopupMenu* Menu() const { return FMenu.get(); }
  void PreparePopupMenuFor(void* ANode) override;
  // Top items: 0 alignment, 1 display as, 2 separator, 3 delete, 4 properties.
  void PopupItemClick(int32_t AIndex);
  void AlignmentPopupItemClick(int32_t AIndex);
  void DisplayAsPopupItemClick(int32_t AIndex);

private:
  void UpdateButtons();
  void Move(int32_t ADelta);
  std::unique_ptr<TPopupMenu> FMenu;
  // The row the menu was last prepared for.
  void* FMenuNode = nullptr;
};
