// The standard script library: every function through a compiled script,
// the constants, types and categories it registers.
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_isysrtti.h"

namespace {

// Runs small PascalScript programs against the standard library and checks what they return. Each
// test gets a fresh script parented to the global unit, where the library's functions, constants
// and types are found. An expression or a run of statements is wrapped in a program that leaves
// its result in r; it is compiled and executed, and r is read back. Failures to compile and errors
// raised while running both reach the test as C++ exceptions. The last test also looks up entries
// in the global unit directly, without running a script.
class SysLib : public ::testing::Test {
protected:
  void SetUp() override {
    qsInitScriptEngine();
    qsRegisterPascalScript();
    // The settings are shared by the whole process, so they are copied before being overwritten.
    // Expected texts such as "3.14" rely on the invariant decimal separator.
    Saved = FormatSettings();
    FormatSettings() = TFormatSettings::Invariant();
    S = new TqsScript(nullptr);
    S->SetParent(qsGlobalUnit());
  }
  void TearDown() override {
    delete S;
    FormatSettings() = Saved;
  }
  // The value of the expression E, declared as r: T.
  Variant Eval(const std::string& E, const std::string& T = "Variant") {
    // One script object serves every call within a test, so the previous program is dropped before
    // the new text goes in.
    S->Clear();
    // With E as IntToStr(-5) the program body reads "begin r := IntToStr(-5); end.". The default
    // Variant lets r take whatever type the expression yields; a narrower T makes the compiler
    // check the assignment.
    S->Lines()->SetText("var r: " + T + "; s: String; i, j, k, l: Integer;\nbegin r := " + E + "; end.");
    if (!S->Compile()) throw Exception(S->ErrorMsg + " at " + S->ErrorPos);
    S->Execute();
    return S->Variables("r");
  }
  // Body brings its own semicolons between statements. As r is a Variant, it can hold a text, a
  // number or an array, and can itself be passed as a var parameter.
  Variant Program(const std::string& Body) {
    S->Clear();
    S->Lines()->SetText("var r: Variant; s: String; i, j, k, l: Integer;\nbegin " + Body + " end.");
    if (!S->Compile()) throw Exception(S->ErrorMsg + " at " + S->ErrorPos);
    S->Execute();
    return S->Variables("r");
  }
  TFormatSettings Saved;
  TqsScript* S = nullptr;
};

}  // namespace

TEST_F(SysLib, TextResultsOfFunctions) {
  // Results are compared as text, so one table covers all types. Halves round to the even
  // neighbour (2.5 gives 2, 3.5 gives 4), Chr keeps the low 8 bits (321 gives 65, "A"), Length
  // counts bytes, and DayOfWeek starts at 1 for Sunday. A string literal has variant type 256,
  // while a function's string result has type 8.
  const struct {
    const char* Expr;
    const char* Text;
  } cases[] = {
      {"IntToStr(-5)", "-5"},
      {"FloatToStr(0.1)", "0.1"},
      {"FloatToStr(123456789)", "123456789"},
      {"BoolToStr(True)", "-1"},
      {"BoolToStr(False)", "0"},
      {"VarToStr(Null)", ""},
      {"StrToInt('$1F')", "31"},
      {"Copy('abcdef', 2, 3)", "bcd"},
      {"Copy('abcdef', 5, 10)", "ef"},
      {"Copy('abcdef', -3, 2)", "ab"},
      {"Pos('x', 'abc')", "0"},
      {"Pos('B', 'abc')", "0"},
      {"Pos('bc', 'abc')", "2"},
      {"Uppercase('abc')", "ABC"},
      {"Lowercase('ABC')", "abc"},
      {"Trim('  a b ')", "a b"},
      {"NameCase('jOHN  smith')", "John  Smith"},
      {"Chr(65 + 256)", "A"},
      {"Ord('a')", "97"},
      {"Length('é')", "2"},
      {"Round(2.5)", "2"},
      {"Round(3.5)", "4"},
      {"Round(-2.5)", "-2"},
      {"Trunc(-2.7)", "-2"},
      {"Int(2.7)", "2"},
      {"Frac(-2.5)", "-0.5"},
      {"Abs(-2.5)", "2.5"},
      {"Sqrt(16)", "4"},
      {"DaysInMonth(2024, 2)", "29"},
      {"DaysInMonth(1900, 2)", "28"},
      {"DayOfWeek(EncodeDate(2024, 6, 2))", "1"},
      {"IsLeapYear(2000)", "True"},
      {"StrToBool('True')", "True"},
      {"Format('%d|%5s|%x|%.3f', [42, 'ab', 255, 2.5])", "42|   ab|FF|2.500"},
      {"FormatFloat('0.00', 3.14159)", "3.14"},
      {"FormatDateTime('yyyy-mm-dd', EncodeDate(2024, 1, 31))", "2024-01-31"},
      {"VarType('x')", "256"},
      {"VarType(Trim('x'))", "8"},
      {"ValidInt('12')", "True"},
      {"ValidInt('1x')", "False"},
      {"ValidFloat('1.5')", "True"},
      {"ValidDate('not a date')", "False"},
      {"ExtractFilePath('/a/b/c.txt')", "/a/b/"},
      {"varArray + varByRef", "24576"},
      {"CompareText('abc', 'ABC')", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expr);
    try {
      EXPECT_EQ(VarToStr(Eval(c.Expr)), c.Text);
    } catch (const std::exception& e) {
      // Caught per case, so one failing expression is reported under its own trace and the rest of
      // the table still runs.
      ADD_FAILURE() << e.what();
    }
  }
  // Checked by variant type, because an empty text would not tell Empty from Null.
  EXPECT_TRUE(VarIsEmpty(Eval("FormatMaskText('000', '12')")));
  EXPECT_NEAR(Eval("Pi").AsDouble(), M_PI, 1e-15);
  EXPECT_NEAR(Eval("Tan(1)").AsDouble(), std::tan(1.0), 1e-12);
  EXPECT_NEAR(Eval("Ln(Exp(2))").AsDouble(), 2.0, 1e-12);
  double rnd = Eval("Random").AsDouble();
  EXPECT_TRUE(rnd >= 0 && rnd < 1);
  // Date values count days, so 1.0 / 24 allows one hour between the two clock readings.
  EXPECT_NEAR(Eval("Now").AsDouble(), Now(), 1.0 / 24);
}

// Round and Trunc give 64-bit integers: a value beyond that range (or not a
// number) has none and raises the overflow error; the range ends still work.
TEST_F(SysLib, RoundAndTruncBeyondTheInt64RangeRaiseOverflow) {
  EXPECT_EQ(Eval("Trunc(-9223372036854775808.0)").AsInt64(), INT64_MIN);
  // This is 2^63 - 1024, the largest double below 2^63. The lower end, -2^63, is exactly
  // representable and valid, whereas +2^63 is already out of range.
  EXPECT_EQ(Eval("Round(9.2233720368547748e18)").AsInt64(), 9223372036854774784LL);
  // Sqrt(-1) and Exp(1000) stand for not-a-number and infinity, which have no integer value
  // either.
  for (const char* e : {"Round(1e19)", "Round(-1e19)", "Trunc(9.3e18)", "Trunc(-9.3e18)", "Round(1e300)",
                        "Trunc(9223372036854775808.0)", "Round(Sqrt(-1))", "Trunc(Exp(1000))"}) {
    SCOPED_TRACE(e);
    try {
      Eval(e);
      ADD_FAILURE() << "no error";
    } catch (const EIntOverflow&) {
    }
  }
  EXPECT_EQ(Program("try r := Round(1e20); except r := ExceptionClassName; end;").AsString(), "EIntOverflow");
}

TEST_F(SysLib, VarParametersAndProcedures) {
  EXPECT_EQ(Program("s := 'abcdef'; Delete(s, 2, 3); r := s;").AsString(), "aef");
  EXPECT_EQ(Program("s := 'abc'; Delete(s, 9, 1); r := s;").AsString(), "abc");
  EXPECT_EQ(Program("s := 'ad'; Insert('bc', s, 2); r := s;").AsString(), "abcd");
  EXPECT_EQ(Program("s := 'ab'; Insert('c', s, 99); r := s;").AsString(), "abc");
  // Step by step, i goes 1, 2, 7, 6, 4, covering the forms with and without the amount.
  EXPECT_EQ(Program("i := 1; Inc(i); Inc(i, 5); Dec(i); Dec(i, 2); r := i;").AsInteger(), 4);
  EXPECT_EQ(Program("DecodeDate(EncodeDate(2023, 4, 5), i, j, k); r := i * 10000 + j * 100 + k;").AsInteger(),
            20230405);
  EXPECT_EQ(
      Program(
          "DecodeTime(EncodeTime(13, 14, 15, 16), i, j, k, l); r := IntToStr(i) + IntToStr(j) + IntToStr(k) + IntToStr(l);")
          .AsString(),
      "13141516");
  EXPECT_EQ(Program("r := 'abcd'; SetLength(r, 2);").AsString(), "ab");
  // The explicit length 4 keeps the two zero bytes in the expected text; a plain literal would end
  // at the first one.
  EXPECT_EQ(Program("r := 'ab'; SetLength(r, 4);").AsString(), std::string("ab\0\0", 4));
  EXPECT_EQ(Program("r := 'ab'; SetLength(r, -1);").AsString(), "");
  EXPECT_EQ(Program("s := 'abcdef'; Delete(s, 4, 99); r := s;").AsString(), "abc");
  // Delete ignores a start below 1, while Insert moves such a position to the front.
  EXPECT_EQ(Program("s := 'abcdef'; Delete(s, 0, 2); r := s;").AsString(), "abcdef");
  EXPECT_EQ(Program("s := 'abcdef'; Delete(s, 6, 1); r := s;").AsString(), "abcde");
  EXPECT_EQ(Program("s := 'cd'; Insert('ab', s, -5); r := s;").AsString(), "abcd");
  EXPECT_EQ(Program("s := ''; Insert('ab', s, 1); r := s;").AsString(), "ab");
  // The text a variable shares is not changed through another.
  EXPECT_EQ(Program("s := 'abc'; r := s; s[1] := 'y'; r := r + s;").AsString(), "abcybc");
  // r becomes "axbc" and s becomes "bc", so each var parameter changes its own copy only.
  EXPECT_EQ(Program("s := 'abc'; r := s; Insert('x', r, 2); Delete(s, 1, 1); r := s + r;").AsString(), "bcaxbc");
  EXPECT_EQ(Program("r := VarArrayCreate([0, 1], varVariant); SetLength(r, 5); r := Length(r);").AsInteger(), 5);
  // Three elements for the bounds 1 to 3, plus one character in r[2], make 4.
  EXPECT_EQ(Program("r := VarArrayCreate([1, 3], varVariant); r[2] := 'x'; r := Length(r) + Length(r[2]);").AsInteger(),
            4);
}

TEST_F(SysLib, FailuresReachTheScriptAsExceptions) {
  const char* raising[] = {"StrToInt('x')",           "StrToFloat('1.2.3')",     "StrToDate('nope')",
                           "EncodeDate(2023, 13, 1)", "EncodeTime(25, 0, 0, 0)", "Format('%d', ['a'])",
                           "DaysInMonth(2023, 13)"};
  for (const char* e : raising) EXPECT_THROW(Eval(e), Exception) << e;
  EXPECT_EQ(
      Program("try r := StrToInt('x'); except r := ExceptionClassName + ': ' + ExceptionMessage; end;").AsString(),
      "EConvertError: 'x' is not a valid integer value");
  // Format goes through the run-time formatter: C-style directives that it
  // does not know are errors, never passed on to printf.
  EXPECT_THROW(Eval("Format('%n%n%n%s%s', [1])"), Exception);
  EXPECT_EQ(Eval("Format('%%s', [1])").AsString(), "%s");
  std::string shown;
  qsShowMessageHandler = [&](const std::string& m) { shown = m; };
  Program("ShowMessage(12)");
  // The lambda refers to the local variable shown, so it must not stay installed after this test.
  qsShowMessageHandler = nullptr;
  EXPECT_EQ(shown, "12");
}

TEST_F(SysLib, TypesConstantsAndCategories) {
  TqsScript* g = qsGlobalUnit();
  EXPECT_EQ(g->Find("Word")->Typ, qvtInt);
  EXPECT_EQ(g->Find("TDateTime")->Typ, qvtFloat);
  EXPECT_EQ(g->Find("Pointer")->Typ, qvtVariant);
  EXPECT_TRUE(g->Find("True")->IsReadOnly);
  EXPECT_EQ(g->Variables("nil").AsInteger(), 0);
  EXPECT_TRUE(VarIsNull(g->Variables("Null")));
  auto* m = dynamic_cast<TqsMethodHelper*>(g->Find("Copy"));
  // Asserted, not expected, since the next lines dereference the cast result.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Category, "ctString");
  EXPECT_EQ(m->Description, "Copy");
  EXPECT_EQ(dynamic_cast<TqsMethodHelper*>(g->Find("Format"))->Category, "ctFormat");
  EXPECT_EQ(dynamic_cast<TqsMethodHelper*>(g->Find("Now"))->Category, "ctDate");
  EXPECT_EQ(dynamic_cast<TqsMethodHelper*>(g->Find("Sqrt"))->Category, "ctMath");
  EXPECT_EQ(dynamic_cast<TqsMethodHelper*>(g->Find("Inc"))->Category, "ctOther");
  EXPECT_EQ(dynamic_cast<TqsMethodHelper*>(g->Find("IntToStr"))->Category, "ctConv");
  // StrToInt64's result type names no registered type: a class named Int64.
  EXPECT_EQ(g->Find("StrToInt64")->Typ, qvtClass);
  // Works because r is a Variant; the same call assigned to an Integer is refused at compile time
  // below.
  EXPECT_EQ(Eval("StrToInt64('5000000000')").AsInt64(), 5000000000LL);
  S->Clear();
  S->Lines()->SetText("var i: Integer; begin i := StrToInt64('1'); end.");
  // Compile reports the error by returning false and filling ErrorMsg, so the script is driven
  // directly here, not through Eval, which would throw.
  EXPECT_FALSE(S->Compile());
  EXPECT_EQ(S->ErrorMsg.substr(0, 18), "Incompatible types");
}
