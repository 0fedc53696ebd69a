/*
 * Each of the four makers ignores its arguments and returns nullptr, which callers must take as no
 * drop-down available.
 */
#include "views/pvxgridpopups.h"

#include "views/pvxpopupwindow.h"

TpvxPopupWindow* pvxCreateMeasurePopup(TComponent*, TpvxMeasuresContainer*) { return nullptr; }
TpvxPopupWindow* pvxCreateSliceFieldsPopup(TComponent*, TpvxSlice*) { return nullptr; }
TpvxPopupWindow* pvxCreateTopNPopup(TComponent*, TpvxSlice*) { return nullptr; }
TpvxPopupWindow* pvxCreateCubeFieldsPopup(TComponent*, TpvxCube*) { return nullptr; }
