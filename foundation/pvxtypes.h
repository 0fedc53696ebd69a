// The enumerations, sets, records, procedure types and constant tables that
// the whole component set shares. Every enumeration is an 8-bit ordinal
// counted from 0; its identifiers are what documents store when they write
// a value by name, so their spelling is part of the file formats.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pvxbitvector.h"

class Variant;
class TObject;
class TStrings;
class TpvxXMLItem;
class TObject;
class TStrings;

// ------------------------------------------------------------ enum names

// Identifier tables of the enumerations declared with PVX_ENUM.
template <class E>
struct TpvxEnumInfo;

// Splits the stringified identifier list of an enumeration ("a, b, c").
std::vector<std::string> pvxSplitEnumNames(const char* List);
// Case-less ASCII comparison, as identifiers are matched when read back.
bool pvxSameIdentifier(std::string_view A, std::string_view B);

// Declares an 8-bit enumeration whose values run from 0 in the order
// given, together with the table of its identifiers.
#define PVX_ENUM(Name, ...)                           \
  enum Name : uint8_t { __VA_ARGS__ };                \
  template <>                                         \
  struct TpvxEnumInfo<Name> {                         \
    static constexpr const char* TypeName = #Name;    \
    static constexpr const char* List = #__VA_ARGS__; \
  };

template <class E>
const std::vector<std::string>& EnumNames() {
  static const std::vector<std::string> names = pvxSplitEnumNames(TpvxEnumInfo<E>::List);
  return names;
}

template <class E>
int EnumCount() {
  return static_cast<int>(EnumNames<E>().size());
}

template <class E>
const char* EnumTypeName() {
  return TpvxEnumInfo<E>::TypeName;
}

// The identifier of a value; the empty string for an ordinal the
// enumeration lacks (such as -1 read back from a document).
template <class E>
std::string EnumToName(E Value) {
  const auto& names = EnumNames<E>();
  auto i = static_cast<size_t>(Value);
  return i < names.size() ? names[i] : std::string();
}

// The ordinal of an identifier, compared without case; -1 when the
// enumeration has no such identifier.
template <class E>
int NameToEnum(std::string_view Text) {
  const auto& names = EnumNames<E>();
  for (size_t i = 0; i < names.size(); ++i)
    if (pvxSameIdentifier(names[i], Text)) return static_cast<int>(i);
  return -1;
}

// True when Ordinal names a member of E (documents may hold -1).
template <class E>
bool EnumIsValid(int Ordinal) {
  return Ordinal >= 0 && Ordinal < EnumCount<E>();
}

// ------------------------------------------------------------------ sets

// 48 bits of set storage (six bytes, no padding).
struct TpvxSetStorage48 {
  uint8_t Bytes[6];
};

// A set of enumeration values in Storage's width: bit n of the storage
// (bit n mod 8 of byte n div 8) stands for the value with ordinal n, as the
// byte forms of the sets have it. The bits are the bit vector's layout, in
// a fixed array so that sets stay constant expressions.
template <class E, class Storage>
class TSet {
public:
  static constexpr int ByteSize = static_cast<int>(sizeof(Storage));
  static constexpr int BitCount = ByteSize * 8;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Items) {
    for (E e : Items) Include(e);
  }
  // Every value from Low to High.
  static constexpr TSet Range(E Low, E High) {
    TSet s;
    for (int i = static_cast<int>(Low); i <= static_cast<int>(High); ++i) s.Include(static_cast<E>(i));
    return s;
  }
  static constexpr TSet FromBits(uint64_t Bits) {
    TSet s;
    for (int i = 0; i < ByteSize; ++i) s.FBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Bits >> (8 * i));
    return s;
  }
  constexpr uint64_t ToBits() const {
    uint64_t r = 0;
    for (int i = 0; i < ByteSize; ++i) r |= static_cast<uint64_t>(FBytes[static_cast<size_t>(i)]) << (8 * i);
    return r;
  }

  constexpr TSet& Include(E Value) {
    auto n = static_cast<unsigned>(Value);
    if (n < BitCount) pvxSetBit(FBytes.data(), n);
    return *this;
  }
  constexpr TSet& Exclude(E Value) {
    auto n = static_cast<unsigned>(Value);
    if (n < BitCount) pvxResetBit(FBytes.data(), n);
    return *this;
  }
  constexpr bool Contains(E Value) const {
    auto n = static_cast<unsigned>(Value);
    return n < BitCount && pvxTestBit(FBytes.data(), n);
  }
  // Lower-case spellings of the same operations.
  constexpr TSet& include(E Value) { return Include(Value); }
  constexpr TSet& exclude(E Value) { return Exclude(Value); }
  constexpr bool contains(E Value) const { return Contains(Value); }

  constexpr bool Empty() const {
    for (uint8_t b : FBytes)
      if (b != 0) return false;
    return true;
  }
  constexpr int Count() const { return static_cast<int>(pvxCountBits(FBytes.data(), FBytes.size())); }
  constexpr bool Intersects(const TSet& Other) const { return !(*this * Other).Empty(); }
  void Clear() { FBytes = {}; }

  // The storage bytes, least significant first.
  const uint8_t* Data() const { return FBytes.data(); }
  uint8_t* Data() { return FBytes.data(); }

  friend constexpr TSet operator+(TSet A, const TSet& B) {
    for (size_t i = 0; i < sizeof(Storage); ++i) A.FBytes[i] |= B.FBytes[i];
    return A;
  }
  friend constexpr TSet operator*(TSet A, const TSet& B) {
    for (size_t i = 0; i < sizeof(Storage); ++i) A.FBytes[i] &= B.FBytes[i];
    return A;
  }
  friend constexpr TSet operator-(TSet A, const TSet& B) {
    for (size_t i = 0; i < sizeof(Storage); ++i) A.FBytes[i] &= static_cast<uint8_t>(~B.FBytes[i]);
    return A;
  }
  friend constexpr TSet operator+(TSet A, E Value) { return A.Include(Value); }
  friend constexpr TSet operator-(TSet A, E Value) { return A.Exclude(Value); }
  constexpr TSet& operator+=(const TSet& B) { return *this = *this + B; }
  constexpr TSet& operator*=(const TSet& B) { return *this = *this * B; }
  constexpr TSet& operator-=(const TSet& B) { return *this = *this - B; }
  constexpr TSet& operator+=(E Value) { return Include(Value); }
  constexpr TSet& operator-=(E Value) { return Exclude(Value); }
  friend constexpr bool operator==(const TSet& A, const TSet& B) { return A.FBytes == B.FBytes; }
  // Subset and superset.
  friend constexpr bool operator<=(const TSet& A, const TSet& B) { return (A - B).Empty(); }
  friend constexpr bool operator>=(const TSet& A, const TSet& B) { return (B - A).Empty(); }

private:
  std::array<uint8_t, sizeof(Storage)> FBytes{};
};

// ----------------------------------------------------------- enumerations

// The data type of a cube field and of its values.
PVX_ENUM(TpvxDataType,
         pvdt_Error,           // a source type that maps to no data type
         pvdt_NotImplemented,  // a source type the system does not handle
         pvdt_Integer,         // 32-bit signed
         pvdt_Byte,            // 8-bit unsigned
         pvdt_Word,            // 16-bit unsigned
         pvdt_DateTime, pvdt_Date, pvdt_Time,
         pvdt_SmallInteger,  // 16-bit signed
         pvdt_LargeInteger,  // 64-bit signed
         pvdt_Double,
         pvdt_BCD,         // decimal number from a BCD source field
         pvdt_String,      // UTF-8
         pvdt_WideString,  // UTF-16
         pvdt_Boolean,
         pvdt_Currency,  // 64-bit fixed point, four decimals
         pvdt_TimeStamp)

// The value class of a data type.
PVX_ENUM(TpvxVarType, pvvtString, pvvtOrdinal, pvvtFloat, pvvtDate)

// The aggregate function of a measure.
PVX_ENUM(TpvxAgrFunc, af_None, af_Sum, af_Count, af_Min, af_Max,
         af_Avg,                    // average
         af_Mul,                    // product
         af_Variance, af_StdDev,    // population
         af_VarianceS, af_StdDevS,  // sample
         af_Formula,                // a script formula
         af_CountOfUnique,          // number of distinct values
         af_FirstValue,
         af_ListOfUnique,  // list of distinct values
         af_LastValue,
         af_FormulaDetail)  // a script formula over the records

// The functions a grid computes over a selected area: af_None .. af_Avg.
using TpvxSelAgrFunc = TpvxAgrFunc;
constexpr TpvxSelAgrFunc pvxSelAgrFuncLow = af_None;
constexpr TpvxSelAgrFunc pvxSelAgrFuncHigh = af_Avg;

// The slice region a field is in.
PVX_ENUM(TpvxRegionOfField,
         rf_Page,      // page or filter area
         rf_CapXAx,    // column axis
         rf_CapYAx,    // row axis
         rf_CapFacts,  // measures
         rf_None)

// A date part a date field can be split into.
PVX_ENUM(TpvxDateType, odt_None, odt_Year, odt_Month, odt_Day, odt_DayOfWeek, odt_Quarter, odt_WeekNumber,
         odt_DayOfYear)

// A time part a time field can be split into.
PVX_ENUM(TpvxTimeType, ott_None, ott_Hour, ott_Minute, ott_Second, ott_Millisecond)

// Display choices of date parts: the locale's long or short names, or names
// the format gives.
PVX_ENUM(TpvxMonthDisplayFormat, mdf_Long, mdf_Short, mdf_Custom)
PVX_ENUM(TpvxWeekDayDisplayFormat, wddf_Long, wddf_Short, wddf_Custom)
PVX_ENUM(TpvxQuarterDisplayFormat, qdf_System, qdf_Custom)
PVX_ENUM(TpvxWeekNumberDisplayFormat, wndf_System, wndf_Custom)

// The kind of a source field of a data-source field and of the attribute
// fields built from it.
PVX_ENUM(TpvxAttributeType,
         pvxsft_Reference,  // a lookup into a reference dataset
         pvxsft_Custom,
         pvxsft_Date,  // a date part
         pvxsft_Time)  // a time part

// Case sensitivity of a field's string values.
PVX_ENUM(TpvxCaseSensitive, cs_Default, cs_Sensitive, cs_InSensitive)

// The order of a field list.
PVX_ENUM(TpvxFieldsOrder, pvfloByDataSet, pvfloByFieldName, pvfloByFieldDisplayLabel, pvfloCustom)

// How a cell where a column total meets a row total is resolved.
PVX_ENUM(TpvxTotalsConflictResolve, tcrEmptyValue, tcrUseXAxis, tcrUseYAxis)

// The drawing kind of an axis cell.
PVX_ENUM(TpvxTypeOfCellInAxis, tca_GrandTotalExpanded, tca_GrandTotalCollapsed, tca_GrandTotal,
         tca_StartTotal,  // a total shown before the members
         tca_Empty, tca_EmptySubGroup, tca_GroupExpanded, tca_Collapsed_GroupCollapsed, tca_Expanded_GroupCollapsed,
         tca_CollapsedSingle, tca_ExpandedSingle, tca_CollapsedSimple, tca_ExpandedSimple)

// One property of an axis cell; a cell carries a set of them.
PVX_ENUM(TpvxPropertyOfCellAxis, pca_Simple, pca_GrandTotal,
         pca_GroupValue,  // the cell is a value group
         pca_LastLevel,   // the cell is on the last level
         pca_StartTotal, pca_Expanded, pca_Collapsed, pca_HExpanded, pca_HCollapsed,
         pca_GExpanded,   // group expanded
         pca_GCollapsed,  // group collapsed
         pca_GSingle, pca_Empty, pca_EmptySubGroup, pca_Sort, pca_TreeMeasureCell, pca_TreeCellWithMeasure,
         pca_Other)  // the member that stands for the others of a Top-N

// A scroll bar parameter.
PVX_ENUM(TpvxScrollParam, spMin, spMax, spPosition, spSmallChange, spLargeChange)

// The filter state of a field's unique values.
PVX_ENUM(TpvxUVFilterType,
         uvft_None,    // no value filtered
         uvft_Single,  // exactly one value selected
         uvft_Set)     // a set of values selected

// The Top-N direction: largest or smallest values.
PVX_ENUM(TpvxTopType, ttMax, ttMin)

// The alignment of a text in its cell.
PVX_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)

// The state of a check box: a group whose values pass in part is grayed.
PVX_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)

// A cube-side item stored together with a slice layout.
PVX_ENUM(TpvxItemForStoreWithSlice, pvxiss_Groups, pvxiss_Filters, pvxiss_Charts)

// The drop position relative to a target item.
PVX_ENUM(TpvxDragPosition, pvdpBefore, pvdpAfter)

// The kind of a progress report.
PVX_ENUM(TpvxProgressType, pvxpExporting)

// ------------------------------------------------------------------ sets

using TpvxDataTypes = TSet<TpvxDataType, uint32_t>;
using TpvxDateTypes = TSet<TpvxDateType, uint8_t>;
using TpvxTimeTypes = TSet<TpvxTimeType, uint8_t>;
using TpvxRegionsOfField = TSet<TpvxRegionOfField, uint8_t>;
using TpvxItemsForStoreWithSlice = TSet<TpvxItemForStoreWithSlice, uint8_t>;
using TpvxSetAgrFunc = TSet<TpvxAgrFunc, uint32_t>;
using TpvxPropertiesOfCellAxis = TSet<TpvxPropertyOfCellAxis, uint32_t>;

// --------------------------------------------------------------- records

// The parts of one date.
struct TpvxDatePaths {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t DayOfWeek = 0;
  uint16_t DayOfYear = 0;
  uint16_t WeekNumber = 0;
  uint16_t Quarter = 0;
  uint16_t YearOfWeek = 0;  // the year the week number belongs to
};

// The parts of one time.
struct TpvxTimePaths {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Millisecond = 0;
};

// The rules for the date parts of one field.
struct TpvxDateTimeConsts {
  bool DayOfWeekISO8601 = false;   // weekdays numbered as in ISO 8601
  bool WeekNumberISO8601 = false;  // week numbers as in ISO 8601
};

// The description of one cube field to be created.
struct TpvxFieldProperties {
  std::string CubeFieldName;
  std::string CubeFieldDisplayLabel;
  TpvxDataType DataType = pvdt_Error;
  bool CaseSensitive = false;
  std::string NullStr;  // caption shown for null values
  bool Saved = false;   // the field's values are stored in cube files
  bool CalculateAfterAll = false;
};

// A counted array of pointers.
struct TpvxRecPointerArray {
  void** PointerArray = nullptr;
  int32_t Count = 0;
};

// -------------------------------------------------------- procedure types

// Compares the items at two positions: negative, 0 or positive.
using TpvxIntegerCompare = std::function<int32_t(int32_t AIndex1, int32_t AIndex2)>;
// An event that computes a value.
using TpvxGetValue = std::function<void(Variant& Result)>;
// The same with a flag for the final pass.
using TpvxGetValue2 = std::function<void(Variant& Result, bool Final)>;

// -------------------------------------------------------------- interfaces

// Through which a script-owning component (in practice the slice) drives a
// script engine: the own script's text and language, the declaration of
// its script variables, compilation under the component's common script,
// and calls of the script's procedures. The scripting bridge implements it;
// foundation/pvxinterpreter.h holds the stub and the factory. A procedure
// travels as the opaque pointer that GetFunctionPointer returns; it stays
// valid until the next Compile or Clear.
class IpvInterpreter {
public:
  virtual ~IpvInterpreter() = default;
  // The error text of the last failed compilation; empty when none.
  virtual std::string GetErrorMsg() = 0;
  // A compilation has succeeded since construction or the last Clear.
  virtual bool GetCompiled() = 0;
  // Declares a script variable of a registered type; an object travels as
  // its address in a 64-bit unsigned integer.
  virtual void AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value) = 0;
  // Runs the procedure and answers its first parameter (Unassigned for a
  // nil procedure). Errors of the run pass to the caller.
  virtual Variant CallFunction(void* Func, const Variant& Params) = 0;
  virtual bool Compile() = 0;
  virtual void* GetFunctionPointer(const std::string& AFunctionName) = 0;
  virtual TObject* GetObject() = 0;
  virtual TStrings* GetScript() = 0;
  virtual void SetScript(TStrings* AScript) = 0;
  virtual std::string GetScriptLanguage() = 0;
  virtual void SetScriptLanguage(const std::string& Value) = 0;
  virtual void Clear() = 0;
};

// What a chart offers the slice that stores it with its layout; a slice
// finds its charts among its listeners by this interface.
class IpvxChart {
public:
  virtual ~IpvxChart() = default;
  virtual void SaveToXMLItem(TpvxXMLItem* AItem) = 0;
  virtual bool LoadFromXMLItem(TpvxXMLItem* AItem) = 0;
};

// ---------------------------------------------------------- constant sets

constexpr TpvxDataTypes pvxIntegerTypes{pvdt_Integer, pvdt_Byte, pvdt_Word, pvdt_SmallInteger, pvdt_LargeInteger};
constexpr TpvxDataTypes pvxFloatTypes{pvdt_Double, pvdt_BCD, pvdt_Currency};
constexpr TpvxDataTypes pvxNumericTypes = pvxIntegerTypes + pvxFloatTypes;
constexpr TpvxDataTypes pvxDateTypes{pvdt_DateTime, pvdt_Date, pvdt_TimeStamp};
constexpr TpvxDataTypes pvxStringTypes{pvdt_String, pvdt_WideString};

constexpr TpvxSetAgrFunc VarianceFuncs{af_Variance, af_StdDev, af_VarianceS, af_StdDevS};
constexpr TpvxSetAgrFunc FinalFuncs{af_CountOfUnique, af_ListOfUnique};
constexpr TpvxSetAgrFunc RestrucFuncs{af_Avg,     af_Variance,      af_StdDev,       af_VarianceS,
                                      af_StdDevS, af_CountOfUnique, af_ListOfUnique, af_FormulaDetail};
constexpr TpvxSetAgrFunc ScriptFuncs{af_Formula, af_FormulaDetail};
constexpr TpvxSetAgrFunc CanCreateAllCellsFuncs{af_Formula};

// ------------------------------------------------------ node state bits

// State bits of axis nodes, combined in one byte.
constexpr uint8_t stDefault = 0;
constexpr uint8_t stDimCollapsed = 1;
constexpr uint8_t stVisible = 2;
constexpr uint8_t stGExpanded = 4;
constexpr uint8_t stZero = 8;
constexpr uint8_t stHidden = 16;
constexpr uint8_t stZeroOrHidden = stZero + stHidden;

// -------------------------------------------------- date and time parts

// Bytes in which a part value is stored, indexed by the part.
constexpr uint8_t cpvSizeOfDatePath[8] = {0, 2, 1, 1, 1, 1, 1, 2};
constexpr uint8_t cpvSizeOfTimePath[5] = {0, 1, 1, 1, 2};
// Bytes of the bitmap of the values that occur (512 bytes: years 0..4095;
// 125 bytes: milliseconds 0..999).
constexpr uint16_t cpvHashSizeOfDatePath[8] = {0, 512, 2, 4, 1, 1, 26, 46};
constexpr uint16_t cpvHashSizeOfTimePath[5] = {0, 4, 8, 8, 125};

// Prefixes of the names of split fields made from a date or time field.
// "#DayOfWeeek_" is the name files store.
constexpr const char* DateNamePrefixTable[8] = {"",          "#Year_",       "#Month_",    "#Day_", "#DayOfWeeek_",
                                                "#Quarter_", "#WeekNumber_", "#DayOfYear_"};
constexpr const char* TimeNamePrefixTable[5] = {"", "#Hour_", "#Minute_", "#Second_", "#Millisecond_"};
// Names of the localized texts of the captions of those fields.
constexpr const char* DateLabelPrefixTable[8] = {"",
                                                 "SYearPrefix",
                                                 "SMonthPrefix",
                                                 "SDayPrefix",
                                                 "SDayOfWeekPrefix",
                                                 "SQuarterPrefix",
                                                 "SWeekNumberPrefix",
                                                 "SDayOfYearPrefix"};
constexpr const char* TimeLabelPrefixTable[5] = {"", "SHourPrefix", "SMinutePrefix", "SSecondPrefix",
                                                 "SMillisecondPrefix"};
constexpr const char* DateAttributeNamePrefix = "#Date_";
constexpr const char* TimeAttributeNamePrefix = "#Time_";

// ------------------------------------------------- aggregate function texts

// Text names of the function captions and of the prefixes put before a
// measure's caption, indexed by the function (af_None has none).
constexpr const char* sFuncCaptions[17] = {"",
                                           "sSumCaption",
                                           "sCountCaption",
                                           "sMinCaption",
                                           "sMaxCaption",
                                           "sAvgCaption",
                                           "sMulCaption",
                                           "sVarianceCaption",
                                           "sStdDevCaption",
                                           "sVarianceSCaption",
                                           "sStdDevSCaption",
                                           "sFuncCaption",
                                           "sCountOfUniqueCaption",
                                           "sFirstValue",
                                           "sListOfUniqueCaption",
                                           "sLastValue",
                                           "sFuncDetCaption"};
constexpr const char* sFuncLabels[17] = {"",
                                         "sSumPrefix",
                                         "sCountPrefix",
                                         "sMinPrefix",
                                         "sMaxPrefix",
                                         "sAvgPrefix",
                                         "sMulPrefix",
                                         "sVariancePrefix",
                                         "sStdDevPrefix",
                                         "sVarianceSPrefix",
                                         "sStdDevSPrefix",
                                         "sFuncPrefix",
                                         "sCountOfUniquePrefix",
                                         "sFirstValuePrefix",
                                         "sListOfUniquePrefix",
                                         "sLastValuePrefix",
                                         "sFuncDetPrefix"};

// The result of an unequal comparison, indexed by whether the first
// operand is the larger.
constexpr int32_t pvxCompareHelper[2] = {-1, 1};
