#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "tests/pv_clock.h"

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

// ABase repeated to at least ABytes, by doubling.
std::string Repeated(const std::string& ABase, size_t ABytes) {
  std::string s = ABase;
  while (s.size() < ABytes) s += s;
  s.resize((ABytes + ABase.size() - 1) / ABase.size() * ABase.size());
  return s;
}

// Long texts are compared through another way into the collator than short
// ones: the order is still the one of their sort keys.
TEST_F(LocaleCompare, LongTextsCompareAsTheirSortKeys) {
  // Words of 7 bytes: "αβγ ".
  const std::string greek = Repeated("\xCE\xB1\xCE\xB2\xCE\xB3 ", 520 << 10);
  const std::string upper = AnsiUpperCase(greek);
  const std::string accents = Repeated("r\xC3\xA9sum\xC3\xA9 ", 600 << 10);  // "résumé "
  // The same words without accents.
  const std::string plain = Repeated("resume ", accents.size() / 9 * 7);
  auto with = [](std::string s, size_t at, const std::string& part) { return s.replace(at, part.size(), part); };
  const struct {
    const char* Name;
    std::string A, B;
  } cases[] = {
      {"equal", greek, greek},
      {"case only", greek, upper},
      {"case and a letter at the end", greek, with(upper, upper.size() - 7, "\xCE\xB4")},
      {"a letter at the start", with(greek, 0, "\xCE\xB4"), greek},
      {"a letter in the middle", greek, with(greek, greek.size() / 14 * 7, "\xCE\xB4")},
      {"longer", greek, greek + "\xCE\xB1"},
      {"accents only", accents, plain},
      {"accent against a later letter", accents, with(plain, plain.size() - 2, "f")},
      {"composed and decomposed", accents, Repeated("re\xCC\x81sume\xCC\x81 ", accents.size() / 9 * 11)},
      {"ill-formed bytes", greek + "\xFF", greek + "\xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_GE(c.A.size() + c.B.size(), size_t{1} << 20);
    const std::string ta = CollationSortKey(c.A, csSecondary), tb = CollationSortKey(c.B, csSecondary);
    EXPECT_EQ(Sign(AnsiCompareText(c.A, c.B)), Sign(ta.compare(tb)));
    EXPECT_EQ(Sign(AnsiCompareText(c.B, c.A)), Sign(tb.compare(ta)));
    EXPECT_EQ(Sign(AnsiCompareStr(c.A, c.B)),
              Sign(CollationSortKey(c.A, csIdentical).compare(CollationSortKey(c.B, csIdentical))));
  }
}

using pvtest::ThreadNanoseconds;

// One comparison of two long texts that differ only in case takes seconds
// in one call into the collator: under a time bound it stops within it,
// and what it would keep of the texts meanwhile counts against a memory
// bound before it starts. The bounds count this thread's processor time:
// on a busy machine the same work takes longer on the wall clock.
TEST_F(LocaleCompare, ALongComparisonStopsAtTheBounds) {
  const pvtest::TProcessorClock clock;
  const std::string a = Repeated("\xCE\xB1", 64 << 20), b = Repeated("\xCE\x91", 64 << 20);  // α, Α
  const std::string late = "too late", tooMuch = "too much";
  {
    const int64_t start = ThreadNanoseconds();
    TTimeLimit bound(TTimeLimit::Now() + 200000000, late);
    try {
      AnsiCompareText(a, b);
      ADD_FAILURE() << "not stopped";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), late);
    }
    // The growing buffers' page faults count too.
    EXPECT_LT(ThreadNanoseconds() - start, 800000000);
  }
  {
    TVarAllocLimit bound(256 << 20, tooMuch);
    EXPECT_THROW(AnsiCompareText(a, b), EOutOfMemory);
  }
  // Plain ASCII takes the collator's fast way in one call: 2 x 64 MB
  // within the bound, and refused at once when the time left is shorter
  // than what the call may take.
  const std::string x(64 << 20, 'x'), y(64 << 20, 'X');
  {
    TTimeLimit bound(TTimeLimit::Now() + 5000000000, late);
    EXPECT_EQ(AnsiCompareText(x, y), 0);
    EXPECT_LT(AnsiCompareStr(x, y), 0);
  }
  const int64_t start = ThreadNanoseconds();
  TTimeLimit bound(TTimeLimit::Now() + 200000000, late);
  EXPECT_THROW(AnsiCompareText(x, y), Exception);
  EXPECT_TRUE(bound.Passed());
  // What it took is the look whether the texts are ASCII, slower under the
  // address sanitizer.
  EXPECT_LT(ThreadNanoseconds() - start, pvtest::LooserUnderSanitizer<int64_t>(100000000, 400000000));
}

}  // namespace
