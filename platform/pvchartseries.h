// The series model of the chart control (platform/pvchart.h): series of
// six kinds (bars, horizontal bars, lines, points, areas, pies) made of
// points with an X, a Y, a label and a colour, with the text of their
// marks, and what the platform chart draws besides them. Plain model
// objects: the chart's renderer reads them, the chart control owns them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "foundation/pvxchartmarks.h"
#include "foundation/pvxtypes.h"
#include "platform/pvcanvas.h"

class TChart;

enum TChartSeriesKind : uint8_t { skBar, skLine, skPoint, skArea, skPie, skHorizBar };


enum TLegendAlignment : uint8_t { laLeft, laRight, laTop, laBottom };

// The most characters of a title, a series name, a point's label or an
// axis title the chart keeps: the platform's elision of a longer text takes
// time growing with the square of its length (a caption of 100,000
// characters took most of a minute).
constexpr int32_t cChartTextMax = cShownTextMax;
// AText cut to at most cChartTextMax characters (code points), the last of
// them an ellipsis; a shorter text as it is (pvShownText).
std::string pvChartText(const std::string& AText);

// The most platform series (lines, runs of a line between its gaps, bar
// sets, pie slices) a chart draws. The platform's chart takes time growing
// with the square of its series to build and to free: each series added is
// numbered against all for its theme colour and the legend measures every
// entry against all, each one freed is unhooked from axes shared by all (a
// chart in sight of 3,000 lines took 20 s to build, rebuild and free; ten
// times the series, a hundred times the time). The series past the bound
// are kept but not drawn (the first pie, when it does not fit whole,
// shows its first slices in the room left; any other pie is drawn whole or
// not at all), the axes fit those drawn, and the foot says how many are
// shown.
constexpr int32_t cChartSeriesMax = 1000;
// The labelled X axis of lines, points and areas lays out every label
// against all the others (7,500 labels: seconds per layout, and a chart
// in sight is laid out again on each resize), and draws them one over the
// other where they do not fit. It labels every n-th point, as many as fit
// side by side, at most this many.
constexpr int32_t cChartAxisLabelsMax = 200;

// Numbers as the marks and the axis labels show them: up to nine
// significant digits, no trailing zeros.
std::string pvxChartNumber(double AValue);

struct TChartPoint {
  double X = 0;
  double Y = 0;  // not a number: a gap
  std::string Label;
  // clDefault: the series' colour. Pie slices take their own; bars and
  // lines are drawn in the series' colour.
  TColor Color = clDefault;
};

class TChartSeries : public TObject {
public:
  explicit TChartSeries(TChartSeriesKind AKind);
  ~TChartSeries() override;

  TChartSeriesKind Kind() const { return FKind; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value);
  TColor SeriesColor() const { return FColor; }
  void SetSeriesColor(TColor Value);
  bool MarksVisible() const { return FMarksVisible; }
  void SetMarksVisible(bool Value);
  TSeriesMarksStyle MarksStyle() const { return FMarksStyle; }
  void SetMarksStyle(TSeriesMarksStyle Value);
  // Markers on the points of line series (always on for point series).
  bool PointerVisible() const { return FPointerVisible; }
  void SetPointerVisible(bool Value);

  // Adds a point and returns its index.
  int32_t AddXY(double X, double Y, const std::string& ALabel = {}, TColor AColor = clDefault);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FPoints.size()); }
  const TChartPoint& Point(int32_t AIndex) const { return FPoints.at(static_cast<size_t>(AIndex)); }
  // The largest X of the points that have one; 0 for an empty series. Kept
  // as points are added: text categories are numbered from it, one call
  // per point.
  double MaxXValue() const { return FMaxX; }
  // The text of point AIndex's mark in the series' marks style (empty for
  // smsNone and for a gap).
  std::string MarkText(int32_t AIndex) const;
  TChart* Chart() const { return FChart; }

private:
  friend class TChart;
  friend class TChartRender;
  void Changed();
  // What the platform chart draws of a series besides its points.
  struct TLook {
    TChartSeriesKind Kind;
    std::string Title;
    TColor Color;
    bool MarksVisible;
    TSeriesMarksStyle MarksStyle;
    bool PointerVisible;
    bool operator==(const TLook&) const = default;
  };
  TLook Look() const;

  TChartSeriesKind FKind;
  std::string FTitle;
  TColor FColor = clRed;
  bool FMarksVisible = false;
  TSeriesMarksStyle FMarksStyle = smsLabelValue;
  bool FPointerVisible = false;
  // In blocks, not one array: the chart builds its series anew on every
  // change of its slice, and an array of a large series, grown by copying
  // and handed back to the system when freed, cost more in page faults than
  // the points did.
  std::deque<TChartPoint> FPoints;
  double FMaxX = 0;
  bool FHasX = false;
  // The sum of the points' absolute values (the marks' percentages).
  double FAbsTotal = 0;
  // The least and the largest value, 0 included (the value axis).
  double FMinY = 0, FMaxY = 0;
  // The runs of points between gaps, and the points with a value.
  size_t FRuns = 0, FValues = 0;
  bool FInRun = false;
  // The chart that shows the series, and what tells it of a change.
  TChart* FChart = nullptr;
  std::function<void()> FChanged;
};

// What the platform chart draws besides the series.
struct TChartFrame {
  std::string Title, Foot, BottomTitle, LeftTitle;
  bool AxisVisible = true, LegendVisible = true;
  TLegendAlignment LegendAlignment = laRight;
  TColor BackColor = clWhite;
  // The dense series are drawn a column of pixels at a time.
  int32_t Width = 0, Height = 0;
  bool operator==(const TChartFrame&) const = default;
};
