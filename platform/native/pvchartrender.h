// Inside the platform layer only: the chart control's side in Qt. Where the
// series of the model went in the platform chart (for the marks and for an
// update of the values in place), and the view that draws it.
#pragma once

#include <QChartView>
#include <QColor>

#include <memory>
#include <string>
#include <vector>

#include "platform/pvchart.h"

class QAbstractAxis;
class QAbstractSeries;
class QBarSet;
class QValueAxis;

// Numbers as the marks and the axis labels show them: up to nine
// significant digits, no trailing zeros.
std::string pvxChartNumber(double AValue);
QColor pvxChartColor(TColor AColor);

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
    // Bars: the X of each category in order, shared by the sets, and the
    // columns they are drawn in (as many as the categories, or fewer).
    std::shared_ptr<const std::vector<double>> CategoryX;
    size_t Columns = 0;
    QBarSet* Set = nullptr;  // the bars' own set
    // Lines, points and areas: the platform series of each run of points.
    std::vector<QAbstractSeries*> Runs;
    // The column of the category at AX; -1 for none. AHint: the category
    // found last, where a series in category order finds the next.
    double ColumnOf(double AX, size_t* AHint = nullptr) const;
  };
  std::vector<TPlaced> Placed;
  int32_t Shown = 0;  // the series placed
  // The axes of the chart built and the range of the X of its lines, kept
  // for an update of its values.
  QValueAxis* Values = nullptr;
  QAbstractAxis* XAxis = nullptr;
  double XLo = 0, XHi = 0;

  // The pie drawn with its first slices only (Series -1: none), and how
  // many of how many it shows.
  struct TCut {
    int32_t Series = -1;
    size_t Shown = 0, All = 0;
  };
  TCut Cut;

  // "Shown: 1 of 6 series, 1000 of 20000 slices" when some are left out,
  // empty otherwise.
  std::string Note() const;

  // Frees a platform chart (see the definition for why not by delete).
  static void Free(QChart* AChart);

  struct TBuild;
};

// The view of a chart control: it brings the platform chart up to date
// before it paints, and draws the marks and the foot over it.
class TChartViewWidget : public QChartView {
public:
  explicit TChartViewWidget(TChart* AOwner);
  TChart* FOwner;

protected:
  void paintEvent(QPaintEvent* E) override;
  void drawForeground(QPainter* P, const QRectF& R) override;
};
