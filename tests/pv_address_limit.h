// Memory measured in a child process whose address space is bounded: a
// reader or a computation that would take more than its bound fails there
// (or is refused) instead of filling the machine, and the child reports
// how far its resident memory grew.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "rtl/workerpool.h"
#include "tests/pv_stack.h"

namespace pvtest {

// Which sanitizer this program was built with (GCC names them by macros,
// clang by features). The thread sanitizer's own memory for each thread
// it watches counts in the resident size.
#if defined(__has_feature)
#define PV_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define PV_TEST_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || PV_TEST_HAS_FEATURE(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || PV_TEST_HAS_FEATURE(thread_sanitizer)
constexpr bool UnderThreadSanitizer = true;
#else
constexpr bool UnderThreadSanitizer = false;
#endif
#if PV_TEST_HAS_FEATURE(memory_sanitizer)
constexpr bool UnderMemorySanitizer = true;
#else
constexpr bool UnderMemorySanitizer = false;
#endif
#undef PV_TEST_HAS_FEATURE

// The address sanitizer reserves terabytes of shadow memory: no address
// space limit fits beside it.
constexpr bool AddressLimitUsable = !UnderAddressSanitizer;

// The process's address space (AResident false) or resident memory, in
// bytes.
inline int64_t ProcessBytes(bool AResident) {
  long size = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) size = resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(AResident ? resident : size) * sysconf(_SC_PAGESIZE);
}

// A line of /proc/self/status in bytes (VmRSS:, VmHWM:), or -1.
inline int64_t StatusBytes(const char* AKey) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key(AKey);
  while (std::getline(f, line))
    if (line.compare(0, key.size(), key) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
  return -1;
}

struct TLimitedRun {
  std::string Text;    // what ABody returned, or "raised: " and the error
  int64_t PeakGrowth;  // how far the resident memory grew past the start
};

// A child forked with the pipe AFds (-1 when either fails). What the
// test printed so far is written once, not again by the child. The worker
// pool's threads that earlier tests left waiting end first: the child
// may start threads of its own (the thread sanitizer refuses that in the
// child of a process with threads).
inline pid_t ForkWithPipe(int AFds[2]) {
  if (pipe(AFds) != 0) return -1;
  pvxStopPoolThreads();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(AFds[0]);
    close(AFds[1]);
  }
  return pid;
}

// What a child forked with the pipe AFds wrote into it until it ended,
// and its exit status.
inline std::string ChildOutput(int AFds[2], pid_t APid, int& AStatus) {
  close(AFds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(AFds[0], buf, sizeof(buf))) > 0;) got.append(buf, static_cast<size_t>(n));
  close(AFds[0]);
  AStatus = 0;
  waitpid(APid, &AStatus, 0);
  return got;
}

// Runs ABody in a child process whose address space may grow by ABound
// bytes past what it holds at the start.
inline TLimitedRun RunUnderAddressLimit(int64_t ABound, const std::function<std::string()>& ABody) {
  JudgedInRelease("an address-space limit");
  int fds[2];
  const pid_t pid = ForkWithPipe(fds);
  if (pid < 0) return {"pipe or fork failed", 0};
  if (pid == 0) {
    close(fds[0]);
    // The child inherits the parent's heap and its high-water mark: what
    // earlier tests left free goes back, and the mark starts here.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const int64_t start = StatusBytes("VmRSS:");
    const rlim_t limit = static_cast<rlim_t>(ProcessBytes(false) + ABound);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    std::string out;
    try {
      out = ABody();
    } catch (const std::exception& e) {
      out = std::string("raised: ") + e.what();
    }
    out = std::to_string(StatusBytes("VmHWM:") - start) + "\n" + out;
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  int status = 0;
  const std::string got = ChildOutput(fds, pid, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child died: " + std::to_string(status), 0};
  const size_t nl = got.find('\n');
  if (nl == std::string::npos) return {got, 0};
  return {got.substr(nl + 1), std::stoll(got.substr(0, nl))};
}

// A case of the running test measured in a fresh run of this program: the
// heap the tests before it left (free blocks of every size, raised malloc
// thresholds) decides whether a growing block is copied or remapped, and
// changes a peak by tens of megabytes with the order of the tests. The
// fresh run is the same test with only ACase's body run; a test that
// measures this way skips the other cases where FreshRunSkips says so. A
// text measured must be one line.
constexpr const char* FreshCaseVariable = "PV_FRESH_CASE";
constexpr const char* FreshResultMark = "PV_FRESH_RESULT ";

inline bool FreshRunSkips(const std::string& ACase) {
  const char* only = std::getenv(FreshCaseVariable);
  return only != nullptr && ACase != only;
}

inline TLimitedRun RunFresh(const std::string& ACase, int64_t ABound, const std::function<std::string()>& ABody) {
  if (std::getenv(FreshCaseVariable) != nullptr) {
    // The fresh run: its one case measured and reported on a line of its
    // own; the test goes on as in any run.
    const TLimitedRun r = RunUnderAddressLimit(ABound, ABody);
    std::fflush(stdout);
    std::printf("\n%s%lld %s\n", FreshResultMark, static_cast<long long>(r.PeakGrowth), r.Text.c_str());
    std::fflush(stdout);
    return r;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  int fds[2];
  const pid_t pid = ForkWithPipe(fds);
  if (pid < 0) return {"pipe or fork failed", 0};
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv(FreshCaseVariable, ACase.c_str(), 1);
    execl("/proc/self/exe", "fresh-run", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const std::string got = ChildOutput(fds, pid, status);
  const size_t at = got.rfind(FreshResultMark);
  if (at == std::string::npos || !WIFEXITED(status))
    return {"the fresh run failed: " + std::to_string(status) + "\n" + got, 0};
  const size_t from = at + std::string(FreshResultMark).size();
  const size_t blank = got.find(' ', from);
  const size_t end = got.find('\n', from);
  if (blank == std::string::npos || end == std::string::npos || blank > end) return {got.substr(at), 0};
  return {got.substr(blank + 1, end - blank - 1), std::stoll(got.substr(from, blank - from))};
}

}  // namespace pvtest
