#include "export/filters/pvxcustomexport.h"
#include "views/pvxgridexport.h"

bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, TpvxSlice* ASlice, const TpvxCustomThemeStyles* AStyles) {
  AFilter->SetSlice(ASlice);
  AFilter->SetStyles(AStyles);
  return AFilter->PerformExport();
}
