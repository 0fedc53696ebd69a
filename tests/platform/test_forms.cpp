// Forms and modal runs, the dialog service with scripted answers, menus,
// tool bars, the standard control wrappers and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "foundation/pvxres.h"
#include "foundation/pvxservices.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvforms.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "platform/samples/pvcontrolsamples.h"
#include "rtl/dateutils.h"
#include "support_platform.h"

namespace {

// Adds nothing of its own to PlatformTest, so the tests here that replace a program-wide hook,
// such as the menu chooser, the dialog service or the main form, undo that themselves.
class Forms : public PlatformTest {};

// Runs AProc once the modal loop has started.
void Later(std::function<void()> AProc) { QMetaObject::invokeMethod(qApp, std::move(AProc), Qt::QueuedConnection); }

// Ends three runs of the same dialog in three ways: a result set in code, a button that carries a
// result, and the Escape key. Reusing one object also shows that a finished run leaves nothing
// behind that would end the next one early.
TEST_F(Forms, ScriptedModalDialogReturnsItsResult) {
  TButtonDialog dlg(nullptr, "Dialog", 200, 80);
  EXPECT_EQ(dlg.Caption(), "Dialog");
  bool wasModal = false;
  // ShowModal blocks, so whatever has to happen during the run is queued first. The captured
  // locals outlive the call because ShowModal returns before they go.
  Later([&] {
    wasModal = dlg.InModal();
    dlg.SetModalResult(mrOk);
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(dlg.InModal());
  // A button with a modal result ends the run with it.
  auto* yes = new TButton(&dlg);
  yes->ModalResult = mrYes;
  // The dialog passed to the constructor owns the button; the parent decides where it is placed,
  // which for this dialog is its content area.
  yes->SetParent(dlg.Content());
  Later([&] { yes->Click(); });
  EXPECT_EQ(dlg.ShowModal(), mrYes);
  // Escape cancels.
  Later([&] {
    // Sent straight to the dialog's widget, so the test does not depend on which window has the
    // keyboard focus.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pvxQt(dlg.Widget()), &esc);
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

// Covers the two points where a close can be steered: OnCloseQuery may refuse it, and OnClose
// decides what becomes of the form afterwards.
TEST_F(Forms, CloseQueryCanKeepTheFormOpenAndCloseCanFreeIt) {
  TForm form;
  int asked = 0;
  // The count is raised before it is compared: the first query gives 1 > 1, a refusal, and the
  // second 2 > 1, a consent.
  form.OnCloseQuery = [&](TObject*, bool& Can) { Can = ++asked > 1; };
  Later([&] {
    form.SetModalResult(mrOk);  // refused
    // A refused close also leaves the modal run going, so the second SetModalResult still has a
    // run to end.
    EXPECT_TRUE(form.InModal());
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(asked, 2);

  auto* freed = new TForm();
  bool destroyed = false;
  // The flag is a local of the test because the form itself can no longer be asked once it is
  // gone.
  freed->OnDestroy = [&](TObject*) { destroyed = true; };
  freed->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
  freed->Show();
  // With caFree, Close leaves the deletion to the event loop. The pointer is still good on return
  // and must not be used after the next processEvents.
  freed->Close();
  EXPECT_FALSE(destroyed) << "freed after the closing event";
  QApplication::processEvents();
  EXPECT_TRUE(destroyed);
}

TEST_F(Forms, SizesBordersAndPopups) {
  TForm form;
  int resized = 0, deactivated = 0;
  form.OnResize = [&](TObject*) { ++resized; };
  form.OnDeactivate = [&](TObject*) { ++deactivated; };
  form.SetClientSize(300, 200);
  form.SetMinSize(100, 50);
  EXPECT_EQ(form.ClientWidth(), 300);
  EXPECT_EQ(form.ClientHeight(), 200);
  form.SetBorderStyle(bsToolWindow);
  EXPECT_TRUE(pvxQt(form.Widget())->windowFlags() & Qt::Tool);
  form.SetPopup(true);
  EXPECT_TRUE(form.IsPopup());
  EXPECT_TRUE(pvxQt(form.Widget())->windowFlags() & Qt::FramelessWindowHint);
  form.Show();
  form.SetClientSize(200, 100);
  // Delivers resize events still waiting in the queue before the count is read.
  QApplication::sendPostedEvents();
  // A lower bound, since two size changes were made and how many resize events they produce is up
  // to the platform.
  EXPECT_GE(resized, 1);
  // The event is made by hand, so the handler can be checked without a second window taking the
  // activation. The count is read before Hide, which might deactivate the form as well.
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(pvxQt(form.Widget()), &deactivate);
  EXPECT_EQ(deactivated, 1);
  form.Hide();
}

// Answers are used up in the order they were queued: the text goes to InputQuery, mrYes to the
// first MessageDlg and the cancel to SelectDirectory. Each question is recorded as well, whether
// or not an answer was left for it.
TEST_F(Forms, DialogServiceAnswersFromAScript) {
  TScriptedDialogService script;
  // Makes the script the service that pvxDialogs() returns while the scope lives. It is declared
  // after the script, so it is destroyed first and the service never points at a dead object.
  TDialogServiceScope scope(&script);
  script.AnswerText("typed");
  script.AnswerResult(mrYes);
  script.AnswerCancel();
  std::string value = "proposal";
  EXPECT_TRUE(pvxDialogs()->InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "typed");
  EXPECT_EQ(pvxDialogs()->MessageDlg("Delete?", mtConfirmation, mbYesNo), mrYes);
  std::string dir = "/keep";
  EXPECT_FALSE(pvxDialogs()->SelectDirectory("Folder", "/", dir));
  // A cancelled question must leave the caller's variable as it was.
  EXPECT_EQ(dir, "/keep");
  // Nothing left in the script: the question is cancelled.
  EXPECT_EQ(pvxDialogs()->MessageDlg("Again?", mtWarning, mbOKCancel), mrCancel);
  pvxDialogs()->ShowMessage("Plain");
  // InputQuery, MessageDlg, SelectDirectory, the unanswered MessageDlg and ShowMessage make five,
  // so index 4 is the last of them.
  ASSERT_EQ(script.Questions().size(), 5u);
  EXPECT_EQ(script.Questions()[0].Kind, "InputQuery");
  EXPECT_EQ(script.Questions()[1].Text, "Delete?");
  EXPECT_EQ(script.Questions()[1].Buttons, mbYesNo);
  EXPECT_EQ(script.Questions()[4].Kind, "ShowMessage");
  // The cube's messages reach the same service.
  pvxRouteMessagesToDialogs();
  pvxShowMessage("Unknown cube format!");
  // The message hook is program-wide and would otherwise stay set for the tests that follow.
  pvxSetShowMessageProc(nullptr);
  EXPECT_EQ(script.Questions().back().Text, "Unknown cube format!");
}

// One options object goes through three saves: replacing refused, replacing accepted, and a new
// name. The script answers the file name first and then, where the file exists, the question about
// replacing it.
TEST_F(Forms, SaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "pv_platform_save_test";
  std::filesystem::create_directories(dir);
  std::string existing = (dir / "cube.mdc").string();
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // dialog looks for it.
  std::ofstream(existing) << "x";
  TScriptedDialogService script;
  TDialogServiceScope scope(&script);
  TFileDialogOptions o;
  // Given without the dot: the typed name "cube" becomes "cube.mdc", which is the existing file
  // and so brings up the question.
  o.DefaultExt = "mdc";
  o.OverwritePrompt = true;
  o.Filter = "Cube files (*.mdc)|*.mdc|All files|*";
  script.AnswerText((dir / "cube").string());  // the file name
  script.AnswerResult(mrNo);                   // do not replace
  EXPECT_FALSE(pvxDialogs()->SaveFile(o));
  // The completed name is written back even though the save was refused.
  EXPECT_EQ(o.FileName, existing);
  script.AnswerText((dir / "cube").string());
  script.AnswerResult(mrYes);
  EXPECT_TRUE(pvxDialogs()->SaveFile(o));
  // This name has an extension, so DefaultExt is not appended to it.
  script.AnswerText((dir / "new.txt").string());
  EXPECT_TRUE(pvxDialogs()->SaveFile(o)) << "a new file needs no question";
  EXPECT_EQ(o.FileName, (dir / "new.txt").string());
  // Two saves with a file name and a replace question each, plus one with the file name alone: 2 +
  // 2 + 1 = 5.
  EXPECT_EQ(script.Questions().size(), 5u);
  // Captions and masks alternate between the bars. Each pair becomes "caption (masks)", pairs are
  // joined by ";;", and semicolons between masks turn into blanks. The mask shows twice here
  // because the caption already spells it out.
  EXPECT_EQ(pvxQtFileFilter(o.Filter), "Cube files (*.mdc) (*.mdc);;All files (*)");
  EXPECT_EQ(pvxQtFileFilter("Texts|*.txt;*.csv"), "Texts (*.txt *.csv)");
  std::filesystem::remove_all(dir);
}

// The platform's own file dialogs open on the caller's filter and report
// the one the user left chosen, so a caller can act by it.
TEST_F(Forms, FileDialogsReportTheChosenFilter) {
  // A null service selects the platform's own dialogs, so this test drives real QFileDialog
  // objects instead of a script.
  TDialogServiceScope platform(nullptr);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pv_platform_filter_test";
  std::filesystem::create_directories(dir);
  // The open cases need a file that exists, because accepting the dialog checks the name.
  std::ofstream(dir / "kept.mds") << "x";
  struct TCase {
    bool Save;
    // Both are positions in the filter list counted from 1, as FilterIndex is.
    int32_t Start, Chosen;
    const char* Name;
    bool Accept;
  } cases[] = {
      {true, 1, 2, "layout.mdc", true},  // a name typed with the other extension
      {true, 2, 1, "cube", true},       {true, 1, 1, "same.mdc", true}, {false, 1, 2, "kept.mds", true},
      {false, 2, 1, "kept.mds", true},  {true, 1, 2, "never", false},
  };
  for (const TCase& c : cases) {
    const std::string path = (dir / c.Name).string();
    QString openedWith;
    QStringList filters;
    // Runs inside the dialog's own loop. The locals it fills are read after SaveFile or OpenFile
    // has returned. A failed ASSERT in here leaves the lambda, not the test.
    Later([&] {
      // The service does not hand out its dialog, so it is looked up as the active modal widget.
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(fd, nullptr) << "no file dialog";
      filters = fd->nameFilters();
      openedWith = fd->selectedNameFilter();
      if (!c.Accept) {
        fd->reject();
        return;
      }
      // The list counts from 0 and Chosen from 1, so Chosen 2 picks filters[1], the schema files.
      fd->selectNameFilter(filters.value(c.Chosen - 1));
      fd->selectFile(QString::fromStdString(path));
      // QFileDialog makes accept protected; through QDialog the same virtual function can be
      // called from outside.
      static_cast<QDialog*>(fd)->accept();  // the file dialog's own checks run
    });
    TFileDialogOptions o;
    o.Filter = "Cube files|*.mdc|Cube schema files|*.mds";
    o.FilterIndex = c.Start;
    const bool ok = c.Save ? pvxDialogs()->SaveFile(o) : pvxDialogs()->OpenFile(o);
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ok, c.Accept);
    // Must hold before the next line indexes the list by Start - 1.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(openedWith.toStdString(), filters[c.Start - 1].toStdString());
    if (!c.Accept) {
      // The cancelled case rejects before it touches the filter, so the index must come back as
      // the 1 it started with.
      EXPECT_EQ(o.FilterIndex, c.Start) << "a cancelled dialog reports nothing";
      continue;
    }
    EXPECT_EQ(o.FilterIndex, c.Chosen);
    // DefaultExt is not set here, so the name comes back as it was typed: "cube" gets no
    // extension, and "layout.mdc" keeps its own although the schema filter was chosen.
    EXPECT_EQ(o.FileName, path);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Forms, DesktopOpenerRefusesWhatIsNotAFile) {
  EXPECT_FALSE(pvxOpenDocumentOnDesktop(""));
  EXPECT_FALSE(pvxOpenDocumentOnDesktop("/no/such/file.xls"));
  // The folder exists, so a test for existence alone would let it through.
  EXPECT_FALSE(pvxOpenDocumentOnDesktop(std::filesystem::temp_directory_path().string())) << "a folder";
}

// Popup fires OnPopup, lets the installed chooser stand in for the user's pick, and clicks the
// item that was returned. The test then checks what the click did to the radio group and what a
// cancelled popup leaves alone.
TEST_F(Forms, MenusPrepareOnPopupAndDispatchClicks) {
  TPopupMenu menu;
  std::vector<std::string> clicked;
  auto add = [&](TMenuItem* parent, const std::string& caption, intptr_t tag) {
    auto* i = new TMenuItem();
    i->SetCaption(caption);
    i->SetTag(tag);
    // One handler serves all the items and takes the caption from the sender. The log is captured
    // by reference, so it has to outlive the clicks.
    i->OnClick = [&clicked](TObject* S) { clicked.push_back(static_cast<TMenuItem*>(S)->Caption()); };
    parent->Add(i);
    return i;
  };
  TMenuItem* left = add(menu.Items(), "&Left", 0);
  TMenuItem* right = add(menu.Items(), "&Right", 1);
  add(menu.Items(), "-", 2);
  TMenuItem* sub = add(menu.Items(), "Display as", 3);
  TMenuItem* value = add(sub, "Value", 10);
  for (TMenuItem* r : {left, right}) {
    // RadioItem makes the two exclude each other, and AutoCheck makes a click set the mark without
    // help from the handler.
    r->RadioItem = true;
    r->AutoCheck = true;
  }
  left->SetChecked(true);
  int prepared = 0;
  menu.OnPopup = [&](TObject*) {
    ++prepared;
    value->Enabled = true;
  };
  // Find matches "Right" to the caption "&Right": the accelerator mark does not count in the
  // search, though Caption() still returns it, as the click log below shows.
  pvxSetMenuChooser([&](TPopupMenu*) { return menu.Items()->Find("Right"); });
  menu.Popup(10, 10);
  EXPECT_EQ(prepared, 1);
  EXPECT_TRUE(right->Checked());
  EXPECT_FALSE(left->Checked()) << "radio items of one group";
  EXPECT_EQ(clicked, std::vector<std::string>{"&Right"});
  EXPECT_TRUE(menu.Items()->Items(2)->IsSeparator());
  EXPECT_EQ(value->Parent(), sub);
  EXPECT_EQ(sub->Items(0)->Tag(), 10);
  // A null item means the menu was closed without a choice, so nothing may be clicked.
  pvxSetMenuChooser([](TPopupMenu*) { return nullptr; });
  menu.Popup(0, 0);
  EXPECT_EQ(clicked.size(), 1u) << "cancelled";
  pvxSetMenuChooser(nullptr);
  // Takes out "&Left". Of the four top-level items three remain, and "&Right" moves from index 1
  // to 0. "Value" belongs to the submenu and is not counted.
  menu.Items()->Delete(0);
  EXPECT_EQ(menu.Items()->Count(), 3);
  EXPECT_EQ(right->MenuIndex(), 0);
}

// Covers how the button styles differ on a click: a plain one fires OnClick, a check button flips
// its state, and a drop-down button runs its menu.
TEST_F(Forms, ToolBarButtonsCheckAndDropDown) {
  TToolBar bar;
  bar.SetImages(pvxImageResources()->GetToolImages());
  TToolButton* save = bar.AddButton(tbsButton, 0, "Save");
  bar.AddButton(tbsDivider);
  TToolButton* zeros = bar.AddButton(tbsCheck, 5, "Hide row zeros");
  TToolButton* load = bar.AddButton(tbsDropDown, 1, "Load");
  // The divider counts as a button, so later indexes include it.
  EXPECT_EQ(bar.ButtonCount(), 4);
  int saves = 0;
  save->OnClick = [&](TObject*) { ++saves; };
  save->Click();
  EXPECT_EQ(saves, 1);
  zeros->Click();
  EXPECT_TRUE(zeros->Down());
  zeros->Click();
  EXPECT_FALSE(zeros->Down());
  // Click made from code respects Enabled too, so the count below stays at 1.
  save->SetEnabled(false);
  save->Click();
  EXPECT_EQ(saves, 1);
  TPopupMenu menu;
  auto* item = new TMenuItem();
  item->SetCaption("Load cube");
  int loads = 0;
  item->OnClick = [&](TObject*) { ++loads; };
  menu.Items()->Add(item);
  load->DropdownMenu = &menu;
  // The chooser is handed the menu being popped up, so it can pick from it without knowing which
  // button it belongs to.
  pvxSetMenuChooser([&](TPopupMenu* M) { return M->Items()->Items(0); });
  load->DropDown();
  pvxSetMenuChooser(nullptr);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(zeros->Hint(), "Hide row zeros");
  pvxImageResources();
  pvxFreeImageResources();
}

TEST_F(Forms, StandardControlsKeepTheirValues) {
  TForm form;
  int a = 1, b = 2;
  auto* combo = new TComboBox(&form);
  combo->AddItem("A", &a);
  combo->AddItem("B", &b);
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Object(combo->ItemIndex()), &b);
  // The list has two entries; an index past the end gives null instead of failing.
  EXPECT_EQ(combo->Object(5), nullptr);
  auto* checks = new TCheckListBox(&form);
  // Set before the third state is used, since row 1 is about to be given cbGrayed.
  checks->SetAllowGrayed(true);
  checks->AddItem("x");
  checks->AddItem("y");
  int clicks = 0;
  checks->OnClickCheck = [&](TObject*, int32_t) { ++clicks; };
  checks->SetState(1, cbGrayed);
  checks->SetChecked(0, true);
  EXPECT_TRUE(checks->Checked(0));
  EXPECT_EQ(checks->State(1), cbGrayed);
  EXPECT_EQ(clicks, 0) << "set in code, no click";
  auto* date = new TDateEdit(&form);
  EXPECT_TRUE(date->IsEmpty());
  // An empty date edit reports 0, so IsEmpty is the clear way to ask whether a date was entered.
  EXPECT_EQ(date->Date(), 0);
  date->SetDate(EncodeDate(2024, 2, 29));
  EXPECT_FALSE(date->IsEmpty());
  EXPECT_EQ(date->Date(), EncodeDate(2024, 2, 29));
  date->Clear();
  EXPECT_TRUE(date->IsEmpty());
  auto* colours = new TColorBox(&form);
  int n = colours->Count();
  // Teal is already in the list and adds nothing. The mixed colour below is not, so selecting it
  // appends one entry.
  colours->SetSelected(clTeal);
  EXPECT_EQ(colours->Count(), n);
  colours->SetSelected(RGBToColor(1, 2, 3));
  EXPECT_EQ(colours->Count(), n + 1);
  EXPECT_EQ(colours->Selected(), RGBToColor(1, 2, 3));
  auto* radios = new TRadioGroup(&form);
  radios->AddItem("a");
  radios->AddItem("b");
  EXPECT_EQ(radios->ItemIndex(), -1);
  radios->SetItemIndex(1);
  EXPECT_EQ(radios->ItemIndex(), 1);
  // -1 means no choice, and it can be set again after a button was chosen.
  radios->SetItemIndex(-1);
  EXPECT_EQ(radios->ItemIndex(), -1);
  auto* pages = new TPageControl(&form);
  pages->AddPage("one");
  pages->AddPage("two");
  // Hiding the tabs takes away the user's way to switch, while code can still change the page.
  pages->SetShowTabs(false);
  pages->SetActivePageIndex(1);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  auto* spin = new TSpinEdit(&form);
  spin->SetRange(1, 10);
  // A value outside the range is pulled to the nearest limit, here from 50 to 10.
  spin->SetValue(50);
  EXPECT_EQ(spin->Value(), 10);
  auto* header = new THeaderControl(&form);
  header->AddSection("A", 40);
  header->AddSection("B", 60);
  EXPECT_EQ(header->SectionCount(), 2);
  EXPECT_EQ(header->SectionWidth(1), 60);
  auto* tree = new TTreeView(&form);
  TTreeNode* root = tree->AddNode(nullptr, "root", &a);
  tree->AddNode(root, "child", &b);
  // Counts root nodes; the child under "root" is left out.
  EXPECT_EQ(tree->TopCount(), 1);
  EXPECT_EQ(TTreeView::NodeData(root), &a);
  auto* edit = new TEdit(&form);
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetText("abc");
  EXPECT_EQ(edit->Text(), "abc");
  // Unlike the check list's OnClickCheck, an edit's OnChange also fires for text set in code, once
  // for each change.
  EXPECT_EQ(changes, 1);
  auto* memo = new TMemo(&form);
  memo->SetText("one\ntwo");
  EXPECT_EQ(memo->Lines().size(), 2u);
}

// Each combo logs into one shared list, so both the events and their order can be compared for the
// plain list and the editable kind.
TEST_F(Forms, ComboTellsItsDropDownAndDoubleClicks) {
  TForm form;
  form.SetClientSize(300, 100);
  auto* list = new TComboBox(&form);
  auto* editable = new TComboBox(&form, csDropDown);
  list->SetParent(&form);
  editable->SetParent(&form);
  list->SetBounds(0, 0, 140, 24);
  editable->SetBounds(150, 0, 140, 24);
  form.Show();
  std::vector<std::string> log;
  for (TComboBox* c : {list, editable}) {
    // The handlers keep copies of the name and of the combo pointer, since the loop variables are
    // gone by the time they run.
    const std::string name = c == list ? "list" : "editable";
    // The handler refills the list before it opens.
    c->OnDropDown = [&log, c, name](TObject* S) {
      EXPECT_EQ(S, c);
      // The handler is called before the list opens, which is what lets it replace the entries in
      // time to be shown.
      EXPECT_FALSE(c->DroppedDown());
      c->Clear();
      c->AddItem("a");
      c->AddItem("b");
      log.push_back("dropdown " + name);
    };
    c->OnDblClick = [&log, name](TObject*) { log.push_back("dblclick " + name); };
  }
  list->SetDroppedDown(true);
  EXPECT_TRUE(list->DroppedDown());
  // The combo was empty until now; both entries come from the handler.
  EXPECT_EQ(list->Count(), 2);
  list->SetDroppedDown(true);  // open already: not told again
  list->SetDroppedDown(false);
  EXPECT_FALSE(list->DroppedDown());
  // The keyboard opens it as the user does.
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  QApplication::sendEvent(pvxQt(editable->Widget()), &altDown);
  EXPECT_TRUE(editable->DroppedDown());
  editable->SetDroppedDown(false);
  // Two entries for three requests to open: the repeated SetDroppedDown(true) added none.
  EXPECT_EQ(log, (std::vector<std::string>{"dropdown list", "dropdown editable"}));
  // A double click on the combo, or on the text of the editable one.
  auto dblclick = [](QWidget* W) {
    // The event carries the same point twice, in the widget's own coordinates and in those of the
    // screen.
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), W->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
  };
  log.clear();
  // The press of a double click opens a plain list, as a single one does.
  dblclick(pvxQt(list->Widget()));
  // The double click left the list open; it is closed before the other combo gets its turn.
  list->SetDroppedDown(false);
  // The text of an editable combo is a child widget of its own, so a real double click lands there
  // and not on the combo.
  dblclick(pvxQt<QComboBox>(editable->Widget())->lineEdit());
  EXPECT_FALSE(editable->DroppedDown());
  const std::vector<std::string> expected = {"dropdown list", "dblclick list", "dblclick editable"};
  EXPECT_EQ(log, expected);
}

TEST_F(Forms, FormFontReachesItsControls) {
  TForm form;
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  auto* own = new TLabel(&form);
  own->SetParent(&form);
  // A negative height gives the size in pixels, so -20 arrives at the widget as pixelSize 20.
  own->Font().SetHeight(-20);
  // Font() is edited in place; FontChanged() follows a batch of edits to carry them to the widget
  // and, on a form, to its controls.
  own->FontChanged();
  form.Font().SetName("Tahoma");
  form.Font().SetHeight(-11);
  form.FontChanged();
  EXPECT_EQ(pvxQt(form.Widget())->font().pixelSize(), 11);
  EXPECT_EQ(pvxQt(label->Widget())->font().pixelSize(), 11);
  EXPECT_EQ(pvxQt(own->Widget())->font().pixelSize(), 20) << "a control's own font stays";
  // Controls placed later take it too.
  auto* later = new TButton(&form);
  later->SetParent(&form);
  EXPECT_EQ(pvxQt(later->Widget())->font().pixelSize(), 11);
}

TEST_F(Forms, ClipboardCarriesTextAndBitmaps) {
  // Tabs and the CR LF pair separate cells and rows of a pasted table, so they must come back
  // unchanged.
  pvxClipboardSetText("a\tb\r\nc\td");
  EXPECT_EQ(pvxClipboardText(), "a\tb\r\nc\td");
  TBitmap b(3, 3);
  b.SetPixel(1, 1, clRed);
  pvxClipboardSetBitmap(&b);
  TBitmap c;
  // An assertion, because the pixel read below needs the bitmap to have been filled.
  ASSERT_TRUE(pvxClipboardBitmap(&c));
  EXPECT_EQ(c.Pixel(1, 1), clRed);
}

TEST_F(Forms, ControlSamplesRender) {
  TBitmap b;
  pvxRenderControlSamples(&b);
  // Lower bounds on the size only; the picture itself is not compared.
  EXPECT_GT(b.Width(), 500);
  EXPECT_GT(b.Height(), 200);
}

class TMessageForm : public TForm {
public:
  std::vector<uint32_t> Messages;
  // Does not pass the message on to TForm, so the base class does not get to handle what is
  // recorded here.
  void WndProc(TMessage& M) override { Messages.push_back(M.Msg); }
};

// A drop-down whose close handler shows a message: the toolkit closes open
// drop-downs when the message's modal window shows, which closed the form
// again inside its own handler and freed it there (the walker's seed
// 2521133428, a Top-N unticked while a filter's script fails).
TEST_F(Forms, APopupClosedAgainWhileItsCloseHandlerShowsAMessageIsFreedAfterIt) {
  auto* popup = new TForm();
  popup->SetPopup(true);
  bool destroyed = false;
  int handled = 0;
  popup->OnDestroy = [&](TObject*) { destroyed = true; };
  popup->OnClose = [&](TObject*, TCloseAction& A) {
    // Set before the message is shown, so the decision to free the form is already made when the
    // nested close arrives.
    A = caFree;
    // Should the handler be entered again, it stops here instead of opening a second message
    // inside the first.
    if (++handled > 1) return;
    TForm message;
    Later([&] {
      // Closes the widget directly, as the toolkit does with an open drop-down, while the outer
      // OnClose is still waiting in ShowModal.
      pvxQt(popup->Widget())->close();
      // Gives a wrongly early deletion the chance to happen here, where the next check would catch
      // it.
      QApplication::processEvents();
      EXPECT_FALSE(destroyed) << "freed under its own close handler";
      // The nested close may hide the form, but the object has to live until the outer handler
      // returns.
      EXPECT_FALSE(popup->Visible());
      message.SetModalResult(mrOk);
    });
    EXPECT_EQ(message.ShowModal(), mrOk);
  };
  popup->Show();
  popup->Close();
  EXPECT_EQ(handled, 1) << "the handler runs once";
  EXPECT_FALSE(destroyed);
  // Close has returned, so the postponed deletion may now run. The popup pointer is dead after
  // this line.
  QApplication::processEvents();
  EXPECT_TRUE(destroyed);
}

// With caFree a modal form cannot go at the moment it closes, because its caller still reads
// ModalResult after ShowModal returns. The deletion waits for the next round of queued calls.
TEST_F(Forms, ModalFormFreesItselfAfterTheCallerReadItsResult) {
  auto* form = new TMessageForm();
  bool destroyed = false;
  form->OnDestroy = [&](TObject*) { destroyed = true; };
  form->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
  // Posted while the form is not yet on screen. The message has to wait in the queue and arrive
  // ahead of the call queued next.
  form->PostMessage(WM_USER + 1);
  Later([&] {
    EXPECT_EQ(form->Messages, std::vector<uint32_t>{WM_USER + 1}) << "posted before the run, handled in it";
    form->SetModalResult(mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(destroyed) << "still there for the caller";
  EXPECT_EQ(form->ModalResult(), mrOk);
  // The form is already due to be freed, so this message would reach a dead object if the queue
  // did not drop it.
  form->PostMessage(WM_APP + 1);
  pvxProcessQueuedCalls();
  EXPECT_TRUE(destroyed) << "and the message posted to it is dropped";
}

TEST_F(Forms, MenuItemsOwnedByAFormMayGoBeforeTheirMenu) {
  auto* form = new TForm();
  auto* menu = new TPopupMenu(form);
  auto* item = new TMenuItem(form);
  item->SetCaption("Owned by the form");
  menu->Items()->Add(item);
  // An item that is destroyed takes itself out of its menu; otherwise the menu would keep a
  // pointer to it and free it a second time.
  delete item;
  EXPECT_EQ(menu->Items()->Count(), 0);
  auto* again = new TMenuItem(form);
  menu->Items()->Add(again);
  delete form;  // frees the item first, then the menu
}

// A tool bar keeps two lists in step, its own buttons and the actions of the QToolBar below it.
// Clearing has to empty both, and the bar must take new buttons afterwards.
TEST_F(Forms, ToolBarClearsItsButtonsWithTheirPlatformButtons) {
  TToolBar bar;
  int clicks = 0;
  TToolButton* b = bar.AddButton(tbsButton, 0, "One");
  b->OnClick = [&](TObject*) { ++clicks; };
  bar.AddButton(tbsSeparator);
  // A separator has an action of its own, so the one button and the separator make two.
  EXPECT_EQ(pvxQt<QToolBar>(bar.Native())->actions().size(), 2);
  // Frees the buttons, so the pointer kept from AddButton must not be used from here on.
  bar.ClearButtons();
  EXPECT_EQ(bar.ButtonCount(), 0);
  EXPECT_TRUE(pvxQt<QToolBar>(bar.Native())->actions().isEmpty());
  bar.AddButton(tbsCheck, 1, "Two")->Click();
  EXPECT_TRUE(bar.Buttons(0)->Down());
}

TEST_F(Forms, ScrollBarReportsUserScrollsAndPositionChanges) {
  TScrollBar bar(nullptr, sbVertical);
  EXPECT_EQ(bar.Kind(), sbVertical);
  EXPECT_GT(pvxScrollBarSize(), 0);
  std::vector<std::string> log;
  // P is a reference to the proposed position, so a handler can read where the scroll would go and
  // also redirect it.
  bar.OnScroll = [&](TObject*, TScrollCode C, int32_t& P) {
    log.push_back("scroll " + std::to_string(C) + " " + std::to_string(P));
  };
  bar.OnChange = [&](TObject*) { log.push_back("change " + std::to_string(bar.Position())); };
  bar.SetParams(5, 0, 20);
  bar.SetSmallChange(1);
  bar.SetLargeChange(4);
  EXPECT_EQ(bar.Max(), 20);
  EXPECT_EQ(bar.LargeChange(), 4);
  // The arguments are position, minimum and maximum. The maximum 3 is below the minimum 10 and
  // becomes 10, which leaves 10 as the one position possible, so 30 ends there too.
  bar.SetParams(30, 10, 3);  // maximum raised to the minimum, position kept inside
  EXPECT_EQ(bar.Min(), 10);
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.Position(), 10);
  bar.SetParams(5, 0, 20);
  // SetParams may fire OnChange itself, so the log starts empty for the steps compared below.
  log.clear();
  // From 5, a line down gives 6, a page up of 4 gives 2, and the bottom is 20. A user scroll logs
  // OnScroll first and then OnChange, while SetPosition logs the change alone.
  bar.UserScroll(scLineDown);
  bar.UserScroll(scPageUp);
  bar.UserScroll(scBottom);
  bar.SetPosition(7);
  std::vector<std::string> expected = {"scroll 1 6",  "change 6",  "scroll 2 2", "change 2",
                                       "scroll 7 20", "change 20", "change 7"};
  EXPECT_EQ(log, expected);
  // The handler may change where a scroll goes; dragging the thumb tracks,
  // then ends.
  bar.OnScroll = [&](TObject*, TScrollCode C, int32_t& P) {
    log.push_back("scroll " + std::to_string(C) + " " + std::to_string(P));
    // From 7 a line up would propose 6; the handler overrides it with 0, and that is the position
    // taken.
    if (C == scLineUp) P = 0;
  };
  log.clear();
  bar.UserScroll(scLineUp);
  EXPECT_EQ(bar.Position(), 0);
  log.clear();
  // One call stands for a whole drag. The position changes at the tracking step, so the two scroll
  // codes that follow, still at 12, bring no further change.
  bar.UserScroll(scPosition, 12);
  expected = {"scroll 5 12", "change 12", "scroll 4 12", "scroll 8 12"};
  EXPECT_EQ(log, expected);
}

// A drop-down that draws itself and takes its own input.
class TDrawnPopup : public TForm {
public:
  std::vector<std::string> Log;
  void Paint(TCanvas* C) override {
    C->Brush().Color = clYellow;
    // Covers the 40 by 30 client area the test sets. The text starts at 2,2, and the test reads
    // its pixel near the opposite corner to stay clear of it.
    C->FillRect(TRect(0, 0, 40, 30));
    C->Font().SetColor(clBlack);
    C->TextOut(2, 2, "row");
  }
  void MouseDown(TMouseButton B, TShiftState, int32_t X, int32_t Y) override {
    Log.push_back("down " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  bool MouseWheel(TShiftState, int32_t Delta, TPoint) override {
    Log.push_back("wheel " + std::to_string(Delta));
    // Tells the caller that the wheel was handled here.
    return true;
  }
  void KeyDown(uint16_t& Key, TShiftState) override {
    Log.push_back("key " + std::to_string(Key));
    if (Key == VK_DOWN) Key = 0;  // used up
  }
};

// Feeds mouse, wheel and key events to the widget and checks what reaches the form's virtual
// methods, then compares painting with and without SetSelfDrawn.
TEST_F(Forms, SelfDrawnFormPaintsItselfAndTakesItsInput) {
  TDrawnPopup popup;
  popup.SetPopup(true);
  popup.SetSelfDrawn(true);
  popup.SetClientSize(40, 30);
  TBitmap b;
  // Paints into a bitmap, so the form never has to be shown; the bitmap takes the size of the
  // client area.
  popup.PaintTo(&b);
  ASSERT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Pixel(30, 25), clYellow);
  QWidget* w = pvxQt(popup.Widget());
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
  // The angle delta of 120 is one notch of a usual wheel and is passed on unscaled; the pixel
  // delta is left empty.
  QWheelEvent wheel(QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(w, &key);
  // The left button is number 0, and Qt's Key_Down arrives translated to VK_DOWN, which is 40.
  std::vector<std::string> expected = {"down 0 5,6", "wheel 120", "key 40"};
  EXPECT_EQ(popup.Log, expected);
  // A plain form keeps the dialog's own look: its colour is not painted.
  TForm plain;
  plain.SetColor(clRed);
  plain.SetClientSize(20, 20);
  TBitmap pb;
  plain.PaintTo(&pb);
  EXPECT_NE(pb.Pixel(10, 10), clRed);
  // The same form and colour now do get painted, so the switch alone makes the difference.
  plain.SetSelfDrawn(true);
  plain.PaintTo(&pb);
  EXPECT_EQ(pb.Pixel(10, 10), clRed);
}

// Memory running out while a window paints: the error is reported in the
// program's own words (not the library's name of the error), once the
// paint is over rather than from inside it, and the window paints again.
class TOutOfMemoryOnce : public TForm {
public:
  bool Fail = true;
  void Paint(TCanvas* C) override {
    if (Fail) {
      // Cleared before the throw, since nothing after it runs; otherwise the next paint would fail
      // as well.
      Fail = false;
      throw std::bad_alloc();
    }
    C->Brush().Color = clYellow;
    C->FillRect(TRect(0, 0, 40, 30));
  }
};

TEST_F(Forms, MemoryRunningOutInAPaintIsReportedAfterItAndThePaintRecovers) {
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  TOutOfMemoryOnce form;
  form.SetSelfDrawn(true);
  form.SetClientSize(40, 30);
  TBitmap b;
  // The exception must not leave PaintTo; the form catches it and queues the report.
  form.PaintTo(&b);
  EXPECT_TRUE(dialogs.Questions().empty()) << "no box inside the paint";
  // Runs the queued report, which now reaches the scripted service as a question.
  pvxProcessQueuedCalls();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Kind, "MessageDlg");
  EXPECT_EQ(dialogs.Questions()[0].Type, mtError);
  EXPECT_EQ(dialogs.Questions()[0].Text, pvxResText("sOutOfMemory"));
  EXPECT_NE(dialogs.Questions()[0].Text.find("memory"), std::string::npos);
  form.PaintTo(&b);
  EXPECT_EQ(b.Pixel(30, 25), clYellow) << "painted again";
  pvxProcessQueuedCalls();
  // The second paint went through, so the count stays at the one earlier report.
  EXPECT_EQ(dialogs.Questions().size(), 1u);
}

}  // namespace

// Follows the list through several styles: which colours each one brings in, how entries are
// named, and that refilling keeps the selected colour without firing OnChange.
TEST_F(Forms, ColorBoxListsWhatItsStyleAsksForAndKeepsTheSelection) {
  TForm form;
  auto* box = new TColorBox(&form);
  int changes = 0;
  box->OnChange = [&](TObject*) { ++changes; };
  box->SetSelected(clTeal);
  EXPECT_EQ(changes, 1);
  const int32_t plain = box->Count();
  auto has = [&](TColor C) {
    // The custom entry is skipped because it reports clNone until a colour is picked, which would
    // pass for the real None entry.
    for (int32_t i = 0; i < box->Count(); ++i)
      if (!box->IsCustomEntry(i) && box->Colors(i) == C) return true;
    return false;
  };
  EXPECT_FALSE(has(clNone));
  EXPECT_FALSE(has(clBtnFace));
  box->SetStyle(cbStandardColors | cbSystemColors | cbIncludeNone | cbCustomColor | cbPrettyNames);
  EXPECT_TRUE(has(clNone));
  EXPECT_TRUE(has(clBtnFace));
  // The style asks for standard and system colours but not for the extended ones, and this colour
  // belongs to those.
  EXPECT_FALSE(has(clMoneyGreen));
  EXPECT_GT(box->Count(), plain);
  EXPECT_TRUE(box->IsCustomEntry(0));
  EXPECT_EQ(box->Colors(0), clNone);
  EXPECT_EQ(box->Selected(), clTeal);
  EXPECT_EQ(changes, 1) << "refilling is no change";
  box->SetSelected(clNone);
  EXPECT_EQ(box->Selected(), clNone);
  EXPECT_EQ(box->Item(box->ItemIndex()), "None");
  box->SetStyle(cbStandardColors | cbIncludeNone);
  // Without cbPrettyNames the entries show the constant's own name, so None turns into clNone.
  EXPECT_EQ(box->Item(box->ItemIndex()), "clNone");

  // The custom entry asks the dialog service; Cancel goes back.
  box->SetStyle(cbStandardColors | cbCustomColor | cbPrettyNames);
  box->SetSelected(clRed);
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  changes = 0;
  dialogs.AnswerCancel();
  // Index 0 is the custom entry, so selecting it opens the colour question. After a cancel the box
  // returns to red and reports no change.
  box->SetItemIndex(0);
  EXPECT_EQ(box->Selected(), clRed);
  EXPECT_EQ(changes, 0);
  dialogs.AnswerColor(RGBToColor(9, 8, 7));
  box->SetItemIndex(0);
  EXPECT_EQ(box->Selected(), RGBToColor(9, 8, 7));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(dialogs.Questions().size(), 2u);
  EXPECT_EQ(dialogs.Questions()[1].Kind, "ChooseColor");
}

TEST_F(Forms, AControlShowsOnTheContainerItIsPutOnUnlessHidden) {
  // Put on a window before and after the window is on screen, through
  // either call; hidden on purpose it stays hidden, and shows when asked.
  TForm form;
  form.SetClientSize(200, 100);
  TPanel panel;
  panel.SetParent(&form);
  TControl before;
  before.SetParent(nullptr);
  before.SetParentWidget(form.Widget());
  form.Show();
  // Declared after the form and the panel, so these controls are destroyed before the windows they
  // sit on.
  TControl after, hidden, moved;
  after.SetParentWidget(form.Widget());
  // Hidden before it has a container, so being put on a visible form must not bring it up.
  hidden.SetVisible(false);
  hidden.SetParentWidget(form.Widget());
  moved.SetParentWidget(form.Widget());
  // Moved from the form to the panel while on screen. Qt hides a widget whose parent changes, so
  // the control has to be shown again.
  moved.SetParentWidget(panel.Widget());
  EXPECT_TRUE(before.Visible());
  EXPECT_TRUE(after.Visible());
  EXPECT_FALSE(hidden.Visible());
  EXPECT_TRUE(moved.Visible());
  hidden.SetVisible(true);
  EXPECT_TRUE(hidden.Visible());
  // A control taken off its container is no window of its own on screen.
  after.SetParentWidget(nullptr);
  // A widget without a parent is a top-level window to Qt, so leaving this one visible would put
  // it on the desktop.
  EXPECT_FALSE(after.Visible());
  form.Hide();
}

TEST_F(Forms, PanelFreesItsControlsBeforeItsWindow) {
  // A control that paints itself owns its window: the panel's window must
  // not take it along.
  auto* panel = new TPanel();
  // Owned by the panel but attached through its widget, whereas the label below goes through
  // SetParent; deleting the panel has to cope with both.
  auto* box = new TControl(panel);
  box->SetParentWidget(panel->Widget());
  auto* label = new TLabel(panel);
  label->SetParent(panel);
  EXPECT_EQ(panel->ComponentCount(), 2);
  delete panel;
  // There is no value to compare: a window freed twice would show up as a crash in the delete
  // above.
  SUCCEED();
}

namespace {

// The close event that the title-bar box and Alt+F4 make: the window
// system closes the window, and Qt hands its widget a spontaneous close
// event.
void CloseAsTheTitleBarDoes(TForm& AForm) {
  QCloseEvent e;
  // The event goes to the QWindow, which exists only once the form has a native window, so the
  // form must have been shown first.
  QApplication::sendEvent(pvxQt(AForm.Widget())->windowHandle(), &e);
}

// Ends a loop that a failing test would leave running.
struct TLoopGuard {
  QTimer Timer;
  TLoopGuard() {
    Timer.setSingleShot(true);
    // Exit code 99 differs from the 0 the tests expect, so a stuck loop becomes a failed check
    // instead of a hang.
    QObject::connect(&Timer, &QTimer::timeout, [] { pvxExitEventLoop(99); });
    // One minute. The timer is a member, so it stops when the guard goes out of scope at the end
    // of the test.
    Timer.start(60000);
  }
};

}  // namespace

// Closes a second window, a modal dialog and then the main form from inside the running loop. Only
// the main form's accepted close may end it, and each step leaves a line in the log to prove the
// order.
TEST_F(Forms, TheEventLoopRunsUntilTheMainFormCloses) {
  TForm main, other;
  TButtonDialog dialog(nullptr, "Dialog", 100, 50);
  pvxSetMainForm(&main);
  main.Show();
  other.Show();
  bool refuse = true;
  int queries = 0;
  main.OnCloseQuery = [&](TObject*, bool& Can) {
    ++queries;
    Can = !refuse;
  };
  std::vector<std::string> seen;
  TLoopGuard guard;
  // Each step queues the next one, so the loop gets to work off the close just made before the
  // test goes on.
  Later([&] {
    CloseAsTheTitleBarDoes(other);
    seen.push_back(other.Visible() ? "other shown" : "other hidden");
    Later([&] {
      // Queued ahead of ShowModal, which blocks until this close ends the run with mrCancel.
      Later([&] { CloseAsTheTitleBarDoes(dialog); });
      seen.push_back("dialog " + std::to_string(dialog.ShowModal()));
      Later([&] {
        CloseAsTheTitleBarDoes(main);
        seen.push_back(main.Visible() ? "main kept" : "main hidden");
        Later([&] {
          refuse = false;
          // Twice, as a user who clicks again before the window goes.
          CloseAsTheTitleBarDoes(main);
          CloseAsTheTitleBarDoes(main);
          seen.push_back("main closed");
        });
      });
    });
  });
  EXPECT_EQ(pvxRunEventLoop(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"other hidden", "dialog " + std::to_string(mrCancel), "main kept",
                                            "main closed"}));
  EXPECT_FALSE(main.Visible());
  // The main form was closed from its title bar three times: refused once, then twice in a row.
  // Each of these asks OnCloseQuery, even the repeated one.
  EXPECT_EQ(queries, 3);
  // Closed again outside the loop, it leaves no request behind that would
  // end the next modal run at once.
  main.Close();
  // If a request to quit were left over, this run would end before the queued call could set mrOk.
  Later([&] { dialog.SetModalResult(mrOk); });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  pvxSetMainForm(nullptr);
}

TEST_F(Forms, AMainFormClosedBeforeTheLoopOrFreedEndsIt) {
  TLoopGuard guard;
  {
    // Closed from a modal run of the start-up, before the loop began.
    TForm main;
    pvxSetMainForm(&main);
    main.Show();
    // The close comes before there is a loop to end, so it has to be remembered for
    // pvxRunEventLoop to return at once.
    main.Close();
    EXPECT_EQ(pvxRunEventLoop(), 0);
  }
  // The form went with its block, and its destruction cleared the pointer to it.
  EXPECT_EQ(pvxMainForm(), nullptr);
  // Freed before the loop began, shown or never shown, with another window
  // open or none: the loop has no main form left to wait for.
  for (const bool shown : {true, false})
    for (const bool other : {true, false}) {
      SCOPED_TRACE(std::string(shown ? "shown" : "never shown") + (other ? ", another window open" : ""));
      TForm second;
      if (other) second.Show();
      auto* gone = new TForm();
      pvxSetMainForm(gone);
      if (shown) gone->Show();
      // No close takes place in these four cases; the deletion alone must count as the main form
      // being closed.
      delete gone;
      EXPECT_EQ(pvxMainForm(), nullptr);
      EXPECT_TRUE(pvxMainFormClosed());
      EXPECT_EQ(pvxRunEventLoop(), 0);
    }
  // Setting the main form, even to null, clears the remembered close, so the next part starts
  // fresh.
  pvxSetMainForm(nullptr);
  EXPECT_FALSE(pvxMainFormClosed());
  // OnClose answering caNone keeps it; freeing it during the loop ends the
  // loop like closing it.
  auto* main = new TForm();
  pvxSetMainForm(main);
  main->Show();
  main->OnClose = [](TObject*, TCloseAction& A) { A = caNone; };
  bool kept = false;
  Later([&] {
    CloseAsTheTitleBarDoes(*main);
    kept = main->Visible();
    // Queued separately, so the form is deleted after its own close event has finished and not
    // inside it.
    Later([&] { delete main; });
  });
  EXPECT_EQ(pvxRunEventLoop(), 0);
  EXPECT_TRUE(kept);
  EXPECT_EQ(pvxMainForm(), nullptr);
}
