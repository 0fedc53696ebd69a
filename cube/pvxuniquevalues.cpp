/*
 * Keeps the distinct values of a cube field as a list of entries, together with what hangs on
 * their positions: captions, groups, date and time paths, attributes. While a load runs, values
 * are appended unsorted and duplicates are found through hash tables; the first sort and the
 * renumbering then give the entries their positions, and ending the load drops the tables. Outside
 * a load the list itself is searched by halving and new values are inserted in place. Per-position
 * data is shifted along with inserts and deletes, and entry indexes may lag until they are needed.
 * Streams and XML carry the same data out and back, as a whole or merged into values already
 * there.
 */
#include "cube/pvxuniquevalues.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cube/pvxcubedatacolumns.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxuvsgroups.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxerrors.h"
#include "foundation/pvxres.h"
#include "foundation/pvxsort.h"
#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/assert.h"
#include "rtl/exceptions.h"
#include "rtl/hugeblocks.h"
#include "rtl/scopeguard.h"

namespace {

// Resizes a malloc block whose elements can be moved as raw bytes; a null P makes a new block.
// When it throws, the old block is untouched and still belongs to the caller, whose pointer has
// not been assigned yet.
template <class T>
T* ReallocArray(T* P, int64_t Count) {
  // A count of zero frees the block and gives null, since realloc with a size of 0 behaves
  // differently from one C library to another.
  if (Count <= 0) {
    std::free(P);
    return nullptr;
  }
  void* q = std::realloc(P, static_cast<size_t>(Count) * sizeof(T));
  if (!q) throw EOutOfMemory("Out of memory");
  return static_cast<T*>(q);
}

// Slot arrays of the load tables: zero-filled; from 2 MB on huge blocks.
void* AllocSlots(size_t ABytes) {
  void* p = ABytes < HugeBlockUnit ? std::calloc(1, ABytes) : MapHugeBlock(ABytes);
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}

// ABytes must be the size given to AllocSlots, because it alone decides whether the block goes
// back to the heap or is unmapped. Callers therefore keep the slot count beside the pointer and
// multiply it by the slot size again.
void FreeSlots(void* P, size_t ABytes) {
  if (!P) return;
  if (ABytes < HugeBlockUnit)
    std::free(P);
  else
    UnmapHugeBlock(P, ABytes);
}

}  // namespace

TpvxDefaultFormat* pvxDefaultFormatsOf(TpvxBaseUniqueValues* AUniqueValues) {
  // The formats of the field's cube come first; the default settings store answers when the
  // dictionary, its field, the cube or the cube's own formats are null.
  if (AUniqueValues && AUniqueValues->Field() && AUniqueValues->Field()->Cube()) {
    TpvxDefaultFormat* f = AUniqueValues->Field()->Cube()->GetFormats();
    if (f) return f;
  }
  return pvDefaultSettingsStore()->Format();
}

// ------------------------------------------------------------------- hash

void TpvxUVHash::CreateHash() {
  ClearHash();
  // A type that names no bucket count gets one bucket, so the count is at least 1 and AddLoading
  // can take a hash modulo it.
  FBucketCount = FTypeProcessor && FTypeProcessor->HashBucketSize() ? FTypeProcessor->HashBucketSize() : 1;
  // All zero is an empty bucket: pages no bucket is ever added to (all of
  // them for types found by their exact keys) are never touched.
  FBuckets = static_cast<TBucket*>(std::calloc(FBucketCount, sizeof(TBucket)));
  if (!FBuckets) throw EOutOfMemory("Out of memory");
}

// Goes only as far as FKeyShards, which is enough because SplitKeys leaves the tables behind the
// last shard empty. Ends with a single empty table, the state a new load starts from.
void TpvxUVHash::FreeKeys() {
  for (int k = 0; k < FKeyShards; ++k) {
    FreeSlots(FKeyTables[k].Slots, FKeyTables[k].Size * sizeof(TKeySlot));
    FKeyTables[k] = TKeyTable();
  }
  FKeyShards = 1;
}

void TpvxUVHash::ClearHash() {
  FreeKeys();
  FreeSlots(FBytes, FBytesSlots * sizeof(TBytesSlot));
  FBytes = nullptr;
  FBytesSlots = 0;
  FBytesCount = 0;
  // The block given out by TakeBytesSlots is still owned here and ends now, so whoever took it
  // must be done with it before the hash is cleared.
  FreeSlots(FTaken, FTakenBytes);
  FTaken = nullptr;
  FTakenBytes = 0;
  // The byte slots pointed into these chunks, so the chunks go together with the slots.
  FStore = std::vector<std::unique_ptr<char[]>>();
  FStoreLeft = 0;
  FStoreCur = nullptr;
  if (!FBuckets) return;
  // Only as far as the last bucket that holds entries.
  for (uint32_t i = 0; FFilledBuckets > 0 && i < FBucketCount; ++i)
    if (FBuckets[i].Items) {
      std::free(FBuckets[i].Items);
      --FFilledBuckets;
    }
  std::free(FBuckets);
  FFilledBuckets = 0;
  FBuckets = nullptr;
  FBucketCount = 0;
}

namespace {

inline uint64_t MixKey(uint64_t K) { return TpvxUVHash::Mix(K); }

// Below 80% full: probes stay short and within a cache line or two, and
// the tables of large numeric fields stay half the size they would at 70%.
inline bool NeedsGrowth(size_t ACount, size_t ASlots) { return (ACount + 1) * 10 > ASlots * 8; }

}  // namespace

namespace {

// The table's slots moved to a fresh table of ASize slots.
void MoveKeys(const TpvxUVHash::TKeySlot* AFrom, size_t AFromSize, TpvxUVHash::TKeySlot* ATo, size_t ASize) {
  // Slot counts are powers of two, which lets the mask stand in for a modulo. With 8 slots the
  // mask is 7: an entry whose mixed key ends at 7 and finds that slot taken goes on to slot 0.
  // Keys are distinct already, so only a free slot is looked for and no key is compared.
  const size_t mask = ASize - 1;
  for (size_t k = 0; k < AFromSize; ++k) {
    const TpvxUVHash::TKeySlot& s = AFrom[k];
    if (!s.Entry) continue;
    size_t i = MixKey(s.Key) & mask;
    while (ATo[i].Entry) i = (i + 1) & mask;
    ATo[i] = s;
  }
}

}  // namespace

// Makes room for one more key in the table this mixed key belongs to. It has to run before
// AddMixedKey, which neither checks for room nor grows, and whose probe loop ends only at a free
// slot.
void TpvxUVHash::ReserveMixedKey(uint64_t AMixed) {
  auto& t = const_cast<TKeyTable&>(TableOf(AMixed));
  // With 1024 slots the limit is 1024 * 8 = 8192: at 818 keys, 819 * 10 = 8190 still fits, at 819
  // keys 8200 does not and the table doubles to 2048. A table of 0 slots fails the test at once
  // and starts with 1024.
  if (!NeedsGrowth(t.Count, t.Size)) return;
  const size_t n = t.Size ? t.Size * 2 : 1024;
  // The new slots are allocated before the old ones are given up, so running out of memory leaves
  // the table as it was.
  auto* slots = static_cast<TKeySlot*>(AllocSlots(n * sizeof(TKeySlot)));
  MoveKeys(t.Slots, t.Size, slots, n);
  FreeSlots(t.Slots, t.Size * sizeof(TKeySlot));
  t.Slots = slots;
  t.Size = n;
}

// Spreads the keys over AShards tables. All allocations happen first, on local tables; the old
// tables are freed only once the keys have been placed, so a failure leaves the hash with its old
// shards and contents.
void TpvxUVHash::SplitKeys(int AShards) {
  PV_ASSERT(AShards >= 1 && AShards <= kMaxKeyShards);
  if (AShards == FKeyShards) return;
  // Every key once more, in the table of its new shard: each table made
  // large enough for its share of them at once.
  std::vector<TKeySlot> keys;
  for (int k = 0; k < FKeyShards; ++k)
    for (size_t i = 0; i < FKeyTables[k].Size; ++i)
      if (FKeyTables[k].Slots[i].Entry) keys.push_back(FKeyTables[k].Slots[i]);
  TKeyTable tables[kMaxKeyShards];
  const int old = FKeyShards;
  // Set before counting, because KeyShardOf is given the key alone and has to place it among the
  // new shards. A failed allocation puts the old number back.
  FKeyShards = AShards;
  try {
    std::vector<size_t> counts(static_cast<size_t>(AShards), 0);
    for (const TKeySlot& s : keys) ++counts[static_cast<size_t>(KeyShardOf(s.Key))];
    for (int k = 0; k < AShards; ++k) {
      size_t n = 1024;
      while (NeedsGrowth(counts[static_cast<size_t>(k)], n)) n *= 2;
      tables[k].Slots = static_cast<TKeySlot*>(AllocSlots(n * sizeof(TKeySlot)));
      tables[k].Size = n;
    }
  } catch (...) {
    // Tables not reached before the failure have null slots, which FreeSlots passes over.
    for (TKeyTable& t : tables) FreeSlots(t.Slots, t.Size * sizeof(TKeySlot));
    FKeyShards = old;
    throw;
  }
  // Nothing from here on allocates, so the change of tables cannot stop halfway.
  for (const TKeySlot& s : keys) {
    TKeyTable& t = tables[KeyShardOf(s.Key)];
    const size_t mask = t.Size - 1;
    size_t i = MixKey(s.Key) & mask;
    while (t.Slots[i].Entry) i = (i + 1) & mask;
    t.Slots[i] = s;
    ++t.Count;
  }
  for (int k = 0; k < old; ++k) FreeSlots(FKeyTables[k].Slots, FKeyTables[k].Size * sizeof(TKeySlot));
  // Copies all kMaxKeyShards tables and not just AShards of them: going from more shards to fewer
  // has to leave the rest empty, or they would keep pointers to slots freed on the line above.
  for (int k = 0; k < kMaxKeyShards; ++k) FKeyTables[k] = tables[k];
}

// Lends a shard's slot memory as working room for ACount pairs, or gives null when the table has
// fewer slots. The memory stays with the hash and must not be freed by the caller. Once the pairs
// are written, keys can no longer be looked up there, which Spent records.
TpvxUVHash::TKeySlot* TpvxUVHash::ShardSlotsAsPairs(int AShard, size_t ACount) {
  TKeyTable& t = FKeyTables[AShard];
  if (AShard >= FKeyShards || !t.Slots || t.Size < ACount) return nullptr;
  t.Spent = true;
  return t.Slots;
}

// The same loan for a load that was not split. With several shards no single table stands for all
// keys, so the answer is null and the caller brings its own room.
TpvxUVHash::TKeySlot* TpvxUVHash::KeySlotsAsPairs(size_t ACount) {
  TKeyTable& t = FKeyTables[0];
  if (FKeyShards != 1 || !t.Slots || t.Size < ACount) return nullptr;
  t.Spent = true;
  return t.Slots;
}

// Places a key known to be new. The caller has looked it up without success and has called
// ReserveMixedKey; a key added twice would simply take two slots. AMixed must be Mix(AKey), since
// growing and splitting compute the place again from the key.
void TpvxUVHash::AddMixedKey(uint64_t AKey, uint64_t AMixed, PpvxCommonUV AEntry) {
  auto& t = const_cast<TKeyTable&>(TableOf(AMixed));
  const size_t mask = t.Size - 1;
  size_t i = AMixed & mask;
  while (t.Slots[i].Entry) i = (i + 1) & mask;
  t.Slots[i] = TKeySlot{AKey, AEntry};
  ++t.Count;
}

// Lends the whole block of byte slots as raw memory if it has at least ABytes. The hash moves it
// to FTaken and frees it in ClearHash. Lookup by bytes starts from nothing afterwards, and a
// second call gets null for as long as the first block is out.
void* TpvxUVHash::TakeBytesSlots(size_t ABytes) {
  const size_t bytes = FBytesSlots * sizeof(TBytesSlot);
  if (FTaken || bytes < ABytes) return nullptr;
  FTaken = FBytes;
  FTakenBytes = bytes;
  FBytes = nullptr;
  FBytesSlots = 0;
  FBytesCount = 0;
  return FTaken;
}

// Does all the allocating for a later AddBytes: room for one more slot, and a lasting copy of the
// bytes. The returned view points at that copy, which keeps its address until ClearHash because
// the chunks themselves never move when FStore grows.
std::string_view TpvxUVHash::ReserveBytes(std::string_view ABytes) {
  if (NeedsGrowth(FBytesCount, FBytesSlots)) {
    size_t n = FBytesSlots ? FBytesSlots * 2 : 1024;
    auto* t = static_cast<TBytesSlot*>(AllocSlots(n * sizeof(TBytesSlot)));
    size_t mask = n - 1;
    for (size_t k = 0; k < FBytesSlots; ++k) {
      const TBytesSlot& s = FBytes[k];
      if (!s.Entry) continue;
      size_t i = s.Hash & mask;
      while (t[i].Entry) i = (i + 1) & mask;
      t[i] = s;
    }
    FreeSlots(FBytes, FBytesSlots * sizeof(TBytesSlot));
    FBytes = t;
    FBytesSlots = n;
  }
  size_t n = ABytes.size();
  // A text is never divided between chunks. With 60 bytes left, a text of 100 starts a new chunk
  // of 65536 and the 60 stay unused; a text of 100000 gets a chunk of exactly that size, and the
  // next text that is not empty opens another.
  if (n > FStoreLeft) {
    size_t chunk = std::max<size_t>(n, 64 * 1024);
    FStore.push_back(std::make_unique<char[]>(chunk));
    FStoreCur = FStore.back().get();
    FStoreLeft = chunk;
  }
  char* p = FStoreCur;
  if (n) std::memcpy(p, ABytes.data(), n);
  FStoreCur += n;
  FStoreLeft -= n;
  return std::string_view(p, n);
}

// AOwnBytes must be the view ReserveBytes returned, as the slot keeps its pointer. Several texts
// may lead to one entry: AddLoading also adds a spelling whose entry was found by comparison.
void TpvxUVHash::AddBytes(std::string_view AOwnBytes, uint64_t AHash, PpvxCommonUV AEntry) {
  // Such a text is left to the buckets, which find it all the same.
  if (AOwnBytes.size() > UINT32_MAX) return;
  size_t mask = FBytesSlots - 1;
  size_t i = AHash & mask;
  while (FBytes[i].Entry) i = (i + 1) & mask;
  TBytesSlot& s = FBytes[i];
  s.Hash = AHash;
  s.Entry = AEntry;
  s.Bytes = AOwnBytes.data();
  s.Length = static_cast<uint32_t>(AOwnBytes.size());
  // The prefix is padded with zeros, so that a text shorter than kBytesPrefix leaves no chance
  // bytes in it; the length is kept separately.
  std::memset(s.Prefix, 0, kBytesPrefix);
  if (!AOwnBytes.empty()) std::memcpy(s.Prefix, AOwnBytes.data(), std::min(AOwnBytes.size(), kBytesPrefix));
  ++FBytesCount;
}

// Puts an entry at AAt, the place the search in AddLoading ended at, and so keeps the bucket
// sorted for the next search by halving. Capacities run 4, 8, 16 and so on.
void TpvxUVHash::InsertAt(uint32_t ABucket, int32_t AAt, PpvxCommonUV AEntry) {
  TBucket& b = FBuckets[ABucket];
  if (b.Count == b.Capacity) {
    // Buckets grow geometrically rather than by one slot per value.
    int32_t cap = b.Capacity < 4 ? 4 : b.Capacity * 2;
    const bool fresh = !b.Items;
    b.Items = ReallocArray(b.Items, cap);
    // Counted once per bucket, when it gets its first array. ClearHash stops looking when this
    // count is down to zero, so a bucket left uncounted would leak its array.
    if (fresh) ++FFilledBuckets;
    b.Capacity = cap;
  }
  std::memmove(b.Items + AAt + 1, b.Items + AAt, static_cast<size_t>(b.Count - AAt) * sizeof(PpvxCommonUV));
  b.Items[AAt] = AEntry;
  ++b.Count;
}

// -------------------------------------------------------- custom captions

TpvxCustomCaptionManager::TpvxCustomCaptionManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {
  // One pointer per position, null where the value has no caption of its own. The strings are
  // malloc blocks owned by this list.
  FCaptionList.assign(static_cast<size_t>(std::max(AUniqueValues->Capacity(), AUniqueValues->Count())), nullptr);
}

void TpvxCustomCaptionManager::SetCapacity(bool ASetAllToNil) {
  size_t want = static_cast<size_t>(std::max(FUniqueValues->Capacity(), FUniqueValues->Count()));
  // Captions behind the new end are freed first, as resize would drop only their pointers.
  for (size_t i = want; i < FCaptionList.size(); ++i) std::free(FCaptionList[i]);
  FCaptionList.resize(want, nullptr);
  if (ASetAllToNil)
    for (int32_t i = 0; i < FUniqueValues->Count() && i < static_cast<int32_t>(want); ++i) {
      std::free(FCaptionList[static_cast<size_t>(i)]);
      FCaptionList[static_cast<size_t>(i)] = nullptr;
    }
}

bool TpvxCustomCaptionManager::HasCaption(int32_t AUVIndex) const {
  return AUVIndex >= 0 && static_cast<size_t>(AUVIndex) < FCaptionList.size() &&
         FCaptionList[static_cast<size_t>(AUVIndex)] != nullptr;
}

std::string TpvxCustomCaptionManager::GetCaption(int32_t AUVIndex) const {
  return HasCaption(AUVIndex) ? std::string(FCaptionList[static_cast<size_t>(AUVIndex)]) : std::string();
}

// Stores a copy, lengthening the list if the position lies behind its end; a load from an old
// stream sets captions this way as it goes. An empty Value still makes a block of one byte, so
// HasCaption is then true and the value shows an empty caption.
void TpvxCustomCaptionManager::SetCaption(int32_t AUVIndex, const std::string& Value) {
  if (AUVIndex < 0) return;
  if (static_cast<size_t>(AUVIndex) >= FCaptionList.size())
    FCaptionList.resize(static_cast<size_t>(AUVIndex) + 1, nullptr);
  char*& slot = FCaptionList[static_cast<size_t>(AUVIndex)];
  std::free(slot);
  // The slot takes the result before it is tested, so a failure leaves null there and not the
  // pointer just freed.
  slot = static_cast<char*>(std::malloc(Value.size() + 1));
  if (!slot) throw EOutOfMemory("Out of memory");
  std::memcpy(slot, Value.c_str(), Value.size() + 1);
}

// Expects the dictionary's count to include the new value already. With 5 values after an insert
// at position 2, 5 - 1 - 2 = 2 pointers move from positions 2 and 3 to 3 and 4, and position 2
// starts without a caption.
void TpvxCustomCaptionManager::Insert(int32_t AUVIndex) {
  size_t count = static_cast<size_t>(FUniqueValues->Count());
  if (FCaptionList.size() < count) FCaptionList.resize(count, nullptr);
  if (AUVIndex < 0 || static_cast<size_t>(AUVIndex) >= count) return;
  // The last slot (the new one) is empty, so the move loses nothing.
  std::free(FCaptionList[count - 1]);
  std::memmove(&FCaptionList[static_cast<size_t>(AUVIndex) + 1], &FCaptionList[static_cast<size_t>(AUVIndex)],
               (count - 1 - static_cast<size_t>(AUVIndex)) * sizeof(char*));
  FCaptionList[static_cast<size_t>(AUVIndex)] = nullptr;
}

void TpvxCustomCaptionManager::AddUValue(PpvxCommonUV, int32_t AUVIndex) {
  if (AUVIndex >= 0 && static_cast<size_t>(AUVIndex) < FCaptionList.size()) {
    std::free(FCaptionList[static_cast<size_t>(AUVIndex)]);
    FCaptionList[static_cast<size_t>(AUVIndex)] = nullptr;
  }
}

// Expects the count from before the removal, the reverse of Insert, so the dictionary calls it
// before lowering FCount. Deleting position 1 of 5 moves 5 - 1 - 1 = 3 pointers down and empties
// the last slot, which would otherwise repeat its neighbour's pointer and be freed twice.
void TpvxCustomCaptionManager::Delete(int32_t AUVIndex) {
  size_t count = std::min(static_cast<size_t>(FUniqueValues->Count()), FCaptionList.size());
  if (AUVIndex < 0 || static_cast<size_t>(AUVIndex) >= count) return;
  std::free(FCaptionList[static_cast<size_t>(AUVIndex)]);
  std::memmove(&FCaptionList[static_cast<size_t>(AUVIndex)], &FCaptionList[static_cast<size_t>(AUVIndex) + 1],
               (count - 1 - static_cast<size_t>(AUVIndex)) * sizeof(char*));
  FCaptionList[count - 1] = nullptr;
}

void TpvxCustomCaptionManager::Clear() {
  for (char* p : FCaptionList) std::free(p);
  FCaptionList.clear();
}

// Writes the number of captions and then a position and a text for each. Values without a caption
// take no room, which is why they are counted in a pass of their own before anything is written.
void TpvxCustomCaptionManager::SaveToStream(TStream* ACubeStream) const {
  int32_t count = std::min(FUniqueValues->Count(), static_cast<int32_t>(FCaptionList.size()));
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (FCaptionList[static_cast<size_t>(i)]) ++n;
  WriteInteger(ACubeStream, n);
  for (int32_t i = 0; i < count; ++i) {
    if (!FCaptionList[static_cast<size_t>(i)]) continue;
    WriteInteger(ACubeStream, i);
    WritePvString(ACubeStream, FCaptionList[static_cast<size_t>(i)]);
  }
}

void TpvxCustomCaptionManager::LoadFromStream(TStream* ACubeStream) {
  int32_t n = ReadInteger(ACubeStream);
  if (n < 0) throw EReadError("Invalid custom caption count");
  for (int32_t k = 0; k < n; ++k) {
    int32_t index = ReadInteger(ACubeStream);
    std::string caption = ReadPvString(ACubeStream);
    // The values have to be loaded before their captions. Without the test a damaged position
    // would make SetCaption stretch the list to reach it.
    if (index < 0 || index >= FUniqueValues->Count()) throw EReadError("Custom caption of a value that does not exist");
    SetCaption(index, caption);
  }
}

// Positions in the stream are those of the appended dictionary. TempList turns each into the entry
// it became here, whose Index is its place now: stream position 3 belongs to TempList()[3]->Index.
// EnsureIndexed comes first because the inserts of the append leave indexes out of date.
void TpvxCustomCaptionManager::AppendFromStream(TStream* ACubeStream) {
  int32_t n = ReadInteger(ACubeStream);
  if (n < 0) throw EReadError("Invalid custom caption count");
  FUniqueValues->EnsureIndexed();
  for (int32_t k = 0; k < n; ++k) {
    int32_t index = ReadInteger(ACubeStream);
    std::string caption = ReadPvString(ACubeStream);
    if (index < 0 || index >= FUniqueValues->TempCount() || !FUniqueValues->TempList()[index])
      throw EReadError("Custom caption of a value that does not exist");
    SetCaption(FUniqueValues->TempList()[index]->Index, caption);
  }
}

// ---------------------------------------------------------- split manager

TpvxSplitManager::TpvxSplitManager(TpvxBaseUniqueValues* AUniqueValues) : FUniqueValues(AUniqueValues) {
  // Decided once from the data type, so the dictionary must know its type before it makes this
  // manager.
  FCanUseDateSplit = cpvDateTypes.Contains(AUniqueValues->DataType());
  FCanUseTimeSplit = cpvTimeTypes.Contains(AUniqueValues->DataType());
  FAttributesManager = new TpvxAttributesManager(AUniqueValues);
}

namespace {

// Turns one kind of split (date or time) on or off: its paths manager is
// made with it and freed with it.
template <typename TManager>
void SwitchSplit(TpvxBaseUniqueValues* AUniqueValues, bool AValue, bool ACanUse, const char* AKindName, bool& AUse,
                 TManager*& AManager) {
  // Asking for the state already set keeps the existing manager and its data. AUse changes last,
  // so if the type cannot be split or the manager cannot be made, the split remains off.
  if (AValue == AUse) return;
  if (AValue) {
    if (!ACanUse) RaisePvError(expvTypeCanNotSplit, {cpvDataTypeNames[AUniqueValues->DataType()], AKindName});
    AManager = new TManager(AUniqueValues);
  } else {
    delete AManager;
    AManager = nullptr;
  }
  AUse = AValue;
}

template <typename TManager>
TManager* SplitPathsManager(bool AUse, TManager* AManager, TpvxError ANotSupported) {
  // Raises an error instead of handing out null, so callers ask UseDateSplit or UseTimeSplit
  // first.
  if (!AUse) RaisePvError(ANotSupported);
  return AManager;
}

}  // namespace

void TpvxSplitManager::SetUseDateSplit(bool Value) {
  SwitchSplit(FUniqueValues, Value, FCanUseDateSplit, "Date", FUseDateSplit, FDatePathsManager);
}

void TpvxSplitManager::SetUseTimeSplit(bool Value) {
  SwitchSplit(FUniqueValues, Value, FCanUseTimeSplit, "Time", FUseTimeSplit, FTimePathsManager);
}

TpvxDatePathsManager* TpvxSplitManager::GetDatePathsManager() const {
  return SplitPathsManager(FUseDateSplit, FDatePathsManager, expvDateSplitNotSupported);
}

TpvxTimePathsManager* TpvxSplitManager::GetTimePathsManager() const {
  return SplitPathsManager(FUseTimeSplit, FTimePathsManager, expvTimeSplitNotSupported);
}

std::string TpvxSplitManager::GetAttributeDisplayValue(int32_t AUVIndex, int32_t AAttributeIndex) const {
  return FAttributesManager ? FAttributesManager->GetAttributeDisplayValue(AUVIndex, AAttributeIndex) : "";
}

// Final for the attributes: their manager is deleted and not made again here, which is why several
// methods test the pointer before using it. Switching the splits off through their setters keeps
// flags and pointers in step.
void TpvxSplitManager::Clear() {
  if (FUseDateSplit) SetUseDateSplit(false);
  if (FUseTimeSplit) SetUseTimeSplit(false);
  delete FAttributesManager;
  FAttributesManager = nullptr;
}

// A load may go over the values twice. Date and time paths take part in the first pass only, with
// ACalculateAfterAll false; the attributes get both passes and the flag that tells them apart.
void TpvxSplitManager::AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool ACalculateAfterAll,
                                 bool AOnlyForNotSavedFields) {
  if (!ACalculateAfterAll) {
    if (FDatePathsManager) FDatePathsManager->AddUValue(AUValue, AUVIndex, AOnlyForNotSavedFields);
    if (FTimePathsManager) FTimePathsManager->AddUValue(AUValue, AUVIndex, AOnlyForNotSavedFields);
  }
  if (HasAttributes()) FAttributesManager->AddUValue(AUValue, AUVIndex, ACalculateAfterAll, AOnlyForNotSavedFields);
}

// The entry must be in the dictionary's List at AUVIndex already, since it is read from there.
// Each manager is told of the new position before it is given the value that belongs there.
void TpvxSplitManager::Insert(int32_t AUVIndex) {
  if (!FDatePathsManager && !FTimePathsManager && !HasAttributes()) return;
  PpvxCommonUV entry = FUniqueValues->List()[AUVIndex];
  if (FDatePathsManager) {
    FDatePathsManager->Insert(AUVIndex);
    FDatePathsManager->InsertUValue(entry, AUVIndex, false);
  }
  if (FTimePathsManager) {
    FTimePathsManager->Insert(AUVIndex);
    FTimePathsManager->InsertUValue(entry, AUVIndex, false);
  }
  if (HasAttributes()) {
    FAttributesManager->Insert(AUVIndex);
    FAttributesManager->AddUValueNonReference(entry, AUVIndex);
  }
}

void TpvxSplitManager::Delete(int32_t AUVIndex) {
  if (FDatePathsManager) FDatePathsManager->Delete(AUVIndex);
  if (FTimePathsManager) FTimePathsManager->Delete(AUVIndex);
  if (FAttributesManager) FAttributesManager->Delete(AUVIndex);
}

void TpvxSplitManager::SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields) {
  if (FDatePathsManager) FDatePathsManager->SetCapacity(ASetAllToNil, AOnlyForNotSavedFields);
  if (FTimePathsManager) FTimePathsManager->SetCapacity(ASetAllToNil, AOnlyForNotSavedFields);
  if (HasAttributes()) FAttributesManager->SetCapacity(ASetAllToNil, AOnlyForNotSavedFields);
}

void TpvxSplitManager::Recapacity(bool AOnlyForNotSavedFields) {
  if (FDatePathsManager) FDatePathsManager->Recapacity(AOnlyForNotSavedFields);
  if (FTimePathsManager) FTimePathsManager->Recapacity(AOnlyForNotSavedFields);
  if (HasAttributes()) FAttributesManager->Recapacity(AOnlyForNotSavedFields);
}

// The forwards from here on concern attributes only and do nothing for a field without them. Date
// and time paths have no part in these steps; the dictionary finishes those itself with
// CreatePathUVsArray.
void TpvxSplitManager::SetIndex(bool A, bool B) {
  if (HasAttributes()) FAttributesManager->SetIndex(A, B);
}
void TpvxSplitManager::Sort(bool A, bool B, bool C) {
  if (HasAttributes()) FAttributesManager->Sort(A, B, C);
}
void TpvxSplitManager::StartLoad(bool A, bool B) {
  if (HasAttributes()) FAttributesManager->StartLoad(A, B);
}
void TpvxSplitManager::StopLoad(bool A, bool B) {
  if (HasAttributes()) FAttributesManager->StopLoad(A, B);
}
void TpvxSplitManager::LoadAttributes(bool A) {
  if (HasAttributes()) FAttributesManager->LoadAttributes(A);
}
void TpvxSplitManager::FillNonSavedUVs() {
  if (HasAttributes()) FAttributesManager->FillNonSavedUVs();
}
void TpvxSplitManager::AddUValueMainReference(PpvxCommonUV AUValue, int32_t AUVIndex) {
  if (HasAttributes()) FAttributesManager->AddUValueMainReference(AUValue, AUVIndex);
}
void TpvxSplitManager::SortMainReference() {
  if (HasAttributes()) FAttributesManager->SortMainReference();
}
void TpvxSplitManager::SetIndexMainReference() {
  if (HasAttributes()) FAttributesManager->SetIndexMainReference();
}

void TpvxSplitManager::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  if (FDatePathsManager) FDatePathsManager->SaveGroupsToXML(AItem, AOnlyForNotSavedFields);
  if (FTimePathsManager) FTimePathsManager->SaveGroupsToXML(AItem, AOnlyForNotSavedFields);
  if (FAttributesManager) FAttributesManager->SaveGroupsToXML(AItem, AOnlyForNotSavedFields);
}

// Hands each child to the manager its name stands for. Unknown names are passed over, and so is a
// section whose split is not switched on here: loading groups does not turn a split on.
void TpvxSplitManager::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  if (!AItem) return;
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* child = AItem->GetItems(i);
    if (pvxSameIdentifier(child->Name(), "DatePaths")) {
      if (FDatePathsManager) FDatePathsManager->LoadGroupsFromXML(child);
    } else if (pvxSameIdentifier(child->Name(), "TimePaths")) {
      if (FTimePathsManager) FTimePathsManager->LoadGroupsFromXML(child);
    } else if (pvxSameIdentifier(child->Name(), "Attributes")) {
      if (FAttributesManager) FAttributesManager->LoadGroupsFromXML(child);
    }
  }
}

void TpvxSplitManager::ClearGroups() {
  if (FDatePathsManager) FDatePathsManager->ClearGroups();
  if (FTimePathsManager) FTimePathsManager->ClearGroups();
  if (FAttributesManager) FAttributesManager->ClearGroups();
}

void TpvxSplitManager::SetCaptionAndGroupCapacity(bool ACalculateAfterAll) {
  if (HasAttributes()) FAttributesManager->SetCaptionAndGroupCapacity(ACalculateAfterAll);
}

// ------------------------------------------------------------- dictionary

TpvxBaseUniqueValues::TpvxBaseUniqueValues(TObject* AFCField, bool AWithCustomCaption,
                                           TpvxDataTypeProcessorClass ADataTypeProcessorClass, TpvxDataType ADataType)
    : FFCField(AFCField), FField(dynamic_cast<TpvxCommonUVField*>(AFCField)) {
  // A field's own type outranks the one passed in, and a value outside the enumeration becomes
  // pvdt_Error, so that the table lookup below stays in range.
  FDataType = FField ? FField->DataType() : ADataType;
  if (!EnumIsValid<TpvxDataType>(FDataType)) FDataType = pvdt_Error;
  FVarType = DataTypeToVarType[FDataType];
  // Order matters: the split manager reads DataType while it is constructed, so the type is
  // settled above, and the hash is given the processor made just before it.
  FSplitManager = new TpvxSplitManager(this);
  SetWithCustomCaption(AWithCustomCaption);
  MakeCaptionFunction();
  TpvxDataTypeProcessorClass cls = ADataTypeProcessorClass ? ADataTypeProcessorClass : cpvProcessorMap(FDataType);
  FTypeProcessor = cls->Create(this);
  FUVHash = new TpvxUVHash(FTypeProcessor);
}

TpvxBaseUniqueValues::~TpvxBaseUniqueValues() { Clear(); }

// Gives a number no earlier call in the process returned, starting at 1. Dictionaries on several
// threads may draw from it at once, so two equal stamps always mean the same state of the same
// dictionary.
uint64_t pvxNewStamp() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// Takes the object down for good: the split manager, the hash and the type processor are gone
// afterwards, and only the destructor should follow. Entries are freed while the processor still
// exists, since it knows how, and the count is reset after that loop has used it.
void TpvxBaseUniqueValues::Clear() {
  SetWithGroup(false);
  SetWithCustomCaption(false);
  // The processor's pool releases the entries at once with the processor.
  if (FTypeProcessor && FTypeProcessor->EntriesOwnBlocks())
    for (int32_t i = 0; i < FCount; ++i) FTypeProcessor->FreeUValue(FList[i]);
  FreeIndexList();
  ClearTempList();
  std::free(FList);
  FList = nullptr;
  delete FSplitManager;
  FSplitManager = nullptr;
  FLoadShards.clear();
  FKeyRuns.clear();
  delete FUVHash;
  FUVHash = nullptr;
  delete FTypeProcessor;
  FTypeProcessor = nullptr;
  FCapacity = 0;
  FCount = 0;
  FHasNull = false;
  FNullValue = nullptr;
  FIndexDirtyFrom = INT32_MAX;
  FPositionsStamp = pvxNewStamp();
  FOrderSourceAttribute.clear();
  FOrderSourceAttributeIndex = -1;
  FCaptionSourceAttribute.clear();
  FCaptionSourceAttributeIndex = -1;
}

void TpvxBaseUniqueValues::FreeIndexList() {
  std::free(FIndexList);
  FIndexList = nullptr;
}

// Frees the array only; its entries belong to the dictionary's list.
void TpvxBaseUniqueValues::ClearTempList() {
  std::free(FTempList);
  FTempList = nullptr;
  FTempCount = 0;
}

// Starting a load makes the hash, ending it joins values still held in shards and drops the hash.
// Sorting is not part of it: the first sort must be called before the load ends, as it refuses to
// run later.
void TpvxBaseUniqueValues::SetLoading(bool Value) {
  if (Value != FLoading) {
    FPositionsStamp = pvxNewStamp();
    if (Value) {
      FUVHash->CreateHash();
      if (FSplitManager) FSplitManager->AttributesManager()->StartLoadMainReference();
    } else {
      if (FSplitManager) FSplitManager->AttributesManager()->StopLoadMainReference();
      // FLoading is still true here, so the SetCapacity inside the join leaves groups, splits and
      // captions alone. The runs are dropped before the hash because their pairs may lie in its
      // slots.
      JoinLoadShards();
      FKeyRuns.clear();
      FUVHash->ClearHash();
    }
  }
  FLoading = Value;
}

// Never goes below the count, so SetCapacity(0) on a filled list trims it to its entries and frees
// the array only of an empty one.
void TpvxBaseUniqueValues::SetCapacity(int32_t Value) {
  if (Value < FCount) Value = FCount;
  FList = ReallocArray(FList, Value);
  if (FIndexList) FIndexList = ReallocArray(FIndexList, Value);
  FCapacity = Value;
  // During a load entries have no final positions yet, so the arrays kept by position are not
  // resized with each growth.
  if (!FLoading) {
    if (FGroupManager) FGroupManager->SetCapacity(false);
    if (FSplitManager) FSplitManager->SetCapacity(false, false);
    if (FCustomCaptionManager) FCustomCaptionManager->SetCapacity(false);
  }
}

// Raising the count gives the new positions no entries; the caller has to fill them in List before
// anything reads them.
void TpvxBaseUniqueValues::SetCount(int32_t Value) {
  if (Value > FCapacity) SetCapacity(Value);
  FCount = Value;
  FPositionsStamp = pvxNewStamp();
}

void TpvxBaseUniqueValues::SetWithGroup(bool Value) {
  if (Value == FWithGroup) return;
  if (Value) {
    FGroupManager = new TpvxUVSGroupManager(this);
  } else {
    delete FGroupManager;
    FGroupManager = nullptr;
  }
  FWithGroup = Value;
}

void TpvxBaseUniqueValues::SetWithCustomCaption(bool Value) {
  if (Value != FWithCustomCaption) {
    if (Value) {
      FCustomCaptionManager = new TpvxCustomCaptionManager(this);
    } else {
      delete FCustomCaptionManager;
      FCustomCaptionManager = nullptr;
    }
    FWithCustomCaption = Value;
  }
  MakeCaptionFunction();
}

// A name that is not an attribute of the field is ignored and the former source stays in force.
// The index is kept with the name so that GetCaption needs no search.
void TpvxBaseUniqueValues::SetCaptionSourceAttribute(const std::string& Value) {
  if (Value != FCaptionSourceAttribute) {
    if (Value.empty()) {
      FCaptionSourceAttribute.clear();
      FCaptionSourceAttributeIndex = -1;
    } else {
      int32_t i = FSplitManager->AttributesManager()->FindAttribute(Value);
      if (i >= 0) {
        FCaptionSourceAttribute = Value;
        FCaptionSourceAttributeIndex = i;
      }
    }
  }
  MakeCaptionFunction();
}

void TpvxBaseUniqueValues::SetOrderSourceAttribute(const std::string& Value) {
  if (Value == FOrderSourceAttribute) return;
  if (Value.empty()) {
    FOrderSourceAttribute.clear();
    FOrderSourceAttributeIndex = -1;
  } else {
    int32_t i = FSplitManager->AttributesManager()->FindAttribute(Value);
    if (i >= 0) {
      FOrderSourceAttribute = Value;
      FOrderSourceAttributeIndex = i;
    }
  }
}

// Settles once where captions come from, so GetCaption needs a single switch per call. It must run
// again after a change of the custom caption flag or of the source attribute, as both setters do.
void TpvxBaseUniqueValues::MakeCaptionFunction() {
  bool source = !FCaptionSourceAttribute.empty();
  if (FWithCustomCaption)
    FCaptionKind = source ? TCaptionKind::CustomAttribute : TCaptionKind::Custom;
  else
    FCaptionKind = source ? TCaptionKind::Attribute : TCaptionKind::Simple;
}

int32_t TpvxBaseUniqueValues::GetUVIndex(const Variant& AUVVarValue) {
  // Unassigned and Null look for the null value. A value that does not
  // convert to the field's type is in no entry (it must not find the null
  // entry), and the date and time conversions that raise count as that.
  void* v = nullptr;
  if (!AUVVarValue.IsEmptyOrNull()) {
    try {
      v = VarValueToPointer(AUVVarValue);
    } catch (const Exception&) {
      return -1;
    }
    if (!v) return -1;
  }
  PpvxCommonUV uv = nullptr;
  int32_t pos = 0;
  // The last argument lets FindUValue release v when it finds the value; on a miss v is still ours
  // and is released below.
  bool found = FindUValue(v, uv, pos, true);
  if (!found) {
    pvxFreeValue(v);
    return -1;
  }
  EnsureIndexed();
  return uv->Index;
}

// Searches by halving, so it needs the list, or the index list if there is one, in the processor's
// order with the null entry in front. On a miss AUVIndex is the place to insert at: 25 in 10, 20,
// 30 looks at 20, then at 30, and ends with 2. A null not found gives 0. AFreeValue releases the
// value only on a hit; after a miss it remains the caller's.
bool TpvxBaseUniqueValues::FindUValue(void* AValue, PpvxCommonUV& AUValue, int32_t& AUVIndex, bool AFreeValue) {
  PpvxCUVArray arr = FIndexList ? FIndexList : FList;
  AUVIndex = 0;
  AUValue = nullptr;
  bool nullFirst = FCount > 0 && FHasNull && arr[0] == FNullValue;
  if (!AValue) {
    if (nullFirst) {
      AUValue = FNullValue;
      return true;
    }
    return false;
  }
  int32_t lo = nullFirst ? 1 : 0, hi = FCount - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t c = FTypeProcessor->CompareForInsert(arr[mid], AValue);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      AUValue = arr[mid];
      AUVIndex = mid;
      if (AFreeValue) pvxFreeValue(AValue);
      return true;
    }
  }
  AUVIndex = lo;
  return false;
}

std::string TpvxBaseUniqueValues::GetNullCaption() const {
  return FField ? FField->NullStr() : pvxResources()->Get("sNull");
}

void TpvxBaseUniqueValues::SetNullCaption(const std::string& Value) {
  if (FField) FField->SetNullStr(Value);
}

bool TpvxBaseUniqueValues::GetIgnoreCase() const { return FField && !FField->CaseSensitive(); }

int32_t TpvxBaseUniqueValues::GetFieldIndex() const { return FField ? FField->Index() : -1; }

std::string TpvxBaseUniqueValues::GetCaptionSimple(int32_t AUVIndex) {
  return FTypeProcessor->GetCaption(FList[AUVIndex]);
}

std::string TpvxBaseUniqueValues::GetCaptionAttribute(int32_t AUVIndex) {
  return FSplitManager->GetAttributeDisplayValue(AUVIndex, FCaptionSourceAttributeIndex);
}

// A custom caption wins over the source attribute, which in turn replaces the value's own text.
// Only values that really have a custom caption take that path.
std::string TpvxBaseUniqueValues::GetCaption(int32_t AUVIndex) {
  switch (FCaptionKind) {
    case TCaptionKind::Custom:
      if (FCustomCaptionManager->HasCaption(AUVIndex)) return FCustomCaptionManager->GetCaption(AUVIndex);
      return GetCaptionSimple(AUVIndex);
    case TCaptionKind::Attribute: return GetCaptionAttribute(AUVIndex);
    case TCaptionKind::CustomAttribute:
      if (FCustomCaptionManager->HasCaption(AUVIndex)) return FCustomCaptionManager->GetCaption(AUVIndex);
      return GetCaptionAttribute(AUVIndex);
    default: return GetCaptionSimple(AUVIndex);
  }
}

void TpvxBaseUniqueValues::SetCaption(int32_t AUVIndex, const std::string& Value) {
  if (!FWithCustomCaption) RaisePvError(expvCustomCaptionNotSupported);
  // A text equal to the one already shown is not stored, so confirming a caption unchanged does
  // not turn it into a custom one.
  if (Value != GetCaption(AUVIndex)) FCustomCaptionManager->SetCaption(AUVIndex, Value);
}

TpvxCommonGroupManager* TpvxBaseUniqueValues::GetGroupManager() const {
  if (!FWithGroup) RaisePvError(expvGroupNotSupported);
  return FGroupManager;
}

int32_t TpvxBaseUniqueValues::GetGroupIndexOfUV(int32_t AUVIndex) const {
  return FWithGroup ? FGroupManager->GetGroupIndexOfUV(AUVIndex) : -1;
}

bool TpvxBaseUniqueValues::GetUVInGroup(int32_t AUVIndex) const {
  return FWithGroup && FGroupManager->GetUVInGroup(AUVIndex);
}

void TpvxBaseUniqueValues::ClearGroups() {
  SetWithGroup(false);
  FSplitManager->ClearGroups();
}

// Takes over AValue in either case: it ends up in the new entry or is released when the value
// exists already. The result is true for a new entry, and AUValue is set both ways. AddValueCopy
// leaves the value with its owner.
bool TpvxBaseUniqueValues::AddNewValue(void* AValue, PpvxCommonUV& AUValue) {
  return FLoading ? AddLoading(AValue, false, AUValue) : AddNormal(AValue, false, AUValue);
}

bool TpvxBaseUniqueValues::AddNewVarValue(const Variant& AVarValue, PpvxCommonUV& AUValue) {
  // Null is the null value for every type, also for dates and times, whose
  // conversion would refuse it.
  return AddNewValue(AVarValue.IsEmptyOrNull() ? nullptr : VarValueToPointer(AVarValue), AUValue);
}

bool TpvxBaseUniqueValues::AddValueCopy(const void* AValue, PpvxCommonUV& AUValue) {
  void* v = const_cast<void*>(AValue);
  return FLoading ? AddLoading(v, true, AUValue) : AddNormal(v, true, AUValue);
}

// Makes the hash if there is none and settles how values are probed. That depends on the type
// processor alone, so it is worked out on the first call and kept.
void TpvxBaseUniqueValues::StartProbes() {
  if (!FUVHash->Active()) FUVHash->CreateHash();
  if (FProbeStyle != TProbeStyle::Unknown) return;
  // Only fixed-width types have exact keys, for all their values or none.
  const uint64_t zero = 0;
  uint64_t key;
  FProbeStyle = dynamic_cast<TpvxFixedDTP*>(FTypeProcessor) && FTypeProcessor->ExactKey(&zero, key)
                    ? TProbeStyle::Keys
                    : TProbeStyle::Bytes;
}

// Adds a value whose probe was prepared in advance. AOwned says whether the value may be taken
// over, and ASought that the caller has already looked it up without success, which saves the
// second lookup.
bool TpvxBaseUniqueValues::AddProbedNew(const void* AValue, bool AOwned, const TLoadProbe& AProbe,
                                        PpvxCommonUV& AUValue, bool ASought) {
  void* v = const_cast<void*>(AValue);
  // A probe made outside loading (or for another value) is not used.
  if (!FLoading || AProbe.Kind == TLoadProbe::pkNone || (AProbe.Kind == TLoadProbe::pkNull) != !AValue)
    return AOwned ? AddNewValue(v, AUValue) : AddValueCopy(AValue, AUValue);
  return AddLoading(v, !AOwned, AUValue, &AProbe, ASought);
}

// Adds a value during a load. Null is known by FHasNull, values with exact keys by the key table
// alone, others first by their bytes and then by comparison in a sorted bucket. New entries are
// appended to the list in order of arrival. Without ACopy the value is consumed on both outcomes;
// the result is true only for a new entry.
bool TpvxBaseUniqueValues::AddLoading(void* AValue, bool ACopy, PpvxCommonUV& AUValue, const TLoadProbe* AProbe,
                                      bool ASought) {
  uint32_t b = 0;
  int32_t at = 0;
  TLoadProbe probe;
  if (AProbe)
    probe = *AProbe;
  else
    ProbeLoading(AValue, probe);
  enum { exNone, exKey, exBytes } exact = exNone;
  const uint64_t key = probe.Key;
  std::string_view bytes;
  if (!AValue) {
    if (FHasNull) {
      AUValue = FNullValue;
      return false;
    }
  } else if (probe.Kind == TLoadProbe::pkKey) {
    // One key per value: a miss is a new value.
    if (PpvxCommonUV e = ASought ? nullptr : FUVHash->FindMixedKey(key, probe.Mixed)) {
      AUValue = e;
      if (!ACopy) pvxFreeValue(AValue);
      return false;
    }
    FUVHash->ReserveMixedKey(probe.Mixed);
    exact = exKey;
  } else {
    if (probe.Kind == TLoadProbe::pkBytes) {
      bytes = probe.Bytes;
      if (PpvxCommonUV e = ASought ? nullptr : FUVHash->FindBytes(bytes, key)) {
        AUValue = e;
        if (!ACopy) pvxFreeValue(AValue);
        return false;
      }
      // The loose value may be released or taken over below.
      bytes = FUVHash->ReserveBytes(bytes);
      exact = exBytes;
    }
    // The hash is cut to its low 16 bits and then brought into range: 0x12345 becomes 0x2345 =
    // 9029, and with 1000 buckets that is bucket 29.
    b = static_cast<uint16_t>(FTypeProcessor->Hash(AValue));
    if (b >= FUVHash->BucketCount()) b %= FUVHash->BucketCount();
    const PpvxCommonUV* items = FUVHash->HashTable(b);
    int32_t n = FUVHash->HashCount(b);
    int32_t lo = 0, hi = n - 1;
    // Null is kept at the front of bucket 0, whatever the type. It is stepped over here so that
    // CompareForInsert is not run against it.
    if (b == 0 && n > 0 && FHasNull && items[0] == FNullValue) lo = 1;
    while (lo <= hi) {
      int32_t mid = (lo + hi) / 2;
      int32_t c = FTypeProcessor->CompareForInsert(items[mid], AValue);
      if (c < 0) {
        lo = mid + 1;
      } else if (c > 0) {
        hi = mid - 1;
      } else {
        AUValue = items[mid];
        // The bytes are new but the value equals a known entry, as with another spelling where
        // case is ignored. Adding them for that entry lets the same spelling be found next time
        // without a comparison.
        if (exact == exBytes) FUVHash->AddBytes(bytes, key, AUValue);
        if (!ACopy) pvxFreeValue(AValue);
        return false;
      }
    }
    at = lo;
  }
  PpvxCommonUV entry = ACopy ? FTypeProcessor->NewUValueCopy(AValue) : FTypeProcessor->NewUValue(AValue);
  // A failure leaves the dictionary without the entry.
  TScopeExit drop([&] {
    // AddUValue may already have appended the entry when a later step throws; the count then goes
    // back by one before the entry is freed.
    if (FCount > 0 && FList[FCount - 1] == entry) --FCount;
    FTypeProcessor->FreeUValue(entry);
  });
  const int32_t pos = AddUValue(entry);
  // Null has no key and no bytes, so it comes here with bucket 0 and place 0, even in a type whose
  // other values use only keys.
  if (exact != exKey) FUVHash->InsertAt(b, at, entry);
  // From here on the entry stays. The two calls below allocate nothing, as their room was reserved
  // before the entry was made, so the list and the tables cannot come apart.
  drop.Dismiss();
  if (exact == exKey)
    FUVHash->AddMixedKey(key, probe.Mixed, entry);
  else if (exact == exBytes)
    FUVHash->AddBytes(bytes, key, entry);
  if (!AValue) {
    FHasNull = true;
    FNullValue = entry;
  }
  FSplitManager->AddUValueMainReference(entry, pos);
  AUValue = entry;
  return true;
}

// Only fixed-width types of at most 8 bytes with exact keys qualify. One zero of 8 bytes serves as
// the sample value, which is why the width is tested before ExactKey reads it.
bool TpvxBaseUniqueValues::CanSplitLoading() const {
  auto* fixed = dynamic_cast<TpvxFixedDTP*>(FTypeProcessor);
  if (!FLoading || !fixed || fixed->ValueWidth() > 8) return false;
  // A type has keys for all its values or for none.
  const uint64_t zero = 0;
  uint64_t key;
  return fixed->ExactKey(&zero, key);
}

// Shard 0 adds straight to the dictionary, so only AShards - 1 records are made and shard k uses
// record k - 1: with 4 shards, shard 3 uses record 2. Each record has a pool of its own, so its
// entries can be made without touching the processor's.
void TpvxBaseUniqueValues::SplitLoading(int AShards) {
  PV_ASSERT(CanSplitLoading() && FLoadShards.empty());
  if (!FUVHash->Active()) FUVHash->CreateHash();
  FUVHash->SplitKeys(AShards);
  FLoadShards.resize(static_cast<size_t>(AShards - 1));
  for (TLoadShard& s : FLoadShards) s.Pool = std::make_unique<TpvxUVPool>(FTypeProcessor->GetSize());
  // Entries added before the split follow no shard, and JoinLoadShards makes a run of their own
  // from them.
  FSplitAt = FCount;
}

int TpvxBaseUniqueValues::LoadShardOf(const void* AValue, uint64_t& AKey) const {
  AKey = 0;
  // Null has no key and goes to shard 0, the only one that AddShardValue lets take it.
  if (!AValue) return 0;
  [[maybe_unused]] const bool exact = FTypeProcessor->ExactKey(AValue, AKey);
  PV_ASSERT(exact);
  return FUVHash->KeyShardOf(AKey);
}

// Fills a probe from a key already computed by LoadShardOf. Prefetching the slot lets a caller
// prepare several probes and add the values afterwards without waiting for memory on each.
void TpvxBaseUniqueValues::ProbeKey(const void* AValue, uint64_t AKey, TLoadProbe& AProbe) const {
  AProbe = TLoadProbe();
  AProbe.Kind = AValue ? TLoadProbe::pkKey : TLoadProbe::pkNull;
  AProbe.Key = AKey;
  AProbe.Mixed = TpvxUVHash::Mix(AKey);
  if (AValue) FUVHash->PrefetchMixedKey(AProbe.Mixed);
}

// For shards above 0 the new entry goes to that shard's pool and list and to the key table its key
// belongs to, while the list, the count and the stamp of the dictionary stay untouched. That is
// what allows shards to be filled side by side, provided a value comes only to the shard
// LoadShardOf names and each shard is filled by one thread at a time.
bool TpvxBaseUniqueValues::AddShardValue(int AShard, const void* AValue, const TLoadProbe& AProbe,
                                         PpvxCommonUV& AUValue) {
  // The first shard's values, and every null, as on one thread.
  if (AShard == 0) return AddLoading(const_cast<void*>(AValue), true, AUValue, &AProbe);
  PV_ASSERT(AValue && AProbe.Kind == TLoadProbe::pkKey);
  if (PpvxCommonUV e = FUVHash->FindMixedKey(AProbe.Key, AProbe.Mixed)) {
    AUValue = e;
    return false;
  }
  FUVHash->ReserveMixedKey(AProbe.Mixed);
  TLoadShard& shard = FLoadShards[static_cast<size_t>(AShard - 1)];
  // Room first: an entry made is then always kept.
  if (shard.Entries.size() == shard.Entries.capacity())
    shard.Entries.reserve(std::max<size_t>(1024, shard.Entries.size() * 2));
  PpvxCommonUV entry = static_cast<TpvxFixedDTP*>(FTypeProcessor)->NewUValueCopyIn(*shard.Pool, AValue);
  shard.Entries.push_back(entry);
  FUVHash->AddMixedKey(AProbe.Key, AProbe.Mixed, entry);
  // Usable at once as an entry, though it enters the dictionary's list only in JoinLoadShards.
  AUValue = entry;
  return true;
}

// Appends the shards' entries to the list and notes where each stretch begins and ends. With 100
// entries before the split, 50 from shard 0 and 30 and 20 from two more, the runs are 0 to 100,
// 100 to 150, 150 to 180 and 180 to 200. A second call finds no shards and does nothing.
void TpvxBaseUniqueValues::JoinLoadShards() {
  if (FLoadShards.empty()) return;
  size_t more = 0;
  for (const TLoadShard& s : FLoadShards) more += s.Entries.size();
  // Added in 64 bits, so that a large total is not cut before it is compared.
  if (FCount + static_cast<int64_t>(more) > FCapacity)
    SetCapacity(static_cast<int32_t>(FCount + static_cast<int64_t>(more)));
  // The runs of the first sort: the entries before the split, the first
  // shard's (in the list since), then each other shard's.
  FKeyRuns.assign(FLoadShards.size() + 2, TKeyRun());
  FKeyRuns[0].To = FSplitAt;
  FKeyRuns[1].From = FSplitAt;
  FKeyRuns[1].To = FCount;
  FKeyRuns[1].Shard = 0;
  for (size_t k = 0; k < FLoadShards.size(); ++k) {
    TLoadShard& s = FLoadShards[k];
    if (!s.Entries.empty()) std::memcpy(FList + FCount, s.Entries.data(), s.Entries.size() * sizeof(PpvxCommonUV));
    TKeyRun& run = FKeyRuns[k + 2];
    run.From = FCount;
    run.To = FCount + static_cast<int32_t>(s.Entries.size());
    run.Shard = static_cast<int>(k) + 1;
    FCount += static_cast<int32_t>(s.Entries.size());
    // The processor takes over the pool before the shard records go, because the entries now in
    // the list live in that pool.
    FTypeProcessor->AdoptPool(*s.Pool);
  }
  FLoadShards.clear();
}

// Adds a value outside a load: searched in the sorted order, inserted where the search ended. An
// owned value that is found is released by FindUValue. With an index list, Index is the place in
// FList and not pos, so it is left as it is.
bool TpvxBaseUniqueValues::AddNormal(void* AValue, bool ACopy, PpvxCommonUV& AUValue) {
  int32_t pos = 0;
  if (FindUValue(AValue, AUValue, pos, !ACopy)) {
    // The found entry's Index is its position; keep it current for the caller.
    if (!FIndexList) AUValue->Index = pos;
    return false;
  }
  PpvxCommonUV entry = ACopy ? FTypeProcessor->NewUValueCopy(AValue) : FTypeProcessor->NewUValue(AValue);
  InsertEntry(entry, pos);
  // AppendAttributes does nothing unless this is set, so it marks that later steps have new values
  // to complete.
  FAddedUValues = true;
  if (!AValue) {
    FHasNull = true;
    FNullValue = entry;
  }
  AUValue = entry;
  return true;
}

// Appends without any search and returns the position taken. Capacity grows in steps of 10000, and
// the attributes manager hears of each step.
int32_t TpvxBaseUniqueValues::AddUValue(PpvxCommonUV AUValue) {
  if (FCount >= FCapacity) {
    SetCapacity(FCapacity + 10000);
    FSplitManager->AttributesManager()->ChangeCapacity();
  }
  FList[FCount] = AUValue;
  // A loading dictionary has no positions yet: its stamp changes when the
  // load ends (and not once per value, which every loading thread would
  // pay for on the one shared counter).
  if (!FLoading) FPositionsStamp = pvxNewStamp();
  return FCount++;
}

// Neither looks for an equal value nor checks the place: keeping the values distinct and in order
// is up to the caller. AddNormal is the way in that does both.
PpvxCommonUV TpvxBaseUniqueValues::Insert(void* AValue, int32_t AUVIndex) {
  return InsertEntry(FTypeProcessor->NewUValue(AValue), AUVIndex);
}

// Puts the entry into the order and tells the managers kept by position. Without an index list it
// goes into FList at AUVIndex and the rest moves up. With one, only the index list is shifted and
// the entry is appended to FList, so that the positions of existing entries stay valid.
PpvxCommonUV TpvxBaseUniqueValues::InsertEntry(PpvxCommonUV AEntry, int32_t AUVIndex) {
  if (AUVIndex < 0) AUVIndex = 0;
  if (AUVIndex > FCount) AUVIndex = FCount;
  if (FCount >= FCapacity) {
    // Grows by half so that many single inserts do not reallocate each time;
    // Recapacity trims to the count.
    TScopeExit drop([&] { FTypeProcessor->FreeUValue(AEntry); });
    // An empty list goes to 16 entries, then to 16 + 8 + 16 = 40. If the memory is refused the
    // entry is freed, as nothing else refers to it yet.
    SetCapacity(std::max(FCount + 1, FCapacity + FCapacity / 2 + 16));
    drop.Dismiss();
  }
  // Raised before the managers are called, since the caption manager works out how much to move
  // from the new count.
  ++FCount;
  FPositionsStamp = pvxNewStamp();
  if (!FIndexList) {
    AEntry->Index = AUVIndex;
    std::memmove(FList + AUVIndex + 1, FList + AUVIndex,
                 static_cast<size_t>(FCount - 1 - AUVIndex) * sizeof(PpvxCommonUV));
    FList[AUVIndex] = AEntry;
    // The entries behind it are renumbered when an Index is next needed,
    // so a run of inserts renumbers once.
    if (AUVIndex + 1 < FIndexDirtyFrom) FIndexDirtyFrom = AUVIndex + 1;
    if (FGroupManager) FGroupManager->Insert(AUVIndex);
    FSplitManager->Insert(AUVIndex);
    if (FCustomCaptionManager) FCustomCaptionManager->Insert(AUVIndex);
  } else {
    AEntry->Index = FCount - 1;
    std::memmove(FIndexList + AUVIndex + 1, FIndexList + AUVIndex,
                 static_cast<size_t>(FCount - 1 - AUVIndex) * sizeof(PpvxCommonUV));
    FIndexList[AUVIndex] = AEntry;
    FList[FCount - 1] = AEntry;
    if (FGroupManager) FGroupManager->Insert(FCount - 1);
    FSplitManager->Insert(FCount - 1);
    if (FCustomCaptionManager) FCustomCaptionManager->Insert(FCount - 1);
  }
  return AEntry;
}

// A position outside the list is ignored. The managers go first, while the count and the list
// still describe the state with the entry in it.
void TpvxBaseUniqueValues::Delete(int32_t AUVIndex) {
  if (AUVIndex < 0 || AUVIndex >= FCount) return;
  if (FCustomCaptionManager) FCustomCaptionManager->Delete(AUVIndex);
  if (FGroupManager) FGroupManager->Delete(AUVIndex);
  FSplitManager->Delete(AUVIndex);
  PpvxCommonUV entry = FList[AUVIndex];
  if (entry == FNullValue) {
    FHasNull = false;
    FNullValue = nullptr;
  }
  if (FIndexList) {
    // An entry does not know its place in the index list, so it is looked for one by one. This has
    // to come before the entry is freed and the count lowered.
    for (int32_t i = 0; i < FCount; ++i)
      if (FIndexList[i] == entry) {
        std::memmove(FIndexList + i, FIndexList + i + 1, static_cast<size_t>(FCount - 1 - i) * sizeof(PpvxCommonUV));
        break;
      }
  }
  FTypeProcessor->FreeUValue(entry);
  --FCount;
  FPositionsStamp = pvxNewStamp();
  std::memmove(FList + AUVIndex, FList + AUVIndex + 1, static_cast<size_t>(FCount - AUVIndex) * sizeof(PpvxCommonUV));
  // The entry that moved into the gap has a stale Index itself, so the mark is AUVIndex here and
  // not one behind it as after an insert.
  if (AUVIndex < FIndexDirtyFrom) FIndexDirtyFrom = AUVIndex;
}

void TpvxBaseUniqueValues::Recapacity() {
  // The count as capacity trims the spare room left by growing.
  SetCapacity(FCount);
  FSplitManager->Recapacity(false);
}

void TpvxBaseUniqueValues::SetCaptionAndGroupCapacity(bool) {
  // With true the captions of the existing values are cleared too, and not only the length
  // adjusted.
  if (FCustomCaptionManager) FCustomCaptionManager->SetCapacity(true);
  if (FGroupManager) FGroupManager->SetCapacity(true);
}

// The cube's counters are shared by its dictionaries, which a load may
// sort side by side.
void TpvxBaseUniqueValues::TimeSortStart() {
  FSortStartTick = static_cast<uint32_t>(GetTickCount64());
  if (FField && FField->Cube() && FField->Cube()->GetTimeStatStart())
    std::atomic_ref<uint32_t>(FField->Cube()->GetTimeStatStart()->SortTime)
        .store(FSortStartTick, std::memory_order_relaxed);
}

void TpvxBaseUniqueValues::TimeSortStop() {
  uint32_t now = static_cast<uint32_t>(GetTickCount64());
  if (FField && FField->Cube() && FField->Cube()->GetTimeStat())
    std::atomic_ref<uint32_t>(FField->Cube()->GetTimeStat()->SortTime)
        .fetch_add(now - FSortStartTick, std::memory_order_relaxed);
}

// The first step, allowed only during a load, sorts by the values themselves. The second reorders
// by the source attribute if one is set, and is the only one to return true. Both leave the
// indexes stale, so a renumbering has to follow before an Index is used.
bool TpvxBaseUniqueValues::Sort(bool AFirstStep) {
  if (!FList || FCount == 0) return false;
  TpvxAttributesManager* am = FSplitManager->AttributesManager();
  TpvxCompareFunc cmp = FTypeProcessor->EntryCompare();
  std::vector<void**> extra;
  if (AFirstStep) {
    FreeIndexList();
    if (!FLoading) RaisePvError(expvOnlyForLoading);
    TimeSortStart();
    for (int32_t i = 0; i < am->AttributesCount(); ++i)
      if (am->FromMasterSource(i) && am->ListUVOfPath(i)) extra.push_back(am->ListUVOfPath(i));
    // The sorts by keys and by heads rearrange the entry list alone. When attribute arrays must
    // move along with the entries only SortUniqueList will do; otherwise it is the last resort,
    // after both have declined.
    if (!extra.empty() || (!SortByOrderKeys() && !SortByOrderHeads(cmp)))
      SortUniqueList(0, FCount - 1, reinterpret_cast<void**>(FList), cmp, FNullValue, extra.data(),
                     static_cast<int32_t>(extra.size()), -1);
    TimeSortStop();
    FIndexDirtyFrom = 0;
    FPositionsStamp = pvxNewStamp();
    FSplitManager->SortMainReference();
    return false;
  }
  if (FOrderSourceAttribute.empty()) return false;
  TimeSortStart();
  int32_t order = -1;
  for (int32_t i = 0; i < am->AttributesCount(); ++i) {
    if (!am->ListUVOfPath(i)) continue;
    // The sort wants the place in extra, not the attribute's index. With three attributes of which
    // number 1 has no array, source attribute 2 gives order 1.
    if (i == FOrderSourceAttributeIndex) order = static_cast<int32_t>(extra.size());
    extra.push_back(am->ListUVOfPath(i));
  }
  SortUniqueList(0, FCount - 1, reinterpret_cast<void**>(FList), cmp, FNullValue, extra.data(),
                 static_cast<int32_t>(extra.size()), order);
  TimeSortStop();
  FIndexDirtyFrom = 0;
  FPositionsStamp = pvxNewStamp();
  // Path values are kept per entry position: recomputed in the new order.
  if (FSplitManager->UseDateSplit()) FSplitManager->GetDatePathsManager()->Refill();
  if (FSplitManager->UseTimeSplit()) FSplitManager->GetTimePathsManager()->Refill();
  return true;
}

namespace {

using TKeyed = TpvxUVHash::TKeySlot;

void SortPairs(TKeyed* APairs, size_t ACount) {
  const auto byKey = [](const TKeyed& A, const TKeyed& B) { return A.Key < B.Key; };
  // Rows in the order of a field (the time of events, a running number)
  // add its values in order: nothing to sort.
  if (!std::is_sorted(APairs, APairs + ACount, byKey)) std::sort(APairs, APairs + ACount, byKey);
}

}  // namespace

// Writes one pair per entry in the range except null and returns how many. APairs must have room
// for ATo - AFrom. Entries are read from the list and not from the hash, so APairs may be the very
// slots of the key table.
size_t TpvxBaseUniqueValues::KeyedPairs(int32_t AFrom, int32_t ATo, TpvxUVHash::TKeySlot* APairs) const {
  size_t n = 0;
  for (int32_t i = AFrom; i < ATo; ++i) {
    PpvxCommonUV e = FList[i];
    if (FNullValue && e == FNullValue) continue;
    // A processor gives keys to all its values or to none.
    uint64_t k = 0;
    [[maybe_unused]] const bool has = FTypeProcessor->OrderKey(e, k);
    PV_ASSERT(has);
    APairs[n++] = TpvxUVHash::TKeySlot{k, e};
  }
  return n;
}

bool TpvxBaseUniqueValues::HasOrderKeys() const {
  uint64_t k;
  // One entry answers for the type. Null cannot, so when it is last in the list the first one is
  // asked.
  return FCount > 0 && FTypeProcessor->OrderKey(FList[FCount - 1] == FNullValue ? FList[0] : FList[FCount - 1], k);
}

// Sorts one stretch of a joined load into pairs without changing the list. Runs can be prepared
// one by one ahead of the first sort, which does those still open; a run already sorted is left
// alone. It writes only to its own run and to the slots of that run's shard.
void TpvxBaseUniqueValues::SortLoadRun(int ARun) {
  PV_ASSERT(FLoading && FLoadShards.empty());
  TKeyRun& run = FKeyRuns[static_cast<size_t>(ARun)];
  if (run.Sorted || !HasOrderKeys()) return;
  const size_t most = static_cast<size_t>(run.To - run.From);
  // A run of a shard uses the key table of that shard; the run from before the split, and a shard
  // whose table is too small, get memory of their own.
  TKeyed* pairs = run.Shard >= 0 ? FUVHash->ShardSlotsAsPairs(run.Shard, most) : nullptr;
  if (!pairs) {
    run.Own.resize(most);
    pairs = run.Own.data();
  }
  const size_t n = KeyedPairs(run.From, run.To, pairs);
  SortPairs(pairs, n);
  run.Pairs = pairs;
  run.Count = n;
  run.Sorted = true;
}

// The first sort of a load split in shards: the runs sorted (those not
// sorted yet, and the entries added since they were set out), then merged.
bool TpvxBaseUniqueValues::SortKeyRuns() {
  if (FKeyRuns.back().To < FCount) {
    FKeyRuns.emplace_back();
    FKeyRuns.back().From = FKeyRuns[FKeyRuns.size() - 2].To;
    FKeyRuns.back().To = FCount;
  }
  // Every run must have its pairs before the list is written below, because the pairs are read
  // from that same list.
  for (int r = 0; r < LoadRuns(); ++r) SortLoadRun(r);
  // The runs hold no null, so it is put in front by itself, where FindUValue expects it.
  int32_t at = 0;
  if (FNullValue) FList[at++] = FNullValue;
  std::vector<TKeyRun*> runs;
  for (TKeyRun& r : FKeyRuns)
    if (r.Count) runs.push_back(&r);
  // Few runs: the least head is found by looking at each.
  while (!runs.empty()) {
    size_t least = 0;
    for (size_t i = 1; i < runs.size(); ++i)
      if (runs[i]->Pairs->Key < runs[least]->Pairs->Key) least = i;
    // With runs 1 7, 3 and 2 9 the entries come out as 1, 2, 3, 7, 9. Keys are distinct across
    // runs, so ties do not arise, and a run used up leaves the vector, which ends the loop with
    // the last one.
    TKeyRun& r = *runs[least];
    FList[at++] = r.Pairs->Entry;
    ++r.Pairs;
    if (--r.Count == 0) runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(least));
  }
  PV_ASSERT(at == FCount);
  FKeyRuns.clear();
  return true;
}

// Gives false, with the list unchanged, for a type without keys, and Sort then tries the next
// method. Entries still held in shards are joined first, or they would be left out of the order.
bool TpvxBaseUniqueValues::SortByOrderKeys() {
  // Numbers sort as (key, entry) pairs: no call and no entry read per
  // comparison. Values are distinct, so the keys are too.
  if (!HasOrderKeys()) return false;
  JoinLoadShards();
  if (FLoading && !FKeyRuns.empty()) return SortKeyRuns();
  // The load's key table is done with: its pages, already there, hold the
  // pairs (fresh pages for them cost as much as the sort on a large one).
  std::vector<TKeyed> own;
  // Outside a load, after a split, or with too few slots this is null and the pairs get their own
  // array.
  TKeyed* keyed = FLoading ? FUVHash->KeySlotsAsPairs(static_cast<size_t>(FCount)) : nullptr;
  if (!keyed) {
    own.resize(static_cast<size_t>(FCount));
    keyed = own.data();
  }
  const size_t n = KeyedPairs(0, FCount, keyed);
  SortPairs(keyed, n);
  int32_t at = 0;
  // Only the null entry has no pair.
  if (n < static_cast<size_t>(FCount)) FList[at++] = FNullValue;
  for (size_t i = 0; i < n; ++i) FList[at++] = keyed[i].Entry;
  return true;
}

// Sorts by two 64-bit numbers made from the start of each value and compares whole entries only
// where both agree. On false the list is as it was found, and the caller sorts by comparison.
bool TpvxBaseUniqueValues::SortByOrderHeads(const TpvxCompareFunc& ACompare) {
  // Below this the comparison sort is as quick.
  constexpr int32_t kFewest = 64;
  if (FCount < kFewest) return false;
  struct THeaded {
    uint64_t High, Low;
    PpvxCommonUV Entry;
  };
  const auto count = static_cast<size_t>(FCount);
  THeaded h{0, 0, nullptr};
  // A first look, so that a type without heads takes no room.
  const int32_t probe = FList[0] == FNullValue ? 1 : 0;
  if (!FTypeProcessor->OrderHead(FList[probe], h.High, h.Low)) return false;
  // The heads and the list as it was, in the byte slots of the load where
  // they are large enough (pages of their own would cost as much as the
  // sort).
  const size_t room = count * (sizeof(THeaded) + sizeof(PpvxCommonUV));
  std::unique_ptr<char[]> own;
  void* at = FUVHash->TakeBytesSlots(room);
  if (!at) {
    own.reset(new char[room]);
    at = own.get();
  }
  auto* headed = static_cast<THeaded*>(at);
  auto* before = reinterpret_cast<PpvxCommonUV*>(headed + count);
  std::memcpy(before, FList, count * sizeof(PpvxCommonUV));
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (FNullValue && FList[i] == FNullValue) continue;
    h.Entry = FList[i];
    // The list has not been changed yet, so one value without a head is enough to give up here
    // with nothing to restore.
    if (!FTypeProcessor->OrderHead(h.Entry, h.High, h.Low)) return false;
    headed[n++] = h;
  }
  // Each entry's head is made once; the comparison is left to the entries
  // whose heads agree.
  std::sort(headed, headed + n, [&](const THeaded& A, const THeaded& B) {
    if (A.High != B.High) return A.High < B.High;
    if (A.Low != B.Low) return A.Low < B.Low;
    return ACompare(A.Entry, B.Entry) < 0;
  });
  size_t to = 0;
  if (n < count) FList[to++] = FNullValue;
  const size_t first = to;
  for (size_t i = 0; i < n; ++i) FList[to++] = headed[i].Entry;
  // The order checked with the comparison itself, pair by pair: should the
  // heads disagree with it anywhere, the comparison sort orders the entries
  // as they were.
  for (size_t i = first + 1; i < count; ++i)
    if (ACompare(FList[i - 1], FList[i]) >= 0) {
      std::memcpy(FList, before, count * sizeof(PpvxCommonUV));
      return false;
    }
  return true;
}

// Writes each entry's position into its Index from AFrom on; entries before it must be numbered
// already. INT32_MAX then means that nothing is stale. While a stream is being read the main
// references are not updated.
void TpvxBaseUniqueValues::RenumberFrom(int32_t AFrom) {
  if (AFrom < 0) AFrom = 0;
  for (int32_t i = AFrom; i < FCount; ++i) FList[i]->Index = i;
  FIndexDirtyFrom = INT32_MAX;
  FPositionsStamp = pvxNewStamp();
  if (!FLoadingFromStream && FSplitManager) FSplitManager->SetIndexMainReference();
}

void TpvxBaseUniqueValues::SetIndex() { RenumberFrom(0); }

// Sets up a second, sorted array and leaves FList and the entries' positions alone. From then on
// FindUValue searches this array and InsertEntry keeps both up to date. With no entries and no
// capacity there is none.
void TpvxBaseUniqueValues::SortIndexList() {
  FIndexList = ReallocArray(FIndexList, std::max(FCount, FCapacity));
  if (!FIndexList) return;
  std::memcpy(FIndexList, FList, static_cast<size_t>(FCount) * sizeof(PpvxCommonUV));
  TpvxCompareFunc cmp = FTypeProcessor->EntryCompare();
  SortUniqueList(0, FCount - 1, reinterpret_cast<void**>(FIndexList), cmp, FNullValue, nullptr, 0, -1);
}

// Puts string values back in order when the order they were loaded in is not the one the
// comparison gives now; the search by halving would miss values otherwise. Returns true if
// positions changed. An order set by a source attribute is left alone, since it is not meant to
// follow the values.
bool TpvxBaseUniqueValues::RestoreOrderAfterLoad() {
  if (!pvxStringTypes.Contains(FDataType) || !FOrderSourceAttribute.empty() || FLoading || FIndexList || FCount < 2)
    return false;
  TpvxCompareFunc cmp = FTypeProcessor->EntryCompare();
  const int32_t first = (FHasNull && FList[0] == FNullValue) ? 1 : 0;
  bool ordered = true;
  for (int32_t i = first + 1; i < FCount && ordered; ++i) ordered = cmp(FList[i - 1], FList[i]) <= 0;
  if (ordered) return false;
  // What is kept by position and has no parallel array to move: captions by
  // entry, groups through their document form (members named by value).
  std::vector<std::pair<PpvxCommonUV, std::string>> captions;
  if (FWithCustomCaption && FCustomCaptionManager)
    for (int32_t i = 0; i < FCount; ++i)
      if (FCustomCaptionManager->HasCaption(i)) captions.emplace_back(FList[i], FCustomCaptionManager->GetCaption(i));
  std::unique_ptr<TpvxXMLItem> groups;
  if (FWithGroup && FGroupManager && FGroupManager->GroupCount() > 0) {
    groups = std::make_unique<TpvxXMLItem>();
    FGroupManager->SaveGroupsToXml(groups.get());
    FGroupManager->Clear();
  }
  std::vector<void**> extra;
  TpvxAttributesManager* am = FSplitManager->AttributesManager();
  // Arrays that run parallel to the list are moved by the sort itself, entry by entry.
  for (int32_t i = 0; am && i < am->AttributesCount(); ++i)
    if (void** map = am->ListUVOfPath(i)) extra.push_back(map);
  SortUniqueList(0, FCount - 1, reinterpret_cast<void**>(FList), cmp, FNullValue, extra.data(),
                 static_cast<int32_t>(extra.size()), -1);
  RenumberFrom(0);
  if (!captions.empty()) {
    // Drops the captions at their old positions; the copies collected above are then set again
    // through each entry's new Index, which is why the renumbering comes first.
    FCustomCaptionManager->SetCapacity(true);
    for (const auto& c : captions) FCustomCaptionManager->SetCaption(c.first->Index, c.second);
  }
  if (groups) {
    FGroupManager->SetCapacity(true);
    FGroupManager->LoadGroupsFromXml(groups.get());
  }
  return true;
}

void TpvxBaseUniqueValues::CheckNotLoading() const {
  if (FLoading) RaisePvError(expvNotSupportedDuringLoading);
}

// Fills paths and attributes for a list that is loaded and sorted: room first, then all values in
// position order, and only then sorting, numbering and the path arrays, which need the full set.
void TpvxBaseUniqueValues::LoadAddons() {
  CheckNotLoading();
  FSplitManager->SetCapacity(true, false);
  FSplitManager->StartLoad(false, false);
  if (FSplitManager->UseDateSplit() || FSplitManager->UseTimeSplit() || FSplitManager->GetAttributesCount() > 0)
    for (int32_t i = 0; i < FCount; ++i) FSplitManager->AddUValue(FList[i], i, false, false);
  FSplitManager->Sort(true, false, false);
  FSplitManager->SetIndex(false, false);
  if (FSplitManager->UseDateSplit()) FSplitManager->GetDatePathsManager()->CreatePathUVsArray(false);
  if (FSplitManager->UseTimeSplit()) FSplitManager->GetTimePathsManager()->CreatePathUVsArray(false);
  FSplitManager->StopLoad(false, false);
}

// Fills only the given attribute dictionaries and the named date and time parts. The dictionaries
// are put into loading so that values can be appended to them; null elements are skipped.
void TpvxBaseUniqueValues::LoadAddons(const std::vector<TpvxBaseUniqueValues*>& AAttributeUniqueValuesArr,
                                      TpvxDateTypes ADateTypeSet, TpvxTimeTypes ATimeTypeSet) {
  CheckNotLoading();
  for (TpvxBaseUniqueValues* a : AAttributeUniqueValuesArr)
    if (a) a->SetLoading(true);
  TpvxDatePathsManager* dm =
      FSplitManager->UseDateSplit() && !ADateTypeSet.Empty() ? FSplitManager->GetDatePathsManager() : nullptr;
  TpvxTimePathsManager* tm =
      FSplitManager->UseTimeSplit() && !ATimeTypeSet.Empty() ? FSplitManager->GetTimePathsManager() : nullptr;
  TpvxAttributesManager* am = FSplitManager->AttributesManager();
  for (int32_t i = 0; i < FCount; ++i) {
    if (!AAttributeUniqueValuesArr.empty()) am->AddUValue(FList[i], i, false, false);
    if (dm) dm->AddUValue(FList[i], i, ADateTypeSet, false);
    if (tm) tm->AddUValue(FList[i], i, ATimeTypeSet, false);
  }
  if (dm) dm->CreatePathUVsArray(false);
  if (tm) tm->CreatePathUVsArray(false);
  for (TpvxBaseUniqueValues* a : AAttributeUniqueValuesArr) {
    if (!a) continue;
    // The first sort raises an error outside a load, so it has to come before SetLoading(false),
    // and the numbering follows the sort because it records the resulting positions.
    a->Sort(true);
    a->SetIndex();
    a->SetLoading(false);
  }
}

// Works in two passes. The first fills paths and plain attributes and completes them; the second,
// with the flag true, goes over the values again for attributes calculated after all others, which
// may then rely on the finished first pass.
void TpvxBaseUniqueValues::LoadAttributes(bool AOnlyForNotSavedFields) {
  CheckNotLoading();
  if (FCount == 0) return;
  if (!FSplitManager->UseDateSplit() && !FSplitManager->UseTimeSplit() && FSplitManager->GetAttributesCount() == 0)
    return;
  FSplitManager->SetCapacity(true, AOnlyForNotSavedFields);
  FSplitManager->StartLoad(false, false);
  for (int32_t i = 0; i < FCount; ++i) FSplitManager->AddUValue(FList[i], i, false, false);
  if (FSplitManager->UseDateSplit()) FSplitManager->GetDatePathsManager()->CreatePathUVsArray(false);
  if (FSplitManager->UseTimeSplit()) FSplitManager->GetTimePathsManager()->CreatePathUVsArray(false);
  FSplitManager->Sort(true, false, false);
  FSplitManager->SetIndex(false, false);
  FSplitManager->StopLoad(false, false);
  FSplitManager->SetCaptionAndGroupCapacity(false);
  FSplitManager->LoadAttributes(AOnlyForNotSavedFields);
  FSplitManager->Sort(false, false, false);
  if (FSplitManager->GetAttributesCount() > 0) {
    FSplitManager->StartLoad(true, false);
    for (int32_t i = 0; i < FCount; ++i) FSplitManager->AddUValue(FList[i], i, true, false);
    FSplitManager->Sort(true, true, false);
    FSplitManager->SetIndex(true, false);
    FSplitManager->StopLoad(true, false);
    FSplitManager->SetCaptionAndGroupCapacity(true);
    FSplitManager->Sort(false, true, false);
  }
}

// Does nothing when the append brought no value that was not there already.
void TpvxBaseUniqueValues::AppendAttributes(bool AOnlyForNotSavedFields) {
  CheckNotLoading();
  if (!FAddedUValues) return;
  // The new values look up their reference attributes as on the first load.
  if (!AOnlyForNotSavedFields && FSplitManager->GetAttributesCount() > 0)
    FSplitManager->AttributesManager()->LoadReferenceAttributes(true);
  FSplitManager->Sort(false, false, false);
}

// Rebuilds what belongs to fields that are not saved, in the same two passes as a full load but
// with the flag for such fields set. If there are none, the passes are skipped and only the fill,
// a sort and the trimming remain.
void TpvxBaseUniqueValues::FillNonSavedUVs() {
  CheckNotLoading();
  if (FCount == 0) return;
  bool notSaved = FField && FField->Fields() && FField->Fields()->ExistsNotSaved(true);
  if (notSaved) {
    FSplitManager->SetCapacity(true, true);
    FSplitManager->StartLoad(false, true);
    for (int32_t i = 0; i < FCount; ++i) FSplitManager->AddUValue(FList[i], i, false, true);
    if (FSplitManager->UseDateSplit()) FSplitManager->GetDatePathsManager()->CreatePathUVsArray(true);
    if (FSplitManager->UseTimeSplit()) FSplitManager->GetTimePathsManager()->CreatePathUVsArray(true);
    FSplitManager->Sort(true, false, true);
    FSplitManager->SetIndex(false, true);
    FSplitManager->StopLoad(false, true);
  }
  FSplitManager->FillNonSavedUVs();
  FSplitManager->Sort(false, false, true);
  if (notSaved) {
    FSplitManager->StartLoad(true, true);
    if (FSplitManager->GetAttributesCount() > 0)
      for (int32_t i = 0; i < FCount; ++i) FSplitManager->AddUValue(FList[i], i, true, true);
    FSplitManager->Sort(true, true, true);
    FSplitManager->SetIndex(true, true);
    FSplitManager->StopLoad(true, true);
  }
  FSplitManager->Recapacity(true);
}

// ---------------------------------------------------- groups XML of a field

void TpvxBaseUniqueValues::SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields) {
  TpvxXMLItem* el = AItem->Add("Field");
  el->SetProp("name", FField ? FField->CubeFieldName() : std::string());
  // Splits are written before the field's own groups, so those come last under the element.
  // LoadGroupsFromXML relies on this when it looks only at the first and the last child.
  FSplitManager->SaveGroupsToXML(el, AOnlyForNotSavedFields);
  if (FWithGroup && FGroupManager->GroupCount() > 0 && !(AOnlyForNotSavedFields && FField && FField->Saved()))
    FGroupManager->SaveGroupsToXml(el);
  // An element that received nothing is taken out again, so fields without groups leave no trace.
  if (el->Count() == 0) delete el;  // leaves AItem
}

void TpvxBaseUniqueValues::LoadGroupsFromXML(TpvxXMLItem* AItem) {
  if (!AItem || AItem->Count() == 0) return;
  // A first child other than groups means that split sections are present. Both tests can hold, in
  // which case the splits and the field's own groups are read in turn.
  if (AItem->GetItems(0)->Name() != "groups") FSplitManager->LoadGroupsFromXML(AItem);
  if (AItem->GetItems(AItem->Count() - 1)->Name() == "groups") {
    SetWithGroup(true);
    FGroupManager->LoadGroupsFromXml(AItem);
  }
}

// -------------------------------------------------------- values section

namespace {

// A value count the rest of the stream cannot hold is damage, not a reason
// to allocate for it. Values of no bytes all compare equal, so a dictionary
// of them holds at most the null value and one other.
void CheckValueCount(TStream* S, TpvxDataTypeProcessor* P, int32_t N) {
  if (N < 0) throw EReadError("Invalid value count");
  int32_t width = P->MinStreamBytes();
  if (width == 0) {
    if (N > 2) throw EReadError("Invalid value count");
    return;
  }
  // Multiplied in 64 bits so that a large count cannot wrap. With 8 bytes per value, 1000 values
  // need 8000 bytes, and a stream with 7999 left is refused before anything is allocated.
  if (static_cast<int64_t>(N) * width > S->Size() - S->Position()) throw EReadError("Value count exceeds the stream");
}

// Holds a flag at true for a scope and clears it on every way out, exceptions included. It resets
// to false and not to the former state, so two of them on the same flag must not be nested.
struct TFlagGuard {
  bool& Flag;
  explicit TFlagGuard(bool& F) : Flag(F) { Flag = true; }
  ~TFlagGuard() { Flag = false; }
};

// The dictionary of the master field and this field's attribute position,
// when this is the dictionary of an attribute field.
TpvxBaseUniqueValues* MasterDictionary(TpvxCommonUVField* AField) {
  if (!AField || !AField->MasterField()) return nullptr;
  return AField->MasterField()->UniqueValues();
}

}  // namespace

// Writes the count, the null flag, the values, then for an attribute field one value position per
// master value, then captions and groups, each behind a byte that says whether they follow.
// LoadFromStream and AppendFromStream read in exactly this order, so a change here concerns all
// three.
void TpvxBaseUniqueValues::SaveToStream(TStream* ACubeStream) {
  EnsureIndexed();
  WriteInteger(ACubeStream, FCount);
  WriteByte(ACubeStream, (FCount > 0 && FHasNull && FList[0] == FNullValue) ? 1 : 0);
  for (int32_t i = 0; i < FCount; ++i) FTypeProcessor->SaveToStream(FList[i], ACubeStream);
  if (TpvxBaseUniqueValues* master = MasterDictionary(FField)) {
    TpvxAttributesManager* am = master->SplitManager()->AttributesManager();
    for (int32_t j = 0; j < master->Count(); ++j)
      WriteInteger(ACubeStream, am->GetAttributeUVIndex(FField->AttributeIndex(), j));
  }
  WriteByte(ACubeStream, FWithCustomCaption ? 1 : 0);
  if (FWithCustomCaption) FCustomCaptionManager->SaveToStream(ACubeStream);
  bool groups = FWithGroup && FGroupManager->GroupCount() > 0;
  WriteByte(ACubeStream, groups ? 1 : 0);
  if (groups) FGroupManager->SaveToStream(ACubeStream);
}

void TpvxBaseUniqueValues::LoadFromStream(TStream* ACubeStream) {
  TFlagGuard guard(FLoadingFromStream);
  int32_t n = ReadInteger(ACubeStream);
  uint8_t hasNull = ReadByte(ACubeStream);
  CheckValueCount(ACubeStream, FTypeProcessor, n);
  // Room for all values at once, so the loop can store entries without checking the capacity.
  SetCapacity(FCount + n);
  for (int32_t i = 0; i < n; ++i) {
    PpvxCommonUV uv = FTypeProcessor->LoadFromStream(ACubeStream);
    FList[FCount++] = uv;
  }
  if (hasNull == 1 && n > 0) {
    FHasNull = true;
    // Null is the first value in the stream and is taken from position 0, so the dictionary has to
    // be empty before the load.
    FNullValue = FList[0];
  }
  // The master's values must have been loaded before this field's, since one position is read for
  // each of them. Each is checked before it is used to reach into the list.
  if (TpvxBaseUniqueValues* master = MasterDictionary(FField)) {
    TpvxAttributesManager* am = master->SplitManager()->AttributesManager();
    for (int32_t j = 0; j < master->Count(); ++j) {
      int32_t idx = ReadInteger(ACubeStream);
      if (idx < 0 || idx >= FCount) throw EReadError("Attribute value out of range");
      am->SetAttributeUV(FField->AttributeIndex(), j, FList[idx]);
    }
  }
  if (ReadByte(ACubeStream) == 1) {
    SetWithCustomCaption(true);
    FCustomCaptionManager->SetCapacity(false);
    FCustomCaptionManager->LoadFromStream(ACubeStream);
  }
  SetIndex();
  if (ReadByte(ACubeStream) == 1) {
    SetWithGroup(true);
    FGroupManager->LoadFromStream(ACubeStream);
  }
}

// Merges the stream into the values already here. FTempList maps stream positions to entries: with
// 5 and 10 present, a stream of 10 and 20 maps position 0 to the existing 10 and position 1 to a
// new 20. Entries are kept rather than positions, because later inserts shift positions.
void TpvxBaseUniqueValues::AppendFromStream(TStream* ACubeStream) {
  int32_t n = ReadInteger(ACubeStream);
  uint8_t hasNull = ReadByte(ACubeStream);
  CheckValueCount(ACubeStream, FTypeProcessor, n);
  ClearTempList();
  // One more than needed, so that an empty stream does not ask calloc for zero bytes, for which
  // null would be a valid answer.
  FTempList = static_cast<PpvxCUVArray>(std::calloc(static_cast<size_t>(n) + 1, sizeof(PpvxCommonUV)));
  if (!FTempList) throw EOutOfMemory("Out of memory");
  FTempCount = n;
  for (int32_t i = 0; i < n; ++i) {
    void* v = FTypeProcessor->LoadValueFromStream(ACubeStream);
    // Null is stored as an ordinary value, so it is read to move past it and then replaced by a
    // null pointer, which the add takes as the null value.
    if (i == 0 && hasNull == 1) {
      pvxFreeValue(v);
      v = nullptr;
    }
    PpvxCommonUV uv = nullptr;
    AddNewValue(v, uv);
    FTempList[i] = uv;
  }
  if (TpvxBaseUniqueValues* master = MasterDictionary(FField)) {
    TpvxAttributesManager* am = master->SplitManager()->AttributesManager();
    master->EnsureIndexed();
    // Uses the map the master built in its own append, so the master has to be appended first and
    // its FTempList kept until its attribute fields are done.
    for (int32_t j = 0; j < master->TempCount(); ++j) {
      int32_t idx = ReadInteger(ACubeStream);
      if (idx < 0 || idx >= n) throw EReadError("Attribute value out of range");
      am->SetAttributeUV(FField->AttributeIndex(), master->TempList()[j]->Index, FTempList[idx]);
    }
  }
  if (ReadByte(ACubeStream) == 1) {
    SetWithCustomCaption(true);
    FCustomCaptionManager->SetCapacity(false);
    FCustomCaptionManager->AppendFromStream(ACubeStream);
  }
  if (ReadByte(ACubeStream) == 1) {
    SetWithGroup(true);
    FGroupManager->AppendFromStream(ACubeStream);
  }
}

// Reads the older layout, in which each value is followed by its variant and, depending on the
// version, by its caption, instead of separate sections. Neither attributes nor groups are read
// here.
void TpvxBaseUniqueValues::LoadFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion) {
  TFlagGuard guard(FLoadingFromStream);
  int32_t n = ReadInteger(ACubeStream);
  // Every entry but a leading null one has at least its caption's length or
  // a value byte; a count beyond that is damage.
  if (n < 0 || static_cast<int64_t>(n) > ACubeStream->Size() - ACubeStream->Position() + 1)
    throw EReadError("Invalid value count");
  bool captions = !(AMajorVersion <= 1 && AMinorVersion == 1);
  SetWithCustomCaption(captions);
  uint8_t hasNull = ReadByte(ACubeStream);
  // The variants were written in the type the field had when it was saved, so that type is used to
  // read them where it is known.
  int32_t ft = (FField && FField->OldSavedCubeField) ? FField->OldSavedCubeField->VarType : FVarType;
  SetCapacity(FCount + n);
  for (int32_t i = 0; i < n; ++i) {
    PpvxCommonUV uv = FTypeProcessor->LoadFromOldStream(ACubeStream);
    FList[FCount++] = uv;
    // A leading null entry has no variant in the stream; reading one would shift everything after
    // it.
    if (!(i == 0 && hasNull == 1)) FTypeProcessor->SetVariantValue(uv, ReadOldVariant(ACubeStream, ft));
    if (captions) {
      char* caption = ReadPChar(ACubeStream);
      if (caption) {
        std::string text(caption);
        std::free(caption);
        // FCount has already been raised for this entry, hence the position one below it.
        FCustomCaptionManager->SetCaption(FCount - 1, text);
      }
    }
  }
  if (hasNull == 1 && n > 0) {
    FHasNull = true;
    FNullValue = FList[0];
  }
  SetIndex();
}
