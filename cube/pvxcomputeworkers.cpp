#include "cube/pvxcomputeworkers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "rtl/workergroup.h"

namespace {

std::atomic<int> gComputeWorkers{0};

}  // namespace

void pvxSetComputeWorkers(int ACount) { gComputeWorkers.store(ACount, std::memory_order_relaxed); }
int pvxComputeWorkers() { return gComputeWorkers.load(std::memory_order_relaxed); }

int pvxComputeThreadsFor(int64_t ARecords) {
  const int set = pvxComputeWorkers();
  if (set < 0) return 0;
  const int64_t blocks = (ARecords + pvxComputeBlock - 1) / pvxComputeBlock;
  if (blocks < pvxComputeMinBlocks) return 0;
  int threads = set;
  if (threads == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    threads = static_cast<int>(std::max(1u, cores));
  }
  return static_cast<int>(std::min<int64_t>({static_cast<int64_t>(threads), blocks, 64}));
}

void pvxRunTasks(int32_t ACount, int AThreads, const std::function<void(int32_t ATask, int AWorker)>& ATask) {
  if (ACount <= 0) return;
  const int threads = std::max(1, std::min<int>(AThreads, ACount));
  std::atomic<int32_t> next{0};
  std::vector<std::exception_ptr> failed(static_cast<size_t>(threads));
  std::vector<int32_t> failedAt(static_cast<size_t>(threads), -1);
  std::atomic<bool> stop{false};
  auto run = [&](int AWorker) {
    while (!stop.load(std::memory_order_relaxed)) {
      const int32_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= ACount) return;
      try {
        ATask(i, AWorker);
      } catch (...) {
        failed[static_cast<size_t>(AWorker)] = std::current_exception();
        failedAt[static_cast<size_t>(AWorker)] = i;
        stop.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };
  {
    TWorkerGroup group;
    for (int w = 1; w < threads; ++w) group.Start(1, [&run, w] { run(w); });
    run(0);
    group.Stop();
  }
  int first = -1;
  for (int w = 0; w < threads; ++w)
    if (failed[static_cast<size_t>(w)] &&
        (first < 0 || failedAt[static_cast<size_t>(w)] < failedAt[static_cast<size_t>(first)]))
      first = w;
  if (first >= 0) std::rethrow_exception(failed[static_cast<size_t>(first)]);
}

void pvxForBlocks(int32_t ACount, int AThreads, const std::function<void(int32_t AFrom, int32_t ATo)>& ABlock) {
  if (ACount <= 0) return;
  if (AThreads <= 0) {
    ABlock(0, ACount);
    return;
  }
  const int32_t blocks = static_cast<int32_t>((static_cast<int64_t>(ACount) + pvxComputeBlock - 1) / pvxComputeBlock);
  pvxRunTasks(blocks, AThreads, [&](int32_t ABlockIndex, int) {
    const int32_t from = ABlockIndex * pvxComputeBlock;
    ABlock(from, std::min<int32_t>(ACount, from + pvxComputeBlock));
  });
}

std::vector<int32_t> pvxRunsByWeight(int32_t ACount, const std::function<int64_t(int32_t)>& AWeight) {
  std::vector<int32_t> bounds{0};
  int64_t held = 0;
  for (int32_t i = 0; i < ACount; ++i) {
    held += AWeight(i);
    if (held >= pvxComputeBlock) {
      bounds.push_back(i + 1);
      held = 0;
    }
  }
  if (bounds.back() != ACount) bounds.push_back(ACount);
  return bounds;
}
