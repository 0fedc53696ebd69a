// The random oracle of the slice (tests/slice/support_oracle.h) with what
// an export reads of the slice beside its other outside truths: after
// every change, the export source's levels, headers and cells against the
// grid's. This is the oracle CI runs: a fixed list of seeds and a new one
// each run, for a bounded time (test.sh), and for hours on request.
//
// PV_ORACLE_SEEDS=1,2,3 (or PV_ORACLE_SEED=n), PV_ORACLE_STEPS,
// PV_ORACLE_SECONDS (processor seconds per seed) run other seeds than the
// fixed ones; PV_ORACLE_ONLY and PV_ORACLE_ROWS replay a shortened
// failure; PV_ORACLE_SHORTEN bounds the seconds a failure's shortening may
// take; PV_ORACLE_HOURS with --gtest_also_run_disabled_tests
// --gtest_filter='*ForHours' runs new seeds one after another for that
// long (test.sh does so when PV_ORACLE_HOURS is set).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "export/filters/pvxexportslice.h"
#include "foundation/pvxformats.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/slice/support_oracle.h"

namespace {

using namespace oracle;

const char* AxisName(TpvxExportAxis A) { return A == eaColumns ? "columns" : "rows"; }

// The export source's headers of an axis at the places the grid gives
// them: the traversal's own on a standard axis, the grid's header lines
// on a tree-like column axis, the copy's columns on a tree-like row axis.
void CheckExportHeaders(TpvxExportSliceSource& ASource, const TAxisView& AAxis, TpvxExportAxis AWhich) {
  std::vector<TpvxExportHeader> got;
  if (AAxis.VisibleLevels > 0 && !AAxis.Entries.empty())
    ASource.TraverseAxis(AWhich, 0, AAxis.VisibleLevels - 1, 0, [&](const TpvxExportHeader& H) {
      got.push_back(H);
      return false;
    });
  // The grid's headers at their places; a caption the grid has no header
  // line for (beside measure lines with none above them) has none there.
  struct TPlaced {
    const THeader* Header;
    int32_t First, Last;
  };
  std::vector<TPlaced> want;
  for (const THeader& h : AAxis.Headers) {
    int32_t first = h.Band, last = h.Band + h.Bands - 1;
    if (AAxis.Tree && AWhich == eaColumns) TreeColumnLines(AAxis, h, first, last);
    if (AAxis.Tree && AWhich == eaRows) TreeRowColumns(AAxis, h, first, last);
    if (last >= first) want.push_back({&h, first, last});
  }
  if (got.size() != want.size())
    throw TMismatch("export source", std::string("the ") + AxisName(AWhich) + " have " + std::to_string(got.size()) +
                                         " headers, the grid " + std::to_string(want.size()));
  for (size_t i = 0; i < got.size(); ++i) {
    const THeader& h = *want[i].Header;
    const int32_t first = want[i].First, last = want[i].Last;
    const TpvxExportCellRect& r = got[i].TreeRect;
    if (got[i].Text != h.Text || r.Level != first || r.SizeLevel != last - first + 1 || r.Cell != h.Pos ||
        r.SizeCell != h.Positions)
      throw TMismatch("export source",
                      std::string("header ") + std::to_string(i) + " of the " + AxisName(AWhich) + ": '" + got[i].Text +
                          "' at level " + std::to_string(r.Level) + "+" + std::to_string(r.SizeLevel) + ", cell " +
                          std::to_string(r.Cell) + "+" + std::to_string(r.SizeCell) + " where the grid has '" + h.Text +
                          "' at line " + std::to_string(first) + "+" + std::to_string(last - first + 1) +
                          ", position " + std::to_string(h.Pos) + "+" + std::to_string(h.Positions));
  }
}

// What an export reads of the slice: the levels and their captions, the
// headers at the grid's places and every cell as the grid shows it.
void CheckExportSource(TpvxSlice& ASlice, const TData&, const TView& AView, TLeftOut& ALeftOut) {
  TpvxExportSliceSource source(&ASlice);
  if (source.ColCount() != AView.Cols || source.RowCount() != AView.Rows)
    throw TMismatch("export source", "another number of columns or rows than the grid");
  if (source.VisibleLevelCount(eaColumns) != AView.X.VisibleLevels ||
      source.VisibleLevelCount(eaRows) != AView.Y.VisibleLevels || source.RowAxisIsTree() != AView.Y.Tree)
    throw TMismatch("export source", "other header levels than the grid");
  for (TpvxExportAxis a : {eaColumns, eaRows}) {
    const TAxisView& v = a == eaColumns ? AView.X : AView.Y;
    const bool band = AView.Band == (a == eaColumns ? 'X' : 'Y');
    for (int32_t l = 0; l < v.VisibleLevels; ++l) {
      const TpvxExportLevelInfo info = source.LevelInfo(a, l);
      const bool measures = band && l == v.MeasuresLevel;
      const int32_t field = band && l > v.MeasuresLevel ? l - 1 : l;
      const std::string name = measures ? std::string() : v.Fields[static_cast<size_t>(field)].Name;
      if (info.IsMeasure != measures || info.Name != name)
        throw TMismatch("export source", std::string("level ") + std::to_string(l) + " of the " + AxisName(a) +
                                             " is '" + info.Name + "', the grid's '" + name + "'");
    }
    CheckExportHeaders(source, v, a);
  }
  for (int32_t r = 0; r < AView.Rows; ++r)
    for (int32_t c = 0; c < AView.Cols; ++c) {
      TpvxExportMeasureCell e;
      source.GetMeasureCell(c, r, e);
      const TCellView& g = AView.Cell(c, r);
      if (Bits(e.Value) != Bits(g.Value) || e.StrValue != g.Text || e.MeasureIndex != g.Measure ||
          e.IsTotal != g.IsTotal || e.IsGrandTotal != g.IsGrandTotal)
        throw TMismatch("export source", "cell " + std::to_string(c) + "," + std::to_string(r) + " reads " +
                                             Bits(e.Value) + " '" + e.StrValue + "' where the grid shows " +
                                             Bits(g.Value) + " '" + g.Text + "'");
    }
  const TpvxMeasuresContainer* mc = ASlice.MeasuresContainer();
  for (int32_t m = 0; m < mc->GetCount(); ++m)
    if (source.MeasureFormat(m) != mc->GetMeasure(m)->ShownFormat())
      throw TMismatch("export source", "measure " + std::to_string(m) + " exports with another format");
  ALeftOut.Did("export sources against the grid");
}

TOptions Base() {
  TOptions o;
  o.Extra = CheckExportSource;
  return o;
}

double ShortenSeconds() {
  const char* v = std::getenv("PV_ORACLE_SHORTEN");
  return v != nullptr && *v != '\0' ? std::atof(v) : 60;
}

}  // namespace

// The body of a child run; nothing in a run of the program itself.
TEST(ExportSliceOracle, Child) { RunChildFromEnvironment(Base()); }

TEST(ExportSliceOracle, SeededRunsAgreeWithEveryOutsideTruth) {
  TOptions o = Base();
  o.Steps = 30;
  o = OptionsFromEnvironment(o);
  RunSeeds("ExportSliceOracle.Child", SeedsFromEnvironment({11, 12, 13}), o, ShortenSeconds());
}

// The long mode: new seeds one after another, each for its seconds, until
// the hours have passed; the first failure ends it. Run on request only
// (--gtest_also_run_disabled_tests), never by ctest, whatever the
// environment holds.
TEST(ExportSliceOracle, DISABLED_NewSeedsForHours) {
  const char* hours = std::getenv("PV_ORACLE_HOURS");
  if (hours == nullptr || *hours == '\0') return;
  TOptions o = Base();
  o.Steps = 1000000;
  o.Seconds = 120;
  o = OptionsFromEnvironment(o);
  std::random_device device;
  std::mt19937_64 seeds((static_cast<uint64_t>(device()) << 32) ^ device());
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < std::atof(hours) * 3600 &&
         !::testing::Test::HasFailure())
    RunSeeds("ExportSliceOracle.Child", {seeds() % 1000000000}, o, ShortenSeconds());
}
