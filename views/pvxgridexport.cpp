/*
 * Hands a slice or a cube, with the styles, to an export filter and runs it at once. The filters
 * come from a shared registry, so what is set on one stays there after the run, except for the
 * cube row callbacks, which are put back. Menu exports go through a guard that turns an exception
 * into one message.
 */
#include "views/pvxgridexport.h"

#include <exception>
#include <utility>

#include "export/filters/pvxcustomexport.h"
#include "rtl/scopeguard.h"
#include "views/pvxcustomtoolbar.h"

bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, TpvxSlice* ASlice, const TpvxCustomThemeStyles* AStyles) {
  AFilter->SetSlice(ASlice);
  AFilter->SetStyles(AStyles);
  return AFilter->PerformExport();
}

bool pvxRunCubeExport(TpvxCustomExportFilter* AFilter, TpvxCube* ACube, const TpvxCustomThemeStyles* AStyles,
                      const TpvxCubeExportRows& ARows) {
  // The filter is shared by every grid and outlives this one: the row
  // callbacks, which call into the grid, hold only for this export, also
  // when it fails or is cancelled, and whatever the filter held before
  // comes back afterwards.
  TpvxExportGetCubeRowCountEvent rowCount = std::move(AFilter->OnGetCubeRowCount);
  TpvxExportGetCubeRowIndexEvent rowIndex = std::move(AFilter->OnGetCubeRowIndex);
  TpvxExportGetCubeColumnsEvent columns = std::move(AFilter->OnGetCubeColumns);
  // The guard stands before the new callbacks are set, because those refer to ARows, which belongs
  // to the caller and may be gone after the return.
  TScopeExit restore([&] {
    AFilter->OnGetCubeRowCount = std::move(rowCount);
    AFilter->OnGetCubeRowIndex = std::move(rowIndex);
    AFilter->OnGetCubeColumns = std::move(columns);
  });
  // A grid export leaves its slice on the filter, so it is cleared before the cube is set.
  AFilter->SetSlice(nullptr);
  AFilter->SetCube(ACube);
  AFilter->SetStyles(AStyles);
  AFilter->OnGetCubeRowCount = [&ARows](TObject*, int32_t& Value) {
    // With no callback given, Value keeps what the filter passed in.
    if (ARows.RowCount) Value = ARows.RowCount();
  };
  AFilter->OnGetCubeRowIndex = [&ARows](TObject*, int32_t ARow, int32_t& Value) {
    if (ARows.RowIndex) Value = ARows.RowIndex(ARow);
  };
  AFilter->OnGetCubeColumns = [&ARows](TObject*, TpvxCubeDataColumns* Value) {
    if (ARows.Columns) ARows.Columns(Value);
  };
  return AFilter->PerformExport();
}

void pvxRunExportGuarded(const std::function<void()>& AExport) {
  IpvxExportDialogs* dialogs = pvxGetExportDialogs();
  // The export runs once on either path.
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
  // An index out of range gives an empty text.
  return f ? f->GetDescription() : std::string();
}
