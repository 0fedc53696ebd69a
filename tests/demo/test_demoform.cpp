// The demo's main window offscreen: start-up and the examples tree, opening
// each kind of example, the button rows of the append examples, the custom
// cell painting, the folder images, the paint style menu, and the mends:
// faulty configuration lines, cancelled folder dialogs, failed loads,
// captions, navigation keys and files outside the cube folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidget>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "demo/pvdemodata.h"
#include "demo/pvdemoform.h"
#include "foundation/pvxservices.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvcontrols.h"
#include "platform/pvdialogs.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/dateutils.h"
#include "scripting/bridge/pvxqsinterpreter.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "tests/demo/support_demo.h"
#include "tests/pv_numbers.h"
#include "views/pvxsliceitems.h"

namespace fs = std::filesystem;

namespace {

// Drives the demo's main window offscreen and checks what its cube, slice, grid and tree hold
// afterwards. A test calls Start to make the window, then Open to select a tree node by its
// caption, which is what loads an example; some call button and paint handlers directly. Dialogs
// are answered from a script, so an answer has to be queued before the step that asks for it.
// Dialogs keeps the questions and Messages the library's messages for the whole test, so counts of
// questions add up over its steps.
class DemoForm : public ::testing::Test {
protected:
  // Runs once, before the first test: Qt needs its application object before a widget is made.
  static void SetUpTestSuite() {
    EnsureDemoApp();
    GeneratedDataPath();
  }
  void SetUp() override {
    // The scripted dialogs are in place before a window exists, so that messages raised during
    // start-up are recorded too.
    Scope = std::make_unique<TDialogServiceScope>(&Dialogs);
    // The hook captures this fixture, so TearDown has to put the former one back; otherwise a
    // later message would be pushed into a vector that is gone.
    OldMessage = pvxSetShowMessageProc([this](const std::string& M) { Messages.push_back(M); });
  }
  void TearDown() override {
    // The window goes first, while the message hook and the scripted dialogs are still there for
    // whatever it may report on its way out.
    Form.reset();
    pvxSetShowMessageProc(OldMessage);
    Scope.reset();
  }
  // Makes the window over a data folder and runs its create handler.
  TMainForm& Start(const std::string& ADataPath = GeneratedDataPath()) {
    // The new window is built before the assignment destroys the former one. A test that starts
    // twice therefore resets Form in between, and a reference from an earlier Start is dead after
    // that.
    Form = std::make_unique<TMainForm>(ADataPath);
    Form->FormCreate();
    Form->Show();
    return *Form;
  }
  // Selecting the node opens the example. An unknown caption fails the test, but the assertion
  // returns only from this helper, so the caller's next lines still run on the example that was
  // open before.
  void Open(const std::string& ACaption) {
    TTreeNode* n = Form->FindNode(ACaption);
    ASSERT_NE(n, nullptr) << ACaption;
    Form->SelectNode(n);
  }
  // Gives the texts of one kind of dialog in the order they were asked, counted from the start of
  // the test.
  std::vector<std::string> Asked(const std::string& AKind) const {
    std::vector<std::string> r;
    for (const auto& q : Dialogs.Questions())
      if (q.Kind == AKind) r.push_back(q.Text);
    return r;
  }
  // Looks through every kind of dialog, so a test can check what was said without fixing which
  // dialog said it.
  bool AskedContaining(const std::string& AText) const {
    for (const auto& q : Dialogs.Questions())
      if (q.Text.find(AText) != std::string::npos) return true;
    return false;
  }
  // Needs a started window, since Form is null before Start and after a reset.
  TpvxMeasuresContainer* Measures() const { return Form->MDSlice.MeasuresContainer(); }
  // The row headers of the grid with their images, as the grid lays them out.
  std::vector<std::pair<std::string, int32_t>> RowImages() {
    TpvxSliceYAxisZone* rows = Form->MDGrid->YAxisZone();
    // The cells are read without waiting for a paint, so the layout is brought up to date first.
    rows->EnsureLayout();
    std::vector<std::pair<std::string, int32_t>> r;
    for (int32_t i = 0; i < rows->Cells().Count(); ++i) {
      const TpvxCellInfo* c = rows->Cells().Items(i);
      r.emplace_back(c->Data.Text, rows->DoGetCellImageIndex(c));
    }
    return r;
  }

  // Scope holds a pointer to Dialogs, so Dialogs is declared first and outlives it; Form comes
  // last and is destroyed first.
  TScriptedDialogService Dialogs;
  std::unique_ptr<TDialogServiceScope> Scope;
  // The handler that was set before this test, as pvxSetShowMessageProc returned it.
  TpvxShowMessageProc OldMessage;
  std::vector<std::string> Messages;
  std::unique_ptr<TMainForm> Form;
};

}  // namespace

// Checks in two stages: after Start the tree is filled but the text still asks to choose an
// example; after FormShow the first example is selected and loaded.
TEST_F(DemoForm, StartBuildsTheTreeAndTheFirstExampleOpens) {
  TMainForm& f = Start();
  ASSERT_EQ(f.Tree->TopCount(), 3);
  EXPECT_EQ(TTreeView::NodeText(f.Tree->TopNode(0)), "Cube files");
  TTreeNode* orders = TTreeView::Child(f.Tree->TopNode(0), 0);
  EXPECT_EQ(TTreeView::ChildCount(orders), 4);
  // Bold and the image index mark the level in the tree: the group has image 0, a cube image 1 and
  // bold text, a layout under it image 2 and plain text.
  EXPECT_TRUE(TTreeView::NodeBold(orders));
  EXPECT_FALSE(TTreeView::NodeBold(TTreeView::Child(orders, 0)));
  EXPECT_EQ(TTreeView::NodeImage(f.Tree->TopNode(0)), 0);
  EXPECT_EQ(TTreeView::NodeImage(orders), 1);
  EXPECT_EQ(TTreeView::NodeImage(TTreeView::Child(orders, 0)), 2);
  EXPECT_NE(f.NewInDemo->Text().find("choose an example"), std::string::npos);
  EXPECT_TRUE(f.SkippedConfigLines().empty());
  // The four export filters, in their order.
  ASSERT_EQ(f.Exports.size(), 4u);
  EXPECT_EQ(f.PaintStyleMenu->Count(), 4);
  EXPECT_EQ(f.GetPaintStyle(), psFlat);
  EXPECT_TRUE(f.Editstyles1->Enabled);
  // The chart's toolbar works on the chart of the chart page.
  EXPECT_EQ(f.pvxChartToolBar1->BoundControl(), f.pvxChart1.get());
  EXPECT_GT(f.pvxChartToolBar1->ButtonCount(), 5);

  f.FormShow();
  EXPECT_EQ(f.ActiveCube(), orders);
  EXPECT_EQ(f.FindExample(1), orders);
  EXPECT_EQ(f.FindExample(12), nullptr) << "the database examples are left out";
  ASSERT_TRUE(f.MDCube.Active());
  EXPECT_EQ(f.MDCube.RecordCount(), 20000);
  // The layout stored in the cube file fills the grid at once.
  EXPECT_EQ(Measures()->GetCount(), 2);
  EXPECT_GT(f.MDGrid->DataZone()->GetRowCount(), 3);
  const auto infos = Asked("MessageDlg");
  ASSERT_EQ(infos.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // and leaves the rest of the text open.
  EXPECT_EQ(infos[0].rfind("Cube was loaded with ", 0), 0u) << infos[0];
  EXPECT_EQ(f.CubeDescr->Text(), "Twenty thousand orders, loaded with a stopwatch.");
}

TEST_F(DemoForm, EachKindOfExampleOpens) {
  TMainForm& f = Start();
  struct TCase {
    const char* Caption;
    int32_t Measures;
    int32_t Records;
  } cases[] = {
      {"Several aggregates", 4, 20000}, {"Highlight rules", 2, 20000}, {"Chart", 1, 20000},
      {"Calculated measure", 3, 20000}, {"Page fields", 2, 8000},      {"Custom painting", 4, 8000},
  };
  // All cases run in one window, so each also checks the change from the one before, such as from
  // 20000 records to the cube with 8000.
  for (const TCase& c : cases) {
    Open(c.Caption);
    ASSERT_TRUE(f.MDCube.Active()) << c.Caption;
    EXPECT_EQ(f.MDCube.RecordCount(), c.Records) << c.Caption;
    EXPECT_EQ(Measures()->GetCount(), c.Measures) << c.Caption;
    EXPECT_GT(f.MDGrid->DataZone()->GetColCount(), 1) << c.Caption;
  }
  EXPECT_TRUE(Asked("MessageDlg").size() <= 1u) << "only the timed load speaks";

  // A layout takes the node's description as the cube's caption; its
  // highlight rules and its chart come with it.
  Open("Highlight rules");
  EXPECT_EQ(f.MDCube.Caption(), "A three-colour scale on the amounts; quantities above 2800 in red.");
  EXPECT_EQ(Measures()->GetMeasure(0)->Highlights()->Count(), 1);
  Open("Chart");
  EXPECT_EQ(f.pvxChart1->pvSeriesType(), stTLineSeries);
  EXPECT_GT(f.pvxChart1->SeriesCount(), 1);
  Open("Calculated measure");
  // The fifth argument picks the measure, and -1 for both cell coordinates asks for the grand
  // total. So calculated measure 2 must equal the total of measure 0 divided by the 20000 records.
  const Variant perOrder = f.MDSlice.GetMeasureValueXY(-1, -1, 0, 0, 2, -1, -1);
  EXPECT_NEAR(perOrder.AsDouble(), f.MDSlice.GetMeasureValueXY(-1, -1, 0, 0, 0, -1, -1).AsDouble() / 20000, 1e-6);
  // The streamed part is evaluated only when the check fails, and then Messages has a first
  // element.
  EXPECT_TRUE(Messages.empty()) << Messages.front();

  // Page fields filter one value at a time.
  Open("Page fields");
  TpvxAxisFields* page = f.MDSlice.PageContainer()->Fields();
  ASSERT_EQ(page->Count(), 2);
  for (int32_t i = 0; i < page->Count(); ++i) EXPECT_EQ(page->GetItem(i)->SliceField()->GetUVFilterType(), uvft_Single);
}

// "Page fields" opens with every page field filtering one value. The
// switch to single values recomputed the record filter, but the slice only
// repainted: the screen kept every record until some later rebuild (such
// as the groups of a layout loaded into another slice) showed the filter.
// Now the screen, the layout saved from it and loaded into a fresh slice
// over the same cube, and the screen after that load agree, on opening and
// after each value chosen for a page field and each page field moved to an
// axis and back; the Orders total equals the records that pass the field
// filters, counted record by record.
TEST_F(DemoForm, PageFieldsReopenFromTheirLayoutAsTheyWereOnScreen) {
  TMainForm& f = Start();
  Open("Page fields");
  TpvxSlice& s = f.MDSlice;
  // The picture of a slice as one string: its size, such as "12x5", then the text of all its
  // cells. With the size in front, a lost row or column is seen at once in a failed comparison.
  const auto screen = [](TpvxSlice& S) {
    return std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount()) + "\n" +
           S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true);
  };
  TpvxSliceField* region = s.SliceFields()->GetItemByName("Region");
  TpvxSliceField* category = s.SliceFields()->GetItemByName("Category");
  ASSERT_NE(region, nullptr);
  ASSERT_NE(category, nullptr);
  // The check below reads the total by index, so this pins measure 1 to the order count.
  ASSERT_EQ(Measures()->GetMeasure(1)->Caption(), "Orders");
  // Run after each step. It compares the slice's total with a count made record by record, then
  // saves the layout, loads it into a second slice over the same cube and compares the two
  // pictures.
  const auto check = [&](const std::string& AStep) {
    SCOPED_TRACE(AStep);
    int32_t passing = 0;
    // The filters are read from the fields and not from the page, so the count also holds while a
    // field stands on an axis.
    for (int32_t r = 0; r < f.MDCube.RecordCount(); ++r)
      if (region->GetUVFilterOf(region->GetUVIndexFromRec(r)) &&
          category->GetUVFilterOf(category->GetUVIndexFromRec(r)))
        ++passing;
    EXPECT_EQ(s.GetMeasureValueXY(-1, -1, 0, 0, 1).AsInteger(), passing);
    // Taken before the save, so that a change made to the first slice by saving or by the other
    // slice's load would show.
    const std::string before = screen(s);
    TMemoryStream m;
    s.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
    TpvxSlice fresh;
    fresh.SetCube(&f.MDCube);
    // Writing left the position at the end of the stream; the load has to start from the front.
    m.SetPosition(0);
    ASSERT_TRUE(fresh.LoadFromStream(&m));
    EXPECT_EQ(screen(fresh), before);
    EXPECT_EQ(screen(s), before) << "loading into another slice leaves this one alone";
    // The cube outlives this local slice, so the slice lets go of it before it is destroyed.
    fresh.SetCube(nullptr);
  };
  for (TpvxSliceField* p : {region, category}) EXPECT_EQ(p->GetUVFilterType(), uvft_Single);
  check("opened");
  EXPECT_EQ(s.YAxisContainer()->Fields()->GetItem(0)->SliceField()->FieldName(), "Product");
  // Each field counts down and is left on value 0. The category steps thus run with Region fixed
  // on value 0, and choosing category 1 further down is a real change.
  for (TpvxSliceField* p : {region, category})
    for (int32_t v = p->GetUVCount() - 1; v >= 0; --v) {
      p->SetUVSingleIndex(v);
      check(p->FieldName() + " " + p->GetUVCaption(v));
    }
  // Position 0 puts Region in front of Product, which was the first row field until now.
  s.YAxisContainer()->InsertFieldInPosition(region, 0, "", "");
  check("Region to the rows");
  s.XAxisContainer()->InsertFieldInPosition(category, 0, "", "");
  check("Category to the columns");
  // Chooses a value while the field stands on the columns, to show that the single-value filter
  // does not depend on the page.
  category->SetUVSingleIndex(1);
  check("another category on the columns");
  s.PageContainer()->InsertFieldInPosition(region, 0, "", "");
  s.PageContainer()->InsertFieldInPosition(category, 1, "", "");
  check("both back on the page");
}

TEST_F(DemoForm, TheCalendarHasADayPerRow) {
  TMainForm& f = Start();
  Open("Calendar");
  ASSERT_TRUE(f.MDCube.Active());
  // The expected count comes from the year the window reports, so the test does not depend on
  // which year that is.
  EXPECT_EQ(f.MDCube.RecordCount(), DaysInAYear(f.CalendarRows().Year()));
  // The description "Calendar" chooses the layout over the date's parts.
  EXPECT_EQ(f.MDCube.Caption(), "Calendar");
  ASSERT_EQ(f.MDSlice.YAxisContainer()->Fields()->Count(), 2);
  EXPECT_EQ(f.MDSlice.YAxisContainer()->Fields()->GetItem(0)->SliceField()->FieldName(), "#Month_Date");
  EXPECT_EQ(Measures()->GetCount(), 1);

  // A leap year has one more row.
  for (int year : {2023, 2024}) {
    // A CUBE line holds a number, a file, a caption and a description. Here "Cal" is the caption
    // that Open looks for, and "Calendar" the description.
    TDemoDataFolder own("GROUP g\nCUBE 7;calendar;Cal;Calendar\n", {"calendar_en.mds", "calendar.mds"});
    // Ends the former window before the next is built; f must not be used from here on.
    Form.reset();
    TMainForm& g = Start(own.Path());
    // The year is set before the example opens, because opening it is what loads the rows.
    g.CalendarRows().SetYear(year);
    Open("Cal");
    EXPECT_EQ(g.MDCube.RecordCount(), year == 2024 ? 366 : 365);
    // The window goes before the data folder object it was started on leaves scope.
    Form.reset();
  }
}

TEST_F(DemoForm, TheFolderExampleListsAFolderWithFolderImages) {
  TTempFolder dir("listed");
  // One subfolder and one file give the two records expected below, one for each of the two
  // images.
  fs::create_directories(dir.Path() + "sub");
  std::ofstream(dir.Path() + "file.txt") << "hello";
  TMainForm& f = Start();
  f.SetClientSize(1000, 600);
  Dialogs.AnswerText(dir.Path());
  Open("Folder listing");
  ASSERT_TRUE(f.MDCube.Active());
  EXPECT_EQ(f.MDCube.RecordCount(), 2);
  EXPECT_EQ(Asked("SelectDirectory"), (std::vector<std::string>{"Select directory"}));
  EXPECT_EQ(f.MDCube.Caption(), "The files of a folder you choose.");
  ASSERT_EQ(Measures()->GetCount(), 3);
  EXPECT_EQ(Measures()->GetMeasure(1)->Caption(), "File Attr");
  pvxProcessEvents();
  auto rows = RowImages();
  // Looks images up by header text; if two headers had the same text, the first would count.
  std::map<std::string, int32_t> images(rows.begin(), rows.end());
  EXPECT_EQ(images["sub"], 0);
  EXPECT_EQ(images["file.txt"], 1);
  // The grand total keeps its own image.
  ASSERT_TRUE(images.count("Grand total"));
  EXPECT_EQ(images["Grand total"], -1);

  // Without the measure "Attr" no row shows an image.
  Measures()->DeleteMeasure(1);
  // RowImages lays the grid out again, so this reads the headers as they are once the attribute
  // measure is gone.
  for (const auto& r : RowImages()) EXPECT_EQ(r.second, -1) << r.first;
}

TEST_F(DemoForm, CancellingTheFolderDialogListsTheProgramsFolder) {
  // The folder that holds this program: what a cancelled choice lists.
  const std::string own = pvDemoProgramFolder();
  int32_t entries = 0;
  // The iterator does not descend into subfolders and leaves out the dot entries, so this counts
  // the direct entries, one for each expected record.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(own)) ++entries;
  ASSERT_GT(entries, 0);
  TMainForm& f = Start();
  Dialogs.AnswerCancel();
  Open("Folder listing");
  ASSERT_TRUE(f.MDCube.Active());
  EXPECT_EQ(f.MDCube.RecordCount(), entries);
  EXPECT_EQ(f.MDCube.Caption(), "The files of a folder you choose.");
  EXPECT_EQ(Measures()->GetCount(), 3);
  // The buttons of the other folder example list it too.
  Dialogs.AnswerCancel();
  Open("Folder listing with append");
  // In Qt, isHidden tells whether the widget itself was hidden, whatever its parents do, so the
  // answer does not depend on the page that is in front.
  EXPECT_FALSE(pvxQt(f.Panel1->Widget())->isHidden()) << "its button row shows";
  EXPECT_EQ(f.MDCube.RecordCount(), entries);
  Dialogs.AnswerCancel();
  f.Button1Click();
  EXPECT_EQ(f.MDCube.RecordCount(), entries);
  Dialogs.AnswerCancel();
  f.Button2Click();
  // Button1 replaced the rows and Button2 added the same folder again. Equal rows are not merged:
  // a folder of 5 entries gives 5 and then 10.
  EXPECT_EQ(f.MDCube.RecordCount(), 2 * entries);
  // Two examples opened and two buttons pressed, each asking once.
  EXPECT_EQ(Asked("SelectDirectory").size(), 4u);
}

TEST_F(DemoForm, AppendingAFolderAddsRowsAndOnlyMissingMeasures) {
  TTempFolder one("one"), two("two");
  std::ofstream(one.Path() + "a.txt") << "a";
  std::ofstream(two.Path() + "b.txt") << "bb";
  std::ofstream(two.Path() + "c.txt") << "ccc";
  TMainForm& f = Start();
  Dialogs.AnswerText(one.Path());
  Open("Folder listing with append");
  ASSERT_EQ(f.MDCube.RecordCount(), 1);
  Dialogs.AnswerText(two.Path());
  f.Button2Click();
  // One row from the first folder and two from the second.
  EXPECT_EQ(f.MDCube.RecordCount(), 3);
  // The appended folder brings the same three measures, which must not be added again to make six.
  EXPECT_EQ(Measures()->GetCount(), 3);
  EXPECT_EQ(f.MDSlice.YAxisContainer()->Fields()->Count(), 1);
  // Loading anew keeps the caption and lists the chosen folder alone.
  f.MDCube.SetCaption("Mine");
  Dialogs.AnswerText(two.Path());
  f.Button1Click();
  // Two and not five: Button1 drops the three rows that were there before it lists the folder.
  EXPECT_EQ(f.MDCube.RecordCount(), 2);
  EXPECT_EQ(f.MDCube.Caption(), "Mine");
  EXPECT_EQ(Measures()->GetCount(), 3);
}

TEST_F(DemoForm, AppendButtonsStartEnabledAndKeepTheLayout) {
  TMainForm& f = Start();
  // Checked before an example is opened, so this is the state the window starts with.
  for (TButton* b :
       {f.Button3.get(), f.Button4.get(), f.Button5.get(), f.Button6.get(), f.Button7.get(), f.Button8.get()})
    EXPECT_TRUE(b->Enabled()) << b->Caption();
  Open("Orders in batches");
  EXPECT_FALSE(pvxQt(f.Panel3->Widget())->isHidden());
  EXPECT_TRUE(pvxQt(f.Panel1->Widget())->isHidden());
  EXPECT_TRUE(f.Button3->Enabled());
  EXPECT_TRUE(f.Button4->Enabled());
  EXPECT_TRUE(f.Button5->Enabled());
  // Before the load an append adds to the example's cube.
  f.Button4Click();
  EXPECT_EQ(f.MDCube.RecordCount(), 1099 + 500);
  // The button switches itself off once its batch is in; loading anew with Button3 switches it on
  // again.
  EXPECT_FALSE(f.Button4->Enabled());
  f.Button3Click();
  // Button3 starts over: the 1599 records go back to the 1099 of the example's own cube.
  EXPECT_EQ(f.MDCube.RecordCount(), 1099);
  EXPECT_TRUE(f.Button4->Enabled() && f.Button5->Enabled());
  // Counted after the fresh load, to be compared once both batches are in.
  const int32_t measures = Measures()->GetCount();
  f.Button4Click();
  EXPECT_FALSE(f.Button4->Enabled());
  EXPECT_EQ(f.MDCube.RecordCount(), 1599);
  f.Button5Click();
  // 1099 records from the load and 500 from each of the two batches.
  EXPECT_EQ(f.MDCube.RecordCount(), 2099);
  EXPECT_EQ(Measures()->GetCount(), measures);
  EXPECT_EQ(f.MDSlice.YAxisContainer()->Fields()->Count(), 1);

  Open("Orders by year");
  EXPECT_FALSE(pvxQt(f.Panel4->Widget())->isHidden());
  EXPECT_TRUE(f.Button7->Enabled()) << "switching examples leaves the buttons as they are";
  // The same three handlers serve this example as well: one load and two appends end at 9000
  // records here, against 2099 in the batches example.
  f.Button3Click();
  f.Button4Click();
  f.Button5Click();
  EXPECT_EQ(f.MDCube.RecordCount(), 9000);
  EXPECT_TRUE(Asked("MessageDlg").empty());
}

TEST_F(DemoForm, AFailedLoadIsReportedAndNeverCalledASuccess) {
  // The first cube file is named in the configuration but not put into the folder; the second is
  // there but damaged. Example 1 is the one that reports its loading time, so a failed load must
  // not bring up that message.
  TDemoDataFolder own("GROUP g\nCUBE 1;missing.mdc;Timed;d\nCUBE 8;damaged.mdc;Damaged;d\n", {"damaged.mdc"});
  TMainForm& f = Start(own.Path());
  Open("Timed");
  EXPECT_FALSE(f.MDCube.Active());
  EXPECT_FALSE(AskedContaining("Cube was loaded with"));
  EXPECT_TRUE(AskedContaining("\"missing.mdc\" could not be loaded"));
  Open("Damaged");
  EXPECT_FALSE(f.MDCube.Active());
  EXPECT_TRUE(AskedContaining("\"damaged.mdc\" could not be loaded"));
}

TEST_F(DemoForm, ABadConfigurationLineIsDroppedWhole) {
  // The numbers "one" and "z" cannot be read, so those two lines are the ones skipped. A SCHEMA
  // line belongs to the cube above it, so "Layout" has to end up under "Second".
  TDemoDataFolder own(
      "GROUP g\nCUBE 1;orders.mdc;First;d\nCUBE one;orders.mdc;Bad;d\nSCHEMA z;orders_chart.mds;Bad "
      "layout;d\nCUBE 9;orders.mdc;Second;d\nSCHEMA 0;orders_chart.mds;Layout;d\n",
      {"orders.mdc", "orders_chart.mds"});
  TMainForm& f = Start(own.Path());
  EXPECT_EQ(f.SkippedConfigLines().size(), 2u);
  TTreeNode* g = f.Tree->TopNode(0);
  ASSERT_EQ(TTreeView::ChildCount(g), 2);
  EXPECT_EQ(TTreeView::NodeText(TTreeView::Child(g, 1)), "Second");
  // With its own cube line dropped, the bad layout would have "First" as the nearest cube above
  // it, so that is where a wrongly kept one would show.
  EXPECT_EQ(TTreeView::ChildCount(TTreeView::Child(g, 0)), 0) << "the bad layout hangs nowhere";
  EXPECT_EQ(TTreeView::ChildCount(TTreeView::Child(g, 1)), 1);
  EXPECT_EQ(f.FindNode("Bad"), nullptr);
}

TEST_F(DemoForm, AFileLinkedOutOfTheCubeFolderIsNotRead) {
  TDemoDataFolder own("GROUP g\nCUBE 9;link.mdc;Linked;d\n", {});
  TTempFolder outside("outside");
  // The file outside is a good cube, so only its place can be the reason for refusing it.
  fs::copy_file(GeneratedDataPath() + "cubes/orders.mdc", outside.Path() + "orders.mdc");
  // With an error code the call does not throw, so a system that refuses symbolic links skips the
  // test instead of failing it.
  std::error_code ec;
  fs::create_symlink(outside.Path() + "orders.mdc", own.CubePath() + "link.mdc", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  TMainForm& f = Start(own.Path());
  Open("Linked");
  EXPECT_FALSE(f.MDCube.Active());
  EXPECT_TRUE(AskedContaining("leads out of the cube folder"));
}

// A FIFO under a cube's or a layout's name would hold the reader for good:
// it is skipped with a message, and the other examples still open.
TEST_F(DemoForm, AFifoInTheDataFolderIsSkippedWithAMessage) {
  // The piped layout hangs under a cube that loads, so the message about it can only come from the
  // layout file itself.
  TDemoDataFolder own(
      "GROUP g\nCUBE 9;pipe.mdc;Piped;d\nCUBE 1;orders.mdc;Orders;d\nSCHEMA 0;pipe.mds;Piped layout;d\n",
      {"orders.mdc"});
  // Nothing ever writes to these pipes. A reader that opened one without checking its kind would
  // hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((own.CubePath() + "pipe.mdc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((own.CubePath() + "pipe.mds").c_str(), 0600), 0);
  TMainForm& f = Start(own.Path());
  Open("Piped");
  EXPECT_FALSE(f.MDCube.Active());
  EXPECT_TRUE(AskedContaining("\"pipe.mdc\" is not a regular file"));
  Open("Orders");
  EXPECT_TRUE(f.MDCube.Active());
  Open("Piped layout");
  EXPECT_TRUE(AskedContaining("\"pipe.mds\" is not a regular file"));
}

// The configuration is read only from a regular file of at most 1 MB: a
// FIFO, a link to an endless device and an oversized file each leave the
// tree empty with a message that says why.
TEST_F(DemoForm, TheConfigurationIsReadOnlyFromASmallRegularFile) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    const char* Says;
  };
  // The last case writes 2 << 20, or 2097152, line breaks against a limit of 1048576 bytes. It
  // begins with a valid group line, so a reader that merely stopped at the limit would still put a
  // node into the tree.
  const TCase cases[] = {
      {"fifo", [](const std::string& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }, "is not a regular file"},
      {"link to /dev/zero", [](const std::string& P) { fs::create_symlink("/dev/zero", P); }, "is not a regular file"},
      {"2 MB", [](const std::string& P) { std::ofstream(P) << "GROUP g\n"
                                                           << std::string(2 << 20, '\n'); },
       "is larger than 1024 KB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDemoDataFolder own("GROUP g\nCUBE 1;orders.mdc;Orders;d\n", {"orders.mdc"});
    const std::string config = own.Path() + pvDemoConfigFileName();
    // The folder comes with a working configuration; it is removed so that the case can put its
    // own file under the same name.
    fs::remove(config);
    c.Make(config);
    // Dialogs still holds the questions of the earlier cases, and the first two cases expect the
    // same words. Searching from here on keeps the second from passing on the message of the
    // first.
    const size_t before = Dialogs.Questions().size();
    TMainForm& f = Start(own.Path());
    EXPECT_EQ(f.Tree->TopNode(0), nullptr);
    bool said = false;
    for (size_t i = before; i < Dialogs.Questions().size(); ++i)
      said |= Dialogs.Questions()[i].Text.find(c.Says) != std::string::npos;
    EXPECT_TRUE(said);
    Form.reset();
  }
}

TEST_F(DemoForm, GoingBackToTheLoadedCubeEmptiesTheCaption) {
  TMainForm& f = Start();
  Open("Orders 2019-2024");
  EXPECT_EQ(f.MDCube.Caption(), "Orders 2019-2024");
  Open("Several aggregates");
  EXPECT_EQ(f.MDCube.Caption(), "Sum, average, smallest and largest amount by region and category.");
  Open("Orders 2019-2024");
  EXPECT_EQ(f.MDCube.Caption(), "");
  // Nothing was reloaded: the layout stays.
  EXPECT_EQ(Measures()->GetCount(), 4);
  // Still the one message from the first visit: coming back to the cube did not load it a second
  // time.
  EXPECT_EQ(Asked("MessageDlg").size(), 1u);
}

TEST_F(DemoForm, ChoosingAGroupOpensItsFirstExample) {
  TMainForm& f = Start();
  Open("Appending files");
  // Runs the queued work before the selection is read, so that the step from the group to its
  // first example is done.
  pvxProcessEvents();
  EXPECT_EQ(f.Tree->Selected(), f.FindNode("Orders in batches"));
  EXPECT_EQ(f.MDCube.RecordCount(), 1099);
}

TEST_F(DemoForm, TheTreeSwallowsKeys) {
  TMainForm& f = Start();
  f.FormShow();
  auto* tree = pvxQt<QTreeWidget>(f.Tree->Widget());
  tree->setFocus();
  const int32_t measures = Measures()->GetCount();
  // In a plain Qt tree these keys would move the selection, close the node or search by letter;
  // here the selection must stay where it is.
  for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Left, Qt::Key_Space, Qt::Key_A}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_A ? "a" : "");
    QApplication::sendEvent(tree, &press);
    EXPECT_EQ(f.Tree->Selected(), f.FindNode("Orders 2019-2024")) << key;
  }
  // The Left key in the list would have closed this node in a plain tree.
  EXPECT_TRUE(TTreeView::Expanded(f.FindNode("Orders 2019-2024")));
  EXPECT_EQ(Measures()->GetCount(), measures);
}

TEST_F(DemoForm, ClickingAGroupOpensItsFirstExampleWithItsImages) {
  TTempFolder dir("clicked");
  fs::create_directories(dir.Path() + "sub");
  std::ofstream(dir.Path() + "file.txt") << "hello";
  TMainForm& f = Start();
  f.SetClientSize(1000, 600);
  f.FormShow();
  // Lets the window finish its pending layout, because the click below is aimed at the node's
  // place on the screen.
  pvxProcessEvents();
  auto* tree = pvxQt<QTreeWidget>(f.Tree->Widget());
  TTreeNode* group = f.FindNode("Event-driven datasets");
  ASSERT_NE(group, nullptr);
  // The rectangle is in viewport coordinates, so the events below go to the viewport and not to
  // the tree widget around it.
  const QPoint at = tree->visualItemRect(pvxQt(group)).center();
  // The group's first example asks for a folder, so the answer has to be ready before the click.
  Dialogs.AnswerText(dir.Path());
  // A click is a press with the left button held and a release with no button held any more.
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, QPointF(at), tree->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &e);
  }
  pvxProcessEvents();
  EXPECT_EQ(f.Tree->Selected(), f.FindNode("Folder listing"));
  ASSERT_TRUE(f.MDCube.Active());
  EXPECT_EQ(f.MDCube.RecordCount(), 2);
  auto rows = RowImages();
  std::map<std::string, int32_t> images(rows.begin(), rows.end());
  EXPECT_EQ(images["sub"], 0);
  EXPECT_EQ(images["file.txt"], 1);
}

TEST_F(DemoForm, TheWindowIsSetUpAsItsLayoutSays) {
  TMainForm& f = Start();
  EXPECT_EQ(f.MDSlice.Name(), "MDSlice");
  EXPECT_EQ(f.NewInDemo->Color(), clBtnFace);
  EXPECT_EQ(f.Font().Name(), "Tahoma");
  // A negative height gives the size of the characters in pixels: 8 points at 96 dots per inch are
  // 8 * 96 / 72 = 10.67, rounded to 11.
  EXPECT_EQ(f.Font().Height(), -11);
  for (int32_t i = 0; i <= gsStatusArea; ++i) {
    // Both grids have to agree on name, height and colour up to and including gsStatusArea; for
    // the styles after it only the name is checked, and only on the main grid.
    for (const TpvxCustomThemeStyle* st : {&f.MDGrid->Style(i), &f.CubeGrid->Style(i)}) {
      EXPECT_EQ(st->Font().Name(), "Tahoma") << i;
      EXPECT_EQ(st->Font().Height(), -11) << i;
      EXPECT_EQ(st->Font().Color(), clWindowText) << i;
    }
  }
  for (int32_t i = gsStatusArea + 1; i <= gsFieldsItem; ++i) EXPECT_EQ(f.MDGrid->Style(i).Font().Name(), "Tahoma") << i;
}

TEST_F(DemoForm, ThePaintedExampleColoursCellsByMeasure) {
  TMainForm& f = Start();
  // The cell and the style are made by hand and given straight to the handlers, so no paint is
  // needed.
  TpvxMeasureCell cell;
  TpvxCustomThemeStyle style;
  style.Update(clWhite, pvclNone, clBlack, tgdNone, false);
  // Other examples keep the grid's own texts, images and styles.
  Open("Orders 2019-2024");
  std::string text = "12";
  int32_t image = -1;
  // Marked as a total on purpose: a handler that ignored which example is open would turn "12"
  // into "(Total) 12".
  cell.IsTotal = true;
  f.MDGridGetDataCellText(cell, text);
  f.DoGetCellImageIndex(cell, image);
  f.DoGetCellStyle(cell, {}, style);
  EXPECT_EQ(text, "12");
  EXPECT_EQ(image, -1);
  EXPECT_EQ(style.FillColor(), clWhite);

  Open("Custom painting");
  ASSERT_TRUE(f.UserPaint());
  // One fill for each measure index from 0 to 3, in that order.
  const TColor fills[] = {0x503C8C, 0xA078B4, 0xF0B4DC, 0x40F004};
  cell.IsTotal = false;
  for (int32_t m = 0; m < 4; ++m) {
    cell.MeasureIndex = m;
    // A fresh white style each time, so that the colour found can only come from this call.
    TpvxCustomThemeStyle s;
    s.Update(clWhite, pvclNone, clBlack, tgdNone, false);
    f.DoGetCellStyle(cell, {}, s);
    EXPECT_EQ(s.FillColor(), fills[m]) << m;
    EXPECT_EQ(s.GradientDirection(), tgdVertical);
    EXPECT_TRUE((s.Font().Style() & fsBold) != 0);
  }
  // Selection wins over the measure's colour: the cell still has measure index 3 from the loop,
  // yet the highlight fill must come back unchanged.
  TpvxCustomThemeStyle selected;
  selected.Update(clHighlight, pvclNone, clHighlightText, tgdNone, false);
  f.DoGetCellStyle(cell, TpvxThemeCellStates{tcsSelected}, selected);
  EXPECT_EQ(selected.FillColor(), clHighlight);

  struct TMark {
    bool Total, Grand;
    const char* Text;
    int32_t Image;
  } marks[] = {{false, false, "7", 0}, {true, false, "(Total) 7", 1}, {false, true, "(Grand total) 7", 2}};
  for (const TMark& m : marks) {
    // The cell is used again in each round, so both flags are set every time and none is left over
    // from the round before.
    cell.IsTotal = m.Total;
    cell.IsGrandTotal = m.Grand;
    std::string t = "7";
    int32_t i = -1;
    f.MDGridGetDataCellText(cell, t);
    f.DoGetCellImageIndex(cell, i);
    EXPECT_EQ(t, m.Text);
    EXPECT_EQ(i, m.Image);
  }
  // Header cells without a fill colour are left alone.
  TpvxCellInfo info(nullptr);
  TpvxCustomThemeStyle none;
  none.Update(pvclNone, pvclNone, clBlack, tgdNone, false);
  f.DoGetAxisCellStyle(info, none);
  EXPECT_EQ(none.FillColor(), pvclNone);
  TpvxCustomThemeStyle header;
  header.Update(clBtnFace, pvclNone, clBlack, tgdNone, false);
  f.DoGetAxisCellStyle(info, header);
  EXPECT_EQ(header.GradientDirection(), tgdHorizontal);
  // Checks only that the fill was changed, and leaves the new colour open.
  EXPECT_NE(header.FillColor(), clBtnFace);
}

// A calculated measure has no display format: its cells show at most 15
// significant digits, as people write numbers; three times 27181.44,
// which is 81544.31999999999 to the last digit of the double, shows as
// 81544.32.
TEST_F(DemoForm, ACalculatedMeasureShowsNumbersAsPeopleWriteThem) {
  TMainForm& f = Start();
  Open("Calculated measure");
  // The formula is a constant, so the long product appears in whichever of its cells are on
  // screen; the second measure adds products of the real amounts.
  const int32_t triple =
      Measures()->AddCalcMeasure("Triple", "Triple", af_Formula, "TripleOnGetValue", "  Result := 3 * 27181.44;");
  Measures()->AddCalcMeasure("Thrice", "Thrice", af_Formula, "ThriceOnGetValue",
                             "  Result := Measures['Amount'].Value * 3;");
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Measures()->GetMeasure(static_cast<int16_t>(triple))->GetDisplayFormat()->TypeFormat()->Kind(), fkText);
  // Painting onto a recording canvas keeps each drawn text, so the test reads what a user would
  // see and not the stored value.
  TRecordingCanvas c(f.MDGrid->Width(), f.MDGrid->Height());
  f.MDGrid->PaintWindow(&c);
  bool shown = false;
  for (const TCanvasCall* run : c.Find("TextRun")) {
    shown |= run->Text == "81544.32";
    // Holds for every text drawn, headers and the other measures included.
    EXPECT_LE(pvtest::MostSignificantDigits(run->Text), 15) << run->Text;
  }
  EXPECT_TRUE(shown) << c.Dump();
}

TEST_F(DemoForm, ThePaintStyleMenuRestylesBothGrids) {
  TMainForm& f = Start();
  // Item 2 belongs to psFlat, the style at the start, and item 3 to psXP. One click has to change
  // both grids and move the check mark.
  EXPECT_TRUE(f.PaintStyleMenu->Items(2)->Checked());
  f.PaintStyleMenu->Items(3)->Click();
  EXPECT_EQ(f.MDGrid->PaintStyle(), psXP);
  EXPECT_EQ(f.CubeGrid->PaintStyle(), psXP);
  EXPECT_TRUE(f.PaintStyleMenu->Items(3)->Checked());
  EXPECT_FALSE(f.PaintStyleMenu->Items(2)->Checked());
  EXPECT_EQ(f.PaintStyleMenu->Items(3)->Caption(), "psXP");
  f.SetPaintStyle(psFlat);
}

TEST_F(DemoForm, ALayoutsScriptReadsNoUnitFromTheDisk) {
  TMainForm& f = Start();
  Open("Calculated measure");
  ASSERT_EQ(Measures()->GetCount(), 3);
  // A unit beside the layout, and a script that asks for it.
  std::ofstream(GeneratedDataPath() + "cubes/helper.pas") << "var Leak: Integer; begin Leak := 1 end.";
  TStrings* script = f.MDSlice.GetScript();
  script->Insert(0, "uses 'helper.pas';");
  TMemoryStream layout;
  // The script travels inside the layout, so saving and loading hands the slice the altered script
  // the way a layout file would.
  f.MDSlice.SaveToStream(&layout, {});
  layout.SetPosition(0);
  f.MDSlice.LoadFromStream(&layout);
  // Removed before the checks, since other tests start from the same generated folder.
  fs::remove(GeneratedDataPath() + "cubes/helper.pas");
  // With its unit refused, the script gives no value at all, so the calculated measure stays
  // empty.
  EXPECT_TRUE(f.MDSlice.GetMeasureValueXY(-1, -1, 0, 0, 2, -1, -1).IsEmpty());
  bool notFound = false;
  for (const std::string& m : Messages) notFound |= m.find("Unit not found") != std::string::npos;
  EXPECT_TRUE(notFound) << (Messages.empty() ? std::string("no message") : Messages.front());
}

TEST_F(DemoForm, AScriptsMessageBoxAndAScriptThatNeverEndsInTheProgram) {
  TMainForm& f = Start();
  Open("Calculated measure");
  ASSERT_EQ(f.MDSlice.GetScriptLanguage(), "PascalScript");
  // The limits hold for the whole program, so they are kept here and put back before the
  // assertions that could end the test early.
  const TpvxScriptLimits old = pvxScriptLimits();
  TpvxScriptLimits limits = old;
  // Low enough for the endless loop below to be stopped soon.
  limits.Lines = 20000;
  pvxSetScriptLimits(limits);
  Messages.clear();
  // A message from every cell: the program's message box shows the first
  // one of the recalculation.
  f.MDSlice.BeginUpdate();
  const int32_t said = Measures()->AddCalcMeasure("Said", "Said", af_Formula, "SaidOnGetValue",
                                                  "  ShowMessage('from a cell');\n  Result := 1;");
  f.MDSlice.EndUpdate();
  EXPECT_TRUE(Asked("ShowMessage").empty()) << "no box while the matrix is computed";
  // The box was only queued during the computation; this shows it. Although the script speaks in
  // each cell, one box comes up.
  pvxProcessQueuedCalls();
  EXPECT_EQ(Asked("ShowMessage"), std::vector<std::string>{"from a cell"});
  // A measure that never ends stops with one message; the others are
  // computed and the window goes on.
  f.MDSlice.BeginUpdate();
  const int32_t loop = Measures()->AddCalcMeasure("Loop", "Loop", af_Formula, "LoopOnGetValue", "  while True do ;");
  f.MDSlice.EndUpdate();
  pvxSetScriptLimits(old);
  // Only the report of the stopped script arrives here; a script's own ShowMessage goes to the
  // dialogs instead.
  ASSERT_EQ(Messages.size(), 1u) << ::testing::PrintToString(Messages);
  EXPECT_NE(Messages[0].find("ran more than 20000 lines and was stopped"), std::string::npos) << Messages[0];
  // The measure added earlier still gives its 1, so stopping one script does not take the others
  // with it.
  EXPECT_EQ(f.MDSlice.GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(said), -1, -1).AsInteger(), 1);
  EXPECT_TRUE(f.MDSlice.GetMeasureValueXY(-1, -1, 0, 0, static_cast<int16_t>(loop), -1, -1).IsEmptyOrNull());
  pvxProcessQueuedCalls();
  // Adding the loop measure computed "Said" again, which makes one box for each of the two
  // recalculations.
  EXPECT_EQ(Asked("ShowMessage").size(), 2u) << "the recalculation shows its own first box";
}
