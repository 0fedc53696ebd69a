/*
 * Keeps one message handler for the whole process, falling back to standard error while none is
 * set, and fills a script with the main-block lines its language has in a small table.
 */
#include "cube/pvxservices.h"

#include <cstdio>

#include "rtl/locale_compare.h"
#include "rtl/stringlist.h"

namespace {
// Built on first use, so a handler can be installed even during another file's static
// initialisation.
TpvxShowMessageProc& MessageProc() {
  static TpvxShowMessageProc proc;
  return proc;
}

struct TEmptyProgram {
  const char* Language;
  const char* Begin;
  const char* LastEnd;  // empty: the language has no main block
};
// The main-block words of the script languages.
const TEmptyProgram cEmptyPrograms[] = {
    {"PascalScript", "begin", "end."},
    {"C++Script", "{", "}"},
    {"BasicScript", "", ""},
    {"JScript", "{", ""},
};
}  // namespace

void pvxShowMessage(const std::string& AMessage) {
  if (MessageProc()) {
    MessageProc()(AMessage);
    return;
  }
  std::fprintf(stderr, "%s\n", AMessage.c_str());
}

TpvxShowMessageProc pvxSetShowMessageProc(TpvxShowMessageProc AProc) {
  TpvxShowMessageProc old = std::move(MessageProc());
  MessageProc() = std::move(AProc);
  return old;
}

void pvxEmptyCode(TStrings* ACode, const std::string& ALanguage) {
  ACode->Clear();
  for (const TEmptyProgram& p : cEmptyPrograms)
    if (SameText(p.Language, ALanguage)) {
      // The closing word decides: PascalScript gets "begin", an empty line and "end.", while
      // JScript stays empty despite its opening word.
      if (*p.LastEnd) {
        ACode->Add(p.Begin);
        ACode->Add("");
        ACode->Add(p.LastEnd);
      }
      return;
    }
}
