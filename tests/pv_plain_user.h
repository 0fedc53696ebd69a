// Checks of what a plain user may not do, for tests that run as root (who
// may write any file): the check runs in a child process that has given up
// root's rights for those of "nobody".
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>

#include "tests/pv_readers.h"

namespace pvtest {

constexpr uid_t PlainUser = 65534;  // nobody
// What AsPlainUser returns when the rights cannot be given up.
constexpr int PlainUserUnavailable = 77;

// Runs ABody with a plain user's rights and returns its result (0 for
// success), in a forked child when the tests run as root and in place
// otherwise. An exception out of ABody counts as a failure.
inline int AsPlainUser(const std::function<int()>& ABody) {
  if (::geteuid() != 0) return ABody();
  const pid_t pid = ::fork();
  if (pid < 0) return PlainUserUnavailable;
  if (pid == 0) {
    int code = PlainUserUnavailable;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(PlainUser, PlainUser, PlainUser) == 0 &&
        ::setresuid(PlainUser, PlainUser, PlainUser) == 0) {
      try {
        code = ABody();
      } catch (...) {
        code = 100;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

// Hands a file or folder to the user AsPlainUser runs as (nothing to do
// when the tests do not run as root); false when that fails.
inline bool GiveToPlainUser(const std::string& APath) {
  return ::geteuid() != 0 || ::lchown(APath.c_str(), PlainUser, PlainUser) == 0;
}

}  // namespace pvtest

// Ends a test that needs a second user where it has none (the tests run
// without root, or root's rights cannot be given up): skipped on a
// developer's machine, failed under CI, which runs as root and so must run
// it.
#define PV_SKIP_WITHOUT_PLAIN_USER(Reason)                                            \
  do {                                                                                \
    if (::pvtest::ReadersRequired()) GTEST_FAIL() << (Reason) << ", and CI needs it"; \
    GTEST_SKIP() << (Reason);                                                         \
  } while (0)
