/*
 * Drives the text scanner directly, without a grammar. A test assigns the settings and the text,
 * then reads tokens one by one, and every read starts at the shared position that the previous one
 * left. Positions count from 1, and the end of the text is Size() + 1. A read that finds no token
 * of its kind returns an empty string, so the tests check the position as well, to see what was
 * consumed. Tables use a new parser for each row because settings and position would otherwise
 * carry over.
 */
#include <gtest/gtest.h>

#include "rtl/exceptions.h"
#include "scripting/engine/qs_iparser.h"

namespace {

struct CStyle {
  // The settings a C-style grammar gives.
  static void Apply(TqsParser& p) {
    p.CommentLine1 = "//";
    p.SetCommentBlock1("/*,*/");
    p.SetCommentBlock2("");
    p.StringQuotes = "\"";
    p.SpecStrChar = true;
    p.HexSequence = "0x";
  }
};

}  // namespace

TEST(QsParser, DefaultsAndComments) {
  TqsParser p;
  EXPECT_EQ(p.CommentLine1, "//");
  EXPECT_EQ(p.CommentBlock1(), "{,}");
  EXPECT_EQ(p.HexSequence, "$");
  // 26 capitals, 26 small letters, 10 digits and the underscore.
  EXPECT_EQ(p.IdentifierCharset().count(), 63u);
  p.SetText("{ a } (* b *) // c\nx");
  EXPECT_EQ(p.GetIdent(), "x");
  EXPECT_EQ(p.GetXYPosition(), "2:2");
  // LastPosition is where the last token began, after the skipped comments, so going back to it
  // gives the start of x.
  p.SetPosition(p.LastPosition());
  EXPECT_EQ(p.GetXYPosition(), "2:1");

  // A comment opener as the very last byte is no comment.
  p.SetText("a {");
  EXPECT_EQ(p.GetIdent(), "a");
  p.SkipSpaces();
  EXPECT_EQ(p.GetChar(), "{");
  // An unterminated block comment runs to the end.
  p.SetText("{ never closed");
  EXPECT_EQ(p.GetIdent(), "");
  EXPECT_EQ(p.Position(), p.Size() + 1);
}

TEST(QsParser, LineEndsAsTokensAndContinuation) {
  TqsParser p;
  p.SkipEOL = false;
  p.CommentLine1 = "'";
  p.SetText("x ' comment\ny");
  EXPECT_EQ(p.GetIdent(), "x");
  // The comment is skipped only up to its line end, which remains to be read as a token.
  EXPECT_TRUE(p.GetEOL());
  EXPECT_EQ(p.GetIdent(), "y");
  EXPECT_FALSE(p.GetEOL());

  TqsParser q;
  q.SkipEOL = false;
  q.SkipChar = "_";
  // The set leaves out the underscore, which serves as the continuation character here and takes
  // the line end after it along.
  q.ConstructCharset("abcdefghijklmnopqrstuvwxyz0123456789");
  q.SetText("a _\r\nb");
  EXPECT_EQ(q.GetIdent(), "a");
  EXPECT_EQ(q.GetIdent(), "b");
  EXPECT_FALSE(q.GetEOL());
  q.SetText("_x");
  EXPECT_EQ(q.GetIdent(), "x");  // the continuation char is skipped, not an identifier start

  // Long runs of continuations and comments do not recurse.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "_ {c}";
  q.SetText(many + "z");
  EXPECT_EQ(q.GetIdent(), "z");
}

TEST(QsParser, IdentifiersAndKeywords) {
  TqsParser p;
  p.AddKeyword("begin");
  p.AddKeyword("BEGIN");  // duplicate ignored
  p.AddKeyword("end");
  EXPECT_EQ(p.KeywordCount(), 2);
  p.SetText("  begin 9x _a1");
  // A keyword is refused as an identifier but still consumed. Going back to 3 and calling GetWord
  // reads the same text as a word.
  EXPECT_EQ(p.GetIdent(), "");
  EXPECT_EQ(p.Position(), 8);  // after the keyword either way
  p.SetPosition(3);
  EXPECT_EQ(p.GetWord(), "begin");
  EXPECT_EQ(p.GetIdent(), "");  // a digit cannot start one
  EXPECT_EQ(p.Position(), 9);
  EXPECT_EQ(p.GetNumber(), "9");
  EXPECT_EQ(p.GetIdent(), "x");
  EXPECT_EQ(p.GetIdent(), "_a1");
  EXPECT_TRUE(p.IsKeyword("BeGiN"));

  p.CaseSensitive = true;
  p.ClearKeywords();
  p.AddKeyword("if");
  EXPECT_FALSE(p.IsKeyword("IF"));
  EXPECT_TRUE(p.IsKeyword("if"));
}

TEST(QsParser, Punctuation) {
  TqsParser p;
  // The first and last characters of the four ASCII punctuation ranges: 33 to 47, 58 to 64, 91 to
  // 96 and 123 to 126.
  p.SetText("!/:@[`{~ a");
  std::string got;
  for (std::string c; !(c = p.GetChar()).empty();) got += c;
  EXPECT_EQ(got, "!/:@[`{~");
  EXPECT_EQ(p.GetChar(), "");  // blanks are not skipped
}

// Results come in single quotes with doubled quotes reduced to one and character codes joined in.
// A string broken by a line end, or a # without a number, gives nothing and leaves the position at
// 1.
TEST(QsParser, PascalStrings) {
  struct Case {
    const char* in;
    const char* out;
    int posAfter;  // 0: end of text
  } cases[] = {
      {"'it''s'", "'it's'", 0}, {"'a'#65", "'aA'", 0}, {"''", "''", 0},    {"'ab'#13#10'cd'", "'ab\r\ncd'", 0},
      {"#$41#66", "'AB'", 0},   {"'abc\nx'", "", 1},   {"'a'b", "'a'", 4}, {"#", "", 1},
  };
  for (auto& c : cases) {
    TqsParser p;
    p.SetText(c.in);
    EXPECT_EQ(p.GetString(), c.out) << c.in;
    EXPECT_EQ(p.Position(), c.posAfter ? c.posAfter : p.Size() + 1) << c.in;
  }
  TqsParser p;
  p.SetText("#99999999999");
  // A code too large to convert throws instead of returning an empty string.
  EXPECT_THROW(p.GetString(), EConvertError);
}

// Results are in single quotes here too. Unlike in Pascal, "a""b" is two adjacent strings that
// join to ab, an unknown escape gives the character itself, and \x without digits gives nothing.
TEST(QsParser, CStrings) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"a\\nb\"", "'a\nb'"},
      {"\"\\x41\"", "'A'"},
      {"\"\\q\"", "'q'"},
      {"\"a\"\"b\"", "'ab'"},
      {"\"\\\"\\\\\"", "'\"\\'"},
      {"\"\\x\"", "''"},
      {"\"\\t\\R\"", "'t\r'"},
      {"\"\\x41", ""},
      {"\"abc\\", ""},
      {"#0x41\"b\"", "'Ab'"},
  };
  for (auto& c : cases) {
    TqsParser p;
    CStyle::Apply(p);
    p.SetText(c.in);
    EXPECT_EQ(p.GetString(), c.out) << c.in;
  }
}

// Hex numbers come out with $ whatever their prefix was. The prefix is case-sensitive: 0X1F reads
// as 0 and stops at the X. A dot or an e without digits after it is left unread, which keeps the
// range 1..5 intact.
TEST(QsParser, Numbers) {
  struct Case {
    const char* hex;
    const char* in;
    const char* out;
    int posAfter;
  } cases[] = {
      {"$", "1..5", "1", 2},    {"$", "1e5", "1e5", 4},     {"$", "2.5E-3", "2.5E-3", 7}, {"$", "1e", "1", 2},
      {"$", "$1E5", "$1E5", 5}, {"$", "$1F.5", "$1F.5", 6}, {"$", "1.x", "1", 2},         {"$", "$", "", 1},
      {"0x", "0x1F", "$1F", 5}, {"0x", "0X1F", "0", 2},     {"&H", "&HFF", "$FF", 5},     {"", "AB", "AB", 3},
      {"$", "  42 ", "42", 5},
  };
  for (auto& c : cases) {
    TqsParser p;
    p.HexSequence = c.hex;
    p.SetText(c.in);
    EXPECT_EQ(p.GetNumber(), c.out) << c.in;
    EXPECT_EQ(p.Position(), c.posAfter) << c.in;
  }
}

TEST(QsParser, TemplateBrackets) {
  TqsParser p;
  p.SetText("a[b]c>rest");
  EXPECT_EQ(p.GetTbString(), "a[b]c");
  // The position stays on the closing bracket, the sixth character. A bracket inside quotes does
  // not end the text, as the next case shows.
  EXPECT_EQ(p.Position(), 6);
  p.SetText("x'>'y\">\"z>");
  EXPECT_EQ(p.GetTbString(), "x'>'y\">\"z");
  p.SetText("never closed");
  EXPECT_EQ(p.GetTbString(), "never closed");
}

TEST(QsParser, Positions) {
  TqsParser p;
  p.SetText("ab\ncd");
  p.SetPosition(3);
  EXPECT_EQ(p.GetXYPosition(), "1:3");
  p.SetPosition(4);
  EXPECT_EQ(p.GetXYPosition(), "2:1");
  // The pair is column first, then line. A line that does not exist gives -1.
  EXPECT_EQ(p.GetPlainPosition({1, 2}), 4);
  EXPECT_EQ(p.GetPlainPosition({1, 3}), -1);
  EXPECT_EQ(p.GetPlainPosition({1, 0}), -1);
  p.SetPosition(1000);  // kept inside the text
  EXPECT_EQ(p.Position(), 6);
}

TEST(QsParser, SkipSpaceOffAndSecondLineComment) {
  TqsParser p;
  p.SkipSpace = false;
  p.SetText(" a 'b' 1");
  EXPECT_EQ(p.GetIdent(), "");
  EXPECT_EQ(p.GetString(), "");
  EXPECT_EQ(p.GetNumber(), "");
  // With skipping off, the leading blank stops all three reads and none of them moves.
  EXPECT_EQ(p.Position(), 1);
  p.SkipSpaces();  // explicit skipping still works
  EXPECT_EQ(p.GetIdent(), "a");
  p.SkipSpaces();
  EXPECT_EQ(p.GetString(), "'b'");
  p.SkipSpaces();
  EXPECT_EQ(p.GetNumber(), "1");

  TqsParser q;
  q.CommentLine1 = "";  // none
  q.CommentLine2 = "#";
  q.SetText("/ # note\nx");
  EXPECT_EQ(q.GetChar(), "/");
  EXPECT_EQ(q.GetIdent(), "x");
  q.Clear();  // keeps the second line comment, restores the first
  EXPECT_EQ(q.CommentLine2, "#");
  EXPECT_EQ(q.CommentLine1, "//");

  // Bytes 128 to 255 as identifier characters.
  TqsParser u;
  // The set works on bytes, so a UTF-8 letter such as \xC3\xA9 is read whole only if each of its
  // bytes is in it.
  for (int c = 128; c < 256; ++c) u.IdentifierCharset().set(static_cast<size_t>(c));
  u.SetText("\xC3\xA9t\xC3\xA9 x");
  EXPECT_EQ(u.GetIdent(), "\xC3\xA9t\xC3\xA9");
}
