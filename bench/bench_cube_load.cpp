// Loading a cube of 1,000,000 records x 8 fields (texts with 1,000 and
// 50,000 distinct values, integer, double, currency, Boolean, date) from a
// user dataset and from an SQLite table. Peak memory is the process's
// high-water mark (kilobytes) when each run ends; the user-dataset run is
// registered first so its figure is its own.
//
// The reference orders table (1,000,000 rows, 12 columns) is loaded too,
// beside a plain sqlite3 loop that reads every cell of every row in the
// same run; the load reports its time as a ratio to that loop (the median
// of the ratios of loop and load run back to back). PV_LOAD_WORKERS sets
// the load's threads beside the calling one (-1: row by row). The table
// comes from PV_ORDERS_SQLITE, or is generated into a temporary folder by
// the anchors' generator (PV_ANCHORS_DIR, default ../shared/anchors beside
// the source tree) and removed afterwards.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_mix.h"
#include "cube/pvxcube.h"
#include "cube/pvxloaders.h"
#include "rtl/dateutils.h"
#include "rtl/sqlite_dataset.h"

namespace {

constexpr int kRows = 1000000;

struct TValues {
  std::vector<Variant> Small, Large;
  TValues() {
    for (int i = 0; i < 1000; ++i) Small.push_back(Variant("Customer " + std::to_string(i)));
    for (int i = 0; i < 50000; ++i) Large.push_back(Variant("Product code " + std::to_string(i * 7919 % 100003)));
  }
};

const TValues& Values() {
  static TValues v;
  return v;
}

const char* const kNames[] = {"Customer", "Product", "Qty", "Price", "Amount", "Paid", "Day", "Region"};

long PeakKB() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Opens a cube from ASource once per iteration, with the load's own
// timings and the process's peak memory as counters.
void LoadCubes(benchmark::State& state, TpvxDataSource& ASource) {
  for (auto _ : state) {
    TpvxCube cube;
    cube.SetDataSource(&ASource);
    cube.SetCubeSource(pvcs_DataSource);
    cube.Open();
    if (cube.RecordCount() != kRows) state.SkipWithError("wrong record count");
    state.counters["full_ms"] = cube.TimeStat()->FullTime;
    state.counters["move_ms"] = cube.TimeStat()->DBMoveTime;
    state.counters["getdata_ms"] = cube.TimeStat()->DBGetDataTime;
    state.counters["sort_ms"] = cube.TimeStat()->SortTime;
  }
  state.counters["peak_kb"] = static_cast<double>(PeakKB());
  state.SetItemsProcessed(state.iterations() * kRows);
}

void AttachRows(TpvxUserDataSet& ds, int& row, bool& open) {
  // The row's values are spread once per row, as a real source would have
  // its current record at hand, not once per field read.
  static uint32_t m = 0;
  for (const char* n : kNames) ds.Fields()->Add(n);
  ds.OnOpen = [&](TObject*) { open = true; };
  ds.OnClose = [&](TObject*) { open = false; };
  ds.OnFirst = [&](TObject*) {
    row = 0;
    m = pvbench::Mix(0);
  };
  ds.OnNext = [&](TObject*) { m = pvbench::Mix(static_cast<uint32_t>(++row)); };
  ds.OnEof = [&](TObject*) { return row >= kRows; };
  ds.OnActive = [&](TObject*) { return open; };
  ds.OnDataFieldAt = [](TObject*, int32_t i, TpvxDataFieldPropery& p) {
    static const TFieldType types[] = {ftString, ftString, ftInteger, ftFloat, ftCurrency, ftBoolean, ftDate, ftString};
    if (i < 0 || i >= 8) return;
    p.FieldType = types[i];
    p.FieldName = kNames[i];
  };
  ds.OnGetVarData = [&](TObject*, int32_t i, Variant& v) {
    const TValues& vals = Values();
    switch (i) {
      case 0: v = vals.Small[m % 1000]; break;
      case 1: v = vals.Large[m % 50000]; break;
      case 2: v = Variant(static_cast<int>(m % 10000)); break;
      case 3: v = Variant((m % 100000) / 100.0); break;
      case 4: v = Variant(Currency::FromRaw(static_cast<int64_t>(m % 200000) * 100)); break;
      case 5: v = Variant((m & 1) != 0); break;
      case 6: v = Variant::FromDate(40000.0 + m % 3650); break;
      default: v = vals.Small[m % 4]; break;
    }
    return true;
  };
}

void BM_LoadUserDataSet(benchmark::State& state) {
  int row = 0;
  bool open = false;
  TpvxUserDataSet ds;
  AttachRows(ds, row, open);
  TpvxDataSource src;
  src.SetDataSet(&ds);
  LoadCubes(state, src);
}
BENCHMARK(BM_LoadUserDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string MakeDatabase() {
  std::string file = "/tmp/pv_bench_cube_load_" + std::to_string(::getpid()) + ".db";
  std::remove(file.c_str());
  TSQLiteDatabase db;
  db.Open(file);
  db.ExecuteScript(
      "CREATE TABLE facts (Customer TEXT, Product TEXT, Qty INTEGER, Price REAL, Amount DECIMAL(12,2), Paid BOOLEAN,"
      " Day DATE, Region TEXT)");
  db.StartTransaction();
  TSQLiteStatement ins = db.PrepareInsert("facts", {kNames, kNames + 8});
  const TValues& vals = Values();
  std::vector<Variant> r(8);
  for (int i = 0; i < kRows; ++i) {
    uint32_t m = pvbench::Mix(static_cast<uint32_t>(i));
    r[0] = vals.Small[m % 1000];
    r[1] = vals.Large[m % 50000];
    r[2] = Variant(static_cast<int>(m % 10000));
    r[3] = Variant((m % 100000) / 100.0);
    r[4] = Variant(static_cast<double>(m % 200000) / 100.0);
    r[5] = Variant((m & 1) != 0);
    r[6] = Variant(DateTimeToISOStr(40000.0 + m % 3650).substr(0, 10));
    r[7] = vals.Small[m % 4];
    db.InsertPrepared(ins, r);
  }
  db.Commit();
  return file;
}

// A data source over all rows of one SQLite table.
struct TSQLiteSource {
  TSQLiteQuery Query;
  TpvxDBDataSet DataSet;
  TpvxDataSource Source;
  TSQLiteSource(const std::string& AFile, const std::string& ATable) {
    Query.SetDatabaseName(AFile);
    Query.SetTableName(ATable);
    DataSet.SetDataSet(&Query);
    Source.SetDataSet(&DataSet);
  }
};

void BM_LoadSQLite(benchmark::State& state) {
  static const std::string file = MakeDatabase();
  TSQLiteSource src(file, "facts");
  LoadCubes(state, src.Source);
  std::remove(file.c_str());
}
BENCHMARK(BM_LoadSQLite)->Unit(benchmark::kMillisecond)->Iterations(2);

// ------------------------------------------------ the reference orders table

struct TOrders {
  std::string File;
  std::string TempDir;  // removed at exit when the table was generated here
  TOrders() {
    if (const char* f = std::getenv("PV_ORDERS_SQLITE")) {
      File = f;
      return;
    }
    const char* a = std::getenv("PV_ANCHORS_DIR");
    const std::string anchors = a ? a : std::string(PV_SOURCE_DIR) + "/../shared/anchors";
    char tmpl[] = "/tmp/pv_orders_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    TempDir = tmpl;
    const std::string cmd = "python3 '" + anchors + "/gen_orders.py' 1000000 '" + TempDir + "/orders.csv' >/dev/null";
    if (std::system(cmd.c_str()) == 0) File = TempDir + "/orders.sqlite";
  }
  ~TOrders() {
    std::error_code ec;
    if (!TempDir.empty()) std::filesystem::remove_all(TempDir, ec);
  }
};

const TOrders& Orders() {
  static TOrders o;
  return o;
}

// What any program reading the table does at the least: step every row and
// read every cell in its stored type. Milliseconds; 0 when it failed.
double PlainSQLiteLoopMs(const std::string& AFile) {
  const auto t = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM orders", -1, &st, nullptr);
  const int n = sqlite3_column_count(st);
  int64_t rows = 0, ints = 0, bytes = 0;
  double reals = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: ints += sqlite3_column_int64(st, i); break;
        case SQLITE_FLOAT: reals += sqlite3_column_double(st, i); break;
        case SQLITE_NULL: break;
        default: bytes += sqlite3_column_text(st, i)[0]; bytes += sqlite3_column_bytes(st, i);
      }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  benchmark::DoNotOptimize(ints + bytes + static_cast<int64_t>(reals));
  if (rows != kRows) return 0;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double ProcessCpuMs() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> A) {
  if (A.empty()) return 0;
  std::sort(A.begin(), A.end());
  const size_t n = A.size();
  return n % 2 ? A[n / 2] : (A[n / 2 - 1] + A[n / 2]) / 2;
}

void BM_OrdersPlainSQLiteLoop(benchmark::State& state) {
  const std::string& file = Orders().File;
  if (file.empty()) {
    state.SkipWithError("no orders table (set PV_ORDERS_SQLITE or PV_ANCHORS_DIR)");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    ms.push_back(PlainSQLiteLoopMs(file));
    if (ms.back() == 0) state.SkipWithError("wrong row count");
  }
  state.counters["loop_ms"] = Median(ms);
}
BENCHMARK(BM_OrdersPlainSQLiteLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each iteration runs the plain loop and then the load, so that the two
// share the machine's state of the moment (other programs, clock speed):
// the ratio is taken per iteration, and its median reported.
void BM_LoadOrdersSQLite(benchmark::State& state) {
  if (const char* w = std::getenv("PV_LOAD_WORKERS")) pvxSetLoadWorkers(std::atoi(w));
  const std::string& file = Orders().File;
  if (file.empty()) {
    state.SkipWithError("no orders table (set PV_ORDERS_SQLITE or PV_ANCHORS_DIR)");
    return;
  }
  TSQLiteSource src(file, "orders");
  std::vector<double> loads, loops, ratios;
  for (auto _ : state) {
    state.PauseTiming();
    const double loop = PlainSQLiteLoopMs(file);
    state.ResumeTiming();
    const auto t = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuMs();
    TpvxCube cube;
    cube.SetDataSource(&src.Source);
    cube.SetCubeSource(pvcs_DataSource);
    cube.Open();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    // All threads' processor time against the wall time: the cores the
    // load had on a machine shared with others.
    state.counters["cores_used"] = (ProcessCpuMs() - cpu) / ms;
    if (cube.RecordCount() != kRows || loop == 0) state.SkipWithError("wrong record count");
    loads.push_back(ms);
    loops.push_back(loop);
    ratios.push_back(ms / loop);
    state.counters["getdata_ms"] = cube.TimeStat()->DBGetDataTime;
    state.counters["move_ms"] = cube.TimeStat()->DBMoveTime;
    state.counters["sort_ms"] = cube.TimeStat()->SortTime;
  }
  state.counters["load_ms"] = Median(loads);
  state.counters["loop_ms"] = Median(loops);
  // Target: at most 1.5 times the plain loop.
  state.counters["vs_plain_loop"] = Median(ratios);
  state.counters["vs_plain_loop_min"] = *std::min_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_LoadOrdersSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
