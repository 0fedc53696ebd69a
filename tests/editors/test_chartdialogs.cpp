// The chart's dialogs: the chart editor loads the chart's settings without
// applying them, shows the controls of the chosen data mode, applies each
// change at once with "Auto apply changes" and all of them in one rebuild
// on OK without it, and Cancel then changes nothing; the data manager's
// grid rearranges the very slice the chart follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "editors/pvxchartdialogs.h"
#include "platform/pvcontrols.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "support_editors.h"
#include "tools/samplegen.h"
#include "views/pvxcharttoolbar.h"
#include "views/pvxchartview.h"
#include "views/pvxslicegrid.h"
#include "views/pvxsliceitems.h"

namespace {

// Orders by region (rows) and category (columns), two sums; a chart over
// them that counts its builds.
class ChartDialogsTest : public EditorsTest {
protected:
  // The slice is filled first and the chart attached afterwards, so the chart starts with one row
  // field, one column field and two measures. OnChartFilled is set last, which keeps builds caused
  // by SetSlice and SetActive out of the counter.
  void SetUp() override {
    ASSERT_TRUE(pvsample::OpenOrders(Cube, 300));
    Slice.SetCube(&Cube);
    TpvxSliceFields* f = Slice.SliceFields();
    // The bracket up to EndUpdate lets the two dimensions and two measures arrive as one change of
    // the slice.
    Slice.BeginUpdate();
    Slice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
    Slice.XAxisContainer()->AddDimension(f->GetItemByName("Category"));
    auto* m = Slice.MeasuresContainer();
    m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(f->GetItemByName("Quantity"), "quantity", "Quantity", af_Sum);
    Slice.EndUpdate();
    Chart = std::make_unique<TpvxChart>();
    Chart->SetSlice(&Slice);
    Chart->SetActive(true);
    Chart->OnChartFilled = [this](TpvxCustomChart*) { ++Builds; };
  }
  // The chart goes while the slice and the fixture its handler captures are still whole. A test
  // that has already reset the chart loses nothing, because resetting an empty unique_ptr does
  // nothing.
  void TearDown() override { Chart.reset(); }

  // Every setting the editor edits, as one comparable text.
  static std::string Settings(const TpvxCustomChart& C) {
    // The order is data mode, series axis, categories axis, series field count, categories field
    // count, measure index, skip nulls, base axis type. Enums and the flag print as numbers, so a
    // new setting must be added here and at the same place in Edited.
    return std::to_string(C.TypeChartData()) + "/" + std::to_string(C.SeriesAxis()) + "/" +
           std::to_string(C.CategoriesAxis()) + "/" + std::to_string(C.SeriesFieldCount()) + "/" +
           std::to_string(C.CategoriesFieldCount()) + "/" + std::to_string(C.MeasureFieldIndex()) + "/" +
           std::to_string(C.SkipNullPoints()) + "/" + std::to_string(C.BaseAxisDataType());
  }
  // Changes every control of the editor away from the chart's settings.
  static void EditAll(TpvxChartEditor& E) {
    // The two axis choosers and the check box have their OnClick called by hand after the new
    // value is set; for the other controls setting the value is the whole edit. Keep the values
    // here in step with Edited, which spells out their result.
    E.ChartDataType->SetItemIndex(tcd_ByAxisAxis);
    E.SeriesAxis->SetItemIndex(ar_RowAxis);
    E.SeriesAxis->OnClick(E.SeriesAxis);
    E.ValuesAxis->SetItemIndex(ar_ColAxis);
    E.ValuesAxis->OnClick(E.ValuesAxis);
    E.SeriesFieldCount->SetValue(0);
    E.ValuesFieldCount->SetValue(1);
    E.MeasureFieldIndex->SetValue(1);
    E.SkipNullPoints->SetChecked(true);
    E.SkipNullPoints->OnClick(E.SkipNullPoints);
    E.BaseAxisDataType->SetItemIndex(adtNumeric);
  }
  // The settings EditAll leads to.
  static std::string Edited() { return "0/1/0/0/1/1/1/1"; }

  // Members are destroyed in reverse order, so this order lets the chart go before the slice it
  // follows, and the slice before its cube.
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<TpvxChart> Chart;
  int Builds = 0;
};

}  // namespace

TEST_F(ChartDialogsTest, TheEditorLoadsTheChartWithoutApplyingIt) {
  // The settings are changed as one batch, and the counter is cleared after EndUpdate, so a build
  // seen later can come from the editor alone.
  Chart->BeginUpdate();
  Chart->SetTypeChartData(tcd_ByMeasuresAxis);
  Chart->SetSeriesAxis(ar_RowAxis);
  Chart->SetCategoriesAxis(ar_ColAxis);
  Chart->SetSeriesFieldCount(0);
  Chart->SetCategoriesFieldCount(2);
  Chart->SetMeasureFieldIndex(1);
  Chart->SetSkipNullPoints(true);
  Chart->SetBaseAxisDataType(adtDateTime);
  Chart->EndUpdate();
  const std::string before = Settings(*Chart);
  Builds = 0;

  TpvxChartEditor e;
  // A new editor counts as loading until FromChart has filled its controls. While that state
  // lasts, control changes are not written to the chart.
  EXPECT_TRUE(e.LoadingData());
  EXPECT_EQ(e.Caption(), "Chart properties");
  EXPECT_EQ(e.ChartDataType->Count(), 3);
  EXPECT_EQ(e.ChartDataType->Item(1), "Series from measures, categories from dimensions");
  EXPECT_EQ(e.SeriesAxis->Count(), 2);
  EXPECT_EQ(e.BaseAxisDataType->Item(2), "DateTime");
  // Auto apply is on from the start, so the later check for zero builds really proves that loading
  // is held back and not merely that applying is switched off.
  EXPECT_TRUE(e.RealTimeChange->Checked());
  e.SetChart(Chart.get());
  e.FromChart();
  EXPECT_FALSE(e.LoadingData());
  EXPECT_EQ(e.ChartDataType->ItemIndex(), tcd_ByMeasuresAxis);
  EXPECT_EQ(e.SeriesAxis->ItemIndex(), ar_RowAxis);
  EXPECT_EQ(e.ValuesAxis->ItemIndex(), ar_ColAxis);
  EXPECT_EQ(e.SeriesFieldCount->Value(), 0);
  EXPECT_EQ(e.ValuesFieldCount->Value(), 2);
  EXPECT_EQ(e.MeasureFieldIndex->Value(), 1);
  EXPECT_TRUE(e.SkipNullPoints->Checked());
  EXPECT_EQ(e.BaseAxisDataType->ItemIndex(), adtDateTime);
  EXPECT_EQ(Builds, 0) << "filling the controls is not applied back";
  EXPECT_EQ(Settings(*Chart), before);
}

TEST_F(ChartDialogsTest, TheDataModeShowsTheControlsItUses) {
  struct TCase {
    TpvxTypeChartData Mode;
    bool Series, Values;
  };
  // The flags name the visible groups. With tcd_ByAxisMeasures the values controls show and the
  // series ones hide; the measure index shows only where both flags are true, which is
  // tcd_ByAxisAxis, because there neither side comes from the measures.
  const TCase cases[] = {
      {tcd_ByAxisMeasures, false, true}, {tcd_ByMeasuresAxis, true, false}, {tcd_ByAxisAxis, true, true}};
  TpvxChartEditor e;
  e.SetChart(Chart.get());
  e.Show();  // loads the chart; a control reports itself visible only on a shown form
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    e.ChartDataType->SetItemIndex(c.Mode);
    EXPECT_EQ(Chart->TypeChartData(), c.Mode) << "applied at once";
    EXPECT_EQ(e.SeriesAxis->Visible(), c.Series);
    EXPECT_EQ(e.lbSeriesFieldCount->Visible(), c.Series);
    EXPECT_EQ(e.SeriesFieldCount->Visible(), c.Series);
    EXPECT_EQ(e.ValuesAxis->Visible(), c.Values);
    EXPECT_EQ(e.lbValuesFieldCount->Visible(), c.Values);
    EXPECT_EQ(e.ValuesFieldCount->Visible(), c.Values);
    EXPECT_EQ(e.lbMeasureFieldIndex->Visible(), c.Series && c.Values);
    EXPECT_EQ(e.MeasureFieldIndex->Visible(), c.Series && c.Values);
  }
  // No selection leaves the controls as they were.
  e.ChartDataType->SetItemIndex(-1);
  // The last case was tcd_ByAxisAxis, so both groups were visible before the selection was
  // cleared. An index of -1 must neither hide them nor reach the chart as a mode.
  EXPECT_TRUE(e.SeriesAxis->Visible());
  EXPECT_TRUE(e.MeasureFieldIndex->Visible());
  EXPECT_EQ(Chart->TypeChartData(), tcd_ByAxisAxis);
  e.Hide();
}

TEST_F(ChartDialogsTest, AutoApplyChangesTheChartAtOnceAndCancelKeepsIt) {
  TpvxChartEditor e;
  e.SetChart(Chart.get());
  e.FromChart();
  Builds = 0;
  EditAll(e);
  EXPECT_EQ(Settings(*Chart), Edited());
  EXPECT_GT(Builds, 1) << "each change rebuilds";
  // FormClose is called directly with a modal result, so the closing logic is tested without
  // running a modal loop.
  e.FormClose(mrCancel);
  EXPECT_EQ(Settings(*Chart), Edited()) << "Cancel keeps what was applied";
  // Row regions by category columns, the quantity, placed by number
  // where it can: the chart is built.
  EXPECT_EQ(Chart->SeriesCount(), 1);
  // Measure index 1 counts from 0, so it picks the second measure added in SetUp.
  EXPECT_EQ(Chart->Title(), "Quantity");
}

TEST_F(ChartDialogsTest, WithoutAutoApplyOkAppliesEverythingInOneRebuildAndCancelNothing) {
  const std::string before = Settings(*Chart);
  // Cancel has to come first: it leaves the chart as it was, so the OK pass starts from the same
  // settings as before. The other way round, the Cancel pass would meet a chart that is already
  // edited and fail the comparison.
  for (int32_t result : {mrCancel, mrOk}) {
    SCOPED_TRACE(result);
    TpvxChartEditor e;
    e.SetChart(Chart.get());
    e.FromChart();
    // Auto apply is switched off after loading and before the edits; from here the controls hold
    // the new values until FormClose decides what becomes of them.
    e.RealTimeChange->SetChecked(false);
    Builds = 0;
    int notices = 0;
    Chart->OnChangeChart = [&](TObject*) { ++notices; };
    EditAll(e);
    EXPECT_EQ(Builds, 0);
    EXPECT_EQ(Settings(*Chart), before);
    e.FormClose(result);
    // The handler refers to a counter local to this pass, so it is taken off before that counter
    // goes out of scope.
    Chart->OnChangeChart = nullptr;
    if (result == mrCancel) {
      EXPECT_EQ(Builds, 0);
      EXPECT_EQ(Settings(*Chart), before);
    } else {
      // EditAll touches eight settings, yet OK must hand them over as one batch, so the count is
      // exactly 1 and not one build per setting.
      EXPECT_EQ(Builds, 1);
      EXPECT_EQ(Settings(*Chart), Edited());
      EXPECT_EQ(Chart->SeriesCount(), 1);
    }
  }
}

TEST_F(ChartDialogsTest, TheModalRunLoadsOnShowAndAppliesOnOk) {
  TpvxChartEditor e;
  e.SetChart(Chart.get());
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool loaded = false;
  // Execute blocks until the form closes, so the user's part is queued beforehand and runs inside
  // the modal loop. The click on OK at its end is what lets Execute return; without it the test
  // would hang.
  pvxQueueCall(alive, [&] {
    loaded = !e.LoadingData();
    e.RealTimeChange->SetChecked(false);
    e.MeasureFieldIndex->SetValue(1);
    e.ChartDataType->SetItemIndex(tcd_ByAxisAxis);
    e.OkBtn->Click();
  });
  Builds = 0;
  EXPECT_TRUE(e.Execute());
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Chart->TypeChartData(), tcd_ByAxisAxis);
  EXPECT_EQ(Chart->MeasureFieldIndex(), 1);
  // Two settings were changed with auto apply off, and OK applied them together.
  EXPECT_EQ(Builds, 1);
}

TEST_F(ChartDialogsTest, AnEditorWithoutAChartOrWhoseChartWentAppliesNothing) {
  {
    TpvxChartEditor e;
    // With no chart to read, FromChart leaves the editor in its loading state, so the edits and
    // the OK that follow must pass without touching a chart.
    e.FromChart();
    EXPECT_TRUE(e.LoadingData()) << "without a chart the handlers stay off";
    e.RealTimeChange->SetChecked(false);
    EditAll(e);
    e.FormClose(mrOk);
  }
  auto e = std::make_unique<TpvxChartEditor>();
  e->SetChart(Chart.get());
  e->FromChart();
  // Here the editor has finished loading and still has auto apply on when its chart is destroyed.
  // It has to forget the chart by itself, otherwise the handlers run by EditAll would use a
  // dangling pointer.
  Chart.reset();
  EXPECT_EQ(e->Chart(), nullptr);
  EditAll(*e);
  e->RealTimeChange->SetChecked(false);
  e->FormClose(mrOk);
  e.reset();
}

TEST_F(ChartDialogsTest, SettingsTheSliceCannotAnswerLeaveTheChartEmptyAndTitled) {
  TpvxChartEditor e;
  e.SetChart(Chart.get());
  e.FromChart();
  e.ChartDataType->SetItemIndex(tcd_ByAxisAxis);
  e.SeriesAxis->SetItemIndex(ar_RowAxis);
  e.SeriesAxis->OnClick(e.SeriesAxis);
  // Rows now serve both series and categories, a combination the slice cannot answer. The chart
  // shows this through its title and zero series.
  e.ValuesAxis->SetItemIndex(ar_RowAxis);
  e.ValuesAxis->OnClick(e.ValuesAxis);
  EXPECT_EQ(Chart->SeriesCount(), 0);
  EXPECT_EQ(Chart->Title(), "Chart properties are not correct");
  // The axes are made valid again first, so that the measure index is the one wrong setting left.
  // The slice has measures 0 and 1, which puts 5 out of range, and going back to 0 must bring the
  // series back.
  e.ValuesAxis->SetItemIndex(ar_ColAxis);
  e.ValuesAxis->OnClick(e.ValuesAxis);
  e.MeasureFieldIndex->SetValue(5);
  EXPECT_EQ(Chart->SeriesCount(), 0);
  e.MeasureFieldIndex->SetValue(0);
  EXPECT_GT(Chart->SeriesCount(), 0);
}

TEST_F(ChartDialogsTest, TheDataManagerRearrangesTheSliceTheChartFollows) {
  // The count is taken before the dialog exists, so the checks below measure just the listener its
  // grid adds, whatever else already follows the slice.
  const int32_t listeners = Slice.ListnersManager()->Count();
  ASSERT_EQ(Chart->SeriesCount(), 2) << "one series per measure";
  {
    TpvxChartDataManager m;
    EXPECT_EQ(m.Caption(), "Data Management");
    EXPECT_EQ(m.ClientWidth(), 688);
    EXPECT_EQ(m.ClientHeight(), 480);
    m.SetSlice(&Slice);
    EXPECT_EQ(m.GetSlice(), &Slice);
    EXPECT_EQ(m.Grid->Slice(), &Slice);
    EXPECT_EQ(Slice.ListnersManager()->Count(), listeners + 1);
    // A measure hidden through the grid's slice: the chart behind the
    // dialog rebuilds with one series.
    Builds = 0;
    // Measure 1 is Quantity; hiding it takes the chart from two series to one.
    m.Grid->Slice()->MeasuresContainer()->GetMeasure(1)->SetVisible(false);
    EXPECT_EQ(Builds, 1);
    EXPECT_EQ(Chart->SeriesCount(), 1);
  }
  EXPECT_EQ(Slice.ListnersManager()->Count(), listeners) << "the grid left with the dialog";
  EXPECT_EQ(Chart->SeriesCount(), 1) << "closing undoes nothing";
}

TEST_F(ChartDialogsTest, AFieldDraggedInTheDataManagersGridRedrawsTheChart) {
  TScriptedInputState input;
  // A drag starts once the mouse has moved further than this threshold; the move of 10 pixels
  // below is well past 4.
  input.Threshold = 4;
  pvxSetInputState(&input);
  TpvxChartDataManager m;
  m.SetSlice(&Slice);
  TpvxSliceGrid* g = m.Grid;
  g->SetBounds(0, 0, 688, 480);
  ASSERT_EQ(Chart->Series(0)->Count(), 5) << "one category per region";
  Builds = 0;

  // Region from the row buttons to the right of the column buttons.
  TpvxSliceItemsZone* y = g->YDimsZone();
  TpvxSliceItemsZone* x = g->XDimsZone();
  const TRect r = y->GetItemRect(0), yb = y->GetClientBounds(), xb = x->GetClientBounds();
  // The item's rectangle is relative to its zone, and the grid expects its own coordinates. The
  // zone's corner is therefore added to the middle of the button.
  const TPoint from{yb.Left + (r.Left + r.Right) / 2, yb.Top + (r.Top + r.Bottom) / 2};
  input.Shift = ssLeft;
  g->MouseDown(mbLeft, ssLeft, from.X, from.Y);
  g->MouseMove(ssLeft, from.X + 10, from.Y);
  input.Shift = 0;
  ASSERT_TRUE(DragManager()->Dragging());
  // Five pixels inside the right edge is still within the column zone but behind its buttons, so
  // the field lands last.
  const TPoint to{xb.Right - 5, (xb.Top + xb.Bottom) / 2};
  // The drag manager works in screen coordinates, unlike the grid's mouse methods above, hence the
  // conversion.
  DragManager()->MouseMove(g->ClientToScreen(to), g);
  DragManager()->Drop(g->ClientToScreen(to), g);
  if (DragManager()->Item()) DragManager()->Cancel();
  pvxSetInputState(nullptr);

  // Region was the single row field, so moving it leaves the rows empty.
  EXPECT_EQ(Slice.YAxisContainer()->FieldCount(), 0);
  EXPECT_EQ(Builds, 1) << "one change of the slice, one rebuild";
  // The categories came from the row field, which is gone: the chart asks
  // for a level the rows no longer have.
  EXPECT_EQ(Chart->SeriesCount(), 0);
  EXPECT_EQ(Chart->Title(), "Chart properties are not correct");
}

TEST_F(ChartDialogsTest, InstalledDialogsEnableTheToolbarButtons) {
  // The installed dialogs are shared by the whole program. They are saved, cleared to get the
  // disabled state, and put back at the end so that other tests find them unchanged.
  const TpvxChartDialogs old = pvxChartDialogs();
  pvxChartDialogs() = {};
  TpvxChartToolBar bar;
  bar.SetChart(Chart.get());
  TToolButton* props = bar.ButtonOf(pvxToolbarItemClass<TpvxDataPropertyToolbarItem>());
  TToolButton* manager = bar.ButtonOf(pvxToolbarItemClass<TpvxDataManagerToolbarItem>());
  EXPECT_FALSE(props->Enabled());
  EXPECT_FALSE(manager->Enabled());
  pvxInstallChartDialogs();
  // Installing the dialogs does not tell an existing toolbar, so its state is refreshed by hand
  // before the buttons are checked again.
  bar.UpdateState();
  EXPECT_TRUE(props->Enabled());
  EXPECT_TRUE(manager->Enabled());
  bar.SetChart(nullptr);
  pvxChartDialogs() = old;
}
