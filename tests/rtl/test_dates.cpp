/*
 * Checks the calendar and clock routines of the date library, partly against literals and partly
 * against std::chrono. One test walks the days of 1900 to 2100 and compares the decoded parts,
 * weekday, day of the year and ISO week with values computed from chrono alone. The rest pin down
 * limits, negative date-times, time stamps, month arithmetic and a clock that can be fixed. A
 * date-time is a double: the whole part counts days from 1899-12-30 and the absolute value of the
 * fraction is the time of day, which is why -1.25 and 0.25 both mean 06:00.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "rtl/dateutils.h"
#include "rtl/exceptions.h"
#include "tests/pv_clock.h"

namespace {

namespace chr = std::chrono;

// 1899-12-30 in days since 1970-01-01: TDateTime 0.
const chr::sys_days kEpoch = chr::sys_days{chr::year{1899} / 12 / 30};

// 4 January 2020 is a Saturday, ISO weekday 6, so the result steps back five days to 30 December
// 2019.
chr::sys_days MondayOfWeekOne(int year) {
  // ISO week 1 is the week that holds 4 January.
  chr::sys_days jan4{chr::year{year} / 1 / 4};
  unsigned iso = chr::weekday{jan4}.iso_encoding();
  return jan4 - chr::days{iso - 1};
}

// Reference ISO week by the 4-January rule, independent of the code under test.
void ReferenceIsoWeek(chr::sys_days day, int& week, int& year) {
  // The calendar year is a first guess that can be off by one at either end. For 2021-01-03 the
  // first Monday is 4 January, so y drops to 2020; counted from 2019-12-30 the day is number 370,
  // and 370 / 7 + 1 gives week 53.
  int y = static_cast<int>(chr::year_month_day{day}.year());
  if (day < MondayOfWeekOne(y))
    --y;
  else if (day >= MondayOfWeekOne(y + 1))
    ++y;
  year = y;
  week = static_cast<int>((day - MondayOfWeekOne(y)).count() / 7 + 1);
}

TEST(Dates, EveryDay1900To2100AgreesWithAnIndependentCalendar) {
  chr::sys_days first{chr::year{1900} / 1 / 1}, last{chr::year{2100} / 12 / 31};
  int failures = 0;
  // Stopping at ten bad days keeps a systematic error from flooding the log with some 73,000
  // failures.
  for (chr::sys_days d = first; d <= last && failures < 10; d += chr::days{1}) {
    // Whole day counts are exact in a double, so the check that EncodeDate gives back dt can use
    // plain equality.
    TDateTime dt = static_cast<double>((d - kEpoch).count());
    chr::year_month_day ymd{d};
    uint16_t y, m, day, dow;
    DecodeDateFully(dt, y, m, day, dow);
    int refWeek, refYear;
    ReferenceIsoWeek(d, refWeek, refYear);
    int yearOfWeek = -1;
    int week = WeekOfTheYear(dt, yearOfWeek);
    unsigned refDow = chr::weekday{d}.c_encoding() + 1;  // 1 = Sunday
    bool ok = y == static_cast<int>(ymd.year()) && m == static_cast<unsigned>(ymd.month()) &&
              day == static_cast<unsigned>(ymd.day()) && dow == refDow && DayOfWeek(dt) == static_cast<int>(refDow) &&
              DayOfTheWeek(dt) == static_cast<int>(chr::weekday{d}.iso_encoding()) && week == refWeek &&
              yearOfWeek == refYear && EncodeDate(y, m, day) == dt &&
              DayOfTheYear(dt) == (d - chr::sys_days{ymd.year() / 1 / 1}).count() + 1;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "day " << dt << ": " << y << "-" << m << "-" << day << " week " << week << "/" << yearOfWeek
                    << " expected " << refWeek << "/" << refYear;
    }
  }
}

TEST(Dates, IsoWeekEdges) {
  // Days near New Year may belong to the neighbouring ISO year. The first and last encodable days
  // are here as well: 0001-01-01 is a Monday and opens week 1 itself.
  struct Case {
    int Y, M, D, Week, YearOfWeek;
  } cases[] = {
      {2008, 12, 31, 1, 2009}, {2010, 1, 1, 53, 2009}, {2010, 1, 4, 1, 2010}, {2020, 12, 31, 53, 2020},
      {2021, 1, 3, 53, 2020},  {2021, 1, 4, 1, 2021},  {1, 1, 1, 1, 1},       {9999, 12, 31, 52, 9999},
  };
  for (const auto& c : cases) {
    int y;
    EXPECT_EQ(WeekOfTheYear(EncodeDate(c.Y, c.M, c.D), y), c.Week) << c.Y << "-" << c.M;
    EXPECT_EQ(y, c.YearOfWeek) << c.Y << "-" << c.M;
  }
  EXPECT_EQ(WeeksInYear(2020), 53);
  EXPECT_EQ(WeeksInYear(2015), 53);
  EXPECT_EQ(WeeksInYear(2021), 52);
}

TEST(Dates, EncodeAndDecodeLimits) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // The lowest encodable day. One less, -693594, is the value DecodeDateFully has to refuse
  // further down.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 1, 0, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);

  uint16_t h, n, s, ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  // Packs the four parts into one number, so a single comparison covers them all: 23, 59, 59 and
  // 999 become 235959999.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
  DecodeTime(0, h, n, s, ms);
  EXPECT_EQ(h + n + s + ms, 0);

  uint16_t y, m, d, dow;
  EXPECT_FALSE(DecodeDateFully(-693594, y, m, d, dow));  // before year 1
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(DecodeDateFully(1e300, y, m, d, dow));
  EXPECT_FALSE(DecodeDateFully(std::nan(""), y, m, d, dow));
  EXPECT_TRUE(DecodeDateFully(EncodeDate(2024, 5, 1), y, m, d, dow));  // leap year
  EXPECT_EQ(dow, 4);                                                   // a Wednesday
}

TEST(Dates, NegativeDateTimesTakeTheAbsoluteFraction) {
  uint16_t y, m, d, h, n, s, ms;
  // The day comes from truncation toward zero and the time from the absolute fraction: day -1 is
  // 1899-12-29, and 0.25 is 06:00.
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  // Before day 0 the time has to be subtracted from the day number, -1 - 0.25; adding it would
  // give -0.75, which reads as 18:00 on day 0.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
  EXPECT_EQ(DateOf(-1.25), -1);
  DecodeDateTime(-0.75, y, m, d, h, n, s, ms);  // day 0, 18:00
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  EXPECT_EQ(h, 18);
}

TEST(Dates, TimeStampForm) {
  TTimeStamp ts = DateTimeToTimeStamp(0);
  // Date counts from 1 January of year 1 as day 1, so day 0 of a date-time is 693594. Time is in
  // milliseconds.
  EXPECT_EQ(ts.Date, 693594);
  EXPECT_EQ(ts.Time, 0);
  ts = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(ts.Date, 693593);
  EXPECT_EQ(ts.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(ts), -1.25);
  ts = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
  EXPECT_EQ(ts.Date, 1);
  TDateTime noon = EncodeDateTime(2026, 3, 7, 12, 0, 0, 0);
  ts = DateTimeToTimeStamp(noon);
  EXPECT_EQ(ts.Time, 12 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(ts), noon);
  EXPECT_EQ(TimeStampToMSecs(MSecsToTimeStamp(123456789012.0)), 123456789012.0);
  // A value a hair under midnight rounds to the next day's start.
  ts = DateTimeToTimeStamp(1.0 - 1e-10);
  // 1e-10 of a day is 0.00864 ms, so the nearest millisecond is 24:00, carried into Date as 693594
  // + 1.
  EXPECT_EQ(ts.Date, 693595);
  EXPECT_EQ(ts.Time, 0);
  // Outside the calendar: day 0 rather than an overflowed number.
  ts = DateTimeToTimeStamp(1e15);
  EXPECT_EQ(ts.Date, 0);
}

TEST(Dates, CalendarHelpers) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
  EXPECT_EQ(DaysInAMonth(2024, 0), 0);
  EXPECT_EQ(DaysInMonth(EncodeDate(2023, 4, 10)), 30);
  EXPECT_EQ(DaysInYear(EncodeDate(2024, 4, 10)), 366);
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // a Sunday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(2001, 1, 1)), 2);  // a Monday
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(IncDay(EncodeDate(2024, 2, 28), 2), EncodeDate(2024, 3, 1));
}

TEST(Dates, IncMonthClampsTheDayAndKeepsTheTime) {
  TDateTime t = EncodeTime(10, 30, 0, 0);
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31) + t, 1), EncodeDate(2024, 2, 29) + t);
  EXPECT_EQ(IncMonth(EncodeDate(2023, 1, 31), 1), EncodeDate(2023, 2, 28));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -3), EncodeDate(2023, 12, 15));
  // Months carry into years both ways: March plus 22 is month 25, January two years on.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), 22), EncodeDate(2026, 1, 15));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -27), EncodeDate(2021, 12, 15));
  EXPECT_EQ(IncMonth(EncodeDateTime(1899, 11, 29, 6, 0, 0, 0), 1), -1.25);
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
}

TEST(Dates, ClockIsInTheCalendar) {
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LT(now, EncodeDate(9999, 1, 1));
  EXPECT_EQ(Date(), std::trunc(Date()));
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

TEST(Dates, AClockSetIsReadUntilItIsTakenBack) {
  {
    // The fixed time holds only while this object lives; the inner block ends it before the last
    // check reads the clock again.
    const pvtest::TFixedNow fixed;
    EXPECT_EQ(Now(), EncodeDateTime(2024, 5, 17, 10, 20, 30, 0));
    EXPECT_EQ(Date(), EncodeDate(2024, 5, 17));
    EXPECT_NEAR(Time(), EncodeTime(10, 20, 30, 0), 1e-9);  // the day's fraction of a larger number
  }
  EXPECT_NE(Now(), pvtest::TFixedNow::Fixed());
}

}  // namespace
