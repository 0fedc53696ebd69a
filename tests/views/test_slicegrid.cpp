// The pivot grid over generated orders: what it draws comes from the
// slice's traversal and cells; keys, clicks and copying act on the data
// zone's selection; one paint reads only the visible cells.
#include <gtest/gtest.h>

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxgroups.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "rtl/exceptions.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "support_orders.h"
#include "support_views.h"
#include "tools/samplegen.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxhighlight.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"

namespace {

// Rows region, country and city; columns year and month; the sum of the
// amounts.
struct TOrdersPivot {
  TpvxCube Cube;
  TpvxSlice Slice;
  TOrdersPivot() { SetUpOrdersByCityAndMonth(Cube, Slice, 2000); }
};

class SliceGridTest : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    Pivot = std::make_unique<TOrdersPivot>();
    Grid = std::make_unique<TpvxSliceGrid>();
    Grid->SetBounds(0, 0, 900, 600);
    Grid->SetSlice(&Pivot->Slice);
  }
  void TearDown() override {
    Grid.reset();
    Pivot.reset();
    ViewsTest::TearDown();
  }
  std::unique_ptr<TRecordingCanvas> PaintGrid() {
    auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
    Grid->PaintWindow(c.get());
    return c;
  }
  void Key(uint16_t AKey, TShiftState AShift = 0) {
    Grid->KeyDown(AKey, AShift);
    Grid->KeyUp(AKey, AShift);
  }
  // The centre of a data cell in grid coordinates.
  TPoint CellCentre(int32_t ACol, int32_t ARow) {
    TpvxSliceDataZone* d = Grid->DataZone();
    TRect r = d->DataPointToRect(DataPoint(ACol, ARow));
    TRect cb = d->GetClientBounds();
    return {cb.Left + (r.Left + r.Right) / 2, cb.Top + (r.Top + r.Bottom) / 2};
  }
  std::unique_ptr<TOrdersPivot> Pivot;
  std::unique_ptr<TpvxSliceGrid> Grid;
};

bool HasRun(const TRecordingCanvas& C, const std::string& AText) {
  for (const std::string& s : Runs(C))
    if (s == AText) return true;
  return false;
}

}  // namespace

TEST_F(SliceGridTest, ShowsCaptionHeadersAndCellsOfTheTraversal) {
  auto c = PaintGrid();
  EXPECT_TRUE(HasRun(*c, "Orders")) << c->Dump();
  // Every laid-out header cell is drawn with the traversal's text, in the
  // rectangle the layout gave it (client coordinates of its zone).
  for (TpvxSliceCustomAxisZone* z : {static_cast<TpvxSliceCustomAxisZone*>(Grid->XAxisZone()),
                                     static_cast<TpvxSliceCustomAxisZone*>(Grid->YAxisZone())}) {
    TpvxCellInfos& cells = z->Cells();
    ASSERT_TRUE(cells.Valid);
    ASSERT_GT(cells.Count(), 0);
    TRect cb = z->GetClientBounds();
    for (int32_t i = 0; i < cells.Count(); ++i) {
      const TpvxCellInfo* ci = cells.Items(i);
      TRect r = ci->BoundingRect();
      EXPECT_GE(r.Left, 0);
      EXPECT_GE(r.Top, 0);
      if (ci->Data.Text.empty()) continue;
      bool found = false;
      for (const TCanvasCall* call : c->Find("TextRun"))
        if (call->Text == ci->Data.Text) {
          // Runs are recorded in the zone's client coordinates.
          TPoint p{call->Rect.Left, call->Rect.Top};
          if (p.X >= r.Left - 1 && p.X <= r.Right && p.Y >= r.Top - 1 && p.Y <= r.Bottom) found = true;
        }
      std::string seen;
      for (const TCanvasCall* call : c->Find("TextRun"))
        if (call->Text == ci->Data.Text)
          seen += " (" + std::to_string(call->Rect.Left) + "," + std::to_string(call->Rect.Top) + ")";
      EXPECT_TRUE(found) << ci->Data.Text << " in " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom
                         << " zone at " << cb.Left << "," << cb.Top << " runs" << seen;
    }
  }
  // The leaves of the row headers are the slice's visible rows from 0 on.
  std::vector<std::string> leaves;
  Pivot->Slice.YAxisContainer()->TraverseAxis(
      0, static_cast<int16_t>(Pivot->Slice.YAxisContainer()->GetVisibleLevelCount() - 1), 0,
      [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
        if (R.CellProperties.Contains(pca_LastLevel)) leaves.push_back(R.Text);
        return leaves.size() >= 3;
      });
  ASSERT_FALSE(leaves.empty());
  EXPECT_TRUE(HasRun(*c, leaves[0]));
  // The data cells show the slice's texts.
  TpvxMeasureCell m;
  int32_t shown = 0;
  for (int32_t row = 0; row <= Grid->DataZone()->GetLastVisibleRow(); ++row)
    for (int32_t col = 0; col <= Grid->DataZone()->GetLastVisibleCol(); ++col) {
      Pivot->Slice.GetMeasureCell(col, row, m);
      if (m.StrValue.empty()) continue;
      EXPECT_TRUE(HasRun(*c, m.StrValue)) << m.StrValue;
      ++shown;
    }
  EXPECT_GT(shown, 10);
  // The cell of column 0 lies under the first column header leaf.
  TRect x0 = Grid->XAxisZone()->Cells().GetItemByLastIndex(0)->BoundingRect();
  EXPECT_EQ(Grid->DataZone()->GetColWidth(0), x0.Width());
}

TEST_F(SliceGridTest, ARowAxisInTheTreeLayoutDrawsOneLinePerRow) {
  TpvxAxisContainer* y = Pivot->Slice.YAxisContainer();
  y->SetAxisType(at_Tree);
  auto c = PaintGrid();
  // The first lines: the grand total, the first region, its first country.
  std::vector<std::string> lines;
  y->TraverseAxis(0, 0, 0, [&](TpvxAxisContainer*, const TpvxSliceDrawHeader& R) {
    EXPECT_EQ(R.TreeRect.Cell, static_cast<int32_t>(lines.size()));
    EXPECT_EQ(R.TreeRect.Level, R.NodeLevel < 0 ? 0 : R.NodeLevel);
    lines.push_back(R.Text);
    return lines.size() >= 3;
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Grand total");
  for (const std::string& l : lines) EXPECT_TRUE(HasRun(*c, l)) << l << "\n" << c->Dump();
  // Every row of the data zone has its header line, laid out one above the
  // other.
  TpvxCellInfos& cells = Grid->YAxisZone()->Cells();
  ASSERT_TRUE(cells.Valid);
  const int32_t rows = Grid->DataZone()->GetLastVisibleRow() + 1;
  ASSERT_GT(rows, 3);
  for (int32_t row = 1; row < rows; ++row) {
    const TpvxCellInfo* above = cells.GetItemByLastIndex(row - 1);
    const TpvxCellInfo* here = cells.GetItemByLastIndex(row);
    ASSERT_NE(here, nullptr) << row;
    ASSERT_NE(above, nullptr) << row;
    EXPECT_LE(above->BoundingRect().Bottom, here->BoundingRect().Top + 1) << row;
  }
}

TEST_F(SliceGridTest, KeysMoveTheFocusedCellAndShiftExtends) {
  TpvxSliceDataZone* d = Grid->DataZone();
  Key(VK_DOWN);
  EXPECT_EQ(d->Selection().Start, DataPoint(0, 0));
  Key(VK_DOWN);
  Key(VK_RIGHT);
  EXPECT_EQ(d->Selection().Start, DataPoint(1, 1));
  Key(VK_RIGHT, ssShift);
  Key(VK_DOWN, ssShift);
  EXPECT_EQ(d->Selection().Start, DataPoint(1, 1));
  EXPECT_EQ(d->Selection().Rect, DataRect(1, 1, 2, 2));
  Key(VK_END);
  EXPECT_EQ(d->Selection().Start, DataPoint(d->GetColCount() - 1, 1));
  Key(VK_HOME, ssCtrl);
  EXPECT_EQ(d->Selection().Start, DataPoint(0, 0));
  Key(VK_END, ssCtrl);
  EXPECT_EQ(d->Selection().Start, DataPoint(d->GetColCount() - 1, d->GetRowCount() - 1));
  // The anchor was scrolled into view.
  EXPECT_LE(d->FirstVisibleRow(), d->GetRowCount() - 1);
  EXPECT_GE(d->Selection_LastVisibleRow(false), d->GetRowCount() - 1);
  EXPECT_EQ(Grid->YAxisZone()->GetFirstVisibleItem(), d->FirstVisibleRow());
  Key('A', ssCtrl);
  EXPECT_EQ(d->Selection().Rect, DataRect(0, 0, d->GetColCount() - 1, d->GetRowCount() - 1));
}

TEST_F(SliceGridTest, PageDownScrollsHeadersWithTheCells) {
  TpvxSliceDataZone* d = Grid->DataZone();
  ASSERT_TRUE(d->VertScroll()->Enabled());
  Key(VK_NEXT);
  Key(VK_NEXT);
  EXPECT_GT(d->FirstVisibleRow(), 0);
  EXPECT_EQ(Grid->YAxisZone()->GetFirstVisibleItem(), d->FirstVisibleRow());
  auto c = PaintGrid();
  // The first laid-out row leaf is the slice's row at the new position.
  TpvxCellInfo* leaf = Grid->YAxisZone()->Cells().GetItemByLastIndex(0);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Data.TreeRect.Cell, 0);
  TpvxMeasureCell m;
  Pivot->Slice.GetMeasureCell(0, d->FirstVisibleRow(), m);
  if (!m.StrValue.empty()) {
    EXPECT_TRUE(HasRun(*c, m.StrValue));
  }
}

TEST_F(SliceGridTest, CtrlCCopiesTheSelectionAsTheSliceWritesIt) {
  TpvxSliceDataZone* d = Grid->DataZone();
  d->SelectCell(1, 2, false);
  Key(VK_RIGHT, ssShift);
  Key(VK_DOWN, ssShift);
  pvxClipboardSetText("before");
  Key('C', ssCtrl);
  std::string want = Pivot->Slice.GetAsPlainText(2, 3, 1, 2, false);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(pvxClipboardText(), want);
  // The zone's own text of the selection: the cells, tab separated.
  std::string own = d->GetAsPlainText();
  EXPECT_EQ(own, d->GetText(1, 2) + "\t" + d->GetText(2, 2) + "\n" + d->GetText(1, 3) + "\t" + d->GetText(2, 3) + "\n");
}

TEST_F(SliceGridTest, HeaderClickSelectsItsColumnOrRow) {
  PaintGrid();
  TpvxSliceDataZone* d = Grid->DataZone();
  for (TpvxSliceCustomAxisZone* z : {static_cast<TpvxSliceCustomAxisZone*>(Grid->XAxisZone()),
                                     static_cast<TpvxSliceCustomAxisZone*>(Grid->YAxisZone())}) {
    TpvxCellInfo* leaf = z->Cells().GetItemByLastIndex(2);
    ASSERT_NE(leaf, nullptr);
    TRect r = leaf->BoundingRect();
    TRect cb = z->GetClientBounds();
    // Three pixels inside the cell: its body, not its edge or button.
    int32_t x = cb.Left + r.Right - 4, y = cb.Top + r.Bottom - 4;
    Grid->MouseMove(0, x, y);
    Grid->MouseDown(mbLeft, ssLeft, x, y);
    Grid->MouseUp(mbLeft, 0, x, y);
    if (z == Grid->XAxisZone()) {
      EXPECT_EQ(d->Selection().Rect, DataRect(2, 0, 2, d->GetRowCount() - 1));
    } else {
      EXPECT_EQ(d->Selection().Rect, DataRect(0, 2, d->GetColCount() - 1, 2));
    }
  }
  // The selected column's header is drawn selected, the others not.
  PaintGrid();
  EXPECT_TRUE(Grid->YAxisZone()->Cells().GetItemByLastIndex(2)->IsSelected);
  EXPECT_FALSE(Grid->YAxisZone()->Cells().GetItemByLastIndex(0)->IsSelected);
}

TEST_F(SliceGridTest, MouseSelectsAndDragsExtend) {
  TpvxSliceDataZone* d = Grid->DataZone();
  PaintGrid();
  TPoint a = CellCentre(1, 1), b = CellCentre(2, 3);
  Grid->MouseDown(mbLeft, ssLeft, a.X, a.Y);
  Grid->MouseMove(ssLeft, b.X, b.Y);
  Grid->MouseUp(mbLeft, 0, b.X, b.Y);
  EXPECT_EQ(d->Selection().Start, DataPoint(1, 1));
  EXPECT_EQ(d->Selection().Rect, DataRect(1, 1, 2, 3));
  Grid->MouseDown(mbLeft, ssLeft | ssShift, a.X, a.Y + 40);
  Grid->MouseUp(mbLeft, 0, a.X, a.Y + 40);
  EXPECT_EQ(d->Selection().Start, DataPoint(1, 1));
}

TEST_F(SliceGridTest, TreeButtonExpandsTheSlice) {
  TpvxAxisContainer* y = Pivot->Slice.YAxisContainer();
  PaintGrid();
  TpvxCellInfos& cells = Grid->YAxisZone()->Cells();
  TpvxCellInfo* withButton = nullptr;
  for (int32_t i = 0; i < cells.Count() && !withButton; ++i)
    if (cells.Items(i)->TreeButtonPos.X != -1) withButton = cells.Items(i);
  ASSERT_NE(withButton, nullptr);
  int32_t before = y->GetVisibleNodeCount();
  TRect cb = Grid->YAxisZone()->GetClientBounds();
  int32_t x = cb.Left + withButton->TreeButtonPos.X + 4, yy = cb.Top + withButton->TreeButtonPos.Y + 4;
  Grid->MouseMove(0, x, yy);
  Grid->MouseDown(mbLeft, ssLeft, x, yy);
  Grid->MouseUp(mbLeft, 0, x, yy);
  EXPECT_NE(y->GetVisibleNodeCount(), before);
}

TEST_F(SliceGridTest, ZoomIsClampedAndScalesSizes) {
  Grid->SetScale(150);
  EXPECT_EQ(Grid->Rescale(100), 150);
  Grid->SetScale(0);
  EXPECT_EQ(Grid->Scale(), 10);
  Grid->SetScale(100000);
  EXPECT_EQ(Grid->Scale(), 400);
  Grid->SetScale(100);
  // A dragged column width is stored at 100 %.
  Grid->SetScale(200);
  Grid->DataZone()->SetColWidth(40, 160);
  EXPECT_EQ(Grid->GetColWidth(40), 80);
  Grid->SetScale(100);
}

TEST_F(SliceGridTest, EmptyGridShowsHintsAndNoCube) {
  Grid->SetSlice(nullptr);
  auto c = PaintGrid();
  EXPECT_TRUE(HasRun(*c, "<cube is not assigned>"));
  EXPECT_EQ(Grid->DataZone()->GetColCount(), 0);
  uint16_t k = VK_DOWN;
  Grid->KeyDown(k, 0);  // no cells: nothing happens
  EXPECT_EQ(Grid->DataZone()->Selection().Start, TDataPoint());
  EXPECT_EQ(Grid->GetClipboardText(), "");
}

TEST_F(SliceGridTest, GridListensAndTellsItsListeners) {
  int alerts = 0;
  Grid->OnChanged = [&](TObject*, TpvxChangeAlert*) { ++alerts; };
  Pivot->Cube.SetCaption("Renamed");
  auto c = PaintGrid();
  EXPECT_TRUE(HasRun(*c, "Renamed"));
  alerts = 0;
  Pivot->Slice.YAxisContainer()->SetGrandTotalPosition(pvtp_After);
  EXPECT_EQ(alerts, 1);
  // The handler counts into this frame: it must not outlive it.
  Grid->OnChanged = nullptr;
}

namespace {

// Opens a zone's context menu and picks the item of a caption (none: the
// menu closes unchosen); the menu chooser is put back afterwards.
TPopupMenu* gLastMenu = nullptr;
void ChooseFromMenu(TZone* AZone, TPoint P, const std::string& ACaption) {
  pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
    gLastMenu = M;
    return ACaption.empty() ? nullptr : M->Items()->Find(ACaption);
  });
  bool handled = false;
  AZone->ContextPopup(P.X, P.Y, handled);
  pvxSetMenuChooser(nullptr);
  EXPECT_TRUE(handled);
}

TMenuItem* MenuItem(const std::string& ACaption) {
  TMenuItem* item = gLastMenu ? gLastMenu->Items()->Find(ACaption) : nullptr;
  EXPECT_NE(item, nullptr) << ACaption;
  return item;
}

}  // namespace

TEST_F(SliceGridTest, DataMenuSetsTheAlignmentAndDisplayOfTheMeasureUnderTheMouse) {
  PaintGrid();
  TpvxMeasureField* amount = Pivot->Slice.MeasuresContainer()->GetMeasure(0);
  const TPoint p = CellCentre(1, 2);
  ChooseFromMenu(Grid->DataZone(), p, "");
  EXPECT_EQ(Grid->DataZone()->PopupCell().MeasureIndex, 0);
  for (const char* c :
       {"Alignment", "Display as", "Select", "Copy", "Sort by focused column", "Sort by focused row", "Delete measure"})
    EXPECT_TRUE(MenuItem(c)->Visible) << c;
  // The measure's current settings are checked, one item a group.
  EXPECT_TRUE(MenuItem(amount->Alignment() == taRightJustify ? "Right justify" : "Left justify")->Checked());
  EXPECT_FALSE(MenuItem("Center")->Checked());
  EXPECT_TRUE(MenuItem("Original value")->Checked());
  EXPECT_FALSE(MenuItem("Rank by row")->Checked());

  ChooseFromMenu(Grid->DataZone(), p, "Center");
  EXPECT_EQ(amount->Alignment(), taCenter);
  ChooseFromMenu(Grid->DataZone(), p, "Total percent by row");
  EXPECT_EQ(amount->DisplayAs(), da_RowPercentTotal);
  // Opened again, the menu shows the new settings.
  ChooseFromMenu(Grid->DataZone(), p, "");
  EXPECT_TRUE(MenuItem("Center")->Checked());
  EXPECT_FALSE(MenuItem("Right justify")->Checked());
  EXPECT_TRUE(MenuItem("Total percent by row")->Checked());
  EXPECT_FALSE(MenuItem("Original value")->Checked());
}

TEST_F(SliceGridTest, DataMenuSelectsSortsAndDeletesTheMeasure) {
  TpvxSliceDataZone* d = Grid->DataZone();
  PaintGrid();
  d->SelectCell(2, 3, false);
  // From the keyboard the menu belongs to the selection's anchor.
  ChooseFromMenu(d, {-1, -1}, "Select row");
  EXPECT_EQ(d->Selection().Rect, DataRect(0, 3, d->GetColCount() - 1, 3));
  d->SelectCell(2, 3, false);
  ChooseFromMenu(d, {-1, -1}, "Select column");
  EXPECT_EQ(d->Selection().Rect, DataRect(2, 0, 2, d->GetRowCount() - 1));
  ChooseFromMenu(d, {-1, -1}, "Select all");
  EXPECT_EQ(d->Selection().Rect, DataRect(0, 0, d->GetColCount() - 1, d->GetRowCount() - 1));

  d->SelectCell(2, 3, false);
  ChooseFromMenu(d, {-1, -1}, "Sort by focused column");
  EXPECT_EQ(Pivot->Slice.YAxisContainer()->DefaultTypeSort(), md_tsa_BySelected);
  EXPECT_NE(Pivot->Slice.XAxisContainer()->DefaultTypeSort(), md_tsa_BySelected);
  ChooseFromMenu(d, {-1, -1}, "Sort by focused row");
  EXPECT_EQ(Pivot->Slice.XAxisContainer()->DefaultTypeSort(), md_tsa_BySelected);

  ASSERT_EQ(Pivot->Slice.MeasuresContainer()->GetCount(), 1);
  ChooseFromMenu(d, CellCentre(0, 0), "Delete measure");
  EXPECT_EQ(Pivot->Slice.MeasuresContainer()->GetCount(), 0);
  // Without a measure under the mouse the menu shows nothing.
  PaintGrid();
  ChooseFromMenu(d, CellCentre(0, 0), "");
  EXPECT_EQ(d->PopupCell().MeasureIndex, -1);
  for (int32_t i = 0; i < gLastMenu->Items()->Count(); ++i) EXPECT_FALSE(gLastMenu->Items()->Items(i)->Visible) << i;
}

TEST_F(SliceGridTest, DataMenuPropertiesOpenTheInstalledMeasureEditor) {
  PaintGrid();
  const std::string props = "Properties...";
  ChooseFromMenu(Grid->DataZone(), CellCentre(1, 2), "");
  EXPECT_FALSE(MenuItem(props)->Visible) << "no measure editor installed";

  TpvxSliceGridDialogs& dialogs = pvxSliceGridDialogs();
  const TpvxSliceGridDialogs saved = dialogs;
  std::vector<std::pair<int32_t, int32_t>> opened;
  dialogs.EditMeasure = [&](TpvxSliceGrid* AGrid, int32_t AMeasure, int32_t APage) {
    EXPECT_EQ(AGrid, Grid.get());
    opened.emplace_back(AMeasure, APage);
  };
  ChooseFromMenu(Grid->DataZone(), CellCentre(1, 2), props);
  EXPECT_TRUE(MenuItem(props)->Visible);
  dialogs = saved;
  EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

TEST_F(SliceGridTest, AxisMenuTogglesAdditionalGrandTotalFunctions) {
  PaintGrid();
  TpvxSliceYAxisZone* y = Grid->YAxisZone();
  TpvxAxisContainer* axis = Pivot->Slice.YAxisContainer();
  TpvxCellInfo* leaf = y->Cells().GetItemByLastIndex(1);
  ASSERT_NE(leaf, nullptr);
  const TRect cb = y->GetClientBounds();
  const TPoint p{cb.Left + leaf->BoundingRect().Left + 4, cb.Top + leaf->BoundingRect().Top + 4};
  ChooseFromMenu(y, p, "");
  ASSERT_TRUE(MenuItem("Grand total")->Visible);
  // Positions, a separator, then every function from Sum to the detail
  // calculation, none of them checked yet.
  TMenuItem* gt = MenuItem("Grand total");
  ASSERT_EQ(gt->Count(), 4 + (af_FormulaDetail - af_Sum + 1));
  EXPECT_TRUE(gt->Items(3)->IsSeparator());
  EXPECT_EQ(gt->Items(4)->Caption(), "Sum");
  EXPECT_EQ(gt->Items(gt->Count() - 1)->Caption(), "Calculation (detail)");
  for (int32_t k = 4; k < gt->Count(); ++k) EXPECT_FALSE(gt->Items(k)->Checked()) << k;

  ChooseFromMenu(y, p, "Maximum");
  EXPECT_TRUE(axis->AdditionalGrandTotalFunctions().Contains(af_Max));
  ChooseFromMenu(y, p, "Minimum");
  EXPECT_TRUE(axis->AdditionalGrandTotalFunctions().Contains(af_Min));
  EXPECT_EQ(axis->CountAdditionalGrandTotalFunctions(), 2);
  ChooseFromMenu(y, p, "");
  EXPECT_TRUE(MenuItem("Maximum")->Checked());
  EXPECT_TRUE(MenuItem("Minimum")->Checked());
  EXPECT_FALSE(MenuItem("Sum")->Checked());
  // Chosen again, a function is taken away; the other stays.
  ChooseFromMenu(y, p, "Maximum");
  EXPECT_FALSE(axis->AdditionalGrandTotalFunctions().Contains(af_Max));
  EXPECT_TRUE(axis->AdditionalGrandTotalFunctions().Contains(af_Min));
  // The position items still set the position.
  ChooseFromMenu(y, p, "Hide");
  EXPECT_EQ(axis->GrandTotalPosition(), pvtp_Hide);
  EXPECT_TRUE(axis->AdditionalGrandTotalFunctions().Contains(af_Min));
}

namespace {

// A stub rule: every ordinary cell is filled red.
class TRedCells : public TpvxStyledHighlight {
public:
  TRedCells() { Style()->Update(clRed, pvclNone, pvclNone, tgdNone, false); }
  std::string RuleClassName() const override { return "TRedCells"; }
  bool AcceptValue(const Variant&) const override { return true; }
};

// A stub custom drawn rule: marks the cell's left edge in blue and takes
// the text away; it counts the cells it drew.
class TMarkCells : public TpvxStyledHighlight {
public:
  std::string RuleClassName() const override { return "TMarkCells"; }
  bool AcceptValue(const Variant&) const override { return true; }
  bool CustomDrawn() const override { return true; }
  void DrawValue(TCanvas* ACanvas, int32_t, TRect& ARect, const void*, bool&, bool& CanDrawText) override {
    ++(*Drawn);
    ACanvas->Brush().Color = clBlue;
    ACanvas->FillRect(TRect(ARect.Left, ARect.Top, ARect.Left + 3, ARect.Bottom));
    CanDrawText = false;
  }
  std::shared_ptr<int> Drawn = std::make_shared<int>(0);
};

int FillsOf(const TRecordingCanvas& C, TColor AColor) {
  int n = 0;
  for (const TCanvasCall* call : TopCalls(C, "FillRect"))
    if (call->Color == AColor) ++n;
  return n;
}

}  // namespace

TEST_F(SliceGridTest, MeasureHighlightRulesStyleAndDrawTheCells) {
  TpvxMeasureField* amount = Pivot->Slice.MeasuresContainer()->GetMeasure(0);
  TpvxSliceDataZone* d = Grid->DataZone();
  // An ordinary cell and a total cell on screen, with their texts.
  TpvxMeasureCell m;
  std::string plain, total;
  for (int32_t row = 0; row <= d->GetLastVisibleRow() && (plain.empty() || total.empty()); ++row)
    for (int32_t col = 0; col <= d->GetLastVisibleCol(); ++col) {
      Pivot->Slice.GetMeasureCell(col, row, m);
      if (m.StrValue.empty()) continue;
      if (m.IsTotal || m.IsGrandTotal) {
        if (total.empty()) total = m.StrValue;
      } else if (plain.empty()) {
        plain = m.StrValue;
      }
    }
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(total.empty());
  auto before = PaintGrid();
  EXPECT_EQ(FillsOf(*before, clRed), 0);
  EXPECT_TRUE(HasRun(*before, plain));

  // A style rule: the ordinary cells are filled red, the totals not (the
  // rule applies to ordinary cells only).
  amount->Highlights()->Add(std::make_unique<TRedCells>());
  auto styled = PaintGrid();
  const int red = FillsOf(*styled, clRed);
  EXPECT_GT(red, 0);
  EXPECT_LT(red, static_cast<int>(TopCalls(*styled, "FillRect").size()));
  EXPECT_TRUE(HasRun(*styled, plain));

  // A custom drawn rule draws into every ordinary cell with a value and
  // takes its text away; totals keep theirs.
  auto mark = std::make_unique<TMarkCells>();
  std::shared_ptr<int> drawn = mark->Drawn;
  amount->Highlights()->Add(std::move(mark));
  auto marked = PaintGrid();
  EXPECT_GT(*drawn, 0);
  EXPECT_EQ(FillsOf(*marked, clBlue), *drawn);
  EXPECT_GT(FillsOf(*marked, clRed), 0);
  EXPECT_FALSE(HasRun(*marked, plain));
  EXPECT_TRUE(HasRun(*marked, total));

  // Without rules the cells are as before.
  amount->Highlights()->Clear();
  auto after = PaintGrid();
  EXPECT_EQ(FillsOf(*after, clRed), 0);
  EXPECT_EQ(FillsOf(*after, clBlue), 0);
  EXPECT_TRUE(HasRun(*after, plain));
}

// One paint of a 1,000,000 x 1,000 pivot reads about as many cells as fit
// on the screen, not the axes.
TEST(SliceGridSize, OnePaintReadsOnlyTheVisibleCells) {
  EnsureViewsApp();
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, 1000000, 1000));
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Row"));
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Col"));
  auto* m = slice.MeasuresContainer();
  m->AddMeasure(slice.SliceFields()->GetItemByName("Value"), "v", "Value", af_Sum);
  m->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  ASSERT_GE(slice.GetRowCount(), 1000000);
  ASSERT_GE(slice.GetColCount(), 1000);
  TpvxSliceGrid grid;
  grid.SetBounds(0, 0, 1920, 1080);
  grid.SetSlice(&slice);
  TRecordingCanvas c(1920, 1080);
  grid.DataZone()->CellRequests = 0;
  grid.PaintWindow(&c);
  TpvxSliceDataZone* d = grid.DataZone();
  int64_t visible =
      int64_t(d->GetLastVisibleCol() - d->FirstVisibleCol() + 1) * (d->GetLastVisibleRow() - d->FirstVisibleRow() + 1);
  EXPECT_GT(d->CellRequests, 0);
  EXPECT_LE(d->CellRequests, visible);
  EXPECT_LE(visible, int64_t(1920 / 10) * (1080 / 10));
  // Scrolling to the end and painting again stays as small.
  uint16_t k = VK_END;
  d->KeyDown(k, ssCtrl);
  d->CellRequests = 0;
  grid.PaintWindow(&c);
  EXPECT_LE(d->CellRequests, int64_t(1920 / 10) * (1080 / 10));
  EXPECT_GT(d->FirstVisibleRow(), 999000);
  grid.SetSlice(nullptr);
}

namespace {

// Scripted answers that also keep the text each input box proposed.
class TProposalDialogs : public TScriptedDialogService {
public:
  bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& AValue) override {
    Proposed.push_back(AValue);
    return TScriptedDialogService::InputQuery(ACaption, APrompt, AValue);
  }
  std::vector<std::string> Proposed;
};

// The rows show the region alone, so every header is a whole cell.
class HeaderMenuTest : public SliceGridTest {
protected:
  void SetUp() override {
    SliceGridTest::SetUp();
    TpvxSlice& s = Pivot->Slice;
    s.BeginUpdate();
    s.YAxisContainer()->DeleteDimension(2);
    s.YAxisContainer()->DeleteDimension(1);
    s.EndUpdate();
    Region = s.YAxisContainer()->Fields()->GetItem(0)->SliceField();
  }
  // A point inside the header cell showing AText (zone coordinates).
  TPoint At(TpvxSliceCustomAxisZone* AZone, const std::string& AText) {
    PaintGrid();
    for (int32_t i = 0; i < AZone->Cells().Count(); ++i) {
      const TpvxCellInfo* c = AZone->Cells().Items(i);
      if (c->Data.Text != AText) continue;
      const TRect f = AZone->GetFrameRect();
      return {f.Left + c->BoundingRect().Left + 4, f.Top + c->BoundingRect().Top + 4};
    }
    std::string all;
    for (int32_t i = 0; i < AZone->Cells().Count(); ++i) all += AZone->Cells().Items(i)->Data.Text + "|";
    ADD_FAILURE() << "no header " << AText << " among " << all;
    return {-1, -1};
  }
  // The captions of the visible entries of the menu opened last.
  std::vector<std::string> Shown() const {
    std::vector<std::string> r;
    for (int32_t i = 0; i < gLastMenu->Items()->Count(); ++i)
      if (gLastMenu->Items()->Items(i)->Visible) r.push_back(gLastMenu->Items()->Items(i)->Caption());
    return r;
  }
  int32_t InGroup(int32_t AValue) const {
    return Region->GetHasGroups() ? Region->GetGroupManager()->GetGroupIndexOfUV(AValue) : -1;
  }
  TpvxSliceField* Region = nullptr;
  TProposalDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
};

using Strings = std::vector<std::string>;
// Value indexes of the regions, in their sort order.
constexpr int32_t kAsia = 0, kEurope = 1, kNorthAmerica = 2, kOceania = 3;

}  // namespace

TEST_F(HeaderMenuTest, EntriesShowByTheCellTheMenuIsOpenedOn) {
  TpvxSliceYAxisZone* y = Grid->YAxisZone();
  struct TCase {
    const char* Cell;
    Strings Shown;
  } cases[] = {
      // A value: grouping, filtering, hiding and its field's properties.
      {"Europe",
       {"Move to group", "-", "Filter out this item", "Filter out all other items", "-", "Hide node",
        "Show hidden nodes", "-", "Grand total", "Axis type", "Properties..."}},
      // The grand total can be neither grouped nor filtered out.
      {"Grand total",
       {"Collapse", "-", "Expand all", "Collapse all", "-", "Hide node", "Show hidden nodes", "-", "Grand total",
        "Axis type", "Properties..."}},
  };
  for (const TCase& c : cases) {
    ChooseFromMenu(y, At(y, c.Cell), "");
    EXPECT_EQ(Shown(), c.Shown) << c.Cell;
  }
  // Below the last cell only the axis entries.
  PaintGrid();
  ChooseFromMenu(y, {y->GetFrameRect().Left + 4, y->GetFrameRect().Bottom - 3}, "");
  EXPECT_EQ(Shown(), (Strings{"Show hidden nodes", "-", "Grand total", "Axis type"}));

  // A group: delete and rename; its values: leave the group.
  Dialogs.AnswerText("Old world");
  ChooseFromMenu(y, At(y, "Europe"), "Create new...");
  ChooseFromMenu(y, At(y, "Old world"), "");
  EXPECT_EQ(Shown(), (Strings{"Expand group", "-", "Expand all", "Collapse all", "-", "Delete group", "Rename group...",
                              "-", "Filter out this item", "Filter out all other items", "-", "Hide node",
                              "Show hidden nodes", "-", "Grand total", "Axis type", "Properties..."}));
  ChooseFromMenu(y, At(y, "Old world"), "Expand group");
  ChooseFromMenu(y, At(y, "Europe"), "");
  EXPECT_TRUE(MenuItem("Move from group")->Visible);
  EXPECT_TRUE(MenuItem("Move to group")->Visible);
}

TEST_F(HeaderMenuTest, AGroupTakesValuesIsRenamedAndDeleted) {
  TpvxSliceYAxisZone* y = Grid->YAxisZone();
  // A new group from a value: the name is asked for, offering "New group".
  Dialogs.AnswerText("Old world");
  ChooseFromMenu(y, At(y, "Europe"), "Create new...");
  ASSERT_EQ(Region->GetGroupCount(), 1);
  EXPECT_EQ(Region->GetGroupCaption(0), "Old world");
  EXPECT_EQ(Dialogs.Questions().back().Text, "Create a new group: Enter a new group name:");
  EXPECT_EQ(Dialogs.Proposed.back(), "New group");
  EXPECT_EQ(InGroup(kEurope), 0);
  // The submenu lists the groups as they are when it opens.
  ChooseFromMenu(y, At(y, "Asia"), "");
  TMenuItem* move = MenuItem("Move to group");
  ASSERT_EQ(move->Count(), 3);
  EXPECT_EQ(move->Items(2)->Caption(), "Old world");
  ChooseFromMenu(y, At(y, "Asia"), "Old world");
  EXPECT_EQ(InGroup(kAsia), 0);
  EXPECT_EQ(Region->GetGroupUVCount(0), 2);
  // A cancelled name creates nothing.
  Dialogs.AnswerCancel();
  ChooseFromMenu(y, At(y, "Oceania"), "Create new...");
  EXPECT_EQ(Region->GetGroupCount(), 1);
  EXPECT_EQ(InGroup(kOceania), -1);

  // Renaming offers the caption; Cancel keeps it.
  Dialogs.AnswerCancel();
  ChooseFromMenu(y, At(y, "Old world"), "Rename group...");
  EXPECT_EQ(Dialogs.Questions().back().Text, "Group rename: Rename to:");
  EXPECT_EQ(Dialogs.Proposed.back(), "Old world");
  EXPECT_EQ(Region->GetGroupCaption(0), "Old world");
  Dialogs.AnswerText("Eurasia");
  ChooseFromMenu(y, At(y, "Old world"), "Rename group...");
  EXPECT_EQ(Region->GetGroupCaption(0), "Eurasia");

  // A value of the open group leaves it.
  ChooseFromMenu(y, At(y, "Eurasia"), "Expand group");
  ChooseFromMenu(y, At(y, "Asia"), "Move from group");
  EXPECT_EQ(InGroup(kAsia), -1);
  EXPECT_EQ(InGroup(kEurope), 0);

  // A second group ahead of other values: deleting it removes that one.
  Dialogs.AnswerText("Far");
  ChooseFromMenu(y, At(y, "Oceania"), "Create new...");
  ChooseFromMenu(y, At(y, "North America"), "Far");
  ASSERT_EQ(Region->GetGroupCount(), 2);
  ChooseFromMenu(y, At(y, "Far"), "Rename group...");  // cancelled: no answer
  EXPECT_EQ(Dialogs.Proposed.back(), "Far");
  ChooseFromMenu(y, At(y, "Far"), "Delete group");
  ASSERT_EQ(Region->GetGroupCount(), 1);
  EXPECT_EQ(Region->GetGroupCaption(0), "Eurasia");
  EXPECT_EQ(InGroup(kOceania), -1);
  ChooseFromMenu(y, At(y, "Eurasia"), "Delete group");
  EXPECT_EQ(Region->GetGroupCount(), 0);
  At(y, "Europe");  // shown as a value again
}

TEST_F(HeaderMenuTest, FilterEntriesActOnValuesGroupsAndMeasures) {
  TpvxSliceYAxisZone* y = Grid->YAxisZone();
  ChooseFromMenu(y, At(y, "Europe"), "Filter out this item");
  EXPECT_FALSE(Region->GetUVFilterOf(kEurope));
  EXPECT_TRUE(Region->GetUVFilterOf(kAsia));
  ChooseFromMenu(y, At(y, "Asia"), "Filter out all other items");
  for (int32_t v : {kAsia, kEurope, kNorthAmerica, kOceania}) EXPECT_EQ(Region->GetUVFilterOf(v), v == kAsia) << v;
  // The rows follow at once: Asia alone.
  EXPECT_EQ(Pivot->Slice.YAxisContainer()->GetVisibleNodeCount(), 1);
  At(y, "Asia");
  Region->SetAllFilter();
  // A group's entries act on all of its values.
  Dialogs.AnswerText("Two");
  ChooseFromMenu(y, At(y, "Europe"), "Create new...");
  ChooseFromMenu(y, At(y, "Oceania"), "Two");
  ChooseFromMenu(y, At(y, "Two"), "Filter out this item");
  for (int32_t v : {kAsia, kEurope, kNorthAmerica, kOceania})
    EXPECT_EQ(Region->GetUVFilterOf(v), v != kEurope && v != kOceania) << v;
  Region->SetAllFilter();
  ChooseFromMenu(y, At(y, "Two"), "Filter out all other items");
  for (int32_t v : {kAsia, kEurope, kNorthAmerica, kOceania})
    EXPECT_EQ(Region->GetUVFilterOf(v), v == kEurope || v == kOceania) << v;

  // On a measure header: the measure's visibility.
  auto* m = Pivot->Slice.MeasuresContainer();
  m->AddMeasure(Pivot->Slice.SliceFields()->GetItemByName("Quantity"), "quantity", "Quantity", af_Sum);
  TpvxSliceXAxisZone* x = Grid->XAxisZone();
  ChooseFromMenu(x, At(x, "Amount"), "Filter out all other items");
  EXPECT_TRUE(m->GetMeasure(0)->Visible());
  EXPECT_FALSE(m->GetMeasure(1)->Visible());
  m->SetAllVisible();
  ChooseFromMenu(x, At(x, "Amount"), "Filter out this item");
  EXPECT_FALSE(m->GetMeasure(0)->Visible());
  EXPECT_TRUE(m->GetMeasure(1)->Visible());
}

TEST_F(HeaderMenuTest, PropertiesOpenTheMeasureOrDimensionEditor) {
  auto* m = Pivot->Slice.MeasuresContainer();
  m->AddMeasure(Pivot->Slice.SliceFields()->GetItemByName("Quantity"), "quantity", "Quantity", af_Sum);
  TpvxSliceGridDialogs saved = pvxSliceGridDialogs();
  TpvxSliceGridDialogs& d = pvxSliceGridDialogs();
  d = TpvxSliceGridDialogs();
  // Not installed: shown, disabled.
  TpvxSliceYAxisZone* y = Grid->YAxisZone();
  ChooseFromMenu(y, At(y, "Europe"), "");
  EXPECT_TRUE(MenuItem("Properties...")->Visible);
  EXPECT_FALSE(MenuItem("Properties...")->Enabled);
  std::vector<std::string> opened;
  d.EditMeasure = [&](TpvxSliceGrid* G, int32_t AMeasure, int32_t APage) {
    EXPECT_EQ(G, Grid.get());
    opened.push_back("measure " + std::to_string(AMeasure) + " page " + std::to_string(APage));
  };
  d.EditDimension = [&](TpvxSliceGrid*, TpvxAxisField* F) {
    opened.push_back("dimension " + F->SliceField()->FieldName());
  };
  ChooseFromMenu(y, At(y, "Europe"), "Properties...");
  TpvxSliceXAxisZone* x = Grid->XAxisZone();
  ChooseFromMenu(x, At(x, "Amount"), "Properties...");
  d = saved;
  EXPECT_EQ(opened, (Strings{"dimension Region", "measure 0 page 0"}));
}

TEST_F(SliceGridTest, ALoadedLayoutStartsOnItsFirstCell) {
  PaintGrid();
  TpvxSliceDataZone* d = Grid->DataZone();
  d->SelectCell(3, 2, true);
  uint16_t k = VK_DOWN;
  d->KeyDown(k, ssShift);
  ASSERT_EQ(d->Selection().Rect, DataRect(3, 2, 3, 3));
  TMemoryStream layout;
  Pivot->Slice.SaveToStream(&layout, {});
  layout.SetPosition(0);
  Pivot->Slice.LoadFromStream(&layout);
  EXPECT_EQ(d->Selection().Rect, DataRect(0, 0, 0, 0));
  EXPECT_EQ(d->Selection().Start, DataPoint(0, 0));
  // Other changes keep the selection.
  d->SelectCell(2, 1, false);
  Pivot->Slice.YAxisContainer()->SetExpandedLevel(1, false);
  EXPECT_EQ(d->Selection().Start, DataPoint(2, 1));
}

namespace {

// Collects the areas the grid's window is asked to repaint.
class TPaintedAreas : public QObject {
public:
  QRegion Region;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(E)->region();
    return false;
  }
};

}  // namespace

TEST_F(SliceGridTest, AFieldButtonBandThatMovesIsRepaintedWhereItWas) {
  QWidget* w = pvxQt(Grid->Widget());
  w->show();
  pvxProcessEvents();
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
      {"a column field added",
       [&] { Pivot->Slice.XAxisContainer()->AddDimension(Pivot->Slice.SliceFields()->GetItemByName("Category")); }},
      {"the axes transposed", [&] { Pivot->Slice.Transpose(); }},
  };
  for (const TCase& c : cases) {
    const TRect old = Grid->YDimsZone()->BoundingRect();
    TPaintedAreas painted;
    w->installEventFilter(&painted);
    c.Change();
    pvxProcessEvents();
    w->removeEventFilter(&painted);
    const TRect now = Grid->YDimsZone()->BoundingRect();
    // No zone covers the band left of the column fields and above the row
    // fields, under the fields button as beside it: a button painted there
    // while the band was higher is gone only when all of it is repainted.
    const TRect page = Grid->PageDimsZone()->BoundingRect(), f = Grid->FieldsZone()->BoundingRect();
    ASSERT_GT(now.Top, f.Bottom) << c.Name;
    const QRegion bare(QRect(0, page.Bottom, Grid->XDimsZone()->BoundingRect().Left, now.Top - page.Bottom));
    EXPECT_TRUE((bare - QRegion(QRect(f.Left, f.Top, f.Width(), f.Height())) - painted.Region).isEmpty()) << c.Name;
    if (now == old) continue;
    const QRect was(old.Left, old.Top, old.Width(), old.Height());
    EXPECT_TRUE(painted.Region.contains(was) || (QRegion(was) - painted.Region).isEmpty()) << c.Name;
  }
}

// What the status band shows on screen after a change of the slice: every
// change repaints its aggregates, and they are those of the cells selected
// then, read one by one.
TEST_F(SliceGridTest, TheStatusBandFollowsTheSelectedCellsThroughEveryChange) {
  QWidget* w = pvxQt(Grid->Widget());
  w->show();
  pvxProcessEvents();
  TpvxSliceGridToolbar bar;
  bar.SetSliceGrid(Grid.get());
  TpvxSlice& s = Pivot->Slice;
  TMemoryStream layout;
  s.SaveToStream(&layout, {});
  TpvxSliceDataZone* d = Grid->DataZone();
  TpvxSliceStatusZone* status = Grid->StatusZone();
  // A block of two by two cells away from the first one.
  auto selectBlock = [&] {
    d->SelectCell(1, 1, false);
    uint16_t k = VK_RIGHT;
    d->KeyDown(k, ssShift);
    k = VK_DOWN;
    d->KeyDown(k, ssShift);
  };
  // The band's texts, as the selected cells make them.
  auto expected = [&] {
    const TDataRect r = d->Selection().Rect;
    double sum = 0;
    int32_t count = 0;
    for (int32_t col = r.Left; r.Left != -1 && col <= r.Right; ++col)
      for (int32_t row = r.Top; row <= r.Bottom; ++row) {
        TpvxMeasureCell c;
        s.GetMeasureCell(col, row, c);
        if (!VarIsNumeric(c.Value)) continue;
        sum += c.Value.AsDouble();
        ++count;
      }
    TpvxFormat* f = status->Format();
    return std::vector<std::string>{"Sum: " + (count > 0 ? f->FormatData(Variant(sum)) : std::string()),
                                    "Count: " + f->FormatData(Variant(count)),
                                    "Average: " + (count > 0 ? f->FormatData(Variant(sum / count)) : std::string())};
  };
  auto shown = [&] {
    std::vector<std::string> out;
    auto c = PaintGrid();
    for (const char* prefix : {"Sum:", "Count:", "Average:"})
      for (const std::string& run : Runs(*c))
        if (run.rfind(prefix, 0) == 0) out.push_back(run);
    return out;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
      {"Clear grid", [&] { bar.ButtonOf(pvxToolbarItemClass<TpvxClearSliceToolbarItem>())->Click(); }},
      {"a layout loaded",
       [&] {
         layout.SetPosition(0);
         s.LoadFromStream(&layout);
       }},
      {"Transpose", [&] { bar.ButtonOf(pvxToolbarItemClass<TpvxTransposeSliceToolbarItem>())->Click(); }},
      {"a value filtered out", [&] { s.SliceFields()->GetItemByName("Region")->SetUVFilterOf(1, false); }},
      {"a Top-N condition",
       [&] {
         TpvxAxisField* f = s.XAxisContainer()->FieldCount() > 0 ? s.XAxisContainer()->Fields()->GetItem(0)
                                                                 : s.YAxisContainer()->Fields()->GetItem(0);
         s.TopNs()->SetTopN(f, s.MeasuresContainer()->GetMeasure(0), ttMin, 1, false);
         ASSERT_EQ(s.TopNs()->ActiveCount(), 1);
       }},
      {"the Top-N condition off", [&] { s.TopNs()->ClearTopN(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (s.GetColCount() > 2 && s.GetRowCount() > 2) selectBlock();
    pvxProcessEvents();
    const std::vector<std::string> before = shown();
    TPaintedAreas painted;
    w->installEventFilter(&painted);
    c.Change();
    pvxProcessEvents();
    w->removeEventFilter(&painted);
    // The aggregates are painted anew where they stand.
    const TRect band = status->SectionRects().at(1);
    const TRect cb = status->GetClientBounds();
    const QRect area(cb.Left + band.Left, cb.Top + band.Top, band.Width(), band.Height());
    EXPECT_TRUE((QRegion(area) - painted.Region).isEmpty());
    EXPECT_EQ(shown(), expected());
    if (std::string(c.Name) == "Clear grid") {
      EXPECT_NE(shown(), before);
    }
  }
}

// A selection of more cells than the copy holds is refused at once with a
// message that names its size and the bound, by Ctrl+C and by the data
// zone's menu alike, and leaves the clipboard as it was; a selection
// within the bound is copied as the slice writes it, also after a refusal
// and twice. The grid: 1,501 rows by 1,401 columns (a record per row, its
// column the row's number modulo 1,400, and the totals).
TEST_F(ViewsTest, ACopyOfMoreCellsThanTheBoundIsRefusedAtOnce) {
  TpvxCube cube;
  ASSERT_TRUE(pvsample::OpenMatrixCube(cube, 1500, 1400));
  TpvxSlice slice;
  slice.SetCube(&cube);
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Row"));
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Col"));
  slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Value"), "sum", "Sum", af_Sum);
  slice.MeasuresContainer()->SetContainer(slice.XAxisContainer());
  slice.EndUpdate();
  ASSERT_EQ(slice.GetRowCount(), 1501);
  ASSERT_EQ(slice.GetColCount(), 1401);
  TpvxSliceGrid grid;
  grid.SetBounds(0, 0, 900, 600);
  grid.SetSlice(&slice);
  TpvxSliceDataZone* d = grid.DataZone();
  TRecordingCanvas canvas(grid.Width(), grid.Height());
  grid.PaintWindow(&canvas);
  auto copyByKey = [&] {
    uint16_t key = 'C';
    grid.KeyDown(key, ssCtrl);
    key = 'C';
    grid.KeyUp(key, ssCtrl);
  };
  // A point inside the cell (1, 1), in the grid's coordinates.
  const TRect place = d->DataPointToRect(DataPoint(1, 1));
  const TPoint inside(d->GetClientBounds().Left + (place.Left + place.Right) / 2,
                      d->GetClientBounds().Top + (place.Top + place.Bottom) / 2);
  const std::string refused =
      "The selection has 1501 rows and 1401 columns (2102901 cells); a copy to the clipboard holds at most 2000000 "
      "cells.";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    d->SelectAll();
    for (bool menu : {false, true}) {
      pvxClipboardSetText("before");
      try {
        if (menu)
          ChooseFromMenu(d, inside, "Copy");
        else
          copyByKey();
        ADD_FAILURE() << "copied";
      } catch (const EInvalidOperation& E) {
        EXPECT_EQ(std::string(E.what()), refused);
      }
      EXPECT_EQ(pvxClipboardText(), "before");
    }
    // Every column of the first 1,427 rows: 1,999,227 cells.
    d->SelectCell(0, 0, false);
    d->StartSelectionAt(1400, 1426, true);
    ASSERT_EQ(d->Selection().Rect, DataRect(0, 0, 1400, 1426));
    pvxClipboardSetText("before");
    copyByKey();
    const std::string text = pvxClipboardText();
    // A line for each band of the column headers (the columns and the
    // measures) and one per row; a row's line is its header and the cells
    // as the grid shows them.
    std::vector<std::string> lines;
    for (size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      lines.push_back(text.substr(from, nl - from));
    const size_t bands = static_cast<size_t>(slice.XAxisContainer()->GetVisibleLevelCount());
    ASSERT_EQ(bands, 2u);
    ASSERT_EQ(lines.size(), bands + 1427u);
    for (int32_t r : {0, 61, 700, 1426}) {
      SCOPED_TRACE(r);
      std::string want = slice.YAxisContainer()->GetAsPlainText(r, r, false);
      want.pop_back();
      for (int32_t c = 0; c <= 1400; ++c) {
        TpvxMeasureCell cell;
        slice.GetMeasureCell(c, r, cell);
        want += "\t" + (cell.Value.IsEmptyOrNull() ? std::string() : cell.StrValue);
      }
      EXPECT_EQ(lines[bands + static_cast<size_t>(r)], want);
      EXPECT_NE(want.find_first_not_of('\t', want.find('\t')), std::string::npos) << "a row with a value";
    }
  }
}
