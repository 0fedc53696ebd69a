// Closes a begin/end pair when the scope ends, however it ends, so the
// closing call is written once instead of in a catch-and-rethrow block and
// again after it:
//
//   Target->BeginUpdate();
//   TScopeExit endUpdate([&] { Target->EndUpdate(); });
//
// A closing call that raises on a normal exit passes its exception on. One
// that raises while another exception is already leaving the scope is
// dropped: the first failure is the one the caller hears of.
#pragma once

#include <exception>
#include <utility>

template <class F>
class TScopeExit {
public:
  explicit TScopeExit(F AClose) : FClose(std::move(AClose)), FUncaught(std::uncaught_exceptions()) {}
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  ~TScopeExit() noexcept(false) {
    if (!FActive) return;
    if (std::uncaught_exceptions() <= FUncaught) {
      FClose();
      return;
    }
    try {
      FClose();
    } catch (...) {
    }
  }
  // The scope needs no closing after all.
  void Dismiss() { FActive = false; }

private:
  F FClose;
  int FUncaught;
  bool FActive = true;
};
