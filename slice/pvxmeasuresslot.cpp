// The slice's measures region. Until the measures code provides the real
// region class, a slice gets the bare region: no measures, no cells, only
// the place of the measures pseudo-field.
#include "slice/pvxregions.h"

std::unique_ptr<TpvxCustomMeasuresContainer> pvxCreateMeasuresContainer(TpvxSlice* ASlice) {
  return std::make_unique<TpvxCustomMeasuresContainer>(ASlice);
}
