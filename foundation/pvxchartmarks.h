// What the mark over a chart's point says, shared by the chart control and
// the readers of chart documents.
#pragma once

#include "foundation/pvxtypes.h"

// The names are those chart documents store.
PVX_ENUM(TSeriesMarksStyle, smsCustom, smsNone, smsValue, smsPercent, smsLabel, smsLabelPercent, smsLabelValue,
         smsLegend, smsPercentTotal, smsLabelPercentTotal, smsXValue)
