// The flat cube grid's toolbar: one export button whose menu lists the
// registered export filters and exports the grid's table through the
// chosen one.
#pragma once

#include "views/pvxcustomtoolbar.h"

class TpvxCubeGrid;

class TpvxCubeGridToolbar : public TpvxControlToolbar {
public:
  explicit TpvxCubeGridToolbar(TComponent* AOwner = nullptr);
  TpvxCubeGrid* CubeGrid() const;
  void SetCubeGrid(TpvxCubeGrid* Value);
  TpvxToolbarItems* GetItems() override;
  TImageList* GetImageList() override;
};

TpvxToolbarItems* CubeGridToolbarItems();
void pvxRegisterCubeGridToolbarItem(TpvxToolbarItemClass AItem);
void pvxUnregisterCubeGridToolbarItem(TpvxToolbarItemClass AItem);

// Enabled while the toolbar's grid has a cube.
class TpvxCubeGridToolbarItem : public TpvxToolbarItem {
public:
  bool GetEnabled(TpvxCustomToolbar* Sender) const override;
  static TpvxCubeGrid* GridOf(TpvxCustomToolbar* Sender);
};

class TpvxExportToCubeToolbarItem : public TpvxCubeGridToolbarItem {
public:
  int32_t GetImageIndex() const override { return 3; }
  TpvxToolbarItemOptions GetOptions() const override { return {ioHasDropDown, ioStartGroup}; }
  std::string GetHint() const override;
  TPopupMenu* GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const override;
};
