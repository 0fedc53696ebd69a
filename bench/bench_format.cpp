// Text conversions on the paths that exports and grids run once per cell.
#include <benchmark/benchmark.h>

#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "rtl/locale_compare.h"
#include "rtl/sysutils.h"

// Every benchmark repeats one conversion on a short value and hands the result to DoNotOptimize,
// without which the compiler could drop the call. Those that take format settings build them once
// before the loop, so that cost is not timed. The number and date formatters get a changed
// argument each pass, while parsing and comparing repeat the same text.
static void BM_FloatToStr(benchmark::State& state) {
  TFormatSettings fs = TFormatSettings::Invariant();
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FloatToStr(v, fs));
    v += 0.001;
  }
}
BENCHMARK(BM_FloatToStr);

static void BM_FormatFloatPicture(benchmark::State& state) {
  TFormatSettings fs = TFormatSettings::Invariant();
  double v = 1234567.891;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFloat("#,##0.00;(#,##0.00)", v, fs));
    // The value only grows from a positive start, so the parenthesised section for negatives is
    // never the one chosen.
    v += 0.37;
  }
}
BENCHMARK(BM_FormatFloatPicture);

static void BM_FormatDirectives(benchmark::State& state) {
  TFormatSettings fs = TFormatSettings::Invariant();
  int64_t i = 0;
  for (auto _ : state) {
    // Only the integer changes between passes; the text and the floating-point argument stay
    // constant.
    benchmark::DoNotOptimize(Format("%s: %d (%.2n)", {"row", i, 1234.5}, fs));
    ++i;
  }
}
BENCHMARK(BM_FormatDirectives);

static void BM_FormatDateTime(benchmark::State& state) {
  TFormatSettings fs = TFormatSettings::Invariant();
  TDateTime d = EncodeDateTime(2026, 3, 7, 14, 5, 9, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDateTime("yyyy-mm-dd hh:nn:ss", d, fs));
    // Half a day flips the time between 14:05:09 and 02:05:09 and moves the date on every second
    // pass: 2026-03-07 14:05:09 is followed by 2026-03-08 02:05:09.
    d += 0.5;
  }
}
BENCHMARK(BM_FormatDateTime);

static void BM_StrToFloat(benchmark::State& state) {
  TFormatSettings fs = TFormatSettings::Invariant();
  std::string s = "12345.678";
  for (auto _ : state) {
    double v;
    // Only the returned flag is kept; the parsed number is not read.
    benchmark::DoNotOptimize(TryStrToFloat(s, v, fs));
  }
}
BENCHMARK(BM_StrToFloat);

static void BM_AnsiCompareText(benchmark::State& state) {
  // Apart from case the texts agree up to the end of the shorter one, so the comparison has to get
  // past the non-ASCII letter and is decided by the tail "-peter".
  std::string a = "Müller, Hans", b = "MÜLLER, hans-peter";
  for (auto _ : state) benchmark::DoNotOptimize(AnsiCompareText(a, b));
}
BENCHMARK(BM_AnsiCompareText);
