// The C++Script language of the script library: its grammar document,
// registered under "C++Script" in the language registry.
#pragma once

#include <string>

#include "rtl/classes.h"

// The C++Script grammar document (one line of XML).
const std::string& qsCPPGrammar();

// Registers (or restores) the document under "C++Script".
void qsRegisterCPPScript();

// Placed on a form to make sure the C++Script unit is part of a program.
class TqsCPP : public TComponent {
public:
  explicit TqsCPP(TComponent* AOwner = nullptr);
};
