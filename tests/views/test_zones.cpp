// The zone framework and the scrollable cell zone on their own: hit tests,
// collapsing, sizing through the container, scroll maxima, the last
// visible cell and the auto-scroll margin.
#include <gtest/gtest.h>

#include "support_views.h"
#include "views/pvxcustomgrid.h"

namespace {

class TCountingContainer : public TZoneContainer {
public:
  int Updates = 0;
  void NotifyUpdate(TZone*) override { ++Updates; }
};

// A cell zone of fixed counts and sizes.
class TFixedZone : public TpvxCustomDataZone {
public:
  using TpvxCustomDataZone::TpvxCustomDataZone;
  int32_t Cols = 10, Rows = 10, Width = 100, Height = 20;
  std::vector<int32_t> Stored;
  int32_t GetColCount() override { return Cols; }
  int32_t GetRowCount() override { return Rows; }
  int32_t GetColWidth(int32_t) override { return Width; }
  int32_t GetRowHeight(int32_t) override { return Height; }
  void SetColWidth(int32_t, int32_t W) override { Stored.push_back(W); }
  std::string GetText(int32_t C, int32_t R) override { return std::to_string(C) + ":" + std::to_string(R); }
};

class TFixedGrid : public TpvxCustomGrid {
public:
  TFixedGrid() {
    Zone = FZones->AddZone<TFixedZone>();
    SetKeyboardZone(Zone);
  }
  TFixedZone* Zone;
  std::string GetClipboardText() override { return Zone->GetAsPlainText(); }
};

}  // namespace

class ZonesTest : public ViewsTest {};

TEST_F(ZonesTest, HitTestFramesHeaderAndBody) {
  TCountingContainer c;
  TZone* z = c.Zones().AddZone<TZone>();
  z->SetBoundingRect(TRect(10, 10, 210, 110));
  EXPECT_EQ(z->HitTest({-1, 5}), zpNone);
  EXPECT_EQ(z->HitTest({2, 50}), zpLeftFrame);
  EXPECT_EQ(z->HitTest({3, 50}), zpBody);  // half-open: the client claims it
  EXPECT_EQ(z->HitTest({199, 50}), zpRightFrame);
  z->SetOptions({zoShowHeader});
  EXPECT_EQ(z->HitTest({3, 8}), zpLeftFrame);
  EXPECT_EQ(z->HitTest({4, 8}), zpHeader);
  // A zone of width 1 keeps its full width as client width.
  z->SetBoundingRect(TRect(0, 0, 1, 50));
  EXPECT_EQ(z->ClientWidth(), 1);
}

TEST_F(ZonesTest, CollapseKeepsTheSavedRectangle) {
  TCountingContainer c;
  TZone* z = c.Zones().AddZone<TZone>();
  z->SetBoundingRect(TRect(0, 0, 100, 200));
  z->SetExpanded(false);  // not collapsable: nothing
  EXPECT_TRUE(z->Expanded());
  z->SetOptions({zoShowHeader, zoCollapsable});
  z->SetExpanded(false);
  EXPECT_EQ(z->Height(), 18);
  EXPECT_EQ(z->SavedBounds(), TRect(0, 0, 100, 200));
  z->Update();
  EXPECT_EQ(z->SavedBounds(), TRect(0, 0, 100, 200));
  z->SetExpanded(true);
  EXPECT_EQ(z->BoundingRect(), TRect(0, 0, 100, 200));
  EXPECT_GT(c.Updates, 0);
}

TEST_F(ZonesTest, ScrollMaximaAndLastVisible) {
  TFixedGrid g;
  g.SetBounds(0, 0, 700, 400);
  TFixedZone* z = g.Zone;
  z->SetHasFrame(false);
  z->SetBoundingRect(TRect(0, 0, 350, 100));
  EXPECT_EQ(z->GetHorzScrollMax(), 6);
  z->UpdateScrolls(true, true);
  EXPECT_EQ(z->HorzScroll()->Max(), 7);
  EXPECT_EQ(z->HorzScroll()->LargeChange(), z->GetLastVisibleCol() - z->FirstVisibleCol());
  z->SetBoundingRect(TRect(0, 0, 400, 100));
  EXPECT_EQ(z->GetLastVisibleCol(), 3);
  EXPECT_EQ(z->Selection_LastVisibleCol(true), 3);
  z->Cols = 0;
  EXPECT_EQ(z->GetLastVisibleCol(), -1);
  uint16_t k = VK_RIGHT;
  z->KeyDown(k, 0);  // no columns: nothing
  EXPECT_EQ(z->Selection().Start, TDataPoint());
}

TEST_F(ZonesTest, AutoScrollStartsInsideTheBottomMargin) {
  TFixedGrid g;
  TFixedZone* z = g.Zone;
  z->SetHasFrame(false);
  z->Rows = 100;
  z->SetBoundingRect(TRect(0, 0, 300, 200));
  z->UpdateScrolls(true, true);
  ASSERT_TRUE(z->VertScroll()->Enabled());
  z->ScrollIfAtBorder({150, 100});
  EXPECT_EQ(z->FirstVisibleRow(), 0);
  // Four pixels above the bottom edge scrolls down, as the other edges do.
  z->ScrollIfAtBorder({150, 196});
  EXPECT_EQ(z->FirstVisibleRow(), 1);
}

TEST_F(ZonesTest, BorderDragSizesColumnsAndCtrlSizesAll) {
  TFixedGrid g;
  TFixedZone* z = g.Zone;
  z->SetHasFrame(false);
  z->Cols = 3;
  z->SetBoundingRect(TRect(0, 0, 500, 200));
  // The right border of column 0 is hot one pixel either side.
  EXPECT_EQ(z->GetPointInfo({99, 5}).PointType, 1);
  EXPECT_EQ(z->GetPointInfo({101, 5}).PointType, 1);
  EXPECT_EQ(z->GetPointInfo({103, 5}).PointType, 0);
  g.MouseMove(0, 100, 5);
  g.MouseDown(mbLeft, ssLeft, 100, 5);
  g.MouseMove(ssLeft, 20, 5);  // far left: the width stays at least 1
  g.MouseUp(mbLeft, 0, -300, 5);
  ASSERT_EQ(z->Stored.size(), 1u);
  EXPECT_EQ(z->Stored[0], 1);
  z->Stored.clear();
  g.MouseMove(0, 100, 5);
  g.MouseDown(mbLeft, ssLeft, 100, 5);
  g.MouseUp(mbLeft, ssCtrl, 130, 5);
  EXPECT_EQ(z->Stored, (std::vector<int32_t>{130, 130, 130}));
}

TEST_F(ZonesTest, SelectionAndCopy) {
  TFixedGrid g;
  TFixedZone* z = g.Zone;
  z->SetBoundingRect(TRect(0, 0, 500, 200));
  z->SelectCell(1, 1, false);
  uint16_t k = VK_RIGHT;
  z->KeyDown(k, ssShift);
  EXPECT_EQ(z->Selection().Rect, DataRect(1, 1, 2, 1));
  pvxClipboardSetText("x");
  k = 'C';
  z->KeyDown(k, ssCtrl);
  EXPECT_EQ(pvxClipboardText(), "1:1\t2:1\n");
  // Counts shrinking below the selection collapse it to the clamped anchor.
  z->Cols = 1;
  z->Rows = 1;
  z->SelectCol(0);
  EXPECT_EQ(z->Selection().Rect, DataRect(0, 0, 0, 0));
}
