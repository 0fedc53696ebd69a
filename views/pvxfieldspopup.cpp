/*
 * Feeds drop-down lists from trees of fields. Each provider takes its tree once, in its
 * constructor, so a popup shows a later field list only after SetSlice or SetCube is called again.
 * The nodes hold plain field pointers, which is why the text and drag methods ask Gone() before
 * they read one. The check-box popup changes states through its provider alone, and its Select,
 * Clear and Inverse handlers do nothing when there is none.
 */
#include "views/pvxfieldspopup.h"

#include "cube/pvxcube.h"
#include "foundation/pvxres.h"
#include "slice/pvxslice.h"


// ------------------------------------------------ TpvxSliceFieldsDataProvider

TpvxSliceFieldsDataProvider::TpvxSliceFieldsDataProvider(TpvxSlice* ASlice) : FSlice(ASlice) {
  // A null slice or one without a field list ends up with an empty tree, so FTree is never null
  // afterwards.
  if (ASlice != nullptr && ASlice->SliceFields() != nullptr) FTree = ASlice->SliceFields()->BuildTree();
  if (!FTree) FTree = std::make_unique<TpvxTree>();
  // The counter goes in front of the first field; an empty tree has no
  // place for it, so a slice without fields lists nothing.
  if (PpvxTreeNode first = FTree->GetFirst()) FTree->InsertNode(first, true)->Data = CounterPtr;
  SetAllNodeExpanded(true);
  // Every listed field is watched, so the loss of one is enough to make the whole list gone. The
  // counter row has no field behind it and must be skipped, as its Data is null.
  ForEach([this](TObject*, TpvxPopupNode, void* AData) {
    if (AData != CounterPtr) Watch(static_cast<TpvxSliceField*>(AData)->AliveToken());
  });
}

std::string TpvxSliceFieldsDataProvider::GetNodeText(TpvxPopupNode ANode) {
  if (ANode == nullptr || Gone()) return {};
  void* data = ANode.TreeNode()->Data;
  // The popup converts every text for the widget when it draws; the
  // counter's text comes from the resources in widget form.
  if (data == CounterPtr) return ControlToString(pvxResources()->Get("SCounterItem"));
  return static_cast<TpvxSliceField*>(data)->Caption();
}

TObject* TpvxSliceFieldsDataProvider::GetDragItem(TpvxPopupNode ANode) {
  // Null has two meanings here: the counter row, which may be dragged, and no item at all.
  // GetAllowDrag tells them apart once the fields are gone.
  return ANode != nullptr && !Gone() ? static_cast<TpvxSliceField*>(ANode.TreeNode()->Data) : nullptr;
}

// ------------------------------------------------- TpvxCubeFieldsDataProvider

TpvxCubeFieldsDataProvider::TpvxCubeFieldsDataProvider(TpvxCube* ACube) : FCube(ACube) {
  if (ACube != nullptr && ACube->Fields() != nullptr) FTree = ACube->Fields()->BuildTree();
  if (!FTree) FTree = std::make_unique<TpvxTree>();
  SetAllNodeExpanded(true);
}

std::string TpvxCubeFieldsDataProvider::GetNodeText(TpvxPopupNode ANode) {
  // Gone() turns true here through Forget alone, which must have been called before a list with
  // freed fields is asked for text.
  if (ANode == nullptr || Gone() || ANode.TreeNode()->Data == nullptr) return {};
  auto* f = static_cast<TpvxCommonField*>(ANode.TreeNode()->Data);
  // A field without a display label shows its name rather than an empty row.
  return f->CubeFieldDisplayLabel().empty() ? f->CubeFieldName() : f->CubeFieldDisplayLabel();
}

// ------------------------------------------------------ TpvxSliceFieldsPopup

TpvxSliceFieldsPopup::TpvxSliceFieldsPopup(TComponent* AOwner) : TpvxCustomNodePopup(AOwner) {
  SetWidth(160);
  UpdateConstraints();
}

void TpvxSliceFieldsPopup::SetSlice(TpvxSlice* ASlice) {
  SetDataProvider(std::make_unique<TpvxSliceFieldsDataProvider>(ASlice));
}

// -------------------------------------------------------- TpvxCheckTreePopup

TpvxCheckTreePopup::TpvxCheckTreePopup(TComponent* AOwner) : TpvxCustomNodePopup(AOwner) {
  SetWidth(160);
  UpdateConstraints();
}

void TpvxCheckTreePopup::Bind(std::unique_ptr<TpvxCustomTreeProvider> AProvider) {
  SetDataProvider(std::move(AProvider));
  UpdateButtons();
  UpdateConstraints();
}

void TpvxCheckTreePopup::UpdateButtons() {
  // Without this a second Bind would add the five buttons again.
  ClearFooterControls();
  AddFooterButton("sSelectAll", 0, true, [this](TObject* S) { SelectAllClick(S); });
  AddFooterButton("sClearAll", 1, true, [this](TObject* S) { ClearAllClick(S); });
  AddFooterButton("sInverse", 2, true, [this](TObject* S) { InverseClick(S); });
  AddFooterButton("sOkBtn", 3, false, [this](TObject* S) { OKClick(S); });
  AddFooterButton("sCancelBtn", 4, false, [this](TObject* S) { CancelClick(S); });
}

void TpvxCheckTreePopup::SelectAllClick(TObject*) {
  if (TpvxCustomTreeProvider* p = GetDataProvider()) p->SetAllNodeState(cbChecked);
}

void TpvxCheckTreePopup::ClearAllClick(TObject*) {
  if (TpvxCustomTreeProvider* p = GetDataProvider()) p->SetAllNodeState(cbUnchecked);
}

void TpvxCheckTreePopup::InverseClick(TObject*) {
  if (TpvxCustomTreeProvider* p = GetDataProvider()) p->InverseNodeState();
}

// ------------------------------------------------------- TpvxCubeFieldsPopup

void TpvxCubeFieldsPopup::SetCube(TpvxCube* ACube) { Bind(std::make_unique<TpvxCubeFieldsDataProvider>(ACube)); }
