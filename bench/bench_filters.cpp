// The record filter over a cube of 1,000,000 records: one pass after a
// value of a 50,000-value field is toggled, with and without the
// only-available support.
#include <benchmark/benchmark.h>

#include "cube/pvxfilters.h"
#include "tests/cube/filter_fixture.h"

namespace {

struct BigCube {
  TTestFilterCube cube;
  TpvxCommonUVField* wide = nullptr;

  BigCube() {
    constexpr int32_t kRecords = 1000000;
    wide = cube.AddField("Customer", pvdt_Integer);
    cube.AddField("Region", pvdt_Integer);
    cube.AddField("Year", pvdt_Integer);
    PpvxCommonUV uv;
    // Ascending values append at the end of each dictionary.
    for (int32_t i = 0; i < 50000; ++i) wide->UniqueValues()->AddNewVarValue(Variant::FromInteger(i), uv);
    for (int32_t i = 0; i < 8; ++i) cube.Field(1)->UniqueValues()->AddNewVarValue(Variant::FromInteger(i), uv);
    for (int32_t i = 0; i < 20; ++i) cube.Field(2)->UniqueValues()->AddNewVarValue(Variant::FromInteger(2000 + i), uv);
    for (int32_t j = 0; j < 3; ++j) cube.Field(j)->UniqueValues()->EnsureIndexed();
    TpvxSourceHolder* h = cube.Holder();
    h->AddRecords(kRecords);
    uint32_t x = 12345;
    for (int32_t r = 0; r < kRecords; ++r) {
      PpvxCUVArray rec = h->GetSourceRec(r);
      x = x * 1103515245u + 12345u;
      rec[0] = wide->UniqueValues()->List()[(x >> 8) % 50000];
      rec[1] = cube.Field(1)->UniqueValues()->List()[r % 8];
      rec[2] = cube.Field(2)->UniqueValues()->List()[(r / 7) % 20];
    }
    cube.Open();
  }
};

BigCube& Cube() {
  static BigCube c;
  return c;
}

void ToggleOneValue(benchmark::State& state, bool AOnlyAvailable) {
  BigCube& c = Cube();
  TpvxFilterManager fm;
  fm.SetOnlyAvailableSupport(AOnlyAvailable);
  fm.SetCube(&c.cube);
  TpvxCubeFieldFilter* f = fm.GetUVFilter()->GetCubeFieldFilter(c.wide);
  f->SetFilter(7, false);  // keep one value out so every pass builds the maps
  int32_t v = 100;
  bool on = false;
  for (auto _ : state) {
    f->SetFilter(v, on);  // one record pass
    on = !on;
    benchmark::DoNotOptimize(fm.GoodRecCount());
  }
  state.counters["passing"] = fm.GoodRecCount();
}

void BM_FilterPass_OnlyAvailable(benchmark::State& state) { ToggleOneValue(state, true); }
void BM_FilterPass_Plain(benchmark::State& state) { ToggleOneValue(state, false); }

}  // namespace

BENCHMARK(BM_FilterPass_OnlyAvailable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPass_Plain)->Unit(benchmark::kMillisecond);
