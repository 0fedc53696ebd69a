// The kept worker pool: a helper thread that cannot be started leaves its
// share to the others, and the next run, once threads can start again,
// uses every worker it asks for.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rtl/workerpool.h"
#include "tests/pv_address_limit.h"

namespace {

// The sanitizers reserve address space of their own.
constexpr bool kAddressLimitUsable =
    !(pvtest::UnderAddressSanitizer || pvtest::UnderThreadSanitizer || pvtest::UnderMemorySanitizer);

constexpr const char* kChildVariable = "PV_WORKERPOOL_CHILD";

int64_t VirtualBytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, 7, "VmSize:") == 0) return std::stoll(line.substr(8)) * 1024;
  return -1;
}

// Runs AThreads tasks on AThreads threads, each waiting (up to two
// seconds) until every worker has come; gives how many workers came.
int WorkersThatCame(int AThreads) {
  std::vector<std::atomic<bool>> came(static_cast<size_t>(AThreads));
  std::atomic<int> count{0};
  pvxRunTasks(AThreads, AThreads, [&](int32_t, int AWorker) {
    if (!came[static_cast<size_t>(AWorker)].exchange(true)) ++count;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (count.load() < AThreads && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  return count.load();
}

// In a process of its own, where no thread has ended yet (an ended
// thread's stack is kept for the next, which then needs no new memory):
// a run while no thread can get a stack, then a run after.
int ChildBody() {
  pvxSetPoolThreads(0);  // only the threads a run asks for
  if (WorkersThatCame(2) != 2) return 10;
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  // Room for small allocations, none for another thread's stack.
  tight.rlim_cur = static_cast<rlim_t>(VirtualBytes() + (1 << 20));
  if (setrlimit(RLIMIT_AS, &tight) != 0) return 11;
  int during = 0;
  try {
    during = WorkersThatCame(4);
  } catch (...) {
    return 12;
  }
  setrlimit(RLIMIT_AS, &old);
  if (during != 2) return 13;
  if (WorkersThatCame(4) != 4) return 14;
  return 0;
}

}  // namespace

TEST(WorkerPool, AThreadThatCannotStartLeavesTheNextRunWhole) {
  if (!kAddressLimitUsable) GTEST_SKIP() << "an address-space limit stops the sanitizer's own reservations";
  if (std::getenv(kChildVariable) != nullptr) {
    const int rc = ChildBody();
    std::_Exit(rc);
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A fresh image of this program runs only this test, as the child.
    setenv(kChildVariable, "1", 1);
    execl("/proc/self/exe", "workerpool-child", "--gtest_filter=WorkerPool.AThreadThatCannotStartLeavesTheNextRunWhole",
          static_cast<char*>(nullptr));
    std::_Exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: first run, 11: limit, 12: run failed, 13: run during, 14: run after";
}

// A failure in a task reaches the caller, and the caller's next run still
// uses the pool's workers.
TEST(WorkerPool, AFailedRunLeavesTheNextRunOnThePool) {
  EXPECT_THROW(pvxRunTasks(8, 4,
                           [](int32_t ATask, int) {
                             if (ATask == 3) throw std::runtime_error("task 3");
                           }),
               std::runtime_error);
  EXPECT_EQ(WorkersThatCame(4), 4);
}
