// The editor frame of continuous highlight rules: what each kind shows and
// where, what each control writes into the working rule, the icon rows that
// follow the icon set, and the preview on a recording canvas.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "editors/pvxcontinuoushighlightframe.h"
#include "editors/pvxhighlighteditorframe.h"
#include "platform/native/pvnative.h"
#include "platform/pvcanvas.h"
#include "platform/pvrecordingcanvas.h"
#include "support_editors.h"
#include "views/pvxiconsets.h"
#include "views/pvximagespopup.h"

namespace {

// Holds the frame on a shown form and listens to its working rule. A test changes a control, the
// rule reports the change, and the fixture counts it and passes it on to the frame.
class ContinuousFrame : public EditorsTest {
protected:
  void SetUp() override {
    // The frame is created with Host as its owner and the fixture does not delete it, so a test
    // must not delete it either.
    Frame = new TpvxContinuousHighlightEditorFrame(&Host);
    Frame->SetParent(&Host);
    Host.SetClientSize(700, 400);
    // The form is shown because controls report themselves visible only on a shown form, and many
    // tests check Visible.
    Host.Show();
    Frame->Prepare();
    // This takes over the rule's change notice, so it must forward to DoHighlightChange; without
    // that call the frame would no longer follow its rule. It is set after Prepare, so the counter
    // starts with the frame already filled.
    Frame->Rule()->OnChange = [this](TObject* S) {
      ++Changes;
      Frame->DoHighlightChange(S);
    };
  }
  void TearDown() override { Host.Hide(); }
  TpvxContinuousHighlight* R() const { return Frame->Rule(); }
  int Left(TWinControl* C) const { return C->BoundsRect().Left; }
  // The preview as drawn.
  void Preview(TRecordingCanvas& C) const {
    // Tests reuse one canvas for several previews; without clearing it, the calls of the last
    // paint would be counted again.
    C.Clear();
    Frame->pbScale->PaintWindow(&C);
  }
  // Keeps the calls made directly by the preview, at depth 0, and drops those recorded inside
  // another drawing call. The result holds pointers taken from the canvas and not copies, so read
  // them before the canvas is cleared.
  static std::vector<const TCanvasCall*> Top(const TRecordingCanvas& C, const char* AOp) {
    std::vector<const TCanvasCall*> out;
    for (const TCanvasCall* c : C.Find(AOp))
      if (c->Depth == 0) out.push_back(c);
    return out;
  }
  // The rows from the top of the frame down, as the user reads them.
  std::vector<std::string> RowTexts() const {
    std::vector<std::string> out;
    const auto& rows = Frame->IconRules().Rows;
    // Rows are stored from icon 0 at the bottom, so the loop walks backwards. Testing before
    // decrementing keeps the unsigned index from wrapping: three rows give 2, 1, 0, and no rows
    // give no pass.
    for (size_t i = rows.size(); i-- > 0;) {
      // Builds a line such as "2 if value >= 33 Percent by row": image index, caption, comparison,
      // threshold and threshold type. The lowest row has no Rule control and stops after its
      // caption, as in "1 if < 33".
      std::string s = std::to_string(rows[i].Icon->ImageIndex()) + " " + rows[i].Info->Caption();
      if (rows[i].Rule != nullptr)
        s += " " + rows[i].Rule->Item(rows[i].Rule->ItemIndex()) + " " + rows[i].Value->Text() + " " +
             rows[i].ValueType->Item(rows[i].ValueType->ItemIndex());
      out.push_back(s);
    }
    return out;
  }
  TForm Host;
  TpvxContinuousHighlightEditorFrame* Frame = nullptr;
  int Changes = 0;
};

TEST_F(ContinuousFrame, ANewRuleShowsTheTwoColourScale) {
  EXPECT_EQ(Frame->GetHighlightClass(), "TpvxContinuousHighlight");
  EXPECT_EQ(Frame->cbHighlightKind->Count(), 4);
  EXPECT_EQ(Frame->cbHighlightKind->Item(Frame->cbHighlightKind->ItemIndex()), "Two color scale");
  EXPECT_EQ(Frame->lblHighlightKind->Caption(), "Highlight type:");
  EXPECT_EQ(Frame->cbMinValueType->Item(Frame->cbMinValueType->ItemIndex()), "Minimal value by row");
  EXPECT_FALSE(Frame->edMinValue->Enabled());
  EXPECT_EQ(Frame->edMinValue->Text(), "Minimal value");
  EXPECT_EQ(Frame->cbMaxValueType->Item(Frame->cbMaxValueType->ItemIndex()), "Maximal value by row");
  EXPECT_EQ(Frame->edMaxValue->Text(), "Maximal value");
  // The highest column takes the middle column's place.
  EXPECT_FALSE(Frame->cbMidValueType->Visible());
  // Comparing left edges proves that the highest column really moved over instead of leaving a gap
  // where the hidden middle column would be.
  EXPECT_EQ(Left(Frame->lblMaxValue), Left(Frame->lblMidValue));
  EXPECT_EQ(Left(Frame->cbMaxValueColor), Left(Frame->lblMidValue));
  EXPECT_EQ(Frame->cbMinValueColor->Selected(), clRed);
  EXPECT_EQ(Frame->cbMaxValueColor->Selected(), clGreen);
  EXPECT_FALSE(Frame->cbShowCellValue->Visible());
  EXPECT_FALSE(Frame->cbIconSet->Visible());
  EXPECT_TRUE(Frame->IconRules().Rows.empty());
  // The frame ends 6 pixels right of the highest column and below the preview.
  EXPECT_EQ(Frame->Width(), Frame->cbMaxValueType->BoundsRect().Right + 6);
  EXPECT_EQ(Frame->pbScale->BoundsRect().Top, Frame->cbMinValueColor->BoundsRect().Bottom + 6);
  EXPECT_EQ(Frame->Height(), Frame->pbScale->BoundsRect().Bottom + 6);
  EXPECT_EQ(Frame->pbScale->BoundsRect().Right, Frame->Width() - 6);
  // Showing the rule wrote nothing back.
  EXPECT_EQ(Changes, 0);

  TRecordingCanvas c;
  Preview(c);
  const auto frame = Top(c, "Rectangle");
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0]->Rect, Frame->pbScale->ClientRect());
  const auto g = Top(c, "GradientFill");
  ASSERT_EQ(g.size(), 1u) << c.Dump();
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[0]), clRed);
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[1]), clGreen);
  // The gradient starts 2 pixels in, so it does not paint over the border rectangle checked above.
  EXPECT_EQ(g[0]->Vertices[0].x, 2);
}

TEST_F(ContinuousFrame, ThreeColourScaleShowsTheMiddleColumnAndGrowsWider) {
  // The two-colour width is kept to compare with twice: the third column must widen the frame, and
  // going back must give exactly this width again.
  const int32_t narrow = Frame->Width();
  Frame->cbHighlightKind->SetItemIndex(chkThreeColorScale);
  EXPECT_EQ(R()->Kind(), chkThreeColorScale);
  EXPECT_TRUE(Frame->cbMidValueType->Visible());
  EXPECT_EQ(Frame->cbMidValueType->Item(Frame->cbMidValueType->ItemIndex()), "Percentile by row");
  EXPECT_EQ(Frame->edMidValue->Text(), "50");
  EXPECT_EQ(Frame->cbMidValueColor->Selected(), clYellow);
  EXPECT_EQ(Left(Frame->lblMaxValue), Frame->cbMidValueType->BoundsRect().Right + 6);
  EXPECT_EQ(Left(Frame->edMaxValue), Left(Frame->lblMaxValue));
  EXPECT_GT(Frame->Width(), narrow);
  TRecordingCanvas c;
  Preview(c);
  const auto g = Top(c, "GradientFill");
  // One gradient runs from the lowest to the middle colour and a second from there to the highest.
  // They share the x of the middle point, so no gap or overlap shows between them.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(TriVertexColor(g[0]->Vertices[1]), clYellow);
  EXPECT_EQ(g[0]->Vertices[1].x, g[1]->Vertices[0].x);
  // Back to two colours: the middle column goes, the settings stay.
  Frame->cbHighlightKind->SetItemIndex(chkTwoColorScale);
  EXPECT_FALSE(Frame->cbMidValueType->Visible());
  EXPECT_EQ(Frame->Width(), narrow);
  // Hiding the middle column must not reset its colour, so a user who switches kinds and returns
  // finds the setting again.
  EXPECT_EQ(R()->MidValueColor(), clYellow);
}

TEST_F(ContinuousFrame, BarShowsItsTextsFrameColourAndCheckBoxes) {
  Frame->cbHighlightKind->SetItemIndex(chkBarChart);
  EXPECT_EQ(Frame->lblColor->Caption(), "Bar color:");
  EXPECT_EQ(Frame->lblMinValue->Caption(), "The shortest bar:");
  EXPECT_EQ(Frame->lblMaxValue->Caption(), "The longest bar:");
  EXPECT_TRUE(Frame->cbFrameColor->Visible());
  EXPECT_TRUE(Frame->cbShowCellValue->Visible());
  EXPECT_TRUE(Frame->cbGradientDraw->Visible());
  EXPECT_FALSE(Frame->cbMaxValueColor->Visible());
  EXPECT_EQ(Frame->cbFrameColor->Selected(), clRed);
  EXPECT_EQ(Frame->pbScale->BoundsRect().Top, Frame->cbFrameColor->BoundsRect().Bottom + 6);
  // The check boxes write the rule when the user clicks them.
  pvxQt<QAbstractButton>(Frame->cbGradientDraw->Widget())->click();
  // The click goes to the Qt button itself, so the whole path from the widget to the rule is
  // tested; both boxes start checked, so one click clears the flag.
  EXPECT_FALSE(R()->GradientDraw());
  pvxQt<QAbstractButton>(Frame->cbShowCellValue->Widget())->click();
  EXPECT_FALSE(R()->ShowCellValue());
  Frame->cbFrameColor->SetSelected(clNavy);
  EXPECT_EQ(R()->FrameColor(), clNavy);
  TRecordingCanvas c;
  Preview(c);
  const auto frames = Top(c, "FrameRect");
  ASSERT_FALSE(frames.empty()) << c.Dump();
  // The frame colour is looked for in the last FrameRect the preview draws, so a rectangle drawn
  // earlier may have another colour.
  EXPECT_EQ(frames.back()->Color, clNavy);
  // Scale texts come back with the scale.
  Frame->cbHighlightKind->SetItemIndex(chkTwoColorScale);
  EXPECT_EQ(Frame->lblColor->Caption(), "Color:");
  EXPECT_EQ(Frame->lblMinValue->Caption(), "Minimal value:");
}

TEST_F(ContinuousFrame, PointTypesNumbersAndColoursWriteTheRule) {
  // "Number" enables the edit and shows the stored number.
  R()->SetMinValue(12.5);  // stored although a bound type does not use it
  Frame->cbMinValueType->SetItemIndex(chvNumber);
  EXPECT_EQ(R()->MinValueType(), chvNumber);
  EXPECT_TRUE(Frame->edMinValue->Enabled());
  EXPECT_EQ(Frame->edMinValue->Text(), "12.5");
  Frame->edMinValue->SetText("7.5");
  EXPECT_DOUBLE_EQ(R()->MinValue(), 7.5);
  EXPECT_EQ(Frame->edMinValue->Text(), "7.5");
  // Text that is no number is stored as 0 but not corrected in the edit, so typing is not
  // disturbed halfway through an entry.
  Frame->edMinValue->SetText("abc");
  EXPECT_DOUBLE_EQ(R()->MinValue(), 0);
  EXPECT_EQ(Frame->edMinValue->Text(), "abc");  // what the user typed stays
  // Back to a bound type: disabled, its name, number 0.
  Frame->edMinValue->SetText("3");
  // The 3 typed just before matters: the rule already held 0 from "abc", so without it the check
  // below could not show that leaving the number type resets the value.
  Frame->cbMinValueType->SetItemIndex(chvBoundByCol);
  EXPECT_EQ(R()->MinValueType(), chvBoundByCol);
  EXPECT_FALSE(Frame->edMinValue->Enabled());
  EXPECT_EQ(Frame->edMinValue->Text(), "Minimal value");
  EXPECT_DOUBLE_EQ(R()->MinValue(), 0);

  Frame->cbHighlightKind->SetItemIndex(chkThreeColorScale);
  // Entry 0 of this list is the plain number, which is what lets the edit below accept -4.
  Frame->cbMidValueType->SetItemIndex(0);
  EXPECT_EQ(R()->MidValueType(), chvNumber);
  Frame->edMidValue->SetText("-4");
  EXPECT_DOUBLE_EQ(R()->MidValue(), -4);
  Frame->cbMaxValueType->SetItemIndex(chvPercentByCol);
  EXPECT_EQ(R()->MaxValueType(), chvPercentByCol);
  Frame->edMaxValue->SetText("90");
  EXPECT_DOUBLE_EQ(R()->MaxValue(), 90);
  // The three colours include clNone and the system colour clBtnFace, which must reach the rule
  // unchanged and not be turned into an ordinary colour.
  Frame->cbMinValueColor->SetSelected(clTeal);
  Frame->cbMidValueColor->SetSelected(clNone);
  Frame->cbMaxValueColor->SetSelected(clBtnFace);
  EXPECT_EQ(R()->MinValueColor(), clTeal);
  EXPECT_EQ(R()->MidValueColor(), clNone);
  EXPECT_EQ(R()->MaxValueColor(), clBtnFace);
}

TEST_F(ContinuousFrame, IconSetRowsFollowTheSet) {
  Frame->cbHighlightKind->SetItemIndex(chkIconSet);
  EXPECT_TRUE(Frame->cbIconSet->Visible());
  EXPECT_FALSE(Frame->cbMinValueType->Visible());
  EXPECT_EQ(Frame->cbIconSet->Count(), pvxRegisteredIconSets()->Count());
  EXPECT_EQ(Frame->cbIconSet->ItemIndex(), 0);
  // This is a reference to the frame's own list, so it shows the new rows after each change of set
  // or kind. Read controls through it afresh and do not keep pointers to them, since rows are
  // freed on the way.
  const auto& rows = Frame->IconRules().Rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Rule, nullptr);
  EXPECT_EQ(Frame->IconRules().LblIcon->Caption(), "Icon:");
  // The lowest row has no threshold of its own; its text is the opposite of the row above, so ">=
  // 33" there gives "if < 33" here.
  const std::vector<std::string> three = {"0 " + R()->GetImageInfo(2) + " >= 66 Percent by row",
                                          "2 " + R()->GetImageInfo(1) + " >= 33 Percent by row", "1 if < 33"};
  EXPECT_EQ(RowTexts(), three);
  EXPECT_EQ(R()->GetImageInfo(2), "if value");
  // The highest icon on top, icon 0 at the bottom.
  EXPECT_LT(rows[2].Icon->BoundsRect().Top, rows[0].Icon->BoundsRect().Top);
  EXPECT_EQ(Left(Frame->IconRules().LblValue), Left(rows[1].Value));
  EXPECT_EQ(Frame->pbScale->BoundsRect().Top, rows[0].Icon->BoundsRect().Bottom + 6);
  EXPECT_EQ(Frame->Width(), rows[1].ValueType->BoundsRect().Right + 6);
  // The preview shows the three images from the left.
  TRecordingCanvas c;
  Preview(c);
  EXPECT_EQ(c.Find("DrawImage").size(), 3u) << c.Dump();

  // A set of five: five rows, thresholds 0, 20 .. 80, a taller frame.
  const int32_t shortHeight = Frame->Height();
  // The set is searched by its number of icons, so the test does not depend on where a set of five
  // is registered. The loop stops at the first match, and -1 means none was found.
  int32_t five = -1;
  for (int32_t i = 0; i < pvxRegisteredIconSets()->Count() && five < 0; ++i)
    if (pvxRegisteredIconSets()->Items(i).Count() == 5) five = i;
  ASSERT_GE(five, 0);
  Frame->cbIconSet->SetItemIndex(five);
  EXPECT_EQ(R()->IconSet(), five);
  ASSERT_EQ(rows.size(), 5u);
  // Row 0 is left out because it has no value control; the others give 20, 40, 60 and 80.
  for (int32_t i = 1; i < 5; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)].Value->Text(), std::to_string(20 * i)) << i;
  EXPECT_EQ(rows[0].Rule, nullptr);
  EXPECT_GT(Frame->Height(), shortHeight);
  Preview(c);
  EXPECT_EQ(c.Find("DrawImage").size(), 5u);
  // And back to three: the rows beyond go.
  Frame->cbIconSet->SetItemIndex(0);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(Frame->Height(), shortHeight);
  // Another kind frees the rows and their headers.
  Frame->cbHighlightKind->SetItemIndex(chkBarChart);
  EXPECT_TRUE(rows.empty());
  // The header labels go with the rows, and their pointers are cleared, so code that uses them
  // outside the icon set kind has to check for null.
  EXPECT_EQ(Frame->IconRules().LblIcon, nullptr);
}

TEST_F(ContinuousFrame, IconRowControlsWriteTheirIcon) {
  Frame->cbHighlightKind->SetItemIndex(chkIconSet);
  const auto& rows = Frame->IconRules().Rows;
  ASSERT_EQ(rows.size(), 3u);
  // ">" for icon 1 turns the condition of the row below from "<" to "<=".
  EXPECT_EQ(rows[0].Info->Caption(), "if < 33");
  // Entry 1 is ">" and entry 0 is ">=", so choosing it clears the GE flag. The row below covers
  // the rest, and the opposite of "> 33" is "<= 33".
  rows[1].Rule->SetItemIndex(1);
  EXPECT_FALSE(R()->GetImageValueGE(1));
  EXPECT_EQ(rows[0].Info->Caption(), "if <= 33");
  rows[2].Value->SetText("70.5");
  EXPECT_DOUBLE_EQ(R()->GetImageValue(2), 70.5);
  rows[2].Value->SetText("x");
  EXPECT_DOUBLE_EQ(R()->GetImageValue(2), 0);
  // The row's list has no entries for the bound types, so this index is a position in the list and
  // should not be read as the value of the enum.
  rows[1].ValueType->SetItemIndex(2);
  EXPECT_EQ(R()->GetImageValueType(1), chvPercentByCol);
  rows[0].Icon->SetImageIndex(44);
  EXPECT_EQ(R()->GetImageIndex(0), 44);
  // An index of -1 means no icon and must be stored as it is, not taken as an error or replaced by
  // image 0.
  rows[0].Icon->SetImageIndex(-1);
  EXPECT_EQ(R()->GetImageIndex(0), -1);
  // The other icons were left alone.
  EXPECT_EQ(R()->GetImageIndex(2), 0);
  EXPECT_TRUE(R()->GetImageValueGE(2));
}

TEST_F(ContinuousFrame, ReverseOrderSwapsOnlyThePicturesInOneNotice) {
  Frame->cbHighlightKind->SetItemIndex(chkIconSet);
  // The thresholds are saved to show at the end that reversing moves pictures and leaves the
  // conditions where they are.
  const std::vector<double> values = {R()->GetImageValue(0), R()->GetImageValue(1), R()->GetImageValue(2)};
  // Choosing the kind has already raised notices, so the count restarts here. The swap writes more
  // than one image index, and the listener must still hear of it once.
  Changes = 0;
  Frame->btnReverseOrder->Click();
  EXPECT_EQ(Changes, 1);
  // Top to bottom: the red arrow down, the yellow arrow right, the green arrow up.
  EXPECT_EQ(R()->GetImageIndex(2), 1);
  // The images for icons 0, 1, 2 were 1, 2, 0 and become 0, 2, 1: the outer two change places and
  // the middle one of an odd set stays.
  EXPECT_EQ(R()->GetImageIndex(1), 2);
  EXPECT_EQ(R()->GetImageIndex(0), 0);
  EXPECT_EQ(Frame->IconRules().Rows[2].Icon->ImageIndex(), 1);
  EXPECT_EQ(Frame->IconRules().Rows[0].Icon->ImageIndex(), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(R()->GetImageValue(i), values[static_cast<size_t>(i)]);
  // Four icons: the two pairs change places.
  Frame->cbIconSet->SetItemIndex(10);
  const std::vector<int32_t> before = {R()->GetImageIndex(0), R()->GetImageIndex(1), R()->GetImageIndex(2),
                                       R()->GetImageIndex(3)};
  Frame->btnReverseOrderClick();
  // Icon i takes the picture of icon 3 - i, so 0 swaps with 3 and 1 with 2.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(R()->GetImageIndex(i), before[static_cast<size_t>(3 - i)]) << i;
}

TEST_F(ContinuousFrame, SetHighlightShowsARuleOfEveryKind) {
  TpvxContinuousHighlight source;
  source.SetKind(chkIconSet);
  // The set is chosen before the single thresholds are written, because a set brings thresholds of
  // its own. Set 15 has five icons, so indexes 2 and 3 below are valid.
  source.SetIconSet(15);
  source.SetImageValue(3, 55);
  source.SetImageValueGE(2, false);
  source.SetShowCellValue(false);
  Frame->SetHighlight(&source);
  EXPECT_EQ(Frame->cbHighlightKind->ItemIndex(), chkIconSet);
  EXPECT_EQ(Frame->cbIconSet->ItemIndex(), 15);
  EXPECT_FALSE(Frame->cbShowCellValue->Checked());
  ASSERT_EQ(Frame->IconRules().Rows.size(), 5u);
  EXPECT_EQ(Frame->IconRules().Rows[3].Value->Text(), "55");
  // The cleared GE flag of icon 2 must appear as entry 1, the ">" of the row's list.
  EXPECT_EQ(Frame->IconRules().Rows[2].Rule->ItemIndex(), 1);
  // Showing it kept every setting of the copy.
  EXPECT_EQ(R()->GetImageValue(3), 55);
  EXPECT_FALSE(R()->ShowCellValue());

  // A stored bound threshold has no entry: nothing is selected and the
  // type stays.
  TpvxContinuousHighlight bound;
  bound.SetKind(chkIconSet);
  bound.SetImageValueType(1, chvBoundByRow);
  Frame->SetHighlight(&bound);
  // An empty selection is how the frame shows a type its list does not offer. The next check makes
  // sure this -1 is not written back over the stored type.
  EXPECT_EQ(Frame->IconRules().Rows[1].ValueType->ItemIndex(), -1);
  EXPECT_EQ(R()->GetImageValueType(1), chvBoundByRow);

  TpvxContinuousHighlight bar;
  bar.SetKind(chkBarChart);
  bar.SetGradientDraw(false);
  bar.SetMaxValueType(chvNumber);
  bar.SetMaxValue(250);
  Frame->SetHighlight(&bar);
  // The rule shown before was an icon set, so its rows must be gone once a bar rule takes its
  // place.
  EXPECT_TRUE(Frame->IconRules().Rows.empty());
  EXPECT_FALSE(Frame->cbGradientDraw->Checked());
  EXPECT_EQ(Frame->edMaxValue->Text(), "250");
  EXPECT_TRUE(Frame->edMaxValue->Enabled());
}

TEST_F(ContinuousFrame, IconSetChooserDrawsTheSetOfEachItem) {
  TRecordingCanvas c;
  // The draw handler is called directly with an item, a rectangle and a recording canvas, so the
  // painting is checked without opening the drop-down.
  Frame->cbIconSetDrawItem(15, TRect(0, 0, 120, 16), &c);
  EXPECT_EQ(c.Find("DrawImage").size(), 5u);
  c.Clear();
  // Without a selection: the rule's own set.
  Frame->cbIconSetDrawItem(-1, TRect(0, 0, 120, 16), &c);
  // The expected number is looked up from the rule's current set, so the check holds whichever set
  // a new rule starts with.
  EXPECT_EQ(c.Find("DrawImage").size(), static_cast<size_t>(pvxRegisteredIconSets()->Items(R()->IconSet()).Count()));
}

TEST_F(ContinuousFrame, RegisteredForTheContinuousRules) {
  // Frames are created by the class name of the rule, so they have to be installed before the
  // lookup below can find one.
  pvxInstallHighlightEditorFrames();
  TForm owner;
  TpvxCustomHighlightEditorFrame* f = pvxCreateHighlightEditorFrame("TpvxContinuousHighlight", &owner);
  // A null frame ends the test here, since the checks after it would dereference the pointer.
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<TpvxContinuousHighlightEditorFrame*>(f), nullptr);
  EXPECT_EQ(f->GetHighlightClass(), "TpvxContinuousHighlight");
}

}  // namespace
