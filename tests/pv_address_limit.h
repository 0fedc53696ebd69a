// Memory measured in a child process whose address space is bounded: a
// reader or a computation that would take more than its bound fails there
// (or is refused) instead of filling the machine, and the child reports
// how far its resident memory grew.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace pvtest {

// The address sanitizer reserves terabytes of shadow memory: no address
// space limit fits beside it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressLimitUsable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressLimitUsable = false;
#else
constexpr bool AddressLimitUsable = true;
#endif
#else
constexpr bool AddressLimitUsable = true;
#endif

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

struct TLimitedRun {
  std::string Text;    // what ABody returned, or "raised: " and the error
  int64_t PeakGrowth;  // how far the resident memory grew past the start
};

// Runs ABody in a child process whose address space may grow by ABound
// bytes past what it holds at the start.
inline TLimitedRun RunUnderAddressLimit(int64_t ABound, const std::function<std::string()>& ABody) {
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed", 0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int64_t start = ProcessBytes(true);
    const rlim_t limit = static_cast<rlim_t>(ProcessBytes(false) + ABound);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    std::string out;
    try {
      out = ABody();
    } catch (const std::exception& e) {
      out = std::string("raised: ") + e.what();
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    out = std::to_string(static_cast<int64_t>(u.ru_maxrss) * 1024 - start) + "\n" + out;
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child died: " + std::to_string(status), 0};
  const size_t nl = got.find('\n');
  if (nl == std::string::npos) return {got, 0};
  return {got.substr(nl + 1), std::stoll(got.substr(0, nl))};
}

}  // namespace pvtest
