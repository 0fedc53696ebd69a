// The PascalScript language of the script library: its grammar document,
// registered under "PascalScript" in the language registry, and the
// template-compatible variant of that document.
#pragma once

#include <string>

#include "rtl/classes.h"

// The standard PascalScript grammar document (one line of XML).
const std::string& qsPascalGrammar();

// Registers (or restores) the standard document under "PascalScript".
void qsRegisterPascalScript();

// Replaces the registered PascalScript document by the template-compatible
// variant: `[Name]` reads as Get('Name'), sets are written between
// backquotes, and variables need not be declared.
void qsModifyPascalForTb2();

// The template-compatible edit applied to a document text (exposed so the
// edit can be checked without touching the registry).
std::string qsPascalForTb2(const std::string& Grammar);

// Placed on a form to make sure the PascalScript unit is part of a program.
class TqsPascal : public TComponent {
public:
  explicit TqsPascal(TComponent* AOwner = nullptr);
};
