// An export killed while it writes its file (SIGKILL: nothing of the
// program runs afterwards) leaves nothing but the old file, whole, beside
// it or in the temporary folder, whatever the format; staged as on a file
// system without unnamed files it leaves one owner-only file, which the
// next export to that target removes. The child process that exports is
// killed once it has written 64 KB into a file: by then it is writing the
// new document into a file of the target's folder, which it reports
// before it dies.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "rtl/dateutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportcube.h"
#include "tests/slice/support_slice.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

constexpr rlim_t kKillAt = 64 * 1024;

// What the child's signal handler needs, set before the export.
char gTargetFolder[PATH_MAX];
size_t gTargetFolderLength = 0;
int gReport = -1;

// Writes "/proc/self/fd/N" into ABuffer without the library's formatting,
// which a signal handler may not use.
void FdPath(int AFd, char* ABuffer) {
  static const char kHead[] = "/proc/self/fd/";
  std::memcpy(ABuffer, kHead, sizeof kHead - 1);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + AFd % 10);
    AFd /= 10;
  } while (AFd > 0);
  for (int i = 0; i < n; ++i) ABuffer[sizeof kHead - 1 + i] = digits[n - 1 - i];
  ABuffer[sizeof kHead - 1 + n] = '\0';
}

// The file size limit is reached: reports whether a file of the target's
// folder is open and holds data, then dies as a killed program does.
void OnFileTooLarge(int) {
  char path[32], link[PATH_MAX];
  char answer = 'N';
  for (int fd = 3; fd < 1024 && answer == 'N'; ++fd) {
    FdPath(fd, path);
    const ssize_t n = ::readlink(path, link, sizeof link - 1);
    if (n <= static_cast<ssize_t>(gTargetFolderLength) || std::memcmp(link, gTargetFolder, gTargetFolderLength) != 0 ||
        link[gTargetFolderLength] != '/')
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) answer = 'S';
  }
  (void)!::write(gReport, &answer, 1);
  ::kill(::getpid(), SIGKILL);
}

// The rows: 3,000 customers with amounts and days, varied enough that the
// zipped formats stay above the limit.
void FillOrders(TpvxCube& ACube) {
  std::vector<std::vector<Variant>> rows;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    rows.push_back({Variant("Customer " + std::to_string(x % 100000) + "-" + std::to_string(i)),
                    Variant(static_cast<int32_t>(x % 1000)), Variant((x % 10000000) / 100.0 + i / 7.0),
                    Variant::FromDate(EncodeDate(2020, 1, 1) + static_cast<double>(x % 2000))});
  }
  OpenTestCube(ACube, {{"Name", pvdt_String}, {"Qty", pvdt_Integer}, {"Amount", pvdt_Double}, {"Day", pvdt_Date}},
               rows);
}

struct TFormat {
  const char* File;
  bool Pivot;  // exports a pivot of the rows rather than the rows
  std::function<std::unique_ptr<TpvxCustomExportFilter>()> Make;
};

template <class F>
std::unique_ptr<TpvxCustomExportFilter> Make() {
  return std::make_unique<F>(TpvxCustomExportFilter::TNoRegister{});
}

std::unique_ptr<TpvxCustomExportFilter> MakeXml(TpvxXMLFormat AFormat) {
  auto f = std::make_unique<TpvxXMLExport>(TpvxCustomExportFilter::TNoRegister{});
  f->SetXMLFormat(AFormat);
  return f;
}

std::unique_ptr<TpvxCustomExportFilter> MakeHtml(TpvxHTMLFormat AFormat) {
  auto f = std::make_unique<TpvxHTMLExport>(TpvxCustomExportFilter::TNoRegister{});
  f->SetHTMLFormat(AFormat);
  return f;
}

const TFormat kFormats[] = {
    {"orders.xls", false, Make<TpvxBIFFExport>},
    {"pivot.xls", true, Make<TpvxBIFFExport>},
    {"orders.ods", false, Make<TpvxODSExport>},
    {"orders.odt", false, Make<TpvxODTExport>},
    {"rowset.xml", false, [] { return MakeXml(xfRowset); }},
    {"dataset.xml", false, [] { return MakeXml(xfDataset); }},
    {"datapacket.xml", false, [] { return MakeXml(xfDataPacket); }},
    {"analysis.xml", true, [] { return MakeXml(xfXMLA); }},
    {"orders.html", false, [] { return MakeHtml(hfHTML); }},
    {"sheet.html", false, [] { return MakeHtml(hfExcel); }},
    {"orders.dbf", false, Make<TpvxDBFExport>},
};

// In the child: exports to ATarget, until the size limit ends the process
// with AKill; an export that ends otherwise exits with 3 (done) or 4
// (failed). ANamed stages as on a file system without unnamed files.
[[noreturn]] void ExportInChild(const TFormat& AFormat, const std::string& ATarget, bool AKill, bool ANamed) {
  TpvxCube cube;
  FillOrders(cube);
  TpvxSlice slice;
  std::unique_ptr<TpvxCustomExportFilter> filter = AFormat.Make();
  if (AFormat.Pivot) {
    slice.SetCube(&cube);
    slice.BeginUpdate();
    slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Name"));
    slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
    slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
    slice.EndUpdate();
    filter->SetSlice(&slice);
  } else {
    filter->SetCube(&cube);
  }
  filter->SetShowDialog(false);
  filter->SetFileName(ATarget);
  SetUnnamedStaging(!ANamed);
  if (AKill) {
    ::signal(SIGXFSZ, OnFileTooLarge);
    const rlimit limit{kKillAt, kKillAt};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
  }
  int code = 3;
  try {
    filter->PerformExport();
  } catch (...) {
    code = 4;
  }
  ::_exit(code);
}

std::vector<std::string> Names(const std::string& ADir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(ADir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ExportKilled : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Out);
    fs::create_directories(Tmp);
  }
  // Runs the export in a child; its wait status, and in AAnswer what the
  // child reported as it was killed ('-' for nothing).
  int Child(const TFormat& AFormat, bool AKill, bool ANamed, char& AAnswer) {
    int report[2];
    if (::pipe(report) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      gReport = report[1];
      std::strncpy(gTargetFolder, Out.c_str(), sizeof gTargetFolder - 1);
      gTargetFolderLength = std::strlen(gTargetFolder);
      ::setenv("TMPDIR", Tmp.c_str(), 1);
      ExportInChild(AFormat, Out + "/" + AFormat.File, AKill, ANamed);
    }
    ::close(report[1]);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    AAnswer = '-';
    (void)!::read(report[0], &AAnswer, 1);
    ::close(report[0]);
    return status;
  }
  static bool Killed(int AStatus) { return WIFSIGNALED(AStatus) && WTERMSIG(AStatus) == SIGKILL; }

  TTempDir Dir;
  const std::string Out = Dir.File("out"), Tmp = Dir.File("tmp");
};

}  // namespace

// Where the file system makes unnamed files (as this one does) a killed
// export leaves nothing at all.
TEST_F(ExportKilled, NothingIsLeftButTheOldFileWhole) {
  for (const TFormat& format : kFormats) {
    SCOPED_TRACE(format.File);
    const std::string target = Out + "/" + format.File;
    const std::string old = "the old file, " + std::string(format.File) + "\n";
    WriteAll(target, old);
    char answer = '-';
    const int status = Child(format, true, false, answer);
    ASSERT_TRUE(Killed(status)) << "the export ended before it was killed, status " << status;
    EXPECT_EQ(answer, 'S') << "the export was killed before it wrote into the target's folder";
    EXPECT_EQ(Names(Out), std::vector<std::string>{format.File});
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(Names(Tmp), std::vector<std::string>{});
    fs::remove(target);
  }
}

// Elsewhere it leaves one file beside the old one, readable by its owner
// alone and named as only staging files are; the next export to that
// target removes it.
TEST_F(ExportKilled, ANamedStagingFileGoesWithTheNextExport) {
  for (const TFormat& format : kFormats) {
    SCOPED_TRACE(format.File);
    const std::string target = Out + "/" + format.File, mark = "." + std::string(format.File) + ".~pvstage";
    const std::string old = "the old file, " + std::string(format.File) + "\n";
    WriteAll(target, old);
    char answer = '-';
    const int status = Child(format, true, true, answer);
    ASSERT_TRUE(Killed(status)) << "the export ended before it was killed, status " << status;
    EXPECT_EQ(answer, 'S');
    // The mark, then a random part of twelve letters and digits.
    const std::vector<std::string> names = Names(Out);
    ASSERT_EQ(names.size(), 2u);
    const std::string& staged = names[0];
    EXPECT_EQ(names[1], format.File);
    EXPECT_EQ(staged.compare(0, mark.size(), mark), 0) << staged;
    EXPECT_EQ(staged.size(), mark.size() + 12) << staged;
    EXPECT_TRUE(std::all_of(staged.begin() + static_cast<std::ptrdiff_t>(std::min(mark.size(), staged.size())),
                            staged.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        << staged;
    struct stat st {};
    ASSERT_EQ(::stat((Out + "/" + staged).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(target), old);

    EXPECT_EQ(Child(format, false, true, answer), 3 << 8) << "the export is whole";
    EXPECT_EQ(Names(Out), std::vector<std::string>{format.File});
    EXPECT_GT(ReadAll(target).size(), kKillAt);
    EXPECT_EQ(Names(Tmp), std::vector<std::string>{});
    fs::remove(target);
  }
}
