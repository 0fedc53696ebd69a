/*
 * Sorts inclusive ranges with one quicksort that finishes short ranges by insertion. The algorithm
 * is written once over accessors, which hide whether it moves pointers, indexes or values with
 * parallel arrays. The entry functions choose an accessor, then either recursion or an explicit
 * stack of pending ranges, and both go through Partition. Equal items may change their relative
 * order, so a caller that needs a fixed order must break ties in its comparison.
 */
#include "foundation/pvxsort.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "foundation/pvxtree.h"
#include "rtl/exceptions.h"

TpvxQSStack::~TpvxQSStack() {
  std::free(Left);
  std::free(Right);
}

void TpvxQSStack::Grow(int32_t Delta) {
  int32_t newSize = Size + Delta;
  auto* l = static_cast<int32_t*>(std::realloc(Left, sizeof(int32_t) * static_cast<size_t>(newSize)));
  if (l == nullptr) throw EOutOfMemory("Out of memory");
  // Stored at once, because realloc has already released the old block. If the second realloc
  // fails, Size keeps its old value, which both arrays still satisfy, and the destructor can free
  // both.
  Left = l;
  auto* r = static_cast<int32_t*>(std::realloc(Right, sizeof(int32_t) * static_cast<size_t>(newSize)));
  if (r == nullptr) throw EOutOfMemory("Out of memory");
  Right = r;
  Size = newSize;
}

namespace {

// Read anew for each random-pivot sort, so with a seed set every such sort starts from the same
// pivot sequence; otherwise the clock supplies the seed.
std::optional<uint32_t> gSortSeed;

class TPivotRandom {
public:
  TPivotRandom() {
    uint32_t seed =
        gSortSeed ? *gSortSeed : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    FEngine.seed(seed);
  }
  // 0 <= r < n, n > 0.
  int32_t Next(int32_t n) { return static_cast<int32_t>(FEngine() % static_cast<uint32_t>(n)); }

private:
  std::minstd_rand FEngine;
};

// ---- accessors: how one sort reads, compares and moves its entries ----

// A plain array of T sorted with a comparison of two T.
template <class T, class TCompare>
struct TArrayAcc {
  T* A;
  const TCompare& Cmp;
  T Pivot{};
  T Temp{};

  // The result follows the order of the names: positive here means the pivot is greater than the
  // item. Partition and InsertionSort depend on these signs.
  int32_t CmpPivotItem(int32_t i) { return Cmp(Pivot, A[i]); }
  int32_t CmpItemPivot(int32_t j) { return Cmp(A[j], Pivot); }
  int32_t CmpItemTemp(int32_t p) { return Cmp(A[p], Temp); }
  void TakePivot(int32_t m) { Pivot = A[m]; }
  void PutPivot(int32_t j) { A[j] = Pivot; }
  void TakeTemp(int32_t k) { Temp = A[k]; }
  void PutTemp(int32_t k) { A[k] = Temp; }
  void Copy(int32_t dst, int32_t src) { A[dst] = A[src]; }
  void Swap(int32_t i, int32_t j) { std::swap(A[i], A[j]); }
};

using TPtrAcc = TArrayAcc<void*, TpvxSortPointerCompare>;
using TIdxAcc = TArrayAcc<int32_t, TpvxSortIndexCompare>;

// Unique values with parallel arrays; the pivot and the insertion-sort item
// are kept with their extra entries in the row buffer.
struct TUniqueAcc {
  void** A;
  void** const* Extra;
  int32_t ExtraCount;
  int32_t OrderIndex;  // -1: compare values; else compare the Index of Extra[OrderIndex]
  const TpvxCompareFunc* Cmp;
  void** PivotRow;  // ExtraCount entries
  void** TempRow;   // ExtraCount entries
  void* Pivot = nullptr;
  void* Temp = nullptr;

  // Reads the record's first four bytes as its index, so records in the ordering array must be
  // non-null and begin with an int32_t. The copy avoids any alignment requirement.
  static int32_t IndexOf(const void* rec) {
    int32_t v;
    std::memcpy(&v, rec, sizeof v);
    return v;
  }
  int32_t CmpPivotItem(int32_t i) {
    if (OrderIndex >= 0) return pvxIntCompare(IndexOf(PivotRow[OrderIndex]), IndexOf(Extra[OrderIndex][i]));
    return (*Cmp)(Pivot, A[i]);
  }
  int32_t CmpItemPivot(int32_t j) {
    if (OrderIndex >= 0) return pvxIntCompare(IndexOf(Extra[OrderIndex][j]), IndexOf(PivotRow[OrderIndex]));
    return (*Cmp)(A[j], Pivot);
  }
  int32_t CmpItemTemp(int32_t p) {
    if (OrderIndex >= 0) return pvxIntCompare(IndexOf(Extra[OrderIndex][p]), IndexOf(TempRow[OrderIndex]));
    return (*Cmp)(A[p], Temp);
  }
  // The pivot's extra entries are saved too, because Partition overwrites slot m right afterwards;
  // comparisons by index then read them from PivotRow.
  void TakePivot(int32_t m) {
    Pivot = A[m];
    for (int32_t e = 0; e < ExtraCount; ++e) PivotRow[e] = Extra[e][m];
  }
  void PutPivot(int32_t j) {
    A[j] = Pivot;
    for (int32_t e = 0; e < ExtraCount; ++e) Extra[e][j] = PivotRow[e];
  }
  void TakeTemp(int32_t k) {
    Temp = A[k];
    for (int32_t e = 0; e < ExtraCount; ++e) TempRow[e] = Extra[e][k];
  }
  void PutTemp(int32_t k) {
    A[k] = Temp;
    for (int32_t e = 0; e < ExtraCount; ++e) Extra[e][k] = TempRow[e];
  }
  void Copy(int32_t dst, int32_t src) {
    A[dst] = A[src];
    for (int32_t e = 0; e < ExtraCount; ++e) Extra[e][dst] = Extra[e][src];
  }
  void Swap(int32_t i, int32_t j) {
    std::swap(A[i], A[j]);
    for (int32_t e = 0; e < ExtraCount; ++e) std::swap(Extra[e][i], Extra[e][j]);
  }
};

// ---- the shared steps ----

template <class Acc>
void InsertionSort(Acc& a, int32_t L, int32_t R) {
  for (int32_t k = L + 1; k <= R; ++k) {
    a.TakeTemp(k);
    int32_t p = k - 1;
    // The strict comparison leaves equal items in their order. When p runs down to L - 1, the item
    // lands at L.
    while (p >= L && a.CmpItemTemp(p) > 0) {
      a.Copy(p + 1, p);
      --p;
    }
    a.PutTemp(p + 1);
  }
}

// Partition of A[L..R] around A[m]; returns the pivot's final place j:
// nothing left of j is greater than the pivot, nothing right of it smaller.
template <bool NotSwapEqual, class Acc>
int32_t Partition(Acc& a, int32_t L, int32_t R, int32_t m) {
  // For 5 1 4 2 3 with m = 2 the pivot is 4 and 5 moves into its slot. The scans stop at 5 and 3
  // and swap them, then meet at 2. That 2 fills slot L and the pivot takes its place, giving 2 1 3
  // 4 5 and j = 3.
  a.TakePivot(m);
  a.Copy(m, L);  // the pivot's slot is now L
  int32_t i = L + 1;
  int32_t j = R;
  int32_t ci = 0;
  int32_t cj = 0;
  for (;;) {
    if (i < j) {
      ci = a.CmpPivotItem(i);
      // Both scans stop at items equal to the pivot, so a run of equal items is divided between
      // the two sides instead of piling up on one.
      if (ci > 0) {
        ++i;
        continue;
      }
    }
    while (j >= i) {
      cj = a.CmpItemPivot(j);
      if (cj <= 0) break;
      --j;
    }
    if (i >= j) break;
    // Both comparisons are fresh here: i < j held in both steps.
    if (!(NotSwapEqual && ci == 0 && cj == 0)) a.Swap(i, j);
    --j;
    ++i;
  }
  // Here j is either L itself or the place of an item not greater than the pivot, so that item may
  // move to the left end.
  a.Copy(L, j);
  a.PutPivot(j);
  return j;
}

template <class Acc>
void RecurseSort(Acc& a, int32_t L, int32_t R) {
  // Recursion takes the smaller part and the loop keeps the larger, so the depth stays within
  // about log2 of the item count even with poor pivots.
  while (R - L > cpvxQSInsertionLimit) {
    int32_t j = Partition<false>(a, L, R, (L + R) / 2);
    if (j - L <= R - j) {  // on a tie the right part counts as the larger
      RecurseSort(a, L, j - 1);
      L = j + 1;
    } else {
      RecurseSort(a, j + 1, R);
      R = j - 1;
    }
  }
  if (L < R) InsertionSort(a, L, R);
}

// Chooses which part waits on the stack. Larger keeps the number of waiting ranges logarithmic;
// Right defers the right part whatever its size, so the stack may need to grow more often.
enum class PushRule { Larger, Right };

class TRangeStack {
public:
  explicit TRangeStack(TpvxQSStack& s) : S(s) {}
  void Push(int32_t L, int32_t R) {
    // Top starts at 0 for each sort, so entries left in a reused stack are ignored. A comparison
    // must therefore not start another sort on the same stack.
    if (Top >= S.Size) S.Grow(cpvxQSStackStep);
    S.Left[Top] = L;
    S.Right[Top] = R;
    ++Top;
  }
  bool Pop(int32_t& L, int32_t& R) {
    if (Top == 0) return false;
    --Top;
    L = S.Left[Top];
    R = S.Right[Top];
    return true;
  }

private:
  TpvxQSStack& S;
  int32_t Top = 0;
};

template <bool NotSwapEqual, class Acc>
void StackSort(Acc& a, int32_t AStart, int32_t AEnd, TpvxQSStack& stackRec, PushRule rule, TPivotRandom* rnd) {
  // Ranges of up to 13 items go straight to insertion sort and never touch the stack.
  if (AEnd - AStart < 13) {
    if (AStart < AEnd) InsertionSort(a, AStart, AEnd);
    return;
  }
  TRangeStack stack(stackRec);
  stack.Push(AStart, AEnd);
  int32_t L, R;
  while (stack.Pop(L, R)) {
    while (R - L > cpvxQSInsertionLimit) {
      // The random offset runs from 0 to R - L - 1, so R itself is never drawn as the pivot.
      int32_t m = rnd != nullptr ? L + rnd->Next(R - L) : (L + R) / 2;
      int32_t j = Partition<NotSwapEqual>(a, L, R, m);
      if (rule == PushRule::Right) {
        // A part of one item is already in place: with j = 9 and R = 10 nothing is pushed.
        if (R - j > 1) stack.Push(j + 1, R);
        R = j - 1;
      } else if (j - L <= R - j) {  // right larger (ties too): push it, go on left
        if (R - j > 1) stack.Push(j + 1, R);
        R = j - 1;
      } else {
        if (j - L > 1) stack.Push(L, j - 1);
        L = j + 1;
      }
    }
    if (L < R) InsertionSort(a, L, R);
  }
}

template <bool NotSwapEqual, class Acc>
void OwnStackSort(Acc& a, int32_t AStart, int32_t AEnd, PushRule rule, bool random) {
  // Repeats the test of StackSort so that a short range allocates no stack and draws no seed.
  if (AEnd - AStart < 13) {
    if (AStart < AEnd) InsertionSort(a, AStart, AEnd);
    return;
  }
  TpvxQSStack own;
  own.Grow(cpvxQSStackStep);
  std::optional<TPivotRandom> rnd;
  if (random) rnd.emplace();
  StackSort<NotSwapEqual>(a, AStart, AEnd, own, rule, rnd ? &*rnd : nullptr);
}

}  // namespace

void SortRecurse(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare) {
  TPtrAcc a{AList, Compare};
  RecurseSort(a, AStart, AEnd);
}

void SortNoRecurse(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare) {
  TPtrAcc a{AList, Compare};
  OwnStackSort<false>(a, AStart, AEnd, PushRule::Larger, false);
}

void SortNoRecurseGlobalStack(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare,
                              TpvxQSStack* AStack) {
  // A supplied stack keeps its grown arrays after the call, so later sorts can reuse them without
  // allocating.
  if (AStack == nullptr) {
    SortNoRecurse(AList, AStart, AEnd, Compare);
    return;
  }
  TPtrAcc a{AList, Compare};
  StackSort<false>(a, AStart, AEnd, *AStack, PushRule::Larger, nullptr);
}

void SortNoRecurseRandomMiddle(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare) {
  TPtrAcc a{AList, Compare};
  OwnStackSort<false>(a, AStart, AEnd, PushRule::Larger, true);
}

// Two items that both equal the pivot are left where they are, since either side may hold them;
// the scans advance just as after a swap.
void SortNoRecurseNotSwapEqual(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare) {
  TPtrAcc a{AList, Compare};
  OwnStackSort<true>(a, AStart, AEnd, PushRule::Larger, false);
}

// Compare receives the index values stored in the array, not their positions in it.
void pvxSortIndexArray(int32_t* AIndex, int32_t AStart, int32_t AEnd, const TpvxSortIndexCompare& Compare) {
  TIdxAcc a{AIndex, Compare};
  OwnStackSort<false>(a, AStart, AEnd, PushRule::Right, false);
}

void pvxSortIndexArrayRandomMiddle(int32_t* AIndex, int32_t AStart, int32_t AEnd, const TpvxSortIndexCompare& Compare) {
  TIdxAcc a{AIndex, Compare};
  OwnStackSort<false>(a, AStart, AEnd, PushRule::Right, true);
}

void SortUniqueList(int32_t AStart, int32_t AEnd, void** AList, const TpvxCompareFunc& ACompare, const void* ANullValue,
                    void** const* AExtraList, int32_t AExtraCount, int32_t AOrderIndex) {
  if (AList == nullptr) return;
  if (AExtraList == nullptr || AExtraCount < 0) AExtraCount = 0;
  // Holds the pivot's row and the insertion item's row: with 3 extra arrays, 8 slots, the pivot at
  // 0 to 2 and the item at 4 to 6. The spare slots keep both pointers valid when there are no
  // extras.
  std::vector<void*> rows(static_cast<size_t>(AExtraCount) * 2 + 2);

  TUniqueAcc a{AList,
               AExtraList,
               AExtraCount,
               (AOrderIndex >= 0 && AOrderIndex < AExtraCount) ? AOrderIndex : -1,
               &ACompare,
               rows.data(),
               rows.data() + AExtraCount + 1};

  // The null value goes to the front whatever the comparison says, and the sort starts after it:
  // found at 3 in 0..4, it swaps with 0 and 1..4 is sorted. Values are expected to be unique, so
  // the search stops at the first match.
  if (ANullValue != nullptr) {
    int32_t found = -1;
    for (int32_t k = AStart; k <= AEnd; ++k) {
      if (AList[k] == ANullValue) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      if (found != AStart) a.Swap(found, AStart);  // the value and its extra entries
      ++AStart;
    }
  }

  RecurseSort(a, AStart, AEnd);
}

// The seed stays in force for later sorts until it is cleared.
void pvxSetSortRandomSeed(uint32_t ASeed) { gSortSeed = ASeed; }
void pvxClearSortRandomSeed() { gSortSeed.reset(); }
