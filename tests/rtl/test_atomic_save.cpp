// Saving a file through a temporary file keeps the rules of creating it in
// place: rights, refusals and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

constexpr char StageMark[] = ".~pvstage";
constexpr size_t StageTagLength = 12;

// The staging name of Name in Dir ("" when there is none): a dot, the
// name, the mark and a random part of letters and digits.
std::string StagedName(const std::string& Dir, const std::string& Name) {
  const std::string prefix = "." + Name + StageMark;
  for (const std::string& e : Entries(Dir))
    if (e.size() == prefix.size() + StageTagLength && e.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(e.begin() + static_cast<std::ptrdiff_t>(prefix.size()), e.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      return Dir + "/" + e;
  return "";
}

// The entries of Dir with the random part of staging names shown as "*".
std::vector<std::string> Shown(const std::string& Dir) {
  std::vector<std::string> names = Entries(Dir);
  for (std::string& n : names) {
    const size_t mark = n.rfind(StageMark);
    if (mark != std::string::npos && n.size() == mark + sizeof StageMark - 1 + StageTagLength)
      n = n.substr(0, mark + sizeof StageMark - 1) + "*";
  }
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
      mode_t stagedMode = 0;
      std::string staged;
      SaveFileAtomically(File(name), [&](TStream* Out) {
        staged = StagedName(Dir, name);
        stagedMode = ModeOf(staged);
        Out->WriteBuffer("new", 3);
      });
      EXPECT_EQ(ReadText(File(name)), "new");
      EXPECT_EQ(ModeOf(File(name)), mode) << std::oct << mode;
      if (unnamed) {
        EXPECT_EQ(staged, "") << "no name while it is written";
      } else {
        EXPECT_NE(staged, "");
        EXPECT_EQ(stagedMode, 0600u) << "the staging file is owner-only, " << std::oct << mode;
      }
    }
    // A new file staged with a name is owner-only too, and gets the
    // umask's rights when it takes its place.
    const std::string fresh = unnamed ? "freshu" : "freshn";
    mode_t stagedMode = 0;
    SaveFileAtomically(File(fresh), [&](TStream* Out) {
      stagedMode = ModeOf(StagedName(Dir, fresh));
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
  if (::geteuid() != 0) PV_SKIP_WITHOUT_PLAIN_USER("only root can give a file to another user");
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
  if (code == SkipCode) PV_SKIP_WITHOUT_PLAIN_USER("cannot give up root's rights here");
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
  EXPECT_EQ(Shown(Dir), (std::vector<std::string>{".other.xls.~pvstage*", ".report.xls.~pvstage*", "report.xls"}));
  EXPECT_EQ(ModeOf(StagedName(Dir, "report.xls")), 0600u);
  EXPECT_EQ(ReadText(StagedName(Dir, "report.xls")), std::string(50000, 'n'));
  EXPECT_EQ(ReadText(File("report.xls")), "the old report");

  // A save that runs meanwhile keeps its file.
  TAtomicFile running(File("report.xls"));
  running.Stream()->WriteBuffer("first", 5);
  EXPECT_EQ(Shown(Dir), (std::vector<std::string>{".other.xls.~pvstage*", ".report.xls.~pvstage*", "report.xls"}));
  Save(File("report.xls"), "second");
  EXPECT_EQ(ReadText(File("report.xls")), "second");
  EXPECT_EQ(Shown(Dir), (std::vector<std::string>{".other.xls.~pvstage*", ".report.xls.~pvstage*", "report.xls"}));
  running.Commit();
  EXPECT_EQ(ReadText(File("report.xls")), "first");
  EXPECT_EQ(ModeOf(File("report.xls")), 0666u);
  EXPECT_EQ(Shown(Dir), (std::vector<std::string>{".other.xls.~pvstage*", "report.xls"}));

  // A name too long for the mark keeps its file a name the folder takes.
  const std::string longName(250, 'x');
  ASSERT_TRUE(KilledMidSave(File(longName), "abcd"));
  Save(File(longName), "whole");
  EXPECT_EQ(ReadText(File(longName)), "whole");
  EXPECT_EQ(Shown(Dir), (std::vector<std::string>{".other.xls.~pvstage*", "report.xls", longName}));
}

namespace {

// ------------------------------------------------- what a save keeps

constexpr uid_t OtherUser = 1;  // a third user, neither root nor the plain one
constexpr gid_t PlainGroup = 65534;

// The bytes of an access list as the kernel keeps it in the attribute
// "system.posix_acl_access": a version, then a tag, rights and an id for
// each entry, in the order of their tags.
struct TAclEntry {
  uint16_t Tag;
  uint16_t Perm;
  uint32_t Id;
};
constexpr uint16_t AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclMask = 0x10, AclOther = 0x20;
constexpr uint32_t AclNoId = 0xFFFFFFFF;

std::string AclBytes(std::initializer_list<TAclEntry> AEntries) {
  std::string out;
  const auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  const uint32_t version = 2;
  put(&version, sizeof version);
  for (const TAclEntry& e : AEntries) {
    put(&e.Tag, sizeof e.Tag);
    put(&e.Perm, sizeof e.Perm);
    put(&e.Id, sizeof e.Id);
  }
  return out;
}

// What a file is beside its contents, read from the file system (through
// links): owner, group, rights, names, and every extended attribute (the
// access list among them) with its value.
struct TKept {
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
  nlink_t Links = 0;
  ino_t Inode = 0;
  std::map<std::string, std::string> Attributes;
};

TKept KeptOf(const std::string& Path) {
  TKept k;
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return k;
  k.Owner = st.st_uid;
  k.Group = st.st_gid;
  k.Mode = st.st_mode & 07777;
  k.Links = st.st_nlink;
  k.Inode = st.st_ino;
  char names[8192];
  const ssize_t n = ::listxattr(Path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t v = ::getxattr(Path.c_str(), names + at, value, sizeof value);
    k.Attributes[names + at] = v < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(v));
  }
  return k;
}

std::string DirectWriteError(const std::string& Path, const std::string& Text) {
  try {
    TFileStream fs(Path, fmCreate);
    fs.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    return "";
  } catch (const EFCreateError& e) {
    return e.what();
  }
}

void Own(const std::string& Path, uid_t Owner, gid_t Group, mode_t Mode) {
  EXPECT_EQ(::lchown(Path.c_str(), Owner, Group), 0) << Path;
  EXPECT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
}

void PutFile(const std::string& Path, uid_t Owner, gid_t Group, mode_t Mode) {
  WriteText(Path, "old");
  Own(Path, Owner, Group, Mode);
}

const uid_t Plain = PlainUser;

void WithAccessList(const std::string& File) {
  const std::string acl = AclBytes({{AclUserObj, 6, AclNoId},
                                    {AclUser, 6, OtherUser},
                                    {AclGroupObj, 0, AclNoId},
                                    {AclMask, 6, AclNoId},
                                    {AclOther, 0, AclNoId}});
  EXPECT_EQ(::setxattr(File.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
}

void WithAttributes(const std::string& File) {
  const std::string binary("\0\x01\xff", 3);
  EXPECT_EQ(::setxattr(File.c_str(), "user.origin", "pivora", 6, 0), 0) << std::strerror(errno);
  EXPECT_EQ(::setxattr(File.c_str(), "user.binary", binary.data(), binary.size(), 0), 0);
  EXPECT_EQ(::setxattr(File.c_str(), "user.empty", "", 0, 0), 0);
}

void WithHardLink(const std::string& File) { EXPECT_EQ(::link(File.c_str(), (File + ".g").c_str()), 0); }

void WithSymbolicLink(const std::string& File) { fs::create_symlink("f", File + ".link"); }

// One case of the table below, laid out twice: once to save, once to
// write directly as the file stream does, the outside truth of whether
// the save may succeed. The file is "f" in the case's folder.
struct TKeepCase {
  const char* Name;
  bool ByRoot;   // saved by root, not by the plain user
  int Outcome;   // 1: the direct write succeeds, 0: it is refused, -1: as the kernel's settings say
  bool InPlace;  // written over in place when it succeeds (the file stays the same file)
  uid_t FolderOwner;
  mode_t FolderMode;
  uid_t Owner;
  gid_t Group;
  mode_t Mode;
  void (*Extra)(const std::string& File);  // what else the file has, or nullptr
  const char* Saved;                       // the name saved
  const char* OtherName;                   // another name of the file, or nullptr

  void Make(const std::string& Folder) const {
    PutFile(Folder + "/f", Owner, Group, Mode);
    if (Extra != nullptr) Extra(Folder + "/f");
    Own(Folder, FolderOwner, FolderOwner == 0 ? 0 : PlainGroup, FolderMode);
  }
};

const TKeepCase kKeepCases[] = {
    // name, saved by root, outcome, in place; the folder's owner and mode, the
    // file's owner, group and mode, what else it has, the name saved and
    // another name of the file.
    {"access list", false, 1, false, Plain, 0755, Plain, PlainGroup, 0600, WithAccessList, "f", nullptr},
    {"access list, root saves", true, 1, false, Plain, 0755, Plain, PlainGroup, 0600, WithAccessList, "f", nullptr},
    {"extended attributes", false, 1, false, Plain, 0755, Plain, PlainGroup, 0640, WithAttributes, "f", nullptr},
    {"second hard link", false, 1, true, Plain, 0755, Plain, PlainGroup, 0644, WithHardLink, "f", "f.g"},
    {"symbolic link", false, 1, false, Plain, 0755, Plain, PlainGroup, 0600, WithSymbolicLink, "f.link", "f"},
    {"0666 file in a folder the user cannot write", false, 1, true, 0, 0755, 0, 0, 0666, nullptr, "f", nullptr},
    {"root's file in a sticky folder of root's", false, 1, true, 0, 01777, 0, 0, 0666, nullptr, "f", nullptr},
    {"another user's file in a sticky folder", false, -1, true, 0, 01777, OtherUser, OtherUser, 0666, nullptr, "f",
     nullptr},
    {"root's file in the user's folder", false, 1, true, Plain, 0755, 0, 0, 0666, nullptr, "f", nullptr},
    {"the user's file of a group not the user's", false, 1, true, Plain, 0755, Plain, 0, 0664, nullptr, "f", nullptr},
    {"folder the user may write but not read", false, 1, false, Plain, 0333, Plain, PlainGroup, 0644, nullptr, "f",
     nullptr},
    {"read-only file", false, 0, false, Plain, 0755, Plain, PlainGroup, 0444, nullptr, "f", nullptr},
    {"read-only file, root saves", true, 1, false, Plain, 0755, Plain, PlainGroup, 0444, nullptr, "f", nullptr},
};

// Saves and writes directly each case's copies: a line of the case's name,
// the save's error and the direct write's, for each case.
std::string SaveAndWriteDirectly(const std::string& ADir, bool AByRoot) {
  std::string out;
  for (const TKeepCase& c : kKeepCases) {
    if (c.ByRoot != AByRoot) continue;
    const std::string text = std::string("new, ") + c.Name;
    out += std::string(c.Name) + '\t' + SaveError(ADir + "/" + c.Name + ".saved/" + c.Saved, text) + '\t' +
           DirectWriteError(ADir + "/" + c.Name + ".direct/" + c.Saved, text) + '\n';
  }
  return out;
}

}  // namespace

// A save succeeds exactly where writing the file directly does (and fails
// with the same reason where that fails), and afterwards the file has the
// owner, group, rights, links, access list and extended attributes it had:
// only its contents differ, under every name. Where a new file could not
// have all that (another name, another owner, a folder the user may not
// write), the file is written over in place and stays the same file.
TEST_F(AtomicSave, SavesWhereADirectWriteWouldAndKeepsWhatTheFileHad) {
  if (::geteuid() != 0) PV_SKIP_WITHOUT_PLAIN_USER("only root can lay out other users' files");
  ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
  const std::string temp = File("temp");
  fs::create_directories(temp);
  Own(temp, Plain, PlainGroup, 0700);
  std::map<std::string, TKept> before;
  std::map<std::string, std::vector<std::string>> entriesBefore;
  for (const TKeepCase& c : kKeepCases) {
    for (const char* copy : {".saved", ".direct"}) {
      fs::create_directories(File(c.Name + std::string(copy)));
      c.Make(File(c.Name + std::string(copy)));
    }
    const std::string folder = File(c.Name + std::string(".saved"));
    before[c.Name] = KeptOf(folder + "/" + c.Saved);
    entriesBefore[c.Name] = Entries(folder);
  }
  ASSERT_FALSE(HasFailure());

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const int code = AsPlainUser([&] {
    ::setenv("TMPDIR", temp.c_str(), 1);
    const std::string lines = SaveAndWriteDirectly(Dir, false);
    return ::write(report[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 1;
  });
  ::close(report[1]);
  std::string lines;
  char buf[4096];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  if (code == SkipCode) PV_SKIP_WITHOUT_PLAIN_USER("cannot give up root's rights here");
  ASSERT_EQ(code, 0);
  lines += SaveAndWriteDirectly(Dir, true);

  std::map<std::string, std::pair<std::string, std::string>> results;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    results[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  for (const TKeepCase& c : kKeepCases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(results.count(c.Name), 1u);
    const std::string folder = File(c.Name + std::string(".saved"));
    std::string direct = results[c.Name].second;
    const std::string directPath = File(c.Name + std::string(".direct/") + c.Saved);
    if (const size_t at = direct.find(directPath); at != std::string::npos)
      direct.replace(at, directPath.size(), folder + "/" + c.Saved);
    const std::string& saved = results[c.Name].first;
    EXPECT_EQ(saved, direct) << "the save fails where the direct write fails, with its reason";
    if (c.Outcome >= 0) {
      EXPECT_EQ(direct.empty(), c.Outcome == 1) << direct;
    }
    for (const char* name : {c.Saved, c.OtherName}) {
      if (name != nullptr) {
        EXPECT_EQ(ReadText(folder + "/" + name), saved.empty() ? std::string("new, ") + c.Name : "old") << name;
      }
    }
    const TKept& was = before[c.Name];
    const TKept now = KeptOf(folder + "/" + c.Saved);
    EXPECT_EQ(now.Owner, was.Owner);
    EXPECT_EQ(now.Group, was.Group);
    EXPECT_EQ(now.Mode, was.Mode) << std::oct << now.Mode << " " << was.Mode;
    EXPECT_EQ(now.Links, was.Links);
    EXPECT_EQ(now.Attributes, was.Attributes);
    if (saved.empty()) {
      EXPECT_EQ(now.Inode == was.Inode, c.InPlace) << "written in place";
    }
    EXPECT_EQ(Entries(folder), entriesBefore[c.Name]) << "nothing is left beside the file";
  }
  // The case of the access list keeps what the list grants.
  EXPECT_EQ(KeptOf(File("access list.saved/f")).Mode, 0660u);
  EXPECT_EQ(KeptOf(File("access list.saved/f")).Attributes.count("system.posix_acl_access"), 1u);
  EXPECT_EQ(Entries(temp), std::vector<std::string>{}) << "nothing is left in the temporary folder";
}

namespace {

// ------------------------------------------------- the steps of a save

// What the probe saw of a step: the file or folder it concerned.
struct TSeen {
  TSaveStep Step;
  ino_t Inode;
  std::string Name;
};

std::vector<TSeen> gSeen;
TSaveStep gFailAt = TSaveStep::svWrite;
int gFailWith = 0;    // the error the step gets, 0 for none
int gFailTimes = -1;  // how many times more (-1: always)
TSaveStep gHookAt = TSaveStep::svWrite;
std::function<void()> gHook;  // runs once, at gHookAt

int Watch(TSaveStep Step, int Fd, const char* Name) {
  struct stat st {};
  gSeen.push_back({Step, Fd >= 0 && ::fstat(Fd, &st) == 0 ? st.st_ino : 0, Name});
  if (gHook && Step == gHookAt) {
    const std::function<void()> hook = std::move(gHook);
    gHook = nullptr;
    hook();
  }
  if (gFailWith != 0 && Step == gFailAt && gFailTimes != 0) {
    if (gFailTimes > 0) --gFailTimes;
    return gFailWith;
  }
  return 0;
}

// Watches every save while it lives.
class TWatch {
public:
  TWatch() : FOld(SetSaveProbe(Watch)) {
    gSeen.clear();
    gFailWith = 0;
    gFailTimes = -1;
    gHook = nullptr;
  }
  ~TWatch() {
    SetSaveProbe(FOld);
    gHook = nullptr;
  }
  TWatch(const TWatch&) = delete;
  TWatch& operator=(const TWatch&) = delete;

private:
  TSaveProbe FOld;
};

ino_t InodeOf(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The steps seen, each with what it concerned named by Names (inodes) or,
// for steps by name, nothing; repeated writes to one file shown once.
std::string Steps(const std::map<ino_t, std::string>& Names) {
  static const char* const kStep[] = {"write",  "datasync",   "truncate", "link",
                                      "rename", "foldersync", "remove",   "close"};
  std::vector<std::string> out;
  for (const TSeen& s : gSeen) {
    std::string text = kStep[static_cast<int>(s.Step)];
    if (s.Inode != 0) text += ":" + (Names.count(s.Inode) != 0 ? Names.at(s.Inode) : std::string("other"));
    if (out.empty() || out.back() != text || s.Step != TSaveStep::svWrite) out.push_back(text);
  }
  std::string joined;
  for (const std::string& t : out) joined += (joined.empty() ? "" : " ") + t;
  return joined;
}

}  // namespace

// The data reaches the disk before the name, and the name before the save
// returns: the staged file is written, its data synced, it is named (when
// it had no name) and renamed over the target, and the folder is synced.
// Written in place, the target is written, cut to its new length and
// synced.
TEST_F(AtomicSave, TheDataIsSyncedBeforeItTakesTheNameAndTheFolderAfter) {
  struct TCase {
    const char* Name;
    bool Named;
    bool InPlace;
    const char* Expected;
  };
  const TCase cases[] = {
      {"unnamed", false, false, "write:new datasync:new link:new rename foldersync:folder close:new"},
      {"named", true, false, "write:new datasync:new rename foldersync:folder close:new"},
      {"in place, unnamed", false, true, "write:other write:old truncate:old datasync:old close:other"},
      {"in place, named", true, true, "write:other write:old truncate:old datasync:old remove close:other"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNamedStaging named(c.Named);
    const std::string f = File("f");
    WriteText(f, std::string(3000, 'o'));
    if (c.InPlace) {
      ASSERT_EQ(::link(f.c_str(), File("g").c_str()), 0);
    }
    const ino_t old = InodeOf(f);
    {
      TWatch watch;
      Save(f, "new contents");
      EXPECT_EQ(Steps({{old, "old"}, {InodeOf(f), c.InPlace ? "old" : "new"}, {InodeOf(Dir), "folder"}}), c.Expected);
    }
    EXPECT_EQ(InodeOf(f) == old, c.InPlace);
    EXPECT_EQ(ReadText(f), "new contents");
    if (c.InPlace) {
      EXPECT_EQ(ReadText(File("g")), "new contents");
    }
    fs::remove(File("g"));
    EXPECT_EQ(Entries(Dir), std::vector<std::string>{"f"});
  }
}

// A sync that fails fails the save: before the rename the old file stays
// as it was; a failed folder sync is reported though the new file is in
// place, unless the file system cannot sync folders at all (EINVAL). In
// place, a failure before the final write leaves the old file whole.
TEST_F(AtomicSave, AFailedSyncFailsTheSave) {
  const std::string f = File("f");
  for (bool named : {false, true}) {
    TNamedStaging staging(named);
    WriteText(f, "old");
    ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
    TWatch watch;
    gFailAt = TSaveStep::svDataSync;
    gFailWith = EIO;
    EXPECT_EQ(SaveError(f, "new"), "Cannot create file \"" + f + "\". Input/output error");
    EXPECT_EQ(ReadText(f), "old");
    EXPECT_EQ(ModeOf(f), 0640u);
    EXPECT_EQ(Entries(Dir), std::vector<std::string>{"f"});
  }
  {
    TWatch watch;
    gFailAt = TSaveStep::svFolderSync;
    gFailWith = EINVAL;
    EXPECT_EQ(SaveError(f, "new"), "");
    EXPECT_EQ(ReadText(f), "new");
    gFailWith = EIO;
    EXPECT_EQ(SaveError(f, "newer"), "Cannot create file \"" + f + "\". Input/output error");
    EXPECT_EQ(ReadText(f), "newer");
  }
  ASSERT_EQ(::link(f.c_str(), File("g").c_str()), 0);
  {
    TWatch watch;
    gFailAt = TSaveStep::svWrite;  // the first write is the staging file's
    gFailWith = ENOSPC;
    EXPECT_THROW(Save(f, "in place"), EWriteError);
    EXPECT_EQ(ReadText(f), "newer");
    EXPECT_EQ(ReadText(File("g")), "newer");
    gFailAt = TSaveStep::svDataSync;
    EXPECT_EQ(SaveError(f, "in place"), "Cannot create file \"" + f + "\". No space left on device");
    EXPECT_EQ(ReadText(File("g")), "in place") << "the sync comes after the final write";
  }
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"f", "g"}));
}

// A save that ends (discarded, or failed at its rename) while another save
// of the same target starts never takes the other's file with it: the
// staging name goes while the first save still holds its lock, under the
// folder's lock, so the second finds nothing stale to take over. The
// second save runs at the removal and at the close, on a file system
// without unnamed files.
TEST_F(AtomicSave, ASaveEndingWhileAnotherStartsNeverRemovesTheOthersFile) {
  TNamedStaging named;
  const std::string f = File("report.xls");
  for (TSaveStep at : {TSaveStep::svRemove, TSaveStep::svClose}) {
    for (bool commitFails : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(at)) + (commitFails ? " commit fails" : " discarded"));
      WriteText(f, "old");
      TWatch watch;
      bool ran = false;
      std::string secondError = "did not run";
      gHookAt = at;
      gHook = [&] {
        ran = true;
        secondError = SaveError(f, "second");
      };
      if (commitFails) {
        gFailAt = TSaveStep::svRename;
        gFailWith = EIO;
        gFailTimes = 1;
      }
      {
        TAtomicFile first(f);
        first.Stream()->WriteBuffer("first", 5);
        if (commitFails)
          EXPECT_THROW(first.Commit(), EFCreateError);
        else
          first.Discard();
      }
      EXPECT_TRUE(ran);
      EXPECT_EQ(secondError, "");
      EXPECT_EQ(ReadText(f), "second");
      EXPECT_EQ(Entries(Dir), std::vector<std::string>{"report.xls"});
    }
  }
}

// Staging names cannot be taken ahead: a folder holding every name the
// staging files once took, one of them a link to another file, and a link
// under a name of today's form, never makes a save fail, and the file the
// links name is never touched. A name taken just before the staging file
// is linked under it is passed over for another.
TEST_F(AtomicSave, PlantedStagingNamesNeverMakeASaveFailNorTouchAVictim) {
  const std::string victim = File("victim.txt"), shared = File("shared");
  WriteText(victim, "precious");
  ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
  fs::create_directories(shared);
  ASSERT_TRUE(pvtest::GiveToPlainUser(shared));
  const std::string target = shared + "/report.xls";
  WriteText(target, "old");
  ASSERT_TRUE(pvtest::GiveToPlainUser(target));
  for (int slot = 0; slot < 15; ++slot) WriteText(shared + "/.report.xls.~pvstage" + std::to_string(slot), "planted");
  fs::create_symlink(victim, shared + "/.report.xls.~pvstage15");
  fs::create_symlink(victim, shared + "/.report.xls.~pvstageAAAAAAAAAAAA");
  const std::vector<std::string> planted = Entries(shared);
  const int code = AsPlainUser([&] {
    int failures = 0;
    for (bool unnamed : {false, true}) {
      SetUnnamedStaging(unnamed);
      for (int i = 0; i < 3; ++i) failures += !SaveError(target, "save " + std::to_string(i)).empty();
      failures += ReadText(target) != "save 2";
    }
    SetUnnamedStaging(true);
    return failures;
  });
  if (code == SkipCode) PV_SKIP_WITHOUT_PLAIN_USER("cannot give up root's rights here");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadText(target), "save 2");
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_EQ(ModeOf(victim), 0666u);
  EXPECT_EQ(Entries(shared), planted);
  for (int slot = 0; slot < 15; ++slot)
    EXPECT_EQ(ReadText(shared + "/.report.xls.~pvstage" + std::to_string(slot)), "planted");

  // A link planted under the very name an unnamed file is about to get.
  TWatch watch;
  gHookAt = TSaveStep::svLink;
  gHook = [&] { fs::create_symlink(victim, gSeen.back().Name); };
  EXPECT_EQ(SaveError(target, "passed over"), "");
  EXPECT_EQ(ReadText(target), "passed over");
  EXPECT_EQ(ReadText(victim), "precious");
  ASSERT_GE(gSeen.size(), 2u);
  int links = 0;
  for (const TSeen& s : gSeen) links += s.Step == TSaveStep::svLink;
  EXPECT_EQ(links, 2) << "the name taken is passed over for another";
}
