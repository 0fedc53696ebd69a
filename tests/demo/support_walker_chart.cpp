// The chart's series against the grid's cells (support_walker_checks.h).
#include <cmath>
#include <map>

#include "slice/pvxaxis.h"
#include "slice/pvxchartdata.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxvisiblenodes.h"
#include "tests/demo/support_walker_checks.h"
#include "tests/demo/support_walker_pivot.h"
#include "views/pvxchartview.h"

namespace walk {

namespace {

// At most this many positions of an axis are read, and this many points.
constexpr int32_t kChartPositions = 20000, kChartPoints = 5000;

// The grid's positions of an axis that stand for a node of ALevels levels
// (the grand total for 0), not an additional total: by the captions the
// grid draws over the node's levels, joined as the chart joins them, and
// by measure (-1 when the measures are not on the axis). A caption path
// two positions share is ambiguous (-2).
class TPositions {
public:
  bool Make(const TpvxSlice& ASlice, TpvxAxisContainer* AAxis, int32_t ALevels, std::string& AWhy) {
    const TpvxVisibleAxisNodes* v = AAxis->VisibleAxisNodes();
    const int32_t n = v != nullptr ? v->Count() : 0;
    if (n > kChartPositions) {
      AWhy = "an axis of more than 20,000 positions";
      return false;
    }
    const int32_t bands = AAxis->GetVisibleLevelCount();
    // The band of each tree level.
    std::vector<int32_t> bandOf;
    for (int16_t l = 0, b = 0; l < AAxis->RealLevelCount(); ++l) {
      const TpvxAxisLevelInfo li = AAxis->GetLevelInfo(l);
      if (!li.IsVisible) continue;
      if (!li.IsMeasure) {
        const int16_t t = AAxis->TreeLevelOfVisible(l);
        if (t >= 0) bandOf.resize(std::max<size_t>(bandOf.size(), static_cast<size_t>(t) + 1), -1);
        if (t >= 0) bandOf[static_cast<size_t>(t)] = b;
      }
      ++b;
    }
    if (static_cast<int32_t>(bandOf.size()) < ALevels) {
      AWhy = "chart levels the grid does not show";
      return false;
    }
    const bool measures = ASlice.MeasuresContainer()->Container() == AAxis;
    const auto heads = WalkCovering(WalkHeadsOf(AAxis, 0, n), n, bands);
    for (int32_t p = 0; p < n; ++p) {
      if (v->GetLevelOf(p) != ALevels - 1 || v->GetAdditionalTotalIndex(p) >= 0) continue;
      std::string path;
      for (int32_t t = 0; t < ALevels; ++t) {
        const int32_t b = bandOf[static_cast<size_t>(t)];
        const auto& text = b >= 0 ? heads[static_cast<size_t>(p)][static_cast<size_t>(b)] : std::nullopt;
        path += (t == 0 ? "" : ", ") + text.value_or("");
      }
      if (ALevels == 0) path = "Total";
      const auto key = std::make_pair(path, measures ? v->GetMeasureIndex(p) : int16_t(-1));
      const auto [it, made] = FAt.emplace(key, p);
      if (!made) it->second = -2;
    }
    return true;
  }
  // The position of a caption path and measure: -1 none, -2 ambiguous.
  int32_t At(const std::string& APath, int16_t AMeasure) const {
    const auto it = FAt.find({APath, AMeasure});
    return it == FAt.end() ? -1 : it->second;
  }

private:
  std::map<std::pair<std::string, int16_t>, int32_t> FAt;
};

double NumberOf(const Variant& AValue) {
  try {
    const double d = AValue.AsDouble();
    return std::isfinite(d) ? d : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void TWalkChartCheck::CheckChart() {
  TpvxChart* chart = W.Form->pvxChart1.get();
  TpvxSlice& s = W.Form->MDSlice;
  if (chart == nullptr || chart->Slice() != &s || !chart->Active() || chart->SeriesCount() == 0) return;
  if (chart->Frozen()) return LeftOut("chart against the grid: a frozen chart");
  // Measures in the filter area: the grid shows no cell, the chart draws
  // the measures' values all the same.
  if (!s.MeasuresContainer()->InAxis()) return LeftOut("chart against the grid: the measures on no axis");
  const TpvxTypeChartData type = chart->TypeChartData();
  TpvxAxisContainer* categories = chart->CategoriesAxis() == ar_ColAxis ? s.XAxisContainer() : s.YAxisContainer();
  TpvxAxisContainer* other = categories == s.XAxisContainer() ? s.YAxisContainer() : s.XAxisContainer();
  // The axis the series' members come from, and that of the points'.
  TpvxAxisContainer* seriesAxis = type == tcd_ByAxisMeasures ? nullptr : other;
  TpvxAxisContainer* pointsAxis = type == tcd_ByMeasuresAxis ? nullptr : categories;
  if (type == tcd_ByMeasuresAxis)
    seriesAxis = chart->SeriesAxis() == ar_ColAxis ? s.XAxisContainer() : s.YAxisContainer();
  for (TpvxAxisContainer* a : {seriesAxis, pointsAxis})
    if (a != nullptr && a->AxisType() == at_Tree) return LeftOut("chart against the grid: a tree-like axis");
  const TpvxMeasuresContainer* mc = s.MeasuresContainer();
  // The positions of both axes: at the levels the chart reads on its
  // axes, the grand total on the axis it does not read.
  TpvxAxisContainer* x = s.XAxisContainer();
  TpvxAxisContainer* y = s.YAxisContainer();
  const int32_t seriesLevels = type == tcd_ByAxisMeasures ? 0 : chart->SeriesFieldCount();
  const int32_t pointLevels = type == tcd_ByMeasuresAxis ? 0 : chart->CategoriesFieldCount();
  TPositions xs, ys;
  std::string why;
  const int32_t xLevels = x == seriesAxis ? seriesLevels : x == pointsAxis ? pointLevels : 0;
  const int32_t yLevels = y == seriesAxis ? seriesLevels : y == pointsAxis ? pointLevels : 0;
  if (!xs.Make(s, x, xLevels, why) || !ys.Make(s, y, yLevels, why)) return LeftOut("chart against the grid: " + why);
  const std::vector<std::string> captions = [&] {
    std::vector<std::string> r;
    for (int16_t i = 0; i < mc->GetVisibleCount(); ++i) r.push_back(mc->GetVisibleMeasures(i)->Caption());
    return r;
  }();
  int32_t points = 0;
  for (int32_t si = 0; si < chart->SeriesCount() && points < kChartPoints; ++si) {
    const TChartSeries* series = chart->Series(si);
    for (int32_t k = 0; k < series->Count() && points < kChartPoints; ++k, ++points) {
      const TChartPoint& pt = series->Point(k);
      // The members and the measure of the point.
      std::string seriesPath = series->Title(), pointPath = pt.Label;
      int32_t visibleMeasure = chart->MeasureFieldIndex();
      if (type == tcd_ByAxisMeasures) {
        visibleMeasure = si;
        seriesPath = "Total";
      } else if (type == tcd_ByMeasuresAxis) {
        visibleMeasure = k;
        pointPath = "Total";
      }
      if (visibleMeasure < 0 || visibleMeasure >= static_cast<int32_t>(captions.size()))
        return LeftOut("chart against the grid: a point of no visible measure");
      const int16_t m = static_cast<int16_t>(mc->GetVisibleMeasures(visibleMeasure)->GetIndex());
      const std::string& xPath = x == seriesAxis ? seriesPath : x == pointsAxis ? pointPath : std::string("Total");
      const std::string& yPath = y == seriesAxis ? seriesPath : y == pointsAxis ? pointPath : std::string("Total");
      const int32_t col = xs.At(xPath, mc->Container() == x ? m : int16_t(-1));
      const int32_t row = ys.At(yPath, mc->Container() == y ? m : int16_t(-1));
      if (col == -2 || row == -2) {
        LeftOut("chart against the grid: captions two of the grid's positions share");
        continue;
      }
      if (col < 0 || row < 0) {
        LeftOut("chart against the grid: a point whose cell the grid does not show");
        continue;
      }
      TpvxMeasureCell cell;
      s.GetMeasureCell(col, row, cell);
      const bool empty = cell.Value.IsEmptyOrNull();
      // A point's value: the cell's number or date, 0 for a text.
      const double want = empty || VarTypeIsStr(cell.Value.VType()) ? 0 : NumberOf(cell.Value);
      const bool agree = std::isnan(pt.Y) ? empty : std::fabs(pt.Y - want) <= 1e-9 * std::max(1.0, std::fabs(want));
      if (!agree)
        Fail("the chart's point \"" + Shorten(pointPath) + "\" of series \"" + Shorten(seriesPath) + "\" is " +
             (std::isnan(pt.Y) ? std::string("a gap") : std::to_string(pt.Y)) + ", the grid's cell (" +
             std::to_string(col) + "," + std::to_string(row) + ") of " + captions[static_cast<size_t>(visibleMeasure)] +
             " shows \"" + (empty ? std::string() : cell.StrValue) + "\"");
      Checked("chart points against the grid's cells");
    }
  }
}

}  // namespace walk
