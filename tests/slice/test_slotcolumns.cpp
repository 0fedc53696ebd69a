// A slice reads its fields through the record store's kept columns: a
// slice computed after an append that renumbered the dictionaries (the
// columns having been read before it) shows what a slice over a fresh cube
// of the same records shows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cube/pvxcube.h"
#include "cube/pvxfilters.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxtopn.h"
#include "support_slice.h"

namespace {

const std::vector<TTestColumn> kColumns{{"Region", pvdt_String}, {"Product", pvdt_String}, {"Amount", pvdt_Double}};

std::vector<std::vector<Variant>> FirstRows() {
  return {{Variant("North"), Variant("Tea"), Variant(10.0)},   {Variant("South"), Variant("Coffee"), Variant(20.0)},
          {Variant("North"), Variant("Coffee"), Variant(5.0)}, {Variant("South"), Variant("Tea"), Variant(7.5)},
          {Variant("West"), Variant("Milk"), Variant(3.0)},    {Variant("North"), Variant("Milk"), Variant(1.0)}};
}

// Values that sort before the first rows' (every position moves), and an
// amount without a value.
std::vector<std::vector<Variant>> AppendedRows() {
  return {{Variant("East"), Variant("Apple"), Variant(0.5)},
          {Variant("North"), Variant("Apple"), Variant(-2.0)},
          {Variant("Central"), Variant("Tea"), Variant(4.0)},
          {Variant("South"), Variant("Coffee"), Variant()},
          {Variant("North"), Variant("Tea"), Variant(10.0)}};
}

// Region and Product on the rows, the sum and the count of Amount; with
// AFilter South excluded, with ATopN the first product per region kept
// and the rest as "Other".
void LayOut(TpvxSlice& ASlice, bool AFilter, bool ATopN) {
  auto* m = MeasuresOf(ASlice);
  ASlice.BeginUpdate();
  ASlice.YAxisContainer()->AddDimension(SliceFieldOf(ASlice, "Region"));
  ASlice.YAxisContainer()->AddDimension(SliceFieldOf(ASlice, "Product"));
  m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "sum", "Sum", af_Sum);
  m->AddMeasure(SliceFieldOf(ASlice, "Amount"), "count", "Count", af_Count);
  m->SetContainer(ASlice.XAxisContainer());
  if (AFilter) {
    TpvxFilterManager* fm = ASlice.FilterManager();
    fm->StartChangeExt();
    SliceFieldOf(ASlice, "Region")->SetUVFilterOfValue(Variant("South"), false);
    fm->StopChangeExt({chf_ActivedFilterChanged}, -1);
  }
  if (ATopN) ASlice.TopNs()->SetTopN(ASlice.YAxisContainer()->Fields()->GetItem(1), m->GetMeasure(0), ttMax, 1, true);
  ASlice.EndUpdate();
}

// Every row node's path and its measures, as "Region|Product: sum count".
std::map<std::string, std::string> Shown(TpvxSlice& ASlice) {
  std::map<std::string, std::string> out;
  TpvxAxisContainer* y = ASlice.YAxisContainer();
  for (int16_t L = 0; L < y->AxisTree().LevelCount(); ++L)
    for (int32_t i = 0; i < y->AxisTree().Level(L).Count; ++i) {
      std::string key;
      for (int16_t d = 0; d <= L; ++d) key += (d ? "|" : "") + ASlice.GetYAxisDimCaptionLI(L, i, d);
      std::string values;
      for (int16_t m = 0; m < 2; ++m) {
        const Variant v = ASlice.GetMeasureValueXY(-1, L, 0, i, m);
        values += (m ? " " : "") + (v.IsEmptyOrNull() ? std::string("-") : v.AsString());
      }
      out[key] = values;
    }
  return out;
}

}  // namespace

TEST(SlotColumns, AnAppendedCubeShowsWhatAFreshCubeShows) {
  std::vector<std::vector<Variant>> all = FirstRows();
  for (const auto& r : AppendedRows()) all.push_back(r);
  TpvxCube fresh, more;
  OpenTestCube(fresh, kColumns, all);
  OpenTestCube(more, kColumns, AppendedRows());
  TMemoryStream appended;
  more.SaveToStream(&appended);
  for (bool filter : {false, true})
    for (bool topN : {false, true}) {
      SCOPED_TRACE(std::string(filter ? "filtered" : "unfiltered") + (topN ? ", top 1" : ""));
      TpvxCube grown;
      OpenTestCube(grown, kColumns, FirstRows());
      TpvxSlice expected, before;
      expected.SetCube(&fresh);
      LayOut(expected, filter, topN);
      // The slice before the append leaves the store's columns read.
      before.SetCube(&grown);
      LayOut(before, filter, topN);
      const std::map<std::string, std::string> shownBefore = Shown(before);
      EXPECT_EQ(shownBefore.at("North|Tea"), "10 1");
      before.SetCube(nullptr);
      appended.SetPosition(0);
      ASSERT_TRUE(grown.AppendFromStream(&appended));
      ASSERT_EQ(grown.RecordCount(), fresh.RecordCount());
      TpvxSlice after;
      after.SetCube(&grown);
      LayOut(after, filter, topN);
      const std::map<std::string, std::string> shown = Shown(after);
      EXPECT_NE(shown, shownBefore);
      EXPECT_EQ(shown, Shown(expected));
      EXPECT_EQ(shown.at("North|Tea"), "20 2");
      after.SetCube(nullptr);
      expected.SetCube(nullptr);
    }
}
