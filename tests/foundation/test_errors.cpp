#include <gtest/gtest.h>

#include <string>

#include "foundation/pvxerrors.h"
#include "rtl/exceptions.h"

TEST(Errors, EveryCodeRaisesWithItsFixedMessage) {
  const char* const expected[] = {
      "Pivora error",
      "Custom Caption is not supported",
      "Group is not supported",
      "You can not add a value in the OTHER group",
      "This is not a splitting path",
      "Path can not be splited",
      "Date splitting is not supported",
      "Time splitting is not supported",
      "Custom spliting is not supported",
      "Reference spliting is not supported",
      "Function is only for data loading",
      "Function is not supported during data loading",
      "Type String can not be splitted as Date",
      "Caption is not supported",
      "Order is not supported",
      "Transaction is already started",
  };
  static_assert(sizeof(expected) / sizeof(expected[0]) == cpvErrorCount);
  for (int code = 0; code < cpvErrorCount; ++code) {
    try {
      if (code == expvTypeCanNotSplit)
        RaisePvError(static_cast<TpvxError>(code), {"String", "Date"});
      else
        RaisePvError(static_cast<TpvxError>(code));
      FAIL() << "no exception for code " << code;
    } catch (const EpvError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.Message(), expected[code]) << "code " << code;
    }
  }
}

TEST(Errors, IsAnException) {
  try {
    RaisePvError(expvGroupNotSupported);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Group is not supported");
    EXPECT_EQ(dynamic_cast<const EpvError&>(e).ErrorCode(), 2);
  }
  EpvError direct(7, "x");
  EXPECT_EQ(direct.ErrorCode(), 7);
}

TEST(Errors, WrongArgumentsRaiseTheFormatError) {
  EXPECT_THROW(RaisePvError(expvTypeCanNotSplit, {"String"}), EConvertError);
  EXPECT_THROW(RaisePvError(expvTypeCanNotSplit, {1, 2}), EConvertError);
}
