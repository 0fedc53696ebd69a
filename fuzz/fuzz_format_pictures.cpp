// Format strings and number or date texts come from cube, slice and script
// files: every formatter and parser must give text or a conversion error,
// never a crash, a hang or a runaway allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 9) return 0;
  double value;
  std::memcpy(&value, Data, sizeof value);
  int64_t raw;
  std::memcpy(&raw, Data, sizeof raw);
  const bool german = Data[8] & 1;
  std::string text(reinterpret_cast<const char*>(Data + 9), Size - 9);

  TFormatSettings fs = TFormatSettings::Invariant();
  if (german) {
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.DateSeparator = '.';
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.NegCurrFormat = static_cast<uint8_t>(Data[8] >> 1);  // also out-of-range patterns
  }

  FormatFloat(text, value, fs);
  FormatCurr(text, Currency::FromRaw(raw), fs);
  FormatDateTime(text, value, fs);
  fs.ShortDateFormat = text;  // settings that are themselves pictures
  FormatDateTime("c dddddd tt", value, fs);
  fs.ShortDateFormat = "m/d/yyyy";
  try {
    Format(text, {static_cast<int64_t>(raw), value, "abc", Currency::FromRaw(raw), 3, 7u}, fs);
  } catch (const EConvertError&) {
  }
  // A number's own format: the short way gives Format's text or nothing.
  std::string quick, whole;
  const bool quickTaken = QuickFormatFloat(text, value, fs, quick);
  try {
    whole = Format(text, {value}, fs);
  } catch (const EConvertError&) {
    whole = "refused";
  }
  if (quickTaken && quick != whole) __builtin_trap();
  double d;
  TryStrToFloat(text, d, fs);
  Currency c;
  TryStrToCurr(text, c, fs);
  TDateTime t;
  TryStrToDateTime(text, t, fs);
  TryStrToDate(text, t, fs);
  int64_t i;
  TryStrToInt64(text, i);
  AnsiUpperCase(text);
  CollationSortKey(text, csSecondary);
  AnsiCompareText(text, "abc");
  return 0;
}
