#include "slice/pvxmatrixcomputation.h"

#include <algorithm>
#include <functional>

#include "cube/pvxcomputeworkers.h"

// The records grouped by their deepest base node, reading order kept
// within a node; AStart receives where each node's run starts. On workers
// each block of records counts its nodes and then writes its records from
// where the blocks before it end: the same places as one pass in order.
void TMatrixComputation::GroupByBase(std::vector<int32_t>& AStart) {
  const int32_t deepBase = BaseShape.NodeCount(DeepBaseLevel);
  std::vector<int32_t>& start = AStart;
  start.assign(static_cast<size_t>(deepBase) + 1, 0);
  const int32_t blocks =
      static_cast<int32_t>((static_cast<int64_t>(GoodCount) + pvxComputeBlock - 1) / pvxComputeBlock);
  const int threads = BaseNodeOf.empty() || static_cast<int64_t>(blocks) * deepBase > (int64_t(1) << 24)
                          ? 0
                          : Settings.ThreadsFor(GoodCount);
  // Per block and node: its records, then where it writes the first one.
  std::vector<int32_t> counts;
  if (BaseNodeOf.empty()) {
    // Every record on the one deepest base node (or no record at all).
    start.back() = GoodCount;
  } else if (threads > 0) {
    counts.assign(static_cast<size_t>(blocks) * static_cast<size_t>(deepBase), 0);
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      int32_t* c = counts.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(deepBase);
      const int32_t to = std::min<int32_t>(GoodCount, (ABlock + 1) * pvxComputeBlock);
      for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) ++c[BaseNodeOf[static_cast<size_t>(r)]];
    });
    pvxBlockPlaces(counts.data(), blocks, deepBase, start.data());
  } else {
    for (int32_t r = 0; r < GoodCount; ++r) ++start[static_cast<size_t>(BaseNodeOf[static_cast<size_t>(r)]) + 1];
    for (int32_t b = 0; b < deepBase; ++b) start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
  }
  // Records already in base node order (always with one deepest base
  // node) are fed in reading order: no reordering and no maps between the
  // two orders.
  InReadingOrder = BaseNodeOf.empty() || std::is_sorted(BaseNodeOf.begin(), BaseNodeOf.end());
  if (InReadingOrder && FastPaths) {
    TpvxRecordNumbers().swap(RecordsByBase);
    TpvxRecordNumbers().swap(FeedPositionOf);
    TpvxRecordNumbers().swap(OwnSortedSecond);
    SortedSecond = SecondNodes;
    return;
  }
  OwnSortedSecond.resize(static_cast<size_t>(GoodCount));
  RecordsByBase.resize(static_cast<size_t>(GoodCount));
  FeedPositionOf.resize(static_cast<size_t>(GoodCount));
  SortedSecond = OwnSortedSecond.data();
  if (threads > 0) {
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      int32_t* fill = counts.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(deepBase);
      const int32_t to = std::min<int32_t>(GoodCount, (ABlock + 1) * pvxComputeBlock);
      for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) {
        const int32_t b = BaseNodeOf[static_cast<size_t>(r)];
        const size_t k = static_cast<size_t>(fill[b]++);
        OwnSortedSecond[k] = SecondNodes[r];
        RecordsByBase[k] = r;
      }
    });
    pvxForBlocks(GoodCount, threads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t k = AFrom; k < ATo; ++k)
        FeedPositionOf[static_cast<size_t>(RecordsByBase[static_cast<size_t>(k)])] = k;
    });
    return;
  }
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t r = 0; r < GoodCount; ++r) {
    const size_t k = static_cast<size_t>(fill[static_cast<size_t>(BaseNodeOf[static_cast<size_t>(r)])]++);
    OwnSortedSecond[k] = SecondNodes[r];
    RecordsByBase[k] = r;
  }
  for (int32_t k = 0; k < GoodCount; ++k)
    FeedPositionOf[static_cast<size_t>(RecordsByBase[static_cast<size_t>(k)])] = k;
}

// The deepest second nodes of every deepest base node, ascending: a run
// longer than the level is marked node by node and read off in order; a
// shorter one gathers its distinct nodes and sorts them. Each node's list
// is its own: on workers the nodes are shared out.
void TMatrixComputation::SecondsOfDeepBase(const std::vector<int32_t>& AStart,
                                           std::vector<std::vector<int32_t>>& ALists) {
  const int32_t deepBase = BaseShape.NodeCount(DeepBaseLevel), deepSecond = SecondShape.NodeCount(DeepSecondLevel);
  ALists.assign(static_cast<size_t>(deepBase), {});
  struct TMarks {
    std::vector<int32_t> Stamp;
    std::vector<uint8_t> Seen;
  };
  const int threads = deepBase > 1 ? Settings.ThreadsFor(GoodCount) : 0;
  std::vector<TMarks> marks(static_cast<size_t>(std::max(threads, 1)));
  auto one = [&](int32_t b, TMarks& AMarks) {
    std::vector<int32_t>& list = ALists[static_cast<size_t>(b)];
    const int32_t from = AStart[static_cast<size_t>(b)], to = AStart[static_cast<size_t>(b) + 1];
    if (to - from >= deepSecond && FastPaths) {
      AMarks.Seen.assign(static_cast<size_t>(deepSecond), 0);
      for (int32_t k = from; k < to; ++k) AMarks.Seen[static_cast<size_t>(SortedSecond[k])] = 1;
      for (int32_t s = 0; s < deepSecond; ++s)
        if (AMarks.Seen[static_cast<size_t>(s)]) list.push_back(s);
      return;
    }
    if (AMarks.Stamp.empty()) AMarks.Stamp.assign(static_cast<size_t>(deepSecond), -1);
    for (int32_t k = from; k < to; ++k) {
      const int32_t s = SortedSecond[k];
      if (AMarks.Stamp[static_cast<size_t>(s)] == b) continue;
      AMarks.Stamp[static_cast<size_t>(s)] = b;
      list.push_back(s);
    }
    std::sort(list.begin(), list.end());
  };
  // A row holding a large share of the records (the only row, when the
  // base axis is empty) is marked in parts on the workers; the marks are a
  // set, the same whatever the parts.
  std::vector<uint8_t> marked(static_cast<size_t>(deepBase), 0);
  for (int32_t b = 0; b < deepBase && FastPaths; ++b) {
    const int32_t from = AStart[static_cast<size_t>(b)], to = AStart[static_cast<size_t>(b) + 1];
    // A row of every record meets the nodes every record meets.
    if (from == 0 && to == GoodCount && !SecondsOfAll.empty()) {
      ALists[static_cast<size_t>(b)] = SecondsOfAll;
      marked[static_cast<size_t>(b)] = 1;
      continue;
    }
    const int parts = Settings.ThreadsFor(to - from);
    if (parts < 2 || to - from < deepSecond || int64_t(to - from) * 8 <= GoodCount) continue;
    std::vector<std::vector<uint8_t>> seen(static_cast<size_t>(parts));
    pvxRunTasks(parts, parts, [&](int32_t APart, int) {
      std::vector<uint8_t>& mine = seen[static_cast<size_t>(APart)];
      mine.assign(static_cast<size_t>(deepSecond), 0);
      const int32_t f = from + static_cast<int32_t>(int64_t(to - from) * APart / parts);
      const int32_t t = from + static_cast<int32_t>(int64_t(to - from) * (APart + 1) / parts);
      for (int32_t k = f; k < t; ++k) mine[static_cast<size_t>(SortedSecond[k])] = 1;
    });
    std::vector<int32_t>& list = ALists[static_cast<size_t>(b)];
    for (int32_t sn = 0; sn < deepSecond; ++sn)
      for (const std::vector<uint8_t>& mine : seen)
        if (mine[static_cast<size_t>(sn)]) {
          list.push_back(sn);
          break;
        }
    marked[static_cast<size_t>(b)] = 1;
  }
  if (threads > 0)
    pvxRunTasks(deepBase, threads, [&](int32_t b, int AWorker) {
      if (!marked[static_cast<size_t>(b)]) one(b, marks[static_cast<size_t>(AWorker)]);
    });
  else
    for (int32_t b = 0; b < deepBase; ++b)
      if (!marked[static_cast<size_t>(b)]) one(b, marks[0]);
}

// Every cell that receives a record, with every total above it, is made
// row by row: the second nodes of each row are gathered, sorted and given
// to the row at once. The rows end as the record-by-record creation would
// leave them, without the shifting of a sorted insert per record.
void TMatrixComputation::CreateCells() {
  const int32_t deepBase = BaseShape.NodeCount(DeepBaseLevel);
  // Where each deepest base node's records start in feeding order.
  std::vector<int32_t> start;
  GroupByBase(start);
  // Every good record lies on one deepest base node: the runs, node after
  // node, cover the records exactly once.
  PV_ASSERT(start.size() == static_cast<size_t>(deepBase) + 1 && start.front() == 0 && start.back() == GoodCount);
  BaseRunStart = start;
  std::vector<std::vector<int32_t>> level, upper;
  SecondsOfDeepBase(start, level);
  std::vector<int32_t>().swap(start);
  // The deepest nodes under each node of each base level: a contiguous run
  // in depth-first order.
  DeepNodesUnder.assign(static_cast<size_t>(DeepBaseLevel + 2), {});
  for (int bl = -1; bl <= DeepBaseLevel; ++bl)
    DeepNodesUnder[static_cast<size_t>(bl + 1)].assign(static_cast<size_t>(BaseShape.NodeCount(bl)), {INT32_MAX, -1});
  for (int32_t d = 0; d < deepBase; ++d)
    for (int bl = -1; bl <= DeepBaseLevel; ++bl) {
      auto& r = DeepNodesUnder[static_cast<size_t>(bl + 1)][static_cast<size_t>(BaseAncestor(bl, d))];
      r.first = std::min(r.first, d);
      r.second = std::max(r.second, d);
    }

  // Each node's rows are its own: the nodes are shared out to the workers.
  const int threads = Settings.ThreadsFor(GoodCount);
  struct TScratch {
    std::vector<int32_t> Mapped;
    std::vector<uint8_t> Marks;
  };
  std::vector<TScratch> scratch(static_cast<size_t>(std::max(threads, 1)));
  auto forNodes = [&](int32_t ANodes, const std::function<void(int32_t, TScratch&)>& AOne) {
    if (threads > 0 && ANodes > 1)
      pvxRunTasks(ANodes, threads, [&](int32_t a, int w) { AOne(a, scratch[static_cast<size_t>(w)]); });
    else
      for (int32_t a = 0; a < ANodes; ++a) AOne(a, scratch[0]);
  };
  std::vector<std::vector<int32_t>> children;
  for (int bl = DeepBaseLevel; bl >= -1; --bl) {
    const int32_t nodes = BaseShape.NodeCount(bl);
    if (bl < DeepBaseLevel) {
      // A node's second nodes: those of its children, merged by marks
      // when they cover much of the level, else sorted.
      children.assign(static_cast<size_t>(nodes), {});
      for (size_t c = 0; c < level.size(); ++c)
        children[static_cast<size_t>(BaseParent(bl + 1, static_cast<int32_t>(c)))].push_back(static_cast<int32_t>(c));
      upper.assign(static_cast<size_t>(nodes), {});
      const int32_t deepSecond = SecondShape.NodeCount(DeepSecondLevel);
      forNodes(nodes, [&](int32_t a, TScratch& AScratch) {
        std::vector<int32_t>& to = upper[static_cast<size_t>(a)];
        size_t total = 0;
        for (int32_t c : children[static_cast<size_t>(a)]) total += level[static_cast<size_t>(c)].size();
        if (total * 8 > static_cast<size_t>(deepSecond)) {
          AScratch.Marks.resize(static_cast<size_t>(deepSecond), 0);
          for (int32_t c : children[static_cast<size_t>(a)])
            for (int32_t sn : level[static_cast<size_t>(c)]) AScratch.Marks[static_cast<size_t>(sn)] = 1;
          for (int32_t sn = 0; sn < deepSecond; ++sn)
            if (AScratch.Marks[static_cast<size_t>(sn)]) {
              AScratch.Marks[static_cast<size_t>(sn)] = 0;
              to.push_back(sn);
            }
        } else {
          to.reserve(total);
          for (int32_t c : children[static_cast<size_t>(a)])
            to.insert(to.end(), level[static_cast<size_t>(c)].begin(), level[static_cast<size_t>(c)].end());
          std::sort(to.begin(), to.end());
          to.erase(std::unique(to.begin(), to.end()), to.end());
        }
      });
      level.swap(upper);
      std::vector<std::vector<int32_t>>().swap(upper);
    }
    forNodes(nodes, [&](int32_t a, TScratch& AScratch) {
      const std::vector<int32_t>& list = level[static_cast<size_t>(a)];
      if (list.empty()) return;
      Matrix.FillRow(bl, DeepSecondLevel, a, list.data(), static_cast<int32_t>(list.size()));
      // Nodes lie in depth-first order, so the ancestors of an ascending
      // list ascend too: only neighbours can repeat.
      std::vector<int32_t>& mapped = AScratch.Mapped;
      for (int sl = DeepSecondLevel - 1; sl >= -1; --sl) {
        mapped.clear();
        for (int32_t sn : list) {
          const int32_t p = SecondAncestor(sl, sn);
          if (mapped.empty() || mapped.back() != p) mapped.push_back(p);
        }
        Matrix.FillRow(bl, sl, a, mapped.data(), static_cast<int32_t>(mapped.size()));
      }
    });
  }
}

namespace {
// The functions whose value depends on the order the records come in.
bool OrderSensitive(TpvxAgrFunc AFunc) {
  return AFunc == af_FirstValue || AFunc == af_LastValue || AFunc == af_ListOfUnique;
}
}  // namespace

bool TMatrixComputation::NeedsReadingOrder(const TpvxMeasurePropInLevels& APair, int ABaseLevel,
                                           int ASecondLevel) const {
  if (OrderSensitive(APair.AgrFunc)) return true;
  if (ABaseLevel < DeepBaseLevel)
    for (TpvxAgrFunc f : BaseAdditional(ABaseLevel))
      if (OrderSensitive(f)) return true;
  if (ASecondLevel < DeepSecondLevel)
    for (TpvxAgrFunc f : SecondAdditional(ASecondLevel))
      if (OrderSensitive(f)) return true;
  return false;
}

// A row of the deepest base level, and every row while the records lie in
// base node order, is fed in reading order already. A row above the
// deepest takes its deepest nodes' records one node after the other,
// which changes what comes first for it; the order-sensitive functions
// read that row's records through a map back to reading order.
void TMatrixComputation::PrepareReadingOrder() {
  ReadingOrderRuns.assign(static_cast<size_t>(DeepBaseLevel + 2), {});
  if (InReadingOrder || MainLists.empty()) return;
  for (int b = -1; b < DeepBaseLevel; ++b) {
    bool needed = false;
    for (int s = -1; s <= DeepSecondLevel && !needed; ++s)
      for (int16_t m : MainLists[0][Pair(b, s)])
        if (NeedsReadingOrder(Measure(m)->PropInLevels(b, s), b, s)) {
          needed = true;
          break;
        }
    if (!needed) continue;
    // The runs of a level's nodes partition the feeding positions; each
    // is refilled walking the records in reading order.
    const int32_t nodes = BaseShape.NodeCount(b);
    std::vector<int32_t> fill(static_cast<size_t>(nodes), 0);
    for (int32_t a = 0, from, to; a < nodes; ++a)
      if (RunOf(b, a, from, to)) fill[static_cast<size_t>(a)] = from;
    std::vector<int32_t>& order = ReadingOrderRuns[static_cast<size_t>(b + 1)];
    order.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r) {
      const int32_t a = BaseAncestor(b, BaseNodeOf[static_cast<size_t>(r)]);
      order[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = FeedPositionOf[static_cast<size_t>(r)];
    }
  }
}
