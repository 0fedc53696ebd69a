// The fields, cube-fields, Top-N and measure drop-downs over a small sales
// cube: what they list, the footer actions on their own trees or on the
// measures, the drag of a field (or the counter) out of the fields list,
// and the grid's preparation of a popup.
#include <gtest/gtest.h>

#include "cube/pvxcube.h"
#include "platform/pvcontrols.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxtopn.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxfilterpopup.h"
#include "views/pvxslicegrid.h"
#include "views/pvxtopnpopup.h"

namespace {

// Runs drop-down popups against a real cube and slice, checking both what their node providers
// list and what their footer, menu and mouse actions write back to the slice. The fixture puts
// Region and Product on the axes with three measures over Amount; each test then builds a popup,
// binds it, drives it through its own click handlers and reads the slice. Popups that get closed
// live on the heap and are freed by a queued call, so tests drain the queue after a close. Popups
// that are never closed are plain locals.
class FieldPopups : public ViewsTest {
protected:
  // The order matters: the cube is opened and bound to the slice before fields are looked up by
  // name and placed on the axes.
  void SetUp() override {
    ViewsTest::SetUp();
    pvxSetInputState(&FInput);
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    Slice.XAxisContainer()->AddDimension(SliceFieldOf(Slice, "Product"));
    // All three measures share one source field and differ in aggregate and caption. The tests
    // address them by position, 0 for the sum, 1 for the count and 2 for the maximum, so the order
    // added here is part of the fixture.
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum of amount", af_Sum);
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "count", "Count", af_Count);
    M().AddMeasure(SliceFieldOf(Slice, "Amount"), "max", "Largest", af_Max);
  }
  void TearDown() override {
    // Pending calls run first, while the slice, the cube and the input state still exist, because
    // a closed popup is freed from this queue.
    pvxProcessQueuedCalls();
    // Both hooks are global and point into the test: the input state is a member of this fixture
    // and an installed editor captures a test's locals. Clearing them keeps the next test from
    // reaching dead objects.
    pvxSetInputState(nullptr);
    pvxSetMeasureEditor(nullptr);
    ViewsTest::TearDown();
  }
  TpvxMeasuresContainer& M() { return *Slice.MeasuresContainer(); }
  // Collects the captions in display order. The index counts visible rows only, so children of a
  // collapsed node would not appear.
  std::vector<std::string> Texts(TpvxCustomNodePopup& APopup) {
    std::vector<std::string> out;
    TpvxCustomNodeProvider* p = APopup.DataProvider();
    for (int32_t i = 0; i < p->GetVisibleNodeCount(); ++i) out.push_back(p->GetNodeText(p->GetVisibleByIndex(i)));
    return out;
  }
  TScriptedInputState FInput;
  // Declared before the slice, so it is destroyed after it and the slice never outlives the cube
  // it is bound to.
  TpvxCube Cube;
  TpvxSlice Slice;
};

class TDropTarget : public TControl, public IpvxDragTarget {
public:
  // Starts as a non-null marker that is only compared, never dereferenced. A null payload is a
  // valid result, so null here could not tell a drop of the counter from a drop that never
  // arrived.
  TObject* Dropped = reinterpret_cast<TObject*>(1);
  bool DragOver(TpvxCustomDragItem*, int32_t, int32_t) override { return true; }
  void DragDrop(TpvxCustomDragItem* AItem, int32_t, int32_t) override { Dropped = AItem->GetItem(); }
};

TEST_F(FieldPopups, FieldsListTheCounterFirstAndDragFieldsOut) {
  TpvxSliceFieldsPopup popup(nullptr);
  EXPECT_GE(popup.Width(), 180);  // the list's minimum wins over 160
  popup.SetSlice(&Slice);
  EXPECT_TRUE(popup.FooterControls().empty());
  std::vector<std::string> texts = Texts(popup);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "System counter");
  EXPECT_EQ(texts[1], "Region");
  TpvxCustomNodeProvider* p = popup.DataProvider();
  EXPECT_EQ(p->GetNodeKind(p->GetFirstNode()), nkSimple);
  EXPECT_EQ(p->GetDragItem(p->GetVisibleByIndex(1)), SliceFieldOf(Slice, "Region"));

  // Dragged out with the mouse: the counter carries nil, a field itself.
  popup.SetClientSize(200, 200);
  TRecordingCanvas c(400, 400);
  popup.Paint(&c);
  int32_t h = popup.RowHeight();
  // The mouse goes from x 60 to x 70 below, a move of 10 against a threshold of 4, which is enough
  // to turn the press into a drag.
  FInput.Threshold = 4;
  for (int32_t row : {0, 2}) {
    // The vertical middle of the row: with a height of 20, row 2 gives 2 * 20 + 10 = 50.
    int32_t y = row * h + h / 2;
    popup.MouseDown(mbLeft, ssLeft, 60, y);
    popup.MouseMove(ssLeft, 70, y);
    ASSERT_EQ(DragManager()->Item(), popup.DragItem());
    TDropTarget target;
    // The target is handed in directly, so no real window has to lie under the point, which is
    // well outside the 200 by 200 popup.
    DragManager()->MouseMove(TPoint(600, 300), &target);
    DragManager()->Drop(TPoint(600, 300), &target);
    EXPECT_EQ(target.Dropped, row == 0 ? nullptr : static_cast<TObject*>(SliceFieldOf(Slice, "Product")));
    popup.Paint(&c);
  }

  // A slice without fields lists nothing, not even the counter.
  TpvxSlice empty;
  popup.SetSlice(&empty);
  EXPECT_EQ(popup.GetRowCount(), 0);
}

TEST_F(FieldPopups, CubeFieldsListDatePartsExpandedAndKeepStatesInTheirTree) {
  TpvxCube dated;
  // Two records with different dates. Splitting the date field by year and month then gives it two
  // children, so the list holds Day, its two parts and the amount: four rows.
  OpenTestCube(dated, {{"Day", pvdt_Date}, {"Amount", pvdt_Double}},
               {{Variant::FromDate(45000), Variant(1.0)}, {Variant::FromDate(45100), Variant(2.0)}});
  SplitDates(dated, 0, {odt_Year, odt_Month});
  // The parts hang under the date field, so the amount is still item 1 at the top level. The new
  // label shows that the list uses display labels, not field names.
  dated.Fields()->GetItem(1)->SetCubeFieldDisplayLabel("Sales amount");
  auto* popup = new TpvxCubeFieldsPopup(nullptr);
  popup->SetCube(&dated);
  TpvxCubeFieldsDataProvider* p = popup->GetDataProvider();
  // The date's parts are its children, every row shown at once.
  EXPECT_EQ(popup->GetRowCount(), 4);
  EXPECT_EQ(p->GetNodeLevel(p->GetVisibleByIndex(1)), 1);
  EXPECT_EQ(p->GetNodeText(p->GetVisibleByIndex(0)), "Day");
  EXPECT_EQ(p->GetNodeText(p->GetVisibleByIndex(3)), "Sales amount");
  ASSERT_EQ(popup->FooterControls().size(), 5u);
  EXPECT_FALSE(popup->FooterControls()[3]->AnchorToLeft);
  // The opener decides which rows have boxes.
  p->OnGetNodeKind = [](TObject*, TpvxPopupNode, TpvxNodeKind& K) { K = nkCheck; };
  EXPECT_EQ(p->GetNodeKind(p->GetFirstNode()), nkCheck);
  popup->SelectAllClick(nullptr);
  int checked = 0;
  // The walk covers nested nodes too, so a count of 4 proves that Select All reached the date
  // parts as well as the top level.
  p->ForEach([&](TObject*, TpvxPopupNode N, void* D) {
    checked += p->GetNodeState(N) == cbChecked ? 1 : 0;
    EXPECT_NE(D, nullptr);
  });
  EXPECT_EQ(checked, 4);
  popup->InverseClick(nullptr);
  EXPECT_EQ(p->GetNodeState(p->GetFirstNode()), cbUnchecked);
  popup->ClearAllClick(nullptr);
  bool cancelled = false;
  // The flag is set during the click itself, before the queue is drained. Only the freeing of the
  // popup is deferred, so the button's handler does not return into a deleted object.
  p->OnAfterCloseUp = [&](TObject*, bool C) { cancelled = C; };
  static_cast<TpvxPopupButton*>(popup->FooterControls()[4].get())->DoClick();
  EXPECT_TRUE(cancelled);
  pvxProcessQueuedCalls();  // freed by its close
}

TEST_F(FieldPopups, TopNInverseThenCancelChangesNothingAndThenOKSwitchesEveryCondition) {
  TpvxAxisField* region = Slice.YAxisContainer()->Fields()->GetItem(0);
  TpvxAxisField* product = Slice.XAxisContainer()->Fields()->GetItem(0);
  // Both conditions start active, one per axis, so an inverse has to switch both off.
  Slice.TopNs()->SetTopN(region, M().GetMeasure(0), ttMax, 2, true);
  Slice.TopNs()->SetTopN(product, M().GetMeasure(0), ttMin, 1, true);
  ASSERT_EQ(Slice.TopNs()->ActiveCount(), 2);
  // Cancel goes first because it must leave both conditions active for the OK pass; the other way
  // round the second pass would start with none active and fail the check before the close.
  for (bool cancel : {true, false}) {
    auto* popup = new TpvxTopNPopup(nullptr);
    popup->SetSlice(&Slice);
    TpvxTopNDataProvider* p = popup->GetDataProvider();
    ASSERT_EQ(popup->GetRowCount(), 2);
    EXPECT_FALSE(p->IsTreeLike());
    EXPECT_EQ(p->GetNodeKind(p->GetFirstNode()), nkCheck);
    EXPECT_EQ(p->GetNodeText(p->GetFirstNode()),
              static_cast<TpvxTopNProcessor*>(p->GetFirstNode().TreeNode()->Data)->GetAsString());
    // As the status bar does: initial states in, final states out after OK.
    p->ForEach([&](TObject*, TpvxPopupNode N, void* D) {
      p->SetNodeState(N, static_cast<TpvxTopNProcessor*>(D)->Active() ? cbChecked : cbUnchecked);
    });
    p->OnAfterCloseUp = [&](TObject*, bool C) {
      // A cancelled close returns before anything is written, so the inverted checks are simply
      // dropped with the tree.
      if (C) return;
      p->ForEach([&](TObject*, TpvxPopupNode N, void* D) {
        static_cast<TpvxTopNProcessor*>(D)->SetActive(p->GetNodeState(N) == cbChecked);
      });
    };
    popup->PopupAt(TPoint(0, 0));
    pvxProcessQueuedCalls();
    popup->InverseClick(nullptr);
    EXPECT_EQ(Slice.TopNs()->ActiveCount(), 2);  // nothing reaches the slice before the close
    if (cancel)
      popup->CancelClick(nullptr);
    else
      popup->OKClick(nullptr);
    pvxProcessQueuedCalls();
    // The inverse unchecks both rows. OK writes that back and the count goes from 2 to 0; Cancel
    // leaves it at 2.
    EXPECT_EQ(Slice.TopNs()->ActiveCount(), cancel ? 2 : 0);
  }
}

TEST_F(FieldPopups, MeasuresShowHideAndMove) {
  auto* popup = new TpvxMeasurePopup(nullptr);
  popup->SetContainer(&M());
  TpvxCustomNodeProvider* p = popup->DataProvider();
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"Sum of amount", "Count", "Largest"}));
  // Three rows have indexes 0 to 2; one past the end yields null rather than failing.
  EXPECT_EQ(p->GetVisibleByIndex(3), nullptr);
  EXPECT_EQ(p->GetPrevSibling(p->GetFirstNode()), nullptr);
  ASSERT_EQ(popup->FooterControls().size(), 6u);
  EXPECT_EQ(p->GetDragItem(p->GetFirstNode()), M().GetMeasure(0));

  // A check hides a measure at once; Ctrl+click leaves one shown, in one recalculation.
  TSliceAlerts alerts(&Slice);
  popup->ClickNodeCheck(p->GetVisibleByIndex(1), false);
  EXPECT_FALSE(M().GetMeasure(1)->Visible());
  // Forgets the alerts of the plain click, so the count below belongs to the Ctrl+click alone.
  alerts.Clear();
  // Measures 0 and 2 are shown at this point. The Ctrl+click hides 0 and keeps 2, and still raises
  // a single alert.
  popup->ClickNodeCheck(p->GetVisibleByIndex(2), true);
  EXPECT_EQ(alerts.Alerts.size(), 1u);
  EXPECT_EQ(M().GetVisibleCount(), 1);
  EXPECT_TRUE(M().GetMeasure(2)->Visible());
  // Only measure 2 is shown, so the inverse hides it and shows the other two, giving 2.
  popup->InverseClick(nullptr);
  EXPECT_EQ(M().GetVisibleCount(), 2);
  popup->SelectAllClick(nullptr);
  EXPECT_EQ(M().GetVisibleCount(), 3);

  // Move Down on the last and Move Up on the first do nothing; otherwise the focus follows.
  popup->SetFocusedNode(p->GetVisibleByIndex(0));
  popup->MoveUpClick(nullptr);
  EXPECT_EQ(M().GetMeasure(0)->Caption(), "Sum of amount");
  popup->MoveDownClick(nullptr);
  EXPECT_EQ(M().GetMeasure(1)->Caption(), "Sum of amount");
  EXPECT_EQ(p->GetVisibleIndex(popup->FocusedNode()), 1);
  // The first of these two calls moves the measure from 1 to 2; the second finds it already last
  // and changes nothing.
  popup->MoveDownClick(nullptr);
  popup->MoveDownClick(nullptr);
  EXPECT_EQ(M().GetMeasure(2)->Caption(), "Sum of amount");
  EXPECT_EQ(p->GetVisibleIndex(popup->FocusedNode()), 2);

  // The menu: nothing without a measure; checks follow the measure; actions change it.
  TPopupMenu* menu = popup->Menu();
  ASSERT_EQ(menu->Items()->Count(), 5);
  popup->PreparePopupMenuFor(nullptr);
  for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(menu->Items()->Items(i)->Visible);
  // After the moves the last row is "Sum of amount", so measure 2 in the checks below is the
  // former measure 0.
  TpvxPopupNode last = p->GetVisibleByIndex(2);
  M().GetMeasure(2)->SetAlignment(taCenter);
  // Preparing the menu picks the measure that the items act on and refreshes their checks, so it
  // has to come before any item is clicked.
  popup->PreparePopupMenuFor(last);
  EXPECT_TRUE(menu->Items()->Items(0)->Items(2)->Checked());
  EXPECT_TRUE(menu->Items()->Items(1)->Items(0)->Checked());
  // Submenu 0 sets the alignment and submenu 1 the display mode; each click goes straight to the
  // measure without closing the popup.
  menu->Items()->Items(0)->Items(1)->Click();
  EXPECT_EQ(M().GetMeasure(2)->Alignment(), taRightJustify);
  menu->Items()->Items(1)->Items(6)->Click();
  EXPECT_EQ(M().GetMeasure(2)->DisplayAs(), da_RowRank);
  // Properties and a double click on the row open the editor; the check box does not.
  int edits = 0;
  pvxSetMeasureEditor([&](TpvxSlice* S, TpvxMeasureField* F, int32_t Page) {
    EXPECT_EQ(S, &Slice);
    EXPECT_EQ(F, M().GetMeasure(2));
    EXPECT_EQ(Page, 0);
    ++edits;
  });
  menu->Items()->Items(4)->Click();
  EXPECT_EQ(edits, 1);
  popup->SetClientSize(220, 200);
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  // The middle of the third row, which shows measure 2. At x 150 the double click lands on the
  // caption, while the one at box.Left + 2 falls inside the check box.
  int32_t y = 2 * popup->RowHeight() + popup->RowHeight() / 2;
  popup->ClientDblClick(150, y);
  EXPECT_EQ(edits, 2);
  TRect box = popup->Painter()->GetCheckRect(popup->GetRowRect(2));
  popup->ClientDblClick(box.Left + 2, y);
  EXPECT_EQ(edits, 2);
  // The deleted measure also had the focus, so the popup must drop its focused node instead of
  // keeping one that no longer exists.
  menu->Items()->Items(3)->Click();
  EXPECT_EQ(M().GetCount(), 2);
  EXPECT_EQ(popup->GetRowCount(), 2);
  EXPECT_EQ(popup->FocusedNode(), nullptr);
  popup->OKClick(nullptr);
  pvxProcessQueuedCalls();
}

TEST_F(FieldPopups, FilterFooterFollowsTheFilterKindAndAutomaticFiltering) {
  // Turning automatic filtering off adds one button to either kind: 5 becomes 6 for a set filter
  // and 1 becomes 2 for a single value. The OK button keeps its place, index 4 or 0.
  struct {
    bool Single, Auto;
    size_t Buttons;
  } cases[] = {{false, true, 5}, {false, false, 6}, {true, true, 1}, {true, false, 2}};
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  for (auto& k : cases) {
    Slice.SetAutoUVFilter(k.Auto);
    region->SetUVFilterType(k.Single ? uvft_Single : uvft_Set);
    // A local is fine here because this popup is never opened or closed, so no queued call will
    // free it.
    TpvxFilterPopup popup(nullptr);
    popup.SetField(region);
    ASSERT_EQ(popup.FooterControls().size(), k.Buttons) << k.Single << k.Auto;
    auto* ok = static_cast<TpvxPopupButton*>(popup.FooterControls()[k.Single ? 0 : 4].get());
    EXPECT_EQ(ok->ImageIndex, 3);
    EXPECT_EQ(ok->Hint, "OK");
    if (!k.Single) {
      EXPECT_EQ(popup.ShowAvailableButton()->ImageIndex, 7);
    }
    EXPECT_EQ(popup.DataProvider()->GetNodeKind(popup.DataProvider()->GetFirstNode()), k.Single ? nkRadio : nkCheck);
  }
  region->SetUVFilterType(uvft_Set);
}

// A footer button changes the whole filter, or every measure, at once; a
// message shown by that recalculation (a script error, say) runs an event
// loop in which the popup loses the activation and is freed before the
// button's action returns.
TEST_F(FieldPopups, AFooterButtonWhoseRecalculationClosesThePopupReturnsSafely) {
  TpvxSliceField* region = SliceFieldOf(Slice, "Region");
  enum { kSelectAll, kClearAll, kInverse };
  for (const bool measures : {false, true}) {
    for (const int button : {kSelectAll, kClearAll, kInverse}) {
      SCOPED_TRACE(testing::Message() << (measures ? "measures" : "filter") << " button " << button);
      // Starts from on, off, on so that each of the three buttons changes something and therefore
      // recalculates. It also undoes what the previous round left behind.
      for (int32_t i = 0; i < 3; ++i) region->SetUVFilterOf(i, i != 1);
      for (int32_t i = 0; i < 3; ++i) M().GetMeasure(i)->SetVisible(i != 1);
      TpvxCustomNodePopup* popup = nullptr;
      TpvxFilterPopup* filter = nullptr;
      TpvxMeasurePopup* measure = nullptr;
      if (measures) {
        popup = measure = new TpvxMeasurePopup(nullptr);
        measure->SetContainer(&M());
      } else {
        popup = filter = new TpvxFilterPopup(nullptr);
        filter->SetField(region);
      }
      bool destroyed = false;
      // The flag lives outside the popup, so it can still be read once the popup is gone.
      popup->OnDestroy = [&](TObject*) { destroyed = true; };
      popup->PopupAt(TPoint(0, 0));
      pvxProcessQueuedCalls();
      TSliceAlerts alerts(&Slice);
      // Stands in for the message's event loop: deactivation closes the popup and draining the
      // queue frees it, all inside the button's call. The hook is installed after opening, so only
      // the button can trigger it, and the flag stops a later alert from touching the freed popup.
      alerts.OnAlert = [&](const TSliceAlert&) {
        if (destroyed) return;
        popup->OnDeactivate(popup);
        pvxProcessQueuedCalls();
      };
      switch (button) {
        case kSelectAll: measures ? measure->SelectAllClick(nullptr) : filter->SelectAllClick(nullptr); break;
        case kClearAll: measures ? measure->ClearAllClick(nullptr) : filter->ClearAllClick(nullptr); break;
        default: measures ? measure->InverseClick(nullptr) : filter->InverseClick(nullptr); break;
      }
      EXPECT_TRUE(destroyed);
      alerts.OnAlert = nullptr;
      // The change itself holds.
      for (int32_t i = 0; i < 3; ++i) {
        // Select All expects on, on, on; Clear All off, off, off; Inverse turns on, off, on into
        // off, on, off, so only index 1 is on.
        const bool on = button == kSelectAll || (button == kInverse && i == 1);
        EXPECT_EQ(measures ? M().GetMeasure(i)->Visible() : region->GetUVFilterOf(i), on) << i;
      }
    }
  }
}

// "Delete measure" from a measure's menu recalculates; a message shown then
// closes and frees the drop-down before the delete returns.
TEST_F(FieldPopups, ADeleteWhoseRecalculationClosesThePopupReturnsSafely) {
  auto* popup = new TpvxMeasurePopup(nullptr);
  popup->SetContainer(&M());
  bool destroyed = false;
  popup->OnDestroy = [&](TObject*) { destroyed = true; };
  popup->PopupAt(TPoint(0, 0));
  pvxProcessQueuedCalls();
  // Makes the middle measure, "Count", the one the menu acts on, so the delete must leave its two
  // neighbours in order.
  popup->PreparePopupMenuFor(popup->DataProvider()->GetVisibleByIndex(1));
  TSliceAlerts alerts(&Slice);
  alerts.OnAlert = [&](const TSliceAlert&) {
    if (destroyed) return;
    popup->OnDeactivate(popup);
    pvxProcessQueuedCalls();
  };
  // Item 3 is the delete command. The popup is freed during this call, so from here on only the
  // flag and the slice are examined.
  popup->PopupItemClick(3);
  EXPECT_TRUE(destroyed);
  alerts.OnAlert = nullptr;
  ASSERT_EQ(M().GetCount(), 2);
  EXPECT_EQ(M().GetMeasure(0)->Caption(), "Sum of amount");
  EXPECT_EQ(M().GetMeasure(1)->Caption(), "Largest");
}

TEST_F(FieldPopups, TheGridGivesItsFontPaintStyleAndStyles) {
  TpvxSliceGrid grid(nullptr);
  grid.SetPaintStyle(psFlat);
  grid.Font().SetSize(14);
  // Three different colours, so a style copied to the wrong part of the popup would show up below.
  grid.Style(gsHeaderArea).SetFillColor(0x123456);
  grid.Style(gsDataCells).SetFillColor(0x00FF00);
  grid.Style(gsDataCellsSelected).SetFillColor(0x0000FF);
  TpvxSliceFieldsPopup popup(nullptr);
  // Measured before the grid hands over its larger font, so the final comparison shows that the
  // row height was worked out again.
  int32_t h = popup.RowHeight();
  grid.PreparePopup(&popup);
  EXPECT_EQ(popup.PaintStyle(), psFlat);
  EXPECT_EQ(popup.Styles()->Footer()->FillColor(), 0x123456);
  EXPECT_EQ(popup.Styles()->DataItem()->FillColor(), 0x00FF00);
  EXPECT_EQ(popup.Styles()->DataItemSelected()->FillColor(), 0x0000FF);
  EXPECT_GT(popup.RowHeight(), h);
}

}  // namespace
