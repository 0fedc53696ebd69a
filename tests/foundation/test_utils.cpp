/*
 * Exercises the utility functions for strings, stream checksums, HTML colours, temporary files,
 * recursive deletion, opening documents and file times. The file system tests share a fixture that
 * makes a new folder for each test, lets the test point TMPDIR elsewhere, then puts the variable
 * back and removes the folder with the same DeleteFolder that is under test. The colour and opener
 * tests install process-wide hooks and reset them with null before they end, because later tests
 * would otherwise still go through them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/pvxutils.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"

// ------------------------------------------------------------------ strings

TEST(StringUtils, BufferCopies) {
  char buf[8];
  // The buffer is filled with a non-zero byte so that the terminator found below must have been
  // written by the copy.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(pvStrPCopy(buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  char16_t wbuf[4];
  EXPECT_EQ(WStrPCopy(wbuf, u"hi"), wbuf);
  EXPECT_EQ(std::u16string(wbuf), u"hi");
  // An empty source still writes its terminator, over the 'a' left from before.
  pvStrPCopy(buf, "");
  EXPECT_EQ(buf[0], '\0');
}

TEST(StringUtils, CompareWithoutCase) {
  EXPECT_EQ(pvStrCompare("apple", "APPLE"), 0);
  // Byte order would put 'B' (66) before 'a' (97), so this holds only when case is folded before
  // comparing.
  EXPECT_LT(pvStrCompare("apple", "Banana"), 0);
  EXPECT_GT(pvStrCompare("cherry", "banana"), 0);
  // The two letters are C3 A9 and C3 89 in UTF-8; folding ASCII alone would leave them different.
  EXPECT_EQ(pvStrCompare("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
  EXPECT_NE(pvStrCompare("e", "\xC3\xA9"), 0);                           // accents count
  EXPECT_LT(pvStrCompare("", "a"), 0);
  EXPECT_EQ(pvStrUpper("abc\xC3\xA9"), "ABC\xC3\x89");
  std::string s = "mixed";
  EXPECT_EQ(pvStrUpper(s), "MIXED");
  // The upper-case text is a new string and the argument keeps its value.
  EXPECT_EQ(s, "mixed");
}

TEST(StringUtils, FindInSortedList) {
  TStringList l;
  // The entries are added in caseless order already, which the search relies on.
  l.Add("apple");
  l.Add("Banana");
  l.Add("cherry");
  int32_t idx = -1;
  EXPECT_TRUE(pvFindInPvStringListSorted(&l, "banana", idx));
  EXPECT_EQ(idx, 1);
  EXPECT_FALSE(pvFindInPvStringListSorted(&l, "blueberry", idx));
  // On a miss the index is the place to insert: blueberry belongs after Banana at 1 and before
  // cherry at 2.
  EXPECT_EQ(idx, 2);
  EXPECT_FALSE(pvFindInPvStringListSorted(&l, "zebra", idx));
  // A text beyond the last entry gives the count, which is a valid place to insert but not to
  // read.
  EXPECT_EQ(idx, 3);
  TStringList empty;
  EXPECT_FALSE(pvFindInPvStringListSorted(&empty, "x", idx));
  EXPECT_EQ(idx, 0);
  TStringList dup;
  for (const char* s : {"a", "b", "B", "b", "c"}) dup.Add(s);
  // Entries 1, 2 and 3 all match without case; the lowest index is the one reported.
  EXPECT_TRUE(pvFindInPvStringListSorted(&dup, "b", idx));
  EXPECT_EQ(idx, 1);
  // The first match lies left of the first probe.
  TStringList front;
  for (const char* s : {"b", "b", "c"}) front.Add(s);
  EXPECT_TRUE(pvFindInPvStringListSorted(&front, "B", idx));
  EXPECT_EQ(idx, 0);
}

// -------------------------------------------------------------------- CRC

TEST(Checksum, StandardCheckValueAndPositionKept) {
  TMemoryStream m;
  m.WriteBuffer("123456789", 9);
  // Moved off the start to show two things at once: the checksum covers all nine bytes, and the
  // position is put back to 4 afterwards.
  m.SetPosition(4);
  EXPECT_EQ(pvxStreamCRC32(&m), 0xCBF43926u);
  EXPECT_EQ(m.Position(), 4);
  TMemoryStream empty;
  EXPECT_EQ(pvxStreamCRC32(&empty), 0u);
}

TEST(Checksum, MatchesZlibOnRandomBuffers) {
  // The fixed seed makes a failing buffer reproducible.
  std::mt19937 rng(77);
  // The sizes include 65536 and one byte more, so reading in blocks is tried with an exact fit,
  // with a single byte left over and over several blocks.
  for (size_t size : {1u, 7u, 4096u, 65536u, 65537u, 300001u}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    TMemoryStream m;
    m.WriteBuffer(data.data(), static_cast<int64_t>(size));
    // The inner call with a null buffer returns zlib's start value.
    uint32_t expected = static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(size)));
    EXPECT_EQ(pvxStreamCRC32(&m), expected) << size;
    // Writing left the position at the end, and that is where it must be found again.
    EXPECT_EQ(m.Position(), static_cast<int64_t>(size));
  }
}

// ----------------------------------------------------------------- colours

TEST(Colours, HtmlForm) {
  EXPECT_EQ(HTMLRGBColor(0x0000FF), "#FF0000");
  EXPECT_EQ(HTMLRGBColor(0xFF0000), "#0000FF");
  // The colour word keeps red in its low byte: 00 is blue, AB green and 12 red, which the HTML
  // form writes in the opposite order.
  EXPECT_EQ(HTMLRGBColor(0x00AB12), "#12AB00");
  // The high bit marks a system colour that has to be looked up; the rest is not a colour value.
  const TColor clWindow = static_cast<TColor>(0x80000005);
  EXPECT_EQ(HTMLRGBColor(clWindow), "#FFFFFF");
  pvxSetSysColorResolver([](TColor) { return TColor(0x00332211); });
  EXPECT_EQ(HTMLRGBColor(clWindow), "#112233");
  pvxSetSysColorResolver(nullptr);
  EXPECT_EQ(HTMLRGBColor(clWindow), "#FFFFFF");
}

// ----------------------------------------------------------- file system

namespace {

class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Taken before a test changes TMPDIR, so the folder lies in the usual temporary location.
    Base = GetTempFolder();
    const char* old = std::getenv("TMPDIR");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    if (old) SavedTmp = old;
    // Remembers unset apart from empty, so that TearDown can remove the variable instead of
    // leaving it empty.
    HadTmp = old != nullptr;
  }
  void TearDown() override {
    if (HadTmp)
      setenv("TMPDIR", SavedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::string err;
    chmodAll(Base);
    DeleteFolder(Base, &err);
  }
  static void chmodAll(const std::string& dir) {
    ::chmod(dir.c_str(), 0700);
    ::chmod((dir + "/sub").c_str(), 0700);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends.
  static void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }
  // Uses lstat so that a link counts by itself, whatever its target is.
  static bool Exists(const std::string& path) {
    struct stat sb;
    return ::lstat(path.c_str(), &sb) == 0;
  }
  std::string Base;
  std::string SavedTmp;
  bool HadTmp = false;
};

}  // namespace

TEST_F(TempDirTest, TemporaryFolderAndFiles) {
  setenv("TMPDIR", (Base + "///").c_str(), 1);
  EXPECT_EQ(GetTemporaryFolder(), Base);
  std::string a = GetTempFile();
  std::string b = GetTempFile();
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(a.rfind(Base + "/pv", 0), 0u);
  struct stat sb;
  ASSERT_EQ(::stat(a.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_size, 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  std::string f = GetTempFolder();
  ASSERT_EQ(::stat(f.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);

  setenv("TMPDIR", (Base + "/missing").c_str(), 1);
  EXPECT_THROW(GetTempFile(), EFCreateError);
}

TEST_F(TempDirTest, DeleteFolderRemovesTreeButFollowsNoLinks) {
  // Something outside the folder that links point at.
  std::string outside = Base + "/outside";
  ::mkdir(outside.c_str(), 0700);
  Touch(outside + "/keep.txt");
  std::string victim = Base + "/victim";
  ::mkdir(victim.c_str(), 0700);
  ::mkdir((victim + "/a").c_str(), 0700);
  ::mkdir((victim + "/a/b").c_str(), 0700);
  Touch(victim + "/f.txt");
  Touch(victim + "/a/b/deep.txt");
  // Removing a file needs write permission on its folder, not on the file, so a read-only file
  // must not stop the deletion.
  Touch(victim + "/ro.txt");
  ::chmod((victim + "/ro.txt").c_str(), 0400);
  // One link to a folder and one to a file, at different depths; both have to be removed as links,
  // without entering or touching the target.
  ASSERT_EQ(::symlink(outside.c_str(), (victim + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (victim + "/a/filelink").c_str()), 0);

  std::string err;
  EXPECT_TRUE(DeleteFolder(victim, &err)) << err;
  EXPECT_FALSE(Exists(victim));
  EXPECT_TRUE(Exists(outside + "/keep.txt"));

  // A link given as the folder itself is refused and left alone.
  std::string link = Base + "/link";
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_FALSE(DeleteFolder(link, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(Exists(outside + "/keep.txt"));

  // Missing folder: nothing to do.
  EXPECT_TRUE(DeleteFolder(Base + "/nothing-here", &err));
  // The text left by the refused link above must have been cleared.
  EXPECT_TRUE(err.empty());
  // A plain file is no folder.
  Touch(Base + "/plain");
  EXPECT_FALSE(DeleteFolder(Base + "/plain"));
  EXPECT_TRUE(Exists(Base + "/plain"));
}

namespace {
// Builds a folder whose sub-folder's entries cannot be removed and deletes
// it; returns 0 when the walk went on past the failure and reported it.
int RunLockedWalk(const std::string& base) {
  std::string victim = base + "/victim";
  // Codes from 10 up mean the setup failed, and the caller skips the test for them.
  if (::mkdir(victim.c_str(), 0700) != 0 || ::mkdir((victim + "/sub").c_str(), 0700) != 0) return 10;
  // Written before the folder is set to 0500. After that its entries can be listed but not
  // removed.
  std::ofstream(victim + "/sub/locked.txt") << "x";
  std::ofstream(victim + "/z.txt") << "x";
  ::chmod((victim + "/sub").c_str(), 0500);
  std::string err;
  // Later checks overwrite earlier ones, so the code names the last check that failed.
  int rc = 0;
  if (DeleteFolder(victim, &err))
    rc = 1;
  else if (err.find("locked.txt") == std::string::npos)
    rc = 2;
  struct stat sb;
  if (::lstat((victim + "/z.txt").c_str(), &sb) == 0) rc = 3;
  if (::lstat((victim + "/sub/locked.txt").c_str(), &sb) != 0) rc = 4;
  ::chmod((victim + "/sub").c_str(), 0700);
  return rc;
}
}  // namespace

TEST_F(TempDirTest, DeleteFolderGoesOnPastFailuresAndReportsThem) {
  if (::geteuid() != 0) {
    EXPECT_EQ(RunLockedWalk(Base), 0);
    return;
  }
  // Permissions do not bind the superuser: run the walk as an ordinary user.
  const uid_t nobody = 65534;
  // The folder belongs to the superuser, so the ordinary user could not enter it without this.
  ASSERT_EQ(::chown(Base.c_str(), nobody, nobody), 0);
  // Giving up superuser rights cannot be undone, so it happens in a child process and the test
  // program keeps its own.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. The child
    // leaves through _exit so that exit handlers and buffered output inherited from the test
    // program do not run twice.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(20);
    ::_exit(RunLockedWalk(Base));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 10) GTEST_SKIP() << "no ordinary user can reach the temporary folder";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --------------------------------------------------------------- desktop

namespace {
// Stands in for the desktop: it notes the paths it is given and answers with Result.
struct TRecordingOpener : IpvFileOpener {
  std::vector<std::string> Paths;
  bool Result = true;
  bool OpenDocument(const std::string& DocumentPath) override {
    Paths.push_back(DocumentPath);
    return Result;
  }
};
}  // namespace

TEST_F(TempDirTest, OpenDocumentGoesThroughTheOpener) {
  TRecordingOpener rec;
  pvxSetFileOpener(&rec);
  // Spaces and a semicolon would make a shell split this name into several commands.
  std::string doc = Base + "/report; rm -rf ~.txt";
  Touch(doc);
  EXPECT_TRUE(OpenDocument(doc));
  EXPECT_FALSE(OpenDocument(Base + "/absent.txt"));
  EXPECT_FALSE(OpenDocument(""));
  rec.Result = false;
  EXPECT_FALSE(OpenDocument(doc));
  // Of the four calls two reach the opener; the absent file and the empty path are turned down
  // before it.
  ASSERT_EQ(rec.Paths.size(), 2u);
  EXPECT_EQ(rec.Paths[0], doc);  // handed over whole, as one argument
  // The opener is a local object, so the hook must be cleared before it goes out of scope.
  pvxSetFileOpener(nullptr);
  EXPECT_NE(pvxGetFileOpener(), &rec);
}

// ------------------------------------------------------------ file times

TEST(FileTime, FromSystemTime) {
  // Starts non-zero so that the expected 0 proves a write.
  uint64_t ft = 12345;
  TSystemTime t;
  t.Year = 1601;
  t.Month = 1;
  t.Day = 1;
  EXPECT_TRUE(SystemTimeToFileTime(t, ft));
  EXPECT_EQ(ft, 0u);
  t.Day = 2;
  t.Millisecond = 1;
  EXPECT_TRUE(SystemTimeToFileTime(t, ft));
  // The unit is 100 nanoseconds: one day is 86400 * 10000000 = 864000000000, and one millisecond
  // adds 10000.
  EXPECT_EQ(ft, 864000010000ULL);
  // 1970-01-01 is 11644473600 seconds after 1601-01-01.
  TSystemTime unix{1970, 1, 1, 4, 0, 0, 0, 0};
  EXPECT_TRUE(SystemTimeToFileTime(unix, ft));
  EXPECT_EQ(ft, 116444736000000000ULL);
  // The fourth value does not enter the result: it was 4 above and is 0 here, and both conversions
  // come out exact.
  TSystemTime leap{2024, 2, 29, 0, 23, 59, 59, 999};
  EXPECT_TRUE(SystemTimeToFileTime(leap, ft));
  // 1709251199 is this moment in seconds since 1970, one second before 1 March, and 999
  // milliseconds are 9990000 units.
  EXPECT_EQ(ft, (11644473600ULL + 1709251199ULL) * 10000000ULL + 9990000ULL);

  uint64_t keep = 777;
  // One day before the epoch would be negative, which the unsigned result cannot hold, so the call
  // fails and leaves the output alone.
  TSystemTime before{1600, 12, 31, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(before, keep));
  EXPECT_EQ(keep, 777u);
  // The day is checked against the length of the month, and 2023 has no 29 February.
  TSystemTime bad{2023, 2, 29, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(bad, keep));
  EXPECT_EQ(keep, 777u);
}
