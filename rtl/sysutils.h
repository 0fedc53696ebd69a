// Text conversions and format settings of the run-time layer. Everything
// that reads or writes numbers and dates as text for a user goes through
// the process-wide FormatSettings, which starts from the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/types.h"

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AM/PM";
  std::string LongTimeFormat = "h:nn:ss AM/PM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];  // Sunday first, as the platform orders them
  std::string LongDayNames[7];
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // the platform's 16 negative patterns
  uint8_t CurrencyDecimals = 2;
  int TwoDigitYearCenturyWindow = 50;

  // Invariant English settings ("." decimals, m/d/yyyy), the fallback and
  // the form written to files.
  static TFormatSettings Invariant();
  // Settings read from the process locale (LC_NUMERIC, LC_TIME, LC_MONETARY).
  static TFormatSettings FromLocale();
  // Settings of a named locale ("de_DE.UTF-8"); the invariant ones when the
  // system does not know it.
  static TFormatSettings FromLocale(const std::string& LocaleName);
};

// The process-wide settings; tests override them and restore them after.
TFormatSettings& FormatSettings();

// S without the blanks and control characters (bytes up to ' ') at its ends.
std::string_view TrimmedView(std::string_view S);

std::string IntToStr(int64_t Value);
std::string UIntToStr(uint64_t Value);
std::string IntToHex(uint64_t Value, int Digits);
int32_t StrToInt(const std::string& S);  // raises EConvertError
int64_t StrToInt64(const std::string& S);
bool TryStrToInt(const std::string& S, int32_t& Value);
bool TryStrToInt64(const std::string& S, int64_t& Value);
int32_t StrToIntDef(const std::string& S, int32_t Default);

// 15 significant digits, general format, the settings' decimal separator.
std::string FloatToStr(double Value);
std::string FloatToStr(double Value, const TFormatSettings& FS);
double StrToFloat(const std::string& S);  // raises EConvertError
double StrToFloat(const std::string& S, const TFormatSettings& FS);
bool TryStrToFloat(const std::string& S, double& Value);
bool TryStrToFloat(const std::string& S, double& Value, const TFormatSettings& FS);
double StrToFloatDef(const std::string& S, double Default);

std::string CurrToStr(Currency Value);
std::string CurrToStr(Currency Value, const TFormatSettings& FS);
bool TryStrToCurr(const std::string& S, Currency& Value);
bool TryStrToCurr(const std::string& S, Currency& Value, const TFormatSettings& FS);

std::string DateTimeToStr(TDateTime Value);
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& FS);
std::string DateToStr(TDateTime Value);  // the short date form
std::string DateToStr(TDateTime Value, const TFormatSettings& FS);
std::string TimeToStr(TDateTime Value);  // the long time form
std::string TimeToStr(TDateTime Value, const TFormatSettings& FS);
TDateTime StrToDateTime(const std::string& S);  // raises EConvertError
TDateTime StrToDateTime(const std::string& S, const TFormatSettings& FS);
bool TryStrToDateTime(const std::string& S, TDateTime& Value);
bool TryStrToDateTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS);
bool TryStrToDate(const std::string& S, TDateTime& Value);
bool TryStrToDate(const std::string& S, TDateTime& Value, const TFormatSettings& FS);
bool TryStrToTime(const std::string& S, TDateTime& Value);
bool TryStrToTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS);
TDateTime StrToDate(const std::string& S);  // raises EConvertError
TDateTime StrToDate(const std::string& S, const TFormatSettings& FS);
TDateTime StrToTime(const std::string& S);  // raises EConvertError
TDateTime StrToTime(const std::string& S, const TFormatSettings& FS);

std::string BoolToStr(bool B, bool UseBoolStrs = false);  // "-1"/"0" or "True"/"False"
// "True"/"False" without case, or a number (non-zero is true).
bool TryStrToBool(const std::string& S, bool& Value);
bool StrToBool(const std::string& S);  // raises EConvertError
