// Percent and rank display modes against SQL (support_walker_checks.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "slice/pvxaxis.h"
#include "slice/pvxaxistree.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tests/demo/support_walker_checks.h"

namespace walk {

namespace {

// A percent's text as a number ("1,234.56%"); false for another text.
bool PercentOf(std::string AText, double& AValue) {
  // The empty test comes first, as back() must not be called on an empty string.
  if (AText.empty() || AText.back() != '%') return false;
  AText.pop_back();
  // strtod stops at a comma, so "1,234.56" has to become "1234.56" first.
  AText.erase(std::remove(AText.begin(), AText.end(), ','), AText.end());
  char* end = nullptr;
  AValue = std::strtod(AText.c_str(), &end);
  // The whole text must have been read, so "12x%" is refused; a lone "%" leaves nothing to read,
  // and "inf%" or "nan%" is not finite.
  return !AText.empty() && end == AText.c_str() + AText.size() && std::isfinite(AValue);
}

// The node above (ALevel, AIndex) of an axis: its parent, or the grand
// total's place for the first level; the grand total stays.
void ToParent(const TpvxAxisContainer* AAxis, int16_t& ALevel, int32_t& AIndex) {
  if (ALevel < 0) return;
  // The parent's index is read before the level drops: a node of level 2 with IndParent 5 becomes
  // (1, 5).
  AIndex = ALevel == 0 ? 0 : AAxis->AxisTree().Level(ALevel).Nodes[static_cast<size_t>(AIndex)].IndParent;
  --ALevel;
}

}  // namespace

// Works out from SQL answers what the cell should show: its own figure over that of a reference
// cell for a percentage, or its place among its siblings for a rank. A cell that cannot be decided
// is left out with a reason rather than failed.
void TWalkSqlCheck::CheckDisplayMode(int32_t ACol, int32_t ARow, const TpvxMeasureCell& ACell) {
  TpvxSlice& s = W.Form->MDSlice;
  TWalkCell c;
  std::string why;
  if (!WalkCellOf(s, ACol, ARow, c, why)) return;
  const TpvxDisplayAs mode = c.Measure->DisplayAs();
  // The modes change the cells of the plain positions only.
  if (mode == da_Value || c.BaseAdd >= 0 || c.SecondAdd >= 0 || ACell.Value.IsEmptyOrNull()) return;
  const std::string at = "cell (" + std::to_string(ACol) + "," + std::to_string(ARow) + ")";
  const TWalkAnswer own = FOracle.AnswerAt(c);
  if (!own.Known) return LeftOut("display modes against SQL: " + own.Why);
  // "by row": along the row, the column axis' nodes change.
  const bool alongX = mode == da_RowPercentTotal || mode == da_RowPercentLevel || mode == da_RowRank;
  const bool xIsBase = c.BaseIsX;
  // The base axis may be the columns or the rows. It is the one to move when both flags agree: by
  // row with the base on the columns, or by column with the base on the rows.
  int16_t& level = alongX == xIsBase ? c.BaseLevel : c.SecondLevel;
  int32_t& index = alongX == xIsBase ? c.BaseIndex : c.SecondIndex;
  const TpvxAxisContainer* axis = alongX == xIsBase ? c.Base : c.Second;
  if (pvxIsPercentMode(mode)) {
    TWalkCell ref = c;
    int16_t& refLevel = alongX == xIsBase ? ref.BaseLevel : ref.SecondLevel;
    int32_t& refIndex = alongX == xIsBase ? ref.BaseIndex : ref.SecondIndex;
    if (mode == da_GrandTotalPercent) {
      ref.BaseLevel = ref.SecondLevel = -1;
      ref.BaseIndex = ref.SecondIndex = 0;
    } else if (mode == da_RowPercentTotal || mode == da_ColPercentTotal) {
      // Only this axis goes to its grand total; the position on the other one stays.
      refLevel = -1;
      refIndex = 0;
    } else {
      // One level up only; a cell already at the grand total is its own reference and gives 100%.
      ToParent(axis, refLevel, refIndex);
    }
    // Works out the aggregate function again, as totals may use another one than the cell. It
    // succeeds only if why is still empty on entry.
    if (!WalkCellAt(s, ref, why)) return LeftOut("display modes against SQL: the total " + why);
    const TWalkAnswer total = FOracle.AnswerAt(ref);
    if (!total.Known) return LeftOut("display modes against SQL: the total " + total.Why);
    if (own.Count == 0 || total.Count == 0) return LeftOut("display modes against SQL: a cell of no records");
    if (std::fabs(total.Value) < 1e-9) return LeftOut("display modes against SQL: a total of 0");
    const double want = own.Value / total.Value * 100;
    double shown = 0;
    // Allows for rounding to two decimals: for 33.3333 a shown 33.33 is off by 0.0033 and passes,
    // 33.34 is off by 0.0067 and fails.
    if (!PercentOf(ACell.StrValue, shown) || std::fabs(shown - want) > 0.0051 + 1e-9 * std::fabs(want))
      Fail(at + " shows \"" + ACell.StrValue + "\" as a percentage of its total, SQL gives " + std::to_string(want) +
           "% (" + own.Member + " of " + total.Member + ")");
    return Checked("display modes against SQL (percentages)");
  }
  if (!pvxIsRankMode(mode)) return LeftOut("display modes against SQL: a mode the walker does not know");
  // The dense rank, from the largest down, among the cells of the node's
  // siblings on that axis that have a value.
  std::vector<int32_t> siblings;
  // The grand total has no siblings, so its rank stays 1.
  if (level < 0) {
    siblings.push_back(index);
  } else {
    const TpvxAxisTreeLevel& nodes = axis->AxisTree().Level(level);
    const int32_t parent = nodes.Nodes[static_cast<size_t>(index)].IndParent;
    for (int32_t j = 0; j < nodes.Count; ++j)
      if (level == 0 || nodes.Nodes[static_cast<size_t>(j)].IndParent == parent) siblings.push_back(j);
  }
  if (siblings.size() > 2000) return LeftOut("display modes against SQL: a rank among more than 2,000 cells");
  const std::string column = TWalkOracle::ColumnOf(c, why);
  auto order = [&](double A, double B) { return WalkCompareFigures(A, B, c.Function, column); };
  // With 50 in the cell and siblings of 90, 90, 70 and 20, above collects 90 and 70 and the rank
  // is 3.
  int32_t rank = 1;
  std::vector<double> above;
  for (int32_t j : siblings) {
    if (j == index) continue;  // the cell itself
    TWalkCell other = c;
    (alongX == xIsBase ? other.BaseIndex : other.SecondIndex) = j;
    if (!WalkCellAt(s, other, why)) return LeftOut("display modes against SQL: " + why);
    const TWalkAnswer a = FOracle.AnswerAt(other);
    if (!a.Known) return LeftOut("display modes against SQL: " + a.Why);
    if (a.Count == 0) continue;
    const TWalkOrder o = order(a.Value, own.Value);
    // One undecided order could shift the rank, so the whole cell is left out.
    if (o == TWalkOrder::TooClose) return LeftOut(std::string("display modes against SQL: ranks of ") + kWalkTooClose);
    if (o != TWalkOrder::Greater) continue;
    // A dense rank: the distinct figures above the cell's.
    bool known = false;
    for (double v : above) {
      const TWalkOrder p = order(v, a.Value);
      if (p == TWalkOrder::TooClose)
        return LeftOut(std::string("display modes against SQL: ranks of ") + kWalkTooClose);
      known |= p == TWalkOrder::Same;
    }
    if (!known) {
      above.push_back(a.Value);
      ++rank;
    }
  }
  if (ACell.StrValue != std::to_string(rank))
    Fail(at + " shows rank \"" + ACell.StrValue + "\", SQL ranks its " + own.Member + " " + std::to_string(rank) +
         " of the cells of its " + std::to_string(siblings.size()) + " siblings");
  Checked("display modes against SQL (ranks)");
}

}  // namespace walk
