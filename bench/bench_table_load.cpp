// The load of one SQLite table (every column) into a cube, timed: writes
// the timing JSON of the anchors' runners with the one benchmark "load"
// (runs_ms, median_ms, the process's processor time of each run in
// cpu_runs_ms and median_cpu_ms, result_rows), beside DuckDB's load of the
// same rows from CSV (bench/run_table_load.sh). PV_LOAD_WORKERS sets the
// load's threads beside the calling one (-1: row by row). With
// PV_LOAD_PROFILE the cube's load timers are printed after the last run.
//
// usage: bench_table_load --sqlite F.sqlite --table T [--runs 5] [--warmup 1] [--out timings.json]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxloaders.h"
#include "rtl/sqlite_dataset.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const size_t n = AValues.size();
  return n == 0 ? NAN : (n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2);
}

std::string List(const std::vector<double>& AValues) {
  std::string r = "[";
  for (size_t i = 0; i < AValues.size(); ++i) r += (i ? ", " : "") + std::to_string(AValues[i]);
  return r + "]";
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, table, out;
  int runs = 5, warmup = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--sqlite")
      file = v;
    else if (k == "--table")
      table = v;
    else if (k == "--out")
      out = v;
    else if (k == "--runs")
      runs = std::max(1, std::atoi(v.c_str()));
    else if (k == "--warmup")
      warmup = std::max(0, std::atoi(v.c_str()));
  }
  if (file.empty() || table.empty()) {
    std::fprintf(stderr, "usage: %s --sqlite F.sqlite --table T [--runs 5] [--warmup 1] [--out timings.json]\n",
                 argv[0]);
    return 2;
  }
  if (const char* w = std::getenv("PV_LOAD_WORKERS")) pvxSetLoadWorkers(std::atoi(w));
  TSQLiteQuery query;
  query.SetDatabaseName(file);
  query.SetTableName(table);
  TpvxDBDataSet dataSet;
  dataSet.SetDataSet(&query);
  TpvxDataSource source;
  source.SetDataSet(&dataSet);
  std::vector<double> warm, wall, cpu;
  int32_t records = 0;
  std::unique_ptr<TpvxCube> cube;
  for (int i = 0; i < warmup + runs; ++i) {
    cube = std::make_unique<TpvxCube>();
    cube->SetDataSource(&source);
    cube->SetCubeSource(pvcs_DataSource);
    const double w = NowMs(), c = CpuMs();
    cube->Open();
    if (!cube->Active()) {
      std::fprintf(stderr, "the table did not load: %s\n", cube->LastError().c_str());
      return 1;
    }
    records = cube->RecordCount();
    if (i < warmup) {
      warm.push_back(NowMs() - w);
    } else {
      wall.push_back(NowMs() - w);
      cpu.push_back(CpuMs() - c);
    }
  }
  const TpvxLoadCounts counts = pvxLastLoadCounts();
  std::fprintf(stderr, "Pivora load of %s: %d records, median %.1f ms, processor %.1f ms (%lld batches, %d readers)\n",
               table.c_str(), records, Median(wall), Median(cpu), static_cast<long long>(counts.Batches),
               counts.Readers);
  if (std::getenv("PV_LOAD_PROFILE")) {
    TpvxCubeTimeStat* s = cube->GetTimeStat();
    std::fprintf(stderr, "  load timers: moving %u ms, getting data %u ms, converting %u ms\n", s->DBMoveTime,
                 s->DBGetDataTime, s->ConvertTime);
  }
  if (!out.empty())
    std::ofstream(out) << "{\n \"engine\": \"pivora\",\n \"benchmarks\": {\n  \"load\": {\"warmup_ms\": " << List(warm)
                       << ", \"runs_ms\": " << List(wall) << ", \"median_ms\": " << Median(wall)
                       << ", \"cpu_runs_ms\": " << List(cpu) << ", \"median_cpu_ms\": " << Median(cpu)
                       << ", \"result_rows\": " << records << "}\n }\n}\n";
  return 0;
}
