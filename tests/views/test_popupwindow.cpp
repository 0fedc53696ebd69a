// The drop-down framework and the node list popup: geometry and hit test,
// the life cycle (Escape cancels, losing the activation keeps, the popup
// frees itself), navigation, incremental search, checks, expansion, the
// drag of a node out of the popup, and painting only the visible rows.
#include <gtest/gtest.h>

#include "platform/pvcontrols.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvwidgets.h"
#include "support_views.h"
#include "views/pvxpopupwindow.h"

namespace {

// Fixture for popups driven without a real mouse or keyboard: tests call the event methods
// directly, and settings such as the drag threshold come from the scripted input state. Showing
// and freeing a popup are queued, so a test sees them only after pvxProcessQueuedCalls.
class Popups : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    pvxSetInputState(&FInput);
  }
  void TearDown() override {
    // Queued calls run first, while the scripted input state is still installed. The pointer is
    // then cleared because FInput is a member and dies with the fixture.
    pvxProcessQueuedCalls();
    pvxSetInputState(nullptr);
    ViewsTest::TearDown();
  }
  TScriptedInputState FInput;
};

// fruits: apple, banana (berry, blueberry), cherry
struct TFruitTree {
  TpvxTextTreeProvider* P;
  // Handles into the provider's tree. They are usable only while the provider lives, so not after
  // its popup has been freed.
  TpvxPopupNode Apple, Banana, Berry, Blue, Cherry;
  explicit TFruitTree(TpvxTextTreeProvider* AProvider) : P(AProvider) {
    Apple = TpvxPopupNode::Tree(P->Add(nullptr, "apple"));
    // The raw node is kept because Add takes it as the parent of the next two, while the tests
    // compare the TpvxPopupNode made from it.
    PpvxTreeNode banana = P->Add(nullptr, "Banana");
    Banana = TpvxPopupNode::Tree(banana);
    Berry = TpvxPopupNode::Tree(P->Add(banana, "berry"));
    // The text starts with "Ab" on purpose: typing "a" stops at apple first, and the second letter
    // must then reach this child inside the collapsed Banana.
    Blue = TpvxPopupNode::Tree(P->Add(banana, "Abba blue"));
    Cherry = TpvxPopupNode::Tree(P->Add(nullptr, "cherry"));
  }
};

// Hands the provider to the popup and returns a plain pointer to it through AProvider. The caller
// owns the popup until it is closed; the provider pointer goes stale when the popup is freed or
// given another provider.
TpvxCustomNodePopup* NewPopup(TpvxTextTreeProvider*& AProvider) {
  auto* popup = new TpvxCustomNodePopup(nullptr);
  auto p = std::make_unique<TpvxTextTreeProvider>();
  AProvider = p.get();
  popup->SetDataProvider(std::move(p));
  return popup;
}

TEST_F(Popups, HitTestFooterLayoutAndOptions) {
  TpvxPopupWindow w(nullptr);
  w.SetClientSize(200, 120);
  ASSERT_EQ(w.Width(), 200);
  w.SetOptions({pwoShowFooter});
  // The frame takes one pixel at the top and one at the bottom and the footer 21, which leaves 97.
  // The body is thus rows 1 to 97 and the footer rows 98 to 118, as the cases below probe at 97,
  // 100 and 119.
  EXPECT_EQ(w.ClientHeight(), 120 - 2 - 21);
  struct {
    int32_t X, Y;
    TpvxPopupWindowPart Part;
  } cases[] = {{0, 50, pwpFrame},  {1, 50, pwpFrame},    {199, 50, pwpFrame}, {198, 50, pwpBody},
               {200, 50, pwpNone}, {201, 50, pwpNone},   {50, 1, pwpFrame},   {50, 119, pwpFrame},
               {-1, 5, pwpNone},   {50, 100, pwpFooter}, {50, 97, pwpBody}};
  for (auto& c : cases) EXPECT_EQ(w.MouseHitTest(c.X, c.Y).Part, c.Part) << c.X << "," << c.Y;

  TpvxPopupButton* b1 = w.AddFooterButton();
  w.AddFooterButton();
  TpvxPopupButton* b3 = w.AddFooterButton();
  b3->AnchorToLeft = false;
  // Footer rectangles count from the footer's own origin. Buttons are 18 wide with one pixel
  // before each, so the second starts at 19 + 1 = 20; one not anchored to the left is placed from
  // the right edge instead.
  EXPECT_EQ(w.GetFooterControlRect(0), TRect(1, 2, 19, 20));
  EXPECT_EQ(w.GetFooterControlRect(1), TRect(20, 2, 38, 20));
  EXPECT_EQ(w.GetFooterControlRect(2), TRect(w.ClientWidth() - 1 - 18, 2, w.ClientWidth() - 1, 20));
  w.SetOptions({pwoShowFooter, pwoAllowResize});
  TRect grip = w.Painter()->GetSizeGripRect(TRect(0, 1, w.ClientWidth(), 21));
  // With resizing allowed, the right-anchored button gives way to the size grip and ends one pixel
  // before it.
  EXPECT_EQ(w.GetFooterControlRect(2).Right, grip.Left - 1);
  // The button's click runs on the release over it.
  int clicks = 0;
  b1->OnClick = [&](TObject*) { ++clicks; };
  // The origin turns footer coordinates into the popup's; (5, 5) from it lies in the first button,
  // which spans 1 to 19 across and 2 to 20 down.
  TPoint o = w.GetFooterOrigin();
  EXPECT_EQ(w.MouseHitTest(o.X + 5, o.Y + 5).Part, pwpFooterControl);
  // The press is in the body, not on the button, so the single click counted below can come only
  // from the release.
  w.MouseDown(mbLeft, ssLeft, 50, 50);
  w.MouseUp(mbLeft, 0, o.X + 5, o.Y + 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(w.Cursor(), crHandPoint);
  // Without a footer no footer part and no resize corner.
  w.SetOptions({pwoAllowResize});
  EXPECT_EQ(w.MouseHitTest(w.Width() - 3, w.Height() - 3).Part, pwpBody);
  // The same options create nothing new; removing and adding the scroll bar makes a new one.
  w.SetOptions({pwoVertScroll});
  TScrollBar* sb = w.ScrollBar();
  ASSERT_NE(sb, nullptr);
  w.SetOptions({pwoVertScroll});
  EXPECT_EQ(w.ScrollBar(), sb);
  w.SetScrollParams(0, 5, 2, 1, 3);
  EXPECT_EQ(w.GetScrollParam(spMax), 5);
  w.SetOptions({});
  EXPECT_EQ(w.ScrollBar(), nullptr);
  TpvxCustomGridPainter* p = w.Painter();
  w.SetPaintStyle(w.PaintStyle());
  // Setting the current style again keeps the painter object, so pointers to it stay good.
  EXPECT_EQ(w.Painter(), p);
}

TEST_F(Popups, ResizeByTheGripFollowsTheMouse) {
  TpvxPopupWindow w(nullptr);
  w.SetClientSize(200, 120);
  w.SetOptions({pwoShowFooter, pwoAllowResize});
  // The footer here is in the popup's coordinates: inside the one-pixel frame, 119 - 98 = 21 high.
  // The previous test passed the same band in footer coordinates.
  TRect grip = w.Painter()->GetSizeGripRect(TRect(1, 98, 199, 119));
  TPoint g((grip.Left + grip.Right) / 2, (grip.Top + grip.Bottom) / 2);
  ASSERT_EQ(w.MouseHitTest(g.X, g.Y).Part, pwpResizeCorner);
  // The same drag with the right button comes first and must leave the size alone.
  w.MouseDown(mbRight, ssRight, g.X, g.Y);
  w.MouseMove(ssRight, g.X + 30, g.Y + 20);
  EXPECT_EQ(w.Width(), 200);
  w.MouseUp(mbRight, 0, g.X + 30, g.Y + 20);
  w.MouseDown(mbLeft, ssLeft, g.X, g.Y);
  w.MouseMove(ssLeft, g.X + 30, g.Y + 20);
  w.MouseUp(mbLeft, 0, g.X + 30, g.Y + 20);
  // The size grows by the distance from the press, 200 + 30 and 120 + 20, wherever in the grip the
  // press was.
  EXPECT_EQ(w.Width(), 230);
  EXPECT_EQ(w.Height(), 140);
}

TEST_F(Popups, EscapeCancelsDeactivationKeepsAndThePopupFreesItself) {
  for (bool escape : {true, false}) {
    TpvxTextTreeProvider* p = nullptr;
    // A plain pointer, because closing frees the popup: an owning pointer would delete it a second
    // time.
    TpvxCustomNodePopup* popup = NewPopup(p);
    TFruitTree t(p);
    bool destroyed = false;
    int closes = 0;
    // Starts as the opposite of the expected answer, so the check passes only if the close handler
    // has really set it.
    bool cancel = !escape;
    popup->OnDestroy = [&](TObject*) { destroyed = true; };
    p->OnAfterCloseUp = [&](TObject*, bool C) {
      ++closes;
      cancel = C;
      // The nodes are still there while the opener reads them.
      EXPECT_EQ(p->GetNodeText(t.Apple), "apple");
    };
    popup->PopupAt(TPoint(10, 10));
    // PopupAt only queues the showing; the window becomes visible when the queue runs.
    EXPECT_FALSE(popup->Visible());
    pvxProcessQueuedCalls();
    EXPECT_TRUE(popup->Visible());
    if (escape) {
      uint16_t key = VK_ESCAPE;
      popup->KeyDown(key, 0);
    } else {
      popup->OnDeactivate(popup);
    }
    // The close handler has already run inside the key or deactivation call, but the popup is
    // freed only from the queue. Its own method can therefore return before the object goes.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cancel, escape);
    EXPECT_FALSE(destroyed);
    pvxProcessQueuedCalls();
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(Popups, TreePopupNavigatesSearchesAndChecks) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  TFruitTree t(p);
  p->Kind = nkCheck;
  // Only the three top nodes count as rows while Banana is collapsed; Right on it adds its two
  // children.
  EXPECT_EQ(popup->GetRowCount(), 3);
  uint16_t k = VK_DOWN;
  popup->KeyDown(k, 0);
  // With nothing focused, Down goes to the first row instead of skipping it.
  EXPECT_EQ(popup->FocusedNode(), t.Apple);
  k = VK_DOWN;
  popup->KeyDown(k, 0);
  EXPECT_EQ(popup->FocusedNode(), t.Banana);
  k = VK_RIGHT;
  popup->KeyDown(k, 0);
  EXPECT_EQ(popup->GetRowCount(), 5);
  k = VK_END;
  popup->KeyDown(k, ssCtrl);
  EXPECT_EQ(popup->FocusedNode(), t.Cherry);
  k = VK_HOME;
  popup->KeyDown(k, ssCtrl);
  EXPECT_EQ(popup->FocusedNode(), t.Apple);

  // Search in preorder over every node, in any letter case; collapsed
  // ancestors open.
  p->SetNodeExpanded(t.Banana, false);
  std::string ch = "a";
  popup->KeyPress(ch);
  EXPECT_EQ(popup->FocusedNode(), t.Apple);
  ch = "b";
  popup->KeyPress(ch);
  EXPECT_EQ(popup->FocusedNode(), t.Blue);
  EXPECT_TRUE(p->GetNodeExpanded(t.Banana));
  EXPECT_EQ(popup->SearchString(), "ab");
  ch = "z";
  popup->KeyPress(ch);
  // No text starts with "abz", so the letter is dropped and the search stays as it was.
  EXPECT_EQ(popup->SearchString(), "ab");
  ch = "\b";
  popup->KeyPress(ch);
  // Backspace searches again for "a" from the first node. Abba blue, focused until now, also
  // starts with that letter, but apple comes first.
  EXPECT_EQ(popup->FocusedNode(), t.Apple);
  // The focused row shows its typed prefix as a selection.
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  std::vector<std::string> runs = Runs(c);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], "a");
  EXPECT_EQ(runs[1], "pple");

  // Space toggles the focused check node when no text matches, Ctrl+Space checks it alone.
  ch = "\b";
  popup->KeyPress(ch);
  EXPECT_TRUE(popup->SearchString().empty());
  ch = " ";
  popup->KeyPress(ch);
  EXPECT_EQ(p->GetNodeState(t.Apple), cbChecked);
  p->SetNodeState(t.Cherry, cbChecked);
  // Plain Space arrives as a typed character, Ctrl+Space as a key press. Cherry is checked
  // beforehand to show that the others are cleared, and apple, already checked, must not be
  // toggled off.
  k = VK_SPACE;
  popup->KeyDown(k, ssCtrl);
  EXPECT_EQ(p->GetNodeState(t.Apple), cbChecked);
  EXPECT_EQ(p->GetNodeState(t.Cherry), cbUnchecked);
  // A grayed box checks, a checked one unchecks.
  p->SetNodeState(t.Berry, cbGrayed);
  popup->ClickNodeCheck(t.Berry, false);
  EXPECT_EQ(p->GetNodeState(t.Berry), cbChecked);
  popup->ClickNodeCheck(t.Berry, false);
  EXPECT_EQ(p->GetNodeState(t.Berry), cbUnchecked);
  p->Kind = nkRadio;
  popup->ClickNodeCheck(t.Berry, false);
  // A second click on a radio node leaves it checked, unlike a check box.
  popup->ClickNodeCheck(t.Berry, false);
  EXPECT_EQ(p->GetNodeState(t.Berry), cbChecked);
}

TEST_F(Popups, MouseOnTheCheckAndTheTreeButton) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  TFruitTree t(p);
  p->Kind = nkCheck;
  popup->SetClientSize(220, 300);
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  int32_t h = popup->RowHeight();
  // Row of banana: the tree cell, then the check box.
  TRect row = popup->GetRowRect(1);
  TRect tree = popup->GetTreeRect(row);
  int32_t y = row.Top + h / 2;
  // Row rectangles are in client coordinates and mouse points in the popup's, hence the extra
  // pixel for the frame on both axes.
  popup->MouseDown(mbLeft, ssLeft, tree.Left + 3 + 1, y + 1);
  popup->MouseUp(mbLeft, 0, tree.Left + 3 + 1, y + 1);
  EXPECT_EQ(popup->FocusedNode(), t.Banana);
  EXPECT_TRUE(p->GetNodeExpanded(t.Banana));
  // The row list follows at once.
  EXPECT_EQ(popup->GetRowCount(), 5);
  // The check box is placed in what remains of the row once the tree cell is cut off.
  TRect after = row;
  after.Left = tree.Right;
  TRect check = popup->Painter()->GetCheckRect(after);
  popup->Paint(&c);
  popup->MouseDown(mbLeft, ssLeft, check.Left + 2 + 1, y + 1);
  EXPECT_EQ(popup->ActiveClientPart(), fppCheck);
  popup->MouseUp(mbLeft, 0, check.Left + 2 + 1, y + 1);
  EXPECT_EQ(p->GetNodeState(t.Banana), cbChecked);
  // With Ctrl the clicked node becomes the only checked one.
  p->SetNodeState(t.Apple, cbChecked);
  popup->MouseDown(mbLeft, ssLeft | ssCtrl, check.Left + 2 + 1, y + 1);
  popup->MouseUp(mbLeft, ssCtrl, check.Left + 2 + 1, y + 1);
  EXPECT_EQ(p->GetNodeState(t.Banana), cbChecked);
  EXPECT_EQ(p->GetNodeState(t.Apple), cbUnchecked);
  // A click on the text only focuses.
  popup->MouseDown(mbLeft, ssLeft, 150, 2 * h + h / 2 + 1);
  popup->MouseUp(mbLeft, 0, 150, 2 * h + h / 2 + 1);
  EXPECT_EQ(popup->FocusedNode(), t.Berry);
  EXPECT_EQ(p->GetNodeState(t.Berry), cbUnchecked);
}

TEST_F(Popups, PageKeysAndTheScrollRange) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  for (int i = 0; i < 25; ++i) p->Add(nullptr, "row " + std::to_string(i));
  int32_t h = popup->RowHeight();
  // Room for exactly ten rows, plus two pixels of frame.
  popup->SetClientSize(200, 10 * h + 2);
  popup->PopupAt(TPoint(0, 0));
  ASSERT_EQ(popup->GetVisibleRowCount(true), 10);
  ASSERT_NE(popup->ScrollBar(), nullptr);
  // The bar's maximum is the last possible top row, 25 - 10 = 15, not the last row.
  EXPECT_EQ(popup->GetScrollParam(spMax), 15);
  uint16_t k = VK_DOWN;
  popup->KeyDown(k, 0);
  k = VK_NEXT;
  popup->KeyDown(k, 0);
  // The first page step only goes to the last row in view. The next moves nine rows, 9 + 9 = 18,
  // and row 9 becomes the top so that row 18 is the tenth shown.
  EXPECT_EQ(p->GetVisibleIndex(popup->FocusedNode()), 9);
  EXPECT_EQ(popup->FirstVisibleRow(), 0);
  k = VK_NEXT;
  popup->KeyDown(k, 0);
  EXPECT_EQ(p->GetVisibleIndex(popup->FocusedNode()), 18);
  EXPECT_EQ(popup->FirstVisibleRow(), 9);
  EXPECT_EQ(popup->GetScrollParam(spPosition), 9);
  // The wheel moves the bar, whose change scrolls the list.
  FInput.Lines = 3;
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  EXPECT_TRUE(popup->MouseWheel(0, -120, TPoint(20, 20)));
  // One wheel notch of 120 moves the three scripted lines: 9 + 3 = 12.
  EXPECT_EQ(popup->FirstVisibleRow(), 12);
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  // CloseUp queued the deletion and the queue has run it, so the smart pointer must let go without
  // deleting again.
  popup.release();  // freed by its close
}

TEST_F(Popups, ExpandingANodeUpdatesTheScrollRangeAtOnce) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  PpvxTreeNode parent = p->Add(nullptr, "parent");
  for (int i = 0; i < 30; ++i) p->Add(parent, "child " + std::to_string(i));
  p->Add(nullptr, "last");
  popup->SetClientSize(200, 10 * popup->RowHeight() + 2);
  popup->PopupAt(TPoint(0, 0));
  EXPECT_EQ(popup->ScrollBar(), nullptr);
  p->SetNodeExpanded(TpvxPopupNode::Tree(parent), true);
  ASSERT_NE(popup->ScrollBar(), nullptr);
  // The parent, its 30 children and the last node make 32 rows, with no paint needed before the
  // bar appears.
  EXPECT_EQ(popup->GetScrollParam(spMax), 32 - 10);
  // Scrolled down, a collapse brings the top row back to what is left.
  popup->SetFirstVisibleRow(20);
  p->SetNodeExpanded(TpvxPopupNode::Tree(parent), false);
  EXPECT_EQ(popup->ScrollBar(), nullptr);
  EXPECT_EQ(popup->FirstVisibleRow(), 0);
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  popup.release();
}

TEST_F(Popups, AHundredThousandValuesPaintOnlyTheVisibleRows) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  p->Kind = nkCheck;
  for (int i = 0; i < 100000; ++i) p->Add(nullptr, "value " + std::to_string(i));
  popup->PopupAt(TPoint(0, 0));
  int32_t rows = popup->GetVisibleRowCount(false);
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  EXPECT_EQ(popup->LastPaintWalked(), rows);
  EXPECT_EQ(popup->NodeCache().Count(), rows);
  // A repaint in between (hover, focus) draws the cached rows again.
  c.Clear();
  popup->Paint(&c);
  EXPECT_EQ(popup->LastPaintWalked(), rows);
  EXPECT_EQ(c.Find("TextRun").size() > 0, true);
  // Checking every node repaints the rows on screen without a search for
  // each node's position.
  struct TCounting : TpvxTextTreeProvider {
    // Counts position lookups. One per node while checking 100,000 nodes would make the cost grow
    // with the square of the list if each lookup walks the tree.
    int32_t Lookups = 0;
    int32_t GetVisibleIndex(TpvxPopupNode ANode) override {
      ++Lookups;
      return TpvxTextTreeProvider::GetVisibleIndex(ANode);
    }
  };
  auto counting = std::make_unique<TCounting>();
  TCounting* cp = counting.get();
  cp->Kind = nkCheck;
  for (int i = 0; i < 100000; ++i) cp->Add(nullptr, "value " + std::to_string(i));
  popup->SetDataProvider(std::move(counting));
  popup->Paint(&c);
  cp->SetAllNodeState(cbChecked);
  // The counter was not reset, so zero also covers attaching the provider and the first paint.
  EXPECT_EQ(cp->Lookups, 0);
  // The first provider was replaced, so p must no longer point to it.
  p = cp;
  popup->SetFirstVisibleRow(99990);
  popup->Paint(&c);
  // Rows 99990 to 99999 are all that is left, so the walk ends with the list, short of a full
  // screen.
  EXPECT_EQ(popup->LastPaintWalked(), 10);
  EXPECT_EQ(p->GetNodeText(popup->NodeCache()[0].Node), "value 99990");
  popup->CloseUp(true);
  pvxProcessQueuedCalls();
  popup.release();
}

class TDropTarget : public TControl, public IpvxDragTarget {
public:
  TObject* Dropped = nullptr;
  bool DragOver(TpvxCustomDragItem*, int32_t, int32_t) override { return true; }
  // Keeps the object carried by the drag item, not the drag item itself, to compare with what
  // DragItemOf returned.
  void DragDrop(TpvxCustomDragItem* AItem, int32_t, int32_t) override { Dropped = AItem->GetItem(); }
};

TEST_F(Popups, ANodeDraggedOutArrivesAsADropItem) {
  TpvxTextTreeProvider* p = nullptr;
  std::unique_ptr<TpvxCustomNodePopup> popup(NewPopup(p));
  TFruitTree t(p);
  TObject carried;
  p->AllowDrag = true;
  p->DragItemOf = [&](TpvxPopupNode N) { return N == t.Cherry ? &carried : nullptr; };
  popup->SetClientSize(200, 200);
  TRecordingCanvas c(400, 400);
  popup->Paint(&c);
  int32_t h = popup->RowHeight();
  // The middle of the third row plus the frame pixel: cherry, as Banana is collapsed.
  int32_t y = 2 * h + h / 2 + 1;
  FInput.Threshold = 5;
  popup->MouseDown(mbLeft, ssLeft, 100, y);
  // Three pixels are below the threshold of five and start no drag; the next move is ten pixels
  // from the press and does.
  popup->MouseMove(ssLeft, 103, y);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  popup->MouseMove(ssLeft, 110, y);
  ASSERT_EQ(DragManager()->Item(), popup->DragItem());
  TDropTarget target;
  DragManager()->MouseMove(TPoint(500, 500), &target);
  DragManager()->Drop(TPoint(500, 500), &target);
  EXPECT_EQ(target.Dropped, &carried);
  EXPECT_EQ(DragManager()->Item(), nullptr);
  // The popup stays open and repaints its rows after the drop.
  EXPECT_FALSE(popup->Closed());
  EXPECT_FALSE(popup->NodeCache().Valid);
}

TEST_F(Popups, TreeProviderWalksAndBulkStates) {
  TpvxTextTreeProvider p;
  TFruitTree t(&p);
  EXPECT_EQ(p.GetVisibleIndex(t.Berry), 3);  // hidden: the visible count
  EXPECT_EQ(p.GetVisibleByIndex(3), nullptr);
  p.SetAllNodeExpanded(true);
  EXPECT_EQ(p.GetVisibleNodeCount(), 5);
  // Expanded, the visible order is apple, Banana, berry, Abba blue, cherry, so index 3, past the
  // end a moment ago, is now Blue.
  EXPECT_EQ(p.GetVisibleByIndex(3), t.Blue);
  EXPECT_EQ(p.GetNodeLevel(t.Blue), 1);
  EXPECT_EQ(p.GetParent(t.Apple), nullptr);
  p.SetAllNodeState(cbChecked);
  p.SetNodeState(t.Berry, cbGrayed);
  p.InverseNodeState();
  int checked = 0;
  p.ForEach([&](TObject*, TpvxPopupNode N, void*) { checked += p.GetNodeState(N) == cbChecked ? 1 : 0; });
  // Inverting unchecks the four checked nodes and leaves the grayed one grayed, so none is
  // checked.
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(p.GetNodeState(t.Berry), cbGrayed);
  // An empty search text finds nothing, although it is a prefix of every text.
  EXPECT_EQ(p.SearchNode(""), nullptr);
  EXPECT_EQ(p.SearchNode("CH"), t.Cherry);
}

}  // namespace

TEST_F(Popups, PopupNodesKeepTheirKind) {
  TpvxTextTreeProvider p;
  TFruitTree t(&p);
  // Row 0 is a row, not the empty node; nil tree nodes are the empty node.
  TpvxPopupNode row0 = TpvxPopupNode::Row(0);
  EXPECT_TRUE(row0.IsRow() && !row0.IsEmpty() && row0 != nullptr);
  EXPECT_EQ(row0.RowIndex(), 0);
  EXPECT_EQ(row0.TreeNode(), nullptr);
  EXPECT_EQ(TpvxPopupNode::Tree(nullptr), nullptr);
  EXPECT_EQ(TpvxPopupNode(), nullptr);
  EXPECT_TRUE(t.Apple.IsTreeNode());
  // Each kind answers the other's question with a neutral value: -1 as the row of a tree node,
  // null as the tree node of a row.
  EXPECT_EQ(t.Apple.RowIndex(), -1);
  EXPECT_EQ(t.Apple, t.Apple.TreeNode());
  EXPECT_NE(t.Apple, t.Banana);
  EXPECT_NE(TpvxPopupNode::Row(1), TpvxPopupNode::Row(2));
}
