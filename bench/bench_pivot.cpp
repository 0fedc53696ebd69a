// The reference pivots of the orders table, computed by a slice: the table
// is loaded from SQLite into a cube once ("load"); each of p1, p2, topn,
// p1_filter and p1_int (p1's layout over the integer quantity) then lays
// the pivot out on a fresh slice (source trees, axis trees, every cell of
// every measure; for topn the ranking of the products and the second
// build with one "Other" member per category) and reads every cell once
// through the cell record (value and display text), a block of rows at a
// time, as an export materialises the result.
// Writes the timing JSON of the anchors' runners (per pivot runs_ms,
// median_ms, result_rows; besides, the process's processor time of each
// timed run, cpu_runs_ms and median_cpu_ms) and, with --check, the cells
// in the anchors' check form; prints the process's memory after p2.
//
// usage: bench_pivot --sqlite F.sqlite [--out timings.json] [--check cells.json]
//                    [--only load,p1,p2,topn,p1_filter,p1_int] [--runs 5] [--warmup 1]
// (its own main: it is run by bench/run_pivot_anchor.sh beside DuckDB)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxfilters.h"
#include "cube/pvxloaders.h"
#include "rtl/sqlite_dataset.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;

struct TArgs {
  std::string Sqlite, Out, Check;
  std::vector<std::string> Only{"load", "p1", "p2", "topn", "p1_filter", "p1_int"};
  int Runs = 5, Warmup = 1;
};

double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

std::string JsonString(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

// The member of a node as the anchors key it: the value's text, or
// "(others)" for the Top-N others member.
std::string MemberKey(TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex) {
  const TpvxAxisTree& t = AAxis->AxisTree();
  const int32_t node = t.Level(ALevel).Nodes[static_cast<size_t>(AIndex)].SSelfNode;
  if (AAxis->SourceTree()->Level(ALevel).NodeType[static_cast<size_t>(node)] == pvATNT_OtherValue) return "(others)";
  const int32_t uv = AAxis->SourceTree()->Level(ALevel).Index[static_cast<size_t>(node)];
  TpvxAxisField* f = AAxis->Fields()->GetItem(t.Level(ALevel).RegionFieldIndex);
  const Variant v = f->SliceField()->GetUVValue(uv);
  if (v.VType() == varDouble) return JsonNumber(v.AsDouble());
  return VarToStr(v);
}

// The path of a cell of an axis: its members from level 0, empty texts
// below its level, AWidth members in all.
std::vector<std::string> PathOf(TpvxAxisContainer* AAxis, int16_t ALevel, int32_t AIndex, int AWidth) {
  std::vector<std::string> p(static_cast<size_t>(AWidth));
  const TpvxAxisTree& t = AAxis->AxisTree();
  for (int16_t l = ALevel; l >= 0; --l) {
    p[static_cast<size_t>(l)] = MemberKey(AAxis, l, AIndex);
    AIndex = t.Level(l).Nodes[static_cast<size_t>(AIndex)].IndParent;
  }
  return p;
}

struct TPivot {
  std::vector<std::string> Rows, Cols;  // fields on the row (Y) and column (X) axis
  struct TMeasure {
    std::string Field;  // empty: a record counter
    TpvxAgrFunc Func;
  };
  std::vector<TMeasure> Measures;
  bool Filter = false;
  // The top members of the last row field by the first measure, with one
  // others member per parent (0: none).
  int32_t TopN = 0;
};

// Lays the pivot out on a new slice of the cube, computes it, reads every
// cell once; the result rows are the cells with a value. With ACheck the
// cells are gathered in the anchors' check form.
int32_t RunPivot(TpvxCube& ACube, const TPivot& APivot, std::map<std::string, std::vector<double>>* ACheck) {
  TpvxSlice slice;
  slice.SetCube(&ACube);
  auto* mc = slice.MeasuresContainer();
  TpvxAxisContainer* x = slice.XAxisContainer();
  TpvxAxisContainer* y = slice.YAxisContainer();
  // With PV_BENCH_STEPS the time spent in each rebuild step is printed;
  // with PV_BENCH_SEQ as well each step's time in the order they ran.
  std::map<std::string, double> stepMs;
  std::string stepName;
  double stepAt = 0;
  if (std::getenv("PV_BENCH_STEPS"))
    slice.OnRecalcStep = [&](TpvxSlice*, TpvxRecalcStep AStep, TpvxAxisContainer* AAxis) {
      const double now = NowMs();
      if (!stepName.empty()) stepMs[stepName] += now - stepAt;
      if (!stepName.empty() && std::getenv("PV_BENCH_SEQ"))
        std::fprintf(stderr, " %s:%.1f", stepName.c_str(), now - stepAt);
      stepName = std::to_string(static_cast<int>(AStep)) + (AAxis ? (AAxis->IsX() ? "x" : "y") : "");
      stepAt = now;
    };
  const double start = NowMs();
  slice.BeginUpdate();
  // The filter is part of the question: set with the layout in one update
  // bracket, as a user sets up a view, so the slice computes once.
  if (APivot.Filter) {
    // The region and three categories excluded, as one filter change.
    TpvxFilterManager* fm = slice.FilterManager();
    fm->StartChangeExt();
    auto exclude = [&](const char* AField, const std::vector<std::string>& AValues) {
      TpvxSliceField* f = slice.SliceFields()->GetItemByName(AField);
      for (const std::string& v : AValues) f->SetUVFilterOfValue(Variant(v), false);
    };
    exclude("region", {"Middle East and Africa"});
    exclude("category", {"Electronics", "Seafood", "Toys"});
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  }

  for (const std::string& f : APivot.Rows) y->AddDimension(slice.SliceFields()->GetItemByName(f));
  for (const std::string& f : APivot.Cols) x->AddDimension(slice.SliceFields()->GetItemByName(f));
  for (const TPivot::TMeasure& m : APivot.Measures)
    mc->AddMeasure(m.Field.empty() ? nullptr : slice.SliceFields()->GetItemByName(m.Field), "", "", m.Func);
  mc->SetContainer(x);
  if (APivot.TopN > 0)
    slice.TopNs()->SetTopN(y->Fields()->GetItem(y->FieldCount() - 1), mc->GetMeasure(0), ttMax, APivot.TopN, true);
  slice.EndUpdate();
  const double built = NowMs();
  if (!stepName.empty()) {
    stepMs[stepName] += built - stepAt;
    for (const auto& [k, v] : stepMs) std::fprintf(stderr, " step %s %.1f ms;", k.c_str(), v);
    std::fprintf(stderr, "\n");
  }
  // Every cell through the grid's read: the visible columns (each member's
  // measures side by side) by the visible rows, a block of rows at a time
  // as an export reads them (GetMeasureCells, on the workers).
  const bool baseIsX = mc->BaseAxisIsX();
  const int16_t xLevels = x->AxisTree().LevelCount(), yLevels = y->AxisTree().LevelCount();
  const int16_t measures = mc->GetCount();
  const int32_t cols = slice.GetColCount(), rowCount = slice.GetRowCount();
  const int32_t blockRows = std::max<int32_t>(1, (int32_t(1) << 19) / std::max<int32_t>(cols, 1));
  int32_t rows = 0;
  // Kept from pivot to pivot, as an export keeps its buffer of cells.
  static std::vector<TpvxMeasureCell> block;
  std::vector<int32_t> seen(static_cast<size_t>(x->AxisTree().CellsCount()), -1);
  std::map<int32_t, std::vector<double>> rowCells;
  for (int32_t first = 0; first < rowCount; first += blockRows) {
    const int32_t n = std::min(blockRows, rowCount - first);
    slice.GetMeasureCells(first, n, block);
    for (int32_t r = first; r < first + n; ++r) {
      rowCells.clear();
      for (int32_t c = 0; c < cols; ++c) {
        const TpvxMeasureCell& cell = block[static_cast<size_t>(r - first) * static_cast<size_t>(cols) + c];
        if (cell.Value.IsEmptyOrNull()) continue;
        const int32_t xCell = baseIsX ? cell.BaseIndex : cell.SecondIndex;
        if (seen[static_cast<size_t>(xCell)] != r) {
          seen[static_cast<size_t>(xCell)] = r;
          ++rows;
        }
        if (!ACheck) continue;
        std::vector<double>& v = rowCells[xCell];
        v.resize(static_cast<size_t>(measures), NAN);
        v[static_cast<size_t>(cell.MeasureIndex)] = cell.Value.AsDouble();
      }
      if (!ACheck || rowCells.empty()) continue;
      int16_t yl = 0, m = 0, a = -1;
      int32_t yi = 0;
      y->VisIndexToTreeCellPos(r, yl, yi, m, a);
      const std::vector<std::string> rowPath = PathOf(y, yl, yi, yLevels);
      for (const auto& [xCell, values] : rowCells) {
        std::vector<std::string> key = rowPath;
        const TpvxAxisTree& t = x->AxisTree();
        for (std::string& s : PathOf(x, t.LevelOf(xCell), t.IndexInLevel(xCell), xLevels)) key.push_back(s);
        std::string k;
        for (size_t i = 0; i < key.size(); ++i) k += (i ? "|" : "") + key[i];
        (*ACheck)[k] = values;
      }
    }
  }
  if (std::getenv("PV_BENCH_VERBOSE"))
    std::fprintf(stderr, "  build %.1f ms (matrix %u ms), read %.1f ms\n", built - start,
                 slice.TimeStat().DataBuildTime, NowMs() - built);
  return rows;
}

// The times of a benchmark's runs: wall time of the warm-up runs and of
// the timed ones, and the process's processor time of the timed ones (all
// its threads), in milliseconds.
struct TTimes {
  std::vector<double> Warm, Runs, Cpu;

  // Runs ARun AWarmup times, then ARuns times timed.
  void Measure(int AWarmup, int ARuns, const std::function<void()>& ARun) {
    *this = {};
    for (int i = 0; i < AWarmup + ARuns; ++i) {
      const double t = NowMs(), c = CpuMs();
      ARun();
      if (i < AWarmup) {
        Warm.push_back(NowMs() - t);
      } else {
        Runs.push_back(NowMs() - t);
        Cpu.push_back(CpuMs() - c);
      }
    }
  }
};

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const size_t n = AValues.size();
  return n == 0 ? NAN : (n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2);
}

std::string TimingJson(const TTimes& ATimes, int32_t ARows) {
  auto list = [](const std::vector<double>& v) {
    std::string r = "[";
    for (size_t i = 0; i < v.size(); ++i) r += (i ? ", " : "") + JsonNumber(v[i]);
    return r + "]";
  };
  return "{\"warmup_ms\": " + list(ATimes.Warm) + ", \"runs_ms\": " + list(ATimes.Runs) +
         ", \"median_ms\": " + JsonNumber(Median(ATimes.Runs)) + ", \"cpu_runs_ms\": " + list(ATimes.Cpu) +
         ", \"median_cpu_ms\": " + JsonNumber(Median(ATimes.Cpu)) + ", \"result_rows\": " + std::to_string(ARows) + "}";
}

// The command line into AArgs; false (said on stderr) when it is wrong.
bool ParseArgs(int argc, char** argv, TArgs& AArgs) {
  TArgs& a = AArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto v = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", k.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (k == "--sqlite")
      a.Sqlite = v();
    else if (k == "--out")
      a.Out = v();
    else if (k == "--check")
      a.Check = v();
    else if (k == "--runs")
      a.Runs = std::atoi(v().c_str());
    else if (k == "--warmup")
      a.Warmup = std::atoi(v().c_str());
    else if (k == "--only") {
      a.Only.clear();
      std::stringstream s(v());
      for (std::string p; std::getline(s, p, ',');) a.Only.push_back(p);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", k.c_str());
      return false;
    }
  }
  if (a.Sqlite.empty()) {
    std::fprintf(stderr, "--sqlite is required\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks stay in the heap once freed, so each run reuses the pages
  // of the one before instead of faulting fresh ones in (an engine that
  // answers pivots repeatedly keeps its working memory the same way).
  if (!std::getenv("PV_BENCH_PLAIN_MALLOC")) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  // PV_COMPUTE_WORKERS sets the threads of the record passes (a negative
  // number keeps them on one thread), PV_LOAD_WORKERS those of the load.
  if (const char* w = std::getenv("PV_COMPUTE_WORKERS")) pvxSetComputeWorkers(std::atoi(w));
  if (const char* w = std::getenv("PV_LOAD_WORKERS")) pvxSetLoadWorkers(std::atoi(w));
  TArgs a;
  if (!ParseArgs(argc, argv, a)) return 2;

  // The columns the pivots read, with the year and month of the order date
  // taken as the SQLite anchor does.
  TSQLiteQuery query;
  query.SetDatabaseName(a.Sqlite);
  query.SetSQL(
      "SELECT region, country, CAST(substr(order_date, 1, 4) AS INTEGER) AS y, "
      "CAST(substr(order_date, 6, 2) AS INTEGER) AS m, category, product, customer, price, amount, quantity "
      "FROM orders");
  TpvxDBDataSet dataSet;
  dataSet.SetDataSet(&query);
  TpvxDataSource source;
  source.SetDataSet(&dataSet);
  std::unique_ptr<TpvxCube> cube;
  TTimes times;
  auto load = [&] {
    cube = std::make_unique<TpvxCube>();
    cube->SetDataSource(&source);
    cube->SetCubeSource(pvcs_DataSource);
    cube->Open();
  };
  const int workers = pvxComputeWorkers() < 0 ? 1 : std::max(1, pvxComputeThreadsFor(int64_t(1) << 40));
  std::string json = "{\n \"engine\": \"pivora\",\n \"label\": \"Pivora slice " + std::to_string(workers) +
                     " thr\",\n \"threads\": " + std::to_string(workers) + ",\n \"sqlite\": " + JsonString(a.Sqlite) +
                     ",\n \"benchmarks\": {";
  std::string check = "{";
  bool first = true, firstCheck = true;
  auto want = [&](const std::string& b) { return std::find(a.Only.begin(), a.Only.end(), b) != a.Only.end(); };

  if (want("load")) {
    times.Measure(a.Warmup, a.Runs, load);
    json += std::string(first ? "" : ",") + "\n  \"load\": " + TimingJson(times, cube->RecordCount());
    first = false;
    const TpvxLoadCounts c = pvxLastLoadCounts();
    std::fprintf(stderr,
                 "Pivora load: %d records (last load: %lld batches; %d readers, %lld ranges, waits for room %lld, "
                 "for a range %lld)\n",
                 cube->RecordCount(), static_cast<long long>(c.Batches), c.Readers, static_cast<long long>(c.Ranges),
                 static_cast<long long>(c.RoomWaits), static_cast<long long>(c.RangeWaits));
  } else {
    load();
  }
  if (!cube->Active() || cube->RecordCount() == 0) {
    std::fprintf(stderr, "the orders table did not load\n");
    return 1;
  }

  const TPivot p1{{"region", "country"}, {"y", "m"}, {{"amount", af_Sum}, {"", af_Count}}, false};
  TPivot p1f = p1;
  p1f.Filter = true;
  const TPivot p2{{"customer"},
                  {"category"},
                  {{"amount", af_Sum}, {"price", af_Avg}, {"amount", af_Variance}, {"product", af_CountOfUnique}},
                  false};
  TPivot topn{{"category", "product"}, {}, {{"amount", af_Sum}}, false};
  topn.TopN = 10;
  // p1's layout over the integer column.
  const TPivot p1i{{"region", "country"},
                   {"y", "m"},
                   {{"quantity", af_Sum}, {"quantity", af_Avg}, {"quantity", af_Max}, {"", af_Count}},
                   false};
  const std::pair<const char*, const TPivot*> pivots[] = {
      {"p1", &p1}, {"p2", &p2}, {"topn", &topn}, {"p1_filter", &p1f}, {"p1_int", &p1i}};
  double memAfterP2 = 0;
  for (const auto& [name, pivot] : pivots) {
    if (!want(name)) continue;
    int32_t rows = 0;
    times.Measure(a.Warmup, a.Runs, [&] { rows = RunPivot(*cube, *pivot, nullptr); });
    json += std::string(first ? "" : ",") + "\n  \"" + name + "\": " + TimingJson(times, rows);
    first = false;
    std::fprintf(stderr, "Pivora %s: median %.1f ms, processor %.1f ms (%d rows)\n", name, Median(times.Runs),
                 Median(times.Cpu), rows);
    if (std::string(name) == "p2") {
      // The cube and a slice holding the p2 pivot.
      TpvxSlice keep;
      keep.SetCube(cube.get());
      RunPivot(*cube, *pivot, nullptr);
      memAfterP2 = ResidentMB();
      std::fprintf(stderr, "Pivora memory after p2: %.1f MB resident\n", memAfterP2);
    }
    if (!a.Check.empty()) {
      std::map<std::string, std::vector<double>> cells;
      RunPivot(*cube, *pivot, &cells);
      check += std::string(firstCheck ? "" : ",") + "\n \"" + name + "\": {";
      firstCheck = false;
      bool f = true;
      for (const auto& [k, v] : cells) {
        // The reference lists the products and the others of each category,
        // no totals.
        if (pivot->TopN > 0 && (k.front() == '|' || k.back() == '|')) continue;
        check += std::string(f ? "" : ",") + "\n  " + JsonString(k) + ": [";
        for (size_t i = 0; i < v.size(); ++i) check += (i ? ", " : "") + JsonNumber(v[i]);
        check += "]";
        f = false;
      }
      check += "}";
    }
  }
  json += "\n },\n \"memory_after_p2_mb\": " + JsonNumber(memAfterP2) + "\n}\n";
  check += "\n}\n";
  if (!a.Out.empty()) std::ofstream(a.Out) << json;
  if (!a.Check.empty()) std::ofstream(a.Check) << check;
  return 0;
}
