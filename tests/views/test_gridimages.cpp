// Cell images of the pivot grid come from image lists the grid does not
// own: the data and header zones draw what the image events choose, repaint
// when a list changes, and forget a list that is freed instead of drawing
// through it.
#include <gtest/gtest.h>

#include <memory>

#include "cube/pvxcube.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxslicegrid.h"

namespace {

class GridImages : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(SliceFieldOf(Slice, "Region"));
    Slice.MeasuresContainer()->AddMeasure(SliceFieldOf(Slice, "Amount"), "sum", "Sum", af_Sum);
    Slice.EndUpdate();
    Grid = std::make_unique<TpvxSliceGrid>();
    Grid->SetBounds(0, 0, 600, 400);
    Grid->SetSlice(&Slice);
    Images = std::make_unique<TImageList>(16, 16);
    TBitmap b(16, 16);
    Images->AddMasked(&b, clNone);
    Images->AddMasked(&b, clNone);
    Grid->OnGetDataCellImageIndex = [](TpvxSliceDataZone*, const TpvxMeasureCell&, int32_t& I) { I = 1; };
    Grid->OnGetAxisCellImageIndex = [](TpvxSliceCustomAxisZone*, const TpvxCellInfo&, int32_t& I) { I = 0; };
  }
  void TearDown() override {
    Grid.reset();
    ViewsTest::TearDown();
  }
  size_t DrawnImages() {
    TRecordingCanvas c(Grid->Width(), Grid->Height());
    Grid->PaintWindow(&c);
    return c.Find("DrawImage").size() + c.Find("StretchImage").size();
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxSliceGrid> Grid;
  std::unique_ptr<TImageList> Images;
};

TEST_F(GridImages, ZonesDrawTheChosenImagesAndForgetAFreedList) {
  // Without a list the events' indexes draw nothing (the grid's own glyphs
  // stay).
  const size_t glyphs = DrawnImages();
  Grid->DataZone()->SetImages(Images.get());
  Grid->YAxisZone()->SetImages(Images.get());
  EXPECT_EQ(Grid->DataZone()->Images(), Images.get());
  EXPECT_GT(DrawnImages(), glyphs + 2);

  // The list freed under both zones: they let go of it and paint on.
  Images.reset();
  EXPECT_EQ(Grid->DataZone()->Images(), nullptr);
  EXPECT_EQ(Grid->YAxisZone()->Images(), nullptr);
  EXPECT_EQ(DrawnImages(), glyphs);

  // A zone moved to another list leaves the first; a zone freed before its
  // list leaves it too.
  TImageList first(16, 16), second(16, 16);
  TBitmap b(16, 16);
  first.AddMasked(&b, clNone);
  second.AddMasked(&b, clNone);
  second.AddMasked(&b, clNone);
  Grid->DataZone()->SetImages(&first);
  Grid->DataZone()->SetImages(&second);
  EXPECT_EQ(Grid->DataZone()->Images(), &second);
  Grid->XAxisZone()->SetImages(&first);
  Grid.reset();
  first.Clear();
  second.Clear();
}

}  // namespace
