// A group of threads that wait for work under one lock and are stopped and
// joined together: the workers of a task split over the cores.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerGroup {
public:
  TWorkerGroup() = default;
  TWorkerGroup(const TWorkerGroup&) = delete;
  TWorkerGroup& operator=(const TWorkerGroup&) = delete;
  ~TWorkerGroup() { Stop(); }

  // What the workers and their callers share: the lock guarding the work,
  // Wake to wake workers up, Done to tell the callers.
  std::mutex Lock;
  std::condition_variable Wake, Done;

  // Starts ACount threads running ARun. ARun returns once Stopping() turns
  // true (it waits on Wake for work or for that).
  void Start(unsigned ACount, const std::function<void()>& ARun) {
    for (unsigned i = 0; i < ACount; ++i) FThreads.emplace_back(ARun);
  }
  bool Started() const { return !FThreads.empty(); }
  // Read under Lock.
  bool Stopping() const { return FStop; }
  // Asks the workers to stop and waits for them.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(Lock);
      FStop = true;
    }
    Wake.notify_all();
    for (auto& t : FThreads) t.join();
    FThreads.clear();
  }

private:
  std::vector<std::thread> FThreads;
  bool FStop = false;
};
