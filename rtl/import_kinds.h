// The kinds a column of an imported table (a CSV file, or an SQLite TEXT
// column) is read as, and the rules that decide them from the values:
//
//   a whole number in 64 bits                 Large integer
//   any other number ("1.5", "-2e3")          Double
//   an ISO date "YYYY-MM-DD"                  Date
//   an ISO date and time (space or 'T')       Date and time
//   a date in the short date pattern          Date (short date)
//
// Anything else is text: a zone suffix ("...Z", "+02:00"), a whole number
// past 64 bits, a digit string with a leading zero and more than one digit
// ("00501", a code), "inf" or "nan". A column takes the first kind (in the
// order above) that every one of its values can be read as; an empty or
// blank value is a null and decides nothing. Blanks around a number or a
// date are not part of it. Whole numbers are 64-bit as the integer columns
// of an SQLite table are, whatever their values, so that a table gives the
// same cube fields from either file; Integer (32 bits) is a kind a user
// may choose where every value fits it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/dataset.h"
#include "rtl/sysutils.h"

enum TImportKind : uint8_t { ikText, ikInteger, ikLargeint, ikFloat, ikDate, ikDateTime, ikLocalDate };
inline constexpr int cImportKinds = 7;
inline constexpr uint8_t ImportKindBit(TImportKind AKind) { return static_cast<uint8_t>(1u << AKind); }
inline constexpr uint8_t cImportAllKinds = 0x7F;

// The name shown to people ("Integer", "Date and time").
const char* ImportKindName(TImportKind AKind);
// The short name of the command line ("text", "integer", "largeint",
// "double", "date", "datetime", "localdate"); ImportKindByName also takes
// the long names, in any case.
const char* ImportKindKey(TImportKind AKind);
bool ImportKindByName(std::string_view AName, TImportKind& AKind);
TFieldType ImportKindFieldType(TImportKind AKind);

// Only blanks (spaces, tabs), or nothing.
bool ImportIsBlank(std::string_view S);
// A whole number with an optional sign, no leading zero, in 64 bits.
bool ImportReadInteger(std::string_view S, int64_t& AValue);
// Any decimal number (sign, digits, a point, an exponent); not "inf",
// "nan" or hexadecimal; no leading zero before more digits.
bool ImportReadDouble(std::string_view S, double& AValue);
// An ISO date, or date and time, read by TryISOStrToDateTime; no zone.
// AWithTime tells whether a time part was written.
bool ImportReadISODate(std::string_view S, TDateTime& AValue, bool& AWithTime);
// A text as TryISOStrToDateTime reads it (a time alone, a zone "Z" and
// blanks around too): the same refusals and the same value to the bit,
// the shapes ImportReadISODate takes at once read at fixed places.
bool ImportReadISODateTime(std::string_view S, TDateTime& AValue);

// The short date pattern of a set of format settings, read strictly: day,
// month and year numbers in the pattern's order, separated by its date
// separator, the year with as many digits as the pattern gives it (two
// take the settings' century window). A pattern with names of months or
// days, or without all three parts, reads nothing.
class TImportLocalDate {
public:
  explicit TImportLocalDate(const TFormatSettings& ASettings);
  bool Valid() const { return FValid; }
  bool Read(std::string_view S, TDateTime& AValue) const;
  const std::string& Pattern() const { return FPattern; }

private:
  std::string FPattern;
  char FSeparator = '/';
  char FOrder[3] = {'M', 'D', 'Y'};
  int FYearDigits = 4;
  int FCenturyWindow = 50;
  bool FValid = false;
};

// What the values of one column showed: the kinds all of them can be read
// as, where the first value that cannot be read as each kind stands, and
// what the display wants (a time of day, decimals).
struct TImportColumnStats {
  uint8_t Fits = cImportAllKinds;
  bool Seen = false;  // a value that is not null
  int64_t Nulls = 0;
  // Per kind: the line (1-based; 0 while every value fits) and the value
  // that cannot be read as it.
  int64_t MisfitLine[cImportKinds] = {};
  std::string MisfitValue[cImportKinds];
  // Date and time values with a time of day; with seconds (or less).
  bool HasTime = false;
  bool HasSeconds = false;
  // Decimals the numbers' texts carry (trailing zeros left out), and the
  // largest magnitude.
  int32_t Decimals = 0;
  double MaxMagnitude = 0;

  // One value of the column at ALine; blank or empty values are nulls.
  void Add(std::string_view AValue, int64_t ALine, const TImportLocalDate* ALocal);
  void AddNull() { ++Nulls; }
  // The stats of the rows that follow (a part read later).
  void Merge(const TImportColumnStats& ALater);
  bool Fit(TImportKind AKind) const { return AKind == ikText || (Fits & ImportKindBit(AKind)) != 0; }
  // The first kind every value fits; text for a column of nulls only.
  TImportKind Detected() const;
  // Why AKind cannot read the column AColumn (1-based) named AColumnName
  // ("Line 7, column 2 ("price"): "abc" is not a number"); empty when it can.
  // APlace names what the values stand on ("Line" of a file, "Row" of a
  // table).
  std::string Misfit(TImportKind AKind, int32_t AColumn, const std::string& AColumnName,
                     const char* APlace = "Line") const;
  // The decimals a display shows: as many as the values need, at most 15
  // significant digits for the largest.
  int32_t DisplayDecimals() const;
};
