// The slice's selection by visible position and the emptying of its
// layout.
#include "foundation/pvxcodeutils.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxvisiblenodes.h"

// Turns visible column and row positions into node and additional-total indexes and stores them
// without raising an alert; also empties the layout by recreating the model from the cube's
// fields.
void TpvxSlice::InternalSetSelectedVis(int32_t ASelectedMeasure, int32_t ASelectedColVis, int32_t ASelectedRowVis) {
  const TpvxVisibleAxisNodes& x = *FXAxisContainer->VisibleAxisNodes();
  const TpvxVisibleAxisNodes& y = *FYAxisContainer->VisibleAxisNodes();
  InternalSetSelected(ASelectedMeasure, x.GetIndex(ASelectedColVis), y.GetIndex(ASelectedRowVis),
                      x.GetAdditionalTotalIndex(ASelectedColVis), y.GetAdditionalTotalIndex(ASelectedRowVis));
}

void TpvxSlice::Clear() {
  // On their own, these flags send the recalculation down the structure path, which builds the
  // matrix that CreateSlice leaves unbuilt.
  InBracket({chs_CapXAxis, chs_CapYAxis, chs_CapPage}, [this] {
    DestroySlice(false, false);
    // Passing false above dropped the slice fields too, so they are added again from the cube.
    CreateSlice();
    if (FInterpreter) {
      FInterpreter->Clear();
      pvxEmptyCode(GetScript(), GetScriptLanguage());
    }
  });
}
