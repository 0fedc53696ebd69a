/*
 * Moves chart settings between a TpvxChartDocSettings record and its stored forms: an XML element,
 * read and written, and an older byte form, only read. Both readers assign the caller's record
 * field by field and can raise midway, so a caller that needs all or nothing passes a copy, as the
 * chart's loaders do. The property names here must match between XML reader and writer, because a
 * missing property raises nothing and just yields a fallback.
 */
#include "views/documents/pvxchartsettings.h"

#include <string_view>

#include "foundation/pvxstreams.h"
#include "foundation/pvxxml.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace {

// A byte of the older form that holds an ordinal of E.
template <class E>
E CheckedOrdinal(int32_t AOrdinal) {
  // Unlike an unknown name in the XML form, a bad ordinal ends the reading; fields assigned before
  // it keep their new values.
  if (!EnumIsValid<E>(AOrdinal)) throw EReadError("Invalid file format");
  return static_cast<E>(AOrdinal);
}

}  // namespace

void pvxReadChartProperties(TpvxXMLItem* AItem, TpvxChartDocSettings& S, const TpvxChartClassCheck& ACheck) {
  // The class first: an unknown one stops the reading.
  S.SeriesClassName = AItem->GetProp("SeriesType");
  if (ACheck) ACheck(S.SeriesClassName);
  // An absent or unknown name keeps the value held.
  S.TypeChartData = pvxEnumPropOr(AItem, "TypeChartData", S.TypeChartData);
  S.CategoriesAxis = pvxEnumPropOr(AItem, "CategoriesAxis", S.CategoriesAxis);
  S.SeriesAxis = pvxEnumPropOr(AItem, "SeriesAxis", S.SeriesAxis);
  S.CategoriesFieldCount = AItem->GetIntProp("CategoriesFieldCount");
  S.SeriesFieldCount = AItem->GetIntProp("SeriesFieldCount");
  S.MeasureFieldIndex = AItem->GetIntProp("MeasureFieldIndex");
  S.LogType = pvxEnumPropOr(AItem, "LogType", S.LogType);
  S.MarksShowStyle = pvxEnumPropOr(AItem, "MarksShowStyle", S.MarksShowStyle);
  S.SkipNullPoints = AItem->PropExists("SkipNullPoints") && AItem->GetBoolProp("SkipNullPoints");
  S.AllSeriesMarksStyle = pvxEnumPropOr(AItem, "AllSeriesMarksStyle", S.AllSeriesMarksStyle);
  S.LegendVisible = AItem->GetBoolProp("Legend_Visible");
}

void pvxReadChartByteTemplate(TStream* Stream, uint16_t AVersion, TpvxChartDocSettings& S,
                              const TpvxChartClassCheck& ACheck) {
  S.SeriesClassName = ReadString(Stream);
  if (ACheck) ACheck(S.SeriesClassName);
  if (AVersion < 4) {
    // Read only to move past it: before version 4 the data type, axes and field counts are not
    // stored and keep the caller's values.
    ReadByte(Stream);
  } else {
    S.TypeChartData = CheckedOrdinal<TpvxTypeChartData>(ReadByte(Stream));
    S.CategoriesAxis = CheckedOrdinal<TpvxAxisRegion>(ReadByte(Stream));
    S.SeriesAxis = CheckedOrdinal<TpvxAxisRegion>(ReadByte(Stream));
    S.CategoriesFieldCount = ReadInteger(Stream);
    S.SeriesFieldCount = ReadInteger(Stream);
    S.MeasureFieldIndex = ReadInteger(Stream);
  }
  S.LogType = CheckedOrdinal<TpvxChartLogType>(ReadByte(Stream));
  S.MarksShowStyle = CheckedOrdinal<TpvxMarksShowStyle>(ReadByte(Stream));
  // Stored as an integer, unlike the two byte ordinals above; reading one byte would shift
  // everything after it.
  S.AllSeriesMarksStyle = CheckedOrdinal<TSeriesMarksStyle>(ReadInteger(Stream));
  if (AVersion < 4) ReadInteger(Stream);
  // Version 1 has no flag byte, so the version test must come first. A zero flag means no block
  // follows.
  if (AVersion >= 2 && ReadByte(Stream) != 0) {
    // Two integers, a Boolean and six integers of a block no longer used.
    uint8_t block[33];
    // 2 x 4 + 1 + 6 x 4 = 33 bytes, which leaves the stream at the legend byte.
    Stream->ReadBuffer(block, sizeof block);
  }
  if (AVersion >= 3) S.LegendVisible = ReadBoolean(Stream);
}

void pvxWriteChartDocument(TpvxXMLItem* AItem, const TpvxChartDocSettings& S) {
  AItem->SetName("chart");
  AItem->SetProp("timestamp", DateTimeToStr(Now()));
  TpvxXMLItem* p = AItem->Add("chart_properties");
  p->SetProp("SeriesType", S.SeriesClassName);
  // Enumerations are stored by name, so renaming an enumerator makes existing documents fall back
  // to the value held.
  p->SetProp("TypeChartData", EnumToName(S.TypeChartData));
  p->SetProp("CategoriesAxis", EnumToName(S.CategoriesAxis));
  p->SetProp("SeriesAxis", EnumToName(S.SeriesAxis));
  p->SetIntProp("CategoriesFieldCount", S.CategoriesFieldCount);
  p->SetIntProp("SeriesFieldCount", S.SeriesFieldCount);
  p->SetIntProp("MeasureFieldIndex", S.MeasureFieldIndex);
  p->SetProp("LogType", EnumToName(S.LogType));
  p->SetProp("MarksShowStyle", EnumToName(S.MarksShowStyle));
  p->SetBoolProp("SkipNullPoints", S.SkipNullPoints);
  p->SetProp("AllSeriesMarksStyle", EnumToName(S.AllSeriesMarksStyle));
  p->SetBoolProp("Legend_Visible", S.LegendVisible);
}
