#include "views/pvxtopnpopup.h"

#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"

TpvxTopNDataProvider::TpvxTopNDataProvider(TpvxSlice* ASlice) : FSlice(ASlice) {
  if (ASlice != nullptr && ASlice->TopNs() != nullptr) FTree = ASlice->TopNs()->BuildTree();
  if (!FTree) FTree = std::make_unique<TpvxTree>();
  SetAllNodeExpanded(true);
}

std::string TpvxTopNDataProvider::GetNodeText(void* ANode) {
  if (ANode == nullptr || static_cast<PpvxTreeNode>(ANode)->Data == nullptr) return {};
  return static_cast<TpvxTopNProcessor*>(static_cast<PpvxTreeNode>(ANode)->Data)->GetAsString();
}

void TpvxTopNPopup::SetSlice(TpvxSlice* ASlice) { Bind(std::make_unique<TpvxTopNDataProvider>(ASlice)); }
