// The customer by category pivot of the reference orders table (about
// 50,000 customers down the rows, the categories with four measures across)
// exported to an Excel 97-2003 workbook and to an OpenDocument spreadsheet
// in one run, alternating the two so machine noise falls on both alike.
// Prints each format's median, in processor time of the process (the
// machine is shared, so the wall clock mostly measures the neighbours) and
// in wall time, and the ratios xls / ods, which should stay at 1.5 or below. With --xls the workbook of the first run is kept under that
// name; its creation time is pinned, so two builds of the writer can be
// compared byte for byte.
//
// usage: bench_export_pivot_anchor --sqlite F.sqlite [--xls OUT.xls]
//                                  [--runs 3] [--only xls|ods]
// (its own main: bench/run_export_anchor.sh makes the table and runs it)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_orders.h"
#include "cube/pvxcube.h"
#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportodf.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;

struct TTimes {
  std::vector<double> Cpu, Wall;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Writes the slice with the filter to AFile and notes the time taken.
void ExportOnce(TpvxCustomExportFilter& AFilter, TpvxSlice& ASlice, const std::string& AFile, TTimes& ATimes) {
  AFilter.SetSlice(&ASlice);
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  // A fixed moment (2026-01-02 03:04:05) so the same table gives the same
  // bytes; set as the export begins, after it has taken the current time.
  AFilter.OnBeginExport = [&AFilter](TObject*) {
    AFilter.SetCreationTime(46024.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0);
  };
  AFilter.SetFileName(AFile);
  const double t = NowMs(), c = CpuMs();
  if (!AFilter.PerformExport()) {
    std::fprintf(stderr, "the export to %s was declined\n", AFile.c_str());
    std::exit(1);
  }
  ATimes.Cpu.push_back(CpuMs() - c);
  ATimes.Wall.push_back(NowMs() - t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string sqlite, keepXls, only;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", k.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (k == "--sqlite")
      sqlite = v;
    else if (k == "--xls")
      keepXls = v;
    else if (k == "--runs")
      runs = std::max(1, std::atoi(v.c_str()));
    else if (k == "--only")
      only = v;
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
  if (!orders.Open(sqlite, "SELECT category, product, customer, price, amount FROM orders")) return 1;
  TpvxCube& cube = orders.Cube;

  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  auto* mc = slice.MeasuresContainer();
  auto field = [&](const char* AName) { return slice.SliceFields()->GetItemByName(AName); };
  slice.YAxisContainer()->AddDimension(field("customer"));
  slice.XAxisContainer()->AddDimension(field("category"));
  mc->AddMeasure(field("amount"), "", "", af_Sum);
  mc->AddMeasure(field("price"), "", "", af_Avg);
  mc->AddMeasure(field("amount"), "", "", af_Variance);
  mc->AddMeasure(field("product"), "", "", af_CountOfUnique);
  mc->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  std::fprintf(stderr, "%d records; pivot of %d rows by %d columns\n", cube.RecordCount(), slice.GetRowCount(),
               slice.GetColCount());

  char dir[] = "/tmp/pv_export_anchor_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string xlsFile = std::string(dir) + "/pivot.xls", odsFile = std::string(dir) + "/pivot.ods";
  TTimes xls, ods;
  for (int i = 0; i < runs; ++i) {
    if (only.empty() || only == "xls") {
      TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
      ExportOnce(f, slice, xlsFile, xls);
      if (i == 0 && !keepXls.empty() && std::rename(xlsFile.c_str(), keepXls.c_str()) != 0) {
        std::perror(keepXls.c_str());
        return 1;
      }
    }
    if (only.empty() || only == "ods") {
      TpvxODSExport f(TpvxCustomExportFilter::TNoRegister{});
      ExportOnce(f, slice, odsFile, ods);
    }
  }
  std::remove(xlsFile.c_str());
  std::remove(odsFile.c_str());
  rmdir(dir);
  auto report = [&](const char* AName, const TTimes& T) {
    if (!T.Cpu.empty())
      std::printf("%s: median %.1f ms processor, %.1f ms wall, of %d runs\n", AName, Median(T.Cpu), Median(T.Wall),
                  runs);
  };
  report("xls", xls);
  report("ods", ods);
  if (!xls.Cpu.empty() && !ods.Cpu.empty()) {
    const double ratio = Median(xls.Cpu) / Median(ods.Cpu);
    std::printf("xls / ods: %.2f processor (%s 1.5), %.2f wall\n", ratio, ratio <= 1.5 ? "within" : "ABOVE",
                Median(xls.Wall) / Median(ods.Wall));
    return ratio <= 1.5 ? 0 : 3;
  }
  return 0;
}
