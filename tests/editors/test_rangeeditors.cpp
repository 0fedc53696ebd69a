// The range condition editors driven through their controls: the one-line
// condition frame, the ranges dialog with its operator rows, and the
// pivot grid's custom filter built with them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cube/pvxcube.h"
#include "editors/pvxrangeframe.h"
#include "editors/pvxslicegriddialogs.h"
#include "platform/pvcontrols.h"
#include "platform/pvmenus.h"
#include "rtl/dateutils.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_editors.h"
#include "tests/slice/support_slice.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxslicegrid.h"
#include "views/pvxsliceitems.h"

namespace {

// An open bound is held as minus infinity at the low end and plus infinity at the high end, so the
// tests compare with this value wherever no usable number was entered.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts one condition frame on a visible form and lets the tests act on its controls as a user
// would, then read the result from Range. Nothing in the fixture deletes the frame; it is created
// with Host as its constructor argument and parented to it.
class RangeFrame : public EditorsTest {
protected:
  void SetUp() override {
    Frame = new TpvxRangeEditorFrame(&Host);
    Frame->SetParent(&Host);
    Host.SetClientSize(600, 40);
    Host.Show();
    Frame->Localize();
  }
  void TearDown() override { Host.Hide(); }
  // The controls shown, in frame order.
  std::string Shown() const {
    // Names come out in the order of the add calls below, separated by one space. In "object
    // condition low and high" the word "and" is the label between the two edits, so a comparison
    // with one bound gives just "object condition low".
    std::string s;
    auto add = [&](TWinControl* C, const char* AName) {
      if (C->Visible()) s += std::string(s.empty() ? "" : " ") + AName;
    };
    add(Frame->cbCompareObject, "object");
    add(Frame->cbCondition, "condition");
    add(Frame->edRangeLow, "low");
    add(Frame->edDateRangeLow, "datelow");
    add(Frame->lblAnd, "and");
    add(Frame->edRangeHigh, "high");
    add(Frame->edDateRangeHigh, "datehigh");
    return s;
  }
  TForm Host;
  TpvxRangeEditorFrame* Frame = nullptr;
  TpvxRange Range;
};

TEST_F(RangeFrame, NewConditionShowsValueBetweenWithTwoEmptyBounds) {
  Frame->SetRange(&Range);
  EXPECT_EQ(Frame->cbCompareObject->Count(), 5);
  EXPECT_EQ(Frame->cbCompareObject->Text(), "Value");
  // A value condition offers eight comparisons; the same combo box holds only four once the
  // condition is a text one.
  EXPECT_EQ(Frame->cbCondition->Count(), 8);
  EXPECT_EQ(Frame->cbCondition->Text(), "between");
  EXPECT_EQ(Frame->edRangeLow->Text(), "");
  EXPECT_EQ(Frame->edRangeHigh->Text(), "");
  EXPECT_EQ(Frame->lblAnd->Caption(), "and");
  EXPECT_EQ(Shown(), "object condition low and high");
  // Showing the condition changed nothing in it.
  EXPECT_EQ(Range.LowRange(), -kInf);
  EXPECT_EQ(Range.HighRange(), kInf);
  EXPECT_EQ(Range.Text(), "");
  // Localizing again does not add the items twice.
  Frame->Localize();
  EXPECT_EQ(Frame->cbCompareObject->Count(), 5);
}

TEST_F(RangeFrame, CompareObjectAndComparisonChooseTheBoundEditors) {
  // Set before the frame sees the range: this comparison and its text must outlast all the value
  // and date cases below, because the end of the test looks for them again.
  Range.SetTextCondition(rtcEndsWith);
  Range.SetText("ea");
  Frame->SetRange(&Range);
  struct {
    int Object;
    int Condition;  // -1: left as it is
    const char* Shown;
  } const cases[] = {
      {rcoText, -1, "object condition low"},
      {rcoNull, -1, "object"},
      {rcoNotNull, -1, "object"},
      {rcoValue, rvcGreater, "object condition low"},
      {rcoValue, rvcBeyond, "object condition low and high"},
      {rcoDate, rvcBetween, "object condition datelow and datehigh"},
      {rcoDate, rvcLessOrEqual, "object condition datelow"},
  };
  // The cases share one range and one frame, so each starts from the state the previous one left.
  // The null rows come between text and value to show that the comparison and bound editors go
  // away and return.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown);
    // The enum value serves as the item index, so the order of the combo's items has to follow the
    // order of the enum.
    Frame->cbCompareObject->SetItemIndex(c.Object);
    // The object has to be chosen first, since it decides which comparisons the second combo box
    // lists.
    if (c.Condition >= 0) Frame->cbCondition->SetItemIndex(c.Condition);
    EXPECT_EQ(Range.CompareObject(), c.Object);
    if (c.Condition >= 0) {
      EXPECT_EQ(Range.ValueCondition(), c.Condition);
    }
    EXPECT_EQ(Shown(), c.Shown);
  }
  // Back to text: the four text comparisons with the stored one chosen,
  // and the stored text in the low edit.
  Frame->cbCompareObject->SetItemIndex(rcoText);
  ASSERT_EQ(Frame->cbCondition->Count(), 4);
  EXPECT_EQ(Frame->cbCondition->Text(), "ends with");
  EXPECT_EQ(Frame->edRangeLow->Text(), "ea");
  Frame->cbCondition->SetItemIndex(rtcStartsWith);
  EXPECT_EQ(Range.TextCondition(), rtcStartsWith);
  // The stored text is "ea" and the value "East", so this match also pins down that the comparison
  // ignores case.
  EXPECT_TRUE(Range.Match(Variant("East")));
}

TEST_F(RangeFrame, TypedBoundsAreNumbersOrUnlimited) {
  Frame->SetRange(&Range);
  const std::string half = FloatToStr(12.5);  // with the locale's separator
  struct {
    std::string Typed;
    double Low;
  } const lows[] = {{half, 12.5}, {"  7 ", 7}, {"abc", -kInf}, {"", -kInf}, {"nan", -kInf}, {"inf", -kInf}};
  // The rows run on the same edit, so "abc" after "  7 " must take the bound back from 7 to minus
  // infinity, not leave the last good number. Blanks around a number are accepted, while "nan" and
  // "inf" count as no number.
  for (const auto& c : lows) {
    SCOPED_TRACE(c.Typed);
    Frame->edRangeLow->SetText(c.Typed);
    EXPECT_EQ(Range.LowRange(), c.Low);
    // One edit feeds the low bound and the text.
    EXPECT_EQ(Range.Text(), c.Typed);
  }
  Frame->edRangeHigh->SetText("20");
  EXPECT_EQ(Range.HighRange(), 20);
  // Text that is no number opens this end upwards: the bound goes from 20 to plus infinity, where
  // the low edit falls to minus infinity.
  Frame->edRangeHigh->SetText("x");
  EXPECT_EQ(Range.HighRange(), kInf);
}

TEST_F(RangeFrame, TypingIsNotRewrittenWhenTheConditionReportsBack) {
  // A range rule's frame refreshes the condition frame on every change of
  // the rule; what the user types must survive that.
  Range.OnChange = [&](TObject*) { Frame->SetRange(&Range); };
  Frame->SetRange(&Range);
  // Setting the text changes the range, whose OnChange calls SetRange on the frame while the edit
  // is still reporting its change. If the frame then wrote back the number it had read, "1." would
  // lose its separator and "1.50" its last zero.
  Frame->edRangeLow->SetText("1.");
  EXPECT_EQ(Frame->edRangeLow->Text(), "1.");
  Frame->edRangeLow->SetText("1.50");
  EXPECT_EQ(Frame->edRangeLow->Text(), "1.50");
  EXPECT_EQ(Range.LowRange(), StrToFloatDef("1.50", 0));
  // A change from elsewhere still shows.
  Range.OnChange = nullptr;
  // With the listener removed, only the explicit SetRange that follows can bring the 3 into the
  // edit.
  Range.SetLowRange(3);
  Frame->SetRange(&Range);
  EXPECT_EQ(Frame->edRangeLow->Text(), "3");
}

TEST_F(RangeFrame, DateBoundsComeFromTheDateEdits) {
  Range.SetCompareObject(rcoDate);
  Frame->SetRange(&Range);
  EXPECT_TRUE(Frame->edDateRangeLow->IsEmpty());
  const TDateTime d = EncodeDate(2024, 3, 15);
  Frame->edDateRangeLow->SetDate(d);
  EXPECT_EQ(Range.LowRange(), d);
  // As with the number edit, one date edit feeds both the low bound and the condition's text.
  EXPECT_EQ(Range.Text(), DateToStr(d));
  Frame->edDateRangeHigh->SetDate(d + 10);
  // Dates count in days, so the range now runs from 15 to 25 March 2024, and the 18th tested next
  // lies inside it.
  EXPECT_EQ(Range.HighRange(), d + 10);
  EXPECT_TRUE(Range.Match(VarFromDateTime(d + 3)));
  Frame->edDateRangeLow->Clear();
  EXPECT_EQ(Range.LowRange(), -kInf);
  // Bounds no date edit can show (a number condition turned into a date
  // one) show as empty.
  TpvxRange other;
  other.SetLowRange(1e300);
  other.SetHighRange(std::nan(""));
  other.SetCompareObject(rcoDate);
  Frame->SetRange(&other);
  EXPECT_TRUE(Frame->edDateRangeLow->IsEmpty());
  EXPECT_TRUE(Frame->edDateRangeHigh->IsEmpty());
  // Showing an empty date edit must not write back to the range, or merely opening such a
  // condition would lose its bound.
  EXPECT_EQ(other.LowRange(), 1e300);
}

TEST_F(RangeFrame, OneConditionDialogEditsInPlace) {
  for (const bool ok : {true, false}) {
    TpvxRange r;
    // The callback takes the user's place: it works the controls, and its return value stands for
    // OK or Cancel.
    const bool result = TpvxRangeEditorFrame::Edit(&r, [&](TForm& F, TpvxRangeEditorFrame& AFrame) {
      EXPECT_EQ(F.Caption(), "Range editor");
      EXPECT_EQ(F.ClientWidth(), AFrame.BoundsRect().Width() + 12);
      AFrame.cbCondition->SetItemIndex(rvcLess);
      AFrame.edRangeLow->SetText("4");
      return ok;
    });
    EXPECT_EQ(result, ok);
    // No copy: Cancel keeps the edits too.
    EXPECT_EQ(r.ValueCondition(), rvcLess);
    EXPECT_EQ(r.LowRange(), 4);
  }
}

// --------------------------------------------------------------- dialog

class RangesDialog : public EditorsTest {};

TEST_F(RangesDialog, RowsFollowTheListThroughAddOperatorAndDelete) {
  TpvxRanges ranges;
  // Has to precede the Add calls, because a condition takes the list's default kind when it is
  // added.
  ranges.SetDefaultCompareObject(rcoText);
  for (int i = 0; i < 3; ++i) ranges.Add();
  // Operator i joins conditions i and i + 1, so three conditions have two operators and this one
  // stands between the second and third.
  ranges.SetOperator(1, rboOr);
  TpvxRangesEditor dialog;
  dialog.SetRanges(&ranges);
  ASSERT_EQ(dialog.FrameCount(), 3);
  ASSERT_EQ(dialog.OperatorCount(), 2);
  EXPECT_EQ(dialog.Caption(), "Range editor");
  EXPECT_TRUE(dialog.Operator(0)->RadioAnd()->Checked());
  EXPECT_TRUE(dialog.Operator(1)->RadioOr()->Checked());
  EXPECT_EQ(dialog.Frame(2)->cbCompareObject->Text(), "Text");
  const int32_t fh = TpvxRangeEditorFrame::FrameHeight, oh = dialog.Operator(0)->GetHeight();
  EXPECT_EQ(dialog.ClientWidth(), TpvxRangeEditorFrame::FrameWidth);
  EXPECT_EQ(dialog.ClientHeight(), 3 * fh + 2 * oh + 25 + 6);
  // The column reads condition, operator, condition, ..., rows indented.
  EXPECT_EQ(dialog.Frame(1)->BoundsRect().Top, fh + oh);
  EXPECT_EQ(dialog.Operator(1)->Placeholder()->BoundsRect().Top, 2 * fh + oh);
  EXPECT_EQ(dialog.Operator(1)->Placeholder()->BoundsRect().Left, 30);
  EXPECT_EQ(dialog.OkBtn->BoundsRect().Bottom, dialog.ClientHeight() - 6);

  // "or" on the first row joins conditions 0 and 1 by "or".
  dialog.Operator(0)->RadioOr()->Click();
  EXPECT_EQ(ranges.Operator(0), rboOr);
  EXPECT_TRUE(dialog.Operator(0)->RadioOr()->Checked());

  // "Delete" on the second row deletes the third condition, after the click.
  TpvxRange* second = ranges.Items(1);
  dialog.Operator(1)->DeleteButton()->Click();
  // The click only queues the request. The row that holds the clicked button disappears with the
  // deletion, so the list stays at three until the queue runs.
  EXPECT_EQ(ranges.Count(), 3);
  pvxProcessQueuedCalls();
  ASSERT_EQ(ranges.Count(), 2);
  EXPECT_EQ(ranges.Items(1), second);
  EXPECT_EQ(dialog.FrameCount(), 2);
  EXPECT_EQ(dialog.OperatorCount(), 1);
  EXPECT_EQ(dialog.ClientHeight(), 2 * fh + oh + 25 + 6);

  // "Add" appends a condition of the list's default kind, joined by "and".
  dialog.AddBtn->Click();
  ASSERT_EQ(ranges.Count(), 3);
  EXPECT_EQ(ranges.Items(2)->CompareObject(), rcoText);
  ASSERT_EQ(dialog.FrameCount(), 3);
  // This position held "or" before the deletion; "and" shows that the old operator went with its
  // condition and was not picked up by the new one.
  EXPECT_TRUE(dialog.Operator(1)->RadioAnd()->Checked());
  EXPECT_EQ(dialog.Frame(2)->Range(), ranges.Items(2));
  EXPECT_EQ(dialog.ClientHeight(), 3 * fh + 2 * oh + 25 + 6);
}

TEST_F(RangesDialog, StaleDeleteRequestsAndTheFirstConditionAreRefused) {
  TpvxRanges ranges;
  ranges.Add();
  ranges.Add();
  TpvxRangesEditor dialog;
  dialog.SetRanges(&ranges);
  // The message carries the index of the condition to delete. With two conditions only index 1 is
  // acceptable: 0 is the first condition, which has no operator row, 2 is just past the end, and
  // the others are far outside.
  for (intptr_t index : {intptr_t{0}, intptr_t{2}, intptr_t{-1}, intptr_t{99}}) {
    dialog.SendMessage(UM_OPERATOR_DELETE, index, 0);
    EXPECT_EQ(ranges.Count(), 2);
  }
  dialog.Operator(0)->DeleteButton()->Click();
  dialog.Operator(0)->DeleteButton()->Click();  // twice before the queue runs
  pvxProcessQueuedCalls();
  // Both clicks ask for condition 1. Once the first request is served that index no longer exists,
  // so the second must do nothing and the first condition remains.
  EXPECT_EQ(ranges.Count(), 1);
  EXPECT_EQ(dialog.OperatorCount(), 0);
}

TEST_F(RangesDialog, CancelKeepsTheEditsAndTheListIsLeftAfterwards) {
  TpvxRanges ranges;
  ranges.Add();
  int changes = 0;
  // Edits made inside the dialog do not reach this listener; otherwise the count checked at the
  // end would be higher than the single Add made after it closes.
  ranges.OnChange = [&](TObject*) { ++changes; };
  const bool result = TpvxRangesEditor::Edit(&ranges, [](TpvxRangesEditor& D) {
    D.Frame(0)->edRangeLow->SetText("5");
    D.AddBtn->Click();
    return false;
  });
  EXPECT_FALSE(result);
  // In place, no undo: the caller works on a copy when it must drop them.
  ASSERT_EQ(ranges.Count(), 2);
  EXPECT_EQ(ranges.Items(0)->LowRange(), 5);
  // The dialog is gone and no longer listens; the caller's listener is
  // back.
  ranges.Add();
  EXPECT_EQ(changes, 1);
  // Without a list the answer is false, even though the callback would accept.
  EXPECT_FALSE(TpvxRangesEditor::Edit(nullptr, [](TpvxRangesEditor&) { return true; }));
}

// --------------------------------------------------------- custom filter

class CustomFilter : public EditorsTest {
protected:
  void SetUp() override {
    // The amounts are powers of two, so a grand total tells exactly which rows passed a filter;
    // all six add up to 63. The last row has no quantity, for the null conditions.
    OpenTestCube(Cube, {{"Qty", pvdt_Integer}, {"Amount", pvdt_Double}},
                 {{Variant(5), Variant(1.0)},
                  {Variant(10), Variant(2.0)},
                  {Variant(15), Variant(4.0)},
                  {Variant(20), Variant(8.0)},
                  {Variant(25), Variant(16.0)},
                  {Null(), Variant(32.0)}});
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Qty"));
    MeasuresOf(Slice)->AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum", af_Sum);
    MeasuresOf(Slice)->SetContainer(Slice.XAxisContainer());
    Slice.EndUpdate();
    Grid.SetSlice(&Slice);
  }
  TpvxAxisField* Qty() { return Slice.YAxisContainer()->Fields()->GetItem(0); }
  // The pivot table as tab-separated text.
  std::string Text() { return Slice.GetAsPlainText(0, Slice.GetRowCount() - 1, 0, Slice.GetColCount() - 1); }
  // Members are destroyed in reverse order, so the grid goes before the slice it shows, and the
  // slice before its cube.
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
};

TEST_F(CustomFilter, BetweenTenAndTwentyOrIsNullFiltersTheSlice) {
  // The row with an empty caption and 32.00 is the null quantity, listed ahead of the numbers.
  ASSERT_EQ(Text(), "\tSum\nGrand total\t63.00\n\t32.00\n5\t1.00\n10\t2.00\n15\t4.00\n20\t8.00\n25\t16.00\n");
  const bool ok = pvxEditCustomFilter(&Grid, Qty(), [](TpvxRangesEditor& D) {
    TpvxRangeEditorFrame* first = D.Frame(0);
    EXPECT_EQ(first->cbCompareObject->Text(), "Value");  // a number field
    first->edRangeLow->SetText("10");
    first->edRangeHigh->SetText("20");
    // Operator(0) and Frame(1) exist only after this click. The new condition is joined by "and",
    // which no quantity could satisfy together with the first, hence the switch to "or".
    D.AddBtn->Click();
    D.Operator(0)->RadioOr()->Click();
    D.Frame(1)->cbCompareObject->SetItemIndex(rcoNull);
    return true;
  });
  ASSERT_TRUE(ok);
  // The empty quantity, 10, 15 and 20.
  const std::string filtered = Text();
  // 32 + 2 + 4 + 8 = 46; the quantities 5 and 25 are out.
  EXPECT_EQ(filtered, "\tSum\nGrand total\t46.00\n\t32.00\n10\t2.00\n15\t4.00\n20\t8.00\n");

  // Cancel leaves the filter as it was.
  EXPECT_FALSE(pvxEditCustomFilter(&Grid, Qty(), [](TpvxRangesEditor& D) {
    // The ranges dialog keeps its edits on Cancel, so this change must be kept away from the
    // field's own filter; if it got through, only the null row would remain.
    D.Frame(0)->cbCompareObject->SetItemIndex(rcoNull);
    return false;
  }));
  EXPECT_EQ(Text(), filtered);
  EXPECT_FALSE(pvxEditCustomFilter(&Grid, nullptr, [](TpvxRangesEditor&) { return true; }));
}

TEST_F(CustomFilter, DefaultConditionFollowsTheFieldsType) {
  struct {
    TpvxDataType Type;
    TpvxRangeCompareObject Object;
  } const cases[] = {{pvdt_String, rcoText},   {pvdt_WideString, rcoText}, {pvdt_Date, rcoDate},
                     {pvdt_DateTime, rcoDate}, {pvdt_TimeStamp, rcoDate},  {pvdt_Integer, rcoValue},
                     {pvdt_Double, rcoValue},  {pvdt_Boolean, rcoValue}};
  // Types that are neither text nor date, Boolean among them, start as a value condition.
  for (const auto& c : cases) EXPECT_EQ(pvxDefaultCompareObject(c.Type), c.Object) << c.Type;
}

TEST_F(CustomFilter, TheGridsFieldMenuFiltersThroughTheDialog) {
  // The process-wide hooks this test sets go back whatever happens.
  struct TRestore {
    // Copied when restore is constructed, before any hook is changed. The destructor also runs
    // when a failing ASSERT leaves the test early.
    TpvxSliceGridDialogs Saved = pvxSliceGridDialogs();
    ~TRestore() {
      pvxSliceGridDialogs() = Saved;
      pvxSetRangesEditorRun(nullptr);
      pvxSetMenuChooser(nullptr);
    }
  } restore;
  Grid.SetBounds(0, 0, 600, 400);
  TpvxSliceItemsZone* rows = Grid.YDimsZone();
  ASSERT_EQ(rows->GetItemCount(), 1);
  const TRect r = rows->GetItemRect(0);
  TMenuItem* entry = nullptr;
  auto open = [&] {
    // Stands in for the user's choice in the popup menu and notes the entry found, or null if the
    // menu has none.
    pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
      entry = M->Items()->Find("Custom filter...");
      return entry;
    });
    bool handled = false;
    // The middle of the only item in the zone, the Qty field, so that field's menu opens.
    rows->ContextPopup((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, handled);
    pvxSetMenuChooser(nullptr);
  };
  // Not installed: the entry is there, disabled.
  pvxSliceGridDialogs() = TpvxSliceGridDialogs();
  open();
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->Enabled);
  pvxInstallSliceGridDialogs();
  int runs = 0;
  // Replaces the dialog's modal run, so the filter reached through the menu can be filled in and
  // accepted without a user.
  pvxSetRangesEditorRun([&](TpvxRangesEditor& D) {
    ++runs;
    D.Frame(0)->cbCondition->SetItemIndex(rvcGreaterOrEqual);
    D.Frame(0)->edRangeLow->SetText("20");
    return true;
  });
  open();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->Enabled);
  EXPECT_EQ(runs, 1);
  // 8 + 16 = 24: the bound 20 itself is included, and the null quantity does not pass a value
  // condition.
  EXPECT_EQ(Text(), "\tSum\nGrand total\t24.00\n20\t8.00\n25\t16.00\n");
}

}  // namespace
