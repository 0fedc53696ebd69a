/*
 * Checks the containers underneath the library: the node tree, the growing pointer list, the list
 * with a sorted order on top of it, and the chunked heap, along with some small helpers. The order
 * list keeps items at their index and a separate order position for them, so its tests verify
 * after changes that the two mappings are still inverse and, where a sort is due, that neighbours
 * compare in order. Comparisons receive indexes, not items, and look the items up in the list they
 * belong to. Random input uses fixed seeds so that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/pvxheap.h"
#include "foundation/pvxlists.h"
#include "foundation/pvxsort.h"
#include "foundation/pvxtree.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"

// ------------------------------------------------------------------ tree

namespace {
// Walks one level of children forward and checks the back links and parents on the way; it does
// not go down into grandchildren. With no children prev stays null, so LastChild has to be null
// too.
void ExpectChainConsistent(PpvxTreeNode parent) {
  PpvxTreeNode prev = nullptr;
  for (PpvxTreeNode n = parent->FirstChild; n != nullptr; n = n->NextSibling) {
    EXPECT_EQ(n->PrevSibling, prev);
    EXPECT_EQ(n->Parent, parent);
    prev = n;
  }
  EXPECT_EQ(parent->LastChild, prev);
}
}  // namespace

TEST(Tree, AddChildAndInsertKeepChainsConsistent) {
  TpvxTree t;
  EXPECT_EQ(t.GetFirst(), nullptr);
  PpvxTreeNode a = t.AddChild(nullptr);
  PpvxTreeNode b = t.AddChild(nullptr);
  PpvxTreeNode c = t.AddChild(nullptr);
  EXPECT_EQ(t.GetFirst(), a);
  EXPECT_EQ(a->NextSibling, b);
  EXPECT_EQ(b->NextSibling, c);
  EXPECT_EQ(a->Tag, 0);
  EXPECT_EQ(a->Data, nullptr);
  ExpectChainConsistent(t.Root());

  // Inserting in front of the first node must also move the parent's FirstChild, just as inserting
  // behind the last one below must move LastChild.
  PpvxTreeNode first = t.InsertNode(t.GetFirst(), true);
  EXPECT_EQ(t.GetFirst(), first);
  EXPECT_EQ(a->PrevSibling, first);
  PpvxTreeNode afterB = t.InsertNode(b, false);
  EXPECT_EQ(b->NextSibling, afterB);
  EXPECT_EQ(c->PrevSibling, afterB);
  PpvxTreeNode last = t.InsertNode(c, false);
  EXPECT_EQ(t.Root()->LastChild, last);
  ExpectChainConsistent(t.Root());

  PpvxTreeNode k1 = t.AddChild(b);
  PpvxTreeNode k0 = t.InsertNode(k1, true);
  EXPECT_EQ(b->FirstChild, k0);
  ExpectChainConsistent(b);
}

TEST(Tree, InsertNodeNilOnEmptyTree) {
  TpvxTree t;
  // With no node to insert next to, the new node becomes the single top-level one.
  PpvxTreeNode n = t.InsertNode(nullptr, true);
  EXPECT_EQ(t.GetFirst(), n);
  EXPECT_EQ(t.Root()->LastChild, n);
}

TEST(Tree, FindByDataIsPreOrder) {
  TpvxTree t;
  int payload = 0, other = 0;
  PpvxTreeNode a = t.AddChild(nullptr);
  PpvxTreeNode b = t.AddChild(nullptr);
  PpvxTreeNode a1 = t.AddChild(a);
  PpvxTreeNode a11 = t.AddChild(a1);
  // Two nodes share the same data, so the result shows the visiting order: a, a1, a11, then b. The
  // deeper a11 is met first although b is nearer the root.
  b->Data = &payload;
  a11->Data = &payload;
  EXPECT_EQ(t.FindByData(&payload), a11);
  EXPECT_EQ(t.FindByData(&other), nullptr);
  EXPECT_EQ(t.FindByData(nullptr), a);  // the root is not examined
  t.Clear();
  EXPECT_EQ(t.GetFirst(), nullptr);
  EXPECT_EQ(t.FindByData(&payload), nullptr);
  // The tree is usable after Clear.
  t.AddChild(nullptr)->Data = &other;
  EXPECT_NE(t.FindByData(&other), nullptr);
}

TEST(Tree, DeepTreeClearsWithoutRecursion) {
  TpvxTree t;
  PpvxTreeNode n = nullptr;
  // Hangs each new node under the one before it, starting at the root because n is null. The
  // result is a chain 200000 levels deep, where a recursive Clear would need a stack frame per
  // level.
  for (int i = 0; i < 200000; ++i) n = t.AddChild(n);
  t.Clear();
  EXPECT_EQ(t.GetFirst(), nullptr);
}

TEST(Helpers, IntCompare) {
  EXPECT_EQ(pvxIntCompare(5, 5), 0);
  EXPECT_EQ(pvxIntCompare(3, 7), -1);
  EXPECT_EQ(pvxIntCompare(7, 3), 1);
  // Subtracting these two would overflow a 32-bit integer and could give the wrong sign, so the
  // result has to come from comparisons.
  EXPECT_EQ(pvxIntCompare(INT32_MIN, INT32_MAX), -1);
}

TEST(Helpers, VarToStr) {
  EXPECT_EQ(pvxVarToStr(Null()), "");
  EXPECT_EQ(pvxVarToStr(Unassigned()), "");
  EXPECT_EQ(pvxVarToStr(Variant(42)), "42");
  EXPECT_EQ(pvxVarToStr(Variant("abc")), "abc");
  // Floats as people write them: at most 15 significant digits.
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = TFormatSettings::Invariant();
  EXPECT_EQ(pvxVarToStr(Variant(3 * 27181.44)), "81544.32");
  EXPECT_EQ(pvxVarToStr(Variant(1.0 / 3.0)), "0.333333333333333");
  FormatSettings() = saved;
  const char buf[] = "xyz";
  // The same address comes back: the text is not copied, so the result lives as long as the
  // buffer.
  EXPECT_EQ(PAnsiCharToPChar(buf), buf);
}

namespace {
class TAdDataSet : public TObject {};
class tadDATAset2 : public TObject {};
class TMyQuery : public TAdDataSet {};
class TMyQuery2 : public TMyQuery {};
class TOtherBase : public TObject {};
class TMixin {
public:
  virtual ~TMixin() = default;
};
class TMulti : public TOtherBase, public TMixin {};
// The data set is the second base here, so a check that follows just the first base would miss it.
class TMultiDs : public TMixin, public TAdDataSet {};
}  // namespace

TEST(Helpers, CheckFireDACDataset) {
  TMyQuery2 q;
  TAdDataSet d;
  TOtherBase o;
  TMulti m;
  TMultiDs md;
  tadDATAset2 near;
  // The classes are declared in this file, so the check can know TAdDataSet by its class name
  // alone. It accepts the class itself and descendants at some depth; a name that merely begins
  // alike, as in tadDATAset2, is not enough.
  EXPECT_TRUE(CheckFireDACDataset(&q));
  EXPECT_TRUE(CheckFireDACDataset(&d));
  EXPECT_TRUE(CheckFireDACDataset(&md));
  EXPECT_FALSE(CheckFireDACDataset(&o));
  EXPECT_FALSE(CheckFireDACDataset(&m));
  EXPECT_FALSE(CheckFireDACDataset(&near));
  EXPECT_FALSE(CheckFireDACDataset(nullptr));
}

// ------------------------------------------------------------------ lists

namespace {
// Counts its own destructions, so ownership can be checked.
struct TCounted : public TObject {
  explicit TCounted(int* c, std::string n = {}) : Counter(c), Name(std::move(n)) {}
  // Writes to the caller's counter, so that variable must outlive the object. The tests declare it
  // before the list that owns the items.
  ~TCounted() override { ++*Counter; }
  int* Counter;
  std::string Name;
};

// Turns a number into a pointer that serves as a plain value. It must not be dereferenced, so
// lists filled this way must not own their items.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
}  // namespace

TEST(PointerList, GrowthRule) {
  TpvxList l;
  std::vector<int32_t> caps;
  for (int i = 0; i < 95; ++i) {
    int32_t before = l.Capacity();
    l.Add(P(i + 1));
    if (l.Capacity() != before) caps.push_back(l.Capacity());
  }
  // The capacity grows by 4 up to 12, then by 16 up to 76, then by a quarter: 76 + 19 = 95. The
  // loop stops at 95 items, just before the next growth.
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));

  TpvxList by10(10);
  caps.clear();
  for (int i = 0; i < 25; ++i) {
    int32_t before = by10.Capacity();
    by10.Add(nullptr);
    if (by10.Capacity() != before) caps.push_back(by10.Capacity());
  }
  // A positive step replaces the built-in rule: 25 items need three steps of 10.
  EXPECT_EQ(caps, (std::vector<int32_t>{10, 20, 30}));

  TpvxList neg(-5);
  // A negative step is taken as 0, which means the built-in rule, so the first capacity is 4
  // again.
  EXPECT_EQ(neg.AddBy(), 0);
  neg.Add(nullptr);
  EXPECT_EQ(neg.Capacity(), 4);
}

TEST(PointerList, LargeGrowthAndReCapacity) {
  TpvxList l;
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(l.Add(P(i)), i);
  EXPECT_EQ(l.Count(), 100000);
  EXPECT_GE(l.Capacity(), 100000);
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(l[i], P(i));
  l.ReCapacity();
  // ReCapacity gives back the spare room and leaves the capacity equal to the count.
  EXPECT_EQ(l.Capacity(), 100000);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(PointerList, IndexErrorsAndMessages) {
  TpvxList l;
  l.Add(P(1));
  l.Add(P(2));
  // Runs one call and returns the text of its list error, so that index and wording can be
  // compared together. A call that doesn't throw gives "no error" and fails the comparison.
  auto message = [](auto fn) {
    try {
      fn();
    } catch (const EListError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { l.Get(2); }), "List index (2) out of bounds");
  EXPECT_EQ(message([&] { l.Get(-1); }), "List index (-1) out of bounds");
  EXPECT_EQ(message([&] { l.Put(5, nullptr); }), "List index (5) out of bounds");
  EXPECT_EQ(message([&] { l.Delete(2); }), "List index (2) out of bounds");
  // Insert accepts one index more than the other calls: with two items, 2 appends and 3 is the
  // first to fail.
  EXPECT_EQ(message([&] { l.Insert(3, nullptr); }), "List index (3) out of bounds");
  EXPECT_EQ(message([&] { l.Move(0, 7); }), "List index (7) out of bounds");
  EXPECT_EQ(message([&] { l.Move(9, 1); }), "List index (9) out of bounds");
  // The failed calls, Delete and Insert among them, must have left the list as it was.
  EXPECT_EQ(l.Count(), 2);
  l.Insert(2, P(3));  // Insert(Count) appends
  EXPECT_EQ(l[2], P(3));
  EXPECT_EQ(l.IndexOf(P(2)), 1);
  EXPECT_EQ(l.IndexOf(P(9)), -1);
}

TEST(PointerList, InsertDeleteMoveShift) {
  TpvxList l;
  for (int i = 1; i <= 5; ++i) l.Add(P(i));
  l.Insert(0, P(10));
  l.Delete(3);  // removes 3
  // After the insertion and deletion the list is 10, 1, 2, 4, 5. The target index counts in the
  // list without the moved item, so 10 lands at the very end.
  l.Move(0, 4);
  std::vector<void*> got(l.List(), l.List() + l.Count());
  EXPECT_EQ(got, (std::vector<void*>{P(1), P(2), P(4), P(5), P(10)}));
  l.Move(4, 1);
  got.assign(l.List(), l.List() + l.Count());
  EXPECT_EQ(got, (std::vector<void*>{P(1), P(10), P(2), P(4), P(5)}));
}

TEST(PointerList, AutoFreeOwnsRemovedItems) {
  int freed = 0;
  {
    TpvxList l;
    l.SetAutoFree(true);
    for (int i = 0; i < 5; ++i) l.Add(new TCounted(&freed));
    l.Delete(0);
    EXPECT_EQ(freed, 1);
    l.Put(0, new TCounted(&freed));
    EXPECT_EQ(freed, 2);
    l.Put(0, l.Get(0));  // the same pointer is not freed
    EXPECT_EQ(freed, 2);
    l.Move(0, 3);
    l.Move(3, 1);
    EXPECT_EQ(freed, 2);
    l.Add(nullptr);
    l.Clear();
    // Four objects and a null are left at this point. Clear frees the four, 2 + 4 = 6, and passes
    // over the null.
    EXPECT_EQ(freed, 6);
    l.Add(new TCounted(&freed));
  }
  EXPECT_EQ(freed, 7);  // the destructor clears
  TpvxList notOwning;
  // Lives on the stack, so a list that freed it would crash or count it twice. Without AutoFree
  // the deletion drops just the pointer.
  TCounted keep(&freed);
  notOwning.Add(&keep);
  notOwning.Delete(0);
  EXPECT_EQ(freed, 7);
}

// ------------------------------------------------------------- order list

namespace {
// Checks that the order positions form a permutation of the indexes and that the mapping back
// agrees. The seen marks catch an index that turns up at two positions. A failed ASSERT leaves
// this helper, not the calling test.
void ExpectInverse(const TpvxOrderList& l) {
  int32_t n = l.Count();
  std::vector<char> seen(n, 0);
  for (int32_t p = 0; p < n; ++p) {
    int32_t i = l.GetIndexAtOrder(p);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, n);
    ASSERT_FALSE(seen[i]);
    seen[i] = 1;
    ASSERT_EQ(l.GetOrderAtIndex(i), p);
  }
}

// Asks for strictly less, even for equal values: InternalCompare settles ties by index, so two
// different positions do not compare as equal.
void ExpectSortedOrder(const TpvxOrderList& l) {
  for (int32_t p = 0; p + 1 < l.Count(); ++p)
    ASSERT_LT(l.InternalCompare(l.GetIndexAtOrder(p), l.GetIndexAtOrder(p + 1)), 0) << "at order " << p;
}

// Items are pointers to TCounted; the comparison is by name.
TpvxIntegerCompare ByName(TpvxOrderList& l) {
  return [&l](int32_t a, int32_t b) {
    auto* x = static_cast<TCounted*>(l.Get(a));
    auto* y = static_cast<TCounted*>(l.Get(b));
    return x->Name.compare(y->Name) < 0 ? -1 : (x->Name == y->Name ? 0 : 1);
  };
}

// Items are small integers stored as pointers.
TpvxIntegerCompare ByValue(TpvxOrderList& l) {
  return [&l](int32_t a, int32_t b) {
    auto x = reinterpret_cast<intptr_t>(l.Get(a)), y = reinterpret_cast<intptr_t>(l.Get(b));
    return x < y ? -1 : (x > y ? 1 : 0);
  };
}
}  // namespace

TEST(OrderList, AutoSortedByName) {
  int freed = 0;
  TpvxOrderList l(true);
  l.SetAutoFree(true);
  l.SetCompare(ByName(l));
  l.Add(new TCounted(&freed, "b"));
  l.Add(new TCounted(&freed, "a"));
  l.Add(new TCounted(&freed, "c"));
  EXPECT_EQ(static_cast<TCounted*>(l[0])->Name, "b");
  EXPECT_EQ(static_cast<TCounted*>(l.ItemsByOrder(0))->Name, "a");
  EXPECT_EQ(static_cast<TCounted*>(l.ItemsByOrder(2))->Name, "c");
  EXPECT_EQ(l.GetOrderAtIndex(0), 1);
  EXPECT_EQ(l.GetIndexAtOrder(0), 1);
  l.Delete(1);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(static_cast<TCounted*>(l.ItemsByOrder(0))->Name, "b");
  ExpectInverse(l);
  // Index 0 held b and now holds z. The item keeps its index while its order position goes from 0
  // to 1, behind c.
  l.SetItemsByOrder(0, new TCounted(&freed, "z"));  // replaces b, which moves last
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(static_cast<TCounted*>(l.ItemsByOrder(1))->Name, "z");
  ExpectInverse(l);
  ExpectSortedOrder(l);
}

TEST(OrderList, EqualItemsByPositionAndMoveKeepsOrder) {
  TpvxOrderList l(true);
  int calls = 0;
  TpvxIntegerCompare byValue = ByValue(l);
  l.SetCompare([&](int32_t a, int32_t b) {
    ++calls;
    return byValue(a, b);
  });
  l.Add(P(5));  // index 0
  l.Add(P(5));  // index 1
  l.Add(P(1));  // index 2
  EXPECT_EQ(l.GetIndexAtOrder(0), 2);
  EXPECT_EQ(l.GetIndexAtOrder(1), 0);
  EXPECT_EQ(l.GetIndexAtOrder(2), 1);
  calls = 0;
  void* first = l[0];
  l.Move(0, 2);  // the first 5 goes last but keeps its order position 1
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(l[2], first);
  EXPECT_EQ(l.GetOrderAtIndex(2), 1);
  // The items now stand as 5, 1, 5, and the 5 that was moved to index 2 still comes before the one
  // at index 0. The index rule for ties is thus broken by a move until the next sort.
  EXPECT_EQ(l.GetOrderAtIndex(0), 2);
  EXPECT_EQ(l.GetOrderAtIndex(1), 0);
  ExpectInverse(l);
}

TEST(OrderList, MoveKeepsOrderPositions) {
  TpvxOrderList l(true);
  l.SetCompare(ByValue(l));
  for (intptr_t v : {40, 10, 30, 20}) l.Add(P(v));
  // order: 10(i1) 20(i3) 30(i2) 40(i0)
  std::vector<void*> byOrder;
  for (int p = 0; p < 4; ++p) byOrder.push_back(l.ItemsByOrder(p));
  // The indexes change from 40, 10, 30, 20 to 20, 40, 10, 30 and then to 20, 10, 30, 40, while the
  // same pointers must be found at the same order positions.
  l.Move(3, 0);
  l.Move(1, 3);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(l.ItemsByOrder(p), byOrder[p]);
  ExpectInverse(l);
  EXPECT_TRUE(l.Sorted());
}

TEST(OrderList, UnsortedListRefusesByOrderUntilReIndex) {
  TpvxOrderList l;
  l.Add(P(3));
  l.Add(P(1));
  try {
    l.GetItemsByOrder(0);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "Operation not allowed with nonsorted list");
  }
  EXPECT_THROW(l.SetItemsByOrder(0, nullptr), EListError);
  l.SetCompare(ByValue(l));
  // AutoSort is off by default, so the sort has to be asked for once the comparison is set.
  l.ReIndex();
  EXPECT_EQ(l.ItemsByOrder(0), P(1));

  TpvxOrderList s(false);
  // An empty list counts as sorted; the first Add without AutoSort takes that away.
  EXPECT_TRUE(s.Sorted());
  s.Add(P(1));
  EXPECT_FALSE(s.Sorted());
  s.SetAutoSort(true);  // re-sorts
  EXPECT_TRUE(s.Sorted());
  EXPECT_THROW(l.GetIndexAtOrder(2), EListError);
  EXPECT_THROW(l.GetOrderAtIndex(-1), EListError);
}

TEST(OrderList, NoComparisonOrdersByIndex) {
  TpvxOrderList l(true);
  // Each insertion at the front shifts the indexes of the items before it, yet with no comparison
  // the order must still follow the index.
  for (int i = 0; i < 20; ++i) l.Insert(0, P(i));
  for (int p = 0; p < 20; ++p) EXPECT_EQ(l.GetIndexAtOrder(p), p);
}

// Random operations against a plain model: with AutoSort the order must be
// the sort of the items by (value, index) after every step; without it the
// arrays stay inverse permutations and ReIndex puts the order right.
TEST(OrderList, RandomOperationsAgainstModel) {
  for (bool autoSort : {true, false}) {
    std::mt19937 rng(autoSort ? 11 : 12);
    TpvxOrderList l(autoSort);
    l.SetCompare(ByValue(l));
    std::vector<intptr_t> model;
    for (int step = 0; step < 3000; ++step) {
      int op = static_cast<int>(rng() % 6);
      intptr_t v = static_cast<intptr_t>(rng() % 50) + 1;
      int n = static_cast<int>(model.size());
      // Adds get two of the six cases so that the list tends to grow, and an empty list is forced
      // into adding because the other cases need an existing item.
      if (op <= 1 || n == 0) {
        l.Add(P(v));
        model.push_back(v);
      } else if (op == 2) {
        // One more than the last index, so appending through Insert is covered too.
        int at = static_cast<int>(rng() % (n + 1));
        l.Insert(at, P(v));
        model.insert(model.begin() + at, v);
      } else if (op == 3) {
        int at = static_cast<int>(rng() % n);
        l.Delete(at);
        model.erase(model.begin() + at);
      } else if (op == 4) {
        int at = static_cast<int>(rng() % n);
        l.Put(at, P(v));
        model[at] = v;
      } else {
        int from = static_cast<int>(rng() % n), to = static_cast<int>(rng() % n);
        l.Move(from, to);
        intptr_t x = model[from];
        // The model erases first and inserts afterwards, so the target counts in the shortened
        // list, as it does in Move.
        model.erase(model.begin() + from);
        model.insert(model.begin() + to, x);
      }
      ASSERT_EQ(l.Count(), static_cast<int32_t>(model.size()));
      for (int i = 0; i < l.Count(); ++i) ASSERT_EQ(l[i], P(model[i]));
      ExpectInverse(l);
      if (autoSort && op != 5) {
        // Move keeps the order positions, so ties may stand against the index
        // rule afterwards; values are still in order.
        for (int32_t p = 0; p + 1 < l.Count(); ++p)
          ASSERT_LE(reinterpret_cast<intptr_t>(l.ItemsByOrder(p)), reinterpret_cast<intptr_t>(l.ItemsByOrder(p + 1)));
      }
    }
    if (!autoSort) {
      EXPECT_FALSE(l.Sorted());
    }
    // Also needed with AutoSort: moves may have left ties against the index rule, which the strict
    // check below would reject.
    l.ReIndex();
    ExpectInverse(l);
    ExpectSortedOrder(l);
  }
}

// The parameter picks the shape of the input: ascending, descending, all equal, or random with
// many duplicates. These are the shapes that tend to drive a quicksort into bad splits.
class OrderListLarge : public ::testing::TestWithParam<int> {};

TEST_P(OrderListLarge, ReIndexOneHundredThousand) {
  const int n = 100000;
  std::mt19937 rng(5);
  for (bool random : {false, true}) {
    TpvxOrderList l;
    l.SetUseRandomMiddle(random);
    // The seed makes the random choice of the middle repeatable. It is shared state, so it is
    // cleared after the sort to keep it from reaching other tests.
    pvxSetSortRandomSeed(99);
    for (int i = 0; i < n; ++i) {
      intptr_t v;
      switch (GetParam()) {
        case 0: v = i; break;
        case 1: v = n - i; break;
        case 2: v = 1; break;
        default: v = static_cast<intptr_t>(rng() % 1000); break;
      }
      l.Add(P(v));
    }
    // Set after the filling, so that ReIndex has the whole sort to do in one go.
    l.SetCompare(ByValue(l));
    l.ReIndex();
    pvxClearSortRandomSeed();
    EXPECT_TRUE(l.Sorted());
    ExpectInverse(l);
    ExpectSortedOrder(l);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderListLarge, ::testing::Values(0, 1, 2, 3));

TEST(OrderList, AutoSortAppendsSortedInputCheaply) {
  TpvxOrderList l(true);
  l.SetCompare(ByValue(l));
  for (int i = 0; i < 100000; ++i) l.Add(P(i));
  EXPECT_EQ(l.GetIndexAtOrder(99999), 99999);
  // Removing the first item shifts both the indexes and the order positions down by one, so index
  // 0 is now the value 1 at order 0.
  l.Delete(0);
  EXPECT_EQ(l.GetIndexAtOrder(0), 0);
  EXPECT_EQ(l.ItemsByOrder(0), P(1));
}

// ------------------------------------------------------------------- heap

TEST(Heap, ChunkSizes) {
  // The chunk is a multiple of 1024 blocks, as many as fit into 1048576 bytes but at least one: 24
  // * 1024 = 24576 fits 42 times, giving 1032192. For 2048 a single multiple is already 2097152.
  EXPECT_EQ(TpvxHeap(24).ChunkSize(), 1032192u);
  EXPECT_EQ(TpvxHeap(1000).ChunkSize(), 1024000u);
  EXPECT_EQ(TpvxHeap(2048).ChunkSize(), 2097152u);
  EXPECT_EQ(TpvxHeap(0).ChunkSize(), 1048576u);
  EXPECT_EQ(TpvxHeap(1).ChunkSize(), 1048576u);
  // 1024 blocks of this size come to 4 GiB, which no longer fits into 32 bits.
  EXPECT_THROW(TpvxHeap::ChunkSizeFor(4u * 1024 * 1024), EArgumentOutOfRangeException);
}

TEST(Heap, BlocksFollowEachOtherAndChunksChain) {
  TpvxHeap h(24);
  void* a;
  void* b;
  h.GetMem(a);
  h.GetMem(b);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 24);
  // Fill the first chunk exactly: 43008 blocks of 24 bytes.
  for (int i = 2; i < 43008; ++i) h.GetMem(a);
  // The chunk is used up to its last byte, but the next one is not made until a block is asked
  // for.
  EXPECT_EQ(h.AvailSize(), 0u);
  EXPECT_EQ(h.FirstChunk()->Next, nullptr);
  h.GetMem(a);
  ASSERT_NE(h.FirstChunk()->Next, nullptr);
  EXPECT_EQ(a, h.FirstChunk()->Next->Allocation);
}

TEST(Heap, OversizedRequestRaisesChunkSize) {
  TpvxHeap h(0);
  void* p;
  h.GetMem(p, 3000000);
  // A base size of 0 starts with chunks of 1048576 bytes, too small for this request, so the chunk
  // size itself is raised to fit it.
  EXPECT_EQ(h.ChunkSize(), 3000000u);
  EXPECT_EQ(h.AvailSize(), 0u);
  std::memset(p, 0xAB, 3000000);  // the whole block is usable
  h.GetMem(p, 10);
  EXPECT_EQ(h.AvailSize(), 3000000u - 10u);  // later chunks have the new size
}

TEST(Heap, AllocMemZeroesAndZeroBaseSizeGivesEmptyBlocks) {
  TpvxHeap h(16);
  for (int i = 0; i < 1000; ++i) {
    auto* p = static_cast<uint8_t*>(h.AllocMem());
    for (int k = 0; k < 16; ++k) ASSERT_EQ(p[k], 0);
    // Dirties the block after the check. If a later block overlapped it, the zero check there
    // would fail.
    std::memset(p, 0xFF, 16);
  }
  auto* big = static_cast<uint8_t*>(h.AllocMem(5000));
  EXPECT_TRUE(std::all_of(big, big + 5000, [](uint8_t c) { return c == 0; }));

  TpvxHeap z(0);
  void* a = z.AllocMem();
  void* b = z.AllocMem();
  // Blocks of no size use up nothing, so the second call returns the same address; such pointers
  // can't serve to tell blocks apart.
  EXPECT_EQ(a, b);
}
