// A cube's load from a CSV file (both passes: the check with the kinds,
// then the rows) against the load of the same rows from an SQLite table
// with declared types, under the same load setting (1: one thread beside
// the caller; 0: every core), and the peak memory of the CSV load against
// the same cube opened from its cube file.
//
// The rows: a date and time to the minute, two codes (50,000 and 300
// values), two integers. The rounds run the loads back to back in one
// process, so the ratios are taken under the same load of the machine;
// the load average is printed before and after. Each peak is measured in a
// child process of its own (its VmHWM less what it held before).
//
// usage: bench_csv_load [--dir DIR] [--rows N] [--rounds R]
//        bench_csv_load --dir DIR --one csv|sqlite --workers W   (one load, its milliseconds)
//        bench_csv_load --dir DIR --one passes --workers W       (the first pass, the rows read)
//        bench_csv_load --dir DIR --one files                    (only the files)
// (bench/run_csv_anchor.sh runs the loads beside DuckDB's read_csv.)
// The files are made in DIR (default: a temporary folder, removed after)
// and reused when they are there.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_mix.h"
#include "bench/bench_process.h"
#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxloaders.h"
#include "rtl/csv_dataset.h"
#include "rtl/sqlite_dataset.h"

namespace {

using pvbench::Mix;
using pvbench::NowMs;
using pvbench::ResetPeak;
using pvbench::StatusKB;

// Row I's cells as text, the same in both files.
void RowCells(int64_t I, std::string (&ACells)[5]) {
  const uint32_t m = Mix(static_cast<uint32_t>(I));
  const int64_t minute = 27000000 + static_cast<int64_t>(I) * 3 / 2 + (m % 7);  // minutes since 1970, in order
  const int64_t days = minute / 1440;
  // Days since 1970 to a civil date (Howard Hinnant's algorithm).
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, mo = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (mo <= 2);
  char when[128];
  std::snprintf(when, sizeof when, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(mo), static_cast<long long>(d), static_cast<long long>(minute % 1440 / 60),
                static_cast<long long>(minute % 60));
  ACells[0] = when;
  char code[16];
  std::snprintf(code, sizeof code, "P%05u", (m >> 3) % 50000);
  ACells[1] = code;
  static const char* const kStations[] = {"AMS", "BER", "CDG", "DUB", "EDI", "FRA", "GVA", "HEL", "IST", "JFK"};
  ACells[2] = std::string(kStations[m % 10]) + std::to_string((m >> 8) % 30);
  ACells[3] = std::to_string(1 + (m >> 12) % 100);
  ACells[4] = std::to_string(static_cast<int32_t>((m >> 16) % 631) - 30);
}

const char* const kNames[] = {"departure", "product", "station", "quantity", "delay"};

void MakeFiles(const std::string& ADir, int64_t ARows) {
  const std::string csv = ADir + "/rows.csv", db = ADir + "/rows.sqlite";
  if (std::filesystem::exists(csv) && std::filesystem::exists(db)) return;
  std::string cells[5];
  {
    std::ofstream f(csv + ".part", std::ios::binary | std::ios::trunc);
    f << "departure,product,station,quantity,delay\n";
    for (int64_t i = 0; i < ARows; ++i) {
      RowCells(i, cells);
      f << cells[0] << ',' << cells[1] << ',' << cells[2] << ',' << cells[3] << ',' << cells[4] << '\n';
    }
  }
  std::filesystem::remove(db + ".part");
  {
    TSQLiteDatabase d;
    d.Open(db + ".part");
    d.ExecuteScript("CREATE TABLE t (departure DATETIME, product TEXT, station TEXT, quantity INTEGER, delay INTEGER)");
    TSQLiteStatement ins = d.PrepareInsert("t", {kNames, kNames + 5});
    d.StartTransaction();
    std::vector<Variant> r(5);
    for (int64_t i = 0; i < ARows; ++i) {
      RowCells(i, cells);
      r = {Variant(cells[0]), Variant(cells[1]), Variant(cells[2]), Variant(std::stoi(cells[3])),
           Variant(std::stoi(cells[4]))};
      d.InsertPrepared(ins, r);
    }
    d.Commit();
  }
  std::filesystem::rename(csv + ".part", csv);
  std::filesystem::rename(db + ".part", db);
}

int64_t OpenCube(TDataSet& AData, TpvxCube& ACube) {
  TpvxDBDataSet db;
  db.SetDataSet(&AData);
  TpvxDataSource src;
  src.SetDataSet(&db);
  ACube.SetDataSource(&src);
  ACube.SetCubeSource(pvcs_DataSource);
  ACube.Open();
  const int64_t n = ACube.Active() ? ACube.RecordCount() : -1;
  ACube.SetDataSource(nullptr);
  return n;
}

// One load from the CSV file, both passes; its milliseconds.
double LoadCSV(const std::string& ADir, int64_t ARows, TpvxCube* AKeep = nullptr) {
  const double t = NowMs();
  TCSVDataSet ds;
  // The first pass on as many threads as the load has (the caller's and
  // those beside it).
  ds.SetScan(CSVScanFile(ADir + "/rows.csv", {}, nullptr, CSVScanThreads(pvxLoadWorkers())));
  TpvxCube cube;
  TpvxCube& c = AKeep ? *AKeep : cube;
  if (OpenCube(ds, c) != ARows) {
    std::fprintf(stderr, "the CSV load gave the wrong number of records\n");
    std::exit(1);
  }
  return NowMs() - t;
}

double LoadSQLite(const std::string& ADir, int64_t ARows) {
  const double t = NowMs();
  TSQLiteQuery q;
  q.SetDatabaseName(ADir + "/rows.sqlite");
  q.SetTableName("t");
  TpvxCube cube;
  if (OpenCube(q, cube) != ARows) {
    std::fprintf(stderr, "the SQLite load gave the wrong number of records\n");
    std::exit(1);
  }
  return NowMs() - t;
}

double Median(std::vector<double> A) {
  std::sort(A.begin(), A.end());
  return A.empty() ? 0 : A.size() % 2 ? A[A.size() / 2] : (A[A.size() / 2 - 1] + A[A.size() / 2]) / 2;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string s;
  std::getline(in, s);
  return s;
}

// The peak memory (MB above what the child held before) of ABody run in
// a child process.
template <class F>
double ChildPeakMB(F ABody) {
  std::fflush(stdout);
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    const long before = StatusKB("VmRSS");
    ResetPeak();
    ABody();
    const long peak = StatusKB("VmHWM");
    const double mb = static_cast<double>(peak - before) / 1024.0;
    (void)!::write(pipefd[1], &mb, sizeof mb);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  double mb = -1;
  if (::read(pipefd[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return mb;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, one;
  int64_t rows = 3000000;
  int rounds = 5, workers = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--rows") rows = std::atoll(argv[i + 1]);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--one") one = argv[i + 1];
    if (a == "--workers") workers = std::atoi(argv[i + 1]);
  }
  bool temporary = false;
  if (dir.empty()) {
    char tmpl[] = "/tmp/pv_bench_csv_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    dir = tmpl;
    temporary = true;
  }
  MakeFiles(dir, rows);
  if (one == "files") return 0;
  if (one == "passes") {
    // The parts of the CSV load: the first pass, the rows read without a cube.
    double t = NowMs();
    const TCSVScan scan = CSVScanFile(dir + "/rows.csv", {}, nullptr, CSVScanThreads(workers));
    const double first = NowMs() - t;
    t = NowMs();
    TCSVDataSet ds;
    ds.SetScan(scan);
    ds.Open();
    int64_t n = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) ++n;
    std::printf("first pass %.0f ms, rows read %.0f ms (%lld rows)\n", first, NowMs() - t, static_cast<long long>(n));
    return 0;
  }
  if (!one.empty()) {
    pvxSetLoadWorkers(workers);
    std::printf("%.1f\n", one == "csv" ? LoadCSV(dir, rows) : LoadSQLite(dir, rows));
    const TpvxLoadCounts c = pvxLastLoadCounts();
    std::fprintf(stderr, "load: %lld batches, %d readers, %lld ranges, waits for room %lld, for a range %lld\n",
                 static_cast<long long>(c.Batches), c.Readers, static_cast<long long>(c.Ranges),
                 static_cast<long long>(c.RoomWaits), static_cast<long long>(c.RangeWaits));
    return 0;
  }
  std::printf("rows %lld, file %.1f MB; load average before: %s\n", static_cast<long long>(rows),
              static_cast<double>(std::filesystem::file_size(dir + "/rows.csv")) / 1048576.0, LoadAverage().c_str());
  std::vector<double> csv[2], sql[2], ratio[2];
  const int settings[2] = {1, 0};
  for (int r = 0; r < rounds; ++r)
    for (int s = 0; s < 2; ++s) {
      pvxSetLoadWorkers(settings[s]);
      const double a = LoadSQLite(dir, rows);
      const double b = LoadCSV(dir, rows);
      sql[s].push_back(a);
      csv[s].push_back(b);
      ratio[s].push_back(b / a);
      std::printf("round %d, setting %d: SQLite %.0f ms, CSV (both passes) %.0f ms, ratio %.2f\n", r + 1, settings[s],
                  a, b, b / a);
      std::fflush(stdout);
    }
  for (int s = 0; s < 2; ++s)
    std::printf("setting %d: median SQLite %.0f ms, CSV %.0f ms, median ratio CSV/SQLite %.2f\n", settings[s],
                Median(sql[s]), Median(csv[s]), Median(ratio[s]));
  // The cube file of the same rows, then the peaks.
  const std::string cubeFile = dir + "/rows.mdc";
  {
    TpvxCube cube;
    LoadCSV(dir, rows, &cube);
    cube.SaveToFile(cubeFile, nullptr);
  }
  for (int s = 0; s < 2; ++s) {
    pvxSetLoadWorkers(settings[s]);
    const double fromFile = ChildPeakMB([&] {
      TpvxCube cube;
      cube.LoadFromFile(cubeFile);
    });
    const double fromCSV = ChildPeakMB([&] { LoadCSV(dir, rows); });
    std::printf("setting %d: peak memory, cube file %.0f MB, CSV load %.0f MB (difference %+.0f MB)\n", settings[s],
                fromFile, fromCSV, fromCSV - fromFile);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  if (temporary) std::filesystem::remove_all(dir);
  return 0;
}
