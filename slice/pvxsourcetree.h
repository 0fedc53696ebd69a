// The source tree of an axis: every combination of values that the cube's
// records take in the axis fields, one level per axis field, under a root
// that stands for the grand total; under each node of the last level the
// records of its path. Beside the nodes it keeps, per level, the state
// bytes and sizes of every node, and for the records that pass the
// filters their order along the axis paths.
//
// Levels are flat arrays: the nodes of a level lie in depth-first order,
// so a node's position in its level (IndexInProp) indexes every state and
// size array of the level, and the children of a node are one contiguous
// run of the next level. The records of the last level lie in one array,
// each node's records a contiguous ascending run.
#pragma once

#include <cstdint>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "rtl/assert.h"
#include "rtl/classes.h"
#include "slice/pvxslicetypes.h"

// Node state bits (every property kind).
constexpr uint8_t pvxNodeCollapsed = 1;
constexpr uint8_t pvxNodeVisibleContent = 2;
constexpr uint8_t pvxNodeGroupExpanded = 4;
constexpr uint8_t pvxNodeZeroHidden = 8;
constexpr uint8_t pvxNodeUserHidden = 16;

struct TpvxSourceTreeLevel {
  TpvxAxisTreeLevelPosType LevelPosType = pvATLPT_WOMeasures_LastLevel;
  TpvxAxisTreeLevelType LevelType = pvATLT_Simple;
  bool GSubLevelVisible = false;
  int32_t GroupExpandedCount = 0;
  int32_t HiddenCount = 0;
  int16_t PropSelfCount = 0;
  int16_t PropTotalSelfCount = 0;
  int16_t PropAdditionalTotalSelfCount = 0;
  int16_t PropMeasuresCount = 0;
  int16_t SizeCount = 0;
  int32_t GoodNodeCount = 0;
  int32_t FullNodeCount = 0;
  int32_t CollapsedNodeCount = 0;
  bool UseCollapsedFromSliceField = false;
  int32_t CanCollapseNodeMultiplier = 0;
  bool TopNCheck = false;
  // Slots of node state bytes and sizes, each with one entry per node.
  std::vector<std::vector<uint8_t>> PropSelf, PropTotalSelf, PropAdditionalTotalSelf, PropMeasures;
  std::vector<std::vector<int16_t>> Widths, Heights, AdditionalTotalWidths, AdditionalTotalHeights;

  // ---- the nodes, in depth-first order
  // Value index, group index, or 0 for the others member.
  std::vector<int32_t> Index;
  std::vector<TpvxAxisTreeNodeType> NodeType;
  // Position of the parent in the level above (-1 for the root).
  std::vector<int32_t> Parent;
  // The children: a run of the level below (count 0 for none).
  std::vector<int32_t> FirstChild;
  std::vector<int32_t> ChildCount;
  // The node holds a passing record, or is shown while nothing is
  // filtered; set by the ordering.
  std::vector<uint8_t> Passing;
};

struct TpvxComputeSettings;

class TpvxAxisSourceTree : public TObject {
public:
  explicit TpvxAxisSourceTree(TpvxAxisContainer* AAxisContainer);
  ~TpvxAxisSourceTree() override = default;

  TpvxAxisContainer* AxisContainer() const { return FAxisContainer; }

  void ClearTree();
  // Rebuilds the tree from every record of the cube; every state byte and
  // size starts at zero.
  void FillSourceTree();
  // Counts the passing nodes and numbers the passing records in path
  // order; sizes the axis' coordinate array.
  void FillSourceOrderIndexes(bool ALevelsSaved);
  TpvxAxisTreeLevelPosType CalcLevelPosType(int16_t ALevelIndex) const;
  void SetLevelPropCounts(int16_t ALevelIndex);
  // After the measures moved on the axes: new measures level, new slot
  // counts; the nodes and their first slots stay. When one measure was
  // inserted at AInsertedMeasure or deleted at ADeletedMeasure, each
  // measure's slots stay with it instead.
  void ResetLevelsType(int16_t AInsertedMeasure = -1, int16_t ADeletedMeasure = -1);
  void ClearPropertiesByMask(uint8_t AMask);
  // Expands (True) or collapses a group node given by its visible level
  // and its index in the axis tree's level; the level of its members below
  // is shown while any group of the level is expanded.
  void SetGroupExpanded(int16_t ARealLevel, int32_t ANodeIndex, int16_t AMeasureIndex, bool Value);
  void SetPropertiesByMask(uint8_t AMask);
  // The measures region's collapsed flag from the measure entries of the
  // band's base level: set when every passing node has every entry
  // collapsed; left as it is when no node passes.
  void DeriveBandCollapsed();

  bool Filled() const { return FFilled; }
  int16_t LevelCount() const { return FLevelCount; }
  // Levels -1 .. LevelCount-1.
  TpvxSourceTreeLevel& Level(int32_t ALevel) { return FLevels[static_cast<size_t>(ALevel + 1)]; }
  const TpvxSourceTreeLevel& Level(int32_t ALevel) const { return FLevels[static_cast<size_t>(ALevel + 1)]; }
  int16_t FieldIndexOfLevel(int32_t ALevel) const { return FFieldIndexOfLevel[static_cast<size_t>(ALevel)]; }
  int32_t GoodRecordCount() const { return FGoodRecordCount; }
  int32_t FullRecordCount() const { return FFullRecordCount; }
  int16_t MeasuresCount() const { return FMeasuresCount; }
  int16_t MeasuresLevel() const { return FMeasuresLevel; }
  // The record lists and the path order, when the fill left them to be
  // written on demand (every record placed: the cell computation reads
  // each record's leaf instead): written now, on the workers. Taken as a
  // step by whoever reads them below, before any worker reads.
  void WritePendingRecords() {
    if (FRecordsPending) WriteRecords(nullptr);
  }
  // The path order alone, where it waits with the record lists; the lists
  // may wait on (a filter's order is written from the records' leaves).
  void WritePendingOrder() {
    if (FRecordsPending && FOrderIsRecords) WriteRecords(nullptr);
  }
  // Per passing record its position in path order.
  const TpvxRecordNumbers& SourceOrderIndexes() const {
    PV_ASSERT(!(FRecordsPending && FOrderIsRecords));
    return FSourceOrderIndexes;
  }
  // When the ordering placed the passing records from each record's leaf:
  // per node of the last level where its passing records' positions start
  // (one more entry for the end); empty otherwise.
  const std::vector<int32_t>& PlaceStartOfLeaves() const { return FPlaceStart; }
  // Its size, without writing it.
  int32_t SourceOrderCount() const {
    return FRecordsPending && FOrderIsRecords ? FFullRecordCount : static_cast<int32_t>(FSourceOrderIndexes.size());
  }
  // True when a node's records lie at the positions of its run in path
  // order (no record filtered out), so the run's start is its first
  // record's position.
  bool OrderIsRecords() const { return FOrderIsRecords; }
  // With OrderIsRecords: per record its node of the last level; nil when
  // not kept.
  const int32_t* LeafOfRecords() const {
    return FOrderIsRecords && FLevelCount > 0 && FLeafOf.size() == static_cast<size_t>(FFullRecordCount)
               ? FLeafOf.data()
               : nullptr;
  }
  // Per record its node of the last level where the fill kept them, with
  // or without a filter; nil otherwise.
  const int32_t* LeafOfEveryRecord() const {
    return FLevelCount > 0 && FLeafOf.size() == static_cast<size_t>(FFullRecordCount) ? FLeafOf.data() : nullptr;
  }
  int32_t RecordStart(int32_t ANode) const { return FRecordStart[static_cast<size_t>(ANode)]; }
  // The records of a node of the last level (of the root when the axis
  // has no fields), ascending.
  const int32_t* RecordsBegin(int32_t ANode) const {
    PV_ASSERT(!FRecordsPending);
    return FRecords.data() + FRecordStart[static_cast<size_t>(ANode)];
  }
  const int32_t* RecordsEnd(int32_t ANode) const {
    PV_ASSERT(!FRecordsPending);
    return FRecords.data() + FRecordStart[static_cast<size_t>(ANode) + 1];
  }
  int32_t RecordCount(int32_t ANode) const {
    return FRecordStart[static_cast<size_t>(ANode) + 1] - FRecordStart[static_cast<size_t>(ANode)];
  }

  // Ids of member paths, shared by two fills so that a node of one tree
  // finds the node of the same path in the other. An empty-value node of a
  // sub-group level has its parent's id.
  struct TPathIds;
  // What a fill keeps of the tree before it: the expanded groups (by path
  // id), the fields that show their sub-group level, and, after the fill,
  // every node's path id.
  struct TExpansions;

private:
  // One fill, step by step (pvxsourcetree.cpp).
  class TFill;
  void Fill(TExpansions* AExpansions);
  // Hidden and expanded-group counts of a level from its bytes.
  static void RecountStates(TpvxSourceTreeLevel& ALevel);
  // Rebuilds the tree with group AGroupNode of level ALevel expanded or
  // collapsed in slot ASlot, carrying every node's state bytes and sizes
  // to the node of the same path.
  void RebuildWithGroup(int16_t ALevel, int32_t AGroupNode, int16_t ASlot, bool AValue);
  // The number of additional totals of a level (grand totals for -1).
  int16_t AdditionalCountOfLevel(int16_t ALevel) const;
  // Where the measures stand on this axis (their level, -1 off it) and how
  // many there are.
  void ComputeMeasures();
  // Allocates the slots of a level with FullNodeCount zeroed entries,
  // keeping the first slots of ASource's arrays when given.
  void AllocLevelProps(TpvxSourceTreeLevel& ALevel, const TpvxSourceTreeLevel* ASource);

  TpvxAxisContainer* FAxisContainer;
  // Writes the record lists (and, with FOrderIsRecords, the path order)
  // from ALeafOf, or from the kept leaves when nil.
  void WriteRecords(const int32_t* ALeafOf);
  // The settings of the slice's recalculation: the threads of a pass.
  const TpvxComputeSettings& Settings() const;
  void WriteRecordsInBlocks(const int32_t* ALeafOf, int AThreads);
  void PlaceInOrder(bool ANoFilter);
  // The same from each record's leaf (FLeafOf), front to back: AKept per
  // record its place among the passing ones, -1 when it does not pass.
  void PlaceByLeaf(const int32_t* AKept);
  bool PlacesByLeaf(bool ANoFilter) const;

  std::vector<TpvxSourceTreeLevel> FLevels;
  // Written by WritePendingRecords while FRecordsPending (the fill that
  // placed every record keeps each one's leaf, which is all the cell
  // computation reads).
  TpvxRecordNumbers FSourceOrderIndexes;
  bool FRecordsPending = false;
  // FSourceOrderIndexes is the inverse of FRecords (every record passes):
  // the records of a node take the positions of its run. Set by the fill
  // that placed them when every record passed, and by the ordering.
  bool FOrderIsRecords = false;
  int16_t FLevelCount = 0;
  std::vector<int16_t> FFieldIndexOfLevel;
  int32_t FGoodRecordCount = 0;
  int32_t FFullRecordCount = 0;
  int16_t FMeasuresCount = 0;
  int16_t FMeasuresLevel = -1;
  bool FFilled = false;
  // The next ordering takes the measure entries' collapsed bits from the
  // measures region's flag (set by a fill, as the levels take theirs from
  // their fields).
  bool FUseBandCollapsed = false;
  std::vector<int32_t> FRecordStart;
  TpvxRecordNumbers FRecords;
  // Per record its node of the last level, kept when every record was
  // placed (the cell computation reads each record's node through it), on
  // the fast paths when a filter holds records back (the ordering places
  // the passing ones from it) and by a derivable fill while a Top-N
  // condition gathers others (the fill after it reads the records front
  // to back).
  TpvxRecordNumbers FLeafOf;
  std::vector<int32_t> FPlaceStart;
  // The tree holds every record under its own path (no others member, no
  // sub-group level): the fill that gathers a Top-N condition's others
  // takes each record's path from it instead of reading the record again.
  // What it was filled from: the slice field per level and the records.
  bool FDerivable = false;
  std::vector<TpvxSliceField*> FFilledFields;
  const void* FFilledHolder = nullptr;
  uint32_t FFilledGeneration = 0;  // the Top-N manager's generation
};
