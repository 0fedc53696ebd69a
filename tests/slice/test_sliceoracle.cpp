// The random oracle of the slice over seeded cubes and changes (see
// support_oracle.h), each seed in a child process of this program.
//
// PV_ORACLE_SEEDS=1,2,3 (or PV_ORACLE_SEED=n), PV_ORACLE_STEPS,
// PV_ORACLE_SECONDS run other seeds than the fixed ones; PV_ORACLE_ONLY
// and PV_ORACLE_ROWS replay a shortened failure; PV_ORACLE_SHORTEN bounds
// the seconds a failure's shortening may take; PV_ORACLE_TRACE=1 prints
// each change.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>

#include "cube/pvxcube.h"
#include "cube/pvxdatedecode.h"
#include "rtl/dateutils.h"
#include "rtl/format.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_oracle.h"
#include "tests/pv_stack.h"

namespace {

double ShortenSeconds() {
  const char* v = std::getenv("PV_ORACLE_SHORTEN");
  return v != nullptr && *v != '\0' ? std::atof(v) : 60;
}

}  // namespace

// The body of a child run; nothing in a run of the program itself.
TEST(SliceOracle, Child) { oracle::RunChildFromEnvironment(oracle::TOptions()); }

TEST(SliceOracle, SeededRunsAgreeWithEveryOutsideTruth) {
  oracle::TOptions o;
  o.Steps = 30;
  // A seed of 65,538 records takes some 15 s here and twenty times that
  // under the address sanitizer: there its changes stop after a minute of
  // processor time, and the Release build runs them all.
  o.Seconds = pvtest::LooserUnderSanitizer(0.0, 60.0);
  o = oracle::OptionsFromEnvironment(o);
  oracle::RunSeeds("SliceOracle.Child", oracle::SeedsFromEnvironment({1, 2, 3}), o, ShortenSeconds());
}

namespace {

using namespace oracle;

// A slice over the records of a seed: Tone on the columns over the
// measures, Shade on the rows, a sum and a count.
struct TFixture {
  TData Data = MakeData(4, "");
  TpvxCube Cube;
  TpvxSlice Slice;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> Db{nullptr, sqlite3_close};
  TFixture() {
    FillCube(Data, Cube);
    Db.reset(MakeTable(Data));
    Slice.SetCube(&Cube);
    TpvxMeasuresContainer* m = Slice.MeasuresContainer();
    Slice.BeginUpdate();
    Slice.XAxisContainer()->AddDimension(Slice.GetSliceFieldByName("Tone"));
    Slice.YAxisContainer()->AddDimension(Slice.GetSliceFieldByName("Shade"));
    m->AddMeasure(Slice.GetSliceFieldByName("Qty"), "sum", "Sum", af_Sum);
    m->AddMeasure(Slice.GetSliceFieldByName("Amount"), "max", "Max", af_Max);
    Slice.XAxisContainer()->AddMeasuresField();
    Slice.EndUpdate();
  }
  ~TFixture() { Slice.SetCube(nullptr); }
};

// The name of the check that fails, "" when all pass.
std::string Failing(const std::function<void()>& AChecks) {
  try {
    AChecks();
  } catch (const TMismatch& m) {
    return m.Check;
  }
  return "";
}

}  // namespace

// The comparisons are not blind: the view of a slice passes each of them,
// and the same view with one thing changed fails the one that covers it.
TEST(SliceOracle, EachCheckSeesAChangedView) {
  TFixture f;
  const TView screen = ReadView(f.Slice, f.Data);
  ASSERT_GT(screen.Cols, 3);
  ASSERT_GT(screen.Rows, 3);
  TLeftOut left;
  enum TWhich { kSql, kHeaders, kBits, kReload };
  auto check = [&](TWhich AWhich, const TView& V) {
    return Failing([&] {
      switch (AWhich) {
        case kSql: CheckAgainstSql(f.Db.get(), f.Data, V, left); break;
        case kHeaders: CheckHeadersAndCopy(f.Data, V, left); break;
        case kBits: CheckSameBits(screen, V, "the same layout"); break;
        case kReload: CheckReloaded(f.Data, screen, V, false, left); break;
      }
    });
  };
  for (TWhich w : {kSql, kHeaders, kBits, kReload}) EXPECT_EQ(check(w, screen), "") << w;
  struct TCase {
    const char* Name;
    TWhich Which;
    std::function<void(TView&)> Change;
    const char* Check;
  };
  auto firstNumber = [](TView& V) -> TCellView& {
    for (TCellView& c : V.Cells)
      if (c.Value.VType() == varDouble) return c;
    return V.Cells.front();
  };
  const TCase cases[] = {
      {"a cell one more", kSql, [&](TView& V) { firstNumber(V).Value = Variant(firstNumber(V).Value.AsDouble() + 1); },
       "cells"},
      {"a cell of the other measure", kSql,
       [](TView& V) { V.Cells[5].Measure = static_cast<int16_t>(1 - V.Cells[5].Measure); }, "cells"},
      {"a member left out of the rows", kSql, [](TView& V) { V.Y.Levels[1].pop_back(); }, "members"},
      {"two columns in the other order", kSql,
       [](TView& V) {
         std::swap(V.X.Entries[1], V.X.Entries[3]);
         std::swap(V.X.EntryCells[1], V.X.EntryCells[3]);
       },
       "visible entries"},
      {"a header's text", kHeaders, [](TView& V) { V.X.Headers.back().Text += "x"; }, "headers"},
      {"a header over another column", kHeaders,
       [](TView& V) {
         for (THeader& h : V.X.Headers)
           if (h.Band + h.Bands == V.X.VisibleLevels && h.Pos == 1) h.Cell = V.X.EntryCells[2];
       },
       "headers"},
      {"a line of the copy one column off", kHeaders, [](TView& V) { V.PlainText.insert(0, "\t"); }, "copy"},
      {"a cell's last bit", kBits,
       [&](TView& V) { firstNumber(V).Value = Variant(std::nextafter(firstNumber(V).Value.AsDouble(), 1e300)); },
       "workers"},
      {"a measure's function", kReload, [](TView& V) { V.Measures[1].Func = af_Min; }, "reload (settings)"},
      {"a value filtered out", kReload, [](TView& V) { V.Excluded[0].push_back(0); }, "reload (filters)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TView v = screen;
    c.Change(v);
    EXPECT_EQ(check(c.Which, v), c.Check);
  }
}

// The date and time parts the oracle holds the cube's splits against, from
// SQL written after the decoding rules: with both ISO settings the ISO 8601
// week dates (Python's calendar gives these), without them weeks of
// Monday to Sunday whose first holds the first Thursday, the days before
// it in week 1 and the last days of December in week 53; the encoded week
// value (+100 in its own year, the week itself in the year before, 200 in
// the next).
TEST(SliceOracle, TheDatePartsFollowTheDecodingRules) {
  struct TCase {
    int Y, M, D;
    int IsoWeek, PlainWeek, IsoWeekday, DayOfYear;
  };
  const TCase cases[] = {
      {2019, 12, 29, 152, 152, 7, 363}, {2019, 12, 30, 200, 153, 1, 364}, {2020, 1, 1, 101, 101, 3, 1},
      {2020, 2, 29, 109, 109, 6, 60},   {2020, 12, 31, 153, 153, 4, 366}, {2021, 1, 1, 53, 101, 5, 1},
      {2021, 1, 3, 53, 101, 7, 3},      {2021, 1, 4, 101, 101, 1, 4},     {2022, 1, 2, 52, 101, 7, 2},
      {2022, 1, 3, 101, 101, 1, 3},     {2023, 1, 1, 52, 101, 7, 1},      {2024, 12, 29, 152, 152, 7, 364},
      {2024, 12, 30, 200, 153, 1, 365}, {2024, 12, 31, 200, 153, 2, 366}, {2025, 1, 1, 101, 101, 3, 1},
      {2026, 1, 1, 101, 101, 4, 1},
  };
  TColumn day;
  day.Values.push_back(Null());
  for (const TCase& c : cases)
    // 13:45:30.250 on each day.
    day.Values.push_back(Variant::FromDate(EncodeDate(c.Y, c.M, c.D) + (49530250.0 / 86400000.0)));
  const std::vector<int32_t> iso = DateParts(day, odt_WeekNumber, ott_None, true, true);
  const std::vector<int32_t> plain = DateParts(day, odt_WeekNumber, ott_None, false, false);
  const std::vector<int32_t> isoDay = DateParts(day, odt_DayOfWeek, ott_None, true, true);
  const std::vector<int32_t> sundayFirst = DateParts(day, odt_DayOfWeek, ott_None, false, false);
  const std::vector<int32_t> ofYear = DateParts(day, odt_DayOfYear, ott_None, true, true);
  const std::vector<int32_t> years = DateParts(day, odt_Year, ott_None, true, true);
  const std::vector<int32_t> quarters = DateParts(day, odt_Quarter, ott_None, true, true);
  // The null's part is the kind's null marker.
  EXPECT_EQ(iso[0], 0);
  EXPECT_EQ(DateParts(day, odt_None, ott_Hour, true, true)[0], -1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(std::to_string(c.Y) + "-" + std::to_string(c.M) + "-" + std::to_string(c.D));
    EXPECT_EQ(iso[i + 1], c.IsoWeek);
    EXPECT_EQ(plain[i + 1], c.PlainWeek);
    EXPECT_EQ(isoDay[i + 1], c.IsoWeekday);
    EXPECT_EQ(sundayFirst[i + 1], c.IsoWeekday % 7 + 1);
    EXPECT_EQ(ofYear[i + 1], c.DayOfYear);
    EXPECT_EQ(years[i + 1], c.Y);
    EXPECT_EQ(quarters[i + 1], (c.M - 1) / 3 + 1);
  }
  const std::pair<TpvxTimeType, int> times[] = {
      {ott_Hour, 13}, {ott_Minute, 45}, {ott_Second, 30}, {ott_Millisecond, 250}};
  for (const auto& [part, want] : times) EXPECT_EQ(DateParts(day, odt_None, part, true, true)[1], want);
}

// The cube's decoding of dates against the same SQL, day by day over the
// calendar's edges and some decades, under each week setting.
TEST(SliceOracle, TheCubeDecodesDatesAsTheRulesSay) {
  TColumn day;
  auto add = [&](int AFromYear, int AToYear) {
    for (double d = EncodeDate(AFromYear, 1, 1); d <= EncodeDate(AToYear, 12, 31); d += 1)
      day.Values.push_back(Variant::FromDate(d));
  };
  add(1, 2);
  add(1599, 1601);
  add(1899, 1901);
  add(1995, 2035);
  add(9998, 9999);
  for (int setting = 0; setting < 4; ++setting) {
    const TpvxDateTimeConsts consts{(setting & 1) != 0, (setting & 2) != 0};
    for (TpvxDateType t : {odt_Year, odt_Quarter, odt_Month, odt_Day, odt_WeekNumber, odt_DayOfWeek, odt_DayOfYear}) {
      const std::vector<int32_t> want = DateParts(day, t, ott_None, consts.DayOfWeekISO8601, consts.WeekNumberISO8601);
      int32_t wrong = 0;
      for (size_t i = 0; i < day.Values.size() && wrong < 5; ++i) {
        TpvxDatePaths parts;
        pvDeCodeDate(day.Values[i].AsDateTime(), t == odt_WeekNumber, parts, consts);
        const int32_t got = pvDatePathValue(parts, t);
        if (got == want[i]) continue;
        ++wrong;
        ADD_FAILURE() << "day " << day.Values[i].AsDouble() << " ("
                      << FormatDateTime("yyyy-mm-dd", day.Values[i].AsDateTime()) << "), part " << EnumToName(t)
                      << ", setting " << setting << ": the cube gives " << got << ", the rules " << want[i];
      }
    }
  }
}
