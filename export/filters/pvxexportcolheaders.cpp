/*
 * Keeps the walked headers clipped to the header rows, then derives from them the rectangles that
 * no header covers. The constructor does both steps in that order, because FindGaps reads the
 * clipped rectangles. Row changes nothing: it picks the headers and gaps that cross one row,
 * refers to them by index and merges them by column.
 */
#include "export/filters/pvxexportcolheaders.h"

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

TpvxExportColumnHeaders::TpvxExportColumnHeaders(IpvxExportPivotSource& ASource, int32_t ALevels) {
  if (ALevels <= 0) return;
  ASource.TraverseAxis(eaColumns, 0, ALevels - 1, 0, [&](const TpvxExportHeader& AHeader) {
    const TpvxExportCellRect& t = AHeader.TreeRect;
    const int64_t first = std::max(t.Level, 0);
    // Summed in 64 bits so that a large size cannot overflow. Level -1 with SizeLevel 3 and
    // ALevels 4 gives first 0 and end 2, so two rows remain.
    const int64_t end = std::min<int64_t>(int64_t(t.Level) + std::max(t.SizeLevel, 1), ALevels);
    if (first >= end || t.Cell < 0) return false;
    const int64_t cells = std::min<int64_t>(std::max(t.SizeCell, 1), int64_t(INT32_MAX) - t.Cell);
    FHeaders.push_back(AHeader);
    FHeaders.back().TreeRect = TpvxExportCellRect{static_cast<int32_t>(first), static_cast<int32_t>(end - first),
                                                  t.Cell, static_cast<int32_t>(std::max<int64_t>(cells, 1))};
    return false;
  });
  FindGaps(ALevels);
}

void TpvxExportColumnHeaders::FindGaps(int32_t ALevels) {
  // The furthest column end over all rows, so it must be complete before the second loop closes
  // each row against it. Without headers it stays 0 and no gap arises.
  int64_t width = 0;
  std::vector<std::vector<std::pair<int64_t, int64_t>>> covered(static_cast<size_t>(ALevels));
  for (const TpvxExportHeader& h : FHeaders) {
    const TpvxExportCellRect& t = h.TreeRect;
    const int64_t end = int64_t(t.Cell) + t.SizeCell;
    width = std::max(width, end);
    for (int32_t r = t.Level; r < t.Level + t.SizeLevel; ++r) covered[static_cast<size_t>(r)].emplace_back(t.Cell, end);
  }
  // Each row's runs of uncovered columns; a run with the same columns as
  // one of the row above continues that gap downwards.
  std::map<std::pair<int64_t, int64_t>, size_t> open, next;
  for (int32_t r = 0; r < ALevels; ++r) {
    std::vector<std::pair<int64_t, int64_t>>& spans = covered[static_cast<size_t>(r)];
    std::sort(spans.begin(), spans.end());
    next.clear();
    auto run = [&](int64_t AFrom, int64_t ATo) {
      const auto it = open.find({AFrom, ATo});
      if (it != open.end()) {
        ++FGaps[it->second].SizeLevel;
        next.emplace(it->first, it->second);
        return;
      }
      FGaps.push_back(TpvxExportCellRect{r, 1, static_cast<int32_t>(AFrom), static_cast<int32_t>(ATo - AFrom)});
      next.emplace(std::make_pair(AFrom, ATo), FGaps.size() - 1);
    };
    // With width 5 and spans 1-2 and 3-5 (ends exclusive), the gaps are 0-1 and 2-3.
    int64_t at = 0;
    for (const auto& [from, to] : spans) {
      if (from > at) run(at, from);
      // Spans may overlap, so a shorter later one must not move the position back.
      at = std::max(at, to);
    }
    if (at < width) run(at, width);
    // Only runs of the row just above stay open; a gap interrupted by one row starts a new
    // rectangle below it.
    open.swap(next);
  }
}

std::vector<TpvxExportColumnHeaders::TPiece> TpvxExportColumnHeaders::Row(int32_t ARow) const {
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < FHeaders.size(); ++i) {
    const TpvxExportCellRect& t = FHeaders[i].TreeRect;
    if (ARow < t.Level || ARow >= t.Level + t.SizeLevel) continue;
    const bool first = ARow == t.Level;
    pieces.push_back(TPiece{first ? pkStart : pkSpanned, t.Cell, t.SizeCell, static_cast<int32_t>(i), first});
  }
  for (size_t i = 0; i < FGaps.size(); ++i) {
    const TpvxExportCellRect& g = FGaps[i];
    if (ARow < g.Level || ARow >= g.Level + g.SizeLevel) continue;
    pieces.push_back(TPiece{pkGap, g.Cell, g.SizeCell, static_cast<int32_t>(i), ARow == g.Level});
  }
  // The walk reports a row's headers in column order on a nested axis; the
  // sort keeps that order and brings a tree's lines and gaps into it.
  std::stable_sort(pieces.begin(), pieces.end(), [](const TPiece& A, const TPiece& B) { return A.Col < B.Col; });
  return pieces;
}
