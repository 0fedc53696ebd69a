// The filter drop-down over a slice field: unchecking values writes into
// the field's filter; with automatic filtering off the drop-down is one
// filter bracket that OK commits and Cancel rolls back.
#include <gtest/gtest.h>

#include "cube/pvxcube.h"
#include "slice/pvxslice.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxfilterpopup.h"

namespace {

class FilterPopups : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    OpenSalesCube(Cube);
    Slice.SetCube(&Cube);
    Region = SliceFieldOf(Slice, "Region");
    Slice.YAxisContainer()->AddDimension(Region);
  }
  void TearDown() override {
    pvxProcessQueuedCalls();
    ViewsTest::TearDown();
  }
  TpvxCube Cube;
  TpvxSlice Slice;
  TpvxSliceField* Region = nullptr;
};

TEST_F(FilterPopups, OKCommitsTwoUncheckedValuesInOneBracketAndCancelRollsBack) {
  // OK, the Cancel button, Escape and a click outside the popup.
  for (int way = 0; way < 4; ++way) {
    const bool cancel = way == 1 || way == 2;
    Slice.SetAutoUVFilter(false);
    for (int32_t i = 0; i < 3; ++i) Region->SetUVFilterOf(i, true);
    // The three regions and the grand total.
    const int32_t rows = Slice.GetRowCount();
    ASSERT_EQ(rows, 4);
    TSliceAlerts alerts(&Slice);
    auto* popup = new TpvxFilterPopup(nullptr);
    popup->SetField(Region);
    auto* provider = popup->DataProvider();
    ASSERT_EQ(provider->GetVisibleNodeCount(), 3);
    EXPECT_EQ(provider->GetNodeKind(provider->GetFirstNode()), nkCheck);
    bool destroyed = false;
    popup->OnDestroy = [&](TObject*) { destroyed = true; };
    popup->PopupAt(TPoint(0, 0));
    pvxProcessQueuedCalls();
    // Two values unchecked through the popup, as a click on their boxes does.
    TpvxPopupNode first = provider->GetVisibleByIndex(0);
    TpvxPopupNode second = provider->GetVisibleByIndex(1);
    std::string t1 = provider->GetNodeText(first), t2 = provider->GetNodeText(second);
    popup->ClickNodeCheck(first, false);
    popup->ClickNodeCheck(second, false);
    EXPECT_EQ(provider->GetNodeState(first), cbUnchecked);
    EXPECT_TRUE(alerts.Alerts.empty());  // nothing recalculated yet
    EXPECT_EQ(Slice.GetRowCount(), rows);
    uint16_t escape = VK_ESCAPE;
    switch (way) {
      case 0: popup->OKClick(nullptr); break;
      case 1: popup->CancelClick(nullptr); break;
      case 2: popup->KeyDown(escape, 0); break;
      default: popup->OnDeactivate(popup); break;
    }
    pvxProcessQueuedCalls();
    EXPECT_TRUE(destroyed);
    if (cancel) {
      EXPECT_EQ(Slice.GetRowCount(), rows);
      for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(Region->GetUVFilterOf(i)) << i;
    } else {
      EXPECT_EQ(alerts.Alerts.size(), 1u);
      // Their two rows are gone (a lone value may also drop the total).
      EXPECT_LE(Slice.GetRowCount(), rows - 2);
      EXPECT_GE(Slice.GetRowCount(), 1);
      int32_t passing = 0;
      for (int32_t i = 0; i < 3; ++i) passing += Region->GetUVFilterOf(i) ? 1 : 0;
      EXPECT_EQ(passing, 1);
      EXPECT_NE(t1, t2);
    }
  }
}

TEST_F(FilterPopups, FooterButtonsWriteTheWholeFilterAndTheWidthIsRemembered) {
  auto* popup = new TpvxFilterPopup(nullptr);
  popup->SetField(Region);
  // Automatic filtering: no Cancel.
  EXPECT_EQ(popup->FooterControls().size(), 5u);
  popup->ClearAllClick(nullptr);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(Region->GetUVFilterOf(i));
  popup->InverseClick(nullptr);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(Region->GetUVFilterOf(i));
  popup->ShowAvailableClick(nullptr);
  EXPECT_TRUE(Region->PopupShowAvailable());
  EXPECT_TRUE(popup->ShowAvailableButton()->Down);
  EXPECT_EQ(popup->Field(), Region);
  popup->SetWidth(260);
  popup->CloseUp(false);
  pvxProcessQueuedCalls();
  EXPECT_EQ(Region->PopupWidth(), 260);
}

// A change of a check recalculates at once; a message shown then (a script
// error, say) runs an event loop in which the popup loses the activation,
// closes and is freed, its provider with it, before the change returns.
TEST_F(FilterPopups, ACheckWhoseRecalculationClosesThePopupReturnsSafely) {
  // A plain click and a Ctrl+click (the value alone).
  for (const bool single : {false, true}) {
    for (int32_t i = 0; i < 3; ++i) Region->SetUVFilterOf(i, true);
    TSliceAlerts alerts(&Slice);
    auto* popup = new TpvxFilterPopup(nullptr);
    popup->SetField(Region);
    bool destroyed = false;
    popup->OnDestroy = [&](TObject*) { destroyed = true; };
    popup->PopupAt(TPoint(0, 0));
    pvxProcessQueuedCalls();
    alerts.OnAlert = [&](const TSliceAlert&) {
      if (destroyed) return;
      popup->OnDeactivate(popup);
      pvxProcessQueuedCalls();
    };
    TpvxCustomNodeProvider* provider = popup->DataProvider();
    TpvxPopupNode node = provider->GetVisibleByIndex(1);
    if (single)
      popup->ClickNodeCheck(node, true);
    else
      provider->SetNodeState(node, cbUnchecked);
    EXPECT_TRUE(destroyed) << single;
    alerts.OnAlert = nullptr;
    // The change itself holds.
    EXPECT_EQ(Region->GetUVFilterOf(1), single) << single;
    EXPECT_EQ(Region->GetUVFilterOf(0), !single) << single;
  }
}

}  // namespace
