// The kept worker pool: a helper thread that cannot be started leaves its
// share to the others, and the next run, once threads can start again,
// uses every worker it asks for.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

namespace {

// The threads of this process.
int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

// Stopped, the pool keeps no thread waiting, so a process may fork a
// child that starts threads of its own; the next run starts them again
// and uses every worker it asks for.
TEST(WorkerPool, StoppedThreadsEndAndTheNextRunStartsThemAgain) {
  EXPECT_EQ(WorkersThatCame(4), 4);
  const int running = ProcessThreads();
  pvxStopPoolThreads();
  EXPECT_LE(ProcessThreads(), running - 3);
  EXPECT_EQ(WorkersThatCame(4), 4);
  pvxStopPoolThreads();
  pvxStopPoolThreads();
  EXPECT_EQ(WorkersThatCame(3), 3);
}

namespace {

// A file of the given text, its folders made.
void WriteFile(const std::filesystem::path& APath, const std::string& AText) {
  std::filesystem::create_directories(APath.parent_path());
  std::ofstream(APath) << AText;
}

// The processor quota of the process's control group, as a made-up /proc
// and /sys give it: the quota over its period rounded up, the smallest
// on the way up from the process's group, none where every group says
// "max" or -1; v2's cpu.max and v1's cpu.cfs_quota_us both, a v1
// hierarchy mounted from a folder below its root (as in a container),
// and groups of other controllers left alone.
TEST(UsableCores, TheQuotaOfTheProcesssGroupAndItsParents) {
  const std::string v2mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
  const std::string v1mount =
      "41 30 0:35 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:18 - cgroup cgroup rw,cpu,cpuacct\n"
      "42 30 0:36 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";
  const struct {
    const char* Name;
    std::string Cgroup, Mountinfo;
    std::vector<std::pair<std::string, std::string>> Files;  // below the root
    int Cores;
  } cases[] = {
      {"v2, a quota and a larger one above",
       "0::/a/b\n",
       v2mount,
       {{"sys/fs/cgroup/a/b/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
       2},
      {"v2, a smaller quota above",
       "0::/a/b\n",
       v2mount,
       {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "50000 100000\n"}},
       1},
      {"v2, no quota", "0::/a\n", v2mount, {{"sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, 0},
      {"v1, quota and period",
       "5:memory:/m\n4:cpu,cpuacct:/x\n",
       v1mount,
       {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/memory/m/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/memory/m/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1, none",
       "4:cpu,cpuacct:/x\n",
       v1mount,
       {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 mounted from the group's folder",
       "4:cpu,cpuacct:/docker/c1\n",
       "50 30 0:35 /docker/c1 /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "250000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       3},
      {"no group files", "0::/\n", v2mount, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path root =
        std::filesystem::path(::testing::TempDir()) / ("pv_cgroup_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    WriteFile(root / "self/cgroup", c.Cgroup);
    WriteFile(root / "self/mountinfo", c.Mountinfo);
    for (const auto& [file, text] : c.Files) WriteFile(root / file, text);
    EXPECT_EQ(pvxQuotaCores((root / "self").string(), root.string()), c.Cores);
    std::filesystem::remove_all(root);
  }
}

// A worker setting gives no threads when negative, the cores the process
// may use for 0 (at most those of its affinity mask), else itself.
TEST(UsableCores, ASettingGivesItsThreads) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_GE(pvxUsableCores(), 1);
  EXPECT_LE(pvxUsableCores(), CPU_COUNT(&mask));
  EXPECT_EQ(pvxThreadsOfSetting(-1), 0);
  EXPECT_EQ(pvxThreadsOfSetting(-7), 0);
  EXPECT_EQ(pvxThreadsOfSetting(0), pvxUsableCores());
  EXPECT_EQ(pvxThreadsOfSetting(1), 1);
  EXPECT_EQ(pvxThreadsOfSetting(12), 12);
}

}  // namespace
