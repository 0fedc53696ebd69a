/*
 * Fills the slice grid's shared table of dialog callbacks with the editors of this folder. The
 * lambdas capture nothing: the grid arrives as an argument and its slice is looked up at call
 * time, so one installation serves whichever grid calls.
 */
#include "editors/pvxslicegriddialogs.h"

#include "editors/pvxdetailgrid.h"
#include "editors/pvxdimensioneditor.h"
#include "editors/pvxfieldlist.h"
#include "editors/pvxmeasureeditor.h"
#include "editors/pvxrangeframe.h"
#include "editors/pvxsliceinfo.h"
#include "editors/pvxtopndialog.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxslicegrid.h"


void pvxInstallSliceGridDialogs() {
  TpvxSliceGridDialogs& d = pvxSliceGridDialogs();
  d.EditMeasure = [](TpvxSliceGrid* AGrid, int32_t AMeasure, int32_t APage) {
    TpvxMeasuresContainer* m = AGrid->Slice() ? AGrid->Slice()->MeasuresContainer() : nullptr;
    // Valid indexes run from 0 to the count less one: with 3 measures, -1 or 3 opens nothing, as
    // does a grid without a slice.
    if (m && AMeasure >= 0 && AMeasure < m->GetCount()) pvxEditMeasure(AGrid->Slice(), m->GetMeasure(AMeasure), APage);
  };
  d.AddMeasure = [](TpvxSliceGrid* AGrid) {
    if (AGrid->Slice()) pvxAddNewMeasure(AGrid->Slice());
  };
  d.EditDimension = [](TpvxSliceGrid* AGrid, TpvxAxisField* AField) { pvxEditDimension(AGrid, AField); };
  d.ShowTopN = [](TpvxSliceGrid* AGrid, TpvxAxisField* AField) { pvxShowTopN(AGrid, AField); };
  d.CustomFilter = [](TpvxSliceGrid* AGrid, TpvxAxisField* AField) { pvxEditCustomFilter(AGrid, AField); };
  d.Zoom = [](TpvxSliceGrid* AGrid) {
    TpvxScaleDialogForm form(AGrid);
    form.SetScale(AGrid->Scale());
    // The form works on its own scale value, so closing it without OK leaves the grid's scale as
    // it was.
    if (form.Execute()) AGrid->SetScale(form.GetScale());
  };
  d.ShowFieldList = [](TpvxSliceGrid* AGrid) {
    TpvxFieldEditor* e = pvxFieldEditorOf(AGrid);
    // Set before Show, so the editor opens on the slice the grid has now.
    e->SetSlice(AGrid->Slice());
    e->Show();
  };
  d.ShowInformation = [](TpvxSliceGrid* AGrid) {
    if (AGrid->Slice()) pvxShowSliceInfo(AGrid, AGrid->Slice());
  };
  d.ShowDetails = [](TpvxSliceGrid* AGrid, int32_t ACol, int32_t ARow) {
    if (AGrid->Slice()) ShowDetails(AGrid->Slice(), AGrid->PaintStyle(), TPoint{ACol, ARow});
  };
}
