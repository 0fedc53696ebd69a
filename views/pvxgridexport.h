// Runs an export filter for a grid, and reads the export filter registry
// for the export menus, so the grids and toolbars need not see the
// filters' declarations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TpvxCube;
class TpvxCubeDataColumns;
class TpvxCustomExportFilter;
class TpvxCustomThemeStyles;
class TpvxSlice;

// The filter takes the grid's slice and styles and runs; its result.
bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, TpvxSlice* ASlice, const TpvxCustomThemeStyles* AStyles);

// The flat export of a cube's rows: the filter asks the row count, the
// record of each row and the columns through the three callbacks, which it
// holds for this export only (the filters outlive the grids).
struct TpvxCubeExportRows {
  std::function<int32_t()> RowCount;
  std::function<int32_t(int32_t ARow)> RowIndex;
  std::function<void(TpvxCubeDataColumns* AColumns)> Columns;
};
bool pvxRunCubeExport(TpvxCustomExportFilter* AFilter, TpvxCube* ACube, const TpvxCustomThemeStyles* AStyles,
                      const TpvxCubeExportRows& ARows);

// Runs an export chosen from a menu: an error it raises goes to the user
// once, through the export dialogs' error box when they are installed
// (otherwise as any toolbar error).
void pvxRunExportGuarded(const std::function<void()>& AExport);

// The registry of export filters, in registration order.
int32_t pvxExportFilterCount();
// Nil for an index out of range.
TpvxCustomExportFilter* pvxExportFilterAt(int32_t AIndex);
std::string pvxExportFilterDescription(int32_t AIndex);
