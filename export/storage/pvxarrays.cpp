/*
 * Implements arrays of fixed-size items, held in vectors or in blocks paged through a list cache,
 * along with the 10-byte packing of extended reals. The base class does insertion, deletion and
 * quicksort purely through the count, the item size and the item address, so the same code serves
 * both kinds of storage. Since an address in a paged array can go stale when other blocks are
 * read, items travel through local copies. A paged array remembers the block it fetched last and
 * drops that memory whenever the count changes or another block is requested. Sorting a whole
 * paged array goes block by block, with a merge after each.
 */
#include "export/storage/pvxarrays.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "export/pvxbytes.h"

// ---------------------------------------------------------------- extended reals

void PackExtended(long double Value, uint8_t* Out) {
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  std::memcpy(Out, &Value, 10);  // the x87 format is the first 10 bytes
#else
  uint64_t mant = 0;
  uint32_t exp = 0;
  // Taken from the sign bit rather than by comparison, so that -0.0 keeps its sign.
  const bool neg = std::signbit(Value);
  if (std::isnan(Value)) {
    exp = 0x7FFF;
    mant = 0xC000000000000000ull;
  } else if (std::isinf(Value)) {
    exp = 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (Value != 0) {
    int e = 0;
    const long double m = std::frexp(std::fabs(Value), &e);  // [0.5, 1)
    // The format stores the leading 1 explicitly, so the mantissa is scaled to fill all 64 bits.
    // For 1.0, frexp gives 0.5 and e = 1, hence mantissa 2^63 and exponent 16383.
    mant = static_cast<uint64_t>(std::ldexp(m, 64));
    int be = e - 1 + 16383;
    if (be <= 0) {
      mant >>= (1 - be);
      be = 0;
    }
    exp = static_cast<uint32_t>(be);
  }
  for (int i = 0; i < 8; ++i) Out[i] = static_cast<uint8_t>(mant >> (8 * i));
  PutLE16(Out + 8, exp | (neg ? 0x8000u : 0u));
#endif
}

long double UnpackExtended(const uint8_t* In) {
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  // A long double is larger than 10 bytes here; starting from zero gives its remaining bytes a
  // definite value.
  long double v = 0;
  std::memcpy(&v, In, 10);
  return v;
#else
  uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant |= uint64_t(In[i]) << (8 * i);
  const uint32_t se = uint32_t(In[8]) | (uint32_t(In[9]) << 8);
  const int exp = static_cast<int>(se & 0x7FFF);
  long double v;
  // The shift drops the explicit leading bit; what is left tells a NaN from an infinity. For
  // finite values exponent 0 is scaled like exponent 1, as denormals require.
  if (exp == 0x7FFF)
    v = (mant << 1) != 0 ? NAN : INFINITY;
  else
    v = std::ldexp(static_cast<long double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
  return (se & 0x8000) ? -v : v;
#endif
}

// ---------------------------------------------------------------- TArray

void TArray::VerifyIndex(int Index, int Max) { CheckBounds(Index, 0, Max); }

void TArray::GetItem(int Index, void* Item) {
  VerifyIndex(Index, GetCount() - 1);
  std::memcpy(Item, GetItemData(Index), static_cast<size_t>(GetItemSize()));
}

void TArray::SetItem(int Index, const void* Item) {
  VerifyIndex(Index, GetCount() - 1);
  std::memcpy(GetItemData(Index), Item, static_cast<size_t>(GetItemSize()));
}

void TArray::Append(const void* Value) {
  const int n = GetCount();
  // Value is read only after the array has grown, which may move the items, so it should point
  // outside this array.
  SetCount(n + 1);
  SetItem(n, Value);
}

void TArray::Insert(int Index, const void* Value) {
  const int n = GetCount();
  // Index may equal the count, in which case nothing is shifted and the item is appended.
  VerifyIndex(Index, n);
  // Copy the value first: it may point into this array.
  std::vector<uint8_t> v(static_cast<size_t>(GetItemSize()));
  std::memcpy(v.data(), Value, v.size());
  SetCount(n + 1);
  std::vector<uint8_t> tmp(v.size());
  // Runs from the top down so that no item is overwritten before it has moved: inserting at 1
  // among three items moves 2 to 3, then 1 to 2.
  for (int i = n; i > Index; --i) {
    GetItem(i - 1, tmp.data());
    SetItem(i, tmp.data());
  }
  SetItem(Index, v.data());
}

void TArray::Delete(int Index) {
  const int n = GetCount();
  VerifyIndex(Index, n - 1);
  std::vector<uint8_t> tmp(static_cast<size_t>(GetItemSize()));
  for (int i = Index; i < n - 1; ++i) {
    GetItem(i + 1, tmp.data());
    SetItem(i, tmp.data());
  }
  SetCount(n - 1);
}

void TArray::Exchange(int Index1, int Index2) {
  // Two copies: the address of one item of a file-backed array may not
  // survive reading the other.
  std::vector<uint8_t> a(static_cast<size_t>(GetItemSize())), b(a.size());
  GetItem(Index1, a.data());
  GetItem(Index2, b.data());
  SetItem(Index1, b.data());
  SetItem(Index2, a.data());
}

void TArray::ResetItems(int Min, int Max) {
  // An empty range returns before the index checks, so it is accepted even when the array has no
  // items.
  if (Min > Max) return;
  VerifyIndex(Min, GetCount() - 1);
  VerifyIndex(Max, GetCount() - 1);
  std::vector<uint8_t> fill(static_cast<size_t>(GetItemSize()), GetZero() ? 0x00 : 0xFF);
  for (int i = Min; i <= Max; ++i) SetItem(i, fill.data());
}

void TArray::Sort(TSimpleCompareFunction Compare, int Min, int Max) {
  if (Min >= Max) return;
  VerifyIndex(Min, GetCount() - 1);
  VerifyIndex(Max, GetCount() - 1);
  QuickSort(Compare, Min, Max);
}

void TArray::QuickSort(TSimpleCompareFunction Compare, int Min, int Max) {
  // The pivot is copied because exchanges may move the item it came from, and in a paged array its
  // address may not last.
  std::vector<uint8_t> pivot(static_cast<size_t>(GetItemSize()));
  // Recurse into the smaller part and loop over the larger, so the depth
  // stays logarithmic whatever the data.
  while (Min < Max) {
    GetItem((Min + Max) / 2, pivot.data());
    int i = Min, j = Max;
    while (i <= j) {
      // The bounds keep a comparison that is not a consistent order from
      // walking off the range.
      while (i < Max && Compare(GetItemData(i), pivot.data()) < 0) ++i;
      while (j > Min && Compare(pivot.data(), GetItemData(j)) < 0) --j;
      if (i <= j) {
        // For 3, 1, 2 the pivot is 1: items 0 and 1 are exchanged, giving 1, 3, 2 with i = 1 and j
        // = 0. The loop then goes on with 1..2.
        if (i != j) Exchange(i, j);
        ++i;
        --j;
      }
    }
    if (j - Min < Max - i) {
      if (Min < j) QuickSort(Compare, Min, j);
      Min = i;
    } else {
      if (i < Max) QuickSort(Compare, i, Max);
      Max = j;
    }
  }
}

void TExtArrayBase::Append(long double Value) {
  uint8_t b[10];
  PackExtended(Value, b);
  TArray::Append(b);
}

void TExtArrayBase::Insert(int Index, long double Value) {
  uint8_t b[10];
  PackExtended(Value, b);
  TArray::Insert(Index, b);
}

// ---------------------------------------------------------------- in memory

void TIntArray::SetCount(int Value) {
  CheckBounds(Value, 0, 0x7FFFFFFF);
  const int old = GetCount();
  FArray.resize(static_cast<size_t>(Value));
  // Must follow the resize, since ResetItems checks against the new count. With FZero off, the new
  // integers become -1 instead of the vector's zeros.
  if (Value > old) ResetItems(old, Value - 1);
}

uint8_t* TIntArray::GetItemData(int Index) {
  VerifyIndex(Index, GetCount() - 1);
  return reinterpret_cast<uint8_t*>(&FArray[static_cast<size_t>(Index)]);
}

int32_t TIntArray::GetItem(int Index) {
  VerifyIndex(Index, GetCount() - 1);
  return FArray[static_cast<size_t>(Index)];
}

void TIntArray::SetItem(int Index, int32_t Value) {
  VerifyIndex(Index, GetCount() - 1);
  FArray[static_cast<size_t>(Index)] = Value;
}

void TExtArray::SetCount(int Value) {
  // The limit is on items, so that the byte length also stays within 31 bits.
  CheckBounds(Value, 0, 0x7FFFFFFF / 10);
  const int old = GetCount();
  FArray.resize(static_cast<size_t>(Value) * 10);
  if (Value > old) ResetItems(old, Value - 1);
}

uint8_t* TExtArray::GetItemData(int Index) {
  VerifyIndex(Index, GetCount() - 1);
  return FArray.data() + static_cast<size_t>(Index) * 10;
}

long double TExtArray::GetItem(int Index) { return UnpackExtended(GetItemData(Index)); }

void TExtArray::SetItem(int Index, long double Value) { PackExtended(Value, GetItemData(Index)); }

// ---------------------------------------------------------------- file-backed

TDataBlock::TDataBlock(int32_t ASize, bool Zero) : Size(ASize) {
  if (Size > 0) {
    Data.reset(new uint8_t[static_cast<size_t>(Size)]);
    std::memset(Data.get(), Zero ? 0x00 : 0xFF, static_cast<size_t>(Size));
  }
}

// Blocks hold at most this many bytes; a larger size read back means the
// caching stream is not ours.
static constexpr int32_t kMaxBlockBytes = 1 << 28;

TObject* DbRead(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  const auto size = static_cast<int32_t>(GetLE32(b));
  // The size is read as signed, so a record with its top bit set turns negative and fails this
  // check before any memory is allocated.
  CheckBounds(size, 0, kMaxBlockBytes);
  // Held by a unique_ptr so that a failed read frees the block; on success the caller takes
  // ownership.
  auto block = std::make_unique<TDataBlock>(size, true);
  if (size > 0) Stream->ReadBuffer(block->Data.get(), size);
  return block.release();
}

void DbWrite(TStream* Stream, TObject* Block) {
  auto* d = static_cast<TDataBlock*>(Block);
  uint8_t b[4];
  PutLE32(b, static_cast<uint32_t>(d->Size));
  Stream->WriteBuffer(b, 4);
  if (d->Size >= 1) Stream->WriteBuffer(d->Data.get(), d->Size);
}

// Runs in the initializer lists, before any storage exists. Limiting the product to kMaxBlockBytes
// keeps FBlock * FItemSize within int and lets DbRead accept each block: 10-byte items allow at
// most 26843545 per block.
int TCachedArray::CheckBlock(int Block, int ItemSize) {
  CheckBounds(ItemSize, 1, 1 << 16);
  return static_cast<int>(CheckBounds(Block, 1, kMaxBlockBytes / ItemSize));
}

TCachedArray::TCachedArray(TStream* DataStream, TStream* ServStream, int Block, int ItemSize)
    : FBlock(CheckBlock(Block, ItemSize)), FItemSize(ItemSize) {
  TLCCreateParams p;
  p.CacheStream = DataStream;
  p.ObjectsStream = ServStream;
  p.QueueSize = 8;
  FStorage = std::make_unique<TListCache>(p);
  Initialize();
}

TCachedArray::TCachedArray(const std::string& DataFile, const std::string& ServFile, int Block, int ItemSize)
    : FBlock(CheckBlock(Block, ItemSize)), FItemSize(ItemSize) {
  FStorage = std::make_unique<TListCache>(DataFile, ServFile, 8);
  Initialize();
}

TCachedArray::TCachedArray(int Block, int ItemSize) : FBlock(CheckBlock(Block, ItemSize)), FItemSize(ItemSize) {
  FStorage = std::make_unique<TListCache>(8);
  Initialize();
}

// Needs FStorage to exist and has to run before the first block is added, since paging depends on
// these two callbacks.
void TCachedArray::Initialize() {
  FStorage->WriteObj = DbWrite;
  FStorage->ReadObj = DbRead;
  FStorage->StaticSize = true;
  FZero = true;
}

// Blocks have the full size even if the last one is only partly used; BlockData relies on that.
TDataBlock* TCachedArray::CreateBlock() const { return new TDataBlock(FBlock * FItemSize, FZero); }

void TCachedArray::SetCount(int Value) {
  CheckBounds(Value, 0, 0x7FFFFFFF);
  // Rounds up, in 64 bits because the sum can exceed int. With 1024 items per block, 1000000 items
  // need 977 blocks.
  const int blocks = static_cast<int>((static_cast<int64_t>(Value) + FBlock - 1) / FBlock);
  FLastBlock = -1;  // adding or dropping blocks may page the last one out
  if (Value > FCount) {
    for (int k = FStorage->GetObjectsCount(); k < blocks; ++k) {
      // The block is owned here until Add has returned, and released only then, so an exception in
      // Add does not leak it.
      std::unique_ptr<TDataBlock> b(CreateBlock());
      FStorage->Add(b.get());
      b.release();
    }
  } else {
    FStorage->SetObjectsCount(blocks);
  }
  FCount = Value;
}

uint8_t* TCachedArray::BlockData(int K) {
  if (K == FLastBlock) return FLastData;
  // Forgotten before the fetch, so that an exception leaves no stale address behind.
  FLastBlock = -1;
  auto* b = static_cast<TDataBlock*>(FStorage->GetObject(K));
  if (b == nullptr || b->Size != FBlock * FItemSize) throw Exception("Block " + std::to_string(K) + " is missing");
  FLastBlock = K;
  FLastData = b->Data.get();
  return FLastData;
}

uint8_t* TCachedArray::GetItemData(int Index) {
  VerifyIndex(Index, FCount - 1);
  // With 1024 four-byte items per block, index 2500 is item 452 of block 2, at byte 1808.
  return BlockData(Index / FBlock) + static_cast<size_t>(Index % FBlock) * static_cast<size_t>(FItemSize);
}

void TCachedArray::GetBlockBounds(int K, int& First, int& Last) const {
  First = K * FBlock;
  Last = std::min(First + FBlock - 1, FCount - 1);
}

void TCachedArray::Sort(TSimpleCompareFunction Compare, int Min, int Max) {
  if (!(Min == 0 && Max == FCount - 1 && FCount > 0)) {
    TArray::Sort(Compare, Min, Max);
    return;
  }
  const int blocks = (FCount + FBlock - 1) / FBlock;
  for (int k = 0; k < blocks; ++k) {
    int f, l;
    GetBlockBounds(k, f, l);
    // Each block in place; its items share one block of memory.
    if (f < l) QuickSort(Compare, f, l);
    // Before this call items 0..f-1 are one sorted run and block k is sorted by itself; afterwards
    // 0..l is one sorted run.
    if (k > 0) MergeBlock(Compare, k);
  }
}

// Returns a position before which no item sorts after X. The item at Max is not compared, so the
// result can be early: 9 in 1, 3, 5, 7 gives 2. MergeBlock tolerates this, as it tests each item
// from there on.
int TCachedArray::BinSearch(TSimpleCompareFunction Compare, const void* X, int Min, int Max) {
  while (Min != Max) {
    const int m = (Min + Max) / 2;
    if (Compare(X, GetItemData(m)) >= 0) {
      if (Min == m) return m;
      Min = m;
    } else {
      Max = m;
    }
  }
  return Min;
}

void TCachedArray::MergeBlock(TSimpleCompareFunction Compare, int K) {
  int f, l;
  GetBlockBounds(K, f, l);
  const auto sz = static_cast<size_t>(FItemSize);
  const int len = l - f + 1;
  std::vector<uint8_t> x(sz), y(sz);
  GetItem(f, y.data());  // the block's smallest item
  const int p = BinSearch(Compare, y.data(), 0, f - 1);
  // Each pass settles position m with the smaller of the run's item and the block's first item,
  // and keeps the block sorted. Run 1, 4, 7 and block 2, 5, 9: 1 stays, 4 trades with 2 (block 4,
  // 5, 9), 7 trades with 4 (block 5, 7, 9).
  for (int m = p; m < f; ++m) {
    GetItem(m, x.data());
    uint8_t* blk = BlockData(K);
    if (Compare(x.data(), blk) < 0) continue;
    // Copied out before SetItem, which fetches the block of item m and could page this one out.
    std::memcpy(y.data(), blk, sz);
    SetItem(m, y.data());
    blk = BlockData(K);  // refetched: reading item m may have paged it
    // X goes into the block after every item it does not sort before; the
    // block's first item (now at position m) leaves room at the front.
    int lo = 1, hi = len;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (Compare(x.data(), blk + static_cast<size_t>(mid) * sz) >= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Closes the gap left by the first item: the lo - 1 items that X does not sort before move
    // down by one, and X takes the freed place.
    std::memmove(blk, blk + sz, static_cast<size_t>(lo - 1) * sz);
    std::memcpy(blk + static_cast<size_t>(lo - 1) * sz, x.data(), sz);
  }
}

int32_t TCachedIntArray::GetItem(int Index) {
  int32_t v;
  // Copied bytewise because a block is raw bytes; the address is used at once, before another
  // block can be fetched.
  std::memcpy(&v, FArray->GetItemData(Index), 4);
  return v;
}

void TCachedIntArray::SetItem(int Index, int32_t Value) { std::memcpy(FArray->GetItemData(Index), &Value, 4); }

long double TCachedExtArray::GetItem(int Index) { return UnpackExtended(FArray->GetItemData(Index)); }

void TCachedExtArray::SetItem(int Index, long double Value) { PackExtended(Value, FArray->GetItemData(Index)); }
