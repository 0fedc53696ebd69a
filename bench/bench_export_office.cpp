// The office exports into memory streams: a pivot table of 200,000 number
// cells (2,000 rows x 100 columns, one header level on each axis) and
// 65,000 rows x 8 fields of the generated orders cube, to an Excel 97-2003
// workbook (plain, and RC4-encrypted under a password) and to an
// OpenDocument spreadsheet. Reports cells per second (items_per_second)
// and the output rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "export/filters/pvxexportbiff.h"
#include "export/filters/pvxexportodf.h"
#include "foundation/pvxformats.h"
#include "tools/samplegen.h"

namespace {

constexpr int kCubeRows = 65000;
constexpr int kPivotRows = 2000;
constexpr int kPivotCols = 100;

TpvxCube& Orders() {
  static TpvxCube* cube = [] {
    auto* c = new TpvxCube;
    pvsample::FillOrders(*c, kCubeRows);
    return c;
  }();
  return *cube;
}

void EightColumns(TObject*, TpvxCubeDataColumns* V) {
  V->Update(&Orders());
  const int keep[] = {0, 1, 2, 5, 6, 8, 9, 10};
  for (int i = 0; i < V->GetCount(); ++i) V->GetAbsItem(i)->Visible = false;
  for (int k : keep) V->GetAbsItem(k)->Visible = true;
}

// A pivot table made up on the fly: one row level, one column level.
class TBenchPivot : public IpvxExportPivotSource {
public:
  TBenchPivot() {
    FFormat.TypeFormat()->SetKind(fkNumeric);
    FFormat.TypeFormat()->SetFormatStr("%2.2n");
  }
  TpvxCube* Cube() const override { return &Orders(); }
  int32_t VisibleLevelCount(TpvxExportAxis) const override { return 1; }
  int32_t RealLevelCount(TpvxExportAxis) const override { return 1; }
  TpvxExportLevelInfo LevelInfo(TpvxExportAxis AAxis, int32_t) const override {
    const char* name = AAxis == eaColumns ? "Column" : "Row";
    return {true, false, name, name};
  }
  bool RowAxisIsTree() const override { return false; }
  void TraverseAxis(TpvxExportAxis AAxis, int32_t, int32_t, int32_t, const THeaderProc& AProc) override {
    const int32_t n = AAxis == eaColumns ? kPivotCols : kPivotRows;
    TpvxExportHeader h;
    for (int32_t i = 0; i < n; ++i) {
      h.TreeRect = TpvxExportCellRect{0, 1, i, 1};
      h.Text = (AAxis == eaColumns ? "Column " : "Row ") + std::to_string(i);
      if (AProc(h)) return;
    }
  }
  int32_t ColCount() const override { return kPivotCols; }
  int32_t RowCount() const override { return kPivotRows; }
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxExportMeasureCell& ACell) override {
    ACell.Value = Variant(ARow * 1.25 + ACol);
    ACell.MeasureIndex = 0;
    ACell.IsTotal = ARow == kPivotRows - 1 || ACol == kPivotCols - 1;
  }
  TpvxFormat* MeasureFormat(int32_t) override { return &FFormat; }

private:
  TpvxFormat FFormat;
};

// Arg 0: cube rows; 1: the pivot table.
void Run(benchmark::State& state, TpvxCustomExportFilter& AFilter, const std::function<void()>& ABefore) {
  TBenchPivot pivot;
  if (state.range(0) == 1)
    AFilter.SetPivotSource(&pivot);
  else
    AFilter.SetCube(&Orders());
  AFilter.SetShowDialog(false);
  AFilter.SetShowProgress(false);
  AFilter.OnGetCubeColumns = EightColumns;
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream out;
    AFilter.SetStream(&out);
    if (ABefore) ABefore();
    if (!AFilter.PerformExport()) state.SkipWithError("export declined");
    bytes += out.Size();
  }
  AFilter.SetStream(nullptr);
  state.SetBytesProcessed(bytes);
  const int64_t cells = state.range(0) == 1 ? int64_t(kPivotRows) * kPivotCols : int64_t(kCubeRows) * 8;
  state.SetItemsProcessed(state.iterations() * cells);
}

// Arg 1: 0 plain, 1 encrypted.
void BM_ExportExcel(benchmark::State& state) {
  TpvxBIFFExport f(TpvxCustomExportFilter::TNoRegister{});
  const bool encrypt = state.range(1) == 1;
  Run(state, f, [&] {
    if (encrypt) f.SetPassword("bench-password");
  });
}
BENCHMARK(BM_ExportExcel)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ExportODS(benchmark::State& state) {
  TpvxODSExport f(TpvxCustomExportFilter::TNoRegister{});
  Run(state, f, nullptr);
}
BENCHMARK(BM_ExportODS)->ArgsProduct({{0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
