// Services the libraries take from outside without depending on them: the
// message shown to the user from inside loading (the GUI layer replaces the
// default, which writes to standard error); the empty program of a script
// language comes from the code templates.
#pragma once

#include <functional>
#include <string>

#include "foundation/pvxcodeutils.h"

using TpvxShowMessageProc = std::function<void(const std::string& AMessage)>;

// Shows a message to the user through the current service.
void pvxShowMessage(const std::string& AMessage);
// Replaces the service (nil restores the default); returns the previous one.
TpvxShowMessageProc pvxSetShowMessageProc(TpvxShowMessageProc AProc);
