// The component set's pointer list with optional ownership and its own
// growth rule, and the list that keeps a sorted order of its items beside
// their positions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/classes.h"

// What happened to an item handed to TpvxList::Notify.
enum TpvxListNotification : uint8_t { pvlnAdded, pvlnExtracted, pvlnDeleted };

class TpvxList : public TPersistent {
public:
  TpvxList() = default;
  // AAddBy > 0 fixes the growth step; 0 or less keeps the default rule.
  explicit TpvxList(int32_t AAddBy);
  // Frees the owned items through this class's Notify; a descendant that
  // overrides Notify clears the list in its own destructor.
  ~TpvxList() override;

  void* Get(int32_t Index) const;
  virtual void Put(int32_t Index, void* Item);
  virtual int32_t Add(void* Item);
  virtual void Insert(int32_t Index, void* Item);
  virtual void Delete(int32_t Index);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  virtual void Clear();
  int32_t IndexOf(const void* Item) const;

  void* operator[](int32_t Index) const { return Get(Index); }
  void* Items(int32_t Index) const { return Get(Index); }

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  virtual void SetCapacity(int32_t NewCapacity);
  // Shrinks the capacity to the count.
  void ReCapacity();
  void** List() const { return FList; }
  int32_t AddBy() const { return FAddBy; }

  // When set, items removed by Delete or Clear or replaced by Put are freed
  // as TObject.
  bool AutoFree() const { return FAutoFree; }
  void SetAutoFree(bool Value) { FAutoFree = Value; }

  // Raises EListError with Msg, "%d" replaced by Data.
  [[noreturn]] static void Error(const std::string& Msg, int32_t Data);

protected:
  virtual void Notify(void* Ptr, TpvxListNotification Action);
  void Grow();
  void CheckIndex(int32_t Index) const;

  bool FAutoFree = false;
  void** FList = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  int32_t FAddBy = 0;
};

// A pointer list that keeps, beside the positions, a sorted order of its
// items: FIndex[p] is the index of the item at sorted position p and
// FOrder[i] the sorted position of the item at index i. The two stay
// inverse permutations after every public operation.
class TpvxOrderList : public TpvxList {
public:
  TpvxOrderList() = default;
  // Starts sorted with AutoSort set as given.
  explicit TpvxOrderList(bool AAutoSort);

  void Put(int32_t Index, void* Item) override;
  int32_t Add(void* Item) override;
  void Insert(int32_t Index, void* Item) override;
  void Delete(int32_t Index) override;
  void Move(int32_t CurIndex, int32_t NewIndex) override;
  void SetCapacity(int32_t NewCapacity) override;

  // Sorts the whole order and marks it sorted.
  virtual void ReIndex();

  bool AutoSort() const { return FAutoSort; }
  void SetAutoSort(bool Value);
  bool Sorted() const { return FSorted; }
  const TpvxIntegerCompare& Compare() const { return FCompare; }
  void SetCompare(TpvxIntegerCompare Value);
  bool UseRandomMiddle() const { return FUseRandomMiddle; }
  void SetUseRandomMiddle(bool Value) { FUseRandomMiddle = Value; }

  int32_t GetIndexAtOrder(int32_t AOrder) const;
  int32_t GetOrderAtIndex(int32_t AIndex) const;
  // Raise "Operation not allowed with nonsorted list" unless sorted.
  void* GetItemsByOrder(int32_t Order) const;
  void SetItemsByOrder(int32_t Order, void* Value);
  void* ItemsByOrder(int32_t Order) const { return GetItemsByOrder(Order); }

  // The comparison, with equal items ordered by index, so no two differ-
  // ently placed items compare equal.
  int32_t InternalCompare(int32_t AIndex1, int32_t AIndex2) const;
  // Binary search over sorted positions 0..Count-2 for the item at AIndex.
  bool FindPlace(int32_t AIndex, int32_t& AOrder) const;

  // Sort FIndex[AStart..AEnd] and renumber FOrder over that range.
  void Sort(int32_t AStart, int32_t AEnd);
  void SortRandomMiddle(int32_t AStart, int32_t AEnd);

private:
  void PlaceNew(int32_t AIndex);
  void RewriteOrder(int32_t AFrom, int32_t ATo);

  bool FAutoSort = false;
  bool FSorted = false;
  TpvxIntegerCompare FCompare;
  bool FMoving = false;
  bool FUseRandomMiddle = false;
  std::vector<int32_t> FIndex;
  std::vector<int32_t> FOrder;
};
