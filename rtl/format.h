// Text formatting of numbers and dates with the run-time library's rules:
// Format with its directives, FloatToStrF, picture formats for floats and
// currencies (FormatFloat, FormatCurr) and for dates (FormatDateTime).
// Format strings are parsed here; they never reach printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "rtl/sysutils.h"
#include "rtl/types.h"

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Precision: significant digits (1..17, clipped); Digits: decimals for
// fixed, number and currency, minimum exponent digits (0..4) otherwise.
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& FS);
std::string CurrToStrF(Currency Value, TFloatFormat Format, int Digits);
std::string CurrToStrF(Currency Value, TFloatFormat Format, int Digits, const TFormatSettings& FS);

// Picture formats: up to three sections "positive;negative;zero" with
// 0 and # digit places, '.', ',' for thousands, E+ E- e+ e- exponents and
// quoted literal text. Values are taken at 15 significant digits and then
// rounded half away from zero, so 2.675 with "0.00" gives 2.68.
std::string FormatFloat(const std::string& Fmt, double Value);
std::string FormatFloat(const std::string& Fmt, double Value, const TFormatSettings& FS);
std::string FormatCurr(const std::string& Fmt, Currency Value);
std::string FormatCurr(const std::string& Fmt, Currency Value, const TFormatSettings& FS);

// Date and time pictures: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy
// h hh n nn s ss z zzz t tt am/pm a/p ampm, "/" and ":" for the settings'
// separators, quoted literal text; "m" right after "h" means minutes.
std::string FormatDateTime(const std::string& Fmt, TDateTime Value);
std::string FormatDateTime(const std::string& Fmt, TDateTime Value, const TFormatSettings& FS);

// One argument of Format: a small tagged value.
struct TFormatArg {
  enum TKind : uint8_t { akInt, akUInt, akFloat, akCurrency, akString, akPointer };

  TKind Kind;
  union {
    int64_t I;
    uint64_t U;
    double F;
    const void* P;
  };
  std::string S;

  template <class T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
  TFormatArg(T v) : I(0) {
    if constexpr (std::is_signed_v<T>) {
      Kind = akInt;
      I = static_cast<int64_t>(v);
    } else {
      Kind = akUInt;
      U = static_cast<uint64_t>(v);
    }
  }
  TFormatArg(bool) = delete;
  TFormatArg(double v) : Kind(akFloat), F(v) {}
  TFormatArg(float v) : Kind(akFloat), F(v) {}
  TFormatArg(Currency v) : Kind(akCurrency), I(v.Raw) {}  // I holds the raw value
  TFormatArg(char v) : Kind(akString), I(0), S(1, v) {}
  TFormatArg(std::string v) : Kind(akString), I(0), S(std::move(v)) {}
  TFormatArg(std::string_view v) : Kind(akString), I(0), S(v) {}
  TFormatArg(const char* v) : Kind(akString), I(0), S(v ? v : "") {}
  TFormatArg(const void* v) : Kind(akPointer), P(v) {}
  TFormatArg(const TFormatArg&) = default;
  TFormatArg(TFormatArg&&) noexcept = default;
  TFormatArg& operator=(const TFormatArg&) = default;
  TFormatArg& operator=(TFormatArg&&) noexcept = default;
};

// Directives: "%" ["index:"] ["-"] [width] ["." precision] type, with
// types d u x e f g n m p s; index, width and precision may be "*" (taken
// from the next argument); "%%" is a percent sign. A missing argument or
// one of the wrong kind raises EConvertError.
// The text Format(Fmt, {Value}, FS) gives, written into AText, where Fmt is
// one fixed or number directive ("%2.2n", "%.0f") and nothing else and the
// value is at most 15 digits long before its point (a cell's number);
// false, AText untouched, for any other.
bool QuickFormatFloat(const std::string& Fmt, double Value, const TFormatSettings& FS, std::string& AText);
std::string Format(const std::string& Fmt, std::initializer_list<TFormatArg> Args);
std::string Format(const std::string& Fmt, std::initializer_list<TFormatArg> Args, const TFormatSettings& FS);
std::string Format(const std::string& Fmt, const TFormatArg* Args, size_t Count, const TFormatSettings& FS);
