// The editors of highlight rules: the base frame with its working copy of
// a rule and the registry that finds a rule class's frame.
#include <gtest/gtest.h>

#include "editors/pvxhighlighteditorframe.h"
#include "platform/pvforms.h"
#include "rtl/exceptions.h"
#include "support_editors.h"
#include "views/pvxhighlight.h"

namespace {

class HighlightFrames : public EditorsTest {};

// A frame that counts what the base asks of it.
class TCountingFrame : public TpvxCustomHighlightEditorFrame {
public:
  explicit TCountingFrame(TComponent* AOwner) : TpvxCustomHighlightEditorFrame(AOwner, "TpvxRangeHighlight") {}
  void DoHighlightChange(TObject* Sender) override {
    ++Shown;
    LastSender = Sender;
  }
  int Shown = 0;
  int Localized = 0;
  TObject* LastSender = reinterpret_cast<TObject*>(1);

protected:
  void DoLocalize() override { ++Localized; }
};

TEST_F(HighlightFrames, WorkingRuleIsACopyTheFrameOwns) {
  TForm host;
  auto* frame = new TCountingFrame(&host);
  auto* working = dynamic_cast<TpvxRangeHighlight*>(frame->Highlight());
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(frame->GetHighlightClass(), "TpvxRangeHighlight");

  TpvxRangeHighlight rule;
  rule.Range()->SetValueCondition(rvcGreater);
  rule.Range()->SetLowRange(5);
  rule.SetApplyTo(pvxApplyToBit(hatTotals));
  frame->SetHighlight(&rule);
  // One refresh for the whole copy.
  EXPECT_EQ(frame->Shown, 1);
  EXPECT_EQ(frame->LastSender, working);
  EXPECT_EQ(frame->Highlight(), working);
  EXPECT_EQ(working->Range()->ValueCondition(), rvcGreater);
  EXPECT_EQ(working->Range()->LowRange(), 5);
  EXPECT_EQ(working->ApplyTo(), pvxApplyToBit(hatTotals));
  // Editing the working rule leaves the rule handed in alone.
  working->Range()->SetLowRange(7);
  EXPECT_EQ(rule.Range()->LowRange(), 5);
  frame->SetHighlight(nullptr);
  EXPECT_EQ(working->Range()->LowRange(), 7);
}

TEST_F(HighlightFrames, PrepareLocalizesOnceAndShowsTheRule) {
  TForm host;
  auto* frame = new TCountingFrame(&host);
  frame->Prepare();
  frame->Prepare();
  EXPECT_EQ(frame->Localized, 1);
  EXPECT_EQ(frame->Shown, 2);
  EXPECT_EQ(frame->LastSender, nullptr);
}

TEST_F(HighlightFrames, FrameSizeChangesTellTheHost) {
  TForm host;
  auto* frame = new TCountingFrame(&host);
  frame->SetParent(&host);
  int told = 0;
  frame->OnFrameResize = [&](TObject* Sender) {
    EXPECT_EQ(Sender, frame);
    ++told;
  };
  frame->SetFrameSize(300, 120);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(frame->Width(), 300);
  EXPECT_EQ(frame->Height(), 120);
}

TEST_F(HighlightFrames, RegistryFindsTheFrameOfARuleClass) {
  pvxRegisterHighlightEditorFrame("TpvxTestHighlight", [](TComponent* AOwner) { return new TCountingFrame(AOwner); });
  TForm host;
  EXPECT_NE(dynamic_cast<TCountingFrame*>(pvxCreateHighlightEditorFrame("TpvxTestHighlight", &host)), nullptr);
  // Exact names only.
  EXPECT_EQ(pvxCreateHighlightEditorFrame("tpvxtesthighlight", &host), nullptr);
  pvxUnregisterHighlightEditorFrame("TpvxTestHighlight");
  EXPECT_FALSE(pvxFindHighlightEditorFrame("TpvxTestHighlight"));
  EXPECT_EQ(pvxCreateHighlightEditorFrame("TpvxTestHighlight", &host), nullptr);
}

TEST_F(HighlightFrames, UnknownRuleClassIsRefused) {
  TForm host;
  EXPECT_THROW(TpvxCustomHighlightEditorFrame(&host, "TpvxNoSuchHighlight"), Exception);
}

}  // namespace
