#include "platform/pvchart.h"
#include "platform/native/pvnative.h"

#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsItemGroup>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvbitmap.h"

namespace {

QColor ToQColor(TColor C) {
  TColor rgb = ColorToRGB(C);
  return QColor(Red(rgb), Green(rgb), Blue(rgb));
}


// Numbers as the marks and the axis labels show them: up to nine
// significant digits, no trailing zeros.
std::string FormatNumber(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", V);
  return buf;
}

std::string FormatPercent(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%%", V);
  return buf;
}

// Frees a platform chart in time about linear in its series. The chart
// takes its series out one by one as it goes, and each legend entry taken
// out of the legend's group of entries makes the group measure all the
// entries left: minutes for thousands of series. The entries are moved out
// of the group beforehand, the last first, so the group has none left to
// measure; the chart frees them with their series as before.
void FreeChart(QChart* AChart) {
  if (AChart == nullptr) return;
  QLegend* legend = AChart->legend();
  for (QGraphicsItem* child : legend->childItems()) {
    auto* group = qgraphicsitem_cast<QGraphicsItemGroup*>(child);
    if (group == nullptr) continue;
    QList<QGraphicsItem*> entries = group->childItems();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) entries[i]->setParentItem(legend);
  }
  delete AChart;
}

// Colours of pie slices that have none of their own.
constexpr TColor kSliceColors[] = {clRed,  clGreen,  clYellow, clBlue,  clGray,   clFuchsia, clTeal,
                                   clNavy, clMaroon, clLime,   clOlive, clPurple, clSilver,  clAqua};

}  // namespace

// ------------------------------------------------------------------ series

TChartSeries::TChartSeries(TChartSeriesKind AKind) : FKind(AKind), FPointerVisible(AKind == skPoint) {}
TChartSeries::~TChartSeries() = default;

void TChartSeries::Changed() {
  if (FChart != nullptr) FChart->Changed();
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
  FPoints.push_back({X, Y, pvChartText(ALabel), AColor});
  Changed();
  return Count() - 1;
}

void TChartSeries::Clear() {
  FPoints.clear();
  Changed();
}

double TChartSeries::MaxXValue() const {
  double m = 0;
  bool any = false;
  for (const TChartPoint& p : FPoints)
    if (!std::isnan(p.X)) {
      m = any ? std::max(m, p.X) : p.X;
      any = true;
    }
  return m;
}

std::string TChartSeries::MarkText(int32_t AIndex) const {
  const TChartPoint& p = Point(AIndex);
  if (FMarksStyle == smsNone || std::isnan(p.Y)) return {};
  double total = 0;
  for (const TChartPoint& q : FPoints)
    if (!std::isnan(q.Y)) total += std::fabs(q.Y);
  double percent = total != 0 ? std::fabs(p.Y) * 100.0 / total : 0;
  switch (FMarksStyle) {
    case smsPercent: return FormatPercent(percent);
    case smsLabel:
    case smsLegend: return p.Label;
    case smsLabelPercent: return p.Label + " " + FormatPercent(percent);
    case smsLabelValue: return p.Label.empty() ? FormatNumber(p.Y) : p.Label + " " + FormatNumber(p.Y);
    case smsPercentTotal: return FormatPercent(percent) + " of " + FormatNumber(total);
    case smsLabelPercentTotal: return p.Label + " " + FormatPercent(percent) + " of " + FormatNumber(total);
    case smsXValue: return FormatNumber(p.X);
    default: return FormatNumber(p.Y);
  }
}

// ------------------------------------------------------------------- chart

// Where the series of the model went in the platform chart, for the marks.
struct TChart::TRender {
  struct TPlaced {
    QAbstractSeries* Series = nullptr;  // nil: not drawn by the chart view (pies)
    bool Bars = false;
    bool Pie = false;
    std::vector<int32_t> Slices;  // the point of each slice of a pie
    bool Horizontal = false;
    int SetIndex = 0;
    int SetCount = 1;
    std::map<double, int> Categories;  // X -> category position of bars
  };
  std::vector<TPlaced> Placed;
  int32_t Shown = 0;  // the series placed

  std::string Note() const {
    if (Shown == static_cast<int32_t>(Placed.size())) return {};
    return "Shown: " + std::to_string(Shown) + " of " + std::to_string(Placed.size()) + " series";
  }

  struct TBuild;
};

// One rebuild of the platform chart from the model: the frame, then the
// bars, the lines (points, areas) and the pies, then the value axis they
// share.
struct TChart::TRender::TBuild {
  TChart& Owner;
  QChart* Chart;
  QValueAxis* Values = nullptr;    // the value axis all series but pies share
  QAbstractAxis* XAxis = nullptr;  // the X axis of lines, points and areas
  // Platform series (and pie slices, each a legend entry) still to be
  // had; once a series does not fit, none after it is placed.
  size_t Room = static_cast<size_t>(cChartSeriesMax);
  std::vector<bool> Drawn = {};  // by series of the model

  bool Fits(size_t ACount);
  void Plan();

  void Frame();
  void Foot();
  QValueAxis* ValueAxis(Qt::Alignment AAlign);
  void AddBars(bool AHorizontal);
  size_t LabelsRoom(const std::map<double, std::string>& ALabels, const QFont& AFont) const;
  QAbstractAxis* LinesXAxis();
  void AddLines(size_t AIndex);
  QAbstractSeries* NewRunSeries(const TChartSeries* S, const std::vector<QPointF>& ARun, const QColor& AColor);
  void AddPies();
  void FitValueAxis();
};

namespace {

bool IsLineKind(const TChartSeries* S) { return S->Kind() == skLine || S->Kind() == skPoint || S->Kind() == skArea; }

// The platform series a line, point or area series takes: one per run of
// points between gaps.
size_t RunCount(const std::vector<TChartPoint>& APoints) {
  size_t runs = 0;
  bool inRun = false;
  for (const TChartPoint& p : APoints) {
    const bool gap = std::isnan(p.X) || std::isnan(p.Y);
    if (!gap && !inRun) ++runs;
    inRun = !gap;
  }
  return std::max<size_t>(runs, 1);
}

}  // namespace

bool TChart::TRender::TBuild::Fits(size_t ACount) {
  if (ACount > Room) Room = 0;
  if (Room == 0) return false;
  Room -= ACount;
  ++Owner.FRender->Shown;
  return true;
}

void TChart::TRender::TBuild::Frame() {
  Chart->setAnimationOptions(QChart::NoAnimation);
  Chart->setTitle(pvxQString(Owner.FTitle));
  Chart->setBackgroundBrush(ToQColor(Owner.FBackColor));
  Chart->legend()->setVisible(Owner.FLegendVisible);
  switch (Owner.FLegendAlignment) {
    case laLeft: Chart->legend()->setAlignment(Qt::AlignLeft); break;
    case laTop: Chart->legend()->setAlignment(Qt::AlignTop); break;
    case laBottom: Chart->legend()->setAlignment(Qt::AlignBottom); break;
    default: Chart->legend()->setAlignment(Qt::AlignRight); break;
  }
}

// The series drawn, in the order they are added: the bars, the horizontal
// bars, the lines (points, areas), the pies (a legend entry per slice).
void TChart::TRender::TBuild::Plan() {
  const auto& series = Owner.FSeries;
  Drawn.assign(series.size(), false);
  for (int group = 0; group < 4; ++group)
    for (size_t i = 0; i < series.size(); ++i) {
      const TChartSeries* s = series[i].get();
      size_t count = 0;
      if (group == 0 && s->Kind() == skBar) count = 1;
      if (group == 1 && s->Kind() == skHorizBar) count = 1;
      if (group == 2 && IsLineKind(s)) count = RunCount(s->FPoints);
      if (group == 3 && s->Kind() == skPie) {
        for (const TChartPoint& p : s->FPoints) count += std::isnan(p.Y) ? 0 : 1;
        count = std::max<size_t>(count, 1);
      }
      if (count > 0) Drawn[i] = Fits(count);
    }
}

// Room below the plot for the foot (or the note of the series left out).
void TChart::TRender::TBuild::Foot() {
  if (Owner.FFoot.empty() && Owner.FRender->Shown == static_cast<int32_t>(Owner.FRender->Placed.size())) return;
  QMargins m = Chart->margins();
  m.setBottom(m.bottom() + QFontMetrics(Chart->titleFont()).height() + 4);
  Chart->setMargins(m);
}

QValueAxis* TChart::TRender::TBuild::ValueAxis(Qt::Alignment AAlign) {
  if (Values == nullptr) {
    Values = new QValueAxis();
    Values->setLabelFormat("%.9g");
    Values->setTitleText(pvxQString(Owner.FLeftTitle));
    Chart->addAxis(Values, AAlign);
  }
  return Values;
}

// Bars of one direction form one group of sets over shared categories.
void TChart::TRender::TBuild::AddBars(bool AHorizontal) {
  const auto& series = Owner.FSeries;
  TChartSeriesKind kind = AHorizontal ? skHorizBar : skBar;
  std::vector<size_t> members;
  std::map<double, std::string> labels;
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i]->Kind() != kind || !Drawn[i]) continue;
    members.push_back(i);
    for (const TChartPoint& p : series[i]->FPoints)
      if (!std::isnan(p.X)) {
        std::string& l = labels[p.X];
        if (l.empty()) l = p.Label.empty() ? FormatNumber(p.X) : p.Label;
      }
  }
  if (members.empty()) return;
  std::map<double, int> position;
  QStringList categories;
  for (const auto& [x, l] : labels) {
    position[x] = static_cast<int>(categories.size());
    categories << pvxQString(l);
  }
  QAbstractBarSeries* bars = AHorizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries())
                                         : static_cast<QAbstractBarSeries*>(new QBarSeries());
  for (size_t k = 0; k < members.size(); ++k) {
    TChartSeries* s = series[members[k]].get();
    auto* set = new QBarSet(pvxQString(s->Title()));
    set->setColor(ToQColor(s->SeriesColor()));
    std::vector<double> v(static_cast<size_t>(categories.size()), 0.0);
    for (const TChartPoint& p : s->FPoints)
      if (!std::isnan(p.X) && !std::isnan(p.Y)) v[static_cast<size_t>(position[p.X])] = p.Y;
    for (double d : v) *set << d;
    bars->append(set);
    TPlaced& placed = Owner.FRender->Placed[members[k]];
    placed.Series = bars;
    placed.Bars = true;
    placed.Horizontal = AHorizontal;
    placed.SetIndex = static_cast<int>(k);
    placed.SetCount = static_cast<int>(members.size());
    placed.Categories = position;
  }
  Chart->addSeries(bars);
  auto* cats = new QBarCategoryAxis();
  cats->append(categories);
  cats->setTitleText(pvxQString(AHorizontal ? Owner.FLeftTitle : Owner.FBottomTitle));
  Chart->addAxis(cats, AHorizontal ? Qt::AlignLeft : Qt::AlignBottom);
  bars->attachAxis(cats);
  QValueAxis* va = ValueAxis(AHorizontal ? Qt::AlignBottom : Qt::AlignLeft);
  bars->attachAxis(va);
}

// How many of the labels the X axis has room for side by side, at most
// cChartAxisLabelsMax: the platform draws them all, one over the other.
size_t TChart::TRender::TBuild::LabelsRoom(const std::map<double, std::string>& ALabels, const QFont& AFont) const {
  const QFontMetricsF metrics(AFont);
  double widest = 0;
  for (const auto& [x, l] : ALabels) widest = std::max(widest, metrics.horizontalAdvance(pvxQString(l)));
  // The value axis and the legend take some of the chart's width.
  const int32_t width = Owner.BoundsRect().Width();
  const double room = std::max(200, width > 0 ? width - 160 : 700);
  const auto fit = static_cast<size_t>(room / (widest + 12));
  return std::clamp<size_t>(fit, 2, static_cast<size_t>(cChartAxisLabelsMax));
}

// The X axis lines, points and areas share: it shows the point labels when
// there are, the numbers otherwise.
QAbstractAxis* TChart::TRender::TBuild::LinesXAxis() {
  if (XAxis != nullptr) return XAxis;
  std::map<double, std::string> labels;
  double lo = 0, hi = 0;
  bool any = false;
  for (size_t i = 0; i < Owner.FSeries.size(); ++i) {
    const TChartSeries* s = Owner.FSeries[i].get();
    if (!IsLineKind(s) || !Drawn[i]) continue;
    for (const TChartPoint& p : s->FPoints) {
      if (std::isnan(p.X)) continue;
      lo = any ? std::min(lo, p.X) : p.X;
      hi = any ? std::max(hi, p.X) : p.X;
      any = true;
      if (!p.Label.empty() && labels[p.X].empty()) labels[p.X] = p.Label;
    }
  }
  if (!labels.empty()) {
    auto* a = new QCategoryAxis();
    a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const size_t room = LabelsRoom(labels, a->labelsFont());
    const size_t every = (labels.size() + room - 1) / room;
    QSet<QString> used;
    size_t k = 0;
    for (const auto& [x, l] : labels) {
      if (k++ % every != 0) continue;
      // The axis wants distinct labels: repeats get an invisible suffix.
      QString text = pvxQString(l);
      while (used.contains(text)) text += QChar(0x200B);
      used.insert(text);
      a->append(text, x);
    }
    a->setRange(lo - 0.5, hi + 0.5);
    XAxis = a;
  } else {
    auto* a = new QValueAxis();
    a->setLabelFormat("%.9g");
    if (any) a->setRange(lo, hi > lo ? hi : lo + 1);
    XAxis = a;
  }
  XAxis->setTitleText(pvxQString(Owner.FBottomTitle));
  Chart->addAxis(XAxis, Qt::AlignBottom);
  return XAxis;
}

// The platform series of one run of points of a line, point or area series.
QAbstractSeries* TChart::TRender::TBuild::NewRunSeries(const TChartSeries* S, const std::vector<QPointF>& ARun,
                                                       const QColor& AColor) {
  if (S->Kind() == skPoint) {
    auto* sc = new QScatterSeries();
    sc->setMarkerSize(8);
    sc->setColor(AColor);
    sc->setBorderColor(AColor.darker());
    for (const QPointF& pt : ARun) sc->append(pt);
    return sc;
  }
  if (S->Kind() == skArea) {
    auto* upper = new QLineSeries();
    for (const QPointF& pt : ARun) upper->append(pt);
    auto* area = new QAreaSeries(upper);
    upper->setParent(area);
    area->setColor(AColor);
    area->setBorderColor(AColor.darker());
    return area;
  }
  auto* line = new QLineSeries();
  QPen pen(AColor);
  pen.setWidth(2);
  line->setPen(pen);
  line->setPointsVisible(S->PointerVisible());
  for (const QPointF& pt : ARun) line->append(pt);
  return line;
}

// A line, point or area series: one platform series per run of points
// between gaps.
void TChart::TRender::TBuild::AddLines(size_t AIndex) {
  TChartSeries* s = Owner.FSeries[AIndex].get();
  QColor color = ToQColor(s->SeriesColor());
  std::vector<std::vector<QPointF>> runs(1);
  for (const TChartPoint& p : s->FPoints) {
    if (std::isnan(p.X) || std::isnan(p.Y)) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().push_back(QPointF(p.X, p.Y));
  }
  if (runs.size() > 1 && runs.back().empty()) runs.pop_back();
  QAbstractAxis* xa = LinesXAxis();
  QValueAxis* ya = ValueAxis(Qt::AlignLeft);
  bool first = true;
  for (const auto& run : runs) {
    QAbstractSeries* out = NewRunSeries(s, run, color);
    out->setName(pvxQString(s->Title()));
    Chart->addSeries(out);
    out->attachAxis(xa);
    out->attachAxis(ya);
    if (first) {
      Owner.FRender->Placed[AIndex].Series = out;
    } else {
      // One legend entry per series, whatever its gaps.
      for (QLegendMarker* m : Chart->legend()->markers(out)) m->setVisible(false);
    }
    first = false;
  }
}

// Pies side by side, each slice with its own colour; their marks are
// drawn with the others (the platform's slice labels would be cut short).
void TChart::TRender::TBuild::AddPies() {
  const auto& series = Owner.FSeries;
  std::vector<size_t> pies;
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i]->Kind() == skPie && Drawn[i]) pies.push_back(i);
  }
  for (size_t k = 0; k < pies.size(); ++k) {
    TChartSeries* s = series[pies[k]].get();
    TPlaced& placed = Owner.FRender->Placed[pies[k]];
    auto* pie = new QPieSeries();
    pie->setName(pvxQString(s->Title()));
    double width = 1.0 / static_cast<double>(pies.size());
    pie->setHorizontalPosition(width * (static_cast<double>(k) + 0.5));
    // Room around the pie for the marks.
    bool marks = s->MarksVisible() && s->MarksStyle() != smsNone;
    pie->setPieSize(std::min(marks ? 0.4 : 0.7, width * (marks ? 0.55 : 0.9)));
    for (int32_t j = 0; j < s->Count(); ++j) {
      const TChartPoint& p = s->Point(j);
      if (std::isnan(p.Y)) continue;
      QPieSlice* slice = pie->append(pvxQString(p.Label.empty() ? FormatNumber(p.Y) : p.Label), std::fabs(p.Y));
      TColor c = p.Color != clDefault && p.Color != clNone
                     ? p.Color
                     : kSliceColors[static_cast<size_t>(j) % std::size(kSliceColors)];
      slice->setColor(ToQColor(c));
      placed.Slices.push_back(j);
    }
    Chart->addSeries(pie);
    placed.Series = pie;
    placed.Pie = true;
  }
}

// Bars and areas grow from zero: the value axis always shows it, and room
// for the marks above the highest point (below the lowest).
void TChart::TRender::TBuild::FitValueAxis() {
  if (Values == nullptr) return;
  double lo = 0, hi = 0;
  for (size_t i = 0; i < Owner.FSeries.size(); ++i)
    if (Owner.FSeries[i]->Kind() != skPie && Drawn[i])
      for (const TChartPoint& p : Owner.FSeries[i]->FPoints)
        if (!std::isnan(p.Y)) {
          lo = std::min(lo, p.Y);
          hi = std::max(hi, p.Y);
        }
  if (hi <= lo) hi = lo + 1;
  bool marks = false;
  for (size_t i = 0; i < Owner.FSeries.size(); ++i) {
    const TChartSeries* s = Owner.FSeries[i].get();
    marks = marks || (s->Kind() != skPie && Drawn[i] && s->MarksVisible() && s->MarksStyle() != smsNone);
  }
  if (marks) {
    double pad = (hi - lo) * 0.15;
    hi += pad;
    if (lo < 0) lo -= pad;
  }
  Values->setRange(lo, hi);
  Values->applyNiceNumbers();
}

class TChartViewWidget : public QChartView {
public:
  explicit TChartViewWidget(TChart* AOwner) : FOwner(AOwner) {
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
  }
  TChart* FOwner;

protected:
  void paintEvent(QPaintEvent* E) override {
    if (FOwner != nullptr && FOwner->FDirty) FOwner->Rebuild();
    QChartView::paintEvent(E);
  }
  void drawForeground(QPainter* P, const QRectF& R) override {
    QChartView::drawForeground(P, R);
    if (FOwner == nullptr) return;
    P->save();
    {
      TQtCanvas c(P);
      FOwner->DrawMarks(&c);
    }
    P->restore();
  }
};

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
  FreeChart(chart);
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
  auto* chart = new QChart();
  FRender->Placed.assign(FSeries.size(), TRender::TPlaced());
  FRender->Shown = 0;
  TRender::TBuild build{*this, chart};
  build.Frame();
  build.Plan();
  for (bool horizontal : {false, true}) build.AddBars(horizontal);
  for (size_t i = 0; i < FSeries.size(); ++i)
    if (IsLineKind(FSeries[i].get()) && build.Drawn[i]) build.AddLines(i);
  build.AddPies();
  build.FitValueAxis();
  build.Foot();
  for (QAbstractAxis* a : chart->axes()) {
    a->setVisible(FAxisVisible);
    // Category names are short; they show whole rather than cut.
    a->setTruncateLabels(false);
  }
  QChart* old = FView->chart();
  FView->setChart(chart);
  FreeChart(old);
}

void TChart::DrawMarks(TCanvas* ACanvas) {
  QChart* chart = FView->chart();
  ACanvas->Font().SetHeight(-11);
  ACanvas->Font().SetColor(clBlack);
  for (size_t i = 0; i < FSeries.size() && i < FRender->Placed.size(); ++i) {
    TChartSeries* s = FSeries[i].get();
    const TRender::TPlaced& placed = FRender->Placed[i];
    if (!s->MarksVisible() || s->MarksStyle() == smsNone || placed.Series == nullptr) continue;
    // Marks of a pie stand beside the middle of their slices.
    auto* pie = placed.Pie ? static_cast<QPieSeries*>(placed.Series) : nullptr;
    QPointF centre;
    double radius = 0;
    if (pie != nullptr) {
      QRectF area = chart->plotArea();
      radius = std::min(area.width(), area.height()) * pie->pieSize() / 2;
      centre = QPointF(area.left() + area.width() * pie->horizontalPosition(),
                       area.top() + area.height() * pie->verticalPosition());
    }
    for (int32_t j = 0; j < s->Count(); ++j) {
      const TChartPoint& p = s->Point(j);
      std::string text = s->MarkText(j);
      if (text.empty() || std::isnan(p.X)) continue;
      QPointF at;
      bool sideways = placed.Horizontal;
      bool before = p.Y < 0;  // left of or below the point
      if (pie != nullptr) {
        auto it = std::find(placed.Slices.begin(), placed.Slices.end(), j);
        if (it == placed.Slices.end()) continue;
        QPieSlice* slice = pie->slices().value(static_cast<qsizetype>(it - placed.Slices.begin()));
        if (slice == nullptr) continue;
        // Angles run clockwise from twelve o'clock.
        double mid = (slice->startAngle() + slice->angleSpan() / 2) * M_PI / 180;
        at = centre + QPointF(std::sin(mid), -std::cos(mid)) * radius;
        sideways = true;
        before = std::sin(mid) < 0;
      } else if (placed.Bars) {
        auto it = placed.Categories.find(p.X);
        if (it == placed.Categories.end()) continue;
        auto* bars = static_cast<QAbstractBarSeries*>(placed.Series);
        double group = bars->barWidth();
        double offset = -group / 2 + (placed.SetIndex + 0.5) * group / placed.SetCount;
        double cat = it->second + offset;
        at = placed.Horizontal ? chart->mapToPosition(QPointF(p.Y, cat), placed.Series)
                               : chart->mapToPosition(QPointF(cat, p.Y), placed.Series);
      } else {
        at = chart->mapToPosition(QPointF(p.X, p.Y), placed.Series);
      }
      TRect box(0, 0, 0, 0);
      ACanvas->DrawText(box, text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      int32_t w = box.Width() + 6, h = box.Height() + 2;
      int32_t x = static_cast<int32_t>(std::lround(at.x())), y = static_cast<int32_t>(std::lround(at.y()));
      // Beside a horizontal bar's end or a slice, above a point (below a
      // negative one).
      TRect r = sideways ? Bounds(before ? x - 8 - w : x + 8, y - h / 2, w, h)
                         : Bounds(x - w / 2, before ? y + 8 : y - 8 - h, w, h);
      ACanvas->Pen().Color = clGray;
      if (sideways)
        ACanvas->Line(x, y, before ? r.Right : r.Left, y);
      else
        ACanvas->Line(x, y, x, before ? r.Top : r.Bottom);
      ACanvas->Brush().Color = clInfoBk;
      ACanvas->Brush().Style = bsSolid;
      ACanvas->Rectangle(r);
      ACanvas->Font().SetColor(clInfoText);
      ACanvas->DrawText(r, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  std::string foot = FFoot;
  const std::string note = FRender->Note();
  if (!note.empty()) foot = foot.empty() ? note : foot + " (" + note + ")";
  if (!foot.empty()) {
    QRectF area = chart->geometry();
    TRect r(static_cast<int32_t>(area.left()), static_cast<int32_t>(area.bottom()) - 22,
            static_cast<int32_t>(area.right()), static_cast<int32_t>(area.bottom()) - 4);
    ACanvas->Brush().Style = bsClear;
    ACanvas->Font().SetColor(clWindowText);
    ACanvas->DrawText(r, foot, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

void TChart::PaintTo(TBitmap* ABitmap, int32_t AWidth, int32_t AHeight) {
  if (ABitmap == nullptr) return;
  if (AWidth > 0 && AHeight > 0) FView->resize(AWidth, AHeight);
  if (FDirty) Rebuild();
  QSize size = FView->size();
  ABitmap->SetSize(size.width(), size.height());
  QImage& img = ABitmap->MutableImage();
  img.fill(ToQColor(FBackColor));
  // The widget's own rendering (the view's render() draws the scene only).
  static_cast<QWidget*>(FView)->render(&img);
  ABitmap->Changed();
}

void TChart::CopyToClipboard() {
  TBitmap b;
  PaintTo(&b);
  pvxClipboardSetBitmap(&b);
}
