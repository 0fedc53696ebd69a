/*
 * Provides an owning object list, a hash table that keeps the first value given for a key, a
 * stream worked in blocks, temporary files, and a list that can move its objects to disk. Without
 * streams that last list delegates to the object list. With them, a table of 16-byte entries tells
 * where the bytes of an object lie in the cache stream, and a short queue holds objects in memory.
 * An object enters the queue when it is set or loaded; pushed out at the far end, it is written if
 * needed and freed, and ReadObj rebuilds it on request.
 */
#include "export/storage/pvxstorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "export/pvxbytes.h"
#include "foundation/pvxutils.h"
#include "rtl/scopeguard.h"

int64_t CheckBounds(int64_t I, int64_t Min, int64_t Max) {
  if (I < Min || I > Max) {
    // Three numbers of up to 20 characters each, the fixed text and the terminator take 83 bytes
    // at most.
    char msg[96];
    std::snprintf(msg, sizeof msg, "%lld is out of bounds [%lld, %lld]", static_cast<long long>(I),
                  static_cast<long long>(Min), static_cast<long long>(Max));
    throw Exception(msg);
  }
  return I;
}

// ---------------------------------------------------------------- TObjList

namespace {
[[noreturn]] void ListIndexError(int Index) {
  throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
}
}  // namespace

TObject* TObjList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FItems[static_cast<size_t>(Index)];
}

int TObjList::Add(TObject* Obj) {
  FItems.push_back(Obj);
  return Count() - 1;
}

void TObjList::Insert(int Index, TObject* Obj) {
  // Index may equal Count here, which appends.
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  FItems.insert(FItems.begin() + Index, Obj);
}

void TObjList::Put(int Index, TObject* Obj) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  TObject*& slot = FItems[static_cast<size_t>(Index)];
  // Putting an object back into its own slot must not free it.
  if (slot != Obj) delete slot;
  slot = Obj;
}

// The item leaves the list before its destructor runs, so the destructor finds a list without it.
void TObjList::Delete(int Index) { delete Extract(Index); }

// The slot is closed up and ownership of the object passes to the caller.
TObject* TObjList::Extract(int Index) {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  TObject* o = FItems[static_cast<size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  return o;
}

int TObjList::IndexOf(const TObject* Obj) const {
  for (size_t k = 0; k < FItems.size(); ++k)
    if (FItems[k] == Obj) return static_cast<int>(k);
  return -1;
}

void TObjList::Exchange(int Index1, int Index2) {
  if (Index1 < 0 || Index1 >= Count()) ListIndexError(Index1);
  if (Index2 < 0 || Index2 >= Count()) ListIndexError(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

void TObjList::SetCount(int NewCount) {
  if (NewCount < 0) ListIndexError(NewCount);
  // Surplus items are freed from the end; growing adds empty slots that hold nullptr.
  while (Count() > NewCount) {
    delete FItems.back();
    FItems.pop_back();
  }
  FItems.resize(static_cast<size_t>(NewCount), nullptr);
}

void TObjList::Clear() {
  // Take the items out first so a destructor that looks at the list sees it
  // consistent.
  std::vector<TObject*> items;
  items.swap(FItems);
  for (TObject* o : items) delete o;
}

// ---------------------------------------------------------------- hash tables

bool THashTable::SelfTest(uint32_t RS, int N) {
  std::minstd_rand rnd(RS);
  std::uniform_int_distribution<int32_t> dist(0, 0x7FFFFFFE);
  for (int k = 0; k < N; ++k) {
    // The value is derived from the key, so a key drawn twice still compares equal although
    // SetValue keeps the first value. The entries stay in the table afterwards.
    int32_t r = dist(rnd);
    void* v = reinterpret_cast<void*>(static_cast<intptr_t>(r));
    SetValue(r, v);
    if (GetValue(r) != v) return false;
  }
  return true;
}

namespace {
// Must match the 0xFFFF mask that picks a chain in GetValue and SetValue.
constexpr size_t kBushes = 65536;
constexpr size_t kSlabEntries = 1024;
}  // namespace

TListHashTable::TListHashTable() {
  try {
    // The trailing parentheses zero the array; a null pointer marks an empty chain.
    FBushes.reset(new TLHTEntry*[kBushes]());
  } catch (const std::bad_alloc&) {
    throw Exception("Failed to allocate memory");
  }
}

TListHashTable::~TListHashTable() = default;

TLHTEntry* TListHashTable::NewEntry() {
  // Entries come from blocks of 1024 that are not reallocated, so the Next pointers of earlier
  // entries hold when another block is added.
  if (FSlabs.empty() || FSlabUsed == kSlabEntries) {
    FSlabs.emplace_back(new TLHTEntry[kSlabEntries]);
    FSlabUsed = 0;
  }
  return &FSlabs.back()[FSlabUsed++];
}

void* TListHashTable::GetValue(int32_t Key) {
  for (TLHTEntry* e = FBushes[static_cast<uint32_t>(Key) & 0xFFFF]; e; e = e->Next)
    if (e->Key == Key) return e->Data;
  return nullptr;
}

// Adds the key if it is absent and returns nullptr; for a present key it returns the stored data
// and leaves it unchanged. Keys 1 and 65537 share chain 1 and are told apart by the full key.
void* TListHashTable::SetValue(int32_t Key, void* Value) {
  TLHTEntry** link = &FBushes[static_cast<uint32_t>(Key) & 0xFFFF];
  while (*link) {
    if ((*link)->Key == Key) return (*link)->Data;
    link = &(*link)->Next;
  }
  // link now addresses the null pointer that ends the chain, be it the chain's head or the last
  // entry's Next, so an empty chain needs no special case.
  TLHTEntry* e = NewEntry();
  e->Next = nullptr;
  e->Key = Key;
  e->Data = Value;
  *link = e;
  return nullptr;
}

// ---------------------------------------------------------------- TBlockStream

TBlockStream::TBlockStream(int BlockSizeShift) : FBlockShift(static_cast<int>(CheckBounds(BlockSizeShift, 1, 12))) {}

// Pads the last block to its full size: with a shift of 9, a stream of 1000 bytes has a rest of
// 488 and gets 24 more. Fill writes at the current position, so the position must be at the end.
void TBlockStream::EndBlock(uint8_t Value) {
  int64_t rest = Size() & (BlockSize() - 1);
  if (rest != 0) Fill(Value, BlockSize() - rest);
}

void TBlockStream::Fill(uint8_t Value, int64_t Count) {
  CheckBounds(Count, 1, 0x7FFFFFFF);
  int64_t pos = Position();
  // The stream grows only if the filled range passes its end. Memory() is asked for afterwards, as
  // resizing may move the data.
  SetSize(std::max(Size(), pos + Count));
  std::memset(Memory() + pos, Value, static_cast<size_t>(Count));
  Seek(pos + Count, soBeginning);
}

int64_t TBlockStream::GetBlocksCount() {
  // A partly filled last block counts as one: with a shift of 9, 1000 bytes make 2 blocks.
  int64_t s = Size();
  return (s >> FBlockShift) + ((s & (BlockSize() - 1)) != 0 ? 1 : 0);
}

uint8_t* TBlockStream::GetBlockData(int64_t Index) {
  // For an empty stream the upper bound is -1, so any index raises the exception.
  CheckBounds(Index, 0, GetBlocksCount() - 1);
  return Memory() + (Index << FBlockShift);
}

int64_t TBlockStream::GetBlockSize(int64_t Index) {
  CheckBounds(Index, 0, GetBlocksCount() - 1);
  // The last block may be short: block 1 of 1000 bytes, with a shift of 9, has 488.
  return std::min(BlockSize(), Size() - (Index << FBlockShift));
}

// The pointer leads into the stream's memory and may go stale once the stream grows; ImmOffset
// gives a position that lasts.
uint8_t* TBlockStream::Imm(uint32_t Value, int Count) { return Memory() + ImmOffset(Value, Count); }

int64_t TBlockStream::ImmOffset(uint32_t Value, int Count) {
  CheckBounds(Count, 1, 4);
  uint8_t b[4];
  PutLE32(b, Value);
  WriteBuffer(b, Count);
  // Counted back from the end, so the result names the new bytes only if they were appended there.
  return Size() - Count;
}

void TBlockStream::Patch(int64_t Offset, uint32_t Value, int Count) {
  CheckBounds(Count, 1, 4);
  // The whole value must lie inside the stream: with 10 bytes and a Count of 4, the last valid
  // Offset is 6. The copy goes straight to memory and leaves the stream position alone.
  CheckBounds(Offset, 0, Size() - Count);
  uint8_t b[4];
  PutLE32(b, Value);
  std::memcpy(Memory() + Offset, b, static_cast<size_t>(Count));
}

// ---------------------------------------------------------------- files

TOwnedHandleStream::~TOwnedHandleStream() {
  if (FHandle >= 0) ::close(FHandle);
}

TOwnedHandleStream* CreateExclusiveFile(const std::string& FileName) {
  // O_EXCL makes the call fail if the name already exists, even as a symbolic link, so no existing
  // file is opened or cut. The returned stream closes the descriptor.
  int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
  return new TOwnedHandleStream(fd);
}

int OpenAnonymousTempFile(const std::string& Prefix) {
#ifdef O_TMPFILE
  // A file that never has a name: nothing is left if the process is killed.
  const int unnamed = ::open(GetTemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // A file system may not support unnamed files; any failure falls through to the named way below.
  if (unnamed >= 0) return unnamed;
#endif
  std::string tmpl = GetTemporaryFolder() + "/" + Prefix + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  // mkostemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) {
    // Saved first, because building the message makes calls that may change errno.
    const int err = errno;
    throw EFCreateError("Cannot create a temporary file in " + GetTemporaryFolder() + ". " + std::strerror(err));
  }
  ::unlink(name.data());
  return fd;
}

TOwnedHandleStream* CreateAnonymousTempFile() { return new TOwnedHandleStream(OpenAnonymousTempFile("pvxcache")); }

// ---------------------------------------------------------------- TListCache

TListCache::TListCache() : FObjects(new TObjList) {}

TListCache::TListCache(const TLCCreateParams& Params) { Initialize(Params); }

TListCache::TListCache(const std::string& CacheFile, const std::string& ObjFile, int QueueSize) {
  if (CacheFile == ObjFile) throw Exception("Caching stream and objects stream must be different streams");
  std::unique_ptr<TOwnedHandleStream> cache(CreateExclusiveFile(CacheFile));
  FCacheFile = CacheFile;
  // The cache file made above goes again when the second cannot be made.
  TScopeExit removeCache([&] { ::unlink(CacheFile.c_str()); });
  std::unique_ptr<TOwnedHandleStream> objs(CreateExclusiveFile(ObjFile));
  // From here both files exist, and the names kept in FCacheFile and FObjFile let the destructor
  // remove them.
  removeCache.Dismiss();
  FObjFile = ObjFile;
  FOwnStreams = true;
  Initialize({cache.release(), objs.release(), QueueSize});
}

TListCache::TListCache(int QueueSize) {
  std::unique_ptr<TOwnedHandleStream> cache(CreateAnonymousTempFile());
  std::unique_ptr<TOwnedHandleStream> objs(CreateAnonymousTempFile());
  FOwnStreams = true;
  Initialize({cache.release(), objs.release(), QueueSize});
}

void TListCache::Initialize(const TLCCreateParams& Params) {
  if (Params.CacheStream == nullptr || Params.ObjectsStream == nullptr)
    throw Exception("Caching stream and objects stream must be given");
  if (Params.CacheStream == Params.ObjectsStream)
    throw Exception("Caching stream and objects stream must be different streams");
  UpdateWhenUnload = true;
  FCacheStream = Params.CacheStream;
  FObjectsStream = Params.ObjectsStream;
  // A table that already has entries is taken over: 48 bytes give 3 objects.
  FCount = static_cast<int>(FObjectsStream->Size() / 16);
  // A queue without slots would drop every stored object unwritten.
  FCacheQueue.assign(static_cast<size_t>(std::max(Params.QueueSize, 1)), TLCLoadedObject{});
}

TListCache::~TListCache() {
  for (auto& slot : FCacheQueue) {
    delete slot.Reference;
    slot.Reference = nullptr;
  }
  // Streams passed in by the caller are left alone. The anonymous files have no stored names, so
  // only files made by name are unlinked.
  if (FOwnStreams) {
    delete FObjectsStream;
    delete FCacheStream;
    if (!FObjFile.empty()) ::unlink(FObjFile.c_str());
    if (!FCacheFile.empty()) ::unlink(FCacheFile.c_str());
  }
}

// An entry is two 8-byte numbers, offset then size, lowest byte first whatever the machine. A size
// of 0 means that no object has been written for the index.
TLCObject TListCache::ReadEntry(int Index) {
  uint8_t b[16];
  FObjectsStream->Seek(int64_t(Index) * 16, soBeginning);
  FObjectsStream->ReadBuffer(b, 16);
  TLCObject e{};
  // Starts with the highest byte, since each round shifts the earlier ones up by 8 bits.
  for (int k = 7; k >= 0; --k) {
    e.Offset = (e.Offset << 8) | b[k];
    e.Size = (e.Size << 8) | b[8 + k];
  }
  return e;
}

void TListCache::WriteEntry(int Index, const TLCObject& Entry) {
  uint8_t b[16];
  for (int k = 0; k < 8; ++k) {
    b[k] = static_cast<uint8_t>(static_cast<uint64_t>(Entry.Offset) >> (8 * k));
    b[8 + k] = static_cast<uint8_t>(static_cast<uint64_t>(Entry.Size) >> (8 * k));
  }
  FObjectsStream->Seek(int64_t(Index) * 16, soBeginning);
  FObjectsStream->WriteBuffer(b, 16);
}

int TListCache::GetObjectsCount() {
  if (IsCaching()) return FCount;
  return FObjects->Count();
}

// In caching mode the object stays owned by the cache and the pointer lasts only until it is
// pushed out: with a queue of 2, loading two other objects frees it.
TObject* TListCache::GetObject(int Index) {
  if (Index < 0 || Index >= GetObjectsCount()) return nullptr;
  if (!IsCaching()) return FObjects->Get(Index);
  // The queue comes first because its object may be newer than the bytes in the stream. A hit does
  // not move the slot forward, so objects leave in order of entry, not of last use.
  for (const auto& slot : FCacheQueue)
    if (slot.Reference && slot.Index == Index) return slot.Reference;
  TLCObject e = ReadEntry(Index);
  if (e.Size == 0) return nullptr;
  if (!ReadObj) throw Exception("No reader is set for the cached objects");
  FCacheStream->Seek(e.Offset, soBeginning);
  std::unique_ptr<TObject> obj(ReadObj(FCacheStream));
  // The reader must consume exactly the bytes written. This is checked before PushToQueue, which
  // may write another object to the same stream and move its position.
  if (FCacheStream->Position() != e.Offset + e.Size)
    throw Exception("The read object does not match the written object");
  PushToQueue(obj.get(), Index);  // on failure the object read is freed here
  return obj.release();
}

void TListCache::SetObject(int Index, TObject* Obj) {
  if (Index < 0) throw Exception("Cannot store an object an a negative index");
  if (!IsCaching()) {
    if (Index >= FObjects->Count()) FObjects->SetCount(Index + 1);
    FObjects->Put(Index, Obj);
    return;
  }
  const int count = GetObjectsCount();
  if (Protect && Index < count && ReadEntry(Index).Size > 0) throw Exception("Attempt to overwrite an existing object");
  if (Index >= count) {
    // Fills the gap up to Index with zero entries, which read as empty. With 3 entries and Index
    // 5, 48 bytes are written at offset 48 and the count becomes 6.
    std::vector<uint8_t> zeros(static_cast<size_t>(Index - count + 1) * 16, 0);
    FObjectsStream->Seek(int64_t(count) * 16, soBeginning);
    FObjectsStream->WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
    FCount = Index + 1;
  }
  // In caching mode nullptr only makes sure that the entry exists; SetObjectsCount grows the table
  // this way.
  if (Obj == nullptr) return;
  PushToQueue(Obj, Index);
}

int TListCache::Add(TObject* Obj) {
  int index = GetObjectsCount();
  SetObject(index, Obj);
  return index;
}

void TListCache::PushToQueue(TObject* Obj, int Index) {
  TLCLoadedObject& last = FCacheQueue.back();
  if (last.Reference) {
    TLCLoadedObject out = last;
    // The slot is emptied before Unload, which frees the object even if it throws; otherwise the
    // queue would keep a dangling pointer. Obj has not been stored by then, so after an exception
    // it still belongs to the caller.
    last.Reference = nullptr;
    Unload(out.Reference, out.Index);
  }
  // Moves the slots back from the far end, so that none is overwritten before it is copied.
  for (size_t k = FCacheQueue.size() - 1; k > 0; --k) FCacheQueue[k] = FCacheQueue[k - 1];
  FCacheQueue[0] = {Obj, Index};
}

void TListCache::Unload(TObject* Obj, int Index) {
  // Frees the object on every way out, exceptions included.
  std::unique_ptr<TObject> owned(Obj);
  // An index cut off by SetObjectsCount while its object waited has no entry.
  if (Index >= GetObjectsCount()) return;
  if (!WriteObj) throw Exception("No writer is set for the cached objects");
  TLCObject e = ReadEntry(Index);
  // Without StaticSize the new bytes may differ in length from the old ones, so the object is
  // appended and its entry redirected. With it, a written object is rewritten in place, or just
  // dropped if UpdateWhenUnload is off.
  if (!StaticSize || e.Size == 0) {
    e.Offset = FCacheStream->Seek(0, soEnd);
    WriteObj(FCacheStream, Obj);
    e.Size = FCacheStream->Position() - e.Offset;
    // The entry is written last, so if WriteObj throws it still describes the former state.
    WriteEntry(Index, e);
  } else if (UpdateWhenUnload) {
    FCacheStream->Seek(e.Offset, soBeginning);
    WriteObj(FCacheStream, Obj);
    if (FCacheStream->Position() != e.Offset + e.Size)
      throw Exception("The written object corrupted the consequent object");
  }
}

void TListCache::Exchange(int Index1, int Index2) {
  if (!IsCaching()) {
    FObjects->Exchange(Index1, Index2);
    return;
  }
  const int count = GetObjectsCount();
  if (Index1 < 0 || Index1 >= count) ListIndexError(Index1);
  if (Index2 < 0 || Index2 >= count) ListIndexError(Index2);
  // Only the entries trade places; the objects' bytes stay where they are in the cache stream.
  TLCObject a = ReadEntry(Index1), b = ReadEntry(Index2);
  WriteEntry(Index1, b);
  WriteEntry(Index2, a);
  // Queued objects must follow their entries, or they would be found and later written under the
  // wrong index. Empty slots may be renumbered too, without effect, since lookups test Reference
  // first.
  for (auto& slot : FCacheQueue) {
    if (slot.Index == Index1)
      slot.Index = Index2;
    else if (slot.Index == Index2)
      slot.Index = Index1;
  }
}

void TListCache::SetObjectsCount(int NewCount) {
  if (NewCount < 0) NewCount = 0;
  if (!IsCaching()) {
    FObjects->SetCount(NewCount);
    return;
  }
  if (NewCount > GetObjectsCount()) {
    // Growing goes through SetObject, which writes the empty entries and sets the count.
    SetObject(NewCount - 1, nullptr);
    return;
  }
  // Objects past the new end are freed unwritten. Left in the queue, they could turn up again
  // under their old index if the list grew back.
  for (auto& slot : FCacheQueue)
    if (slot.Reference && slot.Index >= NewCount) {
      delete slot.Reference;
      slot = TLCLoadedObject{};
    }
  // Only the table is cut; the bytes of dropped objects remain in the cache stream.
  FObjectsStream->SetSize(int64_t(NewCount) * 16);
  FCount = NewCount;
}

void TListCache::Clear() {
  if (!IsCaching()) {
    FObjects->Clear();
    return;
  }
  FCacheStream->SetSize(0);
  FObjectsStream->SetSize(0);
  FCount = 0;
  // Queued objects are freed without being written, and the queue keeps its number of slots for
  // further use.
  for (auto& slot : FCacheQueue) {
    delete slot.Reference;
    slot = TLCLoadedObject{};
  }
}
