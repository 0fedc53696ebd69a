// A script's message and the error it raises reach the message box cut to
// a few thousand characters with an ellipsis: a text of 1.3 MB took a
// minute to lay out per box. In every script language, through the routes
// the program installs (the scripts' ShowMessage, and the slice's report
// of a failing measure).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/pvxscriptmessages.h"
#include "foundation/pvxservices.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "tests/slice/support_slice.h"

namespace {

const std::string kEllipsis = "\u2026";

size_t Characters(const std::string& S) {
  size_t n = 0;
  for (const char c : S) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

struct TLang {
  const char* Language;
  const char* Program;
  // A procedure body that passes a text of 1,300,000 "x" to %s
  // (ShowMessage or RaiseException) and returns 1.
  const char* Body;
};

const TLang kLanguages[] = {
    {"PascalScript", "begin\nend.",
     "  Result := 'x';\n  while Length(Result) < 1300000 do Result := Result + Result;\n"
     "  %s(Copy(Result, 1, 1300000));\n  Result := 1;"},
    {"C++Script", "{\n}",
     "  Result = \"x\";\n  while (Length(Result) < 1300000) Result = Result + Result;\n"
     "  %s(Copy(Result, 1, 1300000));\n  Result = 1;"},
    {"BasicScript", "x = 0",
     "  Result = \"x\"\n  While Length(Result) < 1300000\n    Result = Result + Result\n  Wend\n"
     "  %s(Copy(Result, 1, 1300000))\n  Result = 1"},
    {"JScript", "var x = 0;",
     "  Result = \"x\";\n  while (Length(Result) < 1300000) Result = Result + Result;\n"
     "  %s(Copy(Result, 1, 1300000));\n  Result = 1;"},
};

std::string BodyCalling(const char* ABody, const std::string& AProc) {
  std::string s = ABody;
  s.replace(s.find("%s"), 2, AProc);
  return s;
}

class ScriptMessages : public EditorsTest {
protected:
  void SetUp() override {
    pvxInitScripting();
    OldRoute = pvxSetScriptMessageProc(nullptr);
    OldShow = pvxSetShowMessageProc(nullptr);
    pvxInstallScriptMessages();
    pvxRouteMessagesToDialogs();
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, false);
  }
  void TearDown() override {
    pvxSetScriptMessageProc(OldRoute);
    pvxSetShowMessageProc(OldShow);
  }
  // The texts the dialog service was asked to show, in order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> r;
    for (const auto& q : Dialogs.Questions())
      if (q.Kind == "ShowMessage") r.push_back(q.Text);
    return r;
  }
  static void ExpectCut(const std::string& AText, const std::string& AStart) {
    EXPECT_EQ(Characters(AText), static_cast<size_t>(cMessageTextMax));
    EXPECT_EQ(AText.rfind(AStart + std::string(100, 'x'), 0), 0u) << AText.substr(0, 200);
    EXPECT_EQ(AText.substr(AText.size() - kEllipsis.size()), kEllipsis);
    EXPECT_EQ(AText.find_first_not_of('x', AStart.size()), AText.size() - kEllipsis.size());
  }

  TpvxCube Cube;
  TpvxSlice Slice;
  TScriptedDialogService Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TpvxShowMessageProc OldRoute, OldShow;
};

TEST_F(ScriptMessages, HugeTextsReachTheBoxCutInEveryLanguage) {
  for (const TLang& L : kLanguages) {
    SCOPED_TRACE(L.Language);
    Slice.SetScriptLanguage(L.Language);
    Slice.GetScript()->SetText(L.Program);
    TpvxMeasuresContainer* m = Slice.MeasuresContainer();
    const size_t before = Shown().size();
    Slice.BeginUpdate();
    const int32_t said =
        m->AddCalcMeasure("Said", "Said", af_Formula, "SaidOnGetValue", BodyCalling(L.Body, "ShowMessage"));
    const int32_t raised =
        m->AddCalcMeasure("Raised", "Raised", af_Formula, "RaisedOnGetValue", BodyCalling(L.Body, "RaiseException"));
    Slice.EndUpdate();
    // The failing measure's report came at once, the script's own message
    // once the event is handled.
    pvxProcessQueuedCalls();
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), before + 2) << shown.back().substr(0, 200);
    ExpectCut(shown[before], "Error during script calculation: ");
    ExpectCut(shown[before + 1], "");
    EXPECT_EQ(Slice.GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(said), -1, -1).AsInteger(), 1);
    EXPECT_TRUE(Slice.GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(raised), -1, -1).IsEmptyOrNull());
    Slice.BeginUpdate();
    m->DeleteMeasure(static_cast<int16_t>(raised));
    m->DeleteMeasure(static_cast<int16_t>(said));
    Slice.EndUpdate();
  }
}

// A short message reaches the box as it is.
TEST_F(ScriptMessages, AShortMessageIsWhole) {
  const std::string text(cMessageTextMax, 'y');
  pvxShowMessage(text);
  EXPECT_EQ(Shown(), std::vector<std::string>{text});
  EXPECT_EQ(pvxMessageText(text + "y"), std::string(cMessageTextMax - 1, 'y') + kEllipsis);
}

}  // namespace
