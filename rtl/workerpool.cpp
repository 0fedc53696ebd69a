#include "rtl/workerpool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gPoolThreads{-1};  // -1: what setting 0 gives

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
  return n < 0 ? pvxThreadsOfSetting(0) : n;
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

  // Ends the helpers; the next run starts them again.
  void StopKept() {
    std::lock_guard<std::mutex> run(FRun);
    StopHelpers();
    FSizedFor = -1;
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

namespace {

// The processors of the affinity mask; 0 when it cannot be read.
int AffinityCores() {
  for (int n = CPU_SETSIZE; n <= (1 << 20); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(n));
    if (!set) return 0;
    const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(n));
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const bool small = rc != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (!small) return count;
  }
  return 0;
}

std::string FirstLine(const std::string& AFile) {
  std::ifstream in(AFile);
  std::string line;
  std::getline(in, line);
  return line;
}

// The quota of one group folder over its period; 0 for none.
double QuotaOfFolder(const std::string& AFolder) {
  long long quota = 0, period = 0;
  const std::string max = FirstLine(AFolder + "/cpu.max");
  if (!max.empty()) {
    if (std::sscanf(max.c_str(), "%lld %lld", &quota, &period) != 2) return 0;
  } else {
    quota = std::atoll(FirstLine(AFolder + "/cpu.cfs_quota_us").c_str());
    period = std::atoll(FirstLine(AFolder + "/cpu.cfs_period_us").c_str());
  }
  return quota > 0 && period > 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0;
}

std::vector<std::string> Words(const std::string& ALine, char ASeparator) {
  std::vector<std::string> out;
  std::string w;
  std::istringstream in(ALine);
  while (std::getline(in, w, ASeparator)) out.push_back(w);
  return out;
}

}  // namespace

int pvxQuotaCores(const std::string& AProcSelf, const std::string& ARoot) {
  // The process's groups: "id:controllers:path", controllers empty for v2.
  std::vector<std::pair<bool, std::string>> groups;  // (v2, path)
  {
    std::ifstream in(AProcSelf + "/cgroup");
    for (std::string line; std::getline(in, line);) {
      const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const std::vector<std::string> controllers = Words(line.substr(a + 1, b - a - 1), ',');
      const bool v2 = controllers.empty();
      if (v2 || std::find(controllers.begin(), controllers.end(), "cpu") != controllers.end())
        groups.emplace_back(v2, line.substr(b + 1));
    }
  }
  double least = 0;
  std::ifstream mounts(AProcSelf + "/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // "id parent major:minor root mount-point options ... - type source super-options"
    const std::vector<std::string> w = Words(line, ' ');
    const size_t dash = static_cast<size_t>(std::find(w.begin(), w.end(), "-") - w.begin());
    if (w.size() < 5 || dash + 1 >= w.size()) continue;
    const std::string& type = w[dash + 1];
    const std::string super = dash + 3 < w.size() ? w[dash + 3] : "";
    const bool v2 = type == "cgroup2";
    const std::vector<std::string> options = Words(super, ',');
    if (!v2 && !(type == "cgroup" && std::find(options.begin(), options.end(), "cpu") != options.end())) continue;
    const std::string& root = w[3];
    const std::string mount = ARoot + w[4];
    for (const auto& [groupV2, path] : groups) {
      if (groupV2 != v2) continue;
      // The group's folder below the mount, which shows the hierarchy from root.
      std::string rel;
      if (root == "/")
        rel = path;
      else if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
        rel = path.substr(root.size());
      else
        continue;
      // The smallest quota from the group up to the mount.
      for (;;) {
        const double q = QuotaOfFolder(mount + (rel == "/" ? "" : rel));
        if (q > 0 && (least == 0 || q < least)) least = q;
        const size_t slash = rel.find_last_of('/');
        if (rel.empty() || rel == "/" || slash == std::string::npos) break;
        rel = slash == 0 ? "/" : rel.substr(0, slash);
      }
    }
  }
  return least > 0 ? static_cast<int>(std::ceil(least - 1e-9)) : 0;
}

int pvxUsableCores() {
  static const int quota = pvxQuotaCores("/proc/self", "");
  int cores = AffinityCores();
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  if (quota > 0 && (cores <= 0 || quota < cores)) cores = quota;
  return std::max(cores, 1);
}

int pvxThreadsOfSetting(int ASetting) { return ASetting < 0 ? 0 : ASetting == 0 ? pvxUsableCores() : ASetting; }

void pvxStopPoolThreads() {
  if (!gPoolGone.load()) Pool().StopKept();
}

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
