// Runs an export filter for a grid. Its own unit: the export filters and
// the platform's dialogs each declare the modal results, so no unit may
// include both.
#pragma once

class TpvxCustomExportFilter;
class TpvxCustomThemeStyles;
class TpvxSlice;

// The filter takes the grid's slice and styles and runs; its result.
bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, TpvxSlice* ASlice, const TpvxCustomThemeStyles* AStyles);
