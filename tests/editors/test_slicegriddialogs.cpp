// The editors' dialogs behind the pivot grid: installed, they enable the
// toolbar's dialog buttons and the field menu's custom filter.
#include <gtest/gtest.h>

#include "cube/pvxcube.h"
#include "editors/pvxslicegriddialogs.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_editors.h"
#include "tests/slice/support_slice.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"

// A pivot grid over the sales layout; the process-wide dialogs are put back
// afterwards.
class SliceGridDialogs : public EditorsTest {
protected:
  void SetUp() override {
    OpenSalesCube(cube);
    slice.SetCube(&cube);
    LayOutSales(slice, false);
    grid.SetBounds(0, 0, 900, 600);
    grid.SetSlice(&slice);
  }
  void TearDown() override { pvxSliceGridDialogs() = saved; }
  const TpvxSliceGridDialogs saved = pvxSliceGridDialogs();
  TpvxCube cube;
  TpvxSlice slice;
  TpvxSliceGrid grid;
};

TEST_F(SliceGridDialogs, InstalledDialogsEnableTheToolbarsDialogButtons) {
  TpvxSliceGridToolbar bar;
  bar.SetSliceGrid(&grid);
  TToolButton* info = bar.ButtonOf(pvxToolbarItemClass<TpvxInformationSliceToolbarItems>());
  ASSERT_NE(info, nullptr);
  pvxSliceGridDialogs() = TpvxSliceGridDialogs();
  bar.UpdateState();
  EXPECT_FALSE(info->Enabled());
  pvxInstallSliceGridDialogs();
  bar.UpdateState();
  EXPECT_TRUE(info->Enabled());
  EXPECT_TRUE(bar.ButtonOf(pvxToolbarItemClass<TpvxEditMeasuresSliceToolbarItems>())->Enabled());
  const TpvxSliceGridDialogs& d = pvxSliceGridDialogs();
  EXPECT_TRUE(d.EditMeasure && d.AddMeasure && d.EditDimension && d.ShowTopN && d.Zoom && d.ShowFieldList &&
              d.ShowDetails && d.CustomFilter);
}

TEST_F(SliceGridDialogs, DoubleClickOnADataCellDrillsThrough) {
  TpvxSliceGrid* shownBy = nullptr;
  TPoint shown{-1, -1};
  pvxSliceGridDialogs().ShowDetails = [&](TpvxSliceGrid* AGrid, int32_t ACol, int32_t ARow) {
    shownBy = AGrid;
    shown = TPoint{ACol, ARow};
  };
  TpvxSliceDataZone* d = grid.DataZone();
  const TRect r = d->DataPointToRect(DataPoint(1, 0)), cb = d->GetClientBounds();
  const TPoint p{cb.Left - d->Left() + (r.Left + r.Right) / 2, cb.Top - d->Top() + (r.Top + r.Bottom) / 2};
  d->SelectCell(1, 0, false);
  d->DblClick(p.X, p.Y);
  EXPECT_EQ(shownBy, &grid);
  EXPECT_EQ(shown.X, 1);
  EXPECT_EQ(shown.Y, 0);
  // The grid's own event, when assigned, takes the double click instead.
  bool own = false;
  shownBy = nullptr;
  grid.OnDrillThrough = [&](TpvxSliceGrid*, int32_t, int32_t) { own = true; };
  d->DblClick(p.X, p.Y);
  EXPECT_TRUE(own);
  EXPECT_EQ(shownBy, nullptr);
}

// Selecting a cell right of the visible columns scrolls the zone: a double
// click drills into the cell drawn under the mouse now, not the one that
// was there before the scroll.
TEST_F(SliceGridDialogs, DoubleClickAfterAScrollDrillsIntoTheCellUnderTheMouse) {
  TPoint shown{-1, -1};
  pvxSliceGridDialogs().ShowDetails = [&](TpvxSliceGrid*, int32_t ACol, int32_t ARow) { shown = TPoint{ACol, ARow}; };
  grid.SetBounds(0, 0, 260, 600);
  TpvxSliceDataZone* d = grid.DataZone();
  const int32_t last = d->GetColCount() - 1;
  ASSERT_GT(last, 0);
  const TRect cb = d->GetClientBounds();
  auto pointOf = [&](int32_t ACol, int32_t ARow) {
    const TRect r = d->DataPointToRect(DataPoint(ACol, ARow));
    return TPoint{cb.Left - d->Left() + r.Left + 3, cb.Top - d->Top() + r.Top + 3};
  };
  const TPoint firstBefore = pointOf(0, 1);
  d->SelectCell(last, 1, true);
  ASSERT_GT(d->FirstVisibleCol(), 0) << "the zone scrolled to the selected cell";
  const TPoint lastNow = pointOf(last, 1);
  d->DblClick(lastNow.X, lastNow.Y);
  EXPECT_EQ(shown.X, last);
  EXPECT_EQ(shown.Y, 1);
  d->DblClick(firstBefore.X, firstBefore.Y);
  EXPECT_EQ(shown.X, d->FirstVisibleCol());
  EXPECT_EQ(shown.Y, 1);
}
