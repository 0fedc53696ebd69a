// Arrays of fixed-size items behind one interface: 32-bit integers and
// 80-bit extended reals (10 bytes each, packed) in memory, and file-backed
// arrays that keep their items in blocks which a list cache pages out to two
// streams or files, so arrays larger than memory can be built and sorted.
//
//   TCachedIntArray a(1024);                // blocks of 1024 items in temporary files
//   a.SetCount(1000000);                    // new items are 0
//   a.SetItem(5, 42);
//   a.Sort(CompareInt32, 0, a.GetCount() - 1);
//
// Every index is checked: outside the array it raises "%d is out of bounds
// [%d, %d]". The address GetItemData gives for a file-backed array stays
// valid only until 8 further blocks have been read (the list cache keeps 8
// in memory); copy items with GetItem/SetItem across other accesses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/storage/pvxstorage.h"

// Negative when the item at A sorts before the one at B, 0 when equal.
using TSimpleCompareFunction = int32_t (*)(const void* A, const void* B);

class TArray : public TObject {
public:
  // True: new and reset items are zero bytes; False: bytes 0xFF.
  virtual bool GetZero() = 0;
  virtual void SetZero(bool F) = 0;
  virtual int GetItemSize() = 0;
  virtual int GetCount() = 0;
  virtual void SetCount(int Value) = 0;
  virtual uint8_t* GetItemData(int Index) = 0;
  virtual void Exchange(int Index1, int Index2);
  virtual void Delete(int Index);
  // Sorts items Min..Max (a quicksort; not stable).
  virtual void Sort(TSimpleCompareFunction Compare, int Min, int Max);

  void Append(const void* Value);
  void Clear() { SetCount(0); }
  void Insert(int Index, const void* Value);
  void GetItem(int Index, void* Item);
  void SetItem(int Index, const void* Item);
  void ResetItems(int Min, int Max);

protected:
  // The one place where indexes are checked: Index must lie in 0..Max.
  static void VerifyIndex(int Index, int Max);
  void QuickSort(TSimpleCompareFunction Compare, int Min, int Max);
};

class TIntArrayBase : public TArray {
public:
  int GetItemSize() override { return 4; }
  using TArray::GetItem;
  using TArray::SetItem;
  virtual int32_t GetItem(int Index) = 0;
  virtual void SetItem(int Index, int32_t Value) = 0;
  void Append(int32_t Value) { TArray::Append(&Value); }
  void Insert(int Index, int32_t Value) { TArray::Insert(Index, &Value); }
};

class TExtArrayBase : public TArray {
public:
  int GetItemSize() override { return 10; }
  using TArray::GetItem;
  using TArray::SetItem;
  virtual long double GetItem(int Index) = 0;
  virtual void SetItem(int Index, long double Value) = 0;
  void Append(long double Value);
  void Insert(int Index, long double Value);
};

// 80-bit extended reals packed in 10 bytes.
void PackExtended(long double Value, uint8_t* Out);
long double UnpackExtended(const uint8_t* In);

class TIntArray : public TIntArrayBase {
public:
  bool GetZero() override { return FZero; }
  void SetZero(bool F) override { FZero = F; }
  int GetCount() override { return static_cast<int>(FArray.size()); }
  void SetCount(int Value) override;
  uint8_t* GetItemData(int Index) override;
  int32_t GetItem(int Index) override;
  void SetItem(int Index, int32_t Value) override;
  using TIntArrayBase::GetItem;
  using TIntArrayBase::SetItem;

private:
  std::vector<int32_t> FArray;
  bool FZero = false;
};

class TExtArray : public TExtArrayBase {
public:
  bool GetZero() override { return FZero; }
  void SetZero(bool F) override { FZero = F; }
  int GetCount() override { return static_cast<int>(FArray.size() / 10); }
  void SetCount(int Value) override;
  uint8_t* GetItemData(int Index) override;
  long double GetItem(int Index) override;
  void SetItem(int Index, long double Value) override;
  using TExtArrayBase::GetItem;
  using TExtArrayBase::SetItem;

private:
  std::vector<uint8_t> FArray;
  bool FZero = false;
};

// One block of a file-backed array.
class TDataBlock : public TObject {
public:
  TDataBlock(int32_t ASize, bool Zero);
  std::unique_ptr<uint8_t[]> Data;
  int32_t Size;
};

// The block record in the caching stream: a 32-bit size and the bytes.
TObject* DbRead(TStream* Stream);
void DbWrite(TStream* Stream, TObject* Block);

class TCachedArray : public TArray {
public:
  // Over the caller's two streams (data: the blocks, service: their index).
  TCachedArray(TStream* DataStream, TStream* ServStream, int Block, int ItemSize);
  // Over two new files that the array creates exclusively with owner-only
  // rights and deletes when destroyed.
  TCachedArray(const std::string& DataFile, const std::string& ServFile, int Block, int ItemSize);
  // Over two anonymous temporary files (exclusive, owner-only, already
  // unlinked).
  TCachedArray(int Block, int ItemSize);

  bool GetZero() override { return FZero; }
  void SetZero(bool F) override { FZero = F; }
  int GetItemSize() override { return FItemSize; }
  int GetCount() override { return FCount; }
  void SetCount(int Value) override;
  uint8_t* GetItemData(int Index) override;
  // The whole array is sorted block by block (each block sorted in place,
  // then merged into the sorted run before it); other ranges by quicksort.
  void Sort(TSimpleCompareFunction Compare, int Min, int Max) override;

  int BlockItems() const { return FBlock; }
  int GetBlocksCount() { return FStorage->GetObjectsCount(); }

private:
  void Initialize();
  TDataBlock* CreateBlock() const;
  uint8_t* BlockData(int K);
  void GetBlockBounds(int K, int& First, int& Last) const;
  void MergeBlock(TSimpleCompareFunction Compare, int K);
  int BinSearch(TSimpleCompareFunction Compare, const void* X, int Min, int Max);
  static int CheckBlock(int Block, int ItemSize);

  int FCount = 0;
  int FBlock;
  // The block last fetched: its address stays valid until the list cache is
  // next asked for another block, so runs of accesses to one block skip the
  // queue search.
  int FLastBlock = -1;
  uint8_t* FLastData = nullptr;
  std::unique_ptr<TListCache> FStorage;
  int FItemSize;
  bool FZero = true;
};

// A typed array over a file-backed array of its item size: everything but
// the typed access goes to the inner array.
template <class TBase, int ItemSize>
class TCachedTypedArray : public TBase {
public:
  TCachedTypedArray(TStream* DataStream, TStream* ServStream, int Block)
      : FArray(std::make_unique<TCachedArray>(DataStream, ServStream, Block, ItemSize)) {}
  TCachedTypedArray(const std::string& DataFile, const std::string& ServFile, int Block)
      : FArray(std::make_unique<TCachedArray>(DataFile, ServFile, Block, ItemSize)) {}
  explicit TCachedTypedArray(int Block) : FArray(std::make_unique<TCachedArray>(Block, ItemSize)) {}

  bool GetZero() override { return FArray->GetZero(); }
  void SetZero(bool F) override { FArray->SetZero(F); }
  int GetCount() override { return FArray->GetCount(); }
  void SetCount(int Value) override { FArray->SetCount(Value); }
  uint8_t* GetItemData(int Index) override { return FArray->GetItemData(Index); }
  void Sort(TSimpleCompareFunction Compare, int Min, int Max) override { FArray->Sort(Compare, Min, Max); }
  TCachedArray* Inner() const { return FArray.get(); }

protected:
  std::unique_ptr<TCachedArray> FArray;
};

class TCachedIntArray : public TCachedTypedArray<TIntArrayBase, 4> {
public:
  using TCachedTypedArray::TCachedTypedArray;
  int32_t GetItem(int Index) override;
  void SetItem(int Index, int32_t Value) override;
  using TIntArrayBase::GetItem;
  using TIntArrayBase::SetItem;
};

class TCachedExtArray : public TCachedTypedArray<TExtArrayBase, 10> {
public:
  using TCachedTypedArray::TCachedTypedArray;
  long double GetItem(int Index) override;
  void SetItem(int Index, long double Value) override;
  using TExtArrayBase::GetItem;
  using TExtArrayBase::SetItem;
};
