// Writing a 100,000-cell workbook to a complete .xls in memory, plain and
// RC4-encrypted: model filling, record stream (cached in temporary files),
// shared strings, encryption and the compound file.
#include <benchmark/benchmark.h>

#include <string>

#include "export/biff8/biff_file.h"
#include "rtl/streams.h"

namespace {

void FillWorkbook(TBiffWorkbook& wb) {
  TBiffXFData money;
  money.Format = wb.AddFormat(std::string("#,##0.00"));
  const int moneyXF = wb.AddXF(money);
  TBiffSheet* sh = wb.NewSheet("Daten");
  // 2,000 rows of 50 columns: two numbers for every text, 10,000 distinct texts.
  int n = 0;
  for (int r = 0; r < 2000; ++r) {
    for (int c = 0; c < 50; ++c, ++n) {
      if (c % 3 == 0) {
        std::string t = "Wert ";
        t += std::to_string(n % 10000);
        t += " Übersicht";
        sh->AddText(r, c, 15, t);
      } else {
        sh->AddNumber(r, c, moneyXF, n * 0.25);
      }
    }
  }
}

void WriteWorkbook(benchmark::State& state, bool encrypted) {
  TBiffSummaryInfo info;
  info.Title = "Benchmark";
  int64_t bytes = 0;
  for (auto _ : state) {
    TBiffWorkbook wb;
    FillWorkbook(wb);
    TMemoryStream out;
    BiffSaveWorkbook(wb, &out, info, encrypted ? u"Kennwort" : u"");
    bytes = out.Size();
    benchmark::DoNotOptimize(out.Memory());
  }
  state.counters["cells"] = 100000;
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_Biff8Write100kCells(benchmark::State& state) { WriteWorkbook(state, false); }
void BM_Biff8Write100kCellsEncrypted(benchmark::State& state) { WriteWorkbook(state, true); }

}  // namespace

BENCHMARK(BM_Biff8Write100kCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Biff8Write100kCellsEncrypted)->Unit(benchmark::kMillisecond);
