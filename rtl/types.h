// Scalar types of the run-time layer shared by every folder.
#pragma once

#include <cstdint>
#include <string>

// Days since 1899-12-30; the fraction is the time of day. For negative
// values the time part is the absolute fraction.
using TDateTime = double;

// Fixed point with four decimals: the value times 10000 in 64 bits.
struct Currency {
  int64_t Raw = 0;  // value * 10000

  static constexpr int64_t Scale = 10000;
  static Currency FromRaw(int64_t r) { return Currency{r}; }
  // Rounds halfway cases to even, as the platform's conversion does.
  static Currency FromDouble(double v);
  double ToDouble() const { return static_cast<double>(Raw) / Scale; }

  friend bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
  friend auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

// Answers of a modal form or message box; shared by the dialogs service and
// the export filters' option forms, which must agree on the numbers.
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
