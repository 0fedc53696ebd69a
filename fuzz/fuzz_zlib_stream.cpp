// Inflating outside bytes (the compressed body of a cube file) must end in
// data or a decompression error, never a crash or a hang; the same bytes as
// text must split into lines and comma items cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TReadOnlyMemoryStream src(Data, static_cast<int64_t>(Size));
  try {
    TDecompressionStream ds(&src);
    uint8_t buf[4096];
    int64_t total = 0;
    for (;;) {
      int64_t n = ds.Read(buf, sizeof buf);
      if (n == 0) break;
      total += n;
      if (total > (64 << 20)) break;  // a bomb is not a fault of the reader
    }
    if (total > 0 && total < (1 << 20)) ds.Seek(total / 2, soBeginning);
  } catch (const EStreamError&) {
  }
  std::string text(reinterpret_cast<const char*>(Data), Size);
  TStringList l;
  l.SetText(text);
  l.SetCommaText(text);
  TStringList back;
  back.SetCommaText(l.CommaText());
  if (back.Count() != l.Count()) __builtin_trap();
  return 0;
}
