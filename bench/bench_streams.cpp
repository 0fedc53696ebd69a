// Stream hot paths of the file formats: many small writes into a memory
// stream (records, values), inflating a cube file body in small reads, and
// splitting text into a string list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "rtl/streams.h"
#include "rtl/stringlist.h"

using enum TCompressionLevel;

static void BM_MemoryStreamSmallWrites(benchmark::State& State) {
  for (auto _ : State) {
    TMemoryStream ms;
    for (int32_t i = 0; i < 250000; ++i) ms.WriteBuffer(&i, sizeof i);
    benchmark::DoNotOptimize(ms.Memory());
  }
  State.SetBytesProcessed(State.iterations() * 250000 * 4);
}
BENCHMARK(BM_MemoryStreamSmallWrites);

static void BM_InflateSmallReads(benchmark::State& State) {
  TMemoryStream packed;
  {
    TCompressionStream cs(clDefault, &packed);
    for (int32_t i = 0; i < 250000; ++i) {
      int32_t v = i % 977;
      cs.WriteBuffer(&v, sizeof v);
    }
  }
  for (auto _ : State) {
    packed.SetPosition(0);
    TDecompressionStream ds(&packed);
    int64_t sum = 0;
    int32_t v;
    for (int i = 0; i < 250000; ++i) {
      ds.ReadBuffer(&v, sizeof v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetBytesProcessed(State.iterations() * 250000 * 4);
}
BENCHMARK(BM_InflateSmallReads);

static void BM_StringListSetText(benchmark::State& State) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "line number " + std::to_string(i) + "\r\n";
  for (auto _ : State) {
    TStringList l;
    l.SetText(text);
    benchmark::DoNotOptimize(l.Count());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringListSetText);
