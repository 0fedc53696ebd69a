/*
 * Converts between TDateTime (signed days with a fraction for the time), day numbers (1 =
 * 0001-01-01) and millisecond time stamps, and answers calendar questions about them. Encoding
 * checks the parts, turns the date into a day number and subtracts DateDelta. Decoding goes
 * through DateTimeToTimeStamp, which rounds to whole milliseconds and gives day 0 for values
 * outside the calendar; the decoders turn that day into zero parts. The mutable shared state is
 * the clock pointer behind Now, Date and Time.
 */
#include "rtl/dateutils.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

#include "rtl/exceptions.h"

namespace {

const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day comes last and the month lengths before it
  // follow one formula.
  y -= m <= 2;
  // Division truncates toward zero; the offset makes it round down for negative years, which keeps
  // yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days before the month, counted from March: April (1) gives 155 / 5 = 31, May (2) gives 308 / 5
  // = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves the origin from 0000-03-01 to 1970-01-01, which comes
  // out as 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr int64_t kUnixToDayNumber = 719163;  // day number of 1970-01-01
constexpr int32_t kMaxDayNumber = 3652059;    // 9999-12-31

// A coarse filter with a day of slack at both ends. It keeps NaN and infinities away from the
// integer cast in DateTimeToTimeStamp, which checks the exact day itself.
bool InDateTimeRange(TDateTime v) { return std::isfinite(v) && v > MinDateTime - 1.0 && v < MaxDateTime + 1.0; }

int32_t DayNumberOf(TDateTime v) { return DateTimeToTimeStamp(v).Date; }

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
  if (Month < 1 || Month > 12) return 0;
  return kMonthDays[IsLeapYear(Year) ? 1 : 0][Month - 1];
}

int DaysInAYear(int Year) { return IsLeapYear(Year) ? 366 : 365; }

// Does not check its arguments; TryEncodeDate does that before calling.
int32_t DateToDayNumber(int Year, int Month, int Day) {
  return static_cast<int32_t>(DaysFromCivil(Year, Month, Day) + kUnixToDayNumber);
}

bool DayNumberToDate(int32_t DayNumber, int& Year, int& Month, int& Day) {
  if (DayNumber < 1 || DayNumber > kMaxDayNumber) {
    Year = Month = Day = 0;
    return false;
  }
  CivilFromDays(static_cast<int64_t>(DayNumber) - kUnixToDayNumber, Year, Month, Day);
  return true;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
  // On failure Value stays untouched.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month)) return false;
  Value = static_cast<double>(DateToDayNumber(Year, Month, Day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime v;
  if (!TryEncodeDate(Year, Month, Day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000) return false;
  Value = (static_cast<double>(Hour) * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime v;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  // The fraction is a magnitude even before day 0: day -1 at 06:00 is -1.25, not -0.75.
  return Date < 0 ? Date - std::fabs(Time) : Date + std::fabs(Time);
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  TDateTime d, t;
  if (!TryEncodeDate(Year, Month, Day, d) || !TryEncodeTime(Hour, Min, Sec, MSec, t)) return false;
  Value = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Min, Sec, MSec));
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
  TTimeStamp ts;
  if (!InDateTimeRange(Value)) return ts;  // outside the calendar: day 0, the null date
  // Whole milliseconds, rounded half away from zero; the time is taken
  // from the magnitude so negative values keep their absolute fraction.
  double ms = std::round(Value * static_cast<double>(MSecsPerDay));
  int64_t total = static_cast<int64_t>(ms);
  int64_t mag = total < 0 ? -total : total;
  ts.Time = static_cast<int32_t>(mag % MSecsPerDay);
  // Division truncates toward zero, matching the magnitude rule: -1.25 is -108000000 ms, giving
  // day -1 and 21600000 ms, or 06:00.
  ts.Date = static_cast<int32_t>(DateDelta + total / MSecsPerDay);
  if (ts.Date < 1 || ts.Date > kMaxDayNumber) ts = TTimeStamp{};
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Value) {
  return ComposeDateTime(static_cast<double>(Value.Date - DateDelta), static_cast<double>(Value.Time) / MSecsPerDay);
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
  TTimeStamp ts;
  int64_t m = static_cast<int64_t>(MSecs);
  ts.Date = static_cast<int32_t>(m / MSecsPerDay);
  ts.Time = static_cast<int32_t>(m % MSecsPerDay);
  return ts;
}

// Multiplying as double avoids 32-bit overflow, and the result is exact for calendar days, being
// far below 2^53.
double TimeStampToMSecs(const TTimeStamp& Value) { return static_cast<double>(Value.Date) * MSecsPerDay + Value.Time; }

void DecodeDate(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int y, m, d;
  // The result can be ignored because DayNumberToDate sets all three parts to 0 when it fails.
  DayNumberToDate(DayNumberOf(Value), y, m, d);
  Year = static_cast<uint16_t>(y);
  Month = static_cast<uint16_t>(m);
  Day = static_cast<uint16_t>(d);
}

// Returns whether the year is a leap year, not whether decoding worked: False also comes back for
// a value outside the calendar, then with all parts 0.
bool DecodeDateFully(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& DOW) {
  int32_t n = DayNumberOf(Value);
  int y, m, d;
  if (!DayNumberToDate(n, y, m, d)) {
    Year = Month = Day = DOW = 0;
    return false;
  }
  Year = static_cast<uint16_t>(y);
  Month = static_cast<uint16_t>(m);
  Day = static_cast<uint16_t>(d);
  // 1 = Sunday to 7 = Saturday; day 1, a Monday, gives 2.
  DOW = static_cast<uint16_t>(n % 7 + 1);
  return IsLeapYear(y);
}

void DecodeTime(TDateTime Value, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  int32_t ms = DateTimeToTimeStamp(Value).Time;
  Hour = static_cast<uint16_t>(ms / 3600000);
  Min = static_cast<uint16_t>(ms / 60000 % 60);
  Sec = static_cast<uint16_t>(ms / 1000 % 60);
  MSec = static_cast<uint16_t>(ms % 1000);
}

void DecodeDateTime(TDateTime Value, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& Hour, uint16_t& Min,
                    uint16_t& Sec, uint16_t& MSec) {
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Value) {
  int32_t n = DayNumberOf(Value);
  return n % 7 + 1;  // day 1 (0001-01-01) was a Monday
}

int DayOfTheWeek(TDateTime Value) {
  int32_t n = DayNumberOf(Value);
  // 1 = Monday to 7 = Sunday, and 0 outside the calendar.
  return n < 1 ? 0 : (n - 1) % 7 + 1;
}

int DayOfTheYear(TDateTime Value) {
  int32_t n = DayNumberOf(Value);
  int y, m, d;
  if (!DayNumberToDate(n, y, m, d)) return 0;
  return n - DateToDayNumber(y, 1, 1) + 1;
}

int DaysInMonth(TDateTime Value) {
  uint16_t y, m, d;
  DecodeDate(Value, y, m, d);
  return DaysInAMonth(y, m);
}

int DaysInYear(TDateTime Value) {
  uint16_t y, m, d;
  DecodeDate(Value, y, m, d);
  return DaysInAYear(y);
}

int WeekOfTheYear(TDateTime Value, int& YearOfWeek) {
  int32_t n = DayNumberOf(Value);
  int y, m, d;
  if (!DayNumberToDate(n, y, m, d)) {
    YearOfWeek = 0;
    return 0;
  }
  // A week belongs to the year that holds its Thursday.
  int32_t thursday = n - ((n - 1) % 7 + 1) + 4;
  int32_t clamped = thursday < 1 ? 1 : (thursday > kMaxDayNumber ? kMaxDayNumber : thursday);
  int ty, tm, td;
  DayNumberToDate(clamped, ty, tm, td);
  if (thursday != clamped) ty += thursday < 1 ? -1 : 1;
  YearOfWeek = ty;
  // Friday 2021-01-01 has its Thursday on 2020-12-31, so it falls in week 365 / 7 + 1 = 53 of
  // 2020.
  return (thursday - DateToDayNumber(ty, 1, 1)) / 7 + 1;
}

int WeekOfTheYear(TDateTime Value) {
  int y;
  return WeekOfTheYear(Value, y);
}

int WeeksInYear(int Year) {
  // 53 weeks when 1 January is a Thursday, or a Wednesday in a leap year.
  int32_t n = DateToDayNumber(Year, 1, 1);
  int iso = (n - 1) % 7 + 1;
  // The remainder of a negative number is negative, so years before 1 need it shifted back into
  // 0..6.
  if (n < 1) iso = ((n - 1) % 7 + 7) % 7 + 1;
  return (iso == 4 || (iso == 3 && IsLeapYear(Year))) ? 53 : 52;
}

TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

// A magnitude, as ComposeDateTime expects: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

TDateTime IncMonth(TDateTime Value, int NumberOfMonths) {
  uint16_t y, m, d;
  DecodeDate(Value, y, m, d);
  if (y == 0) throw EConvertError("Invalid argument to date encode");
  // Months counted from zero in 64 bits, so a large NumberOfMonths cannot overflow. January 2024
  // plus 1 is 24289, which splits into year 2024 and remainder 1, February.
  int64_t months = static_cast<int64_t>(y) * 12 + (m - 1) + NumberOfMonths;
  // Plain division would truncate a small negative count to year 0; -1 marks it plainly, and the
  // range check below rejects it before the remainder is taken.
  int64_t ny64 = months >= 0 ? months / 12 : -1;
  if (ny64 < 1 || ny64 > 9999) throw EConvertError("Invalid argument to date encode");
  int ny = static_cast<int>(ny64);
  int nm = static_cast<int>(months % 12) + 1;
  int nd = d;
  int dim = DaysInAMonth(ny, nm);
  // Clamps to the month's end: 31 January 2024 plus one month is 29 February.
  if (nd > dim) nd = dim;
  return ComposeDateTime(EncodeDate(ny, nm, nd), TimeOf(Value));
}

// Steps the day number rather than the double, because the fraction changes direction at day 0:
// -1.25 plus 2 days is 1.25 (06:00), while plain addition would give 0.75 (18:00).
TDateTime IncDay(TDateTime Value, int NumberOfDays) {
  TTimeStamp ts = DateTimeToTimeStamp(Value);
  ts.Date += NumberOfDays;
  return TimeStampToDateTime(ts);
}

namespace {
TDateTime SystemNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  // Local time. A leap second may report 60, which EncodeTime would refuse with an exception, so
  // it is held at 59.
  return ComposeDateTime(
      EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
      EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms % 1000)));
}

std::atomic<TNowClock> gNowClock{SystemNow};
}  // namespace

// The relaxed load reads the pointer atomically but orders nothing else; a clock that depends on
// other data must synchronise that itself.
TDateTime Now() { return gNowClock.load(std::memory_order_relaxed)(); }

// Returns the previous clock so a caller can put it back. Null selects SystemNow, so Now always
// has a function to call.
TNowClock SetNowClock(TNowClock AClock) { return gNowClock.exchange(AClock != nullptr ? AClock : SystemNow); }

// Date and Time each read the clock, so a pair of calls can straddle midnight; take one Now and
// split it when both must agree.
TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }
