// The dialogs the grids open (measure, dimension, Top-N, custom filter,
// zoom, field list, slice information) belong to the editors, which are
// built on the views. The editors install them here; an entry or button
// whose dialog is not installed is shown disabled and does nothing.
#pragma once

#include <cstdint>
#include <functional>

class TpvxAxisField;
class TpvxSliceGrid;

struct TpvxSliceGridDialogs {
  // The measure properties of measure AMeasure on page APage (0 general,
  // 3 style, 4 format).
  std::function<void(TpvxSliceGrid* AGrid, int32_t AMeasure, int32_t APage)> EditMeasure;
  // A new measure, appended when its dialog closes with OK.
  std::function<void(TpvxSliceGrid* AGrid)> AddMeasure;
  std::function<void(TpvxSliceGrid* AGrid, TpvxAxisField* AField)> EditDimension;
  std::function<void(TpvxSliceGrid* AGrid, TpvxAxisField* AField)> ShowTopN;
  std::function<void(TpvxSliceGrid* AGrid, TpvxAxisField* AField)> CustomFilter;
  // The zoom dialog; sets the grid's scale on OK.
  std::function<void(TpvxSliceGrid* AGrid)> Zoom;
  std::function<void(TpvxSliceGrid* AGrid)> ShowFieldList;
  std::function<void(TpvxSliceGrid* AGrid)> ShowInformation;
  // Drill-through: the records behind the data cell (ACol, ARow), when the
  // grid's own drill-through event is not assigned.
  std::function<void(TpvxSliceGrid* AGrid, int32_t ACol, int32_t ARow)> ShowDetails;
};

// The process-wide set; empty until the editors fill it.
TpvxSliceGridDialogs& pvxSliceGridDialogs();
