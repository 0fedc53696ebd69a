#include "tests/demo/support_walker_checks.h"

#include <algorithm>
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
      "a total above a filtering Top-N",
  };
  return known.count(AWhy) > 0;
}

}  // namespace

}  // namespace walk

std::string WalkBlindSpots(const TWalkResult& AResult, double AShare) {
  const std::string prefix = walk::kCellsLeftOut;
  int64_t shown = 0, blind = 0;
  std::string why;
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
    const double v = empty ? 0 : cell.Value.AsDouble();
    if (!TWalkOracle::Agrees(a, empty, v)) {
      char want[64];
      std::snprintf(want, sizeof want, "%.6f", a.Value);
      Fail("cell (" + std::to_string(c) + "," + std::to_string(row) + ") shows \"" +
           (empty ? std::string("nothing") : cell.StrValue) + "\" for the " + a.Member + "; SQL over " +
           std::to_string(a.Count) + " orders gives " + (a.Count == 0 ? std::string("nothing") : want));
    }
    ++checked;
    CheckDisplayMode(c, row, cell);
  }
  Checked("cells against SQL", checked);
}
}  // namespace walk
