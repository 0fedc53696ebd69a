// "Sort by focused column / row" from the data cells' menu: the other axis
// is ordered by the figures of the focused cell's column (or row), as the
// records give them, whatever the place of the measures among the fields
// of the focused cell's axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pvmenus.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "support_views.h"
#include "tests/slice/support_slice.h"
#include "views/pvxslicegrid.h"

namespace {

struct TOrder {
  std::string Region, Year;
  int Amount, Qty;
};

// Six regions in three years, every region in every year, amounts and
// quantities drawn so that each year and each measure orders the regions
// otherwise.
std::vector<TOrder> Orders() {
  std::vector<TOrder> r;
  std::mt19937 rng(1323);
  for (int i = 0; i < 600; ++i)
    r.push_back({"r" + std::to_string(i % 6), "y" + std::to_string(2019 + (i / 6) % 3), static_cast<int>(rng() % 997),
                 static_cast<int>(rng() % 89)});
  return r;
}

class FocusedSort : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::vector<std::vector<Variant>> rows;
    for (const TOrder& o : Records)
      rows.push_back({Variant(o.Region), Variant(o.Year), Variant(o.Amount), Variant(o.Qty)});
    OpenTestCube(
        Cube, {{"Region", pvdt_String}, {"Year", pvdt_String}, {"Amount", pvdt_Integer}, {"Qty", pvdt_Integer}}, rows);
  }

  // The sum of a measure's field over the records of a region, in one
  // year or (an empty year) in all.
  int Sum(const std::string& ARegion, const std::string& AYear, int16_t AMeasure) const {
    int s = 0;
    for (const TOrder& o : Records)
      if (o.Region == ARegion && (AYear.empty() || o.Year == AYear)) s += AMeasure == 0 ? o.Amount : o.Qty;
    return s;
  }

  // The member text (empty for the grand total) and measure of a visible
  // position of an axis.
  static std::pair<std::string, int16_t> Entry(TpvxSlice& ASlice, TpvxAxisContainer* AAxis, int32_t APos) {
    int16_t level = -1, measure = -1, total = -1;
    int32_t index = 0;
    EXPECT_TRUE(AAxis->VisIndexToTreeCellPos(APos, level, index, measure, total)) << APos;
    if (level < 0) return {std::string(), measure};
    return {AAxis == ASlice.XAxisContainer() ? ASlice.GetXAxisDimCaptionLI(level, index, 0)
                                             : ASlice.GetYAxisDimCaptionLI(level, index, 0),
            measure};
  }

  std::vector<TOrder> Records = Orders();
  TpvxCube Cube;
};

// Opens the data zone's menu from the keyboard (the selection's anchor)
// and picks an item.
void Choose(TpvxSliceDataZone* AZone, const std::string& ACaption) {
  pvxSetMenuChooser([&](TPopupMenu* M) -> TMenuItem* { return M->Items()->Find(ACaption); });
  bool handled = false;
  AZone->ContextPopup(-1, -1, handled);
  pvxSetMenuChooser(nullptr);
  EXPECT_TRUE(handled);
}

TEST_F(FocusedSort, TheOtherAxisFollowsTheFocusedCellsFigures) {
  struct TCase {
    const char* Name;
    bool BandOnRows;  // the years and the measures on the rows, the regions across
    bool MeasuresFirst;
  };
  for (const TCase& c :
       {TCase{"measures inner on the columns", false, false}, TCase{"measures inner on the rows", true, false},
        TCase{"measures first on the columns", false, true}, TCase{"measures first on the rows", true, true}}) {
    SCOPED_TRACE(c.Name);
    TpvxSlice slice;
    slice.SetCube(&Cube);
    TpvxAxisContainer* band = c.BandOnRows ? slice.YAxisContainer() : slice.XAxisContainer();
    TpvxAxisContainer* other = c.BandOnRows ? slice.XAxisContainer() : slice.YAxisContainer();
    slice.BeginUpdate();
    band->AddDimension(SliceFieldOf(slice, "Year"));
    other->AddDimension(SliceFieldOf(slice, "Region"));
    TpvxMeasuresContainer* m = slice.MeasuresContainer();
    m->AddMeasure(SliceFieldOf(slice, "Amount"), "amount", "Amount", af_Sum);
    m->AddMeasure(SliceFieldOf(slice, "Qty"), "qty", "Qty", af_Sum);
    m->SetContainer(band);
    m->SetPosition(c.MeasuresFirst ? 0 : 1);
    slice.EndUpdate();
    ASSERT_EQ(band->GetMeasuresLevel(), c.MeasuresFirst ? 0 : 1);
    TpvxSliceGrid grid;
    grid.SetBounds(0, 0, 900, 600);
    grid.SetSlice(&slice);
    TpvxSliceDataZone* d = grid.DataZone();
    const int32_t positions = band->GetVisibleNodeCount();
    ASSERT_EQ(positions, 8) << "the grand total and three years, two measures each";
    std::map<std::vector<std::string>, int> orders;
    for (int32_t p = 0; p < positions; ++p) {
      const std::pair<std::string, int16_t> entry = Entry(slice, band, p);
      const std::string& year = entry.first;
      const int16_t measure = entry.second;
      SCOPED_TRACE("focused " + (year.empty() ? std::string("grand total") : year) + " / measure " +
                   std::to_string(measure));
      // The focus on the second member of the other axis (its first is the
      // grand total).
      if (c.BandOnRows)
        d->SelectCell(1, p, false);
      else
        d->SelectCell(p, 1, false);
      Choose(d, c.BandOnRows ? "Sort by focused row" : "Sort by focused column");
      std::vector<std::string> shown, expected;
      for (int32_t q = 0; q < other->GetVisibleNodeCount(); ++q) {
        const std::string region = Entry(slice, other, q).first;
        if (!region.empty()) shown.push_back(region);
      }
      expected = shown;
      // Ascending, the sums all distinct.
      std::sort(expected.begin(), expected.end(), [&](const std::string& A, const std::string& B) {
        return Sum(A, year, measure) < Sum(B, year, measure);
      });
      for (size_t i = 1; i < expected.size(); ++i)
        ASSERT_NE(Sum(expected[i - 1], year, measure), Sum(expected[i], year, measure)) << "a tie in the fixture";
      EXPECT_EQ(shown.size(), 6u);
      EXPECT_EQ(shown, expected);
      ++orders[shown];
    }
    // The fixture tells the columns apart: a sort by another one shows.
    EXPECT_GE(orders.size(), 6u);
    grid.SetSlice(nullptr);
    slice.SetCube(nullptr);
  }
}

}  // namespace
