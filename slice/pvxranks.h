// Statistics of the computed cells of one measure, made on first need and
// kept until the cells are computed again: the dense rank of every cell
// among its siblings along each axis (the rank display modes), and the
// extremes and percentiles of every group of sibling cells (the highlight
// rules' colour scales, bars and icons).
//
// Sibling group: the cells of one level pair that share their node on one
// axis and whose nodes on the other axis have one parent. A group's
// extremes and percentiles are kept on its parent cell, one level up on
// the varying axis. Every array of a row is indexed by the cell's position
// in the matrix row (the second node in a dense row, the list place in a
// sparse one).
#pragma once

#include <cstdint>
#include <vector>

// The extremes and percentiles of the groups whose parent is this cell:
// the group of its children along the base axis and along the second axis.
struct TpvxMeasureCellHighlights {
  double MinBase = 0;
  double MaxBase = 0;
  double MinSecond = 0;
  double MaxSecond = 0;
  // One element per requested percentile, in the measure's list order.
  std::vector<double> PercentilesBase;
  std::vector<double> PercentilesSecond;
  bool HasBase = false;
  bool HasSecond = false;
};

// The statistics of one measure; [level pair][base node][position].
struct TpvxMeasureStats {
  template <class T>
  using TRows = std::vector<std::vector<std::vector<T>>>;
  bool RanksMade = false;
  TRows<int32_t> BaseRanks;
  TRows<int32_t> SecondRanks;
  bool HighlightsMade = false;
  TRows<TpvxMeasureCellHighlights> Highlights;
  // The percentile numbers asked for so far, in the order of the requests.
  std::vector<double> Percentiles;
};
