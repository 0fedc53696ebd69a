// Loops over per-record arrays that read or write in no order (gathers and
// scatters) ask for the memory they will need this many records ahead, so
// the waits for memory overlap instead of following each other.
#pragma once

#include <cstdint>

constexpr int32_t pvxPrefetchDistance = 16;
