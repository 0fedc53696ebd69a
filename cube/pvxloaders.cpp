#include "cube/pvxloaders.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cube/pvxaddons.h"
#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxdatafields.h"
#include "cube/pvxdataset.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxres.h"
#include "rtl/assert.h"
#include "rtl/dataset.h"
#include "rtl/scopeguard.h"
#include "rtl/workergroup.h"
#include "rtl/workerpool.h"

uint32_t pvxLoadTicks() {
  // The coarse clock costs a few nanoseconds; loaders read it twice per
  // value, and the counters only need milliseconds.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

namespace {

std::atomic<int> gLoadWorkers{0};

// Rows a field adds before it is split into shards where most of its
// values were new (a date-time to the second, a running number): enough
// to tell, few against the rows of a load worth splitting.
constexpr int64_t kSplitAfterRows = 16384;
// Adders a load needs before a field is split among them. A split field's
// rows are sorted by shard in each batch, and its shards are merged at
// the end: with two adders the other fields already keep the second one
// busy, so the split only moves work onto a full thread (such loads were
// measured slower); from three on, the field of many values is the one
// adder that all the others wait for.
constexpr int kSplitLeastAdders = 3;
// Rows read before a batch is handed to the dictionaries: large enough
// that handing over is rare, small enough that a batch's copies stay in
// the caches.
constexpr int32_t kBatchRows = 16384;
// A batch is handed over sooner once it holds this many bytes (its copies
// of the values and its per-row slots): the batches in flight hold a
// bounded amount of memory whatever the width of the rows.
constexpr int64_t kBatchBytes = int64_t{512} << 10;
// A batch's slots per row and field.
constexpr int64_t kRowSlotBytes =
    static_cast<int64_t>(sizeof(const void*) + sizeof(int64_t) + sizeof(uint8_t) + sizeof(uint64_t) + sizeof(void*));
// The rowids of a load in parts' first ranges, before any range has
// told how many bytes the rows take: few, so that wide rows do not fill
// many batches before the ranges shrink to them.
constexpr uint64_t kFirstRangeSpan = 64;
// Batches of a load in parts being added at once: while the slowest field
// adds one, the other fields add the next ones.
constexpr size_t kBatchesAdding = 4;
// Pages of the record store are taken in ahead of the records' writing a
// huge page at a time, at most this far ahead of the records handed over.
constexpr int64_t kPopulateStep = int64_t{2} << 20;
constexpr int64_t kPopulateAhead = int64_t{32} << 20;
// Values probed ahead of the one being added, so that their table slots
// arrive from memory meanwhile.
constexpr int32_t kProbeAhead = 8;

// One field's values of a batch of rows: read on the loading thread and
// added to the field's dictionary by a worker. Borrowed values are copied:
// fixed-width ones of up to 8 bytes into a slot per row, others into Bytes
// (each on an 8-byte boundary, as the value types need).
class TColumnBatch {
public:
  TColumnBatch() = default;
  TColumnBatch(const TColumnBatch&) = delete;
  TColumnBatch& operator=(const TColumnBatch&) = delete;
  ~TColumnBatch() { DropRest(); }

  // Set up for the field: where its values come from and how they copy.
  void Init(TpvxDSDataLoader* ALoader, const TpvxDataTypeProcessor* AProcessor) {
    FLoader = ALoader;
    FFrom = ALoader->BorrowedFrom();
    FProcessor = AProcessor;
    auto* fixed = dynamic_cast<const TpvxFixedDTP*>(AProcessor);
    FWidth = fixed && fixed->ValueWidth() <= 8 ? fixed->ValueWidth() : 0;
    FText = dynamic_cast<const TpvxStringDTP*>(AProcessor) != nullptr;
  }

  // Takes the current row's value; the bytes the batch grew by.
  int64_t Take() {
    const void* v = nullptr;
    bool owned = false;
    if (FFrom) {
      if (!FFrom->GetDataRef(v)) v = nullptr;
    } else {
      v = FLoader->TakeValue(owned);
    }
    return Put(v, owned);
  }

  // Takes a row's value read elsewhere: owned (passed on) or borrowed
  // (copied here); nil for null. The bytes the batch grew by (as Bytes
  // counts them): its readers keep a running count.
  int64_t Put(const void* AValue, bool AOwned) {
    const int32_t i = FCount;
    if (i == FCapacity) Grow();
    FOwned[i] = AOwned ? 1 : 0;
    FAt[i] = kNoCopy;
    FValues[i] = AValue;
    int64_t grown = kRowSlotBytes;
    if (AValue && AOwned) {
      const int64_t n = std::max<int64_t>(ValueBytes(AValue), 0);
      FOwnedBytes += n;
      grown += n;
    } else if (AValue && FWidth > 0) {
      FSlots[i] = 0;
      std::memcpy(&FSlots[i], AValue, static_cast<size_t>(FWidth));
      FAt[i] = kInSlot;
    } else if (AValue) {
      const size_t n = static_cast<size_t>(ValueBytes(AValue));
      const size_t was = FBytes.size();
      const size_t at = (was + 7) & ~size_t{7};
      FBytes.resize(at + n);
      std::memcpy(FBytes.data() + at, AValue, n);
      FAt[i] = static_cast<int64_t>(at);
      grown += static_cast<int64_t>(at + n - was);
    }
    // Counted once whole: a read that raises leaves nothing to release.
    FCount = i + 1;
    return grown;
  }

  // Keeps the first ACount rows: a row read only in part (a later field's
  // read raised) is dropped from the fields that took it. Borrowed values
  // only (a part reader's), so nothing is released.
  void Truncate(int32_t ACount) {
    PV_ASSERT(ACount <= FCount && FAdded == 0);
    FCount = ACount;
  }

  // The copies' addresses, once the copies no longer move.
  void Seal() {
    for (int32_t i = 0; i < FCount; ++i) {
      if (FAt[i] >= 0)
        FValues[i] = FBytes.data() + FAt[i];
      else if (FAt[i] == kInSlot)
        FValues[i] = &FSlots[i];
    }
  }

  void Clear() {
    DropRest();
    FShardRows.clear();
    FSharding = TSharding::None;
    FBytes.clear();
    FOwnedBytes = 0;
    // A batch that once took a very long value does not keep its room.
    if (static_cast<int64_t>(FBytes.capacity()) > 2 * kBatchBytes) std::vector<char>().swap(FBytes);
  }

  // The memory its rows take: their slots, the copies and the owned
  // values passed on (what was made room for is at most twice that).
  int64_t Bytes() const { return FCount * kRowSlotBytes + static_cast<int64_t>(FBytes.size()) + FOwnedBytes; }

  int32_t Count() const { return FCount; }
  const void* Value(int32_t I) const { return FValues[I]; }
  bool Owned(int32_t I) const { return FOwned[I] != 0; }
  // The dictionary entry of a row's value, once added.
  PpvxCommonUV& Entry(int32_t I) { return FEntries[I]; }
  // Rows from 0 to I - 1 went to the dictionary (their owned values too,
  // also when adding one failed).
  void SetAdded(int32_t I) { FAdded = I; }

  // A field split into shards: its rows sorted by shard once, by the
  // first of the shards' threads to take the batch (the others wait for
  // it), so that each thread walks only its own rows and every key is
  // mixed once. The pairs (row, key) of shard S, in row order, are
  // ShardRows()[ShardFrom(S) .. ShardFrom(S + 1)); the thread adding the
  // shard puts the row's entry in place of the key, and Gather moves the
  // entries to their rows once all shards are in (the shards' threads
  // writing next to each other's rows would fight over the cache lines).
  enum class TSharding : uint8_t { None, Sorting, Sorted };
  TSharding Sharding() const { return FSharding; }
  void SetSharding(TSharding AState) { FSharding = AState; }
  void SortByShard(const TpvxBaseUniqueValues* AUV, int AShards) {
    const int32_t n = FCount;
    FShardKeys.resize(static_cast<size_t>(n));
    FShardOfRow.resize(static_cast<size_t>(n));
    int32_t counts[TpvxUVHash::kMaxKeyShards] = {};
    for (int32_t i = 0; i < n; ++i) {
      PV_ASSERT(!FOwned[i]);
      const int s = AUV->LoadShardOf(FValues[i], FShardKeys[static_cast<size_t>(i)]);
      FShardOfRow[static_cast<size_t>(i)] = static_cast<uint8_t>(s);
      ++counts[s];
    }
    FShardFrom[0] = 0;
    for (int s = 0; s < AShards; ++s) FShardFrom[s + 1] = FShardFrom[s] + counts[s];
    int32_t at[TpvxUVHash::kMaxKeyShards];
    std::copy(FShardFrom, FShardFrom + AShards, at);
    FShardRows.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      FShardRows[static_cast<size_t>(at[FShardOfRow[static_cast<size_t>(i)]]++)] = {i,
                                                                                    FShardKeys[static_cast<size_t>(i)]};
  }
  std::vector<std::pair<int32_t, uint64_t>>& ShardRows() { return FShardRows; }
  int32_t ShardFrom(int AShard) const { return FShardFrom[AShard]; }
  void Gather() {
    for (const auto& [i, entry] : FShardRows) FEntries[i] = reinterpret_cast<PpvxCommonUV>(entry);
    FShardRows.clear();
  }

private:
  static constexpr int64_t kNoCopy = -1;  // the value itself (null, or owned)
  static constexpr int64_t kInSlot = -2;  // a copy in the row's slot

  int64_t ValueBytes(const void* AValue) const {
    return FText ? static_cast<int64_t>(std::strlen(static_cast<const char*>(AValue))) + 1
                 : FProcessor->LooseSize(AValue);
  }

  // Room for more rows: the slots grow with the rows a batch takes, so a
  // batch of a few long rows holds few slots.
  void Grow() {
    const int32_t cap = FCapacity == 0 ? 256 : std::min(FCapacity * 2, kBatchRows);
    PV_ASSERT(cap > FCapacity);
    auto more = [&](auto& AArray) {
      using T = std::remove_reference_t<decltype(AArray[0])>;
      std::unique_ptr<T[]> grown(new T[static_cast<size_t>(cap)]);
      if (FCount > 0) std::memcpy(grown.get(), AArray.get(), sizeof(T) * static_cast<size_t>(FCount));
      AArray = std::move(grown);
    };
    more(FValues);
    more(FAt);
    more(FOwned);
    more(FSlots);
    more(FEntries);
    FCapacity = cap;
  }

  // Releases owned values that never reached the dictionary.
  void DropRest() {
    for (int32_t i = FAdded; i < FCount; ++i)
      if (FOwned[i]) pvxFreeValue(const_cast<void*>(FValues[i]));
    FCount = FAdded = 0;
  }

  TpvxDSDataLoader* FLoader = nullptr;
  TpvxDataField* FFrom = nullptr;
  const TpvxDataTypeProcessor* FProcessor = nullptr;
  int32_t FWidth = 0;
  bool FText = false;
  std::unique_ptr<const void*[]> FValues;
  std::unique_ptr<int64_t[]> FAt;  // offset of a row's copy in FBytes, or kNoCopy, kInSlot
  std::unique_ptr<uint8_t[]> FOwned;
  std::unique_ptr<uint64_t[]> FSlots;
  std::unique_ptr<PpvxCommonUV[]> FEntries;
  std::vector<char> FBytes;
  std::vector<std::pair<int32_t, uint64_t>> FShardRows;
  std::vector<uint64_t> FShardKeys;  // while sorting: per row its key
  std::vector<uint8_t> FShardOfRow;  // and its shard
  int32_t FShardFrom[TpvxUVHash::kMaxKeyShards + 1] = {};
  TSharding FSharding = TSharding::None;  // guarded by the batch load's lock
  int64_t FOwnedBytes = 0;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  int32_t FAdded = 0;
};

// What a batch's columns hold, as their readers count it as they go.
int64_t BatchBytes(const std::vector<TColumnBatch>& ABatch) {
  int64_t bytes = 0;
  for (const TColumnBatch& c : ABatch) bytes += c.Bytes();
  return bytes;
}

// Whether a batch of ARows rows and ABytes bytes is to be handed over:
// full in rows, or in bytes.
bool BatchFull(int32_t ARows, int64_t ABytes, int32_t AMostRows = kBatchRows, int64_t AMostBytes = kBatchBytes) {
  return ARows >= AMostRows || (ARows > 0 && ABytes >= AMostBytes);
}

// The batches of a load on the calling thread alone: small enough to stay
// in the caches between their reading and their adding.
constexpr int32_t kAloneBatchRows = 1024;
constexpr int64_t kAloneBatchBytes = int64_t{64} << 10;

// What the last load did, for pvxLastLoadCounts.
std::mutex gCountsLock;
TpvxLoadCounts gCounts;

void PublishLoadCounts(const TpvxLoadCounts& ACounts) {
  std::lock_guard<std::mutex> l(gCountsLock);
  gCounts = ACounts;
}

// Adds ACount values in order: AAdd(k, probe) the k-th, with the probe
// AProbe(k, probe) made kProbeAhead values before, so that its table slot
// arrives from memory meanwhile.
template <class TProbe, class TAdd>
void AddProbedAhead(int32_t ACount, TProbe&& AProbe, TAdd&& AAdd) {
  TpvxBaseUniqueValues::TLoadProbe probes[kProbeAhead];
  for (int32_t k = 0; k < ACount && k < kProbeAhead; ++k) AProbe(k, probes[k]);
  for (int32_t k = 0; k < ACount; ++k) {
    const TpvxBaseUniqueValues::TLoadProbe probe = probes[k % kProbeAhead];
    if (k + kProbeAhead < ACount) AProbe(k + kProbeAhead, probes[k % kProbeAhead]);
    AAdd(k, probe);
  }
}

// Adds a batch's values of one field to its dictionary, in row order.
void AddColumn(const TpvxFieldLoad& ALoad, TColumnBatch& ABatch) {
  TpvxBaseUniqueValues* uv = ALoad.UV;
  AddProbedAhead(
      ABatch.Count(),
      [&](int32_t AAt, TpvxBaseUniqueValues::TLoadProbe& AProbe) { uv->ProbeLoading(ABatch.Value(AAt), AProbe); },
      [&](int32_t AAt, const TpvxBaseUniqueValues::TLoadProbe& AProbe) {
        ABatch.SetAdded(AAt + 1);
        uv->AddProbedValue(ABatch.Value(AAt), ABatch.Owned(AAt), AProbe, ABatch.Entry(AAt));
      });
}

// Adds the values of a batch sorted by shard whose keys fall in shard
// AShard of their split dictionary, in row order.
void AddColumnShard(const TpvxFieldLoad& ALoad, TColumnBatch& ABatch, int AShard) {
  TpvxBaseUniqueValues* uv = ALoad.UV;
  std::pair<int32_t, uint64_t>* mine = ABatch.ShardRows().data() + ABatch.ShardFrom(AShard);
  AddProbedAhead(
      ABatch.ShardFrom(AShard + 1) - ABatch.ShardFrom(AShard),
      [&](int32_t AAt, TpvxBaseUniqueValues::TLoadProbe& AProbe) {
        uv->ProbeKey(ABatch.Value(mine[AAt].first), mine[AAt].second, AProbe);
      },
      [&](int32_t AAt, const TpvxBaseUniqueValues::TLoadProbe& AProbe) {
        PpvxCommonUV entry = nullptr;
        uv->AddShardValue(AShard, ABatch.Value(mine[AAt].first), AProbe, entry);
        mine[AAt].second = reinterpret_cast<uint64_t>(entry);
      });
}

// Whether every field of ALoads can be loaded in batches.
bool CanLoadInBatches(const std::vector<TpvxFieldLoad>& ALoads, std::vector<TpvxDSDataLoader*>& ALoaders) {
  ALoaders.clear();
  for (const TpvxFieldLoad& l : ALoads) {
    auto* ds = dynamic_cast<TpvxDSDataLoader*>(l.Loader);
    // Attributes read the source's other columns when a value is new.
    if (!ds || !ds->SourceField() || !l.UV || !l.UV->DataTypeProcessor() ||
        (l.UV->SplitManager() && l.UV->SplitManager()->GetAttributesCount() > 0))
      return false;
    // Only types whose values copy as they are: a probe for a value of
    // another kind reads it later, when the row has moved on.
    const TpvxDataTypeProcessor* p = l.UV->DataTypeProcessor();
    if (dynamic_cast<const TpvxFixedDTP*>(p) == nullptr && dynamic_cast<const TpvxStringDTP*>(p) == nullptr &&
        dynamic_cast<const TpvxWideStringDTP*>(p) == nullptr)
      return false;
    ALoaders.push_back(ds);
  }
  return true;
}

// The threads a load may run beside the calling thread.
int ThreadsBeside() { return pvxThreadsOfSetting(gLoadWorkers.load(std::memory_order_relaxed)); }

// How a load in parts divides its threads: reading a row costs about
// twice what adding its values does, which the adders share out field by
// field, so a third of the threads add, rounded up (at least one, at most
// one per field), and the rest read, eight at most. Where the dataset's
// rows cost about what adding them does (ACheapRows), half of them add,
// rounded down so that the readers are never fewer: the same split up to
// five threads, more adders from six on. No load in parts with fewer
// than two readers: the calling thread reads as fast as one.
struct TPartThreads {
  int Adders = 0;
  int Readers = 0;
};

TPartThreads PartThreadsFor(int AThreads, size_t AFields, bool ACheapRows) {
  TPartThreads t;
  const size_t threads = static_cast<size_t>(std::max(AThreads, 0));
  t.Adders = static_cast<int>(std::clamp<size_t>(ACheapRows ? threads / 2 : (threads + 2) / 3, 1, AFields));
  t.Readers = std::min(AThreads - t.Adders, 8);
  if (t.Readers < 2) t = {};
  return t;
}

// Per record slot the loaded field filling it, -1 for none.
std::vector<int> ColumnsOfSlots(const std::vector<TpvxFieldLoad>& ALoads, TpvxSourceHolder* AHolder) {
  std::vector<int> columns(static_cast<size_t>(std::max(AHolder->BaseFieldsCount(), 0)), -1);
  for (size_t j = 0; j < ALoads.size(); ++j)
    if (ALoads[j].Slot >= 0 && ALoads[j].Slot < AHolder->BaseFieldsCount())
      columns[static_cast<size_t>(ALoads[j].Slot)] = static_cast<int>(j);
  return columns;
}

// Every slot of a batch's records: the entries of the loaded fields (none
// when adding failed), empty for the others.
void WriteBatchRecords(TpvxSourceHolder* AHolder, const std::vector<int>& AColumnOfSlot,
                       std::vector<TColumnBatch>& ABatch, int32_t AFirst, int32_t ACount, bool AAdded) {
  const size_t width = AColumnOfSlot.size();
  for (int32_t i = 0; i < ACount; ++i) {
    PpvxCUVArray rec = AHolder->GetSourceRec(AFirst + i);
    for (size_t j = 0; j < width; ++j) {
      const int c = AColumnOfSlot[j];
      rec[j] = AAdded && c >= 0 ? ABatch[static_cast<size_t>(c)].Entry(i) : nullptr;
    }
  }
}

// The batch loader's threads and what they share. Batches are handed over
// in row order; each field's values go to its dictionary batch after
// batch, in that order, by one worker at a time, while other workers add
// other fields, of the same batch or of later ones: no worker waits for
// the slowest field of a batch before it takes the next. Once a batch's
// fields are all added a worker writes its records, whole records at
// once, one batch at a time and in order.
class TBatchLoad {
public:
  // With AOwnBatches the load keeps the two batches it is filled through
  // (Filling, HandOver(count)); without, the caller hands batches over and
  // AOnAdded gets each back, on a worker, once its values and records are
  // in.
  TBatchLoad(const std::vector<TpvxFieldLoad>& ALoads, const std::vector<TpvxDSDataLoader*>& ALoaders,
             TpvxSourceHolder* AHolder, int AWorkers, bool AOwnBatches = true,
             std::function<void(std::vector<TColumnBatch>*)> AOnAdded = nullptr)
      : FLoads(ALoads), FHolder(AHolder), FOnAdded(std::move(AOnAdded)), FWorkerCount(AWorkers) {
    for (auto& b : FBatches)
      if (AOwnBatches) b = MakeBatch(ALoads, ALoaders);
    FColumnOfSlot = ColumnsOfSlots(ALoads, AHolder);
    for (size_t j = 0; j < ALoads.size(); ++j) {
      FLanes.push_back({j, 0});
      // Values owned by the batch pass to the dictionary one by one, in
      // order: only borrowed ones are split.
      const bool borrowed = !AOwnBatches || ALoaders[j]->BorrowedFrom() != nullptr;
      FSplitWatch.push_back(AWorkers >= kSplitLeastAdders && borrowed && ALoads[j].UV->CanSplitLoading() ? 0 : -1);
    }
    FNextOfLane.assign(FLanes.size(), 0);
    FBusy.assign(FLanes.size(), 0);
    FShardsOf.assign(ALoads.size(), 1);
    FWorkers.Start(static_cast<unsigned>(AWorkers), [this] { Work(); });
  }

  std::vector<TColumnBatch>& Filling() { return FBatches[FFill]; }

  // The fields split into shards so far.
  int SplitFields() {
    std::lock_guard<std::mutex> l(FWorkers.Lock);
    int n = 0;
    for (const TLane& lane : FLanes) n += lane.Shard == 1;
    return n;
  }

  // Waits until fewer than AMost batches handed over are still being
  // added (all of them added for 1); raises what went wrong there, once
  // the records of the batches not added are written empty.
  void WaitBelow(size_t AMost) {
    std::unique_lock<std::mutex> l(FWorkers.Lock);
    const auto ready = [&] { return FError ? FWorking == 0 : Unfinished() < AMost; };
    if (!ready()) {
      FCallerWaits = AMost;
      FWorkers.Done.wait(l, ready);
      FCallerWaits = 0;
    }
    if (!FError) return;
    for (TAdding& a : FQueue)
      if (!a.Written) {
        l.unlock();
        WriteRecords(*a.Batch, a.First, a.Count, false);
        l.lock();
        a.Written = true;
      }
    std::rethrow_exception(FError);
  }
  void Wait() { WaitBelow(1); }

  // Lets idle workers take in the store's pages for the records up to
  // AEnd (the rows the store was made large enough for), a little ahead of
  // those handed over, so that the records' writing, one batch at a time,
  // does not wait for the system to clear fresh pages. Before the first
  // batch is handed over.
  void PopulateUpTo(int32_t AEnd) {
    std::lock_guard<std::mutex> l(FWorkers.Lock);
    FHandedEnd = FPopulated = FHolder->RecordsCount();
    FPopulateEnd = std::min(AEnd, FHolder->Capacity());
    const int64_t record = std::max<int64_t>(int64_t{FHolder->BaseFieldsCount()} * int64_t{sizeof(PpvxCommonUV)}, 1);
    FPopulateStep = static_cast<int32_t>(std::max<int64_t>(kPopulateStep / record, 1));
    FPopulateAhead = static_cast<int32_t>(std::max<int64_t>(kPopulateAhead / record, 1));
  }

  // Hands the filled batch (ACount rows) over; the caller has waited.
  void HandOver(int32_t ACount) {
    HandOver(FBatches[FFill], ACount);
    FFill ^= 1;
    for (TColumnBatch& c : FBatches[FFill]) c.Clear();
  }

  // Hands ABatch (ACount rows) over; the caller has waited for room.
  void HandOver(std::vector<TColumnBatch>& ABatch, int32_t ACount) {
    for (TColumnBatch& c : ABatch) c.Seal();
    int32_t first;
    {
      std::lock_guard<std::mutex> r(FRecords);
      first = FHolder->RecordsCount();
      // Past its capacity the store moves: no page is taken in meanwhile.
      if (static_cast<int64_t>(first) + ACount > FHolder->Capacity()) StopPopulating();
      FHolder->AddRecords(ACount, false);
    }
    {
      std::lock_guard<std::mutex> l(FWorkers.Lock);
      FQueue.push_back({&ABatch, first, ACount, static_cast<int>(FLanes.size()), false, false});
      FHandedEnd = first + ACount;
      if (FIdle == 0) return;
    }
    // One worker, which wakes the next while tasks are left.
    FWorkers.Wake.notify_one();
  }

  // A batch for the fields of ALoads.
  static std::vector<TColumnBatch> MakeBatch(const std::vector<TpvxFieldLoad>& ALoads,
                                             const std::vector<TpvxDSDataLoader*>& ALoaders) {
    std::vector<TColumnBatch> b(ALoads.size());
    for (size_t j = 0; j < ALoads.size(); ++j) b[j].Init(ALoaders[j], ALoads[j].UV->DataTypeProcessor());
    return b;
  }

private:
  // A field's values of one shard (all of them while unsplit).
  struct TLane {
    size_t Field;
    int Shard;
  };
  // A batch handed over: its records, its lanes still to add, and
  // whether its records are written.
  struct TAdding {
    std::vector<TColumnBatch>* Batch;
    int32_t First, Count;
    int Pending;
    bool Writing, Written;
  };

  // Under the lock.
  size_t Unfinished() const {
    size_t n = 0;
    for (const TAdding& a : FQueue) n += a.Written ? 0 : 1;
    return n;
  }

  void WriteRecords(std::vector<TColumnBatch>& ABatch, int32_t AFirst, int32_t ACount, bool AAdded) {
    for (TColumnBatch& c : ABatch) c.Gather();
    std::lock_guard<std::mutex> r(FRecords);
    WriteBatchRecords(FHolder, FColumnOfSlot, ABatch, AFirst, ACount, AAdded);
  }

  // Whether a lane may take its next batch now: one is handed over, no
  // worker is on the lane, and, for a split field, no other lane sorts
  // the batch's rows by shard. Under the lock.
  bool LaneReady(size_t ALane, int64_t AHanded) const {
    if (FBusy[ALane] || FNextOfLane[ALane] >= AHanded) return false;
    const size_t field = FLanes[ALane].Field;
    return FShardsOf[field] == 1 ||
           (*FQueue[static_cast<size_t>(FNextOfLane[ALane] - FFirstInQueue)].Batch)[field].Sharding() !=
               TColumnBatch::TSharding::Sorting;
  }

  // A lane with a batch to add and no worker on it, the one furthest
  // behind (so the oldest batch is done first); -1 for none. Under the lock.
  int NextLane() const {
    const int64_t handed = FFirstInQueue + static_cast<int64_t>(FQueue.size());
    int best = -1;
    for (size_t j = 0; j < FLanes.size(); ++j)
      if (LaneReady(j, handed) && (best < 0 || FNextOfLane[j] < FNextOfLane[static_cast<size_t>(best)]))
        best = static_cast<int>(j);
    return best;
  }

  // The oldest batch whose records are not written, when its fields are
  // all added and no worker writes records; nil otherwise. Records are
  // written one batch at a time, in order, so the batches go back in the
  // order they come in. Under the lock.
  TAdding* NextWrite() {
    for (TAdding& a : FQueue)
      if (!a.Written) return a.Pending == 0 && !a.Writing ? &a : nullptr;
    return nullptr;
  }

  // The records whose pages to take in next, from the oldest batch not
  // written on (those behind it are in), a step at a time and not further
  // than kPopulateAhead past the records handed over; false for none.
  // Under the lock.
  bool NextPopulate(int32_t& AFrom, int32_t& ATo) const {
    if (FPopulating || FPopulated >= FPopulateEnd) return false;
    AFrom = std::max(FPopulated, FQueue.empty() ? FHandedEnd : FQueue.front().First);
    const int64_t most = std::min<int64_t>(FPopulateEnd, int64_t{FHandedEnd} + FPopulateAhead);
    ATo = static_cast<int32_t>(std::min<int64_t>(most, int64_t{AFrom} + FPopulateStep));
    return AFrom < ATo;
  }

  // Takes in the pages of records AFrom up to ATo. Under the lock, left
  // meanwhile; one worker at a time.
  void Populate(std::unique_lock<std::mutex>& ALock, int32_t AFrom, int32_t ATo) {
    FPopulating = true;
    FPopulated = ATo;
    WakeAnother(0);
    ALock.unlock();
    const bool done = FHolder->PopulateRecords(AFrom, ATo);
    ALock.lock();
    FPopulating = false;
    if (!done) FPopulateEnd = 0;
    FPopulateIdle.notify_all();
  }

  // No more pages taken in; waits for those being taken in.
  void StopPopulating() {
    std::unique_lock<std::mutex> l(FWorkers.Lock);
    FPopulateEnd = 0;
    FPopulateIdle.wait(l, [&] { return !FPopulating; });
  }

  // Adds a lane's values of its next batch. Under the lock, left while
  // the values are added.
  void AddLane(std::unique_lock<std::mutex>& ALock, size_t ALane) {
    const TLane lane = FLanes[ALane];
    TAdding& adding = FQueue[static_cast<size_t>(FNextOfLane[ALane] - FFirstInQueue)];
    TColumnBatch& column = (*adding.Batch)[lane.Field];
    const int shards = FShardsOf[lane.Field];
    // The first of a split field's lanes to take the batch sorts its rows
    // by shard; the others wait for that (NextLane passes them over).
    const bool sort = shards > 1 && column.Sharding() == TColumnBatch::TSharding::None;
    if (sort) column.SetSharding(TColumnBatch::TSharding::Sorting);
    FBusy[ALane] = 1;
    WakeAnother(0);
    ALock.unlock();
    std::exception_ptr error;
    int split = 0;
    try {
      if (shards > 1) {
        if (sort) Sort(column, lane.Field, shards);
        AddColumnShard(FLoads[lane.Field], column, lane.Shard);
      } else {
        AddColumn(FLoads[lane.Field], column);
        split = SplitNow(lane.Field, column.Count());
      }
    } catch (...) {
      error = std::current_exception();
    }
    ALock.lock();
    FBusy[ALane] = 0;
    ++FNextOfLane[ALane];
    if (error && !FError) FError = error;
    --adding.Pending;
    if (split > 1) AddLanes(lane.Field, split, FNextOfLane[ALane]);
    // The field's next batch, or the records, may have waited for this
    // worker, which takes one task itself.
    WakeAnother(1);
  }

  // Sorts a split field's rows of a batch by shard; the field's other
  // lanes may take the batch then. Left on failure as Sorting: the load
  // takes no more tasks once one failed.
  void Sort(TColumnBatch& AColumn, size_t AField, int AShards) {
    AColumn.SortByShard(FLoads[AField].UV, AShards);
    std::lock_guard<std::mutex> l(FWorkers.Lock);
    AColumn.SetSharding(TColumnBatch::TSharding::Sorted);
    WakeAnother(0);
  }

  // After a field's batch was added whole: the shards to split its values
  // into from the next batch on, once it has added enough rows to tell
  // whether most of its values are new (0: not now). On the worker adding
  // the field, the only one that touches its dictionary then.
  int SplitNow(size_t AField, int32_t ARows) {
    int64_t& seen = FSplitWatch[AField];
    if (seen < 0) return 0;
    seen += ARows;
    if (seen < kSplitAfterRows) return 0;
    TpvxBaseUniqueValues* uv = FLoads[AField].UV;
    const bool many = static_cast<int64_t>(uv->Count()) * 2 >= seen;
    seen = -1;
    if (!many) return 0;
    const int shards = std::min(FWorkerCount, TpvxUVHash::kMaxKeyShards);
    uv->SplitLoading(shards);
    return shards;
  }

  // The lanes of a field split into AShards from batch AFrom on (its first
  // lane takes shard 0): the batches handed over from there wait for them
  // too. Under the lock.
  void AddLanes(size_t AField, int AShards, int64_t AFrom) {
    FShardsOf[AField] = AShards;
    for (int s = 1; s < AShards; ++s) {
      FLanes.push_back({AField, s});
      FNextOfLane.push_back(AFrom);
      FBusy.push_back(0);
    }
    for (size_t k = static_cast<size_t>(std::max<int64_t>(AFrom - FFirstInQueue, 0)); k < FQueue.size(); ++k)
      FQueue[k].Pending += AShards - 1;
  }

  // Writes a batch's records; the batches whose records are in go back,
  // in order. Under the lock, left while the records are written.
  void Write(std::unique_lock<std::mutex>& ALock, TAdding& AAdding) {
    AAdding.Writing = true;
    WakeAnother(0);
    ALock.unlock();
    WriteRecords(*AAdding.Batch, AAdding.First, AAdding.Count, true);
    ALock.lock();
    AAdding.Written = true;
    std::vector<std::vector<TColumnBatch>*> done;
    while (!FQueue.empty() && FQueue.front().Written) {
      done.push_back(FQueue.front().Batch);
      FQueue.pop_front();
      ++FFirstInQueue;
    }
    if (FOnAdded && !done.empty()) {
      ALock.unlock();
      for (std::vector<TColumnBatch>* b : done) FOnAdded(b);
      ALock.lock();
    }
  }

  // Takes the tasks in turn: a field's next batch, the one furthest behind
  // first, or else the records of a batch whose fields are all added (the
  // worker that adds a batch's last field goes on with the fields, which
  // hold up the later batches), or else the pages of records to come.
  void Work() {
    std::unique_lock<std::mutex> l(FWorkers.Lock);
    for (;;) {
      int field = -1;
      TAdding* write = nullptr;
      int32_t from = 0, to = 0;
      const auto ready = [&] {
        return FWorkers.Stopping() ||
               (!FError && ((field = NextLane()) >= 0 || (write = NextWrite()) != nullptr || NextPopulate(from, to)));
      };
      if (!ready()) {
        ++FIdle;
        FWorkers.Wake.wait(l, ready);
        --FIdle;
      }
      if (FWorkers.Stopping()) return;
      ++FWorking;
      if (field >= 0)
        AddLane(l, static_cast<size_t>(field));
      else if (write)
        Write(l, *write);
      else
        Populate(l, from, to);
      --FWorking;
      // The caller, when it waits for a batch to be in or for the failure.
      if (FCallerWaits && (FError || Unfinished() < FCallerWaits)) FWorkers.Done.notify_all();
    }
  }

  // One more worker while more than AKept tasks are left and workers are
  // idle; it wakes the next. Under the lock.
  void WakeAnother(int AKept) {
    if (FIdle == 0 || FError) return;
    const int64_t handed = FFirstInQueue + static_cast<int64_t>(FQueue.size());
    int tasks = 0;
    for (size_t j = 0; j < FLanes.size(); ++j) tasks += LaneReady(j, handed);
    tasks += NextWrite() != nullptr;
    int32_t from = 0, to = 0;
    tasks += NextPopulate(from, to);
    if (tasks > AKept) FWorkers.Wake.notify_one();
  }

  const std::vector<TpvxFieldLoad>& FLoads;
  TpvxSourceHolder* FHolder;
  std::function<void(std::vector<TColumnBatch>*)> FOnAdded;
  std::vector<TColumnBatch> FBatches[2];
  std::vector<int> FColumnOfSlot;  // per record slot the loaded field filling it, -1 for none
  int FFill = 0;
  // Guarded by FWorkers.Lock: the batches handed over and not all in yet
  // (the first of them the FFirstInQueue-th handed over), per field the
  // batch it adds next and whether a worker adds it, the workers adding,
  // the first failure.
  std::deque<TAdding> FQueue;
  int64_t FFirstInQueue = 0;
  std::vector<TLane> FLanes;
  std::vector<int64_t> FNextOfLane;
  std::vector<uint8_t> FBusy;
  std::vector<int> FShardsOf;  // per field its shards (1: not split)
  int FWorking = 0;
  int FWorkerCount;
  // Per field the rows added before it is split or not (-1 once decided,
  // or where it cannot be).
  std::vector<int64_t> FSplitWatch;
  int FIdle = 0;            // workers waiting for a field to add
  size_t FCallerWaits = 0;  // the caller waits for fewer batches than this being added
  std::exception_ptr FError;
  // The records handed over end at FHandedEnd; those whose pages are taken
  // in (or being taken in) end at FPopulated, those that may be at
  // FPopulateEnd (0: none); a step and the distance ahead in records;
  // whether a worker takes pages in, and FPopulateIdle once it is done.
  int32_t FHandedEnd = 0, FPopulated = 0, FPopulateEnd = 0;
  int32_t FPopulateStep = 1, FPopulateAhead = 1;
  bool FPopulating = false;
  std::condition_variable FPopulateIdle;
  // Adding records and writing them, one thread at a time: adding may
  // move the store.
  std::mutex FRecords;
  // Last: the workers stop before the batches they use go.
  TWorkerGroup FWorkers;
};

void LoadRowByRow(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                  TpvxCubeTimeStat* AStat, TpvxCubeTimeStat* AStart) {
  AStart->DBMoveTime = pvxLoadTicks();
  ADataSet->First();
  while (!ADataSet->Eof()) {
    AStat->DBMoveTime += pvxLoadTicks() - AStart->DBMoveTime;
    PpvxCUVArray rec = AHolder->AddRecord();
    const uint32_t t0 = pvxLoadTicks();
    for (const TpvxFieldLoad& l : ALoads) l.Loader->ReadValue();
    AStat->DBGetDataTime += pvxLoadTicks() - t0;
    for (const TpvxFieldLoad& l : ALoads) l.Loader->AddValue(rec[l.Slot], nullptr);
    AStart->DBMoveTime = pvxLoadTicks();
    ADataSet->Next();
  }
  AStat->DBMoveTime += pvxLoadTicks() - AStart->DBMoveTime;
}

// The reading of a load in batches on the calling thread, timed for the
// load's counters: all of it counts as moving from row to row but the
// taking of the rows' values. The whole is timed from start to end; one
// row in kTimedEvery has its taking timed, and the taking of all the rows
// is counted at the share those rows took (the clock read three times a
// row cost more than the counters are worth).
class TReadTimer {
public:
  TReadTimer(TpvxCubeTimeStat* AStat, TpvxCubeTimeStat* AStart)
      : FStat(AStat), FStart(AStart), FConverted(AStat->ConvertTime) {
    AStart->DBMoveTime = pvxLoadTicks();
  }
  TReadTimer(const TReadTimer&) = delete;
  TReadTimer& operator=(const TReadTimer&) = delete;
  // Counts the time since the start, whatever stopped the reading.
  ~TReadTimer() {
    const uint32_t whole = pvxLoadTicks() - FStart->DBMoveTime;
    // Conversions taken out of the taking (TakeValue) stay inside it.
    const uint32_t converted = FStat->ConvertTime - FConverted;
    const double share =
        FTimedRows > 0 ? static_cast<double>(FTimedNs) / 1e6 * (static_cast<double>(FRows) / FTimedRows) : 0;
    const uint32_t taking = std::max(converted, static_cast<uint32_t>(std::min(share, static_cast<double>(whole))));
    FStat->DBGetDataTime += taking;
    FStat->DBMoveTime += whole - std::min(taking, whole);
  }

  // Takes a row's values through ATake (the bytes they took), timed on
  // one row in kTimedEvery.
  template <class TTake>
  int64_t Take(TTake&& ATake) {
    if (FRows++ % kTimedEvery != 0) return ATake();
    const int64_t t0 = Now();
    const int64_t bytes = ATake();
    FTimedNs += Now() - t0;
    ++FTimedRows;
    return bytes;
  }

private:
  static constexpr int64_t kTimedEvery = 64;
  static int64_t Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  TpvxCubeTimeStat* FStat;
  TpvxCubeTimeStat* FStart;
  uint32_t FConverted;
  int64_t FRows = 0, FTimedRows = 0, FTimedNs = 0;
};

// Reads the dataset's rows from the current one into the empty ABatch
// until it is full or the rows end; the count read.
int32_t FillBatch(TpvxDataSet* ADataSet, std::vector<TColumnBatch>& ABatch, int32_t AMostRows, int64_t AMostBytes,
                  TReadTimer& ATimer) {
  int32_t rows = 0;
  int64_t bytes = 0;
  while (!BatchFull(rows, bytes, AMostRows, AMostBytes) && !ADataSet->Eof()) {
    bytes += ATimer.Take([&] {
      int64_t grown = 0;
      for (TColumnBatch& c : ABatch) grown += c.Take();
      return grown;
    });
    ++rows;
    ADataSet->Next();
  }
  PV_ASSERT(bytes == BatchBytes(ABatch));
  return rows;
}

void LoadInBatches(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                   const std::vector<TpvxDSDataLoader*>& ALoaders, int AWorkers, TpvxCubeTimeStat* AStat,
                   TpvxCubeTimeStat* AStart) {
  TBatchLoad load(ALoads, ALoaders, AHolder, AWorkers);
  TpvxLoadCounts counts;
  TScopeExit publish([&] { PublishLoadCounts(counts); });
  TReadTimer timer(AStat, AStart);
  ADataSet->First();
  for (;;) {
    std::vector<TColumnBatch>& batch = load.Filling();
    const int32_t rows = FillBatch(ADataSet, batch, kBatchRows, kBatchBytes, timer);
    load.Wait();
    if (rows == 0) break;
    load.HandOver(rows);
    ++counts.Batches;
  }
  counts.SplitFields = load.SplitFields();
}

// A load in batches on the calling thread alone: each batch's values are
// added field by field, so each dictionary's lookups run one after the
// other with their table slots fetched ahead (row by row, a row's few
// lookups in as many tables wait for memory one after the other).
void LoadInBatchesAlone(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                        const std::vector<TpvxDSDataLoader*>& ALoaders, TpvxCubeTimeStat* AStat,
                        TpvxCubeTimeStat* AStart) {
  std::vector<TColumnBatch> batch = TBatchLoad::MakeBatch(ALoads, ALoaders);
  const std::vector<int> columnOfSlot = ColumnsOfSlots(ALoads, AHolder);
  TpvxLoadCounts counts;
  TScopeExit publish([&] { PublishLoadCounts(counts); });
  TReadTimer timer(AStat, AStart);
  ADataSet->First();
  for (;;) {
    const int32_t rows = FillBatch(ADataSet, batch, kAloneBatchRows, kAloneBatchBytes, timer);
    if (rows == 0) break;
    for (TColumnBatch& c : batch) c.Seal();
    const int32_t first = AHolder->RecordsCount();
    // Empty records first: where adding fails, the records of the batch
    // hold no entry, as a record whose row failed row by row.
    AHolder->AddRecords(rows, true);
    for (size_t j = 0; j < ALoads.size(); ++j) AddColumn(ALoads[j], batch[j]);
    WriteBatchRecords(AHolder, columnOfSlot, batch, first, rows, true);
    for (TColumnBatch& c : batch) c.Clear();
    ++counts.Batches;
  }
}

// The most rows a load in parts makes room for before it reads them.
constexpr uint64_t kReservedRows = uint64_t(1) << 25;

// One rowid range of a load in parts: the batches its reader filled (the
// last one possibly short), in order, whether the reader is done, and what
// stopped the reading, if anything.
struct TPartChunk {
  std::deque<std::pair<std::vector<TColumnBatch>*, int32_t>> Filled;
  std::exception_ptr Error;
  bool Done = false;
  int64_t Last = 0;  // the range's last position
};

// A load whose rows are read in rowid ranges by part readers, each on a
// thread and a connection of its own, while the ranges' batches are added
// to the dictionaries in range order: the records and dictionaries come
// out as a load row by row makes them. A range is about one batch long:
// its span of rowids follows the bytes per rowid of the ranges read so
// far, so each reader has a range of its own to fill whatever the width
// of the rows (ranges of a fixed span held many batches of wide rows, and
// the readers of later ranges waited for them all). The readers stay a
// few ranges and a few batches ahead of the adding, so the memory held is
// bounded even where a range holds many batches.
class TPartLoad {
public:
  TPartLoad(TDataSet* AWhole, std::vector<std::unique_ptr<TDataSet>> AParts,
            std::vector<const TpvxReferenceDataField*> AFields, const std::vector<TpvxFieldLoad>& ALoads,
            const std::vector<TpvxDSDataLoader*>& ALoaders, int64_t AFirst, int64_t ALast)
      : FWhole(AWhole),
        FParts(std::move(AParts)),
        FFields(std::move(AFields)),
        FLoads(ALoads),
        FLoaders(ALoaders),
        FFirst(AFirst) {
    FSpan = static_cast<uint64_t>(ALast) - static_cast<uint64_t>(AFirst);
    FWindow = static_cast<int64_t>(FParts.size()) * 2;
    // A range mostly fills one batch: room for a batch per range of the
    // window, for those being added and for two on their way back.
    FMaxBatches = FWindow + static_cast<int64_t>(kBatchesAdding) + 2;
    FSlots.resize(static_cast<size_t>(FWindow));
    FCounts.Readers = static_cast<int>(FParts.size());
  }
  ~TPartLoad() {
    StopReaders();
    FCounts.Ranges = FNext;
    PublishLoadCounts(FCounts);
  }

  // APopulateEnd: the records the store was made large enough for (0 where
  // it grows as the rows come).
  void Run(TpvxSourceHolder* AHolder, int AWorkers, int32_t APopulateEnd) {
    TBatchLoad load(FLoads, FLoaders, AHolder, AWorkers, false, [this](std::vector<TColumnBatch>* B) { Release(B); });
    if (APopulateEnd > 0) load.PopulateUpTo(APopulateEnd);
    for (size_t r = 0; r < FParts.size(); ++r) FReaders.emplace_back([this, r] { Read(*FParts[r]); });
    for (int64_t c = 0;; ++c) {
      TPartChunk& chunk = FSlots[static_cast<size_t>(c % FWindow)];
      bool past = false;  // no range c: every range was added
      for (;;) {
        std::pair<std::vector<TColumnBatch>*, int32_t> next{nullptr, 0};
        {
          std::unique_lock<std::mutex> l(FLock);
          const auto ready = [&] { return !chunk.Filled.empty() || chunk.Done || c >= FRanges; };
          if (!ready()) {
            FAddingWaits = true;
            FFilled.wait(l, ready);
            FAddingWaits = false;
          }
          if (!chunk.Filled.empty()) {
            next = chunk.Filled.front();
            chunk.Filled.pop_front();
            // The reader of this range may take a batch past the bound now.
            if (FRoomWaiting > 0) FRoom.notify_all();
          } else {
            past = !chunk.Done;
          }
        }
        if (!next.first) break;
        load.WaitBelow(kBatchesAdding);
        load.HandOver(*next.first, next.second);
        ++FCounts.Batches;
      }
      if (past) break;
      if (chunk.Error) {
        // The rows before the failing one are added, as row by row.
        load.Wait();
        std::rethrow_exception(chunk.Error);
      }
      // The rows of the positions up to the range's end are in. A stop
      // asked for there ends the load as a failing row does, once the
      // batches handed over are in.
      try {
        FWhole->PartsProgress(chunk.Last + 1);
      } catch (...) {
        load.Wait();
        throw;
      }
      {
        std::lock_guard<std::mutex> l(FLock);
        chunk = TPartChunk();
        FConsuming = c + 1;
        // A range more may be read; the reader of the next range may take
        // a batch past the bound.
        if (FRangeWaiting > 0) FRangeFree.notify_one();
        if (FRoomWaiting > 0) FRoom.notify_all();
      }
    }
    load.Wait();
    FCounts.SplitFields = load.SplitFields();
  }

private:
  // A range: its place in the order and its first and last rowid.
  struct TRange {
    int64_t Index = 0;
    int64_t First = 0, Last = 0;
  };

  void Read(TDataSet& APart) {
    std::vector<TpvxValueScratch> scratch(FFields.size());
    for (;;) {
      TRange range;
      {
        std::unique_lock<std::mutex> l(FLock);
        const auto ready = [&] { return FStop || FNext >= FRanges || FNext < FConsuming + FWindow; };
        if (!ready()) {
          ++FCounts.RangeWaits;
          ++FRangeWaiting;
          FRangeFree.wait(l, ready);
          --FRangeWaiting;
        }
        if (FStop || FNext >= FRanges) return;
        range = Claim();
        // The last range: the readers waiting for one are done.
        if (FNext >= FRanges) {
          FRangeFree.notify_all();
          if (FAddingWaits) FFilled.notify_one();
        }
      }
      TPartChunk& chunk = FSlots[static_cast<size_t>(range.Index % FWindow)];
      {
        std::lock_guard<std::mutex> l(FLock);
        chunk.Last = range.Last;
      }
      int64_t rows = 0, bytes = 0;
      ReadChunk(APart, range, chunk, scratch, rows, bytes);
      {
        std::lock_guard<std::mutex> l(FLock);
        chunk.Done = true;
        Learn(static_cast<uint64_t>(range.Last) - static_cast<uint64_t>(range.First) + 1, rows, bytes);
        if (FAddingWaits && range.Index == FConsuming) FFilled.notify_one();
      }
    }
  }

  // The next range, FRangeSpan rowids long at most (under FLock); the last
  // one fixes the count of ranges.
  TRange Claim() {
    TRange r;
    r.Index = FNext++;
    const uint64_t from = FNextOffset;
    const uint64_t rest = FSpan - from;
    const uint64_t length = std::min(rest, FRangeSpan - 1);  // less one
    r.First = static_cast<int64_t>(static_cast<uint64_t>(FFirst) + from);
    r.Last = static_cast<int64_t>(static_cast<uint64_t>(r.First) + length);
    if (length == rest)
      FRanges = FNext;
    else
      FNextOffset = from + length + 1;
    return r;
  }

  // The span of the next ranges from a range read (under FLock): the
  // rowids that hold a little less than a batch at the range's bytes per
  // rowid, growing at most four times at once (a range of few or no rows,
  // a run of gaps, says little of the rows after it).
  void Learn(uint64_t ARowids, int64_t ARows, int64_t ABytes) {
    const uint64_t most = FRangeSpan > UINT64_MAX / 4 ? UINT64_MAX : FRangeSpan * 4;
    uint64_t want = most;
    if (ARows > 0) {
      const int64_t perRow = std::max<int64_t>(ABytes / ARows, 1);
      const int64_t rows = std::clamp<int64_t>(kBatchBytes * 7 / 8 / perRow, 1, kBatchRows);
      const long double span = static_cast<long double>(rows) * static_cast<long double>(ARowids) / ARows;
      want = span >= static_cast<long double>(most) ? most : std::max<uint64_t>(static_cast<uint64_t>(span), 1);
    }
    FRangeSpan = std::min(want, most);
  }

  void ReadChunk(TDataSet& APart, const TRange& ARange, TPartChunk& AOut, std::vector<TpvxValueScratch>& AScratch,
                 int64_t& ARows, int64_t& ABytes) {
    std::vector<TColumnBatch>* batch = nullptr;
    int32_t rows = 0;
    int64_t bytes = 0;
    auto hand = [&] {
      PV_ASSERT(bytes == BatchBytes(*batch));
      ARows += rows;
      ABytes += bytes;
      {
        std::lock_guard<std::mutex> l(FLock);
        AOut.Filled.emplace_back(batch, rows);
        if (FAddingWaits && ARange.Index == FConsuming) FFilled.notify_one();
      }
      batch = nullptr;
    };
    try {
      APart.FirstInRange(ARange.First, ARange.Last);
      while (!APart.Eof()) {
        if (!batch) {
          if (!(batch = Take(ARange.Index))) return;
          rows = 0;
          bytes = 0;
        }
        for (size_t j = 0; j < FFields.size(); ++j) {
          const void* v = nullptr;
          if (!FFields[j]->GetDataRefFrom(&APart, AScratch[j], v)) v = nullptr;
          bytes += (*batch)[j].Put(v, false);
        }
        if (BatchFull(++rows, bytes)) hand();
        APart.Next();
      }
    } catch (...) {
      std::lock_guard<std::mutex> l(FLock);
      AOut.Error = std::current_exception();
      if (batch) {
        for (TColumnBatch& col : *batch) col.Truncate(rows);
        bytes = BatchBytes(*batch);
      }
    }
    if (batch && rows > 0)
      hand();
    else
      Release(batch);
  }

  // A free batch, or a new one; waits while the batches ahead of the
  // adding are many, unless its range is the one being added and the
  // adding has caught up with it (then the batches of later ranges cannot
  // hold it up, and a fast reader of that range does not run ahead). Nil
  // when the load stops.
  std::vector<TColumnBatch>* Take(int64_t AChunk) {
    {
      std::unique_lock<std::mutex> l(FLock);
      const auto room = [&] {
        return FStop || FInFlight < FMaxBatches ||
               (AChunk == FConsuming && FSlots[static_cast<size_t>(AChunk % FWindow)].Filled.size() < 2);
      };
      if (!room()) {
        ++FCounts.RoomWaits;
        ++FRoomWaiting;
        FRoom.wait(l, room);
        --FRoomWaiting;
      }
      if (FStop) return nullptr;
      ++FInFlight;
      if (!FFree.empty()) {
        std::vector<TColumnBatch>* b = FFree.back();
        FFree.pop_back();
        return b;
      }
    }
    auto made = std::make_unique<std::vector<TColumnBatch>>(TBatchLoad::MakeBatch(FLoads, FLoaders));
    std::lock_guard<std::mutex> l(FLock);
    FAll.push_back(std::move(made));
    return FAll.back().get();
  }

  void Release(std::vector<TColumnBatch>* ABatch) {
    if (!ABatch) return;
    for (TColumnBatch& c : *ABatch) c.Clear();
    {
      std::lock_guard<std::mutex> l(FLock);
      FFree.push_back(ABatch);
      --FInFlight;
      if (FRoomWaiting > 0) FRoom.notify_one();
    }
  }

  void StopReaders() {
    {
      std::lock_guard<std::mutex> l(FLock);
      FStop = true;
    }
    FRoom.notify_all();
    FRangeFree.notify_all();
    for (std::thread& t : FReaders) t.join();
    FReaders.clear();
  }

  TDataSet* FWhole;
  std::vector<std::unique_ptr<TDataSet>> FParts;
  std::vector<const TpvxReferenceDataField*> FFields;
  const std::vector<TpvxFieldLoad>& FLoads;
  const std::vector<TpvxDSDataLoader*>& FLoaders;
  int64_t FFirst;
  uint64_t FSpan = 0;
  int64_t FWindow = 0, FMaxBatches = 0;
  // Guarded by FLock: the next range and where it starts, the span of the
  // ranges now, the count of ranges once the last is taken, the range
  // being added (the adding waits for no other), the batches out of the
  // pool, the free ones and every one made; the slots' contents; the
  // waits counted, and who waits now.
  // FFilled wakes the adding, FRoom the readers waiting for a batch,
  // FRangeFree those waiting for a range.
  std::mutex FLock;
  std::condition_variable FFilled, FRoom, FRangeFree;
  int FRoomWaiting = 0, FRangeWaiting = 0;
  bool FAddingWaits = false;
  int64_t FNext = 0, FConsuming = 0, FInFlight = 0;
  int64_t FRanges = INT64_MAX;
  uint64_t FNextOffset = 0;
  uint64_t FRangeSpan = kFirstRangeSpan;
  bool FStop = false;
  TpvxLoadCounts FCounts;
  std::vector<TPartChunk> FSlots;  // range c in slot c % FWindow
  std::vector<std::vector<TColumnBatch>*> FFree;
  std::vector<std::unique_ptr<std::vector<TColumnBatch>>> FAll;
  // Last: the readers end before what they use goes.
  std::vector<std::thread> FReaders;
};

// The load in parts, where the dataset can be read so (an SQLite query of
// a plain scan, a CSV file of one row a line) and every field reads
// straight from it; false (nothing read) where it cannot.
bool LoadInParts(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                 const std::vector<TpvxDSDataLoader*>& ALoaders, int AThreads, TpvxCubeTimeStat* AStat) {
  auto* db = dynamic_cast<TpvxDBDataSet*>(ADataSet);
  TDataSet* query = db && !db->UseMultiLoad() ? db->DataSet() : nullptr;
  if (!query || !query->Active()) return false;
  const TPartThreads threads = PartThreadsFor(AThreads, ALoads.size(), query->PartRowsCheap());
  if (threads.Readers < 2) return false;
  std::vector<const TpvxReferenceDataField*> fields;
  for (TpvxDSDataLoader* l : ALoaders) {
    auto* f = dynamic_cast<const TpvxReferenceDataField*>(l->BorrowedFrom());
    if (!f || !f->ReadsInParts(query)) return false;
    fields.push_back(f);
  }
  int64_t first = 0, last = 0;
  if (!query->BeginParts(first, last)) return false;
  std::vector<std::unique_ptr<TDataSet>> parts;
  try {
    for (int r = threads.Readers; r > 0; --r) parts.push_back(query->OpenPart());
  } catch (const EDatabaseError&) {
    // Not read in parts after all: the query reads the rows itself.
    query->EndParts();
    return false;
  }
  query->EndParts();
  // Dense rowids give the row count: the store is made that large at once.
  // Sparse ones may span far more rows than there are, so a wide span
  // leaves the store to grow as the rows come.
  const uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
  int32_t reserved = 0;
  if (span < kReservedRows && int64_t{AHolder->RecordsCount()} + static_cast<int64_t>(span) + 1 <= INT32_MAX) {
    AHolder->Reserve(static_cast<int32_t>(span + 1));
    reserved = AHolder->RecordsCount() + static_cast<int32_t>(span + 1);
  }
  const uint32_t t0 = pvxLoadTicks();
  TPartLoad(query, std::move(parts), std::move(fields), ALoads, ALoaders, first, last)
      .Run(AHolder, threads.Adders, reserved);
  AStat->DBGetDataTime += pvxLoadTicks() - t0;
  return true;
}

}  // namespace

TpvxLoadCounts pvxLastLoadCounts() {
  std::lock_guard<std::mutex> l(gCountsLock);
  return gCounts;
}

void pvxSetLoadWorkers(int ACount) { gLoadWorkers.store(ACount, std::memory_order_relaxed); }
int pvxLoadWorkers() { return gLoadWorkers.load(std::memory_order_relaxed); }

void pvxLoadRows(TpvxDataSet* ADataSet, TpvxSourceHolder* AHolder, const std::vector<TpvxFieldLoad>& ALoads,
                 TpvxCubeTimeStat* AStat, TpvxCubeTimeStat* AStart) {
  std::vector<TpvxDSDataLoader*> loaders;
  PublishLoadCounts({});
  // One field gains nothing from a thread beside the reading one.
  const int threads = ALoads.size() < 2 ? 0 : ThreadsBeside();
  if (threads > 0 && CanLoadInBatches(ALoads, loaders)) {
    // In parts: the readers and the adders share the threads. In batches:
    // the calling thread reads, the threads add, one per field at most.
    if (!LoadInParts(ADataSet, AHolder, ALoads, loaders, threads, AStat))
      LoadInBatches(ADataSet, AHolder, ALoads, loaders, std::min<int>(threads, static_cast<int>(ALoads.size())), AStat,
                    AStart);
  } else if (ALoads.size() >= 2 && CanLoadInBatches(ALoads, loaders)) {
    LoadInBatchesAlone(ADataSet, AHolder, ALoads, loaders, AStat, AStart);
  } else {
    LoadRowByRow(ADataSet, AHolder, ALoads, AStat, AStart);
  }
  // The entries of dictionaries added in shards join their lists.
  for (const TpvxFieldLoad& l : ALoads) l.UV->JoinLoadShards();
  // The slots were written behind the records' adding.
  AHolder->SlotsChanged();
}

namespace {

// Below this many entries in the second largest dictionary, finishing the
// dictionaries side by side saves less than starting the threads costs.
constexpr int32_t kFinishApart = 10000;

}  // namespace

void pvxFinishLoads(const std::vector<TpvxFieldLoad>& ALoads,
                    const std::function<void(TpvxBaseUniqueValues*)>& AFinish) {
  // The shards of dictionaries added in shards are sorted side by side
  // first; each dictionary's sort then merges them.
  std::vector<std::pair<TpvxBaseUniqueValues*, int>> runs;
  for (const TpvxFieldLoad& l : ALoads)
    for (int r = 0; r < l.UV->LoadRuns(); ++r) runs.emplace_back(l.UV, r);
  pvxRunTasks(static_cast<int32_t>(runs.size()), std::max(ThreadsBeside(), 0) + 1, [&](int32_t ATask, int) {
    runs[static_cast<size_t>(ATask)].first->SortLoadRun(runs[static_cast<size_t>(ATask)].second);
  });
  std::vector<TpvxBaseUniqueValues*> own;
  for (const TpvxFieldLoad& l : ALoads) {
    const TpvxSplitManager* sm = l.UV->SplitManager();
    if (sm && (sm->UseDateSplit() || sm->UseTimeSplit() || sm->GetAttributesCount() > 0))
      AFinish(l.UV);
    else
      own.push_back(l.UV);
  }
  std::stable_sort(own.begin(), own.end(), [](const TpvxBaseUniqueValues* A, const TpvxBaseUniqueValues* B) {
    return A->Count() > B->Count();
  });
  const size_t apart = own.size() >= 2 && own[1]->Count() >= kFinishApart
                           ? std::min<size_t>(static_cast<size_t>(std::max(ThreadsBeside(), 0)), own.size() - 1)
                           : 0;
  // Each dictionary is finished whatever happens to the others; the first
  // failure (in the order above) is raised once all are done.
  std::vector<std::exception_ptr> failed(own.size());
  pvxRunTasks(static_cast<int32_t>(own.size()), static_cast<int>(apart) + 1, [&](int32_t ATask, int) {
    try {
      AFinish(own[static_cast<size_t>(ATask)]);
    } catch (...) {
      failed[static_cast<size_t>(ATask)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// --------------------------------------------------------------- loaders

void TpvxDataLoader::CreateUVs() {
  TpvxCommonUVField* f = UVField();
  f->CreateUVs();
  if (TpvxBaseUniqueValues* uv = f->UniqueValues()) {
    uv->SetWithGroup(false);
    uv->SetCaptionSourceAttribute("");
    uv->SetOrderSourceAttribute("");
  }
}

void TpvxDSDataLoader::CreateUVs() {
  TpvxDataLoader::CreateUVs();
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  if (!uv || !FSourceField) return;
  if (FSourceField->GetWithCustomCaption()) uv->SetWithCustomCaption(true);
  TpvxSplitProperty* sp = FSourceField->GetSplitProperty();
  TpvxSplitManager* sm = uv->SplitManager();
  if (sm) {
    // A type that cannot be split keeps its split switched off.
    try {
      sm->SetUseDateSplit(!sp->DateSplitPaths().Empty());
    } catch (const Exception&) {
    }
    try {
      sm->SetUseTimeSplit(!sp->TimeSplitPaths().Empty());
    } catch (const Exception&) {
    }
    if (sm->UseDateSplit()) sm->GetDatePathsManager()->SetDatePaths(sp->DateSplitPaths());
    if (sm->UseTimeSplit()) sm->GetTimePathsManager()->SetTimePaths(sp->TimeSplitPaths());
    if (TpvxSourceFields* attrs = sp->Attributes())
      for (int32_t i = 0; i < attrs->Count(); ++i)
        sm->AttributesManager()->AddAttribute(attrs->GetField(i), FSourceField);
  }
  uv->SetCaptionSourceAttribute(FSourceField->GetCaptionSourceAttribute());
  uv->SetOrderSourceAttribute(FSourceField->GetOrderSourceAttribute());
}

void TpvxDSDataLoader::DropStaged() {
  if (FStaged == TStaged::Owned) pvxFreeValue(const_cast<void*>(FValue));
  FStaged = TStaged::None;
  FValue = nullptr;
}

TpvxDataField* TpvxDSDataLoader::BorrowedFrom() const {
  TpvxDataField* df = FSourceField->GetDataField();
  if (FSourceField->SourceFieldType() == pvxsft_Reference) {
    auto* rf = static_cast<TpvxReferenceDataField*>(df);
    if (rf->Convert() && rf->DataFieldType() != rf->CubeFieldType()) return nullptr;
  }
  return df->HasGetDataRef() ? df : nullptr;
}

const void* TpvxDSDataLoader::TakeValue(bool& AOwned) {
  if (TpvxDataField* from = BorrowedFrom()) {
    // The value is borrowed from the data field's buffer: the dictionary
    // copies it only when it is new.
    const void* value = nullptr;
    if (!from->GetDataRef(value)) value = nullptr;
    AOwned = false;
    return value;
  }
  TpvxCommonUVField* f = UVField();
  TpvxDataField* df = FSourceField->GetDataField();
  const bool convert = FSourceField->SourceFieldType() == pvxsft_Reference &&
                       static_cast<TpvxReferenceDataField*>(df)->Convert() &&
                       static_cast<TpvxReferenceDataField*>(df)->DataFieldType() !=
                           static_cast<TpvxReferenceDataField*>(df)->CubeFieldType();
  void* buffer = nullptr;
  bool got = df->GetData(buffer);
  if (!got || !buffer) {
    pvxFreeValue(buffer);
    buffer = nullptr;
  } else if (convert) {
    auto* rf = static_cast<TpvxReferenceDataField*>(df);
    IpvxCube* cube = f->Cube();
    TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
    const uint32_t t1 = pvxLoadTicks();
    void* converted;
    {
      TScopeExit release([&] { pvxFreeValue(buffer); });
      Variant v = cpvProcessorMap(rf->DataFieldType())->Prototype()->PointerAsVariant(buffer);
      converted = cpvProcessorMap(rf->CubeFieldType())->Prototype()->ToPointer(v);
    }
    buffer = converted;
    if (stat) {
      // The caller times the whole read as getting data; the conversion
      // counts as converting only (the counters wrap like the clock).
      const uint32_t spent = pvxLoadTicks() - t1;
      stat->ConvertTime += spent;
      stat->DBGetDataTime -= spent;
    }
  }
  AOwned = true;
  return buffer;
}

void TpvxDSDataLoader::ReadValue() {
  DropStaged();
  bool owned = false;
  FValue = TakeValue(owned);
  FStaged = owned ? TStaged::Owned : TStaged::Borrowed;
  UVField()->UniqueValues()->ProbeLoading(FValue, FProbe);
}

void TpvxDSDataLoader::AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord*) {
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  if (FStaged == TStaged::None) {
    // Called on its own (appending, attributes): read the value now.
    IpvxCube* cube = UVField()->Cube();
    TpvxCubeTimeStat* stat = cube ? cube->GetTimeStat() : nullptr;
    const uint32_t t0 = pvxLoadTicks();
    ReadValue();
    if (stat) stat->DBGetDataTime += pvxLoadTicks() - t0;
  }
  // An owned value passes to the dictionary, a borrowed one is copied.
  const bool owned = FStaged == TStaged::Owned;
  const void* value = FValue;
  FStaged = TStaged::None;
  FValue = nullptr;
  uv->AddProbedValue(value, owned, FProbe, AUValue);
}

void TpvxCalcDataLoader::AddValue(PpvxCommonUV& AUValue, TpvxSourceRecord* ASourceRecord) {
  auto* f = dynamic_cast<TpvxCalcField*>(UVField());
  void* buffer = nullptr;
  if (!f || !f->GetData(buffer, ASourceRecord)) {
    pvxFreeValue(buffer);
    buffer = nullptr;
  }
  UVField()->UniqueValues()->AddNewValue(buffer, AUValue);
}

namespace {
TpvxCommonDataLoader* MakeLoader(TpvxCommonUVField* AField, TpvxDataLoaderType AType) {
  switch (AType) {
    case dlt_DataSource: return new TpvxDSDataLoader(AField);
    case dlt_Stream: return new TpvxStreamDataLoader(AField);
    case dlt_Calculation: return new TpvxCalcDataLoader(AField);
    default: return nullptr;
  }
}
}  // namespace

void pvxRegisterDataLoaders() {
  static const bool once = (pvxSetDataLoaderFactory(&MakeLoader), true);
  (void)once;
}

TpvxDataLoader* pvxDataLoaderOf(TpvxCommonField* AField) { return dynamic_cast<TpvxDataLoader*>(AField->DataLoader()); }

TpvxDSDataLoader* pvxLinkSourceField(TpvxCommonUVField* AField, TpvxSourceField* ASourceField) {
  AField->SetDataLoaderType(dlt_DataSource);
  auto* l = dynamic_cast<TpvxDSDataLoader*>(AField->DataLoader());
  if (l) l->SetSourceField(ASourceField);
  return l;
}

void TpvxDSDataLoader::LinkAttributes() {
  TpvxBaseUniqueValues* uv = UVField()->UniqueValues();
  TpvxSplitProperty* split = FSourceField ? FSourceField->GetSplitProperty() : nullptr;
  TpvxSourceFields* attrs = split ? split->Attributes() : nullptr;
  if (!uv || !uv->SplitManager() || !attrs) return;
  TpvxAttributesManager* am = uv->SplitManager()->AttributesManager();
  for (int32_t i = 0; i < attrs->Count(); ++i) {
    TpvxSourceField* a = attrs->GetField(i);
    TpvxDataField* df = a ? a->GetDataField() : nullptr;
    if (!df) continue;
    const int32_t k = am->FindAttribute(df->CubeFieldName());
    if (k < 0) continue;
    TpvxBaseUniqueValues* ad = am->GetAttribute(k);
    TpvxCommonUVField* af = am->GetAttributeField(k);
    if (!ad || !af || af->DataType() != df->CubeFieldType()) continue;
    TpvxDSDataLoader* l = pvxLinkSourceField(af, a);
    auto* rp = dynamic_cast<TpvxReferenceAttributeSFProperties*>(a->SourceFieldProperties());
    am->SetDataFields(k, dynamic_cast<TpvxReferenceDataField*>(df), rp ? rp->IdField() : nullptr);
    // Values added to a dictionary ordered by an attribute are searched
    // through the index list.
    if (!ad->OrderSourceAttribute().empty()) ad->SortIndexList();
    if (l) l->LinkAttributes();
  }
}

// ------------------------------------------------------------ DS field

TpvxDSUVField::TpvxDSUVField(IpvxCube* ACube, TpvxSourceField* ASourceField) : TpvxUVField(ACube) {
  pvxRegisterDataLoaders();
  FSaved = true;
  SetSourceField(ASourceField);
  if (TpvxDataLoader* l = pvxDataLoaderOf(this)) l->CreateUVs();
}

void TpvxDSUVField::SetSourceField(TpvxSourceField* Value) {
  if (!Value) return;
  SetDataLoaderType(dlt_DataSource);
  if (auto* l = dynamic_cast<TpvxDSDataLoader*>(DataLoader())) l->SetSourceField(Value);
  TpvxDataField* df = Value->GetDataField();
  FDataType = df->CubeFieldType();
  FCubeFieldName = df->CubeFieldName();
  FCubeFieldDisplayLabel = df->GetCubeFieldDisplayLabel();
  auto* custom = dynamic_cast<TpvxCustomSourceFieldProperties*>(Value->SourceFieldProperties());
  FCalculateAfterAll = custom ? custom->CalculateAfterAll() : false;
  FCaseSensitive = df->CaseSensitive() == cs_Default || df->CaseSensitive() == cs_Sensitive;
  FNullStr = df->NullStr().empty() ? pvxResources()->Get("sNull") : df->NullStr();
}

// ---------------------------------------------------------- source record

int32_t TpvxSourceRecord::GetIndexOf(const std::string& AFieldName) const {
  TpvxMasterFields* fields = Cube ? Cube->GetCubeFields() : nullptr;
  return fields ? fields->FieldIndex(AFieldName) : -1;
}

Variant TpvxSourceRecord::GetValueAt(int32_t AFieldIndex) const {
  if (AFieldIndex < 0 || AFieldIndex >= FieldCount || !Holder || RecNo < 0 || RecNo >= Holder->RecordsCount() ||
      AFieldIndex >= Holder->BaseFieldsCount())
    return Variant::MakeNull();
  PpvxCommonUV uv = Holder->GetSourceRec(RecNo)[AFieldIndex];
  if (!uv) return Variant::MakeNull();
  auto* f = dynamic_cast<TpvxCommonUVField*>(Cube->GetCubeFields()->GetItem(AFieldIndex));
  if (!f || !f->UniqueValues()) return Variant::MakeNull();
  return f->UniqueValues()->GetValueAsVariant(uv);
}

// ------------------------------------------------------------ calc field

TpvxCalcField::TpvxCalcField(IpvxCube* ACube, const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent)
    : TpvxCommonUVField(ACube), FCFieldType(ACFieldProperties.CFieldType), FEvent(std::move(AEvent)) {
  pvxRegisterDataLoaders();
  SetDataLoaderType(dlt_Calculation);
  ApplyProperties(ACFieldProperties.FieldProperties);
  FSystemText = ACFieldProperties.CalcString;
  FCalculateAfterAll = false;
}

bool TpvxCalcField::CheckField(const TpvxCFieldProperties& ACFieldProperties) {
  if (FCubeFieldName != ACFieldProperties.FieldProperties.CubeFieldName ||
      FDataType != ACFieldProperties.FieldProperties.DataType || FCFieldType != ACFieldProperties.CFieldType)
    return false;
  SetDataLoaderType(dlt_Calculation);
  return true;
}

bool TpvxCalcField::GetData(void*& Buffer, TpvxSourceRecord* ASourceRecord) {
  Buffer = nullptr;
  if (FCFieldType != pvft_Event || !FEvent) return false;
  Variant v;
  if (!FEvent(this, ASourceRecord, v)) return false;
  Buffer = cpvProcessorMap(FDataType)->Prototype()->ToPointer(v);
  return true;
}

// ----------------------------------------------------------- field list

int32_t TpvxCubeMasterFields::AddDataSourceField(TpvxSourceField* ASourceField) {
  int32_t i = AddField(new TpvxDSUVField(FCube, ASourceField));
  Renum();
  return i;
}

int32_t TpvxCubeMasterFields::LinkDataSourceField(TpvxSourceField* ASourceField) {
  TpvxDataField* df = ASourceField ? ASourceField->GetDataField() : nullptr;
  if (!df) return -1;
  const int32_t p = FieldIndex(df->CubeFieldName());
  if (p < 0) return -1;
  auto* f = dynamic_cast<TpvxCommonUVField*>(GetItem(p));
  if (!f || !f->UniqueValues() || dynamic_cast<TpvxCalcField*>(f)) return p;
  if (f->DataType() != df->CubeFieldType()) return -1;
  f->SetSaved(true);
  TpvxDSDataLoader* l = pvxLinkSourceField(f, ASourceField);
  if (!f->UniqueValues()->OrderSourceAttribute().empty()) f->UniqueValues()->SortIndexList();
  if (l) l->LinkAttributes();
  return p;
}

int32_t TpvxCubeMasterFields::AddCField(const TpvxCFieldProperties& ACFieldProperties, TpvxCalcValueFunc AEvent) {
  return AddField(new TpvxCalcField(FCube, ACFieldProperties, std::move(AEvent)));
}
