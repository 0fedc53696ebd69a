// PascalScript with host objects: members, default and indexed properties,
// with statements, late binding, constructors; and the run-time controls
// (run-line hook, terminate, depth limits).
#include <gtest/gtest.h>

#include <memory>

#include "rtl/exceptions.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_objects.h"

namespace {

// Host object the scripts work on. Count and Caption reach scripts through the class info in
// GadgetInfo, Cells through the default property that SetUp adds.
class TGadget : public TComponent {
public:
  using TComponent::TComponent;
  int64_t Count = 0;
  std::string Caption;
  std::vector<Variant> Cells{Variant(1), Variant(2), Variant(3)};
};

// Shares only the TComponent base with TGadget and registers no members, so it serves as the class
// an "is" test must reject and as one without a default property.
class TOther : public TComponent {
public:
  using TComponent::TComponent;
};

TqsClassInfo* GadgetInfo() {
  // The static local registers the class once per process, so each SetUp passes the same info to
  // its new Host.
  static TqsClassInfo* info =
      qsRegisterClass<TGadget>("TGadget")
          .Integer(
              "Count", [](TGadget* o) { return o->Count; }, [](TGadget* o, int64_t v) { o->Count = v; })
          .String(
              "Caption", [](TGadget* o) { return o->Caption; },
              [](TGadget* o, const std::string& v) { o->Caption = v; });
  return info;
}

TqsClassInfo* OtherInfo() {
  static TqsClassInfo* info = qsRegisterClass<TOther>("TOther");
  return info;
}

// Names resolve along a chain of scopes: S, then Host, then the global unit. S is declared after
// Host and therefore destroyed before it, so the child scope goes before its parent.
class HostScript : public ::testing::Test {
protected:
  void SetUp() override {
    qsInitScriptEngine();
    qsRegisterPascalScript();
    // Host registrations live in a scope of their own, as a slice's do, so
    // that clearing the compiled script keeps them.
    Host = std::make_unique<TqsScript>(nullptr);
    Host->SetParent(qsGlobalUnit());
    S = std::make_unique<TqsScript>(nullptr);
    S->SetParent(Host.get());
    G = std::make_unique<TGadget>(nullptr);
    G->SetName("Gadget");
    // G is passed as the owner, so the fixture keeps a plain pointer and must not delete it.
    Child = new TGadget(G.get());
    Child->SetName("Knob");
    // Differs from the Count values the tests give G, so a result of 77 can only have come from
    // Knob.
    Child->Count = 77;
    TqsClassVariable* cv = Host->AddClass(GadgetInfo(), "");
    cv->AddDefaultProperty("Cells", "Integer", "Variant",
                           [](TObject* inst, TqsClassInfo*, const std::string& name, TqsMethodHelper* m) -> Variant {
                             auto* g = static_cast<TGadget*>(inst);
                             int i = m->GetVParam(0).AsInteger();
                             if (name == "CELLS.SET") g->Cells.at(static_cast<size_t>(i)) = m->GetVParam(1);
                             return g->Cells.at(static_cast<size_t>(i));
                           });
    cv->AddMethod("function Twice(X: Integer): Integer",
                  [](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper* m) -> Variant {
                    return Variant(m->GetVParam(0).AsInteger() * 2);
                  });
    cv->AddConstructor("constructor Create",
                       [this](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper*) -> Variant {
                         // Made owns the new object and the script gets only a reference to it, so
                         // objects made by a script live until the fixture ends. The Count of 5
                         // marks them as coming from here.
                         Made.push_back(std::make_unique<TGadget>(nullptr));
                         Made.back()->Count = 5;
                         return qsObjectToVariant(Made.back().get());
                       });
    Host->AddClass(OtherInfo(), "");
    Host->AddObject("Gadget", G.get());
  }

  // Clears S, compiles Text, runs it and returns the script's variable r, so a text has to declare
  // r. Registrations in Host survive the Clear. An exception from Execute passes on to the caller.
  Variant Run(const std::string& Text) {
    S->Clear();
    S->Lines()->SetText(Text);
    if (!S->Compile()) {
      // ADD_FAILURE records the failure but does not leave the function, so the return below is
      // needed to keep a script that failed to compile from running.
      ADD_FAILURE() << S->ErrorMsg << " at " << S->ErrorPos;
      return Null();
    }
    S->Execute();
    return S->Variables("r");
  }
  // Compiles without running and joins message and position, as in "Incompatible types @1:33". A
  // text that is wrongly accepted yields "compiled", which then shows up as a plain mismatch.
  std::string Error(const std::string& Text) {
    S->Clear();
    S->Lines()->SetText(Text);
    if (S->Compile()) return "compiled";
    return S->ErrorMsg + " @" + S->ErrorPos;
  }

  std::unique_ptr<TqsScript> Host;
  std::unique_ptr<TqsScript> S;
  std::unique_ptr<TGadget> G;
  TGadget* Child = nullptr;
  std::vector<std::unique_ptr<TGadget>> Made;
};

}  // namespace

TEST_F(HostScript, MembersPropertiesAndMethods) {
  G->Count = 4;
  // The setter stores 4 + 1 = 5 in the C++ field and Twice(5) returns 10, so getter, setter and
  // method are all passed through in one run.
  EXPECT_EQ(
      Run("var r: Integer; begin Gadget.Count := Gadget.Count + 1; r := Gadget.Twice(Gadget.Count); end.").AsInteger(),
      10);
  EXPECT_EQ(G->Count, 5);
  // Cell 1 becomes 'x' and cell 2 still holds 3, which gives 'x' + 'y' + '3'.
  EXPECT_EQ(Run("var r: Variant; begin Gadget[1] := 'x'; r := Gadget[1] + 'y' + IntToStr(Gadget[2]); end.").AsString(),
            "xy3");
  EXPECT_EQ(VarToStr(G->Cells[1]), "x");
  // An owned component found by name.
  EXPECT_EQ(Run("var r: Integer; begin r := Gadget.Knob.Count; end.").AsInteger(), 77);
  // A constructor call makes a new host object.
  EXPECT_EQ(Run("var r: Integer; t: TGadget; begin t := TGadget.Create; r := t.Count; end.").AsInteger(), 5);
  // One Create in the text means one call of the handler, counted over compiling and running
  // together.
  EXPECT_EQ(Made.size(), 1u);
}

TEST_F(HostScript, WithStatementsResolveMembersFirst) {
  G->Caption = "";
  Run("var Caption: String; r: String; begin with Gadget do Caption := 'w'; r := Caption; end.");
  EXPECT_EQ(G->Caption, "w");
  // Inside the with, Caption meant the gadget's property. After it, the name means the script's
  // own variable again, which was never assigned.
  EXPECT_EQ(S->Variables("r").AsString(), "");
  // Nested with statements get their own hidden variables.
  Run("var r: Integer; begin with Gadget do with Gadget.Knob do r := Count; end.");
  // Both objects have a Count. The innermost with wins: 77 from Knob, not the 0 of Gadget.
  EXPECT_EQ(S->Variables("r").AsInteger(), 77);
  EXPECT_NE(S->FindLocal("_WithList_0"), nullptr);
  EXPECT_NE(S->FindLocal("_WithList_1"), nullptr);
  EXPECT_EQ(Error("var i: Integer; begin with i do ; end."), "Class type required @1:29");
}

TEST_F(HostScript, VariantsBindAtFirstUse) {
  G->Count = 9;
  // v is Null while the script is built: v.Count resolves when it runs.
  EXPECT_EQ(Run("var r, v: Variant; begin v := Gadget; r := v.Count; end.").AsInteger(), 9);
  // A variant still holding no object when the chain runs is an error.
  S->Clear();
  S->Lines()->SetText("var r, v: Variant; begin r := v.Count; end.");
  // Compiling must succeed first, so that the exception expected below can only come from running.
  ASSERT_TRUE(S->Compile()) << S->ErrorMsg;
  EXPECT_THROW(S->Execute(), Exception);
}

TEST_F(HostScript, IsOperatorTestsTheClass) {
  EXPECT_TRUE(Run("var r: Boolean; begin r := Gadget is TGadget; end.").AsBoolean());
  EXPECT_FALSE(Run("var r: Boolean; begin r := Gadget is TOther; end.").AsBoolean());
}

// Positions point just past the text read when the error was found: Undefined fills columns 7 to
// 15 and is reported at 16. The assignment to the constant N is reported at 26, after the value on
// its right, and a missing default property right after the opening bracket.
TEST_F(HostScript, DesignatorErrors) {
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"var s: String; begin s := s.Length; end.", "Strings doesn't have properties or methods @1:35"},
      {"var i: Integer; begin i := i.x; end.", "Array type required @1:31"},
      {"var o: TOther; begin o[0] := 1; end.", "Class TOther does not have a default property @1:24"},
      {"begin Gadget.Nothing := 1; end.", "Undeclared identifier: 'Nothing' @1:21"},
      {"begin Undefined := 1; end.", "Undeclared identifier: 'Undefined' @1:16"},
      {"begin Gadget.Twice; end.", "Not enough actual parameters @1:19"},
      {"begin Gadget.Twice(1, 2); end.", "Too many actual parameters @1:19"},
      {"begin Gadget.Twice('a'); end.", "Incompatible types: 'Integer', 'String' @1:23"},
      {"var i: Integer; begin i := 1.5; end.", "Incompatible types: 'Integer', 'Extended' @1:31"},
      {"var i: Integer; begin i := 'a' * 2; end.", "Incompatible types @1:33"},
      {"const N = 1; begin N := 2; end.", "Left side cannot be assigned to @1:26"},
      {"var s: String; begin for s := 1 to 2 do ; end.", "For loop variable must be numeric variable @1:27"},
      {"var i: Integer; i: String; begin end.", "Identifier redeclared: 'i' @1:18"},
      {"var x: TNoSuchClass; begin end.", "Unknown type: 'TNoSuchClass' @1:20"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.Text), c.Expected) << c.Text;
}

TEST_F(HostScript, RunLineHookAndTerminate) {
  std::vector<std::string> seen;
  S->OnRunLine = [&](TqsScript* sender, const std::string&, const std::string& pos) {
    seen.push_back(pos);
    // The count is compared with 50 exactly, so Terminate is called once and a report after it
    // would raise the final count.
    if (seen.size() == 50) sender->Terminate();
  };
  Run("var r, i: Integer; begin r := 0;\nwhile true do\n  r := r + 1;\nend.");
  // Stopped from the hook: the endless loop ends without a further pass.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(seen[0], "1:26");
  EXPECT_EQ(seen[1], "2:1");
  EXPECT_EQ(seen[2], "3:3");
}

TEST_F(HostScript, EveryLoopPassReachesTheRunLineHook) {
  // Loops whose passes run no statement report their own position before
  // each pass, so a host that stops scripts from the hook stops them too.
  const char* loops[] = {
      "var r: Integer; begin while true do ; end.",
      "var r: Integer; begin repeat until false; end.",
      "var r, i: Integer; begin for i := 1 to 2147483647 do ; end.",
      "var r: Integer; begin while true do begin end; end.",
      "var r: Integer; begin while true do continue; end.",
      "var r: Integer; begin repeat continue; until false; end.",
  };
  for (const char* text : loops) {
    SCOPED_TRACE(text);
    int seen = 0;
    S->OnRunLine = [&](TqsScript* sender, const std::string&, const std::string&) {
      // Without this call the endless loops would never return, so a loop that skipped the hook
      // would hang the test instead of failing it.
      if (++seen == 1000) sender->Terminate();
    };
    Run(text);
    EXPECT_EQ(seen, 1000);
  }
  // The last hook refers to a counter that ended with its loop pass, so it must be dropped before
  // S runs again.
  S->OnRunLine = nullptr;
  // A loop that ends reports its position once more per further pass.
  std::vector<std::string> seen;
  S->OnRunLine = [&](TqsScript*, const std::string&, const std::string& pos) { seen.push_back(pos); };
  Run("var r, i: Integer; begin\nfor i := 1 to 3 do\n  r := i;\nend.");
  // Three passes give three reports of the body at 3:3 but four of the loop at 2:1, the last one
  // following the third pass.
  EXPECT_EQ(seen, (std::vector<std::string>{"2:1", "3:3", "2:1", "3:3", "2:1", "3:3", "2:1"}));
  S->OnRunLine = nullptr;
}

TEST_F(HostScript, DepthLimitsEndInErrors) {
  // Runaway recursion is a script error, not a stack overflow.
  S->Clear();
  S->Lines()->SetText("procedure P; begin P; end; begin P; end.");
  ASSERT_TRUE(S->Compile());
  EXPECT_THROW(S->Execute(), Exception);
  // Script try statements do not catch it: their handlers would recurse
  // again at every level.
  const char* guarded[] = {"procedure P; begin try P; except P; end; end; begin P; end.",
                           "procedure P; begin try P; finally P; end; end; begin P; end."};
  for (const char* t : guarded) {
    S->Clear();
    S->Lines()->SetText(t);
    ASSERT_TRUE(S->Compile());
    // The exact exception type matters here. If the script could catch it, each level would call P
    // twice, and ten levels would already make about a thousand calls.
    EXPECT_THROW(S->Execute(), EqsStackOverflow) << t;
  }
  // Brackets, blocks and operators are tried separately. The compiler must return an error for
  // each, and only the start of the message is compared because the position follows it.
  std::string deep = "var r: Integer; begin r := " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; end.";
  EXPECT_EQ(Error(deep).substr(0, 16), "Nesting too deep");
  std::string blocks;
  for (int i = 0; i < 3000; ++i) blocks += "begin ";
  for (int i = 0; i < 3000; ++i) blocks += "end ";
  EXPECT_EQ(Error(blocks + ".").substr(0, 16), "Nesting too deep");
  // This sum has no nesting in its text, yet 5000 chained operators are refused too, with a
  // message of their own.
  std::string sum = "var r: Integer; begin r := 0";
  for (int i = 0; i < 5000; ++i) sum += "+1";
  EXPECT_EQ(Error(sum + "; end.").substr(0, 22), "Expression too complex");
}
