/*
 * Ties a toolbar to a cube grid and supplies the buttons it offers. The toolbars share one list of
 * item classes, created on first use with the export item already in it. Items keep no grid of
 * their own: GridOf goes from the calling toolbar to its bound grid.
 */
#include "views/pvxcubegridtoolbar.h"

#include "cube/pvxcube.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "views/pvxcubegrid.h"
#include "views/pvxgridexport.h"
#include "views/pvxslicegridtoolbar.h"

TpvxToolbarItems* CubeGridToolbarItems() {
  // The lambda runs once, on the first call, and the list is not deleted.
  static TpvxToolbarItems* items = [] {
    auto* l = new TpvxToolbarItems();
    l->Register(pvxToolbarItemClass<TpvxExportToCubeToolbarItem>());
    return l;
  }();
  return items;
}

void pvxRegisterCubeGridToolbarItem(TpvxToolbarItemClass AItem) { CubeGridToolbarItems()->Register(AItem); }
void pvxUnregisterCubeGridToolbarItem(TpvxToolbarItemClass AItem) { CubeGridToolbarItems()->Unregister(AItem); }

TpvxCubeGridToolbar::TpvxCubeGridToolbar(TComponent* AOwner) : TpvxControlToolbar(AOwner) { CreateChildren(); }

TpvxCubeGrid* TpvxCubeGridToolbar::CubeGrid() const { return static_cast<TpvxCubeGrid*>(BoundControl()); }

void TpvxCubeGridToolbar::SetCubeGrid(TpvxCubeGrid* Value) { SetBoundControl(Value); }

TpvxToolbarItems* TpvxCubeGridToolbar::GetItems() { return CubeGridToolbarItems(); }

TImageList* TpvxCubeGridToolbar::GetImageList() { return pvxImageResources()->GetToolImages(); }


// Null for another kind of toolbar or one without a grid, so callers must check.
TpvxCubeGrid* TpvxCubeGridToolbarItem::GridOf(TpvxCustomToolbar* Sender) {
  auto* t = dynamic_cast<TpvxCubeGridToolbar*>(Sender);
  return t ? t->CubeGrid() : nullptr;
}

bool TpvxCubeGridToolbarItem::GetEnabled(TpvxCustomToolbar* Sender) const {
  TpvxCubeGrid* g = GridOf(Sender);
  return g && g->Cube();
}

std::string TpvxExportToCubeToolbarItem::GetHint() const { return pvxResources()->Get("sExportTo"); }

TPopupMenu* TpvxExportToCubeToolbarItem::GetDropDownMenu(TComponent* AOwner, TpvxCustomToolbar* AToolbar) const {
  auto* m = new TPopupMenu(AOwner);
  m->Images = pvxImageResources()->GetToolImages();
  // The handler looks up the grid on the click, so a grid bound later is used. It holds a plain
  // toolbar pointer, which must stay valid as long as the menu.
  pvxFillExportMenu(m, [AToolbar](int32_t AIndex) {
    if (TpvxCubeGrid* g = GridOf(AToolbar)) g->Export(pvxExportFilterAt(AIndex));
  });
  return m;
}
