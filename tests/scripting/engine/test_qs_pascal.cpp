// PascalScript programs compiled and run end to end: values, run-time
// errors and compile errors with their positions.
#include <gtest/gtest.h>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_isysrtti.h"

namespace {

// Gives each test a fresh script below the global unit, from which programs get their types and
// built-in routines. One test may push many programs through the same script, because Compile
// clears it first.
class Pascal : public ::testing::Test {
protected:
  void SetUp() override {
    // SetUp runs before each test, so both of these calls have to tolerate being repeated in one
    // process.
    qsInitScriptEngine();
    qsRegisterPascalScript();
    S = new TqsScript(nullptr);
    S->SetParent(qsGlobalUnit());
  }
  void TearDown() override { delete S; }

  bool Compile(const std::string& Text) {
    // Drops the previous program's variables, so a later lookup of r cannot find an old one.
    S->Clear();
    S->Lines()->SetText(Text);
    return S->Compile();
  }
  // Compiles and runs Text; the value of its variable r.
  Variant Run(const std::string& Text) {
    if (!Compile(Text)) {
      // Records the failure and returns instead of aborting, which lets a table of programs carry
      // on with the next row.
      ADD_FAILURE() << "compile error " << S->ErrorMsg << " at " << S->ErrorPos << " in\n" << Text;
      return Null();
    }
    // A run-time error is not caught here and passes to the test that called Run.
    S->Execute();
    return S->Variables("r");
  }
  // Joins message and position, so one comparison checks both. A program that compiles yields a
  // fixed word, which lets a test expect success in the same way.
  std::string Error(const std::string& Text) {
    if (Compile(Text)) return "compiled";
    return S->ErrorMsg + " @" + S->ErrorPos;
  }

  TqsScript* S = nullptr;
};

// Results are compared as text after VarToStr, hence True for a Boolean and 2.5 for an Extended.
struct Case {
  const char* Text;
  const char* Expected;  // the text of r
};

}  // namespace

// The loop rows fix what the loop variable holds afterwards: 3 after a full run from 1 to 3, 2
// after a break at 2, and still 7 when the range is empty. The end value is read once, so setting
// n to 10 inside the loop still gives three passes. In a case statement the first matching label
// wins, so 4 takes the branch of 3..5 and gives b.
TEST_F(Pascal, ValuesOfPrograms) {
  // Some traces: "1 = 3 and 1" is True because "and" binds tighter, giving 1 = 1. Recursive calls
  // keep their own locals, so F(3) is 3 * 10 + 3 = 33. Exit inside nested try blocks still runs
  // both finally parts, inner first, giving 123. A break outside a loop ends the procedure, so
  // P(True) adds nothing and P(False) adds 2. The array 1, Null, 9 works as the range 1..9 for
  // "in". Boolean operators stop early, so F runs once and r is a single f.
  const Case cases[] = {
      {"var r: Integer; begin r := 1 + 2 * 3; end.", "7"},
      {"var r: Integer; begin r := (1 + 2) * 3; end.", "9"},
      {"var r: Integer; begin r := 10 - 4 - 3; end.", "3"},
      {"var r: Integer; begin r := 2 * 3 div 4; end.", "1"},
      {"var r: Extended; begin r := 5 / 2; end.", "2.5"},
      {"var r: Integer; begin r := 7 mod 3 + (1 shl 4) - (32 shr 2); end.", "9"},
      {"var r: String; begin r := 'ab' + 'cd'; end.", "abcd"},
      {"var r: Boolean; begin r := 3 in [1, 2..4]; end.", "True"},
      {"var r: Boolean; begin r := 5 in [1, 2..4]; end.", "False"},
      {"var r: Boolean; begin r := not (1 > 2) and (2 >= 2); end.", "True"},
      {"var r: Integer; i: Integer; begin r := 0; for i := 1 to 10 do r := r + i; end.", "55"},
      {"var r: Integer; i: Integer; begin r := 0; for i := 10 downto 1 do r := r * 2 + 1; end.", "1023"},
      {"var r, i: Integer; begin i := 0; r := 0; while i < 5 do begin i := i + 1; r := r + i end; end.", "15"},
      {"var r: Integer; begin r := 0; repeat r := r + 1 until r >= 3; end.", "3"},
      {"var r: Integer; begin r := 0; repeat r := r + 1 until true; end.", "1"},
      {"var r: String; x: Integer; begin x := 4; case x of 1: r := 'a'; 3..5: r := 'b'; 4: r := 'c'; else r := 'd'; end; end.",
       "b"},
      {"var r: String; x: Integer; begin x := 9; case x of 1: r := 'a'; 2, 4..6: r := 'b' else r := 'z' end; end.",
       "z"},
      {"var r, i: Integer; begin r := 0; for i := 1 to 10 do begin if i = 3 then continue; if i = 6 then break; r := r + i; end; end.",
       "12"},
      {"var r, i: Integer; begin for i := 1 to 3 do ; r := i; end.", "3"},
      {"var r, i: Integer; begin i := 7; for i := 3 to 1 do r := 1; r := i; end.", "7"},
      {"var r, i: Integer; begin for i := 1 to 5 do if i = 2 then break; r := i; end.", "2"},
      {"var r, i, n: Integer; begin n := 3; r := 0; for i := 1 to n do begin n := 10; r := r + 1; end; end.", "3"},
      {"function Fact(N: Integer): Integer; begin if N <= 1 then Result := 1 else Result := N * Fact(N - 1); end;\n"
       "var r: Integer; begin r := Fact(10); end.",
       "3628800"},
      {"function F(N: Integer): Integer; var k: Integer; begin k := N; if N > 0 then F(N - 1); Result := k * 10 + N; end;\n"
       "var r: Integer; begin r := F(3); end.",
       "33"},
      // A string local of the outer call is intact after the inner calls.
      {"function F(N: Integer): String; var k: String; begin k := IntToStr(N); if N > 0 then F(N - 1); Result := k; end;\n"
       "var r: String; begin r := F(3); end.",
       "3"},
      {"procedure P(var X: Integer); begin X := X + 5; end;\nvar r: Integer; begin r := 1; P(r); end.", "6"},
      {"procedure P(var X: Integer; N: Integer); var L: Integer; begin L := 0; if N > 0 then P(L, N - 1); X := L + 1; end;\n"
       "var r: Integer; begin P(r, 3); end.",
       "4"},
      {"procedure P(X: Integer = 7; Y: Integer = 2); begin end;\n"
       "function G(A: Integer; B: Integer = 10): Integer; begin Result := A + B; end;\nvar r: Integer; begin r := G(1); end.",
       "11"},
      {"var r: String; begin try r := 'a'; RaiseException('boom'); r := 'b'; except r := r + ExceptionMessage + ExceptionClassName; end; end.",
       "aboomException"},
      {"var r: String; begin r := ''; try try r := r + '1'; exit; finally r := r + '2'; end; finally r := r + '3' end; end.",
       "123"},
      {"var r: String; procedure P; begin r := r + 'p'; exit; r := r + 'x'; end; begin r := ''; P; P; r := r + 'e'; exit; r := 'no'; end.",
       "ppe"},
      {"var r: String; s: String; begin s := 'abc'; s[2] := 'x'; r := s + s[1]; end.", "axca"},
      {"var r: Integer; a: array[5] of Integer; i: Integer; begin for i := 0 to 4 do a[i] := i * i; r := a[4] + Length(a); end.",
       "21"},
      {"var r: Integer; a: array[1..3, 0..1] of Integer; begin a[3, 1] := 8; r := a[3, 1]; end.", "8"},
      {"const N = 2 * 3; var r: Integer; begin r := N; end.", "6"},
      {"var r: Integer = 42; begin end.", "42"},
      {"var r: String; begin r := Copy('abcdef', 2, 3) + IntToStr(Pos('cd', 'abcdef')) + UpperCase('x'); end.",
       "bcd3X"},
      {"var r: String; begin r := Format('%d-%s-%.2f', [5, 'a', 1.5]); end.", "5-a-1.50"},
      {"var r: Integer; begin r := 1; Inc(r); Inc(r, 5); Dec(r); end.", "6"},
      {"var r: Integer; x: Variant; begin x := 5; r := x + 1; end.", "6"},
      {"var r, x, y: Variant; begin x := 'a'; y := 'b'; r := x + y; end.", "ab"},
      {"var r: Boolean; begin r := 1 = 3 and 1; end.", "True"},
      {"var r: String; procedure Foo; begin end; begin r := @Foo; end.", "Foo"},
      {"var r: Boolean; v: Variant; begin v := VarArrayCreate([0, 2], varVariant); v[0] := 1; v[1] := Null; v[2] := 9;\n"
       "r := (5 in v) and not (10 in v); end.",
       "True"},
      {"var r: String; s: String; begin s := 'k'; case s of 'a'..'j': r := 'low'; 'k'..'z': r := 'high'; end; end.",
       "high"},
      {"var r: Integer; procedure P(b: Boolean); begin if b then break; r := r + 1; r := r + 1; end;\n"
       "begin r := 0; P(True); P(False); end.",
       "2"},
      {"var r: String; function F: Boolean; begin r := r + 'f'; Result := True; end;\n"
       "var b: Boolean; begin r := ''; b := False and F; b := True or F; b := True and F; end.",
       "f"},
      {"var r: Variant; function F: Variant; begin Result := Result + 1; end; begin r := F; end.", "1"},
      {"var r: Integer; procedure A; begin B; end; procedure B; begin r := 5; end; begin A; end.", "5"},
      {"var r: String; x: Integer; begin x := 1; r := 'none'; case x of 1: ; else r := 'else'; end; end.", "else"},
      {"var r: Integer; s: String; begin s := ''; r := 0; try r := Length(s[1]); except r := -1; end; end.", "-1"},
  };
  for (const Case& c : cases) {
    if (std::string(c.Expected).empty()) continue;
    // Adds the program's source to a failure reported below, since the rows share the same
    // assertion.
    SCOPED_TRACE(c.Text);
    try {
      EXPECT_EQ(VarToStr(Run(c.Text)), c.Expected);
    } catch (const std::exception& e) {
      // An exception from one program is turned into a failure of that row, and the remaining rows
      // still run.
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(Pascal, FirstSyntaxErrorAndPosition) {
  // The blank splits the assignment sign into two tokens. The colon is at column 9 and the equals
  // sign at column 11, so the reported position is the next token and not the blank.
  EXPECT_EQ(Error("begin a : = 1 end."), "'=' expected @1:11");
  // The text is held as lines, so its end is reported as the start of the line after the last one.
  EXPECT_EQ(Error("begin end"), "'.' expected @2:1");
  EXPECT_EQ(Error(""), "'BEGIN' expected @1:1");
  EXPECT_EQ(Error("var a: Integer;\nbegin a := ; end."), "Expression expected @2:12");
  // The position is that of the plus sign at column 15, not of the semicolon after it: "+" without
  // an operand is given back, and a closing bracket is then expected in its place.
  EXPECT_EQ(Error("var a: Integer;\nbegin a := (1 + ; end."), "')' expected @2:15");
  EXPECT_EQ(Error("const A = 1; B = 2;\nbegin end."), "compiled");
  // Whatever follows the final "end." is not parsed.
  EXPECT_EQ(Error("begin end. garbage ;;; :="), "compiled");
}

TEST_F(Pascal, IntermediateProgramRoundTrip) {
  S->Lines()->SetText("var r: Integer; i: Integer; begin r := 0; for i := 1 to 4 do r := r + i; end.");
  TStringStream il("");
  ASSERT_TRUE(S->GetILCode(&il)) << S->ErrorMsg;
  TqsScript other(nullptr);
  // The stored program refers to types by name, so the receiving script needs a parent that knows
  // them.
  other.SetParent(qsGlobalUnit());
  // Writing left the stream at its end; it has to be rewound before it can be read.
  il.SetPosition(0);
  ASSERT_TRUE(other.SetILCode(&il)) << other.ErrorMsg;
  other.Execute();
  // 1 + 2 + 3 + 4 = 10, computed by a script that was never given the source text.
  EXPECT_EQ(other.Variables("r").AsInteger(), 10);
  // The executable lines travel with the intermediate program as well.
  EXPECT_TRUE(other.IsExecutableLine(1));
}

TEST_F(Pascal, EvaluateAndCallFunction) {
  ASSERT_TRUE(
      Compile("var Base: Integer; function Add(A, B: Integer): Integer; begin Result := A + B + Base; end;\n"
              "begin Base := 100; end."));
  // Has to come first: the main block sets Base to 100, and the calls below read it. Add(1, 2) is
  // then 103, and Add(3, 4) * 2 is 107 * 2 = 214.
  S->Execute();
  EXPECT_EQ(S->CallFunction("Add", VarArrayOf({Variant(1), Variant(2)})).AsInteger(), 103);
  EXPECT_EQ(S->Evaluate("Add(3, 4) * 2").AsInteger(), 214);
  EXPECT_FALSE(S->EvaluteRiseError);
  // A failed evaluation returns the error message as an ordinary value. EvaluteRiseError is what
  // tells it from a string result, so check the flag before using the value.
  EXPECT_EQ(S->Evaluate("Add(").AsString(), "')' expected");
  EXPECT_TRUE(S->EvaluteRiseError);
}

TEST_F(Pascal, MacroFunctionsReceiveTheSourceText) {
  TqsScript host(nullptr);
  host.SetParent(qsGlobalUnit());
  // The callback returns its parameter untouched. For a macro function that is the argument's
  // source text, so the double blank survives and a + b * 2 is not computed.
  host.AddMethod(
      "macrofunction Text(X: Variant): String",
      [](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper* m) -> Variant { return m->GetVParam(0); });
  S->SetParent(&host);
  EXPECT_EQ(VarToStr(Run("var r: String; a, b: Integer; begin r := Text(a +  b * 2); end.")), "a +  b * 2");
  // host is a local while S lives until TearDown, so S is moved back before host goes away.
  S->SetParent(qsGlobalUnit());
}

TEST_F(Pascal, RuntimeErrorsPassToTheCallerAndTheScriptRunsAgain) {
  ASSERT_TRUE(Compile("var r, z: Integer; begin r := 1; r := r div z; end."));
  EXPECT_THROW(S->Execute(), Exception);
  // The flag has to be reset on the way out of a failed run. The second Execute throws again,
  // which shows that the program really restarted.
  EXPECT_FALSE(S->IsRunning);
  EXPECT_THROW(S->Execute(), Exception);
  ASSERT_TRUE(Compile(
      "var r: String; begin try r := 'a'; r := r + IntToStr(1 div 0); except r := 'caught: ' + ExceptionClassName; end; end."));
  S->Execute();
  // Just the prefix is compared, so the name of the exception class is left open.
  EXPECT_EQ(S->Variables("r").AsString().substr(0, 7), "caught:");
}

TEST_F(Pascal, ArrayBoundsAndConstants) {
  ASSERT_TRUE(Compile(
      "const N = 2 * 3; var a: array[5] of Integer; b: array[1..5] of Integer; c: array of Integer; begin end."));
  // Reads the stored array directly and gives the bounds of its first dimension. Execute is not
  // called in this test, so the arrays and the constant must be ready after compiling.
  auto bounds = [&](const char* name) {
    const Variant& v = S->FindLocal(name)->StoredValue();
    return std::to_string(VarArrayLowBound(v, 1)) + ".." + std::to_string(VarArrayHighBound(v, 1));
  };
  // A single number in the brackets is a count, so 5 gives 0..4, while 1..5 is taken as written.
  // An array without bounds starts with one element, 0..0.
  EXPECT_EQ(bounds("a"), "0..4");
  EXPECT_EQ(bounds("b"), "1..5");
  EXPECT_EQ(bounds("c"), "0..0");
  TqsCustomVariable* n = S->FindLocal("N");
  EXPECT_TRUE(n->IsReadOnly);
  EXPECT_EQ(n->GetValue().AsInteger(), 6);
}
