// Saving a file through a temporary file keeps the rules of creating it in
// place: rights, refusals and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "tests/pv_plain_user.h"

namespace fs = std::filesystem;

namespace {

using pvtest::AsPlainUser;
using pvtest::PlainUser;
constexpr int SkipCode = pvtest::PlainUserUnavailable;

// A fresh folder of its own for each test.
class AtomicSave : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "pv_atomic_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(Dir, ec))
      if (!e.is_symlink()) ::chmod(e.path().c_str(), 0700);
    fs::remove_all(Dir, ec);
  }
  std::string File(const std::string& Name) const { return Dir + "/" + Name; }

  std::string Dir;
};

void WriteText(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Save(const std::string& Path, const std::string& Text) {
  SaveFileAtomically(Path, [&](TStream* Out) { Out->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); });
}

// The message a refused save raises, or "" when it succeeds.
std::string SaveError(const std::string& Path, const std::string& Text) {
  try {
    Save(Path, Text);
    return "";
  } catch (const EFCreateError& e) {
    return e.what();
  }
}

mode_t ModeOf(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> Entries(const std::string& Dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves stage in named files while it lives, as on a file system that
// makes no unnamed ones.
class TNamedStaging {
public:
  explicit TNamedStaging(bool ANamed = true) { SetUnnamedStaging(!ANamed); }
  ~TNamedStaging() { SetUnnamedStaging(true); }
};

// Runs a save in a child process that is killed (SIGKILL) once it has
// written half of Text; true when it died so.
bool KilledMidSave(const std::string& Path, const std::string& Text) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      SaveFileAtomically(Path, [&](TStream* Out) {
        Out->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size() / 2));
        ::kill(::getpid(), SIGKILL);
      });
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class Umask {
public:
  explicit Umask(mode_t Mask) : FOld(::umask(Mask)) {}
  ~Umask() { ::umask(FOld); }

private:
  mode_t FOld;
};

}  // namespace

// A new file gets exactly what creating it with the file stream gives; a
// replaced file keeps its rights whatever the umask, and a protected file's
// new contents are never readable by others while they are written.
TEST_F(AtomicSave, NewFileFollowsTheUmaskAndReplacedFileKeepsItsRights) {
  for (mode_t mask : {0022, 0077, 0002, 0027}) {
    Umask u(mask);
    const std::string saved = File("new" + std::to_string(mask)), created = File("created" + std::to_string(mask));
    Save(saved, "x");
    { TFileStream fs(created, fmCreate); }
    EXPECT_EQ(ModeOf(saved), 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(ModeOf(saved), ModeOf(created)) << std::oct << mask;
  }
  Umask u(0022);
  // Staged without a name (nothing to read) and with one (owner-only).
  for (bool unnamed : {true, false}) {
    TNamedStaging named(!unnamed);
    for (mode_t mode : {0600, 0640, 0604, 0755, 0666, 0400 | 0200}) {
      const std::string name = "kept" + std::to_string(mode) + (unnamed ? "u" : "n");
      WriteText(File(name), "old");
      ASSERT_EQ(::chmod(File(name).c_str(), mode), 0);
      std::vector<std::string> whileWriting;
      mode_t stagedMode = 0;
      SaveFileAtomically(File(name), [&](TStream* Out) {
        whileWriting = Entries(Dir);
        stagedMode = ModeOf(File("." + name + ".~pvstage0"));
        Out->WriteBuffer("new", 3);
      });
      EXPECT_EQ(ReadText(File(name)), "new");
      EXPECT_EQ(ModeOf(File(name)), mode) << std::oct << mode;
      if (unnamed) {
        EXPECT_EQ(std::count(whileWriting.begin(), whileWriting.end(), "." + name + ".~pvstage0"), 0);
      } else {
        EXPECT_EQ(stagedMode, 0600u) << "the staging file is owner-only, " << std::oct << mode;
      }
    }
    // A new file staged with a name is owner-only too, and gets the
    // umask's rights when it takes its place.
    const std::string fresh = unnamed ? "freshu" : "freshn";
    mode_t stagedMode = 0;
    SaveFileAtomically(File(fresh), [&](TStream* Out) {
      stagedMode = ModeOf(File("." + fresh + ".~pvstage0"));
      Out->WriteBuffer("new", 3);
    });
    EXPECT_EQ(stagedMode, unnamed ? 0u : 0600u);
    EXPECT_EQ(ModeOf(File(fresh)), 0644u);
  }
  // Set-id bits go, as writing into the file drops them.
  const std::string tool = File("tool");
  WriteText(tool, "old");
  ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
  Save(tool, "new");
  EXPECT_EQ(ModeOf(tool), 0755u);
}

// The replaced file keeps its owner and group where the saver may give them
// (root may); here root saves a plain user's file.
TEST_F(AtomicSave, ReplacedFileKeepsItsOwnerWhereTheSaverMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = File("theirs");
  WriteText(path, "old");
  ASSERT_EQ(::chown(path.c_str(), PlainUser, PlainUser), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Save(path, "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, PlainUser);
  EXPECT_EQ(st.st_gid, PlainUser);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadText(path), "new");
}

// Whoever may create the file with the file stream may save it, and only
// they: a target the user may not write is refused as "Permission denied",
// exactly as the file stream refuses it, and stays as it was with nothing
// left beside it. The checks run with a plain user's rights (root may write
// any file, and does so with both ways alike).
TEST_F(AtomicSave, ATargetTheUserMayNotWriteIsRefusedAndStaysUnchanged) {
  ASSERT_TRUE(pvtest::GiveToPlainUser(Dir));
  struct TCase {
    const char* Name;
    mode_t Mode;
    bool Writable;
  };
  const TCase cases[] = {{"rw", 0644, true}, {"own", 0600, true}, {"ro", 0444, false}, {"none", 0000, false}};
  for (const TCase& c : cases) {
    for (const char* copy : {"saved", "created"}) {
      const std::string path = File(std::string(c.Name) + "." + copy);
      WriteText(path, "old");
      ASSERT_TRUE(pvtest::GiveToPlainUser(path));
      ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    }
  }
  const int code = AsPlainUser([&] {
    int failures = 0;
    for (const TCase& c : cases) {
      const std::string saved = File(std::string(c.Name) + ".saved"), created = File(std::string(c.Name) + ".created");
      const std::string error = SaveError(saved, "new");
      std::string streamError;
      try {
        TFileStream fs(created, fmCreate);
      } catch (const EFCreateError& e) {
        streamError = e.what();
      }
      const std::string denied = "Cannot create file \"" + saved + "\". Permission denied";
      if (c.Writable)
        failures += !error.empty() || !streamError.empty();
      else
        failures += error != denied || streamError.find("Permission denied") == std::string::npos;
      failures += ModeOf(saved) != c.Mode;
      if (failures != 0) {
        std::fprintf(stderr, "%s: save \"%s\", create \"%s\"\n", c.Name, error.c_str(), streamError.c_str());
        return 1;
      }
    }
    return failures == 0 ? 0 : 1;
  });
  if (code == SkipCode) GTEST_SKIP() << "cannot give up root's rights here";
  ASSERT_EQ(code, 0);
  for (const TCase& c : cases) {
    const std::string saved = File(std::string(c.Name) + ".saved");
    ::chmod(saved.c_str(), 0600);
    EXPECT_EQ(ReadText(saved), c.Writable ? "new" : "old") << c.Name;
  }
  EXPECT_EQ(Entries(Dir).size(), 2 * std::size(cases)) << "no temporary file is left";
}

// A name that is a link is written through: the link stays and names the
// new contents, the file it names keeps its rights, and the temporary file
// is made beside that file so the rename stays in its folder.
TEST_F(AtomicSave, ALinkIsWrittenThroughAndStaysALink) {
  fs::create_directories(File("a/b"));
  fs::create_directories(File("other"));
  struct TCase {
    const char* Link;
    std::string Points;  // what the link holds
    const char* Target;  // the file written, relative to the folder
    bool Exists;
  };
  const std::vector<TCase> cases = {
      {"abs", File("other/abs.txt"), "other/abs.txt", true},
      {"rel", "other/rel.txt", "other/rel.txt", true},
      {"a/b/up", "../../other/up.txt", "other/up.txt", true},
      {"chain", "a/b/chain2", "other/chain.txt", true},  // a/b/chain2 -> ../../other/chain.txt
      {"dangling", "other/fresh.txt", "other/fresh.txt", false},
  };
  fs::create_symlink("../../other/chain.txt", File("a/b/chain2"));
  for (const TCase& c : cases) {
    if (c.Exists) {
      WriteText(File(c.Target), "old");
      ASSERT_EQ(::chmod(File(c.Target).c_str(), 0600), 0);
    }
    fs::create_symlink(c.Points, File(c.Link));
  }
  Umask u(0022);
  for (const TCase& c : cases) {
    const std::string error = SaveError(File(c.Link), std::string("new ") + c.Link);
    EXPECT_EQ(error, "") << c.Link;
    EXPECT_TRUE(fs::is_symlink(File(c.Link))) << c.Link;
    EXPECT_EQ(fs::read_symlink(File(c.Link)).string(), c.Points) << c.Link;
    EXPECT_EQ(ReadText(File(c.Link)), std::string("new ") + c.Link);
    EXPECT_EQ(ReadText(File(c.Target)), std::string("new ") + c.Link);
    EXPECT_EQ(ModeOf(File(c.Target)), c.Exists ? 0600u : 0644u) << c.Link;
  }
  EXPECT_EQ(Entries(File("other")),
            (std::vector<std::string>{"abs.txt", "chain.txt", "fresh.txt", "rel.txt", "up.txt"}))
      << "no temporary file is left";

  // A step-wise save through a link that is discarded leaves the target.
  {
    TAtomicFile f(File("rel"));
    f.Stream()->WriteBuffer("lost", 4);
  }
  EXPECT_EQ(ReadText(File("other/rel.txt")), "new rel");
  EXPECT_EQ(Entries(File("other")).size(), 5u);
}

// Where the kernel refuses to follow a link (a loop, a chain too long), the
// save is refused with the kernel's reason and nothing is made or changed.
TEST_F(AtomicSave, ALinkTheKernelDoesNotFollowIsNotFollowed) {
  fs::create_symlink("loop2", File("loop1"));
  fs::create_symlink("loop1", File("loop2"));
  fs::create_symlink("self", File("self"));
  WriteText(File("end.txt"), "old");
  std::string next = "end.txt";
  for (int i = 0; i < 45; ++i) {
    const std::string name = "long" + std::to_string(i);
    fs::create_symlink(next, File(name));
    next = name;
  }
  const auto before = Entries(Dir);
  for (const std::string& name : std::vector<std::string>{"loop1", "self", next}) {
    EXPECT_EQ(SaveError(File(name), "new"),
              "Cannot create file \"" + File(name) + "\". Too many levels of symbolic links")
        << name;
    EXPECT_TRUE(fs::is_symlink(File(name)));
  }
  EXPECT_EQ(ReadText(File("end.txt")), "old");
  EXPECT_EQ(Entries(Dir), before);
  // A short chain is followed.
  EXPECT_EQ(SaveError(File("long5"), "new"), "");
  EXPECT_EQ(ReadText(File("end.txt")), "new");
}

// A folder mounted so that links are not followed: the kernel refuses every
// link there, so the save must neither write through nor replace the link.
TEST_F(AtomicSave, ALinkOnAFolderThatFollowsNoLinksIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a folder needs root";
  const std::string mnt = File("mnt");
  fs::create_directories(mnt);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A mount seen only by this child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", MS_NOSYMFOLLOW, "size=1m") != 0)
      ::_exit(SkipCode);
    int failures = 0;
    try {
      WriteText(mnt + "/target.txt", "old");
      failures += ::symlink("target.txt", (mnt + "/link").c_str()) != 0;
      const std::string error = SaveError(mnt + "/link", "new");
      failures += error != "Cannot create file \"" + mnt + "/link\". Too many levels of symbolic links";
      failures += !fs::is_symlink(mnt + "/link") || ReadText(mnt + "/target.txt") != "old";
      failures += Entries(mnt).size() != 2;
    } catch (...) {
      failures += 100;
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == SkipCode) GTEST_SKIP() << "cannot mount a private folder here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A link planted by another user in a shared sticky folder, which the
// kernel refuses to follow when it protects such links.
TEST_F(AtomicSave, ALinkPlantedInASharedStickyFolderIsNotFollowed) {
  if (ReadText("/proc/sys/fs/protected_symlinks").rfind('1', 0) != 0)
    GTEST_SKIP() << "the kernel here follows links in shared folders (fs.protected_symlinks is off)";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a link owned by another user";
  const std::string shared = File("shared");
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteText(File("victim.txt"), "precious");
  const std::string link = shared + "/report.txt";
  fs::create_symlink(File("victim.txt"), link);
  ASSERT_EQ(::lchown(link.c_str(), PlainUser, PlainUser), 0);
  EXPECT_EQ(SaveError(link, "new"), "Cannot create file \"" + link + "\". Permission denied");
  EXPECT_EQ(ReadText(File("victim.txt")), "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Entries(shared).size(), 1u);
}

// Names that are no file to replace.
TEST_F(AtomicSave, FoldersAndDevicesAreNotReplaced) {
  fs::create_directories(File("folder"));
  EXPECT_EQ(SaveError(File("folder"), "x"), "Cannot create file \"" + File("folder") + "\". Is a directory");
  ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
  EXPECT_NE(SaveError(File("pipe"), "x").find("not a regular file"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"folder", "pipe"}));
}

// A save killed half-way leaves no file beside the old one where the file
// system makes unnamed files.
TEST_F(AtomicSave, AKilledSaveLeavesOnlyTheOldFile) {
  WriteText(File("report.xls"), "the old report");
  ASSERT_TRUE(KilledMidSave(File("report.xls"), std::string(100000, 'n')));
  EXPECT_EQ(Entries(Dir), std::vector<std::string>{"report.xls"});
  EXPECT_EQ(ReadText(File("report.xls")), "the old report");
  ASSERT_TRUE(KilledMidSave(File("new.xls"), std::string(100000, 'n')));
  EXPECT_EQ(Entries(Dir), std::vector<std::string>{"report.xls"});
}

// Staged with names, a killed save leaves an owner-only file whose name
// carries the mark; the next save of that target removes it, and leaves
// those of other targets and of saves still running.
TEST_F(AtomicSave, TheNextSaveRemovesANamedStagingFileLeftBehind) {
  TNamedStaging named;
  Umask u(0);
  WriteText(File("report.xls"), "the old report");
  ASSERT_EQ(::chmod(File("report.xls").c_str(), 0666), 0);
  ASSERT_TRUE(KilledMidSave(File("report.xls"), std::string(100000, 'n')));
  ASSERT_TRUE(KilledMidSave(File("other.xls"), std::string(100000, 'o')));
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{".other.xls.~pvstage0", ".report.xls.~pvstage0", "report.xls"}));
  EXPECT_EQ(ModeOf(File(".report.xls.~pvstage0")), 0600u);
  EXPECT_EQ(ReadText(File(".report.xls.~pvstage0")), std::string(50000, 'n'));
  EXPECT_EQ(ReadText(File("report.xls")), "the old report");

  // A save that runs meanwhile keeps its file.
  TAtomicFile running(File("report.xls"));
  running.Stream()->WriteBuffer("first", 5);
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{".other.xls.~pvstage0", ".report.xls.~pvstage0", "report.xls"}));
  Save(File("report.xls"), "second");
  EXPECT_EQ(ReadText(File("report.xls")), "second");
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{".other.xls.~pvstage0", ".report.xls.~pvstage0", "report.xls"}));
  running.Commit();
  EXPECT_EQ(ReadText(File("report.xls")), "first");
  EXPECT_EQ(ModeOf(File("report.xls")), 0666u);
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{".other.xls.~pvstage0", "report.xls"}));

  // A name too long for the mark keeps its file a name the folder takes.
  const std::string longName(250, 'x');
  ASSERT_TRUE(KilledMidSave(File(longName), "abcd"));
  Save(File(longName), "whole");
  EXPECT_EQ(ReadText(File(longName)), "whole");
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{".other.xls.~pvstage0", "report.xls", longName}));
}
