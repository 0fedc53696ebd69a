// The temporary files of the xls, OpenDocument and HTML writers: made only
// in the temporary folder when an export is too large for memory,
// readable by their owner alone and gone however the export ends; and an
// export that fails (a full temporary folder, a
// full disk, a folder it may not write, a table refused for its size, a
// source that fails part-way) keeps the old file and leaves no file
// beside it nor in the temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "biff8_reader.h"
#include "export/biff8/biff_stream.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "rtl/exceptions.h"
#include "support_exportcube.h"
#include "support_exportpivot.h"
#include "support_kittools.h"
#include "tests/pv_plain_user.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// Sets TMPDIR for the scope.
struct TTmpDir {
  explicit TTmpDir(const std::string& ADir) {
    const char* old = std::getenv("TMPDIR");
    Had = old != nullptr;
    if (Had) Old = old;
    ::setenv("TMPDIR", ADir.c_str(), 1);
  }
  ~TTmpDir() { Had ? ::setenv("TMPDIR", Old.c_str(), 1) : ::unsetenv("TMPDIR"); }
  bool Had = false;
  std::string Old;
};

std::vector<std::string> Names(const std::string& ADir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(ADir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A pivot whose cells fail from a row on, as a slice can when its data go.
class TFailingPivot : public TFakePivot {
public:
  int32_t FailAt = -1;
  std::function<void()> OnRow;  // called at row FailAt / 2
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override {
    if (ACol == 0 && OnRow && ARow == FailAt / 2) OnRow();
    if (ARow == FailAt) throw Exception("the cells are gone");
    TFakePivot::GetMeasureCell(ACol, ARow, ACell);
  }
};

// What one writer exports: a cube's rows (xls) or a large pivot (the
// others), each large enough for its temporary stores to reach the disk.
struct TWriter {
  const char* Name;
  // Exports to AFile; AFailAt >= 0 makes the source fail at that row,
  // AOnRow runs half-way; AMaxContent > 0 caps an OpenDocument table.
  std::function<void(const std::string& AFile, int32_t AFailAt, const std::function<void()>& AOnRow,
                     int64_t AMaxContent)>
      Export;
};

std::unique_ptr<TFailingPivot> Pivot(TpvxCube* ACube, int32_t ARows, int32_t ACols) {
  auto p = std::make_unique<TFailingPivot>();
  static_cast<TFakePivot&>(*p) = std::move(*LargePivot(ACube, ARows, ACols));
  return p;
}

template <class F>
void RunFilter(F& AFilter, const std::string& AFile) {
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  AFilter.SetFileName(AFile);
  AFilter.PerformExport();
}

// An OpenDocument writer of a 150,000-row pivot.
template <class F>
auto OdfWriter(TpvxCube& ACube) {
  return [&ACube](const std::string& AFile, int32_t AFailAt, const std::function<void()>& AOnRow, int64_t AMax) {
    auto p = Pivot(&ACube, 150000, 3);
    p->FailAt = AFailAt;
    p->OnRow = AOnRow;
    F f(TpvxCustomExportFilter::TNoRegister{});
    f.SetPivotSource(p.get());
    if (AMax > 0) f.SetMaxTableContent(AMax);
    RunFilter(f, AFile);
  };
}

std::vector<TWriter> Writers(TpvxCube& ACube) {
  return {
      {"t.xls",
       [&ACube](const std::string& AFile, int32_t AFailAt, const std::function<void()>& AOnRow, int64_t) {
         TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
         f.SetCube(&ACube);
         f.OnGetCubeRowIndex = [&](TObject*, int32_t ARow, int32_t& AValue) {
           if (AOnRow && ARow == AFailAt / 2) AOnRow();
           if (ARow == AFailAt) throw Exception("the rows are gone");
           AValue = ARow;
         };
         RunFilter(f, AFile);
       }},
      {"t.ods", OdfWriter<TpvxODSExport>(ACube)},
      {"t.odt", OdfWriter<TpvxODTExport>(ACube)},
      {"t.html",
       [&ACube](const std::string& AFile, int32_t AFailAt, const std::function<void()>& AOnRow, int64_t) {
         auto p = Pivot(&ACube, 150000, 1);
         p->FailAt = AFailAt;
         p->OnRow = AOnRow;
         TpvxHTMLExport f(TpvxCustomExportFilter::TNoRegister{});
         f.SetPivotSource(p.get());
         RunFilter(f, AFile);
       }},
  };
}

class ExportTempFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < 90000; ++i) rows.push_back({Variant("Name " + std::to_string(i % 5000)), Variant(i * 0.25)});
    FillCube(Cube, {{"Name", pvdt_String, ""}, {"Value", pvdt_Double, ""}}, rows, "Temp");
    fs::create_directories(Dir.File("tmp"));
    fs::create_directories(Dir.File("out"));
  }
  TpvxCube Cube;
  TTempDir Dir;
};

// The temporary files open in this process under AFolder: each must be
// unlinked already and readable by its owner only. Their number, or -1
// after printing what is wrong.
int OpenTempFiles(const std::string& AFolder) {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(AFolder + "/", 0) != 0) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) != 0) continue;
    if ((st.st_mode & 07777) != 0600 || target.find(" (deleted)") == std::string::npos) {
      std::fprintf(stderr, "temporary file %s has mode %o\n", target.c_str(), st.st_mode & 07777);
      return -1;
    }
    ++n;
  }
  return n;
}

}  // namespace

// While an export runs its temporary files are open, private and already
// unlinked; when it ends, whether it wrote its file or failed, none is
// open and the temporary folder is empty.
TEST_F(ExportTempFiles, TemporaryFilesArePrivateAndGoWithTheExport) {
  const std::string tmp = Dir.File("tmp");
  TTmpDir env(tmp);
  for (const TWriter& w : Writers(Cube)) {
    SCOPED_TRACE(w.Name);
    for (const bool fail : {false, true}) {
      int seen = 0;
      const auto look = [&] { seen = OpenTempFiles(tmp); };
      const int32_t failAt = 80000;
      const std::string file = Dir.File(std::string("out/") + w.Name);
      if (fail)
        EXPECT_THROW(w.Export(file, failAt, look, 0), Exception);
      else
        EXPECT_NO_THROW(w.Export(file, failAt * 2, look, 0));
      EXPECT_GT(seen, 0) << "the export's stores reached the disk";
      EXPECT_EQ(OpenTempFiles(tmp), 0) << "none is open afterwards";
      EXPECT_TRUE(Names(tmp).empty());
    }
  }
}

// A full disk under the temporary folder or under the target, a table
// refused for its size and a source failing part-way: the old file stays
// and nothing else is left. The full file systems are small tmpfs mounts
// seen only by a child process (root only).
TEST_F(ExportTempFiles, AFailedExportKeepsTheOldFileAndLeavesNoTemporaryFile) {
  struct TCase {
    const char* Name;
    bool FullTemp, FullTarget;
    int32_t FailAt;
    int64_t MaxContent;
    bool XlsRefused;  // the xls writer's own refusal: a pivot larger than a sheet
  };
  const TCase cases[] = {
      {"a full temporary folder", true, false, -1, 0, false},
      {"a full disk under the target", false, true, -1, 0, false},
      {"a source failing part-way", false, false, 80000, 0, false},
      {"a table refused for its size", false, false, -1, 40000000, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string tmp = Dir.File("tmp"), out = Dir.File("out");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A mount seen only by this child; a filler takes all its room.
      // The old files are written before it is full.
      auto mountFull = [&](const std::string& ADir) {
        if (::unshare(CLONE_NEWNS) != 0 && errno != EINVAL) return false;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        if (::mount("tmpfs", ADir.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
        if (ADir == out)
          for (const TWriter& w : Writers(Cube)) WriteAll(out + "/" + w.Name, "old");
        const int fd = ::open((ADir + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        return true;
      };
      if ((c.FullTemp && !mountFull(tmp)) || (c.FullTarget && !mountFull(out))) ::_exit(77);
      int failures = 0;
      TTmpDir env(tmp);
      for (const TWriter& w : Writers(Cube)) {
        const bool refusable = std::string(w.Name) != "t.html";
        if (c.MaxContent > 0 && !refusable) continue;
        const std::string file = out + "/" + w.Name;
        if (!c.FullTarget) WriteAll(file, "old");
        std::string error;
        try {
          if (c.XlsRefused && std::string(w.Name) == "t.xls") {
            auto p = LargePivot(&Cube, 70000, 2);
            TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
            f.SetPivotSource(p.get());
            RunFilter(f, file);
          } else {
            w.Export(file, c.FailAt, {}, c.MaxContent);
          }
        } catch (const std::exception& e) {
          error = e.what();
        }
        std::vector<std::string> want{w.Name};
        if (c.FullTarget) {
          // With the old files of the writers still to come.
          want = {"filler"};
          bool later = false;
          for (const TWriter& o : Writers(Cube)) {
            later = later || o.Name == w.Name;
            if (later) want.push_back(o.Name);
          }
          std::sort(want.begin(), want.end());
        }
        const std::vector<std::string> tmpWant =
            c.FullTemp ? std::vector<std::string>{"filler"} : std::vector<std::string>{};
        const bool ok = !error.empty() && ReadAll(file) == "old" && Names(out) == want && Names(tmp) == tmpWant;
        if (!ok) {
          std::fprintf(stderr, "%s: error \"%s\", %zu files beside it, %zu in the temporary folder\n", w.Name,
                       error.c_str(), Names(out).size(), Names(tmp).size());
          ++failures;
        }
        fs::remove(file);
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a private file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A folder the user may not write: refused before anything is made, the
// old file kept, nothing left in either folder (checked with a plain
// user's rights: root may write anywhere).
TEST_F(ExportTempFiles, AFolderTheUserMayNotWriteKeepsTheOldFile) {
  const std::string tmp = Dir.File("tmp"), out = Dir.File("out");
  ASSERT_TRUE(pvtest::GiveToPlainUser(Dir.Path()));
  ASSERT_TRUE(pvtest::GiveToPlainUser(tmp));
  ASSERT_TRUE(pvtest::GiveToPlainUser(out));
  const std::vector<TWriter> writers = Writers(Cube);
  for (const TWriter& w : writers) WriteAll(out + "/" + w.Name, "old");
  ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
  const int code = pvtest::AsPlainUser([&] {
    TTmpDir env(tmp);
    int failures = 0;
    for (const TWriter& w : writers) {
      std::string error;
      try {
        w.Export(out + "/" + w.Name, -1, {}, 0);
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (error.find("Permission denied") == std::string::npos) {
        std::fprintf(stderr, "%s: \"%s\"\n", w.Name, error.c_str());
        ++failures;
      }
    }
    return failures;
  });
  ::chmod(out.c_str(), 0755);
  if (code == pvtest::PlainUserUnavailable) GTEST_SKIP() << "cannot give up root's rights here";
  EXPECT_EQ(code, 0);
  for (const TWriter& w : writers) EXPECT_EQ(ReadAll(out + "/" + w.Name), "old") << w.Name;
  EXPECT_EQ(Names(out).size(), writers.size()) << "nothing beside the old files";
  EXPECT_TRUE(Names(tmp).empty());
}

// A small export needs no temporary folder: with none that can be used
// (a name that is no folder, a folder that is gone, one the user may not
// write) a workbook of 20 rows is written whole, as olefile and the BIFF
// reader read it back, and so are the other formats.
TEST(ExportWithoutTempFolder, TwentyRowsNeedNoTemporaryFolder) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 0; i < 20; ++i) rows.push_back({Variant("Name " + std::to_string(i)), Variant(i * 1.25)});
  TpvxCube cube;
  FillCube(cube, {{"Name", pvdt_String, ""}, {"Value", pvdt_Double, ""}}, rows, "Small");
  TTempDir dir;
  WriteAll(dir.File("plain-file"), "x");
  fs::create_directories(dir.File("locked"));
  ::chmod(dir.File("locked").c_str(), 0);
  for (const std::string& tmp : {dir.File("plain-file"), dir.File("gone"), dir.File("locked")}) {
    SCOPED_TRACE(tmp);
    TTmpDir env(tmp);
    const std::string xls = dir.File("small.xls");
    TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
    f.SetCube(&cube);
    RunFilter(f, xls);
    ASSERT_TRUE(fs::exists(xls));
    if (kittest::PythonWith("olefile").empty()) continue;
    std::string out;
    ASSERT_EQ(exporttest::Run(
                  "/usr/bin/python3 -c \"import olefile,sys; "
                  "open(sys.argv[2],'wb').write(olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read())\" '" +
                      xls + "' '" + dir.File("wb.bin") + "'",
                  out),
              0)
        << out;
    const std::string wb = ReadAll(dir.File("wb.bin"));
    const biffread::Book book = biffread::Read(std::vector<uint8_t>(wb.begin(), wb.end()));
    ASSERT_EQ(book.sheets.size(), 1u);
    for (int i = 0; i < 20; ++i) {
      const std::string name = "Name " + std::to_string(i);
      EXPECT_EQ(book.Text(0, i + 1, 0), std::u16string(name.begin(), name.end()));
      const auto cell = book.sheets[0].cells.find({i + 1, 1});
      ASSERT_NE(cell, book.sheets[0].cells.end());
      EXPECT_EQ(cell->second.number, i * 1.25);
    }
    fs::remove(xls);
  }
  // The other writers too.
  TTmpDir env(dir.File("gone"));
  std::vector<std::unique_ptr<TpvxCustomExportFilter>> others;
  others.push_back(std::make_unique<TpvxODSExport>(TpvxCustomExportFilter::TNoRegister{}));
  others.push_back(std::make_unique<TpvxODTExport>(TpvxCustomExportFilter::TNoRegister{}));
  others.push_back(std::make_unique<TpvxHTMLExport>(TpvxCustomExportFilter::TNoRegister{}));
  auto xml = std::make_unique<TpvxXMLExport>(TpvxCustomExportFilter::TNoRegister{});
  xml->SetXMLFormat(xfRowset);
  others.push_back(std::move(xml));
  others.push_back(std::make_unique<TpvxDBFExport>(TpvxCustomExportFilter::TNoRegister{}));
  for (size_t i = 0; i < others.size(); ++i) {
    const std::string file = dir.File("small" + std::to_string(i));
    others[i]->SetCube(&cube);
    RunFilter(*others[i], file);
    EXPECT_GT(fs::file_size(file), 100u) << i;
  }
  ::chmod(dir.File("locked").c_str(), 0700);
}
