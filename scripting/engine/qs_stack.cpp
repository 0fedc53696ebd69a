#include "scripting/engine/qs_stack.h"

#include <pthread.h>

#include <algorithm>

#include "scripting/engine/qs_objects.h"

// The sanitizers' frames hold red zones and shadow bookkeeping: the same
// work takes several times the stack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QS_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QS_LARGE_FRAMES 1
#endif
#endif

namespace {
// What the work between two checks may take: a built-in function, a host
// callback, the unwinding of the error.
#if defined(QS_LARGE_FRAMES)
constexpr uintptr_t kqsStackReserve = uintptr_t{384} << 10;
#else
constexpr uintptr_t kqsStackReserve = uintptr_t{128} << 10;
#endif
#undef QS_LARGE_FRAMES
}  // namespace

namespace qsstack {

thread_local constinit uintptr_t tFloor = ~uintptr_t{0};

bool Below(uintptr_t AFrame) {
  if (tFloor == ~uintptr_t{0}) {
    uintptr_t floor = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* low = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr)
        // A small stack keeps half of itself for the work between checks.
        floor = reinterpret_cast<uintptr_t>(low) + std::min<uintptr_t>(kqsStackReserve, size / 2);
      pthread_attr_destroy(&attr);
    }
    tFloor = floor;
  }
  return AFrame < tFloor;
}

}  // namespace qsstack

void qsRaiseStackOverflow() { throw EqsStackOverflow("Stack overflow"); }
