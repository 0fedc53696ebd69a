// Runs an export filter for a grid. Its own unit: the export filters and
// the platform's dialogs each declare the modal results, so no unit may
// include both.
#pragma once

class TpvxCustomExportFilter;
class TpvxCustomThemeStyles;

// The filter takes the grid's styles and runs; its result.
bool pvxRunGridExport(TpvxCustomExportFilter* AFilter, const TpvxCustomThemeStyles* AStyles);
