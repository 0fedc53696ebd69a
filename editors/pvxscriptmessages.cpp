#include "editors/pvxscriptmessages.h"

#include <memory>
#include <string>

#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "scripting/bridge/pvxqsinterpreter.h"

void pvxInstallScriptMessages() {
  pvxSetScriptMessageProc([](const std::string& AMessage) {
    // A script speaks from inside a recalculation: the box opens once the
    // current event is handled, so that no modal loop runs over a matrix
    // half computed (a click there could start another recalculation).
    static const auto alive = std::make_shared<bool>(true);
    // Cut now: the queue keeps what the box will show, not the whole text.
    pvxQueueCall(alive, [text = pvxMessageText(AMessage)] { pvxDialogs()->ShowMessage(text); });
  });
}
