// The chart's toolbar: save and open chart templates, the series kind
// (a drop-down of the six kinds), freezing, the chart data settings,
// marks, the legend, the data manager and copying the chart to the
// clipboard. It listens to its chart and refreshes its buttons after every
// rebuild the chart reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "views/pvxcustomtoolbar.h"

class TpvxCustomChart;
class TpvxSlice;

// The two dialogs of the chart belong to the editors, which are built on
// the views. The editors install them here; a button whose dialog is not
// installed is shown disabled and does nothing.
struct TpvxChartDialogs {
  // The chart data settings of AChart, shown modally.
  std::function<void(TpvxCustomChart* AChart)> EditChartData;
  // A pivot grid over ASlice, the chart's slice, shown modally.
  std::function<void(TpvxSlice* ASlice)> ManageData;
};

// The process-wide set; empty until the editors fill it.
TpvxChartDialogs& pvxChartDialogs();

class TpvxChartToolBar : public TpvxControlToolbar {
public:
  explicit TpvxChartToolBar(TComponent* AOwner = nullptr);
  ~TpvxChartToolBar() override;
  TpvxCustomChart* Chart() const;
  virtual void SetChart(TpvxCustomChart* Value);
  TpvxToolbarItems* GetItems() override;
  TImageList* GetImageList() override;
  // The chart's notifications also show its series kind on the style
  // button, so a template that changed it is seen.
  bool ExecuteAction(TBasicAction* Action) override;

private:
  void ShowSeriesKind();
};

// The item classes' list of the chart toolbar.
TpvxToolbarItems* ChartToolbarItems();
void pvxRegisterChartToolbarItem(TpvxToolbarItemClass AItem);
void pvxUnregisterChartToolbarItem(TpvxToolbarItemClass AItem);

// The image of the style menu entry (and button) of each series kind, in
// the order of the kinds.
int32_t pvxChartStyleImage(int32_t ASeriesType);

// Base of the chart toolbar's items: enabled while the toolbar's chart
// shows a slice over a cube.
class TpvxChartToolbarItem : public TpvxToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  static TpvxCustomChart* ChartOf(TpvxCustomToolbar* Sender);
};

class TpvxSaveTemplateToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 0; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxOpenTemplateToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 1; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
// A drop-down of the six series kinds as radio entries.
class TpvxChartStyleToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 7; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown, ioStartGroup}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
  // The main part opens the menu too.
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxFrozenToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 5; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck, ioStartGroup}; }
  std::string GetHint() const override;
  bool GetChecked(TpvxCustomToolbar* Sender) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxDataPropertyToolbarItem : public TpvxChartToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 6; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxMarksToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 3; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck}; }
  std::string GetHint() const override;
  bool GetChecked(TpvxCustomToolbar* Sender) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxLegendToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 2; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck}; }
  std::string GetHint() const override;
  bool GetChecked(TpvxCustomToolbar* Sender) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxDataManagerToolbarItem : public TpvxChartToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 4; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxCopyToolbarItem : public TpvxChartToolbarItem {
public:
  int32_t GetImageIndex() const override { return 12; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
