// The B-tree and AVL maps, alone and against std::map over long random
// operation sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "export/storage/pvxmaps.h"
#include "export/storage/pvxstoragestreams.h"

namespace {

// The maps hold plain pointers, so the tests pass numbers dressed as pointers and never
// dereference them. Order is that of the unsigned number.
void* P(uintptr_t V) { return reinterpret_cast<void*>(V); }
uintptr_t U(void* V) { return reinterpret_cast<uintptr_t>(V); }

// Checks every B-tree node: key counts within the order, keys ascending,
// all leaves at one depth; returns the number of keys.
int64_t CheckBTree(const TBTreeNode* N, int Order, int Depth, int& LeafDepth, bool IsRoot) {
  if (N == nullptr) return 0;
  EXPECT_LE(N->Len(), Order - 1);
  if (!IsRoot) {
    // A node other than the root must be about half full: 1 to 3 keys for order 4, 15 to 31 for
    // order 32. The root may hold fewer.
    EXPECT_GE(N->Len(), Order / 2 - 1);
  }
  for (int i = 1; i < N->Len(); ++i) EXPECT_LT(U(N->GetKey(i - 1)), U(N->GetKey(i)));
  // A node without a first child counts as a leaf. The first leaf reached sets LeafDepth and all
  // others must match it, so callers must pass in a negative value.
  if (N->GetRef(0) == nullptr) {
    if (LeafDepth < 0) LeafDepth = Depth;
    EXPECT_EQ(LeafDepth, Depth);
  }
  int64_t c = N->Len();
  // A node with n keys has n + 1 children, hence the inclusive bound. Key order between a node and
  // its children is not checked here; the callers compare the full walk for that.
  for (int i = 0; i <= N->Len(); ++i) c += CheckBTree(N->GetRef(i), Order, Depth + 1, LeafDepth, false);
  return c;
}

// Checks the AVL order and balance; returns the subtree height.
int CheckAVL(const TAVLTreeNode* N, uintptr_t Lo, uintptr_t Hi, int64_t& Count) {
  // Lo and Hi are the inclusive limits set by the ancestors, so a key in the wrong subtree is
  // caught even when it is in order with its parent. GetChild(true) is the side with the smaller
  // keys. The height is worked out from the children and then compared with what GetHeight
  // reports.
  if (N == nullptr) return 0;
  ++Count;
  EXPECT_GE(U(N->Key), Lo);
  EXPECT_LE(U(N->Key), Hi);
  const int l = CheckAVL(N->GetChild(true), Lo, U(N->Key) - 1, Count);
  const int r = CheckAVL(N->GetChild(false), U(N->Key) + 1, Hi, Count);
  EXPECT_LE(std::abs(l - r), 1);
  const int h = 1 + std::max(l, r);
  EXPECT_EQ(TAVLTreeNode::GetHeight(N), h);
  return h;
}

}  // namespace

TEST(Maps, MissingKeysStoredNilsAndRemoval) {
  TBTree b(4);
  TAVLTree a;
  for (TMap* m : {static_cast<TMap*>(&b), static_cast<TMap*>(&a)}) {
    // GetItem gives nil both for a missing key and for a stored nil; only ItemExists tells them
    // apart.
    EXPECT_EQ(m->GetItem(P(5)), nullptr);
    EXPECT_FALSE(m->ItemExists(P(5)));
    m->SetItemExistence(P(5), true);
    EXPECT_TRUE(m->ItemExists(P(5)));
    EXPECT_EQ(m->GetItem(P(5)), nullptr);
    m->SetItem(P(5), P(77));
    m->SetItemExistence(P(5), true);  // present again: stores nil
    EXPECT_EQ(m->GetItem(P(5)), nullptr);
    EXPECT_THROW(m->SetItemExistence(P(5), false), ENotImplemented);
    // Keys differing only above the low 32 bits are distinct and ordered.
    const uintptr_t hi = uintptr_t(1) << 40;
    m->SetItem(P(hi + 5), P(1));
    m->SetItem(P(hi * 2 + 5), P(2));
    EXPECT_EQ(m->GetItem(P(hi + 5)), P(1));
    EXPECT_EQ(m->GetItem(P(hi * 2 + 5)), P(2));
    // Key 5 must still read nil. Had the larger keys been cut to 32 bits, they would have
    // overwritten it with 1 or 2.
    EXPECT_EQ(m->GetItem(P(5)), nullptr);
  }
  std::vector<void*> keys;
  b.GetKeysAndValues(&keys, nullptr);
  EXPECT_EQ(keys, (std::vector<void*>{P(5), P((uintptr_t(1) << 40) + 5), P((uintptr_t(1) << 41) + 5)}));
  try {
    b.SetItemExistence(P(1), false);
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), "Removing keys not implemented");
  }
  try {
    a.SetItemExistence(P(1), false);
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), "Item cannot be removed");
  }
  EXPECT_THROW(TBTree(3), EArgumentOutOfRangeException);
  EXPECT_THROW(TBTree(2), EArgumentOutOfRangeException);
}

TEST(Maps, BTreeAscendingInsertAndWalk) {
  TBTree t(4);
  EXPECT_EQ(t.GetHeight(), 0);
  for (uintptr_t k = 1; k <= 100; ++k) EXPECT_TRUE(t.Insert(P(k), P(k * 10)));
  EXPECT_EQ(t.GetKeysCount(), 100);
  std::vector<void*> keys, vals;
  t.GetKeysAndValues(&keys, &vals);
  ASSERT_EQ(keys.size(), 100u);
  for (uintptr_t k = 1; k <= 100; ++k) {
    EXPECT_EQ(keys[k - 1], P(k));
    EXPECT_EQ(vals[k - 1], P(k * 10));
  }
  int leaf = -1;
  EXPECT_EQ(CheckBTree(t.Root(), 4, 0, leaf, true), 100);
  // Depth counts from 0 at the root, so the height is one more than the leaf depth.
  EXPECT_EQ(t.GetHeight(), leaf + 1);
  EXPECT_FALSE(t.Insert(P(50), P(1)));  // replaces, no new key
  EXPECT_EQ(t.GetKeysCount(), 100);
  EXPECT_EQ(t.GetItem(P(50)), P(1));
  int idx;
  EXPECT_NE(t.FindKey(P(50), idx), nullptr);
  EXPECT_EQ(t.FindKey(P(101), idx), nullptr);
  // Either list may be left out, even both; the call only has to return.
  t.GetKeysAndValues(nullptr, nullptr);
}

TEST(Maps, AVLRotations) {
  // The four orders force the four rebalancing cases: 1,2,3 and 3,2,1 need a single rotation,
  // 3,1,2 and 1,3,2 a double one. Each must end with 2 on top and a height of 2.
  for (const std::vector<uintptr_t>& order : {std::vector<uintptr_t>{1, 2, 3}, std::vector<uintptr_t>{3, 1, 2},
                                              std::vector<uintptr_t>{3, 2, 1}, std::vector<uintptr_t>{1, 3, 2}}) {
    TAVLTree t;
    for (uintptr_t k : order) t.SetItem(P(k), P(k));
    ASSERT_NE(t.Root(), nullptr);
    EXPECT_EQ(t.Root()->Key, P(2));
    EXPECT_EQ(TAVLTreeNode::GetHeight(t.Root()), 2);
    EXPECT_EQ(t.Root()->GetChild(true)->Key, P(1));
    EXPECT_EQ(t.Root()->GetChild(false)->Key, P(3));
  }
}

// A million random operations on both maps against std::map, over a key
// space small enough for repeats and wide enough to use every bit.
TEST(Maps, AgreeWithStdMapOverAMillionSteps) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 rng(20261214);
  // Order 4 splits most often; order 32 searches its nodes by bisection.
  for (const auto& [order, steps] : {std::pair{4, 1000000}, std::pair{32, 300000}}) {
    TBTree b(order);
    TAVLTree a;
    std::map<uintptr_t, uintptr_t> ref;
    std::vector<uintptr_t> pool;
    // Every third key is shifted left by 20 bits, so its low bits are zero and it differs from its
    // like only higher up.
    for (int i = 0; i < 200000; ++i) pool.push_back(rng() << (i % 3 == 0 ? 20 : 0));
    for (int step = 0; step < steps; ++step) {
      // A million draws from 200000 keys hit each about five times on average, which mixes new
      // insertions with overwrites and with reads of missing keys.
      const uintptr_t key = pool[rng() % pool.size()];
      const uintptr_t val = rng();
      switch (rng() % 4) {
        case 0:
        case 1:
          b.SetItem(P(key), P(val));
          a.SetItem(P(key), P(val));
          ref[key] = val;
          break;
        case 2:
          // Setting existence on a key already present replaces its value with nil, so the
          // reference map stores 0 in both cases.
          b.SetItemExistence(P(key), true);
          a.SetItemExistence(P(key), true);
          ref[key] = 0;
          break;
        default: {
          auto it = ref.find(key);
          const bool has = it != ref.end();
          ASSERT_EQ(b.ItemExists(P(key)), has);
          ASSERT_EQ(a.ItemExists(P(key)), has);
          ASSERT_EQ(U(b.GetItem(P(key))), has ? it->second : 0);
          ASSERT_EQ(U(a.GetItem(P(key))), has ? it->second : 0);
        }
      }
    }
    std::vector<void*> keys, vals;
    b.GetKeysAndValues(&keys, &vals);
    ASSERT_EQ(keys.size(), ref.size());
    size_t i = 0;
    // std::map walks its keys in ascending unsigned order, so the B-tree's lists must match it
    // place by place.
    for (const auto& [k, v] : ref) {
      ASSERT_EQ(U(keys[i]), k);
      ASSERT_EQ(U(vals[i]), v);
      ++i;
    }
    int leaf = -1;
    EXPECT_EQ(CheckBTree(b.Root(), order, 0, leaf, true), static_cast<int64_t>(ref.size()));
    int64_t count = 0;
    // The root starts with the full range of keys as its limits, and each level below narrows it.
    CheckAVL(a.Root(), 0, UINTPTR_MAX, count);
    EXPECT_EQ(count, static_cast<int64_t>(ref.size()));
  }
}
