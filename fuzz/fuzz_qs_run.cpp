// PascalScript text from outside, compiled and run: running must end (a
// bounded number of statements, then a stop request) with a value or a
// script error; never a crash, a hang or a stack overflow.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool init = [] {
    qsInitScriptEngine();
    return true;
  }();
  (void)init;
  TqsScript s(nullptr);
  s.SetParent(qsGlobalUnit());
  s.Lines()->SetText(std::string(reinterpret_cast<const char*>(Data), Size));
  int lines = 0;
  s.OnRunLine = [&lines](TqsScript* Sender, const std::string&, const std::string&) {
    if (++lines > 20000) Sender->Terminate();
  };
  try {
    if (s.Compile()) s.Execute();
  } catch (const std::exception&) {
    // Run-time errors of the script are the expected way out.
  }
  return 0;
}
