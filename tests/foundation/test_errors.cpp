/*
 * Raises the library's errors through RaisePvError and checks the code and the message that arrive
 * in the exception. The call looks up the text for the code, fills its placeholders from the
 * argument list and throws an EpvError, which can also be caught as a plain Exception. When the
 * arguments don't fit the placeholders, an EConvertError comes out instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/pvxerrors.h"
#include "rtl/exceptions.h"

TEST(Errors, EveryCodeRaisesItself) {
  for (int code = 0; code < cpvErrorCount; ++code) {
    try {
      // This message has two placeholders, so raising it without arguments would end in a format
      // error, not an EpvError.
      if (code == expvTypeCanNotSplit)
        RaisePvError(static_cast<TpvxError>(code), {"String", "Date"});
      else
        RaisePvError(static_cast<TpvxError>(code));
      FAIL() << "no exception for code " << code;
    } catch (const EpvError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_FALSE(e.Message().empty()) << "code " << code;
    }
  }
}

TEST(Errors, FixedMessages) {
  const struct {
    TpvxError Code;
    const char* Message;
  } cases[] = {
      {expvError, "Pivora error"},
      {expvAddInOtherGroup, "You can not add a value in the OTHER group"},
      {expvOnlyForLoading, "Function is only for data loading"},
      {expvTransactionAlreadyStarted, "Transaction is already started"},
  };
  for (const auto& c : cases) {
    try {
      RaisePvError(c.Code);
      FAIL() << "no exception for " << c.Message;
    } catch (const EpvError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // The placeholders take the arguments.
  try {
    RaisePvError(expvTypeCanNotSplit, {"String", "Date"});
    FAIL() << "no exception for the split of a type";
  } catch (const EpvError& e) {
    EXPECT_EQ(e.Message(), "Type String can not be splitted as Date");
  }
}

TEST(Errors, IsAnException) {
  try {
    RaisePvError(expvGroupNotSupported);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Group is not supported");
    // Pins the numeric value of the code, not just its name.
    EXPECT_EQ(dynamic_cast<const EpvError&>(e).ErrorCode(), 2);
  }
  EpvError direct(7, "x");
  EXPECT_EQ(direct.ErrorCode(), 7);
}

TEST(Errors, WrongArgumentsRaiseTheFormatError) {
  // One text for two placeholders is too few; below, the count is right but integers don't fit
  // placeholders for text.
  EXPECT_THROW(RaisePvError(expvTypeCanNotSplit, {"String"}), EConvertError);
  EXPECT_THROW(RaisePvError(expvTypeCanNotSplit, {1, 2}), EConvertError);
}
