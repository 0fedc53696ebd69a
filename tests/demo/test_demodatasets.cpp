// The rows of the demo's event-driven examples, loaded into a cube through
// a data source as the demo loads them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxdatasource.h"
#include "cube/pvxuniquevalues.h"
#include "demo/pvdemodatasets.h"
#include "foundation/pvxxml.h"

namespace fs = std::filesystem;

namespace {

struct TLoaded {
  TpvxUserDataSet DataSet;
  TpvxDataSource Source;
  TpvxCube Cube;
  void Open(TpvxDateTypes APaths = {}) {
    Source.SetDataSet(&DataSet);
    Source.SetDefaultDateSplitPaths(APaths);
    Cube.SetDataSource(&Source);
    Cube.SetCubeSource(pvcs_DataSource);
    Cube.SetActive(true);
  }
};

}  // namespace

TEST(DemoDatasets, TheCalendarHasOneRowPerDayOfTheYear) {
  for (int year : {2023, 2024, 1900, 2000}) {
    TLoaded l;
    TDemoCalendarRows rows;
    rows.SetYear(year);
    rows.Attach(&l.DataSet);
    l.Open({odt_Year, odt_Month, odt_Day, odt_DayOfWeek, odt_WeekNumber});
    ASSERT_TRUE(l.Cube.Active()) << year;
    EXPECT_EQ(l.Cube.RecordCount(), DaysInAYear(year)) << year;
    auto* date = dynamic_cast<TpvxCommonUVField*>(l.Cube.Fields()->GetItemAtName("Date"));
    ASSERT_NE(date, nullptr);
    // Year, month, day, weekday and week number.
    EXPECT_EQ(date->Fields()->Count(), 5);
  }
}

TEST(DemoDatasets, TheListingMarksFoldersAndLeavesNothingOut) {
  const fs::path dir = fs::temp_directory_path() / ("pv_demolist_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.txt") << "12345";
  std::ofstream(dir / "b.txt") << "";
  TLoaded l;
  TDemoDirectoryRows rows;
  rows.Attach(&l.DataSet);
  rows.SetFolder(dir.string());
  l.Open();
  ASSERT_TRUE(l.Cube.Active());
  EXPECT_EQ(l.Cube.RecordCount(), 3);
  // The rows as the data source reads them: every entry once, folders marked.
  std::map<std::string, std::pair<int64_t, int64_t>> seen;
  l.DataSet.Open();
  for (l.DataSet.First(); !l.DataSet.Eof(); l.DataSet.Next()) {
    Variant n, a, s, t;
    ASSERT_TRUE(l.DataSet.OnGetVarData(&l.DataSet, 3, n) && l.DataSet.OnGetVarData(&l.DataSet, 2, a) &&
                l.DataSet.OnGetVarData(&l.DataSet, 1, s) && l.DataSet.OnGetVarData(&l.DataSet, 0, t));
    seen[n.AsString()] = {a.AsInt64(), s.AsInt64()};
    // A file's time reads back from a layout's date text as the same value,
    // or a filter of the time field saved with the layout matches nothing.
    TDateTime back = 0;
    ASSERT_TRUE(pvXMLTextToDateTime(pvDateTimeToXMLText(t.AsDateTime()), back));
    EXPECT_EQ(back, t.AsDateTime()) << n.AsString();
  }
  l.DataSet.Close();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["sub"].first, kDemoDirectoryAttr);
  EXPECT_EQ(seen["a.txt"], std::make_pair(int64_t{kDemoArchiveAttr}, int64_t{5}));
  EXPECT_EQ(seen["b.txt"].second, 0);
  // Asking for a field past the four answers nothing.
  Variant none;
  EXPECT_FALSE(l.DataSet.OnGetVarData(&l.DataSet, 4, none));
  fs::remove_all(dir);
}

TEST(DemoDatasets, OrdersAreTheSameForTheSameSeed) {
  // The distinct amounts and order numbers of one run, in dictionary order.
  auto load = [](uint64_t ASeed) {
    TLoaded l;
    TDemoOrderRows rows(100, 250, 2020, 2021, ASeed);
    rows.Attach(&l.DataSet);
    l.Open();
    EXPECT_EQ(l.Cube.RecordCount(), 250);
    std::vector<std::string> values;
    for (const char* f : {"Amount", "OrderNo"}) {
      auto* field = dynamic_cast<TpvxCommonUVField*>(l.Cube.Fields()->GetItemAtName(f));
      if (field == nullptr) return values;
      for (int32_t i = 0; i < field->UniqueValues()->Count(); ++i)
        values.push_back(field->GetValueAsVariantAtIndex(i).AsString());
    }
    return values;
  };
  const std::vector<std::string> a = load(7);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back(), "349");
  EXPECT_EQ(a, load(7));
  EXPECT_NE(a, load(8));
}
