// A bound on what the variant strings and arrays made on one thread may
// hold, for code that runs text from outside (a script run opens one, so
// that a script growing strings or arrays gets an error instead of the
// machine's memory).
#pragma once

#include <cstdint>
#include <string>

class Variant;

// While the scope is open on a thread, the variant strings and arrays made
// there count against its limit: a block that would take the bytes held
// past it raises EOutOfMemory with the scope's message, and blocks freed
// meanwhile give their bytes back. Scopes nest; the innermost one counts.
// Without an open scope nothing is counted.
class TVarAllocLimit {
public:
  // AMessage is kept by reference: it outlives the scope. AHeld: what the
  // scope starts with (what an earlier run left held), counted as held.
  TVarAllocLimit(int64_t ALimit, const std::string& AMessage, int64_t AHeld = 0);
  ~TVarAllocLimit();
  TVarAllocLimit(const TVarAllocLimit&) = delete;
  TVarAllocLimit& operator=(const TVarAllocLimit&) = delete;
  // The bytes held: the start value and what was made since the scope
  // opened (may be negative).
  int64_t Held() const { return FHeld; }
  // True once the scope refused a block.
  bool Refused() const { return FRefused; }
  // Raises when ABytes more would pass the innermost scope's limit; for
  // code that builds a large value before it becomes a variant.
  static void Check(int64_t ABytes);
  // Adds ABytes to the innermost scope (negative: gives them back), raising
  // instead when an addition would pass its limit.
  static void Charge(int64_t ABytes);
  // What the value's strings and arrays count when they are made.
  static int64_t BytesOf(const Variant& AValue);

private:
  int64_t FLimit;
  const std::string& FMessage;
  int64_t FHeld;
  bool FRefused = false;
  TVarAllocLimit* FOuter;
};

// A bound on the time of work on large values, for the same code: while the
// scope is open on a thread, an operation whose time grows with its input
// (case mapping, formatting, searching, building large values) calls Check
// between pieces of its work, which raises Exception with the scope's
// message once the coarse monotonic clock has passed the deadline. Scopes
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
  // The coarse monotonic clock in nanoseconds: a few nanoseconds to read,
  // in steps of a few milliseconds.
  static int64_t Now();
  static void Check();

private:
  int64_t FDeadline;
  const std::string& FMessage;
  bool FPassed = false;
  TTimeLimit* FOuter;
};
