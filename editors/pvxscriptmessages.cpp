#include "editors/pvxscriptmessages.h"

#include <string>

#include "platform/pvdialogs.h"
#include "scripting/bridge/pvxqsinterpreter.h"

void pvxInstallScriptMessages() {
  pvxSetScriptMessageProc([](const std::string& AMessage) { pvxDialogs()->ShowMessage(AMessage); });
}
