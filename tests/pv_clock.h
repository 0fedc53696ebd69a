// The clocks a test sets for the code under test, each for as long as its
// scope lives: deadlines that count processor time, and a fixed time of
// day for the time stamps that documents hold.
#pragma once

#include "rtl/allocbound.h"
#include "rtl/dateutils.h"
#include "tests/pv_stack.h"

namespace pvtest {

// The deadlines of TTimeLimit count the processor time of the thread that
// opens them (ThreadNanoseconds) instead of the wall clock: a bound on
// work then lets through the same work on a busy machine as on a quiet one.
class TProcessorClock {
public:
  TProcessorClock() : FOld(TTimeLimit::SetClock(ThreadNanoseconds)) {}
  ~TProcessorClock() { TTimeLimit::SetClock(FOld); }
  TProcessorClock(const TProcessorClock&) = delete;
  TProcessorClock& operator=(const TProcessorClock&) = delete;

private:
  TTimeLimit::TClock FOld;
};

// Now reads 2024-05-17 10:20:30.000: two documents written at two moments
// hold the same time stamp, so that they are the same bytes when they hold
// the same things.
class TFixedNow {
public:
  static TDateTime Fixed() { return EncodeDateTime(2024, 5, 17, 10, 20, 30, 0); }
  TFixedNow() : FOld(SetNowClock(Fixed)) {}
  ~TFixedNow() { SetNowClock(FOld); }
  TFixedNow(const TFixedNow&) = delete;
  TFixedNow& operator=(const TFixedNow&) = delete;

private:
  TNowClock FOld;
};

}  // namespace pvtest
