// What a chart asks of a slice: one request names the axes, how many of
// their levels form a name, and the measure; the slice answers through a
// callback, first with the series and then with the points (see
// TpvxSlice::GetChartData). The chart never reads the grid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/variant.h"

class TpvxSlice;

// Where series and categories come from: one axis against the other with
// one measure, an axis against the visible measures, or the visible
// measures against an axis.
PVX_ENUM(TpvxTypeChartData, tcd_ByAxisAxis, tcd_ByAxisMeasures, tcd_ByMeasuresAxis)

// The column axis (X) or the row axis (Y).
PVX_ENUM(TpvxAxisRegion, ar_ColAxis, ar_RowAxis)

struct TpvxChartParam {
  TpvxTypeChartData TypeChartData = tcd_ByAxisAxis;
  TpvxAxisRegion SeriesAxis = ar_ColAxis;
  // Levels of the series axis that form a series name; 0: the grand total.
  int32_t SeriesFieldCount = 0;
  TpvxAxisRegion CategoriesAxis = ar_RowAxis;
  // Levels of the categories axis that form a category name; 0: the grand
  // total.
  int32_t CategoriesFieldCount = 0;
  // For tcd_ByAxisAxis: the measure's position among the visible measures.
  int32_t MeasureFieldIndex = 0;
};

// One answer. A name path holds one caption per level, from level 0 down.
//  - tcd_ByAxisMeasures: AData1 the category path, AData2 the measure
//    captions, AValues one value per visible measure, ASerIndex -1.
//  - tcd_ByMeasuresAxis: AData1 the measure captions, AData2 the series
//    path, AValues one value per visible measure, ASerIndex -1.
//  - tcd_ByAxisAxis: first one call per series (AData2 its path, AData1
//    empty strings, AValues one Empty value, ASerIndex -1), then one call
//    per category and series (AData1 the category path, AData2 empty,
//    AValues the one value, ASerIndex the series number from 0 in the
//    order announced).
// The arrays are valid during the call only.
using TpvxChartDataProc =
    std::function<void(TpvxSlice* Sender, TpvxTypeChartData ATypeChartData, const std::vector<std::string>& AData1,
                       const std::vector<std::string>& AData2, const std::vector<Variant>& AValues, int32_t ASerIndex)>;
