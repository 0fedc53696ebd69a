#include "export/filters/pvxcustomexport.h"
#include "views/pvxgridexport.h"

bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, const TpvxCustomThemeStyles* AStyles) {
  AFilter->SetStyles(AStyles);
  return AFilter->PerformExport();
}
