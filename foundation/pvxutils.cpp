/*
 * Supplies small services over zlib and POSIX: string copying and sorted lookup, stream checksums,
 * colour conversion, temporary files and folders, recursive folder removal, document opening and
 * file times. Two process-wide settings can be replaced at run time: the system colour resolver,
 * guarded by a mutex, and the document opener, held in an atomic pointer. While they are unset, a
 * built-in palette and xdg-open serve instead. Creating a temporary item throws on failure,
 * whereas folder removal carries on and reports the first error.
 */
#include "foundation/pvxutils.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/scopeguard.h"
#include "rtl/stringlist.h"

extern char** environ;

// ------------------------------------------------------------------ strings

char* pvStrPCopy(char* Dest, const std::string& Source) {
  // Dest must have room for Source.size() + 1 characters, as nothing here checks its length.
  std::memcpy(Dest, Source.data(), Source.size());
  Dest[Source.size()] = '\0';
  return Dest;
}

char16_t* WStrPCopy(char16_t* Dest, const std::u16string& Source) {
  // The count is in bytes, hence the factor; Dest needs room for Source.size() + 1 code units.
  std::memcpy(Dest, Source.data(), Source.size() * sizeof(char16_t));
  Dest[Source.size()] = u'\0';
  return Dest;
}

int32_t pvStrCompare(const std::string& S1, const std::string& S2) {
  int r = AnsiCompareText(S1, S2);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string pvStrUpper(const std::string& S) { return AnsiUpperCase(S); }

// Binary search that needs the list sorted in the order of pvStrCompare. AIndex receives the first
// match or, without one, the position where S would be inserted; a null list gives false and 0.
// For "b" in a, b, b, c: mid 1 matches and hi becomes 0, then mid 0 is smaller and lo becomes 1,
// the answer.
bool pvFindInPvStringListSorted(const TStringList* AList, const std::string& S, int32_t& AIndex) {
  bool result = false;
  int32_t lo = 0;
  int32_t hi = AList != nullptr ? AList->Count() - 1 : -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t c = pvStrCompare(AList->Get(mid), S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // On a match keep narrowing to the left, so that of equal entries the
      // first is found (stopping at the first match found would not be).
      hi = mid - 1;
      if (c == 0) result = true;
    }
  }
  AIndex = lo;
  return result;
}

// ---------------------------------------------------------- CRC and colours

uint32_t pvxStreamCRC32(TStream* Stream) {
  int64_t saved = Stream->Position();
  uLong crc = crc32(0L, Z_NULL, 0);
  {
    // Puts the caller's position back even when a read throws, since the sum is taken over the
    // whole stream from 0.
    TScopeExit restore([&] { Stream->SetPosition(saved); });
    Stream->SetPosition(0);
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
      int64_t n = Stream->Read(buf.data(), static_cast<int64_t>(buf.size()));
      if (n <= 0) break;
      crc = crc32(crc, buf.data(), static_cast<uInt>(n));
    }
  }
  return static_cast<uint32_t>(crc);
}

namespace {

// The classic desktop palette by system colour index, as $RRGGBB.
constexpr uint32_t kClassicSysColors[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0, 0xF0F0F0,
};

std::mutex gColorMutex;
TpvxSysColorResolver gColorResolver;

// Only the low byte of the colour selects the entry, and an index past the table gives black. The
// result swaps red and blue: 0x99B4D1 becomes 0xD1B499.
TColor ClassicSysColor(TColor c) {
  uint32_t idx = static_cast<uint32_t>(c) & 0xFF;
  uint32_t rgb = idx < sizeof(kClassicSysColors) / sizeof(kClassicSysColors[0]) ? kClassicSysColors[idx] : 0;
  // $RRGGBB to $00BBGGRR
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

}  // namespace

// An empty resolver brings the classic palette back.
void pvxSetSysColorResolver(TpvxSysColorResolver AResolver) {
  std::lock_guard<std::mutex> lock(gColorMutex);
  gColorResolver = std::move(AResolver);
}

// Negative values are system colours and need resolving; others are plain colours, of which just
// the low 24 bits are kept.
TColor pvxColorToRGB(TColor Color) {
  if (Color < 0) {
    TpvxSysColorResolver r;
    {
      std::lock_guard<std::mutex> lock(gColorMutex);
      // Copied under the lock but called after its release, so a resolver may itself call
      // pvxSetSysColorResolver without deadlock.
      r = gColorResolver;
    }
    Color = r ? r(Color) : ClassicSysColor(Color);
  }
  return Color & 0xFFFFFF;
}

std::string HTMLRGBColor(TColor Color) {
  uint32_t c = static_cast<uint32_t>(pvxColorToRGB(Color));
  // Exactly "#", six digits and the closing NUL. Red sits in the low byte of a TColor, so 0xD1B499
  // prints as "#99B4D1".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// -------------------------------------------------------- temporary files

std::string GetTemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string GetTempFile() {
  // The X characters are overwritten in place with the chosen name, which is why a writable copy
  // is made. The file stays behind, empty and closed, for the caller to fill and delete.
  std::string templ = GetTemporaryFolder() + "/pvXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkostemp creates the file exclusively with mode 0600: nobody can slip
  // in a file or link of that name between naming and opening.
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError("Cannot create temporary file in " + GetTemporaryFolder() + ": " + std::strerror(errno));
  ::close(fd);
  return std::string(buf.data());
}

std::string GetTempFolder() {
  // The folder is created along with its name, accessible to its owner alone; the caller has to
  // remove it, for which DeleteFolder will do.
  std::string templ = GetTemporaryFolder() + "/pvXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    throw EFCreateError("Cannot create temporary folder in " + GetTemporaryFolder() + ": " + std::strerror(errno));
  return std::string(buf.data());
}

namespace {

// Carries the outcome through the recursion. Later failures keep Ok false but leave FirstError
// alone, so the root cause is not hidden by the "not empty" errors of the folders above it.
struct TDeleteState {
  bool Ok = true;
  std::string FirstError;
  void Fail(const std::string& what, int err) {
    if (Ok) FirstError = what + ": " + std::strerror(err);
    Ok = false;
  }
};

// Empties the folder open at dirFd; every step is relative to an open
// folder and never follows a link.
void ClearFolder(int dirFd, const std::string& path, TDeleteState& st) {
  // closedir also closes the descriptor given to fdopendir, so a duplicate is listed and dirFd
  // stays usable for the calls below.
  int listFd = ::dup(dirFd);
  if (listFd < 0) {
    st.Fail(path, errno);
    return;
  }
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    st.Fail(path, errno);
    ::close(listFd);
    return;
  }
  // All names are collected before anything is deleted, because removing entries during a readdir
  // scan may disturb it.
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);

  for (const std::string& name : names) {
    std::string full = path + "/" + name;
    struct stat sb;
    if (::fstatat(dirFd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has vanished since the listing is already in the wanted state and is no
      // failure.
      if (errno != ENOENT) st.Fail(full, errno);
      continue;
    }
    if (S_ISDIR(sb.st_mode)) {
      // O_NOFOLLOW makes this fail if the folder was exchanged for a link after the check above.
      int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        st.Fail(full, errno);
        continue;
      }
      ClearFolder(sub, full, st);
      ::close(sub);
      if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) st.Fail(full, errno);
    } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      st.Fail(full, errno);
    }
  }
}

}  // namespace

// An empty name or a folder that does not exist counts as success; a plain file fails with
// ENOTDIR. AError, when given, is cleared on success.
bool DeleteFolder(const std::string& DirName, std::string* AError) {
  TDeleteState st;
  struct stat sb;
  if (DirName.empty() || ::fstatat(AT_FDCWD, DirName.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!DirName.empty() && errno != ENOENT) st.Fail(DirName, errno);
  } else if (!S_ISDIR(sb.st_mode)) {
    st.Fail(DirName, ENOTDIR);
  } else {
    int fd = ::open(DirName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      st.Fail(DirName, errno);
    } else {
      ClearFolder(fd, DirName, st);
      ::close(fd);
      if (::unlinkat(AT_FDCWD, DirName.c_str(), AT_REMOVEDIR) != 0) st.Fail(DirName, errno);
    }
  }
  if (AError != nullptr) *AError = st.FirstError;
  return st.Ok;
}

// ---------------------------------------------------------------- desktop

namespace {

class TXdgFileOpener : public IpvFileOpener {
public:
  bool OpenDocument(const std::string& DocumentPath) override {
    // A leading "-" would be read as an option.
    std::string path = DocumentPath[0] == '-' ? "./" + DocumentPath : DocumentPath;
    char prog[] = "xdg-open";
    std::vector<char> arg(path.begin(), path.end());
    arg.push_back('\0');
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    // The path goes over as one argument with no shell between, so spaces and quotes need no
    // escaping. True means that the opener was started, not that the document was shown.
    if (::posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
    // The opener may stay until the application closes; reap it aside so
    // the caller is not held up and no zombie is left.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

TXdgFileOpener gDefaultOpener;
// Null stands for the default opener. The pointer is not owned, so an opener that is set must live
// until it is replaced and no call is using it.
std::atomic<IpvFileOpener*> gOpener{nullptr};

}  // namespace

IpvFileOpener* pvxGetFileOpener() {
  IpvFileOpener* o = gOpener.load(std::memory_order_acquire);
  return o != nullptr ? o : &gDefaultOpener;
}

void pvxSetFileOpener(IpvFileOpener* AOpener) { gOpener.store(AOpener, std::memory_order_release); }

bool OpenDocument(const std::string& DocumentPath) {
  if (DocumentPath.empty()) return false;
  struct stat sb;
  // Only paths that exist on disk reach the opener; a web address, for one, is normally refused
  // here.
  if (::stat(DocumentPath.c_str(), &sb) != 0) return false;
  return pvxGetFileOpener()->OpenDocument(DocumentPath);
}

// ------------------------------------------------------------- file times

bool SystemTimeToFileTime(const TSystemTime& SystemTime, uint64_t& FileTime) {
  const TSystemTime& t = SystemTime;
  // The month is checked before DaysInAMonth is asked about it. On false FileTime is left as it
  // was.
  if (t.Year < 1601 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1) return false;
  if (t.Day > DaysInAMonth(t.Year, t.Month) || t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Millisecond > 999)
    return false;
  // Whole days since 1601-01-01.
  const int64_t days = int64_t(DateToDayNumber(t.Year, t.Month, t.Day)) - DateToDayNumber(1601, 1, 1);
  int64_t ms = ((static_cast<int64_t>(t.Hour) * 60 + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond;
  // Counts units of 100 ns, 864000000000 to a day and 10000 to a millisecond. One second past
  // midnight on 1601-01-02 is 1 day and 1000 ms, which gives 864010000000.
  FileTime = static_cast<uint64_t>(days) * 864000000000ULL + static_cast<uint64_t>(ms) * 10000ULL;
  return true;
}
