// Typed attribute access and the text forms of numbers and dates in
// attributes; kept apart from the model because they need the run-time
// layer's locale settings.
#include "foundation/pvxxml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rtl/dateutils.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"

namespace {

// The integer text of the run-time layer: optional blanks and sign, then
// decimal digits, or hexadecimal after "$" or "0x".
bool ParseInt64(std::string_view S, int64_t& Value) {
  S = TrimmedView(S);
  if (S.empty()) return false;
  bool neg = false;
  if (S[0] == '-' || S[0] == '+') {
    neg = S[0] == '-';
    S.remove_prefix(1);
  }
  int base = 10;
  if (!S.empty() && S[0] == '$') {
    base = 16;
    S.remove_prefix(1);
  } else if (S.size() > 1 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
    base = 16;
    S.remove_prefix(2);
  }
  // A lone sign, "$" or "0x" ends here: at least one digit must follow the prefix.
  if (S.empty()) return false;
  // The magnitude is parsed unsigned, so a second sign as in "--5" is refused, and so is anything
  // left after the digits, as in "12abc".
  uint64_t u = 0;
  auto res = std::from_chars(S.data(), S.data() + S.size(), u, base);
  if (res.ec != std::errc() || res.ptr != S.data() + S.size()) return false;
  // The negative range reaches one further than the positive. For "-9223372036854775808" u is
  // 2^63, and 0 - u wraps to the same bits, which convert to the lowest int64_t.
  if (u > (neg ? 9223372036854775808ull : 9223372036854775807ull)) return false;
  Value = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

// Narrowing goes through 64 bits, so hexadecimal is taken by value and not by bit pattern:
// "$FFFFFFFF" is 4294967295 and is refused, not read as -1.
bool ParseInt32(std::string_view S, int32_t& Value) {
  int64_t v = 0;
  if (!ParseInt64(S, v) || v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// Locale-independent. from_chars takes no leading "+", hence the strip. Value counts only when
// true is returned: "1,5" fails on the comma but has already stored 1.
bool ParseDotFloat(std::string_view S, double& Value) {
  S = TrimmedView(S);
  if (!S.empty() && S[0] == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  auto res = std::from_chars(S.data(), S.data() + S.size(), Value);
  return res.ec == std::errc() && res.ptr == S.data() + S.size();
}

// Takes exactly N digits from the front of S; on failure both S and Out stay as they were.
bool TakeDigits(std::string_view& S, size_t N, unsigned& Out) {
  if (S.size() < N) return false;
  unsigned v = 0;
  for (size_t i = 0; i < N; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(S[i] - '0');
  }
  Out = v;
  S.remove_prefix(N);
  return true;
}

// Consumes only on a match, so a failed call can be followed by a test for another character or
// treated as an absent optional part.
bool TakeChar(std::string_view& S, char C) {
  if (S.empty() || S[0] != C) return false;
  S.remove_prefix(1);
  return true;
}

bool ParseIsoDateTime(std::string_view S, TDateTime& Value) {
  S = TrimmedView(S);
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  if (!TakeDigits(S, 4, y) || !TakeChar(S, '-') || !TakeDigits(S, 2, mo) || !TakeChar(S, '-') || !TakeDigits(S, 2, d))
    return false;
  // The month is checked before DaysInAMonth is called, so that call sees only 1 to 12.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 ||
      d > static_cast<unsigned>(DaysInAMonth(static_cast<int>(y), static_cast<int>(mo))))
    return false;
  // A date alone is accepted and means midnight; once a time starts, hours and minutes are
  // required and seconds are optional.
  if (!S.empty()) {
    if (!TakeChar(S, 'T') && !TakeChar(S, ' ')) return false;
    if (!TakeDigits(S, 2, h) || !TakeChar(S, ':') || !TakeDigits(S, 2, mi)) return false;
    if (TakeChar(S, ':')) {
      if (!TakeDigits(S, 2, sec)) return false;
      if (TakeChar(S, '.')) {
        // One to three digits of the fraction; more are not written by us.
        size_t n = 0;
        // The first digit weighs 100 ms, so ".5" gives 500 and ".25" gives 250. A fourth digit
        // stays in S and makes the whole text fail below.
        unsigned scale = 100;
        while (!S.empty() && S[0] >= '0' && S[0] <= '9' && n < 3) {
          ms += static_cast<unsigned>(S[0] - '0') * scale;
          scale /= 10;
          S.remove_prefix(1);
          ++n;
        }
        if (n == 0) return false;
      }
    }
    if (!S.empty()) return false;
    if (h > 23 || mi > 59 || sec > 59) return false;
  }
  const int64_t days =
      int64_t(DateToDayNumber(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d))) - DateDelta;
  // Worked through: 1899-12-31T12:00 has days 1 and frac 0.5, giving 1.5; 1899-12-29T06:00 has
  // days -1 and frac 0.25, giving -1.25.
  const double frac = static_cast<double>(((h * 60 + mi) * 60 + sec) * 1000 + ms) / MSecsPerDay;
  // Before 1899-12-30 the time part counts away from zero.
  Value = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return true;
}


}  // namespace

// ------------------------------------------------------------- text forms

std::string pvFloatToXMLText(double Value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), Value);
  return std::string(buf, res.ptr);
}

bool pvXMLTextToFloat(std::string_view S, double& Value) {
  // The dot form goes first, so text written by pvFloatToXMLText reads the same under every
  // locale.
  if (ParseDotFloat(S, Value)) return true;
  // Older documents carry the locale's decimal separator.
  const char sep = FormatSettings().DecimalSeparator;
  if (sep == '.') return false;
  std::string t(TrimmedView(S));
  // With a comma as separator "1,5" becomes "1.5", while a text mixing both, such as "1.234,5", is
  // refused.
  if (t.find('.') != std::string::npos) return false;
  std::replace(t.begin(), t.end(), sep, '.');
  return ParseDotFloat(t, Value);
}

std::string pvDateTimeToXMLText(TDateTime Value) {
  // NaN and the infinities have no calendar date, so they are stored as number text.
  if (!std::isfinite(Value)) return pvFloatToXMLText(Value);
  // Truncating toward zero mirrors ParseIsoDateTime: -1.25 splits into day -1 and 21600000 ms,
  // written as 1899-12-29T06:00:00.000.
  double whole = std::trunc(Value);
  int64_t ms = std::llround(std::fabs(Value - whole) * MSecsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a full day, which would print as hour 24 and be refused on reading. The
  // carry moves away from zero, and tests Value because days is 0 for both 0.9999999999 and
  // -0.9999999999.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    days += Value < 0 ? -1 : 1;
  }
  int y = 0, m = 0, d = 0;
  const int64_t dayNumber = days + DateDelta;
  // The range test precedes the cast to 32 bits. A day the calendar cannot express is written as a
  // plain number.
  if (dayNumber < 1 || dayNumber > INT32_MAX || !DayNumberToDate(static_cast<int32_t>(dayNumber), y, m, d))
    return pvFloatToXMLText(Value);
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return buf;
}

bool pvXMLTextToDateTime(std::string_view S, TDateTime& Value) {
  if (ParseIsoDateTime(S, Value)) return true;
  // Older documents: the locale's short date and long time.
  std::string t(TrimmedView(S));
  if (t.empty()) return false;
  // Parsed into a local, so a failed attempt leaves the caller's Value alone.
  TDateTime v = 0;
  if (TryStrToDateTime(t, v, FormatSettings())) {
    Value = v;
    return true;
  }
  // Last resort, a plain day number: the form pvDateTimeToXMLText falls back to.
  return ParseDotFloat(t, Value);
}

// Malformed and out-of-range texts read as 0, just like a stored 0; PropExists tells whether the
// attribute is there.
int32_t TpvxXMLItem::GetIntProp(std::string_view AName) const {
  int32_t v = 0;
  return ParseInt32(GetProp(AName), v) ? v : 0;
}

void TpvxXMLItem::SetIntProp(std::string_view AName, int32_t AValue) { SetProp(AName, std::to_string(AValue)); }

// Tried as integer, then as dot-form number, then as the word: "-1", "1" and "0.5" are true, and
// any text that fits none of them is false.
bool TpvxXMLItem::GetBoolProp(std::string_view AName) const {
  const std::string s = GetProp(AName);
  int64_t i = 0;
  if (ParseInt64(s, i)) return i != 0;
  double d = 0;
  if (ParseDotFloat(s, d)) return d != 0;
  const std::string_view t = TrimmedView(s);
  return SameText(t, "True");
}

// True is "-1" here but "1" in pvValueToXML; GetBoolProp accepts both, since it tests for nonzero.
void TpvxXMLItem::SetBoolProp(std::string_view AName, bool AValue) { SetProp(AName, AValue ? "-1" : "0"); }

// The result decides, not v, which a failed parse may have partly filled.
double TpvxXMLItem::GetFloatProp(std::string_view AName) const {
  double v = 0;
  return pvXMLTextToFloat(GetProp(AName), v) ? v : 0.0;
}

void TpvxXMLItem::SetFloatProp(std::string_view AName, double AValue) { SetProp(AName, pvFloatToXMLText(AValue)); }

TDateTime TpvxXMLItem::GetDateProp(std::string_view AName) const {
  TDateTime v = 0;
  return pvXMLTextToDateTime(GetProp(AName), v) ? v : 0.0;
}

void TpvxXMLItem::SetDateProp(std::string_view AName, TDateTime AValue) { SetProp(AName, pvDateTimeToXMLText(AValue)); }

// Names must hold at least Count entries. The text is compared untrimmed, and the first match
// wins.
int TpvxXMLItem::GetEnumProp(std::string_view AName, const char* const* Names, int Count) const {
  const std::string s = GetProp(AName);
  for (int i = 0; i < Count; ++i)
    if (SameText(s, Names[i])) return i;
  return -1;
}

void TpvxXMLItem::SetEnumProp(std::string_view AName, int Value, const char* const* Names, int Count) {
  // A value outside the type has no identifier: it is written empty and
  // reads back as -1.
  SetProp(AName, (Value >= 0 && Value < Count) ? Names[Value] : "");
}


std::string pvValueToXML(const Variant& Value) {
  switch (Value.VType()) {
    case varSmallint:
    case varInteger:
    case varByte:
    case varShortInt:
    case varWord: return std::to_string(Value.AsInt64());
    case varSingle: {
      // The shortest text of the single itself, not of its double widening.
      char buf[32];
      // The float overload writes 0.1f as "0.1"; widened to double it would come out as
      // 0.10000000149011612.
      auto res = std::to_chars(buf, buf + sizeof(buf), Value.AsSingle());
      return std::string(buf, res.ptr);
    }
    case varDouble:
    case varCurrency: return pvFloatToXMLText(Value.AsDouble());
    case varDate: return pvDateTimeToXMLText(Value.AsDateTime());
    case varString:
    case varOleStr:
    case varUString: return pvStrToXML(Value.AsString());
    case varBoolean: return Value.AsBoolean() ? "1" : "0";
    default: return {};
  }
}
