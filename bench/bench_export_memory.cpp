// The memory an export adds, and its processor and wall time: the rows of
// the reference orders table (the first 100,000 and all 1,000,000, and
// 3,000,000 to .xls for a table of that many: 46 sheets) to
// .xls, .ods and HTML, the customer by product pivot to .ods, HTML and an
// XML for Analysis answer (also with its rows laid out as a tree), the
// customer by category pivot to .xls and the answer, each export in a child process
// of its own. The child sets its sources up, resets its peak resident size
// (/proc/self/clear_refs), exports, and reports the peak less what it held
// before the export: what the writer added. The limit is 64 MB whatever
// the size; a case above it makes the exit status 3.
//
// usage: bench_export_memory --sqlite F.sqlite [--only CASE[,CASE...]]
//                            [--keep DIR] [--list]
// (its own main: bench/run_export_memory.sh makes the table, runs an old
// and a new build side by side and compares their files)
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_orders.h"
#include "bench/bench_process.h"
#include "cube/pvxcube.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportodf.h"
#include "export/filters/pvxexportxml.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;
using pvbench::ResetPeak;
using pvbench::StatusKB;

constexpr double kLimitMB = 64;

struct TCase {
  const char* Name;
  const char* Format;  // xls, ods, html, xml (XML for Analysis)
  int32_t Rows;        // cube rows exported; 0 for a pivot
  const char* Pivot;   // "product" or "category": customers down the rows by it; "product-tree" the rows as a tree
};

const TCase kCases[] = {
    {"rows-100k-xls", "xls", 100000, nullptr},   {"rows-100k-ods", "ods", 100000, nullptr},
    {"rows-100k-html", "html", 100000, nullptr}, {"rows-1m-xls", "xls", 1000000, nullptr},
    {"rows-1m-ods", "ods", 1000000, nullptr},    {"rows-1m-html", "html", 1000000, nullptr},
    {"rows-3m-xls", "xls", 3000000, nullptr},    {"pivot-cp-ods", "ods", 0, "product"},
    {"pivot-cp-html", "html", 0, "product"},     {"pivot-cc-xls", "xls", 0, "category"},
    {"pivot-cp-xmla", "xml", 0, "product"},      {"pivot-cpt-xmla", "xml", 0, "product-tree"},
    {"pivot-cc-xmla", "xml", 0, "category"},
};

// Customers down the rows; by product the products beside them on the
// rows with the sum of amounts, by category the categories across with
// the four measures of the reference pivot.
void BuildPivot(TpvxSlice& ASlice, TpvxCube& ACube, const std::string& ABy) {
  ASlice.SetCube(&ACube);
  ASlice.BeginUpdate();
  auto field = [&](const char* AName) { return ASlice.SliceFields()->GetItemByName(AName); };
  auto* mc = ASlice.MeasuresContainer();
  ASlice.YAxisContainer()->AddDimension(field("customer"));
  if (ABy == "product-tree") ASlice.YAxisContainer()->SetAxisType(at_Tree);
  if (ABy == "product" || ABy == "product-tree") {
    ASlice.YAxisContainer()->AddDimension(field("product"));
    mc->AddMeasure(field("amount"), "", "", af_Sum);
    mc->AddMeasure(field("quantity"), "", "", af_Sum);
  } else {
    ASlice.XAxisContainer()->AddDimension(field("category"));
    mc->AddMeasure(field("amount"), "", "", af_Sum);
    mc->AddMeasure(field("price"), "", "", af_Avg);
    mc->AddMeasure(field("amount"), "", "", af_Variance);
    mc->AddMeasure(field("product"), "", "", af_CountOfUnique);
  }
  mc->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

// Runs one case in this (child) process: prints its figures, returns 0, or
// 3 when the export added more than the limit.
int RunCase(const TCase& C, TpvxCube& ACube, const std::string& AFile) {
  TpvxSlice slice;
  std::unique_ptr<TpvxCustomExportFilter> f;
  const std::string fmt = C.Format;
  if (fmt == "xls")
    f = std::make_unique<TpvxBIFFExport>(TpvxCustomExportFilter::TNoRegister{});
  else if (fmt == "ods")
    f = std::make_unique<TpvxODSExport>(TpvxCustomExportFilter::TNoRegister{});
  else if (fmt == "xml")
    f = std::make_unique<TpvxXMLExport>(TpvxCustomExportFilter::TNoRegister{});
  else
    f = std::make_unique<TpvxHTMLExport>(TpvxCustomExportFilter::TNoRegister{});
  int32_t rows = C.Rows;
  if (C.Pivot != nullptr) {
    BuildPivot(slice, ACube, C.Pivot);
    f->SetSlice(&slice);
    rows = slice.GetRowCount();
  } else {
    f->SetCube(&ACube);
    f->OnGetCubeRowCount = [&C](TObject*, int32_t& AValue) { AValue = std::min(AValue, C.Rows); };
  }
  f->SetShowDialog(false);
  f->SetShowProgress(false);
  // A fixed moment (2026-01-02 03:04:05), so two builds' files compare.
  TpvxCustomExportFilter* raw = f.get();
  f->OnBeginExport = [raw](TObject*) { raw->SetCreationTime(46024.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0); };
  f->SetFileName(AFile);

  // Memory the set-up freed goes back first, so the export's own needs
  // show instead of reusing what the heap kept.
  ::malloc_trim(0);
  const long before = StatusKB("VmRSS");
  const long peakBefore = StatusKB("VmHWM");
  const bool reset = ResetPeak();
  const double c0 = CpuMs(), w0 = NowMs();
  if (!f->PerformExport()) {
    std::fprintf(stderr, "%s: the export was declined\n", C.Name);
    return 1;
  }
  const double cpu = CpuMs() - c0, wall = NowMs() - w0;
  const long peak = StatusKB("VmHWM");
  // Without a reset the peak before the export is the base.
  const double added = (peak - (reset ? before : std::max(before, peakBefore))) / 1024.0;
  struct stat st {};
  ::stat(AFile.c_str(), &st);
  std::printf("%-15s rows %8d  added %7.1f MB  (resident %7.1f MB before)  cpu %9.1f ms  wall %9.1f ms  file %11lld\n",
              C.Name, rows, added, before / 1024.0, cpu, wall, static_cast<long long>(st.st_size));
  std::fflush(stdout);
  return added <= kLimitMB ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sqlite, only, keep;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--list") {
      for (const TCase& c : kCases) std::printf("%s\n", c.Name);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", k.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (k == "--sqlite")
      sqlite = v;
    else if (k == "--only")
      only = "," + v + ",";
    else if (k == "--keep")
      keep = v;
    else {
      std::fprintf(stderr, "unknown argument %s\n", k.c_str());
      return 2;
    }
  }
  if (sqlite.empty()) {
    std::fprintf(stderr, "--sqlite is required\n");
    return 2;
  }

  pvbench::TOrdersCube orders;
  if (!orders.Open(sqlite, "SELECT * FROM orders")) return 1;
  TpvxCube& cube = orders.Cube;
  std::fprintf(stderr, "%d records\n", cube.RecordCount());

  std::string dir = keep;
  if (dir.empty()) {
    char tmpl[] = "/tmp/pv_export_memory_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
  }
  int status = 0;
  for (const TCase& c : kCases) {
    if (!only.empty() && only.find("," + std::string(c.Name) + ",") == std::string::npos) continue;
    const std::string file = dir + "/" + c.Name + "." + c.Format;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) ::_exit(RunCase(c, cube, file));
    int st = 0;
    ::waitpid(pid, &st, 0);
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
    if (code != 0) status = code == 3 && status == 0 ? 3 : (code == 3 ? status : 1);
    if (keep.empty()) std::remove(file.c_str());
  }
  if (keep.empty()) ::rmdir(dir.c_str());
  return status;
}
