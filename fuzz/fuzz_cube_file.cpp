// Any bytes read as a cube stream must open a cube or leave it inactive
// with an error: never a crash, a hang, a read past a buffer or an
// allocation sized by a count the bytes cannot hold.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "cube/pvxcube.h"
#include "foundation/pvxservices.h"
#include "rtl/streams.h"

using enum TCompressionLevel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool quiet = [] {
    pvxSetShowMessageProc([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  TReadOnlyMemoryStream src(Data, static_cast<int64_t>(Size));
  TpvxCube cube;
  try {
    if (cube.LoadFromStream(&src)) {
      // What was read must be usable: every record's every value.
      TpvxSourceHolder* h = cube.SourceHolder();
      for (int32_t r = 0; r < h->RecordsCount() && r < 1000; ++r)
        for (int32_t i = 0; i < cube.Fields()->Count(); ++i) h->GetUniqueValueCaption(r, cube.Fields()->GetItem(i));
      TMemoryStream again;
      cube.SaveToStream(&again, clNone, nullptr);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
