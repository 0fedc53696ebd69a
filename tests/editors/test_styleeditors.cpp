// The style editor frame over one style, and its small modal dialog:
// loading a style writes nothing back, each control writes the style, the
// example is painted from the style, and a custom colour comes from the
// dialog service. The styles editor over a copy of a grid's set: Cancel
// leaves the grid alone, OK hands the copy back in one bracket.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include "editors/pvxstyleeditorframe.h"
#include "editors/pvxstyleseditor.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvrecordingcanvas.h"
#include "support_editors.h"
#include "views/pvxslicegrid.h"

namespace {

// Fixture with one gradient style and an unbound frame; each test calls SetStyle itself when it
// wants the two connected. Members are destroyed in reverse order, so the frame goes first, while
// the style it may still point to exists.
class StyleFrame : public EditorsTest {
protected:
  void SetUp() override {
    // The values every test starts from: first colour yellow, second blue, text red, horizontal
    // gradient. OnChange is assigned only afterwards, so this Update is not counted in Changes.
    Style.Update(clYellow, clBlue, clRed, tgdHorizontal, false);
    Style.OnChange = [this](TObject*) { ++Changes; };
    Frame.Localize();
  }
  TpvxCustomThemeStyle Style;
  int Changes = 0;
  TpvxStyleEditorFrame Frame;
};

// SetUp has already localized the frame. The second call here must not append the items again,
// which would double the counts of 14 and 4.
TEST_F(StyleFrame, LocalizesOnceWithTheFillModesAndTextStyles) {
  Frame.Localize();
  // An item's position doubles as its gradient direction value: other tests select by tgdCenter or
  // tgdDiagonal1 directly, and position 0 stands for tgdNone. Reordering the list would therefore
  // write wrong directions.
  ASSERT_EQ(Frame.cbFillStyle->Count(), 14);
  EXPECT_EQ(Frame.cbFillStyle->Item(0), "Solid color");
  EXPECT_EQ(Frame.cbFillStyle->Item(13), "Center gradient");
  ASSERT_EQ(Frame.cbTextStyle->Count(), 4);
  EXPECT_EQ(Frame.cbTextStyle->Item(3), "Strike Out");
  EXPECT_EQ(Frame.lblFillStyle->Caption(), "Fill Style:");
  EXPECT_EQ(Frame.lblFillColor1->Caption(), "Fill Color 1:");
  EXPECT_EQ(Frame.lblFillColor2->Caption(), "Fill Color 2:");
  EXPECT_EQ(Frame.lblTextColor->Caption(), "Text Color:");
  EXPECT_EQ(Frame.lblExample->Caption(), "Example:");
  // The colour boxes offer "none", the system colours and a custom entry.
  EXPECT_TRUE(Frame.cbFillColor1->IsCustomEntry(0));
  // Only the custom entry has a fixed position, 0. The other two colours may stand anywhere, so
  // the whole list is searched.
  bool none = false, face = false;
  for (int32_t i = 0; i < Frame.cbFillColor1->Count(); ++i) {
    none = none || Frame.cbFillColor1->Colors(i) == clNone;
    face = face || Frame.cbFillColor1->Colors(i) == clBtnFace;
  }
  EXPECT_TRUE(none);
  EXPECT_TRUE(face);
}

TEST_F(StyleFrame, SettingAStyleLoadsTheControlsAndWritesNothing) {
  TpvxFont font = Style.Font();
  font.SetStyle(fsItalic | fsStrikeOut);
  Style.SetFont(font);
  // Drops whatever the font assignment above counted, so that the check below sees only what
  // SetStyle causes.
  Changes = 0;
  int frameChanges = 0;
  Frame.OnChange = [&](TObject*) { ++frameChanges; };
  Frame.SetStyle(&Style);
  EXPECT_EQ(Changes, 0);
  // Binding a style reports once through the frame's own OnChange, although several controls are
  // loaded and the style itself reports nothing.
  EXPECT_EQ(frameChanges, 1);
  EXPECT_EQ(Frame.cbFillStyle->ItemIndex(), tgdHorizontal);
  EXPECT_EQ(Frame.cbFillColor1->Selected(), clYellow);
  EXPECT_EQ(Frame.cbFillColor2->Selected(), clBlue);
  EXPECT_EQ(Frame.cbTextColor->Selected(), clRed);
  // Indexed like the check list: italic is entry 1 and strike out entry 3, so these two flags give
  // false, true, false, true.
  const bool expected[] = {false, true, false, true};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Frame.cbTextStyle->Checked(i), expected[i]) << i;
  // The same style as before, all values intact.
  EXPECT_EQ(Style.FillColor(), clYellow);
  EXPECT_EQ(Style.GradientColor(), clBlue);
  EXPECT_EQ(Style.GradientDirection(), tgdHorizontal);
}

TEST_F(StyleFrame, EachControlWritesTheStyle) {
  Frame.SetStyle(&Style);
  // Solid colour keeps the second colour stored.
  Frame.cbFillStyle->SetItemIndex(0);
  EXPECT_EQ(Style.GradientDirection(), tgdNone);
  EXPECT_EQ(Style.GradientColor(), clBlue);
  Frame.cbFillStyle->SetItemIndex(tgdCenter);
  EXPECT_EQ(Style.GradientDirection(), tgdCenter);
  Frame.cbFillColor1->SetSelected(clNone);
  EXPECT_EQ(Style.FillColor(), clNone);
  Frame.cbFillColor2->SetSelected(clBtnFace);
  EXPECT_EQ(Style.GradientColor(), clBtnFace);
  Frame.cbTextColor->SetSelected(RGBToColor(1, 2, 3));
  EXPECT_EQ(Style.TextColor(), RGBToColor(1, 2, 3));
  // Bold and italic, exactly.
  Frame.cbTextStyle->SetChecked(0, true);
  Frame.cbTextStyle->SetChecked(1, true);
  // For the check list the test calls the change handler itself, with the list as sender, after
  // both boxes are set. The colour boxes and the fill list above reach the style through their
  // setters alone.
  Frame.cbFillStyleChange(Frame.cbTextStyle);
  EXPECT_EQ(Style.Font().Style(), fsBold | fsItalic);
  Frame.cbTextStyle->SetChecked(0, false);
  Frame.cbFillStyleChange(Frame.cbTextStyle);
  EXPECT_EQ(Style.Font().Style(), fsItalic);
}

// Covers both ways of having no style: a frame that was never given one, and a frame whose style
// was taken away again.
TEST_F(StyleFrame, WithoutAStyleTheControlsWriteNothing) {
  Frame.cbFillStyle->SetItemIndex(3);
  Frame.cbFillColor1->SetSelected(clLime);
  Frame.PaintBox1DblClick();
  TRecordingCanvas canvas;
  Frame.PaintBox1->PaintWindow(&canvas);
  // Without a style not even the border of the example is drawn.
  EXPECT_TRUE(canvas.Calls().empty());
  Frame.SetStyle(&Style);
  Frame.SetStyle(nullptr);
  Frame.cbFillColor1->SetSelected(clLime);
  // After SetStyle(nullptr) the lime must not reach the style that was bound before, so the yellow
  // from SetUp is still there.
  EXPECT_EQ(Style.FillColor(), clYellow);
}

TEST_F(StyleFrame, ExamplePaintsFrameBackgroundAndText) {
  struct TCase {
    TColor Fill;
    TpvxThemeGradientDirection Mode;
    TColor Text;
    bool Background;
    TColor DrawnText;
  };
  // No fill colour means no background only together with tgdNone: in the last case the gradient
  // still has green as its second colour and is painted. A text colour of clNone falls back to the
  // window text colour.
  const TCase cases[] = {
      {clNone, tgdNone, clNone, false, ColorToRGB(clWindowText)},
      {clNone, tgdNone, clRed, false, clRed},
      {clYellow, tgdNone, clBlue, true, clBlue},
      {clNone, tgdVertical, clNone, true, ColorToRGB(clWindowText)},
  };
  for (const TCase& c : cases) {
    Style.Update(c.Fill, clGreen, c.Text, c.Mode, false);
    TpvxFont font = Style.Font();
    font.SetStyle(fsBold | fsItalic);
    Style.SetFont(font);
    // From the second case on this passes the pointer that is already bound, and the example must
    // still show the values just updated.
    Frame.SetStyle(&Style);
    TRecordingCanvas canvas;
    Frame.PaintBox1->PaintWindow(&canvas);
    const TRect r = Frame.PaintBox1->ClientRect();
    const TCanvasCall* frame = canvas.Last("Rectangle");
    ASSERT_NE(frame, nullptr) << canvas.Dump();
    EXPECT_EQ(frame->Rect, r);
    // The border rectangle covers the whole client area, so a brush that filled it could hide the
    // background.
    EXPECT_EQ(frame->BrushStyle, bsClear);
    // Any of the three fill calls counts as a background; the test leaves open which one a given
    // mode uses.
    const bool filled = !canvas.Find("FillRect").empty() || !canvas.Find("GradientRect").empty() ||
                        !canvas.Find("GradientFill").empty();
    EXPECT_EQ(filled, c.Background) << canvas.Dump();
    const TCanvasCall* text = canvas.Last("DrawText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text, "Example string");
    // Tests the bits as a mask: those in 0x25 must all be set, others may be.
    EXPECT_EQ(text->Flags & 0x25u, 0x25u);
    EXPECT_EQ(text->FontColor, c.DrawnText);
    EXPECT_EQ(text->FontStyle, fsBold | fsItalic);
  }
}

TEST_F(StyleFrame, DoubleClickSwapsTheFillColours) {
  Frame.SetStyle(&Style);
  Frame.PaintBox1->SendMouse(3, mbLeft, 0, 10, 10);
  // Yellow and blue must both survive. Writing one colour over the other before it was read would
  // leave blue, blue or yellow, yellow.
  EXPECT_EQ(Style.FillColor(), clBlue);
  EXPECT_EQ(Style.GradientColor(), clYellow);
  EXPECT_EQ(Frame.cbFillColor1->Selected(), clBlue);
  EXPECT_EQ(Frame.cbFillColor2->Selected(), clYellow);
  // The swap does not write the other settings back.
  EXPECT_EQ(Style.GradientDirection(), tgdHorizontal);
}

TEST_F(StyleFrame, CustomColourComesFromTheDialogService) {
  TScriptedDialogService dialogs;
  // Declared after the service it installs, so the scope ends before the service is destroyed.
  TDialogServiceScope scope(&dialogs);
  Frame.SetStyle(&Style);
  // The answer has to be queued first, because selecting entry 0 asks the service within the
  // SetItemIndex call.
  dialogs.AnswerColor(RGBToColor(10, 20, 30));
  Frame.cbFillColor1->SetItemIndex(0);
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Kind, "ChooseColor");
  EXPECT_EQ(Style.FillColor(), RGBToColor(10, 20, 30));
  EXPECT_EQ(Frame.cbFillColor1->Selected(), RGBToColor(10, 20, 30));
  // Cancel goes back to the colour before and writes nothing.
  Changes = 0;
  dialogs.AnswerCancel();
  Frame.cbFillColor1->SetItemIndex(0);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Frame.cbFillColor1->Selected(), RGBToColor(10, 20, 30));
  EXPECT_EQ(Style.FillColor(), RGBToColor(10, 20, 30));
}

// Once the modal run started: AEdit on the dialog's widget, then a click
// on the button captioned AButton.
void ActLater(std::function<void(QWidget*)> AEdit, const QString& AButton) {
  // Call this before the modal dialog is opened. The queued call runs only when an event loop
  // handles it, which is then the dialog's own loop. The arguments are captured by value because
  // this function has long returned by that time.
  QMetaObject::invokeMethod(
      qApp,
      [AEdit, AButton] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) return;
        // The edit comes before the click, since the click ends the modal run. An empty AEdit
        // means just press the button.
        if (AEdit) AEdit(w);
        for (QPushButton* b : w->findChildren<QPushButton*>())
          if (b->text() == AButton) b->click();
      },
      Qt::QueuedConnection);
}

TEST_F(StyleFrame, EditDialogIsBuiltAroundTheFrame) {
  TpvxStyleEditForm form(&Style);
  EXPECT_EQ(form.Caption(), "Style editor");
  EXPECT_EQ(form.Frame->Style(), &Style);
  // The layout uses margins and gaps of 6. Across: 6 + 370 + 6 = 382, with Cancel at 301 and OK at
  // 220, each 75 wide. Down: the frame ends at 160, the buttons start at 166, and 166 + 25 + 6
  // gives a height of 197.
  EXPECT_EQ(form.Frame->BoundsRect(), TRect(6, 6, 6 + 370, 6 + 154));
  EXPECT_EQ(form.ClientWidth(), 382);
  EXPECT_EQ(form.CancelBtn->BoundsRect().Left, 382 - 75 - 6);
  EXPECT_EQ(form.OkBtn->BoundsRect().Left, 382 - 150 - 12);
  EXPECT_EQ(form.OkBtn->BoundsRect().Top, 166);
  EXPECT_EQ(form.ClientHeight(), 166 + 25 + 6);
  EXPECT_EQ(form.OkBtn->Caption(), "OK");
  EXPECT_EQ(form.CancelBtn->Caption(), "Cancel");
}

// The result tells only which button closed the dialog; with nothing edited, OK leaves the style
// unreported and unchanged too.
TEST_F(StyleFrame, EditAnswersTrueOnlyForOk) {
  ActLater(nullptr, "OK");
  EXPECT_TRUE(TpvxStyleEditorFrame::Edit(&Style));
  ActLater(nullptr, "Cancel");
  EXPECT_FALSE(TpvxStyleEditorFrame::Edit(&Style));
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Style.FillColor(), clYellow);
}

// ------------------------------------------------------------ styles editor

class StylesEditor : public EditorsTest {
protected:
  // Every style of the grid's set in short, to compare before and after.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> out;
    TpvxCustomGridStyles* s = Grid.Styles();
    // The last index is inclusive. Entry 0 of the result is the set's first style, which the tests
    // below rely on.
    for (int32_t i = s->GetFirstStyleIndex(); i <= s->GetLastStyleIndex(); ++i) {
      const TpvxCustomThemeStyle* st = s->GetStyle(i);
      out.push_back(std::to_string(st->FillColor()) + "/" + std::to_string(st->GradientColor()) + "/" +
                    std::to_string(st->TextColor()) + "/" + std::to_string(st->GradientDirection()) + "/" +
                    std::to_string(st->Font().Style()));
    }
    return out;
  }
  TpvxSliceGrid Grid;
};

TEST_F(StylesEditor, ListsTheGridsThirteenStylesWithTheFirstSelected) {
  TpvxStylesEditorDialog dialog;
  EXPECT_EQ(dialog.Caption(), "Styles Editor");
  EXPECT_EQ(dialog.Styles(), nullptr);
  EXPECT_EQ(dialog.lbStyles->Count(), 0);
  EXPECT_FALSE(dialog.StyleFrame->Enabled());
  dialog.SetStyles(Grid.Styles());
  ASSERT_NE(dialog.Styles(), nullptr);
  // The dialog must hold a different object from the grid's set, but of the same class, which the
  // cast below checks. The static_cast makes both sides the same pointer type.
  EXPECT_NE(dialog.Styles(), static_cast<TpvxCustomThemeStyles*>(Grid.Styles()));
  EXPECT_NE(dynamic_cast<TpvxSliceGridStyles*>(dialog.Styles()), nullptr);
  ASSERT_EQ(dialog.lbStyles->Count(), 13);
  for (int32_t i = 0; i < 13; ++i) {
    EXPECT_EQ(dialog.lbStyles->Item(i), Grid.Styles()->GetStyleName(i)) << i;
    // The list objects point into the dialog's copy, not the grid's set; otherwise choosing an
    // entry would let the frame edit the grid directly.
    EXPECT_EQ(dialog.lbStyles->Object(i), dialog.Styles()->GetStyle(i)) << i;
  }
  EXPECT_EQ(dialog.lbStyles->ItemIndex(), 0);
  EXPECT_TRUE(dialog.StyleFrame->Enabled());
  EXPECT_EQ(dialog.StyleFrame->Style(), dialog.Styles()->GetStyle(0));
  // Choosing another style shows it in the frame.
  dialog.lbStyles->SetItemIndex(gsDataCellsSelected);
  // The test moves the selection and then calls the click handler itself, which puts the chosen
  // style into the frame.
  dialog.lbStylesClick();
  EXPECT_EQ(dialog.StyleFrame->Style(), dialog.Styles()->GetStyle(gsDataCellsSelected));
  EXPECT_EQ(dialog.StyleFrame->cbFillColor1->Selected(), Grid.Styles()->GetStyle(gsDataCellsSelected)->FillColor());
}

TEST_F(StylesEditor, EditsChangeOnlyTheCopy) {
  const auto before = Snapshot();
  TpvxStylesEditorDialog dialog;
  dialog.SetStyles(Grid.Styles());
  // SetStyles has selected the first style, so the frame's controls write style 0 of the copy.
  dialog.StyleFrame->cbFillStyle->SetItemIndex(tgdDiagonal1);
  dialog.StyleFrame->cbTextColor->SetSelected(clFuchsia);
  EXPECT_EQ(dialog.Styles()->GetStyle(0)->GradientDirection(), tgdDiagonal1);
  EXPECT_EQ(dialog.Styles()->GetStyle(0)->TextColor(), clFuchsia);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(StylesEditor, SetsWithoutStylesAndRepeatedSets) {
  TpvxStylesEditorDialog dialog;
  TpvxCustomThemeStyles empty;
  dialog.SetStyles(&empty);
  // An empty set still gives a copy, unlike nullptr at the end of the test, but leaves nothing
  // selected and the frame disabled.
  ASSERT_NE(dialog.Styles(), nullptr);
  EXPECT_EQ(dialog.lbStyles->Count(), 0);
  EXPECT_EQ(dialog.lbStyles->ItemIndex(), -1);
  EXPECT_FALSE(dialog.StyleFrame->Enabled());
  EXPECT_EQ(dialog.StyleFrame->Style(), nullptr);
  // A second set replaces the copy and refills the list.
  TpvxCustomGridStyles base;
  dialog.SetStyles(Grid.Styles());
  EXPECT_EQ(dialog.lbStyles->Count(), 13);
  dialog.SetStyles(&base);
  // The plain grid set has 8 styles against the slice grid's 13, so leftovers from the earlier
  // fill would show in the count.
  EXPECT_EQ(dialog.lbStyles->Count(), 8);
  // The frame has to move to the new copy's first style, because the one it showed belonged to the
  // copy just replaced.
  EXPECT_EQ(dialog.StyleFrame->Style(), dialog.Styles()->GetStyle(0));
  dialog.SetStyles(nullptr);
  EXPECT_EQ(dialog.Styles(), nullptr);
  EXPECT_EQ(dialog.lbStyles->Count(), 0);
  EXPECT_FALSE(dialog.StyleFrame->Enabled());
}

TEST_F(StylesEditor, CancelLeavesTheGridAndOkHandsTheCopyBackOnce) {
  int alerts = 0;
  Grid.OnChanged = [&](TObject*, TpvxChangeAlert*) { ++alerts; };
  const auto before = Snapshot();
  // The fill mode list of the frame is the dialog's first combo box.
  auto chooseCorner = [](QWidget* W) {
    QList<QComboBox*> combos = W->findChildren<QComboBox*>();
    // Recognizes the fill mode list by its 14 entries; adding a fill mode means changing this
    // number as well.
    for (QComboBox* c : combos)
      if (c->count() == 14) c->setCurrentIndex(tgdCorner2);
  };
  ActLater(chooseCorner, "Cancel");
  EXPECT_FALSE(pvxEditGridStyles(&Grid));
  EXPECT_EQ(Snapshot(), before);
  // The edit was made before Cancel was pressed, so it reached the copy only and the grid heard
  // nothing of it.
  EXPECT_EQ(alerts, 0);

  ActLater(chooseCorner, "OK");
  EXPECT_TRUE(pvxEditGridStyles(&Grid));
  EXPECT_EQ(Grid.Styles()->GetStyle(0)->GradientDirection(), tgdCorner2);
  // All thirteen styles are handed back, yet the grid reports a single change.
  EXPECT_EQ(alerts, 1);
  // Only the edited style changed.
  const auto after = Snapshot();
  // Starts at 1 because style 0, selected when the dialog opens, is the one that was edited.
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
  // No click is queued here, so the call must return without opening a dialog; a modal run would
  // wait for a button nobody presses.
  EXPECT_FALSE(pvxEditGridStyles(nullptr));
}

}  // namespace
