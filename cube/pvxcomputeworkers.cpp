#include "cube/pvxcomputeworkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gComputeWorkers{0};

// Set once the pool has gone at process exit: a pass started after that
// (from another static's destructor) runs on its caller.
std::atomic<bool> gPoolGone{false};

// True on the pool's own threads, and on a caller while its pass runs: a
// pass started there runs inline instead of waiting for workers that are
// busy with the pass around it. (run never throws: failures are kept.)
thread_local bool tInPass = false;

int ThreadsOfSetting(int ASetting) {
  if (ASetting < 0) return 0;
  if (ASetting == 0) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return ASetting;
}

constexpr int MaxThreads = 64;

// The threads of the record passes, kept between passes so a pass costs a
// wake-up instead of starting threads. The caller of a pass is its worker
// 0; helpers claim the other worker numbers as they wake. One pass at a
// time: a second caller meanwhile runs its pass on its own thread.
class TComputePool {
public:
  TComputePool() = default;
  TComputePool(const TComputePool&) = delete;
  TComputePool& operator=(const TComputePool&) = delete;
  ~TComputePool() {
    gPoolGone.store(true);
    std::lock_guard<std::mutex> pass(FPass);
    StopHelpers();
  }

  // Runs ARun(worker) on the calling thread as worker 0 and on up to
  // AThreads - 1 helpers; false when the pool is taken by another caller
  // (nothing ran).
  bool Run(int AThreads, const std::function<void(int)>& ARun) {
    std::unique_lock<std::mutex> pass(FPass, std::try_to_lock);
    if (!pass.owns_lock()) return false;
    Size(AThreads - 1);
    {
      std::lock_guard<std::mutex> l(FLock);
      FJob = &ARun;
      ++FGeneration;
      FThreadsOfPass = AThreads;
      FOpen = AThreads - 1;
    }
    FWake.notify_all();
    ARun(0);
    std::unique_lock<std::mutex> l(FLock);
    // Helpers not awake by now have nothing left to take: the pass closes
    // without them.
    FOpen = 0;
    FDone.wait(l, [this] { return FRunning == 0; });
    FJob = nullptr;
    return true;
  }

private:
  // Keeps at least ANeeded helpers; a changed setting re-sizes the pool
  // to it. Called between passes only (under FPass).
  void Size(int ANeeded) {
    const int setting = gComputeWorkers.load(std::memory_order_relaxed);
    const int want = std::min(MaxThreads - 1, std::max(ANeeded, ThreadsOfSetting(setting) - 1));
    if (setting != FSizedFor && static_cast<int>(FHelpers.size()) != want) StopHelpers();
    FSizedFor = setting;
    uint64_t now = 0;
    {
      std::lock_guard<std::mutex> l(FLock);
      now = FGeneration;
    }
    // A new helper takes passes from the next one on, however late it
    // gets to run.
    while (static_cast<int>(FHelpers.size()) < want) FHelpers.emplace_back([this, now] { Serve(now); });
  }

  void StopHelpers() {
    {
      std::lock_guard<std::mutex> l(FLock);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FHelpers) t.join();
    FHelpers.clear();
    std::lock_guard<std::mutex> l(FLock);
    FStop = false;
  }

  void Serve(uint64_t ASeen) {
    tInPass = true;
    uint64_t seen = ASeen;
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      FWake.wait(l, [&] { return FStop || (FOpen > 0 && FGeneration != seen); });
      if (FStop) return;
      seen = FGeneration;
      const int worker = FThreadsOfPass - FOpen;
      --FOpen;
      ++FRunning;
      const std::function<void(int)>* job = FJob;
      l.unlock();
      (*job)(worker);
      l.lock();
      if (--FRunning == 0) FDone.notify_all();
    }
  }

  std::mutex FPass;  // held by the caller of the pass in progress
  std::vector<std::thread> FHelpers;
  int FSizedFor = 0;
  // Guarded by FLock: the pass in progress, and the helpers' stop.
  std::mutex FLock;
  std::condition_variable FWake, FDone;
  const std::function<void(int)>* FJob = nullptr;
  uint64_t FGeneration = 0;
  int FThreadsOfPass = 0, FOpen = 0, FRunning = 0;
  bool FStop = false;
};

TComputePool& Pool() {
  static TComputePool pool;
  return pool;
}

}  // namespace

void pvxSetComputeWorkers(int ACount) { gComputeWorkers.store(ACount, std::memory_order_relaxed); }
int pvxComputeWorkers() { return gComputeWorkers.load(std::memory_order_relaxed); }

int pvxComputeThreadsFor(int64_t ARecords) { return pvxComputeThreadsFor(ARecords, pvxComputeWorkers()); }

int pvxComputeThreadsFor(int64_t ARecords, int ASetting) {
  const int threads = ThreadsOfSetting(ASetting);
  if (threads == 0) return 0;
  const int64_t blocks = (ARecords + pvxComputeBlock - 1) / pvxComputeBlock;
  if (blocks < pvxComputeMinBlocks) return 0;
  return static_cast<int>(std::min<int64_t>({static_cast<int64_t>(threads), blocks, MaxThreads}));
}

void pvxRunTasks(int32_t ACount, int AThreads, const std::function<void(int32_t ATask, int AWorker)>& ATask) {
  if (ACount <= 0) return;
  const int threads = std::max(1, std::min({AThreads, static_cast<int>(std::min<int32_t>(ACount, MaxThreads))}));
  std::atomic<int32_t> next{0};
  std::vector<std::exception_ptr> failed(static_cast<size_t>(threads));
  std::vector<int32_t> failedAt(static_cast<size_t>(threads), -1);
  std::atomic<bool> stop{false};
  const std::function<void(int)> run = [&](int AWorker) {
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
  // Inline: one thread, a pass started inside a pass, the pool taken by
  // another caller, or the process ending.
  if (tInPass) {
    run(0);
  } else {
    tInPass = true;
    if (threads == 1 || gPoolGone.load() || !Pool().Run(threads, run)) run(0);
    tInPass = false;
  }
  int first = -1;
  for (int w = 0; w < threads; ++w)
    if (failed[static_cast<size_t>(w)] &&
        (first < 0 || failedAt[static_cast<size_t>(w)] < failedAt[static_cast<size_t>(first)]))
      first = w;
  if (first >= 0) std::rethrow_exception(failed[static_cast<size_t>(first)]);
}
bool pvxInComputePass() { return tInPass; }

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
