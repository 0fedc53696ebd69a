/*
 * Builds a stream of BIFF records, held in memory or spilled to a temporary file, and hands out
 * light record handles for filling it. TBiffStream appends headers and bodies to one byte store,
 * notes each record's offset in an index and caches the offset and size of the newest record.
 * Writes through a TBiffRecord return to the stream, which appends them to that newest record and
 * continues in CONTINUE records when the body is full. A record must therefore be filled before
 * the next one is added. TBiffUCS and TBiffLinkTable write texts and sheet references on top of
 * this, with rules of their own for where a text may be split.
 */
#include "export/biff8/biff_stream.h"

#include "export/pvxbytes.h"
#include "export/storage/pvxspill.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// WriteDouble and GetHashCode take the bytes of values straight from memory, so host order has to
// equal file order.
static_assert(std::endian::native == std::endian::little, "the BIFF writer assumes a little-endian host");


namespace {

// What a record stream keeps in memory before it moves to a temporary
// file; a stream that is not to spill keeps everything.
constexpr size_t kSpillAt = size_t(1) << 20;
size_t MemoryLimit(bool ASpill) { return ASpill ? kSpillAt : SIZE_MAX; }

}  // namespace

// The record bytes: a spill store, with the format's 4 GB bound.
class TBiffDataStore {
public:
  explicit TBiffDataStore(bool ASpill) : FStore("pvbiff", MemoryLimit(ASpill)) {}
  uint64_t Size() const { return FStore.Size(); }
  void Append(const void* Data, size_t Count) {
    // Record offsets are 32-bit, hence the bound. It is tested before the append, so a refused
    // write leaves the store as it was.
    if (Size() + Count > 0xFFFFFFFFull) throw EBiffError("The workbook stream would exceed 4 GB");
    FStore.Append(Data, Count);
  }
  void ReadAt(uint64_t Offset, void* Buffer, size_t Count) const { FStore.ReadAt(Offset, Buffer, Count); }
  void WriteAt(uint64_t Offset, const void* Buffer, size_t Count) { FStore.WriteAt(Offset, Buffer, Count); }

private:
  TpvxSpillStore FStore;
};

// The offsets of the records in order, 4 bytes each in a spill store; a
// block of them read back is kept for the walks through the records.
class TBiffRecordIndex {
public:
  // The index gets a 64th of the byte store's limit: 1 MB / 64 is 16 KB, or 4096 offsets, before
  // it spills.
  explicit TBiffRecordIndex(bool ASpill) : FStore("pvbiffidx", MemoryLimit(ASpill) / 64) {}
  size_t Count() const { return static_cast<size_t>(FStore.Size() / 4); }

  void Add(uint32_t Offset) {
    uint8_t b[4];
    PutLE32(b, Offset);
    FStore.Append(b, 4);
  }

  // Index must be below Count. With 5000 records, index 4095 lies in block 0, which is full and
  // gets cached; index 4096 lies in block 1, which would end at 8192, so its 4 bytes are read
  // directly.
  uint32_t Get(size_t Index) const {
    const size_t block = Index / kBlock;
    // Only whole blocks are kept: the last one still grows.
    if ((block + 1) * kBlock > Count()) {
      uint8_t b[4];
      FStore.ReadAt(static_cast<uint64_t>(Index) * 4, b, 4);
      return GetLE32(b);
    }
    // Offsets are only ever added, so a cached full block cannot go out of date.
    if (block != FCachedBlock) {
      FCache.resize(kBlock * 4);
      FStore.ReadAt(static_cast<uint64_t>(block) * kBlock * 4, FCache.data(), kBlock * 4);
      FCachedBlock = block;
    }
    return GetLE32(FCache.data() + (Index % kBlock) * 4);
  }

private:
  static constexpr size_t kBlock = 4096;
  TpvxSpillStore FStore;
  // Const reads change this cache, so threads reading the same index at once would need a lock. A
  // FCachedBlock of SIZE_MAX means that no block is loaded.
  mutable std::vector<uint8_t> FCache;
  mutable size_t FCachedBlock = SIZE_MAX;
};

// ---------------------------------------------------------------------------
// TBiffRecord

uint16_t TBiffRecord::GetRecID() const { return static_cast<uint16_t>(FOwner->ReadBytes(FOffset, 2)); }

// Counts this record's own body only, not the CONTINUE records that carry on from it.
uint16_t TBiffRecord::GetSize() const { return FOwner->RecordSize(FOffset); }

void TBiffRecord::SetSize(uint16_t Value) const { FOwner->SetRecordSize(FOffset, Value); }

void TBiffRecord::Write(const void* Buffer, uint32_t Count) const { FOwner->AppendRecord(*this, Buffer, Count); }

// Writes the low Size bytes, lowest first: 0x01020304 with Size 2 gives 04 03. Sizes outside 0 to
// 4 are clamped.
void TBiffRecord::WriteConst(uint32_t Value, int Size) const {
  uint8_t b[4];
  PutLE32(b, Value);
  Write(b, static_cast<uint32_t>(std::clamp(Size, 0, 4)));
}

void TBiffRecord::WriteDouble(double Value) const {
  uint8_t b[8];
  std::memcpy(b, &Value, 8);
  Write(b, 8);
}

void TBiffRecord::WriteZeros(uint32_t Size) const {
  static const uint8_t zeros[256] = {};
  while (Size > 0) {
    uint32_t n = std::min<uint32_t>(Size, sizeof zeros);
    Write(zeros, n);
    Size -= n;
  }
}

// Copies from the source's current position until a read returns nothing; a negative result also
// ends the copy without an error.
void TBiffRecord::WriteStream(TStream* Stream) const {
  uint8_t buf[4096];
  for (;;) {
    int64_t n = Stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    Write(buf, static_cast<uint32_t>(n));
  }
}

// Overwrites bytes already in the body and never extends it. In a 10-byte body, 2 bytes at offset
// 8 fit and 2 bytes at offset 9 throw.
void TBiffRecord::WriteBytes(uint32_t Offset, uint32_t Data, int Count) const {
  uint16_t size = GetSize();
  if (Count < 0 || Count > 4 || Offset + static_cast<uint32_t>(Count) > size)
    throw EBiffError("Record write outside its body");
  FOwner->WriteBytes(FOffset + 4 + Offset, Data, Count);
}

void TBiffRecord::SaveToStream(TStream* Stream) const {
  uint16_t size = GetSize();
  if (size == 0) return;
  std::vector<uint8_t> buf(size);
  FOwner->ReadAt(FOffset + 4, buf.data(), size);
  int64_t done = 0;
  while (done < size) {
    // The target may accept fewer bytes than offered, so the loop goes on from what was taken.
    int64_t n = Stream->Write(buf.data() + done, size - done);
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

// Refills the body at its present size. The record is overwritten only after all bytes have been
// read, so a short source throws and leaves it unchanged.
void TBiffRecord::LoadFromStream(TStream* Stream) const {
  uint16_t size = GetSize();
  if (size == 0) return;
  std::vector<uint8_t> buf(size);
  int64_t done = 0;
  while (done < size) {
    int64_t n = Stream->Read(buf.data() + done, size - done);
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
  FOwner->WriteAt(FOffset + 4, buf.data(), size);
}

// ---------------------------------------------------------------------------
// TBiffStream

TBiffStream::TBiffStream(bool Cached)
    : FCached(Cached),
      FStream(std::make_unique<TBiffDataStore>(Cached)),
      FRecords(std::make_unique<TBiffRecordIndex>(Cached)) {}

// Defined here because the two store classes are complete only in this file, and their unique_ptr
// members need that to delete them.
TBiffStream::~TBiffStream() = default;

// Every record starts here, which keeps the index and the cached last record in step with the
// bytes. A caller that passes a nonzero Size must append exactly that many body bytes next.
void TBiffStream::StartRecord(uint16_t ID, uint16_t Size) {
  uint32_t offset = GetSize();
  uint8_t hdr[4];
  PutLE16(hdr, ID);
  PutLE16(hdr + 2, Size);
  FStream->Append(hdr, 4);
  FRecords->Add(offset);
  FLastOffset = offset;
  FLastSize = Size;
  FHasLast = true;
}

TBiffRecord TBiffStream::Add(uint16_t ID) {
  // The size starts at 0 and grows as AppendRecord adds data, so an untouched record is a valid
  // empty one.
  StartRecord(ID, 0);
  TBiffRecord rec(this, FLastOffset);
  // FLastRec skips CONTINUE records and so names the record that they extend.
  if (ID != BIFF_ID_CONTINUE) FLastRec = rec;
  return rec;
}

TBiffRecord TBiffStream::AddBOF(uint32_t K) {
  TBiffRecord rec = Add(0x0809);
  rec.WriteWord(0x0600);
  rec.WriteWord(static_cast<uint16_t>(K));
  rec.WriteWord(0x2013);
  rec.WriteWord(0x07CD);
  rec.WriteDWord(0x0000C009);
  rec.WriteDWord(0x00000306);
  return rec;
}

TBiffRecord TBiffStream::AddEOF() { return Add(0x000A); }

int TBiffStream::GetRecCount() const { return static_cast<int>(FRecords->Count()); }

TBiffRecord TBiffStream::GetRecord(int Index) const {
  // An index out of range gives an unassigned record instead of an error.
  if (Index < 0 || static_cast<size_t>(Index) >= FRecords->Count()) return {};
  return TBiffRecord(const_cast<TBiffStream*>(this), FRecords->Get(static_cast<size_t>(Index)));
}

uint32_t TBiffStream::GetSize() const { return static_cast<uint32_t>(FStream->Size()); }

uint32_t TBiffStream::ReadBytes(uint32_t Offset, int Count) const {
  // Bytes that are not read stay zero, so a 2-byte read comes back as a plain 16-bit value.
  uint8_t b[4] = {};
  Count = std::clamp(Count, 0, 4);
  FStream->ReadAt(Offset, b, static_cast<size_t>(Count));
  return GetLE32(b);
}

void TBiffStream::WriteBytes(uint32_t Offset, uint32_t Data, int Count) {
  uint8_t b[4];
  PutLE32(b, Data);
  Count = std::clamp(Count, 0, 4);
  FStream->WriteAt(Offset, b, static_cast<size_t>(Count));
  // Keep the cached size of the last record in step with header rewrites.
  if (FHasLast && Offset <= FLastOffset + 3 && Offset + Count > FLastOffset + 2)
    FLastSize = static_cast<uint16_t>(ReadBytes(FLastOffset + 2, 2));
}

// Adds raw bytes outside the record bookkeeping, as AppendData does: neither the index nor the
// last record's size changes.
void TBiffStream::Append(uint32_t Value, int Size) {
  uint8_t b[4];
  PutLE32(b, Value);
  FStream->Append(b, static_cast<size_t>(std::clamp(Size, 0, 4)));
}

void TBiffStream::AppendData(const void* Buffer, uint32_t Count) { FStream->Append(Buffer, Count); }

// The record passed in is not consulted: data goes to the end of the stream, into the newest
// record. This lets a handle go on writing after its body has spilled into CONTINUE records. With
// BIFF8's limit of 8224, 20000 bytes written to an empty record become bodies of 8224, 8224 and
// 3552.
void TBiffStream::AppendRecord(const TBiffRecord& /*Rec*/, const void* Data, uint32_t DataSize) {
  if (DataSize == 0) return;
  if (!FHasLast) throw EBiffError("No record to write into");
  auto* p = static_cast<const uint8_t*>(Data);
  // The subtraction is unsigned and relies on FLastSize not exceeding BIFF_MAX_BODY.
  uint32_t n = std::min(DataSize, BIFF_MAX_BODY - FLastSize);
  if (n > 0) {
    FStream->Append(p, n);
    FLastSize += n;
    // The size in the header is updated with each write, so the stream can be read back at any
    // point without a closing step.
    uint8_t sz[2] = {static_cast<uint8_t>(FLastSize), static_cast<uint8_t>(FLastSize >> 8)};
    FStream->WriteAt(FLastOffset + 2, sz, 2);
    p += n;
    DataSize -= n;
  }
  while (DataSize > 0) {
    uint32_t m = std::min(DataSize, BIFF_MAX_BODY);
    StartRecord(BIFF_ID_CONTINUE, static_cast<uint16_t>(m));
    FStream->Append(p, m);
    p += m;
    DataSize -= m;
  }
}

void TBiffStream::SaveToStream(TStream* Stream) {
  uint64_t size = FStream->Size();
  std::vector<uint8_t> buf(std::min<uint64_t>(size, 1 << 16));
  uint64_t pos = 0;
  while (pos < size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - pos));
    FStream->ReadAt(pos, buf.data(), n);
    size_t done = 0;
    while (done < n) {
      int64_t w = Stream->Write(buf.data() + done, static_cast<int64_t>(n - done));
      if (w <= 0) throw EWriteError("Stream write error");
      done += static_cast<size_t>(w);
    }
    pos += n;
  }
}

// Copies whole records from the range, so AFrom must lie on a record header and AEnd just past a
// record. They are taken one by one, not as a block of bytes, because each needs its new offset in
// the index.
void TBiffStream::AppendRecords(const TpvxSpillStore& AStore, uint64_t AFrom, uint64_t AEnd) {
  TpvxSpillStore::TReader in(AStore, AFrom, 1 << 16, AEnd);
  std::vector<uint8_t> body(BIFF_MAX_BODY);
  while (!in.AtEnd()) {
    uint8_t hdr[4];
    in.Read(hdr, 4);
    const uint16_t id = static_cast<uint16_t>(GetLE16(hdr));
    const uint16_t size = static_cast<uint16_t>(GetLE16(hdr + 2));
    // The body buffer holds BIFF_MAX_BODY bytes, so a larger size must be refused before the read.
    if (size > BIFF_MAX_BODY) throw EBiffError("Broken record in a sheet's cell store");
    in.Read(body.data(), size);
    StartRecord(id, size);
    if (id != BIFF_ID_CONTINUE) FLastRec = TBiffRecord(this, FLastOffset);
    FStream->Append(body.data(), size);
  }
}

void TBiffStream::Clear() {
  // Both stores are replaced by empty ones with the same spill setting. Handles given out earlier
  // keep offsets that no longer mean anything.
  FStream = std::make_unique<TBiffDataStore>(FCached);
  FRecords = std::make_unique<TBiffRecordIndex>(FCached);
  FLastRec = TBiffRecord();
  FLastOffset = FLastSize = 0;
  FHasLast = false;
}

void TBiffStream::ReadAt(uint32_t Offset, void* Buffer, uint32_t Count) const {
  FStream->ReadAt(Offset, Buffer, Count);
}

void TBiffStream::WriteAt(uint32_t Offset, const void* Buffer, uint32_t Count) {
  // Unlike WriteBytes, this does not refresh the cached size of the last record, so the bytes
  // written must leave that record's size field as it is.
  FStream->WriteAt(Offset, Buffer, Count);
}

uint16_t TBiffStream::RecordSize(uint32_t RecOffset) const {
  if (FHasLast && RecOffset == FLastOffset) return static_cast<uint16_t>(FLastSize);
  return static_cast<uint16_t>(ReadBytes(RecOffset + 2, 2));
}

void TBiffStream::SetRecordSize(uint32_t RecOffset, uint16_t Size) { WriteBytes(RecOffset + 2, Size, 2); }

// Only the offset is saved, so the handle can be restored only against a stream with the same
// records.
void SerialiseBiffRecord(TStream* Stream, const TBiffRecord& Rec) {
  uint32_t off = Rec.Offset();
  uint8_t b[4];
  PutLE32(b, off);
  if (Stream->Write(b, 4) != 4) throw EWriteError("Stream write error");
}

TBiffRecord DeserialiseBiffRecord(TStream* Stream, TBiffStream* Owner) {
  uint8_t b[4];
  if (Stream->Read(b, 4) != 4) throw EReadError("Stream read error");
  uint32_t off = GetLE32(b);
  if (Owner != nullptr && off + 4 > Owner->GetSize()) throw EReadError("Record offset outside the record stream");
  return TBiffRecord(Owner, off);
}

// ---------------------------------------------------------------------------
// Text conversion and hashing

std::u16string BiffUtf8ToUtf16(const std::string& S) { return UTF8ToUTF16(S); }

std::string BiffUtf16ToUtf8(const std::u16string& S) { return UTF16ToUTF8(S); }

uint32_t BiffJenkinsHash(const void* Data, size_t Size) {
  uint32_t h = 0;
  auto step = [&h](uint8_t b) {
    h += b;
    h += h << 10;
    h ^= h >> 6;
  };
  const auto* p = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) step(p[i]);
  // The digest's padding: 0x80, zeros up to 32 mod 64, then a 32-byte
  // length field holding the bit count in its low 4 bytes.
  step(0x80);
  size_t pos = (Size + 1) % 64;
  // Fills up to 32 mod 64, so that the 32-byte length field ends on a multiple of 64. For 10
  // bytes, pos is 11 and 21 zeros follow, giving 32 + 32 = 64; for 31 bytes, pos is 32 and no
  // zeros are needed.
  size_t zeros = (32 + 64 - pos) % 64;
  for (size_t i = 0; i < zeros; ++i) step(0);
  uint32_t bits = static_cast<uint32_t>(Size * 8);
  for (int i = 0; i < 4; ++i) step(static_cast<uint8_t>(bits >> (8 * i)));
  for (int i = 0; i < 28; ++i) step(0);
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// ---------------------------------------------------------------------------
// TBiffUCS

TBiffUCS::TBiffUCS(const std::string& S, bool UCS16) : Len16(UCS16), FData(BiffUtf8ToUtf16(S)) {}

TBiffUCS::TBiffUCS(std::u16string S, bool UCS16) : Len16(UCS16), FData(std::move(S)) {}

void TBiffUCS::SetData(const std::string& S) { SetData(BiffUtf8ToUtf16(S)); }

void TBiffUCS::SetData(std::u16string S) {
  FData = std::move(S);
  // A hash of 0 means not computed yet, so each change to the text must reset it.
  FHash = 0;
}

namespace {

// A surrogate pair is cut before its first half, so the text never ends in
// half a character.
size_t CutLength(const std::u16string& S, size_t AMax) {
  if (S.size() <= AMax) return S.size();
  size_t n = AMax;
  // For a letter followed by a surrogate pair, a limit of 2 would end on the pair's first half, so
  // 1 is returned.
  if (n > 0 && S[n - 1] >= 0xD800 && S[n - 1] <= 0xDBFF) --n;
  return n;
}

}  // namespace

void TBiffUCS::LimitLength(size_t AMax) {
  const size_t n = CutLength(FData, AMax);
  if (n == FData.size()) return;
  FData.resize(n);
  FHash = 0;
  std::vector<uint8_t> kept;
  // A run is 4 bytes, start position then font. Runs starting at or past the cut go: with n = 10,
  // one at 9 stays and one at 10 is dropped.
  for (size_t i = 0; i + 3 < FRuns.size(); i += 4)
    if ((FRuns[i] | (FRuns[i + 1] << 8)) < static_cast<int>(n)) kept.insert(kept.end(), &FRuns[i], &FRuns[i] + 4);
  FRuns = std::move(kept);
}

// Runs are kept in the byte form that Flush writes, in the order of the calls.
void TBiffUCS::AddFormat(uint16_t Position, uint16_t Font) {
  FRuns.push_back(static_cast<uint8_t>(Position));
  FRuns.push_back(static_cast<uint8_t>(Position >> 8));
  FRuns.push_back(static_cast<uint8_t>(Font));
  FRuns.push_back(static_cast<uint8_t>(Font >> 8));
}

bool TBiffUCS::IsCompressible() const {
  if (!FCompress) return false;
  for (char16_t c : FData)
    if (c > 255) return false;
  return true;
}

int32_t TBiffUCS::GetHashCode() {
  // A text whose hash really is 0 is merely hashed again on each call, with the same result.
  if (FHash == 0 && !FData.empty()) FHash = static_cast<int32_t>(BiffJenkinsHash(FData.data(), FData.size() * 2));
  return FHash;
}

bool TBiffUCS::Equals(TBiffObject* S) {
  auto* other = dynamic_cast<TBiffUCS*>(S);
  if (other == nullptr) return false;
  // Different hashes settle most comparisons cheaply; equal ones still need the text compared.
  // Formatting runs take no part.
  return GetHashCode() == other->GetHashCode() && FData == other->FData;
}

void TBiffUCS::Flush(TBiffStream* Stream) {
  const size_t n = FData.size();
  if (n > (Len16 ? 0xFFFFu : 0xFFu))
    throw EBiffError("A text of " + std::to_string(n) + " characters does not fit a BIFF string of at most " +
                     std::to_string(Len16 ? 0xFFFF : 0xFF) + " characters");
  // An empty text carries no runs: a run count without runs would make a
  // reader swallow the bytes that follow.
  const uint32_t R = n == 0 ? 0 : static_cast<uint32_t>(RunCount());
  if (R > 0xFFFF) throw EBiffError("Too many rich-text runs in one string");
  const bool C = IsCompressible();
  const uint32_t cw = C ? 1 : 2;
  // The header and the first character must share a record: a long, uncompressed text with runs
  // needs 3 + 2 + 2 = 7 bytes. If the last record has less room, a new CONTINUE is started.
  const uint32_t H = (Len16 ? 3 : 2) + (R > 0 ? 2 : 0) + (n > 0 ? cw : 0);

  TBiffRecord last = Stream->GetRecCount() > 0 ? Stream->GetRecord(Stream->GetRecCount() - 1) : TBiffRecord();
  TBiffRecord target = last;
  if (!last.Assigned() || last.GetSize() + H > BIFF_MAX_BODY) target = Stream->Add(BIFF_ID_CONTINUE);

  uint8_t buf[BIFF_MAX_BODY];
  uint32_t k = 0;
  buf[k++] = static_cast<uint8_t>(n);
  if (Len16) buf[k++] = static_cast<uint8_t>(n >> 8);
  // Bit 0 marks 16-bit characters and bit 3 says that a run count follows.
  buf[k++] = static_cast<uint8_t>((C ? 0 : 1) | (R > 0 ? 8 : 0));
  if (R > 0) {
    buf[k++] = static_cast<uint8_t>(R);
    buf[k++] = static_cast<uint8_t>(R >> 8);
  }
  if (n == 0) {
    target.Write(buf, k);
    return;
  }
  buf[k++] = static_cast<uint8_t>(FData[0]);
  if (!C) buf[k++] = static_cast<uint8_t>(FData[0] >> 8);
  target.Write(buf, k);

  size_t i = 1;
  while (i < n) {
    uint32_t free = BIFF_MAX_BODY - Stream->RecordSize(Stream->GetRecord(Stream->GetRecCount() - 1).Offset());
    // Only whole characters are taken, since Write would otherwise split one across two records.
    // With 5 bytes free and 2-byte characters, 2 are written and 1 byte stays unused.
    size_t take = std::min<size_t>(n - i, free / cw);
    if (take > 0) {
      k = 0;
      for (size_t j = 0; j < take; ++j) {
        char16_t c = FData[i + j];
        buf[k++] = static_cast<uint8_t>(c);
        if (!C) buf[k++] = static_cast<uint8_t>(c >> 8);
      }
      target.Write(buf, k);
      i += take;
    }
    if (i < n) {
      target = Stream->Add(BIFF_ID_CONTINUE);
      // A CONTINUE inside a text begins with its own flag byte giving the character width. The
      // test above avoids adding one when no characters are left.
      target.WriteByte(C ? 0x00 : 0x01);
    }
  }
  if (R > 0) target.Write(FRuns.data(), static_cast<uint32_t>(FRuns.size()));
}

// ---------------------------------------------------------------------------
// TBiffLinkTable

int TBiffLinkTable::GetInternalSheetRef(const std::u16string& SheetName) {
  int i = FindSheet(SheetName);
  // FindSheet returns the count for an unknown name, which is also the index of the slot added
  // here. Its sheet index stays 0 until SetSheetIndex is called, so references can be handed out
  // before sheet positions are known.
  if (i == GetRefsCount()) {
    SetRefsCount(i + 1);
    FIntSheetNames[static_cast<size_t>(i)] = SheetName;
  }
  return i;
}

void TBiffLinkTable::SetRefsCount(int N) {
  N = std::max(N, 0);
  // The name and index lists are resized together because one reference number addresses both.
  FIntSheetNames.resize(static_cast<size_t>(N));
  FIntSheetIndex.resize(static_cast<size_t>(N), 0);
}

void TBiffLinkTable::SetSheetIndex(const std::u16string& SheetName, int Index) {
  int i = FindSheet(SheetName);
  // Names that nothing refers to are ignored.
  if (i < GetRefsCount()) FIntSheetIndex[static_cast<size_t>(i)] = Index;
}

int TBiffLinkTable::FindSheet(const std::u16string& Name) const {
  for (size_t i = 0; i < FIntSheetNames.size(); ++i)
    if (FIntSheetNames[i] == Name) return static_cast<int>(i);
  return GetRefsCount();
}

void TBiffLinkTable::Flush(TBiffStream* Stream) {
  // The sheet count followed by the bytes 01 04 marks this SUPBOOK as the workbook itself.
  TBiffRecord sup = Stream->Add(0x01AE);
  sup.WriteWord(static_cast<uint16_t>(FSheetsCount));
  sup.WriteByte(0x01);
  sup.WriteByte(0x04);
  TBiffRecord ext = Stream->Add(0x0017);
  ext.WriteWord(static_cast<uint16_t>(GetRefsCount()));
  // Entries must go out in list order, because their position is the number GetInternalSheetRef
  // returned. Each one names SUPBOOK 0 and the same sheet as first and last.
  for (int idx : FIntSheetIndex) {
    ext.WriteWord(0);
    ext.WriteWord(static_cast<uint16_t>(idx));
    ext.WriteWord(static_cast<uint16_t>(idx));
  }
}
