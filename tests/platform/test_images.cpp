// Image lists and the program's bitmap strips.
#include <gtest/gtest.h>

#include <memory>

#include <QImage>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"
#include "rtl/streams.h"
#include "support_platform.h"

namespace {

// Checks how image lists are filled from bitmaps, how they report changes and how they draw, and
// how bitmaps load and save. Some tests read the shared lists behind pvxImageResources, others
// build small lists of their own with known colours. Results are read back as pixels of a QImage
// or as the calls noted by a TRecordingCanvas. TearDown runs after each test and calls
// pvxFreeImageResources, so a pointer taken from the shared resources must not outlive its test.
class Images : public PlatformTest {
protected:
  void TearDown() override { pvxFreeImageResources(); }
};

TEST_F(Images, EveryStripIsThereWithItsCellCount) {
  struct TStrip {
    // A pointer to a member function, so that one loop can run the same checks over different
    // getters. Size serves for width and height alike, as the cells are square.
    TImageList* (TpvxImageResources::*Get)();
    int Count;
    int Size;
  };
  const TStrip strips[] = {
      {&TpvxImageResources::GetToolImages, 25, 16},
      {&TpvxImageResources::GetChartImages, 15, 16},
      {&TpvxImageResources::GetPopupUtilImages, 8, 12},
      {&TpvxImageResources::GetTbImages, 4, 16},
      {&TpvxImageResources::GetFieldsImages, 3, 16},
      {&TpvxImageResources::GetHighlightsImages, 5, 16},
      {&TpvxImageResources::GetContinuousHighlightsImages, 52, 16},
  };
  TpvxImageResources* res = pvxImageResources();
  for (const auto& s : strips) {
    TImageList* il = (res->*s.Get)();
    EXPECT_EQ(il->Count(), s.Count);
    EXPECT_EQ(il->Width(), s.Size);
    EXPECT_EQ(il->Height(), s.Size);
    EXPECT_EQ((res->*s.Get)()->Count(), s.Count) << "a second call adds nothing";
  }
  EXPECT_EQ(res->GetMainButtonImages()->Count(), 100);
  EXPECT_EQ(res->DisabledButtonImages()->Count(), 100);
  EXPECT_EQ(res->GetTbBitmap(2), res->GetTbBitmap(2));
  EXPECT_EQ(res->GetTbBitmap(2)->Width(), 16);
  EXPECT_EQ(res->GetTbBitmap(4), nullptr);
  std::unique_ptr<TBitmap> poser(LoadBitmap("pvxposer"));
  EXPECT_EQ(poser->Width(), 20) << "names match without case";
  EXPECT_EQ(poser->TransparentColor(), clStripMask);
  // An unknown name still gives an object, an empty bitmap, not null; the caller owns it as it
  // owns a found one.
  std::unique_ptr<TBitmap> none(LoadBitmap("NoSuchImage"));
  EXPECT_TRUE(none->Empty());
}

TEST_F(Images, StripMagentaBecomesTransparent) {
  TImageList* il = pvxImageResources()->GetPopupUtilImages();
  const QImage& cell = il->Image(3);  // the OK tick
  int clear = 0, solid = 0;
  for (int y = 0; y < cell.height(); ++y)
    for (int x = 0; x < cell.width(); ++x) {
      QRgb c = cell.pixel(x, y);
      // Alpha is tested first because the colour of a fully clear pixel does not matter; magenta
      // counts as a failure only where it would be seen.
      if (qAlpha(c) == 0)
        ++clear;
      else if (!(qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 255))
        ++solid;
      else
        ADD_FAILURE() << "magenta left at " << x << "," << y;
    }
  EXPECT_GT(clear, 50);
  EXPECT_GT(solid, 5);
  QImage img = WhiteImage(12, 12);
  {
    // The inner block ends the canvas before the pixels of img are read.
    TQtCanvas c(&img);
    il->Draw(&c, 0, 0, 3);
  }
  EXPECT_EQ(PixelAt(img, 0, 0), clWhite) << "the background shows through";
}

TEST_F(Images, LoadingIntoAFilledListKeepsItsSizeAndMaskNoneTakesTopLeft) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clWhite);
  LoadImageList(&il, "pvxPopupUtils", clNone, 1);
  // 96 / 12 cells, cut at the list's 16 x 16.
  EXPECT_EQ(il.Count(), 1 + 8);
  // Image 0 is the bitmap added by hand, so image 1 is the first cell of the strip.
  EXPECT_EQ(il.Image(1).width(), 16);
  EXPECT_EQ(qAlpha(il.Image(1).pixel(0, 0)), 0) << "top-left magenta became the mask colour";
}

TEST_F(Images, PairsAreCutIntoTwoListsRowByRow) {
  // At 16 x 16 this is 4 columns by 2 rows. Even columns go to the first list and odd ones to the
  // second, so each gets 4 images, and cell (2, 1) becomes image 1 * 2 + 2 / 2 = 3.
  TBitmap grid(64, 32);
  grid.Canvas()->Brush().Color = clFuchsia;
  grid.Canvas()->FillRect(TRect(0, 0, 64, 32));
  // Cell (1, 0) gets a red dot: the disabled twin of image 0.
  grid.Canvas()->Brush().Color = clRed;
  // Less the cell's left edge of 16, the dot covers 4 to 7 both ways, so pixel (5, 5) falls inside
  // it.
  grid.Canvas()->FillRect(TRect(20, 4, 24, 8));
  grid.Canvas()->Brush().Color = clBlue;
  grid.Canvas()->FillRect(TRect(36, 20, 40, 24));  // cell (2, 1): main image 3
  TImageList a, b;
  tbxAssignImages(&grid, 16, 16, &a, &b);
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(b.Count(), 4);
  EXPECT_EQ(qRed(b.Image(0).pixel(5, 5)), 255);
  EXPECT_EQ(qAlpha(a.Image(0).pixel(5, 5)), 0);
  EXPECT_EQ(qBlue(a.Image(3).pixel(5, 5)), 255);
}

TEST_F(Images, ChangesAreNotifiedOnceAndLinksCanLeave) {
  TImageList il(8, 8);
  int direct = 0, linked = 0;
  il.OnChange = [&](TObject*) { ++direct; };
  TChangeLink link;
  link.OnChange = [&](TObject*) { ++linked; };
  il.RegisterChanges(&link);
  TBitmap b(8, 8);
  il.AddMasked(&b, clNone);
  EXPECT_EQ(direct, 1);
  EXPECT_EQ(linked, 1);
  // Two additions and one deletion leave 1 + 2 - 1 = 2 images, so the Clear further down has
  // something to remove and does give a notice.
  il.BeginUpdate();
  il.AddMasked(&b, clNone);
  il.AddMasked(&b, clNone);
  il.Delete(0);
  il.EndUpdate();
  EXPECT_EQ(direct, 2) << "one notice for the whole update";
  il.UnRegisterChanges(&link);
  il.Clear();
  EXPECT_EQ(linked, 2);
  EXPECT_EQ(direct, 3);
  il.Clear();
  EXPECT_EQ(direct, 3) << "clearing an empty list changes nothing";
}

TEST_F(Images, LinksHearOfTheListsEndAndLeaveWhenFreedThemselves) {
  TChangeLink kept;
  TImageList* gone = nullptr;
  kept.OnFree = [&](TObject* S) { gone = static_cast<TImageList*>(S); };
  auto il = std::make_unique<TImageList>(8, 8);
  // Kept because il is null after the reset; from then on only the address is compared, and
  // nothing is read through it.
  TImageList* raw = il.get();
  il->RegisterChanges(&kept);
  EXPECT_EQ(kept.Sender(), raw);
  {
    // A link freed before its list leaves it: the list's changes and end
    // reach nothing freed.
    TChangeLink shortLived;
    il->RegisterChanges(&shortLived);
  }
  // Registering with another list leaves the first.
  TImageList other(8, 8);
  int changes = 0;
  kept.OnChange = [&](TObject*) { ++changes; };
  other.RegisterChanges(&kept);
  // The list is still empty and clearing it would give no notice anyway, so it is the AddMasked
  // below that shows the link has left.
  il->Clear();
  TBitmap b(8, 8);
  il->AddMasked(&b, clNone);
  EXPECT_EQ(changes, 0);
  // Going back to il also takes the link off the other list, which is why the last AddMasked
  // leaves the count at 0.
  il->RegisterChanges(&kept);
  EXPECT_EQ(kept.Sender(), raw);
  il.reset();
  EXPECT_EQ(gone, raw);
  EXPECT_EQ(kept.Sender(), nullptr);
  other.AddMasked(&b, clNone);
  EXPECT_EQ(changes, 0);
}

TEST_F(Images, DisabledIsGreyAndStretchIsSmooth) {
  TImageList il(4, 4);
  QImage red(4, 4, QImage::Format_ARGB32_Premultiplied);
  red.fill(Qt::red);
  il.AddImage(red);
  QImage img = WhiteImage(20, 10);
  {
    TQtCanvas c(&img);
    il.Draw(&c, 0, 0, 0, false);
    // The 4 x 4 image is doubled to 8 x 8. The right edge is exclusive: column 12 is red, while
    // column 18 is the first one outside and stays white.
    il.StretchDraw(&c, TRect(10, 0, 18, 8), 0);
  }
  TColor grey = PixelAt(img, 1, 1);
  EXPECT_EQ(Red(grey), Green(grey));
  EXPECT_EQ(Green(grey), Blue(grey));
  EXPECT_EQ(PixelAt(img, 12, 4), clRed);
  EXPECT_EQ(PixelAt(img, 18, 4), clWhite);
  TRecordingCanvas rec;
  il.Draw(&rec, 3, 4, 0, false);
  il.StretchDraw(&rec, TRect(0, 0, 8, 8), 0);
  il.Draw(&rec, 0, 0, 5);  // out of range: nothing
  // Stops the test here if a call is lacking, since the checks below index the first two.
  ASSERT_EQ(rec.Calls().size(), 2u);
  EXPECT_EQ(rec.Calls()[0].Op, "DrawImage");
  EXPECT_EQ(rec.Calls()[0].Rect, TRect(3, 4, 7, 8));
  EXPECT_EQ(rec.Calls()[0].Flags, 0u);
  EXPECT_EQ(rec.Calls()[1].Op, "StretchImage");
}

TEST_F(Images, BitmapsRoundTripThroughStreamsAndRefuseGarbage) {
  TBitmap b(3, 2);
  b.SetPixel(1, 1, clBlue);
  TMemoryStream ms;
  b.SaveToStream(&ms);
  // Saving leaves the position at the end, so loading has to start from a rewound stream.
  ms.SetPosition(0);
  TBitmap c;
  ASSERT_TRUE(c.LoadFromStream(&ms));
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.Pixel(1, 1), clBlue);
  TMemoryStream junk;
  // The 13 bytes are the letters and blanks without the closing zero.
  junk.WriteBuffer("not a picture", 13);
  junk.SetPosition(0);
  EXPECT_FALSE(c.LoadFromStream(&junk));
  EXPECT_EQ(c.Width(), 3) << "unchanged";
  CorrectFpcBitmap(&c);
  EXPECT_EQ(c.Pixel(1, 1), clBlue);
}

}  // namespace
