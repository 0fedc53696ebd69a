/*
 * Implements two maps over pointer-wide keys. The B-tree splits full nodes on the way down, so an
 * insertion never has to climb back up. The AVL tree inserts by recursion and restores balance
 * while the calls return, each call knowing the parent whose link a rotation must change. In both
 * trees a node owns its children, so deleting the root frees the nodes, and storing under a
 * present key replaces its value.
 */
#include "export/storage/pvxmaps.h"

#include <string>

#include "export/storage/pvxstoragestreams.h"

namespace {

// C++ leaves the order of unrelated pointers unspecified under <, so ordering goes through this
// integer.
uintptr_t K(void* P) { return reinterpret_cast<uintptr_t>(P); }

}  // namespace

// ---------------------------------------------------------------- B-tree

TBTreeNode::TBTreeNode(int MaxLen)
    : FKeys(static_cast<size_t>(MaxLen)), FRefs(static_cast<size_t>(MaxLen) + 1), FVals(static_cast<size_t>(MaxLen)) {}

// Only references 0 to FLen are freed, so a child that moves to another node must be cleared here
// or it would be deleted twice.
TBTreeNode::~TBTreeNode() {
  for (int i = 0; i <= FLen; ++i) delete FRefs[static_cast<size_t>(i)];
}

TBTree::TBTree(int Order) : FOrder(Order) {
  if (Order < 4 || Order % 2 != 0)
    throw EArgumentOutOfRangeException("B-tree order " + std::to_string(Order) + " must be even and at least 4");
}

TBTree::~TBTree() { delete FRoot; }

TBTreeNode* TBTree::CreateNode(TBTreeNode* LNode) const {
  auto* n = new TBTreeNode(FOrder - 1);
  n->SetRef(0, LNode);
  return n;
}

// Returns the first index whose key is not below Key, which is also the child to descend into when
// the key is absent. For keys 10, 20, 30, Key 20 gives 1 and Key 35 gives 3, the last child.
int TBTree::FindIndex(const TBTreeNode* Node, void* Key) const {
  const int len = Node->Len();
  if (len <= 9) {
    int i = 0;
    while (i < len && K(Node->GetKey(i)) < K(Key)) ++i;
    return i;
  }
  int lo = 0, hi = len;  // the answer lies in lo..hi
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (K(Node->GetKey(mid)) < K(Key))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

TBTreeNode* TBTree::FindKey(void* Key, int& KeyIndex) const {
  TBTreeNode* n = FRoot;
  while (n != nullptr) {
    const int i = FindIndex(n, Key);
    if (i < n->Len() && n->GetKey(i) == Key) {
      KeyIndex = i;
      return n;
    }
    n = n->GetRef(i);
  }
  KeyIndex = -1;
  return nullptr;
}

void TBTree::InsertKey(TBTreeNode* Node, int I, void* Key, void* Value, TBTreeNode* LNode, TBTreeNode* RNode) {
  const int len = Node->Len() + 1;
  Node->SetLen(len);
  // Shifting runs from the end down, as an upward pass would copy one entry over all the later
  // ones.
  for (int j = len - 1; j > I; --j) {
    Node->SetKey(j, Node->GetKey(j - 1));
    Node->SetVal(j, Node->GetVal(j - 1));
  }
  for (int j = len; j > I + 1; --j) Node->SetRef(j, Node->GetRef(j - 1));
  Node->SetKey(I, Key);
  Node->SetVal(I, Value);
  Node->SetRef(I, LNode);
  Node->SetRef(I + 1, RNode);
}

void TBTree::SplitTree(TBTreeNode* Node, int I) const {
  TBTreeNode* l = Node->GetRef(I);
  const int m = l->Len() / 2;
  TBTreeNode* r = CreateNode(nullptr);
  for (int j = 0; j < m; ++j) {
    r->SetKey(j, l->GetKey(m + 1 + j));
    r->SetVal(j, l->GetVal(m + 1 + j));
  }
  for (int j = 0; j <= m; ++j) {
    r->SetRef(j, l->GetRef(m + 1 + j));
    l->SetRef(m + 1 + j, nullptr);  // moved: the left half must not free them
  }
  r->SetLen(m);
  void* key = l->GetKey(m);
  void* val = l->GetVal(m);
  l->SetLen(m);
  InsertKey(Node, I, key, val, l, r);
}

bool TBTree::Insert(void* Key, void* Value) {
  if (FRoot == nullptr) {
    FRoot = CreateNode(nullptr);
    InsertKey(FRoot, 0, Key, Value, nullptr, nullptr);
    return true;
  }
  // Once a root exists, the tree gains a level only here, above the root, so its leaves stay at
  // one depth.
  if (IsFull(FRoot)) {
    FRoot = CreateNode(FRoot);
    SplitTree(FRoot, 0);
  }
  TBTreeNode* node = FRoot;
  for (;;) {
    const int i = FindIndex(node, Key);
    if (i < node->Len() && node->GetKey(i) == Key) {
      node->SetVal(i, Value);
      return false;
    }
    TBTreeNode* child = node->GetRef(i);
    if (child == nullptr) {
      InsertKey(node, i, Key, Value, nullptr, nullptr);
      return true;
    }
    // node is never full at this point, so it can take the middle key of the child.
    if (IsFull(child)) {
      SplitTree(node, i);
      // The key that moved up may be the one being inserted, and neither half holds it any longer.
      if (node->GetKey(i) == Key) {
        node->SetVal(i, Value);
        return false;
      }
      node = K(node->GetKey(i)) > K(Key) ? node->GetRef(i) : node->GetRef(i + 1);
    } else {
      node = child;
    }
  }
}

void TBTree::SetItemExistence(void* Key, bool B) {
  if (!B) throw ENotImplemented("Removing keys not implemented");
  Insert(Key, nullptr);
}

bool TBTree::ItemExists(void* Key) {
  int i;
  return FindKey(Key, i) != nullptr;
}

void* TBTree::GetItem(void* Key) {
  int i;
  TBTreeNode* n = FindKey(Key, i);
  return n ? n->GetVal(i) : nullptr;
}

void TBTree::SetItem(void* Key, void* Value) { Insert(Key, Value); }

static int64_t CountKeys(const TBTreeNode* N) {
  if (N == nullptr) return 0;
  int64_t c = N->Len();
  for (int i = 0; i <= N->Len(); ++i) c += CountKeys(N->GetRef(i));
  return c;
}

int64_t TBTree::GetKeysCount() const { return CountKeys(FRoot); }

int TBTree::GetHeight() const {
  int h = 0;
  // Leaves share one depth, so the leftmost path gives the height.
  for (const TBTreeNode* n = FRoot; n != nullptr; n = n->GetRef(0)) ++h;
  return h;
}

static void Walk(const TBTreeNode* N, std::vector<void*>* Keys, std::vector<void*>* Values) {
  if (N == nullptr) return;
  Walk(N->GetRef(0), Keys, Values);
  for (int i = 0; i < N->Len(); ++i) {
    if (Keys) Keys->push_back(N->GetKey(i));
    if (Values) Values->push_back(N->GetVal(i));
    Walk(N->GetRef(i + 1), Keys, Values);
  }
}

void TBTree::GetKeysAndValues(std::vector<void*>* Keys, std::vector<void*>* Values) {
  if (Keys == nullptr && Values == nullptr) return;
  const auto n = static_cast<size_t>(GetKeysCount());
  if (Keys) Keys->reserve(Keys->size() + n);
  if (Values) Values->reserve(Values->size() + n);
  Walk(FRoot, Keys, Values);
}

// ---------------------------------------------------------------- AVL tree

TAVLTreeNode::~TAVLTreeNode() {
  delete FLeafs[0];
  delete FLeafs[1];
}

void TAVLTreeNode::UpdateHeight() {
  const int a = GetHeight(FLeafs[0]), b = GetHeight(FLeafs[1]);
  FHeight = static_cast<uint8_t>(1 + (a > b ? a : b));
}

bool TAVLTree::FindKey(void* Key, TAVLTreeNode*& Node) const {
  Node = FRoot;
  while (Node != nullptr && Node->Key != Key) Node = Node->GetChild(K(Key) < K(Node->Key));
  return Node != nullptr;
}

// Rotates a, the child on side Leaf of N, into N's place under R, or to the root if R is nullptr.
// Subtree b, whose keys lie between the two, passes from a to N.
void TAVLTree::LiftChild(TAVLTreeNode* R, TAVLTreeNode* N, bool Leaf) {
  TAVLTreeNode* a = N->GetChild(Leaf);
  TAVLTreeNode* b = a->GetChild(!Leaf);
  N->SetChild(Leaf, b);
  a->SetChild(!Leaf, N);
  if (R == nullptr)
    FRoot = a;
  else
    R->SetChild(R->GetChild(true) == N, a);
  // N now lies below a, so its height must be settled first.
  N->UpdateHeight();
  a->UpdateHeight();
}

void TAVLTree::Insert(TAVLTreeNode* Parent, TAVLTreeNode* Node, void* Key, void* Value) {
  if (Key == Node->Key) {
    Node->Value = Value;
    return;
  }
  const bool leaf = K(Key) < K(Node->Key);
  TAVLTreeNode* child = Node->GetChild(leaf);
  if (child == nullptr) {
    Node->SetChild(leaf, new TAVLTreeNode(Key, Value));
    Node->UpdateHeight();
    return;
  }
  Insert(Node, child, Key, Value);
  Node->UpdateHeight();
  child = Node->GetChild(leaf);  // a rotation below may have replaced it
  if (TAVLTreeNode::GetHeight(child) < TAVLTreeNode::GetHeight(Node->GetChild(!leaf)) + 2) return;
  // A taller inner grandchild is lifted first, as one rotation would only move the imbalance
  // across. Inserting 30, 10, 20 puts 20 to the right of 10 under 30; lifting 20 above 10 and then
  // above 30 makes it the root.
  if (TAVLTreeNode::GetHeight(child->GetChild(!leaf)) > TAVLTreeNode::GetHeight(child->GetChild(leaf)))
    LiftChild(Node, child, !leaf);
  LiftChild(Parent, Node, leaf);
}

void TAVLTree::SetItemExistence(void* Key, bool B) {
  if (!B) throw ENotImplemented("Item cannot be removed");
  SetItem(Key, nullptr);
}

bool TAVLTree::ItemExists(void* Key) {
  TAVLTreeNode* n;
  return FindKey(Key, n);
}

void* TAVLTree::GetItem(void* Key) {
  TAVLTreeNode* n;
  return FindKey(Key, n) ? n->Value : nullptr;
}

void TAVLTree::SetItem(void* Key, void* Value) {
  if (FRoot == nullptr)
    FRoot = new TAVLTreeNode(Key, Value);
  else
    Insert(nullptr, FRoot, Key, Value);
}
