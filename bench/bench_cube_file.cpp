// Saving and reloading the million-record orders cube at every compression
// level, with the file sizes. Plain zlib at level 9 over the same payload,
// in one stream on one core, is timed in the same run: the strongest level
// is reported against it (time and size), and reloading a file written by
// it (inflated in one go) stands beside the reloads of our own files.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "cube/pvxcube.h"
#include "tools/samplegen.h"

using enum TCompressionLevel;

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

std::unique_ptr<TMemoryStream>& Saved(TCompressionLevel ALevel) {
  static std::unique_ptr<TMemoryStream> files[4];
  return files[static_cast<int>(ALevel)];
}

// The cube file written with plain zlib at level 9, and its timing.
std::unique_ptr<TMemoryStream> gZlib9File;
double gZlib9Seconds = 0;

double SecondsSince(std::chrono::steady_clock::time_point T) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T).count();
}

// Processor seconds of the whole process (all threads) so far: against the
// wall time, how many cores a run had on a machine shared with others.
double ProcessCpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_PlainZlib9(benchmark::State& State) {
  TMemoryStream plain;
  Orders().SaveToStream(&plain, clNone, nullptr);
  for (auto _ : State) {
    auto out = std::make_unique<TMemoryStream>();
    const auto t = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    out->WriteBuffer("MDC2", 4);
    {
      TCompressionStream z(clMax, out.get());
      z.WriteBuffer(static_cast<const uint8_t*>(plain.Memory()) + 4, plain.Size() - 4);
      z.Flush();
    }
    gZlib9Seconds = SecondsSince(t);
    State.counters["cores_used"] = (ProcessCpuSeconds() - cpu) / gZlib9Seconds;
    gZlib9File = std::move(out);
  }
  State.counters["file_bytes"] = static_cast<double>(gZlib9File->Size());
  State.counters["payload_bytes"] = static_cast<double>(plain.Size() - 4);
}

void Save(benchmark::State& State, TCompressionLevel ALevel) {
  TpvxCube& cube = Orders();
  double seconds = 0;
  for (auto _ : State) {
    auto out = std::make_unique<TMemoryStream>();
    const auto t = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    cube.SaveToStream(out.get(), ALevel, nullptr);
    seconds = SecondsSince(t);
    State.counters["cpu_s"] = ProcessCpuSeconds() - cpu;
    State.counters["cores_used"] = (ProcessCpuSeconds() - cpu) / seconds;
    Saved(ALevel) = std::move(out);
  }
  const double bytes = static_cast<double>(Saved(ALevel)->Size());
  State.counters["file_bytes"] = bytes;
  State.counters["records"] = kRecords;
  if (ALevel == clMax && gZlib9File) {
    // Targets: at most 0.15 of zlib 9's time on 8 cores, at most 2 % larger.
    State.counters["time_vs_zlib9"] = seconds / gZlib9Seconds;
    State.counters["size_vs_zlib9"] = bytes / static_cast<double>(gZlib9File->Size());
  }
}

void BM_SaveUncompressed(benchmark::State& State) { Save(State, clNone); }
void BM_SaveFastest(benchmark::State& State) { Save(State, clFastest); }
void BM_SaveDefault(benchmark::State& State) { Save(State, clDefault); }
void BM_SaveMax(benchmark::State& State) { Save(State, clMax); }

void Reload(benchmark::State& State, TMemoryStream* AFile) {
  if (AFile == nullptr) {
    State.SkipWithError("no saved file");
    return;
  }
  for (auto _ : State) {
    TReadOnlyMemoryStream in(AFile->Memory(), AFile->Size());
    TpvxCube cube;
    if (!cube.LoadFromStream(&in)) State.SkipWithError("reload failed");
    benchmark::DoNotOptimize(cube.RecordCount());
  }
  State.counters["file_bytes"] = static_cast<double>(AFile->Size());
  State.counters["records"] = kRecords;
}

void BM_ReloadUncompressed(benchmark::State& State) { Reload(State, Saved(clNone).get()); }
void BM_ReloadFastest(benchmark::State& State) { Reload(State, Saved(clFastest).get()); }
void BM_ReloadDefault(benchmark::State& State) { Reload(State, Saved(clDefault).get()); }
void BM_ReloadMax(benchmark::State& State) { Reload(State, Saved(clMax).get()); }
// A file in one zlib stream without flush points, as plain zlib (and this
// program before block compression) writes it: inflated on one core.
void BM_ReloadPlainZlib9(benchmark::State& State) { Reload(State, gZlib9File.get()); }

}  // namespace

// The order matters: each reload reads the file its save made.
BENCHMARK(BM_PlainZlib9)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveUncompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFastest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveDefault)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveMax)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReloadUncompressed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadFastest)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadDefault)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadMax)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadPlainZlib9)->Unit(benchmark::kMillisecond)->Iterations(5);
