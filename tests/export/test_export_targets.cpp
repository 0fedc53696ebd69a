// Every writer that saves through a temporary file treats an existing
// target alike: a protected file keeps its rights, a link keeps naming the
// file that now holds the new contents, and a read-only file is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "slice/pvxslice.h"
#include "support_exportcube.h"
#include "tests/pv_clock.h"
#include "tests/pv_plain_user.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

class ExportTargets : public ::testing::Test {
protected:
  void SetUp() override {
    FillCube(Cube, {{"Region", pvdt_String, ""}, {"Qty", pvdt_Double, ""}},
             {{Variant("North"), Variant(1.5)}, {Variant("South"), Variant(2.0)}});
  }

  template <class F>
  void Export(const std::string& APath, const std::function<void(F&)>& ASetUp = {}) {
    F filter(TpvxCustomExportFilter::TNoRegister{});
    if (ASetUp) ASetUp(filter);
    filter.SetCube(&Cube);
    filter.SetShowDialog(false);
    filter.SetFileName(APath);
    if (!filter.PerformExport()) throw Exception("no export");
  }

  struct TWriter {
    const char* Name;
    std::function<void(const std::string&)> Write;
  };
  std::vector<TWriter> Writers() {
    return {
        {"t.xls", [this](const std::string& p) { Export<TpvxBIFFExport>(p); }},
        {"t.ods", [this](const std::string& p) { Export<TpvxODSExport>(p); }},
        {"t.html", [this](const std::string& p) { Export<TpvxHTMLExport>(p); }},
        {"t.dbf", [this](const std::string& p) { Export<TpvxDBFExport>(p); }},
        {"t.xml",
         [this](const std::string& p) {
           Export<TpvxXMLExport>(p, [](TpvxXMLExport& x) { x.SetXMLFormat(xfRowset); });
         }},
        {"t.mdc", [this](const std::string& p) { Cube.SaveToFile(p); }},
        {"t.mds",
         [this](const std::string& p) {
           TpvxSlice s;
           s.SetCube(&Cube);
           s.SaveToFile(p, {});
         }},
        {"doc.xml",
         [](const std::string& p) {
           TpvxXMLDocument doc;
           doc.Root()->SetName("r");
           doc.SaveToFile(p);
         }},
    };
  }

  TpvxCube Cube;
  TTempDir Dir;
};

mode_t ModeOf(const std::string& APath) {
  struct stat st {};
  return ::stat(APath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

size_t EntryCount(const std::string& ADir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(ADir)) n += e.exists() || e.is_symlink() ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(ExportTargets, AProtectedFileBehindALinkIsWrittenThroughAndKeepsItsRights) {
  // One time of day for every time stamp written: the text of a stamp is
  // not as long at every moment.
  const pvtest::TFixedNow fixedTime;
  fs::create_directories(Dir.File("files"));
  for (const TWriter& w : Writers()) {
    SCOPED_TRACE(w.Name);
    const std::string target = Dir.File("files/") + w.Name, link = Dir.File(w.Name);
    WriteAll(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_symlink(std::string("files/") + w.Name, link);
    w.Write(link);
    EXPECT_TRUE(fs::is_symlink(link));
    const std::string now = ReadAll(target);
    EXPECT_NE(now, "old");
    EXPECT_GT(now.size(), 10u);
    EXPECT_EQ(ModeOf(target), 0600u);
    // Written straight to a plain name, it is the same file.
    const std::string plain = Dir.File(std::string("plain_") + w.Name);
    w.Write(plain);
    EXPECT_EQ(fs::file_size(plain), now.size());
  }
  const size_t writers = Writers().size();
  EXPECT_EQ(EntryCount(Dir.File("files")), writers) << "no temporary file is left";
  EXPECT_EQ(EntryCount(Dir.Path()), 2 * writers + 1);
}

// Checked with a plain user's rights: root may write a read-only file, with
// the file stream as with every writer here.
TEST_F(ExportTargets, AReadOnlyFileIsRefusedAndKept) {
  ASSERT_TRUE(pvtest::GiveToPlainUser(Dir.Path()));
  const std::vector<TWriter> writers = Writers();
  for (const TWriter& w : writers) {
    WriteAll(Dir.File(w.Name), "old");
    ASSERT_TRUE(pvtest::GiveToPlainUser(Dir.File(w.Name)));
    ASSERT_EQ(::chmod(Dir.File(w.Name).c_str(), 0444), 0);
  }
  const int code = pvtest::AsPlainUser([&] {
    int failures = 0;
    for (const TWriter& w : writers) {
      std::string error;
      try {
        w.Write(Dir.File(w.Name));
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (error.find("Permission denied") == std::string::npos) {
        std::fprintf(stderr, "%s: \"%s\"\n", w.Name, error.c_str());
        ++failures;
      }
    }
    return failures == 0 ? 0 : 1;
  });
  if (code == pvtest::PlainUserUnavailable) GTEST_SKIP() << "cannot give up root's rights here";
  EXPECT_EQ(code, 0);
  for (const TWriter& w : writers) {
    EXPECT_EQ(ReadAll(Dir.File(w.Name)), "old") << w.Name;
    EXPECT_EQ(ModeOf(Dir.File(w.Name)), 0444u) << w.Name;
  }
  EXPECT_EQ(EntryCount(Dir.Path()), writers.size()) << "nothing is left beside them";
}

// A new file gets what touch or an office program gives one: read and write
// for all less the umask, so a group-shared folder keeps group write.
TEST_F(ExportTargets, ANewFileGetsReadAndWriteForAllLessTheUmask) {
  struct TCase {
    mode_t Mask;
    mode_t Mode;
  };
  struct TUmask {
    explicit TUmask(mode_t AMask) : Old(::umask(AMask)) {}
    ~TUmask() { ::umask(Old); }
    mode_t Old;
  };
  for (const TCase c : {TCase{0002, 0664}, TCase{0077, 0600}, TCase{0022, 0644}}) {
    TUmask mask(c.Mask);
    for (const TWriter& w : Writers()) {
      const std::string path = Dir.File(std::to_string(c.Mask) + w.Name);
      w.Write(path);
      EXPECT_EQ(ModeOf(path), c.Mode) << w.Name << " under umask " << std::oct << c.Mask;
    }
  }
}
