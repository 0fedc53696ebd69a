// The grammar-driven parse: the intermediate program of PascalScript texts
// and the first syntax error with its position.
#include <gtest/gtest.h>

#include "rtl/streams.h"
#include "scripting/engine/qs_iilparser.h"
#include "scripting/engine/qs_ipascal.h"
#include "scripting/engine/qs_itools.h"

namespace {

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
  std::vector<std::string> expected{"<compoundstmt pos=\"1:1\">", "<assignstmt pos=\"1:7\">", "<dsgn pos=\"1:7\">",
                                    "<node text=\"x\" pos=\"1:8\"/>", "</dsgn>", "<expr pos=\"1:12\" pos1=\"1:13\">",
                                    "<number text=\"1\" pos=\"1:13\"/>", "</expr>", "</assignstmt>", "</compoundstmt>"};
  EXPECT_EQ(P->ILLines(), expected);
  TqsXMLItem* root = P->ILScript()->Root();
  EXPECT_EQ(root->Name, "program");
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Items(0)->Name, "compoundstmt");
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
