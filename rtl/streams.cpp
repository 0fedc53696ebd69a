#include "rtl/streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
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

// Staging. A save writes the new contents into a staging file and puts
// them in place only when they are whole. The staging file has no name
// where the file system can make such files, so a process killed on the
// way leaves nothing. Elsewhere it is an owner-only file named by a dot,
// the target's name, the mark below and a random part
// (".report.xls.~pvstageQ3x9Zk1mP0aB"), made exclusively: a name taken
// already (planted ahead, a link, another save's) is passed over for
// another random one and never opened. Such a save first removes the
// staging files of its target that no living save holds (each save keeps
// a lock on its own).
constexpr char StageMark[] = ".~pvstage";
constexpr size_t StageTagLength = 12;
// How many random names a save tries before it gives up (each taken one
// means a name planted or in use; sixty-two to the twelfth are possible).
constexpr int StageTries = 100;

std::atomic<bool> UnnamedStagingAllowed{true};
std::atomic<TSaveProbe> CurrentSaveProbe{nullptr};

// Tells the probe a step is due; 0 to make the call, an error number to
// fail it so, -1 to leave it out.
int Probe(TSaveStep Step, int Fd, const std::string& Name = {}) {
  const TSaveProbe probe = CurrentSaveProbe.load(std::memory_order_relaxed);
  return probe == nullptr ? 0 : probe(Step, Fd, Name.c_str());
}

// Makes a step's call (Do returns 0 or -1 with errno) unless the probe
// fails it or leaves it out; 0 or the error number.
template <class TCall>
int Call(TSaveStep Step, int Fd, const std::string& Name, TCall&& Do) {
  const int probed = Probe(Step, Fd, Name);
  if (probed == -1) return 0;
  if (probed > 0) return probed;
  return Do() == 0 ? 0 : errno;
}

// The staging file: its writes go past the probe.
class TStagingStream : public THandleStream {
public:
  using THandleStream::THandleStream;
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int probed = Probe(TSaveStep::svWrite, FHandle);
    if (probed > 0) throw EWriteError(std::string(SWriteError) + ": " + std::strerror(probed));
    return THandleStream::Write(Buffer, Count);
  }
};

// The folder of a path and the name in it.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.rfind('/');
  Folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : Path.substr(0, slash);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The common start of the staging names of a target named Name, cut so
// that a whole staging name is a name the file system takes.
std::string StagePrefix(const std::string& Name) {
  const size_t room = NAME_MAX - 1 - (sizeof StageMark - 1) - StageTagLength;
  size_t n = std::min(Name.size(), room);
  while (n > 0 && n < Name.size() && (static_cast<unsigned char>(Name[n]) & 0xC0) == 0x80) --n;
  return "." + Name.substr(0, n) + StageMark;
}

constexpr char TagDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A random part of a staging name, from the kernel's random source (from
// the clock where it has none: the names are still tried exclusively).
std::string RandomTag() {
  unsigned char bytes[StageTagLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, GRND_NONBLOCK);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  static std::atomic<uint64_t> counter{0};
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  uint64_t x = static_cast<uint64_t>(t.tv_nsec) ^ (static_cast<uint64_t>(t.tv_sec) << 30) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ (counter++ * 0x9E3779B97F4A7C15ULL);
  std::string tag(StageTagLength, '0');
  for (size_t i = 0; i < StageTagLength; ++i) {
    if (i >= got) {
      x ^= x >> 31;
      x *= 0xBF58476D1CE4E5B9ULL;
      bytes[i] = static_cast<unsigned char>(x >> 56);
    }
    tag[i] = TagDigits[bytes[i] % (sizeof TagDigits - 1)];
  }
  return tag;
}

// Whether Name is a staging name of the target whose names start with
// Prefix.
bool IsStageName(const std::string& Name, const std::string& Prefix) {
  if (Name.size() != Prefix.size() + StageTagLength || Name.compare(0, Prefix.size(), Prefix) != 0) return false;
  return std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Prefix.size()), Name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A folder opened for reading (where it may be read) and locked: shared
// while a save makes, names or removes its staging file, exclusive while
// stale ones are removed, so a file is never taken for stale between its
// making and its lock, nor after its lock went. Where the folder cannot be
// locked the lock is simply not held.
class TFolderLock {
public:
  TFolderLock(const std::string& Folder, int Operation) {
    FFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FHeld = FFd >= 0 && ::flock(FFd, Operation) == 0;
  }
  ~TFolderLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  bool Held() const { return FHeld; }
  // The open folder, or -1 where it may not be read.
  int Fd() const { return FFd; }

private:
  int FFd = -1;
  bool FHeld = false;
};

// Removes the staging files of a target that no save holds: plain files of
// this user that can be locked, whose saver is gone. A folder the user may
// not read (0333) cannot be searched for them: there they stay.
void RemoveStaleStaging(const std::string& Folder, const std::string& Prefix) {
  const TFolderLock lock(Folder, LOCK_EX | LOCK_NB);
  if (!lock.Held()) return;  // a save is naming its file: stale files wait for the next save
  std::vector<std::string> stale;
  if (DIR* dir = ::opendir(Folder.c_str())) {
    while (const dirent* e = ::readdir(dir))
      if (IsStageName(e->d_name, Prefix)) stale.emplace_back(e->d_name);
    ::closedir(dir);
  }
  for (const std::string& name : stale) {
    // Looked at before it is opened, so that a planted device or pipe is
    // never opened at all, and again after, in case it was swapped.
    struct stat seen {
    }, opened{};
    if (::fstatat(lock.Fd(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
      continue;
    const int fd = ::openat(lock.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino && opened.st_dev == seen.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(lock.Fd(), name.c_str(), 0);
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
// link, under a random name, locked; stores its name.
int CreateStagingFile(const std::string& Folder, const std::string& Prefix, std::string& Name) {
  const TFolderLock lock(Folder, LOCK_SH);
  for (int attempt = 0; attempt < StageTries; ++attempt) {
    Name = Folder + "/" + Prefix + RandomTag();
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

// Gives the unnamed file Fd a random staging name; 0 or the error.
int LinkUnnamed(int Fd, const std::string& Folder, const std::string& Prefix, std::string& Name) {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  int err = EEXIST;
  for (int attempt = 0; attempt < StageTries && err == EEXIST; ++attempt) {
    Name = Folder + "/" + Prefix + RandomTag();
    err = Call(TSaveStep::svLink, Fd, Name, [&] {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      // Without /proc the kernel may still link the handle itself.
      return errno == ENOENT ? ::linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) : -1;
    });
    if (err == 0) return 0;
  }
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

// The user's temporary folder.
std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  return env != nullptr && *env != '\0' ? env : "/tmp";
}

// Whether the user is in the group Gid.
bool InGroup(gid_t Gid) {
  if (Gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int m = ::getgroups(n, groups.data());
  return m > 0 && std::find(groups.begin(), groups.begin() + m, Gid) != groups.begin() + m;
}

// Whether a save must write the file St over in place, as a direct write
// does, rather than put a new file in its place: the file has another
// name (which would keep the old contents), its folder may not be written
// (FolderWritable is then false), or a new file would not be this user's
// to give the old one's owner and group (another user's file, also in a
// sticky folder, where only its owner may replace it). Root may give any
// owner; where that still fails, Commit writes in place then.
bool MustWriteInPlace(const struct stat& St, const std::string& Folder, bool& FolderWritable) {
  FolderWritable = ::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (!FolderWritable || St.st_nlink > 1) return true;
  const uid_t me = ::geteuid();
  return me != 0 && (St.st_uid != me || !InGroup(St.st_gid));
}

// The names of the extended attributes of Fd (none where the file system
// keeps none); false when they cannot be read.
bool ListAttributes(int Fd, std::vector<std::string>& Names) {
  Names.clear();
  std::string buf;
  for (;;) {
    const ssize_t size = ::flistxattr(Fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    buf.assign(static_cast<size_t>(size), '\0');
    const ssize_t n = size == 0 ? 0 : ::flistxattr(Fd, buf.data(), buf.size());
    if (n < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
    break;
  }
  for (size_t at = 0; at < buf.size();) {
    const size_t end = buf.find('\0', at);
    Names.push_back(buf.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return true;
}

bool ReadAttribute(int Fd, const std::string& Name, std::string& Value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(Fd, Name.c_str(), nullptr, 0);
    if (size < 0) return false;
    Value.assign(static_cast<size_t>(size), '\0');
    const ssize_t n = size == 0 ? 0 : ::fgetxattr(Fd, Name.c_str(), Value.data(), Value.size());
    if (n < 0 && errno == ERANGE) continue;
    if (n < 0) return false;
    Value.resize(static_cast<size_t>(n));
    return true;
  }
}

// Gives the staged file Fd what the file Target had: its owner, group,
// extended attributes (the access list among them: "system.posix_acl_access"
// sets the group bits from its mask) and rights. Set-id bits and file
// capabilities are dropped, as writing into the file drops them. False
// where any of it cannot be given.
bool KeepAttributes(int Fd, int Target, uid_t Owner, gid_t Group, mode_t Mode) {
  if (::fchown(Fd, Owner, Group) != 0) return false;
  std::vector<std::string> had, has;
  if (!ListAttributes(Target, had) || !ListAttributes(Fd, has)) return false;
  // What the new file got of its own (a folder's default access list).
  for (const std::string& name : has)
    if (std::find(had.begin(), had.end(), name) == had.end() && ::fremovexattr(Fd, name.c_str()) != 0) return false;
  std::string value;
  for (const std::string& name : had) {
    if (name == "security.capability") continue;
    if (!ReadAttribute(Target, name, value) || ::fsetxattr(Fd, name.c_str(), value.data(), value.size(), 0) != 0)
      return false;
  }
  // After the access list, whose mask the group bits then set again.
  if (::fchmod(Fd, Mode) != 0) return false;
  struct stat now {};
  return ::fstat(Fd, &now) == 0 && now.st_uid == Owner && now.st_gid == Group && (now.st_mode & 07777) == Mode;
}

// Makes a new name in the folder Folder durable: syncs the folder, or,
// where the folder may not be read (0333), the file system of File. A file
// system that cannot sync a folder answers EINVAL, which is not a failure.
int SyncFolder(int Folder, int File) {
  const int err = Call(TSaveStep::svFolderSync, Folder >= 0 ? Folder : File, {},
                       [&] { return Folder >= 0 ? ::fsync(Folder) : ::syncfs(File); });
  return err == EINVAL ? 0 : err;
}

}  // namespace

void SetUnnamedStaging(bool Allowed) { UnnamedStagingAllowed.store(Allowed); }

TSaveProbe SetSaveProbe(TSaveProbe Probe) { return CurrentSaveProbe.exchange(Probe); }

TAtomicFile::TAtomicFile(const std::string& FileName) : FFileName(FileName) {
  // The rules are those of opening the name for writing: the kernel decides
  // whether a link is followed (stat and open follow links alike, and
  // refuse them alike) and whether the file may be written.
  struct stat st {};
  const bool exists = ::stat(FileName.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) RaiseCreateError(FileName, EISDIR);
    // A device or a pipe replaced by a plain file would be broken for
    // everyone else who uses it.
    if (!S_ISREG(st.st_mode)) RaiseCreateError(FileName, "It is not a regular file");
  } else if (errno != ENOENT) {
    RaiseCreateError(FileName, errno);
  }
  // A link to a name not yet there makes that name, as open does.
  FTarget = FinalLinkTarget(FileName);
  std::string name;
  SplitPath(FTarget, FFolder, name);
  FPrefix = StagePrefix(name);
  bool folderWritable = true;
  if (exists) OpenTarget(folderWritable);
  try {
    OpenStaging(folderWritable);
  } catch (...) {
    if (FTargetFd >= 0) ::close(FTargetFd);
    throw;
  }
}

void TAtomicFile::OpenTarget(bool& FolderWritable) {
  // Opened as a direct write opens it, without emptying it: where that is
  // refused (a file the user may not write, another user's file in a
  // protected sticky folder, a program running) the save is refused with
  // the same reason before any work; the handle serves a save in place.
  FTargetFd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  if (FTargetFd < 0) RaiseCreateError(FFileName, errno);
  // The file opened must be the one at the end of the chain of links;
  // another save may have put a new one there meanwhile.
  struct stat st {
  }, named{};
  if (::fstat(FTargetFd, &st) != 0 || ::lstat(FTarget.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
      named.st_dev != st.st_dev) {
    ::close(FTargetFd);
    FTargetFd = -1;
    RaiseCreateError(FFileName, "It changed while it was being saved");
  }
  FReplacing = true;
  FMode = st.st_mode & 0777;
  FOwner = st.st_uid;
  FGroup = st.st_gid;
  FInPlace = MustWriteInPlace(st, FFolder, FolderWritable);
}

void TAtomicFile::OpenStaging(bool BesideTarget) {
  if (!BesideTarget) {
    // Written in place from a folder the user may not write: the contents
    // wait in an owner-only file with no name in the temporary folder (a
    // named one that loses its name at once where unnamed ones cannot be
    // made).
    const std::string temp = TemporaryFolder();
    int fd = OpenUnnamed(temp, 0600);
    if (fd < 0 && NoUnnamedFiles(errno)) {
      std::string name;
      fd = CreateStagingFile(temp, FPrefix, name);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) RaiseCreateError(FFileName, "No file can be made in \"" + temp + "\": " + std::strerror(errno));
    FStream = std::make_unique<TStagingStream>(fd);
    return;
  }
  // A new file gets the rights a created file gets (0666 less the umask or
  // the folder's default rights); a file that replaces another is owner-only
  // until Commit gives it the old file's rights, so nobody reads the new
  // contents of a protected file meanwhile. A named staging file is always
  // owner-only.
  int fd = OpenUnnamed(FFolder, FReplacing ? 0600 : kNewFileMode);
  FUnnamed = fd >= 0;
  if (fd < 0) {
    if (!NoUnnamedFiles(errno)) RaiseCreateError(FFileName, errno);
    RemoveStaleStaging(FFolder, FPrefix);
    fd = CreateStagingFile(FFolder, FPrefix, FTempName);
    if (fd < 0) RaiseCreateError(FFileName, errno);
  }
  FStream = std::make_unique<TStagingStream>(fd);
}

TAtomicFile::~TAtomicFile() { Discard(); }

int TAtomicFile::Replace(int Fd) {
  // The data reaches the disk before the name does, and the name before
  // Commit returns: a crash at any point leaves the old file or the new one.
  int err = Call(TSaveStep::svDataSync, Fd, {}, [&] { return ::fdatasync(Fd); });
  if (err != 0) return err;
  // No stale-file sweep runs between naming the file and the rename.
  const TFolderLock lock(FFolder, LOCK_SH);
  if (FUnnamed && (err = LinkUnnamed(Fd, FFolder, FPrefix, FTempName)) != 0) return err;
  err = Call(TSaveStep::svRename, -1, FTempName, [&] { return ::rename(FTempName.c_str(), FTarget.c_str()); });
  if (err != 0) return err;
  FTempName.clear();
  return SyncFolder(lock.Fd(), Fd);
}

int TAtomicFile::WriteOver(int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return errno;
  std::vector<char> buf(static_cast<size_t>(std::min<off_t>(st.st_size, 1 << 20)) + 1);
  for (off_t pos = 0; pos < st.st_size;) {
    const ssize_t n = ::pread(Fd, buf.data(), static_cast<size_t>(std::min<off_t>(st.st_size - pos, 1 << 20)), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    for (ssize_t done = 0; done < n;) {
      const int probed = Probe(TSaveStep::svWrite, FTargetFd);
      if (probed > 0) return probed;
      const ssize_t w = ::pwrite(FTargetFd, buf.data() + done, static_cast<size_t>(n - done), pos + done);
      if (w < 0 && errno != EINTR) return errno;
      if (w > 0) done += w;
    }
    pos += n;
  }
  const int err = Call(TSaveStep::svTruncate, FTargetFd, {}, [&] { return ::ftruncate(FTargetFd, st.st_size); });
  return err != 0 ? err : Call(TSaveStep::svDataSync, FTargetFd, {}, [&] { return ::fdatasync(FTargetFd); });
}

void TAtomicFile::Commit() {
  if (!FStream) throw EFCreateError("Cannot create file \"" + FFileName + "\"");
  const int fd = FStream->Handle();
  int err = 0;
  if (FReplacing && !FInPlace) {
    // What the new file cannot be given, writing in place keeps.
    FInPlace = !KeepAttributes(fd, FTargetFd, FOwner, FGroup, FMode);
  } else if (!FReplacing && !FUnnamed && ::fchmod(fd, NewFileRights()) != 0) {
    err = errno;
  }
  if (err == 0) err = FInPlace ? WriteOver(fd) : Replace(fd);
  Discard();
  if (err != 0) RaiseCreateError(FFileName, err);
}

void TAtomicFile::Discard() noexcept {
  if (FStream) {
    const int fd = FStream->Handle();
    FStream.reset();
    if (!FTempName.empty()) {
      // The name goes while the file is open, and so locked, and under the
      // folder's lock: no other save can take it for stale meanwhile and
      // have its own file removed by this save.
      const TFolderLock lock(FFolder, LOCK_SH);
      (void)Probe(TSaveStep::svRemove, -1, FTempName);
      ::unlink(FTempName.c_str());
      FTempName.clear();
    }
    (void)Probe(TSaveStep::svClose, fd);
    ::close(fd);
  }
  if (FTargetFd >= 0) ::close(FTargetFd);
  FTargetFd = -1;
}

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream* Out)>& Writer) {
  TAtomicFile file(FileName);
  Writer(file.Stream());
  file.Commit();
}
