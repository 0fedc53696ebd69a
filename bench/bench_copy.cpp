// The copy of a pivot grid's selection (the clipboard text): 1 M and 4 M
// cells (1,000 x 1,000 and 2,000 x 2,000 positions) of a grid of 2,000
// columns by 20 groups of 100 rows, over 1,000,000 records, in four
// layouts: plain axes, additional totals on the rows' groups and the
// grand total, the rows tree-like, and the cells shown as a percentage of
// their row's total. Each run prints the nanoseconds per cell (wall and
// processor time), the peak memory the copy took beside the text as a
// multiple of the text's size, and, on one thread, the same text made by
// reading the cells one by one through their grid position as a reference.
// /layout/size/threads: threads 0 runs the copy on one thread, 1 on the
// machine's cores.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_clock.h"
#include "bench/bench_cubes.h"
#include "bench/bench_process.h"
#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

constexpr int32_t kRecords = 1000000;
constexpr int32_t kWide = 2000;
constexpr int32_t kTall = 2000;
constexpr int32_t kGroups = 20;

TpvxCube& CopyCube() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvbench::OpenFilled(*c, [](TpvxCube& ASource) {
      const auto dicts = pvbench::AddIntegerFields(
          ASource, {{"Wide", 0, kWide}, {"Group", 0, kGroups}, {"Tall", 0, kTall}, {"Amount", 0, 1000}}, kRecords);
      pvbench::TLcg x;
      for (int32_t r = 0; r < kRecords; ++r) {
        PpvxCUVArray rec = ASource.SourceHolder()->GetSourceRec(r);
        const uint32_t tall = (x.Next() >> 8) % kTall;
        rec[0] = dicts[0]->List()[(x.Next() >> 8) % kWide];
        rec[1] = dicts[1]->List()[tall / (kTall / kGroups)];
        rec[2] = dicts[2]->List()[tall];
        rec[3] = dicts[3]->List()[(x.Next() >> 8) % 1000];
      }
    });
    return c;
  }();
  return *cube;
}

enum TLayout { lPlain, lAdditionalTotals, lTreeRows, lRowPercent };
const char* const kLayoutNames[] = {"plain", "additional totals", "tree-like rows", "percent of row total"};

void Lay(TpvxSlice& ASlice, TLayout ALayout) {
  TpvxSliceFields* f = ASlice.SliceFields();
  ASlice.BeginUpdate();
  ASlice.XAxisContainer()->AddDimension(f->GetItemByName("Wide"));
  ASlice.YAxisContainer()->AddDimension(f->GetItemByName("Group"));
  ASlice.YAxisContainer()->AddDimension(f->GetItemByName("Tall"));
  TpvxMeasuresContainer* mc = ASlice.MeasuresContainer();
  TpvxMeasureField* m =
      mc->GetMeasure(static_cast<int16_t>(mc->AddMeasure(f->GetItemByName("Amount"), "sum", "", af_Sum)));
  mc->SetContainer(ASlice.XAxisContainer());
  if (ALayout == lAdditionalTotals) {
    ASlice.YAxisContainer()->Fields()->GetItem(0)->SetAdditionalTotalFunctions({af_Max, af_Count});
    ASlice.YAxisContainer()->SetAdditionalGrandTotalFunctions({af_Min});
  }
  if (ALayout == lRowPercent) m->SetDisplayAs(da_RowPercentTotal);
  ASlice.EndUpdate();
  if (ALayout == lTreeRows) ASlice.YAxisContainer()->SetAxisType(at_Tree);
}

// The text as it was made before: every cell read through its grid
// position, the header texts and the cells' lines joined.
std::string CellByCell(TpvxSlice& ASlice, int32_t ARows, int32_t ACols) {
  std::string text = ASlice.XAxisContainer()->GetAsPlainText(0, ACols - 1, false);
  text += ASlice.YAxisContainer()->GetAsPlainText(0, ARows - 1, false);
  for (int32_t r = 0; r < ARows; ++r) {
    for (int32_t c = 0; c < ACols; ++c) (text += ASlice.GetMeasureValueCaption(c, r)) += '\t';
    text.back() = '\n';
  }
  return text;
}

void BM_Copy(benchmark::State& state) {
  const auto layout = static_cast<TLayout>(state.range(0));
  const int32_t side = state.range(1) == 1 ? 1000 : 2000;
  const bool cores = state.range(2) == 1;
  TpvxCube& cube = CopyCube();
  pvxSetComputeWorkers(cores ? 0 : -1);
  TpvxSlice slice;
  slice.SetCube(&cube);
  Lay(slice, layout);
  if (slice.GetRowCount() < side || slice.GetColCount() < side) {
    state.SkipWithError("the grid is smaller than the selection");
    return;
  }
  const double cells = static_cast<double>(side) * side;
  double wallMs = 0, cpuMs = 0, growth = 0;
  size_t size = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const long before = pvbench::StatusKB("VmRSS");
    pvbench::ResetPeak();
    const double wall0 = pvbench::NowMs(), cpu0 = pvbench::CpuMs();
    std::string text = slice.GetAsPlainText(0, side - 1, 0, side - 1, false);
    wallMs += pvbench::NowMs() - wall0;
    cpuMs += pvbench::CpuMs() - cpu0;
    growth = std::max(growth, static_cast<double>(pvbench::StatusKB("VmHWM") - before) * 1024);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
    ++runs;
  }
  const double ns = wallMs * 1e6 / runs / cells, cpuNs = cpuMs * 1e6 / runs / cells;
  state.counters["ns_per_cell"] = ns;
  state.counters["cpu_ns_per_cell"] = cpuNs;
  state.counters["memory_per_text"] = growth / static_cast<double>(size);
  std::string line = std::string(kLayoutNames[layout]) + ", " + std::to_string(side) + " x " + std::to_string(side) +
                     (cores ? ", all cores" : ", one thread");
  std::printf("%s: %.0f ns per cell (%.0f ns processor time), text %.1f MB, peak %.2f times the text", line.c_str(), ns,
              cpuNs, static_cast<double>(size) / (1 << 20), growth / static_cast<double>(size));
  if (!cores) {
    const double cpu0 = pvbench::CpuMs();
    const std::string reference = CellByCell(slice, side, side);
    const double refNs = (pvbench::CpuMs() - cpu0) * 1e6 / cells;
    state.counters["cell_by_cell_cpu_ns_per_cell"] = refNs;
    std::printf("; cell by cell %.0f ns of processor time per cell (%.1f times)", refNs, refNs / cpuNs);
  }
  std::printf("\n");
  pvxSetComputeWorkers(0);
}

}  // namespace

BENCHMARK(BM_Copy)
    ->ArgsProduct({{lPlain, lAdditionalTotals, lTreeRows, lRowPercent}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
