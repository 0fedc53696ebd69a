// The formula editor over a real slice (a generated orders cube): its
// pages and side panel, the check with the compiler's message, the
// language change with its question, insertion from the side panel, and
// OK writing the scripts back so that the calculated measure computes
// with the new text. Also the side panel's trees and the insertion
// templates of function entries.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "cube/pvxcube.h"
#include "editors/pvxdatatree.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxqsformulaeditor.h"
#include "editors/qs_contents.h"
#include "foundation/pvxcodeutils.h"
#include "platform/native/pvnative.h"
#include "platform/pvdialogs.h"
#include "platform/pvwidgets.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "scripting/engine/qs_script.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "tools/samplegen.h"

namespace {

// The generated orders, opened from their own cube stream as a file would.
std::unique_ptr<TpvxCube> MakeOrders() {
  auto c = std::make_unique<TpvxCube>();
  if (!pvsample::OpenOrders(*c, 500, false)) ADD_FAILURE() << c->LastError();
  return c;
}

class FormulaEditor : public EditorsTest {
protected:
  void SetUp() override {
    Cube = MakeOrders();
    Slice = std::make_unique<TpvxSlice>();
    Slice->SetName("Slice1");
    Slice->SetCube(Cube.get());
    Slice->BeginUpdate();
    Slice->XAxisContainer()->AddDimension(Field("Region"));
    Slice->YAxisContainer()->AddDimension(Field("Category"));
    M().AddMeasure(Field("Amount"), "Amount", "Sum of amount", af_Sum);
    Slice->EndUpdate();
    Slice->SetScriptLanguage("PascalScript");
    Slice->GetScript()->SetText("begin\nend.");
    Double = M().AddCalcMeasure("Double", "Double", af_Formula, "DoubleOnGetValue",
                                "  Result := Measures['Amount'].Value * 2;");
    ASSERT_EQ(Double, 1);
    Editor = std::make_unique<TpvxqsFormulaEditor>(nullptr);
    Editor->SetScriptComponent(Slice.get());
  }
  void TearDown() override {
    Editor.reset();
    Slice.reset();
    Cube.reset();
  }
  TpvxSliceField* Field(const std::string& AName) { return Slice->SliceFields()->GetItemByName(AName); }
  TpvxMeasuresContainer& M() { return *Slice->MeasuresContainer(); }
  double Grand(int16_t AMeasure) { return Slice->GetMeasureValueXY(-1, -1, 0, 0, AMeasure).AsDouble(); }
  // The own page's text with one piece replaced.
  void ReplaceInOwnPage(const std::string& AFrom, const std::string& ATo) {
    TqsSyntaxMemo* memo = Editor->Memo(1);
    std::string text = memo->Text();
    const size_t at = text.find(AFrom);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, AFrom.size(), ATo);
    memo->SetText(text);
  }

  std::unique_ptr<TpvxCube> Cube;
  std::unique_ptr<TpvxSlice> Slice;
  std::unique_ptr<TpvxqsFormulaEditor> Editor;
  int32_t Double = -1;
};

TEST_F(FormulaEditor, PagesHoldTheCommonAndTheOwnScript) {
  Editor->Prepare(3);
  ASSERT_EQ(Editor->PageCount(), 2);
  EXPECT_EQ(Editor->ActivePage(), 1);
  EXPECT_EQ(Editor->Memo(0)->Text(), Slice->GetCommonScript()->Text().substr(0, Editor->Memo(0)->Text().size()));
  EXPECT_NE(Editor->Memo(1)->Text().find("DoubleOnGetValue"), std::string::npos);
  EXPECT_EQ(Editor->Script(1)->Parent(), Editor->Script(0));
  EXPECT_EQ(Editor->Memo(1)->SyntaxType(), stPascal);
  // The cursor starts on the requested line.
  EXPECT_EQ(Editor->GetSyntaxMemo()->GetPos(), TPoint(1, 3));
  ASSERT_GE(Editor->LangCB()->ItemIndex(), 0);
  EXPECT_EQ(Editor->LangCB()->Item(Editor->LangCB()->ItemIndex()), "PascalScript");
  EXPECT_EQ(Editor->Caption(), "Formula Editor");
  // The side panel lists the script variables and what the slice offers.
  TpvxDataTreeForm* tree = Editor->DataTree();
  EXPECT_EQ(tree->SysVariables()->Text(), "Dimensions\nMeasures\nSliceFields\nCustomObject\n");
  EXPECT_EQ(tree->Measures()->Get(0), "Amount=Sum of amount");
  EXPECT_EQ(tree->Dimensions()->Count(), 2);
  EXPECT_FALSE(tree->FirstTime());
  TTreeNode* root = tree->VariablesTree()->TopNode(0);
  EXPECT_EQ(TTreeView::NodeText(root), "Variables");
  ASSERT_EQ(TTreeView::ChildCount(root), 4);
  TTreeNode* measures = TTreeView::Child(root, 1);
  EXPECT_EQ(TTreeView::NodeText(measures), "Measures");
  TTreeNode* amount = TTreeView::Child(measures, 0);
  EXPECT_EQ(TTreeView::NodeText(amount), "Amount");
  EXPECT_TRUE(TTreeView::NodeBold(amount));
  TTreeNode* caption = TTreeView::Child(amount, 0);
  EXPECT_EQ(TTreeView::NodeText(caption), "Sum of amount");

  // A double click on the caption inserts it; on the name nothing.
  Editor->GetSyntaxMemo()->SetPos(1, 1);
  tree->VariablesTree()->SetSelected(amount);
  Editor->OnDataTreeDblClick();
  EXPECT_EQ(Editor->GetSyntaxMemo()->LineAt(0).rfind("procedure", 0), 0u);
  tree->VariablesTree()->SetSelected(caption);
  Editor->OnDataTreeDblClick();
  EXPECT_EQ(Editor->GetSyntaxMemo()->LineAt(0).rfind("Sum of amountprocedure", 0), 0u);
}

TEST_F(FormulaEditor, CheckReportsTheCompilersMessage) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  dialogs.AnswerResult(mrOk);
  Editor->btnCheckScriptClick();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Text, "Errors not found");
  EXPECT_EQ(dialogs.Questions()[0].Type, mtInformation);

  ReplaceInOwnPage("* 2;", "* ;");
  dialogs.AnswerResult(mrOk);
  Editor->btnCheckScriptClick();
  ASSERT_EQ(dialogs.Questions().size(), 2u);
  const std::string msg = Editor->GetErrorMsg();
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(dialogs.Questions()[1].Text, msg);
  EXPECT_EQ(dialogs.Questions()[1].Type, mtError);
  EXPECT_FALSE(Editor->Script(1)->ErrorPos.empty());
}

// The check compiles as a slice does, under the script bounds: constants
// that never end or that fill the memory stop with the bound's message,
// and the page checks again once they are gone.
TEST_F(FormulaEditor, CheckStopsAtTheScriptBounds) {
  const TpvxScriptLimits saved = pvxScriptLimits();
  struct Restore {
    TpvxScriptLimits Limits;
    ~Restore() { pvxSetScriptLimits(Limits); }
  } restore{saved};
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  const std::string own = Editor->Memo(1)->Text();
  std::string doubling = "const a0 = 'xxxxxxxxxxxxxxxx';\n";
  for (int i = 1; i <= 40; ++i)
    doubling += "const a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + a" + std::to_string(i - 1) + ";\n";
  // The doubled constants pass the memory bound first only with time to
  // spare (each is computed again where it is used).
  const struct {
    std::string Declarations;
    int64_t Milliseconds;
    std::string Message;
  } cases[] = {
      {"function Spin: Integer;\nbegin\n  while True do ;\nend;\n\nconst c = Spin;\n", 200,
       "The script ran longer than 200 ms and was stopped"},
      {doubling, 60000, "The script needs more than 64 MB of memory and was stopped"},
      {"var a, b: array[0..100000000] of Variant;\n", 200,
       "The script needs more than 64 MB of memory and was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Declarations.substr(0, 80));
    TpvxScriptLimits limits = saved;
    limits.Milliseconds = c.Milliseconds;
    limits.MemoryBytes = int64_t{64} << 20;
    pvxSetScriptLimits(limits);
    Editor->Memo(1)->SetText(c.Declarations + own);
    dialogs.AnswerResult(mrOk);
    Editor->btnCheckScriptClick();
    ASSERT_FALSE(dialogs.Questions().empty());
    EXPECT_EQ(dialogs.Questions().back().Text, c.Message);
    EXPECT_EQ(dialogs.Questions().back().Type, mtError);
  }
  Editor->Memo(1)->SetText(own);
  dialogs.AnswerResult(mrOk);
  Editor->btnCheckScriptClick();
  EXPECT_EQ(dialogs.Questions().back().Text, "Errors not found");
}

// The check and the slice compile the same texts through the one bounded
// compile, and so end alike: each case's declarations go before the own
// page's handler (and its common text into the common page and the cube),
// and both give the outcome a user is told. A constant whose function
// shows a message box that the user reads for 400 ms under a bound of
// 200 ms compiles: the box's time is the user's, not the script's. A
// constant that calls a function of the common script that never ends
// stops there too.
TEST_F(FormulaEditor, TheCheckAndTheSlicesCompileEndAlike) {
  const TpvxScriptLimits saved = pvxScriptLimits();
  int32_t boxes = 0;
  const TpvxShowMessageProc route = pvxSetScriptMessageProc([&](const std::string& AText) {
    EXPECT_EQ(AText, "read me");
    ++boxes;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  });
  struct Restore {
    TpvxScriptLimits Limits;
    TpvxShowMessageProc Route;
    ~Restore() {
      pvxSetScriptLimits(Limits);
      pvxSetScriptMessageProc(Route);
    }
  } restore{saved, route};
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  const std::string common = Editor->Memo(0)->Text(), own = Editor->Memo(1)->Text();
  std::string doubling = "const a0 = 'xxxxxxxxxxxxxxxx';\n";
  for (int i = 1; i <= 40; ++i)
    doubling += "const a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + a" + std::to_string(i - 1) + ";\n";
  const std::string spin = "function Spin: Integer;\nbegin\n  while True do ;\nend;\n\n";
  const std::string ok = "Errors not found";
  const struct {
    std::string Common, Declarations;
    int64_t Milliseconds, Lines, TextBytes;
    std::string Outcome;
    int32_t Boxes;
  } cases[] = {
      {"", "", 200, 0, 0, ok, 0},
      {"", "const c = ;\n", 200, 0, 0, "", 0},
      {"", spin + "const c = Spin;\n", 200, 0, 0, "The script ran longer than 200 ms and was stopped", 0},
      {spin, "const c = Spin;\n", 200, 0, 0, "The script ran longer than 200 ms and was stopped", 0},
      {"", doubling, 60000, 0, 0, "The script needs more than 64 MB of memory and was stopped", 0},
      {"",
       "function Count: Integer;\nvar i: Integer;\nbegin\n  for i := 1 to 5000 do Result := i;\nend;\n\nconst c = Count;\n",
       0, 1000, 0, "The script ran more than 1000 lines and was stopped", 0},
      {"", "{" + std::string(5000, 'x') + "}\n", 200, 0, 4096,
       "The script has more than 4 KB of text and was not compiled", 0},
      {"", "function Box: Integer;\nbegin\n  ShowMessage('read me');\n  Result := 1;\nend;\n\nconst c = Box;\n", 200, 0,
       0, ok, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Common + c.Declarations.substr(0, 120));
    TpvxScriptLimits limits = saved;
    limits.Milliseconds = c.Milliseconds;
    limits.Lines = c.Lines;
    limits.MemoryBytes = int64_t{64} << 20;
    limits.TextBytes = c.TextBytes;
    pvxSetScriptLimits(limits);
    const std::string commonText = c.Common + common, ownText = c.Declarations + own;

    boxes = 0;
    Editor->Memo(0)->SetText(commonText);
    Editor->Memo(1)->SetText(ownText);
    dialogs.AnswerResult(mrOk);
    Editor->btnCheckScriptClick();
    ASSERT_FALSE(dialogs.Questions().empty());
    const std::string checked = dialogs.Questions().back().Text;
    EXPECT_EQ(boxes, c.Boxes);

    boxes = 0;
    Cube->GetCommonScript()->SetText(commonText);
    Slice->GetScript()->SetText(ownText);
    const bool compiled = Slice->Interpreter()->Compile();
    const std::string sliced = compiled ? ok : Slice->Interpreter()->GetErrorMsg();
    EXPECT_EQ(boxes, c.Boxes);

    EXPECT_EQ(checked, sliced);
    if (!c.Outcome.empty()) {
      EXPECT_EQ(checked, c.Outcome);
    } else {
      // A compile error: the compiler's message, not a bound's.
      EXPECT_EQ(checked.find("The script"), std::string::npos) << checked;
    }
    EXPECT_FALSE(checked.empty());
  }
  // Without the declarations both compile again, and the box script's
  // measure computes.
  Cube->GetCommonScript()->SetText(common);
  Slice->GetScript()->SetText(own);
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_EQ(Grand(Double), 2 * Grand(0));
}

TEST_F(FormulaEditor, OkWritesTheScriptBackAndTheMeasureRecomputes) {
  const double amount = Grand(0);
  EXPECT_DOUBLE_EQ(Grand(static_cast<int16_t>(Double)), 2 * amount);
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  ReplaceInOwnPage("* 2;", "* 3;");
  EXPECT_TRUE(Editor->CloseWith(mrOk));
  EXPECT_TRUE(dialogs.Questions().empty());
  EXPECT_NE(Slice->GetScript()->Text().find("* 3;"), std::string::npos);
  EXPECT_EQ(Slice->GetScriptLanguage(), "PascalScript");
  Slice->InBracket({chs_CapMeasures}, [] {});
  EXPECT_DOUBLE_EQ(Grand(static_cast<int16_t>(Double)), 3 * amount);

  // Cancel writes nothing.
  Editor->Prepare(-1);
  ReplaceInOwnPage("* 3;", "* 4;");
  EXPECT_TRUE(Editor->CloseWith(mrCancel));
  EXPECT_NE(Slice->GetScript()->Text().find("* 3;"), std::string::npos);
}

TEST_F(FormulaEditor, OkWithErrorsAsksBeforeSaving) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  ReplaceInOwnPage("* 2;", "* ;");
  dialogs.AnswerResult(mrNo);
  EXPECT_FALSE(Editor->CloseWith(mrOk));
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Text, "Found errors [" + Editor->GetErrorMsg() + "]. Save anyway?");
  EXPECT_EQ(dialogs.Questions()[0].Buttons, mbYesNo);
  EXPECT_NE(Slice->GetScript()->Text().find("* 2;"), std::string::npos);
  EXPECT_NE(Editor->Memo(1)->Text().find("* ;"), std::string::npos);
  dialogs.AnswerResult(mrYes);
  EXPECT_TRUE(Editor->CloseWith(mrOk));
  EXPECT_NE(Slice->GetScript()->Text().find("* ;"), std::string::npos);
  // Any other result keeps the window open.
  EXPECT_FALSE(Editor->CloseWith(mrNone));
}

TEST_F(FormulaEditor, LanguageChangeAsksAndClearsTheCode) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  Editor->Prepare(-1);
  TComboBox* cb = Editor->LangCB();
  int32_t basic = -1, pascal = -1;
  for (int32_t i = 0; i < cb->Count(); ++i) {
    if (cb->Item(i) == "BasicScript") basic = i;
    if (cb->Item(i) == "PascalScript") pascal = i;
  }
  ASSERT_GE(basic, 0);
  dialogs.AnswerResult(mrNo);
  cb->SetItemIndex(basic);
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Text, "This will clear all code. Do you want to continue?");
  EXPECT_EQ(cb->ItemIndex(), pascal);
  EXPECT_EQ(Editor->GetScript()->SyntaxType, "PascalScript");
  dialogs.AnswerResult(mrYes);
  cb->SetItemIndex(basic);
  EXPECT_EQ(Editor->GetScript()->SyntaxType, "BasicScript");
  EXPECT_EQ(Editor->GetSyntaxMemo()->Text(), "");
  EXPECT_EQ(Editor->GetSyntaxMemo()->SyntaxType(), stVB);
  // The common page keeps its language; switching pages follows it.
  Editor->SetActivePage(0);
  EXPECT_EQ(cb->Item(cb->ItemIndex()), Slice->GetCommonScriptLanguage());
  Editor->SetActivePage(1);
  EXPECT_EQ(cb->ItemIndex(), basic);
  // OK writes the language back.
  EXPECT_TRUE(Editor->CloseWith(mrOk));
  EXPECT_EQ(Slice->GetScriptLanguage(), "BasicScript");
}

TEST_F(FormulaEditor, EditRunsModallyAndOkClosesIt) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  auto alive = std::make_shared<bool>(true);
  pvxQueueCall(alive, [this] {
    Editor->GetSyntaxMemo()->SetPos(1, 1);
    Editor->GetSyntaxMemo()->SetSelText("// edited\n");
    Editor->btnOkClick();
  });
  EXPECT_TRUE(Editor->Edit(-1));
  EXPECT_EQ(Slice->GetScript()->Get(0), "// edited");
  pvxQueueCall(alive, [this] { Editor->btnCancelClick(); });
  EXPECT_FALSE(Editor->Edit(-1));
  // The measure editor's hook is this editor once installed.
  pvxInstallFormulaEditor();
  EXPECT_TRUE(static_cast<bool>(pvxFormulaEditor()));
  pvxSetFormulaEditor(nullptr);
}

TEST_F(FormulaEditor, FunctionsAndClassesOfTheSidePanel) {
  Editor->Prepare(-1);
  TpvxDataTreeForm* tree = Editor->DataTree();
  TTreeView* functions = tree->FunctionsTree();
  ASSERT_EQ(functions->TopCount(), 1);
  TTreeNode* top = functions->TopNode(0);
  EXPECT_EQ(TTreeView::NodeText(top), "Functions");
  // Find IntToStr under its category.
  TTreeNode* found = nullptr;
  std::string category;
  for (int32_t c = 0; c < TTreeView::ChildCount(top) && found == nullptr; ++c) {
    TTreeNode* cat = TTreeView::Child(top, c);
    for (int32_t i = 0; i < TTreeView::ChildCount(cat); ++i)
      if (TTreeView::NodeText(TTreeView::Child(cat, i)).rfind("IntToStr(", 0) == 0) {
        found = TTreeView::Child(cat, i);
        category = TTreeView::NodeText(cat);
      }
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(category, "Conversions");
  tree->Tabs()->SetActivePageIndex(TpvxDataTreeForm::kFunctionsPage);
  functions->SetSelected(found);
  EXPECT_EQ(tree->FunctionName().rfind("function IntToStr(", 0), 0u);
  EXPECT_EQ(tree->GetFieldName(), "IntToStr()");

  TTreeView* classes = tree->ClassesTree();
  ASSERT_EQ(classes->TopCount(), 1);
  TTreeNode* croot = classes->TopNode(0);
  EXPECT_EQ(TTreeView::NodeText(croot), "Classes");
  TTreeNode* measures = nullptr;
  for (int32_t i = 0; i < TTreeView::ChildCount(croot); ++i)
    if (TTreeView::NodeText(TTreeView::Child(croot, i)).rfind("TMeasures = class(", 0) == 0)
      measures = TTreeView::Child(croot, i);
  ASSERT_NE(measures, nullptr);
  ASSERT_EQ(TTreeView::ChildCount(measures), 1);
  EXPECT_EQ(TTreeView::NodeText(TTreeView::Child(measures, 0)), "more...");
  classes->SetExpanded(measures, true);
  const int32_t members = TTreeView::ChildCount(measures);
  EXPECT_GT(members, 1);
  classes->SetExpanded(measures, false);
  classes->SetExpanded(measures, true);
  EXPECT_EQ(TTreeView::ChildCount(measures), members);
  // The classes page gives nothing to insert.
  tree->Tabs()->SetActivePageIndex(TpvxDataTreeForm::kClassesPage);
  EXPECT_EQ(tree->GetFieldName(), "");
}

TEST(CallTemplate, OneCommaLessThanParameters) {
  const std::pair<const char*, const char*> cases[] = {
      {"Copy(s: String; from, count: Integer): String", "Copy(,,)"},
      {"IntToStr(i: Integer): String", "IntToStr()"},
      {"Date: TDateTime", "Date"},
      {"Randomize", ""},
      {"Format(Fmt: String; Args: array): String", "Format(,)"},
  };
  for (const auto& c : cases) EXPECT_EQ(qsCallTemplate(c.first), c.second) << c.first;
  EXPECT_EQ(qsDeclarationTail("function IntToStr(i: Integer): String"), "IntToStr(i: Integer): String");
  EXPECT_EQ(qsDeclarationTail(std::string("procedure ") + std::string(300, 'x')).size(), 255u);
}

}  // namespace
