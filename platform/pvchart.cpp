#include "platform/pvchart.h"
#include "platform/native/pvchartrender.h"
#include "platform/native/pvnative.h"

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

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

namespace {

// One word more into a digest.
uint64_t Mix(uint64_t ADigest, uint64_t AWord) {
  uint64_t h = (ADigest ^ AWord) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

uint64_t Bits(double AValue) {
  uint64_t b = 0;
  std::memcpy(&b, &AValue, sizeof b);
  return b;
}

}  // namespace

TChartSeries::TLook TChartSeries::Look() const {
  return {FKind, FTitle, FColor, FMarksVisible, FMarksStyle, FPointerVisible, FPoints.size(), FShape, FDigest};
}

bool TChartSeries::TLook::SameShape(const TLook& AOther) const {
  return Kind == AOther.Kind && Title == AOther.Title && Color == AOther.Color && MarksVisible == AOther.MarksVisible &&
         MarksStyle == AOther.MarksStyle && PointerVisible == AOther.PointerVisible && Count == AOther.Count &&
         Shape == AOther.Shape;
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
  const uint64_t label = std::hash<std::string_view>()(p.Label);
  FDigest = Mix(Mix(Mix(Mix(FDigest, Bits(X)), Bits(Y)), static_cast<uint32_t>(AColor)), label);
  const uint64_t value = FKind == skPie ? Bits(Y) : static_cast<uint64_t>(std::isnan(Y));
  FShape = Mix(Mix(Mix(Mix(FShape, Bits(X)), value), static_cast<uint32_t>(AColor)), label);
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
  FDigest = 0;
  FShape = 0;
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

std::vector<TChartSeries::TLook> TChart::Looks() const {
  std::vector<TChartSeries::TLook> looks;
  looks.reserve(FSeries.size());
  for (const auto& s : FSeries) looks.push_back(s->Look());
  return looks;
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

void TChart::Rebuild() {
  FDirty = false;
  // The same series and frame as the platform chart shows: it stays.
  std::vector<TChartSeries::TLook> looks = Looks();
  TFrame frame = Frame();
  const bool sameFrame = FBuiltValid && frame == FBuiltFrame && looks.size() == FBuiltLooks.size();
  const bool same = sameFrame && looks == FBuiltLooks;
  bool sameShape = sameFrame;
  for (size_t i = 0; sameShape && i < looks.size(); ++i) sameShape = looks[i].SameShape(FBuiltLooks[i]);
  FBuiltLooks = std::move(looks);
  FBuiltFrame = std::move(frame);
  FBuiltValid = true;
  if (same) return;
  // Other values of the same points (another function of a measure): a
  // new platform chart, laid out and drawn anew, cost more than the slice's
  // own recalculation.
  if (sameShape && UpdateValues()) return;
  Build();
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
