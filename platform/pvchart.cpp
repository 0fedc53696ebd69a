#include "platform/pvchart.h"
#include "platform/native/pvchartrender.h"
#include "platform/native/pvnative.h"

#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "platform/pvbitmap.h"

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
  if (FChart != nullptr) FChart->Changed();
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
  if (ALabel.size() <= static_cast<size_t>(cChartTextMax))
    p.Label = ALabel;
  else
    p.Label = pvChartText(ALabel);
  if (!std::isnan(X)) {
    FMaxX = FHasX ? std::max(FMaxX, X) : X;
    FHasX = true;
  }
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

// ------------------------------------------------------------------- chart

TChart::TChart(TComponent* AOwner)
    : TWinControl(AOwner, pvxHandle(new TChartViewWidget(this))),
      FRender(std::make_unique<TRender>()),
      FAlive(std::make_shared<bool>(true)) {
  FView = pvxQt<TChartViewWidget>(FWidget);
  Rebuild();
}

TChart::~TChart() {
  *FAlive = false;
  // The view may outlive this object for a moment (its container deletes
  // it); it must not call back.
  FView->FOwner = nullptr;
  ClearSeries();
  // The view would free its chart the slow way.
  QChart* chart = FView->chart();
  FView->setChart(new QChart());
  TRender::Free(chart);
}

void TChart::Changed() {
  FDirty = true;
  // A chart out of sight is built when it is shown (painted) or asked for:
  // a platform chart of thousands of series costs minutes to build.
  if (FRebuildQueued || !FView->isVisible()) return;
  FRebuildQueued = true;
  pvxQueueCall(FAlive, [this] {
    FRebuildQueued = false;
    if (FDirty) Rebuild();
  });
}

void TChart::AddSeries(TChartSeries* ASeries) {
  if (ASeries == nullptr || ASeries->FChart == this) return;
  ASeries->FChart = this;
  FSeries.emplace_back(ASeries);
  Changed();
}

void TChart::DeleteSeries(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= SeriesCount()) return;
  FSeries.erase(FSeries.begin() + AIndex);
  Changed();
}

void TChart::ClearSeries() {
  while (!FSeries.empty()) FSeries.pop_back();
  Changed();
}

TChart::TFrame TChart::Frame() const {
  const TRect bounds = BoundsRect();
  return {FTitle,           FFoot,      FBottomTitle,   FLeftTitle,     FAxisVisible, FLegendVisible,
          FLegendAlignment, FBackColor, bounds.Width(), bounds.Height()};
}

void TChart::SetTitle(const std::string& Value) {
  FTitle = pvChartText(Value);
  Changed();
}
void TChart::SetFoot(const std::string& Value) {
  FFoot = pvChartText(Value);
  Changed();
}
void TChart::SetAxisVisible(bool Value) {
  FAxisVisible = Value;
  Changed();
}
void TChart::SetAxisTitles(const std::string& ABottom, const std::string& ALeft) {
  FBottomTitle = pvChartText(ABottom);
  FLeftTitle = pvChartText(ALeft);
  Changed();
}
void TChart::SetLegendVisible(bool Value) {
  FLegendVisible = Value;
  Changed();
}
void TChart::SetLegendAlignment(TLegendAlignment Value) {
  FLegendAlignment = Value;
  Changed();
}
void TChart::SetBackColor(TColor Value) {
  FBackColor = Value;
  Changed();
}

int32_t TChart::ShownSeriesCount() {
  if (FDirty) Rebuild();
  return FRender->Shown;
}

std::string TChart::ShownNote() {
  if (FDirty) Rebuild();
  return FRender->Note();
}

TNativeChart* TChart::NativeChart() {
  if (FDirty) Rebuild();
  return pvxHandle(FView->chart());
}

namespace {

// Equal bit for bit: a gap equals a gap, and no value stands for another.
bool SameBits(double A, double B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); }

}  // namespace

TChart::TRefill TChart::Compare(const TChartSeries& ASeries, const TBuiltSeries& ABuilt) {
  if (!(ASeries.Look() == ABuilt.Look) || ASeries.FPoints.size() != ABuilt.Points.size()) return rfOther;
  TRefill refill = rfSame;
  size_t label = 0;
  for (size_t i = 0; i < ABuilt.Points.size(); ++i) {
    const TChartPoint& p = ASeries.FPoints[i];
    const TBuiltPoint& b = ABuilt.Points[i];
    if (!SameBits(p.X, b.X) || p.Color != b.Color || p.Label.size() != b.LabelSize ||
        ABuilt.Labels.compare(label, b.LabelSize, p.Label) != 0)
      return rfOther;
    label += b.LabelSize;
    if (SameBits(p.Y, b.Y)) continue;
    // A platform chart takes other values in place, but not a gap for a
    // value or the reverse, and a pie's slices are made anew.
    if (ASeries.FKind == skPie || std::isnan(p.Y) != std::isnan(b.Y)) return rfOther;
    refill = rfValues;
  }
  return refill;
}

void TChart::KeepBuilt() {
  FBuilt.resize(FSeries.size());
  for (size_t i = 0; i < FSeries.size(); ++i) {
    const TChartSeries& s = *FSeries[i];
    TBuiltSeries& b = FBuilt[i];
    b.Look = s.Look();
    b.Points.clear();
    b.Points.reserve(s.FPoints.size());
    b.Labels.clear();
    for (const TChartPoint& p : s.FPoints) {
      b.Points.push_back({p.X, p.Y, p.Color, static_cast<uint32_t>(p.Label.size())});
      b.Labels += p.Label;
    }
  }
}

void TChart::Rebuild() {
  FDirty = false;
  // The same series and frame as the platform chart shows: it stays.
  TFrame frame = Frame();
  TRefill refill = FBuiltValid && frame == FBuiltFrame && FSeries.size() == FBuilt.size() ? rfSame : rfOther;
  for (size_t i = 0; refill != rfOther && i < FSeries.size(); ++i)
    refill = std::max(refill, Compare(*FSeries[i], FBuilt[i]));
  if (refill == rfSame) return;
  FBuiltFrame = std::move(frame);
  FBuiltValid = true;
  KeepBuilt();
  try {
    // Other values of the same points (another function of a measure): a
    // new platform chart, laid out and drawn anew, cost more than the
    // slice's own recalculation.
    if (refill == rfValues && UpdateValues()) return;
    Build();
  } catch (...) {
    // A platform chart half made or half updated (memory ran out) is not
    // shown, nor taken for the series: an empty one shows, and the next
    // change builds anew.
    FBuiltValid = false;
    ShowEmpty();
    throw;
  }
}

void TChart::PaintTo(TBitmap* ABitmap, int32_t AWidth, int32_t AHeight) {
  if (ABitmap == nullptr) return;
  if (AWidth > 0 && AHeight > 0) FView->resize(AWidth, AHeight);
  if (FDirty) Rebuild();
  QSize size = FView->size();
  ABitmap->SetSize(size.width(), size.height());
  QImage& img = ABitmap->MutableImage();
  img.fill(pvxChartColor(FBackColor));
  // The widget's own rendering (the view's render() draws the scene only).
  static_cast<QWidget*>(FView)->render(&img);
  ABitmap->Changed();
}

void TChart::CopyToClipboard() {
  TBitmap b;
  PaintTo(&b);
  pvxClipboardSetBitmap(&b);
}
