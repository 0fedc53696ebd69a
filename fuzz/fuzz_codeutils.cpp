// Script text from outside (the scripts stored in slice layouts and cube
// files) edited by the event-handler routines: listing, locating, adding,
// replacing and removing handlers in any of the four languages must end
// without a crash, a hang or a read outside the lines, and a handler added
// must then be found where it was put.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/pvxcodeutils.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  static const char* const languages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};
  const std::string language = languages[Data[0] & 3];
  const char* event = (Data[0] & 4) ? pvxGetValue2Event : pvxGetValueEvent;
  TStringList code;
  code.SetText(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  TStringList names;
  pvxGetEventHandlersList(&code, language, event, &names);
  for (int i = 0; i < names.Count() && i < 8; ++i) {
    pvxLocateEventHandler(&code, language, names[i], event);
    pvxGetEventCode(&code, language, event, names[i]);
  }
  pvxLocateMainProc(&code, language);
  const int before = code.Count();
  try {
    const int32_t end = pvxAddEventWCode(&code, language, event, "FuzzHandler", "  x\n  y");
    if (end < 0 || end >= code.Count()) std::abort();
    if (pvxLocateEventHandler(&code, language, "FuzzHandler", event) < 0) std::abort();
    pvxReplaceEvent(&code, language, event, "FuzzHandler", "z");
    pvxDeleteEvent(&code, language, event, "FuzzHandler");
  } catch (const Exception&) {
    // No main block: nothing may have been inserted.
    if (code.Count() != before) std::abort();
  }
  if (names.Count() > 0) pvxDeleteEvent(&code, language, event, names[0]);
  return 0;
}
