// The JScript language of the script library: its grammar document,
// registered under "JScript" in the language registry.
#pragma once

#include <string>

#include "rtl/classes.h"

// The JScript grammar document (one line of XML).
const std::string& qsJScriptGrammar();

// Registers (or restores) the document under "JScript".
void qsRegisterJScript();

// Placed on a form to make sure the JScript unit is part of a program.
class TqsJScript : public TComponent {
public:
  explicit TqsJScript(TComponent* AOwner = nullptr);
};
