/*
 * Checks the conversions between text and numbers, currency, booleans and date-times, along with
 * the Format directives. Tables of literal cases pin the expected texts, many of them under both
 * English and German settings, which differ in separators, names and currency layout. For
 * floating-point output, generated samples are also compared with printf and with a rule worked
 * out on decimal strings, and the short path QuickFormatFloat is compared with Format. Locale
 * settings are passed in explicitly, save in the test of the process-wide FormatSettings(), which
 * replaces them and has to put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/sysutils.h"
#include "tests/rtl/support_settings.h"

namespace {

struct FloatCase {
  double Value;
  const char* English;
  const char* German;
};

TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  // Fifteen significant digits are kept and trailing zeros dropped, so 0.1 + 0.2 reads as 0.3.
  // Rounding comes before the choice of form: 999999999999999.9 has sixteen digits, rounds to 1E15
  // and is then written with an exponent. Negative zero loses its sign.
  const FloatCase cases[] = {
      {0.1, "0.1", "0,1"},
      {123456789, "123456789", "123456789"},
      {1.5, "1.5", "1,5"},
      {-2.25, "-2.25", "-2,25"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {0.1 + 0.2, "0.3", "0,3"},
      {1e14, "100000000000000", "100000000000000"},
      {1e15, "1E15", "1E15"},
      {123456789012345678.0, "1.23456789012346E17", "1,23456789012346E17"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-5", "1E-5"},
      {-1.5e-300, "-1.5E-300", "-1,5E-300"},
      {999999999999999.9, "1E15", "1E15"},
  };
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.Value, en), c.English) << c.Value;
    EXPECT_EQ(FloatToStr(c.Value, de), c.German) << c.Value;
  }
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN(), en), "Nan");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity(), en), "+Inf");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity(), en), "-Inf");
}

TEST(FloatToStr, RoundTripsThroughStrToFloat) {
  TFormatSettings de = GermanSettings();
  // The text holds fifteen digits, so a value need not come back bit for bit and the tolerance is
  // relative. For the last sample, a subnormal near 4.9e-314, that tolerance underflows to zero
  // and the result must be exact; it can be, since subnormals of that size carry only about ten
  // digits.
  for (double v : {0.1, 1234.5678, -1e-7, 3.14159265358979, 1e300, 5e-324 * 1e10}) {
    double back = StrToFloat(FloatToStr(v, de), de);
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
}

TEST(StrToFloat, AcceptsTheSettingsDecimalSeparatorOnly) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // Blanks around a number are accepted but not inside it, a digit may be missing on one side of
  // the separator, and an exponent needs digits. A value beyond the range of double, 1e400, is
  // refused instead of becoming infinity. FS points at the two locals above, which outlive the
  // table.
  struct Case {
    const char* Text;
    const TFormatSettings* FS;
    bool Ok;
    double Value;
  } cases[] = {
      {"1.5", &en, true, 1.5},
      {"1,5", &de, true, 1.5},
      {"1.5", &de, false, 0},
      {"1,5", &en, false, 0},
      {" 2.5 ", &en, true, 2.5},
      {"-3", &en, true, -3},
      {"+4", &en, true, 4},
      {"1e3", &en, true, 1000},
      {"1E-2", &en, true, 0.01},
      {"1.", &en, true, 1},
      {".5", &en, true, 0.5},
      {"", &en, false, 0},
      {"-", &en, false, 0},
      {"abc", &en, false, 0},
      {"1e", &en, false, 0},
      {"1e400", &en, false, 0},
      {"1x", &en, false, 0},
      {"1 000", &en, false, 0},
      {"0.000000000000000000000000000001", &en, true, 1e-30},
      {"12345678901234567890123456789012345678901234567890", &en, true, 1.2345678901234568e49},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a call that reports success without storing a value fails the
    // comparison below.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.Text, v, *c.FS), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_THROW(StrToFloat("x1", en), EConvertError);
  // The check above has proved the throw, so this second call only looks at the message and needs
  // no FAIL().
  try {
    StrToFloat("x1", en);
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
  }
}

TEST(CurrToStr, ExactFourDecimalsWithoutTrailingZeros) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // Raw counts ten-thousandths, so 15000 is 1.5. Two rows are easy to break: -1 has a zero whole
  // part, so the sign cannot be taken from that part, and INT64_MIN has no positive counterpart in
  // int64_t, so it cannot simply be negated before its digits are written.
  EXPECT_EQ(CurrToStr(Currency::FromRaw(15000), en), "1.5");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(15000), de), "1,5");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(1000000), en), "100");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-1), en), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(0), en), "0");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MAX), en), "922337203685477.5807");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MIN), en), "-922337203685477.5808");
}

TEST(StrToCurr, ParsesExactlyAndRoundsHalfToEven) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // Raw is in ten-thousandths, so a fifth decimal of 5 is an exact half: 1.23455 is 12345.5 and
  // goes to the even 12346, while 0.00005 is 0.5 and goes to 0. One more digit, as in 1.234451,
  // puts the value over the half. The limits have nineteen digits, more than a double can hold,
  // and 922337203685477.5808 is valid only with a minus sign.
  struct Case {
    const char* Text;
    bool Ok;
    int64_t Raw;
  } cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"1.23455", true, 12346},  // half, odd last digit: up
      {"1.23445", true, 12344},  // half, even last digit: stays
      {"1.234451", true, 12345},
      {"0.00005", true, 0},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e3", true, 10000000},
      {"1e30", false, 0},
      {"12a", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    Currency v;
    EXPECT_EQ(TryStrToCurr(c.Text, v, en), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v.Raw, c.Raw) << c.Text;
    }
  }
  Currency v;
  EXPECT_TRUE(TryStrToCurr("2,75", v, de));
  EXPECT_EQ(v.Raw, 27500);
  EXPECT_FALSE(TryStrToCurr("2.75", v, de));
}

// Hexadecimal input, marked by $ or 0x, is read as a bit pattern, so $FFFFFFFF fits 32 bits and
// gives -1, while the decimal 2147483648 is one too large and is refused. A leading blank is
// accepted, a trailing one is not.
TEST(IntConversions, DecimalAndHexadecimal) {
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -12"), -12);
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt("0x10"), 16);
  EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  int32_t i;
  int64_t l;
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  EXPECT_FALSE(TryStrToInt("1.5", i));
  EXPECT_FALSE(TryStrToInt("", i));
  EXPECT_FALSE(TryStrToInt("12 ", i));
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", l));
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(BoolConversions, PlatformTexts) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  // The expected values alternate between true and false, so a call that succeeds without writing
  // b is caught by the next check.
  bool b = false;
  EXPECT_TRUE(TryStrToBool("true", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryStrToBool("FALSE", b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(TryStrToBool("-1", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryStrToBool("0", b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(TryStrToBool("yes", b));
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

// ---------------------------------------------------------------------------

TEST(FormatFloat, HalfwayCasesRoundAwayFromZeroOnFifteenDigits) {
  // Two steps decide these texts: the value is first taken to fifteen significant digits, then
  // rounded at the picture's last decimal with halves going away from zero. 0.49999999999999994
  // becomes 0.500000000000000 in the first step and so ends as 1. 1.234999999999 has only thirteen
  // digits, stays below the half and ends as 1.23.
  TFormatSettings en = EnglishSettings();
  struct Case {
    const char* Fmt;
    double Value;
    const char* Expected;
  } cases[] = {
      {"0.00", 2.675, "2.68"},  // binary 2.67499999...; 15 digits give 2.675
      {"0.00", 1.005, "1.01"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.125, "-0.13"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.5, "1"},
      {"0.0", 0.05, "0.1"},
      {"0.000", 1.0005, "1.001"},
      {"0", 0.49999999999999994, "1"},
      {"0.00", 1.234999999999, "1.23"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.Fmt, c.Value, en), c.Expected) << c.Fmt << " " << c.Value;
}

TEST(FormatFloat, PicturesUnderTwoLocales) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // A 0 forces a digit and a # shows one only where it is significant, so # turns zero into an
  // empty text. Sections split by semicolons serve positive, negative and zero values; the
  // negative one gets the absolute value, which lets the parentheses stand for the sign. The
  // section follows the rounded value: -0.001 at two decimals takes the zero section. Quoted text
  // is copied, including a semicolon inside it, and 1e20, too long for fifteen digits, falls back
  // to the general form.
  struct Case {
    const char* Fmt;
    double Value;
    const char* English;
    const char* German;
  } cases[] = {
      {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
      {"#,##0", 1234567, "1,234,567", "1.234.567"},
      {"#,##0", 999, "999", "999"},
      {"#,##0", 0, "0", "0"},
      {"#,##0.###", 1234.56789, "1,234.568", "1.234,568"},
      {"#", 0, "", ""},
      {"#.##", 0.5, ".5", ",5"},
      {"0.##", 1, "1", "1"},
      {"0.##", 1.5, "1.5", "1,5"},
      {"0.0#", 1, "1.0", "1,0"},
      {"000", 7, "007", "007"},
      {"0", -7, "-7", "-7"},
      {"0.00E+00", 12345, "1.23E+04", "1,23E+04"},
      {"0.00E-00", 12345, "1.23E04", "1,23E04"},
      {"0.00e+0", 0.00012345, "1.23e-4", "1,23e-4"},
      {"00.0E+0", 12345, "12.3E+3", "12,3E+3"},
      {"0.00E+00", 0, "0.00E+00", "0,00E+00"},
      {"0.00;(0.00)", -5, "(5.00)", "(5,00)"},
      {"0.00;(0.00)", 5, "5.00", "5,00"},
      {"0.00;(0.00);'zero'", 0, "zero", "zero"},
      {"0.00;;'zero'", -0.001, "zero", "zero"},
      {"0.00", -0.001, "0.00", "0,00"},
      {"0.00;-0.00", -0.004, "0.00", "0,00"},
      {"\"$\"#,##0.00", -1234.5, "-$1,234.50", "-$1.234,50"},
      {"#,##0.00 'EUR'", 1234.5, "1,234.50 EUR", "1.234,50 EUR"},
      {"'a;b' 0", 3, "a;b 3", "a;b 3"},
      {"000-00", 12345, "123-45", "123-45"},
      {"0 x", 1234, "1234 x", "1234 x"},
      {"", 1.5, "1.5", "1,5"},
      {"0", 1e20, "1E20", "1E20"},
      {"#,##0.00", 123456789012.345, "123,456,789,012.35", "123.456.789.012,35"},
  };
  // The picture itself is written with a point and a comma under both settings; only the output
  // takes the locale's separators.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.Fmt, c.Value, en), c.English) << c.Fmt << " " << c.Value;
    EXPECT_EQ(FormatFloat(c.Fmt, c.Value, de), c.German) << c.Fmt << " " << c.Value;
  }
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), en), "Nan");
}

TEST(FormatCurr, UsesTheExactCurrencyDigits) {
  // INT64_MAX as a currency has fifteen whole digits and four decimals. Fifteen significant digits
  // would lose the cents, so the expected .58 holds only if the digits come from the integer.
  // 2.6750 is a half and goes up to 2.68.
  TFormatSettings en = EnglishSettings();
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678), en), "1,234.57");
  EXPECT_EQ(FormatCurr("0.0000", Currency::FromRaw(-1), en), "-0.0001");
  EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(-1), en), "0.00");
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(INT64_MAX), en), "922,337,203,685,477.58");
  EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(26750), en), "2.68");
}

TEST(FloatToStrF, FormsAndPrecision) {
  // The third argument is the number of significant digits. The fourth depends on the form:
  // decimals for fixed, number and currency, the least number of exponent digits for ffExponent,
  // where 3 gives E+003 and 2 gives E-04. A whole part longer than the precision moves to the
  // exponent form: 1234567 at four digits is 1.235E6, and 1e16 at fifteen is 1E16 even though
  // ffFixed was asked for.
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 15, 3, en), "1.23450000000000E+003");
  EXPECT_EQ(FloatToStrF(-0.00012, ffExponent, 4, 2, en), "-1.200E-04");
  EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 0, en), "1235");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, de), "1.234,50");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, de), "-1.234,50 €");
  EXPECT_EQ(FloatToStrF(1234.5678, ffGeneral, 6, 0, en), "1234.57");
  EXPECT_EQ(FloatToStrF(1234567.0, ffGeneral, 4, 0, en), "1.235E6");
  EXPECT_EQ(FloatToStrF(1e16, ffFixed, 15, 2, en), "1E16");
}

TEST(FloatToStrF, AllSixteenNegativeCurrencyPatterns) {
  TFormatSettings fs = EnglishSettings();
  // The position in the array is the NegCurrFormat value, so the order of the texts is part of the
  // test: 0 puts the amount in parentheses, 8 writes -1.50 $.
  const char* expected[16] = {"($1.50)", "-$1.50",  "$-1.50",  "$1.50-",  "(1.50$)", "-1.50$",  "1.50-$",   "1.50$-",
                              "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int i = 0; i < 16; ++i) {
    // fs is a local copy, so changing the pattern leaves the process settings alone.
    fs.NegCurrFormat = static_cast<uint8_t>(i);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), expected[i]) << i;
  }
  const char* positive[4] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = static_cast<uint8_t>(i);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[i]) << i;
  }
}

// Doubles of every kind a number text meets: random bit patterns over
// every exponent (denormals, the largest, both signs), cents and whole
// numbers, a step either side of powers of ten and of the halves at two
// decimals, and exact binary halves at the 15th to 17th significant digit
// (A + r / 2^j with r odd has a + j significant digits, the last a 5).
std::vector<double> NumberTextSamples(uint32_t ASeed, int ACount) {
  // A fixed seed repeats the same samples on each run. The standard fixes the engine's sequence
  // but not the distributions, so another standard library may produce other values.
  std::mt19937_64 rng(ASeed);
  std::vector<double> out = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             0.005,
                             0.015,
                             -0.125,
                             2.675,
                             1.005,
                             9.995,
                             999999999999999.4,
                             999999999999999.5,
                             99999999999999.95,
                             4503599627370495.5,
                             4503599627370496.0,
                             9007199254740993.0,
                             1e-8,
                             1.0000000000000001e-8,
                             9.9999999999999e-9,
                             1e-7,
                             123456789012.345,
                             1234567890123.125,
                             1234567890123.375};
  // The step below a power of ten is nearly all nines, so rounding has to carry through each digit
  // and can raise the exponent. The step above is pushed with a minus sign to cover negative
  // values as well.
  for (int p = -9; p <= 17; ++p) {
    const double ten = std::pow(10.0, p);
    out.push_back(ten);
    out.push_back(std::nextafter(ten, 0.0));
    out.push_back(-std::nextafter(ten, 1e300));
  }
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < ACount; ++i) {
    switch (i % 5) {
      case 0: {
        double v = 0;
        const uint64_t b = bits(rng);
        // Copying the bytes turns the random bits into a double without breaking the aliasing
        // rules that a pointer cast would violate.
        std::memcpy(&v, &b, sizeof v);
        // Patterns that happen to be NaN or infinity are dropped, because printf writes them
        // without digits; the tests give those values checks of their own.
        if (std::isfinite(v)) out.push_back(v);
        break;
      }
      case 1:
        // The remainder becomes signed before the subtraction, since an unsigned one would wrap
        // below zero. The results are whole cents from -10,000,000.00 to 10,000,000.00.
        out.push_back(static_cast<double>(static_cast<int64_t>(bits(rng) % 2000000001) - 1000000000) / 100);
        break;
      case 2: {
        // Around the numbers a pivot shows: 1e-6 .. 1e12, every mantissa.
        const double e = std::uniform_real_distribution<double>(-6, 12)(rng);
        // Drawing the exponent evenly gives each power of ten the same share; drawing the value
        // evenly would leave hardly any small numbers.
        out.push_back((bits(rng) & 1 ? -1 : 1) * std::pow(10.0, e));
        break;
      }
      case 3: {
        const int precision = 15 + static_cast<int>(bits(rng) % 3), j = 1 + static_cast<int>(bits(rng) % 10);
        // With a whole digits and j binary places the value has precision + 1 significant digits
        // and ends in 5, an exact tie at that precision. For precision 15 and j = 3, a is 13:
        // 1234567890123.125 has sixteen digits and lies halfway between two fifteen-digit numbers.
        const int a = precision + 1 - j;
        // Keeping the whole part under 2^(53 - j) leaves room for the j fraction bits in the
        // 53-bit significand; otherwise the sum would be rounded and the tie lost.
        const double lo = std::pow(10.0, a - 1), hi = std::min(std::pow(10.0, a), std::ldexp(1.0, 53 - j));
        // Some pairs have no exact value: precision 17 with j = 1 needs at least 1e16, but the
        // limit is 2^52, about 4.5e15. Going on would give the modulo below a negative span.
        if (lo >= hi) break;
        const auto whole = static_cast<uint64_t>(lo + static_cast<double>(bits(rng) % static_cast<uint64_t>(hi - lo)));
        // Gives an odd number below 2^j. An even one could be halved, and the fraction would then
        // end before its j-th decimal. For j = 1 the only choice is 1, a fraction of one half.
        const uint64_t odd = (bits(rng) % (uint64_t{1} << (j - 1))) * 2 + 1;
        out.push_back(std::ldexp(static_cast<double>((whole << j) + odd), -j));
        break;
      }
      default: {
        // Halves at two to four decimals, and their neighbours.
        const double cents = static_cast<double>(bits(rng) % 100000000) + 0.5;
        // 12.5 / 100 is exactly 0.125, but most such quotients have no exact binary form and fall
        // to one side of the half. The two neighbours pushed with v test both sides of it.
        const double v = cents / std::pow(10.0, 2 + static_cast<int>(bits(rng) % 3));
        out.push_back(v);
        out.push_back(std::nextafter(v, 0.0));
        out.push_back(-std::nextafter(v, 1e300));
      }
    }
  }
  return out;
}

// ffExponent's text as printf writes the same digits: printf rounds the
// exact binary value, ties to even.
std::string PrintfExponent(double v, int APrecision) {
  // The value must be finite, as the search for 'E' below relies on an exponent being there.
  char buf[64];
  // The precision counts all significant digits, while %E counts only those after the point, hence
  // the minus one.
  std::snprintf(buf, sizeof buf, "%.*E", APrecision - 1, v);
  std::string text(buf);
  const size_t e = text.find('E');
  // printf writes at least two exponent digits where the tests ask for three, so the exponent is
  // read back and written anew: E+03 becomes E+003.
  const int exponent = std::atoi(text.c_str() + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text.substr(0, e) + tail;
}

TEST(FloatToStrF, SignificantDigitsAreThoseOfPrintf) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  for (double v : NumberTextSamples(20261218, 20000)) {
    // printf keeps the sign of a negative zero and FloatToStrF drops it, so zeros cannot be
    // compared here and one is checked after the loop.
    if (v == 0) continue;
    for (int precision = 15; precision <= 17; ++precision)
      ASSERT_EQ(FloatToStrF(v, ffExponent, precision, 3, fs), PrintfExponent(v, precision))
          << std::hexfloat << v << " at " << precision;
  }
  EXPECT_EQ(FloatToStrF(-0.0, ffExponent, 15, 3, fs), "0.00000000000000E+000");
  EXPECT_EQ(FloatToStrF(std::numeric_limits<double>::quiet_NaN(), ffNumber, 15, 2, fs), "Nan");
  EXPECT_EQ(FloatToStrF(std::numeric_limits<double>::infinity(), ffFixed, 15, 2, fs), "+Inf");
  EXPECT_EQ(FloatToStrF(-std::numeric_limits<double>::infinity(), ffNumber, 15, 2, fs), "-Inf");
}

// The fixed and number texts by their rule, on decimal strings: printf's 15
// significant digits, rounded half away from zero at the last decimal; the
// whole part grouped by threes for the number form; no sign on a zero.
// Empty where the number takes the general form (over 15 whole digits).
std::string DecimalRuleText(double v, int ADigits, bool AGroup, const TFormatSettings& FS) {
  char buf[64];
  // One digit before the point and fourteen after it make fifteen. The absolute value keeps a
  // minus sign out of buf[0], so the digits sit at fixed places.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  const std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 14);
  // The printed exponent belongs to d.ddd and the rule uses 0.ddd, so it is raised by one: 1234.5
  // prints as 1.2345e+03 and gives exp 4, the number of whole digits.
  const int exp = std::atoi(std::strchr(buf, 'e') + 1) + 1;  // |v| = 0.digits * 10^exp
  if (exp > 15) return {};
  std::string whole = exp > 0 ? digits.substr(0, static_cast<size_t>(exp)) : "";
  // For numbers below 0.1 the zeros after the point are put back: 0.005 has exp -2, so the
  // fraction starts 005.
  std::string fraction = exp > 0 ? digits.substr(static_cast<size_t>(exp)) : std::string(-exp, '0') + digits;
  // Has to be read before resize cuts the fraction. The first dropped digit alone decides, because
  // a half goes away from zero whatever follows it.
  const bool up = fraction.size() > static_cast<size_t>(ADigits) && fraction[static_cast<size_t>(ADigits)] >= '5';
  fraction.resize(static_cast<size_t>(ADigits), '0');
  // Whole and fraction are joined so that a carry can cross the point. 9.995 at two decimals is
  // 999 with a round-up: all three nines turn to 0, a 1 goes in front, and 1000 splits into 10 and
  // 00.
  std::string all = whole + fraction;
  if (up) {
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
    if (i >= 0)
      ++all[static_cast<size_t>(i)];
    else
      all.insert(all.begin(), '1');
  }
  // Split from the right, since the number of decimals is fixed while a carry may have lengthened
  // the whole part.
  whole = all.substr(0, all.size() - static_cast<size_t>(ADigits));
  fraction = all.substr(whole.size());
  while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
  // Below 1 there are no whole digits unless a carry made one, and the text still needs a digit
  // before the separator.
  if (whole.empty()) whole = "0";
  // The sign depends on the digits after rounding, so -0.004 at two decimals gives 0.00 without a
  // minus.
  std::string text = (std::signbit(v) && all.find_first_not_of('0') != std::string::npos) ? "-" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    text += whole[i];
    const size_t rest = whole.size() - 1 - i;
    // rest is the number of digits still to come; a separator goes in where that is a multiple of
    // three but not zero, so 1234 becomes 1,234 and 123 stays as it is.
    if (AGroup && rest > 0 && rest % 3 == 0) text += FS.ThousandSeparator;
  }
  if (ADigits > 0) text += FS.DecimalSeparator + fraction;
  return text;
}

TEST(FloatToStrF, FixedAndNumberTextsFollowTheDecimalRule) {
  const TFormatSettings settings[] = {EnglishSettings(), GermanSettings()};
  // Counts the samples that were really compared, so the test cannot pass because the reference
  // returned empty for nearly all of them. One sample adds up to 20: ten decimal counts under two
  // settings.
  int checked = 0;
  for (double v : NumberTextSamples(7, 2500))
    for (int digits : {0, 1, 2, 3, 4, 6, 9, 12, 15, 18})
      for (const TFormatSettings& fs : settings) {
        const std::string fixed = DecimalRuleText(v, digits, false, fs);
        if (fixed.empty()) continue;
        ++checked;
        ASSERT_EQ(FloatToStrF(v, ffFixed, 15, digits, fs), fixed) << std::hexfloat << v << " digits " << digits;
        ASSERT_EQ(FloatToStrF(v, ffNumber, 15, digits, fs), DecimalRuleText(v, digits, true, fs))
            << std::hexfloat << v << " digits " << digits;
      }
  // Most samples have a fixed text (the others are over 15 whole digits).
  EXPECT_GT(checked, 2500 * 10);
}

// A lone number directive (a cell's display format) gives the text of the
// directive inside a longer pattern, padded to its width.
TEST(Format, ALoneFloatDirectiveAsInsideAPattern) {
  const TFormatSettings settings[] = {EnglishSettings(), GermanSettings()};
  // The list mixes plain float directives with ones that have an index, a star width, a currency
  // form or a type that does not fit a double, so refusals are compared as well as texts.
  const char* formats[] = {"%2.2n", "%.2n", "%n",   "%.0f",   "%12.3n",  "%f",   "%1.18f", "%.4e", "%g",
                           "%.3g",  "%m",   "%.1M", "%20.2N", "%-12.2n", "%0:g", "%*.2n",  "%.2s", "%d"};
  for (const TFormatSettings& fs : settings)
    for (double v : NumberTextSamples(99, 400))
      for (const char* f : formats) {
        std::string lone, inside;
        // A refusal becomes a text of its own, so the lone directive and the embedded one must
        // also agree on when to raise.
        try {
          lone = Format(f, {v}, fs);
        } catch (const EConvertError&) {
          lone = "refused";
        }
        try {
          // The angle brackets stop the directive from being the whole pattern; they are cut off
          // again before the comparison.
          inside = Format(std::string("<") + f + ">", {v}, fs);
          inside = inside.substr(1, inside.size() - 2);
        } catch (const EConvertError&) {
          inside = "refused";
        }
        ASSERT_EQ(lone, inside) << f << " of " << std::hexfloat << v;
        // The short way writes the same text or leaves the text alone.
        std::string quick = "untouched";
        // False is a valid answer for any directive, but then the output must be left as it was; a
        // partly written result would show up here.
        if (QuickFormatFloat(f, v, fs, quick))
          ASSERT_EQ(quick, lone) << f << " of " << std::hexfloat << v;
        else
          ASSERT_EQ(quick, "untouched") << f << " of " << std::hexfloat << v;
      }
  // Digits on and on in a width or precision are no lone directive (and
  // reading them must not overflow).
  for (const char* f : {"%18759266650n", "%.99999999999f", "%2147483648.2n"}) {
    std::string untouched = "untouched";
    EXPECT_FALSE(QuickFormatFloat(f, 1.5, EnglishSettings(), untouched)) << f;
    EXPECT_EQ(untouched, "untouched") << f;
  }
  std::string quick;
  // The number takes nine characters, so a width of 12 puts three blanks in front.
  EXPECT_TRUE(QuickFormatFloat("%12.2n", -1234.5, EnglishSettings(), quick));
  EXPECT_EQ(quick, "   -1,234.50");
  EXPECT_TRUE(QuickFormatFloat("%2.2n", 0.125, GermanSettings(), quick));
  EXPECT_EQ(quick, "0,13");
  // Both are declined: 1e300 has far more than fifteen whole digits, and the other directive asks
  // for a currency form.
  EXPECT_FALSE(QuickFormatFloat("%2.2n", 1e300, GermanSettings(), quick));
  EXPECT_FALSE(QuickFormatFloat("%2.2m", 1.5, GermanSettings(), quick));
  EXPECT_EQ(Format("%12.2n", {-1234.5}, EnglishSettings()), "   -1,234.50");
  EXPECT_EQ(Format("%2.2n", {0.125}, EnglishSettings()), "0.13");
  EXPECT_EQ(Format("%2.2n", {-0.004}, GermanSettings()), "0,00");
}

// ---------------------------------------------------------------------------

TEST(Format, DirectivesUnderTwoLocales) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // Args only refers to a temporary array. Initialising the table directly with braces keeps those
  // arrays alive as long as the table; a Case that is assigned to later or returned from a
  // function would point at a dead one.
  struct Case {
    const char* Fmt;
    std::initializer_list<TFormatArg> Args;
    const char* English;
    const char* German;
  };
  // For integers the precision is a minimum number of digits, filled with zeros; for strings it is
  // a maximum length. String width and precision count characters, not bytes, so two characters of
  // äöü are äö. An index such as 1: also moves the position for the next directive, which is why
  // %1:s%s gives the second and third arguments. A star takes its number from the arguments ahead
  // of the value. Negative integers print in hexadecimal as 64 bits.
  const Case cases[] = {
      {"%d", {42}, "42", "42"},
      {"%5d|", {42}, "   42|", "   42|"},
      {"%-5d|", {42}, "42   |", "42   |"},
      {"%.5d", {-42}, "-00042", "-00042"},
      {"%d", {INT64_MIN}, "-9223372036854775808", "-9223372036854775808"},
      {"%u", {7u}, "7", "7"},
      {"%x", {255}, "FF", "FF"},
      {"%.4x", {255}, "00FF", "00FF"},
      {"%x", {-1}, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
      {"%s", {"abc"}, "abc", "abc"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |", "   ab|cd   |"},
      {"%.2s", {"abcdef"}, "ab", "ab"},
      {"%.2s", {"äöü"}, "äö", "äö"},
      {"%4s", {"ä"}, "   ä", "   ä"},
      {"%s", {'c'}, "c", "c"},
      {"%f", {1.0}, "1.00", "1,00"},
      {"%.3f", {2.0005}, "2.001", "2,001"},
      {"%.0f", {2.5}, "3", "3"},
      {"%f", {-0.001}, "0.00", "0,00"},
      {"%g", {0.1}, "0.1", "0,1"},
      {"%g", {1e20}, "1E20", "1E20"},
      {"%g", {1.0 / 3}, "0.333333333333333", "0,333333333333333"},
      {"%.3g", {1234.5}, "1.23E3", "1,23E3"},
      {"%e", {1234.5}, "1.23450000000000E+003", "1,23450000000000E+003"},
      {"%.3e", {1234.5}, "1.23E+003", "1,23E+003"},
      {"%n", {1234567.891}, "1,234,567.89", "1.234.567,89"},
      {"%.0n", {1234.5}, "1,235", "1.235"},
      {"%m", {1234.5}, "$1,234.50", "1.234,50 €"},
      {"%m", {-1234.5}, "($1,234.50)", "-1.234,50 €"},
      {"%.0m", {2.5}, "$3", "3 €"},
      {"%m", {Currency::FromRaw(12345000)}, "$1,234.50", "1.234,50 €"},
      {"%.4f", {Currency::FromRaw(-1)}, "-0.0001", "-0,0001"},
      {"%1:s %0:s", {"a", "b"}, "b a", "b a"},
      {"%1:s%s", {"a", "b", "c"}, "bc", "bc"},
      {"%*d", {5, 42}, "   42", "   42"},
      {"%-*d|", {4, 1}, "1   |", "1   |"},
      {"%.*f", {1, 2.25}, "2.3", "2,3"},
      {"%s=%d%%", {"x", 3}, "x=3%", "x=3%"},
      {"100%% of %s", {"it"}, "100% of it", "100% of it"},
      {"%5.1f|", {3.14159}, "  3.1|", "  3,1|"},
      {"no directives", {}, "no directives", "no directives"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.Fmt, c.Args, en), c.English) << c.Fmt;
    EXPECT_EQ(Format(c.Fmt, c.Args, de), c.German) << c.Fmt;
  }
  int x = 0;
  // The cast picks the pointer argument type. The address of x changes from run to run, so the
  // second check can only look at the length of sixteen digits.
  EXPECT_EQ(Format("%p", {static_cast<const void*>(nullptr)}, en), "0000000000000000");
  EXPECT_EQ(Format("%p", {static_cast<const void*>(&x)}, en).size(), 16u);
}

TEST(Format, WrongOrMissingArgumentsRaise) {
  TFormatSettings en = EnglishSettings();
  try {
    Format("%d", {1.5}, en);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
  }
  try {
    Format("%s and %s", {"a"}, en);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "No argument for format '%s and %s'");
  }
  // Each is tried with the integer 5 as the only argument. The list holds types that do not fit,
  // an unknown letter, directives that end too early and a width too large to accept; %*d uses up
  // the 5 as its width and has no value left.
  const char* bad[] = {"%s", "%f", "%e", "%p", "%z", "%", "abc%", "%5", "%999999999d", "%*d"};
  for (const char* f : bad) {
    EXPECT_THROW(Format(f, {5}, en), EConvertError) << f;
  }
  EXPECT_THROW(Format("%d", {"5"}, en), EConvertError);
  EXPECT_THROW(Format("%3:d", {1}, en), EConvertError);
}

TEST(Format, UserTextWithPrintfDirectivesIsNotInterpretedTwice) {
  TFormatSettings en = EnglishSettings();
  // The argument's own percent signs are plain text.
  EXPECT_EQ(Format("[%s]", {"%s%n%d"}, en), "[%s%n%d]");
  // A long width from a file is refused instead of allocated.
  EXPECT_THROW(Format("%2000000000s", {"a"}, en), EConvertError);
}

TEST(Format, UsesTheProcessSettingsByDefault) {
  TFormatSettings saved = FormatSettings();
  // FormatSettings() returns a reference to the process-wide settings, so the assignment affects
  // each later test in this process until the last line restores them. The checks between must be
  // EXPECT, because a failing ASSERT would return early and leave the German settings in place.
  FormatSettings() = GermanSettings();
  EXPECT_EQ(Format("%.1f", {1.25}), "1,3");
  EXPECT_EQ(FloatToStr(0.5), "0,5");
  EXPECT_EQ(FormatFloat("0.0", 0.25), "0,3");
  FormatSettings() = saved;
}

// ---------------------------------------------------------------------------

TDateTime Sample() { return EncodeDateTime(2026, 3, 7, 14, 5, 9, 45); }  // a Saturday

TEST(FormatDateTime, TokensUnderTwoLocales) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // mm means minutes after an hour token, even with quoted text between them, and the month
  // elsewhere: "mm hh" gives 03 14. A slash becomes the locale's date separator, while a dash is
  // copied. An am/pm token switches the hour before it to the twelve-hour clock, and its own case
  // sets the case of the output. An open quote runs to the end of the picture, and unknown letters
  // pass through.
  struct Case {
    const char* Fmt;
    const char* English;
    const char* German;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-07 14:05:09.045", "2026-03-07 14:05:09.045"},
      {"d/m/yy", "7/3/26", "7.3.26"},
      {"dd/mm/yyyy", "07/03/2026", "07.03.2026"},
      {"y", "26", "26"},
      {"dddd, mmmm d, yyyy", "Saturday, March 7, 2026", "Samstag, März 7, 2026"},
      {"ddd mmm", "Sat Mar", "Sa Mär"},
      {"h:mm", "14:05", "14:05"},
      {"hh:mm:ss", "14:05:09", "14:05:09"},
      {"hh 'h' mm", "14 h 05", "14 h 05"},
      {"mm hh", "03 14", "03 14"},
      {"n:s:z", "5:9:45", "5:9:45"},
      {"h:nn am/pm", "2:05 pm", "2:05 pm"},
      {"h:nn AM/PM", "2:05 PM", "2:05 PM"},
      {"h:nn a/p", "2:05 p", "2:05 p"},
      {"h:nn ampm", "2:05 PM", "2:05 PM"},
      {"c", "3/7/2026 2:05:09 PM", "07.03.2026 14:05:09"},
      {"ddddd", "3/7/2026", "07.03.2026"},
      {"dddddd", "Saturday, March 7, 2026", "Samstag, 7. März 2026"},
      {"t", "2:05 PM", "14:05"},
      {"tt", "2:05:09 PM", "14:05:09"},
      {"'day' d", "day 7", "day 7"},
      {"\"mm\" mm", "mm 03", "mm 03"},
      {"'unterminated", "unterminated", "unterminated"},
      {"aaaa", "Saturday", "Samstag"},
      {"x q", "x q", "x q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.Fmt, Sample(), en), c.English) << c.Fmt;
    EXPECT_EQ(FormatDateTime(c.Fmt, Sample(), de), c.German) << c.Fmt;
  }
}

TEST(FormatDateTime, TwelveHourClockAndSpecialDates) {
  TFormatSettings en = EnglishSettings();
  // On the twelve-hour clock both hour 0 and hour 12 are written as 12, and only the suffix tells
  // them apart.
  EXPECT_EQ(FormatDateTime("h:nn AM/PM", EncodeTime(0, 30, 0, 0), en), "12:30 AM");
  EXPECT_EQ(FormatDateTime("h AM/PM", EncodeTime(12, 0, 0, 0), en), "12 PM");
  EXPECT_EQ(FormatDateTime("hh:nn", EncodeTime(0, 30, 0, 0), en), "00:30");
  // Midnight drops the time from "c".
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 3, 7), en), "3/7/2026");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 7), en), "3/7/2026");
  EXPECT_EQ(DateTimeToStr(Sample(), en), "3/7/2026 2:05:09 PM");
  // Negative date-times: the time is the absolute fraction.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, en), "1899-12-29 06:00");
  // The whole part of -0.25 is zero, so the date is day 0 and not the day before; only the
  // fraction loses its sign.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -0.25, en), "1899-12-30 06:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 0, en), "1899-12-30");
  // Almost midnight rounds to the next day as a whole millisecond.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", 1.0 - 1e-10, en), "1899-12-31 00:00:00.000");
  // Out of the calendar: zeros, not garbage.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 1e12, en), "0000-00-00");
  EXPECT_EQ(FormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN(), en), "0000");
  // Settings that name themselves do not recurse for ever.
  TFormatSettings loop = en;
  // "c" expands to the short date format, which now is "c" again, so the expansion needs a limit.
  // Only the return is checked, not the text.
  loop.ShortDateFormat = "c";
  EXPECT_NO_THROW(FormatDateTime("c", Sample(), loop));
}

TEST(StrToDateTime, ReadsWhatDateTimeToStrWrites) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // The written text stops at seconds, so the sample leaves out milliseconds, which could not come
  // back. The tolerance of 1e-9 of a day is about 86 microseconds.
  TDateTime noMs = EncodeDateTime(2026, 3, 7, 14, 5, 9, 0);
  for (const TFormatSettings* fs : {&en, &de}) {
    TDateTime v = 0;
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(noMs, *fs), v, *fs)) << DateTimeToStr(noMs, *fs);
    EXPECT_NEAR(v, noMs, 1e-9);
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(EncodeDate(1999, 12, 31), *fs), v, *fs));
    EXPECT_EQ(v, EncodeDate(1999, 12, 31));
  }
}

TEST(StrToDateTime, DatesTimesAndRejections) {
  TFormatSettings en = EnglishSettings(), de = GermanSettings();
  // The separators of the given settings decide what is read: the fraction of a second follows the
  // decimal separator, so 15.5 is 500 ms in English and 15,25 is 250 ms in German. 2026/3/7 is
  // read with the year first, although the English order starts with the month. Parts out of range
  // are refused, not carried over, and a year too long for an integer has to fail without
  // overflowing.
  struct Case {
    const char* Text;
    const TFormatSettings* FS;
    bool Ok;
    TDateTime Value;
  } cases[] = {
      {"12/31/1999", &en, true, EncodeDate(1999, 12, 31)},
      {"31.12.1999", &de, true, EncodeDate(1999, 12, 31)},
      {"31.12.1999 23:59:58", &de, true, EncodeDateTime(1999, 12, 31, 23, 59, 58, 0)},
      {"2024-02-29", &en, false, 0},  // '-' is not this locale's separator
      {"2/29/2024", &en, true, EncodeDate(2024, 2, 29)},
      {"2/29/2023", &en, false, 0},
      {"13/1/2020", &en, false, 0},
      {"1/1/2020 25:00", &en, false, 0},
      {"1/1/2020 12:60", &en, false, 0},
      {"10:30", &en, true, EncodeTime(10, 30, 0, 0)},
      {"10:30:15.5", &en, true, EncodeTime(10, 30, 15, 500)},
      {"10:30:15,25", &de, true, EncodeTime(10, 30, 15, 250)},
      {"3 PM", &en, true, EncodeTime(15, 0, 0, 0)},
      {"12:15 am", &en, true, EncodeTime(0, 15, 0, 0)},
      {"13:00 PM", &en, false, 0},
      {"2026/3/7", &en, true, EncodeDate(2026, 3, 7)},
      {"", &en, false, 0},
      {"abc", &en, false, 0},
      {"1/1/2020 x", &en, false, 0},
      {"99999999999/1/1", &en, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -1, so a success that stores nothing does not go unnoticed.
    TDateTime v = -1;
    EXPECT_EQ(TryStrToDateTime(c.Text, v, *c.FS), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_NEAR(v, c.Value, 1e-9) << c.Text;
    }
  }
  EXPECT_EQ(DateToStr(Sample(), de), "07.03.2026");
  EXPECT_EQ(TimeToStr(Sample(), en), "2:05:09 PM");
  EXPECT_EQ(StrToDate("3/7/2026", en), EncodeDate(2026, 3, 7));
  EXPECT_THROW(StrToTime("25:00", en), EConvertError);
  try {
    StrToDateTime("31.02.2026", de);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.2026' is not a valid date and time");
  }
  TDateTime v;
  EXPECT_TRUE(TryStrToDate("7.3.2026", v, de));
  EXPECT_EQ(v, EncodeDate(2026, 3, 7));
  // The date reader refuses text that also holds a time, and the time reader refuses a date; a
  // mixed text is for the date-time reader alone.
  EXPECT_FALSE(TryStrToDate("7.3.2026 10:00", v, de));
  EXPECT_TRUE(TryStrToTime("10:00", v, de));
  EXPECT_FALSE(TryStrToTime("7.3.2026", v, de));
  // Two-digit years fall in the window around the current year.
  ASSERT_TRUE(TryStrToDate("1/2/05", v, en));
  uint16_t y, m, d;
  DecodeDate(v, y, m, d);
  // The century depends on the year in which the test runs, so only the last two digits and a
  // lower bound are checked.
  EXPECT_EQ(y % 100, 5);
  EXPECT_GT(y, 1900);
}

}  // namespace
