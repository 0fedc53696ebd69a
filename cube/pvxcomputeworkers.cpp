/*
 * Cuts record passes into fixed blocks and hands them to the pool's threads. A process-wide
 * setting and the record count give the number of threads, and pvxForBlocks takes that number,
 * where 0 means one direct call. The last two functions plan how work or output is divided.
 */
#include "cube/pvxcomputeworkers.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::atomic<int> gComputeWorkers{0};

}  // namespace

void pvxSetComputeWorkers(int ACount) {
  gComputeWorkers.store(ACount, std::memory_order_relaxed);
  pvxSetPoolThreads(pvxThreadsOfSetting(ACount));
}
int pvxComputeWorkers() { return gComputeWorkers.load(std::memory_order_relaxed); }

int pvxComputeThreadsFor(int64_t ARecords) { return pvxComputeThreadsFor(ARecords, pvxComputeWorkers()); }

int pvxComputeThreadsFor(int64_t ARecords, int ASetting) {
  const int threads = pvxThreadsOfSetting(ASetting);
  if (threads == 0) return 0;
  const int64_t blocks = (ARecords + pvxComputeBlock - 1) / pvxComputeBlock;
  // 65536 records make one block and stay on the caller; 65537 make two.
  if (blocks < pvxComputeMinBlocks) return 0;
  return static_cast<int>(std::min<int64_t>({static_cast<int64_t>(threads), blocks, pvxMaxPoolThreads}));
}

bool pvxInComputePass() { return pvxInPoolRun(); }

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

// Counts are replaced in place by a running total, key by key. Two blocks with counts {2,1} and
// {3,4} become {0,5} and {2,6}, with AStart {0,5,10}.
void pvxBlockPlaces(int32_t* ACounts, int32_t ABlocks, int32_t AKeys, int32_t* AStart) {
  int32_t total = 0;
  for (int32_t k = 0; k < AKeys; ++k) {
    AStart[k] = total;
    for (int32_t b = 0; b < ABlocks; ++b) {
      int32_t& n = ACounts[static_cast<size_t>(b) * static_cast<size_t>(AKeys) + static_cast<size_t>(k)];
      const int32_t here = n;
      n = total;
      total += here;
    }
  }
  AStart[AKeys] = total;
}

std::vector<int32_t> pvxRunsByWeight(int32_t ACount, const std::function<int64_t(int32_t)>& AWeight) {
  std::vector<int32_t> bounds{0};
  int64_t held = 0;
  for (int32_t i = 0; i < ACount; ++i) {
    held += AWeight(i);
    // The item that reaches the limit closes its run: weights 40000, 30000, 5 give bounds 0, 2, 3.
    // No items give just 0.
    if (held >= pvxComputeBlock) {
      bounds.push_back(i + 1);
      held = 0;
    }
  }
  if (bounds.back() != ACount) bounds.push_back(ACount);
  return bounds;
}
