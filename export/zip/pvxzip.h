// Zip archive writer (single disk, no encryption, no data descriptors, no
// folder entries): files of at most 128 bytes are stored, larger ones
// deflated.
//
//   TpvxZipArchive zip;
//   zip.RootFolder = dir + "/";   // removed from the front of entry names
//   zip.AddDir(dir);              // or AddFile(path) per file
//   zip.AddData("mimetype", text);  // or an entry made in memory
//   zip.SaveToFile(out);          // or SaveToStream(stream)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

// Raised when an archive would exceed the classic zip limits (65535
// entries or name bytes, 4 GiB sizes and offsets) instead of writing a
// corrupt archive.
PV_DECLARE_EXCEPTION(EpvxZipError, Exception)

class TpvxZipLocalFileHeader : public TObject {
public:
  uint32_t LocalFileHeaderSignature = 0x04034B50;
  uint16_t Version = 20;
  uint16_t GeneralPurpose = 0;
  uint16_t CompressionMethod = 0;
  uint32_t CRC32 = 0;
  uint16_t LastModFileDate = 0;
  uint16_t LastModFileTime = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;

  const std::string& FileName() const { return FFileName; }
  // Stores the name with "\" turned into "/".
  void SetFileName(const std::string& Value);
  const std::string& ExtraField() const { return FExtraField; }
  void SetExtraField(const std::string& Value);
  uint16_t FileNameLength() const { return FFileNameLength; }
  uint16_t ExtraFieldLength() const { return FExtraFieldLength; }

  void SaveToStream(TStream* Stream);

private:
  std::string FFileName, FExtraField;
  uint16_t FFileNameLength = 0, FExtraFieldLength = 0;
};

class TpvxZipFileHeader : public TObject {
public:
  uint32_t CentralFileHeaderSignature = 0x02014B50;
  uint32_t RelativeOffsetLocalHeader = 0;
  uint32_t UncompressedSize = 0;
  uint32_t CompressedSize = 0;
  uint32_t CRC32 = 0;
  uint32_t ExternalFileAttribute = 0;
  uint16_t CompressionMethod = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t LastModFileDate = 0;
  uint16_t LastModFileTime = 0;
  uint16_t VersionMadeBy = 20;
  uint16_t GeneralPurpose = 0;
  uint16_t InternalFileAttribute = 0;
  uint16_t VersionNeeded = 20;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  const std::string& ExtraField() const { return FExtraField; }
  void SetExtraField(const std::string& Value);
  const std::string& FileComment() const { return FFileComment; }
  void SetFileComment(const std::string& Value);

  void SaveToStream(TStream* Stream);

private:
  std::string FFileName, FExtraField, FFileComment;
  uint16_t FFileNameLength = 0, FExtraFieldLength = 0, FFileCommentLength = 0;
};

class TpvxZipCentralDirectory : public TObject {
public:
  uint32_t EndOfChentralDirSignature = 0x06054B50;
  uint16_t NumberOfTheDisk = 0;
  uint16_t TotalOfEntriesCentralDirOnDisk = 0;
  uint16_t NumberOfTheDiskStartCentralDir = 0;
  uint16_t TotalOfEntriesCentralDir = 0;
  uint32_t SizeOfCentralDir = 0;
  uint32_t OffsetStartingDiskDir = 0;

  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value);

  void SaveToStream(TStream* Stream);

private:
  std::string FComment;
  uint16_t FCommentLength = 0;
};

// One entry while the archive is written.
class TpvxZipLocalFile : public TObject {
public:
  TpvxZipLocalFileHeader LocalFileHeader;
  TMemoryStream* FileData = nullptr;  // stored or raw deflate bytes
  uint32_t Offset = 0;
  ~TpvxZipLocalFile() override { delete FileData; }
  // The local header, then the whole of FileData.
  void SaveToStream(TStream* Stream);
};

class TpvxZipArchive : public TObject {
public:
  TpvxZipArchive() { Clear(); }

  void Clear();
  // Records an existing file (the first one fixes RootFolder when empty);
  // a missing file adds "File <name> not found!" to Errors.
  void AddFile(const std::string& FileName);
  // Records every file below the folder, recursively, in directory order.
  // Symbolic links to folders are not followed (no loops).
  void AddDir(const std::string& DirName);
  // Records an entry whose contents are given, under EntryName as it
  // stands (RootFolder does not apply); entries keep the order in which
  // they were added, files and data alike.
  void AddData(const std::string& EntryName, std::string Data, int64_t UnixTime);
  // The same for contents already deflated (raw deflate data, see
  // TpvxRawDeflater) with their CRC-32 and uncompressed size.
  void AddDeflated(const std::string& EntryName, std::string RawDeflate, uint32_t CRC32, int64_t Size,
                   int64_t UnixTime);
  // The same for deflated contents that are not held here: AWriter writes
  // their ACompressedSize bytes to the archive's stream when the entry's
  // turn comes, after its local header (so the archive has no data
  // descriptor).
  using TDataWriter = std::function<void(TStream* AOut)>;
  void AddDeflatedWriter(const std::string& EntryName, TDataWriter AWriter, int64_t ACompressedSize, uint32_t CRC32,
                         int64_t Size, int64_t UnixTime);
  int GetCount() const { return static_cast<int>(FEntries.size()); }
  // The files recorded so far (entries made from data are not listed).
  const std::vector<std::string>& Files() const { return FFiles; }

  // Writes the archive at the stream's position; files are read now.
  void SaveToStream(TStream* Stream);
  // Writes to a temporary file beside FileName and renames it into place.
  void SaveToFile(const std::string& FileName);

  std::string RootFolder;
  std::string Comment;
  std::vector<std::string> Errors;
  TNotifyEvent OnProgress;

private:
  struct TEntry {
    bool IsData = false;
    bool Deflated = false;
    uint32_t CRC32 = 0;
    int64_t Size = 0;
    std::string Path;  // a file, or the entry name of data
    std::string Data;
    int64_t Time = 0;
    TDataWriter Writer;  // deflated contents written from elsewhere
    int64_t WriterSize = 0;
  };
  TEntry& AddDeflatedEntry(const std::string& EntryName, uint32_t CRC32, int64_t Size, int64_t UnixTime);
  std::vector<std::string> FFiles;
  std::vector<TEntry> FEntries;
};

// MS-DOS date (high word) and time (low word) of a Unix time, in local time;
// times before 1980 give 1980-01-01 00:00.
uint32_t pvxUnixTimeToDosDateTime(int64_t UnixTime);
