/*
 * Reads text values of imported columns as whole numbers, doubles, ISO dates or dates in the short
 * date pattern, and finds which kinds fit a whole column. TImportColumnStats narrows a set of kind
 * bits with the values given to Add; Merge joins the stats of two successive stretches of rows,
 * and Detected, Misfit and DisplayDecimals read the result. Common shapes take quick readers
 * first, with general parsers behind them. Rows must be added in file order, with line numbers
 * counted from one start, because the misfit kept for a kind is the first value that broke it.
 */
#include "rtl/import_kinds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "rtl/dateutils.h"

namespace {

struct TImportKindText {
  const char* Name;
  const char* Key;
  TFieldType Type;
};
// Indexed by TImportKind, and ImportKindByName casts the row number back to a kind, so the rows
// must stay in the order of the enumerators. Two rows share dbft::Date, so a field type does not
// lead back to a single kind.
constexpr TImportKindText kImportKindTexts[cImportKinds] = {{"Text", "text", dbft::String},
                                                            {"Integer", "integer", dbft::Integer},
                                                            {"Large integer", "largeint", dbft::Largeint},
                                                            {"Double", "double", dbft::Float},
                                                            {"Date", "date", dbft::Date},
                                                            {"Date and time", "datetime", dbft::DateTime},
                                                            {"Date (short date)", "localdate", dbft::Date}};

bool ImportBlankChar(char C) { return C == ' ' || C == '\t'; }

// Strips spaces and tabs only; a line break stays and makes the number readers refuse the text.
// The result points into the memory of S.
std::string_view ImportTrim(std::string_view S) {
  while (!S.empty() && ImportBlankChar(S.front())) S.remove_prefix(1);
  while (!S.empty() && ImportBlankChar(S.back())) S.remove_suffix(1);
  return S;
}

bool ImportDigit(char C) { return C >= '0' && C <= '9'; }

// The shape of a number's text: where its digits are, so that the checks
// and the decimals need one look.
struct TImportNumberShape {
  bool Whole = false;    // digits only, after an optional sign
  int32_t Fraction = 0;  // digits after the point, trailing zeros left out
  int64_t Exponent = 0;
};

// Matches the whole text against sign, digits, point, digits and exponent in one pass, and fills
// AShape only on success. Callers trim first, since a blank is refused here. Words such as "inf"
// and "nan", which from_chars would accept, stop here too.
bool ImportNumberShape(std::string_view S, TImportNumberShape& AShape) {
  size_t p = 0;
  if (p < S.size() && (S[p] == '+' || S[p] == '-')) ++p;
  const size_t intFrom = p;
  while (p < S.size() && ImportDigit(S[p])) ++p;
  const size_t intDigits = p - intFrom;
  // "00501", "-05", "01.5": a code, not a number.
  if (intDigits > 1 && S[intFrom] == '0') return false;
  size_t fracDigits = 0, fracSignificant = 0;
  bool point = false;
  if (p < S.size() && S[p] == '.') {
    point = true;
    ++p;
    const size_t from = p;
    while (p < S.size() && ImportDigit(S[p])) {
      // Keeps the place of the last non-zero digit: "1.2500" ends with fracDigits 4 and
      // fracSignificant 2.
      if (S[p] != '0') fracSignificant = p - from + 1;
      ++p;
    }
    fracDigits = p - from;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (intDigits + fracDigits == 0) return false;
  bool exponent = false;
  int64_t exp = 0;
  if (p < S.size() && (S[p] == 'e' || S[p] == 'E')) {
    exponent = true;
    ++p;
    bool negative = false;
    if (p < S.size() && (S[p] == '+' || S[p] == '-')) negative = S[p++] == '-';
    const size_t from = p;
    while (p < S.size() && ImportDigit(S[p])) {
      // Stops growing at six digits, so an exponent of any length cannot overflow; the rest is
      // still read past.
      if (exp < 100000) exp = exp * 10 + (S[p] - '0');
      ++p;
    }
    if (p == from) return false;
    if (negative) exp = -exp;
  }
  if (p != S.size()) return false;
  AShape.Whole = !point && !exponent;
  AShape.Fraction = static_cast<int32_t>(fracSignificant);
  AShape.Exponent = exp;
  return true;
}

// A value quoted in a message: its first 60 bytes, cut between characters.
std::string ImportShortValue(std::string_view S) {
  if (S.size() <= 60) return std::string(S);
  // Steps back while the first byte left out is a UTF-8 continuation byte. A three-byte character
  // at bytes 59 to 61 is therefore dropped whole and the cut falls at 59.
  size_t n = 60;
  while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return std::string(S.substr(0, n)) + "\u2026";
}

// Needs a text that ImportNumberShape has passed: with the '+' cut off, "+-5" would otherwise read
// as -5. A value out of range, such as "1e999", is refused.
bool ImportParseDouble(std::string_view S, double& AValue) {
  // from_chars takes no leading '+'.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto r = std::from_chars(S.data(), S.data() + S.size(), AValue);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && std::isfinite(AValue);
}

// Whole numbers beyond 64 bits, such as 9223372036854775808, fail with the range error of
// from_chars.
bool ImportParseInteger(std::string_view S, int64_t& AValue) {
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto r = std::from_chars(S.data(), S.data() + S.size(), AValue);
  return r.ec == std::errc() && r.ptr == S.data() + S.size();
}

// An ISO date, or date and time, in the shapes files write:
// "YYYY-MM-DD", then ' ' or 'T' and "HH:MM", ":SS", ".fff" (any number of
// digits, the first three read). Read at fixed places; TryEncodeDate and
// TryEncodeTime judge the numbers.
struct TImportISOParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
  bool Time = false;
};

// Reads exactly N bytes without a bounds check, so the caller must have checked the length. AValue
// is set only if all of them are digits.
bool ImportDigits(const char* P, int N, int& AValue) {
  int v = 0;
  for (int i = 0; i < N; ++i) {
    // Characters below '0' wrap round to large unsigned values, so the one comparison with 9
    // refuses both sides.
    const unsigned d = static_cast<unsigned char>(P[i]) - unsigned{'0'};
    if (d > 9) return false;
    v = v * 10 + static_cast<int>(d);
  }
  AValue = v;
  return true;
}

// Checks places and digits only; month 13 or hour 99 still passes. On false, A may be partly
// filled and must not be used.
bool ImportISOShape(std::string_view S, TImportISOParts& A) {
  const size_t n = S.size();
  // This test comes before any indexing: the lengths let through are those of a date, of a time to
  // the minute, and of one to the second or finer.
  if (n != 10 && n != 16 && n < 19) return false;
  const char* p = S.data();
  if (p[4] != '-' || p[7] != '-' || !ImportDigits(p, 4, A.Year) || !ImportDigits(p + 5, 2, A.Month) ||
      !ImportDigits(p + 8, 2, A.Day))
    return false;
  A.Time = n > 10;
  if (n == 10) return true;
  if ((p[10] != ' ' && p[10] != 'T') || p[13] != ':' || !ImportDigits(p + 11, 2, A.Hour) ||
      !ImportDigits(p + 14, 2, A.Minute))
    return false;
  if (n == 16) return true;
  if (p[16] != ':' || !ImportDigits(p + 17, 2, A.Second)) return false;
  if (n == 19) return true;
  if (p[19] != '.' || n == 20) return false;
  int ms = 0;
  for (size_t i = 20; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (d > 9) return false;
    // Digits after the third are checked but not added: ".1239" gives 123, cut and not rounded.
    if (i < 23) ms = ms * 10 + static_cast<int>(d);
  }
  // Pads a short fraction to three digits: ".5" has n = 21, so 5 is multiplied twice and becomes
  // 500.
  for (size_t i = n; i < 23; ++i) ms *= 10;
  A.MSec = ms;
  return true;
}

// The value of parts read by ImportISOShape, as TryISOStrToDateTime gives it.
bool ImportISOValue(const TImportISOParts& A, TDateTime& AValue) {
  // The rows of a file come mostly in order of their dates: the last day
  // read is kept (on each thread).
  thread_local int lastYear = -1, lastMonth = -1, lastDay = -1;
  thread_local TDateTime lastDate = 0;
  TDateTime date = lastDate, time = 0;
  if (A.Year != lastYear || A.Month != lastMonth || A.Day != lastDay) {
    if (!TryEncodeDate(A.Year, A.Month, A.Day, date)) return false;
    // Kept only after the encoding succeeded; a refused date must not be found here by the next
    // row. The starting -1 matches no parts, as digits never give a negative number.
    lastYear = A.Year;
    lastMonth = A.Month;
    lastDay = A.Day;
    lastDate = date;
  }
  if (!A.Time) {
    AValue = date;
    return true;
  }
  if (!TryEncodeTime(A.Hour, A.Minute, A.Second, A.MSec, time)) return false;
  // Before day zero the time of day still counts away from zero: 06:00 on day -1 is -1.25, not
  // -0.75.
  AValue = date >= 0 ? date + time : date - time;
  return true;
}

// A whole number of at most 18 digits (it fits 64 bits), an optional
// sign, no leading zero: the value at once. False for any other text,
// which the general way then judges.
bool ImportShortWhole(std::string_view S, int64_t& AValue) {
  size_t p = 0;
  const bool negative = !S.empty() && S[0] == '-';
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) p = 1;
  const size_t digits = S.size() - p;
  // Eighteen nines stay below 2^63, so the loop needs no overflow check. A single "0" passes;
  // "007" does not.
  if (digits == 0 || digits > 18 || (digits > 1 && S[p] == '0')) return false;
  int64_t v = 0;
  for (; p < S.size(); ++p) {
    const unsigned d = static_cast<unsigned char>(S[p]) - unsigned{'0'};
    if (d > 9) return false;
    v = v * 10 + static_cast<int64_t>(d);
  }
  AValue = negative ? -v : v;
  return true;
}

}  // namespace

// A kind past the end of the table is answered with row 0, Text, here and in the two functions
// below.
const char* ImportKindName(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Name; }
const char* ImportKindKey(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Key; }
TFieldType ImportKindFieldType(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Type; }

// Accepts the key or the display name, ignoring case. AKind is left alone when nothing matches.
bool ImportKindByName(std::string_view AName, TImportKind& AKind) {
  auto same = [](std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
             return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
           });
  };
  for (int k = 0; k < cImportKinds; ++k)
    if (same(AName, kImportKindTexts[k].Key) || same(AName, kImportKindTexts[k].Name)) {
      AKind = static_cast<TImportKind>(k);
      return true;
    }
  return false;
}

bool ImportIsBlank(std::string_view S) { return ImportTrim(S).empty(); }

// A 19-digit number is too long for the quick way and is settled by the range check of from_chars.
// "12.0" and "1e3" are refused, as their shape is not whole.
bool ImportReadInteger(std::string_view S, int64_t& AValue) {
  S = ImportTrim(S);
  if (ImportShortWhole(S, AValue)) return true;
  TImportNumberShape shape;
  return ImportNumberShape(S, shape) && shape.Whole && ImportParseInteger(S, AValue);
}

bool ImportReadDouble(std::string_view S, double& AValue) {
  S = ImportTrim(S);
  TImportNumberShape shape;
  return ImportNumberShape(S, shape) && ImportParseDouble(S, AValue);
}

bool ImportReadISODate(std::string_view S, TDateTime& AValue, bool& AWithTime) {
  S = ImportTrim(S);
  TImportISOParts parts;
  if (ImportISOShape(S, parts)) {
    AWithTime = parts.Time;
    // A text of this shape with impossible numbers, such as "2024-02-30", is refused without
    // trying the general way. AWithTime is already set by then, so it means something only on
    // true.
    return ImportISOValue(parts, AValue);
  }
  // "YYYY-MM-DD" at least, ending in a digit: no zone ("Z", "+02:00" end
  // in a letter or have a sign after the time).
  if (S.size() < 10 || !ImportDigit(S[0]) || S[4] != '-' || !ImportDigit(S.back())) return false;
  if (S.size() > 10) {
    // Starts behind the date and its separator, so the dashes of the date are not taken for a
    // zone. "2024-01-05T10:00+02" ends in a digit and is caught only by this search.
    const std::string_view time = S.substr(11);
    if (time.find_first_of("+-") != std::string_view::npos) return false;
  }
  if (!TryISOStrToDateTime(S, AValue)) return false;
  AWithTime = S.size() > 10;
  return true;
}

// Unlike ImportReadISODate, this does not trim S before looking at its shape.
bool ImportReadISODateTime(std::string_view S, TDateTime& AValue) {
  // Any other text, and a shape whose numbers the encoding refuses, goes
  // the general way, so its refusals are the general way's own.
  TImportISOParts parts;
  if (ImportISOShape(S, parts) && ImportISOValue(parts, AValue)) return true;
  return TryISOStrToDateTime(S, AValue);
}

// ------------------------------------------------------------ local date

TImportLocalDate::TImportLocalDate(const TFormatSettings& ASettings)
    : FPattern(ASettings.ShortDateFormat),
      FSeparator(ASettings.DateSeparator),
      FCenturyWindow(ASettings.TwoDigitYearCenturyWindow) {
  // The parts in order; "/" in the pattern stands for the separator.
  int parts = 0;
  // Each part may come once: a pattern such as "dd/mm/dd" ends the constructor before FValid is
  // worked out.
  bool seen[3] = {false, false, false};
  for (size_t i = 0; i < FPattern.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(FPattern[i])));
    size_t n = 1;
    while (i + n < FPattern.size() && std::tolower(static_cast<unsigned char>(FPattern[i + n])) == c) ++n;
    if (c == 'd' || c == 'm' || c == 'y') {
      // Names of days or months ("ddd", "mmm") are not read.
      if ((c != 'y' && n > 2) || parts >= 3) return;
      const int slot = c == 'd' ? 0 : c == 'm' ? 1 : 2;
      if (seen[slot]) return;
      seen[slot] = true;
      FOrder[parts++] = c == 'd' ? 'D' : c == 'm' ? 'M' : 'Y';
      if (c == 'y') FYearDigits = n <= 2 ? 2 : 4;
    } else if (c != '/' && FPattern[i] != FSeparator) {
      return;
    }
    i += n;
  }
  // A digit as separator would be read as part of a number, and a blank one is ruled out as well;
  // Read then refuses every text.
  FValid = parts == 3 && FSeparator != 0 && !ImportDigit(FSeparator) && !ImportBlankChar(FSeparator);
}

// Reads three numbers in the order of FOrder with one separator between them. Day and month take
// one or two digits however the pattern writes them, but the year needs exactly FYearDigits.
bool TImportLocalDate::Read(std::string_view S, TDateTime& AValue) const {
  if (!FValid) return false;
  S = ImportTrim(S);
  int n[3] = {0, 0, 0};
  size_t p = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (p >= S.size() || S[p] != FSeparator) return false;
      ++p;
    }
    const size_t from = p;
    while (p < S.size() && ImportDigit(S[p]) && p - from < 4) n[k] = n[k] * 10 + (S[p++] - '0');
    // At most four digits are taken, so a fifth is left over and fails at the separator or end
    // check.
    const size_t digits = p - from;
    if (FOrder[k] == 'Y' ? static_cast<int>(digits) != FYearDigits : (digits < 1 || digits > 2)) return false;
  }
  if (p != S.size()) return false;
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < 3; ++k) (FOrder[k] == 'Y' ? y : FOrder[k] == 'M' ? m : d) = n[k];
  if (FYearDigits == 2) {
    // The century whose window holds the year, as the settings read two
    // digits elsewhere.
    uint16_t cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    // With the year at 2025 and a window of 50, the pivot is 1975: 80 becomes 1980, while 30
    // becomes 1930, lies before the pivot and moves to 2030.
    const int pivot = cy - FCenturyWindow;
    y += pivot / 100 * 100;
    if (y < pivot) y += 100;
  }
  return TryEncodeDate(y, m, d, AValue);
}

// ---------------------------------------------------------------- stats

namespace {

// The kinds a whole number fits; its magnitude kept.
uint8_t ImportWholeFits(int64_t AValue, double& AMaxMagnitude) {
  uint8_t fits = ImportKindBit(ikLargeint) | ImportKindBit(ikFloat);
  // 3000000000 is past the 32-bit limit, so it loses ikInteger but keeps ikLargeint and ikFloat.
  if (AValue >= INT32_MIN && AValue <= INT32_MAX) fits |= ImportKindBit(ikInteger);
  AMaxMagnitude = std::max(AMaxMagnitude, std::fabs(static_cast<double>(AValue)));
  return fits;
}

}  // namespace

// Works out the kinds this value fits and removes the others from Fits; a kind once removed never
// returns. Blank values only count as nulls and rule nothing out.
void TImportColumnStats::Add(std::string_view AValue, int64_t ALine, const TImportLocalDate* ALocal) {
  const std::string_view v = ImportTrim(AValue);
  if (v.empty()) {
    ++Nulls;
    return;
  }
  Seen = true;
  // No kind is left to rule out, so the parsing is saved; Seen is already set.
  if (Fits == 0) return;
  uint8_t fits = 0;
  constexpr uint8_t numbers = ImportKindBit(ikInteger) | ImportKindBit(ikLargeint) | ImportKindBit(ikFloat);
  constexpr uint8_t dates = ImportKindBit(ikDate) | ImportKindBit(ikDateTime);
  TImportNumberShape shape;
  int64_t whole = 0;
  TImportISOParts parts;
  if ((Fits & numbers) && ImportShortWhole(v, whole)) {
    fits = ImportWholeFits(whole, MaxMagnitude);
  } else if ((Fits & numbers) && ImportNumberShape(v, shape)) {
    if (shape.Whole) {
      // A whole number too long for 64 bits leaves fits at 0, so it rules out ikFloat as well and
      // the column is not read as rounded doubles.
      if (ImportParseInteger(v, whole)) fits = ImportWholeFits(whole, MaxMagnitude);
    } else {
      double d = 0;
      if (ImportParseDouble(v, d)) {
        fits = ImportKindBit(ikFloat);
        // Decimals of the value written out: "1.250e-1" has Fraction 2 and Exponent -1, giving 3
        // for 0.125; "1.5e3" gives -2, raised to 0.
        const int64_t decimals = std::clamp<int64_t>(shape.Fraction - shape.Exponent, 0, 400);
        Decimals = std::max(Decimals, static_cast<int32_t>(decimals));
        MaxMagnitude = std::max(MaxMagnitude, std::fabs(d));
      }
    }
  } else if ((Fits & dates) && ImportISOShape(v, parts)) {
    // The numbers judged as TryEncodeDate and TryEncodeTime judge them;
    // the time of day in whole milliseconds, as the value holds it.
    if (parts.Year >= 1 && parts.Day >= 1 && parts.Day <= DaysInAMonth(parts.Year, parts.Month) && parts.Hour < 24 &&
        parts.Minute < 60 && parts.Second < 60) {
      fits = ImportKindBit(ikDateTime);
      if (!parts.Time) fits |= ImportKindBit(ikDate);
      const int64_t ms = ((parts.Hour * 60 + parts.Minute) * 60 + parts.Second) * int64_t{1000} + parts.MSec;
      // 10:30:00 is 37800000 ms, a multiple of 60000, so it sets HasTime but not HasSeconds.
      if (ms != 0) HasTime = true;
      if (ms % 60000 != 0) HasSeconds = true;
    }
  } else if (Fits & dates) {
    TDateTime t = 0;
    bool withTime = false;
    if (ImportReadISODate(v, t, withTime)) {
      fits = ImportKindBit(ikDateTime);
      if (!withTime) fits |= ImportKindBit(ikDate);
      // Rounded, because the fraction of a day is seldom exact in binary; fabs covers dates before
      // day zero.
      const int64_t ms = std::llround(std::fabs(t - std::trunc(t)) * 86400000.0);
      if (ms != 0) HasTime = true;
      if (ms % 60000 != 0) HasSeconds = true;
    }
  }
  // Tried only when nothing else matched, so a value that reads as an ISO date takes ikLocalDate
  // away even if the pattern would read it too.
  if ((Fits & ImportKindBit(ikLocalDate)) && fits == 0 && ALocal) {
    TDateTime t = 0;
    if (ALocal->Read(v, t)) fits = ImportKindBit(ikLocalDate);
  }
  // Kinds that fitted up to this row and fail on it. Since each can drop only once, the line and
  // value stored below are those of its first misfit.
  const uint8_t dropped = Fits & ~fits;
  if (dropped == 0) return;
  for (int k = 1; k < cImportKinds; ++k)
    if (dropped & (1u << k)) {
      MisfitLine[k] = ALine;
      MisfitValue[k] = ImportShortValue(AValue);
    }
  Fits &= fits;
}

void TImportColumnStats::Merge(const TImportColumnStats& ALater) {
  // ALater must hold the rows after these. A kind already lost here keeps its own earlier misfit;
  // only kinds first lost in ALater take the line and value from there.
  const uint8_t dropped = Fits & ~ALater.Fits;
  for (int k = 1; k < cImportKinds; ++k)
    if (dropped & (1u << k)) {
      MisfitLine[k] = ALater.MisfitLine[k];
      MisfitValue[k] = ALater.MisfitValue[k];
    }
  Fits &= ALater.Fits;
  Seen |= ALater.Seen;
  Nulls += ALater.Nulls;
  HasTime |= ALater.HasTime;
  HasSeconds |= ALater.HasSeconds;
  Decimals = std::max(Decimals, ALater.Decimals);
  MaxMagnitude = std::max(MaxMagnitude, ALater.MaxMagnitude);
}

TImportKind TImportColumnStats::Detected() const {
  // A column of blanks has ruled nothing out, so its remaining bits say nothing and it stays text.
  if (!Seen) return ikText;
  // Narrow kinds come first: whole numbers also fit ikFloat, and plain dates also fit ikDateTime.
  // ikInteger is not proposed; a column of small whole numbers gives ikLargeint.
  for (TImportKind k : {ikLargeint, ikFloat, ikDate, ikDateTime, ikLocalDate})
    if (Fits & ImportKindBit(k)) return k;
  return ikText;
}

std::string TImportColumnStats::Misfit(TImportKind AKind, int32_t AColumn, const std::string& AColumnName,
                                       const char* APlace) const {
  if (Fit(AKind)) return {};
  // In the order of TImportKind, like the table of names.
  static const char* const kWhat[cImportKinds] = {"",
                                                  "a whole number in 32 bits",
                                                  "a whole number in 64 bits",
                                                  "a number",
                                                  "an ISO date (YYYY-MM-DD)",
                                                  "an ISO date and time",
                                                  "a date in the short date pattern"};
  return APlace + (" " + std::to_string(MisfitLine[AKind])) + ", column " + std::to_string(AColumn) + " (\"" +
         ImportShortValue(AColumnName) + "\"): \"" + MisfitValue[AKind] + "\" is not " + kWhat[AKind];
}

int32_t TImportColumnStats::DisplayDecimals() const {
  int32_t whole = 1;
  // Counts the digits before the point of the largest value: 1234.5 is divided three times and
  // gives 4. That leaves 11 of 15 digits for decimals, so a wide column shows fewer than its texts
  // had.
  for (double m = MaxMagnitude; m >= 10 && whole < 15; m /= 10) ++whole;
  return std::clamp(std::min(Decimals, 15 - whole), 0, 15);
}
