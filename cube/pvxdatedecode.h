// Decoding of dates and times into the parts that date and time paths
// keep: year, month, day, weekday, day of year, quarter and week (with the
// ISO 8601 rules when the cube asks for them); hour, minute, second and
// millisecond.
#pragma once

#include <cstdint>

#include "foundation/pvxtypes.h"
#include "rtl/types.h"

// ATSDateTime is a day number in time-stamp form (day 1 = 1 January of
// year 1, proleptic Gregorian). A day number of 0 or below decodes to all
// zero parts. The week is computed only with ACalcWeek. The result is True
// when the year is a leap year.
bool pvDeCodeDate(int32_t ATSDateTime, bool ACalcWeek, TpvxDatePaths& ADatePaths,
                  const TpvxDateTimeConsts& ADateTimeConsts);
bool pvDeCodeDate(TDateTime ADateTime, bool ACalcWeek, TpvxDatePaths& ADatePaths,
                  const TpvxDateTimeConsts& ADateTimeConsts);
// ATime is milliseconds since midnight.
void pvDeCodeTime(int32_t ATime, TpvxTimePaths& ATimePaths);
void pvDeCodeTime(TDateTime ADateTime, TpvxTimePaths& ATimePaths);

// The week path's value of decoded parts: the week number + 100 inside its
// year, the week number itself when the day belongs to the last week of
// the previous year, 200 when it belongs to week 1 of the next year.
inline uint8_t pvEncodeWeekPath(const TpvxDatePaths& ADatePaths) {
  if (ADatePaths.YearOfWeek == ADatePaths.Year) return static_cast<uint8_t>(ADatePaths.WeekNumber + 100);
  if (ADatePaths.YearOfWeek < ADatePaths.Year) return static_cast<uint8_t>(ADatePaths.WeekNumber);
  return 200;
}

// The path value of one date part of decoded parts.
int32_t pvDatePathValue(const TpvxDatePaths& ADatePaths, TpvxDateType ADateType);
// The path value of one time part of decoded parts.
int32_t pvTimePathValue(const TpvxTimePaths& ATimePaths, TpvxTimeType ATimeType);
