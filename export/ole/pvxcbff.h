// Compound binary file writer (OLE2 structured storage, version 3, 512-byte
// sectors, 64-byte mini sectors below 4096 bytes). Write-only.
//
//   TCbffDocument doc;
//   TCbffDir* wb = doc.Root->Add("Workbook");
//   wb->Stream->WriteBuffer(data, size);
//   doc.Root->Add("\x05SummaryInformation")->Stream->...;
//   doc.Flush(outStream);   // or doc.SaveToFile(path)
//
// Siblings are chained in the order they are added, each one the left
// sibling of the next, so add them in the format's directory order (shorter
// names first; names of equal length in upper-case order), as the workbook
// writer does with "Workbook", the 19- and the 27-character property set
// streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "export/storage/pvxstorage.h"
#include "rtl/streams.h"

constexpr int32_t CBFF_FREESECT = -1;
constexpr int32_t CBFF_ENDOFCHAIN = -2;
constexpr int32_t CBFF_SATSECT = -3;
constexpr int32_t CBFF_MSATSECT = -4;

// One directory entry: the root, a storage (it has children) or a stream
// (its data is in Stream).
class TCbffDir : public TObject {
public:
  explicit TCbffDir(const std::string& AName, TCbffDir* AParent = nullptr);
  ~TCbffDir() override;

  // Appends a child entry and returns it; the caller writes its data.
  TCbffDir* Add(const std::string& AName);
  int ChildCount() const { return Childs.Count(); }
  TCbffDir* Child(int Index) const { return Childs.As<TCbffDir>(Index); }
  // The entry type as written: 5 root, 1 storage, 2 stream.
  uint8_t EntryType() const;
  // Writes the 128-byte directory entry.
  void Flush(TStream* Out);

  // The entry's data, read in pieces from outside instead of Stream
  // (which stays empty): ASize bytes that AReader copies from AOffset on.
  using TReader = std::function<void(uint64_t AOffset, void* ABuffer, size_t ACount)>;
  void SetSource(TReader AReader, uint64_t ASize);
  int64_t DataSize() const;

  std::string Name;  // UTF-8; at most 31 UTF-16 code units are stored
  TBlockStream* Stream;
  TReader Source;
  uint64_t SourceSize = 0;
  TObjList Childs;
  TCbffDir* Right = nullptr;
  TCbffDir* Left = nullptr;
  TCbffDir* Parent = nullptr;
  bool IsBlack = true;
  int32_t SecID = CBFF_ENDOFCHAIN;
  uint32_t StreamSize = 0;  // filled in while flushing
  int32_t LeftID = -1;
  int32_t RightID = -1;
  int32_t ChildID = -1;
  int32_t SelfID = -1;
};

// A working store of sectors and their allocation table.
class TCbffStream {
public:
  explicit TCbffStream(int SecShift) : Stream(SecShift), SAT(2) {}
  // Appends Size bytes padded with 0xFF to whole sectors, chains them in the
  // SAT and returns the first sector id.
  int32_t WriteStream(const void* Data, int64_t Size);
  // Chains Size bytes' worth of sectors in the SAT without storing them
  // (their data is written elsewhere); the first sector id.
  int32_t ReserveStream(int64_t Size);
  int64_t SectorCount() { return SAT.Size() / 4; }

  TBlockStream Stream;
  TBlockStream SAT;
};

class TCbffDocument : public TObject {
public:
  TCbffDocument();
  ~TCbffDocument() override;

  // Writes the whole compound file to Out at its position. Everything but
  // the data of the large streams is assembled in memory first; those are
  // copied to Out in pieces.
  void Flush(TStream* Out);
  // Writes to a temporary file beside FileName and renames it into place,
  // so a failure never leaves a partly written file.
  void SaveToFile(const std::string& FileName);

  TCbffDir* Root;
  int SecShift = 9;
  int ShortSecShift = 6;
  uint32_t MinStreamSize = 4096;
};
