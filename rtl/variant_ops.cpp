// Variant comparison and arithmetic. Both operands are first mapped to a
// common type class; two tables (one for comparisons, one for operators)
// give the class in which the operation runs, as the platform's variant
// manager does.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "rtl/allocbound.h"
#include "rtl/exceptions.h"
#include "rtl/locale_compare.h"
#include "rtl/unicode.h"
#include "rtl/variant.h"
#include "rtl/variant_internal.h"

using VA = VariantAccess;

namespace {

// Values index both tables below, as row for the left operand and column for the right, so their
// order is the order of the table rows and columns. A class added or moved here needs the same
// change in both tables and in kCT.
enum TCommonType : uint8_t {
  ctEmpty,
  ctError,
  ctLongInt,
  ctBoolean,
  ctFloat,
  ctDate,
  ctCurrency,
  ctInt64,
  ctNull,
  ctWideStr,
  ctString,
  ctQWord,
  ctUString
};
// The number of classes above, which run from 0 to ctUString at 12; it sizes both dimensions of
// the tables.
constexpr int kCT = 13;

// Integer kinds are grouped by what holds their full range: a Word fits a 32-bit Integer and joins
// ctLongInt, a LongWord goes up to 4294967295 and needs ctInt64, and UInt64 has a class of its
// own.
TCommonType MapToCommonType(TVarType T) {
  switch (T) {
    case varEmpty: return ctEmpty;
    case varNull: return ctNull;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return ctLongInt;
    case varLongWord:
    case varInt64: return ctInt64;
    case varUInt64: return ctQWord;
    case varSingle:
    case varDouble: return ctFloat;
    case varCurrency: return ctCurrency;
    case varDate: return ctDate;
    case varBoolean: return ctBoolean;
    case varOleStr: return ctWideStr;
    case varString: return ctString;
    case varUString: return ctUString;
    default: return ctError;  // arrays and the kinds this layer does not hold
  }
}

// Short names that keep the tables readable. They are undefined right after the tables, since a
// macro named B or D would otherwise rewrite the parameters of the same name in the functions
// below.
#define E ctEmpty
#define X ctError
#define LI ctLongInt
#define B ctBoolean
#define F ctFloat
#define D ctDate
#define C ctCurrency
#define I6 ctInt64
#define N ctNull
#define WS ctWideStr
#define S ctString
#define QW ctQWord
#define US ctUString

// Comparisons: Empty sorts before everything, Null is handled by the null
// rules, a Boolean on either side compares as Booleans, texts meet numbers as
// numbers.
constexpr TCommonType kCmpCommon[kCT][kCT] = {
    //        E  X  LI  B  F  D  C  I6  N  WS  S  QW  US
    /* E  */ {E, X, E, E, E, E, E, E, E, E, E, E, E},
    /* X  */ {X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* LI */ {E, X, LI, B, F, D, C, I6, N, F, F, QW, F},
    /* B  */ {E, X, B, B, B, B, B, B, N, B, B, B, B},
    /* F  */ {E, X, F, B, F, D, C, F, N, F, F, F, F},
    /* D  */ {E, X, D, B, D, D, D, D, N, D, D, D, D},
    /* C  */ {E, X, C, B, C, D, C, C, N, C, C, C, C},
    /* I6 */ {E, X, I6, B, F, D, C, I6, N, F, F, QW, F},
    /* N  */ {E, X, N, N, N, N, N, N, N, N, N, N, N},
    /* WS */ {E, X, F, B, F, D, C, F, N, WS, US, F, US},
    /* S  */ {E, X, F, B, F, D, C, F, N, US, S, F, US},
    /* QW */ {E, X, QW, B, F, D, C, QW, N, F, F, QW, F},
    /* US */ {E, X, F, B, F, D, C, F, N, US, US, F, US},
};

// Operators: Empty takes the other side's class (it converts to 0 or ""),
// Null wins over everything but arrays.
constexpr TCommonType kOpCommon[kCT][kCT] = {
    //        E   X  LI  B   F  D  C  I6  N  WS  S   QW  US
    /* E  */ {E, X, LI, B, F, D, C, I6, N, WS, S, QW, US},
    /* X  */ {X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* LI */ {LI, X, LI, LI, F, D, C, I6, N, F, F, QW, F},
    /* B  */ {B, X, LI, B, F, D, C, I6, N, B, B, QW, B},
    /* F  */ {F, X, F, F, F, D, C, F, N, F, F, F, F},
    /* D  */ {D, X, D, D, D, D, D, D, N, D, D, D, D},
    /* C  */ {C, X, C, C, C, D, C, C, N, C, C, C, C},
    /* I6 */ {I6, X, I6, I6, F, D, C, I6, N, F, F, QW, F},
    /* N  */ {N, X, N, N, N, N, N, N, N, N, N, N, N},
    /* WS */ {WS, X, F, B, F, D, C, F, N, WS, US, F, US},
    /* S  */ {S, X, F, B, F, D, C, F, N, US, S, F, US},
    /* QW */ {QW, X, QW, QW, F, D, C, QW, N, F, F, QW, F},
    /* US */ {US, X, F, B, F, D, C, F, N, US, US, F, US},
};

#undef E
#undef X
#undef LI
#undef B
#undef F
#undef D
#undef C
#undef I6
#undef N
#undef WS
#undef S
#undef QW
#undef US

using int128 = __int128;

// Division by zero raises by operator: "div" and "mod" on integers use EDivByZero, while "/" uses
// EZeroDivide, or EInvalidOp for 0/0.
[[noreturn]] void DivByZero() { throw EDivByZero("Division by zero"); }
[[noreturn]] void FloatZeroDivide() { throw EZeroDivide("Division by zero"); }
[[noreturn]] void FloatInvalid() { throw EInvalidOp("Invalid floating point operation"); }
[[noreturn]] void FloatOverflow() { throw EOverflow("Floating point overflow"); }
[[noreturn]] void IntOverflow() { throw EIntOverflow("Arithmetic overflow"); }

// Brings signed and unsigned 64-bit operands onto one scale without loss. Against UInt64
// 18446744073709551615, an Int64 -1 stays -1 and compares less; a cast to 64 unsigned bits would
// make the two equal.
int128 AsInt128(const Variant& V) {
  if (V.VType() == varUInt64) return static_cast<int128>(VA::Data(V).VUInt64);
  return V.AsInt64();
}

// Picks the first kind that holds R exactly, Int64 before UInt64, and falls back to a Double,
// which may lose low digits. So 5 - 7 on UInt64 operands gives Int64 -2, and 9223372036854775808
// stays a UInt64.
Variant FromInt128(int128 R) {
  if (R >= std::numeric_limits<int64_t>::min() && R <= std::numeric_limits<int64_t>::max())
    return Variant::FromInt64(static_cast<int64_t>(R));
  if (R >= 0 && R <= static_cast<int128>(std::numeric_limits<uint64_t>::max()))
    return Variant::FromUInt64(static_cast<uint64_t>(R));
  return Variant(static_cast<double>(R));
}

// Returns an Integer where the value fits 32 bits and an Int64 otherwise: 2147483647 stays an
// Integer, 2147483648 becomes an Int64.
Variant Narrow(int64_t R) {
  if (R >= std::numeric_limits<int32_t>::min() && R <= std::numeric_limits<int32_t>::max())
    return Variant::FromInteger(static_cast<int32_t>(R));
  return Variant::FromInt64(R);
}

// "div", "mod", shifts and the bitwise operators on two integers. Bits32 keeps
// the platform's 32-bit shifts for Integer operands.
Variant IntOp(int64_t A, int64_t B, TVarOp Op, bool Bits32) {
  int64_t r;
  switch (Op) {
    case opIntDivide:
      if (B == 0) DivByZero();
      // The quotient would be 2^63, one past the Int64 range; the division is undefined in C++ and
      // has to be caught before it runs.
      if (A == std::numeric_limits<int64_t>::min() && B == -1) IntOverflow();
      r = A / B;
      break;
    case opModulus:
      if (B == 0) DivByZero();
      // Any number modulo -1 is 0. Answering it directly avoids the lowest Int64 % -1, which is
      // undefined just like the matching division.
      r = B == -1 ? 0 : A % B;
      break;
    case opShiftLeft:
      // Shifting goes through the unsigned type so that negative operands are well defined, and
      // the count is masked to the width: a 32-bit shift by 33 shifts by 1. With Bits32, 1 shl 31
      // gives -2147483648.
      r = Bits32 ? static_cast<int32_t>(static_cast<uint32_t>(A) << (B & 31))
                 : static_cast<int64_t>(static_cast<uint64_t>(A) << (B & 63));
      break;
    case opShiftRight:
      // A logical shift that fills with zeros, so the width shows in the result: -1 shr 1 is
      // 2147483647 with Bits32 and 9223372036854775807 without.
      r = Bits32 ? static_cast<int32_t>(static_cast<uint32_t>(A) >> (B & 31))
                 : static_cast<int64_t>(static_cast<uint64_t>(A) >> (B & 63));
      break;
    case opAnd: r = A & B; break;
    case opOr: r = A | B; break;
    case opXor: r = A ^ B; break;
    default: VarInvalidOp();
  }
  return Narrow(r);
}

// The operators IntOp serves. The Currency, Date, text and Float classes use this test to convert
// both sides to Int64 for them instead of calculating in their own class.
bool IsIntOp(TVarOp Op) {
  return Op == opIntDivide || Op == opModulus || Op == opShiftLeft || Op == opShiftRight || Op == opAnd || Op == opOr ||
         Op == opXor;
}

double FloatArith(double A, double B, TVarOp Op) {
  double r;
  switch (Op) {
    case opAdd: r = A + B; break;
    case opSubtract: r = A - B; break;
    case opMultiply: r = A * B; break;
    case opDivide:
      if (B == 0) {
        // 0/0 and NaN/0 have no meaningful quotient and raise EInvalidOp; any other value over
        // zero raises EZeroDivide.
        if (A == 0 || std::isnan(A)) FloatInvalid();
        FloatZeroDivide();
      }
      r = A / B;
      break;
    default: VarInvalidOp();
  }
  // Only an infinity that arises from two finite operands is an overflow, as in 1E308 * 10. An
  // operand that is already infinite passes its infinity on.
  if (std::isinf(r) && std::isfinite(A) && std::isfinite(B)) FloatOverflow();
  return r;
}

// n / d rounded half to even.
int128 DivRoundEven(int128 Num, int128 Den) {
  // Division truncates toward zero, and the remainder decides whether q moves one step away from
  // it. 5/2 has q = 2 and an exact half, so the even 2 stays; 7/2 has q = 3, which is odd, and
  // becomes 4.
  int128 q = Num / Den, rem = Num % Den;
  const int128 twice = (rem < 0 ? -rem : rem) * 2, ad = Den < 0 ? -Den : Den;
  // The direction comes from the operands' signs, as q may be 0 and carry none: -2/3 truncates to
  // 0 and must become -1.
  if (twice > ad || (twice == ad && (q & 1))) q += ((Num < 0) != (Den < 0)) ? -1 : 1;
  return q;
}

// Works on the raw values, which are the amounts times Currency::Scale. The 128-bit intermediates
// hold any product of two 64-bit values, so the range needs checking just once, at the end.
Variant CurrencyArith(Currency A, Currency B, TVarOp Op) {
  int128 r;
  switch (Op) {
    case opAdd: r = static_cast<int128>(A.Raw) + B.Raw; break;
    case opSubtract: r = static_cast<int128>(A.Raw) - B.Raw; break;
    // The product of two raw values carries the scale twice, so one factor is divided out: 1.5 * 2
    // is 1.5S * 2S / S = 3S.
    case opMultiply: r = DivRoundEven(static_cast<int128>(A.Raw) * B.Raw, Currency::Scale); break;
    case opDivide:
      if (B.Raw == 0) {
        if (A.Raw == 0) FloatInvalid();
        FloatZeroDivide();
      }
      // The scale cancels out in a quotient of raw values. Multiplying by it first restores it and
      // keeps the fraction digits that dividing first would drop.
      r = DivRoundEven(static_cast<int128>(A.Raw) * Currency::Scale, B.Raw);
      break;
    default: VarInvalidOp();
  }
  if (r < std::numeric_limits<int64_t>::min() || r > std::numeric_limits<int64_t>::max()) FloatOverflow();
  return Variant(Currency::FromRaw(static_cast<int64_t>(r)));
}

// Joins two texts, or a text and Empty, in the class the operator table gave: two UTF-8 strings
// stay UTF-8, two wide strings stay wide, and mixed kinds become a UString.
Variant Concat(const Variant& L, const Variant& R, TCommonType CT) {
  if (CT == ctString) {
    const std::string_view a = L.StrView(), b = R.StrView();  // Empty gives ""
    // Built in place: one copy of each part, refused before it is made.
    return VarStrOfParts({a, b});
  }
  std::u16string s = L.AsOleStr();
  // The size is checked before R is converted and appended. The bytes of a UTF-8 R serve as an
  // upper bound for its UTF-16 units, since no character needs more units than bytes; the factor 2
  // is the size of a unit.
  TVarAllocLimit::Check(2 * static_cast<int64_t>(s.size() + R.OleView().size() + R.StrView().size()));
  s += R.AsOleStr();
  return CT == ctWideStr ? Variant(s) : Variant::FromUString(std::u16string_view(s));
}

// Three-way result for the null comparison rules, chosen so that the
// operator's test on it gives the rule's answer.
int NullCmp(TCommonType LT, TCommonType RT, TVarOp Op) {
  // Null equals only Null.
  if (Op == opCmpEq || Op == opCmpNe) return LT == RT ? 0 : -1;
  // Null sorts before every other value.
  if (LT == RT) return 0;
  // Null < 5 gets -1 and is true, 5 < Null gets 1 and is false. The equality operators have
  // returned above, where -1 only means "different".
  return LT == ctNull ? -1 : 1;
}

int Sign3(int128 A, int128 B) { return A < B ? -1 : (A > B ? 1 : 0); }

int FloatCmp(double A, double B, TVarOp Op) {
  if (A == B) return 0;
  if (A < B) return -1;
  if (A > B) return 1;
  // NaN: a value that makes every operator but "<>" false.
  return (Op == opCmpLt || Op == opCmpLe) ? 1 : -1;
}

// The view points either into V or into Buf, so both must outlive it and Buf must not be changed
// while it is in use.
std::string_view Utf8Of(const Variant& V, std::string& Buf) {
  if (V.VType() == varString) return V.StrView();
  Buf = UTF16ToUTF8(V.OleView());
  return Buf;
}

// Both texts are compared as UTF-8, whatever their width. Byte order in UTF-8 is code-point order,
// which the tie-break relies on; UTF-16 units would sort surrogate pairs differently.
int StrCmp(const Variant& L, const Variant& R, TVarOp Op) {
  std::string bufL, bufR;
  const std::string_view a = Utf8Of(L, bufL), b = Utf8Of(R, bufR);
  // Equality is exact; order follows the locale's collation, as the
  // platform's AnsiCompareStr does, with code-point order between texts the
  // collation holds equal so that "=" and the order stay consistent.
  if (Op == opCmpEq || Op == opCmpNe) return a == b ? 0 : -1;
  int c = AnsiCompareStr(a, b);
  if (c == 0) c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The result is meant for TestCmp with the same Op only. Nulls, NaNs and unequal texts get a value
// shaped to the operator, so a result computed for "=" says nothing about order.
int DoCmp(const Variant& L, const Variant& R, TVarOp Op) {
  const TCommonType lt = MapToCommonType(L.VType()), rt = MapToCommonType(R.VType());
  switch (kCmpCommon[lt][rt]) {
    case ctEmpty:
      // The table gives this class when either side is Empty and the other is no error kind. Empty
      // equals only Empty: it is below Null and below 0, and Empty = 0 is false.
      if (lt == ctEmpty) return rt == ctEmpty ? 0 : -1;
      return 1;
    case ctNull: return NullCmp(lt, rt, Op);
    case ctLongInt:
    case ctInt64: return Sign3(L.AsInt64(), R.AsInt64());
    case ctQWord: return Sign3(AsInt128(L), AsInt128(R));
    case ctFloat: return FloatCmp(L.AsDouble(), R.AsDouble(), Op);
    case ctDate: return FloatCmp(L.AsDateTime(), R.AsDateTime(), Op);
    // Raw values share one scale, so comparing them as integers is exact.
    case ctCurrency: return Sign3(L.AsCurrency().Raw, R.AsCurrency().Raw);
    case ctBoolean: return Sign3(L.AsBoolean() ? 1 : 0, R.AsBoolean() ? 1 : 0);
    case ctWideStr:
    case ctString:
    case ctUString: return StrCmp(L, R, Op);
    default: VarInvalidOp();
  }
}

// Turns a three-way result into the operator's answer; an operator that is no comparison raises.
bool TestCmp(int C, TVarOp Op) {
  switch (Op) {
    case opCmpEq: return C == 0;
    case opCmpNe: return C != 0;
    case opCmpLt: return C < 0;
    case opCmpLe: return C <= 0;
    case opCmpGt: return C > 0;
    case opCmpGe: return C >= 0;
    default: VarInvalidOp();
  }
}

}  // namespace

bool VarCompare(const Variant& L, const Variant& R, TVarOp Op) {
  const TVarType lt = L.VType(), rt = R.VType();
  // Shortcut for the commonest pair. It has to agree with what the table route gives for
  // ctLongInt, as does the Double shortcut below for ctFloat.
  if (lt == varInteger && rt == varInteger) {
    const int32_t a = VA::Data(L).VInteger, b = VA::Data(R).VInteger;
    return TestCmp(a < b ? -1 : (a > b ? 1 : 0), Op);
  }
  if (lt == varDouble && rt == varDouble) return TestCmp(FloatCmp(VA::Data(L).VDouble, VA::Data(R).VDouble, Op), Op);
  return TestCmp(DoCmp(L, R, Op), Op);
}

// Empty and Null are settled before any ordering: each equals only its own kind, and against
// anything else the answer is vrNotEqual, never less or greater. Other pairs are asked for "="
// first, then ">".
TVariantRelationship VarCompareValue(const Variant& A, const Variant& B) {
  if (A.IsEmptyOrNull()) return A.VType() == B.VType() ? vrEqual : vrNotEqual;
  if (B.IsEmptyOrNull()) return vrNotEqual;
  if (VarCompare(A, B, opCmpEq)) return vrEqual;
  if (VarCompare(A, B, opCmpGt)) return vrGreaterThan;
  return vrLessThan;
}

Variant VarOp(const Variant& L, const Variant& R, TVarOp Op) {
  const TVarType lt = L.VType(), rt = R.VType();
  // The aggregates' hot cases first.
  if (lt == varInteger && rt == varInteger && Op <= opMultiply) {
    // Widened to 64 bits, where no sum or product of two Integers can overflow: 70000 * 70000 is
    // 4900000000 and comes back as an Int64. The test above relies on opAdd, opSubtract and
    // opMultiply being the lowest operator values.
    const int64_t a = VA::Data(L).VInteger, b = VA::Data(R).VInteger;
    return Narrow(Op == opAdd ? a + b : (Op == opSubtract ? a - b : a * b));
  }
  // The range test covers the four arithmetic operators and relies on opDivide following
  // opMultiply in TVarOp.
  if (lt == varDouble && rt == varDouble && Op <= opDivide)
    return Variant(FloatArith(VA::Data(L).VDouble, VA::Data(R).VDouble, Op));

  switch (Op) {
    // The unary operators use L alone; R is ignored.
    case opNegate: return VarNeg(L);
    case opNot: return VarNot(L);
    case opCmpEq:
    case opCmpNe:
    case opCmpLt:
    case opCmpLe:
    case opCmpGt:
    case opCmpGe: return Variant(VarCompare(L, R, Op));
    case opCompare: VarInvalidOp();
    default: break;
  }

  // From here on only arithmetic, integer and bitwise operators remain, which the inner switches
  // below count on.
  const TCommonType ct = kOpCommon[MapToCommonType(lt)][MapToCommonType(rt)];
  switch (ct) {
    // Decided before any look at the operands' values, so Null div 0 is Null and raises nothing.
    case ctNull: return Null();
    case ctError: VarInvalidOp();
    case ctEmpty:
      // This class needs both sides Empty. As a divisor Empty counts as 0, so the divisions raise;
      // every other operator gives Empty again.
      if (Op == opDivide) FloatZeroDivide();
      if (Op == opIntDivide || Op == opModulus) DivByZero();
      return Variant();
    case ctBoolean: {
      // Reached by two Booleans, or a Boolean with a text or Empty. Arithmetic on these raises,
      // while a Boolean with a number takes the number's class and is calculated there.
      if (Op != opAnd && Op != opOr && Op != opXor) VarInvalidOp();
      const bool a = L.AsBoolean(), b = R.AsBoolean();
      return Variant(Op == opAnd ? (a && b) : (Op == opOr ? (a || b) : (a != b)));
    }
    case ctLongInt: {
      const int64_t a = L.AsInt64(), b = R.AsInt64();
      switch (Op) {
        // Operands of this class fit 32 bits, so these three cannot overflow in 64.
        case opAdd: return Narrow(a + b);
        case opSubtract: return Narrow(a - b);
        case opMultiply: return Narrow(a * b);
        // "/" gives a Double even for integers: 7 / 2 is 3.5, where "div" gives 3.
        case opDivide: return Variant(FloatArith(static_cast<double>(a), static_cast<double>(b), Op));
        default: return IntOp(a, b, Op, true);
      }
    }
    case ctInt64: {
      const int64_t a = L.AsInt64(), b = R.AsInt64();
      int64_t r;
      bool ovf;
      switch (Op) {
        // On overflow the builtin returns true and r holds a wrapped value, which must not be
        // used; the operands are then calculated again as Doubles. 9223372036854775807 + 1 gives
        // about 9.22E18.
        case opAdd: ovf = __builtin_add_overflow(a, b, &r); break;
        case opSubtract: ovf = __builtin_sub_overflow(a, b, &r); break;
        case opMultiply: ovf = __builtin_mul_overflow(a, b, &r); break;
        case opDivide: return Variant(FloatArith(static_cast<double>(a), static_cast<double>(b), Op));
        default: {
          Variant v = IntOp(a, b, Op, false);
          return Variant::FromInt64(v.AsInt64());  // Int64 operands keep Int64
        }
      }
      // Past Int64 the result continues as a float.
      if (ovf) return Variant(FloatArith(static_cast<double>(a), static_cast<double>(b), Op));
      return Variant::FromInt64(r);
    }
    case ctQWord: {
      const int128 a = AsInt128(L), b = AsInt128(R);
      switch (Op) {
        // Neither a sum nor a difference of 64-bit values can leave 128 bits, so both are exact
        // before FromInt128 picks the kind.
        case opAdd: return FromInt128(a + b);
        case opSubtract: return FromInt128(a - b);
        case opMultiply: {
          int128 r;
          // Two values near 2^64 multiply to nearly 2^128, past the signed 128-bit limit of 2^127,
          // and the product is then formed as a Double.
          if (__builtin_mul_overflow(a, b, &r)) return Variant(static_cast<double>(a) * static_cast<double>(b));
          return FromInt128(r);
        }
        case opDivide: return Variant(FloatArith(static_cast<double>(a), static_cast<double>(b), Op));
        default: {
          // Integer operators run on unsigned 64-bit values and keep UInt64 as the result kind,
          // however small: 7 div 2 is a UInt64 3.
          const uint64_t ua = L.AsUInt64(), ub = R.AsUInt64();
          uint64_t r;
          switch (Op) {
            case opIntDivide:
              if (ub == 0) DivByZero();
              r = ua / ub;
              break;
            case opModulus:
              if (ub == 0) DivByZero();
              r = ua % ub;
              break;
            case opShiftLeft: r = ua << (ub & 63); break;
            case opShiftRight: r = ua >> (ub & 63); break;
            case opAnd: r = ua & ub; break;
            case opOr: r = ua | ub; break;
            // Only opXor is left at this point; an operator added to TVarOp would land here too
            // unless it is handled earlier.
            default: r = ua ^ ub; break;
          }
          return Variant::FromUInt64(r);
        }
      }
    }
    case ctCurrency:
      if (IsIntOp(Op)) return IntOp(L.AsInt64(), R.AsInt64(), Op, false);
      return CurrencyArith(L.AsCurrency(), R.AsCurrency(), Op);
    case ctDate:
      if (IsIntOp(Op)) return IntOp(L.AsInt64(), R.AsInt64(), Op, false);
      // Sums and differences stay dates, the difference of two dates included; products and
      // quotients become plain Doubles.
      if (Op == opAdd || Op == opSubtract) return Variant::FromDate(FloatArith(L.AsDateTime(), R.AsDateTime(), Op));
      return Variant(FloatArith(L.AsDateTime(), R.AsDateTime(), Op));
    case ctWideStr:
    case ctString:
    case ctUString:
      // "+" joins only where both sides are texts or one is Empty: "3" + "4" is "34", while "3" +
      // 4 has class ctFloat and gives 7. Other operators on two texts fall through and read them
      // as numbers.
      if (Op == opAdd) return Concat(L, R, ct);
      [[fallthrough]];
    case ctFloat:
      if (IsIntOp(Op)) return IntOp(L.AsInt64(), R.AsInt64(), Op, false);
      return Variant(FloatArith(L.AsDouble(), R.AsDouble(), Op));
  }
  VarInvalidOp();
}

// Keeps the operand's kind where the negated value fits it, and otherwise moves to a wider signed
// kind, or raises where there is none.
Variant VarNeg(const Variant& V) {
  const auto& d = VA::Data(V);
  switch (V.VType()) {
    case varEmpty: return Variant::FromInteger(0);
    case varNull: return Null();
    case varSmallint:
      // The lowest value of a signed kind has no positive partner in it: SmallInt -32768 becomes
      // Integer 32768, and ShortInt -128 below becomes SmallInt 128.
      return d.VSmallInt == std::numeric_limits<int16_t>::min()
                 ? Variant::FromInteger(-static_cast<int32_t>(d.VSmallInt))
                 : Variant::FromSmallInt(static_cast<int16_t>(-d.VSmallInt));
    case varShortInt:
      return d.VShortInt == std::numeric_limits<int8_t>::min()
                 ? Variant::FromSmallInt(static_cast<int16_t>(-d.VShortInt))
                 : Variant::FromShortInt(static_cast<int8_t>(-d.VShortInt));
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    // Unsigned kinds cannot hold a negative result, so all of these go through Int64 and Narrow:
    // Byte 200 gives Integer -200, LongWord 4294967295 gives Int64 -4294967295.
    case varBoolean: return Narrow(-V.AsInt64());
    case varInt64:
      // Negating the lowest Int64 overflows, which is undefined in C++, so it raises first.
      // Currency has the same check on its raw value.
      if (d.VInt64 == std::numeric_limits<int64_t>::min()) IntOverflow();
      return Variant::FromInt64(-d.VInt64);
    // Up to 2^63 the negated value fits an Int64; beyond that FromInt128 returns a Double.
    case varUInt64: return FromInt128(-static_cast<int128>(d.VUInt64));
    case varSingle: return Variant::FromSingle(-d.VSingle);
    case varDouble: return Variant(-d.VDouble);
    case varDate: return Variant::FromDate(-d.VDouble);
    case varCurrency:
      if (d.VInt64 == std::numeric_limits<int64_t>::min()) FloatOverflow();
      return Variant(Currency::FromRaw(-d.VInt64));
    case varString:
    case varOleStr:
    case varUString: return Variant(-V.AsDouble());
    default: VarInvalidOp();
  }
}

Variant VarNot(const Variant& V) {
  const auto& d = VA::Data(V);
  switch (V.VType()) {
    // Empty counts as 0, and with all bits flipped that is -1.
    case varEmpty: return Variant::FromInteger(-1);
    case varNull: return Null();
    case varBoolean: return Variant(!d.VBoolean);
    case varSmallint: return Variant::FromSmallInt(static_cast<int16_t>(~d.VSmallInt));
    case varInteger: return Variant::FromInteger(~d.VInteger);
    case varShortInt: return Variant::FromShortInt(static_cast<int8_t>(~d.VShortInt));
    // "~" works on the operand promoted to int, so the cast back cuts the result to the kind's
    // width: Byte 5 gives 250, not -6.
    case varByte: return Variant::FromByte(static_cast<uint8_t>(~d.VByte));
    case varWord: return Variant::FromWord(static_cast<uint16_t>(~d.VWord));
    case varLongWord: return Variant::FromLongWord(~d.VLongWord);
    case varInt64: return Variant::FromInt64(~d.VInt64);
    case varUInt64: return Variant::FromUInt64(~d.VUInt64);
    case varString:
    case varOleStr:
    case varUString: {
      // A Boolean word negates logically, a number bitwise.
      const std::string s = V.AsString();
      // Only texts as long as "true" or "false" are worth lowering; the match ignores case, so
      // "TRUE" gives False.
      if (s.size() == 4 || s.size() == 5) {
        std::string low;
        for (char c : s) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (low == "true") return Variant(false);
        if (low == "false") return Variant(true);
      }
      // Any other text must convert to an integer: "5" gives -6.
      return Narrow(~V.AsInt64());
    }
    case varSingle:
    case varDouble:
    case varDate:
    // Fractional kinds are converted to Int64 before the bits are flipped, and the result is an
    // integer: not 2.0 is -3.
    case varCurrency: return Narrow(~V.AsInt64());
    default: VarInvalidOp();
  }
}
