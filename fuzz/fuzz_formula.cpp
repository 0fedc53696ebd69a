// The worksheet formula compiler over arbitrary text: every input either
// compiles or raises one of the compiler's exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "export/biff8/biff_formula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Past the text limit the parser refuses at once; longer inputs only slow
  // the run down.
  if (Size > BIFF_FORMULA_MAX_TEXT + 16) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TBiffLinkTable links;
  TBiffFormulaCompiler c;
  c.SetLinkTable(&links);
  try {
    c.Compile(text);
    auto bytes = std::make_unique<TMemoryStream>();
    c.SaveToStream(bytes.get());
    TBiffFormulaCell cell(std::move(bytes));
    TBiffStream s;
    cell.Flush(&s);
  } catch (const Exception&) {
  }
  return 0;
}
