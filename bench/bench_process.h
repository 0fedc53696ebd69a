// What the kernel tells of this process: its memory and its threads, for
// the benchmarks that report them beside their times.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pvbench {

// A field of /proc/self/status in kB; -1 when absent.
inline long StatusKB(const char* AName) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(AName);
  while (std::getline(in, line))
    if (line.compare(0, n, AName) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

// Resets the peak resident size to the present one; false when the
// kernel does not allow it.
inline bool ResetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

// The threads of the process now.
inline int ThreadsNow() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace pvbench
