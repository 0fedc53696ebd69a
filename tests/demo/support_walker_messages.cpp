// The texts of the messages shown (support_walker_checks.h).
#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_texts.h"

namespace walk {

// Tests each message gathered in W.Messages, first for the wording of an internal error, whatever
// its case, and then for being a text the program has.
void TWalkMessagesCheck::CheckMessages() {
  for (const std::string& m : W.Messages) {
    const std::string l = Lower(m);
    const bool internal = l.find("out of bounds") != std::string::npos ||
                          l.find("access violation") != std::string::npos || l.find("assert") != std::string::npos ||
                          l.find("internal") != std::string::npos;
    if (internal) Fail("an internal error was shown: " + m);
    if (!WalkKnownMessage(m)) Fail("a message the program has no text for was shown: \"" + Shorten(m, 300) + "\"");
    Checked("message texts");
  }
  // Emptied so that a later call does not judge the same messages again.
  W.Messages.clear();
}
}  // namespace walk
