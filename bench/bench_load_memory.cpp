// The memory and time of a cube's load from an SQLite table of long or
// short texts, per load setting: row by row on one connection (-1), on
// one thread beside the caller (1), in parts on every core (0), and in
// batches on every core where the table is not read in parts (0, one
// connection). Each load runs in a child process of its own, which reports
// the peak of its resident memory less what it held before the load, its
// processor and wall time and the most threads it ran at once.
//
// usage: bench_load_memory [--dir DIR] [--only CASE[,CASE...]]
// The tables are made in DIR (default: a temporary folder, removed after)
// and reused when they are there.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_process.h"
#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxloaders.h"
#include "rtl/sqlite_dataset.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;
using pvbench::ResetPeak;
using pvbench::StatusKB;
using pvbench::ThreadsNow;

struct TTable {
  const char* Name;
  int32_t Rows;
  int32_t Width;  // bytes of each row's text
};

const TTable kTables[] = {{"texts-8k", 150000, 8192}, {"texts-64", 150000, 64}};

struct TSetting {
  const char* Name;
  int Workers;
  bool OneConnection;  // the table is not read in parts
};

const TSetting kSettings[] = {{"row by row (-1)", -1, false},
                              {"one thread beside (1)", 1, false},
                              {"in parts, every core (0)", 0, false},
                              {"batches, every core (0)", 0, true}};

// The table t (n INTEGER, t TEXT): a hundred texts of AWidth bytes, each
// row one of them.
void MakeTable(const std::string& AFile, const TTable& T) {
  if (std::filesystem::exists(AFile)) return;
  const std::string part = AFile + ".part";
  std::filesystem::remove(part);
  {
    TSQLiteDatabase db;
    db.Open(part);
    db.ExecuteScript("CREATE TABLE t (n INTEGER, t TEXT)");
    TSQLiteStatement ins = db.PrepareInsert("t", {"n", "t"});
    std::vector<Variant> texts;
    for (int k = 0; k < 100; ++k) {
      std::string s = "text " + std::to_string(k) + " ";
      while (static_cast<int32_t>(s.size()) < T.Width) s += static_cast<char>('a' + (s.size() * 7 + k) % 26);
      s.resize(static_cast<size_t>(T.Width));
      texts.emplace_back(s);
    }
    db.StartTransaction();
    for (int32_t i = 0; i < T.Rows; ++i) db.InsertPrepared(ins, {Variant(i % 1000), texts[(i * 37) % 100]});
    db.Commit();
    db.Close();
  }
  std::filesystem::rename(part, AFile);
}

// One load in this (child) process; prints its line.
int RunLoad(const std::string& AFile, const TTable& T, const TSetting& S) {
  TSQLiteQuery query;
  query.SetDatabaseName(AFile);
  query.SetTableName("t");
  TpvxDBDataSet set;
  set.SetDataSet(&query);
  set.SetUseMultiLoad(S.OneConnection);
  TpvxDataSource source;
  source.SetDataSet(&set);
  TpvxCube cube;
  cube.SetDataSource(&source);
  cube.SetCubeSource(pvcs_DataSource);
  pvxSetLoadWorkers(S.Workers);
  ::malloc_trim(0);
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  // The count of threads includes this sampler.
  std::thread sampler([&] {
    while (!done.load()) {
      most.store(std::max(most.load(), ThreadsNow()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const long before = StatusKB("VmRSS");
  ResetPeak();
  const double c0 = CpuMs(), w0 = NowMs();
  cube.Open();
  const double cpu = CpuMs() - c0, wall = NowMs() - w0;
  const long peak = StatusKB("VmHWM");
  done = true;
  sampler.join();
  if (!cube.Active() || cube.RecordCount() != T.Rows) {
    std::fprintf(stderr, "%s, %s: the load failed\n", T.Name, S.Name);
    return 1;
  }
  std::printf("%-9s %-26s peak %6.1f MB over %5.1f MB  cpu %6.0f ms  wall %6.0f ms  threads %d beside the caller\n",
              T.Name, S.Name, (peak - before) / 1024.0, before / 1024.0, cpu, wall, most.load() - 2);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
      dir = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--dir DIR] [--only CASE[,CASE...]]\n", argv[0]);
      return 2;
    }
  }
  const bool temporary = dir.empty();
  if (temporary) dir = std::filesystem::temp_directory_path() / ("pv_load_memory_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int status = 0;
  for (const TTable& t : kTables) {
    if (!only.empty() && ("," + only + ",").find("," + std::string(t.Name) + ",") == std::string::npos) continue;
    const std::string file = dir + "/" + t.Name + ".sqlite";
    MakeTable(file, t);
    for (const TSetting& s : kSettings) {
      const pid_t pid = ::fork();
      if (pid < 0) {
        std::perror("fork");
        return 1;
      }
      if (pid == 0) ::_exit(RunLoad(file, t, s));
      int st = 0;
      ::waitpid(pid, &st, 0);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
  }
  if (temporary) std::filesystem::remove_all(dir);
  return status;
}
