// Charts as the chart view fills them, in processor time (the best of a
// few runs), each at two sizes ten times apart with the ratio of the
// larger to the smaller: a chart that grows with its points gives about
// 10, one that looks at every point as each is added about 100.
//
//   --series: a chart in sight with many line series of eight points each,
//     as the chart view makes of a large field on the series axis: built,
//     painted, rebuilt after a change and freed (default 2,000 and 20,000
//     series). The platform chart draws at most cChartSeriesMax of them, so
//     past that bound only the series' own upkeep grows.
//   --categories: three series of many labelled points each (a pivot
//     thousands of rows long on the categories axis), as lines and as
//     bars, the points numbered as the chart view numbers text categories
//     (default 20,000 and 200,000 categories).
//   --slice: a slice of many rows (one field of that many values, three
//     measures) whose chart follows it (bars and lines in sight, bars out
//     of sight, a line for each row in sight): the processor time of a change of the slice (a measure's
//     function switched, the column field taken off, put back) without the
//     chart and with it, the platform chart's rebuild and a paint included
//     (default 20,000 rows).
//
// With no mode all three run at their defaults and the program says
// whether ten times the points cost at most 15 times the time, and
// whether the chart adds no more to a change of the slice of 20,000 rows
// than the slice's own recalculation takes; it exits with 1 when not.
//
//   bench_chart [--series|--categories [small large] | --slice [rows...]]
//   bench_chart --count own|bar|line|hidden|series [function|off|on]   (for callgrind: see CountChanges)
#include <QChartView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_cubes.h"
#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvchart.h"
#include "platform/pvcontrols.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "views/pvxchartview.h"

namespace {

constexpr int32_t kPoints = 8;
// Ten times the points may cost this many times the time.
constexpr double kRatioMax = 15;

struct TTimes {
  double Build = 1e30, Paint = 1e30, Rebuild = 1e30, Free = 1e30;
  int32_t Series = 0;
  double All() const { return Build + Paint + Rebuild + Free; }
};

struct TShape {
  int32_t Series = 0, Points = kPoints;
  TChartSeriesKind Kind = skLine;
};

void Fill(TChart& AChart, const TShape& AShape) {
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"};
  for (int32_t i = 0; i < AShape.Series; ++i) {
    auto* s = new TChartSeries(AShape.Kind);
    s->SetTitle("Series " + std::to_string(i));
    s->SetSeriesColor(static_cast<TColor>(0x010203 * (i % 64)));
    AChart.AddSeries(s);
    // Each point one further than the series' last, as text categories are.
    for (int32_t j = 0; j < AShape.Points; ++j)
      s->AddXY(s->MaxXValue() + 1, (i * 7 + j * 13) % 101,
               AShape.Points == kPoints ? months[j] : "Day " + std::to_string(j + 1));
  }
}

TTimes Measure(const TShape& AShape, int ARuns) {
  TTimes t;
  for (int run = 0; run < ARuns; ++run) {
    double start = pvbench::CpuMs();
    auto chart = std::make_unique<TChart>();
    chart->SetBounds(0, 0, 800, 600);
    chart->SetVisible(true);
    pvxQt<QChartView>(chart->Widget())->show();
    Fill(*chart, AShape);
    chart->Rebuild();
    t.Build = std::min(t.Build, pvbench::CpuMs() - start);

    start = pvbench::CpuMs();
    TBitmap picture;
    chart->PaintTo(&picture);
    t.Paint = std::min(t.Paint, pvbench::CpuMs() - start);

    start = pvbench::CpuMs();
    chart->SetTitle("Changed");
    chart->Rebuild();
    chart->PaintTo(&picture);
    t.Rebuild = std::min(t.Rebuild, pvbench::CpuMs() - start);
    t.Series = static_cast<int32_t>(pvxQt(chart->NativeChart())->series().size());

    start = pvbench::CpuMs();
    chart.reset();
    pvxProcessQueuedCalls();
    t.Free = std::min(t.Free, pvbench::CpuMs() - start);
  }
  return t;
}

void Row(const char* AName, double ASmall, double ALarge) {
  std::printf("%-24s %10.1f ms %10.1f ms %8.1f\n", AName, ASmall, ALarge, ALarge / ASmall);
}

// The table of two sizes; True when the larger cost at most kRatioMax
// times the smaller.
bool Rows(const char* AWhat, int32_t ASmall, int32_t ALarge, const TTimes& a, const TTimes& b) {
  std::printf("%-24s %10d    %10d    %8s\n", AWhat, ASmall, ALarge, "ratio");
  Row("build in sight", a.Build, b.Build);
  Row("first paint", a.Paint, b.Paint);
  Row("rebuild and paint", a.Rebuild, b.Rebuild);
  Row("free", a.Free, b.Free);
  Row("all (processor time)", a.All(), b.All());
  const bool ok = b.All() <= kRatioMax * (static_cast<double>(ALarge) / ASmall / 10) * a.All();
  std::printf("%s: %s\n\n", AWhat, ok ? "within the bound" : "OVER THE BOUND");
  return ok;
}

bool Series(int32_t ASmall, int32_t ALarge) {
  const TTimes a = Measure({ASmall}, 3), b = Measure({ALarge}, 2);
  bool ok = Rows("line series", ASmall, ALarge, a, b);
  const bool whole = a.Series == std::min(ASmall, cChartSeriesMax) && b.Series == std::min(ALarge, cChartSeriesMax);
  std::printf("platform series: %d and %d (bound %d) %s\n\n", a.Series, b.Series, cChartSeriesMax,
              whole ? "as expected" : "WRONG");
  return ok && whole;
}

bool Categories(int32_t ASmall, int32_t ALarge) {
  bool ok = true;
  for (TChartSeriesKind kind : {skLine, skBar}) {
    const TTimes a = Measure({3, ASmall, kind}, 5), b = Measure({3, ALarge, kind}, 5);
    ok = Rows(kind == skLine ? "line categories" : "bar categories", ASmall, ALarge, a, b) && ok;
  }
  return ok;
}

// ------------------------------------------------------------------ slice

// OrderNo (ARows values, two records each), Year (three) and Quantity.
void OpenOrders(TpvxCube& ACube, int32_t ARows) {
  pvbench::OpenFilled(ACube, [ARows](TpvxCube& ASource) {
    const int32_t records = 2 * ARows;
    const auto dicts =
        pvbench::AddIntegerFields(ASource, {{"OrderNo", 1, ARows}, {"Year", 2021, 3}, {"Quantity", 1, 100}}, records);
    pvbench::TLcg x;
    for (int32_t r = 0; r < records; ++r) {
      PpvxCUVArray rec = ASource.SourceHolder()->GetSourceRec(r);
      rec[0] = dicts[0]->List()[r / 2];
      rec[1] = dicts[1]->List()[(x.Next() >> 8) % 3];
      rec[2] = dicts[2]->List()[(x.Next() >> 8) % 100];
    }
  });
}

// A change of the slice, done on the slice.
using TChange = void (*)(TpvxSlice& ASlice);

// The first measure's function switched: the cells are computed again.
void SwitchFunction(TpvxSlice& ASlice) {
  TpvxMeasureField* m = ASlice.MeasuresContainer()->GetMeasure(0);
  m->SetAgrFunc(m->AgrFunc() == af_Sum ? af_Max : af_Sum);
}

// The column field (Year, the columns' only field) taken off or put back:
// a whole recalculation (the axes' trees and the cells).
void TakeOffColumnField(TpvxSlice& ASlice) {
  if (ASlice.XAxisContainer()->GetLevelCount() > 0)
    ASlice.XAxisContainer()->RemoveField(ASlice.SliceFields()->GetItemByName("Year"));
}

void PutBackColumnField(TpvxSlice& ASlice) {
  if (ASlice.XAxisContainer()->GetLevelCount() == 0)
    ASlice.XAxisContainer()->AddDimension(ASlice.SliceFields()->GetItemByName("Year"));
}

// A change measured, after what makes it one (Prepare, not measured): the
// field is taken off and put back in separate runs, so the runs with the
// chart and without it make the same change (the two differ in cost).
struct TChangeCase {
  const char* Name;
  TChange Change;
  TChange Prepare;
};

// The processor time of a change of the slice with what follows it (the
// chart's queued rebuild and a paint).
__attribute__((noinline)) double SliceChange(TpvxSlice& ASlice, TChange AChange, TpvxChart& AChart) {
  TBitmap picture;
  const TNativeChart* shown = AChart.Visible() ? AChart.NativeChart() : nullptr;
  const double start = pvbench::CpuMs();
  AChange(ASlice);
  pvxProcessQueuedCalls();
  // A chart out of sight is built when it shows, not painted now; one in
  // sight is painted when its platform chart was built anew (the window
  // system asks for no paint of a chart kept as it was).
  if (AChart.Visible() && AChart.NativeChart() != shown) AChart.PaintTo(&picture);
  return pvbench::CpuMs() - start;
}

// ACase prepared, then measured.
double CaseTime(TpvxSlice& ASlice, const TChangeCase& ACase, TpvxChart& AChart) {
  if (ACase.Prepare != nullptr) {
    ACase.Prepare(ASlice);
    pvxProcessQueuedCalls();
  }
  return SliceChange(ASlice, ACase.Change, AChart);
}

double Least(const std::vector<double>& AValues) { return *std::min_element(AValues.begin(), AValues.end()); }

// The slice: OrderNo on the rows, Year on the columns, three measures.
void ArrangeSlice(TpvxSlice& ASlice) {
  TpvxSliceFields* f = ASlice.SliceFields();
  ASlice.BeginUpdate();
  ASlice.YAxisContainer()->AddDimension(f->GetItemByName("OrderNo"));
  ASlice.XAxisContainer()->AddDimension(f->GetItemByName("Year"));
  TpvxMeasuresContainer* m = ASlice.MeasuresContainer();
  m->AddMeasure(f->GetItemByName("Quantity"), "sum", "Sum", af_Sum);
  m->AddMeasure(f->GetItemByName("Quantity"), "count", "Count", af_Count);
  m->AddMeasure(f->GetItemByName("Quantity"), "max", "Max", af_Max);
  m->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}

// How a chart follows the slice.
struct TFollow {
  TpvxSeriesType Kind = stTBarSeries;
  // In sight, or on a page not shown.
  bool InSight = true;
  // A series for each row (the measures its categories), not a series for
  // each measure.
  bool SeriesFromRows = false;
};

// The chart following ASlice as AFollow says.
void FollowSlice(TpvxChart& AChart, TpvxSlice& ASlice, const TFollow& AFollow) {
  AChart.SetBounds(0, 0, 800, 600);
  AChart.SetVisible(AFollow.InSight);
  if (AFollow.InSight) pvxQt<QChartView>(AChart.Widget())->show();
  AChart.SetpvSeriesType(AFollow.Kind);
  if (AFollow.SeriesFromRows) {
    AChart.SetTypeChartData(tcd_ByMeasuresAxis);
    AChart.SetSeriesAxis(ar_RowAxis);
  }
  AChart.SetSlice(&ASlice);
  AChart.SetActive(true);
  pvxProcessQueuedCalls();
}

const std::vector<TChangeCase> kChanges = {{"a measure's function switched", SwitchFunction, nullptr},
                                           {"a field taken off", TakeOffColumnField, PutBackColumnField},
                                           {"a field put back", PutBackColumnField, TakeOffColumnField}};

// The chart's share of a change of the slice and the slice's own time, in
// ms.
struct TShare {
  double Chart = 0, Own = 0;
};

// The chart's share of each change of a slice of ARows rows, for each way
// of following it, against the slice's own time. The runs with the chart following
// and with it switched off alternate, so the load of a shared machine
// falls on both alike; the least of each (the least disturbed) are
// compared.
std::vector<TShare> ChartShare(int32_t ARows) {
  const auto& changes = kChanges;
  TpvxCube cube;
  OpenOrders(cube, ARows);
  TpvxSlice slice;
  slice.SetCube(&cube);
  ArrangeSlice(slice);
  std::vector<TShare> shares;
  const std::vector<TFollow> charts = {
      {stTBarSeries, true}, {stTLineSeries, true}, {stTBarSeries, false}, {stTLineSeries, true, true}};
  // Fewer runs of the larger slices, whose changes take seconds.
  const int runs = ARows > 50000 ? 3 : 9;
  for (const TFollow& follow : charts) {
    TpvxChart chart;
    FollowSlice(chart, slice, follow);
    int32_t points = 0;
    for (int32_t i = 0; i < chart.SeriesCount(); ++i) points += chart.Series(i)->Count();
    std::printf("slice of %d rows, %s chart of %d series and %d points %s:\n", ARows,
                follow.Kind == stTBarSeries ? "bar" : "line", chart.SeriesCount(), points,
                follow.InSight ? "in sight (a paint after each change)" : "out of sight");
    for (size_t i = 0; i < changes.size(); ++i) {
      std::vector<double> own, with;
      for (int run = 0; run < runs; ++run) {
        // The chart emptied outside the time.
        chart.SetActive(false);
        pvxProcessQueuedCalls();
        own.push_back(CaseTime(slice, changes[i], chart));
        chart.SetActive(true);
        pvxProcessQueuedCalls();
        with.push_back(CaseTime(slice, changes[i], chart));
      }
      const double o = Least(own), w = Least(with);
      shares.push_back({w - o, o});
      std::printf("  %-32s the slice %8.1f ms, with the chart %8.1f ms: the chart's share %8.1f ms (%.2f)\n",
                  changes[i].Name, o, w, w - o, (w - o) / o);
    }
    chart.SetSlice(nullptr);
  }
  std::printf("\n");
  return shares;
}

// True when at 20,000 rows the chart's share of each change is at most the
// slice's own time.
bool Slice(const std::vector<int32_t>& ARows) {
  bool ok = true;
  std::vector<std::vector<TShare>> shares;
  for (int32_t rows : ARows) {
    shares.push_back(ChartShare(rows));
    if (rows == 20000)
      for (const TShare& share : shares.back()) ok = share.Chart <= share.Own && ok;
  }
  for (size_t i = 1; i < ARows.size(); ++i)
    for (size_t k = 0; k < shares[i].size(); ++k)
      std::printf("the chart's share, %d rows against %d: %.1f times\n", ARows[i], ARows[0],
                  shares[i][k].Chart / shares[0][k].Chart);
  std::printf("slice: %s\n\n", ok ? "the chart adds no more than the slice takes" : "THE CHART ADDS MORE");
  return ok;
}

// Four of each change of a slice of 20,000 rows after two to warm up, the
// chart following as AKind says ("bar", "line", "hidden": a bar chart out
// of sight, "series": a line a row, "own": switched off), for counting the instructions of
// SliceChange under callgrind (--toggle-collect). AChange names one change
// ("function", "off": the field taken off, "on": put back); empty: all.
int CountChanges(const std::string& AKind, const std::string& AChange) {
  TpvxCube cube;
  OpenOrders(cube, 20000);
  TpvxSlice slice;
  slice.SetCube(&cube);
  ArrangeSlice(slice);
  TpvxChart chart;
  FollowSlice(
      chart, slice,
      {AKind == "line" || AKind == "series" ? stTLineSeries : stTBarSeries, AKind != "hidden", AKind == "series"});
  chart.SetActive(AKind != "own");
  const char* names[] = {"function", "off", "on"};
  for (size_t i = 0; i < kChanges.size(); ++i) {
    if (!AChange.empty() && AChange != names[i]) continue;
    for (int run = 0; run < 6; ++run) {
      if (run < 2) {
        if (kChanges[i].Prepare != nullptr) kChanges[i].Prepare(slice);
        kChanges[i].Change(slice);
        pvxProcessQueuedCalls();
      } else {
        CaseTime(slice, kChanges[i], chart);
      }
    }
  }
  chart.SetSlice(nullptr);
  return 0;
}

int32_t Arg(int argc, char** argv, int AIndex, int32_t ADefault) {
  return argc > AIndex ? std::atoi(argv[AIndex]) : ADefault;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxEnsurePlatform();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--categories") return Categories(Arg(argc, argv, 2, 20000), Arg(argc, argv, 3, 200000)) ? 0 : 1;
  if (mode == "--series") return Series(Arg(argc, argv, 2, 2000), Arg(argc, argv, 3, 20000)) ? 0 : 1;
  if (mode == "--count") return CountChanges(argc > 2 ? argv[2] : "own", argc > 3 ? argv[3] : "");
  if (mode == "--slice") {
    std::vector<int32_t> rows;
    for (int i = 2; i < argc; ++i) rows.push_back(std::atoi(argv[i]));
    if (rows.empty()) rows.push_back(20000);
    return Slice(rows) ? 0 : 1;
  }
  bool ok = Categories(20000, 200000);
  ok = Series(2000, 20000) && ok;
  ok = Slice({20000}) && ok;
  return ok ? 0 : 1;
}
