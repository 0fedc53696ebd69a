// What the syncs of a save cost: a 1 MB and a 100 MB save through
// SaveFileAtomically into a folder of the current one (on the disk, where
// a sync waits for it), each with the syncs of its data and folder and
// without them (left out through the save probe), in one run. The ratio of
// a size's two times is what the syncs add.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "rtl/streams.h"

namespace {

int LeaveOutSyncs(TSaveStep Step, int, const char*) {
  return Step == TSaveStep::svDataSync || Step == TSaveStep::svFolderSync ? -1 : 0;
}

// Args: the size in MB, and 1 to sync (0 not to).
void BM_Save(benchmark::State& State) {
  const int64_t size = State.range(0) << 20;
  std::string data(static_cast<size_t>(size), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 24);
  std::string folder = "pv_bench_save_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    State.SkipWithError("cannot make a folder here");
    return;
  }
  const std::string path = folder + "/saved.bin";
  const TSaveProbe old = SetSaveProbe(State.range(1) != 0 ? nullptr : LeaveOutSyncs);
  for (auto _ : State) {
    SaveFileAtomically(path, [&](TStream* Out) { Out->WriteBuffer(data.data(), size); });
  }
  SetSaveProbe(old);
  State.SetBytesProcessed(State.iterations() * size);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_Save)
    ->ArgNames({"MB", "sync"})
    ->ArgsProduct({{1, 100}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
