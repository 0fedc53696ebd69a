// The BasicScript language of the script library: its grammar document,
// registered under "BasicScript" in the language registry.
#pragma once

#include <string>

#include "rtl/classes.h"

// The BasicScript grammar document (one line of XML).
const std::string& qsBasicGrammar();

// Registers (or restores) the document under "BasicScript".
void qsRegisterBasicScript();

// Placed on a form to make sure the BasicScript unit is part of a program.
class TqsBasic : public TComponent {
public:
  explicit TqsBasic(TComponent* AOwner = nullptr);
};
