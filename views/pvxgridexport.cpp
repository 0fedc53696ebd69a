#include "views/pvxgridexport.h"

#include <exception>

#include "export/filters/pvxcustomexport.h"
#include "views/pvxcustomtoolbar.h"

bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, TpvxSlice* ASlice, const TpvxCustomThemeStyles* AStyles) {
  AFilter->SetSlice(ASlice);
  AFilter->SetStyles(AStyles);
  return AFilter->PerformExport();
}

bool pvxRunCubeExport(TpvxCustomExportFilter* AFilter, TpvxCube* ACube, const TpvxCustomThemeStyles* AStyles,
                      const TpvxCubeExportRows& ARows) {
  AFilter->SetSlice(nullptr);
  AFilter->SetCube(ACube);
  AFilter->SetStyles(AStyles);
  AFilter->OnGetCubeRowCount = [ARows](TObject*, int32_t& Value) {
    if (ARows.RowCount) Value = ARows.RowCount();
  };
  AFilter->OnGetCubeRowIndex = [ARows](TObject*, int32_t ARow, int32_t& Value) {
    if (ARows.RowIndex) Value = ARows.RowIndex(ARow);
  };
  AFilter->OnGetCubeColumns = [ARows](TObject*, TpvxCubeDataColumns* Value) {
    if (ARows.Columns) ARows.Columns(Value);
  };
  return AFilter->PerformExport();
}

void pvxRunExportGuarded(const std::function<void()>& AExport) {
  IpvxExportDialogs* dialogs = pvxGetExportDialogs();
  if (dialogs == nullptr) {
    pvxRunGuarded(AExport);
    return;
  }
  try {
    AExport();
  } catch (const std::exception& e) {
    dialogs->ShowError(e.what());
  }
}

int32_t pvxExportFilterCount() { return pvxExportFilters()->Count(); }

TpvxCustomExportFilter* pvxExportFilterAt(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= pvxExportFilters()->Count()) return nullptr;
  return pvxExportFilters()->GetExportFilterItem(AIndex)->Filter();
}

std::string pvxExportFilterDescription(int32_t AIndex) {
  TpvxCustomExportFilter* f = pvxExportFilterAt(AIndex);
  return f ? f->GetDescription() : std::string();
}
