#include "slice/pvxaxistree.h"

#include <algorithm>
#include <functional>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxfilters.h"
#include "rtl/assert.h"
#include "slice/pvxaxis.h"
#include "slice/pvxprefetch.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"

namespace {

// Calls ADo(from, to) for runs of the nodes [0, ACount), node j holding
// ARecords(j) records: runs of about one block of records on AThreads
// threads, or all nodes in one call when AThreads is 0. Each node's
// records are its own, so the runs may be written side by side.
void ForRunsOfNodes(int32_t ACount, int AThreads, const std::function<int64_t(int32_t)>& ARecords,
                    const std::function<void(int32_t AFrom, int32_t ATo)>& ADo) {
  const std::vector<int32_t> runs = AThreads > 0 ? pvxRunsByWeight(ACount, ARecords) : std::vector<int32_t>{0, ACount};
  pvxRunTasks(static_cast<int32_t>(runs.size()) - 1, AThreads,
              [&](int32_t ARun, int) { ADo(runs[static_cast<size_t>(ARun)], runs[static_cast<size_t>(ARun) + 1]); });
}

}  // namespace

void TpvxAxisTree::Clear(bool ASaveLevels) {
  if (ASaveLevels) {
    for (TpvxAxisTreeLevel& l : FLevels) {
      std::vector<TpvxAxisTreeNode>().swap(l.Nodes);
      std::vector<int32_t>().swap(l.IndexInLastLevel);
      l.Count = 0;
      l.CountWithTotals = 0;
    }
  } else {
    std::vector<TpvxAxisTreeLevel>().swap(FLevels);
  }
  std::vector<int32_t>().swap(FNodeOfSourceLeaf);
  ReleaseCoordinates();
  std::vector<int16_t>().swap(FLevelOf);
  std::vector<int32_t>().swap(FIndexInLevel);
  std::vector<int32_t>().swap(FIndexOfParent);
  FLevelCount = 0;
  FCellsCount = 0;
  FMeasuresLevel = -1;
}

void TpvxAxisTree::Build(TpvxAxisContainer* AAxis, TpvxAxisSourceTree& ASource, bool ALevelsSaved) {
  const int16_t savedLevels = static_cast<int16_t>(FLevels.size()) - 1;
  Clear(ALevelsSaved);
  FLevelCount = ASource.LevelCount();
  FMeasuresLevel = ASource.MeasuresLevel();
  if (!ALevelsSaved || savedLevels != FLevelCount) BuildLevels(AAxis, ASource);
  BuildNodes(ASource);
  BuildCoordinates(AAxis, ASource);
  BuildCells();
}

void TpvxAxisTree::BuildLevels(TpvxAxisContainer* AAxis, const TpvxAxisSourceTree& ASource) {
  FLevels.assign(static_cast<size_t>(FLevelCount) + 1, TpvxAxisTreeLevel());
  for (int16_t L = -1; L < FLevelCount; ++L) {
    TpvxAxisTreeLevel& l = Level(L);
    const TpvxSourceTreeLevel& s = ASource.Level(L);
    l.RegionFieldIndex = L < 0 ? int16_t(-1) : ASource.FieldIndexOfLevel(L);
    l.LevelPosType = s.LevelPosType;
    l.LevelType = s.LevelType;
    l.GSubLevelVisible = s.GSubLevelVisible;
    l.Visible = true;
    if (l.RegionFieldIndex >= 0 && l.LevelType != pvATLT_SubGroup) {
      TpvxAxisField* f = AAxis->Fields()->GetItem(l.RegionFieldIndex);
      l.HasGroups = f->GetHasGroups();
      l.IsGroupMembers = dynamic_cast<TpvxAxisGroupMemberField*>(f) != nullptr;
    }
  }
}

void TpvxAxisTree::BuildNodes(const TpvxAxisSourceTree& ASource) {
  // Nodes: the passing source nodes of each level, in their depth-first
  // order; a node's parent is found through the previous level's map.
  std::vector<int32_t> axisOfPrev{0}, axisOf;
  TpvxAxisTreeLevel& root = Level(-1);
  root.Nodes.assign(1, TpvxAxisTreeNode());
  root.Count = 1;
  for (int16_t L = 0; L < FLevelCount; ++L) {
    const TpvxSourceTreeLevel& s = ASource.Level(L);
    TpvxAxisTreeLevel& l = Level(L);
    TpvxAxisTreeLevel& up = Level(L - 1);
    l.Nodes.clear();
    l.Nodes.reserve(static_cast<size_t>(s.GoodNodeCount));
    axisOf.assign(s.Index.size(), -1);
    for (size_t i = 0; i < s.Index.size(); ++i) {
      if (!s.Passing[i]) continue;
      const int32_t parent = axisOfPrev[static_cast<size_t>(s.Parent[i])];
      if (parent < 0) continue;
      const int32_t j = static_cast<int32_t>(l.Nodes.size());
      l.Nodes.push_back({static_cast<int32_t>(i), parent, -1, -1});
      TpvxAxisTreeNode& p = up.Nodes[static_cast<size_t>(parent)];
      if (p.IndFirst < 0) p.IndFirst = j;
      p.IndLast = j;
      axisOf[i] = j;
    }
    l.Count = static_cast<int32_t>(l.Nodes.size());
    axisOfPrev.swap(axisOf);
  }
  if (FLevelCount > 0)
    FNodeOfSourceLeaf.swap(axisOfPrev);
  else
    std::vector<int32_t>().swap(FNodeOfSourceLeaf);
}

bool TpvxAxisTree::RunsFromLeafPlaces(TpvxAxisContainer* AAxis, const TpvxAxisSourceTree& ASource, int32_t APlaces) {
  const std::vector<int32_t>& start = ASource.PlaceStartOfLeaves();
  const TpvxAxisTreeLevel& last = Level(FLevelCount - 1);
  if (start.empty() || last.Count == 0) return false;
  std::vector<std::pair<int32_t, int32_t>> runs(static_cast<size_t>(last.Count), {-1, 0});
  int32_t next = 0;
  for (int32_t j = 0; j < last.Count; ++j) {
    const size_t node = static_cast<size_t>(last.Nodes[static_cast<size_t>(j)].SSelfNode);
    if (node + 1 >= start.size()) return false;
    if (start[node] == start[node + 1]) continue;
    if (start[node] != next) return false;
    runs[static_cast<size_t>(j)] = {start[node], start[node + 1]};
    next = start[node + 1];
  }
  if (next != APlaces) return false;
  FPendingRuns.swap(runs);
  FPendingPlaces = APlaces;
  FPendingThreads = AAxis->Slice()->ComputeSettings().ThreadsFor(APlaces);
  return true;
}

void TpvxAxisTree::BuildCoordinates(TpvxAxisContainer* AAxis, TpvxAxisSourceTree& ASource) {
  // Coordinates: each passing record gets its last-level node, at the
  // record's place in path order.
  TpvxSlice* slice = AAxis->Slice();
  TpvxFilterManager* fm = slice->FilterManager();
  TpvxTopNs* topNs = slice->TopNs();
  // Without fields every record is on the root: nothing to write.
  const int32_t places = ASource.SourceOrderCount();
  TpvxRecordNumbers().swap(FCoordinate);
  FPendingRuns.clear();
  FPendingPlaces = -1;
  if (FLevelCount > 0 && places > 0) {
    if (RunsFromLeafPlaces(AAxis, ASource, places)) return;
    const bool noFilter = ASource.GoodRecordCount() == ASource.FullRecordCount();
    const TpvxAxisTreeLevel& last = Level(FLevelCount - 1);
    const bool byRuns = noFilter && ASource.OrderIsRecords();
    // The node's records hold the positions of its run: the runs are
    // written when first asked for (the cell computation reads each
    // record's leaf instead).
    if (byRuns) {
      FPendingRuns.resize(static_cast<size_t>(last.Count));
      for (int32_t j = 0; j < last.Count; ++j) {
        const int32_t node = last.Nodes[static_cast<size_t>(j)].SSelfNode;
        FPendingRuns[static_cast<size_t>(j)] = {ASource.RecordStart(node), ASource.RecordStart(node + 1)};
      }
      FPendingPlaces = places;
      return;
    }
    // Written now, before any worker reads.
    ASource.WritePendingRecords();
    const TpvxRecordNumbers* order = &ASource.SourceOrderIndexes();
    const int32_t* records = last.Count == 0 ? nullptr : ASource.RecordsBegin(0) - ASource.RecordStart(0);
    // Each record has one place: the nodes' records are written by the
    // workers in runs of nodes.
    auto coordinates = [&](int32_t AFrom, int32_t ATo) {
      for (int32_t j = AFrom; j < ATo; ++j) {
        const int32_t node = last.Nodes[static_cast<size_t>(j)].SSelfNode;
        const int32_t* end = records + ASource.RecordStart(node + 1);
        for (const int32_t* r = records + ASource.RecordStart(node); r != end; ++r) {
          // The order is read in no order: asked for a few records ahead.
          if (noFilter && end - r > pvxPrefetchDistance) __builtin_prefetch(order->data() + r[pvxPrefetchDistance]);
          int32_t at = *r;
          if (!noFilter) {
            const int32_t g = fm ? fm->GetGoodIndex(*r) : *r;
            at = g >= 0 ? topNs->GetGoodTopNRec(g) : -1;
            if (at < 0 || at >= static_cast<int32_t>(order->size())) continue;
          }
          FCoordinate[static_cast<size_t>((*order)[static_cast<size_t>(at)])] = j;
        }
      }
    };
    const int threads = AAxis->Slice()->ComputeSettings().ThreadsFor(ASource.FullRecordCount());
    auto eachRun = [&](const std::function<void(int32_t AFrom, int32_t ATo)>& ADo) {
      ForRunsOfNodes(
          last.Count, threads,
          [&](int32_t j) { return int64_t(ASource.RecordCount(last.Nodes[static_cast<size_t>(j)].SSelfNode)); }, ADo);
    };
    // The order gave each leaf's passing records the next places, leaf by
    // leaf in the nodes' order: a node's places are then one run, from
    // its first passing record's place to its last one's. Where the ends
    // of the nodes' runs meet and cover every place, the places are
    // filled run by run (when first asked for) instead of record by
    // record; else each record is placed on its own.
    bool inRuns = false;
    if (last.Count > 0) {
      auto placeOf = [&](int32_t ARecord) {
        int32_t at = ARecord;
        if (!noFilter) {
          const int32_t g = fm ? fm->GetGoodIndex(ARecord) : ARecord;
          at = g >= 0 ? topNs->GetGoodTopNRec(g) : -1;
          if (at < 0 || at >= static_cast<int32_t>(order->size())) return -1;
        }
        return (*order)[static_cast<size_t>(at)];
      };
      std::vector<int32_t> firstAt(static_cast<size_t>(last.Count), -1), lastAt(static_cast<size_t>(last.Count), -1);
      eachRun([&](int32_t AFrom, int32_t ATo) {
        for (int32_t j = AFrom; j < ATo; ++j) {
          const int32_t node = last.Nodes[static_cast<size_t>(j)].SSelfNode;
          const int32_t* begin = records + ASource.RecordStart(node);
          const int32_t* end = records + ASource.RecordStart(node + 1);
          for (const int32_t* r = begin; r != end && firstAt[static_cast<size_t>(j)] < 0; ++r)
            firstAt[static_cast<size_t>(j)] = placeOf(*r);
          for (const int32_t* r = end; r != begin && lastAt[static_cast<size_t>(j)] < 0;)
            lastAt[static_cast<size_t>(j)] = placeOf(*--r);
        }
      });
      int32_t next = 0;
      inRuns = true;
      for (int32_t j = 0; j < last.Count && inRuns; ++j) {
        if (firstAt[static_cast<size_t>(j)] < 0) continue;
        inRuns = firstAt[static_cast<size_t>(j)] == next && lastAt[static_cast<size_t>(j)] >= next;
        next = lastAt[static_cast<size_t>(j)] + 1;
      }
      inRuns = inRuns && next == places;
      if (inRuns) {
        FPendingRuns.resize(static_cast<size_t>(last.Count));
        for (int32_t j = 0; j < last.Count; ++j)
          FPendingRuns[static_cast<size_t>(j)] = {firstAt[static_cast<size_t>(j)], lastAt[static_cast<size_t>(j)] + 1};
        FPendingPlaces = places;
        FPendingThreads = AAxis->Slice()->ComputeSettings().ThreadsFor(places);
        return;
      }
    }
    // Zeroed on the workers: a place of no passing record is on node 0.
    FCoordinate.resize(static_cast<size_t>(places));
    pvxForBlocks(places, AAxis->Slice()->ComputeSettings().ThreadsFor(places), [&](int32_t AFrom, int32_t ATo) {
      std::fill(FCoordinate.begin() + AFrom, FCoordinate.begin() + ATo, 0);
    });
    eachRun(coordinates);
  }
}

void TpvxAxisTree::WriteCoordinates() {
  // Starts a pass of its own and replaces the array the passes read.
  PV_ASSERT(!pvxInComputePass());
  // Each node's places are one run [from, to) (from -1: none); a place in
  // no run stays on node 0.
  // Every place is written below, the places of no run zeroed with the
  // others on the workers.
  FCoordinate.resize(static_cast<size_t>(FPendingPlaces));
  pvxForBlocks(FPendingPlaces, FPendingThreads, [&](int32_t AFrom, int32_t ATo) {
    std::fill(FCoordinate.begin() + AFrom, FCoordinate.begin() + ATo, 0);
  });
  FPendingPlaces = -1;
  const std::vector<std::pair<int32_t, int32_t>> runs = std::move(FPendingRuns);
  FPendingRuns.clear();
  ForRunsOfNodes(
      static_cast<int32_t>(runs.size()), FPendingThreads,
      [&](int32_t j) {
        const auto& r = runs[static_cast<size_t>(j)];
        return int64_t(r.first >= 0 ? r.second - r.first : 0);
      },
      [&](int32_t AFrom, int32_t ATo) {
        for (int32_t j = AFrom; j < ATo; ++j) {
          const auto& r = runs[static_cast<size_t>(j)];
          if (r.first >= 0) std::fill(FCoordinate.begin() + r.first, FCoordinate.begin() + r.second, j);
        }
      });
}

void TpvxAxisTree::BuildCells() {
  const TpvxAxisTreeLevel& root = Level(-1);
  // Cells in pre-order, without recursion.
  FCellsCount = 1;
  for (int16_t L = 0; L < FLevelCount; ++L) FCellsCount += Level(L).Count;
  FLevelOf.assign(static_cast<size_t>(FCellsCount), -1);
  FIndexInLevel.assign(static_cast<size_t>(FCellsCount), 0);
  FIndexOfParent.assign(static_cast<size_t>(FCellsCount), -1);
  int32_t total = 0;
  for (int16_t L = -1; L < FLevelCount; ++L) {
    TpvxAxisTreeLevel& l = Level(L);
    total += l.Count;
    l.CountWithTotals = total;
    l.IndexInLastLevel.assign(static_cast<size_t>(l.Count), 0);
  }
  struct TFrame {
    int16_t Level;
    int32_t Node;
    int32_t Next;
  };
  std::vector<TFrame> stack;
  stack.reserve(static_cast<size_t>(FLevelCount) + 1);
  stack.push_back({-1, 0, root.Nodes[0].IndFirst});
  int32_t cell = 1;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    const TpvxAxisTreeNode& node = Level(f.Level).Nodes[static_cast<size_t>(f.Node)];
    if (f.Level + 1 >= FLevelCount || node.IndFirst < 0 || f.Next > node.IndLast) {
      stack.pop_back();
      continue;
    }
    const int16_t L = static_cast<int16_t>(f.Level + 1);
    const int32_t child = f.Next++;
    const int32_t parentCell = Level(f.Level).IndexInLastLevel[static_cast<size_t>(f.Node)];
    Level(L).IndexInLastLevel[static_cast<size_t>(child)] = cell;
    FLevelOf[static_cast<size_t>(cell)] = L;
    FIndexInLevel[static_cast<size_t>(cell)] = child;
    FIndexOfParent[static_cast<size_t>(cell)] = parentCell;
    ++cell;
    stack.push_back({L, child, Level(L).Nodes[static_cast<size_t>(child)].IndFirst});
  }
}

int32_t TpvxAxisTree::GetIndexOfTotalInLevel(int32_t AIndex, int16_t ATargetLevel) const {
  while (AIndex > 0 && FLevelOf[static_cast<size_t>(AIndex)] > ATargetLevel)
    AIndex = FIndexOfParent[static_cast<size_t>(AIndex)];
  return AIndex;
}
