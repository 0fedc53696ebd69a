// A cube loaded from a CSV file against SQLite over the same rows with
// declared types: the oracle's seeded records written as a CSV file,
// checked and loaded through the CSV dataset (on one thread and in parts),
// then random layouts of the oracle's changes, each compared cell by cell
// with SQL over the records.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "cube/pvxcube.h"
#include "cube/pvxdataset.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxloaders.h"
#include "rtl/csv_dataset.h"
#include "rtl/dataset.h"
#include "slice/pvxslice.h"
#include "support_oracle.h"
#include "tests/cube/support_sqlitecube.h"

namespace {

using namespace oracle;

// A value as the CSV file holds it: numbers in their shortest exact form,
// dates in ISO form, nulls as nothing.
std::string CsvText(const Variant& AValue, TKind AKind) {
  if (AValue.IsEmptyOrNull()) return std::string();
  switch (AKind) {
    case TKind::Text: return AValue.AsString();
    case TKind::Int: return std::to_string(AValue.AsInt64());
    case TKind::Float: {
      char buf[40];
      const auto r = std::to_chars(buf, buf + sizeof buf, AValue.AsDouble());
      return std::string(buf, r.ptr);
    }
    case TKind::Date: return DateTimeToISOStr(AValue.AsDateTime()).substr(0, 10);
  }
  return std::string();
}

TImportKind KindOf(const TColumn& AColumn) {
  switch (AColumn.Kind) {
    case TKind::Int: return AColumn.Type == pvdt_LargeInteger ? ikLargeint : ikInteger;
    case TKind::Float: return ikFloat;
    case TKind::Date: return ikDate;
    default: return ikText;
  }
}

struct TCsvCube {
  TCSVDataSet Rows;
  TpvxDBDataSet Set;
  TpvxDataSource Source;
  TpvxCube Cube;
};

void RunSeed(uint64_t ASeed, int AWorkers, int32_t ASteps) {
  SCOPED_TRACE("seed " + std::to_string(ASeed) + ", load setting " + std::to_string(AWorkers));
  const TData data = MakeData(ASeed, "");
  ASSERT_GT(data.Rows, 0);
  const std::string file =
      ::testing::TempDir() + "pv_csvoracle_" + std::to_string(::getpid()) + "_" + std::to_string(ASeed) + ".csv";
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    for (size_t c = 0; c < data.Columns.size(); ++c) f << (c ? "," : "") << data.Columns[c].Name;
    f << "\r\n";
    for (int32_t r = 0; r < data.Rows; ++r) {
      for (size_t c = 0; c < data.Columns.size(); ++c)
        f << (c ? "," : "") << CsvText(data.Value(static_cast<int32_t>(c), r), data.Columns[c].Kind);
      f << "\r\n";
    }
  }
  TLoadWorkersGuard setting(AWorkers);
  TCSVScan scan = CSVScanFile(file, {}, nullptr, AWorkers == 0 ? 4 : 1);
  ASSERT_TRUE(scan.Header);
  ASSERT_EQ(scan.Rows, data.Rows);
  ASSERT_EQ(scan.Columns.size(), data.Columns.size());
  // The oracle's own types, which every value must allow.
  for (size_t c = 0; c < data.Columns.size(); ++c) {
    std::string why;
    EXPECT_TRUE(scan.SetKind(static_cast<int32_t>(c), KindOf(data.Columns[c]), why)) << why;
  }
  auto load = std::make_unique<TCsvCube>();
  load->Rows.SetScan(scan);
  load->Set.SetDataSet(&load->Rows);
  load->Source.SetDataSet(&load->Set);
  load->Cube.SetDataSource(&load->Source);
  load->Cube.SetCubeSource(pvcs_DataSource);
  load->Cube.Open();
  ASSERT_TRUE(load->Cube.Active()) << load->Cube.LastError();
  ASSERT_EQ(load->Cube.RecordCount(), data.Rows);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(MakeTable(data), sqlite3_close);
  TpvxSlice slice;
  slice.SetCube(&load->Cube);
  TLeftOut leftOut;
  for (int32_t step = -1; step < ASteps; ++step) {
    std::string what = "the start";
    try {
      if (step >= 0)
        what = ApplyStep(
            slice, data, ASeed, step, [](const std::string&) {}, leftOut);
      const TView v = ReadView(slice, data);
      CheckAgainstSql(db.get(), data, v, leftOut);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "after step " << step << " (" << what << "): " << e.what();
      break;
    }
  }
  EXPECT_GT(leftOut.Done.size(), 0u);
  std::printf("seed %llu, load setting %d: %d records; compared: %s\n", static_cast<unsigned long long>(ASeed),
              AWorkers, data.Rows, leftOut.DoneText().c_str());
  slice.SetCube(nullptr);
  std::remove(file.c_str());
}

// Seeds of a few hundred to a few thousand records, each on one thread
// and in parts on several.
TEST(CsvOracle, RandomLayoutsAgreeWithSQLite) {
  const std::vector<uint64_t> seeds = {5, 11, 23};
  for (uint64_t seed : seeds)
    for (int workers : {-1, 0}) RunSeed(seed, workers, 12);
}

}  // namespace
