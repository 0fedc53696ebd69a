/*
 * Stores flat-view columns in a vector that lists may share through a shared_ptr. Calls that
 * change the count first leave a shared vector; the item getters point straight into it. Update
 * refills the list from the field tree.
 */
#include "cube/pvxcubedatacolumns.h"

#include <memory>

#include "cube/pvxcubefields.h"
#include "cube/pvxcubeintf.h"
#include "foundation/pvxtree.h"

void TpvxCubeDataColumns::Unshare() {
  if (FCols.use_count() > 1) FCols = std::make_shared<std::vector<TpvxCubeDataColumn>>(*FCols);
}

void TpvxCubeDataColumns::Clear() {
  if (FCols.use_count() > 1)
    FCols = std::make_shared<std::vector<TpvxCubeDataColumn>>();
  else
    FCols->clear();
}

void TpvxCubeDataColumns::SetCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == GetCount()) return;
  Unshare();
  FCols->resize(static_cast<size_t>(Value), DefaultColValue);
}

int32_t TpvxCubeDataColumns::GetVisibleCount() const {
  int32_t n = 0;
  for (const auto& c : *FCols)
    if (c.Visible) ++n;
  return n;
}

PpvxCubeDataColumn TpvxCubeDataColumns::GetVisItem(int32_t AIndex) {
  if (AIndex < 0) return nullptr;
  // With visible, hidden, visible columns and AIndex 1, the first lowers it to 0, the hidden one
  // leaves it, and the third is returned.
  for (auto& c : *FCols)
    if (c.Visible && AIndex-- == 0) return &c;
  return nullptr;
}

PpvxCubeDataColumn TpvxCubeDataColumns::GetFieldItem(const TpvxCommonField* AField) {
  for (auto& c : *FCols)
    if (c.Field == AField) return &c;
  return nullptr;
}

namespace {

void Walk(PpvxTreeNode ANode, std::vector<TpvxCubeDataColumn>& ACols) {
  for (PpvxTreeNode n = ANode; n; n = n->NextSibling) {
    TpvxCubeDataColumn c = DefaultColValue;
    c.Field = static_cast<TpvxCommonField*>(n->Data);
    ACols.push_back(c);
    if (n->FirstChild) Walk(n->FirstChild, ACols);
  }
}

}  // namespace

void TpvxCubeDataColumns::Update(IpvxCube* Cube) {
  SetCount(0);
  if (!Cube || !Cube->GetCubeFields()) return;
  // SetCount(0) returns early on a list that is already empty but may still share its vector, and
  // Walk appends to that vector directly.
  Unshare();
  std::unique_ptr<TpvxTree> tree = Cube->GetCubeFields()->BuildTree();
  Walk(tree->GetFirst(), *FCols);
}
