// The front end of the formula compiler: lexer, operator stack and the
// recursive-descent parser.
#include <algorithm>

#include "export/biff8/biff_formula.h"
#include "rtl/scopeguard.h"

namespace {

// These tests compare ASCII ranges, so the locale has no say. A byte outside them that is not
// quoted ends up in ReadOpOrSymbol.
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
// Control characters such as tab and line breaks count as space; NUL does not and becomes a
// symbol.
bool IsSpace(char C) { return C >= 1 && C <= 32; }

const char* const kInvalid = "Invalid formula";
const char* const kRPNFailed = "RPN stack failed";


}  // namespace

// ---------------------------------------------------------------------------
// Lexer

void TBiffFormulaLexer::AddLexem(TBiffFormulaLexemKind Kind, std::string Text, size_t Start) {
  FLexems.push_back({Kind, std::move(Text), static_cast<int>(Start) + 1});
}

bool TBiffFormulaLexer::ReadSpace() {
  size_t start = FPos;
  while (FPos < FText.size() && IsSpace(FText[FPos])) ++FPos;
  if (FPos == start) return false;
  AddLexem(flkSpace, {}, start);
  return true;
}

// Takes the longest run Accept allows. An empty run returns false with FPos unmoved, so Analyse
// can try the next recogniser.
bool TBiffFormulaLexer::ReadRun(TBiffFormulaLexemKind Kind, bool (*Accept)(char)) {
  size_t start = FPos;
  while (FPos < FText.size() && Accept(FText[FPos])) ++FPos;
  if (FPos == start) return false;
  AddLexem(Kind, FText.substr(start, FPos - start), start);
  return true;
}

// Both quote characters yield flkString, so the parser cannot tell 'x' from "x"; a "!" after it is
// what makes it a sheet name. FPos moves only once the closing quote is found.
bool TBiffFormulaLexer::ReadQuoted(char Quote) {
  if (Ch(FPos) != Quote) return false;
  size_t i = FPos + 1;
  std::string text;
  for (;;) {
    if (i >= FText.size()) return false;  // unclosed: the quote falls to the later recognisers
    if (FText[i] == Quote) {
      if (Ch(i + 1) != Quote) break;
      // A doubled quote stands for one and does not end the text.
      text += Quote;
      i += 2;
      continue;
    }
    text += FText[i++];
  }
  AddLexem(flkString, std::move(text), FPos);
  FPos = i + 1;
  return true;
}

void TBiffFormulaLexer::ReadOpOrSymbol() {
  const char c = FText[FPos];
  const char n = Ch(FPos + 1);
  // The two-character operators are tested first, otherwise "<=" would split into "<" and "=".
  if ((c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '=')) {
    AddLexem(flkOp, std::string{c, n}, FPos);
    FPos += 2;
    return;
  }
  static const std::string ops = "!%&*+-/:<=>^";
  AddLexem(ops.find(c) != std::string::npos ? flkOp : flkSymbol, std::string(1, c), FPos);
  ++FPos;
}

// Each round consumes at least one character, because a recogniser that returns true has advanced
// and ReadOpOrSymbol advances by one or two; that is what ends the loop.
void TBiffFormulaLexer::Analyse(const std::string& Formula) {
  FText = Formula;
  FPos = 0;
  FLexems.clear();
  while (FPos < FText.size()) {
    if (ReadSpace() || ReadRun(flkInt, IsDigit) || ReadRun(flkName, IsLetter) || ReadQuoted('"') || ReadQuoted('\''))
      continue;
    ReadOpOrSymbol();
  }
}

// ---------------------------------------------------------------------------
// Operator stack

void TBiffFormulaRPNStack::PushArg(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Flags) {
  // In an ftkArg token Flags holds operand data (the "$" bits of a cell, 0 or 1 for a boolean); in
  // an ftkOp token it holds the number of operands consumed.
  FCode.push_back({ftkArg, Kind, Text, Flags});
  ++FNumArgs;
}

void TBiffFormulaRPNStack::PushOp(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Arity) {
  PushOp(TBiffFormulaToken{ftkOp, Kind, Text, Arity});
}

// Operators that bind at least as tightly leave first. For "1+2*3" the "*" stays above "+", giving
// 1 push 2 push 3 push * +; for "1*2+3" the "+" drives "*" out before it is stacked.
void TBiffFormulaRPNStack::PushOp(const TBiffFormulaToken& Token) {
  while (!Joinable(Token.Op)) PopOp();
  FStack.push_back(Token);
}

void TBiffFormulaRPNStack::PopOp() {
  // An operator only leaves with its operands present, so the operand
  // count can never run below zero.
  if (GetFrameOps() <= 0 || GetFrameArgs() < FStack.back().Flags) throw EBiffFormulaRPNStackError(kRPNFailed);
  TBiffFormulaToken t = std::move(FStack.back());
  FStack.pop_back();
  // The operator consumes its operands and leaves one result: a binary one changes the count by
  // -1, a unary one by 0.
  FNumArgs += 1 - t.Flags;
  FCode.push_back(std::move(t));
}

// Operators already stacked lie below StackHeight, so nothing inside the new frame can pop them:
// in "2*(3+4)" the "*" waits until the parenthesis is closed.
void TBiffFormulaRPNStack::PushFrame(const std::string& Name) {
  FFrame.push_back({Name, static_cast<int>(FStack.size()), FNumArgs});
}

int TBiffFormulaRPNStack::GetFrameOps() const {
  const int height = static_cast<int>(FStack.size());
  return FFrame.empty() ? height : height - FFrame.back().StackHeight;
}

int TBiffFormulaRPNStack::GetFrameArgs() const { return FFrame.empty() ? FNumArgs : FNumArgs - FFrame.back().NumArgs; }

void TBiffFormulaRPNStack::Unroll() {
  while (GetFrameOps() > 0) PopOp();
}

// Closes the frame after flushing its operators. A named frame also becomes a function call whose
// Flags carry the argument count; an unnamed one adds no token of its own.
void TBiffFormulaRPNStack::PopFrame() {
  if (FFrame.empty()) throw EBiffFormulaRPNStackError(kRPNFailed);
  Unroll();
  TFrame f = std::move(FFrame.back());
  if (!f.Name.empty()) {
    // Must follow Unroll, since pending operators still change the count, and precede pop_back,
    // since GetFrameArgs reads the top frame. "SUM(1+2,3)" gives 2 here, "PI()" gives 0, and
    // either way one result remains.
    const int n = GetFrameArgs();
    FNumArgs += 1 - n;
    FCode.push_back({ftkOp, fokFunc, std::move(f.Name), n});
  }
  FFrame.pop_back();
}

int TBiffFormulaRPNStack::OpPriority(TBiffFormulaOperatorKind Kind) {
  switch (Kind) {
    case fokPush: return 8;
    case fokArea:
    case fokColon: return 7;
    case fokExt: return 6;
    // Negation ranks above "^", so "-2^2" is compiled as (-2)^2, as Excel does.
    case fokNeg:
    case fokDiv100: return 5;
    case fokPow: return 4;
    case fokMul:
    case fokDiv:
    case fokIsect: return 3;
    case fokAdd:
    case fokSub: return 2;
    case fokL:
    case fokG:
    case fokE:
    case fokNE:
    case fokLE:
    case fokGE: return 1;
    default: return 0;
  }
}

// Tells whether Kind may be stacked on the current top without popping it. An empty frame accepts
// any operator, which also ends the loop in PushOp.
bool TBiffFormulaRPNStack::Joinable(TBiffFormulaOperatorKind Kind) const {
  if (GetFrameOps() == 0) return true;
  const TBiffFormulaOperatorKind top = FStack.back().Op;
  const int pt = OpPriority(top), pn = OpPriority(Kind);
  if (pt != pn) return pt < pn;
  // Equal priority groups from the left, except "^" which groups from the right.
  return top == fokPow && Kind == fokPow;
}

// ---------------------------------------------------------------------------
// Parser

TBiffFormulaOperatorKind TBiffFormulaParser::OpKind(const std::string& Text) {
  static const struct {
    const char* Text;
    TBiffFormulaOperatorKind Kind;
  } table[] = {{" ", fokIsect}, {"!", fokExt}, {"&", fokJoin},  {"*", fokMul}, {"+", fokAdd},
               {"-", fokSub},   {"/", fokDiv}, {":", fokColon}, {"<", fokL},   {">", fokG},
               {"=", fokE},     {"<>", fokNE}, {"<=", fokLE},   {">=", fokGE}, {"^", fokPow}};
  for (const auto& e : table)
    if (Text == e.Text) return e.Kind;
  // No position is known here; ParseBinOp catches the error and raises it again with one.
  throw EBiffFormulaParserError("Operator \"" + Text + "\" is unknown");
}

// Reports the current lexeme, or one past the text when the lexemes have run out: "1+" fails at
// position 3.
void TBiffFormulaParser::Fail(const std::string& Msg) const {
  const int pos =
      FPos >= 0 && FPos < static_cast<int>(FLexems.size()) ? FLexems[static_cast<size_t>(FPos)].Pos : FTextSize + 1;
  throw EBiffFormulaParserError(Msg, pos);
}

// Drops meaningless spaces and turns the others into a " " operator. The lexer makes one lexeme of
// a whole run of spaces, so both neighbours looked at here are never spaces themselves.
void TBiffFormulaParser::Clean(const std::vector<TBiffFormulaLexem>& Raw) {
  FLexems.clear();
  auto isSep = [](const TBiffFormulaLexem& L) { return L.Kind == flkSymbol && (L.Text == "," || L.Text == ";"); };
  for (size_t i = 0; i < Raw.size(); ++i) {
    const TBiffFormulaLexem& l = Raw[i];
    if (l.Kind != flkSpace) {
      FLexems.push_back(l);
      continue;
    }
    // A space survives only between two operands, where it means the
    // intersection of the two.
    if (i == 0 || i + 1 >= Raw.size()) continue;
    const TBiffFormulaLexem& prev = Raw[i - 1];
    const TBiffFormulaLexem& next = Raw[i + 1];
    if (prev.Kind == flkOp || next.Kind == flkOp) continue;
    if ((prev.Kind == flkSymbol && prev.Text == "(") || (next.Kind == flkSymbol && next.Text == ")")) continue;
    if (isSep(prev) || isSep(next)) continue;
    FLexems.push_back({flkOp, " ", l.Pos});
  }
}

void TBiffFormulaParser::Parse(const std::string& Formula) {
  FTextSize = static_cast<int>(std::min<size_t>(Formula.size(), BIFF_FORMULA_MAX_TEXT));
  if (Formula.size() > static_cast<size_t>(BIFF_FORMULA_MAX_TEXT))
    throw EBiffFormulaParserError("Formula is too long", BIFF_FORMULA_MAX_TEXT + 1);
  TBiffFormulaLexer lexer;
  lexer.Analyse(Formula);
  Clean(lexer.Lexems());
  FPos = 0;
  FSavedPos.clear();
  TBiffFormulaRPNStack rpn;
  // The stack lives only for this call, so the scope exit below clears the pointer even when
  // parsing throws.
  FRPN = &rpn;
  {
    TScopeExit detach([&] { FRPN = nullptr; });
    ParseFormula();
    // Text the grammar does not take after a complete formula is an error,
    // not silently dropped: "A1)*2" must not become "A1".
    if (FPos < static_cast<int>(FLexems.size())) Fail(kInvalid);
  }
  // Reached only on success; after an exception the previous token list is still in place, though
  // FLexems is already replaced.
  FCode = rpn.TakeCode();
}

// Beyond the end it returns a flkVoid lexeme with empty text, so callers can look ahead without
// checking bounds.
const TBiffFormulaLexem& TBiffFormulaParser::Lexem(int Offset) const {
  static const TBiffFormulaLexem none;
  const int i = FPos + Offset;
  return i >= 0 && i < static_cast<int>(FLexems.size()) ? FLexems[static_cast<size_t>(i)] : none;
}

bool TBiffFormulaParser::SkipLexemIf(TBiffFormulaLexemKind Kind, std::string& Text) {
  if (Lexem().Kind != Kind) return false;
  Text = Lexem().Text;
  SkipLexem();
  return true;
}

bool TBiffFormulaParser::SkipLexemIf(const char* Text) {
  if (Lexem().Text != Text) return false;
  SkipLexem();
  return true;
}

// Punctuation only: a quoted ")" or "!" is text, never the symbol.
bool TBiffFormulaParser::ReadSym(const char* Text) {
  const TBiffFormulaLexem& l = Lexem();
  if ((l.Kind != flkSymbol && l.Kind != flkOp) || l.Text != Text) return false;
  SkipLexem();
  return true;
}

bool TBiffFormulaParser::ReadOp(std::string& Text) { return SkipLexemIf(flkOp, Text); }

bool TBiffFormulaParser::ReadString(std::string& Text) { return SkipLexemIf(flkString, Text); }

// The lexer splits letters from digits, so names such as "LOG10" or "Sheet1" are joined again
// here.
bool TBiffFormulaParser::ReadName(std::string& Text) {
  if (!SkipLexemIf(flkName, Text)) return false;
  std::string digits;
  if (SkipLexemIf(flkInt, digits)) Text += digits;
  return true;
}

// The value stays text. A point without digits after it gets a zero: "1." becomes "1.0".
bool TBiffFormulaParser::ReadNumber(std::string& Text) {
  if (!SkipLexemIf(flkInt, Text)) return false;
  if (ReadSym(".")) {
    std::string frac;
    Text += '.';
    Text += SkipLexemIf(flkInt, frac) ? frac : "0";
  }
  return true;
}

bool TBiffFormulaParser::ReadSheet(std::string& Text) { return ReadString(Text) || ReadName(Text); }

// Flag 2 marks an absolute column and flag 1 an absolute row: "$C$4" gives "C4" with flags 3,
// "C$4" gives flags 1. Column and row are not range-checked here. On failure the position is
// restored.
bool TBiffFormulaParser::ReadCell(std::string& Text, int32_t& Flags) {
  Save();
  Flags = 0;
  if (ReadSym("$")) Flags |= 2;
  std::string col, row;
  if (SkipLexemIf(flkName, col)) {
    if (ReadSym("$")) Flags |= 1;
    if (SkipLexemIf(flkInt, row)) {
      Discard();
      Text = col + row;
      return true;
    }
  }
  Load();
  return false;
}

bool TBiffFormulaParser::IsArgSep() const {
  const TBiffFormulaLexem& l = Lexem();
  return l.Kind == flkSymbol && (l.Text == "," || l.Text == ";");
}

bool TBiffFormulaParser::IsOp(const TBiffFormulaLexem& L, const char* Text) {
  return L.Kind == flkOp && L.Text == Text;
}

// A plain operand is followed by a push operator of the highest priority, so the next operator, or
// the end of the frame, sends it out right behind its operand.
void TBiffFormulaParser::Push(TBiffFormulaOperatorKind Kind, const std::string& Text, int32_t Flags) {
  FRPN->PushArg(Kind, Text, Flags);
  FRPN->PushOp(fokPush, "push", 1);
}

void TBiffFormulaParser::ParseFormula() {
  // Each parenthesis or call adds two frames, its own and that of the formula inside, hence the
  // factor 2. The check comes before descending further, as the recursion uses the thread's stack.
  if (FRPN->FrameDepth() >= 2 * BIFF_FORMULA_MAX_DEPTH) Fail("Formula is nested too deeply");
  FRPN->PushFrame("");
  ParsePPTerm();
  while (ParseBinOp()) ParsePPTerm();
  FRPN->PopFrame();
}

// The sign is stacked before its operand and waits there, while "%" is pushed after the term and
// so applies to a finished operand.
void TBiffFormulaParser::ParsePPTerm() {
  ParsePrefOp();
  if (!ParseTerm()) Fail(kInvalid);
  ParsePostOp();
}

bool TBiffFormulaParser::ParsePrefOp() {
  if (IsOp(Lexem(), "-")) {
    SkipLexem();
    FRPN->PushOp(fokNeg, "-", 1);
    return true;
  }
  if (IsOp(Lexem(), "+")) {
    SkipLexem();
    return true;
  }
  return false;
}

bool TBiffFormulaParser::ParsePostOp() {
  if (!IsOp(Lexem(), "%")) return false;
  SkipLexem();
  FRPN->PushOp(fokDiv100, "%", 1);
  return true;
}

// The order matters. Longer forms precede their own beginnings (area before cell), sheet
// references precede strings because a quoted sheet name is one, and calls precede cells, or
// "LOG10(" would be read as cell LOG10. An alternative that fails must not have touched FRPN,
// since Load restores only the lexeme position.
bool TBiffFormulaParser::ParseTerm() {
  return ParseExtArea() || ParseExtCell() || ParseFuncCall() || ParseString() || ParseNumber() || ParseNameConst() ||
         ParseArea() || ParseCell();
}

bool TBiffFormulaParser::ParseExtArea() {
  Save();
  std::string sheet, c1, c2;
  int32_t f1 = 0, f2 = 0;
  if (ReadSheet(sheet) && ReadSym("!") && ReadCell(c1, f1) && ReadSym(":") && ReadCell(c2, f2)) {
    Discard();
    FRPN->PushArg(fokString, sheet, 0);
    FRPN->PushArg(fokCell, c1, f1);
    FRPN->PushArg(fokCell, c2, f2);
    // The operand count tells the two sheet references apart: 3 for an area, 2 for a single cell.
    FRPN->PushOp(fokExt, "!", 3);
    return true;
  }
  Load();
  return false;
}

bool TBiffFormulaParser::ParseExtCell() {
  Save();
  std::string sheet, c;
  int32_t f = 0;
  if (ReadSheet(sheet) && ReadSym("!") && ReadCell(c, f)) {
    Discard();
    FRPN->PushArg(fokString, sheet, 0);
    FRPN->PushArg(fokCell, c, f);
    FRPN->PushOp(fokExt, "!", 2);
    return true;
  }
  Load();
  return false;
}

// Also handles plain parentheses, as a call with an empty name. Once "(" is read there is no way
// back, and later mismatches raise an error.
bool TBiffFormulaParser::ParseFuncCall() {
  Save();
  std::string name;
  ReadName(name);
  if (!ReadSym("(")) {
    Load();
    return false;
  }
  Discard();
  FRPN->PushFrame(name);
  if (!(Lexem().Kind == flkSymbol && Lexem().Text == ")")) ParseFormula();
  while (IsArgSep()) {
    SkipLexem();
    // In "IF(A1,,2)" the second comma is only looked at, not skipped; the next round consumes it,
    // and the call counts three arguments.
    if (IsArgSep()) {
      // A missing argument, closed in a frame of its own so that its push
      // leaves before the next argument's tokens.
      FRPN->PushFrame("");
      Push(fokNull, "void", 0);
      FRPN->PopFrame();
    } else {
      ParseFormula();
    }
  }
  if (!ReadSym(")")) Fail(kInvalid);
  // Keeps the parentheses as a token. With nothing between them, "()", the operator lacks its
  // operand and PopFrame raises the stack error.
  if (name.empty()) FRPN->PushOp(fokId, "id", 1);
  FRPN->PopFrame();
  return true;
}

bool TBiffFormulaParser::ParseString() {
  std::string s;
  if (!ReadString(s)) return false;
  Push(fokString, s, 0);
  return true;
}

bool TBiffFormulaParser::ParseNumber() {
  std::string s;
  if (!ReadNumber(s)) return false;
  Push(fokNumber, s, 0);
  return true;
}

// Accepts either letter case. "TRUE()" never gets here, as ParseFuncCall has already taken it.
bool TBiffFormulaParser::ParseNameConst() {
  Save();
  std::string name;
  if (ReadName(name)) {
    name = BiffUpper(name);
    if (name == "TRUE" || name == "FALSE") {
      Discard();
      Push(fokBool, name, name == "TRUE" ? 1 : 0);
      return true;
    }
  }
  Load();
  return false;
}

bool TBiffFormulaParser::ParseArea() {
  Save();
  std::string c1, c2;
  int32_t f1 = 0, f2 = 0;
  if (ReadCell(c1, f1) && ReadSym(":") && ReadCell(c2, f2)) {
    Discard();
    FRPN->PushArg(fokCell, c1, f1);
    FRPN->PushArg(fokCell, c2, f2);
    FRPN->PushOp(fokArea, ":", 2);
    return true;
  }
  Load();
  return false;
}

bool TBiffFormulaParser::ParseCell() {
  std::string c;
  int32_t f = 0;
  if (!ReadCell(c, f)) return false;
  Push(fokCell, c, f);
  return true;
}

bool TBiffFormulaParser::ParseBinOp() {
  if (Lexem().Kind != flkOp) return false;
  const std::string text = Lexem().Text;
  TBiffFormulaOperatorKind kind;
  try {
    kind = OpKind(text);
  } catch (const EBiffFormulaParserError& e) {
    // Raised before SkipLexem, so the position is that of the operator itself. A second "%" ends
    // up here, for OpKind does not know it.
    Fail(e.Message());
  }
  SkipLexem();
  FRPN->PushOp(kind, text, 2);
  return true;
}
