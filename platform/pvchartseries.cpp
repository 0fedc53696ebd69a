/*
 * Keeps the points of a chart series and, as each is added, the running figures taken from them:
 * largest X, range of values, sum of absolute values, runs between gaps. Mark texts are worked out
 * on request from the current sum, so a percentage shrinks as further values arrive. The setters,
 * AddXY and Clear each end in Changed, which runs the callback if one is set.
 */
#include "platform/pvchartseries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// 0.1 + 0.2 gives "0.3"; from ten digits before the point on, the exponent form appears:
// 1234567890 gives "1.23456789e+09".
std::string pvxChartNumber(double AValue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", AValue);
  return buf;
}

namespace {

std::string FormatPercent(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%%", V);
  return buf;
}

}  // namespace

// ------------------------------------------------------------------ series

TChartSeries::TChartSeries(TChartSeriesKind AKind) : FKind(AKind), FPointerVisible(AKind == skPoint) {}
TChartSeries::~TChartSeries() = default;

void TChartSeries::Changed() {
  if (FChanged) FChanged();
}

TChartSeries::TLook TChartSeries::Look() const {
  return {FKind, FTitle, FColor, FMarksVisible, FMarksStyle, FPointerVisible};
}

std::string pvChartText(const std::string& AText) { return pvShownText(AText); }

void TChartSeries::SetTitle(const std::string& Value) {
  FTitle = pvChartText(Value);
  Changed();
}
void TChartSeries::SetSeriesColor(TColor Value) {
  FColor = Value;
  Changed();
}
void TChartSeries::SetMarksVisible(bool Value) {
  FMarksVisible = Value;
  Changed();
}
void TChartSeries::SetMarksStyle(TSeriesMarksStyle Value) {
  FMarksStyle = Value;
  Changed();
}
void TChartSeries::SetPointerVisible(bool Value) {
  FPointerVisible = Value || FKind == skPoint;
  Changed();
}

int32_t TChartSeries::AddXY(double X, double Y, const std::string& ALabel, TColor AColor) {
  // Made in place: a view fills charts of many thousands of points anew on
  // every change of its slice.
  TChartPoint& p = FPoints.emplace_back();
  p.X = X;
  p.Y = Y;
  p.Color = AColor;
  // The size counts bytes, of which there are at least as many as characters, so a label that
  // passes needs no cut.
  if (ALabel.size() <= static_cast<size_t>(cChartTextMax))
    p.Label = ALabel;
  else
    p.Label = pvChartText(ALabel);
  if (!std::isnan(X)) {
    // The first X is taken as it is: with -5 and -3 the maximum is -3, not the initial 0.
    FMaxX = FHasX ? std::max(FMaxX, X) : X;
    FHasX = true;
  }
  // Y values 1, gap, 2, 3 make two runs. A point without an X breaks the run too, yet its Y still
  // counts in the totals below.
  const bool gap = std::isnan(X) || std::isnan(Y);
  if (!gap && !FInRun) ++FRuns;
  FInRun = !gap;
  if (!std::isnan(Y)) {
    ++FValues;
    FAbsTotal += std::fabs(Y);
    FMinY = std::min(FMinY, Y);
    FMaxY = std::max(FMaxY, Y);
  }
  Changed();
  return Count() - 1;
}

void TChartSeries::Clear() {
  FPoints.clear();
  FMaxX = 0;
  FHasX = false;
  FAbsTotal = 0;
  FMinY = 0;
  FMaxY = 0;
  FRuns = FValues = 0;
  FInRun = false;
  Changed();
}

std::string TChartSeries::MarkText(int32_t AIndex) const {
  const TChartPoint& p = Point(AIndex);
  if (FMarksStyle == smsNone || std::isnan(p.Y)) return {};
  const double total = FAbsTotal;
  // Shares go by size, not sign: 30 and -10 total 40 and show 75.00% and 25.00%. A series of zeros
  // shows 0.00% instead of dividing by zero.
  double percent = total != 0 ? std::fabs(p.Y) * 100.0 / total : 0;
  switch (FMarksStyle) {
    case smsPercent: return FormatPercent(percent);
    case smsLabel:
    case smsLegend: return p.Label;
    case smsLabelPercent: return p.Label + " " + FormatPercent(percent);
    case smsLabelValue: return p.Label.empty() ? pvxChartNumber(p.Y) : p.Label + " " + pvxChartNumber(p.Y);
    case smsPercentTotal: return FormatPercent(percent) + " of " + pvxChartNumber(total);
    case smsLabelPercentTotal: return p.Label + " " + FormatPercent(percent) + " of " + pvxChartNumber(total);
    case smsXValue: return pvxChartNumber(p.X);
    default: return pvxChartNumber(p.Y);
  }
}
