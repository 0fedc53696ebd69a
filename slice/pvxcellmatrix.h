// The cell matrix: the data cells of every measure of a slice, stored by rows
// of the base axis (the axis with fewer cells). Each level pair (base level,
// second level) has one row per node of its base level. A row lists its
// cells as a sorted list of second-node indexes while it covers at most half
// of its second level, and becomes a direct-index array past that. Every
// per-cell array of a row (each measure's value slots, the additional-total
// slots, the detail-record information) is indexed by the cell's position
// in the row: the place in the sorted list, or the second node itself in a
// dense row.
//
// Slots are compact tagged values kept inline in one array per measure and
// row (see pvxaggregates.h), so a cell costs its slot bytes and nothing per
// record; rows grow by 16 entries up to 64, then by a quarter, capped at the
// level's node count, and are trimmed to their cells after a computation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "foundation/pvxbitvector.h"
#include "slice/pvxaggregates.h"

// The shape of one axis tree as the matrix needs it: levels run from -1
// (the grand total, one node) to LevelCount - 1; every vector is indexed by
// level + 1.
struct TpvxMatrixAxisShape {
  int16_t LevelCount = 0;
  // Number of nodes of each level (level -1: 1).
  std::vector<int32_t> NodeCounts;
  // For each node of a level, the index of its parent in the level above
  // (empty for level -1).
  std::vector<std::vector<int32_t>> Parents;
  // The functions of the additional totals of each level, in order.
  std::vector<std::vector<TpvxAgrFunc>> AdditionalTotals;

  int32_t NodeCount(int ALevel) const { return NodeCounts[static_cast<size_t>(ALevel + 1)]; }
  // Number of cells of the axis tree: all nodes of all levels.
  int32_t CellsCount() const;
  // The ancestor of node ANode of level ALevel at level AToLevel (<= ALevel).
  int32_t AncestorAt(int ALevel, int32_t ANode, int AToLevel) const;
};

struct TpvxCellDetailInfo {
  int32_t Count = 0;
  int32_t Start = 0;
};

struct TpvxMeasureCellDetailRecords {
  int32_t Count = 0;
  int32_t* Records = nullptr;
};

// The cell list of one row (one base node at one level pair).
struct TpvxLevelInCellList {
  int32_t* IndexList = nullptr;  // sparse: second nodes with a cell, ascending; dense: nil
  int32_t Count = 0;
  int32_t Capacity = 0;
  bool Simple = false;  // dense
  TpvxCellDetailInfo* CellDetailInfo = nullptr;
  uint8_t* Present = nullptr;  // dense rows: one bit per second node that has a cell (pvxTestBit)
};

// The per-level-pair setting of one measure that the storage reads.
struct TpvxMatrixPairSetting {
  TpvxAgrFunc AgrFunc = af_None;
  bool CreateAllCells = false;
};

// The cell slots of one measure. The measure owns it, so the slots follow
// the measure when it moves in the measure list.
class TpvxMeasureCells {
public:
  TpvxMeasureCells() = default;
  ~TpvxMeasureCells();
  TpvxMeasureCells(const TpvxMeasureCells&) = delete;
  TpvxMeasureCells& operator=(const TpvxMeasureCells&) = delete;

  TpvxMeasureValueStore& Store() { return FStore; }
  const TpvxMeasureValueStore& Store() const { return FStore; }

  // The per-pair settings for the next build, indexed [base level + 1]
  // [second level + 1]; the computation fills them before the matrix
  // allocates its rows.
  std::vector<std::vector<TpvxMatrixPairSetting>> PairSettings;

  const TpvxMatrixPairSetting& Setting(int ABaseLevel, int ASecondLevel) const {
    return PairSettings[static_cast<size_t>(ABaseLevel + 1)][static_cast<size_t>(ASecondLevel + 1)];
  }
  bool HasSlots() const { return !FPairs.empty(); }

private:
  friend class TpvxCellMatrix;
  // One array of slots per base node.
  struct TSlotRows {
    TpvxAgrFunc Func = af_None;  // the processor that made (and frees) the slots
    int32_t Stride = 0;
    bool AllCells = false;  // one slot per second node, whatever the row lists
    std::vector<uint8_t*> Rows;
  };
  struct TPair {
    TSlotRows Main;
    std::vector<TSlotRows> BaseAdditional;    // per additional total of the base level
    std::vector<TSlotRows> SecondAdditional;  // per additional total of the second level
  };
  std::vector<TPair> FPairs;  // [(b + 1) * (second levels + 1) + (s + 1)]
  TpvxMeasureValueStore FStore;
};

class TpvxCellMatrix {
public:
  TpvxCellMatrix() = default;
  ~TpvxCellMatrix();
  TpvxCellMatrix(const TpvxCellMatrix&) = delete;
  TpvxCellMatrix& operator=(const TpvxCellMatrix&) = delete;

  // Clears, then sizes the matrix for the two axes and the measures (whose
  // PairSettings must cover every level pair): every row empty and sparse,
  // every slot array empty. AMeasures are not owned.
  void Build(const TpvxMatrixAxisShape& ABase, const TpvxMatrixAxisShape& ASecond,
             const std::vector<TpvxMeasureCells*>& AMeasures, int32_t AGoodRecCount = 0);
  // Releases every row, slot and detail record. Nothing when cleared.
  void Clear();
  bool IsCleared() const { return FIsCleared; }

  const TpvxMatrixAxisShape& Base() const { return FBase; }
  const TpvxMatrixAxisShape& Second() const { return FSecond; }
  int16_t BaseLevelCount() const { return FBase.LevelCount; }
  int16_t SecondLevelCount() const { return FSecond.LevelCount; }
  int32_t MeasureCount() const { return static_cast<int32_t>(FMeasures.size()); }
  int32_t GoodRecCount() const { return FGoodRecCount; }

  // The row of a base node at a level pair.
  TpvxLevelInCellList& Row(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel) {
    return FLevelsProp[PairIndex(ABaseLevel, ASecondLevel)][static_cast<size_t>(AIndexInBaseLevel)];
  }
  const TpvxLevelInCellList& Row(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel) const {
    return FLevelsProp[PairIndex(ABaseLevel, ASecondLevel)][static_cast<size_t>(AIndexInBaseLevel)];
  }

  // Makes sure the cell exists in its row; its position in AResSecondIndex.
  // True when the cell (or its first slots) was made by this call, and
  // always when there are no measures.
  bool AddCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                int32_t& AResSecondIndex);
  // Gives an empty row all its cells at once: ASecondNodes ascending and
  // without duplicates. The row ends as record-by-record AddCells calls
  // would leave it: a sorted list while it covers at most half of its
  // second level, dense past that, every cell with its slots. Building
  // rows whole spares the computation the shifting of a sorted insert, so a
  // row of tens of thousands of cells costs one pass.
  void FillRow(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, const int32_t* ASecondNodes,
               int32_t ACount);
  // In a sparse row: the position of a second node; when absent, where it
  // would be inserted.
  bool FindByIndex(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                   int32_t& AResIndex) const;
  // Inserts second node AIndexInSecondLevel at position AResSecondIndex of a
  // sparse row (no slots are made).
  void CreateCell(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AResSecondIndex,
                  int32_t AIndexInSecondLevel);
  void Grow(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel);
  void SetCapacity(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t NewCapacity);
  // Trims every row of the base node to its cells.
  void ReCapacity(int ABaseLevel, int32_t AIndexInBaseLevel);
  // Turns one row dense; the second form every row of a base node.
  void SetSimple(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel);
  void SetSimple(int ABaseLevel, int32_t AIndexInBaseLevel);

  // The position of a cell in its row: the node index in a dense row (-1
  // when outside the level), the list position in a sparse one, -1 when the
  // cell does not exist.
  int32_t Position(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel) const;
  // The same, for readers that ask for the cells of a row in ascending
  // second order: AHint (0 at first) is where the row's list is looked at
  // first, and is moved past the cell asked for.
  int32_t Position(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                   int32_t& AHint) const;

  // What reading many cells of one row of one measure needs of the row,
  // found once (RowReader): ReadSlot then gives a cell's slot as
  // GetBaseAdditionalTotalCells without additional total would, without
  // the row's lookups.
  struct TRowReader {
    const TpvxLevelInCellList* Row = nullptr;
    uint8_t* Slots = nullptr;
    int32_t Stride = 0, Limit = 0, SecondCount = 0;
    bool AllCells = false;
  };
  // False where the matrix, the levels, the base node or the measure have
  // no such row (GetBaseAdditionalTotalCells then finds no slot at all).
  bool RowReader(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AMeasure,
                 TRowReader& AReader) const;
  // AHint: as for Position.
  TpvxMeasureValue* ReadSlot(const TRowReader& AReader, int32_t AIndexInSecondLevel, int32_t& AHint) const;

  // The slot of measure AMeasure at a cell, nil where none exists. With
  // AAdditionalTotal >= 0 the slot of that additional total of the base level
  // (ASecondAdditional False) or of the second level.
  TpvxMeasureValue* GetCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                             int32_t AMeasure) const;
  // AHint: as for Position, nil for none.
  TpvxMeasureValue* GetBaseAdditionalTotalCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                                int32_t AIndexInSecondLevel, int32_t AMeasure, int32_t AAdditionalTotal,
                                                int32_t* AHint = nullptr) const;
  TpvxMeasureValue* GetSecondAdditionalTotalCells(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                                  int32_t AIndexInSecondLevel, int32_t AMeasure,
                                                  int32_t AAdditionalTotal, int32_t* AHint = nullptr) const;
  // True when measure AMeasure keeps a slot for every second node at the
  // pair: its cells are then not the ones its rows list.
  bool KeepsAllCells(int32_t AMeasure, int ABaseLevel, int ASecondLevel) const {
    const TpvxMeasureCells* m = FMeasures[static_cast<size_t>(AMeasure)];
    return !m->FPairs.empty() && m->FPairs[PairIndex(ABaseLevel, ASecondLevel)].Main.AllCells;
  }
  // The slot of a measure at a row position (nil when none); for a measure
  // that creates all cells at the pair APosition is the second node.
  TpvxMeasureValue* SlotAt(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t APosition,
                           int32_t AMeasure, int32_t ABaseAdditional = -1, int32_t ASecondAdditional = -1) const;

  // The slot array of a measure in one row, for loops that feed many cells
  // of a row: slot p is at (base + p * AStride). Nil when the row has none.
  uint8_t* RowSlots(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AMeasure,
                    int32_t& AStride) const {
    const TpvxMeasureCells::TSlotRows& R =
        FMeasures[static_cast<size_t>(AMeasure)]->FPairs[PairIndex(ABaseLevel, ASecondLevel)].Main;
    AStride = R.Stride;
    return R.Rows[static_cast<size_t>(AIndexInBaseLevel)];
  }

  // After the records were read: for every pair where a measure creates all
  // cells, one slot per second node in every row. AStop, asked before each
  // row, ends the making early: the rows not made stay without slots, as a
  // row without cells.
  void CreateAllCellsSlots(const std::function<bool()>& AStop = nullptr);
  // The bytes CreateAllCellsSlots would take for the rows it makes.
  int64_t AllCellsBytes() const;

  // Fills the detail records from the records that fed the matrix, each
  // given by its node at the deepest base and second level and its record
  // number in the cube, in reading order. Every cell of every record must
  // exist (AddCells), as must all its total cells. A nil node array puts
  // every record on node 0 of its axis (the deepest level has one node); a
  // nil ARecNos numbers the records 0, 1, 2... (no filter maps them).
  void BuildDetailRecords(int32_t ACount, const int32_t* ABaseNodes, const int32_t* ASecondNodes,
                          const int32_t* ARecNos);
  // The same records, kept for the detail records to be built on the first
  // question about them: most builds are never asked, and the build costs
  // as much as creating the cells. Empty arrays stand for the nil arrays
  // above. The next Build or Clear drops them with the matrix they belong
  // to, so no answer outlives its cells.
  void SetDetailRecordsSource(int32_t ACount, TpvxRecordNumbers ABaseNodes, TpvxRecordNumbers ASecondNodes,
                              std::vector<int32_t> ARecNos);
  // The number of detail records of a cell; 0 when it does not exist.
  int32_t GetDetailRecordsCount(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel,
                                int32_t AIndexInSecondLevel) const;
  // The cube record number of the ARecIndex-th detail record of a cell;
  // -1 when the cell does not exist or no child cell holds that record.
  int32_t GetDetailRecords(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                           int32_t ARecIndex) const;

  // Releases one measure's slots (through its processors) and arrays.
  void ClearMeasure(int32_t AMeasure);
  // A measure left the list: its slots are released and later measures
  // move down one index.
  void RemoveMeasure(int32_t AMeasure);
  // A measure moved in the list; its slots move with it.
  void MoveMeasure(int32_t AFromIndex, int32_t AToIndex);
  // Between the two walks of a pass: the running sums of the variance
  // slots of that pair become means; rows of plain numbers on AThreads
  // workers (none for 0).
  void PrepareVariance(int ABaseLevel, int ASecondLevel, int32_t AMeasure, int AThreads = 0);
  // Replaces the slots of functions with extra state by plain slots holding
  // their final values, and frees the unique-value bookkeeping. The rows
  // of plain values go to AThreads workers (none for 0).
  void Final(int AThreads = 0);
  // Every row trimmed to its cells.
  void TrimAll();

  // Bytes held by rows and slots (for memory accounting).
  size_t MemoryUsed() const;

private:
  size_t PairIndex(int ABaseLevel, int ASecondLevel) const {
    return static_cast<size_t>((ABaseLevel + 1) * (FSecond.LevelCount + 1) + (ASecondLevel + 1));
  }
  TpvxMeasureCells::TPair& PairOf(TpvxMeasureCells* M, int ABaseLevel, int ASecondLevel) const {
    return M->FPairs[PairIndex(ABaseLevel, ASecondLevel)];
  }
  // Calls AProc(slot rows, function) for every slot array of the row that
  // the row operations handle: measures without CreateAllCells at the pair.
  template <class F>
  void ForRowArrays(int ABaseLevel, int ASecondLevel, F&& AProc);
  // Calls AVisit(measure, slot rows, slots per row) for every slot array of
  // the pairs where a measure creates all cells, until it returns false.
  template <class F>
  void ForEachAllCellsRows(F&& AVisit) const;
  void MakeSlots(int ABaseLevel, int ASecondLevel, int32_t AIndexInBaseLevel, int32_t APosition);
  void ReleaseRowArrays(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ANode);
  // Final of one row array; with ANumbersOnly false (nothing done) when a
  // slot holds a value of the measure's store.
  bool FinishRow(TpvxMeasureCells* AMeasure, TpvxMeasureCells::TSlotRows& ARows, int ABaseLevel, int ASecondLevel,
                 size_t ANode, bool ANumbersOnly);
  // The per-cell detail info of a position, nil when absent.
  const TpvxCellDetailInfo* DetailInfo(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode) const;
  TpvxCellDetailInfo* DetailInfo(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode);
  // Builds the detail records from the kept source, if any is pending.
  void EnsureDetailRecords() const;
  // Frees the detail records built and the source kept for them.
  void ReleaseDetailRecords();
  void DropDetailRecordsSource();

  bool FIsCleared = true;
  TpvxMatrixAxisShape FBase;
  TpvxMatrixAxisShape FSecond;
  std::vector<TpvxMeasureCells*> FMeasures;
  int32_t FGoodRecCount = 0;
  std::vector<std::vector<TpvxLevelInCellList>> FLevelsProp;       // [pair][base node]
  std::vector<TpvxMeasureCellDetailRecords> FBaseDetailRecords;    // per deepest base node
  std::vector<TpvxMeasureCellDetailRecords> FSecondDetailRecords;  // per deepest second node
  // The records the detail records are built from on the first question.
  bool FDetailPending = false;
  int32_t FDetailCount = 0;
  TpvxRecordNumbers FDetailBaseNodes, FDetailSecondNodes;
  std::vector<int32_t> FDetailRecNos;
};
