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
#include <memory>

#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_oracle.h"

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
