// A chart in sight with many line series, as the chart view makes of a
// large field on the series axis: building it, painting it, rebuilding it
// after a change and freeing it, for 300 and for 3,000 series of eight
// points each (the best of a few). Prints the times and the ratio of the
// larger to the smaller (ten times the series: a linear build gives about
// 10, one that redecorates every series as each is added about 100; the
// platform chart draws at most cChartSeriesMax of them, so past that
// bound only the series' own upkeep grows).
//
// With --categories: three series of many labelled points each (a pivot
// thousands of columns wide on the categories axis), as lines and as bars.
//
//   bench_chart [small large]
//   bench_chart --categories [small large]
#include <QChartView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/native/pvnative.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvchart.h"
#include "platform/pvcontrols.h"

namespace {

constexpr int32_t kPoints = 8;

struct TTimes {
  double Build = 1e30, Paint = 1e30, Rebuild = 1e30, Free = 1e30;
  int32_t Series = 0;
};

double Since(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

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
    for (int32_t j = 0; j < AShape.Points; ++j)
      s->AddXY(j + 1, (i * 7 + j * 13) % 101, AShape.Points == kPoints ? months[j] : "Day " + std::to_string(j + 1));
    AChart.AddSeries(s);
  }
}

TTimes Measure(const TShape& AShape, int ARuns) {
  TTimes t;
  for (int run = 0; run < ARuns; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto chart = std::make_unique<TChart>();
    chart->SetBounds(0, 0, 800, 600);
    chart->SetVisible(true);
    pvxQt<QChartView>(chart->Widget())->show();
    Fill(*chart, AShape);
    chart->Rebuild();
    t.Build = std::min(t.Build, Since(start));

    start = std::chrono::steady_clock::now();
    TBitmap picture;
    chart->PaintTo(&picture);
    t.Paint = std::min(t.Paint, Since(start));

    start = std::chrono::steady_clock::now();
    chart->SetTitle("Changed");
    chart->Rebuild();
    t.Rebuild = std::min(t.Rebuild, Since(start));
    t.Series = static_cast<int32_t>(pvxQt(chart->NativeChart())->series().size());

    start = std::chrono::steady_clock::now();
    chart.reset();
    pvxProcessQueuedCalls();
    t.Free = std::min(t.Free, Since(start));
  }
  return t;
}

void Row(const char* AName, double ASmall, double ALarge) {
  std::printf("%-22s %10.1f ms %10.1f ms %8.1f\n", AName, ASmall * 1e3, ALarge * 1e3, ALarge / ASmall);
}


void Rows(const TTimes& a, const TTimes& b) {
  Row("build in sight", a.Build, b.Build);
  Row("first paint", a.Paint, b.Paint);
  Row("rebuild after change", a.Rebuild, b.Rebuild);
  Row("free", a.Free, b.Free);
  Row("all", a.Build + a.Paint + a.Rebuild + a.Free, b.Build + b.Paint + b.Rebuild + b.Free);
}

int Categories(int32_t ASmall, int32_t ALarge) {
  for (TChartSeriesKind kind : {skLine, skBar}) {
    const TTimes a = Measure({3, ASmall, kind}, 3), b = Measure({3, ALarge, kind}, 2);
    std::printf("%-22s %10d    %10d    %8s\n", kind == skLine ? "line categories" : "bar categories", ASmall, ALarge,
                "ratio");
    Rows(a, b);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxEnsurePlatform();
  const bool categories = argc > 1 && std::string(argv[1]) == "--categories";
  const int arg = categories ? 2 : 1;
  const int32_t small = argc > arg + 1 ? std::atoi(argv[arg]) : categories ? 750 : 300;
  const int32_t large = argc > arg + 1 ? std::atoi(argv[arg + 1]) : categories ? 7500 : 3000;
  if (categories) return Categories(small, large);
  const TTimes a = Measure({small}, 3), b = Measure({large}, 2);
  std::printf("%-22s %10d    %10d    %8s\n", "line series", small, large, "ratio");
  Rows(a, b);
  const bool whole = a.Series == std::min(small, cChartSeriesMax) && b.Series == std::min(large, cChartSeriesMax);
  std::printf("platform series: %d and %d (bound %d) %s\n", a.Series, b.Series, cChartSeriesMax,
              whole ? "as expected" : "WRONG");
  return whole ? 0 : 1;
}
