// The variant: one 16-byte value of any of the run-time library's variant
// types. Numbers live inline; strings and arrays live in a reference-counted
// heap block shared between copies (arrays are copied on write), so cells and
// dictionaries can hold millions of variants without a heap block per number.
//
// Conversion, comparison and arithmetic follow the platform's variant rules:
// Null propagates through operators and refuses to convert (except through
// VarToStr), Empty converts to 0 / "" / False, True converts to the number -1,
// texts meet numbers by conversion with the process-wide format settings, and
// failed conversions raise EVariantTypeCastError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rtl/types.h"

struct TFormatSettings;

using TVarType = uint16_t;

// Type codes as the platform numbers them.
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varDecimal = 0x000E;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varQWord = varUInt64;
constexpr TVarType varStrArg = 0x0048;
constexpr TVarType varString = 0x0100;
constexpr TVarType varAny = 0x0101;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Operator codes in the platform's order.
enum TVarOp {
  opAdd,
  opSubtract,
  opMultiply,
  opDivide,
  opIntDivide,
  opModulus,
  opShiftLeft,
  opShiftRight,
  opAnd,
  opOr,
  opXor,
  opCompare,
  opNegate,
  opNot,
  opCmpEq,
  opCmpNe,
  opCmpLt,
  opCmpLe,
  opCmpGt,
  opCmpGe
};

class Variant {
public:
  Variant() noexcept { FData.VUInt64 = 0; }
  Variant(const Variant& Other) noexcept : FType(Other.FType), FData(Other.FData) {
    if (HoldsBlock(FType)) AddRef();
  }
  Variant(Variant&& Other) noexcept : FType(Other.FType), FData(Other.FData) {
    Other.FType = varEmpty;
    Other.FData.VUInt64 = 0;
  }
  Variant& operator=(const Variant& Other) noexcept {
    if (this != &Other) {
      Variant tmp(Other);
      Swap(tmp);
    }
    return *this;
  }
  Variant& operator=(Variant&& Other) noexcept {
    if (this != &Other) {
      Variant tmp(std::move(Other));
      Swap(tmp);
    }
    return *this;
  }
  ~Variant() {
    if (HoldsBlock(FType)) Release();
  }

  // Numbers by their C++ type: the variant type follows the width and sign.
  Variant(bool V) noexcept : FType(varBoolean) {
    FData.VUInt64 = 0;
    FData.VBoolean = V;
  }
  Variant(signed char V) noexcept : FType(varShortInt) { FData.VInt64 = V; }
  Variant(unsigned char V) noexcept : FType(varByte) { FData.VUInt64 = V; }
  Variant(short V) noexcept : FType(varSmallint) { FData.VInt64 = V; }
  Variant(unsigned short V) noexcept : FType(varWord) { FData.VUInt64 = V; }
  Variant(int V) noexcept : FType(varInteger) { FData.VInt64 = V; }
  Variant(unsigned int V) noexcept : FType(varLongWord) { FData.VUInt64 = V; }
  Variant(long V) noexcept : FType(varInt64) { FData.VInt64 = V; }
  Variant(long long V) noexcept : FType(varInt64) { FData.VInt64 = V; }
  Variant(unsigned long V) noexcept : FType(varUInt64) { FData.VUInt64 = V; }
  Variant(unsigned long long V) noexcept : FType(varUInt64) { FData.VUInt64 = V; }
  Variant(float V) noexcept : FType(varSingle) {
    FData.VUInt64 = 0;
    FData.VSingle = V;
  }
  Variant(double V) noexcept : FType(varDouble) { FData.VDouble = V; }
  Variant(Currency V) noexcept : FType(varCurrency) { FData.VInt64 = V.Raw; }
  // A character is a one-character string, as the platform stores it.
  Variant(char V);
  // UTF-8 text (varString); a null pointer gives the empty string.
  Variant(const char* S);
  Variant(std::string_view S);
  Variant(const std::string& S) : Variant(std::string_view(S)) {}
  // UTF-16 text (varOleStr).
  Variant(const char16_t* S);
  Variant(std::u16string_view S);
  Variant(const std::u16string& S) : Variant(std::u16string_view(S)) {}
  // Any other pointer would silently become a Boolean.
  template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>) Variant(T*)
  = delete;

  static Variant FromDate(TDateTime V) noexcept;
  static Variant FromSmallInt(int16_t V) noexcept { return Variant(static_cast<short>(V)); }
  static Variant FromShortInt(int8_t V) noexcept { return Variant(static_cast<signed char>(V)); }
  static Variant FromByte(uint8_t V) noexcept { return Variant(static_cast<unsigned char>(V)); }
  static Variant FromWord(uint16_t V) noexcept { return Variant(static_cast<unsigned short>(V)); }
  static Variant FromInteger(int32_t V) noexcept { return Variant(static_cast<int>(V)); }
  static Variant FromLongWord(uint32_t V) noexcept { return Variant(static_cast<unsigned>(V)); }
  static Variant FromInt64(int64_t V) noexcept { return Variant(static_cast<long long>(V)); }
  static Variant FromUInt64(uint64_t V) noexcept { return Variant(static_cast<unsigned long long>(V)); }
  static Variant FromSingle(float V) noexcept { return Variant(V); }
  static Variant FromDouble(double V) noexcept { return Variant(V); }
  static Variant FromCurrency(Currency V) noexcept { return Variant(V); }
  static Variant FromBoolean(bool V) noexcept { return Variant(V); }
  static Variant FromString(std::string_view Utf8) { return Variant(Utf8); }
  // OLE string (varOleStr) from UTF-16 or from UTF-8 text.
  static Variant FromOleStr(std::u16string_view S) { return Variant(S); }
  static Variant FromOleStr(std::string_view Utf8);
  // Unicode string (varUString), held as UTF-16 like the platform's.
  static Variant FromUString(std::u16string_view S);
  static Variant FromUString(std::string_view Utf8);
  static Variant MakeNull() noexcept {
    Variant v;
    v.FType = varNull;
    return v;
  }

  TVarType VType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  // Empty or Null: what the aggregates and filters treat as "no value".
  bool IsEmptyOrNull() const noexcept { return FType <= varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }

  // Conversions. Each raises EVariantTypeCastError ("Could not convert
  // variant of type (X) into type (Y)") when the value has no such form and
  // EVariantOverflowError when it does not fit the target.
  std::string AsString() const;
  std::u16string AsOleStr() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  int16_t AsSmallInt() const;
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  uint16_t AsWord() const;
  uint32_t AsLongWord() const;
  double AsDouble() const;
  float AsSingle() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // The stored text without a copy; empty for any other type.
  std::string_view StrView() const noexcept;     // varString
  std::u16string_view OleView() const noexcept;  // varOleStr, varUString
  // The characters of a varString for writing in place, its length kept;
  // a text shared with other variants is copied first. Null for the empty
  // text and for other types.
  char* UniqueChars8();

  // Arrays (indexes in dimension order, each within its bounds).
  int ArrayDimCount() const noexcept;
  int ArrayLowBound(int Dim) const;  // Dim from 1
  int ArrayHighBound(int Dim) const;
  TVarType ArrayElementType() const noexcept;  // 0 for a non-array
  int ArrayElementCount() const noexcept;      // over all dimensions
  Variant GetElement(const int* Indices, int Count) const;
  Variant GetElement(std::initializer_list<int> Indices) const {
    return GetElement(Indices.begin(), static_cast<int>(Indices.size()));
  }
  // Stores Value converted to the array's element type (varVariant arrays
  // store it as it is). A shared array is copied first.
  void PutElement(const int* Indices, int Count, const Variant& Value);
  void PutElement(std::initializer_list<int> Indices, const Variant& Value) {
    PutElement(Indices.begin(), static_cast<int>(Indices.size()), Value);
  }
  // In-place access to one element (unshares the array). Writers keep the
  // element type of typed arrays. The reference lasts until the array is
  // next copied or changed; to store the array into its own element, copy
  // it before taking the reference, or it would end up holding itself.
  Variant& ElementRef(const int* Indices, int Count);
  // Element by its flat position 0 .. ArrayElementCount() - 1.
  const Variant& ElementAt(int Flat) const;

  void Clear() noexcept {
    Variant tmp;
    Swap(tmp);
  }
  void Swap(Variant& Other) noexcept {
    std::swap(FType, Other.FType);
    std::swap(FData, Other.FData);
  }

  Variant& operator+=(const Variant& R);
  Variant& operator-=(const Variant& R);
  Variant& operator*=(const Variant& R);
  Variant& operator/=(const Variant& R);

private:
  friend struct VariantAccess;

  static constexpr bool HoldsBlock(TVarType T) noexcept {
    return T == varString || T == varOleStr || T == varUString || (T & varArray) != 0;
  }
  void AddRef() const noexcept;
  void Release() noexcept;

  TVarType FType = varEmpty;
  uint16_t FReserved1 = 0;
  uint32_t FReserved2 = 0;
  union {
    bool VBoolean;
    int8_t VShortInt;
    uint8_t VByte;
    int16_t VSmallInt;
    uint16_t VWord;
    int32_t VInteger;
    uint32_t VLongWord;
    int64_t VInt64;  // also the currency's value times 10000
    uint64_t VUInt64;
    float VSingle;
    double VDouble;  // also a date
    void* VBlock;
  } FData;
};

static_assert(sizeof(Variant) == 16, "a variant must stay 16 bytes");

inline Variant Unassigned() noexcept { return Variant(); }
inline Variant Null() noexcept { return Variant::MakeNull(); }
inline Variant VarFromDateTime(TDateTime V) noexcept { return Variant::FromDate(V); }
inline TDateTime VarToDateTime(const Variant& V) { return V.AsDateTime(); }

inline TVarType VarType(const Variant& V) noexcept { return V.VType(); }
inline bool VarIsNull(const Variant& V) noexcept { return V.IsNull(); }
inline bool VarIsEmpty(const Variant& V) noexcept { return V.IsEmpty(); }
inline bool VarIsClear(const Variant& V) noexcept { return V.IsEmpty(); }
inline bool VarIsArray(const Variant& V) noexcept { return V.IsArray(); }
bool VarTypeIsOrdinal(TVarType T) noexcept;  // integers and Boolean
bool VarTypeIsFloat(TVarType T) noexcept;    // Single, Double, Currency
bool VarTypeIsStr(TVarType T) noexcept;      // varString, varOleStr, varUString
inline bool VarIsOrdinal(const Variant& V) noexcept { return VarTypeIsOrdinal(V.VType()); }
inline bool VarIsFloat(const Variant& V) noexcept { return VarTypeIsFloat(V.VType()); }
inline bool VarIsNumeric(const Variant& V) noexcept { return VarIsOrdinal(V) || VarIsFloat(V); }
inline bool VarIsStr(const Variant& V) noexcept { return VarTypeIsStr(V.VType()); }

// "Integer", "String", "Array of Variant", ... as the error messages name them.
std::string VarTypeAsText(TVarType T);

// A new text (varString) of the parts one after the other, then AZeros
// zero bytes: made once, in place, instead of in a std::string first, and
// counted against the memory bound like any text. A long text is written
// in pieces with a look at the time bound between them: touching the new
// memory the first time may take seconds for a few hundred MB.
Variant VarStrOfParts(std::initializer_list<std::string_view> AParts, size_t AZeros = 0);

// Text of a value; Null gives the empty text (VarToStrDef: the default).
// Floats get at most 15 significant digits (a single its 7), as people
// write them; the second form writes numbers and dates with FS instead of
// the process-wide settings (the exports' locale-free texts).
std::string VarToStr(const Variant& V);
std::string VarToStr(const Variant& V, const TFormatSettings& FS);
std::string VarToStrDef(const Variant& V, const std::string& Default);
// V converted to type T (varEmpty, varNull, a scalar type, varVariant, or the
// array type V already has).
Variant VarAsType(const Variant& V, TVarType T);

// Arrays. Bounds lists hold low and high bound per dimension; a dimension may
// be empty (high = low - 1). Element type varVariant or a scalar type.
Variant VarArrayCreate(int Low, int High, TVarType ElementType);
Variant VarArrayCreate(const std::vector<int>& Bounds, TVarType ElementType);
Variant VarArrayOf(std::initializer_list<Variant> Values);
Variant VarArrayOf(const std::vector<Variant>& Values);
int VarArrayDimCount(const Variant& A) noexcept;
int VarArrayLowBound(const Variant& A, int Dim);
int VarArrayHighBound(const Variant& A, int Dim);
Variant VarArrayGet(const Variant& A, std::initializer_list<int> Indices);
void VarArrayPut(Variant& A, const Variant& Value, std::initializer_list<int> Indices);
// New high bound of the last dimension; kept elements keep their indexes.
void VarArrayRedim(Variant& A, int HighBound);

// Comparison. VarCompareValue: Empty and Null equal only their own kind and
// are "not equal" to everything else.
TVariantRelationship VarCompareValue(const Variant& A, const Variant& B);
// One comparison operator (opCmpEq .. opCmpGe) with the platform's rules.
bool VarCompare(const Variant& L, const Variant& R, TVarOp Op);

// One binary operator (opAdd .. opXor) or unary one (opNegate, opNot).
Variant VarOp(const Variant& L, const Variant& R, TVarOp Op);
Variant VarNeg(const Variant& V);
Variant VarNot(const Variant& V);
inline Variant VarIntDiv(const Variant& L, const Variant& R) { return VarOp(L, R, opIntDivide); }
inline Variant VarMod(const Variant& L, const Variant& R) { return VarOp(L, R, opModulus); }
inline Variant VarShl(const Variant& L, const Variant& R) { return VarOp(L, R, opShiftLeft); }
inline Variant VarShr(const Variant& L, const Variant& R) { return VarOp(L, R, opShiftRight); }
inline Variant VarAnd(const Variant& L, const Variant& R) { return VarOp(L, R, opAnd); }
inline Variant VarOr(const Variant& L, const Variant& R) { return VarOp(L, R, opOr); }
inline Variant VarXor(const Variant& L, const Variant& R) { return VarOp(L, R, opXor); }

inline Variant operator+(const Variant& L, const Variant& R) { return VarOp(L, R, opAdd); }
inline Variant operator-(const Variant& L, const Variant& R) { return VarOp(L, R, opSubtract); }
inline Variant operator*(const Variant& L, const Variant& R) { return VarOp(L, R, opMultiply); }
// "/" is always the real division; "div" is VarIntDiv.
inline Variant operator/(const Variant& L, const Variant& R) { return VarOp(L, R, opDivide); }
inline Variant operator%(const Variant& L, const Variant& R) { return VarOp(L, R, opModulus); }
inline Variant operator&(const Variant& L, const Variant& R) { return VarOp(L, R, opAnd); }
inline Variant operator|(const Variant& L, const Variant& R) { return VarOp(L, R, opOr); }
inline Variant operator^(const Variant& L, const Variant& R) { return VarOp(L, R, opXor); }
inline Variant operator-(const Variant& V) { return VarNeg(V); }
inline Variant operator~(const Variant& V) { return VarNot(V); }

inline bool operator==(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpEq); }
inline bool operator!=(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpNe); }
inline bool operator<(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpLt); }
inline bool operator<=(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpLe); }
inline bool operator>(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpGt); }
inline bool operator>=(const Variant& L, const Variant& R) { return VarCompare(L, R, opCmpGe); }

inline Variant& Variant::operator+=(const Variant& R) { return *this = VarOp(*this, R, opAdd); }
inline Variant& Variant::operator-=(const Variant& R) { return *this = VarOp(*this, R, opSubtract); }
inline Variant& Variant::operator*=(const Variant& R) { return *this = VarOp(*this, R, opMultiply); }
inline Variant& Variant::operator/=(const Variant& R) { return *this = VarOp(*this, R, opDivide); }
