// The two dialogs of the chart toolbar. The data manager shows the chart's
// slice in a pivot grid of its own, so the user rearranges the very slice
// that feeds the chart and watches the chart follow. The chart editor edits
// the chart's data settings (the data mode, which axis gives the series and
// which the categories, the field counts, the measure index, null skipping
// and the base axis type), applied at once by default, or all together in
// one update of the chart on OK.
#pragma once

#include <cstdint>

#include "platform/pvforms.h"
#include "platform/pvwidgets.h"

class TpvxCustomChart;
class TpvxSlice;
class TpvxSliceGrid;

class TpvxChartDataManager : public TForm {
public:
  explicit TpvxChartDataManager(TComponent* AOwner = nullptr);
  ~TpvxChartDataManager() override;

  TpvxSlice* GetSlice() const;
  void SetSlice(TpvxSlice* Value);
  // Shows the dialog modally; what the user rearranged stays.
  void Execute(bool OnlyPageEdit = false);
  void Localize();

  TpvxSliceGrid* Grid;
};

class TpvxChartEditor : public TForm {
public:
  explicit TpvxChartEditor(TComponent* AOwner = nullptr);
  ~TpvxChartEditor() override;

  TpvxCustomChart* Chart() const { return FChart; }
  // The chart to edit; set before the dialog shows.
  void SetChart(TpvxCustomChart* Value);
  // Shows the dialog modally: True on OK.
  bool Execute();

  // The steps of the dialog's life, apart from the modal run so code and
  // tests drive them: the controls take the chart's values (the show
  // handler), and the close handler with the result the run ended with
  // (OK without auto apply writes every setting in one update).
  void FromChart();
  void FormClose(int32_t AModalResult);
  // Shows the controls the chosen data mode uses.
  void ChartDataTypeChanged();
  bool LoadingData() const { return FLoadingData; }

  TCheckBox* RealTimeChange;
  TGroupBox* GroupBox2;
  TComboBox* ChartDataType;
  TRadioGroup* SeriesAxis;
  TRadioGroup* ValuesAxis;
  TLabel* lbSeriesFieldCount;
  TSpinEdit* SeriesFieldCount;
  TLabel* lbValuesFieldCount;
  TSpinEdit* ValuesFieldCount;
  TLabel* lbMeasureFieldIndex;
  TSpinEdit* MeasureFieldIndex;
  TCheckBox* SkipNullPoints;
  TLabel* lbBaseAxisDataType;
  TComboBox* BaseAxisDataType;
  TButton* OkBtn;
  TButton* CancelBtn;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void Localize();
  // Whether a change of a control goes to the chart at once.
  bool ApplyNow() const;
  // Writes every setting inside one update of the chart.
  void ApplyAll();

  bool FLoadingData = true;
  TpvxCustomChart* FChart = nullptr;
  // The visibility the data mode gave the radio groups (kept here: a
  // control of a form not shown reports itself hidden).
  bool FSeriesShown = true;
  bool FValuesShown = true;
};

// Shows the chart editor for AChart and frees it.
void pvxEditChartData(TpvxCustomChart* AChart);
// Shows the data manager over ASlice and frees it.
void pvxManageChartData(TpvxSlice* ASlice);
// Puts the two dialogs behind the chart toolbar's buttons.
void pvxInstallChartDialogs();
