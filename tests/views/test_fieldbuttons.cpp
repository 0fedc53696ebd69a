// The pivot grid's field buttons, field drags and status bar, driven by
// synthetic mouse input and menu choices over generated orders: the slice's
// regions and settings after each action, and the drop pointer and status
// sections on a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxpathsmanager.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxxml.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvmenus.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_orders.h"
#include "support_views.h"
#include "tools/samplegen.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"
#include "views/pvxtopnpopup.h"

namespace {

// Rows region, country and city; columns year and month with the
// measures; the sum of the amounts.
struct TPivot {
  TpvxCube Cube;
  TpvxSlice Slice;
  TPivot() { SetUpOrdersByCityAndMonth(Cube, Slice, 400); }
  TpvxMeasuresContainer* Measures() { return Slice.MeasuresContainer(); }
  std::vector<std::string> Captions(TpvxFieldsContainer* C) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < C->FieldCount(); ++i) out.push_back(C->Fields()->GetItem(i)->GetCaption());
    return out;
  }
};

class FieldButtonsTest : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    Input.Threshold = 4;
    pvxSetInputState(&Input);
    Pivot = std::make_unique<TPivot>();
    Grid = std::make_unique<TpvxSliceGrid>();
    Grid->SetBounds(0, 0, 900, 600);
    Grid->SetSlice(&Pivot->Slice);
  }
  void TearDown() override {
    if (DragManager()->Item()) DragManager()->Cancel();
    Grid.reset();
    Pivot.reset();
    pvxSetInputState(nullptr);
    ViewsTest::TearDown();
  }
  // The centre of a button, in grid coordinates; ADx moves it sideways.
  TPoint ButtonPoint(TpvxSliceCustomItemsZone* Z, int32_t AIndex, int32_t ADx = 0) {
    TRect r = Z->GetItemRect(AIndex);
    TRect cb = Z->GetClientBounds();
    return {cb.Left + (r.Left + r.Right) / 2 + ADx, cb.Top + (r.Top + r.Bottom) / 2};
  }
  // Presses the left button on a point and moves past the drag threshold.
  void StartDrag(TPoint P) {
    Input.Shift = ssLeft;
    Grid->MouseDown(mbLeft, ssLeft, P.X, P.Y);
    Grid->MouseMove(ssLeft, P.X + 10, P.Y);
    Input.Shift = 0;
  }
  void DragOverGrid(TPoint P) { DragManager()->MouseMove(Grid->ClientToScreen(P), Grid.get()); }
  void DropOnGrid(TPoint P) { DragManager()->Drop(Grid->ClientToScreen(P), Grid.get()); }
  void Choose(TZone* Z, TPoint GridPoint, std::vector<std::string> APath) {
    pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
      Menu = M;
      TMenuItem* item = M->Items();
      for (const std::string& s : APath) {
        item = item ? item->Find(s) : nullptr;
      }
      return item;
    });
    bool handled = false;
    Z->ContextPopup(GridPoint.X - Z->Left(), GridPoint.Y - Z->Top(), handled);
    pvxSetMenuChooser(nullptr);
    EXPECT_TRUE(handled);
  }
  TMenuItem* Entry(int32_t AIndex) { return Menu->Items()->Items(AIndex); }

  TScriptedInputState Input;
  std::unique_ptr<TPivot> Pivot;
  std::unique_ptr<TpvxSliceGrid> Grid;
  TPopupMenu* Menu = nullptr;
};

}  // namespace

TEST_F(FieldButtonsTest, RegionButtonsShowTheRegionsFieldsAndTheMeasures) {
  TpvxSliceItemsZone* x = Grid->XDimsZone();
  // Year, month and the measures button (its place in the region first).
  ASSERT_EQ(x->GetItemCount(), 3);
  int32_t m = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (dynamic_cast<TpvxMeasuresContainer*>(x->GetItem(i))) m = i;
  ASSERT_NE(m, -1);
  Pivot->Measures()->AddMeasure(Pivot->Slice.SliceFields()->GetItemByName("Amount"), "cnt", "Count", af_Count);
  Pivot->Measures()->AddMeasure(Pivot->Slice.SliceFields()->GetItemByName("Amount"), "mx", "Max", af_Max);
  Pivot->Measures()->GetMeasure(1)->SetVisible(false);
  TObject* mc = x->GetItem(m);
  EXPECT_EQ(x->GetItemText(mc), Pivot->Measures()->GetCaption() + " (3)");
  EXPECT_TRUE(x->GetItemThemeOptions(mc).Contains(tboHasFilteredValues));
  EXPECT_EQ(&x->GetItemStyle(mc), &Grid->Style(gsMeasure));
  EXPECT_EQ(&Grid->YDimsZone()->GetItemStyle(Grid->YDimsZone()->GetItem(0)), &Grid->Style(gsActiveDimension));
  EXPECT_EQ(Grid->YDimsZone()->GetItemText(Grid->YDimsZone()->GetItem(0)), "Region");
  EXPECT_EQ(Grid->PageDimsZone()->GetItemCount(), 0);

  auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
  Grid->PaintWindow(c.get());
  std::vector<std::string> runs = Runs(*c);
  auto has = [&](const std::string& s) { return std::find(runs.begin(), runs.end(), s) != runs.end(); };
  EXPECT_TRUE(has("Region"));
  EXPECT_TRUE(has("Move filter fields here"));
  EXPECT_TRUE(has("Field list"));
}

TEST_F(FieldButtonsTest, DropPositionsAndHitTestsFollowTheButtonWidths) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  const int32_t w = y->GetItemWidth(0);
  struct Case {
    int32_t X;
    int32_t Item;
    TpvxDragPosition Pos;
  } cases[] = {{0, 0, pvdpBefore}, {w / 2, 0, pvdpBefore}, {w / 2 + 1, 0, pvdpAfter},
               {w, 0, pvdpAfter},  {w + 1, 1, pvdpBefore}, {100000, 2, pvdpAfter}};
  for (const Case& k : cases) {
    int32_t i = -7;
    TpvxDragPosition p = pvdpBefore;
    y->GetDragIndexAt({k.X, 5}, i, p);
    EXPECT_EQ(i, k.Item) << k.X;
    EXPECT_EQ(p, k.Pos) << k.X;
  }
  int32_t i = 0;
  TpvxDragPosition p = pvdpBefore;
  Grid->PageDimsZone()->GetDragIndexAt({40, 5}, i, p);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(p, pvdpAfter);
  // The band round a right edge sizes; inside the button's drop-down part
  // the drop-down is hit.
  TRect r = y->GetItemRect(0);
  EXPECT_EQ(y->ClientHitTest({r.Right - 1, (r.Top + r.Bottom) / 2}), scpiXSizing);
  EXPECT_EQ(y->ClientHitTest({r.Right + 1, (r.Top + r.Bottom) / 2}), scpiXSizing);
  EXPECT_EQ(y->ClientHitTest({r.Left + 5, (r.Top + r.Bottom) / 2}), scpiNone);
  TRect d = Grid->Painter()->GetDropDownButtonRect(r, y->GetItemThemeOptions(y->GetItem(0)));
  EXPECT_EQ(y->ClientHitTest({d.Left + 2, d.Top + 2}), scpiDropDownButton);
}

TEST_F(FieldButtonsTest, DraggingARowFieldToTheColumnsMovesItInOneChange) {
  int alerts = 0;
  Grid->OnChanged = [&](TObject*, TpvxChangeAlert*) { ++alerts; };
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TpvxSliceItemsZone* x = Grid->XDimsZone();
  TPoint from = ButtonPoint(y, 0);
  StartDrag(from);
  ASSERT_TRUE(DragManager()->Dragging());
  EXPECT_TRUE(Grid->DragItem()->InDrag());
  EXPECT_EQ(Grid->DragItem()->GetItem(), y->GetItem(0));
  ASSERT_NE(Grid->DragItem()->DragImage(), nullptr);
  EXPECT_EQ(Grid->DragItem()->DragImage()->Width(), y->GetItemWidth(0));

  // Right of every column button: appended.
  TRect xb = x->GetClientBounds();
  TPoint to{xb.Right - 5, (xb.Top + xb.Bottom) / 2};
  DragOverGrid(to);
  EXPECT_TRUE(DragManager()->Accepted());
  EXPECT_TRUE(Grid->DragPointer()->Active());
  DropOnGrid(to);
  EXPECT_EQ(alerts, 1);
  EXPECT_FALSE(Grid->DragPointer()->Active());
  EXPECT_FALSE(Grid->DragItem()->InDrag());
  EXPECT_EQ(Pivot->Captions(Pivot->Slice.YAxisContainer()), (std::vector<std::string>{"Country", "City"}));
  std::vector<std::string> cols = Pivot->Captions(Pivot->Slice.XAxisContainer());
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols.back(), "Region");
  EXPECT_EQ(x->GetItemText(x->GetItem(x->GetItemCount() - 1)), "Region");
  Grid->OnChanged = nullptr;
}

TEST_F(FieldButtonsTest, AReleaseBeforeTheThresholdMovesNothing) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TPoint p = ButtonPoint(y, 1);
  Input.Shift = ssLeft;
  Grid->MouseDown(mbLeft, ssLeft, p.X, p.Y);
  EXPECT_TRUE(y->DragPending());
  Grid->MouseMove(ssLeft, p.X + 3, p.Y);
  Input.Shift = 0;
  Grid->MouseUp(mbLeft, 0, p.X + 3, p.Y);
  EXPECT_FALSE(y->DragPending());
  EXPECT_EQ(DragManager()->Item(), nullptr);
  EXPECT_EQ(Pivot->Captions(Pivot->Slice.YAxisContainer()), (std::vector<std::string>{"Region", "Country", "City"}));
}

TEST_F(FieldButtonsTest, TheDropPointerMarksTheButtonEdgeOrFramesAnEmptyZone) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TpvxSliceItemsZone* x = Grid->XDimsZone();
  StartDrag(ButtonPoint(y, 2));
  ASSERT_TRUE(DragManager()->Dragging());
  TpvxSliceGridPointer* ptr = Grid->DragPointer();
  const int32_t W = ptr->MarkerWidth(), H = ptr->MarkerHeight();
  EXPECT_EQ(W, 10);
  EXPECT_EQ(H, 10);
  auto gridRect = [](TpvxSliceCustomItemsZone* Z, int32_t I) {
    TRect r = Z->GetItemRect(I);
    TRect cb = Z->GetClientBounds();
    OffsetRect(r, cb.Left, cb.Top);
    return r;
  };
  // The left half of column button 1: a marker just left of it.
  TRect b = gridRect(x, 1);
  DragOverGrid(ButtonPoint(x, 1, -5));
  EXPECT_FALSE(ptr->FullRect());
  EXPECT_EQ(ptr->PaintRect(), TRect(b.Left - 1 - W / 2, std::max(b.Top - H, 0), b.Left - 1 - W / 2 + W, b.Bottom + H));
  // The right half: just right of it.
  DragOverGrid(ButtonPoint(x, 1, 5));
  EXPECT_EQ(ptr->PaintRect().Left, b.Right + 1 - W / 2);
  // The empty filter region: framed whole, an arrow above and below.
  TRect pb = Grid->PageDimsZone()->GetClientBounds();
  DragOverGrid({pb.Left + 30, (pb.Top + pb.Bottom) / 2});
  EXPECT_TRUE(ptr->FullRect());
  EXPECT_EQ(ptr->PaintRect(), TRect(pb.Left, pb.Top - H, pb.Right, pb.Bottom + H));
  auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
  Grid->PaintWindow(c.get());
  bool framed = false;
  for (const TCanvasCall* call : c->Find("Polyline"))
    if (call->Points.size() == 5 && call->Points[0] == TPoint(pb.Left + 1, pb.Top)) framed = true;
  EXPECT_TRUE(framed);
  // The caption band takes nothing: the pointer goes away.
  DragOverGrid({5, 5});
  EXPECT_FALSE(DragManager()->Accepted());
  EXPECT_FALSE(ptr->Active());
  DropOnGrid({5, 5});
  EXPECT_EQ(Pivot->Captions(Pivot->Slice.YAxisContainer()), (std::vector<std::string>{"Region", "Country", "City"}));
}

TEST_F(FieldButtonsTest, TheFieldListButtonTakesDimensionsOutOfTheLayoutButNotTheMeasures) {
  TpvxSliceFieldsZone* f = Grid->FieldsZone();
  ASSERT_EQ(f->GetItemCount(), 1);
  EXPECT_EQ(f->GetItemText(f->GetItem(0)), "Field list");
  EXPECT_LE(f->Width(), Grid->DefaultColWidth());
  TpvxSliceItemsZone* x = Grid->XDimsZone();
  int32_t m = dynamic_cast<TpvxMeasuresContainer*>(x->GetItem(0)) ? 0 : x->GetItemCount() - 1;
  // The measures button is refused.
  StartDrag(ButtonPoint(x, m));
  TPoint target = ButtonPoint(f, 0);
  DragOverGrid(target);
  EXPECT_FALSE(DragManager()->Accepted());
  DropOnGrid(target);
  EXPECT_EQ(Pivot->Measures()->GetCount(), 1);
  // A column dimension leaves the layout.
  int32_t d = m == 0 ? 1 : 0;
  std::string caption = x->GetItemText(x->GetItem(d));
  StartDrag(ButtonPoint(x, d));
  DragOverGrid(target);
  EXPECT_TRUE(DragManager()->Accepted());
  DropOnGrid(target);
  std::vector<std::string> cols = Pivot->Captions(Pivot->Slice.XAxisContainer());
  EXPECT_EQ(std::find(cols.begin(), cols.end(), caption), cols.end());
  EXPECT_EQ(cols.size(), 1u);
}

TEST_F(FieldButtonsTest, FieldMenuSortsSplitsAndHidesWhatDoesNotApply) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  auto* region = Pivot->Slice.YAxisContainer()->Fields()->GetItem(0);
  ASSERT_EQ(region->SortDirection(), pvsd_Asc);
  Choose(y, ButtonPoint(y, 0), {"Sort", "Descending"});
  EXPECT_EQ(region->SortDirection(), pvsd_Desc);
  Choose(y, ButtonPoint(y, 0), {});
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmSort)->Visible);
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmSort)->Items(1)->Checked());
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmSort)->Items(0)->Checked());
  // Double click flips it back.
  TPoint p = ButtonPoint(y, 0);
  Input.Cursor = Grid->ClientToScreen(p);
  Grid->MouseMove(0, p.X, p.Y);
  Grid->DblClick();
  EXPECT_EQ(region->SortDirection(), pvsd_Asc);

  // Outside every button nothing is offered.
  TRect yb = y->GetClientBounds();
  Choose(y, {yb.Right - 2, yb.Top + 3}, {});
  for (int32_t i = 0; i < Menu->Items()->Count(); ++i) EXPECT_FALSE(Entry(i)->Visible) << i;

  // The date field in the filter region: its splits, no sorting there.
  TpvxSliceField* date = Pivot->Slice.SliceFields()->GetItemByName("Date");
  ASSERT_NE(date, nullptr);
  Pivot->Slice.PageContainer()->AddFilterField(date, "", "");
  TpvxSliceItemsZone* page = Grid->PageDimsZone();
  ASSERT_EQ(page->GetItemCount(), 1);
  TpvxSplitManager* sm = date->GetSplitManager();
  ASSERT_NE(sm, nullptr);
  ASSERT_TRUE(sm->CanUseDateSplit());
  const bool before = sm->GetDatePathsManager() && sm->GetDatePathsManager()->GetUseDatePath(odt_Day);
  Choose(page, ButtonPoint(page, 0), {"Splits", "Splits of date", "Day"});
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmSort)->Visible);
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmTotals)->Visible);
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmMoveToPage)->Visible);
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmCollapse)->Visible);
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmShowTopN)->Visible);
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmAlignment)->Visible);
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmSplits)->Visible);
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmProperties)->Visible);
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmProperties)->Enabled);
  ASSERT_NE(sm->GetDatePathsManager(), nullptr);
  EXPECT_NE(sm->GetDatePathsManager()->GetUseDatePath(odt_Day), before);
  EXPECT_TRUE(sm->UseDateSplit());
  // Chosen again it goes away again.
  Choose(page, ButtonPoint(page, 0), {"Splits", "Splits of date", "Day"});
  EXPECT_EQ(sm->GetDatePathsManager()->GetUseDatePath(odt_Day), before);
}

TEST_F(FieldButtonsTest, FieldMenuMovesRenamesAndGroups) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  dialogs.AnswerText("Area");
  Choose(y, ButtonPoint(y, 0), {"Rename..."});
  EXPECT_EQ(Pivot->Slice.YAxisContainer()->Fields()->GetItem(0)->GetCaption(), "Area");
  Choose(y, ButtonPoint(y, 2), {"Move to page"});
  EXPECT_EQ(Pivot->Captions(Pivot->Slice.PageContainer()), (std::vector<std::string>{"City"}));
  // A new group of the country field; then the Other group, offered once.
  dialogs.AnswerText("Mine");
  Choose(y, ButtonPoint(y, 1), {"Create new group..."});
  TpvxSliceField* country = Pivot->Slice.SliceFields()->GetItemByName("Country");
  EXPECT_TRUE(country->GetHasGroups());
  dialogs.AnswerText("Rest");
  Choose(y, ButtonPoint(y, 1), {"Create <other> group..."});
  EXPECT_TRUE(Entry(TpvxSliceItemsZone::fmCreateOtherGroup)->Visible);
  Choose(y, ButtonPoint(y, 1), {});
  EXPECT_FALSE(Entry(TpvxSliceItemsZone::fmCreateOtherGroup)->Visible);
}

TEST_F(FieldButtonsTest, SizingARightEdgeStoresTheWidthInUnscaledUnits) {
  Grid->SetScale(200);
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  const int32_t w = y->GetItemWidth(0);
  TRect r = y->GetItemRect(0);
  TRect cb = y->GetClientBounds();
  TPoint edge{cb.Left + r.Right - 1, cb.Top + (r.Top + r.Bottom) / 2};
  Input.Shift = ssLeft;
  Grid->MouseMove(0, edge.X, edge.Y);
  Grid->MouseDown(mbLeft, ssLeft, edge.X, edge.Y);
  Grid->MouseMove(ssLeft, edge.X + 50, edge.Y);
  Input.Shift = 0;
  Grid->MouseUp(mbLeft, 0, edge.X + 50, edge.Y);
  EXPECT_EQ(y->GetItemWidth(0), w + 25);
  EXPECT_EQ(Pivot->Slice.YAxisContainer()->Fields()->GetItem(0)->GetCaptionWidth(), w + 25);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  // The button is drawn at twice its width; dragged far to the left it
  // keeps its least width.
  r = y->GetItemRect(0);
  EXPECT_EQ(y->GetItemPixelWidth(0), 2 * (w + 25));
  edge = {cb.Left + r.Right - 1, edge.Y};
  Grid->MouseMove(0, edge.X, edge.Y);
  Grid->MouseDown(mbLeft, ssLeft, edge.X, edge.Y);
  Grid->MouseUp(mbLeft, 0, edge.X - 1000, edge.Y);
  EXPECT_EQ(y->GetItemWidth(0), y->GetLeastItemWidth(0));
}

namespace {

// The texts drawn inside a zone's client bounds (grid coordinates; the
// zones draw with their own origin).
std::vector<std::string> ZoneTexts(const TRecordingCanvas& C, TpvxSliceCustomItemsZone* Z) {
  const TRect cb = Z->GetClientBounds();
  std::vector<std::string> out;
  TPoint origin{0, 0};
  for (const TCanvasCall& k : C.Calls()) {
    if (k.Op == "WindowOrg") origin = {k.Rect.Left, k.Rect.Top};
    TRect r = k.Rect;
    OffsetRect(r, -origin.X, -origin.Y);
    if (k.Op == "TextRun" && r.Left >= cb.Left && r.Right <= cb.Right && r.Top >= cb.Top && r.Bottom <= cb.Bottom)
      out.push_back(k.Text);
  }
  return out;
}

// Whether each row field's button is drawn with its caption, or its start
// and an ellipsis, at 10 %, 100 % and 200 % (the zone scrolled to each
// button in turn); the grid is left at 100 %.
void ExpectEveryRowButtonDrawn(TpvxSliceGrid* AGrid) {
  TpvxSliceItemsZone* y = AGrid->YDimsZone();
  for (const int32_t scale : {10, 100, 200}) {
    AGrid->SetScale(scale);
    for (int32_t i = 0; i < y->GetItemCount(); ++i) {
      const std::string caption = y->GetItemText(y->GetItem(i));
      SCOPED_TRACE(caption + " at " + std::to_string(scale) + " %");
      y->SetFirstVisibleItem(i);
      TRecordingCanvas c(AGrid->Width(), AGrid->Height());
      AGrid->PaintWindow(&c);
      const std::vector<std::string> texts = ZoneTexts(c, y);
      ASSERT_FALSE(texts.empty()) << "the button is drawn";
      const std::string& text = texts.front();
      const bool cut = text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
      const std::string start = cut ? text.substr(0, text.size() - 3) : text;
      EXPECT_FALSE(start.empty()) << text;
      EXPECT_EQ(caption.compare(0, start.size(), start), 0) << text;
    }
    y->SetFirstVisibleItem(0);
  }
  AGrid->SetScale(100);
}

}  // namespace

// A right edge dragged at any zoom: a button drawn at its scaled width
// converts the travel by the scale (at 200 % 50 pixels store 25); one
// drawn wider than that, at its least width far zoomed out, takes the
// travel in proportion to what shows, so a few pixels at 10 % change the
// stored width by about as much of it as they are of the button drawn.
// No drag stores less than the least width, and every row field's button
// is drawn afterwards at every zoom.
TEST_F(FieldButtonsTest, ARightEdgeDraggedAtAnyZoomFollowsTheButtonAsDrawn) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TpvxCommonFieldOfRegion* region = Pivot->Slice.YAxisContainer()->Fields()->GetItem(0);
  ASSERT_EQ(region->GetCaption(), "Region");
  struct TCase {
    int32_t Scale;
    int32_t Travel;
    int32_t Stored;  // 0: in proportion to the button drawn; -1: the least width
  };
  const TCase cases[] = {
      {10, -15, 0},   {10, -5, 0},      {10, 30, 0},    {10, -1000, -1}, {100, -30, 70},
      {100, 25, 125}, {100, -1000, -1}, {200, 50, 125}, {200, -60, 70},  {200, -1000, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Travel) + " pixels at " + std::to_string(c.Scale) + " %");
    region->SetCaptionWidth(100);
    Grid->SetScale(c.Scale);
    const int32_t least = y->GetLeastItemWidth(0);
    ASSERT_LT(least, 70);
    const TRect r = y->GetItemRect(0), cb = y->GetClientBounds();
    // The button drawn and the gap after it.
    const int32_t drawn = r.Width() + y->Spacing();
    if (c.Scale < 100) {
      ASSERT_GT(drawn, MulDiv(100, c.Scale, 100)) << "drawn at its floor";
    }
    const TPoint edge{cb.Left + r.Right - 1, cb.Top + (r.Top + r.Bottom) / 2};
    Input.Shift = ssLeft;
    Grid->MouseMove(0, edge.X, edge.Y);
    Grid->MouseDown(mbLeft, ssLeft, edge.X, edge.Y);
    Grid->MouseMove(ssLeft, edge.X + c.Travel, edge.Y);
    Input.Shift = 0;
    Grid->MouseUp(mbLeft, 0, edge.X + c.Travel, edge.Y);
    EXPECT_EQ(DragManager()->Item(), nullptr);
    const int32_t stored = region->GetCaptionWidth();
    if (c.Stored == -1) {
      EXPECT_EQ(stored, least);
    } else if (c.Stored > 0) {
      EXPECT_EQ(stored, c.Stored);
    } else {
      EXPECT_EQ(stored, MulDiv(100, drawn + c.Travel, drawn));
    }
    EXPECT_GE(stored, least);
    ExpectEveryRowButtonDrawn(Grid.get());
  }
}

// A layout holding narrower buttons than their least width (a width of 1
// emptied the button and stopped the painting of every button after it)
// loads with them at their least width.
TEST_F(FieldButtonsTest, ALayoutWithNarrowerButtonsLoadsThemAtTheirLeastWidth) {
  TMemoryStream saved;
  Pivot->Slice.SaveToStream(&saved, TpvxItemsForStoreWithSlice());
  std::string text(reinterpret_cast<const char*>(saved.Memory()), static_cast<size_t>(saved.GetSize()));
  const std::string from = "captionwidth=\"" + std::to_string(Pivot->Slice.DefaultColWidth()) + "\"";
  int replaced = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), "captionwidth=\"1\"");
    ++replaced;
  }
  ASSERT_GE(replaced, 3) << "the row fields' widths";
  TStringStream layout(text);
  ASSERT_TRUE(Pivot->Slice.LoadFromStream(&layout));
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  ASSERT_EQ(y->GetItemCount(), 3);
  for (int32_t i = 0; i < y->GetItemCount(); ++i) {
    EXPECT_EQ(y->GetItemWidth(i), y->GetLeastItemWidth(i));
    EXPECT_EQ(y->GetItemPixelWidth(i), y->GetLeastItemWidth(i));
  }
  ExpectEveryRowButtonDrawn(Grid.get());
}

// ---------------------------------------------------------------- status

TEST_F(FieldButtonsTest, StatusSectionsAndAggregates) {
  Grid->SetBounds(0, 0, 600, 400);
  TpvxSliceStatusZone* s = Grid->StatusZone();
  EXPECT_EQ(s->Height(), 21);
  auto paint = [&] {
    auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
    Grid->PaintWindow(c.get());
    return c;
  };
  auto c = paint();
  TRect R = s->GetClientRect();
  TRect inner = R;
  Grid->Painter()->DrawStatus(c.get(), inner, Grid->Style(gsStatusArea));
  const int32_t w = inner.Width(), l = inner.Left;
  ASSERT_EQ(s->SectionRects().size(), 3u);
  EXPECT_EQ(s->SectionRects()[0].Left, l);
  EXPECT_EQ(s->SectionRects()[0].Right, l + 150);
  EXPECT_EQ(s->SectionRects()[1].Left, l + 151);
  EXPECT_EQ(s->SectionRects()[2].Left, l + w - 50);
  EXPECT_EQ(s->SectionRects()[2].Right, l + w);
  s->SetHasScaleSlider(true);
  paint();
  EXPECT_EQ(s->SectionRects()[2].Left, l + w - 200);
  s->SetHasScale(false);
  s->SetHasScaleSlider(false);
  paint();
  ASSERT_EQ(s->SectionRects().size(), 2u);
  EXPECT_EQ(s->SectionRects()[1].Right, l + w);

  // Without a selection: the captions alone; with one: the slice's values.
  EXPECT_EQ(s->AggregateText(af_Sum), "Sum: ");
  Grid->DataZone()->SelectCell(0, 0, false);
  Variant v = Pivot->Slice.CalcFuncForSelectedArea(af_Sum, 0, 0, 0, 0);
  EXPECT_EQ(s->AggregateText(af_Sum), "Sum: " + s->Format()->FormatData(v));
  EXPECT_EQ(s->AggregateText(af_Count), "Count: 1");
  c = paint();
  std::vector<std::string> runs = Runs(*c);
  auto pos = [&](const std::string& prefix) {
    for (size_t i = 0; i < runs.size(); ++i)
      if (runs[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  // Drawn from the right: sum, count, then average; the Top-N count first.
  EXPECT_NE(pos("Active Top N filters: 0"), -1);
  EXPECT_LT(pos("Sum:"), pos("Count:"));
  EXPECT_LT(pos("Count:"), pos("Average:"));
  // The aggregates never draw into the Top-N section.
  for (const TCanvasCall* call : c->Find("TextRun"))
    if (call->Text.rfind("Sum:", 0) == 0 || call->Text.rfind("Average:", 0) == 0) {
      EXPECT_TRUE(call->HasClip);
      EXPECT_GE(call->ClipRect.Left, s->SectionRects()[1].Left);
    }
}

TEST_F(FieldButtonsTest, AggregatesAreKeptPerSelectionAndForgottenOnSliceChanges) {
  TpvxSliceStatusZone* s = Grid->StatusZone();
  Grid->DataZone()->SelectCell(0, 0, false);
  std::string first = s->AggregateText(af_Sum);
  // The measure's values change with its aggregate: the slice's alert
  // drops what the bar kept.
  Pivot->Measures()->GetMeasure(0)->SetAgrFunc(af_Count);
  Variant v = Pivot->Slice.CalcFuncForSelectedArea(af_Sum, 0, 0, 0, 0);
  EXPECT_EQ(s->AggregateText(af_Sum), "Sum: " + s->Format()->FormatData(v));
  EXPECT_NE(s->AggregateText(af_Sum), first);
}

TEST_F(FieldButtonsTest, StatusMenuTogglesAggregatesAndZoomParts) {
  TpvxSliceStatusZone* s = Grid->StatusZone();
  TRect b = s->BoundingRect();
  pvxSetMenuChooser([](TPopupMenu* M) { return M->Items()->Find("Minimum"); });
  bool handled = false;
  s->ContextPopup(b.Width() / 2, 5, handled);
  EXPECT_TRUE(s->ArgFuncs().Contains(af_Min));
  pvxSetMenuChooser([](TPopupMenu* M) { return M->Items()->Find("Scale"); });
  s->ContextPopup(b.Width() / 2, 5, handled);
  pvxSetMenuChooser(nullptr);
  EXPECT_FALSE(s->HasScale());
  EXPECT_EQ(s->GetSectionCount(), 2);
}

// ------------------------------------------------------------ drop-downs

TEST_F(FieldButtonsTest, DropDownsOpenUnderTheirButtonsAndReportTheirClose) {
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  y->DropDown(0);
  auto* filter = dynamic_cast<TpvxFilterPopup*>(y->PopupWindow());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Field(), Pivot->Slice.YAxisContainer()->Fields()->GetItem(0)->SliceField());
  EXPECT_EQ(y->DropDownIndex(), 0);
  TRect r = y->GetItemRect(0);
  EXPECT_EQ(filter->BoundsRect().Left, y->ClientToScreen({r.Left, r.Bottom}).X);
  EXPECT_EQ(filter->BoundsRect().Top, y->ClientToScreen({r.Left, r.Bottom}).Y);
  pvxProcessQueuedCalls();
  filter->CloseUp(true);
  pvxProcessQueuedCalls();
  EXPECT_EQ(y->PopupWindow(), nullptr);
  EXPECT_EQ(y->DropDownIndex(), -1);

  TpvxSliceItemsZone* x = Grid->XDimsZone();
  int32_t m = dynamic_cast<TpvxMeasuresContainer*>(x->GetItem(0)) ? 0 : x->GetItemCount() - 1;
  x->DropDown(m);
  auto* measures = dynamic_cast<TpvxMeasurePopup*>(x->PopupWindow());
  ASSERT_NE(measures, nullptr);
  EXPECT_EQ(measures->Container(), Pivot->Measures());
  pvxProcessQueuedCalls();
  measures->CloseUp(false);
  pvxProcessQueuedCalls();
  EXPECT_EQ(x->PopupWindow(), nullptr);
}

TEST_F(FieldButtonsTest, AFieldDraggedFromTheFieldListDropDownLandsInARegion) {
  TpvxSliceFieldsZone* f = Grid->FieldsZone();
  f->DropDown(0);
  auto* popup = dynamic_cast<TpvxSliceFieldsPopup*>(f->PopupWindow());
  ASSERT_NE(popup, nullptr);
  pvxProcessQueuedCalls();
  TpvxSliceField* product = Pivot->Slice.SliceFields()->GetItemByName("Product");
  ASSERT_NE(product, nullptr);
  TpvxCustomNodeProvider* p = popup->DataProvider();
  int32_t row = -1;
  for (int32_t i = 0; i < p->GetVisibleNodeCount(); ++i)
    if (p->GetDragItem(p->GetVisibleByIndex(i)) == product) row = i;
  ASSERT_NE(row, -1);
  popup->SetClientSize(200, 2000);
  TRecordingCanvas c(400, 2000);
  popup->Paint(&c);
  int32_t h = popup->RowHeight(), yy = row * h + h / 2;
  popup->MouseDown(mbLeft, ssLeft, 60, yy);
  popup->MouseMove(ssLeft, 70, yy);
  ASSERT_NE(DragManager()->Item(), nullptr);
  TpvxSliceItemsZone* y = Grid->YDimsZone();
  TPoint target = ButtonPoint(y, 0, -20);  // before the first row field
  DragOverGrid(target);
  EXPECT_TRUE(DragManager()->Accepted());
  EXPECT_TRUE(Grid->DragPointer()->Active());
  DropOnGrid(target);
  EXPECT_FALSE(Grid->DragPointer()->Active());
  EXPECT_EQ(Pivot->Captions(Pivot->Slice.YAxisContainer()).front(), "Product");
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  EXPECT_EQ(f->PopupWindow(), nullptr);
}

// The slice frees its fields while a field's filter drop-down, the field
// list drop-down and the Top-N drop-down are open: all close as if
// cancelled, paint as empty lists and never reach the freed fields.
TEST_F(FieldButtonsTest, DropDownsLeftOpenWhileTheSliceFreesItsFieldsCloseSafely) {
  struct TWay {
    const char* Name;
    bool AutoFilter;
    std::function<void(TPivot&)> Free;
  };
  const std::vector<TWay> ways = {
      {"clear", false, [](TPivot& P) { P.Slice.Clear(); }},
      {"new layout", false,
       [](TPivot& P) {
         TpvxXMLDocument doc;
         P.Slice.SaveToXML(&doc, {});
         ASSERT_TRUE(P.Slice.LoadFromXML(&doc));
       }},
      {"cube reloaded", true, [](TPivot& P) { ASSERT_TRUE(pvsample::OpenOrders(P.Cube, 400)); }},
  };
  auto paint = [](TpvxPopupWindow* APopup) {
    APopup->SetClientSize(200, 400);
    TRecordingCanvas c(400, 400);
    APopup->Paint(&c);
    return Runs(c);
  };
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.Name);
    TearDown();
    SetUp();
    // Without automatic filtering the drop-down is one filter bracket, open
    // while it shows.
    Pivot->Slice.SetAutoUVFilter(way.AutoFilter);
    TpvxSliceItemsZone* y = Grid->YDimsZone();
    TpvxSliceFieldsZone* f = Grid->FieldsZone();
    TpvxSliceStatusZone* s = Grid->StatusZone();
    Pivot->Slice.TopNs()->SetTopN(Pivot->Slice.YAxisContainer()->Fields()->GetItem(0), Pivot->Measures()->GetMeasure(0),
                                  ttMax, 2, true);
    y->DropDown(0);
    f->DropDown(0);
    s->DropDown();
    auto* filter = dynamic_cast<TpvxFilterPopup*>(y->PopupWindow());
    auto* fields = dynamic_cast<TpvxSliceFieldsPopup*>(f->PopupWindow());
    auto* topN = dynamic_cast<TpvxTopNPopup*>(s->PopupWindow());
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(topN, nullptr);
    pvxProcessQueuedCalls();
    ASSERT_EQ(topN->DataProvider()->GetVisibleNodeCount(), 1);
    const std::string value = filter->DataProvider()->GetNodeText(filter->DataProvider()->GetFirstNode());
    ASSERT_FALSE(value.empty());
    std::vector<std::string> before = paint(filter);
    ASSERT_NE(std::find(before.begin(), before.end(), value), before.end());
    std::shared_ptr<const bool> filterAlive = filter->AliveToken(), fieldsAlive = fields->AliveToken(),
                                topNAlive = topN->AliveToken();

    way.Free(*Pivot);
    // Closed already; freed once the current event is over.
    for (TpvxCustomNodePopup* popup : std::vector<TpvxCustomNodePopup*>{filter, fields, topN}) {
      EXPECT_EQ(popup->DataProvider()->GetVisibleNodeCount(), 0);
      EXPECT_EQ(popup->DataProvider()->GetFirstNode(), nullptr);
      std::vector<std::string> after = paint(popup);
      EXPECT_EQ(std::find(after.begin(), after.end(), value), after.end());
      popup->CloseUp(false);
    }
    EXPECT_EQ(filter->Field(), nullptr);
    pvxProcessQueuedCalls();
    EXPECT_FALSE(*filterAlive);
    EXPECT_FALSE(*fieldsAlive);
    EXPECT_FALSE(*topNAlive);
    EXPECT_EQ(s->PopupWindow(), nullptr);
    EXPECT_EQ(y->PopupWindow(), nullptr);
    EXPECT_EQ(f->PopupWindow(), nullptr);
    // The grid goes on with the slice's new fields, and so does a new
    // drop-down, in a bracket of its own.
    auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
    Grid->PaintWindow(c.get());
    TpvxAxisContainer* rows0 = Pivot->Slice.YAxisContainer();
    if (rows0->FieldCount() == 0) rows0->AddDimension(Pivot->Slice.SliceFields()->GetItemByName("Region"));
    TpvxSliceField* region = rows0->Fields()->GetItem(0)->SliceField();
    ASSERT_NE(region, nullptr);
    Pivot->Slice.SetAutoUVFilter(false);
    const int32_t rows = Pivot->Slice.GetRowCount();
    y->DropDown(0);
    filter = dynamic_cast<TpvxFilterPopup*>(y->PopupWindow());
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->Field(), region);
    pvxProcessQueuedCalls();
    filter->ClickNodeCheck(filter->DataProvider()->GetFirstNode(), false);
    filter->OKClick(nullptr);
    pvxProcessQueuedCalls();
    EXPECT_LT(Pivot->Slice.GetRowCount(), rows);
  }
}

TEST_F(FieldButtonsTest, TheTopNListSwitchesConditionsOff) {
  TpvxAxisField* region = Pivot->Slice.YAxisContainer()->Fields()->GetItem(0);
  Pivot->Slice.TopNs()->SetTopN(region, Pivot->Measures()->GetMeasure(0), ttMax, 2, true);
  ASSERT_EQ(Pivot->Slice.TopNs()->ActiveCount(), 1);
  TpvxSliceStatusZone* s = Grid->StatusZone();
  auto c = std::make_unique<TRecordingCanvas>(Grid->Width(), Grid->Height());
  Grid->PaintWindow(c.get());
  std::vector<std::string> runs = Runs(*c);
  EXPECT_NE(std::find(runs.begin(), runs.end(), "Active Top N filters: 1"), runs.end());
  s->DropDown();
  auto* popup = dynamic_cast<TpvxTopNPopup*>(s->PopupWindow());
  ASSERT_NE(popup, nullptr);
  pvxProcessQueuedCalls();
  TpvxTopNDataProvider* p = popup->GetDataProvider();
  TpvxPopupNode node = p->GetFirstNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(p->GetNodeState(node), cbChecked);
  // Cancelled: nothing changes.
  p->SetNodeState(node, cbUnchecked);
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  EXPECT_EQ(s->PopupWindow(), nullptr);
  EXPECT_EQ(Pivot->Slice.TopNs()->ActiveCount(), 1);
  s->DropDown();
  popup = dynamic_cast<TpvxTopNPopup*>(s->PopupWindow());
  ASSERT_NE(popup, nullptr);
  pvxProcessQueuedCalls();
  p = popup->GetDataProvider();
  p->SetNodeState(p->GetFirstNode(), cbUnchecked);
  popup->CloseUp(false);
  pvxProcessQueuedCalls();
  EXPECT_EQ(Pivot->Slice.TopNs()->ActiveCount(), 0);
}

TEST_F(FieldButtonsTest, ARowTooWideForItsZoneScrollsByWholeButtons) {
  TpvxSliceField* date = Pivot->Slice.SliceFields()->GetItemByName("Date");
  Pivot->Slice.PageContainer()->AddFilterField(date, "", "");
  TpvxSliceItemsZone* page = Grid->PageDimsZone();
  // One button, however wide, offers no scroller.
  page->SetItemWidth(0, 5000);
  EXPECT_TRUE(page->GetRequiredScrollers().Empty());
  Pivot->Slice.PageContainer()->AddFilterField(Pivot->Slice.SliceFields()->GetItemByName("Product"), "", "");
  EXPECT_TRUE(page->GetRequiredScrollers().Contains(zsRight));
  EXPECT_FALSE(page->GetRequiredScrollers().Contains(zsLeft));
  page->Scroll(zsRight);
  EXPECT_EQ(page->FirstVisibleItem(), 1);
  EXPECT_TRUE(page->GetRequiredScrollers().Contains(zsLeft));
  EXPECT_FALSE(page->GetRequiredScrollers().Contains(zsRight));
  // The first visible button is laid out first; the one before it is not.
  EXPECT_EQ(page->GetItemRect(1).Left, page->Spacing());
  page->Scroll(zsLeft);
  EXPECT_EQ(page->FirstVisibleItem(), 0);
}

// The press that closes a popup (or the release after the press that opened
// it) goes to the popup, never to the zone: the zone must not keep drawing
// the drop-down part as held once its popup is gone.
TEST_F(FieldButtonsTest, FieldListDropDownIsDrawnUpOnceItsPopupCloses) {
  auto picture = [&] {
    TRecordingCanvas c(Grid->Width(), Grid->Height());
    Grid->PaintWindow(&c);
    std::vector<std::string> out;
    for (const TCanvasCall& k : c.Calls())
      out.push_back(k.Op + " " + std::to_string(k.Rect.Left) + "," + std::to_string(k.Rect.Top) + "," +
                    std::to_string(k.Rect.Right) + "," + std::to_string(k.Rect.Bottom) + " " +
                    std::to_string(static_cast<uint32_t>(k.Color)) + " " + std::to_string(k.Kind) + " " +
                    std::to_string(k.Flags));
    return out;
  };
  picture();  // the first paint measures the texts
  const std::vector<std::string> idle = picture();
  TpvxSliceFieldsZone* f = Grid->FieldsZone();
  TRect item = f->GetItemRect(0);
  TRect d = Grid->Painter()->GetDropDownButtonRect(item, f->GetItemThemeOptions(f->GetItem(0)));
  ASSERT_FALSE(d.IsEmpty());
  TRect cb = f->GetClientBounds();
  TPoint p{cb.Left + (d.Left + d.Right) / 2, cb.Top + (d.Top + d.Bottom) / 2};
  Grid->MouseMove(0, p.X, p.Y);
  Input.Shift = ssLeft;
  Grid->MouseDown(mbLeft, ssLeft, p.X, p.Y);
  TpvxPopupWindow* popup = f->PopupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_NE(picture(), idle);
  pvxProcessQueuedCalls();
  // A press beside the popup closes it; its release is the popup's.
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  ASSERT_EQ(f->PopupWindow(), nullptr);
  Input.Shift = 0;
  EXPECT_EQ(picture(), idle);
}

// Zoomed out as far as the grid goes, every field button still shows the
// start of its caption beside its drop-down arrow, and a click on the
// arrow opens its drop-down; a button the zone has no room for is scrolled
// to. The row headers get narrower than a button there: the row fields'
// side keeps a button's room. At 100 % and above the buttons are their
// widths scaled.
TEST_F(FieldButtonsTest, ZoomedOutEachButtonShowsItsCaptionsStartAndItsArrow) {
  Pivot->Slice.PageContainer()->AddFilterField(Pivot->Slice.SliceFields()->GetItemByName("Product"), "", "");
  Grid->SetPaintStyle(psStandard);
  const std::vector<TpvxSliceCustomItemsZone*> zones = {Grid->PageDimsZone(), Grid->XDimsZone(), Grid->YDimsZone(),
                                                        Grid->FieldsZone()};
  for (const int32_t scale : {10, 17, 25, 50, 100, 200}) {
    Grid->SetScale(scale);
    for (TpvxSliceCustomItemsZone* z : zones)
      for (int32_t i = 0; i < z->GetItemCount(); ++i) {
        TObject* item = z->GetItem(i);
        const std::string caption = z->GetItemText(item);
        SCOPED_TRACE(caption + " at " + std::to_string(scale) + " %");
        const int32_t w = z->GetItemWidth(i), shown = z->GetItemPixelWidth(i);
        if (scale >= 100) {
          EXPECT_EQ(shown, MulDiv(w, scale, 100));
        } else {
          EXPECT_GE(shown, MulDiv(w, scale, 100));
          EXPECT_LE(shown, w);
        }
        z->SetFirstVisibleItem(i);
        TRecordingCanvas c(Grid->Width(), Grid->Height());
        Grid->PaintWindow(&c);
        TRect box = z->GetItemRect(i);
        const TRect cb = z->GetClientBounds();
        OffsetRect(box, cb.Left, cb.Top);
        ASSERT_LE(box.Right, cb.Right) << "the button is in its zone";
        const TRect d = Grid->Painter()->GetDropDownButtonRect(box, z->GetItemThemeOptions(item));
        ASSERT_FALSE(d.IsEmpty()) << "the button has room for its drop-down button";
        // What was drawn where on the grid: the zones draw with their own
        // origin.
        bool arrow = false;
        std::string text;
        TPoint origin{0, 0};
        for (const TCanvasCall& k : c.Calls()) {
          if (k.Op == "WindowOrg") origin = {k.Rect.Left, k.Rect.Top};
          TRect r = k.Rect;
          OffsetRect(r, -origin.X, -origin.Y);
          if (k.Op == "Polygon")
            for (const TPoint& q : k.Points)
              arrow = arrow || (q.X - origin.X >= d.Left && q.X - origin.X < d.Right && q.Y - origin.Y >= d.Top &&
                                q.Y - origin.Y < d.Bottom);
          if (k.Op == "TextRun" && r.Left >= box.Left && r.Right <= d.Left && r.Top >= box.Top &&
              r.Bottom <= box.Bottom)
            text = k.Text;
        }
        EXPECT_TRUE(arrow) << "the arrow is drawn in the drop-down button";
        // The caption, or its start and an ellipsis, left of the arrow.
        const bool cut = text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
        const std::string start = cut ? text.substr(0, text.size() - 3) : text;
        EXPECT_FALSE(start.empty()) << text;
        EXPECT_EQ(caption.compare(0, start.size(), start), 0) << text;
        EXPECT_TRUE(cut || text == caption) << text;
        // The arrow opens the drop-down.
        const TPoint p{(d.Left + d.Right) / 2, (d.Top + d.Bottom) / 2};
        Grid->MouseMove(0, p.X, p.Y);
        Input.Shift = ssLeft;
        Grid->MouseDown(mbLeft, ssLeft, p.X, p.Y);
        Input.Shift = 0;
        TpvxPopupWindow* popup = z->PopupWindow();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(z->DropDownIndex(), i);
        pvxProcessQueuedCalls();
        popup->CloseUp(false);
        pvxProcessQueuedCalls();
        ASSERT_EQ(z->PopupWindow(), nullptr);
        z->SetFirstVisibleItem(0);
      }
  }
}
