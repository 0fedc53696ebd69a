// Byte streams: the abstract stream and its memory, file and zlib kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/classes.h"

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream : public TObject {
public:
  // Reads up to Count bytes and returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes and returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize);
  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

  // Raise EReadError / EWriteError when fewer than Count bytes move.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source (the whole of Source from its start when
  // Count is 0); returns the bytes copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);
};

class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  const uint8_t* Memory() const { return FMemory; }
  uint8_t* Memory() { return FMemory; }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

protected:
  void SetPointer(uint8_t* Ptr, int64_t Size);
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable stream in memory.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  void Clear();
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);

private:
  void SetCapacity(int64_t NewCapacity);
  int64_t FCapacity = 0;
};

// A read-only view of bytes that someone else owns.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
  TReadOnlyMemoryStream(const void* Data, int64_t Size);
  int64_t Write(const void* Buffer, int64_t Count) override;
};

// A stream over a text held in a std::string.
class TStringStream : public TStream {
public:
  explicit TStringStream(std::string Data = {});
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  const std::string& DataString() const { return FData; }

private:
  std::string FData;
  int64_t FPosition = 0;
};

// File open modes, as the run-time library combines them.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyNone = 0x0040,
  fmShareDenyWrite = 0x0020,
  fmCreate = 0xFF00,
};

class THandleStream : public TStream {
public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int Handle() const { return FHandle; }

protected:
  int FHandle = -1;
};

// A file on disk; raises EFCreateError / EFOpenError when it cannot be made
// or opened.
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& AFileName, uint16_t Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

// Lets Writer fill a staging file and then puts its contents in the place
// of FileName, so a failure never leaves a partly written file (the staging
// file is removed and the error passed on). The save keeps the rules of
// creating the file with TFileStream: a new file gets 0666 less the umask,
// a file the user may not write (or that a direct write may not open) is
// refused with the reason a direct write gets, before Writer runs, and left
// as it is, and a name that is a link is followed wherever opening it would
// follow it, so the new contents land in the file the link names.
//
// A replaced file keeps its owner, group, rights (less set-id bits, as
// writing drops them), access list and extended attributes. Where a new
// file can have them, the staging file is made beside the target and
// renamed over it, its data synced before and its folder after: a save
// killed or failed at any point leaves the old file whole or the new one.
// Elsewhere the save writes the target over in place, as a direct write
// does: where the file has a second name (a hard link), where it is
// another user's (also in a sticky folder), where its group is not the
// user's, where its attributes cannot be given to a new file, and where its
// folder may not be written (the contents then wait in the temporary
// folder, in an unnamed owner-only file). There the new contents are whole
// before the first byte of the target is written, and synced after: only a
// kill or failure before that final write leaves the old file whole.
//
// The staging file has no name until it is whole where the file system
// allows; a process killed meanwhile leaves nothing. Elsewhere it is an
// owner-only file named ".NAME.~pvstage" and a random part, made
// exclusively and never through a link (a name taken already is passed
// over), which the next such save of the target removes if its saver is
// gone (not in a folder the user may not read: there it stays).
void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream* Out)>& Writer);
// Whether saves may stage in unnamed files (default true); false makes
// them stage as on a file system without them, for tests.
void SetUnnamedStaging(bool Allowed);

// The steps by which a save puts its file on disk, in their order: the
// writes into the staging file, the sync of its data, its name (an unnamed
// file's), the rename over the target and the sync of the folder; in place,
// the writes over the target, its new length and the sync of its data. The
// removal of a staging name and the closing of the staging file end every
// save that has them.
enum class TSaveStep : uint8_t { svWrite, svDataSync, svTruncate, svLink, svRename, svFolderSync, svRemove, svClose };
// Told of each step before its call, with the handle it writes or syncs
// (-1 for steps by name) and the name it makes or removes ("" for steps by
// handle). Answers 0 to make the call, an error number to fail the step
// so, or -1 to leave the call out as if it succeeded (removing and closing
// are always done). For tests that watch the order or make a step fail,
// and for measuring what the syncs cost, like the clock of the time bounds.
using TSaveProbe = int (*)(TSaveStep Step, int Fd, const char* Name);
// Sets the probe of every save from now on (nullptr: none); returns the one
// it replaces.
TSaveProbe SetSaveProbe(TSaveProbe Probe);

// The same for a writer that runs in steps: a staging file (made as above)
// whose contents take the target's place only on Commit. Until then the
// target stays as it was; a file never committed is removed when the
// object goes. Raises EFCreateError when the target may not be written or
// the staging file cannot be made.
class TAtomicFile {
public:
  explicit TAtomicFile(const std::string& FileName);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  TStream* Stream() { return FStream.get(); }
  const std::string& FileName() const { return FFileName; }
  // Puts the staged contents in the target's place; raises EFCreateError
  // (and removes the staging file) when that fails.
  void Commit();
  // Closes and removes the staging file; the target is untouched.
  void Discard() noexcept;

private:
  void OpenTarget(bool& FolderWritable);
  void OpenStaging(bool BesideTarget);
  int Replace(int Fd);    // renames the staging file Fd over the target
  int WriteOver(int Fd);  // writes its contents over the target

  std::string FFileName;
  std::string FTarget;    // where the chain of links from FFileName ends
  std::string FFolder;    // FTarget's folder
  std::string FPrefix;    // the start of FTarget's staging names
  std::string FTempName;  // the staging file's name, while it has one
  bool FUnnamed = false;  // the staging file has no name until Commit
  std::unique_ptr<THandleStream> FStream;
  int FTargetFd = -1;       // the existing target, opened for writing
  bool FInPlace = false;    // the save writes the target over in place
  bool FReplacing = false;  // FTarget exists; its rights and owner follow:
  uint32_t FMode = 0;
  uint32_t FOwner = 0;
  uint32_t FGroup = 0;
};

// zlib levels as the platform names them. The names stay inside the
// enumeration: the GUI layer's colour words clNone and clDefault share
// them, so code that uses the levels brings them in with
// "using enum TCompressionLevel;" where it needs them.
enum class TCompressionLevel : uint8_t { clNone, clFastest, clDefault, clMax };

// Compresses everything written to it into Dest (a zlib stream with its
// header and Adler-32 trailer); the stream is finished when freed or on Flush.
class TCompressionStream : public TStream {
public:
  TCompressionStream(TCompressionLevel Level, TStream* Dest);
  ~TCompressionStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void Flush();

private:
  struct Impl;
  Impl* FImpl;
};

// Compresses everything written to it into Dest as one zlib stream, like
// TCompressionStream, but deflates the input in blocks on AThreads threads
// in all, the writer's included, while the writer goes on writing (0: the
// cores the process may use; one thread deflates each block as it is
// written). The blocks are joined at full-flush points
// with their Adler-32 sums combined, so any inflater reads the result; the
// flush points also let InflateZlibParallel split it again. Input of less
// than two blocks is one plain stream. Flush ends the stream (and raises
// what went wrong); a stream freed before that writes nothing more.
class TParallelCompressionStream : public TStream {
public:
  TParallelCompressionStream(TCompressionLevel Level, TStream* Dest, int AThreads = 0);
  ~TParallelCompressionStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void Flush();

private:
  struct Impl;
  Impl* FImpl;
};

// Compresses Size bytes at Data into one zlib stream written to Dest through
// a TParallelCompressionStream.
void CompressZlibParallel(const void* Data, int64_t Size, TCompressionLevel Level, TStream* Dest);

// Inflates the zlib stream of InLen bytes at In in pieces on several threads
// when it can be split at full-flush points (as CompressZlibParallel writes
// it). On success Pieces hold the inflated data in order, Used the bytes of
// the stream with its trailer, and true is returned. False when the stream
// cannot be split, a piece fails, the data would pass Limit bytes or the
// check sum differs: the caller then inflates it in one go, which also
// names any damage. The pieces never take more than Limit + 1 bytes; when
// they would, OverLimit (if given) is set: the data is then larger than
// Limit, and inflating it again in one go would only take the memory twice.
// The pieces inflate on AThreads threads of the kept pool, the caller's
// included (rtl/workerpool.h; 0: the cores the process may use, 1: the
// stream is then not split); a failure on any of them (std::bad_alloc) is
// raised on the caller's.
bool InflateZlibParallel(const uint8_t* In, int64_t InLen, int64_t Limit, std::vector<std::vector<uint8_t>>& Pieces,
                         int64_t& Used, bool* OverLimit = nullptr, int AThreads = 0);

// Inflates a zlib stream read from Source; only forward seeks are allowed.
// Broken data raises EDecompressionError.
class TDecompressionStream : public TStream {
public:
  explicit TDecompressionStream(TStream* Source);
  ~TDecompressionStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
  struct Impl;
  Impl* FImpl;
};
