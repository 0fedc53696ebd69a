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
#include <memory>
#include <string>
#include <vector>

#include "platform/pvcanvas.h"
#include "platform/pvchartseries.h"
#include "platform/pvwidgets.h"

// The chart a chart control shows, as the layers above see it: an opaque
// handle, defined nowhere outside platform/.
class TNativeChart;
class TChartViewWidget;
class TChartRender;
class TBitmap;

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
  // What the foot says is left out: "Shown: 1000 of 3000 series" when
  // some series are, and "Shown: 333 of 400 pies, 999 of 1200 slices" when
  // some pie or slice is (the series too where some are not pies); empty
  // when all are drawn.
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
  void Changed();
  TChartFrame Frame() const;

  TChartViewWidget* FView;
  std::unique_ptr<TChartRender> FRender;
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
  TChartFrame FBuiltFrame;
  std::vector<TBuiltSeries> FBuilt;
  bool FBuiltValid = false;
  std::shared_ptr<bool> FAlive;
};
