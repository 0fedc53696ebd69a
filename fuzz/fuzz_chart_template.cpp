// A chart template comes from a file, in the "chart" XML form or the older
// byte form (a 2-byte version first), and a chart document sits in every
// slice layout: any bytes must read whole or be refused with an error,
// never crash or hang. What reads must hold values of its enumerations.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/streams.h"
#include "views/documents/pvxchartsettings.h"

namespace {

// The series classes a chart knows, compared as the chart compares them.
void CheckClass(const std::string& AName) {
  static const char* const known[] = {"TBarSeries",  "TLineSeries", "TPointSeries",
                                      "TAreaSeries", "TPieSeries",  "THorizBarSeries"};
  for (const char* k : known)
    if (SameText(AName, k)) return;
  throw EClassNotFound("Class " + AName + " not found");
}

void Check(const TpvxChartDocSettings& S) {
  if (!EnumIsValid<TpvxTypeChartData>(S.TypeChartData) || !EnumIsValid<TpvxAxisRegion>(S.CategoriesAxis) ||
      !EnumIsValid<TpvxAxisRegion>(S.SeriesAxis) || !EnumIsValid<TpvxChartLogType>(S.LogType) ||
      !EnumIsValid<TpvxMarksShowStyle>(S.MarksShowStyle) || !EnumIsValid<TSeriesMarksStyle>(S.AllSeriesMarksStyle))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  TReadOnlyMemoryStream in(Data, static_cast<int64_t>(Size));
  TpvxChartDocSettings s;
  try {
    const bool xml =
        (Data[0] == '<' && Data[1] == '?') || (Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF);
    if (xml) {
      TpvxXMLDocument doc;
      doc.LoadFromStream(&in);
      for (int i = 0; i < doc.Root()->Count(); ++i)
        if (doc.Root()->GetItems(i)->Name() == "chart_properties")
          pvxReadChartProperties(doc.Root()->GetItems(i), s, CheckClass);
    } else {
      in.SetPosition(2);
      pvxReadChartByteTemplate(&in, static_cast<uint16_t>(Data[0] | (Data[1] << 8)), s, CheckClass);
    }
  } catch (const std::exception&) {
    return 0;
  }
  Check(s);
  return 0;
}
