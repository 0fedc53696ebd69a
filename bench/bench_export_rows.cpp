// Exporting 1,000,000 cube rows x 8 fields (date, four texts, integer and
// two doubles of the generated orders cube) to HTML, each XML schema and
// dBASE, into a file in the temporary folder. Reports the output rate
// (bytes_per_second), the rows per second (items_per_second) and the
// process's peak memory in kilobytes when each run ends. The second
// argument is 0 for a file, 1 for a stream that discards what it gets.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "export/filters/pvxexportdbf.h"
#include "export/filters/pvxexporthtml.h"
#include "export/filters/pvxexportxml.h"
#include "foundation/pvxutils.h"
#include "tools/samplegen.h"

namespace {

constexpr int kRows = 1000000;

TpvxCube& Orders() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvsample::FillOrders(*c, kRows);
    return c;
  }();
  return *cube;
}

long PeakKB() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The flat grid shows 8 of the 12 fields.
void EightColumns(TObject*, TpvxCubeDataColumns* V) {
  V->Update(&Orders());
  const int keep[] = {0, 1, 2, 5, 6, 8, 9, 10};
  for (int i = 0; i < V->GetCount(); ++i) V->GetAbsItem(i)->Visible = false;
  for (int k : keep) V->GetAbsItem(k)->Visible = true;
}

// Counts what is written and keeps nothing: the writer's own rate, without
// the file system's.
class TNullStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    FSize += Count;
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }
  int64_t GetSize() override { return FSize; }
  int64_t FSize = 0;
};

// Arg 0: a file in the temporary folder; 1: a stream that discards.
void RunExport(benchmark::State& state, TpvxCustomExportFilter& AFilter, const char* AExt) {
  const std::string file = GetTemporaryFolder() + "/pv_bench_export_" + std::to_string(::getpid()) + AExt;
  const bool toFile = state.range(1) == 0;
  AFilter.SetCube(&Orders());
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  AFilter.SetFileName(file);
  AFilter.OnGetCubeColumns = EightColumns;
  TNullStream sink;
  if (!toFile) AFilter.SetStream(&sink);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!AFilter.PerformExport()) state.SkipWithError("export declined");
    if (!toFile) continue;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f != nullptr) {
      std::fseek(f, 0, SEEK_END);
      bytes += std::ftell(f);
      std::fclose(f);
    }
  }
  if (!toFile) bytes = sink.FSize;
  std::remove(file.c_str());
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["peak_kb"] = static_cast<double>(PeakKB());
}

void BM_ExportHTML(benchmark::State& state) {
  TpvxHTMLExport f(TpvxCustomExportFilter::TNoRegister{});
  f.SetHTMLFormat(state.range(0) == 0 ? hfHTML : hfExcel);
  RunExport(state, f, ".html");
}
BENCHMARK(BM_ExportHTML)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportXML(benchmark::State& state) {
  TpvxXMLExport f(TpvxCustomExportFilter::TNoRegister{});
  f.SetXMLFormat(static_cast<TpvxXMLFormat>(state.range(0)));
  RunExport(state, f, ".xml");
}
BENCHMARK(BM_ExportXML)
    ->ArgsProduct({{xfRowset, xfDataset, xfDataPacket}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_ExportDBF(benchmark::State& state) {
  TpvxDBFExport f(TpvxCustomExportFilter::TNoRegister{});
  RunExport(state, f, ".dbf");
}
BENCHMARK(BM_ExportDBF)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
