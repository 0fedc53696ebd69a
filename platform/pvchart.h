// The chart control the chart view fills: series of six kinds (bars,
// horizontal bars, lines, points, areas, pies) made of points with an X, a
// Y, a label and a colour, marks over the points in one of the marks
// styles, a title, a foot, axes and a legend; drawn by Qt Charts.
//
// The series and their points are plain model objects; the platform chart
// is rebuilt from them after the changes of one event (or at once, when it
// is asked for or painted), so a view may refill a chart point by point.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxchartmarks.h"
#include "foundation/pvxtypes.h"
#include "platform/pvcanvas.h"
#include "platform/pvwidgets.h"

// The chart a chart control shows, as the layers above see it: an opaque
// handle, defined nowhere outside platform/.
class TNativeChart;
class TChartViewWidget;
class TBitmap;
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
// are kept but not drawn (a pie that does not fit whole shows its first
// slices in the room left), the axes fit those drawn, and the foot says
// how many are shown.
constexpr int32_t cChartSeriesMax = 1000;
// The labelled X axis of lines, points and areas lays out every label
// against all the others (7,500 labels: seconds per layout, and a chart
// in sight is laid out again on each resize), and draws them one over the
// other where they do not fit. It labels every n-th point, as many as fit
// side by side, at most this many.
constexpr int32_t cChartAxisLabelsMax = 200;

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
  TChart* FChart = nullptr;
};

class TChart : public TWinControl {
public:
  explicit TChart(TComponent* AOwner = nullptr);
  ~TChart() override;

  // The chart owns the series added to it.
  void AddSeries(TChartSeries* ASeries);
  // Removes and frees series AIndex.
  void DeleteSeries(int32_t AIndex);
  void ClearSeries();
  int32_t SeriesCount() const { return static_cast<int32_t>(FSeries.size()); }
  TChartSeries* Series(int32_t AIndex) const { return FSeries.at(static_cast<size_t>(AIndex)).get(); }

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value);
  const std::string& Foot() const { return FFoot; }
  void SetFoot(const std::string& Value);
  bool AxisVisible() const { return FAxisVisible; }
  void SetAxisVisible(bool Value);
  void SetAxisTitles(const std::string& ABottom, const std::string& ALeft);
  bool LegendVisible() const { return FLegendVisible; }
  void SetLegendVisible(bool Value);
  TLegendAlignment LegendAlignment() const { return FLegendAlignment; }
  void SetLegendAlignment(TLegendAlignment Value);
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor Value);

  // The series the platform chart draws: all, or the first that fit in
  // cChartSeriesMax platform series (brought up to date first).
  int32_t ShownSeriesCount();
  // "Shown: 1000 of 3000 series" when some are left out, with ", 990 of
  // 20000 slices" when a pie shows its first slices only; empty otherwise.
  std::string ShownNote();

  // The platform chart, brought up to date with the series first.
  TNativeChart* NativeChart();
  // Brings the platform chart up to date now.
  void Rebuild();
  // The chart as a picture of the control's size (or of AWidth x AHeight).
  void PaintTo(TBitmap* ABitmap, int32_t AWidth = 0, int32_t AHeight = 0);
  // Puts the chart's picture on the clipboard.
  void CopyToClipboard();
  // The marks of the series and the foot, drawn over the platform's chart
  // (its view does so after the chart; tests pass a recording canvas).
  void DrawMarks(TCanvas* ACanvas);

private:
  friend class TChartSeries;
  friend class TChartViewWidget;
  void Changed();
  // Makes a new platform chart of the model and shows it.
  void Build();
  // Shows an empty platform chart.
  void ShowEmpty();
  // Gives the platform chart's series the values of the model's, which
  // differ from those it was built from in values only; false where it
  // cannot (it is then built anew).
  bool UpdateValues();

  // What the platform chart draws besides the series.
  struct TFrame {
    std::string Title, Foot, BottomTitle, LeftTitle;
    bool AxisVisible = true, LegendVisible = true;
    TLegendAlignment LegendAlignment = laRight;
    TColor BackColor = clWhite;
    // The dense series are drawn a column of pixels at a time.
    int32_t Width = 0, Height = 0;
    bool operator==(const TFrame&) const = default;
  };
  TFrame Frame() const;

  struct TRender;
  TChartViewWidget* FView;
  std::unique_ptr<TRender> FRender;
  std::vector<std::unique_ptr<TChartSeries>> FSeries;
  std::string FTitle;
  std::string FFoot;
  std::string FBottomTitle;
  std::string FLeftTitle;
  bool FAxisVisible = true;
  bool FLegendVisible = true;
  TLegendAlignment FLegendAlignment = laRight;
  TColor FBackColor = clWhite;
  bool FDirty = true;
  bool FRebuildQueued = false;
  // What the platform chart was built from: a view fills its chart anew
  // on every change of its slice, most often with the same points (a
  // field moved on the other axis); the same points are not drawn anew.
  // A copy of the points is kept, not the series: holding the old series
  // while the new are made cost more in fresh memory than comparing them
  // saved. The labels stand one after the other in one text.
  struct TBuiltPoint {
    double X, Y;
    TColor Color;
    uint32_t LabelSize;
  };
  struct TBuiltSeries {
    TChartSeries::TLook Look;
    std::vector<TBuiltPoint> Points;
    std::string Labels;
  };
  // How the series differ from those the platform chart was built from:
  // not at all, in the values of their points only, or otherwise.
  enum TRefill : uint8_t { rfSame, rfValues, rfOther };
  static TRefill Compare(const TChartSeries& ASeries, const TBuiltSeries& ABuilt);
  void KeepBuilt();
  TFrame FBuiltFrame;
  std::vector<TBuiltSeries> FBuilt;
  bool FBuiltValid = false;
  std::shared_ptr<bool> FAlive;
};
