// Where a test's work runs and how it is measured: work on a thread of a
// given stack, the thread's processor time, and PV_UNDER_ASAN in a build
// with the address sanitizer (larger frames, and shadow memory that no
// address-space limit fits), with the bounds that build judges in part.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// GCC names the address sanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define PV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_UNDER_ASAN 1
#endif
#endif

namespace pvtest {

// A test whose bound (processor time, memory) this build judges only in
// part says so: under CI test.sh runs every test in the address
// sanitizer's build, then these, and those that skipped there, once more
// in the Release build (scripts/tests_judged.py), which judges them whole.
inline void JudgedInRelease(const char* AWhat) {
#if defined(PV_UNDER_ASAN)
  ::testing::Test::RecordProperty("pv_judged_in_release", AWhat);
#else
  (void)AWhat;
#endif
}

// ATight, or under the address sanitizer (slower code, larger frames)
// ALoose, the test then judged again in the Release build.
template <class T>
T LooserUnderSanitizer(T ATight, T ALoose) {
#if defined(PV_UNDER_ASAN)
  JudgedInRelease("a looser bound under the address sanitizer");
  (void)ATight;
  return ALoose;
#else
  (void)ALoose;
  return ATight;
#endif
}

// Runs AWork on a new thread with a stack of AStackBytes and waits for it.
// What fits in it depends on the frames each build makes: the Release
// build judges it too.
inline void RunOnStack(size_t AStackBytes, const std::function<void()>& AWork) {
  JudgedInRelease("work on a stack of a given size");
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, AStackBytes), 0);
  pthread_t thread;
  auto body = [](void* AArg) -> void* {
    (*static_cast<const std::function<void()>*>(AArg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&AWork)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The processor time of this thread: on a busy machine its wall time also
// holds the waits for a processor, this does not. Asked of the kernel
// itself, so that a clock a test run speeds up (scripts/faketime_tests.sh)
// speeds up the wall time alone, as a busy machine does.
inline int64_t ThreadNanoseconds() {
  timespec t{};
  syscall(SYS_clock_gettime, CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace pvtest
