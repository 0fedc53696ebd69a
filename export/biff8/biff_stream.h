// The BIFF8 record stream: records are collected in one data store (memory
// or an anonymous temporary file) so that they can be revisited (BOUNDSHEET
// positions, encryption) before the whole stream is copied out. Long bodies
// continue in CONTINUE records at 8224 bytes; BIFF8 Unicode strings split
// with their own rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"

// Raised for data that cannot be expressed in a BIFF8 file (a row beyond
// 65535, a string too long for its length field, a stream beyond 4 GB).
PV_DECLARE_EXCEPTION(EBiffError, Exception)

constexpr uint32_t BIFF_MAX_BODY = 8224;
// The most characters (UTF-16 units) the programs that read the format keep
// in one cell; they cut a longer text when they read it.
constexpr size_t BIFF_MAX_CELL_TEXT = 32767;
constexpr uint16_t BIFF_ID_CONTINUE = 0x003C;

// Substream types of BOF.
constexpr uint32_t BIFF_BOF_GLOBALS = 0x0005;
constexpr uint32_t BIFF_BOF_WORKSHEET = 0x0010;

class TBiffStream;
class TpvxSpillStore;

// A handle on one record: its owner and the position of its header in the
// data store. Cheap to copy; the id and size live in the data store only.
class TBiffRecord {
public:
  TBiffRecord() = default;
  TBiffRecord(TBiffStream* AOwner, uint32_t AOffset) : FOwner(AOwner), FOffset(AOffset) {}

  TBiffStream* Owner() const { return FOwner; }
  uint32_t Offset() const { return FOffset; }
  bool Assigned() const { return FOwner != nullptr; }

  uint16_t GetRecID() const;
  uint16_t GetSize() const;
  void SetSize(uint16_t Value) const;

  // Appending always goes to the last record of the stream (continuing in
  // CONTINUE records past 8224 bytes).
  void Write(const void* Buffer, uint32_t Count) const;
  void WriteConst(uint32_t Value, int Size) const;
  void WriteWord(uint16_t Value) const { WriteConst(Value, 2); }
  void WriteDWord(uint32_t Value) const { WriteConst(Value, 4); }
  void WriteByte(uint8_t Value) const { WriteConst(Value, 1); }
  void WriteDouble(double Value) const;
  void WriteZeros(uint32_t Size) const;
  // Writes the rest of Stream, from its current position.
  void WriteStream(TStream* Stream) const;
  // Overwrites Count (at most 4) bytes of the body at Offset.
  void WriteBytes(uint32_t Offset, uint32_t Data, int Count) const;
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream) const;

  friend bool operator==(const TBiffRecord& a, const TBiffRecord& b) {
    return a.FOwner == b.FOwner && a.FOffset == b.FOffset;
  }

private:
  TBiffStream* FOwner = nullptr;
  uint32_t FOffset = 0;
};

// Where the record bytes live; memory or a temporary file.
class TBiffDataStore;
// The index of record offsets; in memory or paged to a temporary file.
class TBiffRecordIndex;

class TBiffStream : public TObject {
public:
  // Cached: past 1 MB the data store and the record index move to
  // anonymous temporary files (spill stores: owner-only, without a name),
  // so memory stays bounded for large sheets and a small workbook needs
  // no temporary folder.
  explicit TBiffStream(bool Cached = false);
  ~TBiffStream() override;

  bool Cached() const { return FCached; }

  TBiffRecord Add(uint16_t ID);
  TBiffRecord AddBOF(uint32_t K);
  TBiffRecord AddEOF();

  int GetRecCount() const;
  TBiffRecord GetRecord(int Index) const;
  // The last record that is not a CONTINUE record (unassigned when none).
  TBiffRecord LastRec() const { return FLastRec; }

  uint32_t GetSize() const;
  uint32_t ReadBytes(uint32_t Offset, int Count) const;
  void WriteBytes(uint32_t Offset, uint32_t Data, int Count);
  void Append(uint32_t Value, int Size);
  void AppendData(const void* Buffer, uint32_t Count);
  // Appends to the last record, continuing in CONTINUE records of at most
  // 8224 bytes. Rec is informational: writing always targets the last record.
  void AppendRecord(const TBiffRecord& Rec, const void* Data, uint32_t DataSize);
  void SaveToStream(TStream* Stream);
  // Appends whole records (headers and bodies, as a record stream holds
  // them) from the bytes AFrom to AEnd of AStore, indexing each one.
  void AppendRecords(const TpvxSpillStore& AStore, uint64_t AFrom = 0, uint64_t AEnd = UINT64_MAX);
  // Empties the stream; for an in-memory stream reused for pieces.
  void Clear();

  // Raw access for the record handles and the cipher.
  void ReadAt(uint32_t Offset, void* Buffer, uint32_t Count) const;
  void WriteAt(uint32_t Offset, const void* Buffer, uint32_t Count);
  uint16_t RecordSize(uint32_t RecOffset) const;
  void SetRecordSize(uint32_t RecOffset, uint16_t Size);

private:
  void StartRecord(uint16_t ID, uint16_t Size);

  bool FCached;
  std::unique_ptr<TBiffDataStore> FStream;
  std::unique_ptr<TBiffRecordIndex> FRecords;
  TBiffRecord FLastRec;
  // The last record of any kind and its body size, kept here so appends
  // need not read the header back.
  uint32_t FLastOffset = 0;
  uint32_t FLastSize = 0;
  bool FHasLast = false;
};

// The record-list serialisers: a record is stored as its 4-byte offset; the
// owner is the record stream that reads it back (never a memory address).
void SerialiseBiffRecord(TStream* Stream, const TBiffRecord& Rec);
TBiffRecord DeserialiseBiffRecord(TStream* Stream, TBiffStream* Owner);

// Base of the workbook's model objects.
class TBiffObject : public TObject {
public:
  virtual void Flush(TBiffStream* Stream) = 0;
  virtual int32_t GetHashCode() { return 0; }
  virtual bool Equals(TBiffObject* S) { return S == this; }
};

// A BIFF8 Unicode string with optional rich-text runs.
class TBiffUCS : public TBiffObject {
public:
  TBiffUCS() = default;
  // S is UTF-8; invalid sequences become U+FFFD.
  TBiffUCS(const std::string& S, bool UCS16);
  TBiffUCS(std::u16string S, bool UCS16);

  void SetData(const std::string& S);
  void SetData(std::u16string S);
  const std::u16string& Data() const { return FData; }
  // Cuts the text to at most AMax UTF-16 units, one less where the cut
  // would split a surrogate pair; runs that start past the end go.
  void LimitLength(size_t AMax);
  // Appends a rich-text run: from character Position on, font Font.
  void AddFormat(uint16_t Position, uint16_t Font);
  int RunCount() const { return static_cast<int>(FRuns.size() / 4); }
  bool IsCompressible() const;
  void SetCompress(bool Value) { FCompress = Value; }
  void Flush(TBiffStream* Stream) override;
  int32_t GetHashCode() override;
  // Same hash code and the same text.
  bool Equals(TBiffObject* S) override;
  bool SameContents(const TBiffUCS& S) const { return FData == S.FData; }
  // The rich-text runs as written (4 bytes each) and whether 8-bit
  // characters may be used, for a string kept outside the object.
  const std::vector<uint8_t>& RunBytes() const { return FRuns; }
  void SetRunBytes(std::vector<uint8_t> Value) { FRuns = std::move(Value); }
  bool Compress() const { return FCompress; }

  bool Len16 = false;
  int32_t Tag = 0;
  int32_t SSTIndex = -1;

private:
  std::u16string FData;
  std::vector<uint8_t> FRuns;  // 4 bytes per run: position, font
  int32_t FHash = 0;
  bool FCompress = true;
};

// The sheet references of formulas: one SUPBOOK for the workbook itself and
// its EXTERNSHEET list.
class TBiffLinkTable : public TObject {
public:
  int GetInternalSheetRef(const std::u16string& SheetName);
  int GetRefsCount() const { return static_cast<int>(FIntSheetNames.size()); }
  void SetRefsCount(int N);
  void SetSheetIndex(const std::u16string& SheetName, int Index);
  int FindSheet(const std::u16string& Name) const;
  void SetSheetsCount(int N) { FSheetsCount = N; }
  void Flush(TBiffStream* Stream);

private:
  std::vector<std::u16string> FIntSheetNames;
  std::vector<int> FIntSheetIndex;
  int FSheetsCount = 0;
};

// UTF-8 <-> UTF-16 as the writer needs them; invalid input becomes U+FFFD.
std::u16string BiffUtf8ToUtf16(const std::string& S);
std::string BiffUtf16ToUtf8(const std::u16string& S);

// The one-at-a-time hash code of the writer's shared objects (the 4-byte
// Jenkins digest: message, 0x80, zeros to 32 mod 64, the 32-byte bit
// length, final mix).
uint32_t BiffJenkinsHash(const void* Data, size_t Size);
