// Inside the platform layer only: the chart control's renderer over Qt
// Charts. It builds the platform chart from the series model, updates its
// values in place and draws the marks over it, keeping where each series
// of the model went; and the view that shows it. It reads the model
// (platform/pvchartseries.h) and knows nothing of the control that owns
// both.
#pragma once

#include <QChartView>
#include <QColor>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvchartseries.h"

class QAbstractAxis;
class QAbstractSeries;
class QBarSet;
class QChart;
class QValueAxis;

QColor pvxChartColor(TColor AColor);

// The view of a chart control: what its owner gives it to run before it
// paints (bring the platform chart up to date) and to draw over the chart
// (the marks and the foot).
class TChartViewWidget : public QChartView {
public:
  TChartViewWidget();
  std::function<void()> BeforePaint;
  std::function<void(TCanvas*)> OverPaint;

protected:
  void paintEvent(QPaintEvent* E) override;
  void drawForeground(QPainter* P, const QRectF& R) override;
};

// The platform chart of a list of series, shown in one view, and where the
// series of the model went in it, for the marks and for an update of the
// values in place.
class TChartRender {
public:
  using TSeriesList = std::vector<std::unique_ptr<TChartSeries>>;

  explicit TChartRender(TChartViewWidget* AView) : FView(AView) {}

  // A new platform chart of the series in place of the one the view
  // shows: the frame, then the bars, the lines (points, areas) and the
  // pies, then the value axis they share.
  void Build(const TSeriesList& ASeries, const TChartFrame& AFrame);
  // An empty platform chart in place of the one shown.
  void ShowEmpty(size_t ASeriesCount);
  // Gives the platform chart's series the values of ASeries, which differ
  // from those it was built from in values only; false where it cannot
  // (it is then built anew).
  bool UpdateValues(const TSeriesList& ASeries, const TChartFrame& AFrame);
  // The marks of the series and the foot AFoot (with the note of what is
  // left out), over the platform chart.
  void DrawMarks(const TSeriesList& ASeries, const std::string& AFoot, TCanvas* ACanvas) const;

  // The series placed.
  int32_t Shown() const { return FShown; }
  // What is left out, for the foot: "Shown: 1000 of 3000 series" when
  // some series are, and the pies and their slices ("Shown: 1 of 6 pies,
  // 1000 of 120000 slices") when some pie or slice is; the series only
  // where some are not pies. Empty when all are drawn.
  std::string Note() const;

  // Frees a platform chart (see the definition for why not by delete).
  static void Free(QChart* AChart);

private:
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
  // The pie drawn with its first slices only (Series -1: none), and how
  // many of how many it shows.
  struct TCut {
    int32_t Series = -1;
    size_t Shown = 0, All = 0;
  };
  // The pies drawn and all, and their slices.
  struct TPies {
    size_t Shown = 0, All = 0;
    size_t ShownSlices = 0, AllSlices = 0;
  };
  struct TBuild;

  TChartViewWidget* FView;
  std::vector<TPlaced> FPlaced;
  int32_t FShown = 0;
  TCut FCut;
  TPies FPies;
  // The axes of the chart built and the range of the X of its lines, kept
  // for an update of its values.
  QValueAxis* FValues = nullptr;
  QAbstractAxis* FXAxis = nullptr;
  double FXLo = 0, FXHi = 0;
};
