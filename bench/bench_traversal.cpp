// Visible nodes and header traversal of a 50,000-member row axis (two
// fields and the measures band under them): the fill of the visible
// list, a traversal of one screen of rows from the middle (what the grid
// does per paint) and a traversal of the whole axis (what an export does).
#include <benchmark/benchmark.h>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/samplegen.h"

namespace {

constexpr int32_t kCustomers = 50000;

// Customer (50,000 values) and Region (2) with an Amount, each customer in
// both regions.
struct TCustomersSlice {
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxAxisContainer* Y = nullptr;
  TCustomersSlice() {
    pvbench::OpenFilled(Cube, [](TpvxCube& ASource) {
      std::vector<std::vector<Variant>> rows;
      rows.reserve(kCustomers * 2);
      for (int32_t c = 0; c < kCustomers; ++c)
        for (int32_t r = 0; r < 2; ++r)
          rows.push_back({Variant::FromInteger(c), Variant::FromInteger(r), Variant(double(c % 97 + r))});
      pvsample::FillRows(
          ASource,
          {{"Customer", pvdt_Integer, "", ""}, {"Region", pvdt_Integer, "", ""}, {"Amount", pvdt_Double, "", ""}},
          rows);
    });
    Slice.SetCube(&Cube);
    Y = Slice.YAxisContainer();
    auto* m = Slice.MeasuresContainer();
    Slice.BeginUpdate();
    Y->AddDimension(Slice.SliceFields()->GetItemByName("Customer"));
    Y->AddDimension(Slice.SliceFields()->GetItemByName("Region"));
    m->AddMeasure(Slice.SliceFields()->GetItemByName("Amount"), "sum", "Sum", af_Sum);
    m->AddMeasure(Slice.SliceFields()->GetItemByName("Amount"), "count", "Count", af_Count);
    m->SetContainer(Y);
    Slice.EndUpdate();
  }
};

TCustomersSlice& Customers() {
  static TCustomersSlice s;
  return s;
}

void BM_FillVisible50k(benchmark::State& state) {
  TpvxAxisContainer* y = Customers().Y;
  for (auto _ : state) y->FillVisibleArray();
  state.counters["rows"] = y->GetVisibleNodeCount();
}
BENCHMARK(BM_FillVisible50k)->Unit(benchmark::kMillisecond);

// One screen of 40 rows from the middle: the callback stops at the first
// cell that reaches the end of the window.
void BM_TraverseWindow50k(benchmark::State& state) {
  TpvxAxisContainer* y = Customers().Y;
  const int32_t start = y->GetVisibleNodeCount() / 2 + 3;
  const int16_t last = static_cast<int16_t>(y->GetVisibleLevelCount() - 1);
  int64_t cells = 0;
  for (auto _ : state)
    y->TraverseAxis(0, last, start, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
      ++cells;
      benchmark::DoNotOptimize(ARec.Text.data());
      return ARec.TreeRect.Cell + ARec.TreeRect.SizeCell >= 40;
    });
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TraverseWindow50k)->Unit(benchmark::kMicrosecond);

void BM_TraverseAll50k(benchmark::State& state) {
  TpvxAxisContainer* y = Customers().Y;
  const int16_t last = static_cast<int16_t>(y->GetVisibleLevelCount() - 1);
  int64_t cells = 0;
  for (auto _ : state)
    y->TraverseAxis(0, last, 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) {
      ++cells;
      benchmark::DoNotOptimize(ARec.Text.data());
      return false;
    });
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TraverseAll50k)->Unit(benchmark::kMillisecond);

}  // namespace
