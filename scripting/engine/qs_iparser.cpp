/*
 * Reads tokens from one source text by moving FPosition forward over its bytes. The language
 * settings come first, through Clear and the setters; SetText then loads the text and builds the
 * line table that GetXYPosition and GetPlainPosition look up, so UseY has to be chosen before it.
 * The token readers note their start, let small recognisers such as DigitSeq advance FPosition,
 * and cut the token out of FSource between the two. A number recogniser that fails part way puts
 * FPosition back, so the caller can try another form at the same place.
 */
#include "scripting/engine/qs_iparser.h"

#include <algorithm>

#include "rtl/exceptions.h"
#include "scripting/engine/qs_util.h"

TqsParser::TqsParser() { Clear(); }

TqsParser::~TqsParser() = default;

// Resets settings and keywords but not the loaded text, the position or the line table.
void TqsParser::Clear() {
  FKeywords.clear();
  SpecStrChar = false;
  CommentLine1 = "//";
  // Going through the setter keeps the split delimiters, which SkipSpaces compares with, in step
  // with the joined text.
  SetCommentBlock1("{,}");
  SetCommentBlock2("(*,*)");
  HexSequence = "$";
  FIdentifierCharset.reset();
  for (int c = '0'; c <= '9'; ++c) FIdentifierCharset.set(static_cast<size_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) FIdentifierCharset.set(static_cast<size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) FIdentifierCharset.set(static_cast<size_t>(c));
  FIdentifierCharset.set('_');
  SkipChar.clear();
  SkipEOL = true;
  StringQuotes = "'";
  SkipSpace = true;
}

void TqsParser::SetText(const std::string& Value) {
  FSource = Value;
  FSize = static_cast<int32_t>(Value.size());
  FPosition = 1;
  FLastPosition = 1;
  if (UseY) {
    FYList.clear();
    FYList.push_back(0);
    for (int32_t i = 1; i <= FSize; ++i)
      if (FSource[static_cast<size_t>(i - 1)] == '\n') FYList.push_back(i);
  }
}

void TqsParser::SetPosition(int32_t Value) {
  if (Value < 1) Value = 1;
  // One past the last byte is a valid position and means the end of the text, where At returns 0.
  if (Value > FSize + 1) Value = FSize + 1;
  FPosition = Value;
  FLastPosition = Value;
}

// A block comment setting is "open,close": the two delimiters, each empty
// when missing.
static void SplitCommentBlock(const std::string& Value, std::string& Open, std::string& Close) {
  auto parts = qsSplitCommaText(Value);
  Open = parts.size() > 0 ? parts[0] : std::string();
  Close = parts.size() > 1 ? parts[1] : std::string();
}

void TqsParser::SetCommentBlock1(const std::string& Value) {
  FCommentBlock1 = Value;
  SplitCommentBlock(Value, FCommentBlock11, FCommentBlock12);
}

void TqsParser::SetCommentBlock2(const std::string& Value) {
  FCommentBlock2 = Value;
  SplitCommentBlock(Value, FCommentBlock21, FCommentBlock22);
}

void TqsParser::ConstructCharset(const std::string& S) {
  // The set is replaced, not extended, so an empty S leaves no byte that can form an identifier.
  // The unsigned loop variable makes bytes above 127 index 128 to 255 instead of turning negative.
  FIdentifierCharset.reset();
  for (unsigned char c : S) FIdentifierCharset.set(c);
}

void TqsParser::AddKeyword(const std::string& S) {
  // Inserting at the lower bound keeps the order that the binary search in IsKeyword depends on,
  // so both must compare in the same way. The duplicate test ignores letter case whatever
  // CaseSensitive says: after "end", adding "END" changes nothing.
  auto it = std::lower_bound(FKeywords.begin(), FKeywords.end(), S,
                             [](const std::string& a, const std::string& b) { return qsCompareText(a, b) < 0; });
  if (it != FKeywords.end() && qsCompareText(*it, S) == 0) return;
  FKeywords.insert(it, S);
}

bool TqsParser::IsKeyword(const std::string& S) const {
  if (CaseSensitive) {
    for (const std::string& k : FKeywords)
      if (k == S) return true;
    return false;
  }
  return std::binary_search(FKeywords.begin(), FKeywords.end(), S,
                            [](const std::string& a, const std::string& b) { return qsCompareText(a, b) < 0; });
}

bool TqsParser::MatchAt(int32_t P, const std::string& S) const {
  // An empty delimiter matches nowhere, so an unset CommentLine2 never starts a comment.
  if (P < 1 || S.empty()) return false;
  if (static_cast<int64_t>(P) - 1 + static_cast<int64_t>(S.size()) > FSize) return false;
  return FSource.compare(static_cast<size_t>(P - 1), S.size(), S) == 0;
}

bool TqsParser::IsBlank(unsigned char C) const {
  if (C > 32) return false;
  // With SkipEOL off, the line feed alone stops the skipping; a carriage return still counts as
  // blank. In a CR LF pair the scan passes the first byte and rests on the second, where GetEOL
  // finds it.
  if (C == 10 && !SkipEOL) return false;
  return true;
}

void TqsParser::SkipSpaces() {
  // Line continuations each allow one run of line ends after further blanks;
  // continuations and comments loop here instead of recursing, so that long
  // runs of them in a hostile text cannot exhaust the stack.
  int pendingEol = 0;
  for (;;) {
    while (FPosition <= FSize && IsBlank(At(FPosition))) ++FPosition;
    if (FPosition <= FSize && !SkipChar.empty() && At(FPosition) == static_cast<unsigned char>(SkipChar[0])) {
      ++FPosition;
      ++pendingEol;
      continue;
    }
    if (FPosition < FSize) {
      // A line comment ends on its line feed without taking it. With SkipEOL on, the next turn
      // removes that byte as a blank; with it off, it stays to be read as a line end.
      if (MatchAt(FPosition, CommentLine1) || MatchAt(FPosition, CommentLine2)) {
        while (FPosition <= FSize && At(FPosition) != 10) ++FPosition;
        continue;
      }
      const std::string* close = nullptr;
      if (!FCommentBlock1.empty() && MatchAt(FPosition, FCommentBlock11))
        close = &FCommentBlock12;
      else if (!FCommentBlock2.empty() && MatchAt(FPosition, FCommentBlock21))
        close = &FCommentBlock22;
      if (close != nullptr) {
        if (close->empty()) {
          // A block comment without a closing delimiter runs to the end.
          FPosition = FSize + 1;
          continue;
        }
        FPosition += static_cast<int32_t>(close->size());
        while (FPosition <= FSize && !MatchAt(FPosition, *close)) ++FPosition;
        FPosition += static_cast<int32_t>(close->size());
        // When no closing delimiter is found, the search stops at FSize + 1 and the addition above
        // overshoots, so the position is pulled back to the end.
        if (FPosition > FSize + 1) FPosition = FSize + 1;
        continue;
      }
    }
    // Matters with SkipEOL off, where the blank loop stops at a line feed. With "_" as SkipChar,
    // "a _" and a following line "b" read as one line: the mark raises pendingEol to 1 and the
    // line feed uses it up.
    if (pendingEol > 0) {
      unsigned char c = At(FPosition);
      if (FPosition <= FSize && (c == 10 || c == 13)) {
        while (FPosition <= FSize && (At(FPosition) == 10 || At(FPosition) == 13)) ++FPosition;
        --pendingEol;
        continue;
      }
      pendingEol = 0;
    }
    break;
  }
  FLastPosition = FPosition;
}

bool TqsParser::GetEOL() {
  // With SkipEOL on, this call already takes the line ends, so the result is false. With it off,
  // adjoining line ends count as one.
  SkipSpaces();
  unsigned char c = At(FPosition);
  if (FPosition <= FSize && (c == 10 || c == 13)) {
    while (FPosition <= FSize && (At(FPosition) == 10 || At(FPosition) == 13)) ++FPosition;
    return true;
  }
  return false;
}

std::string TqsParser::ReadIdentifier() {
  if (SkipSpace) SkipSpaces();
  int32_t start = FPosition;
  unsigned char c = At(FPosition);
  // A digit may continue an identifier but not begin one: "x1" is read whole, while "1x" gives an
  // empty string.
  if (FPosition <= FSize && FIdentifierCharset.test(c) && !(c >= '0' && c <= '9')) {
    while (FPosition <= FSize && FIdentifierCharset.test(At(FPosition))) ++FPosition;
    return FSource.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FPosition - start));
  }
  return {};
}

std::string TqsParser::GetWord() { return ReadIdentifier(); }

std::string TqsParser::GetIdent() {
  std::string s = ReadIdentifier();
  if (!s.empty() && IsKeyword(s)) return {};
  return s;
}

std::string TqsParser::GetChar() {
  // No blanks are skipped here, whatever SkipSpace says, so a blank at the position gives an empty
  // string. The ranges below are the printable ASCII characters other than letters, digits and the
  // space.
  unsigned char c = At(FPosition);
  if (FPosition <= FSize &&
      ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))) {
    ++FPosition;
    return std::string(1, static_cast<char>(c));
  }
  return {};
}

bool TqsParser::DigitSeq() {
  if (!(At(FPosition) >= '0' && At(FPosition) <= '9') || FPosition > FSize) return false;
  while (FPosition <= FSize && At(FPosition) >= '0' && At(FPosition) <= '9') ++FPosition;
  return true;
}

static bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool TqsParser::HexDigitSeq() {
  if (FPosition > FSize || !IsHexDigit(At(FPosition))) return false;
  while (FPosition <= FSize && IsHexDigit(At(FPosition))) ++FPosition;
  return true;
}

bool TqsParser::UnsignedInteger() {
  int32_t save = FPosition;
  // An empty HexSequence means that integers are read as hexadecimal digits without a prefix. It
  // is tested separately because MatchAt refuses an empty string.
  if (HexSequence.empty() || MatchAt(FPosition, HexSequence)) {
    FPosition += static_cast<int32_t>(HexSequence.size());
    if (!HexDigitSeq()) {
      FPosition = save;
      return false;
    }
    return true;
  }
  if (!DigitSeq()) {
    FPosition = save;
    return false;
  }
  return true;
}

bool TqsParser::ScaleFactor() {
  int32_t save = FPosition;
  unsigned char c = At(FPosition);
  if (FPosition > FSize || (c != 'E' && c != 'e')) return false;
  ++FPosition;
  if (At(FPosition) == '+' || At(FPosition) == '-') ++FPosition;
  if (!DigitSeq()) {
    // An E without digits behind it is no exponent: for "2e+" the position returns to the E and
    // the number is "2".
    FPosition = save;
    return false;
  }
  return true;
}

bool TqsParser::UnsignedReal() {
  int32_t save = FPosition;
  if (!UnsignedInteger()) return false;
  if (FPosition <= FSize && At(FPosition) == '.') {
    ++FPosition;
    if (!DigitSeq()) {
      // In "1..5" no digit follows the first point, so the whole attempt is undone. GetNumber then
      // falls back on UnsignedInteger, which reads "1" and leaves both points for a range.
      FPosition = save;
      return false;
    }
  }
  int32_t beforeScale = FPosition;
  if (!ScaleFactor()) FPosition = beforeScale;
  return true;
}

std::string TqsParser::GetNumber() {
  if (SkipSpace) SkipSpaces();
  int32_t start = FPosition;
  if (!UnsignedReal() && !UnsignedInteger()) {
    FPosition = start;
    return {};
  }
  std::string r = FSource.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FPosition - start));
  // With "0x" as HexSequence, "0x1F" becomes "$1F".
  if (HexSequence != "$" && !HexSequence.empty()) {
    std::string out;
    size_t i = 0;
    while (i < r.size()) {
      if (r.compare(i, HexSequence.size(), HexSequence) == 0) {
        out += '$';
        i += HexSequence.size();
      } else {
        out += r[i++];
      }
    }
    r = out;
  }
  return r;
}

int32_t TqsParser::IntegerValue(const std::string& NumberText) const {
  // The integer text uses the language's prefix; the conversion reads "$".
  std::string t = NumberText;
  if (HexSequence.empty()) {
    t = "$" + t;
  } else if (HexSequence != "$" && t.compare(0, HexSequence.size(), HexSequence) == 0) {
    t = "$" + t.substr(HexSequence.size());
  }
  return qsStrToInt(t);
}

bool TqsParser::QuotedPiece(std::string& Value) {
  if (StringQuotes.empty()) return false;
  unsigned char quote = static_cast<unsigned char>(StringQuotes[0]);
  if (FPosition > FSize || At(FPosition) != quote) return false;
  int32_t start = FPosition;
  std::string piece;
  bool closed = false;
  for (;;) {
    ++FPosition;
    if (FPosition > FSize) break;  // the NUL after the text
    unsigned char c = At(FPosition);
    // A control byte other than tab, such as a line end, leaves the literal unclosed. The position
    // then goes back to the opening quote and Value stays as it was.
    if (c < 32 && c != 9) break;
    if (SpecStrChar && c == '\\') {
      if (FPosition + 1 > FSize) break;
      unsigned char n = At(FPosition + 1);
      unsigned char ln = (n >= 'A' && n <= 'Z') ? n + 32 : n;
      if (ln == 'n') {
        piece += '\n';
        ++FPosition;
      } else if (ln == 'r') {
        piece += '\r';
        ++FPosition;
      } else if (ln == 'x') {
        // For \x41 the position moves to the 4, HexDigitSeq passes both digits, and the byte 0x41
        // is added. The step back is needed because the loop begins by advancing. A longer run of
        // digits keeps its low eight bits.
        FPosition += 2;
        int32_t digitsStart = FPosition;
        if (HexDigitSeq()) {
          std::string digits =
              FSource.substr(static_cast<size_t>(digitsStart - 1), static_cast<size_t>(FPosition - digitsStart));
          piece += static_cast<char>(qsStrToInt("$" + digits) & 0xFF);
        }
        --FPosition;  // rest on the escape's last byte
      } else {
        piece += static_cast<char>(n);
        ++FPosition;
      }
      continue;
    }
    if (c == quote) {
      // Without escapes, a doubled quote stands for one quote character: 'it''s' gives it's.
      if (!SpecStrChar && FPosition + 1 <= FSize && At(FPosition + 1) == quote) {
        piece += static_cast<char>(quote);
        ++FPosition;
        continue;
      }
      closed = true;
      break;
    }
    piece += static_cast<char>(c);
  }
  if (!closed) {
    FPosition = start;
    return false;
  }
  ++FPosition;
  Value += piece;
  return true;
}

bool TqsParser::ControlPiece(std::string& Value) {
  if (FPosition > FSize || At(FPosition) != '#') return false;
  int32_t start = FPosition;
  ++FPosition;
  int32_t numStart = FPosition;
  if (!UnsignedInteger()) {
    FPosition = start;
    return false;
  }
  std::string num = FSource.substr(static_cast<size_t>(numStart - 1), static_cast<size_t>(FPosition - numStart));
  // Both #65 and, with "$" as HexSequence, #$41 add the letter A; larger numbers keep their low
  // byte.
  Value += static_cast<char>(IntegerValue(num) & 0xFF);
  return true;
}

std::string TqsParser::GetString() {
  if (SkipSpace) SkipSpaces();
  std::string value;
  bool any = false;
  for (;;) {
    // Pieces must touch, since no blanks are skipped between them: 'a'#13'b' is one string of
    // three bytes.
    if (QuotedPiece(value) || ControlPiece(value)) {
      any = true;
      continue;
    }
    break;
  }
  // A separate flag is needed because '' is a real literal with an empty value; it returns two
  // apostrophes, not the empty string that means no token.
  if (!any) return {};
  return "'" + value + "'";
}

std::string TqsParser::GetTbString() {
  int32_t start = FPosition;
  // The opening bracket has already been read, hence 1. Brackets inside quotes do not count, and
  // both bracket kinds share one depth: after "<", the text a[1]> goes 1, 2, 1, 0 and returns
  // "a[1]", with the position left on the closing bracket.
  int depth = 1;
  bool outApos = true, outDquote = true;
  for (;;) {
    unsigned char c = At(FPosition);
    if (FPosition <= FSize) {
      if (outApos && outDquote) {
        if (c == '<' || c == '[')
          ++depth;
        else if (c == '>' || c == ']')
          --depth;
      }
      if (outApos && c == '"')
        outDquote = !outDquote;
      else if (outDquote && c == '\'')
        outApos = !outApos;
    }
    if (depth == 0) break;
    if (FPosition >= FSize + 1) break;
    ++FPosition;
  }
  if (FPosition - start <= 0) return {};
  return FSource.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(FPosition, FSize + 1) - start));
}

std::string TqsParser::GetXYPosition() const {
  if (FYList.empty()) throw EListError("List index (0) out of bounds");
  auto it = std::lower_bound(FYList.begin(), FYList.end(), FPosition);
  size_t line = static_cast<size_t>(it - FYList.begin());
  if (line == 0) line = 1;  // positions start at 1; never before the first line
  int32_t col = FPosition - FYList[line - 1];
  return std::to_string(line) + ":" + std::to_string(col);
}

int32_t TqsParser::GetPlainPosition(TqsPoint Pt) const {
  int64_t idx = static_cast<int64_t>(Pt.Y) - 1;
  if (idx >= 0 && idx < static_cast<int64_t>(FYList.size())) return FYList[static_cast<size_t>(idx)] + Pt.X;
  return -1;
}
