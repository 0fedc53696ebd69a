// Loading value dictionaries: values per second for a million texts with
// fifty thousand distinct ones (with and without case) and a million
// doubles, through the load cycle (hash buckets, one sort, numbering).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cube/pvxcubefields.h"
#include "cube/pvxuniquevalues.h"

namespace {

// Fixed-seed inputs are built outside the timed part, then fed value by value into the dictionary
// of a fresh field. The bulk loads keep one order of calls: loading mode on, adds, sort, index,
// loading mode off. The insert case prepares its dictionary the same way with the clock stopped,
// then times adds made after loading mode has ended. The field is destroyed inside the timed loop,
// so its teardown counts too.
constexpr int kValues = 1000000;
constexpr int kDistinct = 50000;

std::unique_ptr<TpvxUVField> MakeField(TpvxDataType AType, bool ACaseSensitive) {
  TpvxFieldProperties p;
  p.CubeFieldName = "F";
  p.DataType = AType;
  p.CaseSensitive = ACaseSensitive;
  p.Saved = true;
  return std::make_unique<TpvxUVField>(nullptr, p);
}

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 rng(1);
    std::vector<std::string> base(kDistinct);
    // 7919 shares no factor with 1000003, so the 50,000 numbers are all different but not in
    // ascending order: k = 127 gives 1005713 % 1000003 = 5710.
    for (int k = 0; k < kDistinct; ++k) base[static_cast<size_t>(k)] = "Customer " + std::to_string(k * 7919 % 1000003);
    std::vector<std::string> v(kValues);
    for (auto& s : v) {
      s = base[rng() % kDistinct];
      // About half the texts become upper case, so a case-sensitive load can meet up to 100,000
      // spellings, the other at most 50,000.
      if (rng() & 1)
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return v;
  }();
  return texts;
}

void LoadTexts(benchmark::State& state) {
  // Fetched before the loop, so building the texts is not timed.
  const auto& texts = Texts();
  bool caseSensitive = state.range(0) != 0;
  for (auto _ : state) {
    auto f = MakeField(pvdt_String, caseSensitive);
    TpvxBaseUniqueValues* d = f->UniqueValues();
    d->SetLoading(true);
    PpvxCommonUV uv;
    for (const std::string& s : texts) d->AddValueCopy(s.c_str(), uv);
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    benchmark::DoNotOptimize(d->Count());
    state.counters["distinct"] = d->Count();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(LoadTexts)->Arg(0)->Arg(1)->ArgNames({"case_sensitive"})->Unit(benchmark::kMillisecond);

void LoadDoubles(benchmark::State& state) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  std::vector<double> values(kValues);
  int distinct = static_cast<int>(state.range(0));
  // With 50,000 distinct, the values are multiples of 0.25 from 0 to 12499.75, which doubles hold
  // exactly, so equal draws are equal values.
  for (double& v : values) v = distinct ? static_cast<double>(rng() % distinct) * 0.25 : dist(rng);
  for (auto _ : state) {
    auto f = MakeField(pvdt_Double, true);
    TpvxBaseUniqueValues* d = f->UniqueValues();
    d->SetLoading(true);
    PpvxCommonUV uv;
    for (const double& v : values) d->AddValueCopy(&v, uv);
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    benchmark::DoNotOptimize(d->Count());
    state.counters["distinct"] = d->Count();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
// 0: nearly every value distinct.
BENCHMARK(LoadDoubles)->Arg(0)->Arg(kDistinct)->ArgNames({"distinct"})->Unit(benchmark::kMillisecond);

// Ordered inserts outside loading into a dictionary of fifty thousand
// values: the entries are renumbered once per read, not once per insert.
void InsertAfterLoad(benchmark::State& state) {
  std::mt19937 rng(3);
  for (auto _ : state) {
    state.PauseTiming();
    auto f = MakeField(pvdt_Integer, true);
    TpvxBaseUniqueValues* d = f->UniqueValues();
    d->SetLoading(true);
    PpvxCommonUV uv;
    for (int32_t i = 0; i < kDistinct; ++i) {
      // Steps of 4 leave gaps: a later draw of 10 falls between 8 and 12, while 12 is already
      // present.
      int32_t v = i * 4;
      d->AddValueCopy(&v, uv);
    }
    d->Sort(true);
    d->SetIndex();
    d->SetLoading(false);
    state.ResumeTiming();
    for (int i = 0; i < state.range(0); ++i) {
      int32_t v = static_cast<int32_t>(rng() % (kDistinct * 4));
      d->AddValueCopy(&v, uv);
    }
    // Kept inside the timing so that the renumbering put off by the inserts is paid for here.
    d->EnsureIndexed();
    benchmark::DoNotOptimize(d->Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(InsertAfterLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
