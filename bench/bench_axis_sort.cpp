// Sorting one axis of 200,000 siblings under the grand total by their
// totals, after the slice has computed: the resort alone, ascending and
// with the field walked backward. Beside it, over the same siblings, the
// rank display mode (the dense ranks of every cell made afresh) and a
// percentile highlight (the group's extremes and one percentile made
// afresh, then asked for one cell).
#include <benchmark/benchmark.h>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

namespace {

constexpr int32_t kMembers = 200000;
constexpr int32_t kRecords = 400000;

// Member (200,000 values) and Amount (1,000 values), opened from its own
// cube stream.
struct TSiblingsCube {
  TpvxCube Cube;
  TSiblingsCube() {
    pvbench::OpenFilled(Cube, [](TpvxCube& ASource) {
      const auto dicts = pvbench::AddIntegerFields(ASource, {{"Member", 0, kMembers}, {"Amount", 0, 1000}}, kRecords);
      pvbench::TLcg x;
      for (int32_t r = 0; r < kRecords; ++r) {
        PpvxCUVArray rec = ASource.SourceHolder()->GetSourceRec(r);
        const uint32_t v = x.Next();
        rec[0] = dicts[0]->List()[r % kMembers];
        rec[1] = dicts[1]->List()[(v >> 8) % 1000];
      }
    });
  }
};

TpvxCube& SiblingsCube() {
  static TSiblingsCube c;
  return c.Cube;
}

void SortByTotal(benchmark::State& state, TpvxSortDirection ADirection) {
  TpvxSlice slice;
  slice.SetCube(&SiblingsCube());
  auto* measures = slice.MeasuresContainer();
  TpvxAxisContainer* x = slice.XAxisContainer();
  slice.BeginUpdate();
  x->AddDimension(slice.SliceFields()->GetItemByName("Member"));
  x->Fields()->GetItem(0)->SetSortDirection(ADirection);
  measures->AddMeasure(slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
  measures->SetContainer(slice.YAxisContainer());
  slice.EndUpdate();
  x->SetDefaultTypeSort(md_tsa_ByTotalValue);
  for (auto _ : state) {
    x->SortTree();
    benchmark::DoNotOptimize(x->AxisSortTree());
  }
  state.counters["siblings"] = x->AxisTree().Level(0).Count;
}

// A computed slice with the siblings on X and one sum.
void SiblingsSlice(TpvxSlice& ASlice) {
  ASlice.SetCube(&SiblingsCube());
  auto* measures = ASlice.MeasuresContainer();
  ASlice.BeginUpdate();
  ASlice.XAxisContainer()->AddDimension(ASlice.SliceFields()->GetItemByName("Member"));
  measures->AddMeasure(ASlice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
  measures->SetContainer(ASlice.YAxisContainer());
  ASlice.EndUpdate();
}

void BM_RankMode200000Siblings(benchmark::State& state) {
  TpvxSlice slice;
  SiblingsSlice(slice);
  auto* measures = slice.MeasuresContainer();
  TpvxMeasureField* m = measures->GetMeasure(0);
  m->SetDisplayAs(da_RowRank);
  TpvxMeasureCell cell;
  for (auto _ : state) {
    m->ClearStats();
    slice.GetMeasureCell(7, 0, cell);
    benchmark::DoNotOptimize(cell.StrValue);
  }
  state.counters["siblings"] = slice.XAxisContainer()->AxisTree().Level(0).Count;
}

void BM_PercentileHighlight200000Siblings(benchmark::State& state) {
  TpvxSlice slice;
  SiblingsSlice(slice);
  auto* measures = slice.MeasuresContainer();
  TpvxMeasureField* m = measures->GetMeasure(0);
  TpvxMeasureCell cell;
  slice.GetMeasureCell(7, 0, cell);
  double v = 0;
  for (auto _ : state) {
    m->ClearStats();
    // By row: the 200,000 columns of the row form the group.
    v = m->Highlights()->RequestPercentile(&cell, 90, false);
    benchmark::DoNotOptimize(v);
  }
  state.counters["siblings"] = slice.XAxisContainer()->AxisTree().Level(0).Count;
}

void BM_SortByTotal200000Siblings(benchmark::State& state) { SortByTotal(state, pvsd_Asc); }
void BM_SortByTotal200000SiblingsDescending(benchmark::State& state) { SortByTotal(state, pvsd_Desc); }

}  // namespace

BENCHMARK(BM_SortByTotal200000Siblings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByTotal200000SiblingsDescending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankMode200000Siblings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PercentileHighlight200000Siblings)->Unit(benchmark::kMillisecond);
