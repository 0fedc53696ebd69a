/*
 * Keeps a growable array of untyped pointers and, on top of it, a list that also knows a sorted
 * order without moving its items. That order lives in two arrays that are inverses of each other:
 * FIndex gives the item index at a sorted position, FOrder the sorted position of an item index. A
 * change goes to the base list first and the two arrays are repaired after it, because the
 * comparison works on item indices and must find a new item already stored. With AutoSort off a
 * change just clears FSorted, and access to items by order raises until ReIndex has run.
 */
#include "foundation/pvxlists.h"

#include <cstdlib>
#include <cstring>

#include "foundation/pvxsort.h"
#include "foundation/pvxtree.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"

namespace {
const char* const SListIndexError = "List index (%d) out of bounds";
const char* const SSortedListError = "Operation not allowed with nonsorted list";
}  // namespace

// ---------------------------------------------------------------- TpvxList

TpvxList::TpvxList(int32_t AAddBy) {
  if (AAddBy > 0) FAddBy = AAddBy;
}

TpvxList::~TpvxList() {
  TpvxList::Clear();
  std::free(FList);
}

// Does not return. Only the first "%d" is replaced; a message without one drops Data.
void TpvxList::Error(const std::string& Msg, int32_t Data) {
  std::string text = Msg;
  auto pos = text.find("%d");
  if (pos != std::string::npos) text.replace(pos, 2, std::to_string(Data));
  throw EListError(text);
}

void TpvxList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
}

void* TpvxList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FList[Index];
}

// The new pointer is stored before the old one is released, and storing the same pointer again
// releases nothing.
void TpvxList::Put(int32_t Index, void* Item) {
  CheckIndex(Index);
  void* old = FList[Index];
  FList[Index] = Item;
  if (old != nullptr && old != Item) Notify(old, pvlnDeleted);
}

// Without a fixed step the capacity runs 0, 4, 8, 12, 28, 44, 60, 76, 95: small steps first, then
// a quarter of the current size.
void TpvxList::Grow() {
  int32_t delta;
  if (FAddBy != 0)
    delta = FAddBy;
  else if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  else
    delta = 4;
  SetCapacity(FCapacity + delta);
}

int32_t TpvxList::Add(void* Item) {
  if (FCount == FCapacity) Grow();
  FList[FCount] = Item;
  return FCount++;
}

void TpvxList::Insert(int32_t Index, void* Item) {
  if (Index < 0 || Index > FCount) Error(SListIndexError, Index);
  if (FCount == FCapacity) Grow();
  if (Index < FCount)
    std::memmove(FList + Index + 1, FList + Index, sizeof(void*) * static_cast<size_t>(FCount - Index));
  FList[Index] = Item;
  ++FCount;
}

void TpvxList::Delete(int32_t Index) {
  CheckIndex(Index);
  void* item = FList[Index];
  // The gap is closed before Notify, so code that runs while the item is freed sees a list that no
  // longer holds it.
  --FCount;
  if (Index < FCount)
    std::memmove(FList + Index, FList + Index + 1, sizeof(void*) * static_cast<size_t>(FCount - Index));
  if (item != nullptr) Notify(item, pvlnDeleted);
}

int32_t TpvxList::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FList[i] == Item) return i;
  return -1;
}

void TpvxList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= FCount) Error(SListIndexError, NewIndex);
  void* item = Get(CurIndex);
  // The slot is emptied first so that the inner Delete frees nothing.
  FList[CurIndex] = nullptr;
  Delete(CurIndex);
  // Delete has just left a spare slot, so this Insert does not have to grow the array and cannot
  // run out of memory with the item out of the list.
  Insert(NewIndex, nullptr);
  FList[NewIndex] = item;
}

void TpvxList::Clear() {
  for (int32_t i = FCount - 1; i >= 0; --i) {
    void* item = FList[i];
    if (item != nullptr) Notify(item, pvlnDeleted);
  }
  FCount = 0;
  SetCapacity(0);
}

// With FAutoFree on, the stored pointers must have been TObject pointers when they became void*,
// because the cast back does not adjust the address.
void TpvxList::Notify(void* Ptr, TpvxListNotification Action) {
  if (FAutoFree && Action == pvlnDeleted) delete static_cast<TObject*>(Ptr);
}

void TpvxList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity < FCount) Error("List capacity (%d) exceeded.", NewCapacity);
  if (NewCapacity == 0) {
    std::free(FList);
    FList = nullptr;
  } else {
    // The result goes to a local first: when realloc fails the old block is still valid and FList
    // keeps it.
    auto* p = static_cast<void**>(std::realloc(FList, sizeof(void*) * static_cast<size_t>(NewCapacity)));
    if (p == nullptr) throw EOutOfMemory("Out of memory");
    FList = p;
  }
  FCapacity = NewCapacity;
}

void TpvxList::ReCapacity() { SetCapacity(FCount); }

// ----------------------------------------------------------- TpvxOrderList

TpvxOrderList::TpvxOrderList(bool AAutoSort) : FAutoSort(AAutoSort), FSorted(true) {}

// Both order arrays follow the capacity, not the count, so entries at FCount and above hold
// nothing meaningful.
void TpvxOrderList::SetCapacity(int32_t NewCapacity) {
  TpvxList::SetCapacity(NewCapacity);
  FIndex.resize(static_cast<size_t>(FCapacity));
  FOrder.resize(static_cast<size_t>(FCapacity));
}

void TpvxOrderList::SetAutoSort(bool Value) {
  FAutoSort = Value;
  if (Value && !FSorted) ReIndex();
}

void TpvxOrderList::SetCompare(TpvxIntegerCompare Value) {
  FCompare = std::move(Value);
  if (FAutoSort)
    ReIndex();
  else
    FSorted = false;
}

// The item index breaks ties, so two different items do not compare equal and items with equal
// values stay in list order.
int32_t TpvxOrderList::InternalCompare(int32_t AIndex1, int32_t AIndex2) const {
  if (FCompare) {
    int32_t r = FCompare(AIndex1, AIndex2);
    if (r != 0) return r;
  }
  return pvxIntCompare(AIndex1, AIndex2);
}

// Searches the first FCount - 1 positions only: callers have already counted the item being
// placed, but it is not yet among the sorted ones. AOrder becomes the position where it belongs,
// from 0 to FCount - 1.
bool TpvxOrderList::FindPlace(int32_t AIndex, int32_t& AOrder) const {
  int32_t lo = 0;
  int32_t hi = FCount - 2;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t r = InternalCompare(FIndex[mid], AIndex);
    if (r < 0)
      lo = mid + 1;
    else if (r > 0)
      hi = mid - 1;
    else {
      AOrder = mid;
      return true;
    }
  }
  AOrder = lo;
  return false;
}

void TpvxOrderList::RewriteOrder(int32_t AFrom, int32_t ATo) {
  for (int32_t p = AFrom; p <= ATo; ++p) FOrder[FIndex[p]] = p;
}

// The item at AIndex (the newest entry) gets its sorted position: by search
// with AutoSort, else the last one.
void TpvxOrderList::PlaceNew(int32_t AIndex) {
  int32_t last = FCount - 1;
  if (!FAutoSort) {
    FIndex[last] = AIndex;
    FOrder[AIndex] = last;
    FSorted = false;
    return;
  }
  int32_t pos;
  FindPlace(AIndex, pos);
  if (pos < last) std::memmove(&FIndex[pos + 1], &FIndex[pos], sizeof(int32_t) * static_cast<size_t>(last - pos));
  FIndex[pos] = AIndex;
  RewriteOrder(pos, last);
}

int32_t TpvxOrderList::Add(void* Item) {
  int32_t i = TpvxList::Add(Item);
  PlaceNew(i);
  return i;
}

void TpvxOrderList::Insert(int32_t Index, void* Item) {
  // During a Move the base list calls back into this method; the order arrays are then left alone
  // and Move repairs them itself.
  TpvxList::Insert(Index, Item);
  if (FMoving) return;
  int32_t last = FCount - 1;
  // Every item at Index or above moved one up.
  for (int32_t p = 0; p < last; ++p)
    if (FIndex[p] >= Index) ++FIndex[p];
  if (Index < last)
    std::memmove(&FOrder[Index + 1], &FOrder[Index], sizeof(int32_t) * static_cast<size_t>(last - Index));
  PlaceNew(Index);
}

// Example: with FIndex 2, 0, 1 and FOrder 1, 2, 0, deleting index 0 finds p = 1. Renumbering and
// closing the gaps gives FIndex 1, 0, and rewriting from p on gives FOrder 1, 0.
void TpvxOrderList::Delete(int32_t Index) {
  if (FMoving) {
    TpvxList::Delete(Index);
    return;
  }
  CheckIndex(Index);
  // Read before the removal, while the index still names this item.
  int32_t p = FOrder[Index];
  TpvxList::Delete(Index);
  int32_t n = FCount;  // after the removal
  for (int32_t q = 0; q <= n; ++q)
    if (FIndex[q] > Index) --FIndex[q];
  if (Index < n) std::memmove(&FOrder[Index], &FOrder[Index + 1], sizeof(int32_t) * static_cast<size_t>(n - Index));
  if (p < n) std::memmove(&FIndex[p], &FIndex[p + 1], sizeof(int32_t) * static_cast<size_t>(n - p));
  RewriteOrder(p, n - 1);
  if (!FAutoSort) FSorted = false;
}

void TpvxOrderList::Put(int32_t Index, void* Item) {
  TpvxList::Put(Index, Item);
  if (!FAutoSort) {
    FSorted = false;
    return;
  }
  int32_t n = FCount;
  int32_t p = FOrder[Index];
  // Take the item out of the order, then find its place among the others.
  if (p < n - 1) std::memmove(&FIndex[p], &FIndex[p + 1], sizeof(int32_t) * static_cast<size_t>(n - 1 - p));
  int32_t q;
  FindPlace(Index, q);
  if (q < n - 1) std::memmove(&FIndex[q + 1], &FIndex[q], sizeof(int32_t) * static_cast<size_t>(n - 1 - q));
  FIndex[q] = Index;
  // Positions outside the range between the old and the new place did not change, so only that
  // range is rewritten.
  RewriteOrder(std::min(p, q), std::max(p, q));
}

void TpvxOrderList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= FCount) Error(SListIndexError, NewIndex);
  CheckIndex(CurIndex);
  int32_t pos = FOrder[CurIndex];
  FMoving = true;
  {
    // Resets the flag even if the base Move raises; left set, it would keep later inserts and
    // deletes from updating the order.
    TScopeExit moved([&] { FMoving = false; });
    TpvxList::Move(CurIndex, NewIndex);
  }
  // The moved item keeps its sorted position; the items between the two
  // indices shift by one index.
  if (CurIndex < NewIndex) {
    for (int32_t k = CurIndex; k < NewIndex; ++k) FOrder[k] = FOrder[k + 1];
  } else {
    for (int32_t k = CurIndex; k > NewIndex; --k) FOrder[k] = FOrder[k - 1];
  }
  FOrder[NewIndex] = pos;
  int32_t lo = std::min(CurIndex, NewIndex);
  int32_t hi = std::max(CurIndex, NewIndex);
  // FOrder is complete for the affected indices by now, so FIndex can be derived from it as its
  // inverse.
  for (int32_t k = lo; k <= hi; ++k) FIndex[FOrder[k]] = k;
  if (!FAutoSort) FSorted = false;
}

// Sorts the positions AStart to AEnd, both included, and leaves FSorted alone, since a sorted part
// says nothing about the rest. An empty range, as ReIndex passes for an empty list, does nothing.
void TpvxOrderList::Sort(int32_t AStart, int32_t AEnd) {
  if (AEnd < AStart) return;
  pvxSortIndexArray(FIndex.data(), AStart, AEnd, [this](int32_t a, int32_t b) { return InternalCompare(a, b); });
  RewriteOrder(AStart, AEnd);
}

void TpvxOrderList::SortRandomMiddle(int32_t AStart, int32_t AEnd) {
  if (AEnd < AStart) return;
  pvxSortIndexArrayRandomMiddle(FIndex.data(), AStart, AEnd,
                                [this](int32_t a, int32_t b) { return InternalCompare(a, b); });
  RewriteOrder(AStart, AEnd);
}

void TpvxOrderList::ReIndex() {
  if (FUseRandomMiddle)
    SortRandomMiddle(0, FCount - 1);
  else
    Sort(0, FCount - 1);
  FSorted = true;
}

// Does not ask for a sorted list: with FSorted false it returns the item index that currently
// stands at that position.
int32_t TpvxOrderList::GetIndexAtOrder(int32_t AOrder) const {
  CheckIndex(AOrder);
  return FIndex[AOrder];
}

int32_t TpvxOrderList::GetOrderAtIndex(int32_t AIndex) const {
  CheckIndex(AIndex);
  return FOrder[AIndex];
}

void* TpvxOrderList::GetItemsByOrder(int32_t Order) const {
  if (!FSorted) Error(SSortedListError, 0);
  return Get(GetIndexAtOrder(Order));
}

void TpvxOrderList::SetItemsByOrder(int32_t Order, void* Value) {
  if (!FSorted) Error(SSortedListError, 0);
  // Put may move the item to another position when AutoSort is on. When it is off, Put clears
  // FSorted, so a second call raises unless the list is sorted again in between.
  Put(GetIndexAtOrder(Order), Value);
}
