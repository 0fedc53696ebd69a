/*
 * Splits a day number or a time of day into calendar parts by integer arithmetic, without tables
 * of years. The TDateTime overloads check the range and pass the time stamp's integer halves to
 * the integer overloads, which do the work. Input out of range gives all zero parts. The two path
 * functions then pick one part as the value a path stores.
 */
#include "cube/pvxdatedecode.h"

#include <cmath>

#include "rtl/dateutils.h"

namespace {

// Days in 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. The century loses one leap day and
// the fourth century regains it.
constexpr int32_t kD1 = 365;
constexpr int32_t kD4 = kD1 * 4 + 1;
constexpr int32_t kD100 = kD4 * 25 - 1;
constexpr int32_t kD400 = kD100 * 4 + 1;

constexpr uint8_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool Leap(int32_t Y) { return (Y % 4 == 0) && ((Y % 100 != 0) || (Y % 400 == 0)); }

// Weeks of a day A days after the Monday before week 1 begins (A >= 1).
int32_t WeeksOf(int32_t A) { return A / 7 + (A % 7 != 0 ? 1 : 0); }

// Weekday (Monday 1) moved on by one day.
int32_t NextWeekday(int32_t L) { return L == 7 ? 1 : L + 1; }

}  // namespace

bool pvDeCodeDate(int32_t ATSDateTime, bool ACalcWeek, TpvxDatePaths& ADatePaths,
                  const TpvxDateTimeConsts& ADateTimeConsts) {
  ADatePaths = TpvxDatePaths{};
  const int32_t N = ATSDateTime;
  if (N <= 0) return false;

  // Counting from zero makes each division give whole elapsed periods.
  int32_t T = N - 1;
  int32_t Y = 1 + (T / kD400) * 400;
  T %= kD400;
  int32_t I = T / kD100;
  int32_t D = T % kD100;
  if (I == 4) {
    I = 3;
    D += kD100;
  }
  Y += I * 100;
  I = D / kD4;
  D %= kD4;
  Y += I * 4;
  I = D / kD1;
  D %= kD1;
  // The same correction for day 366 of a leap year, which would otherwise start a fifth year.
  if (I == 4) {
    I = 3;
    D += kD1;
  }
  Y += I;
  const bool IsLeap = Leap(Y);
  const int32_t DayOfYear = D + 1;
  int32_t M = 1;
  while (M < 12 && D >= kMonthDays[IsLeap][M - 1]) {
    D -= kMonthDays[IsLeap][M - 1];
    ++M;
  }
  ADatePaths.Year = static_cast<uint16_t>(Y);
  ADatePaths.Month = static_cast<uint16_t>(M);
  ADatePaths.Day = static_cast<uint16_t>(D + 1);
  ADatePaths.DayOfYear = static_cast<uint16_t>(DayOfYear);
  ADatePaths.Quarter = static_cast<uint16_t>((M - 1) / 3 + 1);
  // Day 1 is a Monday: it gives 1 under ISO numbering and 2 when the week starts with Sunday as 1.
  ADatePaths.DayOfWeek = static_cast<uint16_t>(ADateTimeConsts.DayOfWeekISO8601 ? (N - 1) % 7 + 1 : N % 7 + 1);
  if (!ACalcWeek) return IsLeap;

  // J: weekday of 1 January, Monday 1.
  const int32_t J = (N - DayOfYear) % 7 + 1;
  // Week 1 is the week with 4 January. When 1 January is a Friday (J = 5), 4 January gives A = 1
  // and 1 January gives -2, a day before week 1.
  int32_t A = J > 4 ? DayOfYear - (8 - J) : DayOfYear + (J - 1);
  int32_t YearOfWeek = Y;
  int32_t W;
  if (A > 0) {
    W = WeeksOf(A);
    if (W > 52 && ADateTimeConsts.WeekNumberISO8601) {
      // A year ending on Monday to Wednesday gives those days to the next year: 31 December 2024,
      // a Tuesday, has A = 366 and W = 53, and becomes week 1 of 2025.
      const int32_t L = IsLeap ? NextWeekday(J) : J;  // weekday of 31 December
      if (L < 4) {
        YearOfWeek = Y + 1;
        W = 1;
      }
    }
  } else if (!ADateTimeConsts.WeekNumberISO8601) {
    W = 1;
  } else {
    const bool PrevLeap = Leap(Y - 1);
    const int32_t P = PrevLeap ? 366 : 365;
    // Weekday of 1 January of the previous year; the day number stays
    // positive for every year from 2 on, and year 1 has N - DayOfYear = 0.
    const int32_t Base = N - DayOfYear - P;
    const int32_t J0 = ((Base % 7) + 7) % 7 + 1;
    // Takes the week of the previous 31 December, which these days share. For 1 January 2021, J0
    // is 3 and P is 366, so A = 368 and the week is 53 of 2020.
    A = J0 > 4 ? P - (8 - J0) : P + (J0 - 1);
    W = WeeksOf(A);
    if (W >= 52) {
      const int32_t L = PrevLeap ? NextWeekday(J0) : J0;
      if (L >= 4)
        YearOfWeek = Y - 1;
      else
        W = 1;
    }
  }
  ADatePaths.WeekNumber = static_cast<uint16_t>(W);
  ADatePaths.YearOfWeek = static_cast<uint16_t>(YearOfWeek);
  return IsLeap;
}

bool pvDeCodeDate(TDateTime ADateTime, bool ACalcWeek, TpvxDatePaths& ADatePaths,
                  const TpvxDateTimeConsts& ADateTimeConsts) {
  // Outside the calendar's range (and NaN) there is no day to decode.
  if (!(ADateTime >= MinDateTime && ADateTime < MaxDateTime + 1.0)) {
    ADatePaths = TpvxDatePaths{};
    return false;
  }
  return pvDeCodeDate(DateTimeToTimeStamp(ADateTime).Date, ACalcWeek, ADatePaths, ADateTimeConsts);
}

void pvDeCodeTime(int32_t ATime, TpvxTimePaths& ATimePaths) {
  if (ATime < 0 || ATime >= MSecsPerDay) {
    ATimePaths = TpvxTimePaths{};
    return;
  }
  // 45296789 gives 754 minutes and a rest of 56789, which is 12:34:56.789.
  const int32_t Mn = ATime / 60000;
  const int32_t R = ATime % 60000;
  ATimePaths.Hour = static_cast<uint16_t>(Mn / 60);
  ATimePaths.Minute = static_cast<uint16_t>(Mn % 60);
  ATimePaths.Second = static_cast<uint16_t>(R / 1000);
  ATimePaths.Millisecond = static_cast<uint16_t>(R % 1000);
}

void pvDeCodeTime(TDateTime ADateTime, TpvxTimePaths& ATimePaths) {
  if (!(ADateTime >= MinDateTime && ADateTime < MaxDateTime + 1.0)) {
    ATimePaths = TpvxTimePaths{};
    return;
  }
  pvDeCodeTime(DateTimeToTimeStamp(ADateTime).Time, ATimePaths);
}

int32_t pvDatePathValue(const TpvxDatePaths& ADatePaths, TpvxDateType ADateType) {
  switch (ADateType) {
    case odt_Year: return ADatePaths.Year;
    case odt_Month: return ADatePaths.Month;
    case odt_Day: return ADatePaths.Day;
    case odt_DayOfWeek: return ADatePaths.DayOfWeek;
    case odt_Quarter: return ADatePaths.Quarter;
    case odt_WeekNumber: return pvEncodeWeekPath(ADatePaths);
    case odt_DayOfYear: return ADatePaths.DayOfYear;
    default: return 0;
  }
}

int32_t pvTimePathValue(const TpvxTimePaths& ATimePaths, TpvxTimeType ATimeType) {
  switch (ATimeType) {
    case ott_Hour: return ATimePaths.Hour;
    case ott_Minute: return ATimePaths.Minute;
    case ott_Second: return ATimePaths.Second;
    case ott_Millisecond: return ATimePaths.Millisecond;
    // Zero is a real hour or minute, so a time part without a value is -1, while date parts can
    // use 0.
    default: return -1;
  }
}
