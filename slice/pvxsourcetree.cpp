#include "slice/pvxsourcetree.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxpaths.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxbitvector.h"
#include "rtl/assert.h"
#include "slice/pvxaxis.h"
#include "slice/pvxprefetch.h"
#include "slice/pvxslice.h"

namespace {

// Per fixed block of the records [0, ACount), how many lie on each key
// (AKeyOf[r] < AKeys): block after block in one array of the calling
// thread's, each block counted and zeroed by the worker that takes it.
TpvxRecordNumbers CountPerBlock(const int32_t* AKeyOf, int32_t ACount, size_t AKeys, int AThreads) {
  const size_t blocks = (static_cast<size_t>(ACount) + pvxComputeBlock - 1) / pvxComputeBlock;
  TpvxRecordNumbers counts(blocks * AKeys);
  pvxRunTasks(static_cast<int32_t>(blocks), AThreads, [&](int32_t ABlock, int) {
    int32_t* c = counts.data() + static_cast<size_t>(ABlock) * AKeys;
    std::fill(c, c + AKeys, 0);
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(ACount, int64_t(ABlock + 1) * pvxComputeBlock));
    for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) ++c[static_cast<size_t>(AKeyOf[r])];
  });
  return counts;
}

// The most entries of a level's memo, and of the keys read by key.
constexpr int64_t MemoLimit = int64_t(1) << 22;

// Writes the keys of the records [AFrom, ATo) (at most pvxKeyRun) to AKeys.
using TKeysOf = std::function<void(int32_t AFrom, int32_t ATo, int32_t* AKeys)>;
constexpr int32_t pvxKeyRun = 2048;

// Calls AVisit(keys, from, to) for each run of the records [AFrom, ATo)
// with the run's keys, which stay in the cache while they are used.
template <class F>
void ForKeyRuns(int32_t AFrom, int32_t ATo, const TKeysOf& AKeysOf, F&& AVisit) {
  int32_t keys[pvxKeyRun];
  for (int32_t from = AFrom; from < ATo; from += pvxKeyRun) {
    const int32_t to = std::min(ATo, from + pvxKeyRun);
    AKeysOf(from, to, keys);
    AVisit(keys, from, to);
  }
}

// Which of the keys [0, AKeyCount) the records [0, ACount) meet.
std::vector<uint8_t> MetKeys(int32_t ACount, size_t AKeyCount, int AThreads, const TKeysOf& AKeysOf) {
  std::vector<uint8_t> met(AKeyCount, 0);
  pvxForBlocks(ACount, AThreads, [&](int32_t AFrom, int32_t ATo) {
    ForKeyRuns(AFrom, ATo, AKeysOf, [&](const int32_t* AKeys, int32_t AFirst, int32_t AEnd) {
      for (int32_t i = 0; i < AEnd - AFirst; ++i) {
        std::atomic_ref<uint8_t> m(met[static_cast<size_t>(AKeys[i])]);
        if (!m.load(std::memory_order_relaxed)) m.store(1, std::memory_order_relaxed);
      }
    });
  });
  return met;
}

}  // namespace

namespace {

// Slot counts of the property kinds by level position type: 2 stands for
// one slot per measure, 3 for one per additional total of the level, 4
// for one per pair of both.
constexpr int8_t SelfSlots[7] = {1, 1, 1, 2, 2, 1, 1};
constexpr int8_t TotalSelfSlots[7] = {1, 0, 2, 2, 0, 2, 0};
constexpr int8_t AdditionalTotalSlots[7] = {3, 0, 4, 4, 0, 4, 0};
constexpr int8_t MeasuresSlots[7] = {0, 0, 0, 0, 0, 2, 2};
constexpr int8_t CanCollapseSlots[7] = {1, 0, 1, 2, 0, 1, 0};

int32_t SlotCount(int8_t ATable, int32_t AMeasures, int32_t AAdditional) {
  switch (ATable) {
    case 2: return AMeasures;
    case 3: return AAdditional;
    case 4: return AMeasures * AAdditional;
    default: return ATable;
  }
}

// Order of node kinds among the children of one node: groups, then plain
// values, then the others member last.
uint8_t KindRank(TpvxAxisTreeNodeType AType) {
  switch (AType) {
    case pvATNT_GroupValue: return 0;
    case pvATNT_OtherValue: return 2;
    default: return 1;
  }
}

// One path entry: a node kind and its index.
struct TEntry {
  TpvxAxisTreeNodeType Type;
  int32_t Index;
};

// Children of all nodes of one level found by (parent, entry): an open
// addressing table of 64-bit keys, so a record's descent costs one probe
// per level.
class TChildTable {
public:
  static uint64_t Key(int32_t AParent, const TEntry& AEntry) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(AParent)) << 34) |
           (static_cast<uint64_t>(AEntry.Type & 3) << 32) | static_cast<uint32_t>(AEntry.Index);
  }
  // The node of the key, or -1 with ASlot set for an insertion.
  int32_t Find(uint64_t AKey, size_t& ASlot) {
    if (FCount * 2 >= FKeys.size()) Grow();
    const size_t mask = FKeys.size() - 1;
    size_t i = Hash(AKey) & mask;
    while (FNodes[i] >= 0) {
      if (FKeys[i] == AKey) return FNodes[i];
      i = (i + 1) & mask;
    }
    ASlot = i;
    return -1;
  }
  void Insert(size_t ASlot, uint64_t AKey, int32_t ANode) {
    FKeys[ASlot] = AKey;
    FNodes[ASlot] = ANode;
    ++FCount;
  }

private:
  static size_t Hash(uint64_t K) {
    K ^= K >> 33;
    K *= 0xff51afd7ed558ccdull;
    K ^= K >> 33;
    return static_cast<size_t>(K);
  }
  void Grow() {
    std::vector<uint64_t> keys(std::max<size_t>(64, FKeys.size() * 2));
    std::vector<int32_t> nodes(keys.size(), -1);
    const size_t mask = keys.size() - 1;
    for (size_t j = 0; j < FKeys.size(); ++j) {
      if (FNodes[j] < 0) continue;
      size_t i = Hash(FKeys[j]) & mask;
      while (nodes[i] >= 0) i = (i + 1) & mask;
      keys[i] = FKeys[j];
      nodes[i] = FNodes[j];
    }
    FKeys.swap(keys);
    FNodes.swap(nodes);
  }
  std::vector<uint64_t> FKeys;
  std::vector<int32_t> FNodes;
  size_t FCount = 0;
};

// How one level reads a record: the record slot of the top-level field
// and, per entry of that field's dictionary, the path entry it gives.
struct TLevelReader {
  int32_t Slot = 0;
  // The slot's column of the store: its dictionary position plus one per
  // record.
  const TpvxSlotColumn* Column = nullptr;
  TpvxBaseUniqueValues* TopDictionary = nullptr;
  std::vector<TEntry> EntryOfTop;  // entry t+1 for dictionary position t; 0 for an empty slot
  TpvxTopNProcessor* TopN = nullptr;
  // A sub-group level: a member value under an expanded group, else an
  // empty-value node repeating the parent.
  bool Sub = false;
  // The child found for (parent, dictionary position), the others member
  // in the last column; -1 before the first record of the pair. Kept where
  // the entry depends on the position alone (not a sub-group level) and
  // the parents times the positions stay small, so most records skip the
  // hash probe.
  std::vector<int32_t> Memo;
  int32_t MemoWidth = 0;
};

// The levels of a fill that all read through their memo, on workers and
// a level at a time over all the records: the workers mark the (parent,
// position) pairs the records meet, the calling thread makes one child
// per pair met, in pair order, and the workers then read each record's
// child. The nodes are made in another order than one pass in reading
// order makes them; the fill numbers them depth-first afterwards, so the
// tree is the same.
void FillMemoLevels(int32_t ARecords, std::vector<TLevelReader>& AReaders, int32_t* ANodes, int AThreads,
                    const std::function<int32_t(int16_t, int32_t, const TEntry&)>& ADescend) {
  std::vector<uint8_t> met;
  for (size_t L = 0; L < AReaders.size(); ++L) {
    TLevelReader& rd = AReaders[L];
    const size_t width = static_cast<size_t>(rd.MemoWidth);
    met.assign(rd.Memo.size(), 0);
    rd.Column->Visit([&](const auto* ACodes) {
      pvxForBlocks(ARecords, AThreads, [&](int32_t AFrom, int32_t ATo) {
        for (int32_t r = AFrom; r < ATo; ++r) {
          std::atomic_ref<uint8_t> m(met[static_cast<size_t>(ANodes[r]) * width + static_cast<size_t>(ACodes[r])]);
          if (!m.load(std::memory_order_relaxed)) m.store(1, std::memory_order_relaxed);
        }
      });
    });
    for (size_t p = 0; p < met.size(); ++p)
      if (met[p])
        rd.Memo[p] = ADescend(static_cast<int16_t>(L), static_cast<int32_t>(p / width), rd.EntryOfTop[p % width]);
    const int32_t* memo = rd.Memo.data();
    rd.Column->Visit([&](const auto* ACodes) {
      pvxForBlocks(ARecords, AThreads, [&](int32_t AFrom, int32_t ATo) {
        for (int32_t r = AFrom; r < ATo; ++r)
          ANodes[r] = memo[static_cast<size_t>(ANodes[r]) * width + static_cast<size_t>(ACodes[r])];
      });
    });
  }
}

// The group index of a value of the field (-1 for none).
int32_t GroupOfValue(const TpvxCommonField* AField, int32_t AValue) {
  if (AValue < 0) return -1;
  if (auto* path = dynamic_cast<const TpvxCommonStdPathField*>(AField))
    return path->StdPathUniqueValues() ? path->StdPathUniqueValues()->GetGroupIndexOfUV(AValue) : -1;
  TpvxBaseUniqueValues* d = AField->Dictionary();
  return d ? d->GetGroupIndexOfUV(AValue) : -1;
}

}  // namespace

TpvxAxisSourceTree::TpvxAxisSourceTree(TpvxAxisContainer* AAxisContainer) : FAxisContainer(AAxisContainer) {
  FLevels.resize(1);
}

void TpvxAxisSourceTree::ClearTree() {
  FLevels.assign(1, TpvxSourceTreeLevel());
  TpvxRecordNumbers().swap(FSourceOrderIndexes);
  std::vector<int16_t>().swap(FFieldIndexOfLevel);
  std::vector<int32_t>().swap(FRecordStart);
  TpvxRecordNumbers().swap(FRecords);
  TpvxRecordNumbers().swap(FLeafOf);
  std::vector<int32_t>().swap(FPlaceStart);
  FRecordsPending = false;
  FOrderIsRecords = false;
  FLevelCount = 0;
  FGoodRecordCount = 0;
  FMeasuresCount = 0;
  FMeasuresLevel = -1;
  FFilled = false;
  FDerivable = false;
  std::vector<TpvxSliceField*>().swap(FFilledFields);
  FFilledHolder = nullptr;
}

// ------------------------------------------------------------ level types

TpvxAxisTreeLevelPosType TpvxAxisSourceTree::CalcLevelPosType(int16_t L) const {
  const int16_t lc = FLevelCount, ml = FMeasuresLevel;
  if (lc == 0) return ml == -1 ? pvATLPT_WOMeasures_LastLevel : pvATLPT_WMeasures_BaseLevel_LastLevel;
  if (ml == -1) return L == lc - 1 ? pvATLPT_WOMeasures_LastLevel : pvATLPT_WOMeasures_NotLastLevel;
  if (L == ml - 1)
    return L == lc - 1 ? pvATLPT_WMeasures_BaseLevel_LastLevel : pvATLPT_WMeasures_BaseLevel_NotLastLevel;
  if (L == lc - 1) return pvATLPT_WMeasures_NotBaseLevel_LastLevel;
  return L < ml - 1 ? pvATLPT_WMeasures_NotBaseLevel_High_NotLastLevel
                    : pvATLPT_WMeasures_NotBaseLevel_Low_NotLastLevel;
}

int16_t TpvxAxisSourceTree::AdditionalCountOfLevel(int16_t ALevel) const {
  if (ALevel < 0) return FAxisContainer->CountAdditionalGrandTotalFunctions();
  const int16_t f = FFieldIndexOfLevel[static_cast<size_t>(ALevel)];
  // Inside a change bracket the axis may have lost the field a level of
  // this tree was built from; the tree is rebuilt when the bracket closes.
  if (f < 0 || f >= FAxisContainer->Fields()->GetCount()) return 0;
  return FAxisContainer->Fields()->GetItem(f)->CountAdditionalTotalFunctions();
}

void TpvxAxisSourceTree::SetLevelPropCounts(int16_t ALevelIndex) {
  TpvxSourceTreeLevel& l = Level(ALevelIndex);
  const TpvxAxisTreeLevelPosType p = CalcLevelPosType(ALevelIndex);
  const int32_t m = FMeasuresCount, a = AdditionalCountOfLevel(ALevelIndex);
  l.LevelPosType = p;
  l.PropSelfCount = static_cast<int16_t>(SlotCount(SelfSlots[p], m, a));
  l.PropTotalSelfCount = static_cast<int16_t>(SlotCount(TotalSelfSlots[p], m, a));
  l.PropAdditionalTotalSelfCount = static_cast<int16_t>(SlotCount(AdditionalTotalSlots[p], m, a));
  l.PropMeasuresCount = static_cast<int16_t>(SlotCount(MeasuresSlots[p], m, a));
  l.CanCollapseNodeMultiplier = SlotCount(CanCollapseSlots[p], m, a);
  l.SizeCount = static_cast<int16_t>(std::max<int32_t>(m, 1));
}

void TpvxAxisSourceTree::AllocLevelProps(TpvxSourceTreeLevel& L, const TpvxSourceTreeLevel* ASource) {
  const size_t n = static_cast<size_t>(L.FullNodeCount);
  // Keeps the first slots; new slots start as a copy of slot 0.
  auto Bytes = [n](std::vector<std::vector<uint8_t>>& ASlots, int16_t ACount,
                   const std::vector<std::vector<uint8_t>>* AOld) {
    std::vector<std::vector<uint8_t>> slots(static_cast<size_t>(std::max<int16_t>(ACount, 0)));
    for (size_t i = 0; i < slots.size(); ++i) {
      if (AOld && i < AOld->size())
        slots[i] = (*AOld)[i];
      else if (AOld && !AOld->empty())
        slots[i] = (*AOld)[0];
      slots[i].resize(n, 0);
    }
    ASlots.swap(slots);
  };
  auto Sizes = [n](std::vector<std::vector<int16_t>>& ASlots, int16_t ACount) {
    ASlots.assign(static_cast<size_t>(std::max<int16_t>(ACount, 0)), std::vector<int16_t>(n, 0));
  };
  Bytes(L.PropSelf, L.PropSelfCount, ASource ? &ASource->PropSelf : nullptr);
  Bytes(L.PropTotalSelf, L.PropTotalSelfCount, ASource ? &ASource->PropTotalSelf : nullptr);
  Bytes(L.PropAdditionalTotalSelf, L.PropAdditionalTotalSelfCount,
        ASource ? &ASource->PropAdditionalTotalSelf : nullptr);
  Bytes(L.PropMeasures, L.PropMeasuresCount, ASource ? &ASource->PropMeasures : nullptr);
  Sizes(L.Widths, L.SizeCount);
  Sizes(L.Heights, L.SizeCount);
  Sizes(L.AdditionalTotalWidths, L.PropAdditionalTotalSelfCount);
  Sizes(L.AdditionalTotalHeights, L.PropAdditionalTotalSelfCount);
}

void TpvxAxisSourceTree::ComputeMeasures() {
  TpvxMeasuresContainer* mc = FAxisContainer->Slice()->MeasuresContainer();
  if (mc && mc->Container() == FAxisContainer) {
    // The position counts fields; a shown sub-group level belongs to the
    // field above it, so the measures never come between the two.
    const int16_t p = mc->Position();
    int16_t sub = 0, fields = 0;
    for (int16_t L = 0; L < FLevelCount; ++L) {
      if (Level(L).LevelType != pvATLT_SubGroup) {
        ++fields;
      } else if (FFieldIndexOfLevel[static_cast<size_t>(L)] < p) {
        ++sub;
      }
    }
    FMeasuresLevel = (p == -1 || p > fields) ? FLevelCount : static_cast<int16_t>(p + sub);
    FMeasuresCount = mc->GetCount();
  } else {
    FMeasuresLevel = -1;
    FMeasuresCount = 0;
  }
}

void TpvxAxisSourceTree::RecountStates(TpvxSourceTreeLevel& L) {
  L.HiddenCount = 0;
  L.GroupExpandedCount = 0;
  // An entry hidden by hand may sit in any kind: a measure's entry, a
  // total, a node in one measure's block.
  for (const auto* kind : {&L.PropSelf, &L.PropTotalSelf, &L.PropAdditionalTotalSelf, &L.PropMeasures})
    for (const auto& slot : *kind)
      for (uint8_t b : slot)
        if (b & pvxNodeUserHidden) ++L.HiddenCount;
  if (L.LevelType != pvATLT_HasGroup) return;
  for (const auto& slot : L.PropSelf)
    for (uint8_t b : slot)
      if (b & pvxNodeGroupExpanded) ++L.GroupExpandedCount;
}

namespace {

// The slots one measure takes in a kind of the given table value: one per
// measure, one per measure and function, or none (a kind not kept per
// measure).
int32_t SlotsPerMeasure(int8_t ATable, int32_t AAdditional) {
  return ATable == 2 ? 1 : (ATable == 4 ? AAdditional : 0);
}

// One measure came in at AInserted or went at ADeleted: every measure keeps
// its own slots, a deleted measure's leave with it, and a new measure's
// start as the first measure's, less the marks of entries hidden by hand
// or as zero, which belong to that measure alone.
void ShiftMeasureSlots(std::vector<std::vector<uint8_t>>& ASlots, int32_t AWidth, int32_t AMeasuresBefore,
                       int16_t AInserted, int16_t ADeleted) {
  if (AWidth <= 0 || ASlots.size() != static_cast<size_t>(AMeasuresBefore) * static_cast<size_t>(AWidth)) return;
  const auto at = [&](int16_t AMeasure) { return ASlots.begin() + static_cast<std::ptrdiff_t>(AMeasure) * AWidth; };
  if (ADeleted >= 0) {
    ASlots.erase(at(ADeleted), at(ADeleted) + AWidth);
    return;
  }
  std::vector<std::vector<uint8_t>> fresh(static_cast<size_t>(AWidth));
  for (size_t i = 0; i < fresh.size() && i < ASlots.size(); ++i) {
    fresh[i] = ASlots[i];
    for (uint8_t& b : fresh[i]) b &= static_cast<uint8_t>(~(pvxNodeUserHidden | pvxNodeZeroHidden));
  }
  ASlots.insert(at(AInserted), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

}  // namespace

void TpvxAxisSourceTree::ResetLevelsType(int16_t AInsertedMeasure, int16_t ADeletedMeasure) {
  if (!FFilled) return;
  const int16_t measuresBefore = FMeasuresCount, bandBefore = FMeasuresLevel;
  ComputeMeasures();
  // One measure in or out while the band stays: the per-measure slots are
  // kept by measure, not by place.
  const bool oneMeasure =
      FMeasuresLevel >= 0 && FMeasuresLevel == bandBefore &&
      ((AInsertedMeasure >= 0 && AInsertedMeasure <= measuresBefore && FMeasuresCount == measuresBefore + 1) ||
       (ADeletedMeasure >= 0 && ADeletedMeasure < measuresBefore && FMeasuresCount == measuresBefore - 1));
  for (int16_t L = -1; L < FLevelCount; ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    TpvxSourceTreeLevel old;
    old.PropSelf.swap(l.PropSelf);
    old.PropTotalSelf.swap(l.PropTotalSelf);
    old.PropAdditionalTotalSelf.swap(l.PropAdditionalTotalSelf);
    old.PropMeasures.swap(l.PropMeasures);
    const TpvxAxisTreeLevelPosType typeBefore = l.LevelPosType;
    SetLevelPropCounts(L);
    if (L == -1) l.CanCollapseNodeMultiplier = 0;
    if (oneMeasure && l.LevelPosType == typeBefore) {
      const size_t p = static_cast<size_t>(l.LevelPosType);
      const int32_t a = AdditionalCountOfLevel(L);
      const int16_t in = ADeletedMeasure >= 0 ? int16_t(-1) : AInsertedMeasure;
      ShiftMeasureSlots(old.PropSelf, SlotsPerMeasure(SelfSlots[p], a), measuresBefore, in, ADeletedMeasure);
      ShiftMeasureSlots(old.PropTotalSelf, SlotsPerMeasure(TotalSelfSlots[p], a), measuresBefore, in, ADeletedMeasure);
      ShiftMeasureSlots(old.PropAdditionalTotalSelf, SlotsPerMeasure(AdditionalTotalSlots[p], a), measuresBefore, in,
                        ADeletedMeasure);
      ShiftMeasureSlots(old.PropMeasures, SlotsPerMeasure(MeasuresSlots[p], a), measuresBefore, in, ADeletedMeasure);
    }
    AllocLevelProps(l, &old);
    RecountStates(l);
  }
  // The band moved here, or along the axis: its entries on the new base
  // level take its collapse, as a moved field's level takes the field's.
  FUseBandCollapsed = FMeasuresLevel != bandBefore;
  DeriveBandCollapsed();
}

void TpvxAxisSourceTree::ClearPropertiesByMask(uint8_t AMask) {
  for (auto& l : FLevels)
    for (auto* kind : {&l.PropSelf, &l.PropTotalSelf, &l.PropAdditionalTotalSelf, &l.PropMeasures})
      for (auto& slot : *kind)
        for (uint8_t& b : slot) b &= AMask;
}

void TpvxAxisSourceTree::SetPropertiesByMask(uint8_t AMask) {
  for (auto& l : FLevels)
    for (auto* kind : {&l.PropSelf, &l.PropTotalSelf, &l.PropAdditionalTotalSelf, &l.PropMeasures})
      for (auto& slot : *kind)
        for (uint8_t& b : slot) b |= AMask;
}

// ------------------------------------------------------------------ fill

struct TpvxAxisSourceTree::TPathIds {
  std::unordered_map<uint64_t, int32_t> Map;
  int32_t Of(int32_t AParent, TpvxAxisTreeNodeType AType, int32_t AIndex) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(AParent)) << 34) |
                         (static_cast<uint64_t>(AType & 3) << 32) | static_cast<uint32_t>(AIndex);
    return Map.emplace(key, static_cast<int32_t>(Map.size()) + 1).first->second;
  }
};

struct TpvxAxisSourceTree::TExpansions {
  TPathIds Ids;
  std::unordered_set<int32_t> Expanded;
  std::vector<uint8_t> SubLevelOfField;
  // Per level -1 .. LevelCount-1 of the new tree, per node, its path id.
  std::vector<std::vector<int32_t>> NodeIds;
};

void TpvxAxisSourceTree::FillSourceTree() { Fill(nullptr); }

const TpvxComputeSettings& TpvxAxisSourceTree::Settings() const { return FAxisContainer->Slice()->ComputeSettings(); }

// One fill of the tree, step by step: the state its steps share.
class TpvxAxisSourceTree::TFill {
public:
  TFill(TpvxAxisSourceTree& ATree, TExpansions* AExpansions);
  void Run();

private:
  TpvxSourceTreeLevel& Level(int32_t ALevel) { return Tree.Level(ALevel); }
  int16_t LevelCount() const { return Tree.FLevelCount; }
  int32_t RecordCount() const { return Tree.FFullRecordCount; }

  // One level per field, and below a grouped field whose groups are
  // expanded the level of their members; their kinds and slot counts.
  void MakeLevels();
  void MakeRoot();
  // Whether the others of a Top-N condition are gathered from the paths
  // of the tree before.
  bool CanDerive() const;
  // How each level reads a record.
  void PrepareReaders();
  // Finds or makes the child of ANode for AEntry on level L.
  int32_t Descend(int16_t L, int32_t ANode, const TEntry& AEntry);
  // Records a node made under AParent on level L with its path id.
  void Made(int16_t L, int32_t AParent, const TEntry& AEntry);
  // Each record's leaf from its leaf before and its others bits.
  void DeriveFromPrevious();
  // The memo of each level, where it stays small.
  void PrepareMemos();
  // One pass over the records: each descends from the root, finding or
  // making one node per level.
  void ReadRecords();
  // On workers, when the levels' codes together take few keys: the keys
  // the records meet make the leaves (false when the keys are too many).
  bool ReadByKey(int AThreads);
  // Fields that show all values: every node made for records above such
  // a level gets one child per value of the field.
  void AddAllValues();
  // Depth-first numbering: each level sorted by (parent's new position,
  // kind, index), which keeps every node's children together and in
  // order.
  void NumberDepthFirst();
  void LinkChildren();
  // The leaves in their final numbers, and the records per leaf counted.
  void RenumberLeaves(int32_t ALeaves);
  // The same for leaves read by key: each record's leaf written from its
  // key, counted per worker.
  void WriteLeavesByKey(int32_t ALeaves);
  // The same for leaves derived from the leaves before.
  void WriteLeavesByLeafBefore();
  // Records per node of the last level, ascending, in one array.
  void PlaceRecords();

  TpvxAxisSourceTree& Tree;
  TExpansions* Expansions;
  TpvxSlice* Slice;
  TpvxAxisFields* Fields;
  TpvxTopNs* TopNs;
  TpvxSourceHolder* Holder = nullptr;
  // The tree before, while it may serve as the source of the paths.
  std::vector<TpvxSourceTreeLevel> Prev;
  TpvxRecordNumbers PrevLeafOf;
  std::vector<int32_t> PrevStart;
  std::vector<TpvxSliceField*> PrevFields;
  const void* PrevHolder;
  uint32_t PrevGeneration;
  int32_t PrevRecordCount;
  // The slice field of each level.
  std::vector<TpvxSliceField*> LevelFields;
  bool AnyTopN = false;
  bool Derive = false;
  // Per record the node it reaches in the last level (the root without
  // levels), in the numbering of creation; with KeyCount, written in the
  // final numbering once the leaves are numbered.
  TpvxRecordNumbers LeafOf;
  // Read by key (on workers): each record's leaf follows from a key below
  // KeyCount that KeysOf reads per run of records; the keys the records
  // meet make the leaves (LeafOfKey, -1 for a key met by none), and the
  // records take theirs once the leaves are numbered. 0: LeafOf holds
  // each record's leaf.
  int32_t KeyCount = 0;
  TKeysOf KeysOf;
  std::vector<int32_t> LeafOfKey;
  // Derived from leaves marked whole (see DeriveFromPrevious): LeafOfKey
  // holds per leaf before the leaf it leads to, and each record's leaf
  // follows from its leaf before.
  bool ByLeafBefore = false;
  // Nodes made for a record, as opposed to those added for show-all.
  std::vector<std::vector<uint8_t>> FromRecords;
  std::vector<TChildTable> Children;
  // With expansions: per level (from -1) and node its path id and whether
  // it is an expanded group.
  std::vector<std::vector<int32_t>> Ids;
  std::vector<std::vector<uint8_t>> Expanded;
  std::vector<TLevelReader> Readers;
  // Per node of the last level, its depth-first position.
  std::vector<int32_t> NewOfOld;
};

TpvxAxisSourceTree::TFill::TFill(TpvxAxisSourceTree& ATree, TExpansions* AExpansions)
    : Tree(ATree),
      Expansions(AExpansions),
      Slice(ATree.FAxisContainer->Slice()),
      Fields(ATree.FAxisContainer->Fields()),
      TopNs(Slice->TopNs()),
      PrevHolder(ATree.FFilledHolder),
      PrevGeneration(ATree.FFilledGeneration),
      PrevRecordCount(ATree.FFullRecordCount) {
  if (Tree.FDerivable && !Expansions) {
    Prev.swap(Tree.FLevels);
    PrevLeafOf.swap(Tree.FLeafOf);
    PrevStart.swap(Tree.FRecordStart);
    PrevFields.swap(Tree.FFilledFields);
  }
}

void TpvxAxisSourceTree::TFill::MakeLevels() {
  for (int16_t f = 0; f < Fields->GetCount(); ++f) {
    Tree.FFieldIndexOfLevel.push_back(f);
    if (Expansions && static_cast<size_t>(f) < Expansions->SubLevelOfField.size() &&
        Expansions->SubLevelOfField[static_cast<size_t>(f)])
      Tree.FFieldIndexOfLevel.push_back(f);
  }
  Tree.FLevelCount = static_cast<int16_t>(Tree.FFieldIndexOfLevel.size());
  Tree.FLevels.resize(static_cast<size_t>(LevelCount()) + 1);
  LevelFields.resize(static_cast<size_t>(LevelCount()));
  for (int16_t L = 0; L < LevelCount(); ++L) {
    TpvxAxisField* af = Fields->GetItem(Tree.FieldIndexOfLevel(L));
    LevelFields[static_cast<size_t>(L)] = af->SliceField();
    const bool sub = L > 0 && Tree.FieldIndexOfLevel(L - 1) == Tree.FieldIndexOfLevel(L);
    Level(L).LevelType = sub ? pvATLT_SubGroup
                             : (af->SliceField() && af->SliceField()->GetHasGroups() ? pvATLT_HasGroup : pvATLT_Simple);
    if (sub) Level(L - 1).GSubLevelVisible = true;
  }
  Tree.ComputeMeasures();
  Tree.FUseBandCollapsed = !Expansions;

  const bool topNSecondStep = TopNs->ActiveCount() > 0 && TopNs->Step() == 1 && !TopNs->AsFilter();
  for (int16_t L = -1; L < LevelCount(); ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    TpvxAxisField* af = L >= 0 ? Fields->GetItem(Tree.FieldIndexOfLevel(L)) : nullptr;
    l.UseCollapsedFromSliceField = true;
    l.TopNCheck = af && l.LevelType != pvATLT_SubGroup && topNSecondStep && af->TopNProcessor()->Active();
    AnyTopN = AnyTopN || (L >= 0 && l.TopNCheck);
    Tree.SetLevelPropCounts(L);
  }
}

void TpvxAxisSourceTree::TFill::MakeRoot() {
  TpvxCube* cube = Slice->Cube();
  Holder = cube && cube->Active() ? cube->SourceHolder() : nullptr;
  Tree.FFullRecordCount = Holder ? Holder->RecordsCount() : 0;
  TpvxSourceTreeLevel& root = Level(-1);
  root.Index.assign(1, 0);
  root.NodeType.assign(1, pvATNT_SimpleValue);
  root.Parent.assign(1, -1);
  root.FullNodeCount = root.GoodNodeCount = 1;
  root.CanCollapseNodeMultiplier = 0;
  root.UseCollapsedFromSliceField = false;

  // Written whole by the reading of the records: not zeroed first.
  LeafOf.resize(LevelCount() > 0 ? static_cast<size_t>(RecordCount()) : 0);
  FromRecords.resize(static_cast<size_t>(LevelCount()) + 1);
  FromRecords[0].assign(1, RecordCount() > 0 ? 1 : 0);
  Children.resize(static_cast<size_t>(LevelCount()));
  if (Expansions) {
    Ids.assign(static_cast<size_t>(LevelCount()) + 1, {});
    Expanded.assign(static_cast<size_t>(LevelCount()) + 1, {});
    Ids[0].assign(1, 0);
    Expanded[0].assign(1, 0);
  }
}

bool TpvxAxisSourceTree::TFill::CanDerive() const {
  // The others of a Top-N condition are gathered from the paths of the
  // tree before when it was filled from the same records by the same
  // fields: only the condition's bits are read per record.
  bool derive = !Prev.empty() && PrevFields == LevelFields && PrevHolder == Holder &&
                PrevRecordCount == RecordCount() && Prev.size() == Tree.FLevels.size() &&
                static_cast<int32_t>(PrevLeafOf.size()) == RecordCount();
  for (int16_t L = 0; derive && L < LevelCount(); ++L)
    derive = Prev[static_cast<size_t>(L) + 1].LevelType == Tree.Level(L).LevelType;
  // Filled in this recalculation, so from the cube's records and groups
  // as they are now.
  if (!derive || !AnyTopN || PrevGeneration != TopNs->Generation()) return false;
  // Each leaf before leads to one leaf per combination of others bits: a
  // table of (leaves before) x 2^k entries for k conditions. Past 16
  // levels the shift could leave its range, and a table of more than a
  // few entries per record would cost more memory and time than reading
  // the records again.
  if (LevelCount() > 16) return false;
  int topNLevels = 0;
  for (int16_t L = 0; L < LevelCount(); ++L) topNLevels += Tree.Level(L).TopNCheck ? 1 : 0;
  const int64_t table = static_cast<int64_t>(Prev.back().Index.size()) << topNLevels;
  return table <= std::max<int64_t>(int64_t(4) * RecordCount(), int64_t(1) << 20);
}

void TpvxAxisSourceTree::TFill::PrepareReaders() {
  Readers.assign(static_cast<size_t>(LevelCount()), TLevelReader());
  // Each level's cube field, and the store's columns of their top fields
  // (read together).
  std::vector<const TpvxCommonField*> cubeFields(static_cast<size_t>(LevelCount()), nullptr);
  std::vector<const TpvxCommonField*> tops(static_cast<size_t>(LevelCount()), nullptr);
  for (int16_t L = 0; L < LevelCount(); ++L) {
    auto* sf = dynamic_cast<TpvxCommonSliceCubeField*>(LevelFields[static_cast<size_t>(L)]);
    cubeFields[static_cast<size_t>(L)] = sf ? sf->CubeField() : nullptr;
    if (const TpvxCommonField* cf = cubeFields[static_cast<size_t>(L)])
      tops[static_cast<size_t>(L)] = TpvxSourceHolder::TopFieldOf(cf);
  }
  const std::vector<const TpvxSlotColumn*> columns =
      Derive ? std::vector<const TpvxSlotColumn*>(tops.size(), nullptr) : Holder->IndexColumns(tops);
  for (int16_t L = 0; L < LevelCount(); ++L) {
    TLevelReader& rd = Readers[static_cast<size_t>(L)];
    TpvxAxisField* af = Fields->GetItem(Tree.FieldIndexOfLevel(L));
    rd.Sub = Level(L).LevelType == pvATLT_SubGroup;
    const TpvxCommonField* cf = cubeFields[static_cast<size_t>(L)];
    if (Level(L).TopNCheck) rd.TopN = af->TopNProcessor();
    if (!cf) {
      rd.Slot = -1;
      continue;
    }
    const TpvxCommonField* top = tops[static_cast<size_t>(L)];
    rd.Slot = top->Index();
    rd.TopDictionary = top->Dictionary();
    if (rd.TopDictionary) rd.TopDictionary->EnsureIndexed();
    if (!Derive) {
      rd.Column = columns[static_cast<size_t>(L)];
      if (!rd.Column) rd.Slot = -1;
    }
    const int32_t n = rd.TopDictionary ? rd.TopDictionary->Count() : 0;
    const bool groups = Level(L).LevelType == pvATLT_HasGroup;
    rd.EntryOfTop.resize(static_cast<size_t>(n) + 1);
    for (int32_t t = -1; t < n; ++t) {
      const int32_t v = TpvxSourceHolder::IndexAtTopIndex(cf, t);
      const int32_t g = groups ? GroupOfValue(cf, v) : -1;
      rd.EntryOfTop[static_cast<size_t>(t + 1)] = g >= 0 ? TEntry{pvATNT_GroupValue, g} : TEntry{pvATNT_SimpleValue, v};
    }
  }
}

void TpvxAxisSourceTree::TFill::Made(int16_t L, int32_t AParent, const TEntry& AEntry) {
  if (!Expansions) return;
  const int32_t up = Ids[static_cast<size_t>(L)][static_cast<size_t>(AParent)];
  const int32_t id = Level(L).LevelType == pvATLT_SubGroup && AEntry.Type == pvATNT_EmptyValue
                         ? up
                         : Expansions->Ids.Of(up, AEntry.Type, AEntry.Index);
  Ids[static_cast<size_t>(L) + 1].push_back(id);
  Expanded[static_cast<size_t>(L) + 1].push_back(
      AEntry.Type == pvATNT_GroupValue && Expansions->Expanded.count(id) ? 1 : 0);
}

int32_t TpvxAxisSourceTree::TFill::Descend(int16_t L, int32_t ANode, const TEntry& AEntry) {
  // The levels' arrays and child tables grow here: the workers of a fill
  // only mark what the records meet, the caller makes the nodes.
  PV_ASSERT(!pvxInComputePass());
  const uint64_t key = TChildTable::Key(ANode, AEntry);
  size_t slot = 0;
  TChildTable& table = Children[static_cast<size_t>(L)];
  int32_t child = table.Find(key, slot);
  if (child < 0) {
    TpvxSourceTreeLevel& l = Level(L);
    child = static_cast<int32_t>(l.Index.size());
    l.Index.push_back(AEntry.Index);
    l.NodeType.push_back(AEntry.Type);
    l.Parent.push_back(ANode);
    FromRecords[static_cast<size_t>(L) + 1].push_back(1);
    table.Insert(slot, key, child);
    Made(L, ANode, AEntry);
  }
  return child;
}

void TpvxAxisSourceTree::TFill::DeriveFromPrevious() {
  const int16_t levels = LevelCount();
  TpvxFilterManager* fm = Slice->FilterManager();
  // Per leaf of the tree before, its path, and the leaf each combination
  // of others bits leads to, made when a record needs it.
  const TpvxSourceTreeLevel& prevLast = Prev[static_cast<size_t>(levels)];
  const size_t prevLeaves = prevLast.Index.size();
  std::vector<int16_t> topNLevels;
  for (int16_t L = 0; L < levels; ++L)
    if (Readers[static_cast<size_t>(L)].TopN) topNLevels.push_back(L);
  const size_t masks = size_t(1) << topNLevels.size();
  std::vector<TEntry> paths(prevLeaves * static_cast<size_t>(levels));
  for (size_t leaf = 0; leaf < prevLeaves; ++leaf)
    for (int32_t n = static_cast<int32_t>(leaf), L = levels - 1; L >= 0; --L) {
      const TpvxSourceTreeLevel& pl = Prev[static_cast<size_t>(L) + 1];
      paths[leaf * static_cast<size_t>(levels) + static_cast<size_t>(L)] =
          TEntry{pl.NodeType[static_cast<size_t>(n)], pl.Index[static_cast<size_t>(n)]};
      n = pl.Parent[static_cast<size_t>(n)];
    }
  std::vector<int32_t> leafOfMask(prevLeaves * masks, -1);
  auto makeLeaf = [&](size_t ALeaf, size_t AMask) {
    int32_t node = 0;
    for (int16_t L = 0, k = 0; L < levels; ++L) {
      TEntry e = paths[ALeaf * static_cast<size_t>(levels) + static_cast<size_t>(L)];
      if (static_cast<size_t>(k) < topNLevels.size() && topNLevels[static_cast<size_t>(k)] == L) {
        if (AMask & (size_t(1) << k)) e = TEntry{pvATNT_OtherValue, 0};
        ++k;
      }
      node = Descend(L, node, e);
    }
    leafOfMask[ALeaf * masks + AMask] = node;
    return node;
  };
  // Each record's key: its leaf before and its others bits, read front
  // to back.
  const int32_t* before = PrevLeafOf.data();
  int32_t* out = LeafOf.data();
  // One condition and every record passing: its bit is the record's.
  const TpvxTopNProcessor* only = topNLevels.size() == 1 && (!fm || !fm->HasGoodIndexes())
                                      ? Readers[static_cast<size_t>(topNLevels[0])].TopN
                                      : nullptr;
  std::vector<const TpvxTopNProcessor*> conditions;
  for (int16_t L : topNLevels) conditions.push_back(Readers[static_cast<size_t>(L)].TopN);
  const uint8_t* bits = only ? only->OtherBits() : nullptr;
  const int32_t bitCount = only ? only->Count() : 0;
  const int32_t n = RecordCount();
  // The condition marked every record by its leaf before: each leaf
  // before that holds records leads to one leaf, and a record's key is its
  // leaf before, with no bit read and no pass to find the keys met.
  if (only && prevLeaves > 0 && bitCount == n && only->OthersOfLeaves().size() == prevLeaves &&
      PrevStart.size() == prevLeaves + 1) {
    const std::vector<uint8_t>& others = only->OthersOfLeaves();
    LeafOfKey.assign(prevLeaves, -1);
    for (size_t leaf = 0; leaf < prevLeaves; ++leaf)
      if (PrevStart[leaf + 1] > PrevStart[leaf]) LeafOfKey[leaf] = makeLeaf(leaf, others[leaf]);
    ByLeafBefore = true;
    return;
  }
  // Kept by value: the keys are read again when the leaves are written.
  auto keyOf = [before, masks, only, bits, bitCount, fm, conditions](int32_t r) {
    size_t mask = 0;
    if (only) {
      mask = r < bitCount ? static_cast<size_t>(pvxTestBit(bits, static_cast<size_t>(r))) : 0;
    } else if (const int32_t good = fm ? fm->GetGoodIndex(r) : r; good >= 0) {
      for (size_t k = 0; k < conditions.size(); ++k)
        if (conditions[k]->GetIsOther(good)) mask |= size_t(1) << k;
    }
    return static_cast<size_t>(before[r]) * masks + mask;
  };
  const size_t table = prevLeaves * masks;
  const int threads = Tree.Settings().ThreadsFor(n);
  if (threads == 0 || table > (size_t(1) << 20)) {
    for (int32_t r = 0; r < n; ++r) {
      const size_t key = keyOf(r);
      const int32_t to = leafOfMask[key];
      out[r] = to >= 0 ? to : makeLeaf(key / masks, key % masks);
    }
    return;
  }
  // On workers: the keys the records meet make the leaves (the tree is
  // numbered depth-first afterwards, so the order they are made in does
  // not show), and the records take theirs once the leaves are numbered.
  KeysOf = [keyOf](int32_t AFrom, int32_t ATo, int32_t* AKeys) {
    for (int32_t r = AFrom; r < ATo; ++r) AKeys[r - AFrom] = static_cast<int32_t>(keyOf(r));
  };
  const std::vector<uint8_t> met = MetKeys(n, table, threads, KeysOf);
  for (size_t key = 0; key < table; ++key)
    if (met[key]) makeLeaf(key / masks, key % masks);
  KeyCount = static_cast<int32_t>(table);
  LeafOfKey.swap(leafOfMask);
}

void TpvxAxisSourceTree::TFill::PrepareMemos() {
  // A level has at most as many nodes as the product of the columns of
  // the levels above.
  int64_t parents = 1;
  for (TLevelReader& rd : Readers) {
    const int64_t width = static_cast<int64_t>(rd.EntryOfTop.size()) + 1;
    if (!Derive && !rd.Sub && rd.Slot >= 0 && parents * width <= MemoLimit) {
      rd.MemoWidth = static_cast<int32_t>(width);
      rd.Memo.assign(static_cast<size_t>(parents * width), -1);
    }
    parents = std::min<int64_t>(parents * (width + 1), MemoLimit + 1);
  }
}

void TpvxAxisSourceTree::TFill::ReadRecords() {
  // The records go in blocks, a level at a time, each level's column read
  // in its own width; a level makes its nodes in the order of the records
  // as before.
  constexpr int32_t kBlock = 4096;
  TpvxFilterManager* fm = Slice->FilterManager();
  const int fillThreads = Expansions ? 0 : Tree.Settings().ThreadsFor(RecordCount());
  bool onWorkers = fillThreads > 0;
  for (const TLevelReader& rd : Readers)
    onWorkers = onWorkers && rd.Slot >= 0 && rd.MemoWidth > 0 && !rd.Sub && !rd.TopN;
  if (onWorkers && ReadByKey(fillThreads)) return;
  if (onWorkers) {
    int32_t* leafOf = LeafOf.data();
    pvxForBlocks(RecordCount(), fillThreads,
                 [leafOf](int32_t AFrom, int32_t ATo) { std::fill(leafOf + AFrom, leafOf + ATo, 0); });
    FillMemoLevels(RecordCount(), Readers, leafOf, fillThreads,
                   [this](int16_t L, int32_t ANode, const TEntry& AEntry) { return Descend(L, ANode, AEntry); });
    return;
  }
  for (int32_t r0 = 0; r0 < RecordCount(); r0 += kBlock) {
    const int32_t m = std::min(kBlock, RecordCount() - r0);
    // The node each record of the block has reached, the root first.
    int32_t* nodes = LeafOf.data() + r0;
    std::fill(nodes, nodes + m, 0);
    for (int16_t L = 0; L < LevelCount(); ++L) {
      TLevelReader& rd = Readers[static_cast<size_t>(L)];
      auto step = [&](const auto* ACodes) {
        if (ACodes && rd.MemoWidth > 0 && !rd.Sub && !rd.TopN) {
          // The common level: the memo alone, most records.
          int32_t* memo = rd.Memo.data();
          const size_t width = static_cast<size_t>(rd.MemoWidth);
          for (int32_t k = 0; k < m; ++k) {
            const size_t column = static_cast<size_t>(ACodes[r0 + k]);
            int32_t& to = memo[static_cast<size_t>(nodes[k]) * width + column];
            if (to < 0) to = Descend(L, nodes[k], rd.EntryOfTop[column]);
            nodes[k] = to;
          }
          return;
        }
        for (int32_t k = 0; k < m; ++k) {
          const int32_t r = r0 + k;
          const int32_t node = nodes[k];
          TEntry e{pvATNT_SimpleValue, -1};
          size_t column = 0;
          if (ACodes) {
            column = static_cast<size_t>(ACodes[r]);
            e = rd.EntryOfTop[column];
          }
          if (rd.Sub && !Expanded[static_cast<size_t>(L)][static_cast<size_t>(node)])
            e = TEntry{pvATNT_EmptyValue, Level(L - 1).Index[static_cast<size_t>(node)]};
          if (rd.TopN) {
            const int32_t good = fm ? fm->GetGoodIndex(r) : r;
            if (good >= 0 && rd.TopN->GetIsOther(good)) {
              e = TEntry{pvATNT_OtherValue, 0};
              column = static_cast<size_t>(rd.MemoWidth) - 1;
            }
          }
          int32_t* memo = rd.MemoWidth > 0
                              ? &rd.Memo[static_cast<size_t>(node) * static_cast<size_t>(rd.MemoWidth) + column]
                              : nullptr;
          if (memo && *memo >= 0) {
            nodes[k] = *memo;
            continue;
          }
          const int32_t child = Descend(L, node, e);
          if (memo) *memo = child;
          nodes[k] = child;
        }
      };
      if (rd.Slot >= 0)
        rd.Column->Visit(step);
      else
        step(static_cast<const uint8_t*>(nullptr));
    }
  }
}

bool TpvxAxisSourceTree::TFill::ReadByKey(int AThreads) {
  // A record's key: its levels' codes in mixed radix, the first level
  // highest. The keys' marks take no more room than the records.
  int64_t keys = 1;
  for (const TLevelReader& rd : Readers) {
    keys *= static_cast<int64_t>(rd.EntryOfTop.size());
    if (keys > std::min<int64_t>(RecordCount(), MemoLimit)) return false;
  }
  KeysOf = [this](int32_t AFrom, int32_t ATo, int32_t* AKeys) {
    std::fill(AKeys, AKeys + (ATo - AFrom), 0);
    for (const TLevelReader& rd : Readers) {
      const int32_t width = static_cast<int32_t>(rd.EntryOfTop.size());
      rd.Column->Visit([&](const auto* ACodes) {
        for (int32_t r = AFrom; r < ATo; ++r)
          AKeys[r - AFrom] = AKeys[r - AFrom] * width + static_cast<int32_t>(ACodes[r]);
      });
    }
  };
  const std::vector<uint8_t> met = MetKeys(RecordCount(), static_cast<size_t>(keys), AThreads, KeysOf);
  KeyCount = static_cast<int32_t>(keys);
  LeafOfKey.assign(met.size(), -1);
  std::vector<size_t> codes(Readers.size());
  for (size_t k = 0; k < met.size(); ++k) {
    if (!met[k]) continue;
    for (size_t L = Readers.size(), rest = k; L-- > 0;) {
      const size_t width = Readers[L].EntryOfTop.size();
      codes[L] = rest % width;
      rest /= width;
    }
    int32_t node = 0;
    for (size_t L = 0; L < Readers.size(); ++L)
      node = Descend(static_cast<int16_t>(L), node, Readers[L].EntryOfTop[codes[L]]);
    LeafOfKey[k] = node;
  }
  return true;
}

void TpvxAxisSourceTree::TFill::AddAllValues() {
  for (int16_t L = 0; L < LevelCount(); ++L) {
    TpvxSliceField* sf = LevelFields[static_cast<size_t>(L)];
    if (!sf || !sf->ShowAllValues() || Level(L).LevelType != pvATLT_Simple) continue;
    const int32_t values = sf->GetUVCount();
    TpvxSourceTreeLevel& l = Level(L);
    const std::vector<uint8_t>& parents = FromRecords[static_cast<size_t>(L)];
    for (int32_t p = 0; p < static_cast<int32_t>(parents.size()); ++p) {
      if (!parents[static_cast<size_t>(p)]) continue;
      for (int32_t v = 0; v < values; ++v) {
        const TEntry e{pvATNT_SimpleValue, v};
        const uint64_t key = TChildTable::Key(p, e);
        size_t slot = 0;
        if (Children[static_cast<size_t>(L)].Find(key, slot) >= 0) continue;
        Children[static_cast<size_t>(L)].Insert(slot, key, static_cast<int32_t>(l.Index.size()));
        l.Index.push_back(v);
        l.NodeType.push_back(pvATNT_SimpleValue);
        l.Parent.push_back(p);
        FromRecords[static_cast<size_t>(L) + 1].push_back(0);
        Made(L, p, e);
      }
    }
  }
}

void TpvxAxisSourceTree::TFill::NumberDepthFirst() {
  NewOfOld.assign(1, 0);
  for (int16_t L = 0; L < LevelCount(); ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    const size_t n = l.Index.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    for (int32_t& p : l.Parent) p = NewOfOld[static_cast<size_t>(p)];
    std::sort(order.begin(), order.end(), [&l](int32_t A, int32_t B) {
      if (l.Parent[A] != l.Parent[B]) return l.Parent[A] < l.Parent[B];
      const uint8_t ka = KindRank(l.NodeType[A]), kb = KindRank(l.NodeType[B]);
      if (ka != kb) return ka < kb;
      return l.Index[A] < l.Index[B];
    });
    std::vector<int32_t> index(n), parent(n);
    std::vector<TpvxAxisTreeNodeType> type(n);
    std::vector<int32_t> next(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t o = static_cast<size_t>(order[i]);
      index[i] = l.Index[o];
      type[i] = l.NodeType[o];
      parent[i] = l.Parent[o];
      next[o] = static_cast<int32_t>(i);
    }
    l.Index.swap(index);
    l.NodeType.swap(type);
    l.Parent.swap(parent);
    if (Expansions) {
      std::vector<int32_t>& levelIds = Ids[static_cast<size_t>(L) + 1];
      std::vector<int32_t> renumbered(n);
      for (size_t i = 0; i < n; ++i) renumbered[i] = levelIds[static_cast<size_t>(order[i])];
      levelIds.swap(renumbered);
    }
    NewOfOld.swap(next);
    l.FullNodeCount = static_cast<int32_t>(n);
  }
}

void TpvxAxisSourceTree::TFill::LinkChildren() {
  for (int16_t L = -1; L < LevelCount(); ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    const size_t n = l.Index.size();
    l.FirstChild.assign(n, 0);
    l.ChildCount.assign(n, 0);
    if (L + 1 < LevelCount()) {
      const TpvxSourceTreeLevel& below = Level(L + 1);
      for (int32_t c = static_cast<int32_t>(below.Parent.size()) - 1; c >= 0; --c) {
        const size_t p = static_cast<size_t>(below.Parent[static_cast<size_t>(c)]);
        l.FirstChild[p] = c;
        ++l.ChildCount[p];
      }
    }
  }
}

void TpvxAxisSourceTree::TFill::RenumberLeaves(int32_t ALeaves) {
  if (KeyCount > 0) {
    WriteLeavesByKey(ALeaves);
    return;
  }
  if (ByLeafBefore) {
    WriteLeavesByLeafBefore();
    return;
  }
  std::vector<int32_t>& start = Tree.FRecordStart;
  const int32_t n = static_cast<int32_t>(LeafOf.size());
  const int32_t* newOfOld = NewOfOld.data();
  int32_t* leafOf = LeafOf.data();
  const int64_t blocks = (int64_t(n) + pvxComputeBlock - 1) / pvxComputeBlock;
  const int threads = Tree.Settings().ThreadsFor(n);
  // A count per leaf per block (whole numbers: their sum is the same in
  // any order), while those counts take no more room than the records.
  if (threads == 0 || int64_t(ALeaves) * blocks > int64_t(n)) {
    for (int32_t r = 0; r < n; ++r) {
      leafOf[r] = newOfOld[leafOf[r]];
      ++start[static_cast<size_t>(leafOf[r]) + 1];
    }
    return;
  }
  pvxForBlocks(n, threads, [&](int32_t AFrom, int32_t ATo) {
    for (int32_t r = AFrom; r < ATo; ++r) leafOf[r] = newOfOld[leafOf[r]];
  });
  const TpvxRecordNumbers counts = CountPerBlock(leafOf, n, static_cast<size_t>(ALeaves), threads);
  for (int64_t b = 0; b < blocks; ++b) {
    const int32_t* c = counts.data() + static_cast<size_t>(b) * static_cast<size_t>(ALeaves);
    for (int32_t i = 0; i < ALeaves; ++i) start[static_cast<size_t>(i) + 1] += c[i];
  }
}

void TpvxAxisSourceTree::TFill::WriteLeavesByLeafBefore() {
  // Each leaf before to its leaf in the final numbering; the records per
  // leaf are those of the leaves before that lead to it.
  std::vector<int32_t>& start = Tree.FRecordStart;
  std::vector<int32_t> leafOfBefore(LeafOfKey.size(), 0);
  for (size_t k = 0; k < LeafOfKey.size(); ++k) {
    if (LeafOfKey[k] < 0) continue;
    leafOfBefore[k] = NewOfOld[static_cast<size_t>(LeafOfKey[k])];
    start[static_cast<size_t>(leafOfBefore[k]) + 1] += PrevStart[k + 1] - PrevStart[k];
  }
  const int32_t n = RecordCount();
  const int32_t* before = PrevLeafOf.data();
  const int32_t* to = leafOfBefore.data();
  int32_t* leafOf = LeafOf.data();
  pvxForBlocks(n, Tree.Settings().ThreadsFor(n), [&](int32_t AFrom, int32_t ATo) {
    for (int32_t r = AFrom; r < ATo; ++r) leafOf[r] = to[before[r]];
  });
}

void TpvxAxisSourceTree::TFill::WriteLeavesByKey(int32_t ALeaves) {
  std::vector<int32_t> leafOfKey(LeafOfKey.size(), 0);
  for (size_t k = 0; k < leafOfKey.size(); ++k)
    if (LeafOfKey[k] >= 0) leafOfKey[k] = NewOfOld[static_cast<size_t>(LeafOfKey[k])];
  std::vector<int32_t>& start = Tree.FRecordStart;
  const int32_t n = RecordCount();
  const int threads = std::max(Tree.Settings().ThreadsFor(n), 1);
  const int32_t blocks = static_cast<int32_t>((int64_t(n) + pvxComputeBlock - 1) / pvxComputeBlock);
  int32_t* leafOf = LeafOf.data();
  // A count per leaf per worker (whole numbers: their sum is the same in
  // any order), while those counts take no more room than the records;
  // each worker's part zeroed on its first block.
  const bool perWorker = int64_t(ALeaves) * threads <= int64_t(n);
  TpvxRecordNumbers counts(perWorker ? static_cast<size_t>(threads) * static_cast<size_t>(ALeaves) : 0);
  std::vector<uint8_t> zeroed(static_cast<size_t>(threads), 0);
  pvxRunTasks(blocks, threads, [&](int32_t ABlock, int AWorker) {
    const int32_t from = ABlock * pvxComputeBlock;
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(n, int64_t(from) + pvxComputeBlock));
    if (!perWorker) {
      ForKeyRuns(from, to, KeysOf, [&](const int32_t* AKeys, int32_t AFirst, int32_t AEnd) {
        for (int32_t r = AFirst; r < AEnd; ++r) leafOf[r] = leafOfKey[static_cast<size_t>(AKeys[r - AFirst])];
      });
      return;
    }
    int32_t* c = counts.data() + static_cast<size_t>(AWorker) * static_cast<size_t>(ALeaves);
    if (!zeroed[static_cast<size_t>(AWorker)]) {
      zeroed[static_cast<size_t>(AWorker)] = 1;
      std::fill(c, c + ALeaves, 0);
    }
    ForKeyRuns(from, to, KeysOf, [&](const int32_t* AKeys, int32_t AFirst, int32_t AEnd) {
      for (int32_t r = AFirst; r < AEnd; ++r) {
        const int32_t leaf = leafOfKey[static_cast<size_t>(AKeys[r - AFirst])];
        leafOf[r] = leaf;
        ++c[leaf];
      }
    });
  });
  if (!perWorker) {
    for (int32_t r = 0; r < n; ++r) ++start[static_cast<size_t>(leafOf[r]) + 1];
    return;
  }
  for (int w = 0; w < threads; ++w) {
    if (!zeroed[static_cast<size_t>(w)]) continue;
    const int32_t* c = counts.data() + static_cast<size_t>(w) * static_cast<size_t>(ALeaves);
    for (int32_t i = 0; i < ALeaves; ++i) start[static_cast<size_t>(i) + 1] += c[i];
  }
}

void TpvxAxisSourceTree::TFill::PlaceRecords() {
  const int32_t leaves = static_cast<int32_t>(Level(LevelCount() - 1).Index.size());
  std::vector<int32_t>& start = Tree.FRecordStart;
  start.assign(static_cast<size_t>(leaves) + 1, 0);
  // When every record passes the filters, the path order of a record is
  // where it is placed here. The lists and that order are then written
  // when first asked for, from each record's leaf: the cell computation
  // reads the leaves alone.
  TpvxFilterManager* filters = Slice->FilterManager();
  const bool allPass = RecordCount() > 0 && (!filters || filters->GoodRecCount() == RecordCount());
  if (LevelCount() == 0) {
    // Every record under the root, in reading order.
    start.back() = RecordCount();
  } else {
    RenumberLeaves(leaves);
    for (int32_t i = 0; i < leaves; ++i) start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
  }
  // With a filter the ordering places the passing records from their
  // leaves as well; the lists wait for whoever reads them.
  const bool fast = Tree.Settings().FastPaths;
  Tree.FOrderIsRecords = allPass;
  Tree.FRecordsPending = true;
  if (!fast) Tree.WriteRecords(LevelCount() > 0 ? LeafOf.data() : nullptr);
  if (LevelCount() > 0 &&
      (allPass || fast || (!Expansions && !AnyTopN && TopNs->ActiveCount() > 0 && !TopNs->AsFilter())))
    Tree.FLeafOf.swap(LeafOf);
}

void TpvxAxisSourceTree::TFill::Run() {
  Tree.ClearTree();
  MakeLevels();
  MakeRoot();
  Derive = CanDerive();
  if (RecordCount() > 0 && LevelCount() > 0) {
    PrepareReaders();
    if (Derive) {
      DeriveFromPrevious();
    } else {
      PrepareMemos();
      ReadRecords();
    }
    AddAllValues();
  }
  NumberDepthFirst();
  LinkChildren();
  PlaceRecords();
  for (int16_t L = -1; L < LevelCount(); ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    l.Passing.assign(l.Index.size(), 0);
    Tree.AllocLevelProps(l, nullptr);
  }
  if (Expansions) Expansions->NodeIds.swap(Ids);
  Tree.FFilled = true;
  Tree.FDerivable = !Expansions && !AnyTopN;
  Tree.FFilledFields.swap(LevelFields);
  Tree.FFilledHolder = Holder;
  Tree.FFilledGeneration = TopNs->Generation();
}

void TpvxAxisSourceTree::Fill(TExpansions* AExp) { TFill(*this, AExp).Run(); }

void TpvxAxisSourceTree::WriteRecords(const int32_t* ALeafOf) {
  FRecordsPending = false;
  // Every entry is written below: no zeroing first.
  FRecords.resize(static_cast<size_t>(FFullRecordCount));
  if (FOrderIsRecords) FSourceOrderIndexes.resize(static_cast<size_t>(FFullRecordCount));
  if (FLevelCount == 0) {
    std::iota(FRecords.begin(), FRecords.end(), 0);
    if (FOrderIsRecords) std::iota(FSourceOrderIndexes.begin(), FSourceOrderIndexes.end(), 0);
    return;
  }
  const int32_t* leafOf = ALeafOf ? ALeafOf : FLeafOf.data();
  if (!leafOf || FRecordStart.empty()) {
    std::fill(FRecords.begin(), FRecords.end(), 0);
    return;
  }
  const int32_t n = FFullRecordCount;
  const int32_t leaves = static_cast<int32_t>(FRecordStart.size()) - 1;
  const int64_t blocks = (int64_t(n) + pvxComputeBlock - 1) / pvxComputeBlock;
  const int threads = Settings().ThreadsFor(n);
  // A count per leaf per block: on workers only while those counts take
  // no more room than the records themselves.
  if (threads > 0 && int64_t(leaves) * blocks <= int64_t(n)) {
    WriteRecordsInBlocks(leafOf, threads);
    return;
  }
  std::vector<int32_t> fill(FRecordStart.begin(), FRecordStart.end() - 1);
  // Writes to many runs at once: each place asked for a few records
  // ahead.
  for (int32_t r = 0; r < n; ++r) {
    if (r + pvxPrefetchDistance < n)
      __builtin_prefetch(
          FRecords.data() + fill[static_cast<size_t>(leafOf[static_cast<size_t>(r + pvxPrefetchDistance)])], 1);
    const int32_t at = fill[static_cast<size_t>(leafOf[static_cast<size_t>(r)])]++;
    FRecords[static_cast<size_t>(at)] = r;
    if (FOrderIsRecords) FSourceOrderIndexes[static_cast<size_t>(r)] = at;
  }
}

// The counting sort in fixed blocks of records: each block counts its
// records per leaf, the counts become each block's first place per leaf in
// block order, then each block writes its own places. A leaf's records stay
// ascending, so the lists are those of the single pass.
void TpvxAxisSourceTree::WriteRecordsInBlocks(const int32_t* ALeafOf, int AThreads) {
  const int32_t n = FFullRecordCount;
  const size_t leaves = FRecordStart.size() - 1;
  const size_t blocks = (static_cast<size_t>(n) + pvxComputeBlock - 1) / pvxComputeBlock;
  TpvxRecordNumbers places = CountPerBlock(ALeafOf, n, leaves, AThreads);
  std::vector<int32_t> next(FRecordStart.begin(), FRecordStart.end() - 1);
  for (size_t b = 0; b < blocks; ++b) {
    int32_t* place = places.data() + b * leaves;
    for (size_t leaf = 0; leaf < leaves; ++leaf) {
      const int32_t count = place[leaf];
      place[leaf] = next[leaf];
      next[leaf] += count;
    }
  }
  const bool order = FOrderIsRecords;
  pvxForBlocks(n, AThreads, [&](int32_t AFrom, int32_t ATo) {
    int32_t* fill = places.data() + static_cast<size_t>(AFrom / pvxComputeBlock) * leaves;
    for (int32_t r = AFrom; r < ATo; ++r) {
      if (r + pvxPrefetchDistance < ATo)
        __builtin_prefetch(
            FRecords.data() + fill[static_cast<size_t>(ALeafOf[static_cast<size_t>(r + pvxPrefetchDistance)])], 1);
      const int32_t at = fill[static_cast<size_t>(ALeafOf[static_cast<size_t>(r)])]++;
      FRecords[static_cast<size_t>(at)] = r;
      if (order) FSourceOrderIndexes[static_cast<size_t>(r)] = at;
    }
  });
}

// -------------------------------------------------------------- ordering

void TpvxAxisSourceTree::FillSourceOrderIndexes(bool ALevelsSaved) {
  TpvxSlice* slice = FAxisContainer->Slice();
  TpvxTopNs* topNs = slice->TopNs();
  TpvxFilterManager* fm = slice->FilterManager();
  const bool topNFilters = topNs->Step() == 1 && topNs->ActiveCount() > 0 && topNs->AsFilter();
  FGoodRecordCount = topNFilters ? topNs->GoodRecCount() : (fm ? fm->GoodRecCount() : 0);
  if (FGoodRecordCount > FFullRecordCount) FGoodRecordCount = FFullRecordCount;
  const bool noFilter = FGoodRecordCount == FFullRecordCount && !topNFilters;
  // The fill placed every record already, and each one passes.
  const bool placed = noFilter && FFilled && FOrderIsRecords &&
                      (FRecordsPending || FSourceOrderIndexes.size() == static_cast<size_t>(FFullRecordCount));
  std::vector<int32_t>().swap(FPlaceStart);
  if (!placed) {
    // The lists are read below, unless the passing records are placed
    // from their leaves; the order is written anew.
    FOrderIsRecords = false;
    if (FRecordsPending && !PlacesByLeaf(noFilter)) WriteRecords(nullptr);
    // Zeroed in blocks on the workers (a record not placed lies at 0);
    // room for one more place, which the placing by leaf writes to.
    FSourceOrderIndexes.reserve(static_cast<size_t>(FGoodRecordCount) + 1);
    FSourceOrderIndexes.resize(static_cast<size_t>(FGoodRecordCount));
    int32_t* order = FSourceOrderIndexes.data();
    pvxForBlocks(FGoodRecordCount, Settings().ThreadsFor(FGoodRecordCount),
                 [order](int32_t AFrom, int32_t ATo) { std::fill(order + AFrom, order + ATo, 0); });
  }
  if (FFullRecordCount == 0 || !FFilled) return;
  if (FLevelCount == 0) {
    if (!placed) std::iota(FSourceOrderIndexes.begin(), FSourceOrderIndexes.end(), 0);
    Level(-1).Passing.assign(1, 1);
    return;
  }
  FOrderIsRecords = noFilter;
  TpvxSourceTreeLevel& last = Level(FLevelCount - 1);
  if (placed)
    std::fill(last.Passing.begin(), last.Passing.end(), 1);
  else
    PlaceInOrder(noFilter);
  // Passing climbs to the parents; the counts and collapsed bits follow.
  for (int16_t L = FLevelCount - 1; L >= -1; --L) {
    TpvxSourceTreeLevel& l = Level(L);
    if (L < FLevelCount - 1) {
      std::fill(l.Passing.begin(), l.Passing.end(), 0);
      const TpvxSourceTreeLevel& below = Level(L + 1);
      for (size_t c = 0; c < below.Passing.size(); ++c)
        if (below.Passing[c]) l.Passing[static_cast<size_t>(below.Parent[c])] = 1;
    }
    l.GoodNodeCount = 0;
    l.CollapsedNodeCount = 0;
    const int32_t mult = std::min<int32_t>(l.CanCollapseNodeMultiplier, l.PropSelfCount);
    TpvxSliceField* sf = L >= 0 ? FAxisContainer->Fields()->GetItem(FieldIndexOfLevel(L))->SliceField() : nullptr;
    const bool subGroup = l.LevelType == pvATLT_SubGroup;
    const bool collapsed = sf && (subGroup ? sf->CollapsedSubGroup() : sf->Collapsed());
    for (size_t i = 0; i < l.Passing.size(); ++i) {
      // The field's setting reaches the nodes a filter hides as well, so
      // they come back in the level's state when the filter lifts.
      if (l.UseCollapsedFromSliceField)
        for (int32_t s = 0; s < mult; ++s) {
          uint8_t& b = l.PropSelf[static_cast<size_t>(s)][i];
          b = collapsed ? (b | pvxNodeCollapsed) : (b & ~pvxNodeCollapsed);
        }
      if (!l.Passing[i]) continue;
      ++l.GoodNodeCount;
      for (int32_t s = 0; s < mult; ++s)
        if (l.PropSelf[static_cast<size_t>(s)][i] & pvxNodeCollapsed) ++l.CollapsedNodeCount;
    }
  }
  // The fields read as collapsed exactly when every passing node is. A
  // level without a passing node (a Top-N that kept nothing) tells
  // nothing: its field keeps its flag, which a later refill hands on.
  (void)ALevelsSaved;
  for (int16_t L = 0; L < FLevelCount - 1; ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    l.UseCollapsedFromSliceField = false;
    if (l.CanCollapseNodeMultiplier == 0 || l.GoodNodeCount == 0) continue;
    if (TpvxSliceField* sf = FAxisContainer->Fields()->GetItem(FieldIndexOfLevel(L))->SliceField()) {
      const bool c = l.CanCollapseNodeMultiplier * l.GoodNodeCount == l.CollapsedNodeCount;
      if (l.LevelType == pvATLT_SubGroup)
        sf->StoreCollapsedSubGroup(c);
      else
        sf->StoreCollapsed(c);
    }
  }
  TpvxSourceTreeLevel& root = Level(-1);
  if (root.GoodNodeCount == 0) root.GoodNodeCount = root.FullNodeCount = 1;
  DeriveBandCollapsed();
}

void TpvxAxisSourceTree::DeriveBandCollapsed() {
  const bool fromFlag = FUseBandCollapsed;
  FUseBandCollapsed = false;
  TpvxMeasuresContainer* mc = FAxisContainer->Slice()->MeasuresContainer();
  const int16_t base = static_cast<int16_t>(FMeasuresLevel - 1);
  if (!mc || FMeasuresCount <= 0 || base < -1 || base >= FLevelCount) return;
  TpvxSourceTreeLevel& l = Level(base);
  // A refill starts every byte from zero: the band's collapse, which the
  // layout keeps in the region's flag, reaches the new nodes (those a
  // filter hides too).
  if (fromFlag)
    for (std::vector<uint8_t>& slot : l.PropMeasures)
      for (uint8_t& b : slot) b = mc->Collapsed() ? (b | pvxNodeCollapsed) : (b & ~pvxNodeCollapsed);
  bool any = false, all = !l.PropMeasures.empty();
  for (size_t i = 0; i < l.Passing.size() && all; ++i) {
    if (!l.Passing[i]) continue;
    any = true;
    for (const std::vector<uint8_t>& slot : l.PropMeasures)
      if (i < slot.size() && !(slot[i] & pvxNodeCollapsed)) all = false;
  }
  if (any) mc->SetCollapsed(all);
}

// Each passing record's position in path order, the leaves' records one
// after the other. On workers the leaves go in runs: each run counts its
// passing records first, so it knows where its positions start.
void TpvxAxisSourceTree::PlaceInOrder(bool ANoFilter) {
  TpvxSlice* slice = FAxisContainer->Slice();
  const TpvxTopNs* topNs = slice->TopNs();
  const TpvxFilterManager* fm = slice->FilterManager();
  TpvxSourceTreeLevel& last = Level(FLevelCount - 1);
  const int32_t leaves = static_cast<int32_t>(last.Index.size());
  const int32_t* records = FRecords.data();
  const int32_t* recordsEnd = records + FRecords.size();
  const int threads = Settings().ThreadsFor(FFullRecordCount);
  // Each record's place among the kept ones, -1 when it does not pass:
  // looked up once in reading order (front to back, on the workers), so
  // the leaves' records below read one number each.
  TpvxRecordNumbers keptOf;
  const int32_t* kept = nullptr;
  // Without a Top-N map the places are the filter's own: read in place.
  if (!ANoFilter && fm && fm->HasGoodIndexes() &&
      !(topNs->Step() == 1 && topNs->ActiveCount() > 0 && topNs->AsFilter()) && fm->RecCount() >= FFullRecordCount &&
      fm->GoodRecCount() == FGoodRecordCount) {
    kept = fm->GoodIndexes();
  } else if (!ANoFilter) {
    keptOf.resize(static_cast<size_t>(FFullRecordCount));
    pvxForBlocks(FFullRecordCount, threads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t r = AFrom; r < ATo; ++r) {
        const int32_t g = fm ? fm->GetGoodIndex(r) : r;
        const int32_t t = g >= 0 ? topNs->GetGoodTopNRec(g) : -1;
        keptOf[static_cast<size_t>(r)] = t >= 0 && t < FGoodRecordCount ? t : -1;
      }
    });
  }
  if (!kept) kept = keptOf.data();
  if (PlacesByLeaf(ANoFilter)) {
    PlaceByLeaf(kept);
    return;
  }
  // Writes the leaves [AFrom, ATo), their first position APosition.
  auto place = [&](int32_t AFrom, int32_t ATo, int32_t APosition) {
    int32_t position = APosition;
    for (int32_t n = AFrom; n < ATo; ++n) {
      bool passing = ANoFilter;
      const int32_t* end = records + FRecordStart[static_cast<size_t>(n) + 1];
      for (const int32_t* r = records + FRecordStart[static_cast<size_t>(n)]; r != end; ++r) {
        if (ANoFilter) {
          // The records of the leaves follow each other in one array.
          if (recordsEnd - r > pvxPrefetchDistance)
            __builtin_prefetch(FSourceOrderIndexes.data() + r[pvxPrefetchDistance], 1);
          FSourceOrderIndexes[static_cast<size_t>(*r)] = position++;
          continue;
        }
        // A leaf's records lie far apart: its places and the positions
        // they lead to are asked for ahead.
        const ptrdiff_t ahead = recordsEnd - r;
        if (ahead > 2 * pvxPrefetchDistance) __builtin_prefetch(kept + r[2 * pvxPrefetchDistance]);
        if (ahead > pvxPrefetchDistance)
          if (const int32_t next = kept[r[pvxPrefetchDistance]]; next >= 0)
            __builtin_prefetch(FSourceOrderIndexes.data() + next, 1);
        const int32_t t = kept[*r];
        if (t >= 0) {
          FSourceOrderIndexes[static_cast<size_t>(t)] = position++;
          passing = true;
        }
      }
      last.Passing[static_cast<size_t>(n)] = passing ? 1 : 0;
    }
  };
  if (threads == 0) {
    place(0, leaves, 0);
    return;
  }
  const std::vector<int32_t> runs = pvxRunsByWeight(leaves, [&](int32_t n) { return int64_t(RecordCount(n)); });
  const int32_t runCount = static_cast<int32_t>(runs.size()) - 1;
  std::vector<int32_t> firstOf(static_cast<size_t>(runCount) + 1, 0);
  for (int32_t k = 0; k < runCount; ++k)
    firstOf[static_cast<size_t>(k) + 1] = FRecordStart[static_cast<size_t>(runs[static_cast<size_t>(k) + 1])] -
                                          FRecordStart[static_cast<size_t>(runs[static_cast<size_t>(k)])];
  if (!ANoFilter)
    pvxRunTasks(runCount, threads, [&](int32_t k, int) {
      int32_t count = 0;
      const int32_t* end = records + FRecordStart[static_cast<size_t>(runs[static_cast<size_t>(k) + 1])];
      for (const int32_t* r = records + FRecordStart[static_cast<size_t>(runs[static_cast<size_t>(k)])]; r != end; ++r)
        if (kept[*r] >= 0) ++count;
      firstOf[static_cast<size_t>(k) + 1] = count;
    });
  for (int32_t k = 0; k < runCount; ++k) firstOf[static_cast<size_t>(k) + 1] += firstOf[static_cast<size_t>(k)];
  pvxRunTasks(runCount, threads, [&](int32_t k, int) {
    place(runs[static_cast<size_t>(k)], runs[static_cast<size_t>(k) + 1], firstOf[static_cast<size_t>(k)]);
  });
}

bool TpvxAxisSourceTree::PlacesByLeaf(bool ANoFilter) const {
  return !ANoFilter && FLevelCount > 0 && FLeafOf.size() == static_cast<size_t>(FFullRecordCount) &&
         Settings().FastPaths;
}

// A counting sort of the passing records by leaf, front to back: each
// leaf's passing records take the next positions in ascending order, as
// the walk over the leaves' lists gives them, without the lists. On
// workers each fixed block counts its own, and the blocks take their
// places in block order within a leaf.
void TpvxAxisSourceTree::PlaceByLeaf(const int32_t* AKept) {
  TpvxSourceTreeLevel& last = Level(FLevelCount - 1);
  const int32_t leaves = static_cast<int32_t>(last.Index.size());
  const int32_t n = FFullRecordCount;
  const int32_t* leafOf = FLeafOf.data();
  const int threads = Settings().ThreadsFor(n);
  const int32_t blocks = static_cast<int32_t>((int64_t(n) + pvxComputeBlock - 1) / pvxComputeBlock);
  FPlaceStart.assign(static_cast<size_t>(leaves) + 1, 0);
  // A record that does not pass writes to a place past the passing ones,
  // its block's own (blocks run side by side; see pvxSpareSpacing), so the
  // loops do not branch on the filter's verdict.
  const int32_t good = FGoodRecordCount;
  FSourceOrderIndexes.resize(static_cast<size_t>(good) +
                             static_cast<size_t>(std::max(blocks, 1)) * static_cast<size_t>(pvxSpareSpacing));
  int32_t* order = FSourceOrderIndexes.data();
  auto placeRange = [&](int32_t AFrom, int32_t ATo, int32_t* ANext, int32_t ASink) {
    const int32_t sink = good + ASink * pvxSpareSpacing;
    for (int32_t r = AFrom; r < ATo; ++r) {
      const int32_t t = AKept[r];
      const int32_t out = t >> 31;  // -1 for a record that does not pass, else 0
      int32_t& next = ANext[leafOf[r]];
      order[(t & ~out) | (sink & out)] = next;
      next += 1 + out;
    }
  };
  if (threads > 0 && int64_t(leaves) * blocks <= int64_t(n)) {
    TpvxRecordNumbers places(static_cast<size_t>(blocks) * static_cast<size_t>(leaves));
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      int32_t* c = places.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(leaves);
      std::fill(c, c + leaves, 0);
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(n, int64_t(ABlock + 1) * pvxComputeBlock));
      for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) c[leafOf[r]] += AKept[r] >= 0;
    });
    pvxBlockPlaces(places.data(), blocks, leaves, FPlaceStart.data());
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(n, int64_t(ABlock + 1) * pvxComputeBlock));
      placeRange(ABlock * pvxComputeBlock, to,
                 places.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(leaves), ABlock);
    });
  } else {
    for (int32_t r = 0; r < n; ++r) FPlaceStart[static_cast<size_t>(leafOf[r]) + 1] += AKept[r] >= 0;
    for (int32_t i = 0; i < leaves; ++i) FPlaceStart[static_cast<size_t>(i) + 1] += FPlaceStart[static_cast<size_t>(i)];
    std::vector<int32_t> next(FPlaceStart.begin(), FPlaceStart.end() - 1);
    placeRange(0, n, next.data(), 0);
  }
  FSourceOrderIndexes.resize(static_cast<size_t>(good));
  for (int32_t i = 0; i < leaves; ++i)
    last.Passing[static_cast<size_t>(i)] =
        FPlaceStart[static_cast<size_t>(i) + 1] > FPlaceStart[static_cast<size_t>(i)] ? 1 : 0;
}

// ------------------------------------------------------- group expansion

namespace {

// Copies the bytes and sizes of node AFrom of level AOld to node ATo of
// level ANew, slot by slot; a slot the old level lacks takes its slot 0.
void CopyNodeState(const TpvxSourceTreeLevel& AOld, int32_t AFrom, TpvxSourceTreeLevel& ANew, int32_t ATo) {
  auto Copy = [AFrom, ATo](const auto& AOldSlots, auto& ANewSlots) {
    if (AOldSlots.empty()) return;
    for (size_t i = 0; i < ANewSlots.size(); ++i) {
      const auto& from = AOldSlots[i < AOldSlots.size() ? i : 0];
      if (static_cast<size_t>(AFrom) < from.size() && static_cast<size_t>(ATo) < ANewSlots[i].size())
        ANewSlots[i][static_cast<size_t>(ATo)] = from[static_cast<size_t>(AFrom)];
    }
  };
  Copy(AOld.PropSelf, ANew.PropSelf);
  Copy(AOld.PropTotalSelf, ANew.PropTotalSelf);
  Copy(AOld.PropAdditionalTotalSelf, ANew.PropAdditionalTotalSelf);
  Copy(AOld.PropMeasures, ANew.PropMeasures);
  Copy(AOld.Widths, ANew.Widths);
  Copy(AOld.Heights, ANew.Heights);
  Copy(AOld.AdditionalTotalWidths, ANew.AdditionalTotalWidths);
  Copy(AOld.AdditionalTotalHeights, ANew.AdditionalTotalHeights);
}

bool AnySlotHas(const TpvxSourceTreeLevel& L, size_t ANode, uint8_t ABit) {
  for (const auto& slot : L.PropSelf)
    if (ANode < slot.size() && (slot[ANode] & ABit)) return true;
  return false;
}

}  // namespace

void TpvxAxisSourceTree::SetGroupExpanded(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value) {
  if (!FFilled) return;
  // The header's level to the tree level and the measure slot.
  int16_t L = ARealLevel, slot = 0;
  if (FMeasuresLevel >= 0) {
    if (ARealLevel == FMeasuresLevel) return;
    if (ARealLevel > FMeasuresLevel) {
      L = static_cast<int16_t>(ARealLevel - 1);
      slot = std::max<int16_t>(AMeasureIndex, 0);
    }
  }
  const TpvxAxisTree& tree = FAxisContainer->AxisTree();
  if (L < 0 || L >= FLevelCount || !tree.Built() || L >= tree.LevelCount()) return;
  if (ANodeIndex < 0 || ANodeIndex >= tree.Level(L).Count) return;
  TpvxSourceTreeLevel& l = Level(L);
  if (l.LevelType != pvATLT_HasGroup || static_cast<size_t>(slot) >= l.PropSelf.size()) return;
  const int32_t node = tree.Level(L).Nodes[static_cast<size_t>(ANodeIndex)].SSelfNode;
  if (l.NodeType[static_cast<size_t>(node)] != pvATNT_GroupValue) return;
  const bool now = (l.PropSelf[static_cast<size_t>(slot)][static_cast<size_t>(node)] & pvxNodeGroupExpanded) != 0;
  if (now == Value) return;
  TpvxSlice* slice = FAxisContainer->Slice();
  slice->InBracket({FAxisContainer->IsX() ? chs_ExpandXGroup : chs_ExpandYGroup},
                   [&] { RebuildWithGroup(L, node, slot, Value); });
}

void TpvxAxisSourceTree::RebuildWithGroup(int16_t ALevel, int32_t AGroupNode, int16_t ASlot, bool AValue) {
  TExpansions exp;
  // Path ids of the present tree.
  std::vector<std::vector<int32_t>> oldIds(static_cast<size_t>(FLevelCount) + 1);
  oldIds[0].assign(1, 0);
  for (int16_t L = 0; L < FLevelCount; ++L) {
    const TpvxSourceTreeLevel& l = Level(L);
    std::vector<int32_t>& ids = oldIds[static_cast<size_t>(L) + 1];
    ids.resize(l.Index.size());
    for (size_t n = 0; n < l.Index.size(); ++n) {
      const int32_t up = oldIds[static_cast<size_t>(L)][static_cast<size_t>(l.Parent[n])];
      ids[n] = l.LevelType == pvATLT_SubGroup && l.NodeType[n] == pvATNT_EmptyValue
                   ? up
                   : exp.Ids.Of(up, l.NodeType[n], l.Index[n]);
    }
  }
  // The groups expanded afterwards, with the one asked for.
  TpvxSourceTreeLevel& target = Level(ALevel);
  uint8_t& targetByte = target.PropSelf[static_cast<size_t>(ASlot)][static_cast<size_t>(AGroupNode)];
  targetByte = AValue ? static_cast<uint8_t>(targetByte | pvxNodeGroupExpanded)
                      : static_cast<uint8_t>(targetByte & ~pvxNodeGroupExpanded);
  const int32_t targetId = oldIds[static_cast<size_t>(ALevel) + 1][static_cast<size_t>(AGroupNode)];
  exp.SubLevelOfField.assign(static_cast<size_t>(FAxisContainer->Fields()->GetCount()), 0);
  for (int16_t L = 0; L < FLevelCount; ++L) {
    const TpvxSourceTreeLevel& l = Level(L);
    if (l.LevelType != pvATLT_HasGroup) continue;
    for (size_t n = 0; n < l.Index.size(); ++n)
      if (l.NodeType[n] == pvATNT_GroupValue && AnySlotHas(l, n, pvxNodeGroupExpanded)) {
        exp.Expanded.insert(oldIds[static_cast<size_t>(L) + 1][n]);
        exp.SubLevelOfField[static_cast<size_t>(FieldIndexOfLevel(L))] = 1;
      }
  }

  // Where each path stood: empty-value nodes of sub-group levels apart,
  // as they share their parent's id.
  struct TAt {
    int16_t Level;
    int32_t Node;
  };
  std::unordered_map<int32_t, TAt> main, sub;
  for (int16_t L = 0; L < FLevelCount; ++L) {
    const TpvxSourceTreeLevel& l = Level(L);
    for (size_t n = 0; n < l.Index.size(); ++n) {
      const bool empty = l.LevelType == pvATLT_SubGroup && l.NodeType[n] == pvATNT_EmptyValue;
      (empty ? sub : main)[oldIds[static_cast<size_t>(L) + 1][n]] = TAt{L, static_cast<int32_t>(n)};
    }
  }
  const int16_t targetField = FieldIndexOfLevel(ALevel);
  std::vector<TpvxSourceTreeLevel> old;
  old.swap(FLevels);
  const int16_t oldCount = FLevelCount;
  Fill(&exp);

  // Every node takes the state of the node of its path; an empty-value
  // child new under a plain value takes its parent's, so the member stays
  // collapsed or hidden as it was; nodes of new paths start at zero.
  auto OldLevel = [&old](int16_t L) -> const TpvxSourceTreeLevel& { return old[static_cast<size_t>(L) + 1]; };
  CopyNodeState(OldLevel(-1), 0, Level(-1), 0);
  for (int16_t L = 0; L < FLevelCount; ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    const std::vector<int32_t>& ids = exp.NodeIds[static_cast<size_t>(L) + 1];
    for (size_t n = 0; n < l.Index.size(); ++n) {
      const bool empty = l.LevelType == pvATLT_SubGroup && l.NodeType[n] == pvATNT_EmptyValue;
      const TAt* at = nullptr;
      if (empty) {
        auto s = sub.find(ids[n]);
        if (s != sub.end()) at = &s->second;
      }
      if (!at) {
        auto m = main.find(ids[n]);
        if (m != main.end()) at = &m->second;
      }
      if (!at || at->Level >= oldCount) continue;
      CopyNodeState(OldLevel(at->Level), at->Node, l, static_cast<int32_t>(n));
    }
    // A group is expanded in every slot or in none of them as far as the
    // tree goes; the asked slot carries the asked value.
    if (l.LevelType == pvATLT_HasGroup && FieldIndexOfLevel(L) == targetField &&
        static_cast<size_t>(ASlot) < l.PropSelf.size())
      for (size_t n = 0; n < l.Index.size(); ++n)
        if (ids[n] == targetId) {
          uint8_t& b = l.PropSelf[static_cast<size_t>(ASlot)][n];
          b = AValue ? static_cast<uint8_t>(b | pvxNodeGroupExpanded) : static_cast<uint8_t>(b & ~pvxNodeGroupExpanded);
        }
  }
  for (int16_t L = -1; L < FLevelCount; ++L) {
    TpvxSourceTreeLevel& l = Level(L);
    l.UseCollapsedFromSliceField = false;
    RecountStates(l);
  }
}
