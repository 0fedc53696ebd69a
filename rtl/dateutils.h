// Calendar arithmetic on TDateTime values: days since 1899-12-30 with the
// time of day as the fraction. For negative values the time part is the
// absolute fraction, so -1.25 is 1899-12-29 06:00. Dates run from
// 0001-01-01 to 9999-12-31 in the proleptic Gregorian calendar.
#pragma once

#include <cstdint>

#include "rtl/types.h"

// Time stamp form: Date counts days with 0001-01-01 as day 1 (so
// 1899-12-30, TDateTime 0, is day 693594); Time is milliseconds of the day.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

constexpr int32_t DateDelta = 693594;  // day number of 1899-12-30
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerDay = 24 * 60;
constexpr int32_t SecsPerDay = MinsPerDay * 60;
constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
constexpr double MinDateTime = -693593.0;         // 0001-01-01
constexpr double MaxDateTime = 2958465.99999999;  // 9999-12-31 23:59:59.999

bool IsLeapYear(int Year);
// Days of Month in Year; 0 for a month outside 1..12.
int DaysInAMonth(int Year, int Month);
int DaysInAYear(int Year);

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
TDateTime EncodeDate(int Year, int Month, int Day);  // raises EConvertError
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);  // raises EConvertError
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
// Joins a date and a time of day, honouring the sign rule of negative dates.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// Out-of-range values (outside MinDateTime..MaxDateTime, NaN) decode to
// all zeros; DecodeDateFully then returns false.
void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day);
bool DecodeDateFully(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& DOW);
void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
void DecodeDateTime(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& Hour, uint16_t& Min,
                    uint16_t& Sec, uint16_t& MSec);

// Day number (0001-01-01 = 1) to its civil date and back.
bool DayNumberToDate(int32_t DayNumber, int& Year, int& Month, int& Day);
int32_t DateToDayNumber(int Year, int Month, int Day);  // no range check

TTimeStamp DateTimeToTimeStamp(TDateTime Value);
TDateTime TimeStampToDateTime(const TTimeStamp& Value);
TTimeStamp MSecsToTimeStamp(double MSecs);
double TimeStampToMSecs(const TTimeStamp& Value);

int DayOfWeek(TDateTime Value);     // 1 = Sunday ... 7 = Saturday
int DayOfTheWeek(TDateTime Value);  // ISO: 1 = Monday ... 7 = Sunday
int DayOfTheYear(TDateTime Value);  // 1 = 1 January
int DaysInMonth(TDateTime Value);
int DaysInYear(TDateTime Value);
// ISO 8601 week (1..53) and the year it belongs to.
int WeekOfTheYear(TDateTime Value);
int WeekOfTheYear(TDateTime Value, int& YearOfWeek);
int WeeksInYear(int Year);  // 52 or 53 ISO weeks

TDateTime DateOf(TDateTime Value);  // time cleared
TDateTime TimeOf(TDateTime Value);  // date cleared, 0 <= result < 1
// Adds months, keeping the time; the day is clamped to the target month.
TDateTime IncMonth(TDateTime Value, int NumberOfMonths = 1);
TDateTime IncDay(TDateTime Value, int NumberOfDays = 1);

// The local date and time, from the clock set (the system's by default).
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Makes Now, Date and Time read another clock, the time stamps written
// into documents with them too; returns the clock it replaces (nullptr:
// the system's again). A test that holds two documents written at two
// moments against each other sets a fixed one.
using TNowClock = TDateTime (*)();
TNowClock SetNowClock(TNowClock AClock);
