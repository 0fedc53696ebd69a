// The interpreter bridge: construction, compile caching under the common
// script, procedure calls, and what a failing compilation or call does to
// a calculation pass.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/pvxcodeutils.h"
#include "rtl/exceptions.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "tests/scripting/bridge/slice_double.h"

namespace {

class Bridge : public ::testing::Test {
protected:
  void SetUp() override {
    pvxInitScripting();
    Slice = std::make_unique<TSliceDouble>();
    Intf = dynamic_cast<TpvxQSInterpreter*>(Slice->Interpreter.get());
    ASSERT_NE(Intf, nullptr);
  }
  void SetOwn(const std::string& Text) { Slice->Interpreter->GetScript()->SetText(Text); }
  void SetCommon(const std::string& Text) { Slice->CommonScript.SetText(Text); }

  std::unique_ptr<TSliceDouble> Slice;
  TpvxQSInterpreter* Intf = nullptr;
};

const char* kTwice =
    "procedure Twice(var Result: Variant);\n"
    "begin\n"
    "  Result := Measures['Sales'].CurrentValue * 2;\n"
    "end;\n"
    "begin\n"
    "end.\n";

}  // namespace

TEST_F(Bridge, FreshInterpreterHoldsTheEmptyPascalProgram) {
  TStrings* script = Slice->Interpreter->GetScript();
  ASSERT_EQ(script->Count(), 3);
  EXPECT_EQ((*script)[0], "begin");
  EXPECT_EQ((*script)[1], "");
  EXPECT_EQ((*script)[2], "end.");
  EXPECT_EQ(Slice->Interpreter->GetScriptLanguage(), "PascalScript");
  EXPECT_FALSE(Slice->Interpreter->GetCompiled());
  EXPECT_EQ(Slice->Interpreter->GetObject(), Intf->GetObject());
  ASSERT_NE(dynamic_cast<TqsScript*>(Slice->Interpreter->GetObject()), nullptr);
  Slice->Interpreter->Clear();
  EXPECT_EQ(script->Count(), 0);
  EXPECT_EQ(Slice->Interpreter->GetScriptLanguage(), "PascalScript");
  TStringList lines;
  lines.Add("x");
  Slice->Interpreter->SetScript(&lines);
  EXPECT_EQ(script->Text(), "x\n");
}

TEST_F(Bridge, CompileIsCachedUntilAScriptChanges) {
  SetOwn(kTwice);
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_TRUE(Slice->Interpreter->GetCompiled());
  EXPECT_EQ(Slice->InitCount, 1);
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_EQ(Slice->InitCount, 1);
  EXPECT_EQ(Intf->CompileCount(), 1);
  // One line of the own script, then the common script, then a language.
  Slice->Interpreter->GetScript()->SetStrings(2, "  Result := Measures['Sales'].CurrentValue * 3;");
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_EQ(Slice->InitCount, 2);
  SetCommon("var Factor: Integer;\nbegin\n  Factor := 4;\nend.");
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_EQ(Slice->InitCount, 3);
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_EQ(Intf->CompileCount(), 3);
  Slice->CommonLanguage = "pascalscript";
  EXPECT_TRUE(Slice->Interpreter->Compile());
  EXPECT_EQ(Intf->CompileCount(), 4);
  // The four variables are declared again by every real compilation.
  TqsScript* own = static_cast<TqsScript*>(Slice->Interpreter->GetObject());
  for (const char* v : {"Dimensions", "Measures", "SliceFields", "CustomObject"})
    EXPECT_NE(own->FindLocal(v), nullptr) << v;
}

TEST_F(Bridge, CommonScriptIsTheParentScope) {
  SetCommon(
      "var Factor: Integer;\n"
      "function Scale(X: Variant): Variant;\n"
      "begin\n"
      "  Result := X * 10;\n"
      "end;\n"
      "begin\n"
      "end.");
  SetOwn(
      "procedure F(var Result: Variant);\n"
      "begin\n"
      "  Result := Scale(4) + 1;\n"
      "end;\n"
      "begin\n"
      "end.");
  ASSERT_TRUE(Slice->Interpreter->Compile()) << Slice->Interpreter->GetErrorMsg();
  // Only the own script's procedures are handed out.
  EXPECT_EQ(Slice->Interpreter->GetFunctionPointer("Scale"), nullptr);
  EXPECT_EQ(Slice->Interpreter->GetFunctionPointer("Factor"), nullptr);
  void* f = Slice->Interpreter->GetFunctionPointer("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Slice->Interpreter->CallFunction(f, Null()).AsInteger(), 41);
  // Recompiling the common script yields the same items each time.
  TqsScript* common = Intf->CommonScript();
  const int items = common->Count();
  for (int k = 0; k < 2; ++k) {
    SetCommon(Slice->CommonScript.Text());
    ASSERT_TRUE(Slice->Interpreter->Compile());
    EXPECT_EQ(common->Count(), items);
  }
}

TEST_F(Bridge, WithoutACommonScriptTheStandardLibraryIsTheParent) {
  Slice->HasCommonScript = false;
  SetOwn(
      "procedure F(var Result: Variant);\n"
      "begin\n"
      "  Result := UpperCase('ab') + IntToStr(Length('xyz'));\n"
      "end;\n"
      "begin\n"
      "end.");
  ASSERT_TRUE(Slice->Interpreter->Compile()) << Slice->Interpreter->GetErrorMsg();
  EXPECT_EQ(Slice->Interpreter->CallFunction(Slice->Interpreter->GetFunctionPointer("F"), Null()).AsString(), "AB3");
}

TEST_F(Bridge, CallsReadTheFirstParameterAfterTheRun) {
  SetOwn(
      "procedure Keep(var Result: Variant);\n"
      "begin\n"
      "end;\n"
      "procedure Fold(var Result: Variant; const Final: Boolean);\n"
      "begin\n"
      "  if Final then Result := Result * 100 else Result := Result + 1;\n"
      "end;\n"
      "begin\n"
      "end.");
  ASSERT_TRUE(Slice->Interpreter->Compile()) << Slice->Interpreter->GetErrorMsg();
  void* keep = Slice->Interpreter->GetFunctionPointer("Keep");
  EXPECT_TRUE(Slice->Interpreter->CallFunction(keep, Null()).IsNull());
  // A variant array sets the parameters; Null leaves them as they were.
  Variant args = VarArrayCreate(0, 1, varVariant);
  args.PutElement({0}, Variant(5));
  args.PutElement({1}, Variant(false));
  void* fold = Slice->Interpreter->GetFunctionPointer("Fold");
  EXPECT_EQ(Slice->Interpreter->CallFunction(fold, args).AsInteger(), 6);
  EXPECT_EQ(Slice->Interpreter->CallFunction(fold, Null()).AsInteger(), 7);
  args.PutElement({0}, Variant(2));
  args.PutElement({1}, Variant(true));
  EXPECT_EQ(Slice->Interpreter->CallFunction(fold, args).AsInteger(), 200);
  // A new recalculation starts the parameters from Null, as a fresh
  // compilation would.
  Variant five = VarArrayCreate(0, 0, varVariant);
  five.PutElement({0}, Variant(5));
  EXPECT_EQ(Slice->Interpreter->CallFunction(keep, five).AsInteger(), 5);
  EXPECT_EQ(Slice->Interpreter->CallFunction(keep, Null()).AsInteger(), 5);
  Intf->StartRuns();
  EXPECT_TRUE(Slice->Interpreter->CallFunction(keep, Null()).IsNull());
  // Nil gives Unassigned; a pointer this interpreter did not hand out, or
  // one from before a recompilation, is refused.
  EXPECT_TRUE(Slice->Interpreter->CallFunction(nullptr, Null()).IsEmpty());
  int bogus = 0;
  EXPECT_THROW(Slice->Interpreter->CallFunction(&bogus, Null()), Exception);
  Slice->Interpreter->GetScript()->Add("");
  ASSERT_TRUE(Slice->Interpreter->Compile());
  EXPECT_THROW(Slice->Interpreter->CallFunction(fold, Null()), Exception);
  EXPECT_EQ(Slice->Interpreter->GetFunctionPointer("Nothing"), nullptr);
}

TEST_F(Bridge, OwnerMustBeAComponentOfTheSet) {
  TComponent plain(nullptr);
  TpvxQSInterpreter intf(&plain);
  EXPECT_FALSE(intf.Compile());
  EXPECT_FALSE(intf.GetCompiled());
  TpvxQSInterpreter none(nullptr);
  EXPECT_FALSE(none.Compile());
}

TEST_F(Bridge, EnumFunctionsListsParameterlessVariantFunctions) {
  SetOwn(
      "function A: Variant;\nbegin\n  Result := 1;\nend;\n"
      "function B(X: Integer): Variant;\nbegin\nend;\n"
      "function C: Integer;\nbegin\nend;\n"
      "procedure D;\nbegin\nend;\n"
      "function E: Variant;\nbegin\nend;\n"
      "begin\nend.");
  TStringList names;
  Intf->EnumFunctions(&names);
  EXPECT_EQ(names.Text(), "A\nE\n");
}

// The own script breaks after a success: the compiled flag stays, the
// message is the new one, and every calculated measure reports it once per
// pass with its cells empty, until the script is mended; nothing is
// compiled again while nothing changes.
TEST_F(Bridge, FailedOwnScriptIsReportedOncePerMeasureAndPass) {
  const int32_t m1 = Slice->AddCalculated("Twice");
  const int32_t m2 = Slice->AddCalculated("Again");
  SetOwn(kTwice);
  Slice->PreparePass();
  Slice->ComputeMeasure(m1, "Twice");
  EXPECT_EQ(Slice->Cell(m1, 0, 0, 1, 1).AsDouble(), 2 * Slice->Cell(0, 0, 0, 1, 1).AsDouble());
  EXPECT_TRUE(Slice->Messages.empty());

  Slice->Interpreter->GetScript()->SetStrings(2, "  Result := Measures['Sales'].CurrentValue * ;");
  for (int pass = 1; pass <= 2; ++pass) {
    Slice->Messages.clear();
    Slice->PreparePass();
    Slice->ComputeMeasure(m1, "Twice");
    Slice->ComputeMeasure(m2, "Twice");
    ASSERT_EQ(Slice->Messages.size(), 2u) << pass;
    EXPECT_NE(Slice->Messages[0].find("Error during script calculation: "), std::string::npos);
    EXPECT_NE(Slice->Messages[0].find(Slice->Interpreter->GetErrorMsg()), std::string::npos);
    EXPECT_TRUE(Slice->Cell(m1, 0, 0, 1, 1).IsEmpty());
    EXPECT_TRUE(Slice->Cell(m2, -1, -1, 0, 0).IsEmpty());
  }
  EXPECT_TRUE(Slice->Interpreter->GetCompiled());
  EXPECT_FALSE(Slice->Interpreter->GetErrorMsg().empty());
  EXPECT_EQ(Intf->CompileCount(), 2);

  Slice->Interpreter->GetScript()->SetStrings(2, "  Result := Measures['Sales'].CurrentValue * 4;");
  Slice->Messages.clear();
  Slice->PreparePass();
  Slice->ComputeMeasure(m1, "Twice");
  EXPECT_TRUE(Slice->Messages.empty());
  EXPECT_EQ(Slice->Cell(m1, -1, -1, 0, 0).AsDouble(), 4 * Slice->Cell(0, -1, -1, 0, 0).AsDouble());
  EXPECT_EQ(Slice->Interpreter->GetErrorMsg(), "");
}

// The common script breaks after a success, the slice's script unchanged:
// the failure stays a failure (no later "success" with empty measures),
// each pass reports it once per measure, and mending the common script
// brings the values back.
TEST_F(Bridge, FailedCommonScriptStaysFailedUntilAScriptChanges) {
  const int32_t m = Slice->AddCalculated("Twice");
  SetOwn(kTwice);
  ASSERT_TRUE(Slice->Interpreter->Compile());
  SetCommon("begin\n  x := ;\nend.");
  EXPECT_FALSE(Slice->Interpreter->Compile());
  EXPECT_FALSE(Slice->Interpreter->Compile());
  EXPECT_EQ(Intf->CompileCount(), 2);
  EXPECT_EQ(Slice->Interpreter->GetErrorMsg(), Intf->CommonScript()->ErrorMsg);
  EXPECT_FALSE(Slice->Interpreter->GetErrorMsg().empty());
  for (int pass = 1; pass <= 2; ++pass) {
    Slice->Messages.clear();
    Slice->PreparePass();
    Slice->ComputeMeasure(m, "Twice");
    ASSERT_EQ(Slice->Messages.size(), 1u);
    EXPECT_TRUE(Slice->Cell(m, 0, 0, 0, 0).IsEmpty());
  }
  EXPECT_EQ(Intf->CompileCount(), 2);
  SetCommon("begin\nend.");
  Slice->Messages.clear();
  Slice->PreparePass();
  Slice->ComputeMeasure(m, "Twice");
  EXPECT_TRUE(Slice->Messages.empty());
  EXPECT_EQ(Slice->Cell(m, 0, 0, 0, 0).AsDouble(), 2 * Slice->Cell(0, 0, 0, 0, 0).AsDouble());
  EXPECT_EQ(Intf->CompileCount(), 3);
}

TEST_F(Bridge, UnknownLanguageIsAFailedCompileNotACrash) {
  Slice->Interpreter->SetScriptLanguage("Cobol");
  EXPECT_FALSE(Slice->Interpreter->Compile());
  EXPECT_FALSE(Slice->Interpreter->GetErrorMsg().empty());
  EXPECT_THROW(Slice->Interpreter->CallFunction(Slice->Interpreter->GetFunctionPointer("F"), Null()), Exception);
  Slice->Interpreter->SetScriptLanguage("PascalScript");
  EXPECT_TRUE(Slice->Interpreter->Compile());
}

// A run-time error ends the measure for the pass with one message; the
// next pass calls it again.
TEST_F(Bridge, RunTimeErrorStopsTheMeasureForThePass) {
  const int32_t m = Slice->AddCalculated("Bad");
  SetOwn(
      "procedure Bad(var Result: Variant);\n"
      "begin\n"
      "  if Dimensions.IsTotalByCol then Result := 1 else Result := StrToInt('x');\n"
      "end;\n"
      "begin\n"
      "end.");
  for (int pass = 0; pass < 2; ++pass) {
    Slice->Messages.clear();
    Slice->PreparePass();
    Slice->ComputeMeasure(m, "Bad");
    ASSERT_EQ(Slice->Messages.size(), 1u);
    // Cells before the failure keep their values.
    EXPECT_EQ(Slice->Cell(m, -1, -1, 0, 0).AsInteger(), 1);
    EXPECT_TRUE(Slice->Cell(m, 0, 0, 0, 0).IsEmpty());
  }
}
