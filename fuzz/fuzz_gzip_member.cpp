// Reading outside gzip members and zlib streams must end in data or a
// decompression error, never a crash, a hang or a partial write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export/zip/pvxgzip.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 16)) return 0;
  {
    TReadOnlyMemoryStream src(Data, static_cast<int64_t>(Size));
    TMemoryStream out;
    try {
      pvxDecompressStream(&src, &out);
    } catch (const EStreamError&) {
      if (out.Size() != 0) std::abort();
    }
  }
  {
    TReadOnlyMemoryStream src(Data, static_cast<int64_t>(Size));
    TMemoryStream out;
    try {
      pvxInflateStream(&src, &out);
    } catch (const EStreamError&) {
      if (out.Size() != 0) std::abort();
    }
  }
  return 0;
}
