/*
 * Checks Variant from the outside: its type codes, conversions, comparison, arithmetic, arrays,
 * and the memory and time bounds on what it allocates. Most of the rules stand in tables of cases
 * that one loop runs, so a new rule usually needs just a new row. Number and date texts depend on
 * the process-wide format settings, which the VariantTest fixture replaces before a test and puts
 * back after it. The later tests open TVarAllocLimit and TTimeLimit scopes, and there the braces
 * matter: a bound applies while its object lives, whereas a TVarAccount lives on until it is
 * released.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"
#include "tests/pv_numbers.h"
#include "tests/pv_stack.h"

namespace {

// Every test runs with invariant settings and gets the process settings back.
class VariantTest : public ::testing::Test {
protected:
  // FormatSettings() hands out the process-wide settings by reference, so they are copied before
  // being overwritten. A test that overrides SetUp must call this one or it runs with the settings
  // of the process.
  void SetUp() override {
    Saved = FormatSettings();
    FormatSettings() = TFormatSettings::Invariant();
  }
  // Runs after a failed assertion too, so a separator set in one test does not leak into the next.
  void TearDown() override { FormatSettings() = Saved; }
  // Moves the thousand separator to the other character as well, so the two never coincide: ','
  // for decimals brings '.' for thousands, and any other decimal separator brings ','.
  void UseDecimalSeparator(char Sep) {
    FormatSettings().DecimalSeparator = Sep;
    FormatSettings().ThousandSeparator = Sep == ',' ? '.' : ',';
  }
  TFormatSettings Saved;
};

// Runs F and returns the message of the E it throws. Without a throw the result is a marker that
// matches no expected message, so the comparison fails; an exception of another type is not caught
// here and fails the test itself.
template <class E>
std::string MessageOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Raw counts ten-thousandths, so Cur(15000) is 1.5 and Cur(1) is 0.0001, the smallest step.
Variant Cur(int64_t Raw) { return Variant(Currency::FromRaw(Raw)); }

}  // namespace

TEST_F(VariantTest, LayoutAndKinds) {
  static_assert(sizeof(Variant) == 16);
  EXPECT_EQ(VarType(Unassigned()), varEmpty);
  EXPECT_EQ(VarType(Null()), varNull);
  // The C++ type of the argument chooses the type code, so the casts and suffixes matter: 1 gives
  // varInteger, 1u varLongWord and 1.0f varSingle. Wide literals give varOleStr, while dates and
  // varUString need their named constructors.
  struct Case {
    Variant V;
    TVarType T;
  } cases[] = {
      {Variant(true), varBoolean},
      {Variant(static_cast<short>(1)), varSmallint},
      {Variant(1), varInteger},
      {Variant(int64_t{1}), varInt64},
      {Variant(uint64_t{1}), varUInt64},
      {Variant(1u), varLongWord},
      {Variant(uint8_t{1}), varByte},
      {Variant(1.0f), varSingle},
      {Variant(1.0), varDouble},
      {Cur(10000), varCurrency},
      {Variant::FromDate(1.0), varDate},
      {Variant("x"), varString},
      {Variant(std::string("x")), varString},
      {Variant(u"x"), varOleStr},
      {Variant::FromUString(std::string_view("x")), varUString},
  };
  for (const auto& c : cases) EXPECT_EQ(VarType(c.V), c.T) << VarTypeAsText(c.T);

  EXPECT_TRUE(VarIsNumeric(Variant(true)));
  EXPECT_TRUE(VarIsOrdinal(Variant(1)));
  // Currency counts as a float here although it is stored as a whole number. Booleans count as
  // numeric, dates and numeric text do not.
  EXPECT_TRUE(VarIsFloat(Cur(1)));
  EXPECT_FALSE(VarIsNumeric(Variant::FromDate(1)));
  EXPECT_FALSE(VarIsNumeric(Variant("1")));
  EXPECT_TRUE(VarIsStr(Variant(u"a")));
  EXPECT_TRUE(VarIsClear(Unassigned()));
  // Null is a value of its own, so only the unassigned state counts as clear.
  EXPECT_FALSE(VarIsClear(Null()));
}

TEST_F(VariantTest, TypeNames) {
  EXPECT_EQ(VarTypeAsText(varNull), "Null");
  EXPECT_EQ(VarTypeAsText(varSmallint), "Smallint");
  EXPECT_EQ(VarTypeAsText(varOleStr), "OleStr");
  EXPECT_EQ(VarTypeAsText(varLongWord), "DWord");
  EXPECT_EQ(VarTypeAsText(varString), "String");
  EXPECT_EQ(VarTypeAsText(varUString), "UnicodeString");
  // The array flag is combined with the element type and becomes a prefix of its name.
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array of Variant");
  // A code without a name is written as "$" and four hexadecimal digits.
  EXPECT_EQ(VarTypeAsText(0x0333), "$0333");
}

TEST_F(VariantTest, CopiesShareTextAndStayIndependent) {
  Variant a(std::string(100, 'x'));
  Variant b = a;
  // Equal addresses show that copying took a share of the block instead of duplicating the text.
  EXPECT_EQ(a.StrView().data(), b.StrView().data());  // one block, two owners
  // Assigning to one owner gives up just its own share, so a must keep its text.
  b = Variant("other");
  EXPECT_EQ(a.AsString(), std::string(100, 'x'));
  Variant c = std::move(a);
  // The moved-from variant is left Empty, so it can still be read, assigned and destroyed.
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(c.AsString().size(), 100u);
  // Going through a reference makes this a true self-assignment. Dropping the old text before
  // taking the new would destroy the value that is about to be copied.
  Variant& same = c;
  c = same;  // self-assignment keeps the value
  EXPECT_EQ(c.AsString().size(), 100u);
  // An empty text is still a String and must not turn into Empty, which has other rules in sums
  // and comparisons.
  Variant e("");
  EXPECT_EQ(VarType(e), varString);
  EXPECT_EQ(e.AsString(), "");
}

TEST_F(VariantTest, TextToNumberUnderBothDecimalSeparators) {
  // The same text is tried under both separators. "1.5" under ',' fails although '.' is then the
  // thousand separator, so a wrong separator raises an error and is not skipped to give 15.
  struct Case {
    const char* Text;
    char Sep;
    bool Ok;
    double Value;
  } cases[] = {
      {"1.5", '.', true, 1.5},     {"1,5", ',', true, 1.5}, {"-2.25", '.', true, -2.25},
      {"-2,25", ',', true, -2.25}, {"1.5", ',', false, 0},  {"1,5", '.', false, 0},
      {"12", ',', true, 12},       {"abc", '.', false, 0},  {"", '.', false, 0},
  };
  for (const auto& c : cases) {
    UseDecimalSeparator(c.Sep);
    const Variant v(c.Text);
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v.AsDouble(), c.Value) << c.Text << " sep " << c.Sep;
    } else {
      EXPECT_THROW(v.AsDouble(), EVariantTypeCastError) << c.Text << " sep " << c.Sep;
    }
  }
  // Integers from text: whole numbers directly, fractions rounded half to even.
  UseDecimalSeparator(',');
  EXPECT_EQ(Variant("2,5").AsInteger(), 2);
  EXPECT_EQ(Variant("3,5").AsInteger(), 4);
  EXPECT_EQ(Variant("-17").AsInt64(), -17);
  EXPECT_EQ(Variant(u"1,25").AsCurrency().Raw, 12500);
  UseDecimalSeparator('.');
  EXPECT_EQ(Variant("3.5").AsInteger(), 4);
  // Larger than 32 bits, so the text must not pass through an Integer on its way.
  EXPECT_EQ(Variant("9000000000").AsInt64(), 9000000000LL);
  // Numbers to text follow the separator too.
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  UseDecimalSeparator(',');
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
}

TEST_F(VariantTest, NullAndEmptyToText) {
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Unassigned()), "");
  EXPECT_EQ(Unassigned().AsString(), "");
  // The default stands in for Null alone; Empty gives "" even when a default is passed.
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  EXPECT_EQ(VarToStrDef(Unassigned(), "n/a"), "");
  // AsString is stricter than VarToStr: Null raises here, where VarToStr gives "".
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Null().AsString(); }),
            "Could not convert variant of type (Null) into type (String)");
  // Empty is 0 / False for numbers; Null converts to nothing.
  EXPECT_EQ(Unassigned().AsInteger(), 0);
  EXPECT_FALSE(Unassigned().AsBoolean());
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Null().AsInteger(); }),
            "Could not convert variant of type (Null) into type (Integer)");
  EXPECT_THROW(Null().AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Null(), varInteger), EVariantTypeCastError);
  // Null may be cast to its own type, which is no conversion.
  EXPECT_TRUE(VarIsNull(VarAsType(Null(), varNull)));
}

TEST_F(VariantTest, BooleanRules) {
  // True is -1 as a number, with all bits set, and so -10000 in raw currency units.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant(true).AsDouble(), -1.0);
  EXPECT_EQ(Variant(true).AsCurrency().Raw, -10000);
  EXPECT_EQ(Variant(false).AsInteger(), 0);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(false).AsString(), "False");
  EXPECT_EQ(VarAsType(Variant(true), varInteger).AsInt64(), -1);
  // Text is first a matter of True or False in any letter case, or else a number that is tested
  // against zero, so "2" is true. Cur(1) is true as well: 0.0001 must not be rounded to 0 before
  // the test.
  struct Case {
    Variant V;
    bool Expected;
  } cases[] = {
      {Variant("True"), true}, {Variant("tRUE"), true}, {Variant("FALSE"), false},
      {Variant("0"), false},   {Variant("2"), true},    {Variant(0.0), false},
      {Variant(-3), true},     {Cur(1), true},          {Variant(u"true"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.V.AsBoolean(), c.Expected) << VarToStr(c.V);
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Variant("yes").AsBoolean(); }),
            "Could not convert variant of type (String) into type (Boolean)");
}

TEST_F(VariantTest, RoundingHalfToEven) {
  // Exact halves go to the even neighbour on both sides of zero, so 2.5 gives 2 and -3.5 gives -4.
  // Values off the half, such as 2.4999 and -0.6, go to the nearest whole number.
  struct Case {
    double In;
    int32_t Out;
  } floats[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {-0.6, -1}};
  for (const auto& c : floats) EXPECT_EQ(Variant(c.In).AsInteger(), c.Out) << c.In;

  // Currency to integer.
  struct CurCase {
    int64_t Raw;
    int64_t Out;
  } curs[] = {{25000, 2}, {35000, 4}, {-25000, -2}, {-35000, -4}, {15000, 2}, {25001, 3}, {4999, 0}};
  for (const auto& c : curs) EXPECT_EQ(Cur(c.Raw).AsInt64(), c.Out) << c.Raw;

  // Double to currency rounds the fifth decimal half to even.
  struct ToCur {
    double In;
    int64_t Raw;
  } tocur[] = {{1.03125, 10312}, {1.09375, 10938}, {-1.03125, -10312}, {2.5, 25000}};
  for (const auto& c : tocur) EXPECT_EQ(Variant(c.In).AsCurrency().Raw, c.Raw) << c.In;
  EXPECT_DOUBLE_EQ(Cur(12345).AsDouble(), 1.2345);
}

TEST_F(VariantTest, OverflowRaisesOverflowError) {
  // A number that does not fit raises an overflow error, and text that is no number raises a cast
  // error; the two stay apart so that callers can tell them from each other.
  EXPECT_EQ(MessageOf<EVariantOverflowError>([] { (void)Variant(3e9).AsInteger(); }),
            "Overflow while converting variant of type (Double) into type (Integer)");
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e19).AsInt64(), EVariantOverflowError);
  // NaN has no whole-number value and is reported as an overflow, not as a bad cast.
  EXPECT_THROW(Variant(std::nan("")).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(300).AsByte(), EVariantOverflowError);
  EXPECT_THROW(Variant(-1).AsUInt64(), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(70000), varSmallint), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsSingle(), EVariantOverflowError);
  EXPECT_THROW(Variant(std::numeric_limits<uint64_t>::max()).AsInt64(), EVariantOverflowError);
  // The limits of the target type themselves still convert.
  EXPECT_EQ(Variant(2147483647.0).AsInteger(), 2147483647);
  EXPECT_EQ(Variant(-32768).AsSmallInt(), -32768);
}

TEST_F(VariantTest, InvalidConversionsRaiseCastError) {
  const Variant text("abc");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)text.AsInteger(); }),
            "Could not convert variant of type (String) into type (Integer)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)text.AsInt64(); }),
            "Could not convert variant of type (String) into type (Int64)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)text.AsDouble(); }),
            "Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)text.AsCurrency(); }),
            "Could not convert variant of type (String) into type (Currency)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)text.AsDateTime(); }),
            "Could not convert variant of type (String) into type (Date)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Variant(u"x1").AsInteger(); }),
            "Could not convert variant of type (OleStr) into type (Integer)");
  // The message names the full type of the source, so an array appears with its element type.
  const Variant arr = VarArrayOf({1, 2});
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)arr.AsString(); }),
            "Could not convert variant of type (Array of Variant) into type (String)");
  EXPECT_THROW(arr.AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(arr, varInteger), EVariantTypeCastError);
  // The source is fine here; the target is a type the cast does not support.
  EXPECT_THROW(VarAsType(Variant(1), varDispatch), EVariantTypeCastError);
  // A failed conversion is an EVariantError and an Exception for generic handlers.
  EXPECT_THROW(text.AsInteger(), EVariantError);
}

TEST_F(VariantTest, NumbersAndDatesToText) {
  EXPECT_EQ(Variant(-42).AsString(), "-42");
  EXPECT_EQ(Variant(int64_t{9000000000}).AsString(), "9000000000");
  EXPECT_EQ(Variant(std::numeric_limits<uint64_t>::max()).AsString(), "18446744073709551615");
  // A single is written with its own precision. Widened to a double first, it would show the
  // digits of the nearest float, 1.10000002384186.
  EXPECT_EQ(Variant(1.1f).AsString(), "1.1");
  EXPECT_EQ(Variant(0.1).AsString(), "0.1");
  EXPECT_EQ(Cur(25000).AsString(), "2.5");
  // Dates count days from 12/30/1899, so 0 is that day and 45366 is 3/15/2024.
  EXPECT_EQ(Variant::FromDate(0).AsString(), "12/30/1899");
  EXPECT_EQ(Variant::FromDate(45366).AsString(), "3/15/2024");
  EXPECT_DOUBLE_EQ(Variant("3/15/2024").AsDateTime(), 45366.0);
  EXPECT_DOUBLE_EQ(Variant(45366).AsDateTime(), 45366.0);
  EXPECT_EQ(VarType(VarAsType(Variant("3/15/2024"), varDate)), varDate);
}

// A float's text has at most 15 significant digits, as people write it:
// sums and products of amounts read as their decimal results, the way the
// C library's "%.15g" writes them (our exponent form aside).
TEST_F(VariantTest, FloatsToTextHaveAtMost15SignificantDigits) {
  // 1E15 and 0.00001 mark where the exponent form takes over, while 0.0001 is still written out.
  // 123456789012345.6 has sixteen digits, so its fraction is rounded into the fifteenth.
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {3 * 27181.44, "81544.32"},  // 81544.31999999999 to the last digit
      {27181.44 + 27181.44 + 27181.44, "81544.32"},
      {0.1 + 0.2, "0.3"},
      {12419.77, "12419.77"},
      {104868.01, "104868.01"},
      {1.0 / 3.0, "0.333333333333333"},
      {-2.0 / 3.0, "-0.666666666666667"},
      {123456789012345.6, "123456789012346"},
      {1e15, "1E15"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarToStr(Variant(c.Value)), c.Text);
    // Holds the table against the C library as well, so a wrongly typed expectation shows up.
    EXPECT_EQ(pvtest::Normalized15g(c.Value), c.Text) << "the C library disagrees";
  }
  // Sums of two-decimal amounts, as a measure adds them, against the C
  // library's 15 digits.
  uint32_t seed = 12345;
  double sum = 0;
  for (int i = 0; i < 20000; ++i) {
    // The unsigned product wraps modulo 2^32, which is well defined, and the fixed start value
    // gives the same amounts on each run, so a failing index can be repeated.
    seed = seed * 1103515245u + 12345u;
    // The remainder is an amount in hundredths, from 0.00 to 99999.99. Adding them up gathers the
    // small binary errors that rounding to 15 digits has to hide.
    sum += static_cast<double>(seed % 10000000) / 100.0;
    const double product = sum * (1 + i % 7);
    EXPECT_EQ(VarToStr(Variant(sum)), pvtest::Normalized15g(sum)) << i;
    EXPECT_EQ(VarToStr(Variant(product)), pvtest::Normalized15g(product)) << i;
    // Stops at the first mismatch, since one slip could otherwise print thousands of lines.
    if (HasFailure()) break;
  }
}

// The second form writes numbers and dates with the settings given, the
// process-wide ones untouched: the exports' locale-free texts.
TEST_F(VariantTest, TextWithGivenSettings) {
  UseDecimalSeparator(',');
  // A copy, so changing its separator further down leaves the process settings alone, as the last
  // line confirms.
  TFormatSettings dot = TFormatSettings::Invariant();
  const Variant product(3 * 27181.44);
  EXPECT_EQ(VarToStr(product), "81544,32");
  EXPECT_EQ(VarToStr(product, dot), "81544.32");
  EXPECT_EQ(VarToStr(Variant(12419.77f), dot), "12419.77") << "a single's own 7 digits";
  EXPECT_EQ(VarToStr(Cur(25000), dot), "2.5");
  // The half day adds a time of noon; a date without a fraction is written without a time.
  EXPECT_EQ(VarToStr(Variant::FromDate(45366.5), dot), "3/15/2024 12:00:00 PM");
  EXPECT_EQ(VarToStr(Variant(-42), dot), "-42");
  // Text is passed through as it is: the settings apply to numbers and dates, not to digits inside
  // a string.
  EXPECT_EQ(VarToStr(Variant("1,5"), dot), "1,5");
  EXPECT_EQ(VarToStr(Null(), dot), "");
  dot.DecimalSeparator = ';';
  EXPECT_EQ(VarToStr(Variant(0.1 + 0.2), dot), "0;3");
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

TEST_F(VariantTest, WideText) {
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";
  // Takes UTF-8 and holds it as wide text. AsString converts back, and OleView shows the stored
  // UTF-16 units.
  const Variant ole = Variant::FromOleStr(std::string_view(utf8));
  EXPECT_EQ(VarType(ole), varOleStr);
  EXPECT_EQ(ole.AsString(), utf8);
  EXPECT_TRUE(ole.OleView() == u"caf\u00e9 \u20ac");
  EXPECT_TRUE(Variant(utf8).AsOleStr() == u"caf\u00e9 \u20ac");
  EXPECT_EQ(VarType(VarAsType(Variant(utf8), varOleStr)), varOleStr);
  EXPECT_EQ(VarAsType(ole, varString).StrView(), utf8);
  EXPECT_TRUE(Variant(12).AsOleStr() == u"12");
}

TEST_F(VariantTest, ComparisonTable) {
  enum Rel { Eq, Lt, Gt };
  // Each row states one relation and the loop checks six operators against it. In the row with
  // 2^63 and -1 the left side is unsigned; read as a signed 64-bit number it would be negative and
  // sort first. Where two texts differ just in case, the lowercase one comes first, so "B" is
  // greater than "b".
  struct Case {
    Variant L, R;
    Rel Expected;
  } cases[] = {
      {Variant(1), Variant(1.0), Eq},
      {Variant(2), Variant(int64_t{3}), Lt},
      {Variant("10"), Variant(9), Gt},    // text meets number as a number
      {Variant("10"), Variant("9"), Lt},  // two texts compare as texts
      {Variant("abc"), Variant("abd"), Lt},
      {Variant("b"), Variant(u"a"), Gt},
      {Variant("a"), Variant("B"), Lt},  // collation order, not byte order
      {Variant(u"B"), Variant(u"b"), Gt},
      {Variant(true), Variant(1), Eq},  // a Boolean side compares as Booleans
      {Variant(false), Variant(true), Lt},
      {Cur(15000), Variant(1.5), Eq},
      {Variant::FromDate(2.0), Variant(1.5), Gt},
      {Variant(uint64_t{1} << 63), Variant(-1), Gt},
      {Null(), Null(), Eq},
      {Null(), Variant(1), Lt},  // Null sorts first
      {Variant(""), Null(), Gt},
      {Unassigned(), Unassigned(), Eq},
      {Unassigned(), Variant(0), Lt},  // Empty sorts before everything
      {Unassigned(), Null(), Lt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.L.VType()) + " vs " + VarTypeAsText(c.R.VType()));
    EXPECT_EQ(c.L == c.R, c.Expected == Eq);
    EXPECT_EQ(c.L != c.R, c.Expected != Eq);
    EXPECT_EQ(c.L < c.R, c.Expected == Lt);
    EXPECT_EQ(c.L <= c.R, c.Expected != Gt);
    EXPECT_EQ(c.L > c.R, c.Expected == Gt);
    EXPECT_EQ(c.L >= c.R, c.Expected != Lt);
  }
  // Text that is no number cannot be weighed against one, so even a test for equality raises
  // instead of answering false.
  EXPECT_THROW((void)(Variant("abc") == Variant(1)), EVariantTypeCastError);
  EXPECT_THROW((void)(VarArrayOf({1}) == VarArrayOf({1})), EVariantInvalidOpError);
  // NaN has no order: != is the one operator that holds, even against itself. Code that sorts
  // variants cannot take "not less" to mean "greater or equal".
  const Variant nan(std::nan(""));
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  EXPECT_FALSE(nan < Variant(1.0));
  EXPECT_FALSE(nan >= Variant(1.0));
}

TEST_F(VariantTest, CompareValue) {
  EXPECT_EQ(VarCompareValue(Null(), Null()), vrEqual);
  EXPECT_EQ(VarCompareValue(Unassigned(), Unassigned()), vrEqual);
  // Differs from the operators, which place Empty before Null and Null before 1. Here a pair with
  // Null or Empty on one side is just unequal and has no order.
  EXPECT_EQ(VarCompareValue(Null(), Unassigned()), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant(1), Null()), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Unassigned(), Variant(0)), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), vrGreaterThan);
  EXPECT_EQ(VarCompareValue(Variant(2.0), Variant(2)), vrEqual);
}

TEST_F(VariantTest, ArithmeticTable) {
  // The result type is part of the rule. Integers widen when the result does not fit: 65536 *
  // 65536 becomes Int64, and the largest Int64 plus 1 becomes a Double. Integer division rounds
  // its operands first, so 7.6 counts as 8 and gives 4. The right shift brings in zeros over 32
  // bits, so -1 shifted by 28 leaves 15. A remainder takes the sign of the dividend, which makes
  // -7 mod 2 equal -1.
  struct Case {
    Variant L;
    TVarOp Op;
    Variant R;
    Variant Expected;
    TVarType Type;
  } cases[] = {
      {1, opAdd, 2, 3, varInteger},
      {2147483647, opAdd, 1, int64_t{2147483648}, varInt64},  // Integer grows into Int64
      {-2147483647 - 1, opSubtract, 1, int64_t{-2147483649}, varInt64},
      {65536, opMultiply, 65536, int64_t{4294967296}, varInt64},
      {std::numeric_limits<int64_t>::max(), opAdd, int64_t{1}, 9223372036854775808.0, varDouble},
      {7, opDivide, 2, 3.5, varDouble},
      {7, opIntDivide, 2, 3, varInteger},
      {-7, opModulus, 2, -1, varInteger},
      {7.6, opIntDivide, 2, 4, varInteger},
      {1.5, opAdd, 1, 2.5, varDouble},
      {1.0f, opAdd, 1.0f, 2.0, varDouble},
      {"a", opAdd, "b", "ab", varString},
      {"5", opAdd, 1, 6.0, varDouble},  // numeric text meets a number
      {"6", opSubtract, "2", 4.0, varDouble},
      {Unassigned(), opAdd, 1, 1, varInteger},
      {Unassigned(), opAdd, "x", "x", varString},
      {true, opAnd, false, false, varBoolean},
      {true, opXor, true, false, varBoolean},
      {5, opAnd, 3, 1, varInteger},
      {5, opOr, 3, 7, varInteger},
      {5, opXor, 3, 6, varInteger},
      {1, opShiftLeft, 4, 16, varInteger},
      {-1, opShiftRight, 28, 15, varInteger},
      {true, opAdd, 1, 0, varInteger},  // True is -1
      {Cur(15000), opAdd, 1, Cur(25000), varCurrency},
      {Cur(15000), opMultiply, Cur(15000), Cur(22500), varCurrency},
      {Cur(1), opMultiply, Cur(5000), Cur(0), varCurrency},  // 0.00005 rounds to even 0
      {Cur(3), opMultiply, Cur(5000), Cur(2), varCurrency},  // 0.00015 rounds to 0.0002
      {Cur(10000), opDivide, 3, Cur(3333), varCurrency},
      {Variant::FromDate(10), opAdd, 1, Variant::FromDate(11), varDate},
      {u"a", opAdd, u"b", u"ab", varOleStr},
      {"a", opAdd, u"b", Variant::FromUString(std::string_view("ab")), varUString},
      {int64_t{5}, opAdd, 1, int64_t{6}, varInt64},
      {std::numeric_limits<uint64_t>::max(), opSubtract, 1, std::numeric_limits<uint64_t>::max() - 1, varUInt64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.L) + " op" + std::to_string(c.Op) + " " + VarToStr(c.R));
    const Variant r = VarOp(c.L, c.R, c.Op);
    // Checked apart from the value, since == converts between types: an Integer 3 would pass for
    // an expected 3.0.
    EXPECT_EQ(VarType(r), c.Type);
    EXPECT_TRUE(r == c.Expected) << VarToStr(r);
  }
  EXPECT_EQ(VarType(Unassigned() + Unassigned()), varEmpty);
}

TEST_F(VariantTest, NullPropagatesThroughOperators) {
  // Null is tried on both sides and must win before the other operand is looked at: "x" is no
  // number, and Empty counts as 0 under a division, yet neither raises an error.
  const Variant values[] = {1, 2.5, "x", true, Cur(1), Unassigned(), Null()};
  for (const auto& v : values)
    for (TVarOp op : {opAdd, opSubtract, opMultiply, opDivide, opIntDivide, opModulus, opAnd, opOr}) {
      EXPECT_TRUE(VarIsNull(VarOp(Null(), v, op))) << op;
      EXPECT_TRUE(VarIsNull(VarOp(v, Null(), op))) << op;
    }
  EXPECT_TRUE(VarIsNull(-Null()));
  EXPECT_TRUE(VarIsNull(VarNot(Null())));
}

TEST_F(VariantTest, ArithmeticErrors) {
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  EXPECT_THROW(Variant(1.0) / Variant(0.0), EZeroDivide);
  // Zero over zero is an invalid operation, while a nonzero value over zero is a division by zero.
  // The whole-number operators below use a third type, EDivByZero.
  EXPECT_THROW(Variant(0) / Variant(0), EInvalidOp);
  EXPECT_THROW(VarIntDiv(1, 0), EDivByZero);
  EXPECT_THROW(VarMod(1, 0), EDivByZero);
  EXPECT_THROW(VarIntDiv(1.0, 0.2), EDivByZero);  // 0.2 rounds to 0
  EXPECT_THROW(Cur(1) / Cur(0), EZeroDivide);
  // Two Empty operands give EZeroDivide, unlike two Integer zeros.
  EXPECT_THROW(Unassigned() / Unassigned(), EZeroDivide);
  // The result would be 1e309, above the largest double; it raises an error instead of becoming
  // infinity.
  EXPECT_THROW(Variant(1e308) * Variant(10.0), EOverflow);
  EXPECT_THROW(Variant("a") + Variant(1), EVariantTypeCastError);
  EXPECT_THROW(Variant("a") * Variant("b"), EVariantTypeCastError);
  // Two Booleans cannot be added, although True + 1 works in the table above.
  EXPECT_THROW(Variant(true) + Variant(true), EVariantInvalidOpError);
  EXPECT_THROW(VarArrayOf({1}) + Variant(1), EVariantInvalidOpError);
  EXPECT_THROW(-VarArrayOf({1}), EVariantInvalidOpError);
}

TEST_F(VariantTest, UnaryOperators) {
  struct Case {
    // Neg and Not are the expected results. Negating the smallest Integer does not fit 32 bits and
    // widens to Int64. Not flips the bits of the rounded value: Cur(15000) is 1.5, rounds to 2 and
    // gives -3, while "4" is read as a number and gives -5.
    Variant In, Neg, Not;
    TVarType NegType;
  } cases[] = {
      {5, -5, ~5, varInteger},
      {-2147483647 - 1, int64_t{2147483648}, 2147483647, varInt64},
      {true, 1, false, varInteger},
      {2.5, -2.5, -3, varDouble},  // not 2.5 = not 2 (rounded to even)
      {Cur(15000), Cur(-15000), -3, varCurrency},
      {"4", -4.0, -5, varDouble},
      {Unassigned(), 0, -1, varInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.In));
    const Variant n = -c.In;
    EXPECT_EQ(VarType(n), c.NegType);
    EXPECT_TRUE(n == c.Neg);
    EXPECT_TRUE(VarNot(c.In) == c.Not);
  }
  // The text "True" is taken as a Boolean, so Not gives False and not a flipped number.
  EXPECT_EQ(VarType(VarNot(Variant("True"))), varBoolean);
  EXPECT_FALSE(VarNot(Variant("True")).AsBoolean());
  // The flip stays within the width of the Byte, so 0 becomes 255 and not -1.
  EXPECT_EQ(VarNot(Variant(uint8_t{0})).AsInteger(), 255);
}

TEST_F(VariantTest, CompoundAssignment) {
  Variant sum;  // an empty accumulator takes the first value
  for (int i = 1; i <= 4; ++i) sum += Variant(i);
  EXPECT_EQ(sum.AsInteger(), 10);
  // Division gives a Double even for Integers, so 10 / 4 keeps its fraction.
  sum /= Variant(4);
  EXPECT_DOUBLE_EQ(sum.AsDouble(), 2.5);
  Variant text("a");
  text += Variant("b");
  text += Variant("c");
  EXPECT_EQ(text.AsString(), "abc");
}

TEST_F(VariantTest, OneDimensionalArrays) {
  // Both bounds are inclusive and the lower one need not be 0. New Integer elements start at 0.
  Variant a = VarArrayCreate(1, 3, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarType(VarArrayGet(a, {2})), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 0);

  VarArrayPut(a, Variant("5"), {2});  // stored in the element type
  EXPECT_EQ(VarType(VarArrayGet(a, {2})), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 5);
  // The value is converted before the element is replaced, so a failed conversion leaves the old 5
  // in place.
  EXPECT_THROW(VarArrayPut(a, Variant("x"), {2}), EVariantTypeCastError);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 5);  // unchanged by the failed put

  EXPECT_THROW(VarArrayGet(a, {0}), EVariantArrayBoundsError);
  EXPECT_THROW(VarArrayGet(a, {4}), EVariantArrayBoundsError);
  // Too many indexes, or a dimension that does not exist, is a bad index; the bounds error is kept
  // for an index outside its own dimension.
  EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 2), EVariantBadIndexError);

  // Value semantics: a copy is not changed by writes to the original.
  Variant b = a;
  VarArrayPut(a, Variant(9), {1});
  EXPECT_EQ(VarArrayGet(b, {1}).AsInteger(), 0);
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 9);

  Variant v = VarArrayOf({1, "two", Null()});
  EXPECT_EQ(VarType(v), varArray | varVariant);
  EXPECT_EQ(VarArrayHighBound(v, 1), 2);
  EXPECT_EQ(VarArrayGet(v, {1}).AsString(), "two");
  EXPECT_TRUE(VarIsNull(VarArrayGet(v, {2})));

  // The number is the new upper bound, not a count: elements 0 to 2 are kept, and 3 and 4 are
  // added as Empty.
  VarArrayRedim(v, 4);
  EXPECT_EQ(VarArrayHighBound(v, 1), 4);
  EXPECT_EQ(VarArrayGet(v, {1}).AsString(), "two");
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(v, {4})));
  VarArrayRedim(v, -1);  // empty array
  EXPECT_EQ(v.ArrayElementCount(), 0);
  EXPECT_EQ(VarArrayHighBound(v, 1), -1);
}

TEST_F(VariantTest, MultiDimensionalAndNestedArrays) {
  // Bounds come in pairs of low and high, so this is 0..1 by 1..3, six cells in all.
  Variant m = VarArrayCreate({0, 1, 1, 3}, varVariant);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  // Each cell gets a value that spells out its own indexes, 13 for {1, 3}, so a mistake in the
  // cell layout shows at once.
  for (int i = 0; i <= 1; ++i)
    for (int j = 1; j <= 3; ++j) m.PutElement({i, j}, Variant(i * 10 + j));
  EXPECT_EQ(m.GetElement({1, 3}).AsInteger(), 13);
  EXPECT_EQ(m.GetElement({0, 2}).AsInteger(), 2);

  VarArrayRedim(m, 2);  // the last dimension shrinks, kept cells stay put
  EXPECT_EQ(m.GetElement({1, 2}).AsInteger(), 12);
  EXPECT_THROW(m.GetElement({1, 3}), EVariantArrayBoundsError);

  Variant outer = VarArrayOf({VarArrayOf({1, 2}), 3});
  // GetElement returns a value of its own, so the write to inner does not reach the array inside
  // outer.
  Variant inner = outer.GetElement({0});
  EXPECT_TRUE(VarIsArray(inner));
  inner.PutElement({0}, Variant(100));
  EXPECT_EQ(outer.GetElement({0}).GetElement({0}).AsInteger(), 1);
  const int first[] = {0};
  // ElementRef gives access to the element in place, so this write does change outer. The indexes
  // are passed as a pointer and a count.
  outer.ElementRef(first, 1).PutElement({1}, Variant(20));
  EXPECT_EQ(outer.GetElement({0}).GetElement({1}).AsInteger(), 20);

  EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantError);
  // An upper bound one below the lower makes an empty array, as the Redim to -1 above does; two
  // below is an error.
  EXPECT_THROW(VarArrayCreate(0, -2, varVariant), EVariantError);
  EXPECT_THROW(VarArrayCreate(0, 1, varNull), EVariantError);
  // Three dimensions of 65536 make 2^48 elements. The count must be worked out in a type wide
  // enough to notice this, as a 32-bit product would wrap to 0.
  EXPECT_THROW(VarArrayCreate({0, 65535, 0, 65535, 0, 65535}, varVariant), EVariantError);
  // Asking a plain value for its dimensions gives 0, but asking for a bound or an element raises,
  // so generic code should look at the count first.
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantInvalidArgError);
  EXPECT_THROW(Variant(1).GetElement({0}), EVariantInvalidArgError);
}

TEST_F(VariantTest, VarAsTypeRoundTrips) {
  struct Case {
    Variant In;
    TVarType To;
    Variant Expected;
  } cases[] = {
      {"12", varInteger, 12},
      {12, varString, "12"},
      {12, varDouble, 12.0},
      {2.5, varInteger, 2},
      {"1.25", varCurrency, Cur(12500)},
      {true, varString, "True"},
      {"False", varBoolean, false},
      {300, varWord, 300},
      {5, varVariant, 5},
  };
  for (const auto& c : cases) {
    const Variant r = VarAsType(c.In, c.To);
    // varVariant means "as it is" and keeps the type of the source.
    EXPECT_EQ(VarType(r), c.To == varVariant ? VarType(c.In) : c.To);
    EXPECT_TRUE(r == c.Expected) << VarToStr(c.In) << " -> " << VarTypeAsText(c.To);
  }
  EXPECT_TRUE(VarIsEmpty(VarAsType(Variant(5), varEmpty)));
}

TEST_F(VariantTest, AnAllocationBoundRefusesWhatWouldPassIt) {
  const std::string tooMuch = "too much";
  // 600 KiB, so one such text fits the bound of 1 MiB and two at once do not.
  const std::string big(600 * 1024, 'x');
  {
    TVarAllocLimit bound(1 << 20, tooMuch);
    // Strings, joined strings and arrays past the bound are refused with
    // the bound's message; nothing is held afterwards.
    const std::function<void()> refused[] = {
        [&] { Variant v(std::string(2 << 20, 'y')); },
        [&] { Variant a(big), b(big); },
        [&] { Variant a = VarArrayCreate(0, 100000, varVariant); },
        [&] { Variant a = Variant(big.substr(0, 300 * 1024)) + Variant(big); },
    };
    // The array row asks for 100001 elements of 16 bytes, about 1.6 MB. In the last row the
    // operands fit with 900 KiB together, and it is the joined text of another 900 KiB that is
    // refused.
    for (const auto& f : refused) {
      try {
        f();
        ADD_FAILURE() << "not refused";
      } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.Message(), tooMuch);
      }
      // What a case had made before the refusal is freed as the exception leaves it, so the next
      // case starts with the whole bound.
      EXPECT_LE(bound.Held(), 0);
    }
    // Freed blocks give their bytes back: many strings one after another fit.
    for (int i = 0; i < 20; ++i) {
      // Twenty rounds add up to far more than the bound; they fit because each text is gone before
      // the next is made.
      Variant v(big);
      EXPECT_GT(bound.Held(), 0);
    }
    EXPECT_LE(bound.Held(), 0);
    {
      // The innermost scope counts.
      const std::string inner = "inner";
      TVarAllocLimit small(1024, inner);
      // 2048 bytes are far below the outer bound, so the refusal can come from the inner one
      // alone.
      EXPECT_THROW(Variant(std::string(2048, 'z')), EOutOfMemory);
    }
    // The inner scope has closed, and the outer bound, which has room, applies again.
    Variant fits(std::string(2048, 'z'));
  }
  // Without a scope nothing is counted.
  Variant a(std::string(2 << 20, 'y'));
  EXPECT_EQ(a.StrView().size(), size_t{2} << 20);
}

namespace {

// What the heap has handed out and not taken back, over all its arenas.
int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

}  // namespace

TEST_F(VariantTest, NestedArraysOfAnyDepthAreFreedAndMeasuredWithoutRecursion) {
  // A recursion per level would need a hundred times this stack.
  pvtest::RunOnStack(512 << 10, [] {
    const std::string tooMuch = "too much";
    TVarAccount* account = TVarAccount::Create();
    {
      // A chain of one-element arrays, each holding the one before.
      Variant chain;
      const int64_t heapBefore = HeapInUse();
      {
        // The bound of 2^40 bytes is far above what the loop needs; the scope is open so that the
        // blocks are counted in the account.
        TVarAllocLimit bound(int64_t{1} << 40, tooMuch, account);
        // The new array takes a share of the old chain before chain is overwritten, so each round
        // adds one level and copies no earlier one.
        for (int i = 0; i < 1000000; ++i) chain = VarArrayOf({chain});
      }
      // Read after the scope has closed: the account keeps the count of blocks that are still
      // alive.
      const int64_t made = account->Held();
      EXPECT_EQ(TVarAllocLimit::BytesOf(chain), made);
      // Each level costs the same, so the total is a plain multiple; bytes counted twice or missed
      // at some depth would break it.
      EXPECT_EQ(made, 1000000 * TVarAllocLimit::BytesOf(VarArrayOf({Variant()})));
#if !defined(PV_UNDER_ASAN)
      // What the blocks count is what the heap gave for them.
      EXPECT_NEAR(static_cast<double>(HeapInUse() - heapBefore), static_cast<double>(made), 0.01 * made);
#else
      (void)heapBefore;
#endif
      // An array that holds one array twice, a hundred levels deep: 2^100
      // ways to a block, 101 blocks, each counted once.
      Variant twice = VarArrayOf({1});
      for (int i = 0; i < 100; ++i) twice = VarArrayOf({twice, twice});
      // The innermost array plus one block for each of the 100 levels. A walk that followed every
      // reference would not finish.
      EXPECT_EQ(TVarAllocLimit::BytesOf(twice),
                TVarAllocLimit::BytesOf(VarArrayOf({1})) + 100 * TVarAllocLimit::BytesOf(VarArrayOf({1, 2})));
      // Freed here, outside the bound's scope: the account gets it all back.
    }
    // The closing brace has freed the chain, a million levels deep, so this also shows that the
    // destructor copes with the small stack.
    EXPECT_EQ(account->Held(), 0);
    // Done last, after the blocks that gave their bytes back to the account are gone.
    account->Release();
  });
}

TEST_F(VariantTest, AnAccountGetsBackWhatItsBlocksGiveUpOnAnyThread) {
  const std::string tooMuch = "too much";
  TVarAccount* account = TVarAccount::Create();
  // Declared outside the scope, so the blocks outlive the bound under which they were made.
  Variant text, list;
  {
    TVarAllocLimit bound(1 << 20, tooMuch, account);
    text = Variant(std::string(1000, 'a'));
    list = VarArrayCreate(0, 9, varVariant);
    // Putting the text into the list takes a share of its block, so two elements add no bytes for
    // the text.
    list.PutElement({0}, text);
    list.PutElement({1}, text);
  }
  // The text is held twice and counted once.
  EXPECT_EQ(account->Held(), TVarAllocLimit::BytesOf(list));
  // A floor for the count, 1000 characters and ten 16-byte elements, which gives 1160; the blocks
  // need some bytes more for themselves.
  EXPECT_GT(account->Held(), 1000 + 10 * static_cast<int64_t>(sizeof(Variant)));
  // Freed on another thread, with no scope open: the bytes come back.
  std::thread([&] {
    // This drops one of three shares and frees no text yet; the block goes when the list below
    // lets go of the other two.
    text.Clear();
    list.Clear();
  }).join();
  EXPECT_EQ(account->Held(), 0);

  // What was made outside every scope gives a scope open at its freeing
  // nothing.
  Variant outside(std::string(1000, 'b'));
  {
    TVarAllocLimit bound(1 << 20, tooMuch, account);
    // A wrong credit would push the account below zero and let later scopes hold more than their
    // bound.
    outside.Clear();
  }
  EXPECT_EQ(account->Held(), 0);

  // What one scope left held counts in the next scope of the account.
  Variant kept;
  {
    TVarAllocLimit first(1 << 20, tooMuch, account);
    kept = Variant(std::string(600 << 10, 'c'));
  }
  {
    TVarAllocLimit second(1 << 20, tooMuch, account);
    // 600 KiB are still held by kept, so another 600 KiB would pass the 1 MiB bound. Once kept is
    // cleared, the same request fits.
    EXPECT_THROW(Variant(std::string(600 << 10, 'd')), EOutOfMemory);
    kept.Clear();
    Variant fits(std::string(600 << 10, 'd'));
  }
  EXPECT_EQ(account->Held(), 0);
  account->Release();
}

TEST_F(VariantTest, TextsAreBuiltInPlaceAndCopiedOnlyWhenShared) {
  using pvtest::ThreadNanoseconds;
  // The second argument adds that many zero bytes after the joined parts: five characters and two
  // zeros make seven. The expected string needs its explicit length, or it would end at the first
  // zero.
  Variant v = VarStrOfParts({"he", "", "llo"}, 2);
  EXPECT_EQ(v.AsString(), std::string("hello\0\0", 7));
  v = VarStrOfParts({"hello"});
  Variant shared = v;
  // The block is shared with v at this point, so asking for writable characters has to give shared
  // a copy first; otherwise the write below would change v as well.
  char* mine = shared.UniqueChars8();
  mine[0] = 'j';
  EXPECT_EQ(v.AsString(), "hello");
  EXPECT_EQ(shared.AsString(), "jello");
  EXPECT_EQ(shared.UniqueChars8(), mine) << "its own now: written in place";
  // No characters to write, whether the text is empty or the variant holds no text, gives a null
  // pointer, so callers must test the result before using it.
  EXPECT_EQ(Variant("").UniqueChars8(), nullptr);
  EXPECT_EQ(Variant(1).UniqueChars8(), nullptr);
  Variant empty = VarStrOfParts({"", ""});
  EXPECT_EQ(VarType(empty), varString);
  EXPECT_EQ(empty.AsString(), "");

  const std::string tooMuch = "too much", late = "too late";
  {
    // Refused by the memory bound before the block is made.
    TVarAllocLimit bound(1 << 20, tooMuch);
    EXPECT_EQ(MessageOf<EOutOfMemory>([&] { VarStrOfParts({"x"}, 2 << 20); }), tooMuch);
    EXPECT_LE(bound.Held(), 0);
  }
  {
    // A large text or array made after the time bound passed raises its
    // error; a small one is made.
    TTimeLimit passed(TTimeLimit::Now() - 1, late);
    // The size decides whether the clock is looked at: 2 MiB raises, and the 100 characters below
    // are made although the deadline has passed.
    EXPECT_EQ(MessageOf<Exception>([] { Variant big(std::string(2 << 20, 'x')); }), late);
    EXPECT_EQ(MessageOf<Exception>([] { VarArrayCreate(0, 1 << 20, varVariant); }), late);
    EXPECT_EQ(Variant(std::string(100, 'x')).AsString().size(), 100u);
  }
  {
    // A long text is written in pieces: a deadline that passes while it is
    // written stops it soon after, and what was made is given back.
    const std::string part(size_t{256} << 20, 'p');
    // 1 GiB leaves room for the 512 MiB text, so it is the deadline that stops the work. The bound
    // is here to show through Held that the block is freed.
    TVarAllocLimit bound(int64_t{1} << 30, tooMuch);
    // Measures processor time of this thread, so a wait for other work on the machine does not
    // count against the limit below.
    const int64_t start = ThreadNanoseconds();
    TTimeLimit soon(TTimeLimit::Now() + 20000000, late);
    EXPECT_EQ(MessageOf<Exception>([&] { VarStrOfParts({part}, size_t{256} << 20); }), late);
    // The sanitizer marks the whole block in its shadow when it is made
    // and freed: seconds for these 512 MB.
    EXPECT_LT(ThreadNanoseconds() - start, pvtest::LooserUnderSanitizer<int64_t>(400000000, 5000000000));
    // The half-written block must be freed when the deadline raises. The source string is no
    // variant and was never counted.
    EXPECT_EQ(bound.Held(), 0);
  }
}

// Deadlines count the clock set: a test sets its thread's processor time,
// the program keeps the coarse monotonic clock.
namespace {
// The clock function captures nothing and reads this variable, so the test moves time forward by
// assigning to it.
int64_t gClockReading = 0;
}  // namespace

TEST_F(VariantTest, TimeBoundsCountTheClockSet) {
  const std::string late = "too late";
  // SetClock returns the clock it replaces. It must be kept and put back, since later tests would
  // otherwise run with time standing still.
  const TTimeLimit::TClock old = TTimeLimit::SetClock([] { return gClockReading; });
  gClockReading = 1000;
  {
    TTimeLimit bound(2000, late);
    gClockReading = 2000;
    // The deadline itself still counts as in time: at 2000 nothing is due, at 2001 it is.
    EXPECT_NO_THROW(TTimeLimit::Check());
    EXPECT_FALSE(TTimeLimit::Due());
    // Adds the work ahead to the present reading: 2000 + 1 lies past the deadline, so this raises
    // while Check does not yet.
    EXPECT_EQ(MessageOf<Exception>([] { TTimeLimit::CheckAhead(1); }), late);
    gClockReading = 2001;
    EXPECT_TRUE(TTimeLimit::Due());
    EXPECT_EQ(MessageOf<Exception>([] { TTimeLimit::Check(); }), late);
  }
  // Puts the old clock back and calls the one handed out in return, which must be the clock of
  // this test, still reading 2001.
  EXPECT_EQ(TTimeLimit::SetClock(old)(), 2001);
  EXPECT_NE(TTimeLimit::Now(), 2001);
}
