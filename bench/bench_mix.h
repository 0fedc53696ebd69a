// A deterministic spread of a row number, so the benchmarks' generated
// values look random yet are the same in every run and every file.
#pragma once

#include <cstdint>

namespace pvbench {

inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace pvbench
