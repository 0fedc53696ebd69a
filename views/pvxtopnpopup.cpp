/*
 * Lists the slice's Top-N conditions as rows named by the conditions themselves, and watches each
 * one's alive token so that GetNodeText returns an empty text instead of reading a freed
 * condition.
 */
#include "views/pvxtopnpopup.h"

#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"

TpvxTopNDataProvider::TpvxTopNDataProvider(TpvxSlice* ASlice) : FSlice(ASlice) {
  if (ASlice != nullptr && ASlice->TopNs() != nullptr) FTree = ASlice->TopNs()->BuildTree();
  // A missing slice gives an empty tree, not a null one.
  if (!FTree) FTree = std::make_unique<TpvxTree>();
  SetAllNodeExpanded(true);
  ForEach([this](TObject*, TpvxPopupNode, void* AData) {
    if (AData != nullptr) Watch(static_cast<TpvxTopNProcessor*>(AData)->AliveToken());
  });
}

std::string TpvxTopNDataProvider::GetNodeText(TpvxPopupNode ANode) {
  if (ANode == nullptr || Gone() || ANode.TreeNode()->Data == nullptr) return {};
  return static_cast<TpvxTopNProcessor*>(ANode.TreeNode()->Data)->GetAsString();
}

void TpvxTopNPopup::SetSlice(TpvxSlice* ASlice) { Bind(std::make_unique<TpvxTopNDataProvider>(ASlice)); }
