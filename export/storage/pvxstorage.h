// Building blocks of the workbook and compound file writers: a bit-count
// table, bounds checks, an owning object list, an integer-keyed hash table,
// a memory stream cut into fixed-size blocks and a list of objects that can
// page all but a few of them out to two streams.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

// Number of 1 bits of every byte value.
inline constexpr std::array<uint8_t, 256> NumSetBits = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>((i & 1) + t[i / 2]);
  return t;
}();

// Returns I, or raises Exception "%d is out of bounds [%d, %d]".
int64_t CheckBounds(int64_t I, int64_t Min, int64_t Max);

// A list of objects that it owns: Clear, Delete, replacing an item and the
// destructor free them. Extract takes one out without freeing it.
class TObjList : public TObject {
public:
  ~TObjList() override { Clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TObject* Get(int Index) const;  // raises EListError outside the list
  TObject* operator[](int Index) const { return Get(Index); }
  int Add(TObject* Obj);
  void Insert(int Index, TObject* Obj);
  // Stores Obj at Index; a different object stored there before is freed.
  void Put(int Index, TObject* Obj);
  void Delete(int Index);
  TObject* Extract(int Index);
  int IndexOf(const TObject* Obj) const;
  void Exchange(int Index1, int Index2);
  // Grows with nil items or shrinks, freeing the items cut off.
  void SetCount(int NewCount);
  TObject* Last() const { return FItems.empty() ? nullptr : FItems.back(); }
  virtual void Clear();

  template <class T>
  T* As(int Index) const {
    return static_cast<T*>(Get(Index));
  }

private:
  std::vector<TObject*> FItems;
};

// Map from 32-bit keys to pointers.
class THashTable : public TObject {
public:
  virtual void* GetValue(int32_t Key) = 0;
  // Stores Value under a new Key and returns nullptr; when the key is taken,
  // changes nothing and returns what it holds.
  virtual void* SetValue(int32_t Key, void* Value) = 0;
  void SetValueInternal(int32_t Key, void* Value) { SetValue(Key, Value); }
  // Stores and reads back N pseudo-random keys drawn from seed RS.
  bool SelfTest(uint32_t RS, int N);
};

struct TLHTEntry {
  TLHTEntry* Next;
  int32_t Key;
  void* Data;
};

// 65536 chains on the low 16 bits of the key; entries come from slabs and
// are freed with the table. Keys are never removed.
class TListHashTable : public THashTable {
public:
  TListHashTable();
  ~TListHashTable() override;
  void* GetValue(int32_t Key) override;
  void* SetValue(int32_t Key, void* Value) override;

private:
  TLHTEntry* NewEntry();
  std::unique_ptr<TLHTEntry*[]> FBushes;
  std::vector<std::unique_ptr<TLHTEntry[]>> FSlabs;
  size_t FSlabUsed = 0;
};

// A memory stream organised in blocks of 2^BlockShift bytes (2 to 4096).
// Writers append at the end; block addresses stay valid until the stream's
// memory next grows.
class TBlockStream : public TMemoryStream {
public:
  explicit TBlockStream(int BlockSizeShift);
  int BlockShift() const { return FBlockShift; }
  int64_t BlockSize() const { return int64_t(1) << FBlockShift; }
  int64_t GetCurrentBlock() { return Size() >> FBlockShift; }
  // Pads the last block with Value up to the block size.
  void EndBlock(uint8_t Value);
  void Fill(uint8_t Value, int64_t Count);
  int64_t GetBlocksCount();
  uint8_t* GetBlockData(int64_t Index);
  int64_t GetBlockSize(int64_t Index);
  // Appends the low Count (1..4) bytes of Value little-endian; returns their
  // address, which the next growth of the stream invalidates. Code that
  // writes more before patching uses ImmOffset and Patch instead.
  uint8_t* Imm(uint32_t Value, int Count);
  // Appends like Imm and returns the bytes' offset in the stream.
  int64_t ImmOffset(uint32_t Value, int Count);
  // Overwrites the low Count (1..4) bytes of Value at Offset, which must lie
  // inside the stream.
  void Patch(int64_t Offset, uint32_t Value, int Count);

private:
  int FBlockShift;
};

// One index entry of a paging list: where an object's bytes lie in the
// caching stream (Size 0: no object stored).
struct TLCObject {
  int64_t Offset;
  int64_t Size;
};

struct TLCLoadedObject {
  TObject* Reference = nullptr;
  int32_t Index = 0;
};

struct TLCCreateParams {
  TStream* CacheStream = nullptr;
  TStream* ObjectsStream = nullptr;
  int QueueSize = 4;
};

// A list of objects. Created without arguments it is a plain owning list in
// memory. A paging list keeps at most QueueSize objects in memory (the ones
// most recently read or stored) and writes the others with WriteObj into a
// caching stream, with a 16-byte index entry per position in an objects
// stream; ReadObj brings them back on demand. Objects handed out by a paging
// list belong to it and stay valid only until QueueSize further objects have
// been read or stored; a change made while an object is in the queue is saved
// when it leaves the queue.
class TListCache : public TObject {
public:
  using TWriteObj = std::function<void(TStream* Stream, TObject* Obj)>;
  using TReadObj = std::function<TObject*(TStream* Stream)>;

  // In memory.
  TListCache();
  // Paging on the caller's two streams (which stay the caller's).
  explicit TListCache(const TLCCreateParams& Params);
  // Paging on two new files that the list creates (exclusively, owner-only;
  // an existing file is an error, never reused) and deletes when destroyed.
  TListCache(const std::string& CacheFile, const std::string& ObjFile, int QueueSize);
  // Paging on two anonymous temporary files in the system's temporary folder,
  // created exclusively with owner-only permissions and already unlinked, so
  // nothing is left behind even when the process dies.
  explicit TListCache(int QueueSize);
  ~TListCache() override;

  TWriteObj WriteObj;
  TReadObj ReadObj;

  bool IsCaching() const { return FCacheStream != nullptr; }
  bool UpdateWhenUnload = true;
  bool Protect = false;
  bool StaticSize = false;

  int GetObjectsCount();
  void SetObjectsCount(int NewCount);
  TObject* GetObject(int Index);
  // Takes Obj over; when storing raises (Protect, a negative index, or the
  // object pushed out of the queue cannot be written), Obj stays the
  // caller's.
  void SetObject(int Index, TObject* Obj);
  int Add(TObject* Obj);
  TObject* First() { return GetObject(0); }
  TObject* Last() { return GetObject(GetObjectsCount() - 1); }
  void Exchange(int Index1, int Index2);
  void Clear();

  const std::string& CacheFile() const { return FCacheFile; }
  const std::string& ObjFile() const { return FObjFile; }

private:
  void Initialize(const TLCCreateParams& Params);
  TLCObject ReadEntry(int Index);
  void WriteEntry(int Index, const TLCObject& Entry);
  void PushToQueue(TObject* Obj, int Index);
  void Unload(TObject* Obj, int Index);

  std::unique_ptr<TObjList> FObjects;
  TStream* FCacheStream = nullptr;
  TStream* FObjectsStream = nullptr;
  std::vector<TLCLoadedObject> FCacheQueue;
  std::string FCacheFile;
  std::string FObjFile;
  bool FOwnStreams = false;
  // The number of index entries of a paging list, kept here so that every
  // access need not ask a file for its size; the objects stream is the
  // list's alone while it lives.
  int FCount = 0;
};

// A file stream over a descriptor it owns; used for the paging files.
class TOwnedHandleStream : public THandleStream {
public:
  explicit TOwnedHandleStream(int AHandle) : THandleStream(AHandle) {}
  ~TOwnedHandleStream() override;
};

// Creates a new file exclusively (O_EXCL) with owner-only permissions and
// returns a stream on it; raises EFCreateError when it exists or cannot be
// made.
TOwnedHandleStream* CreateExclusiveFile(const std::string& FileName);
// The descriptor of an anonymous temporary file with owner-only rights in
// the temporary folder: one without a name where the file system makes
// such files, else made exclusively, named Prefix and six random
// characters, and unlinked at once. Raises EFCreateError.
int OpenAnonymousTempFile(const std::string& Prefix);
// A stream over an anonymous temporary file with the prefix "pvxcache".
TOwnedHandleStream* CreateAnonymousTempFile();
