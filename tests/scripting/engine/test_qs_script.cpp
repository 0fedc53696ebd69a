/*
 * Checks script items, nested scopes, procedure calls and the run and compile cycle without a real
 * parser. Procedures and statements are built from C++ lambdas by the shared test helpers, so a
 * test can look at the engine's state in the middle of a call. Names are looked up in a script and
 * then in its parent, which is where the fixture puts the base types. Reading a procedure's value
 * is what runs it, with its parameters set beforehand. The compile hooks are global, so the test
 * that replaces them puts the old ones back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qs_test_support.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_itools.h"
#include "scripting/engine/qs_script.h"

namespace {

// Goes into the root script alone in this fixture; the script under test finds the types through
// its parent.
void AddBaseTypes(TqsScript* S) {
  S->AddType("Integer", qvtInt);
  S->AddType("Boolean", qvtBool);
  S->AddType("Extended", qvtFloat);
  S->AddType("String", qvtString);
  S->AddType("Variant", qvtVariant);
  S->AddType("Char", qvtChar);
  S->AddType("Array", qvtArray);
}

// S is declared after Root and is therefore destroyed first, so a child does not outlive its
// parent in the ordinary case.
struct ScriptTest : ::testing::Test {
  std::unique_ptr<TqsScript> Root{new TqsScript(nullptr)};
  std::unique_ptr<TqsScript> S{new TqsScript(nullptr)};
  void SetUp() override {
    AddBaseTypes(Root.get());
    S->SetParent(Root.get());
  }
};

}  // namespace

TEST(QsItems, VariableConversionsOnWrite) {
  // Writes convert for the Integer, Boolean, Extended and String types. Variant, Int64 and Char
  // variables keep what they are given, so a text stays a text even in a qvtInt64 variable.
  struct Case {
    TqsVarType typ;
    Variant in;
    TVarType storedType;
    Variant stored;
  } cases[] = {
      {qvtInt, Variant("12"), varInteger, Variant(12)},
      {qvtInt, Variant(2.5), varInteger, Variant(2)},  // half to even
      {qvtBool, Variant(1), varBoolean, Variant(true)},
      {qvtFloat, Variant(3), varDouble, Variant(3.0)},
      {qvtString, Variant(42), varString, Variant("42")},
      {qvtVariant, Variant(5), varInteger, Variant(5)},
      {qvtInt64, Variant("text"), varString, Variant("text")},
      {qvtChar, Variant(7), varInteger, Variant(7)},
  };
  for (auto& c : cases) {
    TqsVariable v("v", c.typ, "");
    v.SetValue(c.in);
    // Looks at the stored value, not at the result of a read, so a conversion done on reading
    // could not hide a missing one on writing.
    EXPECT_EQ(VarType(v.StoredValue()), c.storedType) << int(c.typ);
    EXPECT_TRUE(v.GetValue() == c.stored) << int(c.typ);
  }
  TqsVariable i("i", qvtInt, "");
  i.SetValue(Variant(7));
  // The conversion fails before the old value is replaced, so 7 is still there afterwards.
  EXPECT_THROW(i.SetValue(Variant("no number")), EVariantTypeCastError);
  EXPECT_EQ(i.GetValue().AsInteger(), 7);
  // A write to a read-only item is ignored without an exception; a caller gets no sign of it.
  i.IsReadOnly = true;
  i.SetValue(Variant(9));
  EXPECT_EQ(i.GetValue().AsInteger(), 7);
}

TEST(QsItems, HostHookAndStringVariable) {
  TqsVariable v("x", qvtInt, "");
  v.SetValue(Variant(7));
  std::string seenName;
  // The hook is asked on each read and is given the stored value. It answers 0 if that value is
  // not 7, which would fail the check below.
  v.OnGetVarValue = [&](const std::string& n, TqsVarType, const Variant& old) {
    seenName = n;
    return old.AsInteger() == 7 ? Null() : Variant(0);
  };
  EXPECT_EQ(v.GetValue().AsInteger(), 7);  // Null answer: the stored value
  EXPECT_EQ(seenName, "x");
  // Zero is a real answer and replaces the stored 7; Null is what means "no answer".
  v.OnGetVarValue = [](const std::string&, TqsVarType, const Variant&) { return Variant(0); };
  EXPECT_EQ(v.GetValue().AsInteger(), 0);

  TqsStringVariable s("s", qvtString, "");
  s.IsReadOnly = true;  // not consulted
  s.SetValue(Variant(12));
  EXPECT_EQ(s.Str(), "12");
  EXPECT_EQ(s.GetValue().AsString(), "12");
}

// A long text is read and assigned without a copy, and copied when one of
// its holders writes a character.
TEST(QsItems, AStringVariableSharesItsTextUntilACharacterIsWritten) {
  // Equal data pointers in the checks below prove that the holders share one buffer of 1048576
  // characters.
  const Variant big(std::string(1 << 20, 'a'));
  TqsStringVariable s("s", qvtString, ""), t("t", qvtString, "");
  s.SetValue(big);
  EXPECT_EQ(s.Str().data(), big.StrView().data());
  EXPECT_EQ(s.GetValue().StrView().data(), big.StrView().data());
  t.SetValue(s.GetValue());
  // The index counts from 0 here, unlike in script text, where s[1] is the first character. This
  // write must give t a copy of its own, because s and big still hold the same buffer.
  t.SetChar(0, 'b');
  EXPECT_EQ(t.Str().substr(0, 2), "ba");
  EXPECT_EQ(s.Str().substr(0, 2), "aa");
  EXPECT_EQ(big.StrView().substr(0, 2), "aa");
  // Taken after the first write, when t no longer shares. If the pointer changed on the next
  // write, each character assignment would copy the whole text.
  const char* own = t.Str().data();
  t.SetChar(1, 'c');
  EXPECT_EQ(t.Str().data(), own) << "its own text now: written in place";
  EXPECT_EQ(t.Str().substr(0, 3), "bca");
  // A function's String result shares too; other types still convert.
  TqsVariable r("Result", qvtString, "");
  r.SetValue(big);
  EXPECT_EQ(r.GetValue().StrView().data(), big.StrView().data());
  r.SetValue(Variant(12));
  EXPECT_EQ(VarType(r.GetValue()), varString);
  EXPECT_EQ(r.GetValue().AsString(), "12");
}

TEST(QsItems, TypeNamesAndRequiredParams) {
  // A class shows its own type name, while other types show a base name. A constructor reads as
  // Variant, and the X given to it is not used.
  TqsCustomVariable c("c", qvtClass, "TFoo");
  EXPECT_EQ(c.GetFullTypeName(), "TFoo");
  TqsCustomVariable k("k", qvtConstructor, "X");
  EXPECT_EQ(k.GetFullTypeName(), "Variant");
  EXPECT_EQ(TqsCustomVariable("e", qvtFloat, "").GetFullTypeName(), "Extended");
  EXPECT_EQ(k.UppercaseName, "K");
  // The last two flags are optional and var, in that order. Being var does not make a parameter
  // optional, so a and b count as required and c does not.
  k.Add(new TqsParamItem("a", qvtInt, "", false, false));
  k.Add(new TqsParamItem("b", qvtInt, "", false, true));
  k.Add(new TqsParamItem("c", qvtInt, "", true, false));
  EXPECT_EQ(k.GetNumberOfRequiredParams(), 2);
  EXPECT_EQ(k.Count(), 3);
  EXPECT_TRUE(k.Params(1)->IsVarParam);
}

TEST_F(ScriptTest, ShadowingAndParentScopes) {
  Root->AddVariable("shared", "Integer", Variant(1));
  S->AddVariable("shared", "Integer", Variant(2));  // a parent holds it: nothing added
  EXPECT_EQ(S->FindLocal("shared"), nullptr);
  EXPECT_EQ(Root->Variables("shared").AsInteger(), 1);
  // Writes go to the item that the lookup finds, in whichever scope it lives, and the name's case
  // does not matter.
  S->SetVariables("SHARED", Variant(5));  // writes the parent's item
  EXPECT_EQ(Root->Variables("shared").AsInteger(), 5);

  // When no scope has the name, the write creates a Variant in the script itself, not in the
  // parent. Reading an unknown name creates nothing and gives Null.
  S->SetVariables("fresh", Variant(5));
  ASSERT_NE(S->FindLocal("fresh"), nullptr);
  EXPECT_EQ(S->FindLocal("fresh")->Typ, qvtVariant);
  EXPECT_EQ(VarType(S->Variables("fresh")), varInteger);
  EXPECT_TRUE(VarIsNull(S->Variables("nothing")));

  // Two items of one name in one table: the later one wins.
  auto* first = new TqsVariable("dup", qvtInt, "");
  auto* second = new TqsVariable("Dup", qvtInt, "");
  S->Add("dup", first);
  S->Add("Dup", second);
  EXPECT_EQ(S->Find("DUP"), second);
  // Takes the item out of the table without freeing it, so the test deletes it below. The earlier
  // duplicate becomes visible again.
  S->Remove(second);
  EXPECT_EQ(S->Find("dup"), first);
  delete second;

  // A local declaration shadows the parent's.
  S->Add("shared", new TqsVariable("shared", qvtInt, ""));
  // Add places an item without asking the parents, so it can shadow one. AddVariable, used at the
  // top, declines when a parent already holds the name.
  EXPECT_NE(S->Find("shared"), Root->Find("shared"));

  // The table is sorted without regard to case.
  for (int i = 1; i < S->Count(); ++i) EXPECT_LE(StringListCompareText(S->ItemName(i - 1), S->ItemName(i)), 0);
}

TEST_F(ScriptTest, ParentFreedFirstLeavesNoDanglingScope) {
  auto* parent = new TqsScript(nullptr);
  parent->AddVariable("p", "Variant", Variant(1));
  // Moves S away from Root, so p can be found through the new parent alone.
  S->SetParent(parent);
  EXPECT_NE(S->Find("p"), nullptr);
  // The dying parent has to clear the link in its child, or the next lookup in S would walk into
  // freed memory.
  delete parent;
  EXPECT_EQ(S->Parent(), nullptr);
  EXPECT_EQ(S->Find("p"), nullptr);
}

TEST_F(ScriptTest, RegistrationOperations) {
  // The value is converted to the declared type when it is added, so the text 10 is stored as an
  // integer.
  S->AddConst("Max", "Integer", Variant("10"));
  TqsCustomVariable* c = S->Find("Max");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsReadOnly);
  EXPECT_EQ(VarType(c->GetValue()), varInteger);
  S->AddConst("Max", "Integer", Variant(99));  // existing: unchanged
  EXPECT_EQ(S->Find("Max")->GetValue().AsInteger(), 10);
  // The conversion fails before the item enters the table, so no half-made variable is left
  // behind.
  EXPECT_THROW(S->AddVariable("bad", "Integer", Variant("x")), EVariantTypeCastError);
  EXPECT_EQ(S->FindLocal("bad"), nullptr);

  // Values count up from 0 in list order, so ckBlue is 2, and blanks around the names are dropped.
  // Each name becomes a read-only item whose type name is the enumeration.
  S->AddEnum("TColorKind", "ckRed, ckGreen,ckBlue");
  EXPECT_EQ(S->Find("TColorKind")->Typ, qvtEnum);
  EXPECT_EQ(S->Find("ckBlue")->GetValue().AsInteger(), 2);
  EXPECT_EQ(S->Find("ckGreen")->TypeName, "TColorKind");
  EXPECT_TRUE(S->Find("ckRed")->IsReadOnly);
  // Set members get one bit each, 1, 2 and 4, so that they can be combined.
  S->AddEnumSet("TOpts", "oA,oB,oC");
  EXPECT_EQ(S->Find("oC")->GetValue().AsInteger(), 4);

  S->AddType("TMyInt", qvtInt);
  S->AddVariable("n", "TMyInt", Variant("3"));
  EXPECT_EQ(VarType(S->Find("n")->GetValue()), varInteger);
  // An unknown type name is not an error: the variable is taken as a class type.
  S->AddVariable("o", "TUnknownClass", Variant(3));
  EXPECT_EQ(S->Find("o")->Typ, qvtClass);

  int calls = 0;
  TqsMethodHelper* m = S->AddMethod(
      "function Twice(x: Integer): Integer",
      [&](TObject* inst, TqsClassInfo* cls, const std::string& name, TqsMethodHelper* caller) {
        ++calls;
        EXPECT_EQ(inst, nullptr);
        EXPECT_EQ(cls, nullptr);
        // The callback receives the name in upper case however it was declared, so a callback that
        // serves several methods must compare against upper case.
        EXPECT_EQ(name, "TWICE");
        return Variant(caller->GetVParam(0).AsInteger() * 2);
      },
      "ctMath");
  EXPECT_EQ(m->Description, "Twice");
  EXPECT_EQ(m->Category, "ctMath");
  // Parameters are set first, and reading the value then makes the call: 21 * 2 = 42. Finding the
  // method does not call it, so the count ends at 1.
  m->Params(0)->SetValue(Variant(21));
  EXPECT_EQ(S->Find("twice")->GetValue().AsInteger(), 42);
  EXPECT_EQ(calls, 1);
}

TEST_F(ScriptTest, ClearKeepsRegistrationItemsAndModules) {
  // Items take the tag that is set at the moment they are added. Clear keeps those with the
  // registration tag, so the tag is reset before adding the item that should vanish.
  S->AddedBy = qsRegistrationTag();
  S->AddVariable("registered", "Integer", Variant(1));
  S->AddedBy = nullptr;
  S->AddVariable("own", "Integer", Variant(2));
  auto* module = new TqsRTTIModule(S.get());
  S->Add("", module);
  S->ErrorMsg = "old";
  S->AddCodeLine("", "3:1");
  S->Statement()->Add(new TLambdaStmt(S.get(), [] {}));
  S->Clear();
  EXPECT_NE(S->FindLocal("registered"), nullptr);
  EXPECT_EQ(S->FindLocal("own"), nullptr);
  // The registered variable and the module remain; the module stays although it was added without
  // the tag.
  EXPECT_EQ(S->Count(), 2);
  EXPECT_EQ(S->Statement()->Count(), 0);
  EXPECT_TRUE(S->ErrorMsg.empty());
  EXPECT_FALSE(S->IsExecutableLine(3));

  // RemoveItems by owner tag.
  int ownerTag = 0;
  // The tag is compared as an address, so any object that lives long enough will do; its value
  // plays no part.
  S->AddedBy = &ownerTag;
  S->AddVariable("mine", "Integer", Variant(1));
  S->AddedBy = nullptr;
  S->RemoveItems(&ownerTag);
  EXPECT_EQ(S->FindLocal("mine"), nullptr);
}

TEST_F(ScriptTest, ProceduresAndCalls) {
  // function Add(a, b) = a + b; procedure Swap(var a, var b) through CallFunction1.
  AddProc(S.get(), "Add", true, {"a", "b"},
          [](TqsProcVariable* p) { p->RefItem->SetValue(p->Params(0)->GetValue() + p->Params(1)->GetValue()); });
  EXPECT_EQ(S->CallFunction("add", VarArrayOf({Variant(1), Variant(2)})).AsInteger(), 3);
  // Null parameters: the previous call's values stay.
  EXPECT_EQ(S->CallFunction("Add", Null()).AsInteger(), 3);
  // An unknown name, or an item that is not a procedure, gives Null and no exception, so a caller
  // cannot tell it from a procedure's Null result.
  EXPECT_TRUE(VarIsNull(S->CallFunction("Missing", Null())));
  S->AddVariable("notproc", "Integer", Variant(1));
  EXPECT_TRUE(VarIsNull(S->CallFunction("notproc", Null())));
  // Too many parameters: the list's index error after the existing ones.
  EXPECT_THROW(S->CallFunction("Add", VarArrayOf({Variant(5), Variant(6), Variant(7)})), EListError);
  // The values 5 and 6 were stored before the third one failed, so a refused call still leaves the
  // parameters changed.
  EXPECT_EQ(S->FindLocal("Add")->Params(1)->GetValue().AsInteger(), 6);

  AddProc(S.get(), "Swap", false, {"a", "b"}, [](TqsProcVariable* p) {
    Variant t = p->Params(0)->GetValue();
    p->Params(0)->SetValue(p->Params(1)->GetValue());
    p->Params(1)->SetValue(t);
  });
  // Needs a named variable, because CallFunction1 writes the parameters back into the array after
  // the call.
  Variant args = VarArrayOf({Variant(1), Variant("two")});
  EXPECT_TRUE(VarIsNull(S->CallFunction1("Swap", args)));
  EXPECT_EQ(args.GetElement({0}).AsString(), "two");
  EXPECT_EQ(args.GetElement({1}).AsInteger(), 1);

  // A Variant function that never assigns Result returns Unassigned.
  AddProc(S.get(), "Nothing", true, {}, [](TqsProcVariable*) {});
  EXPECT_TRUE(VarIsEmpty(S->CallFunction("Nothing", Null())));
  // An Integer function starts from its type's conversion of Unassigned.
  AddProc(
      S.get(), "IntNothing", true, {}, [](TqsProcVariable*) {}, qvtInt);
  Variant r = S->CallFunction("IntNothing", Null());
  EXPECT_EQ(VarType(r), varInteger);
  EXPECT_TRUE(VarIsNull(S->CallFunction2(nullptr, Null())));
}

TEST_F(ScriptTest, RecursionFlagsAndErrors) {
  std::vector<bool> seen;
  TqsProcVariable* fact = nullptr;
  // Each level reads n before it overwrites the parameter for the next one, and sets the result
  // after the inner call has returned. For 4 that gives 4 * 3 * 2 * 1 = 24.
  fact = AddProc(S.get(), "Fact", true, {"n"}, [&](TqsProcVariable* p) {
    seen.push_back(p->Executing);
    int n = p->Params(0)->GetValue().AsInteger();
    if (n <= 1) {
      p->RefItem->SetValue(Variant(1));
      return;
    }
    p->Params(0)->SetValue(Variant(n - 1));
    Variant inner = p->GetValue();
    p->RefItem->SetValue(Variant(n) * inner);
  });
  EXPECT_EQ(S->CallFunction("Fact", VarArrayOf({Variant(4)})).AsInteger(), 24);
  // One entry for each of n = 4, 3, 2 and 1: the flag is up in nested calls too, and it drops once
  // the outermost call ends.
  EXPECT_EQ(seen, std::vector<bool>(4, true));
  EXPECT_FALSE(fact->Executing);

  // An exception passes out with the flags reset; the script stays usable.
  AddProc(S.get(), "Boom", false, {}, [](TqsProcVariable*) { throw EConvertError("bad"); });
  EXPECT_THROW(S->CallFunction("Boom", Null()), EConvertError);
  TqsProcVariable* boom = static_cast<TqsProcVariable*>(S->FindLocal("Boom"));
  EXPECT_FALSE(boom->Executing);
  EXPECT_FALSE(boom->Prog->IsRunning);
  EXPECT_EQ(S->CallFunction("Fact", VarArrayOf({Variant(3)})).AsInteger(), 6);

  // Runaway recursion ends in a script error, not a stack overflow.
  AddProc(S.get(), "Forever", false, {}, [](TqsProcVariable* p) { p->GetValue(); });
  EXPECT_THROW(S->CallFunction("Forever", Null()), EqsScriptError);
  // The depth count has to unwind with the error, otherwise this short recursion would fail as
  // well.
  EXPECT_EQ(S->CallFunction("Fact", VarArrayOf({Variant(2)})).AsInteger(), 2);
}

TEST_F(ScriptTest, ExecuteRunLineTerminateAndProgRunning) {
  std::vector<std::string> lines;
  // Set on the root script and still called for S, so the handler is found through the parents.
  // The sender tells whose statement is about to run.
  Root->OnRunLine = [&](TqsScript* sender, const std::string& unit, const std::string& pos) {
    if (sender != S.get()) return;  // the procedure's own statements
    lines.push_back(unit + "@" + pos);
    if (pos == "3:1") sender->Terminate();
  };
  int ran = 0;
  TqsScript* running = nullptr;
  AddProc(S.get(), "Inner", false, {}, [&](TqsProcVariable* p) {
    // During a call the calling script points to the procedure's own script; it is cleared again
    // after the run.
    running = S->ProgRunning;
    EXPECT_EQ(running, p->Prog);
  });
  S->Statement()->Add(new TLambdaStmt(
      S.get(),
      [&] {
        ++ran;
        S->CallFunction("Inner", Null());
      },
      "1:1"));
  S->Statement()->Add(new TLambdaStmt(
      S.get(), [&] { ++ran; }, "2:1"));
  S->Statement()->Add(new TLambdaStmt(
      S.get(), [&] { ++ran; }, "3:1"));
  S->Statement()->Add(new TLambdaStmt(
      S.get(), [&] { ++ran; }, "4:1"));
  S->Execute();
  EXPECT_EQ(ran, 2);  // stopped before the statement whose line was reported
  EXPECT_EQ(lines, (std::vector<std::string>{"@1:1", "@2:1", "@3:1"}));
  EXPECT_NE(running, nullptr);
  EXPECT_EQ(S->ProgRunning, nullptr);
  EXPECT_TRUE(S->MainProg);
  EXPECT_FALSE(S->IsRunning);
  // The stop request must not outlast the run, or the next Execute would end at once.
  EXPECT_FALSE(S->Terminated);
  // Runs again from the start.
  lines.clear();
  Root->OnRunLine = nullptr;
  S->Execute();
  // Without the handler nothing stops the run, so all four statements execute: 2 + 4 = 6.
  EXPECT_EQ(ran, 6);

  S->AddCodeLine("Unit1", "12:5");
  // A second position on the same line. Lookup goes by line and unit, ignoring the column and the
  // unit name's case.
  S->AddCodeLine("Unit1", "12:9");
  EXPECT_TRUE(S->IsExecutableLine(12, "UNIT1"));
  EXPECT_FALSE(S->IsExecutableLine(13, "Unit1"));
  EXPECT_FALSE(S->IsExecutableLine(12, "Other"));
}

TEST_F(ScriptTest, CompileRecordsErrorsAndNeedsTheLanguage) {
  // An unregistered language is an exception, while an error in the program text is a false result
  // with a message and position.
  EXPECT_THROW(
      {
        S->SyntaxType = "NoSuchLanguage";
        S->Compile();
      },
      Exception);
  qsRegisterLanguage("TestLang", "<grammar/>");
  S->SyntaxType = "TestLang";
  // The hooks are shared by the whole process, so they are kept here and put back at the end.
  TqsCompiler saved = qsGetCompiler();
  int built = 0;
  // The first hook turns text into the intermediate tree, or fills in the error fields and returns
  // false whenever the text contains "error". The second builds the script from that tree and
  // counts its runs.
  qsSetCompiler({[](TqsScript* s, const std::string& text, TqsXMLDocument* il) {
                   if (text.find("error") != std::string::npos) {
                     s->ErrorMsg = "Expected ';'";
                     s->ErrorPos = "2:7";
                     return false;
                   }
                   il->Root()->Name = "program";
                   return true;
                 },
                 [&](TqsScript*, TqsXMLDocument* il) {
                   EXPECT_EQ(il->Root()->Name, "program");
                   ++built;
                 }});
  S->Lines()->SetText("fine");
  EXPECT_TRUE(S->Compile());
  EXPECT_EQ(built, 1);
  S->Lines()->SetText("an error\nhere");
  EXPECT_FALSE(S->Compile());
  EXPECT_EQ(S->ErrorMsg, "Expected ';'");
  EXPECT_EQ(S->ErrorPos, "2:7");
  EXPECT_EQ(qsPosToPoint(S->ErrorPos).Y, 2);

  // A damaged intermediate program is an error, not a crash.
  TStringStream damaged("<?xml version=\"1.0\"?><program><a></b></program>");
  EXPECT_FALSE(S->SetILCode(&damaged));
  EXPECT_EQ(S->ErrorMsg, "Invalid file format");
  S->Lines()->SetText("fine");
  TStringStream il;
  EXPECT_TRUE(S->GetILCode(&il));
  EXPECT_EQ(il.DataString(), "<?xml version=\"1.0\"?><program/>");
  il.SetPosition(0);
  EXPECT_TRUE(S->SetILCode(&il));
  // The build step ran for the good Compile and for this load. The failed compile and the damaged
  // stream stop before it, and GetILCode writes the tree without building.
  EXPECT_EQ(built, 2);

  // Evaluate reports a compile error as its value; a language without a
  // wrapper form is an error too.
  Variant v = S->Evaluate("1");
  EXPECT_TRUE(S->EvaluteRiseError);
  qsRegisterLanguage("PascalScript", "<grammar/>");
  // This language has a wrapper form, so the expression reaches the replaced compiler, and its
  // message comes back as the value.
  S->SyntaxType = "PascalScript";
  v = S->Evaluate("error");
  EXPECT_TRUE(S->EvaluteRiseError);
  EXPECT_EQ(v.AsString(), "Expected ';'");
  qsSetCompiler(saved);
}
