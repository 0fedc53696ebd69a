// The editors' dialogs behind the pivot grid: installed, they enable the
// toolbar's dialog buttons; the custom filter waits for its editor.
#include <gtest/gtest.h>

#include "cube/pvxcube.h"
#include "editors/pvxslicegriddialogs.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tests/slice/support_slice.h"
#include "support_editors.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxslicegrid.h"
#include "views/pvxslicegridtoolbar.h"

class SliceGridDialogs : public EditorsTest {};

TEST_F(SliceGridDialogs, InstalledDialogsEnableTheToolbarsDialogButtons) {
  const TpvxSliceGridDialogs saved = pvxSliceGridDialogs();
  TpvxCube cube;
  OpenSalesCube(cube);
  TpvxSlice slice;
  slice.SetCube(&cube);
  LayOutSales(slice, false);
  TpvxSliceGrid grid;
  grid.SetSlice(&slice);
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
  EXPECT_TRUE(d.EditMeasure && d.AddMeasure && d.EditDimension && d.ShowTopN && d.Zoom && d.ShowFieldList);
  EXPECT_FALSE(d.CustomFilter);
  pvxSliceGridDialogs() = saved;
}
