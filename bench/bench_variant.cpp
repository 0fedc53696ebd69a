// Variant hot paths: folding numbers into an accumulator (the aggregates),
// copying shared texts (cells and dictionaries) and comparing values (sorts).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rtl/variant.h"

static void BM_VariantSumIntegers(benchmark::State& State) {
  std::vector<Variant> values;
  // The values run through 0 to 999 a hundred times, so one pass sums to 100 * 499,500 =
  // 49,950,000, which still fits a 32-bit integer.
  for (int i = 0; i < 100000; ++i) values.emplace_back(i % 1000);
  for (auto _ : State) {
    Variant sum;
    for (const auto& v : values) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_VariantSumIntegers);

static void BM_VariantSumDoubles(benchmark::State& State) {
  std::vector<Variant> values;
  for (int i = 0; i < 100000; ++i) values.emplace_back(i * 0.5);
  for (auto _ : State) {
    // Starting from 0.0 keeps both sides of each addition doubles from the first value on.
    Variant sum = 0.0;
    for (const auto& v : values) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_VariantSumDoubles);

static void BM_VariantCopySharedText(benchmark::State& State) {
  const Variant text(std::string(40, 'x'));
  std::vector<Variant> cells(100000);
  for (auto _ : State) {
    // From the second pass on, each cell already holds the text, so the loop times replacing a
    // value and not only filling an empty cell.
    for (auto& c : cells) c = text;
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(cells.size()));
}
BENCHMARK(BM_VariantCopySharedText);

static void BM_VariantCompareMixed(benchmark::State& State) {
  std::vector<Variant> values;
  // Integers, doubles and raw Currency values alternate, beginning 0, 1.5, raw 2, so each
  // comparison of neighbours in the timed loop meets two different types.
  for (int i = 0; i < 100000; ++i)
    values.push_back(i % 3 == 0 ? Variant(i) : (i % 3 == 1 ? Variant(i * 1.5) : Variant(Currency::FromRaw(i))));
  for (auto _ : State) {
    int less = 0;
    for (size_t i = 1; i < values.size(); ++i) less += values[i - 1] < values[i];
    benchmark::DoNotOptimize(less);
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_VariantCompareMixed);
