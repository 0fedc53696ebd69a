// The oracle's random numbers: a small generator of its own, so that a
// seed draws the same numbers with every library and every build.
#pragma once

#include <cstdint>

namespace oracle {

class TRng {
public:
  // The numbers of change AStream of seed ASeed (stream 0 makes the data).
  TRng(uint64_t ASeed, uint64_t AStream) : FState(ASeed * 0x9E3779B97F4A7C15ull + AStream * 0xD1B54A32D192ED03ull + 1) {
    Next();
  }
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. AN - 1 (0 for AN 0).
  uint64_t Below(uint64_t AN) { return AN == 0 ? 0 : Next() % AN; }
  int32_t Int(int32_t AN) { return AN <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(AN)); }
  // [0, 1).
  double Real() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  bool Chance(double AP) { return Real() < AP; }

private:
  uint64_t FState;
};

}  // namespace oracle
