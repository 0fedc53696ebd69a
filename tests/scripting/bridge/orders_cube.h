// The generated orders cube of the bridge's slice tests, opened from its own
// cube stream as a file would be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cube/pvxcube.h"
#include "cube/pvxcubestream.h"
#include "rtl/streams.h"
#include "tools/samplegen.h"

inline std::unique_ptr<TpvxCube> OpenOrdersCube(int32_t ARecords) {
  TMemoryStream bytes;
  {
    TpvxCube source;
    pvsample::FillOrders(source, ARecords);
    TpvxCubeStreamContent content;
    content.Cube = &source;
    content.Holder = source.SourceHolder();
    pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
  }
  bytes.SetPosition(0);
  auto c = std::make_unique<TpvxCube>();
  if (!c->LoadFromStream(&bytes)) ADD_FAILURE() << c->LastError();
  return c;
}
