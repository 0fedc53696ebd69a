// The dialogs over a small sales cube, driven through their controls
// without a modal run: what they show, what OK/Apply write back (in one
// slice alert), and that Cancel leaves the slice untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>

#include "cube/pvxcube.h"
#include "cube/pvxgroups.h"
#include "editors/pvxdetailgrid.h"
#include "editors/pvxdimensioneditor.h"
#include "editors/pvxdisplayformatframe.h"
#include "editors/pvxfieldlist.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxsliceinfo.h"
#include "editors/pvxtopndialog.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxcustomformat.h"
#include "platform/native/pvnative.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvfont.h"
#include "platform/pvmenus.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/sysutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "support_editors.h"
#include "tests/slice/support_slice.h"
#include "views/pvxcontinuoushighlight.h"
#include "views/pvxhighlight.h"
#include "views/pvxslicegrid.h"
#include "views/pvxsliceitems.h"

namespace {

// The common starting point: Region as the only row dimension and two measures over Amount, "sum"
// at index 0 and "count" at index 1. Many tests address the measures by these indexes, so a new
// measure belongs after them. Members are destroyed in reverse order, so Slice goes before the
// Cube it is attached to.
class Dialogs : public EditorsTest {
protected:
  void SetUp() override {
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum of amount", af_Sum);
    // The empty caption is deliberate test data: the measure editor has to fall back to the name,
    // which the test on measure 1 checks by expecting "count" in the caption edit.
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "count", "", af_Count);
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // Looked up on each call rather than kept, so it returns whatever field stands first on the row
  // axis. It stands for Region only while no test puts another field in front.
  TpvxAxisField* Region() { return Slice.YAxisContainer()->Fields()->GetItem(0); }
  TpvxCube Cube;
  TpvxSlice Slice;
};

// ------------------------------------------------------------ format frame

class FormatFrame : public EditorsTest {
protected:
  TForm Host;
  // Built on the widget of Host, which is why Host is declared first: it exists when this
  // initializer runs and is destroyed after the frame.
  TpvxFormatEditorFrame Frame{nullptr, Host.Widget()};
  TpvxFormat Format;
  // Overwrites all three settings of the one shared Format and hands it to the frame again, so a
  // later call in the same test carries nothing over from the previous one. The separator is a
  // point unless the test passes another.
  void Show(TpvxFormatKind AKind, const std::string& AString, const std::string& ASep = ".") {
    Format.TypeFormat()->SetKind(AKind);
    Format.TypeFormat()->SetFormatStr(AString);
    Format.TypeFormat()->SetDecSeparator(ASep);
    Frame.SetFormat(&Format);
  }
};

TEST_F(FormatFrame, CategoriesListTheirSamplesAndSelectTheMatchingFormat) {
  Show(fkText, "abc");
  EXPECT_EQ(Frame.CategoryLB->Count(), 5);
  // Text has no samples to offer and no use for a separator, yet the format string "abc" must come
  // back from GetFormat unchanged.
  EXPECT_EQ(Frame.FormatLB->Count(), 0);
  EXPECT_FALSE(Frame.SeparatorE->Enabled());
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->Kind(), fkText);
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->FormatStr(), "abc");

  Show(fkNumeric, "%2.2n");
  ASSERT_EQ(Frame.FormatLB->Count(), 4);
  // The string "%2.2n" is found among the four numeric samples at index 2, and the sample part of
  // that line shows 1,234.50.
  EXPECT_EQ(Frame.FormatLB->ItemIndex(), 2);
  EXPECT_EQ(TpvxFormatEditorFrame::SampleOf(Frame.FormatLB->Item(2)), "1,234.50");
  EXPECT_TRUE(Frame.SeparatorE->Enabled());
  // Text typed into the edit wins over the sample still selected in the list: GetFormat returns
  // "%5.1f", not "%2.2n".
  Frame.FormatE->SetText("%5.1f");
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->FormatStr(), "%5.1f");

  // Picking a sample puts its format string into the edit.
  Frame.CategoryLB->SetItemIndex(2);
  // The click handler is called directly. It refills FormatLB for the date category, so the sample
  // index below must be set after it; before the call the list would still hold the four numeric
  // samples.
  Frame.CategoryLBClick();
  EXPECT_EQ(Frame.FormatLB->Count(), 7);
  Frame.FormatLB->SetItemIndex(1);
  Frame.FormatLBClick();
  EXPECT_EQ(Frame.FormatE->Text(), "dd mmm yyyy");
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->Kind(), fkDateTime);
}

TEST_F(FormatFrame, SeparatorKeepsOneCharacterOrTakesTheSystemOne) {
  Show(fkNumeric, "%g", "");
  // An empty separator is read back as the one from the system settings, as a string of one
  // character. The expectation is built from FormatSettings so that it holds under any locale.
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->DecSeparator(), std::string(1, FormatSettings().DecimalSeparator));
  // Of several typed characters just the first counts: ",;" gives ",".
  Frame.SeparatorE->SetText(",;");
  EXPECT_EQ(Frame.GetFormat()->TypeFormat()->DecSeparator(), ",");
}

TEST_F(FormatFrame, CustomCategoryWithoutChoiceKeepsTheFormat) {
  // Registers a format with a separator of its own, ";", which differs from the "." passed to
  // Show. That makes it visible below whether the separator came from the registered format or
  // from the old one.
  pvCustomFormats()->AddFormat("dlgTestFmt", "Test format", nullptr, ";");
  Show(fkNumeric, "%g", ".");
  Frame.CategoryLB->SetItemIndex(4);
  Frame.CategoryLBClick();
  // Entering the custom category selects nothing. With index -1 GetFormat must not invent a custom
  // format, so the kind and string given to Show are returned.
  EXPECT_EQ(Frame.FormatLB->ItemIndex(), -1);
  TpvxFormat* f = Frame.GetFormat();
  EXPECT_EQ(f->TypeFormat()->Kind(), fkNumeric);
  EXPECT_EQ(f->TypeFormat()->FormatStr(), "%g");
  // Choosing the registered format takes its name and separator.
  const int32_t i = pvCustomFormats()->FindFormat("dlgTestFmt");
  // The index from the registry is used directly as the list index, so this also relies on
  // FormatLB listing the custom formats in registry order.
  Frame.FormatLB->SetItemIndex(i);
  Frame.FormatLBClick();
  f = Frame.GetFormat();
  EXPECT_EQ(f->TypeFormat()->Kind(), fkCustom);
  EXPECT_EQ(f->TypeFormat()->FormatStr(), "dlgTestFmt");
  EXPECT_EQ(f->TypeFormat()->DecSeparator(), ";");
}

TEST_F(FormatFrame, ATypedFormatStringIsNeverHandedToPrintf) {
  // Conversions that would read missing arguments go through the
  // project's own formatter, which answers with text.
  Show(fkNumeric, "%s%s%s%n%n");
  // There is one value, 12.5, for five conversions. In C's printf the extra %s would read
  // arguments that do not exist and %n would write through one. The resulting text is discarded;
  // the check is that formatting ends without an exception.
  TpvxFormat* f = Frame.GetFormat();
  EXPECT_NO_THROW((void)f->FormatData(Variant(12.5)));
}

// ------------------------------------------------------- dimension editor

TEST_F(Dialogs, DimensionEditorWritesBackOnceAndCancelKeepsApplied) {
  TpvxDimensionEditorForm form;
  form.Setup(&Slice, Region(), 0);
  EXPECT_EQ(form.Caption(), "Dimension Editor [Region]");
  EXPECT_EQ(form.edCaption->Text(), "Region");  // the name when no caption of its own
  EXPECT_EQ(form.clbAdditionalTotals->Count(), 16);
  form.edCaption->SetText("Area");
  form.cbSortDirection->SetItemIndex(1);
  form.cbTotalPosition->SetItemIndex(1);
  // Count is checked before Sum on purpose of nothing but coverage: the result is compared as a
  // set, so the order of checking does not matter.
  form.clbAdditionalTotals->SetChecked(1, true);  // Count
  form.clbAdditionalTotals->SetChecked(0, true);  // Sum
  // Attached after the controls are filled and just before Apply, so it counts what Apply causes.
  // Caption, sort direction, total position and additional totals are four changes, yet they must
  // arrive as one alert.
  TSliceAlerts alerts(&Slice);
  form.Apply();
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(Region()->Caption(), "Area");
  EXPECT_EQ(Region()->SortDirection(), pvsd_Desc);
  EXPECT_EQ(Region()->TotalPosition(), pvtp_After);
  EXPECT_EQ(Region()->AdditionalTotalFunctions(), (TpvxSetAgrFunc{af_Sum, af_Count}));
  // Cancel after Apply: nothing more is written.
  form.edCaption->SetText("Changed");
  // Setting the modal result takes the place of pressing Cancel. The edit now says "Changed", but
  // the field must keep "Area", the value written by the earlier Apply.
  form.SetModalResult(mrCancel);
  EXPECT_EQ(Region()->Caption(), "Area");
  // No additional total checked writes the empty set.
  for (int32_t i = 0; i < 16; ++i) form.clbAdditionalTotals->SetChecked(i, false);
  form.Apply();
  EXPECT_TRUE(Region()->AdditionalTotalFunctions().Empty());
}

// ----------------------------------------------------------- Top-N, zoom

TEST_F(Dialogs, TopNDialogListsTheAxisAndSetsTheChoice) {
  // With Product added the row axis holds two fields, which gives the combo its two entries.
  // Product is the second, so finding it selected shows that Setup honours the field passed in and
  // does not just take the first.
  Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
  TpvxAxisField* product = Slice.YAxisContainer()->Fields()->GetItem(1);
  TpvxTopNDialogForm form;
  form.Setup(Slice.YAxisContainer(), product);
  ASSERT_EQ(form.cbDimension->Count(), 2);
  EXPECT_EQ(form.GetDimension(), product);
  // The state right after Setup: the first measure, ttMax and a count of 5. With a dimension and a
  // measure both chosen, OK is enabled.
  EXPECT_EQ(form.GetMeasure(), M().GetMeasure(0));
  EXPECT_EQ(form.GetTopType(), ttMax);
  EXPECT_EQ(form.GetTopCount(), 5);
  EXPECT_TRUE(form.OkBtn->Enabled());
  form.SpinEdit1->SetValue(1);
  form.cbTopType->SetItemIndex(1);
  form.cbCreateOthers->SetChecked(true);
  // Writes the choice back without a modal run. A true result means the choice was taken, and the
  // two checks below confirm it both in the slice's count and on the field itself.
  ASSERT_TRUE(pvxApplyTopNDialog(form));
  EXPECT_EQ(Slice.TopNs()->ActiveCount(), 1);
  EXPECT_TRUE(product->TopNProcessor()->Active());
}

TEST_F(Dialogs, TopNDialogRefusesWithoutMeasureOrDimension) {
  // A second slice on the same cube, with a dimension but no measures. The fixture's own slice
  // cannot serve here because SetUp gives it two.
  TpvxSlice empty;
  empty.SetCube(&Cube);
  empty.YAxisContainer()->AddDimension(SliceFieldOf(empty, "Region"));
  TpvxTopNDialogForm form;
  form.Setup(empty.YAxisContainer(), empty.YAxisContainer()->Fields()->GetItem(0));
  EXPECT_EQ(form.GetMeasure(), nullptr);
  EXPECT_FALSE(form.OkBtn->Enabled());
  // The refusal must not rest on the disabled button alone: applying the form directly also
  // returns false and leaves no active Top-N behind.
  EXPECT_FALSE(pvxApplyTopNDialog(form));
  EXPECT_EQ(empty.TopNs()->ActiveCount(), 0);
}

TEST_F(Dialogs, ZoomDialogPicksFixedOrCustomScale) {
  TpvxScaleDialogForm form;
  struct Case {
    int32_t Set, Item, Spin;
  };
  // Each case gives the scale set, the radio item expected and the number expected. 100 and 25
  // have fixed items, 2 and 5. 150 has none and falls to item 6, the custom one. 500 is cut to 400
  // and 5 is raised to 10, so the scale stays within 10 to 400, and GetScale returns the limited
  // number.
  for (Case c : {Case{100, 2, 100}, Case{150, 6, 150}, Case{500, 6, 400}, Case{5, 6, 10}, Case{25, 5, 25}}) {
    form.SetScale(c.Set);
    EXPECT_EQ(form.rgScale->ItemIndex(), c.Item) << c.Set;
    EXPECT_EQ(form.spCustomScale->Value(), c.Spin) << c.Set;
    EXPECT_EQ(form.GetScale(), c.Spin) << c.Set;
  }
  form.rgScale->SetItemIndex(3);
  // Choosing a fixed item copies its number, 75, into the spin edit. That edit also reacts to
  // changes by choosing the custom item, so the check that the index is still 3 guards against the
  // two controls triggering each other.
  form.rgScaleClick();
  EXPECT_EQ(form.spCustomScale->Value(), 75);
  EXPECT_EQ(form.rgScale->ItemIndex(), 3);
  form.spCustomScale->SetValue(120);  // editing the number chooses the custom item
  EXPECT_EQ(form.rgScale->ItemIndex(), 6);
  EXPECT_EQ(form.GetScale(), 120);
  EXPECT_EQ(TpvxScaleDialogForm::GetScaleFrom("75%"), 75);
  // The percent sign is accepted at the end only. "7%5" must give 0, neither 7 nor 75, and text
  // without a number gives 0 as well.
  EXPECT_EQ(TpvxScaleDialogForm::GetScaleFrom("7%5"), 0);
  EXPECT_EQ(TpvxScaleDialogForm::GetScaleFrom("x%"), 0);
}

// ------------------------------------------------------- information

TEST_F(Dialogs, InformationShowsTheSliceCountsAndTimes) {
  Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
  TpvxInfoForm form;
  form.Fill(&Slice);
  // Reads the caption at the moment of the call, so the same lambda serves again after the form
  // has been filled a second time.
  auto value = [&](int32_t i) { return form.Values[static_cast<size_t>(i)]->Caption(); };
  EXPECT_EQ(value(0), "4");
  EXPECT_EQ(value(1), "2");
  EXPECT_EQ(value(2), "0");
  EXPECT_EQ(value(3), "2");
  EXPECT_EQ(value(4), "0");
  // Rows and columns are compared with the slice's own counts instead of fixed numbers, as they
  // depend on how the axes are laid out.
  EXPECT_EQ(value(5), std::to_string(Slice.GetRowCount()));
  EXPECT_EQ(value(6), std::to_string(Slice.GetColCount()));
  const char sep = FormatSettings().DecimalSeparator;
  // The time is given in milliseconds and shown as seconds with exactly three decimals: 1234
  // becomes 1.234 and 0 becomes 0.000, with the system's decimal separator in place of the point.
  EXPECT_EQ(TpvxInfoForm::SecondsText(1234), std::string("1") + sep + "234");
  EXPECT_EQ(TpvxInfoForm::SecondsText(0), std::string("0") + sep + "000");
  // Without a cube every figure is 0.
  TpvxSlice bare;
  // The same form is filled again, so figures left from the first slice, such as the 4 at index 0,
  // would show up here if they were not overwritten.
  form.Fill(&bare);
  EXPECT_EQ(value(0), "0");
  EXPECT_EQ(value(7), std::string("0") + sep + "000");
}

// -------------------------------------------------------------- field list

TEST_F(Dialogs, FieldListAddsRenamesAndFollowsTheSlice) {
  TpvxFieldEditor editor;
  TpvxFieldForm* form = editor.Form();
  // Before a slice is set the tree consists of a single placeholder node. It stands for no field,
  // so Add has to stay disabled while it is selected.
  EXPECT_EQ(form->NodeTexts(), std::vector<std::string>{"<no caption>"});
  form->SelectByText("<no caption>");
  EXPECT_FALSE(form->AddBtn->Enabled());
  // The caption is set before the slice is handed over, so the root node can take it when the tree
  // is built.
  Cube.SetCaption("Sales");
  editor.SetSlice(&Slice);
  editor.Show();
  // At least four nodes: the root with the cube's caption, then the fields, among them Region,
  // Product and Amount. The lower bound leaves room for further fields in the sales cube.
  ASSERT_GE(form->NodeTexts().size(), 4u);
  EXPECT_EQ(form->NodeTexts()[0], "Sales");
  EXPECT_EQ(form->AreaList->Count(), 4);
  EXPECT_EQ(form->AreaList->Item(1), "Rows");

  // "Add to Rows".
  ASSERT_TRUE(form->SelectByText("Product"));
  EXPECT_TRUE(form->AddBtn->Enabled());
  form->AreaList->SetItemIndex(1);
  form->AddBtnClick();
  // Add appends: Region stays at index 0 and Product becomes the second row field.
  ASSERT_EQ(Slice.YAxisContainer()->Fields()->GetCount(), 2);
  EXPECT_EQ(Slice.YAxisContainer()->Fields()->GetItem(1)->SliceField(), SliceFieldOf(Slice, "Product"));
  // "Measures": a summing measure named after the field.
  ASSERT_TRUE(form->SelectByText("Amount"));
  form->AreaList->SetItemIndex(3);
  form->AddBtnClick();
  // The two measures from SetUp come first, so the new one is at index 2.
  ASSERT_EQ(M().GetCount(), 3);
  EXPECT_EQ(M().GetMeasure(2)->AgrFunc(), af_Sum);
  EXPECT_EQ(M().GetMeasure(2)->Name(), "Amount");

  // Renaming: cancelled changes nothing; confirmed renames.
  TScriptedDialogService dialogs;
  // Routes the dialogs to the scripted service for the rest of the test. Each answer must be
  // queued before the rename call that uses it, because ItemRenameClick asks and finishes within
  // the call.
  TDialogServiceScope scope(&dialogs);
  ASSERT_TRUE(form->SelectByText("Sales"));
  dialogs.AnswerCancel();
  form->ItemRenameClick();
  EXPECT_EQ(Cube.Caption(), "Sales");
  // Selected afresh so that the second attempt does not depend on the selection surviving the
  // cancelled one.
  ASSERT_TRUE(form->SelectByText("Sales"));
  dialogs.AnswerText("Orders");
  form->ItemRenameClick();
  EXPECT_EQ(Cube.Caption(), "Orders");
  EXPECT_EQ(form->NodeTexts()[0], "Orders");
  ASSERT_TRUE(form->SelectByText("Region"));
  dialogs.AnswerText("Area");
  // What gets renamed depends on the selected node: the root changes the cube's caption, a field
  // node the caption of the slice field. The field's name stays "Region", which is how it is still
  // found below.
  form->ItemRenameClick();
  EXPECT_EQ(SliceFieldOf(Slice, "Region")->Caption(), "Area");
  editor.Hide();
}

TEST_F(Dialogs, FieldListAndInformationWindowsUseTheirSmallFont) {
  TpvxFieldEditor editor;
  TpvxInfoForm info;
  // A button inside the form is checked along with the two windows, so the font must also reach
  // the child controls.
  for (QWidget* w : {pvxQt(editor.Form()->Widget()), pvxQt(editor.Form()->AddBtn->Widget()), pvxQt(info.Widget())}) {
    EXPECT_EQ(w->font().pixelSize(), 11);
    // The family is compared with the resolved name since Tahoma need not be installed on the
    // platform; a literal "Tahoma" would then fail.
    EXPECT_EQ(w->font().family().toStdString(), pvxResolveFontName("Tahoma"));
  }
}

TEST_F(Dialogs, OneFieldListPerOwner) {
  // No owner, no editor: the function returns null instead of creating one that belongs to nobody.
  EXPECT_EQ(pvxFieldEditorOf(nullptr), nullptr);
  TComponent grid;
  TpvxFieldEditor* first = pvxFieldEditorOf(&grid);
  ASSERT_NE(first, nullptr);
  // The second call must find the editor created by the first. Its Owner is the component asked
  // for, which ties each field list to one grid.
  EXPECT_EQ(pvxFieldEditorOf(&grid), first);
  EXPECT_EQ(first->Owner(), &grid);
}

TEST_F(Dialogs, FieldListForgetsAFreedSliceAndDragsAField) {
  TpvxFieldEditor editor;
  {
    // Lives in this block only. When it is destroyed the editor is still shown and still refers to
    // it, so the editor has to clear its pointer and fall back to the single placeholder node.
    TpvxSlice other;
    other.SetCube(&Cube);
    editor.SetSlice(&other);
    editor.Show();
    EXPECT_GT(editor.Form()->NodeTexts().size(), 1u);
  }
  EXPECT_EQ(editor.Slice(), nullptr);
  EXPECT_EQ(editor.Form()->NodeTexts().size(), 1u);
  editor.SetSlice(&Slice);
  TpvxFieldForm* form = editor.Form();
  form->SelectByText(form->NodeTexts()[0]);
  // The root node stands for the cube and not for a field, so starting a drag on it is refused;
  // the field Amount below is accepted.
  EXPECT_FALSE(form->FieldTreeStartDrag(true));
  ASSERT_TRUE(form->SelectByText("Amount"));
  ASSERT_TRUE(form->FieldTreeStartDrag(true));
  // Either state will do: the drag may have begun or may still be waiting for the mouse to travel
  // far enough.
  EXPECT_TRUE(DragManager()->Dragging() || DragManager()->Pending());
  // The drag manager is reached through a global function, so an unfinished drag would carry over
  // into whatever runs next.
  DragManager()->Cancel();
  editor.Hide();
}

// The field list and a pivot grid over the slice, both shown side by side;
// presses and moves go to the list's tree as the platform sends them.
class FieldListMouse : public Dialogs {
protected:
  void SetUp() override {
    Dialogs::SetUp();
    // A drag begins once the mouse has moved past this distance. The tests depend on it: a shift
    // of 1 pixel remains a click, while the jump to the grid starts the drag.
    Input.Threshold = 3;
    pvxSetInputState(&Input);
    Grid.SetBounds(0, 0, 500, 400);
    Grid.SetSlice(&Slice);
    Grid.SetVisible(true);
    Editor.SetSlice(&Slice);
    Editor.Show();
    // The grid ends at x 500 and the list starts at 560, so they do not overlap and a drop point
    // on the grid cannot fall on the list.
    Form()->SetBounds(560, 0, 207, 381);
    Form()->Resize();
    Tree = pvxQt<QTreeWidget>(Form()->FieldTree->Widget());
  }
  void TearDown() override {
    // TearDown runs while Grid, Editor and Input still exist, so the drag is cancelled before
    // anything it refers to is destroyed. The menu chooser may capture a test's locals and the
    // input state points at a member, so both hooks are cleared here too.
    DragManager()->Cancel();
    pvxSetMenuChooser(nullptr);
    pvxSetInputState(nullptr);
    Dialogs::TearDown();
  }
  TpvxFieldForm* Form() { return Editor.Form(); }
  // The centre of the node captioned AText, in the tree's client area.
  QPoint NodeAt(const std::string& AText) {
    // EXPECT is used because the function returns a value, and gtest's ASSERT macros work only in
    // functions returning void. The node must exist, as its item is used below.
    EXPECT_TRUE(Form()->SelectByText(AText));
    TTreeNode* node = Form()->FieldTree->Selected();
    // Puts the selection back on the first node. A press at the returned point then has to select
    // the wanted node itself, and cannot succeed merely because this helper left it selected.
    Form()->SelectByText(Form()->NodeTexts()[0]);
    return Tree->visualItemRect(pvxQt(node)).center();
  }
  // Moves are made with the left button held.
  void Mouse(QEvent::Type AType, Qt::MouseButton AButton, QPoint AGlobal) {
    QWidget* v = Tree->viewport();
    // Qt expects the buttons still down after the event: none after a release, the left one during
    // a move, and the pressed button itself for a press.
    const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : AType == QEvent::MouseMove        ? Qt::LeftButton
                                                                      : Qt::MouseButtons(AButton);
    // The event goes to the tree's viewport even when the point lies over the grid, as it would
    // while the list holds the mouse during a drag. The local position is derived from the global
    // one, so it may lie far outside the viewport.
    QMouseEvent e(AType, v->mapFromGlobal(QPointF(AGlobal)), QPointF(AGlobal), AButton, held, Qt::NoModifier);
    QApplication::sendEvent(v, &e);
  }
  QPoint Global(QPoint AInTree) { return Tree->viewport()->mapToGlobal(AInTree); }
  // Centre of the zone with the row field buttons. The zone's bounds are in the grid's client
  // coordinates, which is why the grid converts them to the screen.
  QPoint RowsZone() {
    const TRect r = Grid.YDimsZone()->GetClientBounds();
    const TPoint p = Grid.ClientToScreen(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    return QPoint(p.X, p.Y);
  }
  TScriptedInputState Input;
  // Grid and Editor are members of the derived fixture, so they are destroyed before the Slice and
  // Cube they show.
  TpvxSliceGrid Grid;
  TpvxFieldEditor Editor;
  QTreeWidget* Tree = nullptr;
};

TEST_F(FieldListMouse, PressingAFieldDragsItOntoThePivotGrid) {
  // The cube node drags nothing.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Global(NodeAt(Form()->NodeTexts()[0])));
  EXPECT_EQ(DragManager()->Item(), nullptr);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Global(NodeAt(Form()->NodeTexts()[0])));
  // A field: pending until the mouse leaves the threshold, then dropped on
  // the row buttons.
  const QPoint product = Global(NodeAt("Product"));
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, product);
  // The press alone only prepares the drag, with the field already attached as its item. The
  // single move that follows passes the threshold and reaches the target in one step.
  EXPECT_TRUE(DragManager()->Pending());
  EXPECT_EQ(DragManager()->Item()->GetItem(), SliceFieldOf(Slice, "Product"));
  Mouse(QEvent::MouseMove, Qt::NoButton, RowsZone());
  EXPECT_TRUE(DragManager()->Accepted());
  // Created between the move and the release, so it counts the drop alone, which must be one
  // change.
  TSliceAlerts alerts(&Slice);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, RowsZone());
  EXPECT_EQ(DragManager()->Item(), nullptr);
  ASSERT_EQ(Slice.YAxisContainer()->Fields()->GetCount(), 2);
  // The middle of the zone may fall on either side of the Region button, so both orders are
  // accepted. The exact place is checked by the test on dropping at the headers.
  EXPECT_TRUE(Slice.YAxisContainer()->Fields()->GetItem(0)->SliceField() == SliceFieldOf(Slice, "Product") ||
              Slice.YAxisContainer()->Fields()->GetItem(1)->SliceField() == SliceFieldOf(Slice, "Product"));
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  // Released within the threshold: nothing moves.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Global(NodeAt("Amount")));
  // One pixel to the right is within the threshold of 3, so the release ends the pending drag as a
  // plain click and the row axis keeps its two fields.
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Global(NodeAt("Amount")) + QPoint(1, 0));
  EXPECT_EQ(DragManager()->Item(), nullptr);
  EXPECT_EQ(Slice.YAxisContainer()->Fields()->GetCount(), 2);
}

// A field dragged from the field list onto the headers of an axis, wherever
// it lands there (a cell, the part below or beside the cells, the hint of
// an empty axis), comes after the axis' last level in one change.
TEST_F(FieldListMouse, AFieldDroppedAnywhereOnTheHeadersGoesAfterTheLastLevel) {
  using Names = std::vector<std::string>;
  auto names = [](TpvxFieldsContainer* C) {
    Names out;
    for (int32_t i = 0; i < C->FieldCount(); ++i) out.push_back(C->Fields()->GetItem(i)->SliceField()->FieldName());
    return out;
  };
  // Where the drop lands: Cell is the centre of the first header cell, Empty lies 5 pixels past
  // the last one, and Middle is the centre of the whole zone, used for an axis without fields.
  enum TWhere { Cell, Empty, Middle };
  struct TCase {
    const char* Name;
    bool Rows;  // the target: the row headers, else the column headers
    TWhere Where;
    Names RowsBefore, ColsBefore;
    bool BandOnTarget;  // the measures band stands after the fields there
    bool Grouped;       // the target's field is grouped (a sub-group level)
    const char* Dragged;
    // Both axes are compared in full, so a drop that also disturbs the other axis fails. In the
    // case of a row field moved to the end, Product and Region become Region and Product: the
    // field moves and is not listed twice.
    Names RowsAfter, ColsAfter;
  } cases[] = {
      {"a row header cell", true, Cell, {"Region"}, {}, false, false, "Product", {"Region", "Product"}, {}},
      {"below the last row", true, Empty, {"Region"}, {}, false, false, "Product", {"Region", "Product"}, {}},
      {"the row hint of an empty axis", true, Middle, {}, {"Region"}, false, false, "Product", {"Product"}, {"Region"}},
      {"a row cell beside the band", true, Cell, {"Region"}, {}, true, false, "Product", {"Region", "Product"}, {}},
      {"a row cell of a grouped field", true, Cell, {"Region"}, {}, false, true, "Product", {"Region", "Product"}, {}},
      {"a row field moved to the end",
       true,
       Cell,
       {"Product", "Region"},
       {},
       false,
       false,
       "Product",
       {"Region", "Product"},
       {}},
      {"a column header cell",
       false,
       Cell,
       {"Region"},
       {"Product"},
       false,
       false,
       "Amount",
       {"Region"},
       {"Product", "Amount"}},
      {"beside the last column",
       false,
       Empty,
       {"Region"},
       {"Product"},
       false,
       false,
       "Amount",
       {"Region"},
       {"Product", "Amount"}},
      {"an empty column axis", false, Middle, {"Region"}, {}, false, false, "Amount", {"Region"}, {"Amount"}},
      {"a column cell beside the band",
       false,
       Cell,
       {"Region"},
       {"Product"},
       true,
       false,
       "Amount",
       {"Region"},
       {"Product", "Amount"}},
  };
  // Wide enough for three columns beside two row levels, and short of the
  // field list.
  Grid.SetBounds(0, 0, 555, 400);
  // The cases share one slice and one grid, so each has to build both axes anew and undo any
  // grouping when it is done.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxAxisContainer* rows = Slice.YAxisContainer();
    TpvxAxisContainer* cols = Slice.XAxisContainer();
    // Clearing and refilling the axes is one update, so the grid need not follow the half-built
    // states in between. Fields are removed at index 0 until none is left, since the remaining
    // ones move down after each removal.
    Slice.BeginUpdate();
    for (TpvxAxisContainer* a : {rows, cols})
      while (a->FieldCount() > 0) a->DeleteDimension(0);
    for (const std::string& n : c.RowsBefore) rows->AddDimension(SliceFieldOf(Slice, n));
    for (const std::string& n : c.ColsBefore) cols->AddDimension(SliceFieldOf(Slice, n));
    // The measures band needs a place in every case. If it is not on the target it goes to the
    // opposite axis: for a drop on the rows without a band there, it stands on the columns.
    TpvxAxisContainer* target = c.Rows ? rows : cols;
    (c.BandOnTarget ? target : (c.Rows ? cols : rows))->AddMeasuresField();
    Slice.EndUpdate();
    // Kept as the slice field and not as the axis field, because it is needed at the end of the
    // case to switch grouping off again. It stays null for cases without a group.
    TpvxSliceField* grouped = c.Grouped ? target->Fields()->GetItem(0)->SliceField() : nullptr;
    TpvxSliceCustomAxisZone* zone = c.Rows ? static_cast<TpvxSliceCustomAxisZone*>(Grid.YAxisZone())
                                           : static_cast<TpvxSliceCustomAxisZone*>(Grid.XAxisZone());
    if (c.Grouped) {
      // An expanded group gives its field a second level.
      grouped->SetCanGroup(true);
      grouped->GetGroupManager()->AddUVInGroup(0, grouped->GetGroupManager()->CreateGroup("Two")->Index);
      // The collapsed group appears as a header cell only after the layout has been renewed, and
      // the search below goes through those cells.
      zone->EnsureLayout();
      for (int32_t i = 0; i < zone->Cells().Count(); ++i) {
        const TpvxSliceDrawHeader& h = zone->Cells().Items(i)->Data;
        // One expanded group is enough to give the axis an extra level, so the search stops at the
        // first collapsed one.
        if (h.CellProperties.Contains(pca_GCollapsed)) {
          target->SetExpandedGroup(h.TreeRect.Level, h.NodeIndex, h.MeasureIndex, true);
          break;
        }
      }
      // Confirms that the case is really set up: one field now shows more than one level, so a
      // drop position counted in levels differs from one counted in fields. Mixing up the two
      // would go unnoticed otherwise.
      ASSERT_GT(target->GetVisibleLevelCount(), target->FieldCount());
    }
    // Expanding the group or rebuilding the axes changes the cells, so the layout is renewed
    // before a rectangle is read from it.
    zone->EnsureLayout();
    const TRect cb = zone->GetClientBounds();
    TPoint at{(cb.Left + cb.Right) / 2, (cb.Top + cb.Bottom) / 2};
    if (c.Where == Cell) {
      ASSERT_GT(zone->Cells().Count(), 0);
      const TRect r = zone->Cells().Items(0)->BoundingRect();
      // Cell rectangles are relative to the zone, so its origin is added to get a point in the
      // grid's client area.
      at = {cb.Left + (r.Left + r.Right) / 2, cb.Top + (r.Top + r.Bottom) / 2};
    } else if (c.Where == Empty) {
      // Past the last cell: below the rows, right of the columns.
      int32_t end = 0;
      for (int32_t i = 0; i < zone->Cells().Count(); ++i) {
        const TRect r = zone->Cells().Items(i)->BoundingRect();
        end = std::max(end, c.Rows ? r.Bottom : r.Right);
      }
      at = c.Rows ? TPoint{cb.Left + 5, cb.Top + end + 5} : TPoint{cb.Left + end + 5, cb.Top + 5};
      // If the cells filled the whole zone, the point would lie outside it and the case would test
      // something else; this stops it with a clear message.
      ASSERT_TRUE(cb.Contains(at)) << "no empty part";
    }
    if (c.Where != Cell) {
      // The lookup wants zone coordinates, so the origin is taken off again. Hitting a cell here
      // would turn the case into a repeat of the Cell one.
      EXPECT_EQ(zone->Cells().FindByPosition({at.X - cb.Left, at.Y - cb.Top}), nullptr);
    }
    const TPoint screen = Grid.ClientToScreen(at);
    // Created after the axes are built, so alerts from the preparation are not counted. Even
    // moving a field within its axis, a removal and an insertion, must show as one alert.
    TSliceAlerts alerts(&Slice);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Global(NodeAt(c.Dragged)));
    Mouse(QEvent::MouseMove, Qt::NoButton, QPoint(screen.X, screen.Y));
    EXPECT_TRUE(DragManager()->Accepted());
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(screen.X, screen.Y));
    EXPECT_EQ(DragManager()->Item(), nullptr);
    EXPECT_EQ(names(rows), c.RowsAfter);
    EXPECT_EQ(names(cols), c.ColsAfter);
    EXPECT_EQ(alerts.Alerts.size(), 1u);
    // The band keeps its place before the field dropped after it.
    if (c.BandOnTarget) {
      // Worked through for Region with the band after it: the band is at position 1. With Product
      // dropped behind it there are two fields and the position is still 2 - 1 = 1, giving Region,
      // band, Product.
      EXPECT_EQ(target->GetMeasuresPosition(), target->FieldCount() - 1);
    }
    // The slice field outlives the rebuilt axes, so a grouping left on would add a level in the
    // following cases that use it.
    if (c.Grouped) grouped->SetCanGroup(false);
  }
}

TEST_F(FieldListMouse, RightPressSelectsAndTheMenuRenames) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  std::vector<bool> offered;
  // Takes the place of the popup: it records whether Rename was enabled and picks it only then.
  // Returning null stands for closing the menu without a choice.
  pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
    EXPECT_EQ(M->Items()->Items(0)->Caption(), "Rename");
    offered.push_back(M->Items()->Items(0)->Enabled);
    return M->Items()->Items(0)->Enabled ? M->Items()->Items(0) : nullptr;
  });
  // Clears the selection made when the list was shown, so that the first menu finds nothing to
  // rename.
  Tree->setCurrentItem(nullptr);
  auto context = [&](QPoint AAt) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, AAt, Global(AAt));
    QApplication::sendEvent(Tree->viewport(), &e);
  };
  // Nothing selected: Rename is offered disabled.
  context(QPoint(2, Tree->viewport()->height() - 2));
  // The point is 2 pixels from the left and bottom edges of the tree, below its nodes, so opening
  // the menu there selects nothing.
  ASSERT_EQ(offered, std::vector<bool>{false});
  const QPoint region = NodeAt("Region");
  // NodeAt left the first node selected, so finding Region afterwards proves that the right press
  // moved the selection.
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Global(region));
  ASSERT_NE(Form()->SelectedData(), nullptr);
  EXPECT_EQ(Form()->SelectedData()->Field, SliceFieldOf(Slice, "Region"));
  EXPECT_EQ(DragManager()->Item(), nullptr) << "a right press drags nothing";
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Global(region));
  dialogs.AnswerText("Area");
  // Opening the menu, choosing Rename and answering the question all happen inside this call, so
  // the answer has to be queued before it.
  context(region);
  EXPECT_EQ(SliceFieldOf(Slice, "Region")->Caption(), "Area");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_TRUE(offered[1]);
}

// ---------------------------------------------------------- measure editor

TEST_F(Dialogs, MeasureEditorSwitchesBetweenFieldAndCalculation) {
  TpvxMeasureField* m = M().GetMeasure(1);
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 0);
  EXPECT_EQ(form.Caption(), "Measure Editor [count]");
  EXPECT_EQ(form.edCaption->Text(), "count");
  // The combo has no entry for af_None, so each function is listed one below its enum value. The
  // same offset of 1 appears wherever a test picks a function, and a measure without one shows as
  // index -1.
  EXPECT_EQ(form.cbAggregate->ItemIndex(), static_cast<int32_t>(af_Count) - 1);
  EXPECT_TRUE(form.cbBaseField->Enabled());
  EXPECT_FALSE(form.cbScriptFunction->Enabled());
  form.cbCalcAllCells->SetChecked(true);
  // Setting the index is enough to switch the controls: a formula has no base field but takes a
  // script function, and for it the Calc all cells box may be used.
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_Formula) - 1);
  EXPECT_FALSE(form.cbBaseField->Enabled());
  EXPECT_TRUE(form.cbScriptFunction->Enabled());
  EXPECT_TRUE(form.cbCalcAllCells->Enabled());
  form.cbScriptFunction->SetText("countOnGetValue");
  form.edOrder->SetValue(3);
  TSliceAlerts alerts(&Slice);
  form.Apply();
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(m->AgrFunc(), af_Formula);
  // A formula takes its value from the script, so Apply detaches the measure from Amount.
  EXPECT_EQ(m->SliceField(), nullptr);
  EXPECT_EQ(m->ScriptFunction(), "countOnGetValue");
  EXPECT_EQ(m->ScriptOrder(), 3);
  EXPECT_TRUE(m->CalcAllCells());
  EXPECT_EQ(m->Caption(), "count");  // the shown name became its caption
  // The detail calculation never keeps "Calc all cells"; back to a field.
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_FormulaDetail) - 1);
  form.Apply();
  EXPECT_FALSE(m->CalcAllCells());
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_Max) - 1);
  form.cbBaseField->SetItemIndex(2);
  form.Apply();
  EXPECT_EQ(m->AgrFunc(), af_Max);
  EXPECT_EQ(m->SliceField(), Slice.GetSliceField(2));
  // Going back to a field function must not leave traces of the formula: the handler name is
  // emptied and the order returns to -1, replacing the 3 applied before.
  EXPECT_EQ(m->ScriptFunction(), "");
  EXPECT_EQ(m->ScriptOrder(), -1);
}

TEST_F(Dialogs, MeasureEditorTotalsPageAndCancelAfterApply) {
  TpvxMeasureField* m = M().GetMeasure(0);
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 1);
  // The third argument of Setup chooses the page shown first.
  EXPECT_EQ(form.Pages->ActivePageIndex(), 1);
  EXPECT_FALSE(form.cbAggregateForTotals->Enabled());
  form.cbUseDifferentAggregateForTotals->SetChecked(true);
  // Called directly, as a click would; it is what enables the combo for the totals' function.
  form.cbUseDifferentAggregateForTotalsClick();
  EXPECT_TRUE(form.cbAggregateForTotals->Enabled());
  form.cbAggregateForTotals->SetItemIndex(static_cast<int32_t>(af_Max) - 1);
  form.cbCalcTotalsOnTotals->SetChecked(false);
  // Checked while totals on totals is unchecked just above. The box alone has no effect then, and
  // Apply is expected to write false.
  form.cbUseXAxisTotalsAsBase->SetChecked(true);
  form.rbTotalsConflictResolving->SetItemIndex(2);
  form.cbDefaultTotalPosition->SetItemIndex(2);
  form.cbFilterFunction->SetText("keepBig");
  form.Apply();
  EXPECT_TRUE(m->UseDifferentAggForTotals());
  EXPECT_EQ(m->AgrFuncForTotals(), af_Max);
  // Max is no formula, so no handler name may be stored for the totals.
  EXPECT_EQ(m->ScriptFunctionForTotals(), "");
  EXPECT_FALSE(m->UseXAxisTotalsAsBase());  // only with totals on totals
  EXPECT_EQ(m->ConflictResolve(), tcrUseYAxis);
  EXPECT_EQ(m->DefaultTotalPosition(), pvtp_Hide);
  EXPECT_EQ(m->FilterScriptFunction(), "keepBig");
  // Changes after Apply and then Cancel: the applied values stay.
  form.edName->SetText("other");
  form.SetModalResult(mrCancel);
  EXPECT_EQ(m->Name(), "sum");
}

TEST_F(Dialogs, MeasureEditorOfAMeasureWithoutFunction) {
  // A measure that has been given no function. The test holds it in its own pointer, apart from
  // the two measures of the fixture.
  auto measure = std::make_unique<TpvxMeasureField>(M().MeasureFields());
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, measure.get(), 0);
  EXPECT_EQ(form.cbAggregate->ItemIndex(), -1);
  // With no function selected, Apply must leave af_None, an empty handler name and order -1, and
  // not take index -1 for a real entry.
  form.Apply();
  EXPECT_EQ(measure->AgrFunc(), af_None);
  EXPECT_EQ(measure->ScriptFunction(), "");
  EXPECT_EQ(measure->ScriptOrder(), -1);
}

TEST_F(Dialogs, NewMeasureThroughTheEditorJoinsTheSlice) {
  // The callback stands for the user in the dialog: it fills the form and returns true for OK.
  // Only then is the measure added to the slice, and the returned pointer is the very one found
  // there at index 2.
  TpvxMeasureField* added = pvxAddNewMeasure(&Slice, [&](TpvxMeasureEditorForm& F) {
    F.edName->SetText("biggest");
    F.edCaption->SetText("Biggest amount");
    F.cbAggregate->SetItemIndex(static_cast<int32_t>(af_Max) - 1);
    // The base field is looked up by its shown text, so the test does not depend on the order of
    // the combo's entries.
    for (int32_t i = 0; i < F.cbBaseField->Count(); ++i)
      if (F.cbBaseField->Item(i) == "Amount") F.cbBaseField->SetItemIndex(i);
    return true;
  });
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(M().GetCount(), 3);
  EXPECT_EQ(M().GetMeasure(2), added);
  EXPECT_EQ(M().MeasureFields()->GetIndexByName("biggest"), 2);
  EXPECT_EQ(added->AgrFunc(), af_Max);
  // Made as a new measure: shown, right-aligned, totals after.
  EXPECT_TRUE(added->Visible());
  EXPECT_EQ(added->Alignment(), taRightJustify);
  EXPECT_EQ(added->DefaultTotalPosition(), pvtp_After);
  // A false result means Cancel: the caller gets null and the slice still has three measures.
  EXPECT_EQ(pvxAddNewMeasure(&Slice, [](TpvxMeasureEditorForm&) { return false; }), nullptr);
  EXPECT_EQ(M().GetCount(), 3);
}

TEST_F(Dialogs, HandlerNamedAfterTheMeasureIsAddedAndOpened) {
  TpvxMeasureField* m = M().GetMeasure(0);
  std::vector<int32_t> opened;
  // Replaces the script editor with a recorder of the lines it is asked to open. It captures a
  // local by reference, so it must be taken out again before the test ends.
  pvxSetFormulaEditor([&](TComponent*, TpvxComponent* C, int32_t L) {
    EXPECT_EQ(C, &Slice);
    opened.push_back(L);
    return true;
  });
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 0);
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_Formula) - 1);
  const int32_t before = Slice.GetScript()->Count();
  form.EditScriptFunction(form.cbScriptFunction);
  // The combo was empty, so the name is made from the measure's name and the event: "sum" and
  // "OnGetValue" give "sumOnGetValue". The handler is written into the script and its name into
  // the combo.
  EXPECT_EQ(form.cbScriptFunction->Text(), "sumOnGetValue");
  EXPECT_GT(Slice.GetScript()->Count(), before);
  ASSERT_EQ(opened.size(), 1u);
  // The editor is to open 3 lines below the position at which the new handler is located.
  EXPECT_EQ(opened[0],
            pvxLocateEventHandler(Slice.GetScript(), Slice.GetScriptLanguage(), "sumOnGetValue", pvxGetValueEvent) + 3);
  // A second time the handler is found, not added again.
  const int32_t lines = Slice.GetScript()->Count();
  // Emptying the combo makes the form derive the same name again. The unchanged line count shows
  // that the existing handler was reused.
  form.cbScriptFunction->SetText("");
  form.EditScriptFunction(form.cbScriptFunction);
  EXPECT_EQ(Slice.GetScript()->Count(), lines);
  // A name missing from the script: nothing added, the editor on line 2.
  form.cbScriptFunction->SetText("nowhere");
  form.EditScriptFunction(form.cbScriptFunction);
  EXPECT_EQ(Slice.GetScript()->Count(), lines);
  EXPECT_EQ(opened.back(), 2);
  // The list offers the handler.
  form.FillScriptFunctions(form.cbScriptFunction);
  // The earlier attempts left a single handler in the script; "nowhere" was not added, so it is
  // not offered either.
  EXPECT_EQ(form.cbScriptFunction->Count(), 1);
  pvxSetFormulaEditor(nullptr);
}

TEST_F(Dialogs, FunctionCombosListOnDropDownAndEditOnDoubleClick) {
  std::vector<int32_t> opened;
  pvxSetFormulaEditor([&](TComponent*, TpvxComponent*, int32_t L) {
    opened.push_back(L);
    return true;
  });
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, M().GetMeasure(0), 0);
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_Formula) - 1);
  // A double click on the empty combo's text: the handler named after the
  // measure is added and opened.
  QWidget* text = pvxQt<QComboBox>(form.cbScriptFunction->Widget())->lineEdit();
  // In an editable combo the mouse events over the text go to its inner line edit, so the double
  // click is sent there and not to the combo.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), text->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text, &dbl);
  EXPECT_EQ(form.cbScriptFunction->Text(), "sumOnGetValue");
  ASSERT_EQ(opened.size(), 1u);
  // Each function list offers it as it opens, keeping the typed text.
  form.cbFilterFunction->SetText("typed");
  for (TComboBox* c : {form.cbScriptFunction, form.cbScriptFunctionTotal, form.cbFilterFunction}) {
    // The lists stay empty until they are opened, so they are filled on drop-down and show the
    // script as it is at that moment.
    EXPECT_EQ(c->Count(), 0);
    const std::string before = c->Text();
    c->SetDroppedDown(true);
    ASSERT_EQ(c->Count(), 1);
    EXPECT_EQ(c->Item(0), "sumOnGetValue");
    // Filling the list must not replace what is in the edit, even where the text matches no entry,
    // such as "typed".
    EXPECT_EQ(c->Text(), before);
    c->SetDroppedDown(false);
  }
  // Detail formulas take another event: the value lists no longer fit the
  // handler; the filter list still does.
  form.cbAggregate->SetItemIndex(static_cast<int32_t>(af_FormulaDetail) - 1);
  form.cbScriptFunctionTotal->SetDroppedDown(true);
  // This list held one entry when it was last opened, so 0 also shows that it is rebuilt on every
  // opening and not just filled once.
  EXPECT_EQ(form.cbScriptFunctionTotal->Count(), 0);
  form.cbScriptFunctionTotal->SetDroppedDown(false);
  form.cbFilterFunction->SetDroppedDown(true);
  EXPECT_EQ(form.cbFilterFunction->Count(), 1);
  form.cbFilterFunction->SetDroppedDown(false);
  pvxSetFormulaEditor(nullptr);
}

TEST_F(Dialogs, HandlerNameThatIsNoIdentifierAddsNothing) {
  TpvxMeasureField* m = M().GetMeasure(0);
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 0);
  // Such a name would put spaces and a semicolon into the script's code if it were used for a
  // handler. The form works with the name in the edit, although it has not been applied yet.
  form.edName->SetText("Sum of amount; end");
  const int32_t before = Slice.GetScript()->Count();
  form.EditScriptFunction(form.cbFilterFunction);
  EXPECT_EQ(Slice.GetScript()->Count(), before);
  EXPECT_EQ(form.cbFilterFunction->Text(), "");
  // The refusal is told to the user in one message, and both the script and the combo stay as they
  // were.
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Kind, "ShowMessage");
  // The measure name itself is stored as typed.
  form.Apply();
  EXPECT_EQ(m->Name(), "Sum of amount; end");
}

TEST_F(Dialogs, MeasureEditorRuleListDeletesMovesAndApplies) {
  TpvxMeasureField* m = M().GetMeasure(0);
  TpvxCustomHighlights rules;
  for (int32_t i = 0; i < 3; ++i) rules.Add("TpvxRangeHighlight");
  // Marks the last of three otherwise equal rules, so that its position can be followed through
  // the moves and deletions below.
  static_cast<TpvxRangeHighlight*>(rules.Items(2))->SetApplyTo(pvxApplyToBit(hatTotals));
  m->SetHighlights(&rules);
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 3);
  EXPECT_EQ(form.lbStyles->Count(), 3);
  EXPECT_EQ(form.SelectedHighlight(), 0);
  // The first rule is selected at the start, so it can move down but not up.
  EXPECT_FALSE(form.actMoveUp->Enabled());
  EXPECT_TRUE(form.actMoveDown->Enabled());
  // Without the rule dialog Add and Edit do nothing.
  form.actAddExecute();
  EXPECT_EQ(form.HighlightRules()->Count(), 3);
  form.SetSelectedHighlight(2);
  form.actMoveUpExecute();
  // The selection travels with the rule: moved from index 2 to 1, it stays selected, and the mark
  // is now found at 1.
  EXPECT_EQ(form.SelectedHighlight(), 1);
  EXPECT_EQ(form.HighlightRules()->Items(1)->ApplyTo(), pvxApplyToBit(hatTotals));
  // Deleting asks first. No leaves all three rules; Yes, given for index 0, removes one and moves
  // the marked rule up to the front.
  dialogs.AnswerResult(mrNo);
  form.actDeleteExecute();
  EXPECT_EQ(form.HighlightRules()->Count(), 3);
  form.SetSelectedHighlight(0);
  dialogs.AnswerResult(mrYes);
  form.actDeleteExecute();
  EXPECT_EQ(form.HighlightRules()->Count(), 2);
  // After a deletion no rule is selected, so the actions that need one are disabled.
  EXPECT_EQ(form.SelectedHighlight(), -1);
  EXPECT_FALSE(form.actDelete->Enabled());
  EXPECT_FALSE(form.actMoveDown->Enabled());
  // The form edits a list of its own. The measure still has three rules until Apply, after which
  // it has two with the marked one first.
  EXPECT_EQ(m->Highlights()->Count(), 3);  // not yet applied
  form.Apply();
  ASSERT_EQ(m->Highlights()->Count(), 2);
  EXPECT_EQ(m->Highlights()->Items(0)->ApplyTo(), pvxApplyToBit(hatTotals));
}

TEST_F(Dialogs, RuleDialogHookAddsAndReplacesRules) {
  TpvxMeasureField* m = M().GetMeasure(0);
  // The hook stands for the rule dialog. It returns a new rule and hands over its ownership; here
  // it ignores the rule passed in, so an edit replaces the old rule completely.
  pvxSetHighlightRuleDialog([](TComponent*, const TpvxCustomHighlight*) {
    std::unique_ptr<TpvxCustomHighlight> r = pvxCreateHighlight("TpvxRangeHighlight");
    r->SetApplyTo(pvxApplyToBit(hatGrandTotal));
    return r;
  });
  TpvxMeasureEditorForm form;
  form.Setup(&Slice, m, 3);
  EXPECT_TRUE(form.actAdd->Enabled());
  form.actAddExecute();
  form.actAddExecute();
  ASSERT_EQ(form.HighlightRules()->Count(), 2);
  // Each added rule goes to the end of the list and becomes the selected one, so after two
  // additions the selection is at index 1.
  EXPECT_EQ(form.SelectedHighlight(), 1);
  form.SetSelectedHighlight(0);
  form.actEditExecute();
  EXPECT_EQ(form.HighlightRules()->Items(0)->ApplyTo(), pvxApplyToBit(hatGrandTotal));
  // Edited into another kind of rule, the rule keeps its place.
  pvxSetHighlightRuleDialog(
      [](TComponent*, const TpvxCustomHighlight*) { return pvxCreateHighlight("TpvxContinuousHighlight"); });
  form.SetSelectedHighlight(0);
  form.actEditExecute();
  ASSERT_EQ(form.HighlightRules()->Count(), 2);
  EXPECT_EQ(form.HighlightRules()->Items(0)->RuleClassName(), "TpvxContinuousHighlight");
  EXPECT_EQ(form.HighlightRules()->Items(1)->RuleClassName(), "TpvxRangeHighlight");
  EXPECT_EQ(form.SelectedHighlight(), 0);
  // The hook is global, so it is removed again; other tests rely on there being no rule dialog.
  pvxSetHighlightRuleDialog(nullptr);
  form.Apply();
  EXPECT_EQ(m->Highlights()->Count(), 2);
}

// ------------------------------------------------------------ drill-through

// The text runs AText drawn when the grid paints.
int32_t RunsOf(TpvxDetailGrid& AGrid, const std::string& AText) {
  // The grid gets the same size as the recording canvas, so what it paints fits the surface. A
  // text run counts when its whole text equals AText, not when it merely contains it.
  AGrid.SetBounds(0, 0, 500, 300);
  TRecordingCanvas c(500, 300);
  AGrid.PaintWindow(&c);
  int32_t n = 0;
  for (const TCanvasCall* call : c.Find("TextRun")) n += call->Text == AText ? 1 : 0;
  return n;
}

TEST_F(Dialogs, DetailGridListsTheRecordsOfTheCell) {
  // Region rows: East, North, South; North holds two records.
  ASSERT_GE(Slice.GetRowCount(), 3);
  // Counts the rows that went through the copying checks. The final comparison with 1 makes sure
  // that this branch ran for exactly one row and was not silently skipped.
  int32_t checked = 0;
  for (int32_t row = 0; row < Slice.GetRowCount(); ++row) {
    // The count can be compared only after limiting it to 0 from below, which the checks on rows
    // and status text do with std::max.
    const int32_t expected = Slice.GetDetailRecordsCount(0, row);
    // The point is column 0 and the given row. The callback receives the finished form, toolbar
    // and grid and checks them in place of a modal run.
    ShowDetails(&Slice, psFlat, TPoint{0, row}, [&](TForm& F, TpvxCubeGridToolbar& B, TpvxDetailGrid& G) {
      EXPECT_EQ(F.Caption(), "Cell details");
      EXPECT_EQ(G.PaintStyle(), psFlat);
      EXPECT_EQ(G.Cube(), &Cube);
      EXPECT_EQ(B.CubeGrid(), &G);
      // The export button is live: the grid has a cube.
      EXPECT_TRUE(B.ButtonOf(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>())->Enabled());
      TpvxDetailDataZone* z = G.DataZone();
      ASSERT_EQ(z->GetRowCount(), std::max(0, expected));
      // The grid must list the slice's records in the slice's order, each row giving the index of
      // its record.
      for (int32_t r = 0; r < z->GetRowCount(); ++r) EXPECT_EQ(z->GetRowIndex(r), Slice.GetDetailRecords(0, row, r));
      // With no row selected yet the position is 0, so the cell with two records shows "0 : 2".
      EXPECT_EQ(G.StatusZone()->PositionText(), "0 : " + std::to_string(std::max(0, expected)));
      if (expected == 2) {
        // The cube grid's own copying lists the rows' records.
        z->SelectCell(0, 0, false);
        // Down with Shift extends the selection from the first row to the second in the same
        // column, so the copied text has one line for each of the two records.
        uint16_t k = VK_DOWN;
        z->KeyDown(k, ssShift);
        EXPECT_EQ(G.GetClipboardText(), "North\nNorth\n");
        EXPECT_EQ(RunsOf(G, "North"), 2);
        ++checked;
      }
      // Toolbar on top, the grid filling the rest, also after a resize;
      // never smaller than 30 x 70.
      F.SetClientSize(420, 260);
      F.Resize();
      EXPECT_EQ(B.BoundsRect().Top, 0);
      EXPECT_EQ(G.BoundsRect().Top, B.BoundsRect().Bottom);
      // The toolbar keeps its height and the grid takes the rest down to the client height of 260.
      EXPECT_EQ(G.BoundsRect().Bottom, 260);
      EXPECT_EQ(G.BoundsRect().Width(), 420);
      F.SetClientSize(5, 5);
      EXPECT_EQ(F.ClientWidth(), 30);
      EXPECT_EQ(F.ClientHeight(), 70);
    });
  }
  EXPECT_EQ(checked, 1);
}

TEST_F(Dialogs, DetailGridWithoutACellShowsNoRows) {
  TpvxDetailGrid grid;
  EXPECT_EQ(grid.Cube(), nullptr);
  grid.SetSlice(&Slice);
  EXPECT_EQ(grid.Cube(), &Cube);
  // The slice already provides the cube, but no cell has been set, so there is nothing to list.
  EXPECT_FALSE(grid.DataZone()->ValidData());
  EXPECT_EQ(grid.DataZone()->GetRowCount(), 0);
  // Without a cell the grid shows no columns either.
  EXPECT_EQ(grid.DataZone()->GetColCount(), 0);
  // Valid does not mean that records exist. In these cases a single coordinate of -1 makes the
  // position invalid, while 500 and -7 count as valid although the slice has no such cell. All of
  // them must show no rows.
  const struct {
    TPoint P;
    bool Valid;
  } cases[] = {{{500, 500}, true}, {{-1, 0}, false}, {{0, -1}, false}, {{-7, -7}, true}};
  for (const auto& c : cases) {
    grid.SetPosition(c.P);
    EXPECT_EQ(grid.DataZone()->ValidData(), c.Valid);
    EXPECT_EQ(grid.DataZone()->GetRowCount(), 0) << c.P.X << "," << c.P.Y;
    EXPECT_EQ(grid.StatusZone()->PositionText(), "0 : 0");
  }
  // No record rows are drawn.
  grid.SetPosition(TPoint{0, 1});
  EXPECT_EQ(grid.DataZone()->GetColCount(), 3);
  ASSERT_GT(grid.DataZone()->GetRowCount(), 0);
  // Text of the first record in column 0. It must be drawn for the real cell and be gone after the
  // move to 500, 500, which would expose rows left over from the earlier position.
  const std::string first = grid.DataZone()->GetText(0, grid.DataZone()->GetRowIndex(0));
  EXPECT_GT(RunsOf(grid, first), 0);
  grid.SetPosition(TPoint{500, 500});
  EXPECT_EQ(RunsOf(grid, first), 0);
}

TEST_F(Dialogs, DetailGridFollowsTheSliceAndForgetsIt) {
  TpvxDetailGrid grid;
  grid.SetSlice(&Slice);
  grid.SetPosition(TPoint{0, 1});
  const int32_t before = grid.DataZone()->GetRowCount();
  ASSERT_GT(before, 0);
  // Another layout: the same cell now holds the records of another member.
  Slice.BeginUpdate();
  // The position is not set again: the grid has to notice the changed slice by itself and reread
  // cell 0, 1, whose row now belongs to the finer layout.
  Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
  Slice.EndUpdate();
  EXPECT_EQ(grid.DataZone()->GetRowCount(), std::max(0, Slice.GetDetailRecordsCount(0, 1)));
  {
    TpvxSlice other;
    other.SetCube(&Cube);
    // Moves the grid from one living slice to another on the same cube; the block's end then
    // destroys the slice it is showing.
    grid.SetSlice(&other);
    EXPECT_EQ(grid.Slice(), &other);
  }
  // The freed slice is let go: no rows, no cube.
  EXPECT_EQ(grid.Slice(), nullptr);
  // The cube itself still exists, but the grid reaches it through the slice, so it has to report
  // none.
  EXPECT_EQ(grid.Cube(), nullptr);
  EXPECT_EQ(grid.DataZone()->GetRowCount(), 0);
}

}  // namespace
