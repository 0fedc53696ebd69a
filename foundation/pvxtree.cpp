/*
 * Keeps a tree of linked nodes under a hidden root, and tests an object's class ancestry by name.
 * Top-level nodes have the hidden root as Parent, not null, so inserting treats them like other
 * children and a search knows where to stop. Parent, sibling and first/last child links describe
 * the same structure and have to change together.
 */
#include "foundation/pvxtree.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "rtl/locale_compare.h"
#include "rtl/variant.h"

TpvxTree::TpvxTree() : FRoot(new TpvxTreeNode()) {}

// Clear keeps the hidden root for further use, so it is deleted separately here.
TpvxTree::~TpvxTree() {
  Clear();
  delete FRoot;
}

void TpvxTree::Clear() {
  // Depth first, children before their parent; an explicit stack keeps very
  // deep trees off the call stack.
  std::vector<PpvxTreeNode> pending;
  for (PpvxTreeNode n = FRoot->FirstChild; n != nullptr; n = n->NextSibling) pending.push_back(n);
  while (!pending.empty()) {
    PpvxTreeNode n = pending.back();
    pending.pop_back();
    // The children are pushed before n is deleted, because their links are reached through n. For
    // A with children B and C the nodes go in the order A, C, B.
    for (PpvxTreeNode c = n->FirstChild; c != nullptr; c = c->NextSibling) pending.push_back(c);
    delete n;
  }
  // Without this reset the root would point at freed nodes; with it the tree can be filled again.
  FRoot->FirstChild = nullptr;
  FRoot->LastChild = nullptr;
}

PpvxTreeNode TpvxTree::AddChild(PpvxTreeNode AParent) {
  if (AParent == nullptr) AParent = FRoot;
  auto* node = new TpvxTreeNode();
  node->Parent = AParent;
  // Reads the old last child before LastChild is replaced below. For a first child it is null, and
  // the node becomes FirstChild as well.
  node->PrevSibling = AParent->LastChild;
  if (AParent->LastChild != nullptr)
    AParent->LastChild->NextSibling = node;
  else
    AParent->FirstChild = node;
  AParent->LastChild = node;
  return node;
}

PpvxTreeNode TpvxTree::InsertNode(PpvxTreeNode ANode, bool ABefore) {
  if (ANode == nullptr) return AddChild(nullptr);
  PpvxTreeNode parent = ANode->Parent != nullptr ? ANode->Parent : FRoot;
  auto* node = new TpvxTreeNode();
  node->Parent = parent;
  if (ABefore) {
    node->PrevSibling = ANode->PrevSibling;
    node->NextSibling = ANode;
    // The old neighbour is reached through ANode->PrevSibling, so it is relinked before that link
    // is overwritten. Putting X before B in A, B sets A's next and B's previous to X.
    if (ANode->PrevSibling != nullptr)
      ANode->PrevSibling->NextSibling = node;
    else
      parent->FirstChild = node;
    ANode->PrevSibling = node;
  } else {
    node->PrevSibling = ANode;
    node->NextSibling = ANode->NextSibling;
    if (ANode->NextSibling != nullptr)
      ANode->NextSibling->PrevSibling = node;
    else
      parent->LastChild = node;
    ANode->NextSibling = node;
  }
  return node;
}

// Walks by the links alone, without a stack. With A holding A1, followed by B, it visits A and A1,
// climbs back to A and moves on to B. A null AData finds the first node without data.
PpvxTreeNode TpvxTree::FindByData(const void* AData) const {
  PpvxTreeNode n = FRoot->FirstChild;
  while (n != nullptr) {
    if (n->Data == AData) return n;
    if (n->FirstChild != nullptr) {
      n = n->FirstChild;
      continue;
    }
    // Up until a node with a next sibling is found, stopping at the root.
    while (n != nullptr && n != FRoot && n->NextSibling == nullptr) n = n->Parent;
    if (n == nullptr || n == FRoot) return nullptr;
    n = n->NextSibling;
  }
  return nullptr;
}

namespace {

std::string DemangledShortName(const std::type_info& ti) {
  int status = 0;
  // __cxa_demangle returns a malloc buffer, hence std::free as the deleter. If it fails, the raw
  // type name is used.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && d) ? d.get() : ti.name();
  auto pos = name.rfind("::");
  if (pos != std::string::npos) name = name.substr(pos + 2);
  return name;
}

// Climbs the compiler's type records: one kind holds a single base, the other a list, searched
// depth first. A class without bases matches neither and ends the climb.
bool ClassChainHasName(const std::type_info* ti, const char* name, int depth) {
  if (ti == nullptr || depth > 64) return false;
  if (*ti == typeid(TObject)) return false;  // the root class is not examined
  if (SameText(DemangledShortName(*ti), name)) return true;
  if (auto* si = dynamic_cast<const abi::__si_class_type_info*>(ti))
    return ClassChainHasName(si->__base_type, name, depth + 1);
  if (auto* vmi = dynamic_cast<const abi::__vmi_class_type_info*>(ti)) {
    for (unsigned i = 0; i < vmi->__base_count; ++i)
      if (ClassChainHasName(vmi->__base_info[i].__base_type, name, depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool CheckFireDACDataset(const TObject* ADataSet) {
  // Comes first because typeid on a dereferenced null pointer throws; for a real object it yields
  // the dynamic class.
  if (ADataSet == nullptr) return false;
  return ClassChainHasName(&typeid(*ADataSet), "TADDATASET", 0);
}

std::string pvxVarToStr(const Variant& V) {
  Variant copy(V);
  return VarToStr(copy);
}
