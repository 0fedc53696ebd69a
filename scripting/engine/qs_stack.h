// The C++ stack that scripts may use. Script procedures, nested statements
// and nested expressions run recursively, and the parser and the builder
// walk nested text recursively: each level first checks that the running
// thread's stack has more than a reserve left below it, so that a deep
// script ends in the engine's error on any thread, whatever its stack size
// and however large the frames of the build (the sanitizers' are several
// times larger than Release's).
#pragma once

#include <cstdint>

namespace qsstack {
// The lowest frame address at which a level may still start on this
// thread: the stack's bottom plus the reserve. All ones until the thread's
// first check learns its stack.
extern thread_local constinit uintptr_t tFloor;
// Learns the thread's floor when it is not known yet; true when AFrame
// lies below it.
bool Below(uintptr_t AFrame);
}  // namespace qsstack

// True when the stack left to the calling thread is less than the reserve.
// A few instructions: one thread-local read and a comparison.
inline bool qsStackLow() {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame < qsstack::tFloor && qsstack::Below(frame);
}

[[noreturn]] void qsRaiseStackOverflow();

// Raises EqsStackOverflow ("Stack overflow") when qsStackLow.
inline void qsCheckStack() {
  if (qsStackLow()) qsRaiseStackOverflow();
}
