// The worksheet formula compiler: lexemes, postfix token lists, operand
// classes, BIFF8 token bytes, the function table and the FORMULA record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export/biff8/biff_formula.h"
#include "export/pvxbytes.h"

namespace {

// The postfix list as text: operands as written, operators by their text,
// calls as NAME/argcount, pushes as "push".
std::string Postfix(const std::string& Formula) {
  // The Kind test comes first because Op only matters for operators. For a call, Flags holds its
  // argument count, so SUM(A1:B2,7) ends in "SUM/2". An intersection is written as "isect" rather
  // than by its own text, which keeps the expected strings readable.
  TBiffFormulaParser p;
  p.Parse(Formula);
  std::string r;
  for (const TBiffFormulaToken& t : p.Tokens()) {
    if (!r.empty()) r += ' ';
    if (t.Kind == ftkOp && t.Op == fokFunc)
      r += t.Text + "/" + std::to_string(t.Flags);
    else if (t.Kind == ftkOp && t.Op == fokIsect)
      r += "isect";
    else
      r += t.Text;
  }
  return r;
}

std::string Hex(const TMemoryStream& S) {
  std::string r;
  char buf[4];
  // The cast is needed because Size() cannot be called on a const stream; nothing is changed
  // through it.
  for (int64_t i = 0; i < const_cast<TMemoryStream&>(S).Size(); ++i) {
    // Four bytes are exactly enough: a separating space, two hex digits and the terminating zero.
    // The first byte has no space before it.
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", S.Memory()[i]);
    r += buf;
  }
  return r;
}

// Each call uses a new compiler, since Compile appends to the code already there. With Links left
// null, a formula naming a sheet raises an error.
std::string Bytes(const std::string& Formula, TBiffLinkTable* Links = nullptr) {
  TBiffFormulaCompiler c;
  c.SetLinkTable(Links);
  c.Compile(Formula);
  return Hex(c.Code());
}

// The message of the exception Formula raises in the compiler ("" for none).
std::string CompileError(const std::string& Formula, TBiffLinkTable* Links = nullptr) {
  try {
    // The bytes are dropped; only the exception counts. Catching the base class lets one table
    // hold messages from both the parser and the compiler.
    Bytes(Formula, Links);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(FormulaLexer, CutsTextIntoLexemes) {
  TBiffFormulaLexer l;
  // A cell reference is not one lexeme: A1 arrives as the name "A" and the integer "1", and the
  // parser joins them. Both quote styles give flkString with doubled quotes reduced to one, and a
  // run of spaces gives a single flkSpace with empty text.
  l.Analyse("SUM(A1 , 'x''y')<>\"a\"\"b\"  %$");
  std::vector<std::pair<int, std::string>> got;
  for (int i = 0; i < l.GetLexemsCount(); ++i) got.emplace_back(l.GetLexem(i).Kind, l.GetLexem(i).Text);
  const std::vector<std::pair<int, std::string>> want = {
      {flkName, "SUM"},    {flkSymbol, "("}, {flkName, "A"},     {flkInt, "1"},    {flkSpace, ""},
      {flkSymbol, ","},    {flkSpace, ""},   {flkString, "x'y"}, {flkSymbol, ")"}, {flkOp, "<>"},
      {flkString, "a\"b"}, {flkSpace, ""},   {flkOp, "%"},       {flkSymbol, "$"}};
  EXPECT_EQ(got, want);
  // Lexeme 2 is the "A" after the four characters "SUM(", hence position 5.
  EXPECT_EQ(l.GetLexem(2).Pos, 5);  // positions count characters from 1

  // An unclosed quote falls to the symbol recogniser.
  l.Analyse("\"abc");
  ASSERT_EQ(l.GetLexemsCount(), 2);
  EXPECT_EQ(l.GetLexem(0).Kind, flkSymbol);
  // The two-character operators must win over "<" and ">". If "<=" were cut in two, the later
  // indexes would shift and lexeme 3 would no longer be ">=".
  l.Analyse("a<=b>=c<d");
  EXPECT_EQ(l.GetLexem(1).Text, "<=");
  EXPECT_EQ(l.GetLexem(3).Text, ">=");
  EXPECT_EQ(l.GetLexem(5).Text, "<");
}

TEST(FormulaParser, PostfixOrderPrioritiesAndArguments) {
  // Several groupings here are easy to break. Comparison and & share one priority and run left to
  // right, so 1=1&2 is (1=1)&2. A leading minus binds tighter than ^, and ^ groups from the right.
  // A space between two operands is the intersection operator, but beside an operator, comma or
  // parenthesis it is dropped. Unary plus leaves no token, and an omitted middle argument becomes
  // "void".
  const std::pair<const char*, const char*> cases[] = {
      {"1+2*3", "1 push 2 push 3 push * +"},
      {"SUM(A1:B2,7)", "A1 B2 : 7 push SUM/2"},
      {"(1)", "1 push id"},
      {"1=1&2", "1 push 1 push = 2 push &"},
      {"-2^2", "2 push - 2 push ^"},
      {"2^3^2", "2 push 3 push 2 push ^ ^"},
      {"1-2-3", "1 push 2 push - 3 push -"},
      {"A1 B1", "A1 push B1 push isect"},
      {"A1 + B1", "A1 push B1 push +"},
      {"SUM( A1 )", "A1 push SUM/1"},
      {"SUM(A1 , B1)", "A1 push B1 push SUM/2"},
      {"50%", "50 push %"},
      {"+5", "5 push"},
      {"12.", "12.0 push"},
      {"1.25", "1.25 push"},
      {"F()", "F/0"},
      {"F(1,,2)", "1 push void push 2 push F/3"},
      {"IF(A1;1;2)", "A1 push 1 push 2 push IF/3"},
      {"TRUE", "TRUE push"},
      {"false", "FALSE push"},
      {"TRUE()", "TRUE/0"},
      {"LOG10(100)", "100 push LOG10/1"},
      {"'My Sheet'!A1:B2", "My Sheet A1 B2 !"},
      {"Sheet1!A1", "Sheet1 A1 !"},
      {"\"Data\"!$C$4", "Data C4 !"},
      {"1 2", "1 push 2 push isect"},
      {"(1,2)", "1 push 2 push id"},
      {"\"a\"\"b\"", "a\"b push"},
      {"LEN(\")\")", ") push LEN/1"},
  };
  for (const auto& [formula, want] : cases) EXPECT_EQ(Postfix(formula), want) << formula;

  TBiffFormulaParser p;
  p.Parse("a1+$a$1+A$1+$A1");
  std::vector<int> flags;
  for (const TBiffFormulaToken& t : p.Tokens())
    if (t.Op == fokCell) flags.push_back(t.Flags);
  // Bit 0 marks an absolute row and bit 1 an absolute column: A$1 gives 1, $A1 gives 2 and $a$1
  // gives 3.
  EXPECT_EQ(flags, (std::vector<int>{0, 3, 1, 2}));
  EXPECT_EQ(p.GetToken(0).Text, "a1");
  EXPECT_EQ(p.GetToken(1).Flags, 1);  // a push has arity 1
}

TEST(FormulaParser, RejectsBadTextAtItsPosition) {
  const struct {
    const char* Formula;
    const char* Message;
    // Positions count from 1, and text that ends too early is reported one past its end: "SUM(1"
    // has five characters and fails at 6. In "SUM (A1)" the space stops the name from being read
    // as a call, so the name itself is the error.
    int Position;
  } cases[] = {
      {"", "Invalid formula", 1},      {"   ", "Invalid formula", 4},
      {"=1", "Invalid formula", 1},    {"SUM (A1)", "Invalid formula", 1},
      {"F(,1)", "Invalid formula", 3}, {"F(1,)", "Invalid formula", 5},
      {"SUM(1", "Invalid formula", 6}, {"50%%", "Operator \"%\" is unknown", 4},
      {"--1", "Invalid formula", 2},   {"ERROR.TYPE(A1)", "Invalid formula", 1},
      {"#N/A", "Invalid formula", 1},  {"{1,2}", "Invalid formula", 1},
      {"Total", "Invalid formula", 1}, {"1)", "Invalid formula", 2},  // text after a complete formula is not dropped
      {"A1)*2", "Invalid formula", 3}, {"1+2 garbage", "Invalid formula", 5},
  };
  for (const auto& c : cases) {
    TBiffFormulaParser p;
    try {
      p.Parse(c.Formula);
      // ADD_FAILURE records the failure and goes on, so the remaining rows still run; FAIL would
      // leave the test.
      ADD_FAILURE() << c.Formula << " parsed";
    } catch (const EBiffFormulaParserError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Formula;
      EXPECT_EQ(e.Position(), c.Position) << c.Formula;
    }
  }
  // A failed parse keeps the previous result.
  TBiffFormulaParser p;
  p.Parse("1+2");
  EXPECT_THROW(p.Parse("1+"), EBiffFormulaParserError);
  // The five tokens are 1, push, 2, push and + from the earlier parse.
  EXPECT_EQ(p.GetTokensCount(), 5);
}

TEST(FormulaParser, LimitsOutsideText) {
  TBiffFormulaParser p;
  // One level below the limit must still parse. The 5000 open brackets further down must end in a
  // parser error instead of exhausting the call stack.
  std::string deep(BIFF_FORMULA_MAX_DEPTH - 1, '(');
  deep += "1" + std::string(BIFF_FORMULA_MAX_DEPTH - 1, ')');
  EXPECT_NO_THROW(p.Parse(deep));
  std::string tooDeep(5000, '(');
  try {
    p.Parse(tooDeep);
    FAIL();
  } catch (const EBiffFormulaParserError& e) {
    EXPECT_EQ(e.Message(), "Formula is nested too deeply");
  }
  std::string tooLong(BIFF_FORMULA_MAX_TEXT + 1, '1');
  try {
    p.Parse(tooLong);
    FAIL();
  } catch (const EBiffFormulaParserError& e) {
    // The reported position is that of the first character beyond the allowed length.
    EXPECT_EQ(e.Position(), BIFF_FORMULA_MAX_TEXT + 1);
  }
  // More than 255 operands before a call: the call still gets its own count.
  std::string many;
  // Because ^ groups from the right, all 300 ones are still waiting when the call is reached, and
  // the 300 operators follow it. The list has 600 + 6 + 1 + 300 = 907 tokens, so SUM sits at 907 -
  // 301 = 606.
  for (int i = 0; i < 300; ++i) many += "1^";
  many += "SUM(1,2,3)";
  p.Parse(many);
  EXPECT_EQ(p.GetToken(p.GetTokensCount() - 301).Text, "SUM");
  EXPECT_EQ(p.GetToken(p.GetTokensCount() - 301).Flags, 3);
}

TEST(FormulaCompiler, TokenBytes) {
  // Numbers are little-endian, and rows and columns count from 0. B3 is row 02 00 and column 01,
  // with C0 marking both parts as relative; $B$3 has 00 there. The operand's first byte also
  // carries its class: an area is 25 inside SUM but 65 inside TRANSPOSE. Functions with a fixed
  // argument count write 41 and the id, while variable ones write 42, the count and the id. 70000
  // does not fit 16 bits, so it is stored as a double.
  const std::pair<const char*, const char*> cases[] = {
      {"1+2", "1E 01 00 1E 02 00 03"},
      {"SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
      {"sum(a1:b2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
      {"ABS(-1)", "1E 01 00 13 41 18 00"},
      {"$B$3", "44 02 00 01 00"},
      {"B3", "44 02 00 01 C0"},
      {"7", "1E 07 00"},
      {"70000", "1F 00 00 00 00 00 17 F1 40"},
      {"2.5", "1F 00 00 00 00 00 00 04 40"},
      {"TRUE", "1D 01"},
      {"\"ab\"", "17 02 00 61 62"},
      {"IF(A1>0,A1,0)", "44 00 00 00 C0 1E 00 00 0D 24 00 00 00 C0 1E 00 00 42 03 01 00"},
      {"TRANSPOSE(A1:B2)", "65 00 00 01 00 00 C0 01 C0 41 53 00"},
      {"IV1", "44 00 00 FF C0"},
      {"1-2*3", "1E 01 00 1E 02 00 1E 03 00 05 04"},
      {"5%", "1E 05 00 14"},
      {"(1)", "1E 01 00 15"},
      {"A1:B2 B1:C3", "25 00 00 01 00 00 C0 01 C0 25 00 00 02 00 01 C0 02 C0 0F"},
      {"1&\"x\"", "1E 01 00 17 01 00 78 08"},
      {"1<>2", "1E 01 00 1E 02 00 0E"},
      {"NOW()", "41 4A 00"},
      {"ROUND(A1,2)", "44 00 00 00 C0 1E 02 00 41 1B 00"},
      {"IF(A1,,1)", "44 00 00 00 C0 16 1E 01 00 42 03 01 00"},
      // Parenthesis tokens where readers would group the text differently.
      {"2^3^2", "1E 02 00 1E 03 00 1E 02 00 07 15 07"},
      {"\"x\"&1=1", "17 01 00 78 1E 01 00 1E 01 00 0B 15 08"},
      {"1=1&2", "1E 01 00 1E 01 00 0B 15 1E 02 00 08"},
      {"A1 B1%", "24 00 00 00 C0 44 00 00 01 C0 14 15 0F"},
      {"2*A1 B1", "1E 02 00 44 00 00 00 C0 05 15 24 00 00 01 C0 0F"},
      {"1-(2-3)", "1E 01 00 1E 02 00 1E 03 00 04 15 04"},
      // Characters beyond Latin-1 make the string 16-bit: "€1".
      {"\"\xE2\x82\xAC"
       "1\"",
       "17 02 01 AC 20 31 00"},
      {"\"\xC3\xA9\"", "17 01 00 E9"},
  };
  for (const auto& [formula, want] : cases) EXPECT_EQ(Bytes(formula), want) << formula;
}

TEST(FormulaCompiler, OperandClasses) {
  TBiffFormulaCompiler c;
  c.Compile("IF(A1>0,A1,0)");
  // A1, push, 0, push, >, A1, push, 0, push, IF
  const std::vector<TBiffFormulaRetType> want = {frtVal, frtVal, frtVal, frtVal, frtVal,
                                                 frtVal, frtRef, frtVal, frtRef, frtVal};
  // This must stop the test on a mismatch, because the loop asks for RetType of exactly ten
  // tokens.
  ASSERT_EQ(c.Parser().GetTokensCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.RetType(i), want[static_cast<size_t>(i)]) << i;
}

TEST(FormulaCompiler, Errors) {
  // IV is column 256, the last one, so IW is refused; rows end at 65536. The very long column and
  // row names must report the same bounds errors and not wrap round to a valid number. "()" and
  // "(1,2)" pass the parser and fail only here, and an empty message means the formula compiles.
  const std::pair<std::string, std::string> cases[] = {
      {"IW1", "Column index is out of bounds"},
      {"A0", "Row index is out of bounds"},
      {"A65537", "Row index is out of bounds"},
      {"ZZZZZZZZZZZZZZZZ1", "Column index is out of bounds"},
      {"A99999999999999999999", "Row index is out of bounds"},
      {"FOO(1)", "Function FOO is not supported"},
      {"SUM()", "Function SUM cannot be called with 0 arguments"},
      {"ROUND(1)", "Function ROUND cannot be called with 1 arguments"},
      {"NA(1)", "Function NA cannot be called with 1 arguments"},
      {"(1,2)", "Not all tokens produced by parser are supported by compiler"},
      {"()", "RPN stack failed"},
      {"1!2", "Cannot compile formula"},
      {"Sheet2!A1", "Link table is not assigned"},
      {"1:2", ""},
  };
  for (const auto& [formula, want] : cases) EXPECT_EQ(CompileError(formula), want) << formula;
  // 255 characters is the longest string constant accepted.
  EXPECT_EQ(CompileError("\"" + std::string(255, 'x') + "\""), "");
  EXPECT_EQ(CompileError("\"" + std::string(256, 'x') + "\""), "String is too long");
  // Long numbers become doubles instead of failing an integer conversion.
  EXPECT_EQ(Bytes("3.14159265358979"), "1F 11 2D 44 54 FB 21 09 40");
  EXPECT_EQ(CompileError("12345678901234567890"), "");
  EXPECT_EQ(CompileError("1.12345678901234567"), "");
}

TEST(FormulaCompiler, SheetReferencesUseTheLinkTable) {
  // The table is shared by both calls. Sheet2 gets index 0 on first use, Other then gets 1, and
  // the second mention of Sheet2 finds 0 again, so two references remain. The index is the 16-bit
  // number after the 5A or 5B byte.
  TBiffLinkTable links;
  EXPECT_EQ(Bytes("Sheet2!A1", &links), "5A 00 00 00 00 00 C0");
  EXPECT_EQ(Bytes("Other!$A$1:B2+Sheet2!B1", &links), "5B 01 00 00 00 01 00 00 00 01 C0 5A 00 00 00 00 01 C0 03");
  EXPECT_EQ(links.GetRefsCount(), 2);
  EXPECT_EQ(links.FindSheet(u"Other"), 1);
}

TEST(FormulaCompiler, CodeStreamAndCell) {
  TBiffFormulaCompiler c;
  c.Compile("1");
  c.Compile("2");  // appended
  EXPECT_EQ(Hex(c.Code()), "1E 01 00 1E 02 00");
  EXPECT_THROW(c.Compile("FOO(3)"), EBiffFormulaCompilerError);
  // The argument 3 is written before FOO is looked up. Code() therefore holds a partial formula
  // after an error, and ClearCode must run before the compiler is used again.
  EXPECT_EQ(Hex(c.Code()), "1E 01 00 1E 02 00 1E 03 00");  // bytes before an error stay
  c.ClearCode();
  c.Compile("A1*2");
  auto bytes = std::make_unique<TMemoryStream>();
  c.SaveToStream(bytes.get());
  // The cell takes ownership of the stream, so bytes is empty from here on.
  TBiffFormulaCell cell(std::move(bytes));
  cell.Row = 2;
  cell.Col = 1;
  cell.XF = 15;
  TBiffStream s;
  cell.Flush(&s);
  TMemoryStream out;
  s.SaveToStream(&out);
  // Four bytes of record header, 22 of fixed fields and 9 of code: five for A1, three for the 2
  // and one for the operator. The length at offset 2 leaves out the header, 22 + 9 = 31. The code
  // length is at offset 24 and the code starts at 26.
  ASSERT_EQ(out.Size(), 4 + 22 + 9);
  const uint8_t* p = out.Memory();
  EXPECT_EQ(p[0], 0x06);
  EXPECT_EQ(p[2], 31);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[6], 1);
  EXPECT_EQ(p[8], 15);
  for (int i = 10; i < 24; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[24], 9);
  EXPECT_EQ(p[26], 0x44);

  auto big = std::make_unique<TMemoryStream>();
  // With the 22 fixed bytes this makes 8225, one more than a BIFF8 record can hold. The error has
  // to come on construction, before anything is written.
  std::string junk(8203, '\0');
  big->WriteBuffer(junk.data(), static_cast<int64_t>(junk.size()));
  EXPECT_THROW(TBiffFormulaCell(std::move(big)), EBiffError);
}

TEST(FormulaFunctions, Table) {
  EXPECT_TRUE(TBiffFormulaFuncList::Exists("vlookup"));
  EXPECT_FALSE(TBiffFormulaFuncList::Exists("VLOOKUPS"));
  EXPECT_EQ(TBiffFormulaFuncList::GetCount(), 120);
  // Strictly ascending names mean the table is sorted and has no duplicates, which a new entry
  // must preserve.
  for (int i = 1; i < TBiffFormulaFuncList::GetCount(); ++i)
    EXPECT_LT(TBiffFormulaFuncList::GetFunc(i - 1).Name, TBiffFormulaFuncList::GetFunc(i).Name);
  const TBiffFormulaFunc& v = TBiffFormulaFuncList::Get("VLOOKUP");
  EXPECT_EQ(v.Id, 102);
  EXPECT_EQ(v.MinArgs, 3);
  EXPECT_EQ(v.MaxArgs, 4);
  // Lookups ignore case. IF takes its condition as a value and its branches as references, which
  // is where the classes in OperandClasses come from. A function without arguments answers with a
  // zero character.
  EXPECT_EQ(TBiffFormulaFuncList::GetArgType("if", 0), 'V');
  EXPECT_EQ(TBiffFormulaFuncList::GetArgType("if", 2), 'R');
  EXPECT_EQ(TBiffFormulaFuncList::GetArgType("NOW", 0), '\0');
  EXPECT_TRUE(TBiffFormulaFuncList::Get("TODAY").Volatile);
  // For a missing name, Find gives the place where it would be inserted, up to the table's count.
  // A result is therefore no proof that the function exists.
  EXPECT_EQ(TBiffFormulaFuncList::Find("A"), 0);
  EXPECT_EQ(TBiffFormulaFuncList::Find("ZZZ"), 120);
}
