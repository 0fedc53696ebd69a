// Saving and reloading the million-record orders cube: save at the fastest
// and the strongest level, reload of a saved file (target: under 0.5 s).
#include <benchmark/benchmark.h>

#include <memory>

#include "cube/pvxcube.h"
#include "tools/samplegen.h"

namespace {

constexpr int32_t kRecords = 1000000;

TpvxCube& Orders() {
  static std::unique_ptr<TpvxCube> cube = [] {
    auto c = std::make_unique<TpvxCube>();
    pvsample::FillOrders(*c, kRecords);
    return c;
  }();
  return *cube;
}

TMemoryStream& Saved(TCompressionLevel ALevel) {
  static std::unique_ptr<TMemoryStream> fastest, none;
  std::unique_ptr<TMemoryStream>& s = ALevel == clNone ? none : fastest;
  if (!s) {
    s = std::make_unique<TMemoryStream>();
    Orders().SaveToStream(s.get(), ALevel, nullptr);
  }
  return *s;
}

void Save(benchmark::State& State, TCompressionLevel ALevel) {
  TpvxCube& cube = Orders();
  int64_t bytes = 0;
  for (auto _ : State) {
    TMemoryStream out;
    cube.SaveToStream(&out, ALevel, nullptr);
    bytes = out.Size();
    benchmark::DoNotOptimize(bytes);
  }
  State.counters["file_bytes"] = static_cast<double>(bytes);
  State.counters["records"] = kRecords;
}

void BM_SaveFastest(benchmark::State& State) { Save(State, clFastest); }
void BM_SaveMax(benchmark::State& State) { Save(State, clMax); }
void BM_SaveUncompressed(benchmark::State& State) { Save(State, clNone); }

void Reload(benchmark::State& State, TCompressionLevel ALevel) {
  TMemoryStream& saved = Saved(ALevel);
  for (auto _ : State) {
    TReadOnlyMemoryStream in(saved.Memory(), saved.Size());
    TpvxCube cube;
    if (!cube.LoadFromStream(&in)) State.SkipWithError("reload failed");
    benchmark::DoNotOptimize(cube.RecordCount());
  }
  State.counters["records"] = kRecords;
}

void BM_ReloadFastest(benchmark::State& State) { Reload(State, clFastest); }
void BM_ReloadUncompressed(benchmark::State& State) { Reload(State, clNone); }

}  // namespace

BENCHMARK(BM_SaveFastest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveMax)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveUncompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReloadFastest)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadUncompressed)->Unit(benchmark::kMillisecond)->Iterations(5);
