/*
 * Starts each axis level in stored tree order and, after a caller permutes a level's places,
 * rebuilds the inverse lookup.
 */
#include "slice/pvxsorttree.h"

#include <numeric>

#include "slice/pvxaxistree.h"

void TpvxAxisSortTree::Clear() {
  std::vector<std::vector<int32_t>>().swap(FOrder);
  std::vector<std::vector<int32_t>>().swap(FPosition);
}

void TpvxAxisSortTree::FillSortTree(const TpvxAxisTree& ATree) {
  Clear();
  // An unbuilt tree leaves both tables empty, so Filled() stays false.
  if (!ATree.Built()) return;
  const size_t levels = static_cast<size_t>(ATree.LevelCount());
  FOrder.resize(levels);
  FPosition.resize(levels);
  for (size_t L = 0; L < levels; ++L) {
    const size_t n = static_cast<size_t>(ATree.Level(static_cast<int32_t>(L)).Count);
    FOrder[L].resize(n);
    std::iota(FOrder[L].begin(), FOrder[L].end(), 0);
    // The identity permutation is its own inverse.
    FPosition[L] = FOrder[L];
  }
}

void TpvxAxisSortTree::PositionsChanged(int16_t ALevel) {
  const std::vector<int32_t>& order = FOrder[static_cast<size_t>(ALevel)];
  std::vector<int32_t>& pos = FPosition[static_cast<size_t>(ALevel)];
  pos.resize(order.size());
  // Order {2, 0, 1} gives positions {1, 2, 0}: node 2 stands at place 0.
  for (size_t p = 0; p < order.size(); ++p) pos[static_cast<size_t>(order[p])] = static_cast<int32_t>(p);
}
