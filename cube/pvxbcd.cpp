/*
 * Packs decimal text into two-digits-a-byte numbers and turns them back into text or a double, or
 * compares them. Parsing is the hub: integers, currencies and doubles are first written out as
 * decimal text and then go through TryStrToBCD, so its limits on digits hold for them too. In the
 * other direction Parts strips the padding zeros, and both printing and comparing work on its two
 * digit strings. No state is kept between calls.
 */
#include "cube/pvxbcd.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rtl/exceptions.h"
#include "rtl/variant.h"

namespace {

int DigitAt(const TBCD& V, int i) {
  uint8_t b = V.Fraction[i >> 1];
  return (i & 1) ? (b & 0x0F) : (b >> 4);
}

// Replaces one half of the byte and keeps its neighbour; d must be 0 to 9, since it is not masked.
void SetDigit(TBCD& V, int i, int d) {
  uint8_t& b = V.Fraction[i >> 1];
  if (i & 1)
    b = static_cast<uint8_t>((b & 0xF0) | d);
  else
    b = static_cast<uint8_t>((b & 0x0F) | (d << 4));
}

// Integer digits without leading zeros and fraction digits without
// trailing zeros: the canonical parts compared and printed.
void Parts(const TBCD& V, std::string& Int, std::string& Frac) {
  // Both limits guard the loops against odd headers: 64 digits is all Fraction holds, and more
  // places than digits would make the first index negative.
  int prec = V.Precision > 64 ? 64 : V.Precision;
  int places = V.SignSpecialPlaces & 0x3F;
  if (places > prec) places = prec;
  Int.clear();
  Frac.clear();
  for (int i = 0; i < prec - places; ++i) {
    int d = DigitAt(V, i);
    if (Int.empty() && d == 0) continue;
    Int.push_back(static_cast<char>('0' + d));
  }
  for (int i = prec - places; i < prec; ++i) Frac.push_back(static_cast<char>('0' + DigitAt(V, i)));
  while (!Frac.empty() && Frac.back() == '0') Frac.pop_back();
}

bool IsNegative(const TBCD& V) { return (V.SignSpecialPlaces & 0x80) != 0; }

}  // namespace

bool TryStrToBCD(const std::string& S, TBCD& Value) {
  size_t p = 0, n = S.size();
  while (p < n && S[p] == ' ') ++p;
  while (n > p && S[n - 1] == ' ') --n;
  bool neg = false;
  if (p < n && (S[p] == '-' || S[p] == '+')) neg = S[p++] == '-';
  std::string digits;
  int pointPos = -1;
  bool any = false;
  for (; p < n; ++p) {
    char c = S[p];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
    } else if ((c == '.' || c == ',') && pointPos < 0) {
      // A comma counts as the point too, so "1,000" reads as 1. A second separator ends the scan
      // and the text is refused below.
      pointPos = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  int exp10 = 0;
  if (p < n && (S[p] == 'e' || S[p] == 'E')) {
    ++p;
    bool eneg = false;
    if (p < n && (S[p] == '-' || S[p] == '+')) eneg = S[p++] == '-';
    if (p >= n) return false;
    int e = 0;
    for (; p < n; ++p) {
      if (S[p] < '0' || S[p] > '9') return false;
      // Stops growing at five digits, so a long exponent cannot overflow, yet the rest is still
      // checked for being digits.
      if (e < 10000) e = e * 10 + (S[p] - '0');
    }
    exp10 = eneg ? -e : e;
  }
  if (p != n) return false;
  if (pointPos < 0) pointPos = static_cast<int>(digits.size());
  pointPos += exp10;
  // Digits before the point and after it.
  std::string intPart, fracPart;
  // The point lies outside the digits when the exponent moved it, and zeros fill the gap: "1.5e-3"
  // has digits "15" and point -2, giving the fraction "0015".
  if (pointPos <= 0) {
    fracPart = std::string(static_cast<size_t>(-pointPos), '0') + digits;
  } else if (pointPos >= static_cast<int>(digits.size())) {
    intPart = digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0');
  } else {
    intPart = digits.substr(0, static_cast<size_t>(pointPos));
    fracPart = digits.substr(static_cast<size_t>(pointPos));
  }
  size_t lz = intPart.find_first_not_of('0');
  intPart = lz == std::string::npos ? std::string() : intPart.substr(lz);
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  if (intPart.empty()) intPart = "0";
  // The place count has six bits, hence 63; the "0" set for an empty integer part also takes one
  // of the 64 digits.
  if (fracPart.size() > 63 || intPart.size() + fracPart.size() > 64) return false;
  TBCD r;
  std::string all = intPart + fracPart;
  r.Precision = static_cast<uint8_t>(all.size());
  bool zero = all.find_first_not_of('0') == std::string::npos;
  // "-12.50" ends as digits 125 with one place, so this byte is 0x81. Zero never gets the sign
  // bit.
  r.SignSpecialPlaces = static_cast<uint8_t>(fracPart.size() | ((neg && !zero) ? 0x80 : 0));
  for (size_t i = 0; i < all.size(); ++i) SetDigit(r, static_cast<int>(i), all[i] - '0');
  Value = r;
  return true;
}

std::string BCDToStr(const TBCD& Value) {
  std::string i, f;
  Parts(Value, i, f);
  if (i.empty()) i = "0";
  std::string s = i;
  if (!f.empty()) s += "." + f;
  if (IsNegative(Value) && s != "0") s.insert(s.begin(), '-');
  return s;
}

double BCDToDouble(const TBCD& Value) {
  std::string s = BCDToStr(Value);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

int BCDCompare(const TBCD& A, const TBCD& B) {
  std::string ai, af, bi, bf;
  Parts(A, ai, af);
  Parts(B, bi, bf);
  bool az = ai.empty() && af.empty(), bz = bi.empty() && bf.empty();
  bool an = IsNegative(A) && !az, bn = IsNegative(B) && !bz;
  if (an != bn) return an ? -1 : 1;
  int mag;
  if (ai.size() != bi.size()) {
    mag = ai.size() < bi.size() ? -1 : 1;
  } else {
    int c = ai.compare(bi);
    // Plain text order is numeric order here: the integer parts have equal length, and fractions
    // align at the point, so "5" ranks above "45".
    if (c == 0) c = af.compare(bf);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return an ? -mag : mag;
}

TBCD IntegerToBCD(int64_t V) {
  TBCD r;
  TryStrToBCD(std::to_string(V), r);
  return r;
}

TBCD VarToBCD(const Variant& V) {
  TBCD r;
  TVarType t = V.VType();
  if (VarIsOrdinal(V) && t != varBoolean && t != varUInt64) return IntegerToBCD(V.AsInt64());
  if (t == varBoolean) return IntegerToBCD(V.AsBoolean() ? -1 : 0);
  if (t == varCurrency) {
    int64_t raw = V.AsCurrency().Raw;
    bool neg = raw < 0;
    // Negated as unsigned, because the lowest int64 has no positive counterpart.
    uint64_t mag = neg ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    // Adding 10000 and dropping the first character keeps the leading zeros of the four decimals:
    // raw 5 gives "0.0005".
    std::string s = std::to_string(mag / 10000) + "." + std::to_string(10000 + mag % 10000).substr(1);
    if (neg) s.insert(s.begin(), '-');
    TryStrToBCD(s, r);
    return r;
  }
  if (VarIsStr(V)) {
    if (TryStrToBCD(V.AsString(), r)) return r;
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(t) + ") into type (BCD)");
  }
  double d = V.AsDouble();  // raises for Null, Empty converts to 0
  if (!std::isfinite(d)) throw EVariantTypeCastError("Could not convert variant of type (Double) into type (BCD)");
  char buf[64];
  // The text may come out in exponent form, which the parser accepts; 1e+100 needs too many digits
  // and raises.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  if (!TryStrToBCD(std::string(buf, res.ptr), r))
    throw EVariantTypeCastError("Could not convert variant of type (Double) into type (BCD)");
  return r;
}
