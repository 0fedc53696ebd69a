// The axis tree: the nodes of an axis' source tree that hold passing
// records, one array of nodes per level under a root that stands for the
// grand total, and the flat per-cell arrays (every node of every level is
// a cell, numbered in pre-order) that the cell matrix and the views
// address. Node states are not kept here: each node names its source
// node, whose position indexes the source level's state arrays.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "cube/pvxcomputeworkers.h"

#include "rtl/assert.h"
#include "slice/pvxslicetypes.h"

class TpvxAxisSourceTree;

struct TpvxAxisTreeNode {
  // Position of the source node in its level (its IndexInProp).
  int32_t SSelfNode = 0;
  int32_t IndParent = -1;
  int32_t IndFirst = -1;
  int32_t IndLast = -1;
};

struct TpvxAxisTreeLevel {
  std::vector<TpvxAxisTreeNode> Nodes;
  TpvxAxisTreeLevelPosType LevelPosType = pvATLPT_WOMeasures_LastLevel;
  TpvxAxisTreeLevelType LevelType = pvATLT_Simple;
  int32_t Count = 0;
  // The cell index of each node of the level.
  std::vector<int32_t> IndexInLastLevel;
  // Cells in levels -1 .. this level.
  int32_t CountWithTotals = 0;
  int16_t RegionFieldIndex = -1;
  bool HasGroups = false;
  bool IsGroupMembers = false;
  bool Visible = true;
  bool GSubLevelVisible = false;
};

class TpvxAxisTree {
public:
  // Rebuilds from the source tree. ALevelsSaved: the level structure did
  // not change, so the level records are reused.
  void Build(TpvxAxisContainer* AAxis, TpvxAxisSourceTree& ASource, bool ALevelsSaved);
  // Frees nodes and cells; the level records stay with ASaveLevels.
  void Clear(bool ASaveLevels);
  void ReleaseCoordinates() {
    TpvxRecordNumbers().swap(FCoordinate);
    std::vector<std::pair<int32_t, int32_t>>().swap(FPendingRuns);
    FPendingPlaces = -1;
  }

  bool Built() const { return !FLevels.empty(); }
  int16_t LevelCount() const { return FLevelCount; }
  int16_t MeasuresLevel() const { return FMeasuresLevel; }
  int32_t CellsCount() const { return FCellsCount; }
  // Levels -1 .. LevelCount-1.
  const TpvxAxisTreeLevel& Level(int32_t ALevel) const { return FLevels[static_cast<size_t>(ALevel + 1)]; }
  TpvxAxisTreeLevel& Level(int32_t ALevel) { return FLevels[static_cast<size_t>(ALevel + 1)]; }
  // Per passing record, in path order, its node in the last level. Empty
  // for an axis without fields: every record is on the root.
  const TpvxRecordNumbers& Coordinate() const {
    PV_ASSERT(FPendingPlaces < 0);
    return FCoordinate;
  }
  // Where the build left the coordinates to be written on demand (each
  // node's places one run, and the cell computation reading each record's
  // leaf instead): written now, on the workers. Taken as a step before
  // Coordinate is read.
  void WritePendingCoordinates() {
    if (FPendingPlaces >= 0) WriteCoordinates();
  }
  // Per node of the source tree's last level the node it became in the
  // last level here, -1 when it is not shown; empty without fields.
  const std::vector<int32_t>& NodeOfSourceLeaf() const { return FNodeOfSourceLeaf; }
  int16_t LevelOf(int32_t ACell) const { return FLevelOf[static_cast<size_t>(ACell)]; }
  int32_t IndexInLevel(int32_t ACell) const { return FIndexInLevel[static_cast<size_t>(ACell)]; }
  int32_t IndexOfParent(int32_t ACell) const { return FIndexOfParent[static_cast<size_t>(ACell)]; }
  // The ancestor of cell AIndex at ATargetLevel (the cell itself when it
  // is not deeper).
  int32_t GetIndexOfTotalInLevel(int32_t AIndex, int16_t ATargetLevel) const;

private:
  // The steps of Build: the levels' settings, the passing nodes, each
  // record's node, the cells in pre-order.
  void BuildLevels(TpvxAxisContainer* AAxis, const TpvxAxisSourceTree& ASource);
  void BuildNodes(const TpvxAxisSourceTree& ASource);
  void BuildCoordinates(TpvxAxisContainer* AAxis, TpvxAxisSourceTree& ASource);
  // Each last-level node's places as one run, from the places the ordering
  // gave each leaf (PlaceStartOfLeaves): false, with nothing set, when the
  // ordering kept none or the runs do not follow each other over every
  // place.
  bool RunsFromLeafPlaces(TpvxAxisContainer* AAxis, const TpvxAxisSourceTree& ASource, int32_t APlaces);
  void WriteCoordinates();
  void BuildCells();

  std::vector<TpvxAxisTreeLevel> FLevels;
  int16_t FLevelCount = 0;
  int16_t FMeasuresLevel = -1;
  int32_t FCellsCount = 0;
  // Left to WritePendingCoordinates where each node's places form one
  // run: until then FPendingPlaces (else -1) places and the runs by node.
  TpvxRecordNumbers FCoordinate;
  std::vector<std::pair<int32_t, int32_t>> FPendingRuns;
  int32_t FPendingPlaces = -1;
  // The threads that write them, decided with the build.
  int FPendingThreads = 0;
  // Per node of the source tree's last level its node in the last level
  // here (-1 for none).
  std::vector<int32_t> FNodeOfSourceLeaf;
  std::vector<int16_t> FLevelOf;
  std::vector<int32_t> FIndexInLevel;
  std::vector<int32_t> FIndexOfParent;
};
