// The grammar-driven parse: the intermediate program of PascalScript texts
// and the first syntax error with its position.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_itools.h"

namespace {

// Most tests here stop after the parse, which checks syntax only: an undeclared x is accepted by
// Parse and would be reported by Compile. S starts without a parent, and tests that compile set
// one first.
class ILParse : public ::testing::Test {
protected:
  void SetUp() override {
    qsInitScriptEngine();
    qsRegisterPascalScript();
    S = new TqsScript(nullptr);
  }
  void TearDown() override { delete S; }

  // Parses Text; returns the success flag.
  bool Parse(const std::string& Text) {
    // A new parser for each text, so nothing carries over from the previous parse. It stays in P
    // for the test to read its lines and tree, and the next Parse call destroys both, so item
    // pointers must not be kept across calls.
    P = std::make_unique<TqsILParser>(S);
    P->SelectLanguage(S->SyntaxType);
    return P->MakeILScript(Text);
  }

  TqsScript* S = nullptr;
  std::unique_ptr<TqsILParser> P;
};

}  // namespace

TEST_F(ILParse, ExampleProgramLines) {
  ASSERT_TRUE(Parse("begin x := 1 end."));
  // A node with children takes an opening and a closing line, a leaf a single one. Statements
  // carry the position where they start, while x, in column 7, is reported at 1:8, just past its
  // end. The expression has both: pos 1:12 where it starts and pos1 1:13 where it ends.
  std::vector<std::string> expected{"<compoundstmt pos=\"1:1\">",
                                    "<assignstmt pos=\"1:7\">",
                                    "<dsgn pos=\"1:7\">",
                                    "<node text=\"x\" pos=\"1:8\"/>",
                                    "</dsgn>",
                                    "<expr pos=\"1:12\" pos1=\"1:13\">",
                                    "<number text=\"1\" pos=\"1:13\"/>",
                                    "</expr>",
                                    "</assignstmt>",
                                    "</compoundstmt>"};
  EXPECT_EQ(P->ILLines(), expected);
  TqsXMLItem* root = P->ILScript()->Root();
  EXPECT_EQ(root->Name, "program");
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Items(0)->Name, "compoundstmt");
  // The tree holds more than the lines do: the enclosing program item and a types item, present
  // even when it is empty.
  EXPECT_EQ(root->Items(1)->Name, "types");
  EXPECT_EQ(root->Items(1)->Count(), 0);
  TqsXMLItem* assign = root->Items(0)->Items(0);
  ASSERT_EQ(assign->Count(), 2);
  EXPECT_EQ(assign->Items(0)->Name, "dsgn");
  EXPECT_EQ(assign->Items(0)->Items(0)->GetProp("text"), "x");
  EXPECT_EQ(assign->Items(1)->Items(0)->GetProp("text"), "1");
  EXPECT_TRUE(S->ErrorMsg.empty());
  EXPECT_TRUE(S->ErrorPos.empty());
}

// Covers the forms that are easy to break in the grammar: empty statements and branches, a case
// else with and without its semicolons, a call with and without brackets, a keyword used as a
// member name after a dot, and default parameters.
TEST_F(ILParse, ValidFormsOfTheGrammar) {
  const char* valid[] = {
      "begin ; end.",
      "var x, y: Integer; begin if x = 1 then else y := 2 end.",
      "var x: Integer; begin case x of 1: x := 1; 2, 4..6: x := 2; else x := 3; end end.",
      "var x: Integer; begin case x of 1: x := 1; 2, 4..6: x := 2 else x := 3 end end.",
      "procedure f; begin end; begin f(); f end.",
      "var a: Variant; begin a.begin := 1 end.",
      "program Demo; var b: Boolean; x, y: Integer; begin b := x < y end.",
      "var a: array of Integer; b: array[1..5, 0..2] of String; begin end.",
      "function F(var A: Integer; const B: Integer; C: Integer = 3): Integer; begin Result := A end; begin end.",
  };
  for (const char* t : valid) EXPECT_TRUE(Parse(t)) << t << ": " << S->ErrorMsg << " at " << S->ErrorPos;
}

TEST_F(ILParse, TemplateExpressionCallsGet) {
  ASSERT_TRUE(Parse("begin x := <Sum> + 1 end."));
  std::vector<std::string> l = P->ILLines();
  // The bracketed name becomes a call of Get with the name as a string argument. Sum fills columns
  // 13 to 15, and all the nodes made from it share the position just past it, 1:16.
  auto at = std::find(l.begin(), l.end(), "<node text=\"Get\" pos=\"1:16\"/>");
  ASSERT_NE(at, l.end());
  EXPECT_EQ(*(at - 1), "<dsgn pos=\"1:16\">");
  EXPECT_EQ(*(at + 1), "<expr pos=\"1:16\">");
  EXPECT_EQ(*(at + 2), "<string text=\"'Sum'\" pos=\"1:16\"/>");
}

TEST_F(ILParse, LanguageLineSelectsTheGrammar) {
  qsRegisterLanguage(
      "@Tiny",
      R"(<?xml version="1.0"?><language><parser><errors/></parser><types/><program><keyword text="HELLO" node="hi"/></program></language>)");
  ASSERT_TRUE(Parse("#language @Tiny\nhello"));
  EXPECT_EQ(P->ILLines(), (std::vector<std::string>{"<hi pos=\"2:1\">", "</hi>"}));
  try {
    // An unknown language is thrown as an exception, unlike a syntax error, which makes Parse
    // return false and fills ErrorMsg.
    Parse("#language Cobol\nbegin end.");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Language 'Cobol' not found");
  }
  qsRegisterLanguage("@Broken", R"(<?xml version="1.0"?><language><program><nosuchrule/></program></language>)");
  S->SyntaxType = "@Broken";
  // The steps of Parse are written out to show which one throws: selecting a grammar with an
  // unknown rule succeeds, and the rule is only noticed when a text is parsed.
  P = std::make_unique<TqsILParser>(S);
  P->SelectLanguage("@Broken");
  EXPECT_THROW(P->MakeILScript("x"), Exception);
}

TEST_F(ILParse, TemplateCompatibleVariant) {
  std::string tb2 = qsPascalForTb2(qsPascalGrammar());
  EXPECT_NE(
      tb2.find(
          R"(<char text="`"/><setconstructor err="err2"/><char text="`" err="err8"/></sequence><sequence><char text="["/><tbstring/><char text="]" err="err8"/>)"),
      std::string::npos);
  EXPECT_NE(tb2.find(R"(<declarevars text="0"/><commentline1)"), std::string::npos);
  // A text without the passages to be replaced comes back unchanged.
  EXPECT_EQ(qsPascalForTb2("<x/>"), "<x/>");

  // Changes the registered language itself, so it would affect later tests in this process until
  // the plain grammar is registered again.
  qsModifyPascalForTb2();
  // Undeclared names become variables; [Amount] calls Get; sets use backquotes.
  auto* host = new TqsScript(nullptr);
  host->SetParent(qsGlobalUnit());
  host->AddMethod("function Get(Name: String): Variant",
                  [](TObject*, TqsClassInfo*, const std::string&, TqsMethodHelper* m) -> Variant {
                    return Variant("<" + m->GetVParam(0).AsString() + ">");
                  });
  S->SetParent(host);
  // Both bracketed texts are passed to Get as they stand, so [1, 2] gives "<1, 2>" and not a set.
  // The set is the one in backquotes, where 2 falls in the range 2..3.
  S->Lines()->SetText("begin s := [Amount] + [1, 2]; b := 2 in `1, 2..3`; end.");
  bool ok = S->Compile();
  // Restored before the result is checked, because a failing ASSERT leaves the test at once and
  // would skip it.
  qsRegisterPascalScript();
  ASSERT_TRUE(ok) << S->ErrorMsg << " at " << S->ErrorPos;
  S->Execute();
  EXPECT_EQ(S->Variables("s").AsString(), "<Amount><1, 2>");
  EXPECT_TRUE(S->Variables("b").AsBoolean());
  // S lives until TearDown, so it is detached before its parent is deleted.
  S->SetParent(nullptr);
  delete host;
}

TEST_F(ILParse, UsesClauseIncludesEachUnitOnce) {
  std::map<std::string, std::string> units{{"a.pas", "uses 'c.pas'; var A1: Integer; begin A1 := 1 end."},
                                           {"b.pas", "uses 'c.pas'; var B1: Integer; begin B1 := 2 end."},
                                           {"c.pas", "var C1: Integer; begin C1 := 3 end."},
                                           {"bad.pas", "begin\n  x := ;\nend."},
                                           {"sem.pas", "begin\n  Undefined := 1\nend."}};
  std::vector<std::string> asked;
  // Supplies unit texts from the map and records each request, so a unit that is loaded twice
  // shows up in the list.
  S->OnGetUnit = [&](TqsScript*, const std::string& name, std::string& text) {
    asked.push_back(name);
    text = units[name];
  };
  // Units are included last first; c.pas, asked for by both, comes once.
  ASSERT_TRUE(Parse("uses 'a.pas', 'b.pas'; begin end."));
  EXPECT_EQ(asked, (std::vector<std::string>{"b.pas", "c.pas", "a.pas"}));
  TqsXMLItem* root = P->ILScript()->Root();
  // Two units, the main block and the types item. Each unit item holds a complete program of its
  // own, with its nested units inside.
  ASSERT_EQ(root->Count(), 4);
  EXPECT_EQ(root->Items(0)->GetProp("unit"), "b.pas");
  EXPECT_EQ(root->Items(1)->GetProp("unit"), "a.pas");
  EXPECT_EQ(root->Items(2)->Name, "compoundstmt");
  TqsXMLItem* bProgram = root->Items(0)->Items(0);
  EXPECT_EQ(bProgram->Name, "program");
  EXPECT_EQ(bProgram->Items(0)->GetProp("unit"), "c.pas");
  EXPECT_EQ(root->Items(1)->Items(0)->Find("uses"), -1);  // c.pas is not repeated
  asked.clear();
  ASSERT_TRUE(Parse("uses 'a.pas', 'a.pas'; begin end."));
  // Both units are asked for again although the parse before had loaded them: the once-only rule
  // holds within one parse.
  EXPECT_EQ(asked, (std::vector<std::string>{"a.pas", "c.pas"}));

  // Compiled: the units' declarations land in the script, code runs in order.
  S->SetParent(qsGlobalUnit());
  S->Lines()->SetText("uses 'a.pas', 'b.pas'; begin end.");
  ASSERT_TRUE(S->Compile()) << S->ErrorMsg;
  S->Execute();
  EXPECT_EQ(S->Variables("A1").AsInteger(), 1);
  EXPECT_EQ(S->Variables("C1").AsInteger(), 3);

  EXPECT_FALSE(Parse("uses 'bad.pas';\nbegin end."));
  EXPECT_EQ(S->ErrorMsg, "Expression expected");
  EXPECT_EQ(S->ErrorPos, "2:8");
  EXPECT_EQ(S->ErrorUnit, "bad.pas");

  // A build error inside a unit names the unit too.
  S->Lines()->SetText("uses 'sem.pas'; begin end.");
  // Goes through Compile because the text is valid syntax and the undeclared name is only found
  // when the program is built.
  EXPECT_FALSE(S->Compile());
  EXPECT_EQ(S->ErrorMsg, "Undeclared identifier: 'Undefined'");
  EXPECT_EQ(S->ErrorPos, "2:12");
  EXPECT_EQ(S->ErrorUnit, "sem.pas");
}

TEST_F(ILParse, IncludeFilesOnlyFromAllowedFolders) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("qs_units_" + std::to_string(::getpid()));
  fs::create_directories(dir / "lib");
  {
    // The stream is a temporary, closed at the end of the statement, so the file is fully written
    // before a parse reads it.
    std::ofstream(dir / "lib" / "u.pas") << "var U1: Integer; begin U1 := 4 end.";
    std::ofstream(dir / "secret.pas") << "var Leak: Integer; begin end.";
  }
  // By default no folder is allowed, not even the current one.
  EXPECT_FALSE(Parse("uses 'u.pas'; begin end."));
  EXPECT_EQ(S->ErrorMsg, "Unit not found: 'u.pas'");
  EXPECT_EQ(S->ErrorPos, "1:13");

  S->IncludePath()->Clear();
  S->IncludePath()->Add((dir / "lib").string());
  EXPECT_TRUE(Parse("uses 'u.pas'; begin end.")) << S->ErrorMsg;
  // Both paths lead to a file that exists, so the refusal comes from the path and not from a
  // missing file. The second climbs out through a subfolder: lib/sub/../../secret.pas is
  // secret.pas beside lib.
  const char* refused[] = {"uses '../secret.pas'; begin end.", "uses 'sub/../../secret.pas'; begin end."};
  for (const char* t : refused) {
    EXPECT_FALSE(Parse(t));
    EXPECT_EQ(S->ErrorMsg.substr(0, 22), "Unit path not allowed:") << t;
  }
  std::string abs = "uses '" + (dir / "secret.pas").string() + "'; begin end.";
  EXPECT_FALSE(Parse(abs));
  EXPECT_EQ(S->ErrorMsg.substr(0, 22), "Unit path not allowed:");
  // A link inside the folder that leads out of it is not followed.
  std::error_code ec;
  fs::create_symlink(dir / "secret.pas", dir / "lib" / "link.pas", ec);
  // Some systems do not let the process create links, and then this check is skipped.
  if (!ec) {
    EXPECT_FALSE(Parse("uses 'link.pas'; begin end."));
    EXPECT_EQ(S->ErrorMsg, "Unit not found: 'link.pas'");
  }
  // The checks above are EXPECTs, which continue after a failure, so the folder is removed then as
  // well.
  fs::remove_all(dir);
}
