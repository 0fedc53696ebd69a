/*
 * Builds the two modal dialogs behind the chart toolbar and the functions that open them. The data
 * manager is a grid laid straight over the caller's slice, so it has nothing to load or apply. The
 * chart editor loads its controls from the chart when it shows, then writes back either at each
 * change of a control or in one batch when it closes with OK. FLoadingData keeps the control
 * handlers from writing while the controls are being filled. Neither dialog owns what it edits:
 * the editor follows the chart's life through free notification, and the manager takes its grid
 * off the slice before it goes.
 */
#include "editors/pvxchartdialogs.h"

#include <algorithm>

#include "editors/pvxeditordialog.h"
#include "foundation/pvxres.h"
#include "rtl/scopeguard.h"
#include "slice/pvxslice.h"
#include "views/pvxcharttoolbar.h"
#include "views/pvxchartview.h"
#include "views/pvxslicegrid.h"

namespace {


// No layout sets the spin ranges: wide enough for any axis or measure
// list, never negative (a count of 0 stands for the totals).
constexpr int32_t kSpinMax = 9999;

// X and Y count from AParent, while AForm is the owner that frees the control.
TSpinEdit* AddChartSpin(TForm* AForm, TNativeWidget* AParent, int32_t X, int32_t Y) {
  auto* s = new TSpinEdit(AForm);
  s->SetParent(AParent);
  s->SetRange(0, kSpinMax);
  s->SetBounds(X, Y, 80, 24);
  return s;
}

// Both buttons end the modal run through ModalResult, and FormClose later reads that number to
// decide whether to write. The caption and the place are left to the caller.
TButton* AddChartButton(TForm* AForm, int32_t AResult) {
  auto* b = new TButton(AForm);
  b->SetParent(AForm);
  b->ModalResult = AResult;
  b->SetDefault(AResult == mrOk);
  b->SetCancel(AResult == mrCancel);
  return b;
}

// Turns a list index into an enumeration value, which works because the lists are filled in the
// enumeration's order. Without a selection the index is -1 and AFallback comes back. Callers pass
// the chart's present value there, so the setter then gets what the chart already holds.
template <class T>
T ItemAs(int32_t AIndex, T AFallback) {
  return AIndex >= 0 && EnumIsValid<T>(static_cast<T>(AIndex)) ? static_cast<T>(AIndex) : AFallback;
}

}  // namespace

// ------------------------------------------------------------ data manager

TpvxChartDataManager::TpvxChartDataManager(TComponent* AOwner) : TForm(AOwner) {
  Position = poScreenCenter;
  SetClientSize(688, 480);
  Grid = new TpvxSliceGrid(this);
  Grid->SetParentWidget(Widget());
  Grid->SetBounds(0, 0, 688, 480);
  pvxAlignClient(Grid->Widget());
  Localize();
}

// The grid leaves the slice's listeners before the form goes.
TpvxChartDataManager::~TpvxChartDataManager() { Grid->SetSlice(nullptr); }

void TpvxChartDataManager::Localize() { SetCaption(pvxResText("sChartDataManagerCaption")); }

// The grid's slice is the one record of it; the form keeps no second pointer that could differ.
TpvxSlice* TpvxChartDataManager::GetSlice() const { return Grid->Slice(); }

void TpvxChartDataManager::SetSlice(TpvxSlice* Value) { Grid->SetSlice(Value); }

// The modal result is dropped: the grid works on the slice itself, so closing has nothing left to
// accept.
void TpvxChartDataManager::Execute(bool) {
  Localize();
  ShowModal();
}

// ------------------------------------------------------------ chart editor

TpvxChartEditor::TpvxChartEditor(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  // gw is 444 and half is 210, so the two radio groups fill the box with gaps of 8: 8 + 210 + 8 +
  // 210 + 8 = 444.
  constexpr int32_t W = 460, gw = W - 16, half = (gw - 24) / 2;
  RealTimeChange = new TCheckBox(this);
  RealTimeChange->SetParent(this);
  RealTimeChange->SetBounds(8, 8, gw, 22);
  RealTimeChange->SetChecked(true);

  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetParent(this);
  GroupBox2->SetBounds(8, 36, gw, 300);
  TNativeWidget* g = GroupBox2->Widget();
  ChartDataType = new TComboBox(this, csDropDownList);
  ChartDataType->SetParent(g);
  ChartDataType->SetBounds(8, 24, gw - 16, 24);
  SeriesAxis = new TRadioGroup(this);
  SeriesAxis->SetParent(g);
  SeriesAxis->SetBounds(8, 56, half, 76);
  ValuesAxis = new TRadioGroup(this);
  ValuesAxis->SetParent(g);
  ValuesAxis->SetBounds(16 + half, 56, half, 76);
  // The labels run from 8 to 348 and the spin edits from 356 to 436, which leaves 8 at the right
  // of the 444 wide box.
  const int32_t lw = gw - 16 - 88, sx = gw - 8 - 80;
  lbSeriesFieldCount = pvxAddLabel(this, g, "", 8, 142, lw);
  SeriesFieldCount = AddChartSpin(this, g, sx, 140);
  lbValuesFieldCount = pvxAddLabel(this, g, "", 8, 172, lw);
  ValuesFieldCount = AddChartSpin(this, g, sx, 170);
  lbMeasureFieldIndex = pvxAddLabel(this, g, "", 8, 202, lw);
  MeasureFieldIndex = AddChartSpin(this, g, sx, 200);
  SkipNullPoints = new TCheckBox(this);
  SkipNullPoints->SetParent(g);
  SkipNullPoints->SetBounds(8, 230, gw - 16, 22);
  lbBaseAxisDataType = pvxAddLabel(this, g, "", 8, 264, gw - 16 - 148);
  BaseAxisDataType = new TComboBox(this, csDropDownList);
  BaseAxisDataType->SetParent(g);
  BaseAxisDataType->SetBounds(gw - 8 - 140, 262, 140, 24);

  OkBtn = AddChartButton(this, mrOk);
  CancelBtn = AddChartButton(this, mrCancel);
  // top is 346, which makes the client height 379. Cancel starts at 377 and OK at 294, 8 apart.
  const int32_t top = 36 + 300 + 10;
  CancelBtn->SetBounds(W - 8 - 75, top, 75, 25);
  OkBtn->SetBounds(W - 16 - 150, top, 75, 25);
  SetClientSize(W, top + 25 + 8);

  // The create handler: nothing reaches the chart until it filled the
  // controls.
  FLoadingData = true;
  // Fills the lists before the handlers below are attached and before FromChart selects entries in
  // them.
  Localize();

  ChartDataType->OnChange = [this](TObject*) {
    if (ApplyNow()) FChart->SetTypeChartData(ItemAs(ChartDataType->ItemIndex(), FChart->TypeChartData()));
    // Runs even when nothing is applied, because the visible controls follow the list's choice and
    // not the chart's stored mode.
    ChartDataTypeChanged();
  };
  SeriesAxis->OnClick = [this](TObject*) {
    if (ApplyNow()) FChart->SetSeriesAxis(ItemAs(SeriesAxis->ItemIndex(), FChart->SeriesAxis()));
  };
  ValuesAxis->OnClick = [this](TObject*) {
    // What the dialog calls values is the chart's categories; the same holds for ValuesFieldCount.
    if (ApplyNow()) FChart->SetCategoriesAxis(ItemAs(ValuesAxis->ItemIndex(), FChart->CategoriesAxis()));
  };
  SeriesFieldCount->OnChange = [this](TObject*) {
    if (ApplyNow()) FChart->SetSeriesFieldCount(SeriesFieldCount->Value());
  };
  ValuesFieldCount->OnChange = [this](TObject*) {
    if (ApplyNow()) FChart->SetCategoriesFieldCount(ValuesFieldCount->Value());
  };
  MeasureFieldIndex->OnChange = [this](TObject*) {
    if (ApplyNow()) FChart->SetMeasureFieldIndex(MeasureFieldIndex->Value());
  };
  SkipNullPoints->OnClick = [this](TObject*) {
    if (ApplyNow()) FChart->SetSkipNullPoints(SkipNullPoints->Checked());
  };
  BaseAxisDataType->OnChange = [this](TObject*) {
    if (ApplyNow()) FChart->SetBaseAxisDataType(ItemAs(BaseAxisDataType->ItemIndex(), FChart->BaseAxisDataType()));
  };
  // Loads on every showing, so a chart changed between two runs is read afresh. Until a first load
  // succeeds FLoadingData stays true and no handler writes.
  OnShow = [this](TObject*) {
    if (FChart) FromChart();
  };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(ModalResult()); };
}

// Takes the form off the chart's notification list, so the chart does not later notify a form that
// is gone.
TpvxChartEditor::~TpvxChartEditor() { SetChart(nullptr); }

// The early return keeps one registration per chart. The controls are not touched here; they take
// the values when the dialog shows.
void TpvxChartEditor::SetChart(TpvxCustomChart* Value) {
  if (Value == FChart) return;
  if (FChart) FChart->RemoveFreeNotification(this);
  FChart = Value;
  if (FChart) FChart->FreeNotification(this);
}

// Clearing the pointer is enough, since ApplyNow, FromChart and FormClose test it. The
// destructor's SetChart(nullptr) then returns early and does not touch the freed chart.
void TpvxChartEditor::Notification(TComponent* AComponent, TOperation Operation) {
  // A chart freed while the dialog is open is edited no more.
  if (Operation == opRemove && AComponent != nullptr && AComponent == static_cast<TComponent*>(FChart))
    FChart = nullptr;
  TForm::Notification(AComponent, Operation);
}

void TpvxChartEditor::Localize() {
  SetCaption(pvxResText("sChartDataProperty"));
  RealTimeChange->SetCaption(pvxResText("sChartRealTimeChange"));
  GroupBox2->SetCaption(pvxResText("sChartDataSource"));
  ChartDataType->Clear();
  // The order is that of the tcd_ values: ItemAs and ChartDataTypeChanged read the index as the
  // mode itself. A reordered list would store the wrong mode.
  for (const char* n : {"sChartByAxisAxis", "sChartByAxisMeasures", "sChartByMeasuresAxis"})
    ChartDataType->AddItem(pvxResText(n));
  SeriesAxis->SetCaption(pvxResText("sChartSeriesAxis"));
  ValuesAxis->SetCaption(pvxResText("sChartValuesAxis"));
  // The radio groups are filled once: their items follow the axis regions.
  for (TRadioGroup* r : {SeriesAxis, ValuesAxis})
    if (r->Count() == 0)
      for (const char* n : {"sAxisX", "sAxisY"}) r->AddItem(pvxResText(n));
  lbSeriesFieldCount->SetCaption(pvxResText("sChartSeriesFieldCount"));
  lbValuesFieldCount->SetCaption(pvxResText("sChartValuesFieldCount"));
  lbMeasureFieldIndex->SetCaption(pvxResText("sChartMeasureFieldIndex"));
  SkipNullPoints->SetCaption(pvxResText("sSkipNullPoints"));
  lbBaseAxisDataType->SetCaption(pvxResText("sBaseAxisDataType"));
  BaseAxisDataType->Clear();
  // As above, the index is stored as the base axis type, so the order must match its enumeration.
  for (const char* n : {"sString", "sNumeric", "sDateTime"}) BaseAxisDataType->AddItem(pvxResText(n));
  OkBtn->SetCaption(pvxResText("sOkBtn"));
  CancelBtn->SetCaption(pvxResText("sCancelBtn"));
}

// False does not mean an unchanged chart: with RealTimeChange checked, the changes were written as
// they were made.
bool TpvxChartEditor::Execute() { return ShowModal() == mrOk; }

// The null test belongs here because the handlers use FChart straight after a true result.
bool TpvxChartEditor::ApplyNow() const { return !FLoadingData && RealTimeChange->Checked() && FChart != nullptr; }

// Without the flag, setting the first control could raise its handler and write to the chart while
// the other controls still show old values.
void TpvxChartEditor::FromChart() {
  if (!FChart) return;
  FLoadingData = true;
  ChartDataType->SetItemIndex(FChart->TypeChartData());
  SeriesAxis->SetItemIndex(FChart->SeriesAxis());
  ValuesAxis->SetItemIndex(FChart->CategoriesAxis());
  SeriesFieldCount->SetValue(FChart->SeriesFieldCount());
  ValuesFieldCount->SetValue(FChart->CategoriesFieldCount());
  MeasureFieldIndex->SetValue(FChart->MeasureFieldIndex());
  SkipNullPoints->SetChecked(FChart->SkipNullPoints());
  BaseAxisDataType->SetItemIndex(FChart->BaseAxisDataType());
  // Called directly, so the visibility is right even when selecting the same entry raises no
  // change.
  ChartDataTypeChanged();
  FLoadingData = false;
}

// The measure index counts only when both sides come from axes. With tcd_ByAxisMeasures the series
// side is hidden, and the measure index with it, while the values side stays.
void TpvxChartEditor::ChartDataTypeChanged() {
  switch (ChartDataType->ItemIndex()) {
    case tcd_ByAxisAxis: FSeriesShown = FValuesShown = true; break;
    case tcd_ByAxisMeasures: FSeriesShown = false, FValuesShown = true; break;
    case tcd_ByMeasuresAxis: FSeriesShown = true, FValuesShown = false; break;
    default: break;  // no selection: as it was
  }
  SeriesAxis->SetVisible(FSeriesShown);
  ValuesAxis->SetVisible(FValuesShown);
  lbSeriesFieldCount->SetVisible(FSeriesShown);
  SeriesFieldCount->SetVisible(FSeriesShown);
  lbValuesFieldCount->SetVisible(FValuesShown);
  ValuesFieldCount->SetVisible(FValuesShown);
  lbMeasureFieldIndex->SetVisible(FSeriesShown && FValuesShown);
  MeasureFieldIndex->SetVisible(FSeriesShown && FValuesShown);
}

// With RealTimeChange checked the chart already has the values, and after Cancel they are not
// wanted.
void TpvxChartEditor::FormClose(int32_t AModalResult) {
  if (AModalResult == mrOk && !RealTimeChange->Checked() && FChart) ApplyAll();
}

// Needs a chart; FormClose tests for it. Hidden controls are written too: they hold what FromChart
// loaded or what the user entered before switching the mode.
void TpvxChartEditor::ApplyAll() {
  TpvxCustomChart* c = FChart;
  // One rebuild at the end, also when a setter fails.
  c->BeginUpdate();
  TScopeExit end([c] { c->EndUpdate(); });
  c->SetTypeChartData(ItemAs(ChartDataType->ItemIndex(), c->TypeChartData()));
  c->SetMeasureFieldIndex(MeasureFieldIndex->Value());
  c->SetSeriesFieldCount(SeriesFieldCount->Value());
  c->SetCategoriesFieldCount(ValuesFieldCount->Value());
  c->SetCategoriesAxis(ItemAs(ValuesAxis->ItemIndex(), c->CategoriesAxis()));
  c->SetSeriesAxis(ItemAs(SeriesAxis->ItemIndex(), c->SeriesAxis()));
  c->SetSkipNullPoints(SkipNullPoints->Checked());
  c->SetBaseAxisDataType(ItemAs(BaseAxisDataType->ItemIndex(), c->BaseAxisDataType()));
}

// ------------------------------------------------------------ entry points

void pvxEditChartData(TpvxCustomChart* AChart) {
  // The form lives on the stack without an owner, so it goes, and leaves the chart's notification
  // list, when the modal run returns.
  if (!AChart) return;
  TpvxChartEditor form;
  form.SetChart(AChart);
  form.Execute();
}

void pvxManageChartData(TpvxSlice* ASlice) {
  if (!ASlice) return;
  TpvxChartDataManager form;
  form.SetSlice(ASlice);
  form.Execute(false);
}

// The toolbar reaches the dialogs through these two callbacks. A second call just puts equal ones
// in their place.
void pvxInstallChartDialogs() {
  TpvxChartDialogs& d = pvxChartDialogs();
  d.EditChartData = [](TpvxCustomChart* AChart) { pvxEditChartData(AChart); };
  d.ManageData = [](TpvxSlice* ASlice) { pvxManageChartData(ASlice); };
}
