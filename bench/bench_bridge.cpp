// A one-line calculated measure over 100,000 cells through the interpreter
// bridge, as the slice's computation runs it: per cell the current cell is
// written into Measures and Dimensions and the measure's procedure is
// called; the procedure reads another measure's value in that cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "foundation/pvxcodeutils.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/scripting/bridge/slice_double.h"
#include "tools/samplegen.h"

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
  State.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * TGridSlice::kCols * TGridSlice::kRows,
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

// The same one-line measure through the real slice: a generated orders
// cube with countries and categories on the columns and 2,000 customers on
// the rows, about 130,000 cells at every level pair. One slice sums the
// amounts, a second one also has the calculated measure; the difference of
// their recalculations is what the calculated measure costs, reported per
// cell it computed.
namespace {

TpvxCube& BenchOrders() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvbench::OpenFilled(*c, [](TpvxCube& ASource) { pvsample::FillOrders(ASource, 300000); });
    return c;
  }();
  return *cube;
}

// A slice over ACube with AColumns on the columns, ARow on the rows and the
// Sum of Amount; AScript adds the calculated measure "Twice": none (-1), one
// that reads the Sum of its cell (0), an empty procedure (1), or the empty
// procedure with "calculate all cells" (2).
std::unique_ptr<TpvxSlice> SliceOf(TpvxCube& ACube, std::initializer_list<const char*> AColumns, const char* ARow,
                                   int64_t AScript) {
  auto slice = std::make_unique<TpvxSlice>();
  slice->SetCube(&ACube);
  auto* measures = slice->MeasuresContainer();
  TpvxSliceFields* fields = slice->SliceFields();
  slice->BeginUpdate();
  for (const char* column : AColumns) slice->XAxisContainer()->AddDimension(fields->GetItemByName(column));
  slice->YAxisContainer()->AddDimension(fields->GetItemByName(ARow));
  measures->AddMeasure(fields->GetItemByName("Amount"), "Amount", "Amount", af_Sum);
  if (AScript >= 0) {
    const int32_t m = measures->AddCalcMeasure("Twice", "Twice", af_Formula, "TwiceOnGetValue",
                                               AScript == 0 ? "  Result := Measures['Amount'].Value * 2;" : "");
    if (AScript == 2) measures->GetMeasure(static_cast<int16_t>(m))->SetCalcAllCells(true);
  }
  slice->EndUpdate();
  return slice;
}

std::unique_ptr<TpvxSlice> OrdersSlice(bool AWithFormula) {
  return SliceOf(BenchOrders(), {"Country", "Category"}, "Customer", AWithFormula ? 0 : -1);
}

double Seconds(const std::function<void()>& AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

static void BM_CalculatedMeasureInTheSlice(benchmark::State& State) {
  pvxInitScripting();
  std::unique_ptr<TpvxSlice> plain = OrdersSlice(false), calc = OrdersSlice(true);
  // The cells the procedure computes: every cell of the calculated measure.
  int64_t cells = 0;
  for (int16_t xl = -1; xl < calc->XAxisContainer()->AxisTree().LevelCount(); ++xl)
    for (int16_t yl = -1; yl < calc->YAxisContainer()->AxisTree().LevelCount(); ++yl)
      for (int32_t xi = 0; xi < calc->XAxisContainer()->AxisTree().Level(xl).Count; ++xi)
        for (int32_t yi = 0; yi < calc->YAxisContainer()->AxisTree().Level(yl).Count; ++yi)
          cells += !calc->GetMeasureValueXY(xl, yl, xi, yi, 1).IsEmptyOrNull();
  if (cells == 0) {
    State.SkipWithError("the calculated measure computed no cell");
    return;
  }
  double plainTotal = 0, calcTotal = 0;
  for (auto _ : State) {
    const double p = Seconds([&] { plain->InBracket({chs_CapMeasures}, [] {}); });
    const double c = Seconds([&] { calc->InBracket({chs_CapMeasures}, [] {}); });
    plainTotal += p;
    calcTotal += c;
    State.SetIterationTime(std::max(0.0, c - p));
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["cells"] = static_cast<double>(cells);
  State.counters["ns_per_cell"] = (calcTotal - plainTotal) / n / static_cast<double>(cells) * 1e9;
  State.counters["recalc_plain_ms"] = plainTotal / n * 1e3;
  State.counters["recalc_calc_ms"] = calcTotal / n * 1e3;
}
BENCHMARK(BM_CalculatedMeasureInTheSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The cost of a scripted cell against a plain Sum, at 100,000 cells: a grid
// of 100 columns by 1,000 rows with one record in every cell. The plain
// slice sums the amounts; the scripted one also has a calculated measure,
// which computes every cell of the grid and its totals (101,101 cells).
// Variants: the measure reads the Sum of its cell (0), its procedure does
// nothing (1: what the bridge costs per cell), and the empty procedure with
// "calculate all cells" (2: the computation also makes the cells). Reported
// per scripted cell: the difference of the two recalculations, and their
// ratio.
namespace {

TpvxCube& GridCube() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvbench::OpenFilled(*c, [](TpvxCube& ASource) {
      std::vector<std::vector<Variant>> rows;
      rows.reserve(100000);
      for (int32_t col = 0; col < 100; ++col)
        for (int32_t row = 0; row < 1000; ++row)
          rows.push_back({Variant(col), Variant(row), Variant(static_cast<double>((col * 7 + row) % 97))});
      pvsample::FillRows(
          ASource, {{"Col", pvdt_Integer, "", ""}, {"Row", pvdt_Integer, "", ""}, {"Amount", pvdt_Double, "", ""}},
          rows);
    });
    return c;
  }();
  return *cube;
}

std::unique_ptr<TpvxSlice> GridSlice(int64_t AScript) { return SliceOf(GridCube(), {"Col"}, "Row", AScript); }

}  // namespace

static void BM_ScriptedCellAgainstAPlainSum(benchmark::State& State) {
  pvxInitScripting();
  std::unique_ptr<TpvxSlice> plain = GridSlice(-1), calc = GridSlice(State.range(0));
  const int64_t cells = (100 + 1) * (1000 + 1);
  double plainTotal = 0, calcTotal = 0;
  for (auto _ : State) {
    const double p = Seconds([&] { plain->InBracket({chs_CapMeasures}, [] {}); });
    const double c = Seconds([&] { calc->InBracket({chs_CapMeasures}, [] {}); });
    plainTotal += p;
    calcTotal += c;
    State.SetIterationTime(std::max(0.0, c - p));
  }
  if (calc->GetMeasureValueXY(0, 0, 99, 999, 1).IsEmpty() && State.range(0) == 0)
    State.SkipWithError("the calculated measure computed no cell");
  const double n = static_cast<double>(State.iterations());
  State.counters["ns_per_cell"] = (calcTotal - plainTotal) / n / static_cast<double>(cells) * 1e9;
  State.counters["ratio_to_sum"] = plainTotal > 0 ? calcTotal / plainTotal : 0;
  State.counters["recalc_plain_ms"] = plainTotal / n * 1e3;
  State.counters["recalc_calc_ms"] = calcTotal / n * 1e3;
}
BENCHMARK(BM_ScriptedCellAgainstAPlainSum)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
