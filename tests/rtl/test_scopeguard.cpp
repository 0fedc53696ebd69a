// The scope guard closes on every way out; a failing close reaches the
// caller only when nothing else is already failing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "rtl/scopeguard.h"

TEST(ScopeExit, ClosesOnReturnAndOnThrowButNotWhenDismissed) {
  int closed = 0;
  {
    TScopeExit g([&] { ++closed; });
  }
  EXPECT_EQ(closed, 1);
  EXPECT_THROW(
      {
        TScopeExit g([&] { ++closed; });
        throw std::runtime_error("body");
      },
      std::runtime_error);
  EXPECT_EQ(closed, 2);
  {
    TScopeExit g([&] { ++closed; });
    g.Dismiss();
  }
  EXPECT_EQ(closed, 2);
}

TEST(ScopeExit, AFailingCloseIsReportedUnlessTheBodyFailedFirst) {
  auto closeFails = [] { TScopeExit g([] { throw std::logic_error("close"); }); };
  EXPECT_THROW(closeFails(), std::logic_error);
  try {
    TScopeExit g([] { throw std::logic_error("close"); });
    throw std::runtime_error("body");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "body");
  } catch (...) {
    ADD_FAILURE() << "the close's failure replaced the body's";
  }
}
