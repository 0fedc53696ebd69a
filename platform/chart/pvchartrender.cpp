// The chart control's renderer over Qt Charts: the build of a platform
// chart from the series model, the update of its values in place, the marks drawn over
// it, and the ways around the limits of Qt's charts (time growing with the
// square of the series, the labels and the bars; every point drawn however
// many fall on one pixel).
#include "platform/chart/pvchartrender.h"

#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsItemGroup>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QSet>
#include <QSignalBlocker>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

#include "platform/native/pvnative.h"
#include "platform/native/pvqtcanvas.h"
#include "platform/pvapplication.h"

QColor pvxChartColor(TColor AColor) {
  TColor rgb = ColorToRGB(AColor);
  return QColor(Red(rgb), Green(rgb), Blue(rgb));
}

namespace {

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

// A category of an axis: its X and the label of its first point that has
// one (nil: none).
struct TCategory {
  double X;
  const std::string* Label;
};

bool ByX(const TCategory& A, const TCategory& B) { return A.X < B.X; }

// The text a bar category shows: its label, or else its X.
std::string CategoryText(const TCategory& ACategory) {
  return ACategory.Label != nullptr ? *ACategory.Label : pvxChartNumber(ACategory.X);
}

using TPoints = std::deque<TChartPoint>;

// Keeps the first of each run of equal X in an ascending list, with the
// first label of the run.
void Unique(std::vector<TCategory>& AList) {
  size_t n = 0;
  for (const TCategory& c : AList) {
    if (n > 0 && AList[n - 1].X == c.X) {
      if (AList[n - 1].Label == nullptr) AList[n - 1].Label = c.Label;
    } else {
      AList[n++] = c;
    }
  }
  AList.resize(n);
}

// True when the points' X, gaps left out, are the list's X one for one;
// then the list takes the labels it lacks from them.
bool SameCategories(const TPoints& APoints, std::vector<TCategory>& AList) {
  size_t k = 0;
  for (const TChartPoint& p : APoints) {
    if (std::isnan(p.X)) continue;
    if (k == AList.size() || AList[k].X != p.X) return false;
    ++k;
  }
  if (k != AList.size()) return false;
  k = 0;
  for (const TChartPoint& p : APoints) {
    if (std::isnan(p.X)) continue;
    if (AList[k].Label == nullptr && !p.Label.empty()) AList[k].Label = &p.Label;
    ++k;
  }
  return true;
}

// The distinct X of the points of ASeries in ascending order, each with
// the label of its first point (in series order) that has one. Series of
// text categories are in order already, most often the same categories in
// each: they are compared or merged, not sorted.
std::vector<TCategory> CategoriesOf(const std::vector<const TPoints*>& ASeries) {
  std::vector<TCategory> out, own, merged;
  bool sorted = true;
  for (size_t i = 0; i < ASeries.size() && sorted; ++i) {
    if (i > 0 && SameCategories(*ASeries[i], out)) continue;
    own.clear();
    for (const TChartPoint& p : *ASeries[i])
      if (!std::isnan(p.X)) own.push_back({p.X, p.Label.empty() ? nullptr : &p.Label});
    sorted = std::is_sorted(own.begin(), own.end(), ByX);
    if (!sorted) break;
    Unique(own);
    merged.clear();
    // Of equal X the earlier series' comes first.
    std::merge(out.begin(), out.end(), own.begin(), own.end(), std::back_inserter(merged), ByX);
    Unique(merged);
    out.swap(merged);
  }
  if (sorted) return out;
  out.clear();
  for (const TPoints* points : ASeries)
    for (const TChartPoint& p : *points)
      if (!std::isnan(p.X)) out.push_back({p.X, p.Label.empty() ? nullptr : &p.Label});
  std::stable_sort(out.begin(), out.end(), ByX);
  Unique(out);
  return out;
}

}  // namespace

void TChartRender::Free(QChart* AChart) { FreeChart(AChart); }

std::string TChartRender::Note() const {
  std::string note;
  auto add = [&note](size_t AShown, size_t AAll, const char* AWhat) {
    note += (note.empty() ? "Shown: " : ", ") + std::to_string(AShown) + " of " + std::to_string(AAll) + " " + AWhat;
  };
  if (static_cast<size_t>(FShown) < FPlaced.size() && FPies.All < FPlaced.size())
    add(static_cast<size_t>(FShown), FPlaced.size(), "series");
  if (FPies.Shown < FPies.All || FPies.ShownSlices < FPies.AllSlices) {
    add(FPies.Shown, FPies.All, "pies");
    add(FPies.ShownSlices, FPies.AllSlices, "slices");
  }
  return note;
}

// One rebuild of the platform chart from the model: the frame, then the
// bars, the lines (points, areas) and the pies, then the value axis they
// share.
struct TChartRender::TBuild {
  TChartRender& Render;
  const TSeriesList& Series;
  const TChartFrame& Frame;
  QChart* Chart;
  QValueAxis* Values = nullptr;    // the value axis all series but pies share
  QAbstractAxis* XAxis = nullptr;  // the X axis of lines, points and areas
  double XLo = 0, XHi = 0;         // its range of points
  // Some series has more points than the chart pixels for them: the
  // chart is drawn without smoothing its edges (see Build).
  mutable bool Crowded = false;
  mutable bool HaveRange = false;  // YLo and YHi found (ValueRange)
  mutable size_t ColumnCount = 0;  // Columns(), once found
  mutable double YLo = 0, YHi = 0;
  // Platform series (and pie slices, each a legend entry) still to be
  // had; once a series does not fit, none after it is placed.
  size_t Room = static_cast<size_t>(cChartSeriesMax);
  std::vector<bool> Drawn = {};  // by series of the model

  bool Fits(size_t ACount);
  void Plan();

  void SetFrame();
  void Foot();
  QValueAxis* ValueAxis(Qt::Alignment AAlign);
  // The pixels of the chart across (AVertical: down), at least a few.
  size_t Pixels(bool AVertical) const;
  void AddBars(bool AHorizontal);
  QList<qreal> BarValues(const TChartSeries* S, const TPlaced& APlaced) const;
  size_t LabelStep(const std::vector<TCategory>& ACategories, const QFont& AFont, bool AVertical) const;
  QCategoryAxis* BarCategoriesAxis(const std::vector<TCategory>& ACategories, size_t AColumns, bool AVertical);
  QAbstractAxis* LinesXAxis();
  void AddLines(size_t AIndex);
  bool RefillRun(const TChartSeries* S, const std::vector<QPointF>& ARun, QAbstractSeries* AOut) const;
  void ValueRange(double& ALo, double& AHi) const;
  size_t Columns() const;
  size_t ColumnOf(double AX) const;
  bool Dense(const TChartSeries* S, const std::vector<QPointF>& ARun) const;
  template <class F>
  void EachColumn(const std::vector<QPointF>& ARun, F&& AVisit) const;
  bool LineBand(const TChartSeries* S, const std::vector<QPointF>& ARun, QList<QPointF>& AUpper,
                QList<QPointF>& ALower) const;
  QList<QPointF> FitToPixels(const TChartSeries* S, const std::vector<QPointF>& ARun) const;
  QAbstractSeries* NewRunSeries(const TChartSeries* S, const QList<QPointF>& ARun, const QColor& AColor);
  QAbstractSeries* NewBandSeries(const QList<QPointF>& AUpper, const QList<QPointF>& ALower, const QColor& AColor);
  void AddPies();
  void FitValueAxis();
};

namespace {

// The labels of a category axis (markup, as all the chart's texts are to
// the platform), which wants them distinct: a repeat gets an invisible
// suffix.
struct TDistinctLabels {
  QSet<QString> Used;
  QString operator()(const std::string& ALabel) {
    QString text = pvxQtLiteralHtml(ALabel);
    while (Used.contains(text)) text += QChar(0x200B);
    Used.insert(text);
    return text;
  }
};

bool IsLineKind(const TChartSeries* S) { return S->Kind() == skLine || S->Kind() == skPoint || S->Kind() == skArea; }


}  // namespace

bool TChartRender::TBuild::Fits(size_t ACount) {
  if (ACount > Room) Room = 0;
  if (Room == 0) return false;
  Room -= ACount;
  ++Render.FShown;
  return true;
}

void TChartRender::TBuild::SetFrame() {
  Chart->setAnimationOptions(QChart::NoAnimation);
  Chart->setTitle(pvxQtLiteralHtml(Frame.Title));
  Chart->setBackgroundBrush(pvxChartColor(Frame.BackColor));
  Chart->legend()->setVisible(Frame.LegendVisible);
  switch (Frame.LegendAlignment) {
    case laLeft: Chart->legend()->setAlignment(Qt::AlignLeft); break;
    case laTop: Chart->legend()->setAlignment(Qt::AlignTop); break;
    case laBottom: Chart->legend()->setAlignment(Qt::AlignBottom); break;
    default: Chart->legend()->setAlignment(Qt::AlignRight); break;
  }
}

// The series drawn, in the order they are added: the bars, the horizontal
// bars, the lines (points, areas), the pies (a legend entry per slice).
void TChartRender::TBuild::Plan() {
  const auto& series = Series;
  Drawn.assign(series.size(), false);
  Render.FCut = {};
  TPies& pies = Render.FPies;
  pies = {};
  for (int group = 0; group < 4; ++group)
    for (size_t i = 0; i < series.size(); ++i) {
      const TChartSeries* s = series[i].get();
      size_t count = 0;
      if (group == 0 && s->Kind() == skBar) count = 1;
      if (group == 1 && s->Kind() == skHorizBar) count = 1;
      // A line, point or area series takes one per run of points between
      // gaps, a pie one per value.
      if (group == 2 && IsLineKind(s)) count = std::max<size_t>(s->FRuns, 1);
      const bool pie = group == 3 && s->Kind() == skPie;
      size_t slices = s->FValues;
      if (pie) {
        count = std::max<size_t>(s->FValues, 1);
        ++pies.All;
        pies.AllSlices += s->FValues;
        // The first pie, too large for the room left, shows its first
        // slices in it (a pie of each of a few measures over thousands of
        // categories would show nothing at all). Any other pie is drawn
        // whole or not at all: a circle of some of its slices would show
        // wrong shares.
        if (count > Room && Room > 0 && pies.Shown == 0) {
          Render.FCut = {static_cast<int32_t>(i), Room, s->FValues};
          slices = count = Room;
        }
      }
      if (count > 0) Drawn[i] = Fits(count);
      if (pie && Drawn[i]) {
        ++pies.Shown;
        pies.ShownSlices += slices;
      }
    }
}

// Room below the plot for the foot (or the note of the series left out).
void TChartRender::TBuild::Foot() {
  if (Frame.Foot.empty() && Render.Note().empty()) return;
  QMargins m = Chart->margins();
  m.setBottom(m.bottom() + QFontMetrics(Chart->titleFont()).height() + 4);
  Chart->setMargins(m);
}

QValueAxis* TChartRender::TBuild::ValueAxis(Qt::Alignment AAlign) {
  if (Values == nullptr) {
    Values = new QValueAxis();
    Values->setLabelFormat("%.9g");
    Values->setTitleText(pvxQtLiteralHtml(Frame.LeftTitle));
    Chart->addAxis(Values, AAlign);
  }
  return Values;
}

double TChartRender::TPlaced::ColumnOf(double AX, size_t* AHint) const {
  if (CategoryX == nullptr) return -1;
  const std::vector<double>& xs = *CategoryX;
  size_t c = AHint != nullptr ? *AHint + 1 : xs.size();
  if (c >= xs.size() || xs[c] != AX) {
    auto it = std::lower_bound(xs.begin(), xs.end(), AX);
    if (it == xs.end() || *it != AX) return -1;
    c = static_cast<size_t>(it - xs.begin());
  }
  if (AHint != nullptr) *AHint = c;
  return static_cast<double>(c * Columns / xs.size());
}

size_t TChartRender::TBuild::Pixels(bool AVertical) const {
  const int32_t size = AVertical ? Frame.Height : Frame.Width;
  // The value axis, the legend and the titles take some of the room.
  return static_cast<size_t>(std::max(size > 0 ? size - (AVertical ? 120 : 160) : 700, 100));
}

// Bars of one direction form one group of sets over shared categories.
// More categories than the chart has pixels across for their bars are
// drawn a column each, a pixel wide for each set: the bar of a set there
// stands for the value of the largest size among the column's categories,
// as the bars one over the other would show. The platform makes a graphic item for every bar (three sets of
// 20,000 categories: seconds to build and to paint), though no more than
// a column's worth can show.
void TChartRender::TBuild::AddBars(bool AHorizontal) {
  const auto& series = Series;
  TChartSeriesKind kind = AHorizontal ? skHorizBar : skBar;
  std::vector<size_t> members;
  std::vector<const TPoints*> memberSeries;
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i]->Kind() != kind || !Drawn[i]) continue;
    members.push_back(i);
    memberSeries.push_back(&series[i]->FPoints);
  }
  if (members.empty()) return;
  const std::vector<TCategory> categories = CategoriesOf(memberSeries);
  auto xs = std::make_shared<std::vector<double>>();
  xs->reserve(categories.size());
  for (const TCategory& c : categories) xs->push_back(c.X);
  // A pixel for each set's bar.
  const size_t columns = std::min(categories.size(), std::max<size_t>(Pixels(AHorizontal) / members.size(), 1));
  QAbstractBarSeries* bars = AHorizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries())
                                         : static_cast<QAbstractBarSeries*>(new QBarSeries());
  for (size_t k = 0; k < members.size(); ++k) {
    TChartSeries* s = series[members[k]].get();
    TPlaced& placed = Render.FPlaced[members[k]];
    placed.CategoryX = xs;
    placed.Columns = columns;
    auto* set = new QBarSet(pvxQtLiteralHtml(s->Title()));
    set->setColor(pvxChartColor(s->SeriesColor()));
    // A bar a pixel wide would show only its outline.
    if (columns < categories.size()) set->setPen(Qt::NoPen);
    set->append(BarValues(s, placed));
    bars->append(set);
    placed.Set = set;
    placed.Series = bars;
    placed.Bars = true;
    placed.Horizontal = AHorizontal;
    placed.SetIndex = static_cast<int>(k);
    placed.SetCount = static_cast<int>(members.size());
  }
  if (columns < categories.size()) {
    // The sets share each column whole, a pixel each.
    bars->setBarWidth(1.0);
    Crowded = true;
  }
  Chart->addSeries(bars);
  QCategoryAxis* cats = BarCategoriesAxis(categories, columns, AHorizontal);
  cats->setTitleText(pvxQtLiteralHtml(AHorizontal ? Frame.LeftTitle : Frame.BottomTitle));
  Chart->addAxis(cats, AHorizontal ? Qt::AlignLeft : Qt::AlignBottom);
  bars->attachAxis(cats);
  QValueAxis* va = ValueAxis(AHorizontal ? Qt::AlignBottom : Qt::AlignLeft);
  bars->attachAxis(va);
}

// The bars of a set, a value for each column of APlaced.
QList<qreal> TChartRender::TBuild::BarValues(const TChartSeries* S, const TPlaced& APlaced) const {
  const size_t categories = APlaced.CategoryX->size();
  QList<qreal> v(static_cast<qsizetype>(APlaced.Columns), 0.0);
  size_t hint = categories;
  for (const TChartPoint& p : S->FPoints) {
    if (std::isnan(p.Y)) continue;
    const double c = APlaced.ColumnOf(p.X, &hint);
    if (c < 0) continue;
    qreal& bar = v[static_cast<qsizetype>(c)];
    if (APlaced.Columns == categories || std::fabs(p.Y) > std::fabs(bar)) bar = p.Y;
  }
  return v;
}

// The category axis of bars, which stand in columns 0, 1, 2...: each label
// centred under its bars when all fit side by side, else every n-th on its
// bars. The platform's own axis of bar categories looks every name up
// among all before it (200,000 categories: minutes) and makes an item per
// label.
QCategoryAxis* TChartRender::TBuild::BarCategoriesAxis(const std::vector<TCategory>& ACategories, size_t AColumns,
                                                       bool AVertical) {
  auto* a = new QCategoryAxis();
  const size_t n = ACategories.size();
  const size_t every = LabelStep(ACategories, a->labelsFont(), AVertical);
  const bool all = every == 1 && AColumns == n;
  a->setLabelsPosition(all ? QCategoryAxis::AxisLabelsPositionCenter : QCategoryAxis::AxisLabelsPositionOnValue);
  // Lines between the categories; through the bars of every n-th they
  // would only cross out what they label.
  a->setGridLineVisible(all);
  a->setStartValue(-0.5);
  TDistinctLabels distinct;
  const double scale = static_cast<double>(AColumns) / static_cast<double>(n);
  for (size_t i = 0; i < n; i += every) {
    // The middle of the category, in columns.
    const double at = (static_cast<double>(i) + 0.5) * scale - 0.5;
    a->append(distinct(CategoryText(ACategories[i])), all ? at + 0.5 : at);
  }
  a->setRange(-0.5, static_cast<double>(AColumns) - 0.5);
  return a;
}

// Every how many labels an axis shows one, so those shown fit side by side
// (AVertical: one above the other) and are at most cChartAxisLabelsMax: the
// platform draws them all, one over the other. Only the labels that would
// show are measured, for ever fewer until they fit (measuring all of
// 200,000 took longer than the rest of the chart).
size_t TChartRender::TBuild::LabelStep(const std::vector<TCategory>& ACategories, const QFont& AFont,
                                       bool AVertical) const {
  const size_t n = ACategories.size();
  if (n == 0) return 1;
  const QFontMetricsF metrics(AFont);
  const auto room = static_cast<double>(Pixels(AVertical));
  const auto cap = static_cast<size_t>(cChartAxisLabelsMax);
  size_t every = (n + cap - 1) / cap;
  for (;;) {
    double step = metrics.height() + 4;
    if (!AVertical) {
      double widest = 0;
      for (size_t i = 0; i < n; i += every)
        widest = std::max(widest, metrics.horizontalAdvance(pvxQString(CategoryText(ACategories[i]))));
      step = widest + 12;
    }
    const size_t fit = std::clamp<size_t>(static_cast<size_t>(room / step), 2, cap);
    const size_t need = (n + fit - 1) / fit;
    if (need <= every) return every;
    every = need;
  }
}

// The X axis lines, points and areas share: it shows the point labels when
// there are, the numbers otherwise.
QAbstractAxis* TChartRender::TBuild::LinesXAxis() {
  if (XAxis != nullptr) return XAxis;
  std::vector<const TPoints*> lines;
  for (size_t i = 0; i < Series.size(); ++i)
    if (IsLineKind(Series[i].get()) && Drawn[i]) lines.push_back(&Series[i]->FPoints);
  std::vector<TCategory> labels = CategoriesOf(lines);
  const bool any = !labels.empty();
  const double lo = any ? labels.front().X : 0, hi = any ? labels.back().X : 0;
  XLo = lo;
  XHi = hi;
  labels.erase(std::remove_if(labels.begin(), labels.end(), [](const TCategory& C) { return C.Label == nullptr; }),
               labels.end());
  if (!labels.empty()) {
    auto* a = new QCategoryAxis();
    a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const size_t every = LabelStep(labels, a->labelsFont(), false);
    TDistinctLabels distinct;
    for (size_t i = 0; i < labels.size(); i += every) a->append(distinct(*labels[i].Label), labels[i].X);
    a->setRange(lo - 0.5, hi + 0.5);
    XAxis = a;
  } else {
    auto* a = new QValueAxis();
    a->setLabelFormat("%.9g");
    if (any) a->setRange(lo, hi > lo ? hi : lo + 1);
    XAxis = a;
  }
  XAxis->setTitleText(pvxQtLiteralHtml(Frame.BottomTitle));
  Chart->addAxis(XAxis, Qt::AlignBottom);
  return XAxis;
}

// The range of the values the drawn series but pies show (0 included),
// found once a build.
void TChartRender::TBuild::ValueRange(double& ALo, double& AHi) const {
  if (!HaveRange) {
    YLo = 0;
    YHi = 0;
    for (size_t i = 0; i < Series.size(); ++i)
      if (Series[i]->Kind() != skPie && Drawn[i]) {
        YLo = std::min(YLo, Series[i]->FMinY);
        YHi = std::max(YHi, Series[i]->FMaxY);
      }
    if (YHi <= YLo) YHi = YLo + 1;
    HaveRange = true;
  }
  ALo = YLo;
  AHi = YHi;
}

// The platform draws every point of a series, however many fall on one
// pixel: three lines of 20,000 categories took six times the slice's own
// recalculation to draw. A run with more points than the chart has columns
// across (columns and cells as wide as the lines, two pixels) is given
// what shows instead (FitToPixels, LineBand).
bool TChartRender::TBuild::Dense(const TChartSeries* S, const std::vector<QPointF>& ARun) const {
  if (ARun.size() <= 2 * Columns() || XHi <= XLo) return false;
  Crowded = true;
  if (S->Kind() == skPoint) return true;
  // Lines and areas only in category order.
  for (size_t i = 1; i < ARun.size(); ++i)
    if (ARun[i - 1].x() > ARun[i].x()) return false;
  return true;
}

size_t TChartRender::TBuild::Columns() const {
  if (ColumnCount == 0) ColumnCount = Pixels(false) / 2;
  return ColumnCount;
}

size_t TChartRender::TBuild::ColumnOf(double AX) const {
  const size_t columns = Columns();
  return std::min(static_cast<size_t>((AX - XLo) / (XHi - XLo) * static_cast<double>(columns)), columns - 1);
}

// Visits the points of a run in category order a column at a time:
// AVisit(first, next, lowest, highest) with indexes into ARun.
template <class F>
void TChartRender::TBuild::EachColumn(const std::vector<QPointF>& ARun, F&& AVisit) const {
  for (size_t first = 0; first < ARun.size();) {
    const size_t c = ColumnOf(ARun[first].x());
    size_t low = first, high = first, next = first;
    for (; next < ARun.size() && ColumnOf(ARun[next].x()) == c; ++next) {
      if (ARun[next].y() < ARun[low].y()) low = next;
      if (ARun[next].y() > ARun[high].y()) high = next;
    }
    AVisit(first, next, low, high);
    first = next;
  }
}

// A line without point markers, dense: the band its points cover in each
// column, from the lowest to the highest and a pixel beyond either (as
// wide as the line, so a band of one value is the line itself). Filling it
// costs a fraction of stroking the line up and down every column. False
// for any other run.
bool TChartRender::TBuild::LineBand(const TChartSeries* S, const std::vector<QPointF>& ARun, QList<QPointF>& AUpper,
                                    QList<QPointF>& ALower) const {
  if (S->Kind() != skLine || S->PointerVisible() || !Dense(S, ARun)) return false;
  double lo = 0, hi = 0;
  ValueRange(lo, hi);
  const double pixel = (hi - lo) / static_cast<double>(Pixels(true));
  // Each column's band spans its points' X, from the first to the last.
  EachColumn(ARun, [&](size_t AFirst, size_t ANext, size_t ALow, size_t AHigh) {
    for (double x : {ARun[AFirst].x(), ARun[ANext - 1].x()}) {
      AUpper.append(QPointF(x, ARun[AHigh].y() + pixel));
      ALower.append(QPointF(x, ARun[ALow].y() - pixel));
    }
  });
  return true;
}

// The points of a run: all of a run that is not dense; of a dense one what
// shows: of points the first of each cell; of an area the top of what it
// fills in each column (platform areas are filled down to the axis); of a
// line with its point markers the lowest and the highest point of each
// column and the first point of each cell, in their order.
QList<QPointF> TChartRender::TBuild::FitToPixels(const TChartSeries* S, const std::vector<QPointF>& ARun) const {
  QList<QPointF> out;
  if (!Dense(S, ARun)) {
    out.reserve(static_cast<qsizetype>(ARun.size()));
    for (const QPointF& pt : ARun) out.append(pt);
    return out;
  }
  double lo = 0, hi = 0;
  ValueRange(lo, hi);
  const auto rows = static_cast<double>(Pixels(true) / 2);
  QSet<uint64_t> seen;
  // True for the first point of its cell.
  auto firstInCell = [&](const QPointF& P) {
    const double row = std::clamp((P.y() - lo) / (hi - lo) * rows, 0.0, rows);
    const uint64_t at = (static_cast<uint64_t>(ColumnOf(P.x())) << 32) | static_cast<uint64_t>(row);
    if (seen.contains(at)) return false;
    seen.insert(at);
    return true;
  };
  if (S->Kind() == skPoint) {
    for (const QPointF& pt : ARun)
      if (firstInCell(pt)) out.append(pt);
    return out;
  }
  const bool area = S->Kind() == skArea;
  EachColumn(ARun, [&](size_t AFirst, size_t ANext, size_t ALow, size_t AHigh) {
    if (area) {
      // The area the points fill reaches the highest across the column.
      out.append(QPointF(ARun[AFirst].x(), ARun[AHigh].y()));
      out.append(QPointF(ARun[ANext - 1].x(), ARun[AHigh].y()));
      return;
    }
    for (size_t i = AFirst; i < ANext; ++i)
      if (i == ALow || i == AHigh || firstInCell(ARun[i])) out.append(ARun[i]);
  });
  return out;
}

// The platform series of one run of points of a line, point or area series.
QAbstractSeries* TChartRender::TBuild::NewRunSeries(const TChartSeries* S, const QList<QPointF>& ARun,
                                                    const QColor& AColor) {
  if (S->Kind() == skPoint) {
    auto* sc = new QScatterSeries();
    sc->setMarkerSize(8);
    sc->setColor(AColor);
    sc->setBorderColor(AColor.darker());
    sc->append(ARun);
    return sc;
  }
  if (S->Kind() == skArea) {
    auto* upper = new QLineSeries();
    upper->append(ARun);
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
  line->append(ARun);
  return line;
}

// The band of a dense line (LineBand), in the line's colour.
QAbstractSeries* TChartRender::TBuild::NewBandSeries(const QList<QPointF>& AUpper, const QList<QPointF>& ALower,
                                                     const QColor& AColor) {
  auto* upper = new QLineSeries();
  upper->append(AUpper);
  auto* lower = new QLineSeries();
  lower->append(ALower);
  auto* band = new QAreaSeries(upper, lower);
  upper->setParent(band);
  lower->setParent(band);
  band->setPen(Qt::NoPen);
  band->setBrush(AColor);
  return band;
}

// A line, point or area series: one platform series per run of points
// between gaps.
namespace {

// The runs of points of a series between its gaps (one, empty, for none).
std::vector<std::vector<QPointF>> RunsOf(const TChartSeries* S) {
  std::vector<std::vector<QPointF>> runs(1);
  for (int32_t i = 0; i < S->Count(); ++i) {
    const TChartPoint& p = S->Point(i);
    if (std::isnan(p.X) || std::isnan(p.Y)) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().push_back(QPointF(p.X, p.Y));
  }
  if (runs.size() > 1 && runs.back().empty()) runs.pop_back();
  return runs;
}

}  // namespace

void TChartRender::TBuild::AddLines(size_t AIndex) {
  TChartSeries* s = Series[AIndex].get();
  QColor color = pvxChartColor(s->SeriesColor());
  const std::vector<std::vector<QPointF>> runs = RunsOf(s);
  QAbstractAxis* xa = LinesXAxis();
  QValueAxis* ya = ValueAxis(Qt::AlignLeft);
  bool first = true;
  for (const auto& run : runs) {
    QList<QPointF> upper, lower;
    QAbstractSeries* out = LineBand(s, run, upper, lower) ? NewBandSeries(upper, lower, color)
                                                          : NewRunSeries(s, FitToPixels(s, run), color);
    out->setName(pvxQtLiteralHtml(s->Title()));
    Chart->addSeries(out);
    out->attachAxis(xa);
    out->attachAxis(ya);
    Render.FPlaced[AIndex].Runs.push_back(out);
    if (first) {
      Render.FPlaced[AIndex].Series = out;
    } else {
      // One legend entry per series, whatever its gaps.
      for (QLegendMarker* m : Chart->legend()->markers(out)) m->setVisible(false);
    }
    first = false;
  }
}

// Gives AOut, made by AddLines of a run of the same points but their
// values, the points of ARun; false when it is not of the kind they want.
bool TChartRender::TBuild::RefillRun(const TChartSeries* S, const std::vector<QPointF>& ARun,
                                     QAbstractSeries* AOut) const {
  auto* area = qobject_cast<QAreaSeries*>(AOut);
  QList<QPointF> upper, lower;
  if (LineBand(S, ARun, upper, lower)) {
    if (area == nullptr || area->lowerSeries() == nullptr) return false;
    area->upperSeries()->replace(upper);
    area->lowerSeries()->replace(lower);
    return true;
  }
  // Replaced whole, in one change: point by point, the platform lays out
  // the series again for each.
  const QList<QPointF> points = FitToPixels(S, ARun);
  if (area != nullptr) {
    if (area->lowerSeries() != nullptr) return false;
    area->upperSeries()->replace(points);
    return true;
  }
  auto* xy = qobject_cast<QXYSeries*>(AOut);
  if (xy == nullptr) return false;
  xy->replace(points);
  return true;
}

// Pies side by side, each slice with its own colour; their marks are
// drawn with the others (the platform's slice labels would be cut short).
void TChartRender::TBuild::AddPies() {
  const auto& series = Series;
  std::vector<size_t> pies;
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i]->Kind() == skPie && Drawn[i]) pies.push_back(i);
  }
  for (size_t k = 0; k < pies.size(); ++k) {
    TChartSeries* s = series[pies[k]].get();
    TPlaced& placed = Render.FPlaced[pies[k]];
    auto* pie = new QPieSeries();
    pie->setName(pvxQtLiteralHtml(s->Title()));
    double width = 1.0 / static_cast<double>(pies.size());
    pie->setHorizontalPosition(width * (static_cast<double>(k) + 0.5));
    // Room around the pie for the marks.
    bool marks = s->MarksVisible() && s->MarksStyle() != smsNone;
    pie->setPieSize(std::min(marks ? 0.4 : 0.7, width * (marks ? 0.55 : 0.9)));
    const TCut& cut = Render.FCut;
    const size_t most = cut.Series == static_cast<int32_t>(pies[k]) ? cut.Shown : static_cast<size_t>(s->Count());
    for (int32_t j = 0; j < s->Count() && placed.Slices.size() < most; ++j) {
      const TChartPoint& p = s->Point(j);
      if (std::isnan(p.Y)) continue;
      QPieSlice* slice = pie->append(pvxQtLiteralHtml(p.Label.empty() ? pvxChartNumber(p.Y) : p.Label), std::fabs(p.Y));
      TColor c = p.Color != clDefault && p.Color != clNone
                     ? p.Color
                     : kSliceColors[static_cast<size_t>(j) % std::size(kSliceColors)];
      slice->setColor(pvxChartColor(c));
      placed.Slices.push_back(j);
    }
    Chart->addSeries(pie);
    placed.Series = pie;
    placed.Pie = true;
  }
}

// Bars and areas grow from zero: the value axis always shows it, and room
// for the marks above the highest point (below the lowest).
void TChartRender::TBuild::FitValueAxis() {
  if (Values == nullptr) return;
  double lo = 0, hi = 0;
  ValueRange(lo, hi);
  bool marks = false;
  for (size_t i = 0; i < Series.size(); ++i) {
    const TChartSeries* s = Series[i].get();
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

TChartViewWidget::TChartViewWidget() {
  setRenderHint(QPainter::Antialiasing);
  setFrameShape(QFrame::NoFrame);
}

// An error of ours in a paint (memory running out while the chart is made)
// is reported once the paint is over, and does not unwind through the
// view's own painting, which would be left half done.
void TChartViewWidget::paintEvent(QPaintEvent* E) {
  if (BeforePaint) {
    try {
      BeforePaint();
    } catch (const std::exception& Error) {
      pvxReportActionErrorLater(Error);
    }
  }
  QChartView::paintEvent(E);
}

void TChartViewWidget::drawForeground(QPainter* P, const QRectF& R) {
  QChartView::drawForeground(P, R);
  if (!OverPaint) return;
  P->save();
  try {
    TQtCanvas c(P);
    OverPaint(&c);
  } catch (const std::exception& Error) {
    pvxReportActionErrorLater(Error);
  }
  P->restore();
}

// A new platform chart from the model in place of the one shown: the
// frame, then the bars, the lines (points, areas) and the pies, then the
// value axis they share.
void TChartRender::Build(const TSeriesList& ASeries, const TChartFrame& AFrame) {
  std::unique_ptr<QChart> made = std::make_unique<QChart>();
  QChart* chart = made.get();
  FPlaced.assign(ASeries.size(), TPlaced());
  FShown = 0;
  TBuild build{*this, ASeries, AFrame, chart};
  build.SetFrame();
  build.Plan();
  for (bool horizontal : {false, true}) build.AddBars(horizontal);
  for (size_t i = 0; i < ASeries.size(); ++i)
    if (IsLineKind(ASeries[i].get()) && build.Drawn[i]) build.AddLines(i);
  build.AddPies();
  build.FitValueAxis();
  build.Foot();
  FValues = build.Values;
  FXAxis = build.XAxis;
  FXLo = build.XLo;
  FXHi = build.XHi;
  for (QAbstractAxis* a : chart->axes()) {
    a->setVisible(AFrame.AxisVisible);
    // Category names are short; they show whole rather than cut.
    a->setTruncateLabels(false);
  }
  // Smoothed edges cost a good part of the drawing; where bars and lines
  // are a pixel or two wide and many to a pixel, they show nothing.
  FView->setRenderHint(QPainter::Antialiasing, !build.Crowded);
  QChart* old = FView->chart();
  FView->setChart(made.release());
  FreeChart(old);
}

void TChartRender::ShowEmpty(size_t ASeriesCount) {
  *this = TChartRender(FView);
  FPlaced.assign(ASeriesCount, TPlaced());
  QChart* old = FView->chart();
  FView->setChart(new QChart());
  FreeChart(old);
}

namespace {

// A bar value still to be replaced (Set nil: none).
struct TPendingBar {
  QBarSet* Set = nullptr;
  qsizetype At = 0;
  qreal Value = 0;
};

// Replaces the values of ASet that differ from AValues (as many as it
// has). The platform lays out all the bars of a series again on each value
// replaced (three sets of 640 bars: more than a new chart), so the set's
// inner object, which tells the series, is kept quiet, but for the last
// value of the series that differs: that one is left in APending (one
// left there before is replaced quietly now), and its layout, done last,
// takes them all.
void ReplaceBars(QBarSet* ASet, const QList<qreal>& AValues, TPendingBar& APending) {
  for (qsizetype k = 0; k < AValues.size(); ++k) {
    if (ASet->at(k) == AValues[k]) continue;
    if (APending.Set != nullptr) {
      const QSignalBlocker quiet(APending.Set->findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly));
      APending.Set->replace(static_cast<int>(APending.At), APending.Value);
    }
    APending = {ASet, k, AValues[k]};
  }
}

}  // namespace

bool TChartRender::UpdateValues(const TSeriesList& ASeries, const TChartFrame& AFrame) {
  TBuild build{*this, ASeries, AFrame, FView->chart()};
  build.Values = FValues;
  build.XAxis = FXAxis;
  build.XLo = FXLo;
  build.XHi = FXHi;
  FShown = 0;
  build.Plan();
  // The last bar value to replace of each bar series.
  std::map<QAbstractSeries*, TPendingBar> pending;
  for (size_t i = 0; i < ASeries.size(); ++i) {
    const TPlaced& placed = FPlaced[i];
    if (!build.Drawn[i]) continue;
    const TChartSeries* s = ASeries[i].get();
    if (placed.Set != nullptr) {
      const QList<qreal> v = build.BarValues(s, placed);
      if (v.size() != placed.Set->count()) return false;
      ReplaceBars(placed.Set, v, pending[placed.Series]);
    } else if (IsLineKind(s)) {
      const std::vector<std::vector<QPointF>> runs = RunsOf(s);
      if (runs.size() != placed.Runs.size()) return false;
      for (size_t k = 0; k < runs.size(); ++k)
        if (!build.RefillRun(s, runs[k], placed.Runs[k])) return false;
    } else if (s->Kind() != skPie) {
      return false;
    }
  }
  for (auto& [series, bar] : pending)
    if (bar.Set != nullptr) bar.Set->replace(static_cast<int>(bar.At), bar.Value);
  build.FitValueAxis();
  return true;
}

void TChartRender::DrawMarks(const TSeriesList& ASeries, const std::string& AFoot, TCanvas* ACanvas) const {
  QChart* chart = FView->chart();
  ACanvas->Font().SetHeight(-11);
  ACanvas->Font().SetColor(clBlack);
  for (size_t i = 0; i < ASeries.size() && i < FPlaced.size(); ++i) {
    const TChartSeries* s = ASeries[i].get();
    const TPlaced& placed = FPlaced[i];
    if (!s->MarksVisible() || s->MarksStyle() == smsNone || placed.Series == nullptr) continue;
    // Marks of a pie stand beside the middle of their slices.
    auto* pie = placed.Pie ? static_cast<QPieSeries*>(placed.Series) : nullptr;
    QPointF centre;
    double radius = 0;
    // The slice of each point (-1: none), found once for all the marks.
    std::vector<qsizetype> sliceOf;
    if (pie != nullptr) {
      sliceOf.assign(static_cast<size_t>(s->Count()), -1);
      for (size_t k = 0; k < placed.Slices.size(); ++k)
        sliceOf[static_cast<size_t>(placed.Slices[k])] = static_cast<qsizetype>(k);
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
        if (sliceOf[static_cast<size_t>(j)] < 0) continue;
        QPieSlice* slice = pie->slices().value(sliceOf[static_cast<size_t>(j)]);
        if (slice == nullptr) continue;
        // Angles run clockwise from twelve o'clock.
        double mid = (slice->startAngle() + slice->angleSpan() / 2) * M_PI / 180;
        at = centre + QPointF(std::sin(mid), -std::cos(mid)) * radius;
        sideways = true;
        before = std::sin(mid) < 0;
      } else if (placed.Bars) {
        const double column = placed.ColumnOf(p.X);
        if (column < 0) continue;
        auto* bars = static_cast<QAbstractBarSeries*>(placed.Series);
        double group = bars->barWidth();
        double offset = -group / 2 + (placed.SetIndex + 0.5) * group / placed.SetCount;
        double cat = column + offset;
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
  std::string foot = AFoot;
  const std::string note = Note();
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
