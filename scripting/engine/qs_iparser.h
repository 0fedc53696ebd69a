// The character-level scanner of the script library. It holds one source
// text and a current position and answers, on request, whether a token of
// a given kind (identifier, word, punctuation, string, number, bracketed
// template text, line end) stands there. Every lexical rule that differs
// between the script languages is a setting, filled from a grammar's
// parser section; the defaults are PascalScript's without keywords.
//
// The text is handled as bytes: positions (1-based), lengths and columns
// count bytes. A reader that finds no token of its kind returns an empty
// string (or false) and leaves Position where the token would have begun.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/classes.h"

struct TqsPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

class TqsParser : public TObject {
public:
  TqsParser();
  ~TqsParser() override;

  // Back to the defaults; CommentLine2, CaseSensitive and UseY stay.
  void Clear();

  const std::string& Text() const { return FSource; }
  // Sets the text; position and token start become 1; the line table is
  // rebuilt when UseY is on.
  void SetText(const std::string& Value);
  int32_t Position() const { return FPosition; }
  // Also sets the token start. Kept within 1 .. length + 1.
  void SetPosition(int32_t Value);
  // Start of the current token: where the last blank skipping ended.
  int32_t LastPosition() const { return FLastPosition; }
  int32_t Size() const { return FSize; }

  void SkipSpaces();
  bool GetEOL();
  std::string GetIdent();
  std::string GetWord();
  bool IsKeyword(const std::string& S) const;
  std::string GetChar();
  // A string literal in canonical form: apostrophe, value, apostrophe.
  std::string GetString();
  // The text of a number, its hexadecimal prefix rewritten to "$".
  std::string GetNumber();
  // Raw text up to the bracket that closes a template-style expression,
  // called right after the opening '<' or '['.
  std::string GetTbString();
  // "line:column" of the current position.
  std::string GetXYPosition() const;
  // The position of line Pt.Y, column Pt.X, or -1.
  int32_t GetPlainPosition(TqsPoint Pt) const;
  void ConstructCharset(const std::string& S);

  const std::string& CommentBlock1() const { return FCommentBlock1; }
  const std::string& CommentBlock2() const { return FCommentBlock2; }
  // "open,close" comma text, split into the two delimiters.
  void SetCommentBlock1(const std::string& Value);
  void SetCommentBlock2(const std::string& Value);

  // Keywords: sorted, duplicates ignored, compared without letter case.
  void AddKeyword(const std::string& S);
  void ClearKeywords() { FKeywords.clear(); }
  int KeywordCount() const { return static_cast<int>(FKeywords.size()); }
  const std::string& Keyword(int Index) const { return FKeywords.at(static_cast<size_t>(Index)); }

  std::bitset<256>& IdentifierCharset() { return FIdentifierCharset; }

  // Plain settings.
  bool CaseSensitive = false;
  std::string CommentLine1;
  std::string CommentLine2;
  std::string HexSequence;
  // Line continuation; only the first character counts; empty for none.
  std::string SkipChar;
  bool SkipEOL = true;
  bool SkipSpace = true;
  // String quote; only the first character counts.
  std::string StringQuotes;
  bool UseY = true;
  bool SpecStrChar = false;

private:
  unsigned char At(int32_t P) const {
    return (P >= 1 && P <= FSize) ? static_cast<unsigned char>(FSource[static_cast<size_t>(P - 1)]) : 0;
  }
  bool MatchAt(int32_t P, const std::string& S) const;
  bool IsBlank(unsigned char C) const;
  bool DigitSeq();
  bool HexDigitSeq();
  bool UnsignedInteger();
  bool UnsignedReal();
  bool ScaleFactor();
  bool QuotedPiece(std::string& Value);
  bool ControlPiece(std::string& Value);
  std::string ReadIdentifier();
  int32_t IntegerValue(const std::string& NumberText) const;

  std::string FCommentBlock1, FCommentBlock11, FCommentBlock12;
  std::string FCommentBlock2, FCommentBlock21, FCommentBlock22;
  std::bitset<256> FIdentifierCharset;
  std::vector<std::string> FKeywords;
  int32_t FLastPosition = 1;
  int32_t FPosition = 1;
  int32_t FSize = 0;
  std::string FSource;  // the text; reads past its end see NUL
  std::vector<int32_t> FYList;
};
