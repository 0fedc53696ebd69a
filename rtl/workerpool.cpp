#include "rtl/workerpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gPoolThreads{-1};  // -1: the machine's cores

// Set once the pool has gone at process exit: a run started after that
// (from another static's destructor) runs on its caller.
std::atomic<bool> gPoolGone{false};

// True on the pool's own threads, and on a caller while its run lasts: a
// run started there goes inline instead of waiting for workers that are
// busy with the run around it.
thread_local bool tInRun = false;

// Sets tInRun for its lifetime and clears it on every way out, a failure
// included: a caller whose run failed runs its later ones on the pool again.
class TInRun {
public:
  TInRun() { tInRun = true; }
  ~TInRun() { tInRun = false; }
  TInRun(const TInRun&) = delete;
  TInRun& operator=(const TInRun&) = delete;
};

int KeptThreads() {
  const int n = gPoolThreads.load(std::memory_order_relaxed);
  return n < 0 ? pvxMachineThreads() : n;
}

// The kept threads. The caller of a run is its worker 0; helpers claim the
// other worker numbers as they wake. One run at a time: a second caller
// meanwhile runs its tasks on its own thread.
class TWorkerPool {
public:
  TWorkerPool() = default;
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;
  ~TWorkerPool() {
    gPoolGone.store(true);
    std::lock_guard<std::mutex> run(FRun);
    StopHelpers();
  }

  // Runs ARun(worker) on the calling thread as worker 0 and on up to
  // AThreads - 1 helpers; false when the pool is taken by another caller
  // (nothing ran).
  bool Run(int AThreads, const std::function<void(int)>& ARun) {
    std::unique_lock<std::mutex> run(FRun, std::try_to_lock);
    if (!run.owns_lock()) return false;
    Size(AThreads - 1);
    {
      std::lock_guard<std::mutex> l(FLock);
      FJob = &ARun;
      ++FGeneration;
      FThreadsOfRun = AThreads;
      FOpen = AThreads - 1;
    }
    FWake.notify_all();
    ARun(0);
    std::unique_lock<std::mutex> l(FLock);
    // Helpers not awake by now (or never started) have nothing left to
    // take: the run closes without them.
    FOpen = 0;
    FDone.wait(l, [this] { return FRunning == 0; });
    FJob = nullptr;
    return true;
  }

private:
  // Keeps at least ANeeded helpers; a changed setting re-sizes the pool
  // to it. Called between runs only (under FRun).
  void Size(int ANeeded) {
    const int kept = KeptThreads();
    const int want = std::min(pvxMaxPoolThreads - 1, std::max(ANeeded, kept - 1));
    if (kept != FSizedFor && static_cast<int>(FHelpers.size()) != want) StopHelpers();
    FSizedFor = kept;
    uint64_t now = 0;
    {
      std::lock_guard<std::mutex> l(FLock);
      now = FGeneration;
    }
    // A new helper takes runs from the next one on, however late it gets
    // to run. One that cannot start (no memory, no thread left) leaves
    // this run to the threads there are.
    try {
      while (static_cast<int>(FHelpers.size()) < want) FHelpers.emplace_back([this, now] { Serve(now); });
    } catch (const std::exception&) {
    }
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
    tInRun = true;
    uint64_t seen = ASeen;
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      FWake.wait(l, [&] { return FStop || (FOpen > 0 && FGeneration != seen); });
      if (FStop) return;
      seen = FGeneration;
      const int worker = FThreadsOfRun - FOpen;
      --FOpen;
      ++FRunning;
      const std::function<void(int)>* job = FJob;
      l.unlock();
      (*job)(worker);  // never throws: the run keeps its tasks' failures
      l.lock();
      if (--FRunning == 0) FDone.notify_all();
    }
  }

  std::mutex FRun;  // held by the caller of the run in progress
  std::vector<std::thread> FHelpers;
  int FSizedFor = -1;
  // Guarded by FLock: the run in progress, and the helpers' stop.
  std::mutex FLock;
  std::condition_variable FWake, FDone;
  const std::function<void(int)>* FJob = nullptr;
  uint64_t FGeneration = 0;
  int FThreadsOfRun = 0, FOpen = 0, FRunning = 0;
  bool FStop = false;
};

TWorkerPool& Pool() {
  static TWorkerPool pool;
  return pool;
}

}  // namespace

bool pvxInPoolRun() { return tInRun; }

int pvxMachineThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void pvxSetPoolThreads(int AThreads) { gPoolThreads.store(std::max(AThreads, 0), std::memory_order_relaxed); }

void pvxRunTasks(int32_t ACount, int AThreads, const std::function<void(int32_t ATask, int AWorker)>& ATask) {
  if (ACount <= 0) return;
  const int threads = std::max(1, std::min({AThreads, static_cast<int>(std::min<int32_t>(ACount, pvxMaxPoolThreads))}));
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
  // Inline: one thread, a run started inside a run, the pool taken by
  // another caller, or the process ending.
  if (tInRun) {
    run(0);
  } else {
    TInRun inRun;
    if (threads == 1 || gPoolGone.load() || !Pool().Run(threads, run)) run(0);
  }
  int first = -1;
  for (int w = 0; w < threads; ++w)
    if (failed[static_cast<size_t>(w)] &&
        (first < 0 || failedAt[static_cast<size_t>(w)] < failedAt[static_cast<size_t>(first)]))
      first = w;
  if (first >= 0) std::rethrow_exception(failed[static_cast<size_t>(first)]);
}
