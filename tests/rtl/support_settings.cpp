// Two fixed settings objects the formatting tests run under: the English
// invariant form and a German-like one with comma decimals.
#include "tests/rtl/support_settings.h"

TFormatSettings EnglishSettings() { return TFormatSettings::Invariant(); }

// Starts from the invariant settings, so a field not set here keeps its invariant value.
TFormatSettings GermanSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  // With these two, 1234.5 is written as 1.234,5; they must differ, or a number's text would be
  // ambiguous.
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ListSeparator = ';';
  // The slash stands for DateSeparator, so a date comes out as 17.05.2024.
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongDateFormat = "dddd, d. mmmm yyyy";
  // Minutes are "nn", since "mm" means the month.
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  const char* shortMonths[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  const char* longMonths[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  // Index 0 is Sunday, not Monday; another order would give every day a wrong name.
  const char* shortDays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  const char* longDays[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = shortMonths[i];
    fs.LongMonthNames[i] = longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = shortDays[i];
    fs.LongDayNames[i] = longDays[i];
  }
  fs.CurrencyString = "€";
  fs.CurrencyFormat = 3;  // "1 €"
  fs.NegCurrFormat = 8;   // "-1 €"
  fs.CurrencyDecimals = 2;
  return fs;
}
