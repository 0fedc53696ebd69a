// Axis builds of a slice over a cube of 1,000,000 records: the source
// tree, the order of the passing records and the axis tree of a
// 50,000-member axis, of a two-level axis, and the data-only reorder after
// a filter change.
#include <benchmark/benchmark.h>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "slice/pvxslice.h"

namespace {

constexpr int32_t kRecords = 1000000;
constexpr int32_t kCustomers = 50000;

// Customer (50,000 values), Region (8) and Year (20), opened from its own
// cube stream.
struct TBigCube {
  TpvxCube Cube;
  TBigCube() {
    pvbench::OpenFilled(Cube, [](TpvxCube& ASource) {
      const auto dicts = pvbench::AddIntegerFields(
          ASource, {{"Customer", 0, kCustomers}, {"Region", 0, 8}, {"Year", 2000, 20}}, kRecords);
      pvbench::TLcg x;
      for (int32_t r = 0; r < kRecords; ++r) {
        PpvxCUVArray rec = ASource.SourceHolder()->GetSourceRec(r);
        const uint32_t v = x.Next();
        rec[0] = dicts[0]->List()[(v >> 8) % kCustomers];
        rec[1] = dicts[1]->List()[(v >> 4) % 8];
        rec[2] = dicts[2]->List()[(r / 7) % 20];
      }
    });
  }
};

TpvxCube& BigCube() {
  static TBigCube c;
  return c.Cube;
}

void Rebuild(TpvxSlice& ASlice, const TpvxChangesInSlice& AChanges) {
  ASlice.StartChange();
  ASlice.StopChange(AChanges);
}

void AxisOf(benchmark::State& state, std::initializer_list<const char*> AFields) {
  TpvxSlice slice;
  slice.SetCube(&BigCube());
  for (const char* f : AFields) slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(f));
  for (auto _ : state) {
    Rebuild(slice, {chs_CapXAxis});
    benchmark::DoNotOptimize(slice.XAxisContainer()->CellsCount());
  }
  state.counters["cells"] = slice.XAxisContainer()->CellsCount();
}

void BM_AxisOf50000Members(benchmark::State& state) { AxisOf(state, {"Customer"}); }
void BM_AxisOfRegionThenCustomer(benchmark::State& state) { AxisOf(state, {"Region", "Customer"}); }
void BM_AxisOfYearRegion(benchmark::State& state) { AxisOf(state, {"Year", "Region"}); }

// A filter change keeps the trees' levels and only reorders.
void BM_ReorderAfterFilter(benchmark::State& state) {
  TpvxSlice slice;
  slice.SetCube(&BigCube());
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Customer"));
  TpvxSliceField* region = slice.SliceFields()->GetItemByName("Region");
  bool on = false;
  for (auto _ : state) {
    TpvxFilterManager* fm = slice.FilterManager();
    fm->StartChangeExt();
    region->SetUVFilterOf(3, on);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
    on = !on;
  }
  state.counters["cells"] = slice.XAxisContainer()->CellsCount();
}

}  // namespace

BENCHMARK(BM_AxisOf50000Members)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisOfRegionThenCustomer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisOfYearRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReorderAfterFilter)->Unit(benchmark::kMillisecond);
