/*
 * Compares the figures of the data cells on screen with answers FOracle gets through SQL, and
 * counts what was compared and what was left out, with the reason. ShownCells supplies the cells
 * for both checks; each check calls FOracle.Prepare before asking for an answer, and a mismatch
 * raises an exception through Fail. The reasons CheckCells counts carry a fixed prefix, by which
 * WalkBlindSpots picks them out of a walk's result and judges whether too many cells went
 * unchecked.
 */
#include "tests/demo/support_walker_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "slice/pvxslice.h"
#include "views/pvxcubegrid.h"
#include "views/pvxslicegrid.h"

namespace walk {

std::vector<std::pair<int32_t, int32_t>> TWalkSqlCheck::ShownCells() {
  std::vector<std::pair<int32_t, int32_t>> r;
  TpvxSliceDataZone* d = W.Form->MDGrid->DataZone();
  const TRect cb = d->GetClientBounds(), zone = d->BoundingRect();
  const int32_t cols = d->GetColCount(), rows = d->GetRowCount();
  for (int32_t c = std::max(0, d->FirstVisibleCol()); c < cols && c < d->FirstVisibleCol() + 40; ++c) {
    if (cb.Left + d->DataPointToRect(DataPoint(c, 0)).Left >= zone.Right) break;
    for (int32_t row = std::max(0, d->FirstVisibleRow()); row < rows && row < d->FirstVisibleRow() + 80; ++row) {
      if (cb.Top + d->DataPointToRect(DataPoint(c, row)).Top >= zone.Bottom) break;
      r.emplace_back(c, row);
    }
  }
  return r;
}

namespace {

constexpr const char* kCellsLeftOut = "cells against SQL: ";

// The kinds of cells SQL cannot state the same way (not blind spots).
bool KnownKind(const std::string& AWhy) {
  // Matched by the whole text: a reason reworded where it is produced stops matching here and
  // starts to count as a blind spot.
  static const std::set<std::string> known = {
      "a calculated measure",
      "a measure with a filter procedure",
      "an aggregate other than sum, count, min, max, average or a variance",
      "totals computed on totals",
      "a measure without a field",
      "a measure over a field of texts or dates",
      "the crossing of two additional totals",
      "a variance of too few records",
      "no data cell",
      "no measure",
      "no cube open",
      "not an orders example",
      "a Top-N's others member",
      "a Top-N's others member of a field with groups",
      "a total above a filtering Top-N",
  };
  return known.count(AWhy) > 0;
}

}  // namespace

}  // namespace walk

// Returns an empty text while unlisted reasons stay within AShare of the cells shown. With 90
// cells checked, 4 left out as "a calculated measure" and 6 for an unlisted reason, shown is 100
// and blind 6: a share of 0.05 is exceeded, one of 0.1 is not.
std::string WalkBlindSpots(const TWalkResult& AResult, double AShare) {
  const std::string prefix = walk::kCellsLeftOut;
  int64_t shown = 0, blind = 0;
  std::string why;
  // Only this exact key is read: checked cells of a Top-N's others member are counted under a
  // longer key as well and would be added twice.
  const auto checked = AResult.Checked.find("cells against SQL");
  if (checked != AResult.Checked.end()) shown += checked->second;
  for (const auto& [what, n] : AResult.LeftOut) {
    if (what.rfind(prefix, 0) != 0) continue;
    shown += n;
    const std::string reason = what.substr(prefix.size());
    if (walk::KnownKind(reason)) continue;
    blind += n;
    why += (why.empty() ? "" : "; ") + std::to_string(n) + "x " + reason;
  }
  if (shown == 0 || static_cast<double>(blind) <= AShare * static_cast<double>(shown)) return {};
  return std::to_string(blind) + " of " + std::to_string(shown) +
         " data cells shown were left out of the check against SQL for a reason of the walker's own: " + why;
}

namespace walk {

void TWalkSqlCheck::CheckCells() {
  std::string why;
  const std::vector<std::pair<int32_t, int32_t>> shown = ShownCells();
  // Each cell shown counts once, checked or left out.
  if (!FOracle.Prepare(W.Form->MDSlice, why)) {
    if (!shown.empty()) LeftOut(kCellsLeftOut + why, static_cast<int64_t>(shown.size()));
    return;
  }
  int64_t checked = 0;
  for (const auto& [c, row] : shown) {
    const TWalkAnswer a = FOracle.Answer(W.Form->MDSlice, c, row);
    if (!a.Fault.empty()) Fail("the walker's own SQL fails: " + a.Fault);
    if (!a.Known) {
      LeftOut(kCellsLeftOut + a.Why);
      continue;
    }
    TpvxMeasureCell cell;
    W.Form->MDSlice.GetMeasureCell(c, row, cell);
    const bool empty = cell.Value.IsEmptyOrNull();
    if (!empty && !VarIsNumeric(cell.Value))
      Fail("cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows \"" + cell.StrValue +
           "\", not a number, for the " + a.Member);
    // An empty cell becomes 0 here, so Agrees is also told of the emptiness to tell it from a real
    // zero.
    const double v = empty ? 0 : cell.Value.AsDouble();
    if (!TWalkOracle::Agrees(a, empty, v)) {
      char want[64];
      std::snprintf(want, sizeof want, "%.6f", a.Value);
      Fail("cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows \"" +
           (empty ? std::string("nothing") : cell.StrValue) + "\" for the " + a.Member + "; SQL over " +
           std::to_string(a.Count) + " orders gives " + (a.Count == 0 ? std::string("nothing") : want));
    }
    ++checked;
    if (a.Others) Checked("cells against SQL: a Top-N's others member (the members outside the top)");
    CheckDisplayMode(c, row, cell);
  }
  Checked("cells against SQL", checked);
}

void TWalkSqlCheck::CheckFocusedSort() {
  const int sort = W.FocusedSort;
  // Cleared before the early returns, so one sort is judged once even if this check is left out.
  W.FocusedSort = 0;
  if (sort == 0) return;
  const TpvxSlice& s = W.Form->MDSlice;
  const bool rows = sort == 1;
  const TpvxAxisContainer* sorted = rows ? s.YAxisContainer() : s.XAxisContainer();
  std::string why;
  if (sorted->FieldCount() != 1) return LeftOut("focused sort against SQL: not one field on the sorted axis");
  if (!FOracle.Prepare(s, why)) return LeftOut("focused sort against SQL: " + why);
  const TDataPoint focus = W.Form->MDGrid->DataZone()->Selection().Start;
  TWalkCell at;
  if (!WalkCellOf(s, focus.X, focus.Y, at, why)) return LeftOut("focused sort against SQL: " + why);
  // The shown cells of the focused column (row), in screen order.
  std::vector<int32_t> line;
  for (const auto& [c, r] : ShownCells())
    if (rows ? c == focus.X : r == focus.Y) line.push_back(rows ? r : c);
  std::sort(line.begin(), line.end());
  int dir = 0;
  bool have = false;
  double last = 0;
  int32_t lastAt = -1;
  int64_t compared = 0;
  for (int32_t i : line) {
    TWalkCell cell;
    const int32_t c = rows ? focus.X : i, r = rows ? i : focus.Y;
    if (!WalkCellOf(s, c, r, cell, why) || cell.MeasureIndex != at.MeasureIndex) continue;
    // A cell's base may lie on either axis. With rows sorted the sorted axis is Y, so it is the
    // base when BaseIsX is false; with columns sorted, when BaseIsX is true.
    const bool sortedIsBase = cell.BaseIsX != rows;
    if ((sortedIsBase ? cell.BaseLevel : cell.SecondLevel) != 0 || (sortedIsBase ? cell.BaseAdd : cell.SecondAdd) >= 0)
      continue;
    const TWalkAnswer a = FOracle.Answer(s, c, r);
    // A skipped cell leaves last as it was, so the next answer is compared across the gap.
    if (!a.Known || a.Count == 0) continue;
    if (have) {
      const TWalkOrder o = WalkCompareFigures(last, a.Value, cell.Function, TWalkOracle::ColumnOf(cell, why));
      if (o == TWalkOrder::TooClose) LeftOut(std::string("focused sort against SQL: ") + kWalkTooClose);
      if (o == TWalkOrder::Less || o == TWalkOrder::Greater) {
        // The direction is not known beforehand; the first clear difference sets it and later ones
        // must agree. Figures 10, 7, 9 that compare as Greater, then Less, set dir to -1 and fail
        // at the third.
        const int sign = o == TWalkOrder::Less ? 1 : -1;
        if (dir != 0 && sign != dir)
          Fail(std::string(rows ? "rows" : "columns") + " sorted by the focused " + (rows ? "column " : "row ") +
               std::to_string(rows ? focus.X : focus.Y) + " are out of SQL's order: " + std::to_string(lastAt) +
               " then " + std::to_string(i) + " (" + a.Member + ")");
        dir = sign;
        ++compared;
      }
    }
    have = true;
    last = a.Value;
    lastAt = i;
  }
  Checked("focused sort against SQL", compared);
}

}  // namespace walk
