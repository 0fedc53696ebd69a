// The sample folder the offscreen pictures list: made new and private in
// the temporary folder, never written through a link placed there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "demo/pvdemosnapshot.h"

namespace fs = std::filesystem;

namespace {

// Points TMPDIR at a folder of the test's own for its lifetime.
struct TTempDirScope {
  std::string Old;
  bool HadOld = false;
  fs::path Dir;
  TTempDirScope() {
    char pattern[] = "/tmp/pv_snaptmp_XXXXXX";
    Dir = ::mkdtemp(pattern);
    if (const char* o = std::getenv("TMPDIR")) {
      HadOld = true;
      Old = o;
    }
    ::setenv("TMPDIR", Dir.c_str(), 1);
  }
  ~TTempDirScope() {
    if (HadOld)
      ::setenv("TMPDIR", Old.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

std::set<std::string> Names(const fs::path& ADir) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(ADir)) r.insert(e.path().filename().string());
  return r;
}

}  // namespace

// Links planted under the names a predictable folder would have had, and
// a link to a folder elsewhere: the sample goes into a new private folder,
// nothing lands behind the links, and removing the sample leaves the
// link targets alone.
TEST(DemoSnapshot, TheSampleFolderIsNewPrivateAndNeverFollowsALink) {
  TTempDirScope tmp;
  const fs::path victim = tmp.Dir / "victim";
  fs::create_directory(victim);
  fs::create_directory_symlink(victim, tmp.Dir / ("pivora_demo_folder_" + std::to_string(::getpid())));
  fs::create_directory_symlink(victim, tmp.Dir / "pivora_demo_folder_XXXXXX");
  for (int round = 0; round < 2; ++round) {
    const fs::path made = pvDemoMakeSampleFolder();
    EXPECT_EQ(made.parent_path(), tmp.Dir);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(made)));
    ASSERT_TRUE(fs::is_directory(made));
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(Names(made), (std::set<std::string>{"Archive", "Reports", "budget.txt", "notes.md", "summary.csv"}));
    EXPECT_EQ(fs::file_size(made / "budget.txt"), 700u);
    EXPECT_TRUE(Names(victim).empty());
    // A link put into the sample folder is removed as a link.
    fs::create_directory_symlink(victim, made / "Back");
    fs::create_directory(victim / "keep");
    fs::remove_all(made);
    EXPECT_EQ(Names(victim), std::set<std::string>{"keep"});
    fs::remove(victim / "keep");
  }
}
