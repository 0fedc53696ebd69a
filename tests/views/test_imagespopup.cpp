// The image drop-down and its combo: the grid's geometry, choosing a cell
// (or nothing in the empty cells), the combo taking the choice only when a
// cell was clicked, the disabled look, and image lists freed under them.
#include <gtest/gtest.h>

#include <memory>

#include "platform/pvbitmap.h"
#include "platform/pvcontrols.h"
#include "support_views.h"
#include "views/pvximagespopup.h"

namespace {

class ImagePopups : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    pvxSetInputState(&FInput);
    Images = std::make_unique<TImageList>(16, 16);
    TBitmap b(16, 16);
    for (int i = 0; i < 10; ++i) Images->AddMasked(&b, clNone);
  }
  void TearDown() override {
    pvxProcessQueuedCalls();
    pvxSetInputState(nullptr);
    ViewsTest::TearDown();
  }
  TScriptedInputState FInput;
  std::unique_ptr<TImageList> Images;
};

TEST_F(ImagePopups, TenImagesOfSixteenPixelsWithTheDefaults) {
  TpvxImagesPopup popup(nullptr);
  popup.SetImages(Images.get());
  EXPECT_EQ(popup.CellWidth(), 24);
  EXPECT_EQ(popup.CellHeight(), 22);
  EXPECT_EQ(popup.Width(), 8 * 24 + 10);
  EXPECT_EQ(popup.Height(), 3 * 22 + 10);
  EXPECT_EQ(popup.GetIndexRect(9), TRect(24, 44, 48, 66));
  struct {
    int32_t X, Y, Index;
  } cases[] = {{0, 0, -1}, {190, 21, -1}, {0, 22, 0}, {30, 50, 9}, {50, 50, -2}, {191, 65, -2}, {-1, 30, -2}};
  for (auto& c : cases) EXPECT_EQ(popup.GetIndexAt(c.X, c.Y), c.Index) << c.X << "," << c.Y;
  // A shorter list is as wide as its images.
  Images->Delete(9);
  Images->Delete(8);
  Images->Delete(7);
  EXPECT_EQ(popup.Width(), 7 * 24 + 10);
  EXPECT_EQ(popup.Height(), 2 * 22 + 10);

  TRecordingCanvas c(400, 400);
  popup.SetNoImageText("none");
  popup.SetImageIndex(3);
  popup.Paint(&c);
  auto images = c.Find("DrawImage");
  ASSERT_EQ(images.size(), 7u);
  // Drawn inside its cell with the spacing around it (client coordinates).
  EXPECT_EQ(images[3]->Rect, TRect(3 * 24 + 4, 22 + 3, 3 * 24 + 20, 22 + 19));
  EXPECT_EQ(Runs(c).front(), "none");
  // The cells after the chosen one keep the body's colour.
  std::vector<const TCanvasCall*> cells;
  for (const TCanvasCall* r : c.Find("Rectangle"))
    if (r->Rect.Height() == 22) cells.push_back(r);
  ASSERT_EQ(cells.size(), 8u);  // the no-image row and the seven images
  EXPECT_NE(cells[4]->BrushColor, cells[1]->BrushColor);
  EXPECT_EQ(cells[5]->BrushColor, cells[1]->BrushColor);
  EXPECT_EQ(cells[7]->BrushColor, cells[1]->BrushColor);
}

TEST_F(ImagePopups, TheComboTakesAChoiceOnlyWhenACellWasClicked) {
  TpvxImageCombo combo(nullptr);
  EXPECT_EQ(combo.Width(), 75);
  EXPECT_EQ(combo.Height(), 25);
  combo.SetImages(Images.get());
  combo.SetNoImageText("no icon");
  int changes = 0;
  combo.OnChange = [&](TObject*) { ++changes; };

  // A cell chosen: the popup closes and the combo takes it.
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  TpvxImagesPopup* popup = combo.Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(combo.State(), tsPressed);
  EXPECT_EQ(popup->BoundsRect().TopLeft(), combo.ClientToScreen(TPoint(0, 25)));
  pvxProcessQueuedCalls();
  EXPECT_TRUE(popup->Visible());
  EXPECT_EQ(popup->ImageIndex(), -1);
  popup->ClientMouseDown(mbLeft, ssLeft, 30, 50);  // image 9
  pvxProcessQueuedCalls();
  EXPECT_EQ(combo.Popup(), nullptr);
  EXPECT_EQ(combo.ImageIndex(), 9);
  EXPECT_EQ(changes, 1);

  // The empty cells choose nothing and keep the popup; Escape keeps the index.
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  popup = combo.Popup();
  popup->ClientMouseDown(mbLeft, ssLeft, 100, 50);
  EXPECT_FALSE(popup->Closed());
  uint16_t key = VK_ESCAPE;
  popup->KeyDown(key, 0);
  pvxProcessQueuedCalls();
  EXPECT_EQ(combo.ImageIndex(), 9);
  EXPECT_EQ(changes, 1);

  // The same index again: closed without a change notice; a second press
  // on the combo closes an open popup.
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  combo.Popup()->ClientMouseDown(mbRight, ssRight, 30, 50);
  pvxProcessQueuedCalls();
  EXPECT_EQ(changes, 1);
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  pvxProcessQueuedCalls();
  EXPECT_EQ(combo.Popup(), nullptr);

  // The first row chooses no image, and the combo shows its text.
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  combo.Popup()->ClientMouseDown(mbLeft, ssLeft, 150, 3);
  pvxProcessQueuedCalls();
  EXPECT_EQ(combo.ImageIndex(), -1);
  EXPECT_EQ(changes, 2);
  TRecordingCanvas c(100, 40);
  combo.Paint(&c);
  EXPECT_EQ(Runs(c), std::vector<std::string>{"no icon"});
  EXPECT_TRUE(c.Find("DrawImage").empty());
}

TEST_F(ImagePopups, DisabledLookAndImageListsFreedUnderThem) {
  TpvxImageCombo combo(nullptr);
  combo.SetImages(Images.get());
  combo.SetImageIndex(4);
  combo.MouseEnter();
  EXPECT_EQ(combo.State(), tsHot);
  combo.SetEnabled(false);
  combo.MouseLeave();
  EXPECT_EQ(combo.State(), tsDisabled);
  TRecordingCanvas c(100, 40);
  combo.Paint(&c);
  ASSERT_EQ(c.Find("DrawImage").size(), 1u);
  EXPECT_EQ(c.Find("DrawImage")[0]->Flags, 0u);  // drawn disabled
  EXPECT_EQ(c.Find("DrawImage")[0]->Rect, TRect(29, 4, 45, 20));

  // The list freed while the combo and an open popup show it: both forget it.
  combo.SetEnabled(true);
  combo.MouseDown(mbLeft, ssLeft, 5, 5);
  TpvxImagesPopup* popup = combo.Popup();
  Images.reset();
  EXPECT_EQ(combo.Images(), nullptr);
  EXPECT_EQ(popup->Images(), nullptr);
  c.Clear();
  combo.Paint(&c);
  popup->Paint(&c);
  EXPECT_TRUE(c.Find("DrawImage").empty());
}

}  // namespace
