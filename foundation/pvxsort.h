// In-place quicksorts over pointer arrays and index arrays. They share one
// partition step and finish short runs by insertion sort; most keep their
// pending ranges in an explicit stack. The exact partition and tie rules
// matter: callers show equal items in the order these routines leave them.
#pragma once

#include <cstdint>
#include <functional>

// Negative, 0 or positive.
using TpvxSortPointerCompare = std::function<int32_t(void* AItem1, void* AItem2)>;
using TpvxCompareFunc = std::function<int32_t(const void* AValue1, const void* AValue2)>;
using TpvxSortIndexCompare = std::function<int32_t(int32_t AIndex1, int32_t AIndex2)>;

// Pending ranges of SortNoRecurseGlobalStack. The caller keeps the record
// between calls so that the arrays are allocated once; they are released
// with the record.
struct TpvxQSStack {
  int32_t Size = 0;
  int32_t* Left = nullptr;
  int32_t* Right = nullptr;

  TpvxQSStack() = default;
  TpvxQSStack(const TpvxQSStack&) = delete;
  TpvxQSStack& operator=(const TpvxQSStack&) = delete;
  ~TpvxQSStack();
  // Grows both arrays by Delta entries, keeping their contents.
  void Grow(int32_t Delta);
};

// Entries by which the explicit stacks start and grow.
constexpr int32_t cpvxQSStackStep = 2048;
// Ranges with R - L at or below this are finished by insertion sort.
constexpr int32_t cpvxQSInsertionLimit = 12;

// Recurses into the smaller part, continues with the larger.
void SortRecurse(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare);
// Pushes the larger part, continues with the smaller.
void SortNoRecurse(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare);
// As SortNoRecurse with the caller's stack, grown in place when needed.
void SortNoRecurseGlobalStack(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare,
                              TpvxQSStack* AStack);
// As SortNoRecurse with a random pivot in L..R-1.
void SortNoRecurseRandomMiddle(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare);
// As SortNoRecurse, but two items that both compared equal to the pivot are
// not swapped.
void SortNoRecurseNotSwapEqual(void** AList, int32_t AStart, int32_t AEnd, const TpvxSortPointerCompare& Compare);

// The order-list sorts over an array of item indices: push the right part,
// continue with the left. The random form takes a random pivot.
void pvxSortIndexArray(int32_t* AIndex, int32_t AStart, int32_t AEnd, const TpvxSortIndexCompare& Compare);
void pvxSortIndexArrayRandomMiddle(int32_t* AIndex, int32_t AStart, int32_t AEnd, const TpvxSortIndexCompare& Compare);

// Sorts the unique values AList[AStart..AEnd] of one field. AExtraList
// (may be nil) holds AExtraCount arrays parallel to AList whose entries
// move with it. ANullValue, when found in the range, goes to AStart and is
// not sorted. With AOrderIndex in 0..AExtraCount-1 the sort key is the
// 32-bit Index at the start of the records that extra array points to;
// otherwise ACompare on AList's values.
void SortUniqueList(int32_t AStart, int32_t AEnd, void** AList, const TpvxCompareFunc& ACompare, const void* ANullValue,
                    void** const* AExtraList, int32_t AExtraCount, int32_t AOrderIndex);

// The random pivots are seeded from the clock once per call. Tests fix the
// seed with pvxSetSortRandomSeed; pvxClearSortRandomSeed returns to the clock.
void pvxSetSortRandomSeed(uint32_t ASeed);
void pvxClearSortRandomSeed();
