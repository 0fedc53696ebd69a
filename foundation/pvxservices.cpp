/*
 * Shows user messages through one replaceable process-wide handler, or on standard error when none
 * is set.
 */
#include "foundation/pvxservices.h"

#include <cstdio>

namespace {
// A function-local static is constructed on first use, whatever the static initialization order.
TpvxShowMessageProc& MessageProc() {
  static TpvxShowMessageProc proc;
  return proc;
}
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
