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
constexpr TImportKindText kImportKindTexts[cImportKinds] = {{"Text", "text", dbft::String},
                                                            {"Integer", "integer", dbft::Integer},
                                                            {"Large integer", "largeint", dbft::Largeint},
                                                            {"Double", "double", dbft::Float},
                                                            {"Date", "date", dbft::Date},
                                                            {"Date and time", "datetime", dbft::DateTime},
                                                            {"Date (short date)", "localdate", dbft::Date}};

bool ImportBlankChar(char C) { return C == ' ' || C == '\t'; }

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
      if (S[p] != '0') fracSignificant = p - from + 1;
      ++p;
    }
    fracDigits = p - from;
  }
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
  size_t n = 60;
  while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return std::string(S.substr(0, n)) + "\u2026";
}

bool ImportParseDouble(std::string_view S, double& AValue) {
  // from_chars takes no leading '+'.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto r = std::from_chars(S.data(), S.data() + S.size(), AValue);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && std::isfinite(AValue);
}

bool ImportParseInteger(std::string_view S, int64_t& AValue) {
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto r = std::from_chars(S.data(), S.data() + S.size(), AValue);
  return r.ec == std::errc() && r.ptr == S.data() + S.size();
}

}  // namespace

const char* ImportKindName(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Name; }
const char* ImportKindKey(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Key; }
TFieldType ImportKindFieldType(TImportKind AKind) { return kImportKindTexts[AKind < cImportKinds ? AKind : 0].Type; }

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

bool ImportReadInteger(std::string_view S, int64_t& AValue) {
  S = ImportTrim(S);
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
  // "YYYY-MM-DD" at least, ending in a digit: no zone ("Z", "+02:00" end
  // in a letter or have a sign after the time).
  if (S.size() < 10 || !ImportDigit(S[0]) || S[4] != '-' || !ImportDigit(S.back())) return false;
  if (S.size() > 10) {
    const std::string_view time = S.substr(11);
    if (time.find_first_of("+-") != std::string_view::npos) return false;
  }
  if (!TryISOStrToDateTime(S, AValue)) return false;
  AWithTime = S.size() > 10;
  return true;
}

// ------------------------------------------------------------ local date

TImportLocalDate::TImportLocalDate(const TFormatSettings& ASettings)
    : FPattern(ASettings.ShortDateFormat),
      FSeparator(ASettings.DateSeparator),
      FCenturyWindow(ASettings.TwoDigitYearCenturyWindow) {
  // The parts in order; "/" in the pattern stands for the separator.
  int parts = 0;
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
  FValid = parts == 3 && FSeparator != 0 && !ImportDigit(FSeparator) && !ImportBlankChar(FSeparator);
}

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
    const int pivot = cy - FCenturyWindow;
    y += pivot / 100 * 100;
    if (y < pivot) y += 100;
  }
  return TryEncodeDate(y, m, d, AValue);
}

// ---------------------------------------------------------------- stats

void TImportColumnStats::Add(std::string_view AValue, int64_t ALine, const TImportLocalDate* ALocal) {
  const std::string_view v = ImportTrim(AValue);
  if (v.empty()) {
    ++Nulls;
    return;
  }
  Seen = true;
  if (Fits == 0) return;
  uint8_t fits = 0;
  constexpr uint8_t numbers = ImportKindBit(ikInteger) | ImportKindBit(ikLargeint) | ImportKindBit(ikFloat);
  constexpr uint8_t dates = ImportKindBit(ikDate) | ImportKindBit(ikDateTime);
  TImportNumberShape shape;
  if ((Fits & numbers) && ImportNumberShape(v, shape)) {
    if (shape.Whole) {
      int64_t i = 0;
      if (ImportParseInteger(v, i)) {
        fits = ImportKindBit(ikLargeint) | ImportKindBit(ikFloat);
        if (i >= INT32_MIN && i <= INT32_MAX) fits |= ImportKindBit(ikInteger);
        MaxMagnitude = std::max(MaxMagnitude, std::fabs(static_cast<double>(i)));
      }
    } else {
      double d = 0;
      if (ImportParseDouble(v, d)) {
        fits = ImportKindBit(ikFloat);
        const int64_t decimals = std::clamp<int64_t>(shape.Fraction - shape.Exponent, 0, 400);
        Decimals = std::max(Decimals, static_cast<int32_t>(decimals));
        MaxMagnitude = std::max(MaxMagnitude, std::fabs(d));
      }
    }
  } else if (Fits & dates) {
    TDateTime t = 0;
    bool withTime = false;
    if (ImportReadISODate(v, t, withTime)) {
      fits = ImportKindBit(ikDateTime);
      if (!withTime) fits |= ImportKindBit(ikDate);
      const int64_t ms = std::llround(std::fabs(t - std::trunc(t)) * 86400000.0);
      if (ms != 0) HasTime = true;
      if (ms % 60000 != 0) HasSeconds = true;
    }
  }
  if ((Fits & ImportKindBit(ikLocalDate)) && fits == 0 && ALocal) {
    TDateTime t = 0;
    if (ALocal->Read(v, t)) fits = ImportKindBit(ikLocalDate);
  }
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
  if (!Seen) return ikText;
  for (TImportKind k : {ikLargeint, ikFloat, ikDate, ikDateTime, ikLocalDate})
    if (Fits & ImportKindBit(k)) return k;
  return ikText;
}

std::string TImportColumnStats::Misfit(TImportKind AKind, int32_t AColumn, const std::string& AColumnName,
                                       const char* APlace) const {
  if (Fit(AKind)) return {};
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
  for (double m = MaxMagnitude; m >= 10 && whole < 15; m /= 10) ++whole;
  return std::clamp(std::min(Decimals, 15 - whole), 0, 15);
}
