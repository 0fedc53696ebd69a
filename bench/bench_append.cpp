// Appending a cube stream of 100,000 records with 50,000 new text values to
// an open cube of 100,000 records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "rtl/sqlite_dataset.h"

namespace {

// Times the append of one saved cube stream to an open cube. Streams fills two SQLite tables,
// opens each through a data set and a data source as a cube and keeps both saved cubes in memory,
// so the database file is gone before the timing starts. Each iteration then reloads the base cube
// with the clock stopped and times the append alone.
struct Streams {
  TMemoryStream Base, More;

  Streams() {
    std::string file = "/tmp/pv_bench_append_" + std::to_string(::getpid()) + ".db";
    std::remove(file.c_str());
    {
      TSQLiteDatabase db;
      db.Open(file);
      db.ExecuteScript("CREATE TABLE base (name TEXT, qty INTEGER); CREATE TABLE more (name TEXT, qty INTEGER);");
      db.StartTransaction();
      for (const char* table : {"base", "more"}) {
        TSQLiteStatement ins = db.PrepareInsert(table, {"name", "qty"});
        char buf[32];
        for (int i = 0; i < 100000; ++i) {
          // Each name comes twice, as rows 7 and 50007 both give n000007; the m prefix keeps the
          // second table's 50,000 names apart from the first's.
          std::snprintf(buf, sizeof buf, "%s%06d", table[0] == 'b' ? "n" : "m", i % 50000);
          db.InsertPrepared(ins, {Variant(std::string(buf)), Variant(i % 100)});
        }
      }
      db.Commit();
    }
    for (const char* table : {"base", "more"}) {
      TSQLiteQuery q;
      q.SetDatabaseName(file);
      q.SetTableName(table);
      TpvxDBDataSet ds;
      ds.SetDataSet(&q);
      TpvxDataSource src;
      src.SetDataSet(&ds);
      TpvxCube cube;
      cube.SetDataSource(&src);
      cube.SetCubeSource(pvcs_DataSource);
      cube.Open();
      cube.SaveToStream(table[0] == 'b' ? &Base : &More);
      cube.SetDataSource(nullptr);
    }
    std::remove(file.c_str());
  }
};

void BM_AppendCubeStream(benchmark::State& state) {
  static Streams s;
  for (auto _ : state) {
    state.PauseTiming();
    TpvxCube cube;
    // The iterations share both streams, so each one has to be rewound before it is read again.
    s.Base.SetPosition(0);
    cube.LoadFromStream(&s.Base);
    s.More.SetPosition(0);
    state.ResumeTiming();
    bool ok = cube.AppendFromStream(&s.More);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (!ok || cube.RecordCount() != 200000) state.SkipWithError("append failed");
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_AppendCubeStream)->Unit(benchmark::kMillisecond)->Iterations(3);
