// The editors of highlight rules: the base frame with its working copy of
// a rule and the registry that finds a rule class's frame, the range
// rule's frame, the rule dialog, and rules added and edited from the
// measure editor down to the grid's cells.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>

#include "cube/pvxcube.h"
#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxhighlighteditorframe.h"
#include "editors/pvxhighlightruleeditor.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxrangehighlightframe.h"
#include "platform/pvforms.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "tests/editors/support_iconrows.h"
#include "tests/slice/support_slice.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxhighlight.h"
#include "views/pvximagespopup.h"
#include "views/pvxslicegrid.h"

namespace {

// Counts only calls recorded at depth 0, so an operation recorded at a greater depth is left out.
// The preview test depends on this when it expects one Rectangle and no FillRect.
int TopCallsCount(const TRecordingCanvas& C, const std::string& AOp) {
  int n = 0;
  for (const TCanvasCall& c : C.Calls())
    if (c.Depth == 0 && c.Op == AOp) ++n;
  return n;
}

class HighlightFrames : public EditorsTest {};

// A frame that counts what the base asks of it.
class TCountingFrame : public TpvxCustomHighlightEditorFrame {
public:
  // The base builds its working rule from this class name and throws for a name it cannot resolve,
  // so a rule class that exists is used here.
  explicit TCountingFrame(TComponent* AOwner) : TpvxCustomHighlightEditorFrame(AOwner, "TpvxRangeHighlight") {}
  // Does not call the base, so the frame updates no controls and the tests see just the number of
  // requests and the last sender.
  void DoHighlightChange(TObject* Sender) override {
    ++Shown;
    LastSender = Sender;
  }
  int Shown = 0;
  int Localized = 0;
  // Starts as a pointer that is neither null nor a real object, so a refresh sent with a null
  // sender can be told from no refresh at all. It is compared but must not be dereferenced.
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
  // The three settings above differ from a new rule's, and all must arrive through this one call.
  // They are copied into the existing working rule, so the pointer taken before the call still
  // holds.
  frame->SetHighlight(&rule);
  // One refresh for the whole copy.
  EXPECT_EQ(frame->Shown, 1);
  // The sender is the frame's own rule, not the one handed in, which shows that the refresh comes
  // from the copy.
  EXPECT_EQ(frame->LastSender, working);
  EXPECT_EQ(frame->Highlight(), working);
  EXPECT_EQ(working->Range()->ValueCondition(), rvcGreater);
  EXPECT_EQ(working->Range()->LowRange(), 5);
  EXPECT_EQ(working->ApplyTo(), pvxApplyToBit(hatTotals));
  // Editing the working rule leaves the rule handed in alone.
  working->Range()->SetLowRange(7);
  EXPECT_EQ(rule.Range()->LowRange(), 5);
  // Null is accepted and leaves the working rule as it was: the low range stays at the 7 set above
  // instead of going back to a default.
  frame->SetHighlight(nullptr);
  EXPECT_EQ(working->Range()->LowRange(), 7);
}

TEST_F(HighlightFrames, PrepareLocalizesOnceAndShowsTheRule) {
  TForm host;
  auto* frame = new TCountingFrame(&host);
  frame->Prepare();
  frame->Prepare();
  // Texts are localized on the first Prepare only, while the rule is shown on both. That refresh
  // carries a null sender, unlike one caused by a change in the rule.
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
  // Width and height both change here, yet the host must hear of it once, so it lays itself out
  // once with the final size.
  frame->SetFrameSize(300, 120);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(frame->Width(), 300);
  EXPECT_EQ(frame->Height(), 120);
}

TEST_F(HighlightFrames, RegistryFindsTheFrameOfARuleClass) {
  // The key need not be the class the frame edits: TCountingFrame always works on a
  // TpvxRangeHighlight but is found here under another name.
  pvxRegisterHighlightEditorFrame("TpvxTestHighlight", [](TComponent* AOwner) { return new TCountingFrame(AOwner); });
  TForm host;
  EXPECT_NE(dynamic_cast<TCountingFrame*>(pvxCreateHighlightEditorFrame("TpvxTestHighlight", &host)), nullptr);
  // Exact names only.
  EXPECT_EQ(pvxCreateHighlightEditorFrame("tpvxtesthighlight", &host), nullptr);
  // The registry is reached through free functions and outlives the fixture, so the entry has to
  // be taken out again or later tests would find it.
  pvxUnregisterHighlightEditorFrame("TpvxTestHighlight");
  EXPECT_FALSE(pvxFindHighlightEditorFrame("TpvxTestHighlight"));
  EXPECT_EQ(pvxCreateHighlightEditorFrame("TpvxTestHighlight", &host), nullptr);
}

TEST_F(HighlightFrames, UnknownRuleClassIsRefused) {
  TForm host;
  EXPECT_THROW(TpvxCustomHighlightEditorFrame(&host, "TpvxNoSuchHighlight"), Exception);
}

// ------------------------------------------------------ range rule frame

int CountOps(const TRecordingCanvas& C, const std::string& AOp, TColor AColor) {
  // Counts at every depth, unlike TopCallsCount. The wanted colour goes through ColorToRGB first
  // because the recorded one is compared as plain RGB, and a system colour constant would not
  // match it.
  int n = 0;
  for (const TCanvasCall& c : C.Calls())
    if (c.Op == AOp && c.Color == ColorToRGB(AColor)) ++n;
  return n;
}

class RangeRuleFrame : public EditorsTest {
protected:
  void SetUp() override {
    Frame = new TpvxRangeHighlightEditorFrame(&Host);
    Frame->SetParent(&Host);
    Host.SetClientSize(TpvxRangeHighlightEditorFrame::FrameWidth, TpvxRangeHighlightEditorFrame::FrameHeight);
    Host.Show();
  }
  void TearDown() override { Host.Hide(); }
  // Calls the paint handler directly on a fresh canvas, so each call records the preview as the
  // rule stands at that moment, with nothing left over from an earlier paint.
  std::unique_ptr<TRecordingCanvas> Preview() {
    auto c = std::make_unique<TRecordingCanvas>();
    Frame->PaintBox1Paint(c.get());
    return c;
  }
  TForm Host;
  TpvxRangeHighlightEditorFrame* Frame = nullptr;
};

TEST_F(RangeRuleFrame, NewRuleShowsAnOpenConditionAndAnOutlinedPreview) {
  Frame->Prepare();
  TpvxRangeEditorFrame* r = Frame->RangeFrame;
  // Both sides must hold the same range object. The range controls then edit the working rule
  // directly, and no step is needed to carry their values back.
  EXPECT_EQ(r->Range(), Frame->RangeHighlight()->Range());
  EXPECT_EQ(r->cbCompareObject->Text(), "Value");
  EXPECT_EQ(r->cbCondition->Text(), "between");
  EXPECT_EQ(r->edRangeLow->Text(), "");
  EXPECT_EQ(r->edRangeHigh->Text(), "");
  EXPECT_TRUE(r->lblAnd->Visible());
  EXPECT_EQ(Frame->btnEditStyle->Caption(), "Style...");
  EXPECT_EQ(Frame->lblExample->Caption(), "Example:");
  auto c = Preview();
  // A new rule has no fill colour, so the sample is a bare outline: one Rectangle and no filled
  // area at the top level.
  EXPECT_EQ(TopCallsCount(*c, "Rectangle"), 1);
  EXPECT_EQ(TopCallsCount(*c, "FillRect"), 0);
  const TCanvasCall* text = c->Last("TextRun");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text, "Example string");
  EXPECT_EQ(text->FontColor, ColorToRGB(clWindowText));
}

TEST_F(RangeRuleFrame, ConditionAndStyleEditTheWorkingCopyOnly) {
  TpvxRangeHighlight rule;
  rule.Range()->SetCompareObject(rcoNull);
  rule.Style()->SetTextColor(clBlue);
  Frame->SetHighlight(&rule);
  Frame->Prepare();
  TpvxRangeEditorFrame* r = Frame->RangeFrame;
  // "Empty": only the compare-object list shows.
  EXPECT_TRUE(r->cbCompareObject->Visible());
  EXPECT_FALSE(r->cbCondition->Visible());
  EXPECT_FALSE(r->edRangeLow->Visible());
  EXPECT_FALSE(r->lblAnd->Visible());
  EXPECT_EQ(Preview()->Last("TextRun")->FontColor, ColorToRGB(clBlue));

  int changes = 0;
  // Wraps the handler the frame installed instead of replacing it. Without the call to old the
  // frame would no longer refresh on a change, and the check of the half-typed text below would
  // prove nothing.
  Frame->Highlight()->OnChange = [&, old = Frame->Highlight()->OnChange](TObject* S) {
    ++changes;
    old(S);
  };
  r->cbCompareObject->SetItemIndex(rcoValue);
  r->cbCondition->SetItemIndex(rvcGreater);
  // The text is a number still being typed. It already counts as 1, but writing the parsed value
  // back into the edit would drop the point and disturb the user's typing.
  r->edRangeLow->SetText("1.");
  EXPECT_EQ(r->edRangeLow->Text(), "1.");  // the rule's refresh leaves the typing alone
  // One change for each of the three edits: the compare object, the condition and the low bound. A
  // refresh that set the controls and so changed the rule again would raise the count.
  EXPECT_EQ(changes, 3);
  // The rule is now "greater than 1", so 2.0 passes. This shows that the text "1." reached the
  // rule as a number.
  EXPECT_TRUE(Frame->Highlight()->AcceptValue(Variant(2.0)));

  // The style editor edits the working rule's style; OK repaints the
  // preview with its fill.
  EXPECT_TRUE(Frame->EditStyle);  // the style editor dialog
  // Takes the place of the modal style dialog: it changes the style it is given and returns true,
  // as OK would.
  Frame->EditStyle = [](TpvxCustomThemeStyle* S) {
    S->SetFillColor(clYellow);
    return true;
  };
  Frame->btnEditStyle->Click();
  EXPECT_EQ(Frame->RangeHighlight()->Style()->FillColor(), clYellow);
  // The fill may be recorded as Fill or as FillRect, and either will do, so the two counts are
  // added and only their sum has to be positive.
  EXPECT_GT(CountOps(*Preview(), "Fill", clYellow) + CountOps(*Preview(), "FillRect", clYellow), 0);
  EXPECT_EQ(rule.Style()->FillColor(), clNone);
  EXPECT_EQ(rule.Range()->CompareObject(), rcoNull);
}

// ------------------------------------------------------------ rule dialog

// A second rule class with a frame of another size, registered for one
// test.
class TTestRule : public TpvxStyledHighlight {
public:
  // The same string is the key in both registries and the name the test frame passes to its base,
  // so all of them must be changed together.
  std::string RuleClassName() const override { return "TpvxTestRule"; }
  std::string GetCaptionForEditor() const override { return "Test rule"; }
};

class TTestRuleFrame : public TpvxCustomHighlightEditorFrame {
public:
  explicit TTestRuleFrame(TComponent* AOwner) : TpvxCustomHighlightEditorFrame(AOwner, "TpvxTestRule") {
    SetBounds(0, 0, 300, 200);
  }
  void Prepare() override {
    TpvxCustomHighlightEditorFrame::Prepare();
    // The frame grows from 300 by 200 only when it is prepared. The dialog must therefore follow
    // the resize, which is why the test expects a page width of 320 and not 300.
    SetFrameSize(320, 220);
  }
};

class RuleDialog : public EditorsTest {
protected:
  void SetUp() override {
    // The built-in frames go in before the test rule's, since pages follow registration order and
    // the tests expect the continuous rule at 0 and the range rule at 1.
    pvxInstallHighlightEditorFrames();
    pvxRegisterHighlightClass("TpvxTestRule", [] { return std::make_unique<TTestRule>(); });
    pvxRegisterHighlightEditorFrame("TpvxTestRule", [](TComponent* O) { return new TTestRuleFrame(O); });
  }
  void TearDown() override {
    pvxUnregisterHighlightEditorFrame("TpvxTestRule");
    pvxUnregisterHighlightClass("TpvxTestRule");
  }
  static int32_t IndexOf(TpvxHighlightRuleEditorDialog& D, const std::string& AClass) {
    for (size_t i = 0; i < D.Rules().size(); ++i)
      if (D.Rules()[i].RuleClass == AClass) return static_cast<int32_t>(i);
    // Tells that the class has no page. Callers check this before using the index, or pass a class
    // that SetUp has registered.
    return -1;
  }
};

TEST_F(RuleDialog, EditsACopyOnTheRulesPageAndCancelReturnsNothing) {
  TpvxRangeHighlight rule;
  rule.Range()->SetValueCondition(rvcLess);
  rule.Range()->SetLowRange(3);
  rule.Style()->SetFillColor(clRed);
  rule.SetApplyTo(pvxApplyToBit(hatCells) | pvxApplyToBit(hatGrandTotal));
  TpvxHighlightRuleEditorDialog dialog;
  EXPECT_EQ(dialog.Caption(), "Highlight rule editor");
  const int32_t range = IndexOf(dialog, "TpvxRangeHighlight");
  ASSERT_GE(range, 0);
  ASSERT_GE(IndexOf(dialog, "TpvxTestRule"), 0);
  // One page per registered class with a frame, in registration order.
  EXPECT_EQ(IndexOf(dialog, "TpvxContinuousHighlight"), 0);
  EXPECT_EQ(range, 1);
  EXPECT_EQ(dialog.Rules()[static_cast<size_t>(range)].Radio->Caption(), "Highlight cells matched condition");
  // The callback runs in place of the modal loop, with the dialog already filled from the rule.
  // Its result stands for the button: true for OK, false for Cancel.
  TpvxCustomHighlight* result = dialog.Execute(&rule, [&](TpvxHighlightRuleEditorDialog& D) {
    EXPECT_EQ(D.ActiveRule(), range);
    EXPECT_TRUE(D.Rules()[static_cast<size_t>(range)].Radio->Checked());
    auto* frame = static_cast<TpvxRangeHighlightEditorFrame*>(D.Rules()[static_cast<size_t>(range)].Frame);
    EXPECT_EQ(frame->RangeFrame->cbCondition->Text(), "less");
    EXPECT_EQ(frame->RangeFrame->edRangeLow->Text(), "3");
    EXPECT_EQ(frame->RangeHighlight()->Style()->FillColor(), clRed);
    EXPECT_TRUE(D.clbApplyTo->Checked(hatCells));
    EXPECT_FALSE(D.clbApplyTo->Checked(hatTotals));
    EXPECT_TRUE(D.clbApplyTo->Checked(hatGrandTotal));
    // An edit made just before Cancel: it must reach neither the result, which is null, nor the
    // rule handed in, whose low range stays 3.
    frame->RangeFrame->edRangeLow->SetText("9");
    return false;
  });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(rule.Range()->LowRange(), 3);
}

TEST_F(RuleDialog, AnotherKindAndTheApplyToSetComeBackOnOk) {
  TpvxRangeHighlight rule;
  TpvxHighlightRuleEditorDialog dialog;
  const int32_t test = IndexOf(dialog, "TpvxTestRule");
  TpvxCustomHighlight* result = dialog.Execute(&rule, [&](TpvxHighlightRuleEditorDialog& D) {
    const int32_t before = D.ClientWidth();
    D.Rules()[static_cast<size_t>(test)].Radio->Click();
    EXPECT_EQ(D.ActiveRule(), test);
    // The dialog fits the frame of the page shown.
    EXPECT_EQ(D.Pages->BoundsRect().Width(), 320);
    EXPECT_NE(D.ClientWidth(), before);
    // Clears all three kinds of cell, so the rule returned must have an empty set, 0. This shows
    // that the list is applied to the rule of the page chosen last, not to the one opened.
    for (int32_t k = 0; k < 3; ++k) D.clbApplyTo->SetChecked(k, false);
    return true;
  });
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->RuleClassName(), "TpvxTestRule");
  EXPECT_EQ(result->ApplyTo(), 0);
  // Back on the range page the dialog is as wide as the range frame again.
  dialog.SelectRuleClick(IndexOf(dialog, "TpvxRangeHighlight"));
  EXPECT_EQ(dialog.Pages->BoundsRect().Width(), TpvxRangeHighlightEditorFrame::FrameWidth);
  // With no rule to edit the result is null even though the callback answers OK.
  EXPECT_EQ(dialog.Execute(nullptr, [](TpvxHighlightRuleEditorDialog&) { return true; }), nullptr);
}

// ------------------------------------------------- from the measure editor

class RulesFromMeasureEditor : public EditorsTest {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    LayOutSales(Slice, false);
    Grid.SetBounds(0, 0, 800, 400);
    Grid.SetSlice(&Slice);
  }
  // The installed callback captures locals of the test body by reference, so it must be gone
  // before another test could open the dialog.
  void TearDown() override { pvxSetHighlightRuleDialog(nullptr); }
  TpvxMeasureField* Sum() { return MeasuresOf(Slice)->GetMeasure(0); }
  int GridFills(TColor AColor) {
    TRecordingCanvas c(Grid.Width(), Grid.Height());
    Grid.PaintWindow(&c);
    return CountOps(c, "FillRect", AColor);
  }
  // Members are destroyed in reverse order: the grid, then the slice, then the cube, each before
  // the object it was attached to.
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
};

TEST_F(RulesFromMeasureEditor, RangeRuleIsAddedEditedAndDrawn) {
  // Amounts: East/Tea 7.5, North/Coffee 5, North/Tea 10, South/Coffee 20.
  auto pickRange = [](TpvxHighlightRuleEditorDialog& D, TColor AFill, double AAbove) {
    // A new rule opens on the first registered class, so the range page has to be picked before
    // ActiveRule is used for the cast below.
    for (size_t i = 0; i < D.Rules().size(); ++i)
      if (D.Rules()[i].RuleClass == "TpvxRangeHighlight") D.Rules()[i].Radio->Click();
    auto* f = static_cast<TpvxRangeHighlightEditorFrame*>(D.Rules()[static_cast<size_t>(D.ActiveRule())].Frame);
    f->RangeFrame->cbCondition->SetItemIndex(rvcGreater);
    // The bound is cut to a whole number so that the edit gets "8" and not "8.000000".
    f->RangeFrame->edRangeLow->SetText(std::to_string(static_cast<int>(AAbove)));
    f->EditStyle = [AFill](TpvxCustomThemeStyle* S) {
      S->SetFillColor(AFill);
      return true;
    };
    f->btnEditStyle->Click();
    return true;
  };
  pvxInstallHighlightRuleDialog([&](TpvxHighlightRuleEditorDialog& D) { return pickRange(D, clRed, 8); });
  // Red fills the grid paints without any rule are counted first, so the check after Apply
  // measures only what the rule adds.
  const int before = GridFills(clRed);
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, Sum(), TpvxMeasureEditorForm::PageStyle);
  ASSERT_TRUE(form.actAdd->Enabled());
  // The form adds the rule to its own list, and the measure gets it when Apply is called.
  form.actAddExecute();
  ASSERT_EQ(form.HighlightRules()->Count(), 1);
  form.Apply();
  ASSERT_EQ(Sum()->Highlights()->Count(), 1);
  EXPECT_EQ(Sum()->Highlights()->Items(0)->RuleClassName(), "TpvxRangeHighlight");
  // 10 and 20 are above 8.
  EXPECT_EQ(GridFills(clRed), before + 2);

  // Edited: above 15 in blue.
  pvxInstallHighlightRuleDialog([&](TpvxHighlightRuleEditorDialog& D) { return pickRange(D, clBlue, 15); });
  form.SetSelectedHighlight(0);
  form.actEditExecute();
  form.Apply();
  ASSERT_EQ(Sum()->Highlights()->Count(), 1);
  // Red is back to its starting count, so the edited rule replaced the old one. Of the four
  // amounts only 20 is above 15, which gives the single blue cell.
  EXPECT_EQ(GridFills(clRed), before);
  EXPECT_EQ(GridFills(clBlue), 1);

  // Cancel changes nothing.
  pvxInstallHighlightRuleDialog([](TpvxHighlightRuleEditorDialog&) { return false; });
  // Both commands are cancelled in turn: the edit must keep the blue rule and the add must not
  // leave a second one behind.
  form.actEditExecute();
  form.actAddExecute();
  form.Apply();
  EXPECT_EQ(Sum()->Highlights()->Count(), 1);
  EXPECT_EQ(GridFills(clBlue), 1);
}

TEST_F(RulesFromMeasureEditor, ContinuousRuleIsAddedEditedAndDrawn) {
  // A new rule takes the first registered class: the continuous one, on
  // its own page.
  auto scale = [](TColor ALow) {
    return [ALow](TpvxHighlightRuleEditorDialog& D) {
      // Uses whichever page the dialog opened by itself. The same callback serves adding and
      // editing, so it also checks that an existing continuous rule opens on its own page.
      const TpvxHighlightRuleEditorDialog::TRuleRec& rec = D.Rules()[static_cast<size_t>(D.ActiveRule())];
      EXPECT_EQ(rec.RuleClass, "TpvxContinuousHighlight");
      auto* rule = static_cast<TpvxContinuousHighlight*>(rec.Frame->Highlight());
      rule->SetKind(chkTwoColorScale);
      rule->SetMinValueColor(ALow);
      return true;
    };
  };
  pvxInstallHighlightRuleDialog(scale(clFuchsia));
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, Sum(), TpvxMeasureEditorForm::PageStyle);
  form.actAddExecute();
  form.Apply();
  ASSERT_EQ(Sum()->Highlights()->Count(), 1);
  EXPECT_EQ(Sum()->Highlights()->Items(0)->RuleClassName(), "TpvxContinuousHighlight");
  // The lowest value of each row gets the low colour.
  EXPECT_GT(GridFills(clFuchsia), 0);

  pvxInstallHighlightRuleDialog(scale(clAqua));
  form.SetSelectedHighlight(0);
  form.actEditExecute();
  form.Apply();
  ASSERT_EQ(Sum()->Highlights()->Count(), 1);
  EXPECT_EQ(GridFills(clFuchsia), 0);
  EXPECT_GT(GridFills(clAqua), 0);
}

// The icon of every data cell the grid paints, by (column, row); -1 for a
// cell drawn without one.
std::map<std::pair<int32_t, int32_t>, int32_t> PaintedIcons(TpvxSliceGrid& AGrid) {
  TRecordingCanvas c(AGrid.Width(), AGrid.Height());
  AGrid.PaintWindow(&c);
  TpvxSliceDataZone* z = AGrid.DataZone();
  const TRect cb = z->GetClientBounds();
  std::map<std::pair<int32_t, int32_t>, int32_t> out;
  for (int32_t col = 0; col < AGrid.Slice()->GetColCount(); ++col)
    for (int32_t row = 0; row < AGrid.Slice()->GetRowCount(); ++row) {
      // The rectangle is relative to the zone's client area, so it is moved by that area's corner
      // to compare it with images in grid coordinates.
      TRect r = z->DataPointToRect({col, row});
      OffsetRect(r, cb.Left, cb.Top);
      int32_t icon = -1;
      for (const TCanvasCall* d : c.Find("DrawImage")) {
        // Where it lands on the grid: the zone draws with its own origin.
        TRect at = d->Rect;
        // Subtracting the origin turns zone coordinates into grid ones: with an origin of -100, an
        // image at left 5 lands at 105.
        OffsetRect(at, -d->WindowOrg.X, -d->WindowOrg.Y);
        if (at.Left >= r.Left && at.Right <= r.Right && at.Top >= r.Top && at.Bottom <= r.Bottom)
          icon = static_cast<int32_t>(d->Kind);
      }
      // Cells without an icon are stored too, so comparing two maps also catches an icon painted
      // where none belongs.
      out[{col, row}] = icon;
    }
  return out;
}

TEST_F(RulesFromMeasureEditor, IconRuleShowsEachRowsIconChooserAndPaintsTheChosenIcons) {
  // Amounts: Coffee/North 5, Coffee/South 20, Tea/East 7.5, Tea/North 10.
  // Bands by number: 15 and up (top row), 8 and up, the rest (bottom row);
  // each row takes an icon other than its default.
  const int32_t chosen[3] = {30, 12, 45};
  pvxInstallHighlightRuleDialog([&](TpvxHighlightRuleEditorDialog& D) {
    // On screen as the user has it, and only then switched to icons.
    D.Show();
    auto* f = static_cast<TpvxContinuousHighlightEditorFrame*>(D.Rules()[static_cast<size_t>(D.ActiveRule())].Frame);
    f->cbHighlightKind->SetItemIndex(chkIconSet);
    const auto& rows = f->IconRules().Rows;
    EXPECT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size() && i < 3; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      TpvxImageCombo* combo = rows[i].Icon;
      EXPECT_TRUE(combo->Visible());
      EXPECT_TRUE(rows[i].Info->Visible());
      // Inside the frame, beside its condition text.
      EXPECT_LE(combo->BoundsRect().Bottom, f->Height());
      EXPECT_LT(combo->BoundsRect().Right, rows[i].Info->BoundsRect().Left);
      combo->MouseDown(mbLeft, ssLeft, 5, 5);
      TpvxImagesPopup* popup = combo->Popup();
      // A fatal assertion cannot be used in a callback that returns a value, so the failure is
      // recorded and the row skipped before the null pointer is used.
      if (popup == nullptr) {
        ADD_FAILURE() << "no drop-down";
        continue;
      }
      pvxProcessQueuedCalls();
      const TRect cell = popup->GetIndexRect(chosen[i]);
      popup->ClientMouseDown(mbLeft, ssLeft, (cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
      pvxProcessQueuedCalls();
      EXPECT_EQ(combo->Popup(), nullptr);
      EXPECT_EQ(combo->ImageIndex(), chosen[i]);
      EXPECT_EQ(PaintedIcon(*combo), chosen[i]);
    }
    for (auto [row, value] : {std::pair<size_t, const char*>{2, "15"}, {1, "8"}}) {
      rows[row].ValueType->SetItemIndex(0);  // "Number"
      rows[row].Value->SetText(value);
    }
    auto* rule = static_cast<TpvxContinuousHighlight*>(f->Highlight());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(rule->GetImageIndex(i), chosen[i]) << i;
    D.Hide();
    return true;
  });
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, Sum(), TpvxMeasureEditorForm::PageStyle);
  form.actAddExecute();
  form.Apply();
  ASSERT_EQ(Sum()->Highlights()->Count(), 1);

  // Each cell that holds a number shows the icon of its band; totals and
  // empty cells none (the rule is for cells only).
  auto expected = [](TpvxSlice& S) {
    std::map<std::pair<int32_t, int32_t>, int32_t> out;
    for (int32_t col = 0; col < S.GetColCount(); ++col)
      for (int32_t row = 0; row < S.GetRowCount(); ++row) {
        TpvxMeasureCell c;
        S.GetMeasureCell(col, row, c);
        int32_t icon = -1;
        // Traced with the amounts: 20 gets icon 45, 10 gets 12, and 7.5 and 5 both get 30. These
        // are chosen[2], chosen[1] and chosen[0], so index 0 is the lowest band.
        if (!c.IsTotal && !c.IsGrandTotal && VarIsNumeric(c.Value)) {
          const double v = c.Value.AsDouble();
          icon = v >= 15 ? 45 : v >= 8 ? 12 : 30;
        }
        out[{col, row}] = icon;
      }
    return out;
  };
  const auto painted = PaintedIcons(Grid);
  EXPECT_EQ(painted, expected(Slice));
  int32_t withIcons = 0;
  for (const auto& [cell, icon] : painted) withIcons += icon != -1;
  // Guards the comparison above: two maps holding nothing but -1 would also be equal. The four
  // amounts must give four icons.
  EXPECT_EQ(withIcons, 4);

  // A layout saved and loaded into another slice and grid paints the same.
  TMemoryStream layout;
  Slice.SaveToStream(&layout, {});
  // Saving leaves the stream at its end, so it is rewound or the load would find nothing to read.
  layout.SetPosition(0);
  TpvxSlice loaded;
  loaded.SetCube(&Cube);
  ASSERT_TRUE(loaded.LoadFromStream(&layout));
  TpvxSliceGrid other;
  other.SetBounds(0, 0, 800, 400);
  other.SetSlice(&loaded);
  EXPECT_EQ(PaintedIcons(other), painted);
}

}  // namespace
