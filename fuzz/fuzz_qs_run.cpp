// Script text from outside in any of the four languages, compiled and run:
// running must end with a value or a script error, never a crash, a hang,
// a stack overflow or unbounded memory. The first byte picks the language;
// a bounded number of statements (loops report every pass) ends in a stop
// request, and the strings and arrays a run holds are bounded as in the
// program.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "rtl/allocbound.h"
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
  int lines = 0;
  s.OnRunLine = [&lines](TqsScript* Sender, const std::string&, const std::string&) {
    if (++lines > 20000) Sender->Terminate();
  };
  try {
    static const std::string kTooMuch = "The script needs more than 64 MB of memory";
    TVarAllocLimit memory(int64_t{64} << 20, kTooMuch);
    if (s.Compile()) s.Execute();
  } catch (const std::exception&) {
    // Run-time errors of the script are the expected way out.
  }
  return 0;
}
