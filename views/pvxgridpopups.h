// The drop-downs the grids open, made in one place so the zones need not
// know the popup classes: the measures of a slice, the fields of a slice,
// the slice's Top-N conditions and the fields of a cube. Each is owned by
// AOwner (the grid) and frees itself when it closes; nil when the kind of
// drop-down is not available.
#pragma once

class TComponent;
class TpvxCube;
class TpvxMeasuresContainer;
class TpvxPopupWindow;
class TpvxSlice;

TpvxPopupWindow* pvxCreateMeasurePopup(TComponent* AOwner, TpvxMeasuresContainer* AContainer);
TpvxPopupWindow* pvxCreateSliceFieldsPopup(TComponent* AOwner, TpvxSlice* ASlice);
TpvxPopupWindow* pvxCreateTopNPopup(TComponent* AOwner, TpvxSlice* ASlice);
TpvxPopupWindow* pvxCreateCubeFieldsPopup(TComponent* AOwner, TpvxCube* ACube);
