// The chart toolbar: its buttons and their states following the chart it
// is bound to, the series kind menu, freezing, marks, the legend, copying,
// the template buttons through a scripted dialog service, the dialog hooks,
// and the link when the chart or the toolbar goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "platform/pvbitmap.h"
#include "platform/pvdialogs.h"
#include "platform/pvimagelist.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_orders.h"
#include "support_views.h"
#include "views/pvxcharttoolbar.h"
#include "views/pvxchartview.h"

namespace {

// Orders by region and year with two sums; a chart over them and its bar.
class ChartToolbarTest : public ViewsTest {
protected:
  // The order matters: the slice is laid out before the chart reads it, and the chart is active
  // before OnChartFilled is set, so fills made on the way are not in Builds. Tests compare Builds
  // with an earlier value and do not rely on its total.
  void SetUp() override {
    ViewsTest::SetUp();
    SetUpOrdersByRegionAndYear(Cube, Slice, 600, {"Amount", "Quantity"});
    Chart = std::make_unique<TpvxChart>();
    Chart->SetBounds(0, 0, 400, 300);
    Chart->SetSlice(&Slice);
    Chart->SetActive(true);
    Chart->OnChartFilled = [this](TpvxCustomChart*) { ++Builds; };
    Bar = std::make_unique<TpvxChartToolBar>();
    Bar->SetChart(Chart.get());
    // The dialog hooks are shared by the whole program and tests overwrite them, so the old set is
    // kept for TearDown.
    FOldDialogs = pvxChartDialogs();
  }
  // Undoes the global changes first, then frees the bar before the chart it is bound to. The slice
  // and the cube are members and go last.
  void TearDown() override {
    pvxChartDialogs() = FOldDialogs;
    pvxSetMenuChooser(nullptr);
    Bar.reset();
    Chart.reset();
    ViewsTest::TearDown();
  }
  template <class T>
  TToolButton* Button() {
    // Buttons are found by the class of their item and not by position, so the tests survive a new
    // order of buttons; only the first test fixes the order.
    return Bar->ButtonOf(pvxToolbarItemClass<T>());
  }
  template <class T>
  void Click() {
    TToolButton* b = Button<T>();
    // ASSERT returns from Click only; the calling test goes on after the failure.
    ASSERT_NE(b, nullptr);
    b->Click();
  }
  // Opens the style menu through the button's main part and chooses the
  // entry with the caption (none: the menu is cancelled); AMenu receives
  // the menu as it opened.
  void ChooseStyle(const std::string& ACaption, TPopupMenu** AMenu = nullptr) {
    // The chooser stands in for the user: it is called with the opened menu and returns the entry
    // to pick, or null to cancel. It captures locals by reference, so it has to be removed before
    // this function returns.
    pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* {
      if (AMenu) *AMenu = M;
      return ACaption.empty() ? nullptr : M->Items()->Find(ACaption);
    });
    Click<TpvxChartStyleToolbarItem>();
    pvxSetMenuChooser(nullptr);
  }
  int32_t EnabledButtons() {
    int32_t n = 0;
    for (int32_t i = 0; i < Bar->ButtonCount(); ++i)
      if (Bar->ItemOf(Bar->Buttons(i)) && Bar->Buttons(i)->Enabled()) ++n;
    return n;
  }

  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxChart> Chart;
  std::unique_ptr<TpvxChartToolBar> Bar;
  int Builds = 0;

private:
  // The hooks as they were before the test.
  TpvxChartDialogs FOldDialogs;
};

}  // namespace

TEST_F(ChartToolbarTest, NineButtonsWithTheirImagesHintsAndStyles) {
  struct TWant {
    TpvxToolbarItemClass Item;
    int32_t Image;
    TToolButtonStyle Style;
    const char* Hint;
    bool DividerBefore;
  };
  // The buttons from left to right. A divider takes a place of its own: the style button's divider
  // is at 2 and the button at 3, then a divider at 4 and the frozen button at 5.
  const TWant want[] = {
      {pvxToolbarItemClass<TpvxSaveTemplateToolbarItem>(), 0, tbsButton, "Save chart template", false},
      {pvxToolbarItemClass<TpvxOpenTemplateToolbarItem>(), 1, tbsButton, "Open chart template", false},
      {pvxToolbarItemClass<TpvxChartStyleToolbarItem>(), 7, tbsDropDown, "Chart style", true},
      {pvxToolbarItemClass<TpvxFrozenToolbarItem>(), 5, tbsCheck, "Frozen chart", true},
      {pvxToolbarItemClass<TpvxDataPropertyToolbarItem>(), 6, tbsButton, "Chart properties", false},
      {pvxToolbarItemClass<TpvxMarksToolbarItem>(), 3, tbsCheck, "Marks", false},
      {pvxToolbarItemClass<TpvxLegendToolbarItem>(), 2, tbsCheck, "Legend", false},
      {pvxToolbarItemClass<TpvxDataManagerToolbarItem>(), 4, tbsButton, "Data managment", false},
      {pvxToolbarItemClass<TpvxCopyToolbarItem>(), 12, tbsButton, "Copy", false},
  };
  ASSERT_EQ(Bar->ButtonCount(), 11) << "nine buttons and two dividers";
  int32_t at = 0;
  for (const TWant& w : want) {
    SCOPED_TRACE(w.Hint);
    if (w.DividerBefore) {
      EXPECT_EQ(Bar->Buttons(at++)->Style(), tbsDivider);
    }
    TToolButton* b = Bar->Buttons(at++);
    EXPECT_EQ(Bar->ItemOf(b), w.Item);
    EXPECT_EQ(b->ImageIndex(), w.Image);
    EXPECT_EQ(b->Style(), w.Style);
    EXPECT_EQ(b->Hint(), w.Hint);
  }
  EXPECT_NE(Bar->Images(), nullptr);
  EXPECT_GE(Bar->Images()->Count(), 14) << "images 0 to 13 are used";
}

TEST_F(ChartToolbarTest, ButtonsAreEnabledOnlyForAChartOverASliceWithACube) {
  // The two dialog buttons wait for their dialogs.
  pvxChartDialogs() = {};
  // Nine less the two whose hooks are empty.
  EXPECT_EQ(EnabledButtons(), 7);
  EXPECT_FALSE(Button<TpvxDataPropertyToolbarItem>()->Enabled());
  EXPECT_FALSE(Button<TpvxDataManagerToolbarItem>()->Enabled());
  pvxChartDialogs().EditChartData = [](TpvxCustomChart*) {};
  pvxChartDialogs().ManageData = [](TpvxSlice*) {};
  // The hooks were assigned behind the bar's back, so it is told to look at them again.
  Bar->UpdateState();
  EXPECT_EQ(EnabledButtons(), 9);

  // A chart without a slice, a slice without a cube, no chart.
  Chart->SetSlice(nullptr);
  EXPECT_EQ(EnabledButtons(), 0);
  // A local slice that never gets a cube. The chart is moved back to the fixture's slice before
  // this one goes out of scope.
  TpvxSlice bare;
  Chart->SetSlice(&bare);
  EXPECT_EQ(EnabledButtons(), 0);
  Chart->SetSlice(&Slice);
  EXPECT_EQ(EnabledButtons(), 9);
  Bar->SetChart(nullptr);
  EXPECT_EQ(EnabledButtons(), 0);
  // A disabled button does nothing when pressed.
  Click<TpvxMarksToolbarItem>();
  // Marks start as ssNone and a working press would give ssAlways, so the value shows that the
  // press was ignored.
  EXPECT_EQ(Chart->MarksShowStyle(), ssNone);
}

TEST_F(ChartToolbarTest, TheStyleMenuSetsTheSeriesKindAndTheButtonShowsIt) {
  struct TCase {
    const char* Caption;
    TpvxSeriesType Kind;
    TChartSeriesKind SeriesKind;
    int32_t Image;
  };
  // Each kind differs from the one before, so every choice is a real change and should cost
  // exactly one rebuild. The chart starts with the bar image 7, which is why the bar entry comes
  // last and not first.
  const TCase cases[] = {
      {"Line style", stTLineSeries, skLine, 8},
      {"Point style", stTPointSeries, skPoint, 9},
      {"Area style", stTAreaSeries, skArea, 10},
      {"Pie style", stTPieSeries, skPie, 11},
      {"Horiz Bar style", stTHorizBarSeries, skHorizBar, 13},
      {"Bar style", stTBarSeries, skBar, 7},
  };
  TToolButton* style = Button<TpvxChartStyleToolbarItem>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    const int before = Builds;
    ChooseStyle(c.Caption);
    EXPECT_EQ(Chart->pvSeriesType(), c.Kind);
    EXPECT_EQ(Builds, before + 1) << "one rebuild";
    ASSERT_GT(Chart->SeriesCount(), 0);
    EXPECT_EQ(Chart->Series(0)->Kind(), c.SeriesKind);
    EXPECT_EQ(Chart->AxisVisible(), c.Kind != stTPieSeries) << "a pie chart has no axes";
    EXPECT_EQ(style->ImageIndex(), c.Image);
  }

  // Opening the menu checks exactly the chart's kind, with the entries'
  // images; cancelling it changes nothing.
  Chart->SetpvSeriesType(stTAreaSeries);
  EXPECT_EQ(style->ImageIndex(), 10) << "a kind set elsewhere shows on the button";
  TPopupMenu* menu = nullptr;
  const int before = Builds;
  // An empty caption makes the chooser return null, which cancels the menu. The menu is inspected
  // after it has closed, so the pointer has to outlive the popup.
  ChooseStyle("", &menu);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Items()->Count(), 6);
  // In menu order; 12 is left out because it is the copy button's image.
  const int32_t images[] = {7, 8, 9, 10, 11, 13};
  for (int32_t i = 0; i < 6; ++i) {
    // Compares a position with an enum value, so it also fixes the menu to the order of the enum:
    // the area entry, image 10, is at index 3.
    EXPECT_EQ(menu->Items()->Items(i)->Checked(), i == stTAreaSeries) << i;
    EXPECT_TRUE(menu->Items()->Items(i)->RadioItem);
    EXPECT_EQ(menu->Items()->Items(i)->ImageIndex, images[i]);
  }
  EXPECT_EQ(Builds, before);
  EXPECT_EQ(Chart->pvSeriesType(), stTAreaSeries);
}

TEST_F(ChartToolbarTest, FrozenStaysDownAndKeepsTheSeriesUntilPressedAgain) {
  TToolButton* frozen = Button<TpvxFrozenToolbarItem>();
  EXPECT_FALSE(frozen->Down());
  // One series for each of the two sums, Amount and Quantity.
  ASSERT_EQ(Chart->SeriesCount(), 2);
  Click<TpvxFrozenToolbarItem>();
  EXPECT_TRUE(Chart->Frozen());
  EXPECT_TRUE(frozen->Down());

  // A slice change reaches the frozen chart, which keeps its series; the
  // chart's notice keeps the button down.
  const int before = Builds;
  // Hides the second sum. An unfrozen chart would drop to one series, as the end of the test
  // shows.
  Slice.MeasuresContainer()->GetMeasure(1)->SetVisible(false);
  EXPECT_EQ(Chart->SeriesCount(), 2);
  EXPECT_EQ(Builds, before);
  EXPECT_TRUE(frozen->Down());

  Click<TpvxFrozenToolbarItem>();
  EXPECT_FALSE(Chart->Frozen());
  EXPECT_FALSE(frozen->Down());
  EXPECT_EQ(Chart->SeriesCount(), 1) << "thawed: the current slice";
}

TEST_F(ChartToolbarTest, MarksAndLegendToggleWithoutARebuild) {
  TToolButton* marks = Button<TpvxMarksToolbarItem>();
  TToolButton* legend = Button<TpvxLegendToolbarItem>();
  EXPECT_FALSE(marks->Down());
  EXPECT_TRUE(legend->Down()) << "the legend starts shown";
  // Taken once for the whole test, so all the toggles below together must cause no rebuild.
  const int before = Builds;

  Click<TpvxMarksToolbarItem>();
  EXPECT_EQ(Chart->MarksShowStyle(), ssAlways);
  EXPECT_TRUE(marks->Down());
  // The style is set on the chart, but drawing goes by series, so each one is checked.
  for (int32_t i = 0; i < Chart->SeriesCount(); ++i) EXPECT_TRUE(Chart->Series(i)->MarksVisible());
  Click<TpvxMarksToolbarItem>();
  EXPECT_EQ(Chart->MarksShowStyle(), ssNone);
  EXPECT_FALSE(marks->Down());
  for (int32_t i = 0; i < Chart->SeriesCount(); ++i) EXPECT_FALSE(Chart->Series(i)->MarksVisible());

  Click<TpvxLegendToolbarItem>();
  EXPECT_FALSE(Chart->LegendVisible());
  EXPECT_FALSE(legend->Down());
  Click<TpvxLegendToolbarItem>();
  EXPECT_TRUE(Chart->LegendVisible());
  EXPECT_TRUE(legend->Down());
  EXPECT_EQ(Builds, before) << "marks and legend only change what is drawn";

  // A check button shows the item's state, not the platform's toggle.
  Chart->SetLegendVisible(false);
  Bar->UpdateState();
  EXPECT_FALSE(legend->Down());
}

TEST_F(ChartToolbarTest, CopyPutsTheChartOnTheClipboardAsAPicture) {
  // Puts text on the clipboard first, so a picture found afterwards must come from the button and
  // not from an earlier test.
  pvxClipboardSetText("before");
  Click<TpvxCopyToolbarItem>();
  TBitmap b;
  ASSERT_TRUE(pvxClipboardBitmap(&b));
  // The size the fixture gave the chart with SetBounds.
  EXPECT_EQ(b.Width(), 400);
  EXPECT_EQ(b.Height(), 300);
  pvxClipboardSetText("");
}

TEST_F(ChartToolbarTest, TemplateButtonsSaveAndOpenThroughTheDialogs) {
  // Answers are queued before the click that uses them, and each dialog shown is logged in
  // Questions. The scope object installs the service for the length of this test.
  TScriptedDialogService dialogs;
  TDialogServiceScope scope(&dialogs);
  const std::string path = ::testing::TempDir() + "charttoolbar_template.mdt";
  // Removes a leftover from an earlier run, so the template opened below is the one saved here.
  std::remove(path.c_str());
  Chart->SetpvSeriesType(stTLineSeries);
  Chart->SetMarksShowStyle(ssAlways);

  dialogs.AnswerText(path);
  Click<TpvxSaveTemplateToolbarItem>();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Kind, "SaveFile");

  // Moves the chart away from the saved state; otherwise the load could do nothing and the checks
  // would still pass.
  Chart->SetpvSeriesType(stTBarSeries);
  Chart->SetMarksShowStyle(ssNone);
  // Cancelling the open dialog changes nothing.
  dialogs.AnswerCancel();
  Click<TpvxOpenTemplateToolbarItem>();
  EXPECT_EQ(Chart->pvSeriesType(), stTBarSeries);

  dialogs.AnswerText(path);
  Click<TpvxOpenTemplateToolbarItem>();
  EXPECT_EQ(Chart->pvSeriesType(), stTLineSeries);
  EXPECT_EQ(Chart->MarksShowStyle(), ssAlways);
  EXPECT_TRUE(Button<TpvxMarksToolbarItem>()->Down()) << "the load's notice refreshes the buttons";
  EXPECT_EQ(Button<TpvxChartStyleToolbarItem>()->ImageIndex(), 8);

  // A damaged template and a missing file are reported; the chart stays.
  {
    // Overwrites the good template with well-formed XML that names a series type the chart is
    // expected to refuse. The inner block closes the file, so the text is on disk before the
    // toolbar reads it.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "<?xml version=\"1.0\"?><chart><chart_properties SeriesType=\"TBubbleSeries\"/></chart>";
  }
  for (const std::string& name : {path, path + ".missing"}) {
    SCOPED_TRACE(name);
    const size_t asked = dialogs.Questions().size();
    dialogs.AnswerText(name);
    Click<TpvxOpenTemplateToolbarItem>();
    // Two more entries for each name: the question for the file, then the message about the
    // failure, which is therefore the last one.
    ASSERT_EQ(dialogs.Questions().size(), asked + 2);
    EXPECT_EQ(dialogs.Questions().back().Kind, "ShowMessage");
    EXPECT_FALSE(dialogs.Questions().back().Text.empty());
    // Still the kind loaded from the good template, so a failed load has not half-changed the
    // chart.
    EXPECT_EQ(Chart->pvSeriesType(), stTLineSeries);
  }
  std::remove(path.c_str());
}

// The hooks only note the pointer they receive, which shows that one button passes the chart and
// the other the slice behind it.
TEST_F(ChartToolbarTest, DialogButtonsHandTheChartAndItsSliceToTheDialogs) {
  TpvxCustomChart* edited = nullptr;
  TpvxSlice* managed = nullptr;
  pvxChartDialogs().EditChartData = [&](TpvxCustomChart* C) { edited = C; };
  pvxChartDialogs().ManageData = [&](TpvxSlice* S) { managed = S; };
  Bar->UpdateState();
  Click<TpvxDataPropertyToolbarItem>();
  Click<TpvxDataManagerToolbarItem>();
  EXPECT_EQ(edited, Chart.get());
  EXPECT_EQ(managed, &Slice);
}

TEST_F(ChartToolbarTest, OnlyTheBoundChartRefreshesTheButtons) {
  TpvxChart other;
  other.SetSlice(&Slice);
  other.SetActive(true);
  Bar->SetChart(&other);
  EXPECT_EQ(Bar->Chart(), &other);
  // Rebinding must remove the bar from the first chart's list, or changes there would go on
  // refreshing it.
  EXPECT_EQ(Chart->ListnersManager()->IndexOf(Bar.get()), -1) << "the old chart's listeners were left";

  // Freezes the chart that is no longer bound; the button has to stay up until the bound one is
  // frozen too.
  Chart->SetFrozen(true);
  EXPECT_FALSE(Button<TpvxFrozenToolbarItem>()->Down());
  other.SetFrozen(true);
  EXPECT_TRUE(Button<TpvxFrozenToolbarItem>()->Down());
  Click<TpvxFrozenToolbarItem>();
  EXPECT_FALSE(other.Frozen());
  EXPECT_TRUE(Chart->Frozen()) << "the buttons act on the bound chart only";
  // The local chart is destroyed at the end of this test, before the fixture's bar, so the bar is
  // unbound first.
  Bar->SetChart(nullptr);
}

TEST_F(ChartToolbarTest, AFreedChartLeavesEveryButtonDisabled) {
  // Both hooks are filled so that all nine buttons start enabled and the fall to zero covers every
  // one.
  pvxChartDialogs().EditChartData = [](TpvxCustomChart*) {};
  pvxChartDialogs().ManageData = [](TpvxSlice*) {};
  Bar->UpdateState();
  EXPECT_EQ(EnabledButtons(), 9);
  Chart.reset();
  // Nobody called SetChart(nullptr): the bar has to drop its pointer by itself when the chart is
  // destroyed.
  EXPECT_EQ(Bar->Chart(), nullptr);
  EXPECT_EQ(EnabledButtons(), 0);
  // Clicks the dividers as well. There is no check to make; the loop passes by getting through
  // without a crash.
  for (int32_t i = 0; i < Bar->ButtonCount(); ++i) Bar->Buttons(i)->Click();  // nothing to act on

  // A freed toolbar leaves the chart's listeners.
  Chart = std::make_unique<TpvxChart>();
  Bar->SetChart(Chart.get());
  // Makes sure the bar was registered, so that the count of zero below means it was removed.
  ASSERT_NE(Chart->ListnersManager()->IndexOf(Bar.get()), -1);
  Bar.reset();
  EXPECT_EQ(Chart->ListnersManager()->Count(), 0);
  // Updates the chart once more with the bar gone; a listener left behind would be a dangling
  // pointer here.
  Chart->FullUpdate();
}
