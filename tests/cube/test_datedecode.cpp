/*
 * Compares the decoding of day numbers with std::chrono for each day of two centuries, then checks
 * week edges, weekday rules, days outside the calendar and times. The decoders fill a structure
 * owned by the caller, and pvDatePathValue and pvTimePathValue take single parts from it. Of the
 * two rule flags, the first makes Monday day 1 and the second selects ISO weeks.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cube/pvxdatedecode.h"
#include "rtl/dateutils.h"

namespace {

using namespace std::chrono;

constexpr int32_t kDayNumberOf19700101 = 719163;

// chrono counts from 1 January 1970 as 0, so 2 January 1970 becomes 1 + 719163 = 719164.
int32_t DayNumber(year_month_day D) { return sys_days(D).time_since_epoch().count() + kDayNumberOf19700101; }

struct IsoWeek {
  int Year;
  int Week;
};

// ISO week through the Thursday of the day's week.
IsoWeek RefIsoWeek(sys_days D) {
  const int wd = weekday(D).iso_encoding();  // Monday 1 .. Sunday 7
  // 31 December 2008 is a Wednesday (3), so its Thursday is 1 January 2009 and the day belongs to
  // week 1 of 2009.
  const sys_days Thu = D + days(4 - wd);
  const year_month_day T(Thu);
  const sys_days Jan1 = sys_days(T.year() / January / 1);
  return {int(T.year()), int((Thu - Jan1).count() / 7 + 1)};
}

TEST(DateDecode, MatchesReferenceEveryDay1900To2100) {
  const TpvxDateTimeConsts Iso{true, true};
  const TpvxDateTimeConsts Plain{false, false};
  const sys_days First = sys_days(year(1900) / January / 1);
  const sys_days Last = sys_days(year(2100) / December / 31);
  for (sys_days D = First; D <= Last; D += days(1)) {
    const year_month_day Ymd(D);
    const int32_t N = DayNumber(Ymd);
    TpvxDatePaths P;
    // The return value is the leap year flag, not a sign of success.
    const bool Leap = pvDeCodeDate(N, true, P, Iso);
    ASSERT_EQ(Leap, Ymd.year().is_leap()) << N;
    ASSERT_EQ(P.Year, int(Ymd.year())) << N;
    ASSERT_EQ(P.Month, unsigned(Ymd.month())) << N;
    ASSERT_EQ(P.Day, unsigned(Ymd.day())) << N;
    // May gives (5 - 1) / 3 + 1 = 2.
    ASSERT_EQ(P.Quarter, (unsigned(Ymd.month()) - 1) / 3 + 1) << N;
    ASSERT_EQ(P.DayOfYear, (D - sys_days(Ymd.year() / January / 1)).count() + 1) << N;
    ASSERT_EQ(P.DayOfWeek, weekday(D).iso_encoding()) << N;
    const IsoWeek W = RefIsoWeek(D);
    ASSERT_EQ(P.WeekNumber, W.Week) << N;
    ASSERT_EQ(P.YearOfWeek, W.Year) << N;

    TpvxDatePaths Q;
    // With false as second argument the week fields are not computed and stay 0.
    pvDeCodeDate(N, false, Q, Plain);
    ASSERT_EQ(Q.DayOfWeek, weekday(D).c_encoding() + 1) << N;  // Sunday 1
    ASSERT_EQ(Q.WeekNumber, 0);
    ASSERT_EQ(Q.YearOfWeek, 0);
  }
}

TEST(DateDecode, WeekEdgesAndEncoding) {
  const TpvxDateTimeConsts Iso{true, true};
  // Encoded is the week plus 100 when the week belongs to the date's own year, as in 153, and the
  // bare week for the previous year, as in 53. Week 1 of the following year is expected as 200.
  struct Case {
    int Y, M, D;
    TpvxDateTimeConsts Rules;
    int Week, YearOfWeek, Encoded;
  } Cases[] = {
      {2008, 12, 31, Iso, 1, 2009, 200},         {2010, 1, 1, Iso, 53, 2009, 53},    {2010, 1, 4, Iso, 1, 2010, 101},
      {2010, 1, 1, {true, false}, 1, 2010, 101}, {2020, 12, 31, Iso, 53, 2020, 153},
  };
  for (const Case& C : Cases) {
    TpvxDatePaths P;
    pvDeCodeDate(DateToDayNumber(C.Y, C.M, C.D), true, P, C.Rules);
    EXPECT_EQ(P.WeekNumber, C.Week) << C.Y << "-" << C.M << "-" << C.D;
    EXPECT_EQ(P.YearOfWeek, C.YearOfWeek) << C.Y << "-" << C.M << "-" << C.D;
    EXPECT_EQ(pvDatePathValue(P, odt_WeekNumber), C.Encoded) << C.Y << "-" << C.M << "-" << C.D;
  }
}

TEST(DateDecode, WeekdayRulesAndNonPositiveDays) {
  TpvxDatePaths P;
  pvDeCodeDate(DateToDayNumber(2001, 1, 1), false, P, TpvxDateTimeConsts{true, false});
  EXPECT_EQ(P.DayOfWeek, 1);
  pvDeCodeDate(DateToDayNumber(2001, 1, 1), false, P, TpvxDateTimeConsts{false, false});
  EXPECT_EQ(P.DayOfWeek, 2);

  // P still holds the parts of 2001, so the zeros show that the decoder resets it for days before
  // day 1.
  for (int32_t N : {0, -1, -100000}) {
    EXPECT_FALSE(pvDeCodeDate(N, true, P, TpvxDateTimeConsts{true, true}));
    EXPECT_EQ(P.Year, 0);
    EXPECT_EQ(P.Month, 0);
    EXPECT_EQ(P.WeekNumber, 0);
    EXPECT_EQ(pvDatePathValue(P, odt_Year), 0);
    EXPECT_EQ(pvDatePathValue(P, odt_WeekNumber), 100);  // week 0 of year 0
  }
}

TEST(DateDecode, FarDatesAndDateTimeForm) {
  TpvxDatePaths P;
  const TpvxDateTimeConsts Iso{true, true};
  // The fraction 0.75 is 18:00 and must not move the date to the next day.
  pvDeCodeDate(EncodeDate(9999, 12, 31) + 0.75, true, P, Iso);
  EXPECT_EQ(P.Year, 9999);
  EXPECT_EQ(P.Month, 12);
  EXPECT_EQ(P.Day, 31);
  EXPECT_EQ(P.DayOfYear, 365);
  pvDeCodeDate(EncodeDate(1, 1, 1), true, P, Iso);
  EXPECT_EQ(P.Year, 1);
  EXPECT_EQ(P.DayOfWeek, 1);
  EXPECT_EQ(P.WeekNumber, 1);
  EXPECT_EQ(P.YearOfWeek, 1);
  // 1600 is divisible by 400 and therefore a leap year.
  pvDeCodeDate(EncodeDate(1600, 2, 29), false, P, Iso);
  EXPECT_EQ(P.Month, 2);
  EXPECT_EQ(P.Day, 29);
  // Not a date at all.
  EXPECT_FALSE(pvDeCodeDate(TDateTime(1e12), true, P, Iso));
  // The value is out of range, and the year 1600 left in P must be cleared.
  EXPECT_EQ(P.Year, 0);
}

TEST(TimeDecode, PartsOfTheDay) {
  TpvxTimePaths T;
  // The last millisecond of the day. The integer form takes milliseconds since midnight.
  pvDeCodeTime(int32_t(MSecsPerDay - 1), T);
  EXPECT_EQ(T.Hour, 23);
  EXPECT_EQ(T.Minute, 59);
  EXPECT_EQ(T.Second, 59);
  EXPECT_EQ(T.Millisecond, 999);
  pvDeCodeTime(int32_t(0), T);
  EXPECT_EQ(T.Hour + T.Minute + T.Second + T.Millisecond, 0);
  EXPECT_EQ(pvTimePathValue(T, ott_Hour), 0);  // a real midnight, not null
  // The TDateTime form has to recover the 16 milliseconds from a fraction of a day.
  pvDeCodeTime(EncodeDateTime(2024, 5, 6, 13, 14, 15, 16), T);
  EXPECT_EQ(T.Hour, 13);
  EXPECT_EQ(T.Minute, 14);
  EXPECT_EQ(T.Second, 15);
  EXPECT_EQ(T.Millisecond, 16);
}

}  // namespace
