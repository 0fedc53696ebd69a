// The value dictionary of one cube field: every distinct value once, as an
// entry of the field's data-type processor, kept in a sorted array so that
// an entry's position is its ordinal (its Index). Records refer to entries
// by pointer, and entries never move, so record references stay valid while
// the array is sorted and extended.
//
// Two modes: while loading, values arrive in any order and duplicates are
// found through hash buckets; one sort at the end orders them, null first.
// Outside loading, values are found by binary search and inserted in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cube/pvxaddons.h"
#include "cube/pvxuniquevalue.h"
#include "foundation/pvxsort.h"
#include "foundation/pvxtypes.h"
#include "rtl/assert.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/variant.h"

// A process-wide number never handed out before, for stamps that tell a
// kept copy whether what it was made from changed since.
uint64_t pvxNewStamp();

class TpvxCommonUVField;
class TpvxDefaultFormat;
class TpvxXMLItem;

// Hash buckets of a dictionary while it loads: per bucket the entries whose
// value hashes there, in value order. Buckets hold the entries themselves
// (not their list positions) so a probe touches one array less.
//
// In front of the buckets sit two open-addressing tables, alive only while
// loading. Types with an exact key (one key per value: the numbers, dates,
// flags) are found by that key alone and never reach the buckets. Texts are
// first looked up by their exact bytes: equal bytes are the same value, so
// only a byte string seen for the first time pays for the bucket hash (a
// collation key without case) and the bucket search.
class TpvxUVHash : public TObject {
public:
  explicit TpvxUVHash(TpvxDataTypeProcessor* ATypeProcessor) : FTypeProcessor(ATypeProcessor) {}
  ~TpvxUVHash() override { ClearHash(); }

  void CreateHash();
  void ClearHash();
  bool Active() const { return FBuckets != nullptr; }
  uint32_t BucketCount() const { return FBucketCount; }
  int32_t HashCount(uint32_t ABucket) const { return FBuckets[ABucket].Count; }
  const PpvxCommonUV* HashTable(uint32_t ABucket) const { return FBuckets[ABucket].Items; }
  // Inserts AEntry at AAt of the bucket.
  void InsertAt(uint32_t ABucket, int32_t AAt, PpvxCommonUV AEntry);

  // The entry of an exact key, nil when not yet seen; AMixed is Mix(AKey).
  PpvxCommonUV FindMixedKey(uint64_t AKey, uint64_t AMixed) const {
    const TKeyTable& t = TableOf(AMixed);
    PV_ASSERT(!t.Spent);
    if (!t.Size) return nullptr;
    const size_t mask = t.Size - 1;
    for (size_t i = AMixed & mask;; i = (i + 1) & mask) {
      const TKeySlot& s = t.Slots[i];
      if (!s.Entry) return nullptr;
      if (s.Key == AKey) return s.Entry;
    }
  }
  // Starts fetching the slot where a probe for the mixed key or byte hash
  // begins. A byte slot may cross into the next cache line: both come.
  void PrefetchMixedKey(uint64_t AMixed) const {
    const TKeyTable& t = TableOf(AMixed);
    if (t.Size) __builtin_prefetch(&t.Slots[AMixed & (t.Size - 1)]);
  }
  void PrefetchBytes(uint64_t AHash) const {
    if (!FBytesSlots) return;
    const TBytesSlot* s = &FBytes[AHash & (FBytesSlots - 1)];
    __builtin_prefetch(s);
    __builtin_prefetch(reinterpret_cast<const char*>(s + 1) - 1);
  }
  // Makes room for one more key of the mixed key so that AddMixedKey
  // cannot fail.
  void ReserveMixedKey(uint64_t AMixed);
  void AddMixedKey(uint64_t AKey, uint64_t AMixed, PpvxCommonUV AEntry);
  struct TKeySlot {
    uint64_t Key;
    PpvxCommonUV Entry;  // nil: free slot
  };
  // The key slots as room for ACount (key, entry) pairs, nil when there
  // are fewer or the keys are split: the sort that ends a load uses them
  // instead of pages of its own. The keys are gone then; only ClearHash
  // may follow.
  TKeySlot* KeySlotsAsPairs(size_t ACount);

  // The keys split by their hash into AShards tables (at most
  // kMaxKeyShards), the keys there are moved along. Each table is found,
  // grown and added to on its own: threads that each keep to the keys of
  // one shard may find and add them side by side.
  static constexpr int kMaxKeyShards = 16;
  void SplitKeys(int AShards);
  int KeyShards() const { return FKeyShards; }
  int KeyShardOf(uint64_t AKey) const {
    return FKeyShards == 1 ? 0 : static_cast<int>((static_cast<unsigned __int128>(Mix(AKey)) * FKeyShards) >> 64);
  }
  // One shard's key slots as room for ACount pairs, as KeySlotsAsPairs;
  // nil when it has fewer. Only that shard's keys are gone then.
  TKeySlot* ShardSlotsAsPairs(int AShard, size_t ACount);

  static uint64_t Mix(uint64_t AKey) {
    AKey ^= AKey >> 33;
    AKey *= 0xff51afd7ed558ccdULL;
    AKey ^= AKey >> 33;
    AKey *= 0xc4ceb9fe1a85ec53ULL;
    AKey ^= AKey >> 33;
    return AKey;
  }

  static uint64_t BytesHash(std::string_view ABytes) {
    const char* p = ABytes.data();
    size_t n = ABytes.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    if (n > 8) {
      for (; n > 8; p += 8, n -= 8) {
        h = (h ^ Load8(p)) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
      }
      // The last word ends with the text: it overlaps the one before.
      h = (h ^ Load8(p + n - 8)) * 0xff51afd7ed558ccdULL;
    } else if (n) {
      h = (h ^ ShortWord(p, n)) * 0xff51afd7ed558ccdULL;
    }
    return Mix(h);
  }
  PpvxCommonUV FindBytes(std::string_view ABytes, uint64_t AHash) const {
    if (!FBytesSlots) return nullptr;
    const size_t n = ABytes.size();
    const size_t mask = FBytesSlots - 1;
    // A text longer than a slot can describe is never stored: its length
    // matches no slot's.
    for (size_t i = AHash & mask;; i = (i + 1) & mask) {
      const TBytesSlot& s = FBytes[i];
      if (!s.Entry) return nullptr;
      if (s.Hash == AHash && s.Length == n && SameBytes(s, ABytes)) return s.Entry;
    }
  }
  // The byte slots' memory as room for ABytes bytes, nil when smaller: the
  // sort that ends a load of texts uses it instead of pages of its own.
  // Byte strings are found no more then (their values still are, through
  // the buckets); ClearHash releases the room.
  void* TakeBytesSlots(size_t ABytes);
  // Copies the bytes into the table's own store and makes room for one
  // more byte string; AddBytes then cannot fail.
  std::string_view ReserveBytes(std::string_view ABytes);
  void AddBytes(std::string_view AOwnBytes, uint64_t AHash, PpvxCommonUV AEntry);

private:
  struct TBucket {
    PpvxCommonUV* Items = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
  };
  // The first bytes of the text sit in the slot itself: a short text is
  // matched without reaching the store, a long one reaches it only once
  // its start and hash agree.
  static constexpr size_t kBytesPrefix = 20;
  struct TBytesSlot {
    uint64_t Hash;
    PpvxCommonUV Entry;  // nil: free slot
    const char* Bytes;
    uint32_t Length;
    char Prefix[kBytesPrefix];  // zero-padded
  };
  static uint64_t Load8(const char* P) {
    uint64_t w;
    std::memcpy(&w, P, 8);
    return w;
  }
  static uint64_t Load4(const char* P) {
    uint32_t w;
    std::memcpy(&w, P, 4);
    return w;
  }
  // The bytes of a text of 1 to 8 bytes in one word, from loads that may
  // overlap (a word put together byte by byte on the stack and read back
  // whole waits for every byte to be stored first). For one length, equal
  // words are equal bytes.
  static uint64_t ShortWord(const char* P, size_t N) {
    if (N >= 4) return Load4(P) | (Load4(P + N - 4) << 32);
    return static_cast<uint64_t>(static_cast<unsigned char>(P[0])) |
           static_cast<uint64_t>(static_cast<unsigned char>(P[N / 2])) << 8 |
           static_cast<uint64_t>(static_cast<unsigned char>(P[N - 1])) << 16;
  }
  // Whether the first N bytes agree, for N up to 24, in a few word loads.
  static bool SameHead(const char* A, const char* B, size_t N) {
    if (N >= 8) {
      if (Load8(A) != Load8(B)) return false;
      if (N > 16 && Load8(A + 8) != Load8(B + 8)) return false;
      return Load8(A + N - 8) == Load8(B + N - 8);
    }
    return N == 0 || ShortWord(A, N) == ShortWord(B, N);
  }
  // Whether a slot of the text's length holds the text.
  static bool SameBytes(const TBytesSlot& ASlot, std::string_view ABytes) {
    static_assert(kBytesPrefix <= 24);
    const size_t n = ABytes.size();
    if (n <= kBytesPrefix) return SameHead(ASlot.Prefix, ABytes.data(), n);
    return SameHead(ASlot.Prefix, ABytes.data(), kBytesPrefix) &&
           std::memcmp(ASlot.Bytes + kBytesPrefix, ABytes.data() + kBytesPrefix, n - kBytesPrefix) == 0;
  }
  TpvxDataTypeProcessor* FTypeProcessor;
  TBucket* FBuckets = nullptr;
  uint32_t FBucketCount = 0;
  uint32_t FFilledBuckets = 0;  // buckets with items of their own
  // Zero-filled slot arrays (all zero is a free slot); the large ones sit
  // on huge pages, as their probes land anywhere and would otherwise miss
  // the TLB nearly every time.
  struct TKeyTable {
    TKeySlot* Slots = nullptr;
    size_t Size = 0;  // slots: a power of two, or 0
    size_t Count = 0;
    bool Spent = false;  // given to KeySlotsAsPairs or ShardAsPairs
  };
  const TKeyTable& TableOf(uint64_t AMixed) const {
    return FKeyTables[FKeyShards == 1 ? 0
                                      : static_cast<int>((static_cast<unsigned __int128>(AMixed) * FKeyShards) >> 64)];
  }
  void FreeKeys();
  TKeyTable FKeyTables[kMaxKeyShards];
  int FKeyShards = 1;
  TBytesSlot* FBytes = nullptr;
  size_t FBytesSlots = 0;
  size_t FBytesCount = 0;
  // The byte slots once taken by TakeBytesSlots.
  void* FTaken = nullptr;
  size_t FTakenBytes = 0;
  // The byte strings of FBytes, in chunks that never move.
  std::vector<std::unique_ptr<char[]>> FStore;
  size_t FStoreLeft = 0;
  char* FStoreCur = nullptr;
};

// Captions the user gave to single values, one slot per entry.
class TpvxCustomCaptionManager : public TObject {
public:
  explicit TpvxCustomCaptionManager(TpvxBaseUniqueValues* AUniqueValues);
  ~TpvxCustomCaptionManager() override { Clear(); }

  void SetCapacity(bool ASetAllToNil);
  bool HasCaption(int32_t AUVIndex) const;
  // The custom caption, empty when none is set.
  std::string GetCaption(int32_t AUVIndex) const;
  void SetCaption(int32_t AUVIndex, const std::string& Value);
  void Insert(int32_t AUVIndex);
  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex);
  void Delete(int32_t AUVIndex);
  void Clear();
  // The custom captions block of the values section.
  void SaveToStream(TStream* ACubeStream) const;
  void LoadFromStream(TStream* ACubeStream);
  void AppendFromStream(TStream* ACubeStream);

private:
  TpvxBaseUniqueValues* FUniqueValues;
  std::vector<char*> FCaptionList;  // sized to the dictionary's capacity
};

// Owner of the date paths, time paths and attributes of a dictionary; it
// passes every change of the dictionary on to them.
class TpvxSplitManager : public TObject {
public:
  explicit TpvxSplitManager(TpvxBaseUniqueValues* AUniqueValues);
  ~TpvxSplitManager() override { Clear(); }

  bool CanUseDateSplit() const { return FCanUseDateSplit; }
  bool CanUseTimeSplit() const { return FCanUseTimeSplit; }
  bool UseDateSplit() const { return FUseDateSplit; }
  bool UseTimeSplit() const { return FUseTimeSplit; }
  void SetUseDateSplit(bool Value);
  void SetUseTimeSplit(bool Value);
  TpvxDatePathsManager* GetDatePathsManager() const;
  TpvxTimePathsManager* GetTimePathsManager() const;
  int32_t GetDatePathsCount() const { return FDatePathsManager ? FDatePathsManager->Count() : 0; }
  int32_t GetTimePathsCount() const { return FTimePathsManager ? FTimePathsManager->Count() : 0; }
  int32_t GetAttributesCount() const { return FAttributesManager ? FAttributesManager->AttributesCount() : 0; }
  TpvxAttributesManager* AttributesManager() const { return FAttributesManager; }
  std::string GetAttributeDisplayValue(int32_t AUVIndex, int32_t AAttributeIndex) const;
  void Clear();

  void AddUValue(PpvxCommonUV AUValue, int32_t AUVIndex, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void Insert(int32_t AUVIndex);
  void Delete(int32_t AUVIndex);
  void SetCapacity(bool ASetAllToNil, bool AOnlyForNotSavedFields);
  void Recapacity(bool AOnlyForNotSavedFields);
  void SetIndex(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void Sort(bool AFirstStep, bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void StartLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void StopLoad(bool ACalculateAfterAll, bool AOnlyForNotSavedFields);
  void LoadAttributes(bool AOnlyForNotSavedFields);
  void FillNonSavedUVs();
  void AddUValueMainReference(PpvxCommonUV AUValue, int32_t AUVIndex);
  void SortMainReference();
  void SetIndexMainReference();
  void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
  void LoadGroupsFromXML(TpvxXMLItem* AItem);
  void ClearGroups();
  void SetCaptionAndGroupCapacity(bool ACalculateAfterAll);

private:
  bool HasAttributes() const { return GetAttributesCount() > 0; }

  TpvxBaseUniqueValues* FUniqueValues;
  bool FCanUseDateSplit = false;
  bool FUseDateSplit = false;
  TpvxDatePathsManager* FDatePathsManager = nullptr;
  bool FCanUseTimeSplit = false;
  bool FUseTimeSplit = false;
  TpvxTimePathsManager* FTimePathsManager = nullptr;
  TpvxAttributesManager* FAttributesManager = nullptr;
};

class TpvxBaseUniqueValues : public TObject {
public:
  // AFCField is the owning field (a TpvxCommonUVField) or nil for a free-
  // standing dictionary, which then has the ADataType given here, is
  // case-sensitive and uses the localized null caption.
  TpvxBaseUniqueValues(TObject* AFCField, bool AWithCustomCaption,
                       TpvxDataTypeProcessorClass ADataTypeProcessorClass = nullptr,
                       TpvxDataType ADataType = pvdt_Error);
  ~TpvxBaseUniqueValues() override;

  virtual void Clear();
  virtual void RemoveLinksToDataSource() {}

  // ---- properties
  TpvxSplitManager* SplitManager() const { return FSplitManager; }
  bool Loading() const { return FLoading; }
  virtual void SetLoading(bool Value);
  TObject* FCField() const { return FFCField; }
  TpvxCommonUVField* Field() const { return FField; }
  TpvxDataType DataType() const { return FDataType; }
  TVarType VarType() const { return FVarType; }
  int32_t Capacity() const { return FCapacity; }
  virtual void SetCapacity(int32_t Value);
  int32_t Count() const { return FCount; }
  void SetCount(int32_t Value);
  bool HasNull() const { return FHasNull; }
  PpvxCommonUV NullValue() const { return FNullValue; }
  bool WithGroup() const { return FWithGroup; }
  void SetWithGroup(bool Value);
  bool WithCustomCaption() const { return FWithCustomCaption; }
  virtual void SetWithCustomCaption(bool Value);
  const std::string& CaptionSourceAttribute() const { return FCaptionSourceAttribute; }
  void SetCaptionSourceAttribute(const std::string& Value);
  int32_t CaptionSourceAttributeIndex() const { return FCaptionSourceAttributeIndex; }
  const std::string& OrderSourceAttribute() const { return FOrderSourceAttribute; }
  void SetOrderSourceAttribute(const std::string& Value);
  int32_t OrderSourceAttributeIndex() const { return FOrderSourceAttributeIndex; }
  TpvxDataTypeProcessor* DataTypeProcessor() const { return FTypeProcessor; }
  TpvxCustomCaptionManager* CustomCaptionManager() const { return FCustomCaptionManager; }
  TpvxUVHash* UVHash() const { return FUVHash; }
  bool AddedUValues() const { return FAddedUValues; }
  void SetAddedUValues(bool Value) { FAddedUValues = Value; }
  PpvxCUVArray List() const { return FList; }
  PpvxCUVArray IndexList() const { return FIndexList; }
  void FreeIndexList();
  int32_t TempCount() const { return FTempCount; }
  PpvxCUVArray TempList() const { return FTempList; }
  void ClearTempList();

  // ---- lookup
  // The entry at a position; its Index is brought up to date first.
  PpvxCommonUV GetUValue(int32_t AIndex) {
    EnsureIndexed();
    return FList[AIndex];
  }
  bool GetIsNull(int32_t AIndex) const { return FHasNull && FList[AIndex] == FNullValue; }
  Variant GetValueAsVariant(PpvxCommonUV AUValue) { return FTypeProcessor->AsVariant(AUValue); }
  Variant GetValueAsVariantByIndex(int32_t AIndex) { return FTypeProcessor->AsVariant(FList[AIndex]); }
  // A loose value owned by the caller; nil for a null variant.
  void* VarValueToPointer(const Variant& AVariant) { return FTypeProcessor->ToPointer(AVariant); }
  // Position of the value's entry, -1 when absent; Unassigned looks for null.
  int32_t GetUVIndex(const Variant& AUVVarValue);
  // Binary search; on a miss AUVIndex is the insertion position. A found
  // loose value is released when AFreeValue.
  bool FindUValue(void* AValue, PpvxCommonUV& AUValue, int32_t& AUVIndex, bool AFreeValue);
  std::string GetNullCaption() const;
  void SetNullCaption(const std::string& Value);
  bool GetIgnoreCase() const;
  int32_t GetFieldIndex() const;

  // ---- captions
  std::string GetCaption(int32_t AUVIndex);
  void SetCaption(int32_t AUVIndex, const std::string& Value);

  // ---- groups
  TpvxCommonGroupManager* GetGroupManager() const;
  int32_t GetGroupIndexOfUV(int32_t AUVIndex) const;
  bool GetUVInGroup(int32_t AUVIndex) const;
  virtual void ClearGroups();

  // ---- changing the content
  // The one entry point for adding a value: the loose value passes to the
  // dictionary in every case. True when a new entry was made.
  bool AddNewValue(void* AValue, PpvxCommonUV& AUValue);
  bool AddNewVarValue(const Variant& AVarValue, PpvxCommonUV& AUValue);
  // As AddNewValue, but the loose value stays the caller's (and is copied
  // only when a new entry is made): loading loops reuse one buffer.
  bool AddValueCopy(const void* AValue, PpvxCommonUV& AUValue);
  // A loading value's table key, worked out ahead of adding it: a loading
  // loop probes all fields of a record first, so that their table lookups
  // (scattered over large tables) wait for memory together, not one by one.
  struct TLoadProbe {
    enum TKind : uint8_t { pkNone, pkNull, pkKey, pkBytes, pkLoose } Kind = pkNone;
    uint64_t Key = 0;    // pkKey: the exact key; pkBytes: the hash of the bytes
    uint64_t Mixed = 0;  // pkKey: the key's table hash
    std::string_view Bytes;
  };
  // Fills AProbe for the borrowed value (nil: null) and starts fetching its
  // table slot; AProbe stays valid while the value does.
  inline void ProbeLoading(const void* AValue, TLoadProbe& AProbe);
  // AddNewValue (AOwned: the value passes to the dictionary) or AddValueCopy
  // for a value probed by ProbeLoading.
  inline bool AddProbedValue(const void* AValue, bool AOwned, const TLoadProbe& AProbe, PpvxCommonUV& AUValue);
  // ---- a loading field's values added on several threads at once
  // Whether the values can be split by their exact keys: fixed-width ones
  // with a key each. The order in which such entries are made cannot be
  // seen once the load ends: its first sort orders them by value.
  bool CanSplitLoading() const;
  // Splits the loading key table into AShards; shard s's values then go
  // through AddShardValue(s, ...) on one thread per shard at most, and no
  // other adding runs until JoinLoadShards.
  void SplitLoading(int AShards);
  int LoadShards() const { return FUVHash->KeyShards(); }
  // The shard of a borrowed value (nulls: the first) and its key.
  int LoadShardOf(const void* AValue, uint64_t& AKey) const;
  // A probe of such a value whose key is known.
  void ProbeKey(const void* AValue, uint64_t AKey, TLoadProbe& AProbe) const;
  // As AddProbedValue for a borrowed value of shard AShard: the first
  // shard's entries go to the list at once, the others' wait in their
  // shard (with blocks of its own) for JoinLoadShards.
  bool AddShardValue(int AShard, const void* AValue, const TLoadProbe& AProbe, PpvxCommonUV& AUValue);
  // The entries the shards made go to the list, their blocks to the
  // processor. The key table stays split: values added later on one thread
  // find their keys as before.
  void JoinLoadShards();
  // The first sort of a load split in shards goes in runs: the entries
  // made before the split, then each shard's, each sorted on its own (in
  // the order they were made, mostly the order of their values where the
  // rows come in that order), then merged. SortLoadRun sorts one, beside
  // the others; the sort does what is left.
  int LoadRuns() const { return static_cast<int>(FKeyRuns.size()); }
  void SortLoadRun(int ARun);
  virtual int32_t AddUValue(PpvxCommonUV AUValue);
  virtual PpvxCommonUV Insert(void* AValue, int32_t AUVIndex);
  virtual void Delete(int32_t AUVIndex);
  virtual void Recapacity();
  void SetCaptionAndGroupCapacity(bool ACalculateAfterAll = false);

  // ---- ordering
  virtual bool Sort(bool AFirstStep);
  virtual void SetIndex();
  void SortIndexList();
  // Text entries read from a cube file are in the order of the collation
  // that wrote them: checked in one pass and, when this system's collation
  // orders them differently, sorted again with everything kept per entry
  // position (attribute maps, custom captions, groups) moved along and the
  // entries renumbered. Records point at entries and need nothing. True
  // when the entries were re-sorted.
  bool RestoreOrderAfterLoad();
  // Renumbers the entries whose Index went stale through inserts; a no-op
  // when every Index is current.
  void EnsureIndexed() {
    if (FIndexDirtyFrom < FCount) RenumberFrom(FIndexDirtyFrom);
  }
  // Changes whenever an entry may have changed its Index or position (and
  // on any change of the list): what is kept by position, like the record
  // columns of the store, is made again when it differs. Read after
  // EnsureIndexed.
  uint64_t PositionsStamp() const { return FPositionsStamp; }

  // ---- add-ons
  virtual void LoadAddons();
  virtual void LoadAddons(const std::vector<TpvxBaseUniqueValues*>& AAttributeUniqueValuesArr,
                          TpvxDateTypes ADateTypeSet, TpvxTimeTypes ATimeTypeSet);
  void LoadAttributes(bool AOnlyForNotSavedFields);
  void AppendAttributes(bool AOnlyForNotSavedFields);
  void FillNonSavedUVs();

  // ---- the groups element of the field in a groups document
  virtual void SaveGroupsToXML(TpvxXMLItem* AItem, bool AOnlyForNotSavedFields);
  virtual void LoadGroupsFromXML(TpvxXMLItem* AItem);

  // ---- the values section of a cube stream
  virtual void SaveToStream(TStream* ACubeStream);
  virtual void LoadFromStream(TStream* ACubeStream);
  virtual void AppendFromStream(TStream* ACubeStream);
  // The section of the older cube files: the values as old-form variants
  // of the field's old type code, each with a custom caption slot except in
  // files of version 1.1.
  virtual void LoadFromOldStream(TStream* ACubeStream, int32_t AMajorVersion, int32_t AMinorVersion);

protected:
  enum class TCaptionKind : uint8_t { Simple, Custom, Attribute, CustomAttribute };
  void MakeCaptionFunction();
  std::string GetCaptionSimple(int32_t AUVIndex);
  std::string GetCaptionAttribute(int32_t AUVIndex);
  void CheckNotLoading() const;
  void RenumberFrom(int32_t AFrom);
  // The first sort of a load through the processor's order keys; False
  // (nothing changed) when its type has none.
  bool SortByOrderKeys();
  // The same through the processor's order heads; False (nothing changed)
  // when the entries have none or are few.
  bool SortByOrderHeads(const TpvxCompareFunc& ACompare);
  // The loading-mode search and insert; AValue is borrowed when ACopy.
  // ASought: the probe's exact key or bytes were looked for and not found.
  bool AddLoading(void* AValue, bool ACopy, PpvxCommonUV& AUValue, const TLoadProbe* AProbe = nullptr,
                  bool ASought = false);
  // AddProbedValue past a value found by its exact key or bytes.
  bool AddProbedNew(const void* AValue, bool AOwned, const TLoadProbe& AProbe, PpvxCommonUV& AUValue, bool ASought);
  // Which fast keys the type's values have, found when the first value of
  // a load is probed (the processor never changes).
  enum class TProbeStyle : uint8_t { Unknown, Keys, Bytes };
  TProbeStyle FProbeStyle = TProbeStyle::Unknown;
  void StartProbes();
  bool AddNormal(void* AValue, bool ACopy, PpvxCommonUV& AUValue);
  PpvxCommonUV InsertEntry(PpvxCommonUV AEntry, int32_t AUVIndex);
  void TimeSortStart();
  void TimeSortStop();

  bool FLoadingFromStream = false;
  PpvxCUVArray FList = nullptr;
  TObject* FFCField = nullptr;
  TpvxCommonUVField* FField = nullptr;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  bool FHasNull = false;
  PpvxCommonUV FNullValue = nullptr;
  TpvxCustomCaptionManager* FCustomCaptionManager = nullptr;
  bool FWithCustomCaption = false;
  TpvxSplitManager* FSplitManager = nullptr;
  bool FLoading = false;
  TpvxDataType FDataType = pvdt_Error;
  TVarType FVarType = varError;
  TpvxDataTypeProcessor* FTypeProcessor = nullptr;
  TpvxCommonGroupManager* FGroupManager = nullptr;
  bool FWithGroup = false;
  TpvxUVHash* FUVHash = nullptr;
  std::string FOrderSourceAttribute;
  int32_t FOrderSourceAttributeIndex = -1;
  std::string FCaptionSourceAttribute;
  int32_t FCaptionSourceAttributeIndex = -1;
  int32_t FTempCount = 0;
  PpvxCUVArray FTempList = nullptr;
  PpvxCUVArray FIndexList = nullptr;
  bool FAddedUValues = false;
  TCaptionKind FCaptionKind = TCaptionKind::Simple;
  // First position whose Index may be stale (FCount or more: none).
  int32_t FIndexDirtyFrom = INT32_MAX;
  uint64_t FPositionsStamp = pvxNewStamp();
  uint32_t FSortStartTick = 0;
  // Per shard past the first of a split load: the entries it made and the
  // blocks they sit in, until joined.
  struct TLoadShard {
    std::vector<PpvxCommonUV> Entries;
    std::unique_ptr<TpvxUVPool> Pool;
  };
  std::vector<TLoadShard> FLoadShards;
  // Positions of the list made before the split.
  int32_t FSplitAt = 0;
  // The runs of the first sort of a split load: their positions in the
  // list, the shard whose key slots hold their pairs (-1: pairs of their
  // own) and, once sorted, the pairs in order.
  struct TKeyRun {
    int32_t From = 0, To = 0;
    int Shard = -1;
    bool Sorted = false;
    const TpvxUVHash::TKeySlot* Pairs = nullptr;
    size_t Count = 0;
    std::vector<TpvxUVHash::TKeySlot> Own;
  };
  std::vector<TKeyRun> FKeyRuns;
  bool SortKeyRuns();
  // Whether the entries have order keys (a type gives them to all or none).
  bool HasOrderKeys() const;
  // The (order key, entry) pairs of the list's entries AFrom..ATo - 1 into
  // APairs, the null entry left out; their count.
  size_t KeyedPairs(int32_t AFrom, int32_t ATo, TpvxUVHash::TKeySlot* APairs) const;
};

inline void TpvxBaseUniqueValues::ProbeLoading(const void* AValue, TLoadProbe& AProbe) {
  AProbe = TLoadProbe();
  if (!FLoading) return;
  if (FProbeStyle == TProbeStyle::Unknown || !FUVHash->Active()) StartProbes();
  if (!AValue) {
    AProbe.Kind = TLoadProbe::pkNull;
    return;
  }
  if (FProbeStyle == TProbeStyle::Keys && FTypeProcessor->ExactKey(AValue, AProbe.Key)) {
    AProbe.Kind = TLoadProbe::pkKey;
    AProbe.Mixed = TpvxUVHash::Mix(AProbe.Key);
    FUVHash->PrefetchMixedKey(AProbe.Mixed);
  } else if (FTypeProcessor->ExactBytes(AValue, AProbe.Bytes)) {
    AProbe.Kind = TLoadProbe::pkBytes;
    AProbe.Key = TpvxUVHash::BytesHash(AProbe.Bytes);
    FUVHash->PrefetchBytes(AProbe.Key);
  } else {
    AProbe.Kind = TLoadProbe::pkLoose;
  }
}

inline bool TpvxBaseUniqueValues::AddProbedValue(const void* AValue, bool AOwned, const TLoadProbe& AProbe,
                                                 PpvxCommonUV& AUValue) {
  // Most values were seen before: found by their exact key or bytes here.
  bool sought = false;
  if (FLoading && AValue && (AProbe.Kind == TLoadProbe::pkKey || AProbe.Kind == TLoadProbe::pkBytes)) {
    PpvxCommonUV e = AProbe.Kind == TLoadProbe::pkKey ? FUVHash->FindMixedKey(AProbe.Key, AProbe.Mixed)
                                                      : FUVHash->FindBytes(AProbe.Bytes, AProbe.Key);
    if (e) {
      AUValue = e;
      if (AOwned) pvxFreeValue(const_cast<void*>(AValue));
      return false;
    }
    sought = true;
  }
  return AddProbedNew(AValue, AOwned, AProbe, AUValue, sought);
}

// The dictionary of an attribute field.
class TpvxAttributeUniqueValues : public TpvxBaseUniqueValues {
public:
  using TpvxBaseUniqueValues::TpvxBaseUniqueValues;
  void RemoveLinksToDataSource() override {}
};

// The cube's default formats reached from a processor's owner (dictionary,
// field, cube), or the process-wide ones.
TpvxDefaultFormat* pvxDefaultFormatsOf(TpvxBaseUniqueValues* AUniqueValues);
