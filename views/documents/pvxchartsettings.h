// The chart's settings as chart documents and templates store them, their
// two readers (the "chart_properties" element of a "chart" XML document and
// the older byte form of templates) and the writer of the XML form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/pvxchartmarks.h"
#include "foundation/pvxtypes.h"
#include "rtl/exceptions.h"
#include "slice/pvxchartdata.h"

class TpvxXMLItem;
class TStream;

// A name that no series class carries.
PV_DECLARE_EXCEPTION(EClassNotFound, Exception)

PVX_ENUM(TpvxChartLogType, ltSimple, ltHalfLog, ltFullLog)
PVX_ENUM(TpvxMarksShowStyle, ssNone, ssAlways)

struct TpvxChartDocSettings {
  std::string SeriesClassName;
  TpvxTypeChartData TypeChartData = tcd_ByAxisMeasures;
  TpvxAxisRegion CategoriesAxis = ar_RowAxis;
  TpvxAxisRegion SeriesAxis = ar_ColAxis;
  int32_t CategoriesFieldCount = 0;
  int32_t SeriesFieldCount = 0;
  int32_t MeasureFieldIndex = 0;
  TpvxChartLogType LogType = ltSimple;
  TpvxMarksShowStyle MarksShowStyle = ssNone;
  TSeriesMarksStyle AllSeriesMarksStyle = smsValue;
  bool SkipNullPoints = false;
  bool LegendVisible = true;
};

// Called with the series class name as soon as it is read; raises for a
// name it does not know, which stops the reading there.
using TpvxChartClassCheck = std::function<void(const std::string& AName)>;

// Reads a "chart_properties" element over ASettings: an absent or unknown
// enumeration name keeps the value held, the counts and Booleans read as
// written (absent: 0 and False).
void pvxReadChartProperties(TpvxXMLItem* AItem, TpvxChartDocSettings& ASettings, const TpvxChartClassCheck& ACheck);

// Names AItem "chart" with the time of writing and adds the settings as its
// "chart_properties" element. Needs no chart window, so a layout with a
// chart is written without one.
void pvxWriteChartDocument(TpvxXMLItem* AItem, const TpvxChartDocSettings& ASettings);

// Reads the older byte form of version AVersion (its 2 bytes already read)
// over ASettings. An ordinal out of its enumeration's range raises
// EReadError, a short stream what the stream raises.
void pvxReadChartByteTemplate(TStream* AStream, uint16_t AVersion, TpvxChartDocSettings& ASettings,
                              const TpvxChartClassCheck& ACheck);
