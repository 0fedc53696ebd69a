// PV_ASSERT(cond) checks an invariant the code relies on but does not test
// on its ordinary path: room left in a fixed-size buffer, an index its
// callers have already checked. Active in debug builds and in the sanitizer
// and fuzz builds (PV_ASSERTS); compiled out otherwise, without evaluating
// the condition. A failed check reports where and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void pvAssertFailed(const char* ACondition, const char* AFile, int ALine) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", AFile, ALine, ACondition);
  std::abort();
}

#if !defined(NDEBUG) || defined(PV_ASSERTS)
#define PV_ASSERT(cond) ((cond) ? static_cast<void>(0) : ::pvAssertFailed(#cond, __FILE__, __LINE__))
#else
#define PV_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif
