// The generated orders cube of the bridge's slice tests, opened from its own
// cube stream as a file would be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cube/pvxcube.h"
#include "tools/samplegen.h"

inline std::unique_ptr<TpvxCube> OpenOrdersCube(int32_t ARecords) {
  auto c = std::make_unique<TpvxCube>();
  if (!pvsample::OpenOrders(*c, ARecords, false)) ADD_FAILURE() << c->LastError();
  return c;
}
