#include "rtl/streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtl/exceptions.h"

namespace {

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";
const char* const SInvalidOperation = "Invalid stream operation";

constexpr int64_t CopyBufferSize = 64 * 1024;

// Where a seek lands in a stream of Size bytes that stands at Pos.
int64_t SeekTarget(int64_t Pos, int64_t Size, int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: return Offset;
    case soCurrent: return Pos + Offset;
    case soEnd: return Size + Offset;
  }
  return Pos;
}

// Copies up to Count bytes of the Size bytes at Data, from Pos on, into
// Buffer and moves Pos past them.
int64_t ReadAt(const void* Data, int64_t Size, int64_t& Pos, void* Buffer, int64_t Count) {
  if (Pos < 0 || Count <= 0) return 0;
  int64_t n = Size - Pos;
  if (n <= 0) return 0;
  if (n > Count) n = Count;
  std::memcpy(Buffer, static_cast<const char*>(Data) + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- TStream

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // Some streams (files, pipes, inflaters) hand out less than asked before
  // the end, so only a read of nothing means the data ran out.
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Read(p, Count);
    if (n <= 0) throw EReadError(SReadError);
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError(SWriteError);
    p += n;
    Count -= n;
  }
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Source == nullptr || Count < 0) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>(Count == 0 ? CopyBufferSize : std::min(Count, CopyBufferSize)));
  int64_t total = 0;
  if (Count == 0) {
    // The whole source from its start; reading to the end rather than
    // asking for the size lets streams without a known size take part.
    Source->SetPosition(0);
    for (;;) {
      int64_t n = Source->Read(buf.data(), static_cast<int64_t>(buf.size()));
      if (n <= 0) break;
      WriteBuffer(buf.data(), n);
      total += n;
    }
    return total;
  }
  while (Count > 0) {
    int64_t n = std::min(Count, static_cast<int64_t>(buf.size()));
    Source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
    total += n;
  }
  return total;
}

// ------------------------------------------------------ TCustomMemoryStream

void TCustomMemoryStream::SetPointer(uint8_t* Ptr, int64_t Size) {
  FMemory = Ptr;
  FSize = Size;
}

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  return ReadAt(FMemory, FSize, FPosition, Buffer, Count);
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FPosition = SeekTarget(FPosition, FSize, Offset, Origin);
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  if (FSize != 0) Stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream fs(FileName, fmCreate);
  SaveToStream(&fs);
}

// ------------------------------------------------------------ TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity <= 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  void* p = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  if (p == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
  FMemory = static_cast<uint8_t*>(p);
  FCapacity = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (NewSize > FCapacity) {
    // Grow geometrically so a stream filled by many small writes copies
    // its bytes only a logarithmic number of times.
    int64_t cap = std::max<int64_t>(FCapacity + FCapacity / 2, 256);
    SetCapacity(std::max(cap, NewSize));
  }
  if (NewSize > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(NewSize - FSize));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  int64_t end = FPosition + Count;
  if (end > FSize) {
    int64_t pos = FPosition;
    SetSize(end);
    FPosition = pos;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  int64_t count = Stream->Size();
  SetSize(count);
  if (count != 0) Stream->ReadBuffer(FMemory, count);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

// --------------------------------------------------- TReadOnlyMemoryStream

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* Data, int64_t Size) {
  SetPointer(static_cast<uint8_t*>(const_cast<void*>(Data)), Data == nullptr ? 0 : std::max<int64_t>(Size, 0));
}

int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) { return 0; }

// ------------------------------------------------------------ TStringStream

TStringStream::TStringStream(std::string Data) : FData(std::move(Data)) {}

int64_t TStringStream::Read(void* Buffer, int64_t Count) {
  return ReadAt(FData.data(), static_cast<int64_t>(FData.size()), FPosition, Buffer, Count);
}

int64_t TStringStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  auto end = static_cast<size_t>(FPosition + Count);
  if (end > FData.size()) FData.resize(end, '\0');
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TStringStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FPosition = SeekTarget(FPosition, static_cast<int64_t>(FData.size()), Offset, Origin);
}

void TStringStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)), '\0');
  if (FPosition > NewSize) FPosition = static_cast<int64_t>(FData.size());
}

// ------------------------------------------------------------ THandleStream

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(FHandle, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // An I/O error must not look like the end of the data.
    throw EReadError(std::string(SReadError) + ": " + std::strerror(errno));
  }
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(std::string(SWriteError) + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) throw EStreamError(std::string(SInvalidOperation) + ": " + std::strerror(errno));
  return r;
}

void THandleStream::SetSize(int64_t NewSize) {
  int64_t pos = Position();
  if (::ftruncate(FHandle, static_cast<off_t>(std::max<int64_t>(NewSize, 0))) != 0)
    throw EStreamError(std::string("Cannot set stream size: ") + std::strerror(errno));
  if (pos > NewSize) Seek(0, soEnd);
}

// -------------------------------------------------------------- TFileStream

namespace {

// The rights of a new file before the umask, as touch and office programs
// create theirs: a group-shared folder expects group write.
constexpr mode_t kNewFileMode = 0666;

}  // namespace

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode) : THandleStream(-1), FFileName(AFileName) {
  if ((Mode & fmCreate) == fmCreate) {
    FHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + AFileName + "\". " + std::strerror(errno));
    return;
  }
  int flags = O_CLOEXEC;
  switch (Mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  FHandle = ::open(AFileName.c_str(), flags);
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + AFileName + "\". " + std::strerror(errno));
  // A folder opens read-only on POSIX but is no file to read.
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + std::strerror(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

namespace {

// The kernel's own bound on a chain of links.
constexpr int MaxLinkHops = 40;

[[noreturn]] void RaiseCreateError(const std::string& FileName, const std::string& Reason) {
  throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason);
}

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err) {
  RaiseCreateError(FileName, std::strerror(Err));
}

// The name a chain of links starting at FileName ends in (FileName itself
// when it is no link). A relative link is read from the folder of the name
// that holds it, as the kernel reads it; the folders are not normalized, so
// ".." keeps meaning what it means to the kernel.
std::string FinalLinkTarget(const std::string& FileName) {
  std::string path = FileName;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == MaxLinkHops) RaiseCreateError(FileName, ELOOP);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) RaiseCreateError(FileName, errno);
    if (n == 0 || static_cast<size_t>(n) >= sizeof buf) RaiseCreateError(FileName, n == 0 ? ENOENT : ENAMETOOLONG);
    std::string target(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    path = std::move(target);
  }
}

// Staging. A save writes into a file with no name in the target's folder
// and gives it a name only when it is whole, so a process killed on the
// way leaves nothing. Where the file system cannot make such a file the
// save writes into a named one, owner-only, whose name carries the mark
// below, and every save of a target first removes the staging files of
// that target that no living save holds (each save keeps a lock on its
// own). The named files take one of a few fixed names per target, so
// finding them costs a few lookups, not a walk through the folder.
//
// ".report.xls.~pvstage3": a dot, the target's name, the mark, the slot.
constexpr char StageMark[] = ".~pvstage";
constexpr int StageSlots = 16;

std::atomic<bool> UnnamedStagingAllowed{true};

// The folder of a path and the name in it.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.rfind('/');
  Folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : Path.substr(0, slash);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The common start of the staging names of a target named Name, cut so
// that a whole staging name is a name the file system takes.
std::string StagePrefix(const std::string& Name) {
  const size_t room = NAME_MAX - 1 - (sizeof StageMark - 1) - 2;
  size_t n = std::min(Name.size(), room);
  while (n > 0 && n < Name.size() && (static_cast<unsigned char>(Name[n]) & 0xC0) == 0x80) --n;
  return "." + Name.substr(0, n) + StageMark;
}

std::string StageName(const std::string& Folder, const std::string& Prefix, int Slot) {
  return Folder + "/" + Prefix + std::to_string(Slot);
}

// A lock on a folder: shared while a save makes or names its staging
// file, exclusive while stale ones are removed, so a file is never taken
// for stale between its making and its lock. Where the folder cannot be
// locked the lock is simply not held.
class TFolderLock {
public:
  TFolderLock(const std::string& Folder, int Operation) {
    FFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd >= 0 && ::flock(FFd, Operation) != 0) {
      ::close(FFd);
      FFd = -1;
    }
  }
  ~TFolderLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  bool Held() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// Removes the staging files of a target that no save holds: files of this
// user that can be locked, whose saver is gone.
void RemoveStaleStaging(const std::string& Folder, const std::string& Prefix) {
  const TFolderLock lock(Folder, LOCK_EX | LOCK_NB);
  if (!lock.Held()) return;  // a save is naming its file: stale files wait for the next save
  for (int slot = 0; slot < StageSlots; ++slot) {
    const std::string name = StageName(Folder, Prefix, slot);
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(name.c_str());
    ::close(fd);
  }
}

// A file with no name in Folder, or -1 with errno set.
int OpenUnnamed(const std::string& Folder, mode_t Mode) {
#ifdef O_TMPFILE
  if (UnnamedStagingAllowed.load()) return ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
#endif
  (void)Folder;
  (void)Mode;
  errno = EOPNOTSUPP;
  return -1;
}

// The answers of a kernel or file system that makes no unnamed files.
bool NoUnnamedFiles(int Err) { return Err == EOPNOTSUPP || Err == EISDIR || Err == EINVAL || Err == ENOSYS; }

// Makes a named staging file, owner-only, exclusively and never through a
// link, in the first free slot, locked; stores its name.
int CreateStagingFile(const std::string& Folder, const std::string& Prefix, std::string& Name) {
  const TFolderLock lock(Folder, LOCK_SH);
  for (int slot = 0; slot < StageSlots; ++slot) {
    Name = StageName(Folder, Prefix, slot);
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  Name.clear();
  errno = err;
  return -1;
}

// Gives the unnamed file Fd a staging name in the first free slot; 0 or
// the error.
int LinkUnnamed(int Fd, const std::string& Folder, const std::string& Prefix, std::string& Name) {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  for (int slot = 0; slot < StageSlots; ++slot) {
    Name = StageName(Folder, Prefix, slot);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc the kernel may still link the handle itself.
    if (errno == ENOENT && ::linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  Name.clear();
  return err;
}

// The rights creating a file gives, read without changing the umask where
// the kernel tells it.
mode_t NewFileRights() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return kNewFileMode & ~mask;
  }
  mask = ::umask(022);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

}  // namespace

void SetUnnamedStaging(bool Allowed) { UnnamedStagingAllowed.store(Allowed); }

TAtomicFile::TAtomicFile(const std::string& FileName) : FFileName(FileName) {
  // The rules are those of opening the name for writing: the kernel decides
  // whether a link is followed (stat and access follow links as open does,
  // and refuse them where open would) and whether the file may be written.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) RaiseCreateError(FileName, EISDIR);
    // A device or a pipe replaced by a plain file would be broken for
    // everyone else who uses it.
    if (!S_ISREG(st.st_mode)) RaiseCreateError(FileName, "It is not a regular file");
    FTarget = FinalLinkTarget(FileName);
    // The file itself, read again at the end of the chain: another save may
    // have put a new one in its place meanwhile, which is as good.
    if (::lstat(FTarget.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      RaiseCreateError(FileName, "It changed while it was being saved");
    if (::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0) RaiseCreateError(FileName, errno);
    FReplacing = true;
    FMode = st.st_mode & 0777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  } else if (errno == ENOENT) {
    // A link to a name not yet there makes that name, as open does.
    FTarget = FinalLinkTarget(FileName);
  } else {
    RaiseCreateError(FileName, errno);
  }
  std::string name;
  SplitPath(FTarget, FFolder, name);
  FPrefix = StagePrefix(name);
  RemoveStaleStaging(FFolder, FPrefix);
  // A new file gets the rights a created file gets (0666 less the umask or
  // the folder's default rights); a file that replaces another is owner-only
  // until Commit gives it the old file's rights, so nobody reads the new
  // contents of a protected file meanwhile. A named staging file is always
  // owner-only.
  int fd = OpenUnnamed(FFolder, FReplacing ? 0600 : kNewFileMode);
  FUnnamed = fd >= 0;
  if (fd < 0) {
    if (!NoUnnamedFiles(errno)) RaiseCreateError(FileName, errno);
    fd = CreateStagingFile(FFolder, FPrefix, FTempName);
    if (fd < 0) RaiseCreateError(FileName, errno);
  }
  FStream = std::make_unique<THandleStream>(fd);
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Commit() {
  if (!FStream) throw EFCreateError("Cannot create file \"" + FFileName + "\"");
  const int fd = FStream->Handle();
  FStream.reset();
  int err = 0;
  if (FReplacing) {
    // The replaced file's owner and group where we may give them; a group
    // that cannot be kept gets no more than others had. Set-id bits are
    // dropped, as writing into the file drops them.
    if (::fchown(fd, FOwner, FGroup) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), FGroup);
    mode_t mode = FMode;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_gid != FGroup) mode = (mode & ~S_IRWXG) | ((mode & S_IRWXO) << 3);
    if (::fchmod(fd, mode) != 0) err = errno;
  } else if (!FUnnamed && ::fchmod(fd, NewFileRights()) != 0) {
    err = errno;
  }
  {
    // No stale-file sweep runs between naming the file and the rename.
    const TFolderLock lock(FFolder, LOCK_SH);
    if (err == 0 && FUnnamed) err = LinkUnnamed(fd, FFolder, FPrefix, FTempName);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(FTempName.c_str(), FTarget.c_str()) != 0) err = errno;
  }
  if (err != 0) {
    if (!FTempName.empty()) ::unlink(FTempName.c_str());
    FTempName.clear();
    RaiseCreateError(FFileName, err);
  }
  FTempName.clear();
}

void TAtomicFile::Discard() noexcept {
  if (FStream) ::close(FStream->Handle());
  FStream.reset();
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
  FTempName.clear();
}

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream* Out)>& Writer) {
  TAtomicFile file(FileName);
  Writer(file.Stream());
  file.Commit();
}
