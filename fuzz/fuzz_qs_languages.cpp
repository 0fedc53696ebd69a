// Script text from outside (scripts inside slice layout and cube files) in
// any of the four languages must compile or fail with an error and its
// position: no crash, no hang, no failure without a message. The first byte
// picks the language; the script is compiled, never run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "scripting/engine/qs_ibasic.h"
#include "scripting/engine/qs_icpp.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ijs.h"
#include "scripting/engine/qs_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool init = [] {
    qsInitScriptEngine();
    qsRegisterCPPScript();
    qsRegisterBasicScript();
    qsRegisterJScript();
    return true;
  }();
  (void)init;
  if (Size < 1) return 0;
  static const char* const languages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};
  TqsScript s(nullptr);
  s.SetParent(qsGlobalUnit());
  s.SyntaxType = languages[Data[0] & 3];
  s.Lines()->SetText(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  bool ok = false;
  try {
    ok = s.Compile();
  } catch (const std::exception&) {
    // Raised errors (an unknown language on a language line) are fine.
    return 0;
  }
  if (!ok && (s.ErrorMsg.empty() || s.ErrorPos.empty())) std::abort();
  return 0;
}
