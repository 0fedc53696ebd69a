// Services the cube layer takes from outside without depending on them: the
// message shown to the user from inside loading (a GUI replaces the
// default, which writes to standard error) and the empty program of a
// script language.
#pragma once

#include <functional>
#include <string>

class TStrings;

using TpvxShowMessageProc = std::function<void(const std::string& AMessage)>;

// Shows a message to the user through the current service.
void pvxShowMessage(const std::string& AMessage);
// Replaces the service (nil restores the default); returns the previous one.
TpvxShowMessageProc pvxSetShowMessageProc(TpvxShowMessageProc AProc);

// Clears ACode and, for a language whose main block has a closing line,
// adds its opening line, an empty line and that closing line.
void pvxEmptyCode(TStrings* ACode, const std::string& ALanguage);
