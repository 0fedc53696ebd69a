/*
 * Turns the visible entries and header cells of an axis into short texts and checks header
 * traversals for consistency. Traverse collects the cells that the checks work on: one check
 * compares the full traversal with those begun at later positions, the other lays it over a grid
 * of bands and positions. The fixture opens the years cube and fetches the axes in SetUp, which
 * has to run before YearQuarter uses them.
 */
#include "support_traversal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "slice/pvxvisiblenodes.h"

void OpenYearsCube(TpvxCube& ACube) {
  std::vector<std::vector<Variant>> rows;
  double amount = 1;
  for (const char* y : {"Y1", "Y2", "Y3"})
    for (const char* q : {"Q1", "Q2", "Q3", "Q4"}) {
      // q[1] is the quarter's digit. The amount runs on across years, so Y2 Q1 gets 5.
      const bool red = q[1] == '1' || q[1] == '2';
      rows.push_back({Variant(y), Variant(q), Variant(red ? "red" : "blue"), Variant(amount++)});
    }
  OpenTestCube(
      ACube, {{"Year", pvdt_String}, {"Quarter", pvdt_String}, {"Color", pvdt_String}, {"Amount", pvdt_Double}}, rows);
}

std::vector<std::string> VisibleEntries(TpvxAxisContainer* AAxis) {
  std::vector<std::string> r;
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  const bool band = AAxis->BandMeasures() != nullptr;
  for (int32_t i = 0; i < v.Count(); ++i) {
    std::string s = std::to_string(v.GetIndex(i));
    // Cell 3 with measure 1 and additional total 0 reads "3/1+0"; without band measures it reads
    // "3+0".
    if (band) s += "/" + std::to_string(v.GetMeasureIndex(i));
    if (v.GetAdditionalTotalIndex(i) >= 0) s += "+" + std::to_string(v.GetAdditionalTotalIndex(i));
    r.push_back(s);
  }
  return r;
}

std::string DescribeHeader(const TpvxSliceDrawHeader& ARec) {
  std::string s = std::to_string(ARec.TreeRect.Level) + "." + std::to_string(ARec.TreeRect.SizeLevel) + ":" +
                  std::to_string(ARec.TreeRect.Cell) + "+" + std::to_string(ARec.TreeRect.SizeCell) + " " + ARec.Text +
                  " {";
  bool first = true;
  // Walking the enum range lists the properties in enum order, so equal sets give equal texts.
  for (int p = pca_Simple; p <= pca_Other; ++p)
    if (ARec.CellProperties.Contains(static_cast<TpvxPropertyOfCellAxis>(p))) {
      s += (first ? "" : " ") + EnumToName(static_cast<TpvxPropertyOfCellAxis>(p)).substr(4);
      first = false;
    }
  return s + "}";
}

std::vector<TpvxSliceDrawHeader> Traverse(TpvxAxisContainer* AAxis, int32_t AStart, int AStopAfter) {
  std::vector<TpvxSliceDrawHeader> cells;
  // An axis with no visible levels still gives last level 0, not -1.
  const int16_t last = static_cast<int16_t>(std::max<int>(AAxis->GetVisibleLevelCount(), 1) - 1);
  AAxis->TraverseAxis(0, last, AStart, [&](TpvxAxisContainer* Sender, const TpvxSliceDrawHeader& ARec) {
    EXPECT_EQ(Sender, AAxis);
    cells.push_back(ARec);
    // Returning true ends the traversal. The test follows the push, so a limit of 0 also records
    // one cell.
    return AStopAfter >= 0 && static_cast<int>(cells.size()) >= AStopAfter;
  });
  return cells;
}

std::vector<std::string> Describe(const std::vector<TpvxSliceDrawHeader>& ACells) {
  std::vector<std::string> r;
  for (const auto& c : ACells) r.push_back(DescribeHeader(c));
  return r;
}

void ExpectEverySuffix(TpvxAxisContainer* AAxis) {
  const std::vector<TpvxSliceDrawHeader> full = Traverse(AAxis);
  const int32_t n = AAxis->GetVisibleNodeCount();
  // Every position is reported exactly once in the last band it reaches.
  std::vector<int> covered(static_cast<size_t>(n), 0);
  for (const auto& c : full)
    if (c.CellProperties.Contains(pca_LastLevel) || c.TreeRect.SizeCell == 1)
      if (c.TreeRect.Level + c.TreeRect.SizeLevel == AAxis->GetVisibleLevelCount())
        for (int32_t p = c.TreeRect.Cell; p < c.TreeRect.Cell + c.TreeRect.SizeCell && p < n; ++p)
          ++covered[static_cast<size_t>(p)];
  for (int32_t p = 0; p < n; ++p) EXPECT_EQ(covered[static_cast<size_t>(p)], 1) << "position " << p;
  for (int32_t s = 0; s < n; ++s) {
    std::vector<TpvxSliceDrawHeader> expected;
    // The cell is copied because its rectangle is rewritten below, while full is needed for every
    // start.
    for (TpvxSliceDrawHeader c : full) {
      const int32_t end = c.TreeRect.Cell + c.TreeRect.SizeCell;
      if (end <= s || (c.TreeRect.SizeCell == 0 && c.TreeRect.Cell < s)) continue;
      // Cuts the cell to the start and makes it relative: with s = 3, a cell at 2 of size 4 ends
      // at 6 and becomes position 0, size 3.
      const int32_t from = std::max(c.TreeRect.Cell, s);
      c.TreeRect.SizeCell = end - from;
      c.TreeRect.Cell = from - s;
      expected.push_back(c);
    }
    const std::vector<TpvxSliceDrawHeader> got = Traverse(AAxis, s);
    // The ASSERT also guarantees equal lengths before the loop indexes both lists.
    ASSERT_EQ(Describe(got), Describe(expected)) << "start " << s;
    for (size_t i = 0; i < got.size(); ++i) {
      // These fields are not part of the described text, so they need their own comparison.
      EXPECT_EQ(got[i].Cell, expected[i].Cell);
      EXPECT_EQ(got[i].NodeLevel, expected[i].NodeLevel);
      EXPECT_EQ(got[i].NodeIndex, expected[i].NodeIndex);
      EXPECT_EQ(got[i].MeasureIndex, expected[i].MeasureIndex);
      EXPECT_EQ(got[i].TotalIndex, expected[i].TotalIndex);
    }
  }
}

void ExpectHeaderGrid(TpvxAxisContainer* AAxis) {
  const std::vector<TpvxSliceDrawHeader> cells = Traverse(AAxis);
  const int32_t n = AAxis->GetVisibleNodeCount();
  const int32_t bands = AAxis->GetVisibleLevelCount();
  const TpvxVisibleAxisNodes& v = *AAxis->VisibleAxisNodes();
  const bool band = AAxis->BandMeasures() != nullptr;
  std::vector<int> covered(static_cast<size_t>(n) * static_cast<size_t>(bands), 0);
  for (const TpvxSliceDrawHeader& c : cells) {
    const TpvxCellRect& r = c.TreeRect;
    EXPECT_GT(r.SizeLevel, 0) << DescribeHeader(c);
    EXPECT_GT(r.SizeCell, 0) << DescribeHeader(c);
    for (int32_t b = r.Level; b < r.Level + r.SizeLevel; ++b)
      for (int32_t p = r.Cell; p < r.Cell + r.SizeCell; ++p) {
        // Tested before the count is touched, since an outside position would index beyond the
        // array or into another band.
        if (b < 0 || b >= bands || p < 0 || p >= n) {
          ADD_FAILURE() << "outside the grid: " << DescribeHeader(c);
          continue;
        }
        // The grid is stored band after band: with n = 5, band 1 position 2 is element 7.
        ++covered[static_cast<size_t>(b) * static_cast<size_t>(n) + static_cast<size_t>(p)];
      }
    // Only a cell one position wide that reaches the last band stands for a single visible entry;
    // wider or higher cells have none to compare with.
    if (r.Level + r.SizeLevel != bands || r.SizeCell != 1 || r.Cell < 0 || r.Cell >= n) continue;
    EXPECT_EQ(c.Cell, v.GetIndex(r.Cell)) << DescribeHeader(c);
    // Any negative total index from the visible nodes is compared as -1.
    EXPECT_EQ(c.TotalIndex, std::max<int16_t>(v.GetAdditionalTotalIndex(r.Cell), -1)) << DescribeHeader(c);
    if (band) {
      EXPECT_EQ(c.MeasureIndex, v.GetMeasureIndex(r.Cell)) << DescribeHeader(c);
    }
  }
  for (int32_t b = 0; b < bands; ++b)
    for (int32_t p = 0; p < n; ++p)
      EXPECT_EQ(covered[static_cast<size_t>(b) * static_cast<size_t>(n) + static_cast<size_t>(p)], 1)
          << "band " << b << " position " << p;
}

void SetState(TpvxAxisContainer* AAxis, TpvxNodePropKind AKind, int16_t ALevel, int32_t ANode, int32_t ASlot,
              uint8_t ABits) {
  // This points at the axis's own state byte. Bits are only added, never cleared, and no refill is
  // requested here; RefillVisible does that.
  uint8_t* b = AAxis->NodePropPtr(AKind, ALevel, ANode, ASlot);
  ASSERT_NE(b, nullptr) << "level " << ALevel << " node " << ANode << " slot " << ASlot;
  *b |= ABits;
}

void RefillVisible(TpvxSlice& ASlice) {
  // Nothing changes between the two calls; the flags given to StopChange ask for the refill of
  // both axes.
  ASlice.StartChange();
  ASlice.StopChange({chs_NeedFillVisibleX, chs_NeedFillVisibleY});
}

void YearsSliceTest::SetUp() {
  OpenYearsCube(Cube);
  // Slice is declared after Cube and so is destroyed first, while the cube it was given still
  // exists.
  Slice.SetCube(&Cube);
  X = Slice.XAxisContainer();
  Y = Slice.YAxisContainer();
}

void YearsSliceTest::YearQuarter() {
  Slice.BeginUpdate();
  // The order of the calls matters: Year comes first so that the quarters nest under it, as the
  // cell numbers in the tests expect.
  X->AddDimension(Field("Year"));
  X->AddDimension(Field("Quarter"));
  Slice.EndUpdate();
}
