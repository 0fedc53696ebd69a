// The computation of the cell matrix, in the files named pvxcompute*.cpp:
// the state its steps share. pvxcomputation.cpp drives the steps;
// pvxcomputereading.cpp reads the records' nodes and values,
// pvxcomputecells.cpp groups the records by base node and creates the
// cells, pvxcomputefeeding.cpp feeds the records and the deeper totals
// into the cells, and pvxcomputescripts.cpp runs the filter procedures,
// the formulas and the detail formulas.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxinterpreter.h"
#include "rtl/assert.h"
#include "slice/pvxcellmatrix.h"
#include "slice/pvxcomputation.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"

// Per-record numbers written whole before they are read (see
// TpvxUnsetAllocator).
using TpvxRecordDoubles = std::vector<double, TpvxUnsetAllocator<double>>;

// Each record's value index from a column's codes, for the first ACount
// records.
template <class V>
void UVFromCodes(const TpvxSlotColumn& AColumn, int32_t ACount, V& AOut) {
  AOut.resize(static_cast<size_t>(ACount));
  AColumn.Visit([&](const auto* ACodes) {
    for (int32_t r = 0; r < ACount; ++r) AOut[static_cast<size_t>(r)] = static_cast<int32_t>(ACodes[r]) - 1;
  });
}

// How often the long rows' parted paths added up their parts in this
// process, over every computation: a test of a layout meant to reach them
// reads these instead of trusting the shape of its data.
struct TpvxPartedPathCounts {
  std::atomic<int64_t> Rows{0};    // AddUpParts: rows walked at once, in parts
  std::atomic<int64_t> Feeds{0};   // AddUpFeedParts: the variance family in parts
  std::atomic<int64_t> Marked{0};  // CountMarkedValues: unique counts by marks
};
TpvxPartedPathCounts& pvxPartedPathCounts();

// Runs AVisit(from, to) over ranges of the cells [0, ACells) of a row, on
// AThreads workers (the calling thread alone for 0): for the steps that
// treat each cell on its own.
template <class F>
void pvxForCellRanges(int32_t ACells, int AThreads, F&& AVisit) {
  constexpr int32_t kCells = 4096;
  if (AThreads == 0 || ACells <= kCells) {
    AVisit(0, ACells);
    return;
  }
  pvxRunTasks((ACells + kCells - 1) / kCells, AThreads,
              [&](int32_t ATask, int) { AVisit(ATask * kCells, std::min(ACells, (ATask + 1) * kCells)); });
}

// While open, the recalculation's script clock runs: the computation's own
// work for the scripts' cells (making them, setting the current cell,
// storing and passing on the results) spends from the scripts' time.
class TpvxScriptWork {
public:
  explicit TpvxScriptWork(IpvxScriptRuns* ARuns) : FRuns(ARuns) {
    if (FRuns) FRuns->BeginWork();
  }
  ~TpvxScriptWork() {
    if (FRuns) FRuns->EndWork();
  }
  TpvxScriptWork(const TpvxScriptWork&) = delete;
  TpvxScriptWork& operator=(const TpvxScriptWork&) = delete;
  // The scripts are stopped (their time is spent, or a bound stopped them).
  bool Stopped() const { return FRuns && FRuns->WorkStopped(); }

private:
  IpvxScriptRuns* FRuns;
};

// A number of a field read as numbers (TpvxSlotColumn::Numbers) as the
// value of its type: a 32-bit integer past 32 bits (a sum) as a 64-bit one.
inline Variant NumberAsVariant(double ANumber, TVarType AType) {
  switch (AType) {
    case varInteger:
      if (ANumber >= -2147483648.0 && ANumber <= 2147483647.0)
        return Variant::FromInteger(static_cast<int32_t>(ANumber));
      return Variant::FromInt64(static_cast<int64_t>(ANumber));
    case varInt64: return Variant::FromInt64(static_cast<int64_t>(ANumber));
    case varDate: return Variant::FromDate(ANumber);
    default: return Variant::FromDouble(ANumber);
  }
}

struct TpvxMeasuresContainer::TReadValues {
  // The records read, in reading order: Count records, numbered by RecordNumbers,
  // or the first Count records of the cube when RecordNumbers is empty.
  std::vector<int32_t> RecordNumbers;
  int32_t Count = 0;
  struct TField {
    TpvxSliceField* Field = nullptr;
    TpvxRecordNumbers UV;                          // per record: its value index, -1 for none
    std::shared_ptr<std::vector<Variant>> Values;  // by value index
    // Every record holds a plain number: the numbers per record, as
    // doubles, of values of NumberType (varDouble, or integers or dates
    // whose sums are exact as doubles: see TpvxSlotColumn::Numbers).
    bool AllNumbers = false;
    TpvxRecordDoubles Numbers;
    TVarType NumberType = varDouble;
    // Read as they lie in the store (the records are the cube's first
    // Count in order): the column's numbers per record serve as Numbers,
    // and UV is made from its codes when asked for.
    std::shared_ptr<const TpvxSlotColumn> Column;
    const double* NumberData() const { return Column ? Column->RecordNumbers() : Numbers.data(); }
    void EnsureUV(int32_t ACount) {
      if (Column && UV.empty()) UVFromCodes(*Column, ACount, UV);
    }
    // The numbers were read straight from the dictionary entries: Values
    // stays empty and a value is made from its record's number.
    bool NumbersOnly = false;
    int32_t ValueCount = 0;  // with NumbersOnly: every index is below it
  };
  // Fields are added at the end only: a field's entry stays in place.
  std::deque<TField> Fields;
};

// One computation of the matrix: the state the steps share.
class TMatrixComputation {
public:
  TMatrixComputation(TpvxMeasuresContainer* AContainer, std::vector<std::string>& AErrors)
      : Container(AContainer),
        Slice(AContainer->Slice()),
        Matrix(AContainer->Matrix()),
        Errors(AErrors),
        Settings(Slice->ComputeSettings()),
        FastPaths(Settings.FastPaths) {}
  void Run();

private:
  // ---- layout
  size_t Pair(int ABaseLevel, int ASecondLevel) const {
    return static_cast<size_t>((ABaseLevel + 1) * (DeepSecondLevel + 2) + (ASecondLevel + 1));
  }
  int32_t BaseAncestor(int ALevel, int32_t ADeepNode) const {
    return BaseAncestors[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ADeepNode)];
  }
  int32_t SecondAncestor(int ALevel, int32_t ADeepNode) const {
    return SecondAncestors[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ADeepNode)];
  }
  int32_t BaseParent(int ALevel, int32_t ANode) const {
    return BaseShape.Parents[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  }
  int32_t SecondParent(int ALevel, int32_t ANode) const {
    return SecondShape.Parents[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  }
  TpvxMeasureField* Measure(int32_t AIndex) const { return Measures[static_cast<size_t>(AIndex)]; }
  TpvxMeasureValueStore& Store(int32_t AMeasure) const { return Measure(AMeasure)->Cells().Store(); }
  const std::vector<TpvxAgrFunc>& BaseAdditional(int ALevel) const {
    return BaseShape.AdditionalTotals[static_cast<size_t>(ALevel + 1)];
  }
  const std::vector<TpvxAgrFunc>& SecondAdditional(int ALevel) const {
    return SecondShape.AdditionalTotals[static_cast<size_t>(ALevel + 1)];
  }

  // ---- steps
  void Prepare();
  void NumberPasses();
  void ReadRecords();
  // Each passing record's deepest node of an axis from the leaf its
  // source tree kept for it (front to back, through RecordNumbers when a
  // filter maps the records); false, with nothing written, where the tree
  // kept no leaves.
  bool NodesByLeaf(const TpvxAxisContainer* AAxis, TpvxRecordNumbers& AOut, int AThreads);
  void CreateCells();
  void GroupByBase(std::vector<int32_t>& AStart);
  void SecondsOfDeepBase(const std::vector<int32_t>& AStart, std::vector<std::vector<int32_t>>& ALists);
  void BuildStepLists();
  // Total rows of the base axis whose first value, last value or list of
  // unique values is fed in pass 0 get their records in reading order.
  void PrepareReadingOrder();
  bool NeedsReadingOrder(const TpvxMeasurePropInLevels& APair, int ABaseLevel, int ASecondLevel) const;
  // A ranking build computes only the cells the Top-N conditions rank by:
  // their measures at the pairs of their fields' levels against the other
  // axis' grand total, with the deeper pairs those totals are taken from.
  void KeepRankingCells();
  void MainProc(int32_t AStep);
  // The sums, averages, minima and maxima of integers and dates, held as
  // doubles by the feeding (TFieldValues::NumberType), take their values'
  // type back: a 32-bit integer's sum past 32 bits a 64-bit integer, as
  // the variant arithmetic of the sums in record order gives it.
  void TypeNumberCells();
  void ReadValues(const std::vector<int16_t>& AActive);
  // The values of a field per record in reading order: those of the build
  // before in this recalculation when it read the same records, else read
  // now and kept.
  TpvxMeasuresContainer::TReadValues::TField& ReadField(TpvxSliceField* AField);
  void RunFilters();
  // The records feeding base node ABaseNode of a base level: feeding
  // positions [AFrom, ATo); false when there are none.
  bool RunOf(int ABaseLevel, int32_t ABaseNode, int32_t& AFrom, int32_t& ATo) const;
  void FeedPair(int ABaseLevel, int ASecondLevel, int32_t AStep, const std::vector<int16_t>& AList);
  struct TFieldValues;
  // What feeding one row works in: the computation's own, and one per
  // worker when rows are fed on several threads. Kept from row to row on
  // purpose: PositionOfSecond and the stamps are sized by a whole level or
  // dictionary, and made anew per row they would cost rows x nodes.
  struct TRowScratch {
    std::vector<int32_t> PositionOfSecond;  // second node -> position in the current sparse row
    TpvxRecordNumbers Seconds, Positions;   // of the records of the current row
    // Per dictionary value: the number of the last cell that took it
    // (FeedUniqueCounts); a new number per cell clears them all at once.
    std::vector<int32_t> ValueStamps;
    int32_t CellStamp = 0;
    // The cells' sums while a row's records are fed (FeedRowAtOnce).
    std::vector<double> HeldSums;
    std::vector<int32_t> HeldAdded;
    std::vector<uint8_t> HeldState;
    // Per second level: each deepest second node's position in the row.
    std::vector<std::vector<int32_t>> Maps;
    std::vector<uint8_t> Mapped;
    // The row positions of a piece of a long run (FeedFastInPieces).
    std::vector<int32_t> PiecePositions;
  };
  // Feeds the records [from, to) of base node a into its row at the pair,
  // for the measures of AList; with ASlots (a one-measure list) into those
  // slots instead of the row's own (a part's copy of them).
  void FeedRow(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int32_t AStep,
               const std::vector<int16_t>& AList, TRowScratch& AScratch, uint8_t* ASlots = nullptr);
  // A level of one measure fed in the walk of FeedRowAtOnce: its function
  // and, per row, its slots and the position of each deepest second node's
  // cell.
  struct TAtOnceLevel {
    int Level = 0;
    TpvxAgrFunc Func = af_None;
    const TpvxMeasureProcessor* Proc = nullptr;
    uint8_t* Slots = nullptr;
    int32_t Stride = 0;
    const int32_t* Map = nullptr;  // nil: the deepest node is the position
    bool Single = false;           // the row's one cell, summed in registers
    // A part of a long row adds up in these copies of the row's slots
    // (same stride) instead of the row's own; nil: the row's own.
    uint8_t* PartSlots = nullptr;
  };
  struct TAtOnceGroup {
    int16_t Measure = 0;
    const TFieldValues* Values = nullptr;  // nil: a record counter
    std::vector<TAtOnceLevel> Levels;
  };
  class TAtOnceWalk;
  // Per deepest second node, the position of its cell in ARow, a row of
  // second level ASecondLevel: made once per row in AScratch.Maps.
  const int32_t* RowMap(int ASecondLevel, const TpvxLevelInCellList& ARow, TRowScratch& AScratch);
  // Sums, counts and averages of plain numbers at several second levels
  // of a base level: each base node's records are walked once for all of
  // them (FeedRowAtOnce). PrepareLevelsAtOnce gathers the walks' groups
  // and leaves in ALeft (by second level + 1) the measures they do not
  // take; false when no measure gains by a walk (the caller feeds pair by
  // pair). FeedLevelsAtOnce walks the groups on the calling thread.
  void FeedLevelsAtOnce(int ABaseLevel, std::vector<TAtOnceGroup>& AGroups);
  bool PrepareLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists,
                           std::vector<TAtOnceGroup>& AGroups, std::vector<std::vector<int16_t>>& ALeft);
  // The walk of one row; AGroups is the row's own copy.
  void FeedRowAtOnce(int ABaseLevel, int32_t a, int32_t from, int32_t to, std::vector<TAtOnceGroup>& AGroups,
                     TRowScratch& AScratch);
  // The rows of the listed base levels, each row by one worker: a row's
  // cells are its own, so every cell takes its records in the same order
  // as on one thread.
  void FeedRowsOnWorkers(const std::vector<std::vector<TAtOnceGroup>>& AGroupsOfLevel, int AThreads);
  // A row holding a large share of the records (the grand total's) would
  // keep one worker busy while the others wait: it is cut into parts of
  // fixed size, each part added up in copies of the row's slots, and the
  // parts' values then added into the row's cells in part order. The
  // parts depend on the row alone, so the sums are the same bits on any
  // number of threads. 0 when the row is walked whole.
  int32_t PartsOfRow(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                     const std::vector<TAtOnceGroup>& AGroups) const;
  struct TPartedRow {
    int BaseLevel;
    int32_t Node, From, To, Parts;
    // Per part, per level of each group in turn: the part's copy of the
    // level's slots in the row.
    std::vector<std::vector<std::vector<uint8_t>>> Slots;
  };
  // AStart: per level the slots the part's copies start from (nil: the
  // row's own).
  void FeedRowPart(TPartedRow& ARow, int32_t APart, const std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch,
                   const std::vector<std::vector<uint8_t>>* AStart = nullptr);
  void FeedRowInTurn(TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch);
  // FeedRowInTurn without the copies for the groups whose walks add plain
  // numbers up in their arrays: each part's walk joins its cells' sums to
  // the row's cells as it ends, the same additions in the same order as
  // the copies added up in part order. Returns the groups it left.
  std::vector<TAtOnceGroup> JoinPartsInTurn(TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups,
                                            TRowScratch& AScratch);
  TPartedRow MakePartedRow(int ABaseLevel, int32_t a, int32_t from, int32_t to, int32_t AParts,
                           const std::vector<TAtOnceGroup>& AGroups) const;
  // The values of parts AFirstPart up to AEndPart (-1: the last) into the
  // row's cells in part order; ranges of the cells on AThreads workers (the
  // calling thread for 0).
  void AddUpParts(TPartedRow& ARow, const std::vector<TAtOnceGroup>& AGroups, int AThreads, int32_t AFirstPart = 0,
                  int32_t AEndPart = -1);
  // A measure whose feeding at a pair writes numbers into the slots of the
  // row it is given and nothing else (no additional totals, no script, no
  // order-sensitive function, plain numbers where the function adds
  // them up): its rows are fed as tasks of their own.
  bool RowSafe(int16_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t AStep) const;
  // The rows of the listed measures (ALists by pair), one task per row and
  // measure, on AThreads workers (the calling thread for 0). A long row of
  // the variance family is fed in parts (PartsOfFeed) and a long row of
  // unique counts with many cells by ranges of its cells
  // (FeedUniqueByCells).
  void FeedRowTasks(const std::vector<std::vector<int16_t>>& ALists, int32_t AStep, int AThreads);
  // As PartsOfRow, for one measure's row: the parts depend on the row
  // alone, so the sums are the same bits on any number of threads.
  int32_t PartsOfFeed(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int16_t AMeasure) const;
  struct TPartedFeed {
    int BaseLevel, SecondLevel;
    int32_t Node, From, To, Parts, Step;
    int16_t Measure;
    std::vector<std::vector<uint8_t>> Slots;  // per part its copy of the row's slots
  };
  // AStart: the slots the part's copy starts from (nil: the row's own).
  void FeedPartOfRow(TPartedFeed& ARow, int32_t APart, TRowScratch& AScratch,
                     const std::vector<uint8_t>* AStart = nullptr);
  void FeedPartsInTurn(TPartedFeed& ARow, TRowScratch& AScratch);
  // The sums of parts AFirstPart up to AEndPart (-1: the last) into the
  // row's cells, in part order; the parts' copies are freed after the last.
  void AddUpFeedParts(TPartedFeed& ARow, int AThreads, int32_t AFirstPart = 0, int32_t AEndPart = -1);
  // The unique counts of a long row with many cells: its records are
  // grouped by ranges of the row's cells on the workers, then each
  // range's cells counted by one worker. A count does not depend on the
  // order of its values, so the ranges may follow the threads.
  void FeedUniqueByCells(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int16_t AMeasure,
                         int AThreads);
  // The unique counts of a long row with few cells (cells times values
  // small): parts of its records mark the values each cell meets, and the
  // marks of all parts are then counted per cell.
  struct TUniqueMarks {
    int BaseLevel, SecondLevel;
    int32_t Node, From, To;
    int16_t Measure;
    int32_t Parts;
    std::vector<std::vector<uint8_t>> Seen;  // per part: per cell, per value index
  };
  void MarkUniqueValues(TUniqueMarks& ARow, int32_t APart);
  void CountMarkedValues(TUniqueMarks& ARow, int AThreads);
  void FeedExtremes(bool AMin, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots,
                    int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t ATo,
                    const std::vector<uint8_t>* APassed, const TFieldValues& AValues);
  void FeedVariance(const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                    const int32_t* APositions, int32_t AFrom, int32_t ATo, const std::vector<uint8_t>* APassed,
                    const TFieldValues& AValues, int32_t AStep);
  void FeedUniqueCounts(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride, const int32_t* APositions,
                        int32_t AFrom, int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues& AValues,
                        TRowScratch& AScratch);
  // Counts the distinct values of ACells cells (slots from AFirstCell on):
  // cell c's values are AValues[AGroupStart[c] .. AGroupStart[c + 1]).
  void CountGroups(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride, const int32_t* AGroupStart,
                   const int32_t* AValues, int32_t AFirstCell, int32_t ACells, const TFieldValues& AField,
                   TRowScratch& AScratch);
  bool FeedFast(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots,
                int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t ATo,
                const std::vector<uint8_t>* APassed, const TFieldValues* AValues, int32_t AStep, TRowScratch& AScratch);
  // True when FeedFast takes the function's records one by one, each on
  // its own in the run's order (no grouping of the run's records): a run
  // fed to it piece after piece gives the cells the same bits.
  static bool FeedsEachRecord(TpvxAgrFunc AFunc, const TFieldValues* AValues, int32_t AStep);
  // FeedFast over a long run a piece of kFeedPiece records at a time, each
  // record's row position made for its piece alone from its deepest second
  // node: AAncestors gives the node at the row's level, APositionOf (nil:
  // the node itself) its position in the row. Spares the run's arrays of
  // nodes and positions (two numbers written and read back per record).
  static constexpr int32_t kFeedPiece = 4096;
  void FeedFastInPieces(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                        uint8_t* ASlots, int32_t AStride, const int32_t* AAncestors, const int32_t* APositionOf,
                        int32_t AFrom, int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues* AValues,
                        int32_t AStep, TRowScratch& AScratch);
  void FeedSlot(int32_t AMeasure, TpvxMeasureValue* ASlot, TpvxAgrFunc AFunc, const Variant& AValue,
                int32_t AIndexValue, int32_t AStep);
  void PrepareVariance(int32_t APass);
  void MainProcTotals(int32_t APass, int32_t AStep);
  // Returns the measures whose cells a stop of the scripts left unvisited.
  template <class F>
  std::set<int16_t> ForEachCellOf(const std::vector<std::vector<int16_t>>& ALists, TpvxAgrFunc AFunc, F&& AVisit);
  void MainProcFormulas(int32_t APass);
  void FeedFormulaTotals(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode,
                         const Variant& AValue);
  // Feeds every total slot that takes the measure's formula cells one
  // empty value: what the cells a stop left unvisited hold.
  void FeedEmptyTotals(int32_t AMeasure);
  // Some total of the measure takes its formula cells' values (a pair of
  // pass 0 whose function is not a formula).
  bool FeedsFormulaTotals(int32_t AMeasure);
  // The cells of the measures that compute every cell, made under the
  // scripts' bounds: they are made for the scripts' results.
  void MakeAllCells();
  // A formula (or detail formula) not run because the scripts are stopped:
  // the measure is left uncomputed from here on, in the stop's message.
  void RefuseFormula(int32_t AMeasure, TpvxMeasurePropInLevels& APair);
  void MainProcFormulasDetailFinal();

  // ---- scripts
  void PrepareInterpreter();
  // Some measure runs a formula, a detail formula or a filter procedure.
  bool ScriptsRun() const {
    if (FormulaExists || DetailExists) return true;
    for (TpvxMeasureField* m : Measures)
      if (!m->FilterScriptFunction().empty()) return true;
    return false;
  }
  bool CalculateFilter(int32_t AMeasure, int32_t ARecNo);
  Variant CalculateMeasure(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode);
  Variant CalculateFormulaDetail(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                 int32_t ASecondNode, TpvxMeasureValue* ASlot, int32_t ARecNo, bool AFinal);
  void SetCurrentCell(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode);
  // Records one failure of a measure's procedure (its filter when
  // AFilter): the first one of the measure in this computation; later ones
  // add no message. A call refused because a bound stopped the account
  // goes into the one message of the stop instead (NoteStop).
  void Report(int32_t AMeasure, const char* AKind, const std::exception& AError, bool AFilter);
  // Before each call of a procedure: no lookup of it has missed yet.
  void ForgetMissing();
  // What a failed procedure looked up and did not find, as a sentence
  // that names the measure (empty when every lookup found its item).
  std::string MissingText(int32_t AMeasure, bool AFilter) const;
  // The measure's caption (else its name), and "the measure "X"" or "the
  // filter of the measure "X"".
  std::string MeasureName(int32_t AMeasure) const;
  std::string ProcedureOf(int32_t AMeasure, bool AFilter) const;
  // The first refused call of a computation is the one whose run passed
  // the bound (unless an earlier build of the recalculation knew it); the
  // others are procedures left uncomputed from the stop on.
  void NoteStop(int32_t AMeasure, bool AFilter, const char* AKind, const std::string& AReason);
  // The message of the stop: the bound, the procedure it stopped, and the
  // measures and filters it left uncomputed.
  std::string StopMessage() const;
  // Marks the measure's formula failed for the rest of the computation.
  void FormulaFailed(int32_t AMeasure, TpvxMeasurePropInLevels& APair);
  bool FormulaDisabled(int32_t AMeasure, const TpvxMeasurePropInLevels& APair) const {
    return APair.ScriptError ||
           (static_cast<size_t>(AMeasure) < FailedFormulas.size() && FailedFormulas[static_cast<size_t>(AMeasure)]);
  }
  // Looks up a procedure; with a script that did not compile the failure
  // is raised here, so every kind of call reports it the same way.
  void* Lookup(void*& ACache, const std::string& AName);

  TpvxMeasuresContainer* Container;
  TpvxSlice* Slice;
  TpvxCellMatrix& Matrix;
  std::vector<std::string>& Errors;
  // Those of the recalculation: the threads of a pass come from them.
  const TpvxComputeSettings Settings;
  // Off, every step takes its plain path.
  const bool FastPaths;

  bool BaseIsX = true;
  TpvxAxisContainer* BaseAxis = nullptr;
  TpvxAxisContainer* SecondAxis = nullptr;
  int DeepBaseLevel = -1, DeepSecondLevel = -1;  // the deepest levels
  TpvxMatrixAxisShape BaseShape, SecondShape;
  std::vector<TpvxMeasureField*> Measures;
  int32_t GoodCount = 0;
  // Per passing record in reading order: its deepest base and second node
  // and its number in the cube. BaseNodeOf stays empty with one deepest
  // base node; RecordNumbers stays empty when the passing records are the
  // cube's records in order and nothing asks for them one by one (no
  // script runs).
  TpvxRecordNumbers BaseNodeOf, SecondNodeOf;
  // SecondNodeOf's entries; in a ranking build whose second axis' nodes
  // are its source tree's leaves one for one, the tree's own leaf of each
  // record (SecondNodeOf then stays empty).
  const int32_t* SecondNodes = nullptr;
  std::vector<int32_t> RecordNumbers;
  // The deepest second nodes the good records meet, ascending, when known
  // without reading the records (the second axis placed by its leaves);
  // else empty.
  std::vector<int32_t> SecondsOfAll;
  // A Top-N condition filters the records through its map.
  bool TopNMaps = false;
  // No filter maps the records: RecordNumbers[r] == r.
  bool IdentityRecordNumbers = false;
  std::vector<std::vector<int32_t>> BaseAncestors, SecondAncestors;
  // The good records ordered by their deepest base node (reading order
  // kept within a node), where each node's run starts, and per base level
  // and node the run of deepest nodes below it. FeedPositionOf is each
  // record's position in that order. In reading order RecordsByBase and
  // FeedPositionOf stay empty (both are the identity).
  TpvxRecordNumbers RecordsByBase, FeedPositionOf;
  std::vector<int32_t> BaseRunStart;
  bool InReadingOrder = false;
  // The record (in reading order) fed at feeding position AK.
  int32_t RecordAt(int32_t AK) const { return InReadingOrder ? AK : RecordsByBase[static_cast<size_t>(AK)]; }
  std::vector<std::vector<std::pair<int32_t, int32_t>>> DeepNodesUnder;
  // Per base level (index level + 1): each node's run of feeding positions
  // [from, to) rearranged in reading order; empty where no order-sensitive
  // function is fed or feeding order is reading order.
  std::vector<std::vector<int32_t>> ReadingOrderRuns;
  // Per slice field read by a measure: each record's unique-value index and
  // the values met so far by index, so a record's value is read once.
  struct TFieldValues {
    TpvxSliceField* Field = nullptr;
    // Per record in feeding order its value index: the read's own array
    // when the records are read in that order, else OwnUV; nil while it is
    // read from Column's codes (UVAt, or UVs to make the array).
    mutable const int32_t* UV = nullptr;
    mutable TpvxRecordNumbers OwnUV;
    const TpvxSlotColumn* Column = nullptr;
    int32_t UVAt(int32_t AK) const { return UV ? UV[static_cast<size_t>(AK)] : Column->Code(AK) - 1; }
    const int32_t* UVs(int32_t ACount) const {
      if (UV) return UV;
      // A read without a column holds an entry per record, so nil there
      // means no record passed (an empty array may own no storage).
      static const int32_t noRecord = -1;
      if (!Column) return &noRecord;
      // Made before the workers start (they read it, none makes it).
      PV_ASSERT(!pvxInComputePass());
      UVFromCodes(*Column, ACount, OwnUV);
      UV = OwnUV.data();
      return UV;
    }
    // The values by index, held by the kept read of the field.
    const Variant* Values = nullptr;
    size_t ValueCount = 0;
    // When every record holds a plain number: the numbers in feeding
    // order, so the sums read one array front to back instead of a value
    // of the dictionary per record.
    bool AllNumbers = false;
    const double* Numbers = nullptr;  // the read's or OwnNumbers
    TpvxRecordDoubles OwnNumbers;
    // The values' type: the walks add integers and dates up as doubles
    // (exactly), and their cells take the type back after the feeding
    // (TypeNumberCells).
    TVarType NumberType = varDouble;
    // Values is not held: every record's value is its number.
    bool NumbersOnly = false;
    // The value of the record at feeding position AK (a none value for a
    // record without one); AScratch holds a value made from a number.
    const Variant& ValueAt(int32_t AK, Variant& AScratch) const {
      static const Variant none;
      const int32_t uv = UVAt(AK);
      if (uv < 0) return none;
      if (!NumbersOnly) return Values[static_cast<size_t>(uv)];
      AScratch = NumberAsVariant(Numbers[static_cast<size_t>(AK)], NumberType);
      return AScratch;
    }
  };
  std::vector<TFieldValues> FieldValues;
  // The read values of a computation outside a recalculation.
  std::shared_ptr<TpvxMeasuresContainer::TReadValues> OwnRead;
  std::vector<int32_t> FieldOfMeasure;  // index in FieldValues, -1 for none
  // Per measure with a filter procedure: the records it lets pass.
  std::vector<std::vector<uint8_t>> FilterPassed;
  bool FiltersDone = false;
  TRowScratch OwnScratch;
  // The deepest second node of each record in feeding order: SecondNodeOf in
  // reading order, else OwnSortedSecond.
  const int32_t* SortedSecond = nullptr;
  TpvxRecordNumbers OwnSortedSecond;

  int32_t PassCount = 1;
  // [pass][pair]: the measures of the pass at the pair, and those of them
  // that hold a variance-family slot there.
  std::vector<std::vector<std::vector<int16_t>>> MainLists, PreLists;
  std::vector<bool> PassHasVariance;
  bool FormulaExists = false, DetailExists = false, FinalNeed = false;

  // Per measure: what it is fed per record.
  enum class TFeed : uint8_t { Value, One, Nothing };
  std::vector<TFeed> Feeds;

  IpvInterpreter* Interpreter = nullptr;
  IpvxScriptRuns* ScriptRuns = nullptr;
  bool CompileFailed = false;
  std::set<int32_t> Reported;
  // A bound stopped the scripts: the place of its message among the
  // errors, and the procedures left uncomputed in this computation
  // (measure, whether its filter), in the order they were refused.
  size_t StopAt = std::string::npos;
  std::vector<std::pair<int32_t, bool>> NotComputed;
  // Per measure: its formula or detail formula failed at some level pair,
  // so no pair calls it again in this computation.
  std::vector<uint8_t> FailedFormulas;
  // Per measure: 0 not known yet, 1 its formula cells feed totals, 2 not.
  std::vector<uint8_t> FormulaFeedsTotals;
};
