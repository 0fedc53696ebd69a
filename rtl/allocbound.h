// A bound on what the variant strings and arrays made on one thread may
// hold, for code that runs text from outside (a script run opens one, so
// that a script growing strings or arrays gets an error instead of the
// machine's memory).
#pragma once

#include <cstdint>
#include <string>

// While the scope is open on a thread, the variant strings and arrays made
// there count against its limit: a block that would take the bytes held
// past it raises EOutOfMemory with the scope's message, and blocks freed
// meanwhile give their bytes back. Scopes nest; the innermost one counts.
// Without an open scope nothing is counted.
class TVarAllocLimit {
public:
  // AMessage is kept by reference: it outlives the scope.
  TVarAllocLimit(int64_t ALimit, const std::string& AMessage);
  ~TVarAllocLimit();
  TVarAllocLimit(const TVarAllocLimit&) = delete;
  TVarAllocLimit& operator=(const TVarAllocLimit&) = delete;
  // The bytes held since the scope opened (may be negative).
  int64_t Held() const { return FHeld; }
  // Raises when ABytes more would pass the innermost scope's limit; for
  // code that builds a large value before it becomes a variant.
  static void Check(int64_t ABytes);
  // Adds ABytes to the innermost scope (negative: gives them back), raising
  // instead when an addition would pass its limit.
  static void Charge(int64_t ABytes);

private:
  int64_t FLimit;
  const std::string& FMessage;
  int64_t FHeld = 0;
  TVarAllocLimit* FOuter;
};
