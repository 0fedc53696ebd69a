// A bound on what the variant strings and arrays made on one thread may
// hold, for code that runs text from outside (a script run opens one, so
// that a script growing strings or arrays gets an error instead of the
// machine's memory).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class Variant;

// What the strings and arrays charged to it hold, in bytes. A block made
// while a scope counts against the account keeps a reference to it and
// gives its bytes back when it is freed, on whatever thread and whether or
// not a scope is open then: what a script made and the host let go of
// (a cell overwritten, a result dropped) leaves its account. Reference
// counted: it lives as long as its holders and its blocks.
class TVarAccount {
public:
  // A new empty account; the caller holds its one reference.
  static TVarAccount* Create() { return new TVarAccount; }
  TVarAccount(const TVarAccount&) = delete;
  TVarAccount& operator=(const TVarAccount&) = delete;
  void AddRef() noexcept { FRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int64_t Held() const noexcept { return FHeld.load(std::memory_order_relaxed); }
  void Add(int64_t ABytes) noexcept { FHeld.fetch_add(ABytes, std::memory_order_relaxed); }

private:
  TVarAccount() = default;
  ~TVarAccount() = default;
  std::atomic<int64_t> FHeld{0};
  std::atomic<int32_t> FRefs{1};
};

// While the scope is open on a thread, the variant strings and arrays made
// there count against its limit: a block that would take what its account
// holds past it raises EOutOfMemory with the scope's message. Scopes nest;
// the innermost one counts. Without an open scope nothing is counted.
class TVarAllocLimit {
public:
  // AMessage is kept by reference: it outlives the scope. AAccount: the
  // account charged, which may hold what earlier scopes made and is still
  // alive; without one the scope charges a fresh account of its own.
  TVarAllocLimit(int64_t ALimit, const std::string& AMessage, TVarAccount* AAccount = nullptr);
  ~TVarAllocLimit();
  TVarAllocLimit(const TVarAllocLimit&) = delete;
  TVarAllocLimit& operator=(const TVarAllocLimit&) = delete;
  // The bytes its account holds now.
  int64_t Held() const { return FAccount->Held(); }
  TVarAccount* Account() const { return FAccount; }
  // True once the scope refused a block.
  bool Refused() const { return FRefused; }
  // Raises when ABytes more would pass the innermost scope's limit; for
  // code that builds a large value before it becomes a variant.
  static void Check(int64_t ABytes);
  // Adds ABytes to the innermost scope's account (negative: gives them
  // back), raising instead when an addition would pass its limit; for
  // memory other than variant blocks, given back by its maker to the same
  // scope.
  static void Charge(int64_t ABytes);
  // Charges a new block of ABytes to the innermost scope and returns its
  // account with a reference for the block (nullptr without a scope).
  static TVarAccount* ChargeBlock(int64_t ABytes);
  // What the value's strings and arrays count when they are made, each
  // block once however often it is shared; nested arrays of any depth are
  // walked without recursion.
  static int64_t BytesOf(const Variant& AValue);

private:
  int64_t FLimit;
  const std::string& FMessage;
  TVarAccount* FAccount;
  bool FRefused = false;
  TVarAllocLimit* FOuter;
};

// A bound on the time of work on large values, for the same code: while the
// scope is open on a thread, an operation whose time grows with its input
// (case mapping, formatting, searching, building large values) calls Check
// between pieces of its work, which raises Exception with the scope's
// message once the clock (Now) has passed the deadline. Scopes
// nest; the innermost one counts. Without an open scope Check does nothing.
class TTimeLimit {
public:
  // ADeadline in nanoseconds of Now(); AMessage is kept by reference.
  TTimeLimit(int64_t ADeadline, const std::string& AMessage);
  ~TTimeLimit();
  TTimeLimit(const TTimeLimit&) = delete;
  TTimeLimit& operator=(const TTimeLimit&) = delete;
  void SetDeadline(int64_t ADeadline) { FDeadline = ADeadline; }
  int64_t Deadline() const { return FDeadline; }
  // True once Check raised in this scope.
  bool Passed() const { return FPassed; }
  // The clock of the deadlines in nanoseconds: by default the coarse
  // monotonic one, a few nanoseconds to read, in steps of a few
  // milliseconds.
  static int64_t Now();
  // Makes deadlines count another clock, from now on for every scope
  // opened; returns the clock it replaces. A test counts the processor time
  // of its thread, so that a machine busy with other work, which stretches
  // the wall time of the same work, does not change what a bound lets
  // through. (A clock of one thread's time serves scopes on that thread.)
  using TClock = int64_t (*)();
  static TClock SetClock(TClock AClock);
  static void Check();
  // Raises as Check does when the deadline comes before ANanoseconds more:
  // for one call into a library that cannot look at the clock, charged by
  // its size before it starts.
  static void CheckAhead(int64_t ANanoseconds);
  // True when the innermost scope's deadline has passed, without raising:
  // for work inside a library that must not be unwound by an exception,
  // which stops it and calls Check after.
  static bool Due();

private:
  int64_t FDeadline;
  const std::string& FMessage;
  bool FPassed = false;
  TTimeLimit* FOuter;
};
