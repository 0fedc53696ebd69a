// The record passes of one layout for each measure type (double, 32-bit
// integer, 64-bit integer, date) and each aggregate function (Sum,
// Average, Min, Max, Count, Count of unique values, Variance), every
// figure as a ratio to the double's in the same run: a type other than
// the double is held to at most 1.5 of its time.
//
// The cube holds the same values in every type's column (whole numbers of
// a few hundred distinct values; a date column the same numbers as days),
// the layout puts a code of 20 members on the columns and one of 2,000 on
// the rows, with every total. Each figure is the median of the runs of a
// computation of that one measure: the process's processor time (all its
// threads) and the wall time; the types take turns run by run. PV_COMPUTE_WORKERS sets the record passes'
// threads (default: one, -1).
//
// usage: bench_measure_types [--records N] [--runs R]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_cubes.h"
#include "cube/pvxcomputeworkers.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "tools/samplegen.h"

namespace {

using pvbench::CpuMs;
using pvbench::NowMs;

struct TType {
  const char* Name;
  const char* Field;
};
const TType kTypes[] = {{"double", "Dbl"}, {"32-bit", "I32"}, {"64-bit", "I64"}, {"date", "Day"}};

struct TFunc {
  const char* Name;
  TpvxAgrFunc Func;
};
const TFunc kFuncs[] = {{"Sum", af_Sum},          {"Average", af_Avg}, {"Min", af_Min},
                        {"Max", af_Max},          {"Count", af_Count}, {"Count of unique", af_CountOfUnique},
                        {"Variance", af_Variance}};

constexpr double kLimit = 1.5;

void Fill(TpvxCube& ACube, int32_t ARecords) {
  const std::vector<pvsample::TColumnDef> columns = {{"Row", pvdt_String, "", ""},       {"Col", pvdt_String, "", ""},
                                                     {"Dbl", pvdt_Double, "", ""},       {"I32", pvdt_Integer, "", ""},
                                                     {"I64", pvdt_LargeInteger, "", ""}, {"Day", pvdt_Date, "", ""}};
  const std::vector<TpvxBaseUniqueValues*> dicts = pvsample::AddLoadingFields(ACube, columns);
  TpvxSourceHolder* holder = ACube.SourceHolder();
  std::mt19937 rng(42);
  for (int32_t i = 0; i < ARecords; ++i) {
    PpvxCUVArray rec = holder->AddRecord();
    const int32_t n = 1 + static_cast<int32_t>(rng() % 500);
    dicts[0]->AddNewVarValue(Variant("r" + std::to_string(rng() % 2000)), rec[0]);
    dicts[1]->AddNewVarValue(Variant("c" + std::to_string(rng() % 20)), rec[1]);
    dicts[2]->AddNewVarValue(Variant(static_cast<double>(n)), rec[2]);
    dicts[3]->AddNewVarValue(Variant::FromInteger(n), rec[3]);
    dicts[4]->AddNewVarValue(Variant::FromInt64(n), rec[4]);
    dicts[5]->AddNewVarValue(Variant::FromDate(40000.0 + n), rec[5]);
  }
  pvsample::FinishLoading(ACube, dicts);
}

// One computation of the layout with one measure: its processor time
// (every thread of the process) and wall time.
void Measure(TpvxCube& ACube, const char* AField, TpvxAgrFunc AFunc, double& ACpu, double& AWall) {
  TpvxSlice slice;
  slice.SetCube(&ACube);
  const double c = CpuMs(), w = NowMs();
  slice.BeginUpdate();
  slice.YAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Row"));
  slice.XAxisContainer()->AddDimension(slice.SliceFields()->GetItemByName("Col"));
  slice.MeasuresContainer()->AddMeasure(slice.SliceFields()->GetItemByName(AField), "", "", AFunc);
  slice.EndUpdate();
  ACpu = CpuMs() - c;
  AWall = NowMs() - w;
  slice.SetCube(nullptr);
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int32_t records = 2000000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--records"))
      records = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs"))
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  pvxSetComputeWorkers(std::getenv("PV_COMPUTE_WORKERS") ? std::atoi(std::getenv("PV_COMPUTE_WORKERS")) : -1);
  TpvxCube cube;
  pvbench::OpenFilled(cube, [&](TpvxCube& ASource) { Fill(ASource, records); });
  std::printf("%d records, rows of 2,000 codes by columns of 20, workers setting %d; median of %d runs\n", records,
              pvxComputeWorkers(), runs);
  std::printf("%-16s %-8s %10s %10s %7s %7s\n", "function", "type", "cpu ms", "wall ms", "cpu x", "wall x");
  int over = 0;
  constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
  for (const TFunc& f : kFuncs) {
    // The types take turns, each round starting with another, so that each
    // ratio is taken under the same load of the machine; a first round
    // warms up.
    std::vector<double> cpu[kTypeCount], wall[kTypeCount];
    for (int r = 0; r <= runs; ++r)
      for (size_t k = 0; k < kTypeCount; ++k) {
        const size_t t = (k + static_cast<size_t>(r)) % kTypeCount;
        double c = 0, w = 0;
        Measure(cube, kTypes[t].Field, f.Func, c, w);
        if (r > 0) {
          cpu[t].push_back(c);
          wall[t].push_back(w);
        }
      }
    const double baseCpu = Median(cpu[0]), baseWall = Median(wall[0]);
    for (size_t t = 0; t < kTypeCount; ++t) {
      const double c = Median(cpu[t]), w = Median(wall[t]);
      const double ratio = c / baseCpu;
      const bool bad = ratio > kLimit;
      over += bad;
      std::printf("%-16s %-8s %10.1f %10.1f %7.2f %7.2f%s\n", f.Name, kTypes[t].Name, c, w, ratio, w / baseWall,
                  bad ? "  OVER" : "");
    }
  }
  if (over)
    std::printf("%d ratio(s) in processor time over %.1f\n", over, kLimit);
  else
    std::printf("every ratio in processor time within %.1f\n", kLimit);
  return over ? 1 : 0;
}
