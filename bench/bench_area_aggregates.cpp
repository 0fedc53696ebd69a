// The aggregates of "select all" over a large sparse pivot grid (about 24
// million positions, 200,000 records): the walk over every position that
// the area aggregate once was, against the slice's pass over the cells the
// matrix holds, for the five functions of the status band. Each run prints
// both times and their ratio; /0 has more columns than rows (the rows are
// the matrix's base axis), /1 the other way round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "slice/pvxaggregates.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

constexpr int32_t kRecords = 200000;
constexpr int32_t kWide = 6000;
constexpr int32_t kTall = 4000;

// Wide (6,000 values), Tall (4,000) and Amount, opened from its own cube
// stream; the records meet about one pair in a hundred.
TpvxCube& SparseCube() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvbench::OpenFilled(*c, [](TpvxCube& ASource) {
      const auto dicts =
          pvbench::AddIntegerFields(ASource, {{"Wide", 0, kWide}, {"Tall", 0, kTall}, {"Amount", 0, 1000}}, kRecords);
      pvbench::TLcg x;
      for (int32_t r = 0; r < kRecords; ++r) {
        PpvxCUVArray rec = ASource.SourceHolder()->GetSourceRec(r);
        rec[0] = dicts[0]->List()[(x.Next() >> 8) % kWide];
        rec[1] = dicts[1]->List()[(x.Next() >> 8) % kTall];
        rec[2] = dicts[2]->List()[(x.Next() >> 8) % 1000];
      }
    });
    return c;
  }();
  return *cube;
}

const std::vector<TpvxSelAgrFunc> kFuncs = {af_Sum, af_Count, af_Min, af_Max, af_Avg};

// The walk over every position, one function at a time, as the status
// band asked before.
std::vector<Variant> PlainWalk(const TpvxSlice& ASlice, int32_t ARight, int32_t ABottom) {
  std::vector<Variant> r;
  for (TpvxSelAgrFunc f : kFuncs) {
    const TpvxMeasureProcessor& proc = pvxProcessorOf(f);
    TpvxMeasureValueStore store;
    alignas(16) uint8_t buffer[32] = {};
    auto* acc = reinterpret_cast<TpvxMeasureValue*>(buffer);
    proc.NewMeasureValue(acc, store);
    for (int32_t c = 0; c <= ARight; ++c)
      for (int32_t row = 0; row <= ABottom; ++row) proc.Func(acc, store, ASlice.GetMeasureValue(c, row), 0, 0);
    r.push_back(proc.GetItem(acc, store));
    proc.DestroyMeasure(acc, store);
  }
  return r;
}

double Seconds(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

void BM_SelectAllAggregates(benchmark::State& state) {
  TpvxSlice slice;
  slice.SetCube(&SparseCube());
  const bool wideColumns = state.range(0) == 0;
  slice.BeginUpdate();
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(wideColumns ? "Wide" : "Tall"));
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(wideColumns ? "Tall" : "Wide"));
  slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "sum", "", af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  const int32_t right = slice.GetColCount() - 1, bottom = slice.GetRowCount() - 1;

  auto start = std::chrono::steady_clock::now();
  const std::vector<Variant> plain = PlainWalk(slice, right, bottom);
  const double plainSeconds = Seconds(start);

  double heldSeconds = 0;
  int64_t runs = 0;
  std::vector<Variant> held;
  for (auto _ : state) {
    start = std::chrono::steady_clock::now();
    held = slice.CalcFuncsForSelectedArea(kFuncs, 0, 0, right, bottom);
    heldSeconds += Seconds(start);
    ++runs;
    benchmark::DoNotOptimize(held.data());
  }
  for (size_t i = 0; i < kFuncs.size(); ++i)
    if (!(held[i] == plain[i])) state.SkipWithError("the pass over the held cells differs from the walk");
  const double perRun = heldSeconds / static_cast<double>(runs);
  state.counters["positions"] = static_cast<double>(right + 1) * (bottom + 1);
  state.counters["walk_ms"] = plainSeconds * 1000;
  state.counters["ratio"] = plainSeconds / perRun;
  std::printf("select all over %d x %d positions (base axis %s): walk %.0f ms, held cells %.1f ms, ratio %.0f\n",
              right + 1, bottom + 1, slice.MeasuresContainer()->BaseAxisIsX() ? "columns" : "rows", plainSeconds * 1000,
              perRun * 1000, plainSeconds / perRun);
}

}  // namespace

BENCHMARK(BM_SelectAllAggregates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
