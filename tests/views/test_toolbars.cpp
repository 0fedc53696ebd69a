// The toolbars: buttons built from registered item classes, their states
// following the grid they are bound to, the pivot grid toolbar's file,
// layout and sort actions through a scripted dialog service, and the export
// menus listing the registered export filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxcube.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_exportrecorder.h"
#include "support_views.h"
#include "tools/samplegen.h"
#include "views/pvxcubegrid.h"
#include "views/pvxcubegridtoolbar.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"

namespace {

// ---- a toolbar kind of the test's own

TpvxToolbarItems gTestItems;
bool gChecked = false;
int gClicks = 0;

class TGroupFirst : public TpvxToolbarItem {
public:
  TpvxToolbarItemOptions GetOptions() const override { return {ioStartGroup}; }
};
class TCheckItem : public TpvxToolbarItem {
public:
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck, ioStartGroup}; }
  bool GetEnabled(TpvxCustomToolbar*) const override { return true; }
  bool GetChecked(TpvxCustomToolbar*) const override { return gChecked; }
  void DoClick(TpvxCustomToolbar*) const override { ++gClicks; }
};

class TTestToolbar : public TpvxCustomToolbar {
public:
  TTestToolbar() { CreateChildren(); }
  TpvxToolbarItems* GetItems() override { return &gTestItems; }
};

// A grid over orders with its toolbar.
struct TPivotWithToolbar {
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceGrid Grid;
  TpvxSliceGridToolbar Bar;
  TPivotWithToolbar() {
    EXPECT_TRUE(pvsample::OpenOrders(Cube, 300));
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
    Slice.XAxisContainer()->AddDimension(f->GetItemByName("Category"));
    Slice.MeasuresContainer()->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    Slice.EndUpdate();
    Grid.SetBounds(0, 0, 700, 400);
    Grid.SetSlice(&Slice);
  }
  TToolButton* Button(TpvxToolbarItemClass C) { return Bar.ButtonOf(C); }
};

std::filesystem::path TempDir() {
  auto d = std::filesystem::temp_directory_path() / ("pv_toolbars_" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d;
}

TMenuItem* ChooseFromDropDown(TToolButton* B, const std::string& ACaption, TPopupMenu** AMenu = nullptr) {
  TMenuItem* chosen = nullptr;
  pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
    if (AMenu) *AMenu = M;
    chosen = ACaption.empty() ? nullptr : M->Items()->Find(ACaption);
    return chosen;
  });
  EXPECT_NE(B->DropdownMenu, nullptr);
  if (B->DropdownMenu) B->DropdownMenu->Popup(0, 0);
  pvxSetMenuChooser(nullptr);
  return chosen;
}

class ToolbarsTest : public ViewsTest {};

}  // namespace

TEST_F(ToolbarsTest, ButtonsComeFromTheItemClassesOfTheList) {
  gTestItems = TpvxToolbarItems();
  gTestItems.Register(pvxToolbarItemClass<TGroupFirst>());
  gTestItems.Register(pvxToolbarItemClass<TCheckItem>());
  gTestItems.Register(pvxToolbarItemClass<TCheckItem>());
  EXPECT_EQ(gTestItems.Count(), 2);
  TTestToolbar bar;
  // No divider before the first button, one before the check button.
  ASSERT_EQ(bar.ButtonCount(), 3);
  EXPECT_EQ(bar.Buttons(0)->Style(), tbsButton);
  EXPECT_EQ(bar.Buttons(1)->Style(), tbsDivider);
  EXPECT_EQ(bar.Buttons(2)->Style(), tbsCheck);
  // The base item is never enabled.
  EXPECT_FALSE(bar.Buttons(0)->Enabled());
  EXPECT_TRUE(bar.Buttons(2)->Enabled());
  // The check button shows what the item reports, however often clicked.
  gChecked = false;
  gClicks = 0;
  bar.Buttons(2)->Click();
  bar.Buttons(2)->Click();
  bar.Buttons(2)->Click();
  EXPECT_EQ(gClicks, 3);
  EXPECT_FALSE(bar.Buttons(2)->Down());
  gChecked = true;
  bar.UpdateState();
  EXPECT_TRUE(bar.Buttons(2)->Down());
  gChecked = false;
  gTestItems = TpvxToolbarItems();
}

TEST_F(ToolbarsTest, PivotToolbarIsEnabledOnlyWithASliceOverACube) {
  TpvxSliceGridToolbar bare;
  EXPECT_EQ(SliceGridToolbarItems()->Count(), 14);
  // 14 buttons and the two dividers before "Clear grid" and "Export to".
  EXPECT_EQ(bare.ButtonCount(), 16);
  for (int32_t i = 0; i < bare.ButtonCount(); ++i) {
    if (bare.Buttons(i)->Style() == tbsDivider) continue;
    EXPECT_FALSE(bare.Buttons(i)->Enabled()) << i;
  }

  TpvxSlice lonely;
  TpvxSliceGrid grid;
  grid.SetSlice(&lonely);
  bare.SetSliceGrid(&grid);
  EXPECT_FALSE(bare.ButtonOf(pvxToolbarItemClass<TpvxTransposeSliceToolbarItem>())->Enabled());

  TPivotWithToolbar p;
  p.Bar.SetSliceGrid(&p.Grid);
  EXPECT_TRUE(p.Button(pvxToolbarItemClass<TpvxTransposeSliceToolbarItem>())->Enabled());
  EXPECT_TRUE(p.Button(pvxToolbarItemClass<TpvxSaveSliceToolbarItem>())->Enabled());
  // The dialog buttons wait for their dialogs.
  EXPECT_FALSE(p.Button(pvxToolbarItemClass<TpvxEditMeasuresSliceToolbarItems>())->Enabled());
  // A change of the slice reaches the buttons through the grid.
  TToolButton* hide = p.Button(pvxToolbarItemClass<TpvxHideRowZerosSliceToolbarItem>());
  EXPECT_FALSE(hide->Down());
  p.Slice.SetHideRowZeros(true);
  EXPECT_TRUE(hide->Down());
  hide->Click();
  EXPECT_FALSE(p.Slice.HideRowZeros());
  EXPECT_FALSE(hide->Down());
  // The grid going away leaves the bar disabled.
  {
    TpvxSliceGrid other;
    other.SetSlice(&p.Slice);
    p.Bar.SetSliceGrid(&other);
    EXPECT_TRUE(hide->Enabled());
  }
  EXPECT_EQ(p.Bar.SliceGrid(), nullptr);
  EXPECT_FALSE(hide->Enabled());
}

TEST_F(ToolbarsTest, PivotToolbarTransposesClearsAndSetsTheAxisSort) {
  TPivotWithToolbar p;
  p.Bar.SetSliceGrid(&p.Grid);
  p.Button(pvxToolbarItemClass<TpvxTransposeSliceToolbarItem>())->Click();
  EXPECT_EQ(p.Slice.XAxisContainer()->Fields()->GetItem(0)->GetCaption(), "Region");

  TPopupMenu* menu = nullptr;
  ChooseFromDropDown(p.Button(pvxToolbarItemClass<TpvxRowSortSliceToolbarItem>()), "Sort by measure totals", &menu);
  EXPECT_EQ(p.Slice.YAxisContainer()->DefaultTypeSort(), md_tsa_ByTotalValue);
  ChooseFromDropDown(p.Button(pvxToolbarItemClass<TpvxRowSortSliceToolbarItem>()), "", &menu);
  EXPECT_TRUE(menu->Items()->Items(1)->Checked());
  EXPECT_FALSE(menu->Items()->Items(0)->Checked());
  EXPECT_EQ(menu->Items()->Items(2)->Caption(), "Sort by focused column");
  ChooseFromDropDown(p.Button(pvxToolbarItemClass<TpvxColSortSliceToolbarItem>()), "", &menu);
  EXPECT_EQ(menu->Items()->Items(2)->Caption(), "Sort by focused row");

  int alerts = 0;
  p.Grid.OnChanged = [&](TObject*, TpvxChangeAlert*) { ++alerts; };
  p.Button(pvxToolbarItemClass<TpvxClearSliceToolbarItem>())->Click();
  p.Grid.OnChanged = nullptr;
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(p.Slice.XAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(p.Slice.YAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(p.Slice.MeasuresContainer()->GetCount(), 0);
}

TEST_F(ToolbarsTest, PivotToolbarSavesAndOpensThroughTheDialogs) {
  TPivotWithToolbar p;
  p.Bar.SetSliceGrid(&p.Grid);
  auto dir = TempDir();
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  TToolButton* save = p.Button(pvxToolbarItemClass<TpvxSaveSliceToolbarItem>());
  TToolButton* open = p.Button(pvxToolbarItemClass<TpvxOpenSliceToolbarItem>());

  // The layout filter chosen with a name typed as a cube file: a layout
  // file named with ".mds".
  dialogs.AnswerFile((dir / "layout.mdc").string(), 2);
  save->Click();
  EXPECT_TRUE(std::filesystem::exists(dir / "layout.mds"));
  EXPECT_FALSE(std::filesystem::exists(dir / "layout.mdc"));
  // The cube filter: the cube file.
  dialogs.AnswerFile((dir / "orders").string(), 1);
  save->Click();
  ASSERT_TRUE(std::filesystem::exists(dir / "orders.mdc"));

  // A smaller cube saved under a name in capitals opens through the main
  // button as a cube file.
  {
    TpvxCube small;
    ASSERT_TRUE(pvsample::OpenOrders(small, 40));
    small.SaveToFile((dir / "SMALL.MDC").string());
  }
  dialogs.AnswerFile((dir / "SMALL.MDC").string(), 1);
  open->Click();
  EXPECT_EQ(p.Cube.RecordCount(), 40);
  // Through the drop-down: "Load cube" and "Load additional cube".
  dialogs.AnswerFile((dir / "orders.mdc").string(), 1);
  ChooseFromDropDown(open, "Load cube");
  EXPECT_EQ(p.Cube.RecordCount(), 300);
  dialogs.AnswerFile((dir / "SMALL.MDC").string(), 1);
  ChooseFromDropDown(open, "Load additional cube");
  EXPECT_EQ(p.Cube.RecordCount(), 340);
  // A file of another kind does nothing; a cancelled dialog neither.
  dialogs.AnswerFile((dir / "notes.txt").string(), 1);
  open->Click();
  dialogs.AnswerCancel();
  open->Click();
  EXPECT_EQ(p.Cube.RecordCount(), 340);
  // The layout file opens without an error reaching the caller.
  dialogs.AnswerFile((dir / "layout.mds").string(), 2);
  open->Click();
  EXPECT_EQ(dialogs.Pending(), 0u);
  std::filesystem::remove_all(dir);
}

TEST_F(ToolbarsTest, ExportMenusListTheRegisteredFilters) {
  TPivotWithToolbar p;
  p.Bar.SetSliceGrid(&p.Grid);
  TToolButton* exp = p.Button(pvxToolbarItemClass<TpvxExportToSliceToolbarItem>());
  TPopupMenu* menu = nullptr;
  ChooseFromDropDown(exp, "", &menu);
  EXPECT_EQ(menu->Items()->Count(), 0);
  TRegisteredRecorder a("First"), b("Second"), c("Third");
  ChooseFromDropDown(exp, "Second...", &menu);
  ASSERT_EQ(menu->Items()->Count(), 3);
  EXPECT_EQ(menu->Items()->Items(0)->Caption(), "First...");
  EXPECT_EQ(a.Record().Runs, 0);
  EXPECT_EQ(b.Record().Runs, 1);
  EXPECT_EQ(b.Record().Slice, &p.Slice);
}

// ------------------------------------------------------------- cube grid

namespace {

class CubeGridTest : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    ASSERT_TRUE(pvsample::OpenMatrixCube(Cube, 5, 1));
    Grid = std::make_unique<TpvxCubeGrid>();
    Grid->SetBounds(0, 0, 500, 300);
  }
  void TearDown() override {
    Grid.reset();
    ViewsTest::TearDown();
  }
  std::unique_ptr<TRecordingCanvas> Paint() {
    auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
    Grid->PaintWindow(c.get());
    return c;
  }
  bool HasRun(const TRecordingCanvas& C, const std::string& AText) {
    for (const std::string& s : Runs(C))
      if (s == AText) return true;
    return false;
  }
  TpvxCube Cube;
  std::unique_ptr<TpvxCubeGrid> Grid;
};

}  // namespace

TEST_F(CubeGridTest, ShowsRecordsByFieldsAndThePositionOfTheFocusedRow) {
  auto c = Paint();
  EXPECT_TRUE(HasRun(*c, "<cube is not assigned>"));
  EXPECT_TRUE(HasRun(*c, "0 : 0"));
  Grid->SetCube(&Cube);
  TpvxCubeDataZone* d = Grid->DataZone();
  EXPECT_EQ(d->GetColCount(), 3);
  EXPECT_EQ(d->GetRowCount(), 5);
  EXPECT_EQ(Grid->StatusZone()->PositionText(), "0 : 5");
  d->SelectCell(0, 0, false);
  EXPECT_EQ(Grid->StatusZone()->PositionText(), "1 : 5");
  c = Paint();
  EXPECT_TRUE(HasRun(*c, "1 : 5"));
  EXPECT_TRUE(HasRun(*c, "Row"));
  EXPECT_TRUE(HasRun(*c, "Value"));
  // The caption band, the header band and the status band.
  EXPECT_EQ(Grid->CaptionZone()->Height(), 20);
  EXPECT_EQ(Grid->StatusZone()->Height(), 21);
  EXPECT_EQ(Grid->StatusZone()->BoundingRect().Bottom, 300);
  EXPECT_EQ(d->GetText(0, 3), "3");
}

TEST_F(CubeGridTest, StatusSectionsAndHitTests) {
  Grid->SetCube(&Cube);
  Paint();
  TpvxCubeStatusZone* s = Grid->StatusZone();
  ASSERT_EQ(s->SectionRects().size(), 2u);
  const TRect& s0 = s->SectionRects()[0];
  const TRect& s1 = s->SectionRects()[1];
  EXPECT_EQ(s1.Width(), 100);
  EXPECT_EQ(s1.Left, s0.Right + 1);
  EXPECT_EQ(s->ClientHitTest({s1.Left + 5, 5}), szpPositionInfo);
  EXPECT_EQ(s->ClientHitTest({s0.Left + 5, 5}), szpcNone);
}

TEST_F(CubeGridTest, HeaderPartsSelectAndTheChooserHidesColumns) {
  Grid->SetCube(&Cube);
  TpvxCubeDataZone* d = Grid->DataZone();
  TRect h = d->GetHeaderRect();
  const int32_t ind = d->GetIndicatorSize().cx;
  EXPECT_EQ(ind, 18);
  const int32_t y = h.Top + 5;
  EXPECT_EQ(d->GetPointInfo({h.Left + 3, y}).PointType, cptHeaderIndicator);
  const int32_t edge = h.Left + ind + d->GetColWidth(0);
  for (int32_t dx : {-1, 0, 1}) EXPECT_EQ(d->GetPointInfo({edge + dx, y}).PointType, 1) << dx;
  EXPECT_EQ(d->GetPointInfo({edge - 2, y}).PointType, cptHeaderCell);
  EXPECT_EQ(d->GetPointInfo({h.Right - 2, y}).PointType, 0);

  // A header cell selects its column, a row indicator its row.
  TPoint z{d->Left(), d->Top()};
  TPoint colCell{z.X + h.Left + ind + d->GetColWidth(0) + 10, z.Y + y};
  Grid->MouseDown(mbLeft, ssLeft, colCell.X, colCell.Y);
  Grid->MouseUp(mbLeft, 0, colCell.X, colCell.Y);
  EXPECT_EQ(d->Selection().Rect, DataRect(1, 0, 1, 4));
  TRect cb = d->GetClientBounds();
  TPoint rowInd{cb.Left + 5, cb.Top + Grid->DefaultRowHeight() * 2 + 5};
  Grid->MouseDown(mbLeft, ssLeft, rowInd.X, rowInd.Y);
  Grid->MouseUp(mbLeft, 0, rowInd.X, rowInd.Y);
  EXPECT_EQ(d->Selection().Rect, DataRect(0, 2, 2, 2));
  // Every line ends with the platform line break, as the pivot grid copies.
  EXPECT_EQ(Grid->GetClipboardText(), "2\t0\t2.00\n");

  // The chooser: one field unchecked, OK hides its column at once; a cube
  // change shows it again.
  Grid->MouseDown(mbLeft, ssLeft, z.X + h.Left + 3, z.Y + y);
  Grid->MouseUp(mbLeft, 0, z.X + h.Left + 3, z.Y + y);
  auto* popup = dynamic_cast<TpvxCubeFieldsPopup*>(d->PopupWindow());
  ASSERT_NE(popup, nullptr);
  pvxProcessQueuedCalls();
  TpvxCubeFieldsDataProvider* prov = popup->GetDataProvider();
  TpvxPopupNode first = prov->GetFirstNode();
  EXPECT_EQ(prov->GetNodeState(first), cbChecked);
  prov->SetNodeState(first, cbUnchecked);
  popup->CloseUp(false);
  pvxProcessQueuedCalls();
  EXPECT_EQ(d->PopupWindow(), nullptr);
  EXPECT_EQ(d->GetColCount(), 2);
  Cube.SetCaption("Again");
  EXPECT_EQ(d->GetColCount(), 3);
}

// The cube frees its fields while the field chooser is open: the chooser
// closes as if cancelled, paints an empty list and never reaches the freed
// fields.
TEST_F(CubeGridTest, TheFieldChooserLeftOpenWhileTheCubeFreesItsFieldsClosesSafely) {
  const std::vector<std::pair<const char*, std::function<void(TpvxCube&)>>> ways = {
      {"cube reloaded", [](TpvxCube& C) { ASSERT_TRUE(pvsample::OpenMatrixCube(C, 4, 1)); }},
      {"cube closed", [](TpvxCube& C) { C.Close(); }},
  };
  for (const auto& [name, free] : ways) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    Grid->SetCube(&Cube);
    TpvxCubeDataZone* d = Grid->DataZone();
    d->DropDown();
    auto* popup = dynamic_cast<TpvxCubeFieldsPopup*>(d->PopupWindow());
    ASSERT_NE(popup, nullptr);
    pvxProcessQueuedCalls();
    TpvxCustomNodeProvider* p = popup->DataProvider();
    ASSERT_GT(p->GetVisibleNodeCount(), 0);
    const std::string first = p->GetNodeText(p->GetFirstNode());
    std::shared_ptr<const bool> alive = popup->AliveToken();
    free(Cube);
    EXPECT_EQ(p->GetVisibleNodeCount(), 0);
    EXPECT_EQ(p->GetFirstNode(), nullptr);
    popup->SetClientSize(200, 300);
    TRecordingCanvas c(300, 300);
    popup->Paint(&c);
    EXPECT_FALSE(HasRun(c, first));
    popup->CloseUp(false);
    pvxProcessQueuedCalls();
    EXPECT_FALSE(*alive);
    EXPECT_EQ(d->PopupWindow(), nullptr);
    Paint();
  }
}

TEST_F(CubeGridTest, ToolbarExportsTheVisibleTableThroughTheRegistry) {
  TpvxCubeGridToolbar bar;
  ASSERT_EQ(bar.ButtonCount(), 1);
  EXPECT_FALSE(bar.Buttons(0)->Enabled());
  pvxRegisterCubeGridToolbarItem(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>());
  EXPECT_EQ(CubeGridToolbarItems()->Count(), 1);
  bar.SetCubeGrid(Grid.get());
  EXPECT_FALSE(bar.Buttons(0)->Enabled());
  Grid->SetCube(&Cube);
  EXPECT_TRUE(bar.Buttons(0)->Enabled());
  EXPECT_FALSE(Grid->Export(nullptr));

  TRegisteredRecorder one("One"), two("Two");
  TPopupMenu* menu = nullptr;
  ChooseFromDropDown(bar.Buttons(0), "Two...", &menu);
  ASSERT_EQ(menu->Items()->Count(), 2);
  const TExportRecord& r = two.Record();
  EXPECT_EQ(r.Runs, 1);
  EXPECT_EQ(r.Slice, nullptr);
  EXPECT_EQ(r.Cube, &Cube);
  EXPECT_EQ(r.Rows, 5);
  EXPECT_EQ(r.RowIndexes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(r.Columns, (std::vector<std::string>{"Row", "Col", "Value"}));
  bar.SetCubeGrid(nullptr);
  EXPECT_FALSE(bar.Buttons(0)->Enabled());
}

// The export filters are shared by every grid and outlive them: a cube
// grid's export leaves no callback into the grid on the filter, whether it
// succeeded, failed or was cancelled, so a later pivot export (or one after
// the grid is gone) never reaches it; and the columns the filter gets are
// its own, so nothing it does to them changes what the grid shows.
TEST_F(CubeGridTest, AnExportLeavesNothingOfTheGridInTheFilterNorChangesItsColumns) {
  Grid->SetCube(&Cube);
  TpvxCubeDataZone* d = Grid->DataZone();
  d->SetColWidth(1, 140);
  TRegisteredRecorder rec("Rec");
  rec.AfterColumns() = [](TpvxCubeDataColumns* C) {
    C->GetAbsItem(0)->Visible = false;
    C->GetAbsItem(1)->Width = 3;
    C->Clear();
  };
  const std::vector<std::string> all = {"Row", "Col", "Value"};
  struct TCase {
    const char* Name;
    bool Fail;
    bool Cancelled;
  };
  const TCase cases[] = {{"first", false, false},
                         {"second", false, false},
                         {"failing", true, false},
                         {"cancelled", false, true},
                         {"after both", false, false}};
  int runs = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    rec.SetFailRun(c.Fail);
    rec.SetCancelDialog(c.Cancelled);
    if (c.Fail)
      EXPECT_THROW(Grid->Export(rec.Filter()), std::runtime_error);
    else
      Grid->Export(rec.Filter());
    if (!c.Cancelled) ++runs;
    EXPECT_EQ(rec.Record().Runs, runs);
    EXPECT_TRUE(rec.Record().HadRowCallbacks);
    EXPECT_EQ(rec.Record().Columns, all);
    EXPECT_EQ(rec.Record().Rows, 5);
    EXPECT_FALSE(rec.HasRowCallbacks());
    ASSERT_EQ(d->GetColCount(), 3);
    EXPECT_EQ(d->GetColWidth(1), 140);
    auto canvas = Paint();
    for (const std::string& col : all) EXPECT_TRUE(HasRun(*canvas, col)) << col;
  }
  rec.SetFailRun(false);
  rec.SetCancelDialog(false);

  // A pivot grid exporting through the same filter, also once the cube
  // grid is gone.
  TpvxSlice slice;
  slice.SetCube(&Cube);
  TpvxSliceGrid pivot;
  pivot.SetBounds(0, 0, 400, 300);
  pivot.SetSlice(&slice);
  for (bool gone : {false, true}) {
    if (gone) Grid.reset();
    ASSERT_TRUE(pivot.Export(rec.Filter()));
    EXPECT_EQ(rec.Record().Slice, &slice);
    EXPECT_FALSE(rec.Record().HadRowCallbacks) << gone;
  }
  pivot.SetSlice(nullptr);
}
