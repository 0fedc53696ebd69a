#include "slice/pvxaxistree.h"

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxfilters.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxprefetch.h"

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
  std::vector<int16_t>().swap(FLevelOf);
  std::vector<int32_t>().swap(FIndexInLevel);
  std::vector<int32_t>().swap(FIndexOfParent);
  FLevelCount = 0;
  FCellsCount = 0;
  FMeasuresLevel = -1;
}

void TpvxAxisTree::Build(TpvxAxisContainer* AAxis, const TpvxAxisSourceTree& ASource, bool ALevelsSaved) {
  const int16_t savedLevels = static_cast<int16_t>(FLevels.size()) - 1;
  Clear(ALevelsSaved);
  FLevelCount = ASource.LevelCount();
  FMeasuresLevel = ASource.MeasuresLevel();
  if (!ALevelsSaved || savedLevels != FLevelCount) {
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

  // Coordinates: each passing record gets its last-level node, at the
  // record's place in path order.
  TpvxSlice* slice = AAxis->Slice();
  TpvxFilterManager* fm = slice->FilterManager();
  TpvxTopNs* topNs = slice->TopNs();
  // Without fields every record is on the root: nothing to write.
  const int32_t places = ASource.SourceOrderCount();
  FCoordinate.assign(FLevelCount > 0 ? static_cast<size_t>(places) : 0, 0);
  if (FLevelCount > 0 && places > 0) {
    const bool noFilter = ASource.GoodRecordCount() == ASource.FullRecordCount();
    const TpvxAxisTreeLevel& last = Level(FLevelCount - 1);
    const bool byRuns = noFilter && ASource.OrderIsRecords();
    // Written when first asked for: asked here, before any worker reads.
    const std::vector<int32_t>* order = byRuns ? nullptr : &ASource.SourceOrderIndexes();
    const int32_t* records = byRuns || last.Count == 0 ? nullptr : ASource.RecordsBegin(0) - ASource.RecordStart(0);
    // Each record has one place: the nodes' records are written by the
    // workers in runs of nodes.
    auto coordinates = [&](int32_t AFrom, int32_t ATo) {
      for (int32_t j = AFrom; j < ATo; ++j) {
        const int32_t node = last.Nodes[static_cast<size_t>(j)].SSelfNode;
        if (byRuns) {
          // The node's records hold the positions of its run.
          std::fill(FCoordinate.begin() + ASource.RecordStart(node), FCoordinate.begin() + ASource.RecordStart(node + 1),
                    j);
          continue;
        }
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
    const int threads = pvxComputeThreadsFor(ASource.FullRecordCount());
    if (threads > 0) {
      const std::vector<int32_t> runs = pvxRunsByWeight(last.Count, [&](int32_t j) {
        return int64_t(ASource.RecordCount(last.Nodes[static_cast<size_t>(j)].SSelfNode));
      });
      pvxRunTasks(static_cast<int32_t>(runs.size()) - 1, threads, [&](int32_t ARun, int) {
        coordinates(runs[static_cast<size_t>(ARun)], runs[static_cast<size_t>(ARun) + 1]);
      });
    } else {
      coordinates(0, last.Count);
    }
  }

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
  while (AIndex > 0 && FLevelOf[static_cast<size_t>(AIndex)] > ATargetLevel) AIndex = FIndexOfParent[static_cast<size_t>(AIndex)];
  return AIndex;
}
