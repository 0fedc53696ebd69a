#include "rtl/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rtl/allocbound.h"
#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"

namespace {

// Pictures and format texts may come from scripts and be long: the loops
// over them look at the time bound of a script run once per this many
// characters, and a text that grows checks its size, and that of the value
// it becomes, against the memory bound first.
constexpr size_t kCheckEvery = size_t{1} << 16;

inline void CheckTimeAt(size_t AIndex) {
  if ((AIndex & (kCheckEvery - 1)) == 0) TTimeLimit::Check();
}

inline void CheckGrowth(const std::string& AOut, size_t AAdd) {
  TVarAllocLimit::Check(2 * static_cast<int64_t>(AOut.size() + AAdd));
}

// ---------------------------------------------------------------------------
// Decimal digits of a value: Value = 0.D[0]D[1]... * 10^Exp. Count 0 is zero.
// Every number formatter works on this form, so rounding is decimal.
struct TDecimal {
  bool Negative = false;
  int Exp = 0;
  int Count = 0;
  char D[24] = {};

  bool IsZero() const { return Count == 0; }
  char Digit(int i) const { return (i >= 0 && i < Count) ? D[i] : '0'; }

  void Trim() {
    while (Count > 0 && D[Count - 1] == '0') --Count;
    if (Count == 0) Exp = 0;
  }

  // Keeps the digits before index Pos, rounding half away from zero.
  void RoundAt(int Pos) {
    if (Pos >= Count) return;
    if (Pos < 0) {
      Count = 0;
      Exp = 0;
      return;
    }
    bool up = D[Pos] >= '5';
    Count = Pos;
    if (up) {
      int i = Pos - 1;
      while (i >= 0 && D[i] == '9') D[i--] = '0';
      if (i >= 0) {
        ++D[i];
      } else {
        // Carry out of the first digit: the value becomes 10^Exp.
        D[0] = '1';
        Count = 1;
        ++Exp;
      }
    }
    Trim();
  }
};

constexpr int kMaxDoubleDigits = 17;

constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};

// The digits of |v| correctly rounded to APrecision significant ones (ties
// to even, as to_chars rounds the exact binary value) in integers: |v| =
// m * 2^e exactly, so m * 10^k shifted right by -e is |v| * 10^k. Taken
// where m * 10^k fits 128 bits and |v| has a fraction (about 1e-8 to 2^52):
// N holds APrecision digits, |v| ~ N * 10^(AExp - APrecision). False
// elsewhere (to_chars takes those).
bool ScaledDigits(double v, int APrecision, uint64_t& N, int& AExp) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF) return false;
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // |v| = m / 2^shift
  if (shift <= 0 || shift >= 127) return false;
  // 2^b <= |v| < 2^(b+1): floor(log10 |v|) is floor(b log10 2) or one more.
  const int b = 52 - shift;
  int exp10 = ((b * 78913) >> 18) + 1;  // floor(b log10 2) + 1 for |b| < 2^11
  for (int tries = 0; tries < 2; ++tries) {
    const int k = APrecision - exp10;
    if (k < 0 || k > 22) return false;
    const unsigned __int128 pow = k <= 19 ? kPow10[k] : static_cast<unsigned __int128>(kPow10[19]) * kPow10[k - 19];
    const unsigned __int128 x = static_cast<unsigned __int128>(m) * pow;
    const unsigned __int128 q = x >> shift;
    if (q >= kPow10[APrecision]) {
      ++exp10;
      continue;
    }
    if (q < kPow10[APrecision - 1]) return false;
    const unsigned __int128 rest = x & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    N = static_cast<uint64_t>(q);
    if (rest > half || (rest == half && (N & 1))) ++N;
    if (N == kPow10[APrecision]) {
      // Rounded up to the next power of ten.
      N = kPow10[APrecision - 1];
      ++exp10;
    }
    AExp = exp10;
    return true;
  }
  return false;
}

// Correctly rounded decimal digits of |v| at Precision significant digits.
TDecimal DecimalFromDouble(double v, int Precision) {
  TDecimal d;
  d.Negative = std::signbit(v);
  if (Precision < 1) Precision = 1;
  if (Precision > kMaxDoubleDigits) Precision = kMaxDoubleDigits;
  if (v == 0) return d;
  uint64_t n = 0;
  if (ScaledDigits(v, Precision, n, d.Exp)) {
    for (int i = Precision - 1; i >= 0; --i) {
      d.D[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    d.Count = Precision;
    d.Trim();
    return d;
  }
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, Precision - 1);
  *res.ptr = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.D[d.Count++] = *p;
  int e = (*p == 'e') ? std::atoi(p + 1) : 0;
  d.Exp = e + 1;
  d.Trim();
  return d;
}

TDecimal DecimalFromCurrency(Currency c) {
  TDecimal d;
  d.Negative = c.Raw < 0;
  uint64_t mag = c.Raw < 0 ? 0 - static_cast<uint64_t>(c.Raw) : static_cast<uint64_t>(c.Raw);
  if (mag == 0) return d;
  char tmp[24];
  int n = 0;
  while (mag) {
    tmp[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  }
  for (int i = 0; i < n; ++i) d.D[i] = tmp[n - 1 - i];
  d.Count = n;
  d.Exp = n - 4;
  d.Trim();
  return d;
}

void AppendUInt(std::string& out, uint64_t v, int minDigits = 1) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = n; i < minDigits; ++i) out += '0';
  while (n) out += tmp[--n];
}

void AppendExponent(std::string& out, int e, bool alwaysSign, int minDigits) {
  if (e < 0)
    out += '-';
  else if (alwaysSign)
    out += '+';
  AppendUInt(out, static_cast<uint64_t>(e < 0 ? -e : e), minDigits < 1 ? 1 : minDigits);
}

std::string SpecialFloat(double v) {
  if (std::isnan(v)) return "Nan";
  return v < 0 ? "-Inf" : "+Inf";
}

// Fixed, number and currency bodies (no sign) written at P: the integer
// digits ("0" when there are none), grouped when Group says so, and
// exactly Digits decimals. The caller clips Digits to 18 and takes the
// general form past 19 integer digits, so 64 characters hold it.
char* WriteFixedBody(char* P, const TDecimal& d, int Digits, bool Group, const TFormatSettings& FS) {
  if (d.Exp <= 0 || d.IsZero()) {
    *P++ = '0';
  } else {
    const char sep = Group ? FS.ThousandSeparator : 0;
    for (int i = 0; i < d.Exp; ++i) {
      *P++ = d.Digit(i);
      const int rest = d.Exp - 1 - i;
      if (sep && rest > 0 && rest % 3 == 0) *P++ = sep;
    }
  }
  if (Digits > 0) {
    *P++ = FS.DecimalSeparator;
    for (int i = 0; i < Digits; ++i) *P++ = d.Digit(d.Exp + i);
  }
  return P;
}

std::string GeneralText(TDecimal d, int Precision, int Digits, const TFormatSettings& FS) {
  if (d.IsZero()) return "0";
  std::string out;
  if (d.Negative) out += '-';
  if (d.Exp > Precision || d.Exp < -3) {
    out += d.D[0];
    if (d.Count > 1) {
      out += FS.DecimalSeparator;
      out.append(d.D + 1, d.Count - 1);
    }
    out += 'E';
    AppendExponent(out, d.Exp - 1, false, Digits);
    return out;
  }
  if (d.Exp <= 0) {
    out += '0';
    out += FS.DecimalSeparator;
    out.append(static_cast<size_t>(-d.Exp), '0');
    out.append(d.D, d.Count);
    return out;
  }
  for (int i = 0; i < d.Exp; ++i) out += d.Digit(i);
  if (d.Count > d.Exp) {
    out += FS.DecimalSeparator;
    out.append(d.D + d.Exp, d.Count - d.Exp);
  }
  return out;
}

std::string ExponentText(TDecimal d, int Precision, int Digits, const TFormatSettings& FS) {
  std::string out;
  if (d.Negative && !d.IsZero()) out += '-';
  out += d.Digit(0);
  if (Precision > 1) {
    out += FS.DecimalSeparator;
    for (int i = 1; i < Precision; ++i) out += d.Digit(i);
  }
  out += 'E';
  AppendExponent(out, d.IsZero() ? 0 : d.Exp - 1, true, Digits);
  return out;
}

std::string CurrencyText(const std::string& body, bool neg, const TFormatSettings& FS) {
  const std::string& c = FS.CurrencyString;
  if (!neg) {
    switch (FS.CurrencyFormat) {
      case 1: return body + c;
      case 2: return c + " " + body;
      case 3: return body + " " + c;
      default: return c + body;
    }
  }
  switch (FS.NegCurrFormat) {
    case 1: return "-" + c + body;
    case 2: return c + "-" + body;
    case 3: return c + body + "-";
    case 4: return "(" + body + c + ")";
    case 5: return "-" + body + c;
    case 6: return body + "-" + c;
    case 7: return body + c + "-";
    case 8: return "-" + body + " " + c;
    case 9: return "-" + c + " " + body;
    case 10: return body + " " + c + "-";
    case 11: return c + " " + body + "-";
    case 12: return c + " -" + body;
    case 13: return body + "- " + c;
    case 14: return "(" + c + " " + body + ")";
    case 15: return "(" + body + " " + c + ")";
    default: return "(" + c + body + ")";
  }
}

int Clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Fixed, number and currency of a decimal already taken at its precision.
std::string FixedLike(TDecimal d, TFloatFormat Format, int Digits, const TFormatSettings& FS) {
  Digits = Clip(Digits, 0, 18);
  d.RoundAt(d.Exp + Digits);
  const bool neg = d.Negative && !d.IsZero();
  char buf[64];
  char* body = buf + 1;
  char* end = WriteFixedBody(body, d, Digits, Format != ffFixed, FS);
  if (Format == ffCurrency) return CurrencyText(std::string(body, end), neg, FS);
  if (neg) *--body = '-';
  return std::string(body, end);
}

std::string DecimalToStrF(TDecimal d, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& FS) {
  switch (Format) {
    case ffGeneral: return GeneralText(d, Precision, Clip(Digits, 0, 4), FS);
    case ffExponent: return ExponentText(d, Precision, Clip(Digits, 0, 4), FS);
    default:
      // Too many integer digits for the precision: scientific.
      if (d.Exp > Precision) return GeneralText(d, Precision, 0, FS);
      return FixedLike(d, Format, Digits, FS);
  }
}

// The fixed or number text of v at 15 significant digits and ADigits
// decimals (0..18) written at P, in integers: the digits ScaledDigits gives,
// rounded half away from zero at the last decimal as TDecimal::RoundAt
// does. Nil where ScaledDigits takes no part or the number needs the
// general form; the decimal way then writes it.
char* QuickFixedText(char* P, double v, bool AGroup, int ADigits, const TFormatSettings& FS) {
  uint64_t n = 0;
  int exp = 0;
  if (v != 0 && (!ScaledDigits(v, 15, n, exp) || exp > 15)) return nullptr;
  // |v| = n * 10^(exp - 15); kept: the whole part and ADigits decimals.
  uint64_t whole = 0, decimals = 0;
  const int drop = 15 - exp - ADigits;
  if (n == 0) {
  } else if (drop > 0) {
    uint64_t kept = 0;
    if (drop <= 15) {
      kept = n / kPow10[drop];
      if (n % kPow10[drop] >= 5 * kPow10[drop - 1]) ++kept;
    }
    whole = kept / kPow10[ADigits];
    decimals = kept % kPow10[ADigits];
  } else {
    const int places = 15 - exp;  // decimals of n, at most ADigits
    whole = places <= 15 ? n / kPow10[places] : 0;
    decimals = (places <= 15 ? n % kPow10[places] : n) * kPow10[ADigits - places];
  }
  if (std::signbit(v) && (whole != 0 || decimals != 0)) *P++ = '-';
  char digits[24];
  char* d = digits + sizeof digits;
  const char sep = AGroup ? FS.ThousandSeparator : 0;
  int written = 0;
  do {
    if (sep && written > 0 && written % 3 == 0) *--d = sep;
    *--d = static_cast<char>('0' + whole % 10);
    whole /= 10;
    ++written;
  } while (whole != 0);
  P = std::copy(d, digits + sizeof digits, P);
  if (ADigits > 0) {
    *P++ = FS.DecimalSeparator;
    for (int i = ADigits - 1; i >= 0; --i) {
      P[i] = static_cast<char>('0' + decimals % 10);
      decimals /= 10;
    }
    P += ADigits;
  }
  return P;
}

// ---------------------------------------------------------------------------
// Picture formats

struct TSection {
  std::string_view Text;
  int IntCount = 0;       // digit places before the decimal point
  int FirstZeroInt = -1;  // index among them of the first '0'
  int FracCount = 0;      // digit places after the point
  int FracMin = 0;        // places up to the last '0' after the point
  bool Thousands = false;
  bool Scientific = false;
  bool HasPoint = false;

  int MinInt() const { return FirstZeroInt < 0 ? 0 : IntCount - FirstZeroInt; }
};

// The quoting rule of pictures: a quote mark opens a literal run that the
// same mark closes; the marks themselves are dropped. True when c was taken
// that way (a quoted character goes to Literal), false for picture code.
template <class TLiteral>
bool TakeQuoted(char c, char& quote, TLiteral&& Literal) {
  if (quote) {
    if (c == quote)
      quote = 0;
    else
      Literal(c);
    return true;
  }
  if (c == '"' || c == '\'') {
    quote = c;
    return true;
  }
  return false;
}

// Splits the picture at ';' outside quotes into at most three sections.
int SplitSections(std::string_view fmt, std::string_view out[3]) {
  int n = 0;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    CheckTimeAt(i);
    char c = fmt[i];
    if (TakeQuoted(c, quote, [](char) {})) continue;
    if (c == ';') {
      out[n++] = fmt.substr(start, i - start);
      start = i + 1;
      if (n == 2) break;
    }
  }
  if (n < 3) out[n++] = fmt.substr(start);
  return n;
}

bool IsExponentAt(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

TSection AnalyzeSection(std::string_view s) {
  TSection r;
  r.Text = s;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    CheckTimeAt(i);
    char c = s[i];
    if (TakeQuoted(c, quote, [](char) {})) continue;
    switch (c) {
      case '0':
      case '#':
        if (!r.HasPoint) {
          if (c == '0' && r.FirstZeroInt < 0) r.FirstZeroInt = r.IntCount;
          ++r.IntCount;
        } else {
          ++r.FracCount;
          if (c == '0') r.FracMin = r.FracCount;
        }
        break;
      case '.': r.HasPoint = true; break;
      case ',': r.Thousands = true; break;
      case 'E':
      case 'e':
        if (IsExponentAt(s, i)) {
          r.Scientific = true;
          return r;  // the rest are exponent places and literals
        }
        break;
      default: break;
    }
  }
  return r;
}

// Writes the section with integer digits `ip` (already padded to the
// minimum), fraction digits `fp`, and for scientific pictures the exponent.
std::string ApplySection(const TSection& sec, const std::string& ip, const std::string& fp, int exponent,
                         const TFormatSettings& FS) {
  std::string out;
  std::string_view s = sec.Text;
  const int L = static_cast<int>(ip.size());
  const bool group = sec.Thousands && !sec.Scientific;
  int intPlace = 0, fracPlace = 0;
  bool pointDone = false, intDone = false;
  auto emitDigit = [&](int idx) {  // idx from the left of ip
    out += ip[idx];
    int rest = L - 1 - idx;
    if (group && rest > 0 && rest % 3 == 0 && FS.ThousandSeparator) out += FS.ThousandSeparator;
  };
  auto emitAllInt = [&]() {
    if (intDone) return;
    intDone = true;
    for (int i = 0; i < L; ++i) {
      CheckTimeAt(static_cast<size_t>(i));
      emitDigit(i);
    }
  };
  auto literal = [&](char c) { out += c; };
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    CheckTimeAt(i);
    char c = s[i];
    if (TakeQuoted(c, quote, literal)) continue;
    switch (c) {
      case '0':
      case '#':
        if (!pointDone) {
          int pos = sec.IntCount - 1 - intPlace;  // position from the right
          if (intPlace == 0) {
            for (int k = 0; k < L - pos; ++k) {
              CheckTimeAt(static_cast<size_t>(k));
              emitDigit(k);
            }
          } else if (pos < L) {
            emitDigit(L - 1 - pos);
          }
          ++intPlace;
          if (intPlace == sec.IntCount) intDone = true;
        } else {
          if (fracPlace < static_cast<int>(fp.size())) out += fp[fracPlace];
          ++fracPlace;
        }
        break;
      case '.':
        if (!pointDone) {
          pointDone = true;
          if (sec.IntCount == 0) emitAllInt();
          if (!fp.empty()) out += FS.DecimalSeparator;
        }
        break;
      case ',': break;
      case 'E':
      case 'e':
        if (sec.Scientific && IsExponentAt(s, i)) {
          if (sec.IntCount == 0 && !sec.HasPoint) emitAllInt();
          bool always = s[i + 1] == '+';
          out += c;
          i += 2;
          int places = 0;
          while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
            ++places;
            ++i;
          }
          --i;
          AppendExponent(out, exponent, always, Clip(places, 1, 4));
          // Anything after the exponent is literal text.
          for (size_t j = i + 1; j < s.size(); ++j)
            if (!TakeQuoted(s[j], quote, literal)) out += s[j];
          return out;
        }
        out += c;
        break;
      default: out += c; break;
    }
  }
  return out;
}

// Formats d (taken at its precision) with one picture section. Returns
// false when the value rounds to zero so the caller can pick the zero
// section.
bool FormatWithSection(const TSection& sec, TDecimal d, const TFormatSettings& FS, std::string& out) {
  std::string ip, fp;
  int exponent = 0;
  if (sec.Scientific) {
    int intPlaces = sec.IntCount > 0 ? sec.IntCount : 1;
    d.RoundAt(intPlaces + sec.FracCount);
    if (!d.IsZero()) exponent = d.Exp - intPlaces;
    for (int i = 0; i < intPlaces; ++i) ip += d.Digit(i);
    if (d.IsZero() && sec.MinInt() < intPlaces) {
      // A zero mantissa keeps only the places the picture forces.
      ip.assign(static_cast<size_t>(sec.MinInt()), '0');
    }
    for (int i = 0; i < sec.FracCount; ++i) {
      CheckTimeAt(static_cast<size_t>(i));
      fp += d.Digit(intPlaces + i);
    }
  } else {
    d.RoundAt(d.Exp + sec.FracCount);
    if (d.Exp > 0 && !d.IsZero())
      for (int i = 0; i < d.Exp; ++i) ip += d.Digit(i);
    int minInt = sec.MinInt();
    if (static_cast<int>(ip.size()) < minInt) ip.insert(0, minInt - ip.size(), '0');
    for (int i = 0; i < sec.FracCount; ++i) {
      CheckTimeAt(static_cast<size_t>(i));
      fp += d.Digit(d.Exp + i);
    }
  }
  while (static_cast<int>(fp.size()) > sec.FracMin && fp.back() == '0') fp.pop_back();
  out = ApplySection(sec, ip, fp, exponent, FS);
  return !d.IsZero();
}

std::string FormatDecimalPicture(const std::string& Fmt, TDecimal d, int Precision, const TFormatSettings& FS) {
  std::string_view sections[3];
  int n = SplitSections(Fmt, sections);
  bool neg = d.Negative && !d.IsZero();
  int idx = 0;
  bool sign = false;
  if (d.IsZero() && n >= 3 && !sections[2].empty()) {
    idx = 2;
  } else if (neg) {
    if (n >= 2 && !sections[1].empty())
      idx = 1;
    else
      sign = true;
  }
  TSection sec = AnalyzeSection(sections[idx]);
  // Too many integer digits for a fixed picture: general form.
  if (!sec.Scientific && d.Exp > 18) return GeneralText(d, Precision, 0, FS);
  std::string out;
  bool nonZero = FormatWithSection(sec, d, FS, out);
  if (!nonZero && idx != 2 && !d.IsZero()) {
    // Rounded away to zero: the zero section, or the first without sign.
    int z = (n >= 3 && !sections[2].empty()) ? 2 : 0;
    TDecimal zero;
    FormatWithSection(AnalyzeSection(sections[z]), zero, FS, out);
    return out;
  }
  if (sign) out.insert(out.begin(), '-');
  return out;
}

// ---------------------------------------------------------------------------
// Date and time pictures

struct TDateParts {
  uint16_t Year, Month, Day, DOW, Hour, Min, Sec, MSec;
};

bool StartsNoCase(std::string_view s, size_t i, const char* lit) {
  size_t n = std::strlen(lit);
  return i + n <= s.size() && SameText(s.substr(i, n), lit);
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void AppendPadded(std::string& out, unsigned v, int width) { AppendUInt(out, v, width); }

void FormatDateParts(std::string& out, std::string_view f, const TDateParts& p, const TFormatSettings& FS, int nesting);

// A following am/pm marker (before the next hour) selects the 12-hour clock.
bool TwelveHourClockAt(std::string_view f, size_t i) {
  char q = 0;
  for (size_t k = i; k < f.size(); ++k) {
    char t = f[k];
    if (TakeQuoted(t, q, [](char) {})) continue;
    if (t == 'a' || t == 'A')
      return StartsNoCase(f, k, "AM/PM") || StartsNoCase(f, k, "A/P") || StartsNoCase(f, k, "AMPM");
    if (t == 'h' || t == 'H') return false;
  }
  return false;
}

// m, mm: the month's number; mmm, mmmm: its short or long name.
void AppendMonth(std::string& out, int cnt, const TDateParts& p, const TFormatSettings& FS) {
  if (cnt == 1)
    AppendPadded(out, p.Month, 1);
  else if (cnt == 2)
    AppendPadded(out, p.Month, 2);
  else if (p.Month >= 1 && p.Month <= 12)
    out += cnt == 3 ? FS.ShortMonthNames[p.Month - 1] : FS.LongMonthNames[p.Month - 1];
}

// d, dd: the day; ddd, dddd: the weekday's name; ddddd, dddddd: the short
// or long date format.
void AppendDay(std::string& out, int cnt, const TDateParts& p, const TFormatSettings& FS, int nesting) {
  switch (cnt) {
    case 1: AppendPadded(out, p.Day, 1); break;
    case 2: AppendPadded(out, p.Day, 2); break;
    case 3:
      if (p.DOW >= 1 && p.DOW <= 7) out += FS.ShortDayNames[p.DOW - 1];
      break;
    case 4:
      if (p.DOW >= 1 && p.DOW <= 7) out += FS.LongDayNames[p.DOW - 1];
      break;
    case 5: FormatDateParts(out, FS.ShortDateFormat, p, FS, nesting + 1); break;
    default: FormatDateParts(out, FS.LongDateFormat, p, FS, nesting + 1); break;
  }
}

// The am/pm markers and the weekday names that start with 'a' at f[i];
// any other 'a' is copied. Returns the characters taken.
size_t AppendMarker(std::string& out, std::string_view f, size_t i, const TDateParts& p, const TFormatSettings& FS) {
  bool pm = p.Hour >= 12;
  if (StartsNoCase(f, i, "AM/PM")) {
    out.append(f.substr(i + (pm ? 3 : 0), 2));
    return 5;
  }
  if (StartsNoCase(f, i, "A/P")) {
    out += f[i + (pm ? 2 : 0)];
    return 3;
  }
  if (StartsNoCase(f, i, "AMPM")) {
    out += pm ? FS.TimePMString : FS.TimeAMString;
    return 4;
  }
  if (StartsNoCase(f, i, "AAAA")) {
    if (p.DOW >= 1 && p.DOW <= 7) out += FS.LongDayNames[p.DOW - 1];
    return 4;
  }
  if (StartsNoCase(f, i, "AAA")) {
    if (p.DOW >= 1 && p.DOW <= 7) out += FS.ShortDayNames[p.DOW - 1];
    return 3;
  }
  out += f[i];
  return 1;
}

void FormatDateParts(std::string& out, std::string_view f, const TDateParts& p, const TFormatSettings& FS,
                     int nesting) {
  if (nesting > 2) return;  // settings that refer to themselves stop here
  char lastToken = 0;
  size_t i = 0;
  const size_t n = f.size();
  auto runLength = [&](char upper) {
    size_t start = i;
    while (i < n && Upper(f[i]) == upper) ++i;
    return static_cast<int>(i - start);
  };
  size_t steps = 0;
  while (i < n) {
    // Long pictures: the time bound, and the text's growth, looked at now
    // and then (a step writes a few dozen characters at most).
    if ((++steps & (kCheckEvery - 1)) == 0) {
      TTimeLimit::Check();
      CheckGrowth(out, 0);
    }
    char c = f[i];
    char token = Upper(c);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case '"':
      case '\'': {
        size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos) end = n;
        out.append(f.substr(i + 1, end - i - 1));
        i = end < n ? end + 1 : n;
        break;
      }
      case '/':
        if (FS.DateSeparator) out += FS.DateSeparator;
        ++i;
        break;
      case ':':
        if (FS.TimeSeparator) out += FS.TimeSeparator;
        ++i;
        break;
      case 'Y': {
        int cnt = runLength('Y');
        if (cnt <= 2)
          AppendPadded(out, p.Year % 100, 2);
        else
          AppendPadded(out, p.Year, 4);
        break;
      }
      case 'M': AppendMonth(out, runLength('M'), p, FS); break;
      case 'D': AppendDay(out, runLength('D'), p, FS, nesting); break;
      case 'H': {
        int cnt = runLength('H');
        unsigned h = p.Hour;
        if (TwelveHourClockAt(f, i)) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendPadded(out, h, cnt == 1 ? 1 : 2);
        break;
      }
      case 'N': {
        int cnt = runLength(Upper(c));  // 'm' taken as minutes runs over m's
        AppendPadded(out, p.Min, cnt == 1 ? 1 : 2);
        break;
      }
      case 'S': {
        int cnt = runLength('S');
        AppendPadded(out, p.Sec, cnt == 1 ? 1 : 2);
        break;
      }
      case 'Z': {
        int cnt = runLength('Z');
        AppendPadded(out, p.MSec, cnt == 1 ? 1 : 3);
        break;
      }
      case 'T': {
        int cnt = runLength('T');
        FormatDateParts(out, cnt == 1 ? FS.ShortTimeFormat : FS.LongTimeFormat, p, FS, nesting + 1);
        break;
      }
      case 'C': {
        runLength('C');
        FormatDateParts(out, FS.ShortDateFormat, p, FS, nesting + 1);
        if (p.Hour || p.Min || p.Sec || p.MSec) {
          out += ' ';
          FormatDateParts(out, FS.LongTimeFormat, p, FS, nesting + 1);
        }
        break;
      }
      case 'A': i += AppendMarker(out, f, i, p, FS); break;
      default:
        out += c;
        ++i;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Format

[[noreturn]] void InvalidFormat(const std::string& fmt) {
  throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(const std::string& fmt) {
  throw EConvertError("No argument for format '" + fmt + "'");
}

// Widths and precisions beyond this are refused rather than allocated.
constexpr int kMaxFormatWidth = 1 << 20;

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first `chars` code points of s.
std::string_view Utf8Prefix(std::string_view s, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == chars) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Upper-case hex digits, zero-padded to minDigits (IntToHex pads to 16 at
// the most; the rest is added here).
void AppendHex(std::string& out, uint64_t v, int minDigits) {
  for (int i = 16; i < minDigits; ++i) out += '0';
  out += IntToHex(v, minDigits);
}

// Reads the format string of Format and hands out its arguments in turn.
struct TFormatReader {
  const std::string& Fmt;
  const TFormatArg* Args;
  size_t Count;
  size_t ArgIndex = 0;
  size_t I = 0;

  bool More() const { return I < Fmt.size(); }
  char At() const { return Fmt[I]; }

  const TFormatArg& NextArg() {
    if (ArgIndex >= Count) MissingArgument(Fmt);
    return Args[ArgIndex++];
  }

  // A number or '*' (taken from the next argument); -1 when absent.
  int ReadNumber() {
    const size_t n = Fmt.size();
    if (I < n && Fmt[I] == '*') {
      ++I;
      const TFormatArg& a = NextArg();
      int64_t v;
      if (a.Kind == TFormatArg::akInt)
        v = a.I;
      else if (a.Kind == TFormatArg::akUInt && a.U <= static_cast<uint64_t>(kMaxFormatWidth))
        v = static_cast<int64_t>(a.U);
      else
        InvalidFormat(Fmt);
      if (v > kMaxFormatWidth || v < -kMaxFormatWidth) InvalidFormat(Fmt);
      return static_cast<int>(v);
    }
    if (I >= n || Fmt[I] < '0' || Fmt[I] > '9') return -1;
    int64_t v = 0;
    while (I < n && Fmt[I] >= '0' && Fmt[I] <= '9') {
      v = v * 10 + (Fmt[I] - '0');
      if (v > kMaxFormatWidth) InvalidFormat(Fmt);
      ++I;
    }
    return static_cast<int>(v);
  }
};

// One format specifier after its '%': "[index:][-][width][.prec]type".
struct TFormatSpec {
  bool Left = false;
  int Width = -1;
  int Prec = -1;
  char Type = 0;  // upper case
};

TFormatSpec ReadFormatSpec(TFormatReader& r) {
  TFormatSpec spec;
  int num = r.ReadNumber();
  if (r.More() && r.At() == ':') {
    if (num < 0) num = 0;
    r.ArgIndex = static_cast<size_t>(num);
    ++r.I;
    num = -1;
  }
  if (num < 0) {
    if (r.More() && r.At() == '-') {
      spec.Left = true;
      ++r.I;
    }
    num = r.ReadNumber();
  }
  spec.Width = num;
  if (spec.Width < 0 && num != -1) {  // negative width from '*'
    spec.Left = true;
    spec.Width = -spec.Width;
  }
  if (r.More() && r.At() == '.') {
    ++r.I;
    spec.Prec = r.ReadNumber();
    if (spec.Prec < 0) spec.Prec = -1;
  }
  if (!r.More()) InvalidFormat(r.Fmt);
  spec.Type = Upper(r.At());
  ++r.I;
  return spec;
}

// Fmt as one float directive with at most a small width and a precision,
// "%[width][.prec]type" and nothing else; false for any other text.
bool ReadLoneFloatSpec(const std::string& Fmt, TFormatSpec& spec) {
  const size_t n = Fmt.size();
  if (n < 2 || n > 12 || Fmt[0] != '%') return false;
  size_t i = 1;
  auto number = [&](int& AValue) {
    if (i >= n || Fmt[i] < '0' || Fmt[i] > '9') return;
    AValue = 0;
    // Held at 1000, past any width or precision taken here: digits on
    // and on must not overflow.
    while (i < n && Fmt[i] >= '0' && Fmt[i] <= '9') AValue = std::min(AValue * 10 + (Fmt[i++] - '0'), 1000);
  };
  number(spec.Width);
  if (i < n && Fmt[i] == '.') {
    ++i;
    number(spec.Prec);
  }
  if (i + 1 != n || spec.Width > 64 || spec.Prec > 64) return false;
  spec.Type = Upper(Fmt[i]);
  return spec.Type == 'E' || spec.Type == 'F' || spec.Type == 'G' || spec.Type == 'N' || spec.Type == 'M';
}

// %d and %u: at least prec digits.
std::string FormatIntegerArg(char type, const TFormatArg& a, int prec, const std::string& Fmt) {
  bool neg = false;
  uint64_t mag;
  if (a.Kind == TFormatArg::akInt) {
    if (type == 'D' && a.I < 0) {
      neg = true;
      mag = 0 - static_cast<uint64_t>(a.I);
    } else {
      mag = static_cast<uint64_t>(a.I);
    }
  } else if (a.Kind == TFormatArg::akUInt) {
    mag = a.U;
  } else {
    InvalidFormat(Fmt);
  }
  std::string s;
  if (neg) s += '-';
  AppendUInt(s, mag, prec > 0 ? prec : 1);
  return s;
}

// %e, %f, %g, %n and %m of a float or a currency: prec digits (exponent,
// general) or decimals (the others).
std::string FormatFloatArg(char type, const TFormatArg& a, int p, const TFormatSettings& FS, const std::string& Fmt) {
  TFloatFormat ff = type == 'E'   ? ffExponent
                    : type == 'F' ? ffFixed
                    : type == 'G' ? ffGeneral
                    : type == 'N' ? ffNumber
                                  : ffCurrency;
  if (a.Kind == TFormatArg::akFloat) {
    if (ff == ffExponent || ff == ffGeneral) return FloatToStrF(a.F, ff, p < 0 ? 15 : p, ff == ffExponent ? 3 : 0, FS);
    return FloatToStrF(a.F, ff, 15, p < 0 ? (ff == ffCurrency ? FS.CurrencyDecimals : 2) : p, FS);
  }
  if (a.Kind != TFormatArg::akCurrency) InvalidFormat(Fmt);
  Currency c = Currency::FromRaw(a.I);
  TDecimal d = DecimalFromCurrency(c);
  if (ff == ffExponent || ff == ffGeneral) {
    int pr = Clip(p < 0 ? 15 : p, 1, 19);
    d.RoundAt(pr);
    return DecimalToStrF(d, ff, pr, ff == ffExponent ? 3 : 0, FS);
  }
  return DecimalToStrF(d, ff, 19, p < 0 ? (ff == ffCurrency ? FS.CurrencyDecimals : 2) : p, FS);
}

// The text of one argument for its specifier, before padding to the width.
std::string FormatArg(const TFormatSpec& spec, const TFormatArg& a, const TFormatSettings& FS, const std::string& Fmt) {
  switch (spec.Type) {
    case 'D':
    case 'U': return FormatIntegerArg(spec.Type, a, spec.Prec, Fmt);
    case 'X': {
      if (a.Kind != TFormatArg::akInt && a.Kind != TFormatArg::akUInt) InvalidFormat(Fmt);
      std::string s;
      AppendHex(s, a.U, spec.Prec > 0 ? spec.Prec : 1);
      return s;
    }
    case 'E':
    case 'F':
    case 'G':
    case 'N':
    case 'M': return FormatFloatArg(spec.Type, a, spec.Prec, FS, Fmt);
    case 'P': {
      if (a.Kind != TFormatArg::akPointer) InvalidFormat(Fmt);
      std::string s;
      AppendHex(s, reinterpret_cast<uintptr_t>(a.P), 16);
      return s;
    }
    case 'S': {
      if (a.Kind != TFormatArg::akString) InvalidFormat(Fmt);
      std::string_view v = a.S;
      if (spec.Prec >= 0) v = Utf8Prefix(v, static_cast<size_t>(spec.Prec));
      return std::string(v);
    }
    default: InvalidFormat(Fmt);
  }
}

// s padded with spaces to width characters, on the left unless left is set.
void AppendInWidth(std::string& out, const std::string& s, int width, bool left) {
  size_t len = Utf8Length(s);
  if (width <= 0 || len >= static_cast<size_t>(width)) {
    out += s;
  } else if (left) {
    out += s;
    out.append(width - len, ' ');
  } else {
    out.append(width - len, ' ');
    out += s;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return SpecialFloat(Value);
  Precision = Clip(Precision, 1, kMaxDoubleDigits);
  if ((Format == ffFixed || Format == ffNumber) && Precision == 15) {
    char buf[64];
    if (const char* end = QuickFixedText(buf, Value, Format == ffNumber, Clip(Digits, 0, 18), FS))
      return std::string(static_cast<const char*>(buf), end);
  }
  TDecimal d = DecimalFromDouble(Value, Precision > 15 ? Precision : 15);
  d.RoundAt(Precision);
  return DecimalToStrF(d, Format, Precision, Digits, FS);
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  return FloatToStrF(Value, Format, Precision, Digits, FormatSettings());
}

std::string CurrToStrF(Currency Value, TFloatFormat Format, int Digits, const TFormatSettings& FS) {
  TDecimal d = DecimalFromCurrency(Value);
  return DecimalToStrF(d, Format, 19, Digits, FS);
}

std::string CurrToStrF(Currency Value, TFloatFormat Format, int Digits) {
  return CurrToStrF(Value, Format, Digits, FormatSettings());
}

std::string FormatFloat(const std::string& Fmt, double Value, const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return SpecialFloat(Value);
  TDecimal d = DecimalFromDouble(Value, 15);
  if (Fmt.empty()) return GeneralText(d, 15, 0, FS);
  return FormatDecimalPicture(Fmt, d, 15, FS);
}

std::string FormatFloat(const std::string& Fmt, double Value) { return FormatFloat(Fmt, Value, FormatSettings()); }

std::string FormatCurr(const std::string& Fmt, Currency Value, const TFormatSettings& FS) {
  TDecimal d = DecimalFromCurrency(Value);
  if (Fmt.empty()) return GeneralText(d, 19, 0, FS);
  return FormatDecimalPicture(Fmt, d, 19, FS);
}

std::string FormatCurr(const std::string& Fmt, Currency Value) { return FormatCurr(Fmt, Value, FormatSettings()); }

std::string FormatDateTime(const std::string& Fmt, TDateTime Value, const TFormatSettings& FS) {
  TDateParts p{};
  DecodeDateFully(Value, p.Year, p.Month, p.Day, p.DOW);
  DecodeTime(Value, p.Hour, p.Min, p.Sec, p.MSec);
  std::string out;
  out.reserve(Fmt.size() + 16);
  FormatDateParts(out, Fmt.empty() ? std::string_view("c") : std::string_view(Fmt), p, FS, 0);
  return out;
}

std::string FormatDateTime(const std::string& Fmt, TDateTime Value) {
  return FormatDateTime(Fmt, Value, FormatSettings());
}

std::string Format(const std::string& Fmt, const TFormatArg* Args, size_t Count, const TFormatSettings& FS) {
  TFormatSpec lone;
  if (Count == 1 && Args[0].Kind == TFormatArg::akFloat && ReadLoneFloatSpec(Fmt, lone)) {
    // A number's display format (one float directive, nothing else), read
    // once per cell: its text without the general reader's buffer.
    TTimeLimit::Check();
    std::string out;
    AppendInWidth(out, FormatFloatArg(lone.Type, Args[0], lone.Prec, FS, Fmt), lone.Width, false);
    return out;
  }
  std::string out;
  // Each argument formatted takes at least one character of the picture: a
  // long list of arguments reserves no more than the picture can use.
  out.reserve(Fmt.size() + 16 * std::min(Count, Fmt.size()));
  TFormatReader r{Fmt, Args, Count};
  const size_t n = Fmt.size();
  while (r.I < n) {
    TTimeLimit::Check();
    size_t pct = Fmt.find('%', r.I);
    if (pct == std::string::npos) {
      CheckGrowth(out, n - r.I);
      out.append(Fmt, r.I, std::string::npos);
      break;
    }
    CheckGrowth(out, pct - r.I);
    out.append(Fmt, r.I, pct - r.I);
    r.I = pct + 1;
    if (r.I >= n) InvalidFormat(Fmt);
    if (Fmt[r.I] == '%') {
      out += '%';
      ++r.I;
      continue;
    }
    TFormatSpec spec = ReadFormatSpec(r);
    const TFormatArg& a = r.NextArg();
    // A width or precision makes text of its size: checked before.
    CheckGrowth(out, static_cast<size_t>(std::max({spec.Width, spec.Prec, 0})) + 32);
    const std::string text = FormatArg(spec, a, FS, Fmt);
    CheckGrowth(out, std::max(text.size(), static_cast<size_t>(std::max(spec.Width, 0))));
    AppendInWidth(out, text, spec.Width, spec.Left);
  }
  return out;
}

bool QuickFormatFloat(const std::string& Fmt, double Value, const TFormatSettings& FS, std::string& AText) {
  TFormatSpec spec;
  if (!ReadLoneFloatSpec(Fmt, spec) || (spec.Type != 'F' && spec.Type != 'N') || !std::isfinite(Value)) return false;
  char buf[64 + 64];
  char* const text = buf + 64;
  const char* end = QuickFixedText(text, Value, spec.Type == 'N', Clip(spec.Prec < 0 ? 2 : spec.Prec, 0, 18), FS);
  if (!end) return false;
  TTimeLimit::Check();
  // Padded on the left to the width in characters, as Format pads.
  const int chars = static_cast<int>(Utf8Length(std::string_view(text, static_cast<size_t>(end - text))));
  char* begin = text;
  if (spec.Width > chars) {
    begin -= spec.Width - chars;
    std::memset(begin, ' ', static_cast<size_t>(spec.Width - chars));
  }
  AText.assign(begin, static_cast<size_t>(end - begin));
  return true;
}

std::string Format(const std::string& Fmt, std::initializer_list<TFormatArg> Args, const TFormatSettings& FS) {
  return Format(Fmt, Args.begin(), Args.size(), FS);
}

std::string Format(const std::string& Fmt, std::initializer_list<TFormatArg> Args) {
  return Format(Fmt, Args.begin(), Args.size(), FormatSettings());
}
