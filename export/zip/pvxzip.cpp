/*
 * Builds a single-disk zip archive in two stages. The Add methods queue entries: a path to read
 * later, bytes in memory, or deflate data that is either held or produced by a callback.
 * SaveToStream then walks the queue in order and writes a local header and data for each entry,
 * with sizes and CRC settled before the header goes out because nothing is patched afterwards. The
 * headers stay in memory until the central directory has repeated them with their offsets. A
 * count, length, size or offset too large for its field raises EpvxZipError.
 */
#include "export/zip/pvxzip.h"

#include <dirent.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

#include "export/storage/pvxstorage.h"
#include "export/zip/pvxgzip.h"

namespace {

// Collects one record in memory, low byte first whatever the host's byte order, and hands it to
// the stream in a single write. The value 0x04034B50 comes out as the bytes 50 4B 03 04.
class TRecordWriter {
public:
  void U16(uint16_t v) {
    FBuf.push_back(static_cast<char>(v));
    FBuf.push_back(static_cast<char>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int k = 0; k < 4; ++k) FBuf.push_back(static_cast<char>(v >> (8 * k)));
  }
  void Bytes(const std::string& s) { FBuf += s; }
  void WriteTo(TStream* S) { S->WriteBuffer(FBuf.data(), static_cast<int64_t>(FBuf.size())); }

private:
  std::string FBuf;
};

std::string Slashed(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

uint16_t Length16(const std::string& s, const char* What) {
  if (s.size() > 0xFFFF) throw EpvxZipError(std::string("Zip ") + What + " is longer than 65535 bytes");
  return static_cast<uint16_t>(s.size());
}

// The fields the local and the central header share, in their common order.
template <class THeader>
void WriteEntryFields(TRecordWriter& w, const THeader& h) {
  w.U16(h.GeneralPurpose);
  w.U16(h.CompressionMethod);
  // Time goes before date here, although the header classes declare the date first: the order of
  // these calls is the file layout.
  w.U16(h.LastModFileTime);
  w.U16(h.LastModFileDate);
  w.U32(h.CRC32);
  w.U32(h.CompressedSize);
  w.U32(h.UncompressedSize);
}

// Stores a variable-length field with its 16-bit length, refusing (and
// keeping the old value) when it does not fit.
void SetCounted(std::string& Field, uint16_t& Length, std::string Value, const char* What) {
  Length = Length16(Value, What);
  Field = std::move(Value);
}

// Negative values are refused as well, since the cast would turn -1 into 4294967295.
uint32_t Check32(int64_t v, const char* What) {
  if (v < 0 || v > 0xFFFFFFFFLL) throw EpvxZipError(std::string("Zip ") + What + " exceeds 4 GiB");
  return static_cast<uint32_t>(v);
}

}  // namespace

// Packs the date into the high word (years since 1980 from bit 9, month from bit 5, day from bit
// 0) and the time into the low word (hour from bit 11, minute from bit 5, seconds halved). Local
// time 2024-03-15 13:45:30 gives 0x586F and 0x6DAF, so 0x586F6DAF.
uint32_t pvxUnixTimeToDosDateTime(int64_t UnixTime) {
  std::time_t t = static_cast<std::time_t>(UnixTime);
  std::tm tm{};
  // Month 1 and day 1 land on bits 21 and 16 of the result; plain zero would mean month 0 and day
  // 0. A time that cannot be converted ends here too.
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80) return (uint32_t(1) << 21 | uint32_t(1) << 16);
  // tm_year counts from 1900, so 207 is 2107, the last year that seven bits counted from 1980 can
  // hold. Without the clamp 2108 would shift out of the 32 bits and read as 1980.
  if (tm.tm_year > 207) {  // the last time the format can hold
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  uint32_t date = uint32_t(tm.tm_year - 80) << 9 | uint32_t(tm.tm_mon + 1) << 5 | uint32_t(tm.tm_mday);
  uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

// ---------------------------------------------------------------- headers

void TpvxZipLocalFileHeader::SetFileName(const std::string& Value) {
  SetCounted(FFileName, FFileNameLength, Slashed(Value), "entry name");
}

void TpvxZipLocalFileHeader::SetExtraField(const std::string& Value) {
  SetCounted(FExtraField, FExtraFieldLength, Value, "extra field");
}

// The fixed part takes 30 bytes and ends with both lengths, from which a reader finds the data:
// with an 8-byte name and no extra field it starts 38 bytes after the signature.
void TpvxZipLocalFileHeader::SaveToStream(TStream* Stream) {
  TRecordWriter w;
  w.U32(LocalFileHeaderSignature);
  w.U16(Version);
  WriteEntryFields(w, *this);
  w.U16(FFileNameLength);
  w.U16(FExtraFieldLength);
  w.Bytes(FFileName);
  w.Bytes(FExtraField);
  w.WriteTo(Stream);
}

void TpvxZipFileHeader::SetFileName(const std::string& Value) {
  SetCounted(FFileName, FFileNameLength, Slashed(Value), "entry name");
}

void TpvxZipFileHeader::SetExtraField(const std::string& Value) {
  SetCounted(FExtraField, FExtraFieldLength, Value, "extra field");
}

void TpvxZipFileHeader::SetFileComment(const std::string& Value) {
  SetCounted(FFileComment, FFileCommentLength, Value, "file comment");
}

// The fixed part takes 46 bytes. A reader steps to the next record by adding the three lengths, so
// the texts must follow in the same order as their counts.
void TpvxZipFileHeader::SaveToStream(TStream* Stream) {
  TRecordWriter w;
  w.U32(CentralFileHeaderSignature);
  w.U16(VersionMadeBy);
  w.U16(VersionNeeded);
  WriteEntryFields(w, *this);
  w.U16(FFileNameLength);
  w.U16(FExtraFieldLength);
  w.U16(FFileCommentLength);
  w.U16(DiskNumberStart);
  w.U16(InternalFileAttribute);
  w.U32(ExternalFileAttribute);
  w.U32(RelativeOffsetLocalHeader);
  w.Bytes(FFileName);
  w.Bytes(FExtraField);
  w.Bytes(FFileComment);
  w.WriteTo(Stream);
}

void TpvxZipCentralDirectory::SetComment(const std::string& Value) {
  SetCounted(FComment, FCommentLength, Value, "archive comment");
}

// Takes 22 bytes plus the comment and must be the last thing written, because readers look for
// this record backwards from the end of the archive.
void TpvxZipCentralDirectory::SaveToStream(TStream* Stream) {
  TRecordWriter w;
  w.U32(EndOfChentralDirSignature);
  w.U16(NumberOfTheDisk);
  w.U16(NumberOfTheDiskStartCentralDir);
  w.U16(TotalOfEntriesCentralDirOnDisk);
  w.U16(TotalOfEntriesCentralDir);
  w.U32(SizeOfCentralDir);
  w.U32(OffsetStartingDiskDir);
  w.U16(FCommentLength);
  w.Bytes(FComment);
  w.WriteTo(Stream);
}

// The header must be complete by now. For an entry with a Writer FileData is empty, so just the
// header goes out and TpvxZipArchive::SaveToStream lets the Writer add the contents.
void TpvxZipLocalFile::SaveToStream(TStream* Stream) {
  LocalFileHeader.SaveToStream(Stream);
  if (FileData && FileData->Size() > 0) Stream->WriteBuffer(FileData->Memory(), FileData->Size());
}

// ---------------------------------------------------------------- archive

void TpvxZipArchive::Clear() {
  Errors.clear();
  FFiles.clear();
  FEntries.clear();
  RootFolder.clear();
  Comment.clear();
}

void TpvxZipArchive::AddFile(const std::string& FileName) {
  struct stat st {};
  // A folder is reported as not found as well. The check covers this moment alone: the contents
  // are read in SaveToStream, so the file has to stay in place until then.
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Errors.push_back("File " + FileName + " not found!");
    return;
  }
  FFiles.push_back(FileName);
  TEntry e;
  e.Path = FileName;
  FEntries.push_back(std::move(e));
  // The trailing slash is kept, so that "/a/b/c.txt" gives "/a/b/" and the entry becomes "c.txt"
  // without a leading slash. A bare file name leaves RootFolder empty for a later file to set.
  if (RootFolder.empty()) {
    size_t p = FileName.find_last_of('/');
    if (p != std::string::npos) RootFolder = FileName.substr(0, p + 1);
  }
}

// An empty name, a missing folder or one that cannot be opened is passed over without an entry in
// Errors. If RootFolder is still empty, the first file recorded sets it, and that file may lie in
// a subfolder; set it beforehand to keep names relative to DirName.
void TpvxZipArchive::AddDir(const std::string& DirName) {
  struct stat st {};
  if (DirName.empty() || ::stat(DirName.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string dir = DirName;
  if (dir.back() != '/') dir += '/';
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + name;
    struct stat ls {};
    // lstat describes the link itself, which is what lets the branch below tell a link to a folder
    // from a real folder.
    if (::lstat(path.c_str(), &ls) != 0) continue;
    if (S_ISDIR(ls.st_mode)) {
      AddDir(path);
    } else if (S_ISLNK(ls.st_mode)) {
      struct stat ts {};
      // A link whose target is missing fails this stat and goes on to AddFile, which records the
      // error.
      if (::stat(path.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode)) continue;  // may loop back
      AddFile(path);
    } else {
      AddFile(path);
    }
  }
}

void TpvxZipArchive::AddData(const std::string& EntryName, std::string Data, int64_t UnixTime) {
  TEntry e;
  e.IsData = true;
  e.Path = EntryName;
  e.Data = std::move(Data);
  e.Time = UnixTime;
  FEntries.push_back(std::move(e));
}

// The reference points into FEntries and is valid until the next entry is added, so callers fill
// in the rest at once. IsData keeps RootFolder from being removed from the name.
TpvxZipArchive::TEntry& TpvxZipArchive::AddDeflatedEntry(const std::string& EntryName, uint32_t CRC32, int64_t Size,
                                                         int64_t UnixTime) {
  TEntry e;
  e.IsData = true;
  e.Deflated = true;
  e.Path = EntryName;
  e.CRC32 = CRC32;
  e.Size = Size;
  e.Time = UnixTime;
  FEntries.push_back(std::move(e));
  return FEntries.back();
}

void TpvxZipArchive::AddDeflated(const std::string& EntryName, std::string RawDeflate, uint32_t CRC32, int64_t Size,
                                 int64_t UnixTime) {
  AddDeflatedEntry(EntryName, CRC32, Size, UnixTime).Data = std::move(RawDeflate);
}

void TpvxZipArchive::AddDeflatedWriter(const std::string& EntryName, TDataWriter AWriter, int64_t ACompressedSize,
                                       uint32_t CRC32, int64_t Size, int64_t UnixTime) {
  TEntry& e = AddDeflatedEntry(EntryName, CRC32, Size, UnixTime);
  e.Writer = std::move(AWriter);
  // The size has to be announced because the local header that states it is written before the
  // Writer runs.
  e.WriterSize = ACompressedSize;
}

namespace {

void SetTime(TpvxZipLocalFileHeader& h, int64_t AUnixTime) {
  const uint32_t dos = pvxUnixTimeToDosDateTime(AUnixTime);
  h.LastModFileDate = static_cast<uint16_t>(dos >> 16);
  h.LastModFileTime = static_cast<uint16_t>(dos);
}

// Fills the entry's header and data from the whole contents, read in place.
void PackEntry(TpvxZipLocalFile& AEntry, const char* AData, int64_t ASize, int64_t AUnixTime) {
  TpvxZipLocalFileHeader& h = AEntry.LocalFileHeader;
  h.UncompressedSize = Check32(ASize, "entry size");
  // Size alone decides: 128 bytes are stored, 129 are deflated, and the two results are not
  // compared.
  if (ASize > 128) {
    // The inner block ends the compressor before z is read. Of 100 bytes in z, 94 are kept,
    // starting at offset 2: two header bytes and four checksum bytes go.
    TMemoryStream z;
    {
      TCompressionStream c(TCompressionLevel::clDefault, &z);
      c.WriteBuffer(AData, ASize);
      c.Flush();
    }
    // Keep the raw deflate data: drop the zlib header and Adler-32.
    AEntry.FileData->WriteBuffer(z.Memory() + 2, z.Size() - 6);
    h.CompressionMethod = 8;
  } else {
    if (ASize > 0) AEntry.FileData->WriteBuffer(AData, ASize);
    h.CompressionMethod = 0;
  }
  h.CompressedSize = Check32(AEntry.FileData->Size(), "entry size");
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as a uInt, so the data goes in pieces of at most 1 GiB; 2.5 GiB takes
  // three rounds. The CRC covers the uncompressed bytes, and for empty contents it stays 0.
  for (int64_t at = 0; at < ASize;) {
    const uInt n = static_cast<uInt>(std::min<int64_t>(ASize - at, 1 << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(AData + at), n);
    at += n;
  }
  h.CRC32 = static_cast<uint32_t>(crc);
  SetTime(h, AUnixTime);
}

}  // namespace

void TpvxZipArchive::SaveToStream(TStream* Stream) {
  // Checked before the first byte is written. The size and offset limits show up during writing,
  // so an exception from them leaves part of an archive in Stream.
  if (FEntries.size() > 0xFFFF) throw EpvxZipError("Zip archive would hold more than 65535 entries");
  std::vector<std::unique_ptr<TpvxZipLocalFile>> entries;
  entries.reserve(FEntries.size());
  for (const TEntry& src : FEntries) {
    auto entry = std::make_unique<TpvxZipLocalFile>();
    entry->FileData = new TMemoryStream;
    std::string name = src.Path;
    if (!src.IsData && !RootFolder.empty()) {
      size_t p = name.find(RootFolder);
      if (p != std::string::npos) name.erase(p, RootFolder.size());
    }
    entry->LocalFileHeader.SetFileName(name);
    // Must be tested before IsData, which is set for these entries too; otherwise the deflated
    // bytes would be compressed a second time.
    if (src.Deflated) {
      TpvxZipLocalFileHeader& h = entry->LocalFileHeader;
      h.UncompressedSize = Check32(src.Size, "entry size");
      h.CompressionMethod = 8;
      if (!src.Data.empty()) entry->FileData->WriteBuffer(src.Data.data(), static_cast<int64_t>(src.Data.size()));
      h.CompressedSize = Check32(src.Writer ? src.WriterSize : entry->FileData->Size(), "entry size");
      h.CRC32 = src.CRC32;
      SetTime(h, src.Time);
    } else if (src.IsData) {
      PackEntry(*entry, src.Data.data(), static_cast<int64_t>(src.Data.size()), src.Time);
    } else {
      // The file is held whole in memory, since its CRC and compressed size must be known before
      // the header is written.
      TFileStream file(src.Path, fmOpenRead | fmShareDenyWrite);
      TMemoryStream whole;
      whole.CopyFrom(&file, 0);
      // The time is taken from the open handle, so it belongs to the file that was read. If that
      // fails, 0 is passed, which comes out as 1980-01-01.
      struct stat st {};
      PackEntry(*entry, reinterpret_cast<const char*>(whole.Memory()), whole.Size(),
                ::fstat(file.Handle(), &st) == 0 ? st.st_mtime : 0);
    }
    entry->Offset = Check32(Stream->Position(), "archive offset");
    entry->SaveToStream(Stream);
    if (src.Writer) {
      // A reader relies on the size in the header already written. If 500 bytes were announced and
      // 498 written, the next header would not be where that size leads, so the save fails.
      const int64_t from = Stream->Position();
      src.Writer(Stream);
      if (Stream->Position() - from != src.WriterSize)
        throw EpvxZipError("Zip entry " + src.Path + " wrote other than its announced size");
    }
    // Contents are freed as soon as they are written, leaving just the headers to pile up. The
    // null pointer keeps the entry's destructor from deleting them again.
    delete entry->FileData;
    entry->FileData = nullptr;
    entries.push_back(std::move(entry));
    // A handler must not add entries or call Clear: the loop holds references into FEntries.
    if (OnProgress) OnProgress(this);
  }
  const int64_t centralStart = Stream->Position();
  for (auto& entry : entries) {
    TpvxZipFileHeader fh;
    const TpvxZipLocalFileHeader& h = entry->LocalFileHeader;
    fh.CompressionMethod = h.CompressionMethod;
    fh.LastModFileTime = h.LastModFileTime;
    fh.LastModFileDate = h.LastModFileDate;
    fh.GeneralPurpose = h.GeneralPurpose;
    fh.CRC32 = h.CRC32;
    fh.CompressedSize = h.CompressedSize;
    fh.UncompressedSize = h.UncompressedSize;
    fh.SetFileName(h.FileName());
    fh.RelativeOffsetLocalHeader = entry->Offset;
    fh.SaveToStream(Stream);
  }
  const int64_t centralEnd = Stream->Position();
  TpvxZipCentralDirectory cd;
  cd.TotalOfEntriesCentralDirOnDisk = static_cast<uint16_t>(entries.size());
  cd.TotalOfEntriesCentralDir = static_cast<uint16_t>(entries.size());
  // The size covers the central headers alone, which is why centralEnd is taken before the end
  // record is written.
  cd.SizeOfCentralDir = Check32(centralEnd - centralStart, "central directory size");
  cd.OffsetStartingDiskDir = Check32(centralStart, "central directory offset");
  cd.SetComment(Comment);
  cd.SaveToStream(Stream);
}

void TpvxZipArchive::SaveToFile(const std::string& FileName) {
  SaveFileAtomically(FileName, [this](TStream* Out) { SaveToStream(Out); });
}
