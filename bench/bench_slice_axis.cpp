// Axis builds of a slice over a cube of 1,000,000 records: the source
// tree, the order of the passing records and the axis tree of a
// 50,000-member axis, of a two-level axis, and the data-only reorder after
// a filter change.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxcubestream.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "rtl/streams.h"
#include "slice/pvxslice.h"

namespace {

constexpr int32_t kRecords = 1000000;
constexpr int32_t kCustomers = 50000;

// Customer (50,000 values), Region (8) and Year (20), opened from its own
// cube stream.
struct TBigCube {
  TpvxCube Cube;
  TBigCube() {
    TMemoryStream bytes;
    {
      TpvxCube source;
      TpvxMasterFields* fields = source.Fields();
      std::vector<TpvxBaseUniqueValues*> dicts;
      for (const char* name : {"Customer", "Region", "Year"}) {
        TpvxFieldProperties p;
        p.CubeFieldName = name;
        p.CubeFieldDisplayLabel = name;
        p.DataType = pvdt_Integer;
        p.Saved = true;
        auto* f = static_cast<TpvxUVField*>(fields->GetItem(fields->AddStreamField(p)));
        f->CreateUVs();
        dicts.push_back(f->UniqueValues());
      }
      PpvxCommonUV uv;
      for (int32_t i = 0; i < kCustomers; ++i) dicts[0]->AddNewVarValue(Variant::FromInteger(i), uv);
      for (int32_t i = 0; i < 8; ++i) dicts[1]->AddNewVarValue(Variant::FromInteger(i), uv);
      for (int32_t i = 0; i < 20; ++i) dicts[2]->AddNewVarValue(Variant::FromInteger(2000 + i), uv);
      for (auto* d : dicts) d->EnsureIndexed();
      TpvxSourceHolder* h = source.SourceHolder();
      h->AddFields(3);
      h->AddRecords(kRecords);
      uint32_t x = 12345;
      for (int32_t r = 0; r < kRecords; ++r) {
        PpvxCUVArray rec = h->GetSourceRec(r);
        x = x * 1103515245u + 12345u;
        rec[0] = dicts[0]->List()[(x >> 8) % kCustomers];
        rec[1] = dicts[1]->List()[(x >> 4) % 8];
        rec[2] = dicts[2]->List()[(r / 7) % 20];
      }
      TpvxCubeStreamContent content;
      content.Cube = &source;
      content.Holder = h;
      pvxSaveCubeToStream(&bytes, TCompressionLevel::clNone, content);
    }
    bytes.SetPosition(0);
    if (!Cube.LoadFromStream(&bytes)) std::fprintf(stderr, "cube not opened: %s\n", Cube.LastError().c_str());
  }
};

TpvxCube& BigCube() {
  static TBigCube c;
  return c.Cube;
}

void Rebuild(TpvxSlice& ASlice, const TpvxChangesInSlice& AChanges) {
  ASlice.StartChange();
  ASlice.StopChange(AChanges);
}

void AxisOf(benchmark::State& state, std::initializer_list<const char*> AFields) {
  TpvxSlice slice;
  slice.SetCube(&BigCube());
  for (const char* f : AFields) slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName(f));
  for (auto _ : state) {
    Rebuild(slice, {chs_CapXAxis});
    benchmark::DoNotOptimize(slice.XAxisContainer()->CellsCount());
  }
  state.counters["cells"] = slice.XAxisContainer()->CellsCount();
}

void BM_AxisOf50000Members(benchmark::State& state) { AxisOf(state, {"Customer"}); }
void BM_AxisOfRegionThenCustomer(benchmark::State& state) { AxisOf(state, {"Region", "Customer"}); }
void BM_AxisOfYearRegion(benchmark::State& state) { AxisOf(state, {"Year", "Region"}); }

// A filter change keeps the trees' levels and only reorders.
void BM_ReorderAfterFilter(benchmark::State& state) {
  TpvxSlice slice;
  slice.SetCube(&BigCube());
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Customer"));
  TpvxSliceField* region = slice.SliceFields()->GetItemByName("Region");
  bool on = false;
  for (auto _ : state) {
    TpvxFilterManager* fm = slice.FilterManager();
    fm->StartChangeExt();
    region->SetUVFilterOf(3, on);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
    on = !on;
  }
  state.counters["cells"] = slice.XAxisContainer()->CellsCount();
}

}  // namespace

BENCHMARK(BM_AxisOf50000Members)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisOfRegionThenCustomer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisOfYearRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReorderAfterFilter)->Unit(benchmark::kMillisecond);
