// The pivot grid's toolbar: open and save cube and layout files, clear the
// layout, export through the registered export filters, transpose, hide
// all-zero rows and columns, the default sort of each axis, and the
// buttons of the measure, field list and information dialogs. It listens
// to its grid and refreshes its buttons after every change the grid
// reports.
#pragma once

#include <functional>
#include <string>

#include "views/pvxcustomtoolbar.h"

class TpvxSliceGrid;

class TpvxSliceGridToolbar : public TpvxControlToolbar {
public:
  explicit TpvxSliceGridToolbar(TComponent* AOwner = nullptr);
  TpvxSliceGrid* SliceGrid() const;
  void SetSliceGrid(TpvxSliceGrid* Value);
  TpvxToolbarItems* GetItems() override;
  TImageList* GetImageList() override;
};

// The item classes' list of the pivot grid toolbar.
TpvxToolbarItems* SliceGridToolbarItems();
void pvxRegisterSliceGridToolbarItem(TpvxToolbarItemClass AItem);
void pvxUnregisterSliceGridToolbarItem(TpvxToolbarItemClass AItem);

// Base of the pivot grid toolbar's items: enabled while the toolbar's grid
// shows a slice over a cube.
class TpvxSliceGridToolbarItem : public TpvxToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  static TpvxSliceGrid* GridOf(TpvxCustomToolbar* Sender);
};

class TpvxSaveSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 0; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxOpenSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 1; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxClearSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 2; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioStartGroup}; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxExportToSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 3; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown, ioStartGroup}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
};
class TpvxTransposeSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 4; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxHideRowZerosSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 5; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck}; }
  std::string GetHint() const override;
  bool GetChecked(TpvxCustomToolbar* Sender) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxHideColZerosSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 6; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioCheck}; }
  std::string GetHint() const override;
  bool GetChecked(TpvxCustomToolbar* Sender) const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxRowSortSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 7; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
};
class TpvxColSortSliceToolbarItem : public TpvxSliceGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 8; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
};
// The measure dialog on its general, style and format pages, the field
// list and the information dialog, through the installed dialogs
// (pvxgriddialogs.h).
class TpvxEditMeasuresSliceToolbarItems : public TpvxSliceGridToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 9; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxDataHighlightSliceToolbarItems : public TpvxSliceGridToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 10; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxDisplayFormatSliceToolbarItems : public TpvxSliceGridToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 11; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxFieldListSliceToolbarItems : public TpvxSliceGridToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 12; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};
class TpvxInformationSliceToolbarItems : public TpvxSliceGridToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  int32_t GetImageIndex() const override { return 13; }
  std::string GetHint() const override;
  void DoClick(TpvxCustomToolbar* Sender) const override;
};

// The export filters of the registry as menu entries: caption the
// filter's description and "...", tag its index; a choice runs AExport
// with the filter taken from the registry again.
void pvxFillExportMenu(TPopupMenu* AMenu, std::function<void(int32_t AFilterIndex)> AExport);
