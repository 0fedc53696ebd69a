// The display order of an axis: for every node of the axis tree, its
// children in the order the headers show them (ascending; a descending
// field is walked from the end). The axis tree keeps its nodes in stored
// order and the children of a node are one run of the next level, so the
// order is kept as one permutation per level, each run permuted in place,
// with the inverse to find a node's place among its siblings at once.
#pragma once

#include <cstdint>
#include <vector>

#include "slice/pvxslicetypes.h"

class TpvxAxisTree;

class TpvxAxisSortTree {
public:
  explicit TpvxAxisSortTree(TpvxAxisContainer* AAxisContainer) : FAxisContainer(AAxisContainer) {}

  TpvxAxisContainer* AxisContainer() const { return FAxisContainer; }
  void Clear();
  // The stored order of the axis tree: every run in tree order.
  void FillSortTree(const TpvxAxisTree& ATree);
  bool Filled() const { return !FOrder.empty(); }

  // The node at place APosition of level ALevel (0 .. LevelCount-1). The
  // children of a node with first and last child F .. L lie at the places
  // F .. L, in display order.
  int32_t NodeAt(int16_t ALevel, int32_t APosition) const {
    return FOrder[static_cast<size_t>(ALevel)][static_cast<size_t>(APosition)];
  }
  // The place of node ANode of level ALevel.
  int32_t PositionOf(int16_t ALevel, int32_t ANode) const {
    return FPosition[static_cast<size_t>(ALevel)][static_cast<size_t>(ANode)];
  }

  // For the sorting: the places of one level, to be permuted within each
  // run of children; PositionsChanged renews the inverse afterwards.
  std::vector<int32_t>& Order(int16_t ALevel) { return FOrder[static_cast<size_t>(ALevel)]; }
  void PositionsChanged(int16_t ALevel);

private:
  TpvxAxisContainer* FAxisContainer;
  std::vector<std::vector<int32_t>> FOrder;     // [level][place] -> node
  std::vector<std::vector<int32_t>> FPosition;  // [level][node] -> place
};
