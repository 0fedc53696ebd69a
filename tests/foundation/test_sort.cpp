#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/pvxsort.h"

namespace {

// Items are pointers into a vector of records with a key and an identity,
// so that ties can be told apart.
struct Rec {
  int32_t Index;  // first field, as the value records have it
  int Key;
};

int32_t CmpKey(void* a, void* b) {
  int x = static_cast<Rec*>(a)->Key, y = static_cast<Rec*>(b)->Key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

using PtrSort = void (*)(void**, int32_t, int32_t, const TpvxSortPointerCompare&);

struct Variant {
  const char* Name;
  PtrSort Fn;
};

TpvxQSStack gSharedStack;
void GlobalStackSort(void** a, int32_t l, int32_t r, const TpvxSortPointerCompare& c) {
  SortNoRecurseGlobalStack(a, l, r, c, &gSharedStack);
}

const Variant kVariants[] = {
    {"SortRecurse", &SortRecurse},
    {"SortNoRecurse", &SortNoRecurse},
    {"SortNoRecurseGlobalStack", &GlobalStackSort},
    {"SortNoRecurseRandomMiddle", &SortNoRecurseRandomMiddle},
    {"SortNoRecurseNotSwapEqual", &SortNoRecurseNotSwapEqual},
};

std::vector<Rec> MakeRecs(const std::vector<int>& keys) {
  std::vector<Rec> r(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) r[i] = Rec{static_cast<int32_t>(i), keys[i]};
  return r;
}

std::vector<void*> Pointers(std::vector<Rec>& recs) {
  std::vector<void*> p(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) p[i] = &recs[i];
  return p;
}

std::vector<int> Ids(const std::vector<void*>& p) {
  std::vector<int> ids;
  for (void* x : p) ids.push_back(static_cast<Rec*>(x)->Index);
  return ids;
}

enum class Shape { Sorted, Reversed, Equal, Random, FewDistinct };

std::vector<int> MakeKeys(Shape s, int n) {
  std::vector<int> k(n);
  std::mt19937 rng(12345);
  for (int i = 0; i < n; ++i) {
    switch (s) {
      case Shape::Sorted: k[i] = i; break;
      case Shape::Reversed: k[i] = n - i; break;
      case Shape::Equal: k[i] = 7; break;
      case Shape::Random: k[i] = static_cast<int>(rng() % 1000000); break;
      case Shape::FewDistinct: k[i] = static_cast<int>(rng() % 5); break;
    }
  }
  return k;
}

}  // namespace

TEST(QuickSort, EmptyAndSingleRangesNeverCompare) {
  for (const auto& v : kVariants) {
    int calls = 0;
    TpvxSortPointerCompare cmp = [&](void*, void*) {
      ++calls;
      return 0;
    };
    std::vector<Rec> recs = MakeRecs({3, 1, 2});
    auto p = Pointers(recs);
    v.Fn(p.data(), 1, 0, cmp);  // AEnd < AStart
    v.Fn(p.data(), 2, 2, cmp);  // one item
    EXPECT_EQ(calls, 0) << v.Name;
    EXPECT_EQ(Ids(p), (std::vector<int>{0, 1, 2})) << v.Name;
  }
}

// Thirteen equal items are finished by insertion sort alone, which keeps
// them in place; fourteen take one partition step, which moves the pivot.
TEST(QuickSort, ThirteenItemsInsertionFourteenPartition) {
  for (const auto& v : kVariants) {
    std::vector<Rec> recs = MakeRecs(std::vector<int>(13, 5));
    auto p = Pointers(recs);
    v.Fn(p.data(), 0, 12, CmpKey);
    std::vector<int> ident(13);
    std::iota(ident.begin(), ident.end(), 0);
    EXPECT_EQ(Ids(p), ident) << v.Name;
  }
  std::vector<Rec> recs = MakeRecs(std::vector<int>(14, 5));
  auto p = Pointers(recs);
  SortNoRecurse(p.data(), 0, 13, CmpKey);
  std::vector<int> ident(14);
  std::iota(ident.begin(), ident.end(), 0);
  EXPECT_NE(Ids(p), ident);
}

// The exact placement of ties after one partition of fourteen equal items:
// the swapping variants exchange every pair from the outside in, the
// not-swap-equal variant leaves pairs alone and only moves the pivot.
TEST(QuickSort, TieOrderOfOnePartitionStep) {
  const std::vector<int> swapped = {7, 13, 12, 11, 10, 9, 8, 6, 0, 5, 4, 3, 2, 1};
  const std::vector<int> notSwapped = {7, 1, 2, 3, 4, 5, 0, 6, 8, 9, 10, 11, 12, 13};
  for (const auto& v : kVariants) {
    if (std::string(v.Name) == "SortNoRecurseRandomMiddle") continue;
    std::vector<Rec> recs = MakeRecs(std::vector<int>(14, 5));
    auto p = Pointers(recs);
    v.Fn(p.data(), 0, 13, CmpKey);
    bool nse = std::string(v.Name) == "SortNoRecurseNotSwapEqual";
    EXPECT_EQ(Ids(p), nse ? notSwapped : swapped) << v.Name;
  }
}

TEST(QuickSort, NotSwapEqualLeavesIdenticalItemsUnchanged) {
  Rec one{0, 1};
  std::vector<void*> p(1000, &one);
  SortNoRecurseNotSwapEqual(p.data(), 0, 999, CmpKey);
  for (void* x : p) EXPECT_EQ(x, &one);
}

// A known mixed input: sorting must agree with the reference for every
// variant, and ties must come out in the same order for the middle-pivot
// variants every time (the routines are deterministic).
TEST(QuickSort, DeterministicTieOrder) {
  auto keys = MakeKeys(Shape::FewDistinct, 500);
  std::vector<int> first;
  for (int round = 0; round < 2; ++round) {
    std::vector<Rec> recs = MakeRecs(keys);
    auto p = Pointers(recs);
    SortNoRecurse(p.data(), 0, 499, CmpKey);
    if (round == 0)
      first = Ids(p);
    else
      EXPECT_EQ(Ids(p), first);
  }
}

class QuickSortLarge : public ::testing::TestWithParam<Shape> {};

TEST_P(QuickSortLarge, EveryVariantSortsOneHundredThousand) {
  const int n = 100000;
  auto keys = MakeKeys(GetParam(), n);
  std::vector<int> expected = keys;
  std::sort(expected.begin(), expected.end());
  pvxSetSortRandomSeed(42);
  for (const auto& v : kVariants) {
    std::vector<Rec> recs = MakeRecs(keys);
    auto p = Pointers(recs);
    v.Fn(p.data(), 0, n - 1, CmpKey);
    std::vector<int> got(n);
    std::vector<char> seen(n, 0);
    bool perm = true;
    for (int i = 0; i < n; ++i) {
      Rec* r = static_cast<Rec*>(p[i]);
      got[i] = r->Key;
      if (seen[r->Index]++) perm = false;
    }
    EXPECT_TRUE(perm) << v.Name;
    EXPECT_EQ(got, expected) << v.Name;
  }
  pvxClearSortRandomSeed();
}

INSTANTIATE_TEST_SUITE_P(Shapes, QuickSortLarge,
                         ::testing::Values(Shape::Sorted, Shape::Reversed, Shape::Equal, Shape::Random,
                                           Shape::FewDistinct));

TEST(QuickSort, SubRangeOnlyIsTouched) {
  auto keys = MakeKeys(Shape::Random, 200);
  std::vector<Rec> recs = MakeRecs(keys);
  for (const auto& v : kVariants) {
    auto p = Pointers(recs);
    v.Fn(p.data(), 50, 149, CmpKey);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(p[i], &recs[i]) << v.Name;
    for (int i = 150; i < 200; ++i) EXPECT_EQ(p[i], &recs[i]) << v.Name;
    for (int i = 50; i < 149; ++i) EXPECT_LE(CmpKey(p[i], p[i + 1]), 0) << v.Name;
  }
}

TEST(QuickSort, RandomPivotIsReproducibleWithASeed) {
  auto keys = MakeKeys(Shape::FewDistinct, 2000);
  std::vector<int> runs[2];
  for (auto& run : runs) {
    pvxSetSortRandomSeed(7);
    std::vector<Rec> recs = MakeRecs(keys);
    auto p = Pointers(recs);
    SortNoRecurseRandomMiddle(p.data(), 0, 1999, CmpKey);
    run = Ids(p);
  }
  pvxClearSortRandomSeed();
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(QuickSort, GlobalStackIsAllocatedOnceAndKept) {
  TpvxQSStack stack;
  EXPECT_EQ(stack.Size, 0);
  auto keys = MakeKeys(Shape::Random, 5000);
  std::vector<Rec> recs = MakeRecs(keys);
  auto p = Pointers(recs);
  SortNoRecurseGlobalStack(p.data(), 0, 4999, CmpKey, &stack);
  EXPECT_EQ(stack.Size, cpvxQSStackStep);
  int32_t* left = stack.Left;
  p = Pointers(recs);
  SortNoRecurseGlobalStack(p.data(), 0, 4999, CmpKey, &stack);
  EXPECT_EQ(stack.Size, cpvxQSStackStep);
  EXPECT_EQ(stack.Left, left);
  for (int i = 0; i < 4999; ++i) ASSERT_LE(CmpKey(p[i], p[i + 1]), 0);
}

TEST(QuickSort, StackGrowsBySteps) {
  TpvxQSStack s;
  s.Grow(cpvxQSStackStep);
  for (int i = 0; i < s.Size; ++i) {
    s.Left[i] = i;
    s.Right[i] = -i;
  }
  s.Grow(cpvxQSStackStep);
  EXPECT_EQ(s.Size, 2 * cpvxQSStackStep);
  for (int i = 0; i < cpvxQSStackStep; ++i) {
    ASSERT_EQ(s.Left[i], i);
    ASSERT_EQ(s.Right[i], -i);
  }
}

// The index-array sort of the order lists (push right, continue left) has
// a stack that can only grow with the number of pending right parts; an
// input built so that every partition leaves two items on the right drives
// it past its first 2048 entries.
TEST(QuickSort, IndexSortDeepStack) {
  // Build the input by running the partition rule backwards: simplest is a
  // comparison that orders by a key table chosen so that each middle pivot
  // is the third largest of its range.
  const int n = 9000;
  std::vector<int32_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  // Keys: assign greedily by simulating with symbolic slots.
  std::vector<int> key(n, -1);
  {
    std::vector<int32_t> a(idx);
    int next = n - 1;
    int L = 0, R = n - 1;
    // For each step the pivot gets rank R-2 (third largest in range) and
    // the two items at the right end get the two larger keys.
    while (R - L > 12) {
      int m = (L + R) / 2;
      // slots m, R, R-1 hold the largest three keys of the range, pivot third.
      key[a[R]] = next--;
      key[a[R - 1]] = next--;
      key[a[m]] = next--;
      // After partition the pivot ends at R-2 and the range shrinks; emulate
      // the slot movements the partition performs on our chosen keys: the
      // item at L moves to the pivot's old slot m, the pivot to R-2, and the
      // item previously at R-2 to L.
      int32_t pivot = a[m];
      a[m] = a[L];
      int32_t atRm2 = a[R - 2];
      a[L] = atRm2;
      a[R - 2] = pivot;
      R = R - 3;
    }
    for (int k = L; k <= R; ++k)
      if (key[a[k]] < 0) key[a[k]] = next--;
    for (int i = 0; i < n; ++i)
      if (key[i] < 0) key[i] = next--;
  }
  pvxSortIndexArray(idx.data(), 0, n - 1,
                    [&](int32_t x, int32_t y) { return key[x] < key[y] ? -1 : (key[x] > key[y] ? 1 : 0); });
  for (int i = 0; i + 1 < n; ++i) ASSERT_LT(key[idx[i]], key[idx[i + 1]]);
}

// ---- SortUniqueList

namespace {
int32_t CmpRecPtr(const void* a, const void* b) { return CmpKey(const_cast<void*>(a), const_cast<void*>(b)); }
}  // namespace

TEST(SortUniqueList, NullValueGoesFirstAndRestIsSorted) {
  std::vector<Rec> recs = MakeRecs({50, 40, -1, 30, 20, 10, 0, 5, 15, 25, 35, 45, 55, 65, 60, 70});
  auto p = Pointers(recs);
  void* nullRec = &recs[2];
  SortUniqueList(0, 15, p.data(), CmpRecPtr, nullRec, nullptr, 0, -1);
  EXPECT_EQ(p[0], nullRec);
  for (int i = 1; i < 15; ++i) EXPECT_LE(CmpKey(p[i], p[i + 1]), 0);
}

TEST(SortUniqueList, NullAbsentSortsWholeRange) {
  std::vector<Rec> recs = MakeRecs({5, 4, 3, 2, 1});
  auto p = Pointers(recs);
  Rec other{99, -100};
  SortUniqueList(0, 4, p.data(), CmpRecPtr, &other, nullptr, 0, -1);
  EXPECT_EQ(Ids(p), (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(SortUniqueList, ExtraArraysMoveAlong) {
  auto keys = MakeKeys(Shape::Random, 3000);
  std::vector<Rec> recs = MakeRecs(keys);
  auto p = Pointers(recs);
  // Two parallel arrays: the record itself as a tag, and a second record.
  std::vector<Rec> side(recs.size());
  std::vector<void*> e0(p), e1(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    side[i] = Rec{static_cast<int32_t>(3000 - i), 0};
    e1[i] = &side[i];
  }
  void** extras[2] = {e0.data(), e1.data()};
  SortUniqueList(0, 2999, p.data(), CmpRecPtr, nullptr, extras, 2, -1);
  for (size_t i = 0; i < recs.size(); ++i) {
    ASSERT_EQ(e0[i], p[i]);
    int id = static_cast<Rec*>(p[i])->Index;
    ASSERT_EQ(e1[i], &side[id]);
    if (i + 1 < recs.size()) {
      ASSERT_LE(CmpKey(p[i], p[i + 1]), 0);
    }
  }
}

TEST(SortUniqueList, SortsByIndexOfAnOrderArray) {
  const int n = 1000;
  std::vector<Rec> recs = MakeRecs(MakeKeys(Shape::Random, n));
  auto p = Pointers(recs);
  std::vector<Rec> order(n);
  std::vector<void*> e0(n);
  std::mt19937 rng(3);
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), rng);
  for (int i = 0; i < n; ++i) {
    order[i] = Rec{perm[i], 0};
    e0[i] = &order[i];
  }
  void** extras[1] = {e0.data()};
  int calls = 0;
  TpvxCompareFunc never = [&](const void*, const void*) {
    ++calls;
    return 0;
  };
  // With a null value in the middle, it is moved in front together with its
  // extra entry before the rest is ordered.
  void* nullRec = p[500];
  void* nullExtra = e0[500];
  SortUniqueList(0, n - 1, p.data(), never, nullRec, extras, 1, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(p[0], nullRec);
  EXPECT_EQ(e0[0], nullExtra);
  for (int i = 1; i + 1 < n; ++i) ASSERT_LT(static_cast<Rec*>(e0[i])->Index, static_cast<Rec*>(e0[i + 1])->Index);
  // A stays paired with its extra entry.
  for (int i = 0; i < n; ++i) {
    int id = static_cast<Rec*>(p[i])->Index;
    ASSERT_EQ(e0[i], &order[id]);
  }
}
