// The component set's XML documents (groups, filters, layouts, field
// definitions, text tables) arrive from files a user may have been sent:
// any bytes must load or raise an exception, never crash or hang, and what
// loads must save and load again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  TpvxXMLDocument doc;
  try {
    TStringStream in(text);
    doc.LoadFromStream(&in);
  } catch (const Exception&) {
    return 0;
  }
  TStringStream out;
  doc.SaveToStream(&out);
  TpvxXMLDocument again;
  TStringStream in2(out.DataString());
  again.LoadFromStream(&in2);  // must not raise: we wrote it ourselves
  return 0;
}
