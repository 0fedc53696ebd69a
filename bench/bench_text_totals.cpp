// Texts joined by the aggregate functions: the Sum and Average additional
// grand totals over a measure that reads a text field, and the list of
// unique values over a text field with a distinct value per record, each
// a recalculation of a slice of 100,000 and of 1,000,000 records (the best
// of a few). Prints
// the times and the ratio of the larger to the smaller (ten times the
// records: linear joining gives about 10, joining that copies the text
// built so far about 100).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_cubes.h"
#include "cube/pvxcube.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/samplegen.h"

namespace {

// Key: a distinct text per record; Group: one of four.
void OpenCube(TpvxCube& ACube, int32_t ARecords) {
  pvbench::OpenFilled(ACube, [ARecords](TpvxCube& ASource) {
    std::vector<std::vector<Variant>> rows;
    rows.reserve(static_cast<size_t>(ARecords));
    char key[16];
    for (int32_t r = 0; r < ARecords; ++r) {
      std::snprintf(key, sizeof key, "k%07d", r);
      rows.push_back({Variant(std::string(key)), Variant::FromInteger(r % 4)});
    }
    pvsample::FillRows(ASource, {{"Key", pvdt_String, "", ""}, {"Group", pvdt_Integer, "", ""}}, rows);
  });
}

struct TTimes {
  double Totals = 0, List = 0;
  size_t TotalsLength = 0, ListLength = 0;
};

double Seconds(std::chrono::steady_clock::time_point AFrom) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AFrom).count();
}

// The best of a few recalculations of each layout.
TTimes Measure(int32_t ARecords, int ARuns) {
  TpvxCube cube;
  OpenCube(cube, ARecords);
  TTimes t;
  t.Totals = t.List = 1e30;
  for (int run = 0; run < ARuns; ++run) {
    {
      TpvxSlice slice;
      slice.SetCube(&cube);
      TpvxAxisContainer* y = slice.YAxisContainer();
      const auto from = std::chrono::steady_clock::now();
      slice.BeginUpdate();
      y->AddDimension(slice.SliceFields()->GetItemByName("Group"));
      slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Key"), "first", "", af_FirstValue);
      y->SetAdditionalGrandTotalFunctions(TpvxSetAgrFunc{af_Sum, af_Avg});
      slice.EndUpdate();
      t.Totals = std::min(t.Totals, Seconds(from));
      t.TotalsLength = slice.GetMeasureValueXY(-1, -1, 0, 0, 0, -1, 0).AsString().size();
      slice.SetCube(nullptr);
    }
    {
      TpvxSlice slice;
      slice.SetCube(&cube);
      const auto from = std::chrono::steady_clock::now();
      slice.BeginUpdate();
      // No field: every record's value joins the one cell.
      slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName("Key"), "list", "", af_ListOfUnique);
      slice.EndUpdate();
      t.List = std::min(t.List, Seconds(from));
      t.ListLength = slice.GetMeasureValueXY(-1, -1, 0, 0, 0).AsString().size();
      slice.SetCube(nullptr);
    }
  }
  return t;
}

}  // namespace

int main() {
  const TTimes small = Measure(100000, 5), large = Measure(1000000, 3);
  std::printf("%-34s %12s %12s %8s\n", "", "100,000", "1,000,000", "ratio");
  std::printf("%-34s %10.1f ms %10.1f ms %8.1f\n", "sum and average totals of texts", small.Totals * 1e3,
              large.Totals * 1e3, large.Totals / small.Totals);
  std::printf("%-34s %10.1f ms %10.1f ms %8.1f\n", "list of unique values", small.List * 1e3, large.List * 1e3,
              large.List / small.List);
  // The grand total joins every record's eight-character key.
  const bool whole = small.TotalsLength == 800000 && large.TotalsLength == 8000000 &&
                     small.ListLength == 100000 * 10 - 2 && large.ListLength == 1000000 * 10 - 2;
  std::printf("joined texts %s\n", whole ? "complete" : "INCOMPLETE");
  return whole ? 0 : 1;
}
