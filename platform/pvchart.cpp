#include "platform/pvchart.h"
#include "platform/chart/pvchartrender.h"
#include "platform/native/pvnative.h"

#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/pvbitmap.h"

// ------------------------------------------------------------------- chart

TChart::TChart(TComponent* AOwner)
    : TWinControl(AOwner, pvxHandle(new TChartViewWidget())), FAlive(std::make_shared<bool>(true)) {
  FView = pvxQt<TChartViewWidget>(FWidget);
  FRender = std::make_unique<TChartRender>(FView);
  // The view brings the platform chart up to date before it paints, and
  // draws the marks and the foot over it.
  FView->BeforePaint = [this] {
    if (FDirty) Rebuild();
  };
  FView->OverPaint = [this](TCanvas* ACanvas) { DrawMarks(ACanvas); };
  Rebuild();
}

TChart::~TChart() {
  *FAlive = false;
  // The view may outlive this object for a moment (its container deletes
  // it); it must not call back.
  FView->BeforePaint = nullptr;
  FView->OverPaint = nullptr;
  ClearSeries();
  // The view would free its chart the slow way.
  QChart* chart = FView->chart();
  FView->setChart(new QChart());
  TChartRender::Free(chart);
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
  ASeries->FChanged = [this] { Changed(); };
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

TChartFrame TChart::Frame() const {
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
  return FRender->Shown();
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
  TChartFrame frame = Frame();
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
    if (refill == rfValues && FRender->UpdateValues(FSeries, FBuiltFrame)) return;
    FRender->Build(FSeries, FBuiltFrame);
  } catch (...) {
    // A platform chart half made or half updated (memory ran out) is not
    // shown, nor taken for the series: an empty one shows, and the next
    // change builds anew.
    FBuiltValid = false;
    FRender->ShowEmpty(FSeries.size());
    throw;
  }
}

void TChart::DrawMarks(TCanvas* ACanvas) { FRender->DrawMarks(FSeries, FFoot, ACanvas); }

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
