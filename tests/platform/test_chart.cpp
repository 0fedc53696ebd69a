// The chart control: series of each kind become the platform chart's
// series, axes and legend; gaps, marks and their texts; the deferred
// rebuild; pictures and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/native/pvnative.h"
#include "platform/pvbitmap.h"
#include "platform/pvchart.h"
#include "platform/pvrecordingcanvas.h"
#include "support_platform.h"

namespace {

class Chart : public PlatformTest {};

const double kNaN = std::nan("");

TChartSeries* Filled(TChartSeriesKind AKind, const std::string& ATitle, std::vector<double> AValues) {
  auto* s = new TChartSeries(AKind);
  s->SetTitle(ATitle);
  const char* labels[] = {"Jan", "Feb", "Mar", "Apr", "May"};
  for (size_t i = 0; i < AValues.size(); ++i) s->AddXY(static_cast<double>(i + 1), AValues[i], labels[i % 5]);
  return s;
}

struct TMarkCase {
  TSeriesMarksStyle Style;
  int32_t Index;
  std::string Text;
};

TEST(ChartSeries, MarkTextsFollowTheMarksStyle) {
  TChartSeries s(skBar);
  s.AddXY(1, 30, "North");
  s.AddXY(2, -10, "South");
  s.AddXY(3, kNaN, "Gap");
  s.AddXY(4.5, 60, "");
  const TMarkCase cases[] = {
      {smsValue, 0, "30"},
      {smsValue, 1, "-10"},
      {smsNone, 0, ""},
      {smsLabel, 0, "North"},
      {smsLegend, 1, "South"},
      {smsPercent, 0, "30.00%"},  // of |30| + |-10| + |60|
      {smsLabelPercent, 1, "South 10.00%"},
      {smsLabelValue, 0, "North 30"},
      {smsLabelValue, 3, "60"},  // no label: the value alone
      {smsPercentTotal, 3, "60.00% of 100"},
      {smsLabelPercentTotal, 0, "North 30.00% of 100"},
      {smsXValue, 3, "4.5"},
      {smsCustom, 0, "30"},
      {smsValue, 2, ""},  // a gap has no mark
  };
  for (const TMarkCase& c : cases) {
    s.SetMarksStyle(c.Style);
    EXPECT_EQ(s.MarkText(c.Index), c.Text) << EnumNames<TSeriesMarksStyle>()[c.Style] << " " << c.Index;
  }
  EXPECT_EQ(s.MaxXValue(), 4.5);
  EXPECT_EQ(TChartSeries(skLine).MaxXValue(), 0) << "empty";
  EXPECT_EQ(EnumNames<TSeriesMarksStyle>()[smsLabelValue], "smsLabelValue");
}

TEST_F(Chart, BarSeriesShareTheirCategoriesAndTheValueAxisShowsZero) {
  TChart chart;
  chart.SetTitle("Sales");
  TChartSeries* north = Filled(skBar, "North", {120, 95, 140});
  north->SetSeriesColor(clRed);
  chart.AddSeries(north);
  chart.AddSeries(Filled(skBar, "South", {60, 110}));
  QChart* q = pvxQt(chart.NativeChart());
  EXPECT_EQ(q->title(), "Sales");
  ASSERT_EQ(q->series().size(), 1);
  auto* bars = qobject_cast<QBarSeries*>(q->series()[0]);
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->count(), 2);
  EXPECT_EQ(bars->barSets()[0]->label(), "North");
  EXPECT_EQ(bars->barSets()[0]->color(), QColor(255, 0, 0));
  EXPECT_EQ(bars->barSets()[1]->count(), 3) << "a category the series lacks is 0";
  EXPECT_EQ(bars->barSets()[1]->at(2), 0);
  auto cats = q->axes(Qt::Horizontal);
  ASSERT_EQ(cats.size(), 1);
  auto* cat = qobject_cast<QCategoryAxis*>(cats[0]);
  ASSERT_NE(cat, nullptr);
  // Each label centred under its bars, which stand at 0, 1, 2.
  EXPECT_EQ(cat->categoriesLabels(), QStringList({"Jan", "Feb", "Mar"}));
  EXPECT_EQ(cat->labelsPosition(), QCategoryAxis::AxisLabelsPositionCenter);
  EXPECT_EQ(cat->startValue("Jan"), -0.5);
  EXPECT_EQ(cat->endValue("Mar"), 2.5);
  auto* values = qobject_cast<QValueAxis*>(q->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  EXPECT_LE(values->min(), 0);
  EXPECT_GE(values->max(), 140);
  // Horizontal bars put the categories on the left.
  TChart h;
  h.AddSeries(Filled(skHorizBar, "Left", {1, 2}));
  QChart* hq = pvxQt(h.NativeChart());
  ASSERT_NE(qobject_cast<QHorizontalBarSeries*>(hq->series().value(0)), nullptr);
  EXPECT_NE(qobject_cast<QCategoryAxis*>(hq->axes(Qt::Vertical).value(0)), nullptr);
}

TEST_F(Chart, GapsSplitALineButItKeepsOneLegendEntry) {
  TChart chart;
  TChartSeries* line = Filled(skLine, "North", {1, 2, kNaN, 4, 5});
  line->SetPointerVisible(true);
  chart.AddSeries(line);
  chart.AddSeries(Filled(skPoint, "Points", {3, 3}));
  chart.AddSeries(Filled(skArea, "Area", {2, 1}));
  QChart* q = pvxQt(chart.NativeChart());
  ASSERT_EQ(q->series().size(), 4);
  auto* first = qobject_cast<QLineSeries*>(q->series()[0]);
  auto* second = qobject_cast<QLineSeries*>(q->series()[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->count(), 2);
  EXPECT_EQ(second->at(0), QPointF(4, 4));
  EXPECT_TRUE(first->pointsVisible());
  EXPECT_TRUE(q->legend()->markers(first)[0]->isVisible());
  EXPECT_FALSE(q->legend()->markers(second)[0]->isVisible());
  EXPECT_NE(qobject_cast<QScatterSeries*>(q->series()[2]), nullptr);
  EXPECT_NE(qobject_cast<QAreaSeries*>(q->series()[3]), nullptr);
  // The labels of the points name the X positions.
  auto* x = qobject_cast<QCategoryAxis*>(q->axes(Qt::Horizontal).value(0));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->categoriesLabels().first(), "Jan");
  EXPECT_EQ(x->endValue("Jan"), 1);
}

// Thousands of labelled points (a pivot thousands of columns wide) label
// every n-th point from the first, as many as fit side by side, at most
// cChartAxisLabelsMax; a chart whose labels fit labels every point.
TEST_F(Chart, ALineOfThousandsOfLabelledPointsLabelsEveryNthPoint) {
  struct TCase {
    int32_t Points, Width, MinLabels, MaxLabels;
  };
  for (const TCase& c : {TCase{5, 900, 5, 5}, TCase{7500, 900, 8, 40}, TCase{7500, 200000, 198, 198}}) {
    TChart chart;
    chart.SetBounds(0, 0, c.Width, 500);
    auto* line = new TChartSeries(skLine);
    for (int32_t i = 0; i < c.Points; ++i) line->AddXY(i + 1, i % 7, "Day " + std::to_string(i + 1));
    chart.AddSeries(line);
    auto* x = qobject_cast<QCategoryAxis*>(pvxQt(chart.NativeChart())->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    const QStringList labels = x->categoriesLabels();
    EXPECT_GE(labels.size(), c.MinLabels) << c.Points << " points, " << c.Width << " px";
    EXPECT_LE(labels.size(), c.MaxLabels) << c.Points << " points, " << c.Width << " px";
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.first(), "Day 1");
    // Evenly spaced, and the axis still spans every point.
    const double every = x->endValue(labels[1]) - 1;
    for (int k = 0; k < labels.size(); ++k) EXPECT_EQ(x->endValue(labels[k]), 1 + k * every) << labels[k].toStdString();
    EXPECT_GE(labels.size() * every, c.Points);
    EXPECT_EQ(x->max(), c.Points + 0.5);
  }
}

TEST_F(Chart, PieSlicesShowTheirMarksAndTheLegendNamesThem) {
  TChart chart;
  chart.SetAxisVisible(false);
  chart.SetLegendAlignment(laLeft);
  TChartSeries* pie = Filled(skPie, "Share", {30, kNaN, 70});
  pie->SetMarksVisible(true);
  pie->SetMarksStyle(smsLabelPercent);
  chart.AddSeries(pie);
  QChart* q = pvxQt(chart.NativeChart());
  auto* qp = qobject_cast<QPieSeries*>(q->series().value(0));
  ASSERT_NE(qp, nullptr);
  ASSERT_EQ(qp->count(), 2) << "the gap is left out";
  EXPECT_EQ(qp->slices()[1]->label(), "Mar");
  EXPECT_EQ(q->legend()->markers(qp)[1]->label(), "Mar");
  TRecordingCanvas rc;
  chart.DrawMarks(&rc);
  auto texts = rc.Find("DrawText");
  ASSERT_EQ(texts.size(), 4u);  // each mark measured, then drawn
  EXPECT_EQ(texts[3]->Text, "Mar 70.00%");
  auto boxes = rc.Find("Rectangle");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[0]->Rect.Left, boxes[1]->Rect.Right) << "the first slice runs right of twelve o'clock";
  EXPECT_EQ(q->legend()->alignment(), Qt::AlignLeft);
  for (QAbstractAxis* a : q->axes()) EXPECT_FALSE(a->isVisible());
  chart.SetLegendVisible(false);
  EXPECT_FALSE(pvxQt(chart.NativeChart())->legend()->isVisible());
}

TEST_F(Chart, ChangesOfOneEventRebuildOnceAfterIt) {
  TChart chart;
  QChart* before = pvxQt(chart.NativeChart());
  TChartSeries* s = Filled(skBar, "A", {1});
  chart.AddSeries(s);
  for (int i = 0; i < 50; ++i) s->AddXY(i + 2, i);
  pvxProcessQueuedCalls();
  QChart* after = pvxQt(chart.NativeChart());
  EXPECT_NE(after, before);
  EXPECT_EQ(static_cast<QBarSeries*>(after->series()[0])->barSets()[0]->count(), 51);
  pvxProcessQueuedCalls();
  EXPECT_EQ(pvxQt(chart.NativeChart()), after) << "nothing changed since";
  chart.DeleteSeries(0);
  EXPECT_TRUE(pvxQt(chart.NativeChart())->series().isEmpty());
  // A chart freed with a rebuild pending is left alone.
  auto* gone = new TChart();
  gone->SetTitle("x");
  delete gone;
  pvxProcessQueuedCalls();
}

// A chart refilled with the same series and points (a view refills its
// chart on every change of its slice, most often with what it had) keeps
// the platform chart it shows, and its marks stand where they stood; other
// values of the same points keep it too, updated; any other difference in
// a point, a series or the frame builds it anew; what shows is the
// difference.
struct TRefill {
  TChartSeriesKind LineKind = skLine;
  std::vector<double> Line = {1, kNaN, 3, 4};
  std::vector<double> Bars = {5, 6, 7, 8};
  std::string LastLabel = "Apr";
  std::string BarsTitle = "Bars";
  TColor BarsColor = clBlue;
  bool MarksVisible = true;
  std::string Title = "Orders";
  int32_t Width = 400;
};

void Refill(TChart& AChart, const TRefill& ARefill) {
  AChart.ClearSeries();
  AChart.SetTitle(ARefill.Title);
  AChart.SetBounds(0, 0, ARefill.Width, 300);
  const char* labels[] = {"Jan", "Feb", "Mar"};
  auto label = [&](size_t i) { return i < 3 ? std::string(labels[i]) : ARefill.LastLabel; };
  auto* line = new TChartSeries(ARefill.LineKind);
  line->SetTitle("Line");
  line->SetMarksVisible(ARefill.MarksVisible);
  line->SetMarksStyle(smsLabelValue);
  for (size_t i = 0; i < ARefill.Line.size(); ++i) line->AddXY(line->MaxXValue() + 1, ARefill.Line[i], label(i));
  AChart.AddSeries(line);
  auto* bars = new TChartSeries(skBar);
  bars->SetTitle(ARefill.BarsTitle);
  bars->SetSeriesColor(ARefill.BarsColor);
  for (size_t i = 0; i < ARefill.Bars.size(); ++i) bars->AddXY(bars->MaxXValue() + 1, ARefill.Bars[i], label(i));
  AChart.AddSeries(bars);
}

// The marks drawn over the chart: each call's text and rectangle.
std::vector<std::string> DrawnMarks(TChart& AChart) {
  TRecordingCanvas rc(600, 300);
  AChart.DrawMarks(&rc);
  std::vector<std::string> out;
  for (const TCanvasCall& c : rc.Calls())
    out.push_back(c.Op + " " + c.Text + " " + std::to_string(c.Rect.Left) + "," + std::to_string(c.Rect.Top) + "," +
                  std::to_string(c.Rect.Right) + "," + std::to_string(c.Rect.Bottom));
  return out;
}

TEST_F(Chart, RefilledWithTheSamePointsItKeepsThePlatformChart) {
  enum TKept { Anew, Updated, AsItWas };
  struct TCase {
    const char* Name;
    void (*Change)(TRefill&);
    TKept Kept;
  };
  const TCase cases[] = {
      {"the same points", [](TRefill&) {}, AsItWas},
      {"a value", [](TRefill& R) { R.Bars[2] = 7.5; }, Updated},
      {"two values swapped", [](TRefill& R) { std::swap(R.Bars[0], R.Bars[1]); }, Updated},
      {"a line's value", [](TRefill& R) { R.Line[3] = -4; }, Updated},
      {"a gap filled", [](TRefill& R) { R.Line[1] = 0; }, Anew},
      {"a label", [](TRefill& R) { R.LastLabel = "April"; }, Anew},
      {"a point more", [](TRefill& R) { R.Bars.push_back(9); }, Anew},
      {"a point less", [](TRefill& R) { R.Bars.pop_back(); }, Anew},
      {"a series' kind", [](TRefill& R) { R.LineKind = skArea; }, Anew},
      {"a series' title", [](TRefill& R) { R.BarsTitle = "Bars 2"; }, Anew},
      {"a series' colour", [](TRefill& R) { R.BarsColor = clRed; }, Anew},
      {"marks hidden", [](TRefill& R) { R.MarksVisible = false; }, Anew},
      {"the chart's title", [](TRefill& R) { R.Title = "Orders 2"; }, Anew},
      {"the chart's width", [](TRefill& R) { R.Width = 500; }, Anew},
  };
  TChart chart;
  const TRefill base;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Refill(chart, base);
    QChart* before = pvxQt(chart.NativeChart());
    const std::vector<std::string> marks = DrawnMarks(chart);
    TRefill changed = base;
    c.Change(changed);
    Refill(chart, changed);
    QChart* after = pvxQt(chart.NativeChart());
    EXPECT_EQ(after == before, c.Kept != Anew);
    // What shows is what was filled, kept or built anew.
    EXPECT_EQ(after->title().toStdString(), changed.Title);
    QBarSet* set = static_cast<QBarSeries*>(after->series()[0])->barSets()[0];
    EXPECT_EQ(set->label().toStdString(), changed.BarsTitle);
    ASSERT_EQ(set->count(), static_cast<qsizetype>(changed.Bars.size()));
    for (size_t i = 0; i < changed.Bars.size(); ++i) EXPECT_EQ(set->at(static_cast<qsizetype>(i)), changed.Bars[i]);
    // The line's marks: each point with a value, by its label.
    std::vector<std::string> texts;
    if (changed.MarksVisible) {
      TRecordingCanvas rc(600, 300);
      chart.DrawMarks(&rc);
      for (const TCanvasCall* call : rc.Find("DrawText")) texts.push_back(call->Text);
      std::vector<std::string> expected;
      for (size_t i = 0; i < changed.Line.size(); ++i) {
        if (std::isnan(changed.Line[i])) continue;
        const std::string label = i == 0 ? "Jan" : i == 1 ? "Feb" : i == 2 ? "Mar" : changed.LastLabel;
        char value[32];
        std::snprintf(value, sizeof value, "%g", changed.Line[i]);
        // Measured, then drawn.
        for (int twice = 0; twice < 2; ++twice) expected.push_back(label + " " + value);
      }
      EXPECT_EQ(texts, expected);
    }
    if (c.Kept == AsItWas) {
      EXPECT_EQ(DrawnMarks(chart), marks) << "the marks stand where they stood";
    }
  }
  // A point added in place to a series the chart was built from.
  Refill(chart, base);
  QChart* before = pvxQt(chart.NativeChart());
  chart.Series(1)->AddXY(5, 9, "May");
  QChart* after = pvxQt(chart.NativeChart());
  EXPECT_NE(after, before);
  EXPECT_EQ(static_cast<QBarSeries*>(after->series()[0])->barSets()[0]->count(), 5);
  // A series taken away.
  chart.DeleteSeries(0);
  before = pvxQt(chart.NativeChart());
  EXPECT_NE(before, after);
  EXPECT_EQ(before->series().size(), 1);
}

// What a platform chart shows: the values of each bar set, the points of
// each line, point and area series (an area's top, then its bottom), and
// the range of each value axis.
struct TShown {
  std::vector<std::vector<double>> Series;
  std::vector<std::pair<double, double>> Ranges;
  bool operator==(const TShown&) const = default;
};

std::vector<double> Flat(const QList<QPointF>& APoints) {
  std::vector<double> out;
  for (const QPointF& p : APoints) {
    out.push_back(p.x());
    out.push_back(p.y());
  }
  return out;
}

TShown ShownBy(QChart* AChart) {
  TShown out;
  for (QAbstractSeries* s : AChart->series()) {
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(s)) {
      for (QBarSet* set : bars->barSets()) {
        std::vector<double> v;
        for (qsizetype i = 0; i < set->count(); ++i) v.push_back(set->at(i));
        out.Series.push_back(v);
      }
    } else if (auto* area = qobject_cast<QAreaSeries*>(s)) {
      out.Series.push_back(Flat(area->upperSeries()->points()));
      if (area->lowerSeries() != nullptr) out.Series.push_back(Flat(area->lowerSeries()->points()));
    } else if (auto* xy = qobject_cast<QXYSeries*>(s)) {
      out.Series.push_back(Flat(xy->points()));
    } else if (auto* pie = qobject_cast<QPieSeries*>(s)) {
      std::vector<double> v;
      for (QPieSlice* slice : pie->slices()) v.push_back(slice->value());
      out.Series.push_back(v);
    }
  }
  for (QAbstractAxis* a : AChart->axes())
    if (auto* v = qobject_cast<QValueAxis*>(a)) out.Ranges.emplace_back(v->min(), v->max());
  return out;
}

// Where the items of a platform chart's scene (its bars, lines, labels)
// stand, by kind, in order.
std::vector<std::vector<double>> Items(QChart* AChart) {
  std::vector<std::vector<double>> out;
  for (QGraphicsItem* item : AChart->scene()->items())
    if (item->isVisible()) {
      const QRectF r = item->sceneBoundingRect();
      out.push_back({static_cast<double>(item->type()), r.left(), r.top(), r.width(), r.height()});
    }
  std::sort(out.begin(), out.end());
  return out;
}

// A chart refilled with other values of the same points (a measure's
// function switched) keeps its platform chart and updates its series; what
// it shows, marks included, is what a chart built of the new points shows.
struct TValuesCase {
  const char* Name;
  TChartSeriesKind Kind;
  std::vector<double> Before, After;
};

// Two series of AKind of AValues (the second the first halved), marks on.
void FillValues(TChart& AChart, TChartSeriesKind AKind, const std::vector<double>& AValues) {
  AChart.ClearSeries();
  AChart.SetBounds(0, 0, 500, 320);
  for (int k = 0; k < 2; ++k) {
    auto* s = new TChartSeries(AKind);
    s->SetTitle(k == 0 ? "Sum" : "Half");
    s->SetSeriesColor(k == 0 ? clBlue : clRed);
    s->SetMarksVisible(AValues.size() < 100);
    s->SetMarksStyle(smsLabelValue);
    for (size_t i = 0; i < AValues.size(); ++i)
      s->AddXY(s->MaxXValue() + 1, k == 0 ? AValues[i] : AValues[i] / 2, "P" + std::to_string(i + 1));
    AChart.AddSeries(s);
  }
}

// Values many to a pixel, each AScale times the last's and shifted by
// AShift: the chart draws what shows of them.
std::vector<double> DenseValues(double AScale, double AShift) {
  std::vector<double> out;
  for (int i = 0; i < 5000; ++i) out.push_back(((i * 37) % 101 + (i == 1234 ? 900 : 0)) * AScale + AShift);
  return out;
}

TEST_F(Chart, OtherValuesOfTheSamePointsUpdateThePlatformChart) {
  const std::vector<double> base = {5, 6, 7, 8, 3};
  const std::vector<double> gapped = {5, kNaN, 7, 8, 3};
  const TValuesCase cases[] = {
      {"bars up", skBar, base, {50, 60, 70, 80, 30}},
      {"bars down", skBar, base, {0.5, 0.25, 1, 2, 0}},
      {"bars negative", skBar, base, {-5, 6, -70, 8, -3}},
      {"bars swapped, the axis as it was", skBar, base, {8, 3, 7, 5, 6}},
      {"bars with a gap", skBar, gapped, {1, kNaN, 2, -3, 4}},
      {"horizontal bars", skHorizBar, base, {-1, 2, 30, 4, 5}},
      {"lines up", skLine, base, {50, 60, 70, 80, 30}},
      {"lines negative", skLine, base, {-5, 6, -70, 8, -3}},
      {"lines swapped, the axis as it was", skLine, base, {8, 3, 7, 5, 6}},
      {"lines with a gap", skLine, gapped, {-1, kNaN, 70, 8, 3}},
      {"points", skPoint, base, {9, -9, 0, 1e6, 2}},
      {"areas", skArea, base, {1, 2, -3, 40, 5}},
      {"areas with a gap", skArea, gapped, {100, kNaN, 7, 8, 3}},
      {"dense bars", skBar, DenseValues(1, 0), DenseValues(-2, 7)},
      {"a dense line", skLine, DenseValues(1, 0), DenseValues(3, -50)},
      {"dense points", skPoint, DenseValues(1, 0), DenseValues(0.5, 1)},
      {"a dense area", skArea, DenseValues(1, 0), DenseValues(2, 0)},
  };
  for (const TValuesCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChart chart;
    FillValues(chart, c.Kind, c.Before);
    QChart* before = pvxQt(chart.NativeChart());
    const TShown old = ShownBy(before);
    FillValues(chart, c.Kind, c.After);
    QChart* after = pvxQt(chart.NativeChart());
    EXPECT_EQ(after, before) << "updated in place";
    TChart fresh;
    FillValues(fresh, c.Kind, c.After);
    const TShown shown = ShownBy(after);
    EXPECT_FALSE(shown == old) << "the new values show";
    const TShown built = ShownBy(pvxQt(fresh.NativeChart()));
    EXPECT_EQ(shown.Series, built.Series);
    EXPECT_EQ(shown.Ranges, built.Ranges);
    EXPECT_EQ(chart.ShownNote(), fresh.ShownNote());
    QCoreApplication::processEvents();
    EXPECT_EQ(DrawnMarks(chart), DrawnMarks(fresh)) << "the marks' texts and places";
    EXPECT_EQ(Items(after), Items(pvxQt(fresh.NativeChart()))) << "the bars, lines and labels where they stand";
  }
}

// Two fillings a checksum of the points could not tell apart: the second
// value of the second was chosen to give the first's 64-bit mix of words
// (each word's step of the mix can be undone). The chart shows the new
// values, as a chart built of them does.
TEST_F(Chart, PointsEqualOnlyInAChecksumAreDrawnAnew) {
  const std::vector<double> before = {100, 200}, after = {363, 9976.7464042066404};
  auto fill = [](TChart& AChart, TChartSeriesKind AKind, const std::vector<double>& AValues) {
    AChart.ClearSeries();
    AChart.SetBounds(0, 0, 500, 320);
    auto* s = new TChartSeries(AKind);
    s->SetMarksVisible(true);
    s->SetMarksStyle(smsValue);
    const char* labels[] = {"Jan", "Feb"};
    for (size_t i = 0; i < AValues.size(); ++i) s->AddXY(static_cast<double>(i + 1), AValues[i], labels[i]);
    AChart.AddSeries(s);
  };
  for (TChartSeriesKind kind : {skBar, skHorizBar, skLine, skPoint, skArea, skPie}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TChart chart;
    fill(chart, kind, before);
    chart.NativeChart();
    fill(chart, kind, after);
    QChart* shown = pvxQt(chart.NativeChart());
    TChart fresh;
    fill(fresh, kind, after);
    const TShown built = ShownBy(pvxQt(fresh.NativeChart()));
    EXPECT_EQ(ShownBy(shown), built);
    // The values filled, as the platform series hold them.
    ASSERT_EQ(built.Series.size(), 1u);
    const std::vector<double>& v = built.Series[0];
    const bool xy = kind == skLine || kind == skPoint || kind == skArea;
    ASSERT_EQ(v.size(), xy ? 4u : 2u);
    EXPECT_EQ(xy ? v[3] : v[1], after[1]);
    QCoreApplication::processEvents();
    EXPECT_EQ(DrawnMarks(chart), DrawnMarks(fresh));
    EXPECT_EQ(Items(shown), Items(pvxQt(fresh.NativeChart())));
  }
}

// A chart out of sight is not built after each change (a chart of
// thousands of series took minutes each time); it is built when shown or
// asked for.
TEST_F(Chart, AHiddenChartIsBuiltWhenShown) {
  TChart chart;
  chart.SetBounds(0, 0, 300, 200);
  auto* view = pvxQt<QChartView>(chart.Widget());
  ASSERT_NE(view, nullptr);
  QChart* before = pvxQt(chart.NativeChart());
  chart.AddSeries(Filled(skLine, "A", {1, 2, 3}));
  pvxProcessQueuedCalls();
  EXPECT_EQ(view->chart(), before) << "not built while hidden";
  chart.SetVisible(true);
  view->show();
  chart.AddSeries(Filled(skBar, "B", {4, 5}));
  pvxProcessQueuedCalls();
  ASSERT_NE(view->chart(), before) << "built once shown";
  EXPECT_EQ(view->chart()->series().size(), 2);
  view->hide();
  chart.DeleteSeries(1);
  EXPECT_EQ(pvxQt(chart.NativeChart())->series().size(), 1) << "what is asked for is up to date";
}

// A chart in sight of thousands of series (a large field on the series
// axis) is built, rebuilt and freed in a second or so: the platform chart
// draws the first series that fit in cChartSeriesMax platform series (pie
// slices), and the foot says how many of the series it shows.
struct TManyCase {
  TChartSeriesKind Kind;
  int32_t Series;
  int32_t Shown;
  int32_t Entries;        // of the legend
  std::string Note = {};  // empty: "Shown: Shown of Series series"
};

class ChartOfManySeries : public Chart, public ::testing::WithParamInterface<TManyCase> {};

int32_t PlatformSeries(QChart* AChart) {
  auto* bars = qobject_cast<QAbstractBarSeries*>(AChart->series().value(0));
  return bars != nullptr ? static_cast<int32_t>(bars->count()) : static_cast<int32_t>(AChart->series().size());
}

TEST_P(ChartOfManySeries, IsBuiltUpToTheBoundAndFreed) {
  const TManyCase& c = GetParam();
  auto chart = std::make_unique<TChart>();
  chart->SetBounds(0, 0, 400, 300);
  chart->SetVisible(true);
  pvxQt<QChartView>(chart->Widget())->show();
  chart->SetFoot("Source: samples");
  for (int32_t i = 0; i < c.Series; ++i) chart->AddSeries(Filled(c.Kind, "S" + std::to_string(i), {1, 2, 3}));
  pvxProcessQueuedCalls();
  QChart* q = pvxQt<QChartView>(chart->Widget())->chart();
  EXPECT_EQ(chart->SeriesCount(), c.Series);
  EXPECT_EQ(chart->ShownSeriesCount(), c.Shown);
  EXPECT_EQ(PlatformSeries(q), c.Shown);
  EXPECT_EQ(q->legend()->markers().size(), c.Entries);
  const std::string note = !c.Note.empty() ? c.Note
                           : c.Shown < c.Series
                               ? "Shown: " + std::to_string(c.Shown) + " of " + std::to_string(c.Series) + " series"
                               : "";
  EXPECT_EQ(chart->ShownNote(), note);
  TRecordingCanvas rc(400, 300);
  chart->DrawMarks(&rc);
  ASSERT_FALSE(rc.Find("DrawText").empty());
  EXPECT_EQ(rc.Find("DrawText").back()->Text, note.empty() ? "Source: samples" : "Source: samples (" + note + ")");
  // Rebuilt after a change, then freed with all its series.
  chart->DeleteSeries(0);
  pvxProcessQueuedCalls();
  EXPECT_EQ(chart->ShownSeriesCount(), std::min(c.Shown, c.Series - 1));
  chart.reset();
  pvxProcessQueuedCalls();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChartOfManySeries,
                         ::testing::Values(TManyCase{skLine, 3000, cChartSeriesMax, cChartSeriesMax},
                                           TManyCase{skBar, 3000, cChartSeriesMax, cChartSeriesMax},
                                           TManyCase{skPoint, cChartSeriesMax, cChartSeriesMax, cChartSeriesMax},
                                           // Three slices each: the slices count, and
                                           // the pie that does not fit whole is left
                                           // out with those after it.
                                           TManyCase{skPie, 400, cChartSeriesMax / 3, cChartSeriesMax / 3 * 3,
                                                     "Shown: 333 of 400 pies, 999 of 1200 slices"}));

// The first pie, with more values than the platform draws slices, shows
// its first slices, as many as there is room for after the series before
// it; the foot says how many of the pies and their slices show.
TEST_F(Chart, APieOfManyCategoriesShowsItsFirstSlices) {
  struct TCase {
    const char* Name;
    int32_t Bars;  // bar series before the pies
    int32_t Pies;
    int32_t Points;  // of each pie
    bool Gaps;       // every fourth point a gap
    int32_t Slices;  // of the first pie drawn
    std::string Note;
  };
  const int32_t max = cChartSeriesMax;
  const TCase cases[] = {
      {"six pies of 20,000 categories", 0, 6, 20000, false, max, "Shown: 1 of 6 pies, 1000 of 120000 slices"},
      {"a pie after two bar series", 2, 1, 1500, false, max - 2, "Shown: 1 of 1 pies, 998 of 1500 slices"},
      {"a pie that just fits", 0, 1, max, false, max, ""},
      {"a pie whose gaps make it fit", 0, 1, max * 4 / 3, true, max, ""},
      {"gaps are not slices", 0, 2, 1600, true, max, "Shown: 1 of 2 pies, 1000 of 2400 slices"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChart chart;
    chart.SetBounds(0, 0, 600, 400);
    for (int32_t b = 0; b < c.Bars; ++b) chart.AddSeries(Filled(skBar, "B" + std::to_string(b), {1, 2}));
    std::vector<double> values;
    for (int32_t i = 0; i < c.Pies; ++i) {
      auto* s = new TChartSeries(skPie);
      s->SetTitle("P" + std::to_string(i));
      values.clear();
      for (int32_t k = 0; k < c.Points; ++k) {
        const double y = c.Gaps && k % 4 == 3 ? kNaN : 1 + (k * 7 + i) % 50;
        s->AddXY(k + 1, y, "C" + std::to_string(k));
        values.push_back(y);
      }
      chart.AddSeries(s);
    }
    EXPECT_EQ(chart.ShownNote(), c.Note);
    QChart* q = pvxQt(chart.NativeChart());
    QPieSeries* pie = nullptr;
    for (QAbstractSeries* s : q->series())
      if (pie == nullptr) pie = qobject_cast<QPieSeries*>(s);
    ASSERT_NE(pie, nullptr) << "a pie is drawn";
    EXPECT_EQ(pie->name().toStdString(), "P0");
    // Its first slices, in the order of the points, the gaps left out.
    ASSERT_EQ(pie->count(), c.Slices);
    qsizetype slice = 0;
    for (int32_t k = 0; k < c.Points && slice < pie->count(); ++k) {
      if (std::isnan(values[static_cast<size_t>(k)])) continue;
      ASSERT_EQ(pie->slices()[slice]->label().toStdString(), "C" + std::to_string(k));
      ASSERT_EQ(pie->slices()[slice]->value(), 1 + (k * 7) % 50);
      ++slice;
    }
    EXPECT_EQ(q->legend()->markers().size(), c.Bars + c.Slices) << "a legend entry per bar series and slice";
    TRecordingCanvas rc(600, 400);
    chart.DrawMarks(&rc);
    if (!c.Note.empty()) {
      ASSERT_FALSE(rc.Find("DrawText").empty());
      EXPECT_EQ(rc.Find("DrawText").back()->Text, c.Note) << "the foot";
    }
  }
}

// A pie is drawn with all its slices or not at all: a circle of some of
// them shows wrong shares. Only the first pie drawn may show its first
// slices, cut at the bound. Each pie drawn holds its points' values in
// their order, each slice the share of its value in the pie; the foot
// counts the pies and the slices shown.
TEST_F(Chart, APieIsDrawnWholeOrNotAtAllButTheFirst) {
  struct TCase {
    const char* Name;
    int32_t Pies;
    int32_t Points;  // of each pie
    int32_t Drawn;   // pies drawn
    int32_t First;   // slices of the first pie drawn
    std::string Note;
  };
  const int32_t max = cChartSeriesMax;
  const TCase cases[] = {
      {"one pie of 20,000", 1, 20000, 1, max, "Shown: 1 of 1 pies, 1000 of 20000 slices"},
      {"400 pies of 3", 400, 3, max / 3, 3, "Shown: 333 of 400 pies, 999 of 1200 slices"},
      {"six pies of 20,000", 6, 20000, 1, max, "Shown: 1 of 6 pies, 1000 of 120000 slices"},
  };
  auto value = [](int32_t APie, int32_t APoint) { return 1 + (APoint * 7 + APie) % 50; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TChart chart;
    chart.SetBounds(0, 0, 600, 400);
    for (int32_t i = 0; i < c.Pies; ++i) {
      auto* s = new TChartSeries(skPie);
      s->SetTitle("P" + std::to_string(i));
      for (int32_t k = 0; k < c.Points; ++k) s->AddXY(k + 1, value(i, k), "C" + std::to_string(k));
      chart.AddSeries(s);
    }
    EXPECT_EQ(chart.ShownNote(), c.Note);
    EXPECT_EQ(chart.ShownSeriesCount(), c.Drawn);
    QChart* q = pvxQt(chart.NativeChart());
    std::vector<QPieSeries*> pies;
    for (QAbstractSeries* s : q->series())
      if (auto* pie = qobject_cast<QPieSeries*>(s)) pies.push_back(pie);
    ASSERT_EQ(static_cast<int32_t>(pies.size()), c.Drawn);
    int32_t slices = 0;
    for (size_t i = 0; i < pies.size(); ++i) {
      QPieSeries* pie = pies[i];
      const auto n = static_cast<int32_t>(i == 0 ? c.First : c.Points);
      ASSERT_EQ(pie->name().toStdString(), "P" + std::to_string(i));
      ASSERT_EQ(pie->count(), n) << "pie " << i;
      double sum = 0;
      for (int32_t k = 0; k < n; ++k) sum += value(static_cast<int32_t>(i), k);
      for (int32_t k = 0; k < n; ++k) {
        const QPieSlice* slice = pie->slices()[k];
        ASSERT_EQ(slice->label().toStdString(), "C" + std::to_string(k));
        ASSERT_EQ(slice->value(), value(static_cast<int32_t>(i), k));
        ASSERT_NEAR(slice->percentage(), value(static_cast<int32_t>(i), k) / sum, 1e-9);
      }
      slices += n;
    }
    EXPECT_LE(slices, max);
    EXPECT_EQ(q->legend()->markers().size(), slices) << "a legend entry per slice";
    TRecordingCanvas rc(600, 400);
    chart.DrawMarks(&rc);
    ASSERT_FALSE(rc.Find("DrawText").empty());
    EXPECT_EQ(rc.Find("DrawText").back()->Text, c.Note) << "the foot";
  }
}

// A line split by gaps takes a platform series per run: the first line
// that does not fit ends the lines drawn, whatever follows; the axes fit
// the lines drawn.
TEST_F(Chart, ALineThatDoesNotFitEndsTheSeriesDrawn) {
  TChart chart;
  for (int32_t i = 0; i < cChartSeriesMax - 1; ++i) chart.AddSeries(Filled(skLine, "S", {1, 2}));
  chart.AddSeries(Filled(skLine, "Two runs", {1, kNaN, 3e6}));
  chart.AddSeries(Filled(skLine, "One run", {1, 2e6}));
  EXPECT_EQ(chart.ShownSeriesCount(), cChartSeriesMax - 1);
  QChart* q = pvxQt(chart.NativeChart());
  EXPECT_EQ(q->series().size(), cChartSeriesMax - 1);
  auto* values = qobject_cast<QValueAxis*>(q->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  EXPECT_LT(values->max(), 1000) << "the axes fit the series drawn";
  EXPECT_EQ(chart.ShownNote(),
            "Shown: " + std::to_string(cChartSeriesMax - 1) + " of " + std::to_string(cChartSeriesMax + 1) + " series");
  TRecordingCanvas rc(300, 200);
  chart.DrawMarks(&rc);  // the series left out have no place to mark
}

TEST_F(Chart, MarksAreDrawnAsLabelledBoxesAndTheFootBelow) {
  TChart chart;
  chart.SetBounds(0, 0, 300, 200);
  TChartSeries* bars = Filled(skBar, "A", {10, -5});
  bars->SetMarksVisible(true);
  bars->SetMarksStyle(smsValue);
  chart.AddSeries(bars);
  chart.AddSeries(Filled(skLine, "No marks", {1, 2}));
  chart.SetFoot("Source: samples");
  TBitmap picture;
  chart.PaintTo(&picture);
  EXPECT_EQ(picture.Width(), 300);
  TRecordingCanvas rc(300, 200);
  chart.DrawMarks(&rc);
  std::vector<std::string> texts;
  for (const TCanvasCall* c : rc.Find("DrawText")) texts.push_back(c->Text);
  std::vector<std::string> expected = {"10", "10", "-5", "-5", "Source: samples"};  // measured, then drawn
  EXPECT_EQ(texts, expected);
  auto boxes = rc.Find("Rectangle");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_LT(boxes[0]->Rect.Bottom, boxes[1]->Rect.Top) << "above the positive bar, below the negative one";
  EXPECT_EQ(boxes[0]->BrushColor, ColorToRGB(clInfoBk));
}

// The largest X is kept as points are added (text categories are numbered
// from it, one call per point): it equals a scan of the points, gaps and
// all, and a cleared series starts again at 0.
TEST(ChartSeries, TheLargestXIsKeptAsPointsAreAdded) {
  const std::vector<std::vector<double>> cases = {{},     {3},        {-2, -7},         {1, kNaN, 5, 2},
                                                  {kNaN}, {kNaN, -1}, {4, 4, 1e9, -1e9}};
  for (const std::vector<double>& xs : cases) {
    TChartSeries s(skLine);
    double scanned = 0;
    bool any = false;
    for (double x : xs) {
      s.AddXY(x, 1);
      if (!std::isnan(x)) scanned = any ? std::max(scanned, x) : x, any = true;
      EXPECT_EQ(s.MaxXValue(), scanned) << "after " << x;
    }
  }
  TChartSeries s(skLine);
  s.AddXY(9, 1);
  s.Clear();
  EXPECT_EQ(s.MaxXValue(), 0);
  EXPECT_EQ(s.Count(), 0);
}

// The categories of bar sets that lack some of them, and of a set not in
// category order: every X once, in order, named by the first point that
// has a label; each set's values under their own categories.
TEST_F(Chart, BarsOfDifferentCategoriesShareTheirUnion) {
  TChart chart;
  auto* a = new TChartSeries(skBar);
  a->AddXY(3, 30, "c");
  a->AddXY(1, 10, "a");
  a->AddXY(2, 20, "");
  auto* b = new TChartSeries(skBar);
  b->AddXY(2, 2, "b");
  b->AddXY(4, 4, "d");
  chart.AddSeries(a);
  chart.AddSeries(b);
  QChart* q = pvxQt(chart.NativeChart());
  auto* bars = qobject_cast<QBarSeries*>(q->series().value(0));
  ASSERT_NE(bars, nullptr);
  auto* cat = qobject_cast<QCategoryAxis*>(q->axes(Qt::Horizontal).value(0));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->categoriesLabels(), QStringList({"a", "b", "c", "d"}));
  const std::vector<std::vector<qreal>> expected = {{10, 20, 30, 0}, {0, 2, 0, 4}};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bars->barSets()[k]->at(i), expected[k][i]) << k << " " << i;
}

// Two categories of the same name (two measures of one caption, say) keep
// a label each over their own bars; the platform's axis of bar categories
// dropped the second name, and the bars after it slid under the wrong
// labels.
TEST_F(Chart, BarCategoriesOfOneNameKeepALabelEach) {
  TChart chart;
  auto* s = new TChartSeries(skBar);
  s->AddXY(1, 10, "Same");
  s->AddXY(2, 20, "Same");
  s->AddXY(3, 30, "Other");
  chart.AddSeries(s);
  QChart* q = pvxQt(chart.NativeChart());
  auto* cat = qobject_cast<QCategoryAxis*>(q->axes(Qt::Horizontal).value(0));
  ASSERT_NE(cat, nullptr);
  const QStringList labels = cat->categoriesLabels();
  ASSERT_EQ(labels.size(), 3);
  EXPECT_EQ(labels[0], "Same");
  EXPECT_EQ(labels[1].left(4), "Same");
  EXPECT_NE(labels[1], labels[0]);
  EXPECT_EQ(cat->endValue("Other"), 2.5) << "over the third bar";
  EXPECT_EQ(qobject_cast<QBarSeries*>(q->series().value(0))->barSets()[0]->at(2), 30);
}

// A dense series: more points than the chart has pixels for them. What is
// drawn is checked against the points themselves: nothing that would show
// is lost, and the platform is given no more than a few points a pixel.
class DenseChart : public Chart {
protected:
  static constexpr int32_t kWidth = 660, kHeight = 420, kPoints = 5000;
  // A series of kPoints values, rising with a spike up and one down.
  static TChartSeries* Dense(TChartSeriesKind AKind) {
    auto* s = new TChartSeries(AKind);
    for (int32_t i = 0; i < kPoints; ++i) {
      double y = (i * 37) % 101 + i / 50.0;
      if (i == 1234) y = 900;
      if (i == 3210) y = -400;
      s->AddXY(i + 1, y, "Order " + std::to_string(i + 1));
    }
    return s;
  }
  void SetUp() override { FChart.SetBounds(0, 0, kWidth, kHeight); }
  QChart* Build(TChartSeries* ASeries) {
    FChart.AddSeries(ASeries);
    return pvxQt(FChart.NativeChart());
  }
  // The polyline APoints (ascending X) at AX.
  static double At(const QList<QPointF>& APoints, double AX) {
    auto it =
        std::lower_bound(APoints.begin(), APoints.end(), AX, [](const QPointF& P, double X) { return P.x() < X; });
    if (it == APoints.end()) return std::nan("");
    if (it->x() == AX || it == APoints.begin()) return it->y();
    const QPointF& b = *it;
    const QPointF& a = *(it - 1);
    return a.y() + (b.y() - a.y()) * (AX - a.x()) / (b.x() - a.x());
  }
  TChart FChart;
};

TEST_F(DenseChart, BarsShowEachColumnsLargestValue) {
  QChart* q = Build(Dense(skBar));
  auto* bars = qobject_cast<QBarSeries*>(q->series().value(0));
  ASSERT_NE(bars, nullptr);
  QBarSet* set = bars->barSets()[0];
  EXPECT_LE(set->count(), kWidth) << "at most a column a pixel";
  EXPECT_GE(set->count(), kWidth / 2);
  // The columns cover the categories in order: a value of each, the
  // spikes among them.
  const TChartSeries* s = FChart.Series(0);
  int32_t next = 0;
  bool up = false, down = false;
  for (int c = 0; c < set->count(); ++c) {
    bool found = false;
    for (int32_t i = next; i < s->Count() && !found; ++i)
      if (s->Point(i).Y == set->at(c)) found = true, next = i + 1;
    ASSERT_TRUE(found) << "column " << c << ": " << set->at(c);
    up = up || set->at(c) == 900;
    down = down || set->at(c) == -400;
  }
  EXPECT_TRUE(up && down) << "the spikes show";
  auto* cat = qobject_cast<QCategoryAxis*>(q->axes(Qt::Horizontal).value(0));
  ASSERT_NE(cat, nullptr);
  const QStringList labels = cat->categoriesLabels();
  EXPECT_GE(labels.size(), 2);
  EXPECT_LE(labels.size(), cChartAxisLabelsMax);
  EXPECT_EQ(labels.first(), "Order 1");
  EXPECT_EQ(cat->min(), -0.5);
  EXPECT_EQ(cat->max(), set->count() - 0.5);
}

TEST_F(DenseChart, ALineIsTheBandItsPointsCover) {
  QChart* q = Build(Dense(skLine));
  ASSERT_EQ(q->series().size(), 1);
  auto* band = qobject_cast<QAreaSeries*>(q->series()[0]);
  ASSERT_NE(band, nullptr);
  ASSERT_NE(band->lowerSeries(), nullptr);
  const QList<QPointF> upper = band->upperSeries()->points(), lower = band->lowerSeries()->points();
  EXPECT_LE(upper.size(), 2 * kWidth);
  EXPECT_EQ(band->color(), QColor(255, 0, 0)) << "the series' colour";
  EXPECT_EQ(q->legend()->markers(band).size(), 1);
  const TChartSeries* s = FChart.Series(0);
  for (int32_t i = 0; i < s->Count(); ++i) {
    const TChartPoint& p = s->Point(i);
    ASSERT_LE(At(lower, p.X), p.Y) << "point " << i;
    ASSERT_GE(At(upper, p.X), p.Y) << "point " << i;
  }
}

TEST_F(DenseChart, AnAreaReachesEveryPoint) {
  QChart* q = Build(Dense(skArea));
  auto* area = qobject_cast<QAreaSeries*>(q->series().value(0));
  ASSERT_NE(area, nullptr);
  const QList<QPointF> upper = area->upperSeries()->points();
  EXPECT_LE(upper.size(), 2 * kWidth);
  const TChartSeries* s = FChart.Series(0);
  for (int32_t i = 0; i < s->Count(); ++i) ASSERT_GE(At(upper, s->Point(i).X), s->Point(i).Y) << "point " << i;
}

// Points and a line with its point markers keep a drawn point within a
// cell (two pixels) of every point.
TEST_F(DenseChart, MarkersKeepAPointInEveryCell) {
  for (bool line : {false, true}) {
    TChartSeries* s = Dense(line ? skLine : skPoint);
    s->SetPointerVisible(true);
    QChart* q = Build(s);
    auto* xy = qobject_cast<QXYSeries*>(q->series().value(0));
    ASSERT_NE(xy, nullptr);
    const QList<QPointF> drawn = xy->points();
    EXPECT_LT(drawn.size(), kPoints);
    const QRectF plot = q->plotArea();
    ASSERT_GT(plot.width(), 0);
    for (int32_t i = 0; i < kPoints; ++i) {
      const QPointF at = q->mapToPosition(QPointF(s->Point(i).X, s->Point(i).Y), xy);
      bool near = false;
      for (const QPointF& d : drawn) {
        const QPointF dp = q->mapToPosition(d, xy);
        if (std::fabs(dp.x() - at.x()) <= 3 && std::fabs(dp.y() - at.y()) <= 3) {
          near = true;
          break;
        }
      }
      ASSERT_TRUE(near) << (line ? "line" : "points") << ", point " << i;
    }
    FChart.ClearSeries();
  }
}

TEST_F(Chart, PicturesAndTheClipboard) {
  TChart chart;
  chart.AddSeries(Filled(skBar, "A", {3, 4}));
  TBitmap b;
  chart.PaintTo(&b, 240, 160);
  ASSERT_EQ(b.Width(), 240);
  ASSERT_EQ(b.Height(), 160);
  bool red = false;
  for (int y = 0; y < 160 && !red; ++y)
    for (int x = 0; x < 240 && !red; ++x) red = b.Pixel(x, y) == clRed;
  EXPECT_TRUE(red) << "the bars are drawn in the series' colour";
  chart.CopyToClipboard();
  QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(240, 160));
}

}  // namespace
