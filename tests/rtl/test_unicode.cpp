/*
 * Checks conversion between UTF-8 and UTF-16 both ways, with valid text coming back unchanged and
 * ill-formed input turned into U+FFFD.
 */
#include <gtest/gtest.h>

#include "rtl/unicode.h"

TEST(Unicode, RoundTripValidText) {
  const std::string samples[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile", "\xEF\xBF\xBD"};
  for (const auto& s : samples) {
    EXPECT_TRUE(IsValidUTF8(s)) << s;
    EXPECT_EQ(UTF16ToUTF8(UTF8ToUTF16(s)), s);
  }
  EXPECT_EQ(UTF8ToUTF16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
  // A character above U+FFFF takes a surrogate pair, so size counts two units.
  EXPECT_EQ(UTF8ToUTF16("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(Unicode, IllFormedInputBecomesReplacementChar) {
  // A byte that cannot continue a sequence is looked at afresh, so "\xC3(" keeps its bracket and
  // the three bytes of an encoded surrogate give three replacement characters.
  struct Case {
    std::string In;
    std::u16string Out;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                                      // invalid lead byte
      {"\xC3", u"\uFFFD"},                                // truncated at end
      {"\xC3(", u"\uFFFD("},                              // bad continuation keeps the next char
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.In), c.Out);
    EXPECT_FALSE(IsValidUTF8(c.In));
  }
  // Lone surrogates in UTF-16.
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}
