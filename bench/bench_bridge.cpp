// A one-line calculated measure over 100,000 cells through the interpreter
// bridge, as the slice's computation runs it: per cell the current cell is
// written into Measures and Dimensions and the measure's procedure is
// called; the procedure reads another measure's value in that cell.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/pvxcodeutils.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "tests/scripting/bridge/slice_double.h"

namespace {

// 100 columns by 1,000 rows of stored values for measure 0.
class TGridSlice : public TSliceDouble {
public:
  static constexpr int32_t kCols = 100;
  static constexpr int32_t kRows = 1000;
  TGridSlice() : TSliceDouble(0, 1) {
    Values.resize(static_cast<size_t>(kCols) * kRows);
    for (size_t k = 0; k < Values.size(); ++k) Values[k] = static_cast<double>(k % 977);
  }
  Variant GetMeasureValueBS(int16_t b, int16_t s, int32_t i, int32_t j, int32_t m, int16_t, int16_t) override {
    if (b != 0 || s != 0 || m != 0 || i < 0 || i >= kCols || j < 0 || j >= kRows) return Unassigned();
    return Variant(Values[static_cast<size_t>(i) * kRows + static_cast<size_t>(j)]);
  }
  std::vector<double> Values;
};

}  // namespace

static void BM_CalculatedMeasureCells(benchmark::State& State) {
  pvxInitScripting();
  TGridSlice slice;
  slice.AddCalculated("Twice");
  TStrings* script = slice.Interpreter->GetScript();
  pvxAddEventWCode(script, "PascalScript", pvxGetValueEvent, "TwiceOnGetValue",
                   "  Result := Measures['Sales'].CurrentValue * 2;");
  slice.PreparePass();
  void* proc = slice.Interpreter->GetFunctionPointer("TwiceOnGetValue");
  if (proc == nullptr) {
    State.SkipWithError(("compile failed: " + slice.Interpreter->GetErrorMsg()).c_str());
    return;
  }
  double check = 0;
  for (auto _ : State) {
    for (int32_t i = 0; i < TGridSlice::kCols; ++i)
      for (int32_t j = 0; j < TGridSlice::kRows; ++j) {
        slice.Measures->SetCurrentCell(true, 1, 1, 0, 0, i, j);
        slice.Dimensions->SetCurrentCell(true, 1, 1, 0, 0, i, j);
        check += slice.Interpreter->CallFunction(proc, Null()).AsDouble();
      }
  }
  benchmark::DoNotOptimize(check);
  State.SetItemsProcessed(State.iterations() * TGridSlice::kCols * TGridSlice::kRows);
  State.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * TGridSlice::kCols * TGridSlice::kRows,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CalculatedMeasureCells)->Unit(benchmark::kMillisecond);

// What a slice pays for its interpreter: two scripts prepared with every
// registration module and the slice classes.
static void BM_InterpreterCreate(benchmark::State& State) {
  pvxInitScripting();
  for (auto _ : State) {
    IpvInterpreterRef intf = CreateInterpreter(nullptr);
    benchmark::DoNotOptimize(intf.get());
  }
}
BENCHMARK(BM_InterpreterCreate)->Unit(benchmark::kMicrosecond);
