// A process-wide object made on first use. Any thread may be the first:
// the object is made once, under a lock, and published whole; later reads
// take no lock. Free (for shutdown and tests, while no other thread uses
// the object) destroys it, and the next Get makes a new one.
//
// Declare it at namespace scope: its members are constant-initialized, so
// it is ready before any other static initializer runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

template <class T>
class TSingleton {
public:
  constexpr TSingleton() = default;
  TSingleton(const TSingleton&) = delete;
  TSingleton& operator=(const TSingleton&) = delete;

  T* Get() {
    return Get([] { return std::make_unique<T>(); });
  }
  // AMake returns the filled object as a std::unique_ptr<T>; it must not
  // reach this singleton again.
  template <class F>
  T* Get(F&& AMake) {
    T* p = FObject.load(std::memory_order_acquire);
    if (p != nullptr) return p;
    std::lock_guard<std::mutex> lock(FLock);
    p = FObject.load(std::memory_order_relaxed);
    if (p == nullptr) {
      p = AMake().release();
      FObject.store(p, std::memory_order_release);
    }
    return p;
  }
  void Free() {
    std::lock_guard<std::mutex> lock(FLock);
    delete FObject.exchange(nullptr, std::memory_order_acq_rel);
  }

private:
  std::atomic<T*> FObject{nullptr};
  std::mutex FLock;
};
