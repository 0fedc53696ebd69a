// The cube's rows as the flat-table exports read them: the visible columns
// of the filter's column list, the output rows mapped to records through
// the filter's callbacks, and each column's values and captions, worked out
// once per distinct value of the column rather than once per cell while
// what is kept stays within a budget (past it a value's text is made each
// time it is needed, so a column of a million distinct values does not
// make the export hold a copy of them all).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/pvxtypes.h"
#include "rtl/sysutils.h"
#include "rtl/variant.h"

class TpvxCommonField;
class TpvxCustomThemeStyle;
class TpvxFont;
class TpvxCustomExportFilter;
class TpvxSourceHolder;

class TpvxExportCubeRows {
public:
  // Reads the columns (DoGetCubeCols) and asks the row count once.
  explicit TpvxExportCubeRows(TpvxCustomExportFilter* AFilter);

  int32_t ColCount() const { return static_cast<int32_t>(FCols.size()); }
  TpvxCommonField* Field(int32_t ACol) const { return FCols[static_cast<size_t>(ACol)].Field; }
  TpvxDataType DataType(int32_t ACol) const { return FCols[static_cast<size_t>(ACol)].DataType; }
  int32_t RowCount() const { return FRowCount; }

  // The record behind output row ARow (DoGetCubeRowIndex); raises
  // EListError for a record the cube does not hold.
  int32_t Record(int32_t ARow);
  // The position of the record's value among the column's values; -1 when
  // the record has none.
  int32_t ValueIndex(int32_t ARecord, int32_t ACol) const;
  // The value at a position (Unassigned for -1); valid until the next call.
  const Variant& Value(int32_t ACol, int32_t AIndex);
  // The display caption at a position (empty for -1); valid until the next
  // call.
  const std::string& Caption(int32_t ACol, int32_t AIndex);

  // A writer's own text of a column's value (escaped, framed, whatever
  // the format needs), made once per distinct value by the maker; nil when
  // the maker answers False (a value the row leaves out). AIndex -1 stands
  // for a record without a value.
  using TTextMaker = std::function<bool(int32_t ACol, int32_t AIndex, std::string& AText)>;
  void SetTextMaker(TTextMaker AMaker) { FMaker = std::move(AMaker); }
  // Valid until the next call.
  const std::string* Text(int32_t ACol, int32_t AIndex);
  // The most bytes the kept values, captions and texts take together,
  // with their slots and the room their lists reserve (8 MB by default:
  // the columns whose values repeat fit, and one of a value per row would
  // not fit in any budget).
  void SetBudget(size_t ABytes) { FBudget = ABytes; }

private:
  // Per position: where its value, caption or text is kept (its place in
  // the column's list), kNotMade, or for texts kLeftOut.
  static constexpr int32_t kNotMade = -1, kLeftOut = -2;
  struct TCol {
    TpvxCommonField* Field = nullptr;
    TpvxDataType DataType = pvdt_Error;
    std::vector<int32_t> ValueAt, CaptionAt;
    std::vector<int32_t> TextAt;  // by position + 1
    std::vector<Variant> Values;
    std::vector<std::string> Captions, Texts;
  };
  // The slot of a position; nil when the budget holds no more slots.
  int32_t* Slot(std::vector<int32_t>& ASlots, size_t AIndex);
  bool Keep(size_t ABytes);
  // Whether AList may take one more item with ABytes besides it; counts
  // the room the list reserves for it.
  template <class T>
  bool KeepOneMore(std::vector<T>& AList, size_t ABytes);
  TpvxCustomExportFilter* FFilter;
  TpvxSourceHolder* FHolder = nullptr;
  int32_t FRecords = 0;
  int32_t FRowCount = 0;
  std::vector<TCol> FCols;
  TTextMaker FMaker;
  Variant FEmpty, FValue;
  std::string FNoText, FCaption, FText;
  size_t FBudget = size_t(8) << 20;
  size_t FKept = 0;
};

// Whether a value of this type is written as a number: the integer, float,
// currency and Boolean types (a Boolean as -1 or 0).
bool pvxIsNumericVarType(TVarType AType);

// The text of a float value meant for people (the HTML tables): at most
// 15 significant digits (a single its 7), as the general conversion gives
// them, with ANumbers' decimal separator; 3 x 27181.44 reads 81544.32. Not
// through single precision, which would lose digits (12419.77 would read
// 12419.76953125). Only for finite values.
std::string pvxExportFloatText(const Variant& V, const TFormatSettings& ANumbers);

// The shortest decimal that reads back as a finite double: ±0.Digits x
// 10^Point, with no leading or trailing zero digit (Count 0 for zero).
struct TpvxShortestDecimal {
  char Digits[17] = {};
  int Count = 0;
  int Point = 0;
  bool Negative = false;
};
TpvxShortestDecimal pvxShortestDecimal(double D);
// The text of a number a reader parses back (an XML value, an
// OpenDocument office:value): the shortest text that reads back as the
// same double, "." decimals, in the layout of the general conversion
// (an exponent above 15 integer digits or below 0.0001, as "1.5E-7");
// integers of at most 2^53 in full. -0 is written 0. Only for finite
// values.
std::string pvxExportValueText(double D);
// The same for a variant: a single as the shortest text that reads back
// as that single, integers with every digit.
std::string pvxExportValueText(const Variant& V);
// The double a float variant is written as: a single's shortest digits
// (0.1, not 0.100000001490116), any other value's double.
double pvxExportNumberOf(const Variant& V);
// The same digits in fixed-point form, never with an exponent (a dBASE
// number field): at least ADecimals decimals, more where the value needs
// them.
std::string pvxExportFixedValueText(double D, int ADecimals = 0);
// The locale-free settings of the documents' numbers: "." decimals.
const TFormatSettings& pvxExportDotSettings();

// A sheet name from a title, as spreadsheet programs accept it: at most 31
// characters, none of [ ] : * ? / \ or control characters, no apostrophe
// at either end; "Sheet" when nothing is left.
std::string pvxSheetName(const std::string& ATitle);

// What the document writers take of a cell style: the font's name ("Arial"
// for a font nobody set), its size in points (10 for none), and the colour
// of the text: the style's text colour, else its font's; pvclNone when
// neither is set.
std::string pvxExportFontName(const TpvxFont& AFont);
int32_t pvxExportFontPoints(const TpvxFont& AFont);
int32_t pvxExportTextColor(const TpvxCustomThemeStyle* AStyle);

// UTF-8 helpers of the writers.

// The length of the longest prefix of S of at most AMax bytes that does not
// end inside a character.
size_t pvUtf8Prefix(std::string_view S, size_t AMax);
