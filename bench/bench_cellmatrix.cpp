// The cell storage at the scale of a wide pivot: 1,000,000 records over a
// 12-member column axis and a 50,000-member row axis, with sum, average,
// sample variance and count-of-unique measures; every record feeds its cell
// and the three totals above it, the variance in two walks. Reports the
// bytes the finished matrix holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "slice/pvxcellmatrix.h"

namespace {

// Builds and fills a cell matrix straight from generated records, with no cube or slice around it.
// The records are made once and shared by the iterations; each iteration shapes the matrix from
// two one-level axes, creates the cells the records touch and only then feeds in the values. That
// order matters, because the feeding loop writes straight into slots it finds by position.
constexpr int32_t kRecords = 1000000, kCategories = 12, kCustomers = 50000, kProducts = 1000;

// Index 0 of each list is the total level, -1, with its single node; index 1 is level 0, whose
// nodes all have parent 0.
TpvxMatrixAxisShape FlatAxis(int32_t ANodes) {
  TpvxMatrixAxisShape a;
  a.LevelCount = 1;
  a.NodeCounts = {1, ANodes};
  a.Parents = {{}, std::vector<int32_t>(static_cast<size_t>(ANodes), 0)};
  a.AdditionalTotals = {{}, {}};
  return a;
}

struct Records {
  std::vector<int32_t> Category, Customer, Product;
  std::vector<double> Amount;
  Records() {
    std::mt19937 rng(42);
    // Skewed like the reference orders: a few customers buy often.
    std::exponential_distribution<double> skew(6.0);
    for (int32_t r = 0; r < kRecords; ++r) {
      // The draws average 1/6, so the product number averages about 83; a rare draw of 2 or more
      // is clamped to 999.
      const int32_t p = std::min(kProducts - 1, static_cast<int32_t>(skew(rng) * kProducts / 2));
      Product.push_back(p);
      Category.push_back(p % kCategories);
      Customer.push_back(std::min(kCustomers - 1, static_cast<int32_t>(skew(rng) * kCustomers)));
      Amount.push_back(static_cast<double>(rng() % 100000) / 100);
    }
  }
};

void BM_WidePivotCells(benchmark::State& state) {
  static const Records recs;
  const TpvxMatrixAxisShape base = FlatAxis(kCategories), second = FlatAxis(kCustomers);
  const TpvxAgrFunc funcs[4] = {af_Sum, af_Avg, af_Variance, af_CountOfUnique};
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TpvxMeasureCells>> cells;
    std::vector<TpvxMeasureCells*> list;
    for (TpvxAgrFunc f : funcs) {
      cells.push_back(std::make_unique<TpvxMeasureCells>());
      cells.back()->PairSettings.assign(2, std::vector<TpvxMatrixPairSetting>(2, {f, false}));
      list.push_back(cells.back().get());
    }
    TpvxCellMatrix m;
    m.Build(base, second, list, kRecords);
    m.SetSimple(-1, 0);
    // The cells of every row gathered first, then each row made whole.
    std::vector<std::vector<uint8_t>> seen(kCategories + 1, std::vector<uint8_t>(kCustomers, 0));
    for (int32_t r = 0; r < kRecords; ++r) {
      const int32_t b = recs.Category[static_cast<size_t>(r)], s = recs.Customer[static_cast<size_t>(r)];
      seen[static_cast<size_t>(b)][static_cast<size_t>(s)] = 1;
      // The extra last row marks each customer with a record in any category, for the total over
      // the categories.
      seen[kCategories][static_cast<size_t>(s)] = 1;
    }
    std::vector<int32_t> nodes;
    for (int32_t b = 0; b <= kCategories; ++b) {
      nodes.clear();
      // Walking the marks gives each customer once and in ascending order, however many records it
      // has.
      for (int32_t s = 0; s < kCustomers; ++s)
        if (seen[static_cast<size_t>(b)][static_cast<size_t>(s)]) nodes.push_back(s);
      if (b < kCategories) {
        m.FillRow(0, 0, b, nodes.data(), static_cast<int32_t>(nodes.size()));
        const int32_t zero = 0;
        if (!nodes.empty()) m.FillRow(0, -1, b, &zero, 1);
      } else {
        m.FillRow(-1, 0, 0, nodes.data(), static_cast<int32_t>(nodes.size()));
      }
    }
    int32_t pos;
    m.AddCells(-1, -1, 0, 0, pos);
    // Two walks: the variance sums, the means, then every function.
    for (int step = 1; step <= 2; ++step) {
      for (int32_t r = 0; r < kRecords; ++r) {
        const int32_t b = recs.Category[static_cast<size_t>(r)], s = recs.Customer[static_cast<size_t>(r)];
        const Variant amount(recs.Amount[static_cast<size_t>(r)]);
        // Each entry is base level, second level and base node. A record of category 3 and
        // customer 70 feeds (3, 70), the customer's total (0, 70), the category's total (3, 0) and
        // the grand total (0, 0).
        const int32_t cellsAt[4][3] = {{0, 0, b}, {-1, 0, 0}, {0, -1, b}, {-1, -1, 0}};
        for (const auto& c : cellsAt) {
          const int32_t sn = c[1] == 0 ? s : 0;
          const int32_t p = m.Position(c[0], c[1], c[2], sn);
          for (int32_t k = 0; k < 4; ++k) {
            // Only the variance, measure 2, needs the first walk; feeding the others here too
            // would count every record twice.
            if (step == 1 && k != 2) continue;
            int32_t stride;
            // The slots lie stride bytes apart, and the stride depends on the measure, while the
            // position p serves all four.
            uint8_t* row = m.RowSlots(c[0], c[1], c[2], k, stride);
            auto* slot =
                reinterpret_cast<TpvxMeasureValue*>(row + static_cast<size_t>(p) * static_cast<size_t>(stride));
            pvxProcessorOf(funcs[k]).Func(slot, list[static_cast<size_t>(k)]->Store(),
                                          k == 3 ? Variant(recs.Product[static_cast<size_t>(r)]) : amount, step,
                                          recs.Product[static_cast<size_t>(r)]);
          }
        }
      }
      // The variance has to be prepared at all four level pairs after the first walk, before the
      // second one uses the means.
      if (step == 1)
        for (int32_t bl = -1; bl < 1; ++bl)
          for (int32_t sl = -1; sl < 1; ++sl) m.PrepareVariance(bl, sl, 2);
    }
    m.Final();
    m.TrimAll();
    bytes = m.MemoryUsed();
    benchmark::DoNotOptimize(m.GetCells(-1, -1, 0, 0, 0));
  }
  state.counters["matrix_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_WidePivotCells)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
