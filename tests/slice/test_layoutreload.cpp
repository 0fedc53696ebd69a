// A layout reopens as it was on the screen: saved with its groups, filters
// and charts and loaded into a second slice over the same cube, it shows
// every header and cell the first slice showed at the save, and the load
// (whose groups go back into the shared cube) leaves the first slice's
// screen as it was. The cells are judged against the records too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "cube/pvxfilters.h"
#include "rtl/streams.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxvisiblenodes.h"
#include "support_slice.h"

namespace {

struct TOrder {
  const char *Region, *Country, *Year;
  double Amount;
};

// Country totals lie in another order than the names: Germany 90, USA 80,
// Italy 70, Brazil 60, India 50, Japan 40, France 30, Egypt 0; by year 2020
// has the most orders and 2022 the largest amount.
const std::vector<TOrder>& Orders() {
  static const std::vector<TOrder> orders = {
      {"Europe", "Germany", "2020", 50}, {"Europe", "Germany", "2021", 40}, {"America", "USA", "2020", 30},
      {"America", "USA", "2022", 50},    {"Europe", "Italy", "2021", 70},   {"America", "Brazil", "2020", 25},
      {"America", "Brazil", "2020", 35}, {"Asia", "India", "2022", 50},     {"Asia", "Japan", "2020", 15},
      {"Asia", "Japan", "2021", 25},     {"Europe", "France", "2022", 30},  {"Africa", "Egypt", "2021", 0},
  };
  return orders;
}

std::vector<std::string> Split(const std::string& S, char ASep) {
  std::vector<std::string> r;
  std::string item;
  std::istringstream in(S);
  while (std::getline(in, item, ASep)) r.push_back(item);
  if (!S.empty() && S.back() == ASep) r.emplace_back();
  return r;
}

// Every visible header and cell of the slice, as the clipboard text with
// its headers repeated, after the grid's size.
std::string Screen(TpvxSlice& S) {
  const std::string size = std::to_string(S.GetRowCount()) + "x" + std::to_string(S.GetColCount());
  if (S.GetRowCount() <= 0 || S.GetColCount() <= 0) return "(empty " + size + ")";
  return size + "\n" + S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true);
}

// Checks every data cell of the screen text against the orders: a cell
// counts ("Orders") or sums ("Amount") the orders that carry every member
// its row and column headers name, totals naming none; orders of an
// excluded region count for nothing.
void ExpectCellsMatchTheOrders(TpvxSlice& S, const std::set<std::string>& AExcludedRegions) {
  const int16_t bands = S.XAxisContainer()->GetVisibleLevelCount();
  const size_t rowBands = static_cast<size_t>(S.YAxisContainer()->GetVisibleLevelCount());
  const std::vector<std::string> lines =
      Split(S.GetAsPlainText(0, S.GetRowCount() - 1, 0, S.GetColCount() - 1, true), '\n');
  ASSERT_GT(lines.size(), static_cast<size_t>(bands));
  // A column header spanning several columns writes its text in the first.
  std::vector<std::vector<std::string>> columns;
  for (int16_t b = 0; b < bands; ++b) {
    std::vector<std::string> band = Split(lines[static_cast<size_t>(b)], '\t');
    for (size_t c = rowBands + 1; c < band.size(); ++c)
      if (band[c].empty()) band[c] = band[c - 1];
    columns.push_back(band);
  }
  int32_t cells = 0;
  for (size_t l = static_cast<size_t>(bands); l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const std::vector<std::string> row = Split(lines[l], '\t');
    for (size_t c = rowBands; c < row.size(); ++c) {
      std::vector<std::string> names(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowBands));
      for (const auto& band : columns) names.push_back(c < band.size() ? band[c] : "");
      bool count = false;
      std::vector<std::string> members;
      for (const std::string& n : names)
        if (n == "Orders")
          count = true;
        else if (!n.empty() && n != "Amount" && n != "Grand total" && n != "Total")
          members.push_back(n);
      double expected = 0;
      int32_t records = 0;
      for (const TOrder& o : Orders()) {
        if (AExcludedRegions.count(o.Region)) continue;
        bool match = true;
        for (const std::string& m : members) match = match && (m == o.Region || m == o.Country || m == o.Year);
        if (!match) continue;
        ++records;
        expected += count ? 1 : o.Amount;
      }
      std::string text = row[c];
      text.erase(std::remove(text.begin(), text.end(), ','), text.end());
      SCOPED_TRACE("line " + std::to_string(l) + ", column " + std::to_string(c));
      if (records == 0) {
        EXPECT_EQ(text, "");
      } else {
        ASSERT_FALSE(text.empty());
        EXPECT_NEAR(std::stod(text), expected, 0.005);
      }
      ++cells;
    }
  }
  EXPECT_GT(cells, 0);
}

class LayoutReloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<std::vector<Variant>> rows;
    for (const TOrder& o : Orders())
      rows.push_back({Variant(o.Region), Variant(o.Country), Variant(o.Year), Variant(o.Amount)});
    OpenTestCube(Cube,
                 {{"Region", pvdt_String}, {"Country", pvdt_String}, {"Year", pvdt_String}, {"Amount", pvdt_Double}},
                 rows);
    Screen1.SetCube(&Cube);
  }
  // The sum of Amount and the number of orders, the band on AAxis at
  // APosition.
  void AddMeasures(TpvxAxisContainer* AAxis, int16_t APosition) {
    TpvxMeasuresContainer* m = Screen1.MeasuresContainer();
    m->AddMeasure(SliceFieldOf(Screen1, "Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(SliceFieldOf(Screen1, "Amount"), "orders", "Orders", af_Count);
    m->SetContainer(AAxis);
    m->SetPosition(APosition);
  }
  // Regions and their countries on the columns, the years on the rows,
  // the measures on ABand at APosition.
  void RegionsAndCountriesByYear(TpvxAxisContainer* ABand, int16_t APosition) {
    Screen1.Clear();
    Screen1.InBracket({}, [&] {
      Screen1.XAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Region"));
      Screen1.XAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Country"));
      Screen1.YAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Year"));
      AddMeasures(ABand, APosition);
    });
  }
  // Saves the first slice's layout with every optional part, loads it into
  // a fresh slice over the cube and compares both screens with the one
  // before the save.
  void ExpectTheLayoutReopensAsSaved() {
    const std::string before = Screen(Screen1);
    TMemoryStream m;
    Screen1.SaveToStream(&m, {pvxiss_Groups, pvxiss_Filters, pvxiss_Charts});
    m.SetPosition(0);
    TpvxSlice loaded;
    loaded.SetCube(&Cube);
    ASSERT_TRUE(loaded.LoadFromStream(&m));
    EXPECT_EQ(Screen(loaded), before) << "the loaded slice";
    EXPECT_EQ(Screen(Screen1), before) << "the first slice after the load";
  }
  // Unticks Europe in the region's filter, as its drop-down does.
  void FilterOutEurope() {
    TpvxSliceField* region = SliceFieldOf(Screen1, "Region");
    Screen1.FilterManager()->StartChangeExt();
    region->SetUVFilterOfValue(Variant("Europe"), false);
    Screen1.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  }
  TpvxCube Cube;
  TpvxSlice Screen1;
};

}  // namespace

// The axis sorted by the measure totals falls back to member order when
// its reference measure is deleted; the screen shows that order too, as
// the layout does, instead of the last value order.
TEST_F(LayoutReloadTest, AnAxisWhoseReferenceMeasureWentShowsItsMembersInOrder) {
  struct TCase {
    const char* Name;
    bool Transposed;
    std::set<std::string> Excluded;
  };
  const TCase cases[] = {
      {"columns sorted by the totals, the reference measure deleted", false, {}},
      // The random walk: columns sorted by the totals, the axes exchanged,
      // a region unchecked in its filter, the reference measure deleted.
      {"sorted, transposed, a region filtered out, the measure deleted", true, {"Europe"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Screen1.Clear();
    Screen1.FilterManager()->StartChangeExt();
    SliceFieldOf(Screen1, "Region")->SetAllFilter();
    Screen1.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
    Screen1.InBracket({}, [&] {
      Screen1.XAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Country"));
      Screen1.YAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Region"));
      Screen1.YAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Year"));
      AddMeasures(Screen1.YAxisContainer(), 0);
    });
    Screen1.InternalSetSelected(0, 0, 0, -1, -1);
    Screen1.XAxisContainer()->SetDefaultTypeSort(md_tsa_ByTotalValue);
    TpvxAxisContainer* sorted = Screen1.XAxisContainer();
    if (c.Transposed) Screen1.Transpose();
    ASSERT_EQ(sorted->DefaultTypeSort(), md_tsa_ByTotalValue);
    if (!c.Excluded.empty()) {
      TpvxSliceField* region = SliceFieldOf(Screen1, "Region");
      Screen1.FilterManager()->StartChangeExt();
      for (const std::string& r : c.Excluded) region->SetUVFilterOfValue(Variant(r), false);
      Screen1.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
    }
    Screen1.MeasuresContainer()->DeleteMeasure(0);
    ASSERT_EQ(sorted->DefaultTypeSort(), md_tsa_ByAxisValue);
    // The countries read in the order of their names.
    std::vector<std::string> countries;
    for (int32_t i = 0; i < sorted->VisibleAxisNodes()->Count(); ++i) {
      const int32_t cell = sorted->VisibleAxisNodes()->GetIndex(i);
      if (sorted->AxisTree().LevelOf(cell) == 0)
        countries.push_back(sorted->GetDisplayValueLI(0, sorted->AxisTree().IndexInLevel(cell)));
    }
    std::vector<std::string> byName = countries;
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(countries, byName);
    ExpectCellsMatchTheOrders(Screen1, c.Excluded);
    ExpectTheLayoutReopensAsSaved();
  }
}

// A level collapsed from its field's menu (above the measures band, below
// it, or with the band on the other axis) keeps its field's Collapsed flag
// in the layout, and the groups read back into the cube collapse it again
// on the first slice. The band's own level collapsed from its menu shows
// each measure's total alone, and reopens so too.
TEST_F(LayoutReloadTest, ALevelCollapsedFromItsFieldMenuReopensCollapsed) {
  struct TCase {
    const char* Name;
    bool BandOnColumns;
    int16_t Position;
    bool CollapseTheBand;
  };
  const TCase cases[] = {
      {"the band first", true, 0, false},
      {"the band between the fields", true, 1, false},
      {"the band last", true, 2, false},
      {"the band on the rows", false, 0, false},
      {"the band first, collapsed", true, 0, true},
      {"the band between the fields, collapsed", true, 1, true},
      {"the band on the rows, collapsed", false, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxAxisContainer* x = Screen1.XAxisContainer();
    TpvxAxisContainer* band = c.BandOnColumns ? x : Screen1.YAxisContainer();
    RegionsAndCountriesByYear(band, c.Position);
    const std::string expanded = Screen(Screen1);
    if (c.CollapseTheBand) {
      band->SetExpandedLevel(band->GetMeasuresLevel(), false);
      ASSERT_TRUE(band->GetLevelCollapsed(band->GetMeasuresLevel()));
    } else {
      x->SetExpandedLevel(x->GetLevelOfRegionField(0), false);
      ASSERT_TRUE(SliceFieldOf(Screen1, "Region")->Collapsed());
    }
    ASSERT_NE(Screen(Screen1), expanded);
    ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
  }
}

// Hide zeros acts only while the measures band stands on an axis: the band
// moved from the filter area onto the columns hides the rows whose amounts
// are all zero, moved back it shows them again, and the layout reopens as
// the screen is each time.
TEST_F(LayoutReloadTest, RowsHiddenAsZeroFollowTheBandInAndOutOfTheAxes) {
  TpvxMeasuresContainer* m = Screen1.MeasuresContainer();
  Screen1.InBracket({}, [&] {
    Screen1.YAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Country"));
    m->AddMeasure(SliceFieldOf(Screen1, "Amount"), "amount", "Amount", af_Sum);
    m->SetContainer(Screen1.PageContainer());
    Screen1.SetHideRowZeros(true);
  });
  auto Rows = [&] {
    std::vector<std::string> r;
    const TpvxAxisContainer* y = Screen1.YAxisContainer();
    for (int32_t i = 0; i < y->VisibleAxisNodes()->Count(); ++i) {
      const int32_t cell = y->VisibleAxisNodes()->GetIndex(i);
      r.push_back(y->AxisTree().LevelOf(cell) < 0 ? "Grand total"
                                                  : y->GetDisplayValueLI(0, y->AxisTree().IndexInLevel(cell)));
    }
    return r;
  };
  // Every country, or those whose orders add up to more than nothing.
  auto Countries = [](bool ANonZero) {
    std::map<std::string, double> amount;
    for (const TOrder& o : Orders()) amount[o.Country] += o.Amount;
    std::vector<std::string> r = {"Grand total"};
    for (const auto& [country, sum] : amount)
      if (!ANonZero || sum != 0) r.push_back(country);
    return r;
  };
  for (const bool onColumns : {true, false, true}) {
    SCOPED_TRACE(onColumns ? "the band on the columns" : "the band in the filter area");
    m->SetContainer(onColumns ? static_cast<TpvxFieldsContainer*>(Screen1.XAxisContainer()) : Screen1.PageContainer());
    EXPECT_EQ(Rows(), Countries(onColumns));
    if (onColumns) ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
  }
}

// The band collapsed and then moved along its axis or onto the other one
// stays collapsed: the levels below it in its new place stay off the
// screen (while there are any), as they do in the layout saved there and
// after a field added to the columns rebuilds the axes.
TEST_F(LayoutReloadTest, TheCollapsedBandStaysCollapsedWhereItMoves) {
  struct TCase {
    const char* Name;
    bool ToTheRows;
    int16_t Position;
    const char* Hidden;  // a member of a level below the band, or ""
  };
  const TCase cases[] = {
      {"between the fields", false, 1, "Germany"},
      {"last, nothing below it", false, 2, ""},
      {"first on the rows", true, 0, "2021"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TpvxAxisContainer* x = Screen1.XAxisContainer();
    TpvxMeasuresContainer* m = Screen1.MeasuresContainer();
    RegionsAndCountriesByYear(x, 0);
    x->SetExpandedLevel(x->GetMeasuresLevel(), false);
    if (c.ToTheRows) m->SetContainer(Screen1.YAxisContainer());
    m->SetPosition(c.Position);
    TpvxAxisContainer* band = c.ToTheRows ? Screen1.YAxisContainer() : x;
    EXPECT_TRUE(band->GetLevelCollapsed(band->GetMeasuresLevel()));
    if (*c.Hidden) {
      EXPECT_EQ(Screen(Screen1).find(c.Hidden), std::string::npos);
    }
    ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
    x->AddDimension(SliceFieldOf(Screen1, "Year"));
    if (*c.Hidden && !c.ToTheRows) {
      EXPECT_EQ(Screen(Screen1).find(c.Hidden), std::string::npos);
    }
    ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
  }
}

// The measures band first on a tree-like column axis, collapsed from its
// menu: each measure's grand total stands alone under the measure's
// caption. A refill (a layout loaded, the groups read back into the cube)
// starts the axis' bytes afresh, and the header read the total bytes,
// which only the expanded band marks as shown: the captions were lost.
TEST_F(LayoutReloadTest, ATreeLikeColumnAxisWithTheBandCollapsedNamesEachMeasure) {
  for (const TpvxSortDirection direction : {pvsd_Asc, pvsd_Desc}) {
    SCOPED_TRACE(direction == pvsd_Asc ? "ascending" : "descending");
    TpvxAxisContainer* x = Screen1.XAxisContainer();
    RegionsAndCountriesByYear(x, 0);
    x->SetAxisType(at_Tree);
    x->SetExpandedLevel(x->GetMeasuresLevel(), false);
    x->Fields()->GetItem(1)->SetSortDirection(direction);
    // One column per measure, under its caption, over every order.
    const std::vector<std::string> lines = Split(Screen(Screen1), '\n');
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "4x2");
    EXPECT_EQ(lines[1], "\tAmount\tOrders");
    ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
  }
}

// A filtering Top-N ranks the members of its axis level; a field moved to
// the filter area has none. The condition stayed on there and went on
// dropping the records outside the ranks of its last axis: a fresh load
// of the layout (which holds no Top-N) showed every record, and once
// another filter changed, the old marks fell on other records.
TEST_F(LayoutReloadTest, ATopNFieldMovedToTheFilterAreaFiltersNoMore) {
  TpvxAxisContainer* y = Screen1.YAxisContainer();
  Screen1.Clear();
  Screen1.InBracket({}, [&] {
    y->AddDimension(SliceFieldOf(Screen1, "Country"));
    AddMeasures(Screen1.XAxisContainer(), 0);
  });
  // The two countries of the most amount: Germany (90) and USA (80).
  Screen1.TopNs()->SetTopN(y->Fields()->GetItem(0), Screen1.MeasuresContainer()->GetMeasure(0), ttMax, 2, false);
  ASSERT_TRUE(Screen1.TopNs()->AsFilter());
  EXPECT_EQ(Split(Screen(Screen1), '\n')[2], "Grand total\t170.00\t4.00");
  Screen1.PageContainer()->AddFilterField(SliceFieldOf(Screen1, "Country"), "", "");
  EXPECT_FALSE(Screen1.PageContainer()->Fields()->GetItem(0)->TopNProcessor()->Active());
  ExpectCellsMatchTheOrders(Screen1, {});
  ExpectTheLayoutReopensAsSaved();
  FilterOutEurope();
  ExpectCellsMatchTheOrders(Screen1, {"Europe"});
  ExpectTheLayoutReopensAsSaved();
}

namespace {

// Counts the filter alerts a filter manager sends: one per pass over the
// records.
class TFilterAlerts : public TComponent {
public:
  TFilterAlerts() : TComponent(nullptr) {}
  bool ExecuteAction(TBasicAction* Action) override {
    auto* a = dynamic_cast<TpvxAction*>(Action);
    if (a && dynamic_cast<TpvxFiltersChangeAlert*>(a->ChangeAlert())) ++Count;
    return a != nullptr;
  }
  int Count = 0;
};

}  // namespace

// A layout's filters, one value after another, each made its own pass over
// every record: a field of thousands of excluded values (order numbers)
// took seconds to load. The load now filters the records once, and the
// loaded slice's cells are those of the records that pass.
TEST_F(LayoutReloadTest, ALayoutsFiltersAreAppliedInOnePass) {
  const std::set<std::string> excluded = {"Europe", "Asia", "Africa"};
  Screen1.Clear();
  Screen1.InBracket({}, [&] {
    Screen1.YAxisContainer()->AddDimension(SliceFieldOf(Screen1, "Region"));
    AddMeasures(Screen1.XAxisContainer(), 0);
  });
  TpvxSliceField* country = SliceFieldOf(Screen1, "Country");
  Screen1.FilterManager()->StartChangeExt();
  for (const TOrder& o : Orders())
    if (excluded.count(o.Region)) country->SetUVFilterOfValue(Variant(o.Country), false);
  Screen1.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
  const std::string before = Screen(Screen1);
  TMemoryStream m;
  Screen1.SaveToStream(&m, {pvxiss_Filters});
  m.SetPosition(0);
  TpvxSlice loaded;
  loaded.SetCube(&Cube);
  TFilterAlerts alerts;
  loaded.FilterManager()->ListnersManager()->AddListner(&alerts);
  ASSERT_TRUE(loaded.LoadFromStream(&m));
  loaded.FilterManager()->ListnersManager()->RemoveListner(&alerts);
  EXPECT_EQ(alerts.Count, 1);
  EXPECT_EQ(Screen(loaded), before);
  ExpectCellsMatchTheOrders(loaded, excluded);
}

// A Top-N with others drops no record: moved to the filter area it stays
// on there, keeps every record in the cells, and ranks again once its field
// is back on an axis; a filtering one goes off there. Judged against the
// orders: the cells in the filter area, and back on the rows the countries
// (the two largest and "Other" with the rest, or every country).
TEST_F(LayoutReloadTest, OnlyAFilteringTopNGoesOffInTheFilterArea) {
  for (bool others : {true, false}) {
    SCOPED_TRACE(others ? "with others" : "filtering");
    TpvxAxisContainer* y = Screen1.YAxisContainer();
    Screen1.Clear();
    Screen1.FilterManager()->StartChangeExt();
    SliceFieldOf(Screen1, "Region")->SetAllFilter();
    Screen1.FilterManager()->StopChangeExt({chf_ActivedFilterChanged}, -1);
    Screen1.InBracket({}, [&] {
      y->AddDimension(SliceFieldOf(Screen1, "Country"));
      AddMeasures(Screen1.XAxisContainer(), 0);
    });
    Screen1.TopNs()->SetTopN(y->Fields()->GetItem(0), Screen1.MeasuresContainer()->GetMeasure(0), ttMax, 2, others);
    ASSERT_EQ(Screen1.TopNs()->AsFilter(), !others);
    Screen1.PageContainer()->AddFilterField(SliceFieldOf(Screen1, "Country"), "", "");
    TpvxTopNProcessor* topN = Screen1.PageContainer()->Fields()->GetItem(0)->TopNProcessor();
    EXPECT_EQ(topN->Active(), others);
    ExpectCellsMatchTheOrders(Screen1, {});
    ExpectTheLayoutReopensAsSaved();
    FilterOutEurope();
    ExpectCellsMatchTheOrders(Screen1, {"Europe"});

    y->AddDimension(SliceFieldOf(Screen1, "Country"));
    ASSERT_EQ(y->FieldCount(), 1);
    EXPECT_EQ(y->Fields()->GetItem(0)->TopNProcessor()->Active(), others);
    std::map<std::string, double> sums;
    for (const TOrder& o : Orders())
      if (std::string(o.Region) != "Europe") sums[o.Country] += o.Amount;
    std::map<std::string, double> expected = sums;
    if (others) {
      std::vector<std::pair<double, std::string>> byAmount;
      for (const auto& [country, sum] : sums) byAmount.push_back({-sum, country});
      std::sort(byAmount.begin(), byAmount.end());
      expected.clear();
      for (size_t i = 0; i < byAmount.size(); ++i) expected[i < 2 ? byAmount[i].second : "Other"] += -byAmount[i].first;
    }
    std::map<std::string, double> shown;
    for (int32_t i = 0; i < y->AxisTree().Level(0).Count; ++i)
      shown[Screen1.GetYAxisDimCaptionLI(0, i, 0)] = Screen1.GetMeasureValueXY(-1, 0, 0, i, 0).AsDouble();
    EXPECT_EQ(shown, expected);
  }
}
