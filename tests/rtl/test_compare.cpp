#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "rtl/locale_compare.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

class LocaleCompare : public ::testing::Test {
protected:
  void SetUp() override { SetCollationLocale("en_US"); }
  void TearDown() override { SetCollationLocale("en_US"); }
};

TEST(AsciiCompare, BytesAndAsciiLettersOnly) {
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(CompareStr("abc", "abc"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_GT(CompareText("_", "a"), 0);  // letters compare as capitals
  EXPECT_TRUE(SameText("ABC", "abc"));
  EXPECT_FALSE(SameText("Äbc", "äbc"));
  EXPECT_EQ(UpperCase("äbc-z"), "äBC-Z");
  EXPECT_EQ(LowerCase("ÄBC-Z"), "Äbc-z");
}

TEST_F(LocaleCompare, CaseSensitiveOrderFollowsTheLanguageNotTheBytes) {
  EXPECT_LT(AnsiCompareStr("a", "B"), 0);
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);  // lower case first, but not equal
  EXPECT_GT(AnsiCompareStr("A", "a"), 0);
  EXPECT_EQ(AnsiCompareStr("abc", "abc"), 0);
  EXPECT_LT(AnsiCompareStr("résumé", "resumf"), 0);  // bytes would say the opposite
  EXPECT_GT(CompareStr("résumé", "resumf"), 0);
  // Composed and decomposed accents are the same text.
  EXPECT_EQ(AnsiCompareStr("\xC3\xA9", "e\xCC\x81"), 0);
  EXPECT_LT(AnsiCompareStr("", "a"), 0);
}

TEST_F(LocaleCompare, CaselessComparisonKeepsAccents) {
  EXPECT_EQ(AnsiCompareText("Äpfel", "äPFEL"), 0);
  EXPECT_TRUE(AnsiSameText("HELLO", "hello"));
  EXPECT_NE(AnsiCompareText("apfel", "äpfel"), 0);
  EXPECT_LT(AnsiCompareText("apple", "BANANA"), 0);
  EXPECT_FALSE(AnsiSameStr("HELLO", "hello"));
}

TEST_F(LocaleCompare, LocalesOrderUmlautsDifferently) {
  SetCollationLocale("de_DE.UTF-8");
  EXPECT_EQ(CollationLocale(), "de_DE");
  EXPECT_LT(AnsiCompareStr("ä", "z"), 0);
  EXPECT_LT(AnsiCompareStr("Äpfel", "Bäume"), 0);
  SetCollationLocale("sv_SE");
  EXPECT_GT(AnsiCompareStr("ä", "z"), 0);
  // Another thread picks up the change as well.
  int other = 0;
  std::thread t([&] { other = AnsiCompareStr("ä", "z"); });
  t.join();
  EXPECT_GT(other, 0);
  SetCollationLocale("C");
  EXPECT_EQ(CollationLocale(), "");
  EXPECT_LT(AnsiCompareStr("a", "B"), 0);  // the root order is still not bytes
}

TEST_F(LocaleCompare, CaseMappingOfUtf8) {
  EXPECT_EQ(AnsiUpperCase("äöü abc"), "ÄÖÜ ABC");
  EXPECT_EQ(AnsiLowerCase("ÄÖÜ ABC"), "äöü abc");
  EXPECT_EQ(AnsiUpperCase("straße"), "STRASSE");  // grows by one byte
  EXPECT_EQ(AnsiUpperCase(""), "");
  EXPECT_EQ(AnsiUpperCase(std::string(1000, 'a')), std::string(1000, 'A'));
  SetCollationLocale("tr_TR");
  EXPECT_EQ(AnsiUpperCase("i"), "İ");
  // Ill-formed input does not stop the mapping of the rest.
  std::string mixed = AnsiUpperCase(
      "\xFF"
      "abc");
  EXPECT_NE(mixed.find("ABC"), std::string::npos);
}

TEST_F(LocaleCompare, SortKeysOrderAndEqualAsTheComparisons) {
  const std::vector<std::string> words = {"a",         "A",     "b",     "B",  "résumé", "resume", "Resume",
                                          "äpfel",     "Äpfel", "apfel", "",   "a b",    "ab",     "\xC3\xA9",
                                          "e\xCC\x81", "zebra", "Zebra", "10", "9",      "\xFF"};
  for (const auto& a : words) {
    for (const auto& b : words) {
      std::string ka = CollationSortKey(a, csIdentical), kb = CollationSortKey(b, csIdentical);
      EXPECT_EQ(Sign(ka.compare(kb)), Sign(AnsiCompareStr(a, b))) << a << " / " << b;
      std::string ta = CollationSortKey(a, csSecondary), tb = CollationSortKey(b, csSecondary);
      EXPECT_EQ(Sign(ta.compare(tb)), Sign(AnsiCompareText(a, b))) << a << " / " << b;
    }
  }
  EXPECT_EQ(CollationSortKey("ABC", csSecondary), CollationSortKey("abc", csSecondary));
  EXPECT_NE(CollationSortKey("ABC", csTertiary), CollationSortKey("abc", csTertiary));
  EXPECT_EQ(CollationSortKey("abc", csPrimary), CollationSortKey("ÄBC", csPrimary));
  EXPECT_EQ(CollationSortKey("abc", csIdentical).find('\0'), std::string::npos);
}

TEST_F(LocaleCompare, SortingWithTheComparisonIsATotalOrder) {
  std::vector<std::string> v = {"b", "A", "a", "ä", "B", "Ä", "c", "á", "aa"};
  std::sort(v.begin(), v.end(), [](const std::string& x, const std::string& y) { return AnsiCompareStr(x, y) < 0; });
  const std::vector<std::string> expected = {"a", "A", "á", "ä", "Ä", "aa", "b", "B", "c"};
  EXPECT_EQ(v, expected);
}

}  // namespace
