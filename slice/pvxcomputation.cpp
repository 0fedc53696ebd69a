#include "slice/pvxcomputation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "cube/pvxsourceholder.h"
#include "cube/pvxuniquevalues.h"
#include "foundation/pvxinterpreter.h"
#include "foundation/pvxres.h"
#include "rtl/exceptions.h"
#include "rtl/variant_internal.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxprefetch.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"

namespace {

// Adds AValue to AAcc unless the sum of two finite numbers overflows (the
// total then stays as it was, the rule of every sum here); true when added.
inline bool AddFinite(double& AAcc, double AValue) {
  const double r = AAcc + AValue;
  if (std::isinf(r) && std::isfinite(AAcc) && std::isfinite(AValue)) return false;
  AAcc = r;
  return true;
}

// A slot holding a plain number takes AValue, counted for an average.
inline void AddToNumberSlot(_pvxMeasureValue* ASlot, double AValue, bool AAverage) {
  double a;
  std::memcpy(&a, &ASlot->Data, sizeof a);
  if (!AddFinite(a, AValue)) return;
  std::memcpy(&ASlot->Data, &a, sizeof a);
  if (AAverage) ++ASlot->Count;
}

// Each record's value index from a column's codes, for the first ACount
// records.
void UVFromCodes(const TpvxSlotColumn& AColumn, int32_t ACount, std::vector<int32_t>& AOut) {
  AOut.resize(static_cast<size_t>(ACount));
  AColumn.Visit([&](const auto* ACodes) {
    for (int32_t r = 0; r < ACount; ++r) AOut[static_cast<size_t>(r)] = static_cast<int32_t>(ACodes[r]) - 1;
  });
}

}  // namespace

struct TpvxMeasuresContainer::TReadValues {
  // The records read, in reading order: Count records, numbered by RecNo,
  // or the first Count records of the cube when RecNo is empty.
  std::vector<int32_t> RecNo;
  int32_t Count = 0;
  struct TField {
    TpvxSliceField* Field = nullptr;
    std::vector<int32_t> UV;  // per record: its value index, -1 for none
    std::shared_ptr<std::vector<Variant>> Values;  // by value index
    // Every record holds a plain number: the numbers per record.
    bool AllNumbers = false;
    std::vector<double> Numbers;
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

bool pvxMatrixFastPaths = true;

TpvxMatrixAxisShape pvxMatrixAxisShape(const TpvxAxisContainer& AAxis) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  TpvxMatrixAxisShape shape;
  if (!tree.Built()) return shape;
  const int16_t levels = tree.LevelCount();
  shape.LevelCount = levels;
  shape.NodeCounts.resize(static_cast<size_t>(levels) + 1);
  shape.Parents.resize(static_cast<size_t>(levels) + 1);
  shape.AdditionalTotals.resize(static_cast<size_t>(levels) + 1);
  for (int L = -1; L < levels; ++L) {
    const TpvxAxisTreeLevel& l = tree.Level(L);
    const size_t i = static_cast<size_t>(L + 1);
    shape.NodeCounts[i] = l.Count;
    if (L >= 0) {
      std::vector<int32_t>& parents = shape.Parents[i];
      parents.resize(static_cast<size_t>(l.Count));
      for (int32_t n = 0; n < l.Count; ++n) parents[static_cast<size_t>(n)] = l.Nodes[static_cast<size_t>(n)].IndParent;
    }
    std::vector<TpvxAgrFunc>& funcs = shape.AdditionalTotals[i];
    if (L < 0) {
      for (int16_t k = 0; k < AAxis.CountAdditionalGrandTotalFunctions(); ++k)
        funcs.push_back(AAxis.GetAdditionalGrandTotalFunction(k));
    } else if (l.RegionFieldIndex >= 0 && l.RegionFieldIndex < AAxis.FieldCount()) {
      TpvxAxisField* f = AAxis.Fields()->GetItem(l.RegionFieldIndex);
      for (int16_t k = 0; k < f->CountAdditionalTotalFunctions(); ++k) funcs.push_back(f->GetAdditionalTotalFunction(k));
    }
  }
  return shape;
}

namespace {


// One computation of the matrix: the state the steps share.
class TMatrixComputation {
public:
  TMatrixComputation(TpvxMeasuresContainer* AContainer, std::vector<std::string>& AErrors)
      : C(AContainer), Slice(AContainer->Slice()), M(AContainer->Matrix()), Errors(AErrors) {}
  void Run();

private:
  // ---- layout
  size_t Pair(int ABaseLevel, int ASecondLevel) const {
    return static_cast<size_t>((ABaseLevel + 1) * (S + 2) + (ASecondLevel + 1));
  }
  int32_t BaseAnc(int ALevel, int32_t ADeepNode) const {
    return BaseAncestors[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ADeepNode)];
  }
  int32_t SecondAnc(int ALevel, int32_t ADeepNode) const {
    return SecondAncestors[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ADeepNode)];
  }
  int32_t BaseParent(int ALevel, int32_t ANode) const {
    return BaseShape.Parents[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  }
  int32_t SecondParent(int ALevel, int32_t ANode) const {
    return SecondShape.Parents[static_cast<size_t>(ALevel + 1)][static_cast<size_t>(ANode)];
  }
  // The position of a cell in its row (the second node in a dense row),
  // -1 when the row does not hold it.
  int32_t PositionOf(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode) const {
    const _pvxLevelInCellList& row = M.Row(ABaseLevel, ASecondLevel, ABaseNode);
    if (row.Simple) return ASecondNode;
    int32_t pos;
    return M.FindByIndex(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode, pos) ? pos : -1;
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
  void CreateCells();
  void GroupByBase(std::vector<int32_t>& AStart);
  void SecondsOfDeepBase(const std::vector<int32_t>& AStart, std::vector<std::vector<int32_t>>& ALists);
  void BuildStepLists();
  // Total rows of the base axis whose first value, last value or list of
  // unique values is fed in pass 0 get their records in reading order.
  void PrepareReadingOrder();
  bool NeedsReadingOrder(const _pvxMeasurePropInLevels& APair, int ABaseLevel, int ASecondLevel) const;
  // A ranking build computes only the cells the Top-N conditions rank by:
  // their measures at the pairs of their fields' levels against the other
  // axis' grand total, with the deeper pairs those totals are taken from.
  void KeepRankingCells();
  void MainProc(int32_t AStep);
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
  // worker when rows are fed on several threads.
  struct TRowScratch {
    std::vector<int32_t> PosOf;  // second node -> position in the current sparse row
    std::vector<int32_t> Seconds, Positions;  // of the records of the current row
    // The cells' sums while a row's records are fed (FeedRowAtOnce).
    std::vector<double> HeldSums;
    std::vector<int32_t> HeldAdded;
    std::vector<uint8_t> HeldState;
    // Per second level: each deepest second node's position in the row.
    std::vector<std::vector<int32_t>> Maps;
    std::vector<uint8_t> Mapped;
  };
  void FeedRow(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int32_t AStep,
               const std::vector<int16_t>& AList, TRowScratch& AScratch);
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
  };
  struct TAtOnceGroup {
    int16_t Measure = 0;
    const TFieldValues* Values = nullptr;  // nil: a record counter
    std::vector<TAtOnceLevel> Levels;
  };
  // Sums, counts and averages of plain numbers at several second levels
  // of a base level: each base node's records are walked once for all of
  // them (FeedRowAtOnce). False when no measure gains by it; the caller
  // feeds pair by pair. The measures the walk does not take are fed here.
  bool FeedLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists);
  bool PrepareLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists,
                           std::vector<TAtOnceGroup>& AGroups);
  // The walk of one row; AGroups is the row's own copy.
  void FeedRowAtOnce(int ABaseLevel, int32_t a, int32_t from, int32_t to, std::vector<TAtOnceGroup>& AGroups,
                     TRowScratch& AScratch);
  // The rows of the listed base levels, each row by one worker: a row's
  // cells are its own, so every cell takes its records in the same order
  // as on one thread.
  void FeedRowsOnWorkers(const std::vector<std::vector<TAtOnceGroup>>& AGroupsOfLevel, int AThreads);
  void FeedVariance(const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots,
                    int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t ATo,
                    const std::vector<uint8_t>* APassed, const TFieldValues& AValues, int32_t AStep);
  void FeedUniqueCounts(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride, const int32_t* APositions,
                        int32_t AFrom, int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues& AValues);
  bool FeedFast(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore, uint8_t* ASlots,
                int32_t AStride, const int32_t* APositions, int32_t AFrom, int32_t ATo,
                const std::vector<uint8_t>* APassed, const TFieldValues* AValues, int32_t AStep);
  void FeedSlot(int32_t AMeasure, _pvxMeasureValue* ASlot, TpvxAgrFunc AFunc, const Variant& AValue,
                int32_t AIndexValue, int32_t AStep);
  void PrepareVariance(int32_t APass);
  void MainProcTotals(int32_t APass, int32_t AStep);
  template <class F>
  void ForEachCellOf(const std::vector<std::vector<int16_t>>& ALists, TpvxAgrFunc AFunc, F&& AVisit);
  void MainProcFormulas(int32_t APass);
  void FeedFormulaTotals(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode,
                         const Variant& AValue);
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
  Variant CalculateMeasure(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                           int32_t ASecondNode);
  Variant CalculateFormulaDetail(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                 int32_t ASecondNode, _pvxMeasureValue* ASlot, int32_t ARecNo, bool AFinal);
  void SetCurrentCell(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode);
  // Records one failure of a measure's procedure: the first one of the
  // measure in this computation; later ones add no message.
  void Report(int32_t AMeasure, const char* AKind, const std::string& AError);
  // Marks the measure's formula failed for the rest of the computation.
  void FormulaFailed(int32_t AMeasure, _pvxMeasurePropInLevels& APair);
  bool FormulaDisabled(int32_t AMeasure, const _pvxMeasurePropInLevels& APair) const {
    return APair.ScriptError ||
           (static_cast<size_t>(AMeasure) < FailedFormulas.size() && FailedFormulas[static_cast<size_t>(AMeasure)]);
  }
  // Looks up a procedure; with a script that did not compile the failure
  // is raised here, so every kind of call reports it the same way.
  void* Lookup(void*& ACache, const std::string& AName);

  TpvxMeasuresContainer* C;
  TpvxSlice* Slice;
  TpvxCellMatrix& M;
  std::vector<std::string>& Errors;

  bool BaseIsX = true;
  TpvxAxisContainer* BaseAxis = nullptr;
  TpvxAxisContainer* SecondAxis = nullptr;
  int B = -1, S = -1;  // the deepest levels
  TpvxMatrixAxisShape BaseShape, SecondShape;
  std::vector<TpvxMeasureField*> Measures;
  int32_t GoodCount = 0;
  // RecNo stays empty when the passing records are the cube's records in
  // order and nothing asks for them one by one (no script runs).
  std::vector<int32_t> BNode, SNode, RecNo;
  // A Top-N condition filters the records through its map.
  bool TopNMaps = false;
  // No filter maps the records: RecNo[r] == r.
  bool RecNoIdentity = false;
  std::vector<std::vector<int32_t>> BaseAncestors, SecondAncestors;
  // The good records ordered by their deepest base node (reading order
  // kept within a node), where each node's run starts, and per base level
  // and node the run of deepest nodes below it. In reading order ByBase
  // and KOf stay empty (both are the identity).
  std::vector<int32_t> ByBase, ByBaseStart, KOf;
  bool InReadingOrder = false;
  // The record (in reading order) fed at feeding position AK.
  int32_t RecordAt(int32_t AK) const { return InReadingOrder ? AK : ByBase[static_cast<size_t>(AK)]; }
  std::vector<std::vector<std::pair<int32_t, int32_t>>> DeepRange;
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
    mutable std::vector<int32_t> OwnUV;
    const TpvxSlotColumn* Column = nullptr;
    int32_t UVAt(int32_t AK) const { return UV ? UV[static_cast<size_t>(AK)] : Column->Code(AK) - 1; }
    const int32_t* UVs(int32_t ACount) const {
      if (UV) return UV;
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
    std::vector<double> OwnNumbers;
    // Values is not held: every record's value is its number.
    bool NumbersOnly = false;
    // The value of the record at feeding position AK (a none value for a
    // record without one); AScratch holds a value made from a number.
    const Variant& ValueAt(int32_t AK, Variant& AScratch) const {
      static const Variant none;
      const int32_t uv = UVAt(AK);
      if (uv < 0) return none;
      if (!NumbersOnly) return Values[static_cast<size_t>(uv)];
      AScratch = Variant::FromDouble(Numbers[static_cast<size_t>(AK)]);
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
  TRowScratch Own;
  // The deepest second node of each record in feeding order: SNode in
  // reading order, else OwnSortedSecond.
  const int32_t* SortedSecond = nullptr;
  std::vector<int32_t> OwnSortedSecond;
  std::vector<int32_t> GroupStart, GroupFill, Grouped, Stamp;
  int32_t StampId = 0;

  int32_t PassCount = 1;
  // [pass][pair]: the measures of the pass at the pair, and those of them
  // that hold a variance-family slot there.
  std::vector<std::vector<std::vector<int16_t>>> MainLists, PreLists;
  std::vector<bool> PassHasVariance;
  bool FormulaExists = false, DetailExists = false, FinalNeed = false;

  // Per measure: what it is fed per record.
  enum class TFeed : uint8_t { Value, One, Nothing };
  std::vector<TFeed> Feeds;

  IpvInterpreter* Interp = nullptr;
  IpvxScriptRuns* Runs = nullptr;
  bool CompileFailed = false;
  std::set<int32_t> Reported;
  // Per measure: its formula or detail formula failed at some level pair,
  // so no pair calls it again in this computation.
  std::vector<uint8_t> FailedFormulas;
};

// ---------------------------------------------------------------- driver

void TMatrixComputation::Run() {
  C->Clear();
  PrepareInterpreter();
  TpvxAxisContainer* x = Slice->XAxisContainer();
  TpvxAxisContainer* y = Slice->YAxisContainer();
  const int16_t count = C->GetCount();
  for (int16_t i = 0; i < count; ++i) Measures.push_back(C->GetMeasure(i));

  TpvxFilterManager* fm = Slice->FilterManager();
  TpvxTopNs* topNs = Slice->TopNs();
  TopNMaps = topNs && topNs->Step() == 1 && topNs->ActiveCount() > 0 && topNs->AsFilter();
  GoodCount = TopNMaps ? topNs->GoodRecCount() : (fm ? fm->GetGoodRecCount() : 0);

  BaseIsX = x->AxisTree().CellsCount() < y->AxisTree().CellsCount();
  C->SetBaseAxisIsX(BaseIsX);
  BaseAxis = BaseIsX ? x : y;
  SecondAxis = BaseIsX ? y : x;
  BaseShape = pvxMatrixAxisShape(*BaseAxis);
  SecondShape = pvxMatrixAxisShape(*SecondAxis);
  B = BaseShape.LevelCount - 1;
  S = SecondShape.LevelCount - 1;

  std::vector<TpvxMeasureCells*> cells = C->MeasureCellsList();
  if (BaseShape.NodeCounts.empty() || SecondShape.NodeCounts.empty() || BaseShape.CellsCount() == 0) {
    M.Build(BaseShape, SecondShape, cells, GoodCount);
    return;
  }
  NumberPasses();
  M.Build(BaseShape, SecondShape, cells, GoodCount);
  // The base grand total meets nearly every second node: dense from the start.
  M.SetSimple(-1, 0);

  ReadRecords();
  CreateCells();
  // A ranking build is read for its cells alone, unless a script might ask
  // a cell for its records; scripts ask while the cells are computed, so
  // the records are placed now. Otherwise they are placed on the first
  // question, from the arrays handed over after the computation.
  if (ScriptsRun() || (!pvxMatrixFastPaths && !C->RankingBuild()))
    M.BuildDetailRecords(GoodCount, BNode.empty() ? nullptr : BNode.data(), SNode.data(), RecNo.data());
  M.CreateAllCellsSlots();
  BuildStepLists();
  if (C->RankingBuild() && !ScriptsRun()) KeepRankingCells();
  PrepareReadingOrder();

  for (int32_t pass = 0; pass < PassCount; ++pass) {
    if (PassHasVariance[static_cast<size_t>(pass)]) {
      if (pass == 0)
        MainProc(1);
      else
        MainProcTotals(pass, 1);
      PrepareVariance(pass);
    }
    if (pass == 0) {
      MainProc(2);
      if (DetailExists) MainProcFormulasDetailFinal();
    } else {
      MainProcTotals(pass, 2);
    }
    if (FormulaExists) MainProcFormulas(pass);
  }
  if (FinalNeed) M.Final();
  M.TrimAll();
  if (!C->RankingBuild() && !ScriptsRun() && pvxMatrixFastPaths) {
    // An axis whose deepest level has one node and reading without a
    // filter's map need no array: the matrix fills them in.
    const bool oneSecond = SecondShape.NodeCount(S) == 1;
    M.SetDetailRecordsSource(GoodCount, std::move(BNode),
                             oneSecond ? std::vector<int32_t>() : std::move(SNode),
                             RecNoIdentity ? std::vector<int32_t>() : std::move(RecNo));
  }
  if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(-1);
}

// ------------------------------------------------------------ preparation

void TMatrixComputation::NumberPasses() {
  const int16_t baseLevels = BaseShape.LevelCount, secondLevels = SecondShape.LevelCount;
  std::vector<std::vector<TpvxAgrFunc>> baseAdd(BaseShape.AdditionalTotals), secondAdd(SecondShape.AdditionalTotals);
  // The deepest level has no additional totals.
  if (!baseAdd.empty()) baseAdd.back().clear();
  if (!secondAdd.empty()) secondAdd.back().clear();
  int32_t maxPass = 0;
  for (TpvxMeasureField* m : Measures) {
    m->CreateMeasurePropArrays1(baseLevels, secondLevels, BaseIsX);
    m->FPassCount = 0;
    for (int b = B; b >= -1; --b)
      for (int s = S; s >= -1; --s) {
        _pvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        p.Pass = 0;
        p.ScriptError = false;
        p.CachedFunction = nullptr;
        if (p.UseTotalToCalc)
          p.Pass = (p.UseTotalOfBaseAxis ? m->PropInLevels(b + 1, s).Pass : m->PropInLevels(b, s + 1).Pass) + 1;
      }
  }
  // A formula of a level pair runs once every other measure of the pair is
  // complete.
  for (int b = B; b >= -1; --b)
    for (int s = S; s >= -1; --s) {
      int32_t highest = 0;
      bool formula = false;
      for (TpvxMeasureField* m : Measures) {
        const _pvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        if (p.AgrFunc == af_Formula) formula = true;
        if (p.UseTotalToCalc) highest = std::max(highest, p.Pass);
      }
      if (formula && highest > 0)
        for (TpvxMeasureField* m : Measures)
          if (m->PropInLevels(b, s).AgrFunc == af_Formula) m->PropInLevels(b, s).Pass = highest;
    }
  for (TpvxMeasureField* m : Measures) {
    for (int b = B; b >= -1; --b)
      for (int s = S; s >= -1; --s) m->FPassCount = std::max(m->FPassCount, m->PropInLevels(b, s).Pass);
    m->FFilterScriptError = false;
    m->CachedFilterFunction = nullptr;
    m->CreateMeasurePropArrays2(baseAdd, secondAdd);
    m->CreateTotalPositionArray(BaseAxis, SecondAxis);
    maxPass = std::max(maxPass, m->FPassCount);
    FinalNeed = FinalNeed || m->FFinalNeed || m->FRestrucNeed;
    for (int b = B; b >= -1; --b)
      for (int s = S; s >= -1; --s) {
        const TpvxAgrFunc f = m->PropInLevels(b, s).AgrFunc;
        if (f == af_Formula) FormulaExists = true;
        if (f == af_FormulaDetail) DetailExists = true;
      }
  }
  PassCount = std::max(maxPass, 1);
}

void TMatrixComputation::ReadRecords() {
  TpvxFilterManager* fm = Slice->FilterManager();
  TpvxTopNs* topNs = Slice->TopNs();
  // With one deepest base node BNode stays empty: every record is on it.
  std::vector<int32_t>().swap(BNode);
  if (BaseShape.NodeCount(B) != 1 || !pvxMatrixFastPaths) BNode.assign(static_cast<size_t>(GoodCount), 0);
  SNode.assign(static_cast<size_t>(GoodCount), 0);
  // Each record's node at the deepest level of an axis: its place in the
  // source tree, then that place's node in the axis tree. A record past
  // the order's end, or at a place without a node, lies on node 0.
  // Each record's node is its own: the blocks of records go to the workers.
  const int threads = pvxComputeThreadsFor(GoodCount);
  auto nodes = [GoodCount = GoodCount, threads](const TpvxAxisContainer* AAxis, std::vector<int32_t>& AOut) {
    const std::vector<int32_t>& order = AAxis->SourceTree()->SourceOrderIndexes();
    const std::vector<int32_t>& coord = AAxis->AxisTree().Coordinate();
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(GoodCount), order.size()));
    const int32_t* at = order.data();
    const int32_t* to = coord.data();
    const uint32_t places = static_cast<uint32_t>(coord.size());
    int32_t* out = AOut.data();
    pvxForBlocks(n, threads, [&](int32_t AFrom, int32_t ATo) {
      // The coordinates are read in no order: past the caches' reach each
      // is asked for a few records ahead.
      if (places > (1u << 16)) {
        for (int32_t r = AFrom; r < ATo; ++r) {
          if (r + pvxPrefetchDistance < ATo) {
            const uint32_t ahead = static_cast<uint32_t>(at[r + pvxPrefetchDistance]);
            if (ahead < places) __builtin_prefetch(to + ahead);
          }
          const uint32_t p = static_cast<uint32_t>(at[r]);
          out[r] = p < places ? to[p] : 0;
        }
      } else {
        for (int32_t r = AFrom; r < ATo; ++r) {
          const uint32_t p = static_cast<uint32_t>(at[r]);
          out[r] = p < places ? to[p] : 0;
        }
      }
    });
  };
  // Without a Top-N filtering map or a filter's map the passing records
  // are the cube's records in order.
  RecNoIdentity = !TopNMaps && (!fm || !fm->HasAbsIndexes()) && pvxMatrixFastPaths;
  // Every record passing and placed by the fill: its node comes from its
  // leaf, read front to back, instead of through its place in path order.
  auto byLeaf = [&](const TpvxAxisContainer* AAxis, std::vector<int32_t>& AOut) {
    const TpvxAxisSourceTree* source = AAxis->SourceTree();
    const int32_t* leafOf = source->LeafOfRecords();
    const std::vector<int32_t>& nodeOf = AAxis->AxisTree().NodeOfSourceLeaf();
    if (!RecNoIdentity || !leafOf || GoodCount != source->FullRecordCount() || nodeOf.empty()) return false;
    const int32_t* node = nodeOf.data();
    int32_t* out = AOut.data();
    pvxForBlocks(GoodCount, threads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t r = AFrom; r < ATo; ++r) out[r] = std::max(node[leafOf[r]], 0);
    });
    return true;
  };
  // An axis whose deepest level has one node (no fields) places every
  // record on it.
  if (BaseShape.NodeCount(B) != 1 && !byLeaf(BaseAxis, BNode)) nodes(BaseAxis, BNode);
  if (SecondShape.NodeCount(S) != 1 && !byLeaf(SecondAxis, SNode)) nodes(SecondAxis, SNode);
  if (RecNoIdentity && !ScriptsRun()) {
    std::vector<int32_t>().swap(RecNo);
  } else if (RecNoIdentity) {
    RecNo.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r) RecNo[static_cast<size_t>(r)] = r;
  } else {
    RecNo.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r) {
      const int32_t g = topNs ? topNs->GetGoodIndex(r) : r;
      RecNo[static_cast<size_t>(r)] = fm ? fm->GetAbsIndex(g) : g;
    }
  }
  auto ancestors = [](const TpvxMatrixAxisShape& AShape, std::vector<std::vector<int32_t>>& AOut) {
    const int deep = AShape.LevelCount - 1;
    const int32_t n = AShape.NodeCount(deep);
    AOut.assign(static_cast<size_t>(AShape.LevelCount) + 1, {});
    std::vector<int32_t>& own = AOut[static_cast<size_t>(deep + 1)];
    own.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) own[static_cast<size_t>(i)] = i;
    for (int l = deep - 1; l >= -1; --l) {
      const std::vector<int32_t>& below = AOut[static_cast<size_t>(l + 2)];
      const std::vector<int32_t>& parents = AShape.Parents[static_cast<size_t>(l + 2)];
      std::vector<int32_t>& out = AOut[static_cast<size_t>(l + 1)];
      out.resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = parents[static_cast<size_t>(below[static_cast<size_t>(i)])];
    }
  };
  ancestors(BaseShape, BaseAncestors);
  ancestors(SecondShape, SecondAncestors);
}

// The records grouped by their deepest base node, reading order kept
// within a node; AStart receives where each node's run starts. On workers
// each block of records counts its nodes and then writes its records from
// where the blocks before it end: the same places as one pass in order.
void TMatrixComputation::GroupByBase(std::vector<int32_t>& AStart) {
  const int32_t deepBase = BaseShape.NodeCount(B);
  std::vector<int32_t>& start = AStart;
  start.assign(static_cast<size_t>(deepBase) + 1, 0);
  const int32_t blocks = static_cast<int32_t>((static_cast<int64_t>(GoodCount) + pvxComputeBlock - 1) / pvxComputeBlock);
  const int threads = BNode.empty() || static_cast<int64_t>(blocks) * deepBase > (int64_t(1) << 24)
                          ? 0 : pvxComputeThreadsFor(GoodCount);
  // Per block and node: its records, then where it writes the first one.
  std::vector<int32_t> counts;
  if (BNode.empty()) {
    // Every record on the one deepest base node (or no record at all).
    start.back() = GoodCount;
  } else if (threads > 0) {
    counts.assign(static_cast<size_t>(blocks) * static_cast<size_t>(deepBase), 0);
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      int32_t* c = counts.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(deepBase);
      const int32_t to = std::min<int32_t>(GoodCount, (ABlock + 1) * pvxComputeBlock);
      for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) ++c[BNode[static_cast<size_t>(r)]];
    });
    for (int32_t b = 0; b < deepBase; ++b) {
      int32_t at = 0;
      for (int32_t k = 0; k < blocks; ++k) {
        int32_t& c = counts[static_cast<size_t>(k) * static_cast<size_t>(deepBase) + static_cast<size_t>(b)];
        const int32_t n = c;
        c = at;
        at += n;
      }
      start[static_cast<size_t>(b) + 1] = at;
    }
    for (int32_t b = 0; b < deepBase; ++b) start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
  } else {
    for (int32_t r = 0; r < GoodCount; ++r) ++start[static_cast<size_t>(BNode[static_cast<size_t>(r)]) + 1];
    for (int32_t b = 0; b < deepBase; ++b) start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
  }
  // Records already in base node order (always with one deepest base
  // node) are fed in reading order: no reordering and no maps between the
  // two orders.
  InReadingOrder = BNode.empty() || std::is_sorted(BNode.begin(), BNode.end());
  if (InReadingOrder && pvxMatrixFastPaths) {
    std::vector<int32_t>().swap(ByBase);
    std::vector<int32_t>().swap(KOf);
    std::vector<int32_t>().swap(OwnSortedSecond);
    SortedSecond = SNode.data();
    return;
  }
  OwnSortedSecond.resize(static_cast<size_t>(GoodCount));
  ByBase.resize(static_cast<size_t>(GoodCount));
  KOf.resize(static_cast<size_t>(GoodCount));
  SortedSecond = OwnSortedSecond.data();
  if (threads > 0) {
    pvxRunTasks(blocks, threads, [&](int32_t ABlock, int) {
      int32_t* fill = counts.data() + static_cast<size_t>(ABlock) * static_cast<size_t>(deepBase);
      const int32_t to = std::min<int32_t>(GoodCount, (ABlock + 1) * pvxComputeBlock);
      for (int32_t r = ABlock * pvxComputeBlock; r < to; ++r) {
        const int32_t b = BNode[static_cast<size_t>(r)];
        const size_t k = static_cast<size_t>(start[static_cast<size_t>(b)] + fill[b]++);
        OwnSortedSecond[k] = SNode[static_cast<size_t>(r)];
        ByBase[k] = r;
      }
    });
    pvxForBlocks(GoodCount, threads, [&](int32_t AFrom, int32_t ATo) {
      for (int32_t k = AFrom; k < ATo; ++k) KOf[static_cast<size_t>(ByBase[static_cast<size_t>(k)])] = k;
    });
    return;
  }
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t r = 0; r < GoodCount; ++r) {
    const size_t k = static_cast<size_t>(fill[static_cast<size_t>(BNode[static_cast<size_t>(r)])]++);
    OwnSortedSecond[k] = SNode[static_cast<size_t>(r)];
    ByBase[k] = r;
  }
  for (int32_t k = 0; k < GoodCount; ++k) KOf[static_cast<size_t>(ByBase[static_cast<size_t>(k)])] = k;
}

// The deepest second nodes of every deepest base node, ascending: a run
// longer than the level is marked node by node and read off in order; a
// shorter one gathers its distinct nodes and sorts them. Each node's list
// is its own: on workers the nodes are shared out.
void TMatrixComputation::SecondsOfDeepBase(const std::vector<int32_t>& AStart,
                                           std::vector<std::vector<int32_t>>& ALists) {
  const int32_t deepBase = BaseShape.NodeCount(B), deepSecond = SecondShape.NodeCount(S);
  ALists.assign(static_cast<size_t>(deepBase), {});
  struct TMarks {
    std::vector<int32_t> Stamp;
    std::vector<uint8_t> Seen;
  };
  const int threads = deepBase > 1 ? pvxComputeThreadsFor(GoodCount) : 0;
  std::vector<TMarks> marks(static_cast<size_t>(std::max(threads, 1)));
  auto one = [&](int32_t b, TMarks& AMarks) {
    std::vector<int32_t>& list = ALists[static_cast<size_t>(b)];
    const int32_t from = AStart[static_cast<size_t>(b)], to = AStart[static_cast<size_t>(b) + 1];
    if (to - from >= deepSecond && pvxMatrixFastPaths) {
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
  if (threads > 0)
    pvxRunTasks(deepBase, threads, [&](int32_t b, int AWorker) { one(b, marks[static_cast<size_t>(AWorker)]); });
  else
    for (int32_t b = 0; b < deepBase; ++b) one(b, marks[0]);
}

// Every cell that receives a record, with every total above it, is made
// row by row: the second nodes of each row are gathered, sorted and given
// to the row at once. The rows end as the record-by-record creation would
// leave them, without the shifting of a sorted insert per record.
void TMatrixComputation::CreateCells() {
  const int32_t deepBase = BaseShape.NodeCount(B);
  // Where each deepest base node's records start in feeding order.
  std::vector<int32_t> start;
  GroupByBase(start);
  ByBaseStart = start;
  std::vector<std::vector<int32_t>> level, upper;
  SecondsOfDeepBase(start, level);
  std::vector<int32_t>().swap(start);
  // The deepest nodes under each node of each base level: a contiguous run
  // in depth-first order.
  DeepRange.assign(static_cast<size_t>(B + 2), {});
  for (int bl = -1; bl <= B; ++bl)
    DeepRange[static_cast<size_t>(bl + 1)].assign(static_cast<size_t>(BaseShape.NodeCount(bl)), {INT32_MAX, -1});
  for (int32_t d = 0; d < deepBase; ++d)
    for (int bl = -1; bl <= B; ++bl) {
      auto& r = DeepRange[static_cast<size_t>(bl + 1)][static_cast<size_t>(BaseAnc(bl, d))];
      r.first = std::min(r.first, d);
      r.second = std::max(r.second, d);
    }

  std::vector<int32_t> mapped;
  for (int bl = B; bl >= -1; --bl) {
    const int32_t nodes = BaseShape.NodeCount(bl);
    if (bl < B) {
      // A node's second nodes: those of its children.
      upper.assign(static_cast<size_t>(nodes), {});
      for (size_t c = 0; c < level.size(); ++c) {
        std::vector<int32_t>& to = upper[static_cast<size_t>(BaseParent(bl + 1, static_cast<int32_t>(c)))];
        to.insert(to.end(), level[c].begin(), level[c].end());
        std::vector<int32_t>().swap(level[c]);
      }
      for (std::vector<int32_t>& list : upper) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
      }
      level.swap(upper);
    }
    for (int32_t a = 0; a < nodes; ++a) {
      const std::vector<int32_t>& list = level[static_cast<size_t>(a)];
      if (list.empty()) continue;
      M.FillRow(bl, S, a, list.data(), static_cast<int32_t>(list.size()));
      // Nodes lie in depth-first order, so the ancestors of an ascending
      // list ascend too: only neighbours can repeat.
      for (int sl = S - 1; sl >= -1; --sl) {
        mapped.clear();
        for (int32_t s : list) {
          const int32_t p = SecondAnc(sl, s);
          if (mapped.empty() || mapped.back() != p) mapped.push_back(p);
        }
        M.FillRow(bl, sl, a, mapped.data(), static_cast<int32_t>(mapped.size()));
      }
    }
  }
}

void TMatrixComputation::BuildStepLists() {
  const size_t pairs = static_cast<size_t>((B + 2) * (S + 2));
  MainLists.assign(static_cast<size_t>(PassCount), std::vector<std::vector<int16_t>>(pairs));
  PreLists.assign(static_cast<size_t>(PassCount), std::vector<std::vector<int16_t>>(pairs));
  PassHasVariance.assign(static_cast<size_t>(PassCount), false);
  Feeds.assign(Measures.size(), TFeed::Value);
  for (size_t i = 0; i < Measures.size(); ++i) {
    TpvxMeasureField* m = Measures[i];
    if (!m->SliceField()) {
      // A record counter counts every record; a formula is computed from
      // cells; a measure whose field went missing shows no values.
      const TpvxAgrFunc own = m->AgrFunc();
      Feeds[i] = own == af_Count || own == af_FormulaDetail ? TFeed::One : TFeed::Nothing;
    }
    for (int b = -1; b <= B; ++b)
      for (int s = -1; s <= S; ++s) {
        const _pvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        const size_t pass = static_cast<size_t>(p.Pass), pair = Pair(b, s);
        MainLists[pass][pair].push_back(static_cast<int16_t>(i));
        // Additional totals are fed from records only, in the first pass.
        bool variance = p.Variance;
        if (pass == 0 && b < B)
          for (TpvxAgrFunc f : BaseAdditional(b)) variance = variance || VARIANCEFUNCS.Contains(f);
        if (pass == 0 && s < S)
          for (TpvxAgrFunc f : SecondAdditional(s)) variance = variance || VARIANCEFUNCS.Contains(f);
        if (variance) {
          PreLists[pass][pair].push_back(static_cast<int16_t>(i));
          PassHasVariance[pass] = true;
        }
      }
  }
}

namespace {
// The functions whose value depends on the order the records come in.
bool OrderSensitive(TpvxAgrFunc AFunc) {
  return AFunc == af_FirstValue || AFunc == af_LastValue || AFunc == af_ListOfUnique;
}
}  // namespace

bool TMatrixComputation::NeedsReadingOrder(const _pvxMeasurePropInLevels& APair, int ABaseLevel,
                                           int ASecondLevel) const {
  if (OrderSensitive(APair.AgrFunc)) return true;
  if (ABaseLevel < B)
    for (TpvxAgrFunc f : BaseAdditional(ABaseLevel))
      if (OrderSensitive(f)) return true;
  if (ASecondLevel < S)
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
  ReadingOrderRuns.assign(static_cast<size_t>(B + 2), {});
  if (InReadingOrder || MainLists.empty()) return;
  for (int b = -1; b < B; ++b) {
    bool needed = false;
    for (int s = -1; s <= S && !needed; ++s)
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
      const int32_t a = BaseAnc(b, BNode[static_cast<size_t>(r)]);
      order[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = KOf[static_cast<size_t>(r)];
    }
  }
}

void TMatrixComputation::KeepRankingCells() {
  const size_t pairs = static_cast<size_t>((B + 2) * (S + 2));
  std::vector<std::vector<uint8_t>> keep(Measures.size(), std::vector<uint8_t>(pairs, 0));
  std::vector<std::pair<int16_t, std::pair<int, int>>> work;
  for (TpvxAxisContainer* a : {BaseAxis, SecondAxis}) {
    const TpvxAxisSourceTree* source = a->SourceTree();
    const int16_t levels = a == BaseAxis ? static_cast<int16_t>(B + 1) : static_cast<int16_t>(S + 1);
    for (int32_t f = 0; source && f < a->FieldCount(); ++f) {
      TpvxTopNProcessor* p = a->Fields()->GetItem(f)->TopNProcessor();
      if (!p->Active()) continue;
      int16_t level = -1;
      for (int16_t L = 0; L < source->LevelCount() && L < levels && level < 0; ++L)
        if (source->FieldIndexOfLevel(L) == f) level = L;
      for (size_t m = 0; m < Measures.size() && level >= 0; ++m)
        if (Measures[m] == p->Measure())
          work.push_back({static_cast<int16_t>(m), a == BaseAxis ? std::pair{int(level), -1} : std::pair{-1, int(level)}});
    }
  }
  while (!work.empty()) {
    const auto [m, at] = work.back();
    work.pop_back();
    uint8_t& k = keep[static_cast<size_t>(m)][Pair(at.first, at.second)];
    if (k) continue;
    k = 1;
    const _pvxMeasurePropInLevels& p = Measure(m)->PropInLevels(at.first, at.second);
    if (p.UseTotalToCalc)
      work.push_back({m, p.UseTotalOfBaseAxis ? std::pair{at.first + 1, at.second} : std::pair{at.first, at.second + 1}});
  }
  for (auto* lists : {&MainLists, &PreLists})
    for (auto& pass : *lists)
      for (size_t pair = 0; pair < pairs; ++pair) {
        std::vector<int16_t>& l = pass[pair];
        l.erase(std::remove_if(l.begin(), l.end(), [&](int16_t m) { return !keep[static_cast<size_t>(m)][pair]; }),
                l.end());
      }
  for (size_t pass = 0; pass < PreLists.size(); ++pass) {
    bool any = false;
    for (const auto& l : PreLists[pass]) any = any || !l.empty();
    PassHasVariance[pass] = any;
  }
}

// ------------------------------------------------------------------ pass 0

void TMatrixComputation::FeedSlot(int32_t AMeasure, _pvxMeasureValue* ASlot, TpvxAgrFunc AFunc,
                                  const Variant& AValue, int32_t AIndexValue, int32_t AStep) {
  if (!ASlot) return;
  // The first walk only gathers the sums of the variance family.
  if (AStep == 1 && !VARIANCEFUNCS.Contains(AFunc)) return;
  pvxProcessorOf(AFunc).FuncValues(ASlot, Store(AMeasure), AValue, false, AStep, AIndexValue);
}

void TMatrixComputation::MainProc(int32_t AStep) {
  const std::vector<std::vector<int16_t>>& lists = (AStep == 1 ? PreLists : MainLists)[0];
  std::vector<uint8_t> used(Measures.size(), 0);
  for (const auto& l : lists)
    for (int16_t m : l) used[static_cast<size_t>(m)] = 1;
  std::vector<int16_t> active;
  for (size_t m = 0; m < used.size(); ++m)
    if (used[m]) active.push_back(static_cast<int16_t>(m));
  if (active.empty()) return;
  ReadValues(active);
  RunFilters();
  // Each pair row by row: the records of a base node form one run, so a
  // row's slots and positions are found once for all its records.
  // Each base level's plain sums, counts and averages in one walk per row
  // where that pays; scripts see the cells filled pair by pair.
  const bool atOnce = AStep == 2 && pvxMatrixFastPaths && !ScriptsRun();
  const int threads = atOnce ? pvxComputeThreadsFor(GoodCount) : 0;
  std::vector<std::vector<TAtOnceGroup>> groupsOfLevel(static_cast<size_t>(B + 2));
  bool onWorkers = false;
  for (int b = B; b >= -1; --b) {
    if (threads > 0 && PrepareLevelsAtOnce(b, lists, groupsOfLevel[static_cast<size_t>(b + 1)])) {
      onWorkers = true;
      continue;
    }
    if (threads == 0 && atOnce && FeedLevelsAtOnce(b, lists)) continue;
    for (int s = S; s >= -1; --s)
      if (!lists[Pair(b, s)].empty()) FeedPair(b, s, AStep, lists[Pair(b, s)]);
  }
  if (onWorkers) FeedRowsOnWorkers(groupsOfLevel, threads);
}

void TMatrixComputation::ReadValues(const std::vector<int16_t>& AActive) {
  if (FieldOfMeasure.empty()) FieldOfMeasure.assign(Measures.size(), -1);
  for (int16_t m : AActive) {
    TpvxSliceField* f = Measure(m)->SliceField();
    if (!f || Feeds[static_cast<size_t>(m)] != TFeed::Value || FieldOfMeasure[static_cast<size_t>(m)] >= 0) continue;
    int32_t at = -1;
    for (size_t i = 0; i < FieldValues.size(); ++i)
      if (FieldValues[i].Field == f) at = static_cast<int32_t>(i);
    if (at < 0) {
      at = static_cast<int32_t>(FieldValues.size());
      FieldValues.emplace_back();
      TFieldValues& fv = FieldValues.back();
      fv.Field = f;
      TpvxMeasuresContainer::TReadValues::TField& read = ReadField(f);
      fv.Values = read.Values->data();
      fv.ValueCount = read.Values->size();
      fv.AllNumbers = read.AllNumbers;
      fv.NumbersOnly = read.NumbersOnly;
      if (read.NumbersOnly) fv.ValueCount = static_cast<size_t>(read.ValueCount);
      // Placed in the order the feeding walks; in reading order the read's
      // arrays serve as they are (the read outlives the computation's use).
      if (InReadingOrder) {
        fv.UV = read.Column && read.UV.empty() ? nullptr : read.UV.data();
        fv.Column = read.Column.get();
        if (fv.AllNumbers) fv.Numbers = read.NumberData();
      } else {
        read.EnsureUV(GoodCount);
        // Scattered writes, each place asked for a few records ahead; each
        // record's place is its own, so the blocks go to the workers.
        const int threads = pvxComputeThreadsFor(GoodCount);
        auto scatter = [&](auto& ATo, const auto* AFrom) {
          ATo.resize(static_cast<size_t>(GoodCount));
          pvxForBlocks(GoodCount, threads, [&](int32_t ABegin, int32_t AEnd) {
            for (int32_t r = ABegin; r < AEnd; ++r) {
              if (r + pvxPrefetchDistance < AEnd)
                __builtin_prefetch(ATo.data() + KOf[static_cast<size_t>(r + pvxPrefetchDistance)], 1);
              ATo[static_cast<size_t>(KOf[static_cast<size_t>(r)])] = AFrom[static_cast<size_t>(r)];
            }
          });
        };
        scatter(fv.OwnUV, read.UV.data());
        fv.UV = fv.OwnUV.data();
        if (fv.AllNumbers) {
          scatter(fv.OwnNumbers, read.NumberData());
          fv.Numbers = fv.OwnNumbers.data();
        }
      }
      if (!C->KeepsReadValues() && !InReadingOrder) {
        // Read once per computation: the reading order is not needed again.
        std::vector<int32_t>().swap(read.UV);
        std::vector<double>().swap(read.Numbers);
      }
    }
    FieldOfMeasure[static_cast<size_t>(m)] = at;
  }
}

TpvxMeasuresContainer::TReadValues::TField& TMatrixComputation::ReadField(TpvxSliceField* f) {
  std::shared_ptr<TpvxMeasuresContainer::TReadValues>& kept = C->KeepsReadValues() ? C->ReadValuesKept() : OwnRead;
  if (kept && (kept->Count != GoodCount || kept->RecNo != RecNo)) kept.reset();
  if (!kept) {
    kept = std::make_shared<TpvxMeasuresContainer::TReadValues>();
    kept->RecNo = RecNo;
    kept->Count = GoodCount;
  }
  for (auto& one : kept->Fields)
    if (one.Field == f) return one;
  kept->Fields.emplace_back();
  TpvxMeasuresContainer::TReadValues::TField& read = kept->Fields.back();
  read.Field = f;
  read.Values = std::make_shared<std::vector<Variant>>();
  std::vector<Variant>& values = *read.Values;
  read.UV.resize(static_cast<size_t>(GoodCount));
  std::vector<uint8_t> known;
  // A cube field's index is read from the store's column of its top
  // field, through a table from that field's dictionary positions for a
  // sub-field.
  const TpvxSlotColumn* column = nullptr;
  // The cube's records in order: the store's numbers per record serve as
  // they are, kept with the column from one computation to the next.
  std::shared_ptr<const TpvxSlotColumn> shared;
  std::vector<int32_t> ofTop;
  if (auto* cf = dynamic_cast<TpvxCommonSliceCubeField*>(f); cf && cf->CubeField() && Slice->Cube()) {
    const TpvxCommonField* top = TpvxSourceHolder::TopFieldOf(cf->CubeField());
    TpvxBaseUniqueValues* d = top->Dictionary();
    if (d) d->EnsureIndexed();
    // A plain double field: the numbers come by position from a table
    // beside the column, and no value of the dictionary need be made.
    const bool numbers = top == cf->CubeField() && d && dynamic_cast<const TpvxCommonUVField*>(top) &&
                         d->DataTypeProcessor() && d->DataTypeProcessor()->ClassType() == TpvxDoubleDTP::Class();
    TpvxSourceHolder* holder = Slice->Cube()->SourceHolder();
    if (holder && numbers && RecNo.empty() && pvxMatrixFastPaths) {
      shared = holder->RecordNumbersColumn(top);
      column = shared.get();
    } else if (holder && (top == cf->CubeField() || d)) {
      column = holder->IndexColumn(top, numbers);
    }
    if (column && top != cf->CubeField()) {
      ofTop.resize(static_cast<size_t>(d->Count()));
      for (int32_t t = 0; t < d->Count(); ++t)
        ofTop[static_cast<size_t>(t)] = TpvxSourceHolder::IndexAtTopIndex(cf->CubeField(), t);
    }
  }
  // Any record without a number falls back to the reading by values below.
  if (column && column->Numbers() && ofTop.empty() && GoodCount > 0) {
    if (shared && shared->RecordNumbers() && GoodCount <= shared->Count()) {
      std::vector<int32_t>().swap(read.UV);
      read.Column = std::move(shared);
      read.AllNumbers = read.NumbersOnly = true;
      read.ValueCount = read.Column->NumberCount();
      return read;
    }
    const double* numbers = column->Numbers();
    // An empty slot and the null entry (the same code without one).
    const int32_t nullCode = column->NullPosition() + 1;
    read.Numbers.resize(static_cast<size_t>(GoodCount));
    const bool all = column->Visit([&](const auto* ACodes) {
      for (int32_t r = 0; r < GoodCount; ++r) {
        const int32_t code = ACodes[RecNo.empty() ? r : RecNo[static_cast<size_t>(r)]];
        if (code == 0 || code == nullCode) return false;
        read.UV[static_cast<size_t>(r)] = code - 1;
        read.Numbers[static_cast<size_t>(r)] = numbers[code - 1];
      }
      return true;
    });
    if (all) {
      read.AllNumbers = read.NumbersOnly = true;
      read.ValueCount = column->NumberCount();
      return read;
    }
    std::vector<double>().swap(read.Numbers);
  }
  auto indexOf = [&](int32_t ARec) {
    if (!column) return f->GetUVIndexFromRec(ARec);
    const int32_t t = column->Code(ARec) - 1;
    if (ofTop.empty() || t < 0) return t;
    return static_cast<size_t>(t) < ofTop.size() ? ofTop[static_cast<size_t>(t)] : -1;
  };
  // In reading order: the records lie in that order.
  for (int32_t r = 0; r < GoodCount; ++r) {
    const int32_t uv = indexOf(RecNo.empty() ? r : RecNo[static_cast<size_t>(r)]);
    read.UV[static_cast<size_t>(r)] = uv;
    if (uv < 0) continue;
    if (static_cast<size_t>(uv) >= known.size()) {
      known.resize(static_cast<size_t>(uv) + 1, 0);
      values.resize(static_cast<size_t>(uv) + 1);
    }
    if (known[static_cast<size_t>(uv)]) continue;
    known[static_cast<size_t>(uv)] = 1;
    // The index is known: read the value by it, not the record again.
    values[static_cast<size_t>(uv)] = f->GetUVValue(uv);
  }
  read.AllNumbers = true;
  for (int32_t r = 0; r < GoodCount && read.AllNumbers; ++r) {
    const int32_t uv = read.UV[static_cast<size_t>(r)];
    read.AllNumbers = uv >= 0 && values[static_cast<size_t>(uv)].VType() == varDouble;
  }
  if (read.AllNumbers) {
    read.Numbers.resize(static_cast<size_t>(GoodCount));
    for (int32_t r = 0; r < GoodCount; ++r)
      read.Numbers[static_cast<size_t>(r)] =
          VariantAccess::Data(values[static_cast<size_t>(read.UV[static_cast<size_t>(r)])]).VDouble;
  }
  return read;
}

// The filter procedures run once per record, in reading order, for the
// measures that have one.
void TMatrixComputation::RunFilters() {
  if (FiltersDone) return;
  FiltersDone = true;
  FilterPassed.assign(Measures.size(), {});
  for (size_t m = 0; m < Measures.size(); ++m) {
    if (Measure(static_cast<int32_t>(m))->FilterScriptFunction().empty()) continue;
    std::vector<uint8_t>& passed = FilterPassed[m];
    std::vector<uint8_t> byRecord(static_cast<size_t>(GoodCount), 0);
    for (int32_t r = 0; r < GoodCount; ++r)
      byRecord[static_cast<size_t>(r)] = CalculateFilter(static_cast<int32_t>(m), RecNo[static_cast<size_t>(r)]);
    passed.assign(static_cast<size_t>(GoodCount), 0);
    for (int32_t k = 0; k < GoodCount; ++k) passed[static_cast<size_t>(k)] = byRecord[static_cast<size_t>(RecordAt(k))];
  }
}

// The common functions over plain numbers without a virtual call per
// record; a slot or value of another kind goes through the processor.
bool TMatrixComputation::FeedFast(TpvxAgrFunc AFunc, const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                  uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                  int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues* AValues,
                                  int32_t AStep) {
  const bool variance = VARIANCEFUNCS.Contains(AFunc);
  if (AFunc == af_CountOfUnique && AValues && AStep == 2) {
    FeedUniqueCounts(AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues);
    return true;
  }
  if (variance && AValues) {
    FeedVariance(AProc, AStore, ASlots, AStride, APositions, AFrom, ATo, APassed, *AValues, AStep);
    return true;
  }
  if (AStep != 2 || (AFunc != af_Sum && AFunc != af_Count && AFunc != af_Avg)) return false;
  if (AFunc != af_Count && !AValues) return false;
  Variant scratch;
  if (AFunc != af_Count && AValues->AllNumbers) {
    const double* numbers = AValues->Numbers;
    for (int32_t k = AFrom; k < ATo; ++k) {
      if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
      auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                    static_cast<size_t>(AStride));
      if (!(slot->State & pvxSlotExists)) continue;
      if (slot->VType == varDouble) {
        AddToNumberSlot(slot, numbers[k], AFunc == af_Avg);
        continue;
      }
      const int32_t uv = AValues->UVAt(k);
      AProc.FuncValues(slot, AStore, AValues->ValueAt(k, scratch), false, AStep, uv);
    }
    return true;
  }
  static const Variant one(1);
  for (int32_t k = AFrom; k < ATo; ++k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(APositions[k - AFrom]) *
                                                                  static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    int32_t uv = -1;
    const Variant* value = &one;
    if (AValues) {
      uv = AValues->UVAt(k);
      value = &AValues->ValueAt(k, scratch);
    }
    const TVarType vt = value->VType();
    if (AFunc == af_Count) {
      if (slot->VType == varInteger && slot->Data < 0x7FFFFFFF) {
        if (vt > varNull) ++slot->Data;
        continue;
      }
    } else if (slot->VType == varDouble && vt == varDouble) {
      AddToNumberSlot(slot, VariantAccess::Data(*value).VDouble, AFunc == af_Avg);
      continue;
    }
    AProc.FuncValues(slot, AStore, *value, false, AStep, uv);
  }
  return true;
}

// The variance family over plain numbers: the first walk sums and counts,
// the second sums the squared deviations from the mean.
void TMatrixComputation::FeedVariance(const TpvxMeasureProcessor& AProc, TpvxMeasureValueStore& AStore,
                                      uint8_t* ASlots, int32_t AStride, const int32_t* APositions, int32_t AFrom,
                                      int32_t ATo, const std::vector<uint8_t>* APassed, const TFieldValues& AValues,
                                      int32_t AStep) {
  Variant scratch;
  for (int32_t k = AFrom; k < ATo; ++k) {
    if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
    auto* slot = reinterpret_cast<_pvxMeasureValueWithCountAndVar*>(
        ASlots + static_cast<size_t>(APositions[k - AFrom]) * static_cast<size_t>(AStride));
    if (!(slot->MeasureValue.State & pvxSlotExists)) continue;
    const int32_t uv = AValues.UVAt(k);
    const Variant* value = nullptr;
    if (!AValues.AllNumbers) value = &AValues.ValueAt(k, scratch);
    if (!value || value->VType() == varDouble) {
      const double b = value ? VariantAccess::Data(*value).VDouble : AValues.Numbers[static_cast<size_t>(k)];
      _pvxMeasureValue& acc = AStep == 1 ? slot->VarTemp : slot->MeasureValue;
      const bool plain = AStep == 1 ? acc.VType == varDouble
                                    : slot->VarTemp.VType == varDouble && (acc.VType == varDouble || acc.VType == varEmpty);
      if (plain) {
        double a = 0, add = b;
        if (AStep == 2) {
          double mean;
          std::memcpy(&mean, &slot->VarTemp.Data, sizeof mean);
          add = (b - mean) * (b - mean);
        }
        if (acc.VType == varDouble) std::memcpy(&a, &acc.Data, sizeof a);
        if (AddFinite(a, add)) {
          std::memcpy(&acc.Data, &a, sizeof a);
          acc.VType = varDouble;
          if (AStep == 1) ++slot->MeasureValue.Count;
        }
        continue;
      }
    }
    AProc.FuncValues(&slot->MeasureValue, AStore, value ? *value : AValues.ValueAt(k, scratch), false, AStep, uv);
  }
}

// Distinct values per cell without a hash of (cell, value): the run's
// records are grouped by cell, and a stamp per dictionary value marks the
// values the current cell has taken.
void TMatrixComputation::FeedUniqueCounts(TpvxMeasureValueStore& AStore, uint8_t* ASlots, int32_t AStride,
                                          const int32_t* APositions, int32_t AFrom, int32_t ATo,
                                          const std::vector<uint8_t>* APassed, const TFieldValues& AValues) {
  int32_t cells = 0;
  for (int32_t k = AFrom; k < ATo; ++k) cells = std::max(cells, APositions[k - AFrom] + 1);
  GroupStart.assign(static_cast<size_t>(cells) + 1, 0);
  for (int32_t k = AFrom; k < ATo; ++k) ++GroupStart[static_cast<size_t>(APositions[k - AFrom]) + 1];
  for (int32_t c = 0; c < cells; ++c) GroupStart[static_cast<size_t>(c) + 1] += GroupStart[static_cast<size_t>(c)];
  Grouped.resize(static_cast<size_t>(ATo - AFrom));
  GroupFill.assign(GroupStart.begin(), GroupStart.end() - 1);
  for (int32_t k = AFrom; k < ATo; ++k)
    Grouped[static_cast<size_t>(GroupFill[static_cast<size_t>(APositions[k - AFrom])]++)] = k;
  if (Stamp.size() < AValues.ValueCount) Stamp.resize(AValues.ValueCount, 0);
  const int32_t* uvs = AValues.UVs(GoodCount);
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t first = GroupStart[static_cast<size_t>(c)], last = GroupStart[static_cast<size_t>(c) + 1];
    if (first == last) continue;
    auto* slot = reinterpret_cast<_pvxMeasureValue*>(ASlots + static_cast<size_t>(c) * static_cast<size_t>(AStride));
    if (!(slot->State & pvxSlotExists)) continue;
    ++StampId;
    int32_t count = 0;
    for (int32_t i = first; i < last; ++i) {
      const int32_t k = Grouped[static_cast<size_t>(i)];
      if (APassed && !(*APassed)[static_cast<size_t>(k)]) continue;
      const int32_t uv = uvs[static_cast<size_t>(k)];
      if (uv < 0 || (!AValues.NumbersOnly && AValues.Values[static_cast<size_t>(uv)].IsEmptyOrNull())) continue;
      if (Stamp[static_cast<size_t>(uv)] == StampId) continue;
      Stamp[static_cast<size_t>(uv)] = StampId;
      ++count;
    }
    if (count == 0) continue;
    if (TpvxMeasureValueStore::IsEmpty(*slot))
      AStore.Set(*slot, Variant(count));
    else
      AStore.Set(*slot, AStore.Get(*slot) + Variant(count));
  }
}

// The walk of FeedRowAtOnce over sums and averages of plain numbers:
// each level's cells add up in an array of their own while they hold a
// plain number, and the row's one cell (if any) in a register, in the
// records' order. The loop calls nothing and writes nothing whose address
// escapes, so its running values stay in registers; it stops before the
// first record with a cell that holds no plain number yet (the caller
// feeds that one through its slot) and returns where it stopped.
struct THeldLevel {
  const int32_t* Map;  // nil: the deepest node is the position
  double* Sums;
  int32_t* Added;
  uint8_t* State;
};
enum : uint8_t { kHeld, kFresh, kMissing, kSlot };
struct THeldTotal {
  double Sum;
  int32_t Added;
};
template <bool ACount>
__attribute__((noinline)) int32_t AddHeld(const int32_t* ASeconds, const double* ANumbers, int32_t AFrom, int32_t ATo,
                                          const THeldLevel* ALevels, int ALevelCount, bool ATotal, THeldTotal& AInOut) {
  double sum = AInOut.Sum;
  int32_t added = AInOut.Added;
  int32_t k = AFrom;
  for (; k < ATo; ++k) {
    const int32_t d = ASeconds[k];
    bool plain = true;
    for (int i = 0; i < ALevelCount; ++i) {
      const THeldLevel& h = ALevels[i];
      const uint8_t st = h.State[h.Map ? h.Map[d] : d];
      plain = plain && (st == kHeld || st == kMissing);
    }
    if (!plain) [[unlikely]]
      break;
    const double y = ANumbers[k];
    for (int i = 0; i < ALevelCount; ++i) {
      const THeldLevel& h = ALevels[i];
      const int32_t pos = h.Map ? h.Map[d] : d;
      if (h.State[pos] != kHeld) continue;
      if (!AddFinite(h.Sums[pos], y)) continue;
      if constexpr (ACount) ++h.Added[pos];
    }
    if (ATotal && AddFinite(sum, y)) ++added;
  }
  AInOut = {sum, added};
  return k;
}

bool TMatrixComputation::PrepareLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists,
                                             std::vector<TAtOnceGroup>& AGroups) {
  const int b = ABaseLevel;
  std::vector<TAtOnceGroup>& groups = AGroups;
  groups.clear();
  std::vector<std::vector<int16_t>> rest(static_cast<size_t>(S + 2));
  bool gains = false;
  for (int s = S; s >= -1; --s)
    for (int16_t m : ALists[Pair(b, s)]) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      const _pvxMeasurePropInLevels& p = Measure(m)->PropInLevels(b, s);
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      const bool additional = (b < B && !BaseAdditional(b).empty()) || (s < S && !SecondAdditional(s).empty());
      const bool numbers = fv && fv->AllNumbers;
      const bool fits = !additional && !p.CreateAllCells && FilterPassed[static_cast<size_t>(m)].empty() &&
                        (((p.AgrFunc == af_Sum || p.AgrFunc == af_Avg) && numbers) ||
                         (p.AgrFunc == af_Count && (numbers || feed == TFeed::One)));
      if (!fits) {
        rest[static_cast<size_t>(s + 1)].push_back(m);
        continue;
      }
      auto g = std::find_if(groups.begin(), groups.end(), [m](const TAtOnceGroup& G) { return G.Measure == m; });
      if (g == groups.end()) {
        groups.push_back({m, fv, {}});
        g = groups.end() - 1;
      }
      TAtOnceLevel l;
      l.Level = s;
      l.Func = p.AgrFunc;
      l.Proc = &pvxProcessorOf(p.AgrFunc);
      g->Levels.push_back(l);
      // One level gains too where its sums are added up in an array.
      gains = gains || g->Levels.size() > 1 || (numbers && (p.AgrFunc == af_Sum || p.AgrFunc == af_Avg));
    }
  if (!gains) {
    groups.clear();
    return false;
  }
  for (int s = S; s >= -1; --s)
    if (!rest[static_cast<size_t>(s + 1)].empty()) FeedPair(b, s, 2, rest[static_cast<size_t>(s + 1)]);
  return true;
}

void TMatrixComputation::FeedRowAtOnce(int ABaseLevel, int32_t a, int32_t from, int32_t to,
                                       std::vector<TAtOnceGroup>& AGroups, TRowScratch& AScratch) {
  const int b = ABaseLevel;
  static const Variant one(1);
  Variant scratch;
  const int32_t deepSecond = SecondShape.NodeCount(S);
  std::vector<std::vector<int32_t>>& maps = AScratch.Maps;
  std::vector<uint8_t>& mapped = AScratch.Mapped;
  maps.resize(static_cast<size_t>(S + 2));
  mapped.assign(static_cast<size_t>(S + 2), 0);
  std::vector<int32_t>& PosOf = AScratch.PosOf;
  std::vector<double>& HeldSums = AScratch.HeldSums;
  std::vector<int32_t>& HeldAdded = AScratch.HeldAdded;
  std::vector<uint8_t>& HeldState = AScratch.HeldState;
  if (to - from < deepSecond) {
    // The maps would cost more than the walks they spare.
    std::vector<int16_t> one16(1);
    for (const TAtOnceGroup& g : AGroups)
      for (const TAtOnceLevel& l : g.Levels) {
        one16[0] = g.Measure;
        FeedRow(b, l.Level, a, from, to, 2, one16, AScratch);
      }
    return;
  }
  {
    for (TAtOnceGroup& g : AGroups) {
      const TFieldValues* fv = g.Values;
      TpvxMeasureValueStore& store = Store(g.Measure);
      // One row of one cell is summed in registers (a record's value into
      // the same cell as the record before is a chain through memory
      // otherwise); the other levels through their slots.
      TAtOnceLevel* single = nullptr;
      std::vector<TAtOnceLevel*> many;
      for (TAtOnceLevel& l : g.Levels) {
        const int s = l.Level;
        l.Slots = M.RowSlots(b, s, a, g.Measure, l.Stride);
        if (!l.Slots) continue;
        const _pvxLevelInCellList& row = M.Row(b, s, a);
        l.Single = !single && (row.Simple ? SecondShape.NodeCount(s) == 1 : row.Count == 1);
        l.Map = nullptr;
        if (l.Single) {
          single = &l;
          continue;
        }
        if (!(row.Simple && s == S)) {
          std::vector<int32_t>& map = maps[static_cast<size_t>(s + 1)];
          if (!mapped[static_cast<size_t>(s + 1)]) {
            mapped[static_cast<size_t>(s + 1)] = 1;
            PosOf.resize(static_cast<size_t>(SecondShape.NodeCount(s)));
            if (!row.Simple)
              for (int32_t p = 0; p < row.Count; ++p) PosOf[static_cast<size_t>(row.IndexList[p])] = p;
            const std::vector<int32_t>& anc = SecondAncestors[static_cast<size_t>(s + 1)];
            map.resize(static_cast<size_t>(deepSecond));
            for (int32_t d = 0; d < deepSecond; ++d)
              map[static_cast<size_t>(d)] = row.Simple ? anc[static_cast<size_t>(d)] : PosOf[static_cast<size_t>(anc[static_cast<size_t>(d)])];
          }
          l.Map = map.data();
        }
        many.push_back(&l);
      }
      const double* numbers = fv ? fv->Numbers : nullptr;
      // A record into a slot the way the pair-by-pair feeding does it.
      auto feed = [&](const TAtOnceLevel& l, _pvxMeasureValue* slot, int32_t k) {
        if (!(slot->State & pvxSlotExists)) return;
        if (l.Func == af_Count) {
          if (slot->VType == varInteger && slot->Data < 0x7FFFFFFF) {
            ++slot->Data;
            return;
          }
        } else if (slot->VType == varDouble) {
          AddToNumberSlot(slot, numbers[k], l.Func == af_Avg);
          return;
        }
        l.Proc->FuncValues(slot, store, fv ? fv->ValueAt(k, scratch) : one, false, 2,
                           fv ? fv->UVAt(k) : -1);
      };
      _pvxMeasureValue* total = single ? reinterpret_cast<_pvxMeasureValue*>(single->Slots) : nullptr;
      if (total && !(total->State & pvxSlotExists)) total = nullptr;
      // The single cell's value while it is a plain number (or count).
      bool held = false;
      double sum = 0;
      uint64_t count = 0;
      int32_t added = 0;
      auto hold = [&] {
        held = single->Func == af_Count ? total->VType == varInteger : total->VType == varDouble;
        if (held && single->Func == af_Count) count = total->Data;
        if (held && single->Func != af_Count) std::memcpy(&sum, &total->Data, sizeof sum);
        added = 0;
      };
      auto release = [&] {
        if (!held) return;
        if (single->Func == af_Count) {
          total->Data = count;
        } else {
          std::memcpy(&total->Data, &sum, sizeof sum);
          if (single->Func == af_Avg) total->Count += added;
        }
        held = false;
      };
      if (total) hold();
      // A record the way the pair-by-pair feeding takes it, into every
      // level's slot.
      auto one = [&](int32_t k) {
        const int32_t d = SortedSecond[k];
        for (const TAtOnceLevel* l : many) {
          const int32_t pos = l->Map ? l->Map[d] : d;
          feed(*l, reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride)), k);
        }
        if (!total) return;
        if (held) {
          if (single->Func == af_Count) {
            if (count < 0x7FFFFFFF) {
              ++count;
              return;
            }
          } else {
            if (AddFinite(sum, numbers[k])) ++added;
            return;
          }
          release();
        }
        feed(*single, total, k);
        hold();
      };
      // Sums and averages of plain numbers are added up in arrays of their
      // own, a number per cell, while the cell holds a plain number: the
      // same additions in the same order, without the slot's checks per
      // record. A cell not made yet is fed through its slot until it holds
      // a number; one that cannot hold one stays with its slot.
      bool sums = numbers && many.size() <= 4 && (!total || single->Func != af_Count) && pvxMatrixFastPaths;
      bool averages = total && single->Func == af_Avg;
      for (const TAtOnceLevel* l : many) {
        sums = sums && (l->Func == af_Sum || l->Func == af_Avg);
        averages = averages || l->Func == af_Avg;
      }
      int32_t k0 = from;
      // The row's one cell holds no number before its first record.
      if (sums && total)
        while (k0 < to && !held) one(k0++);
      if (!sums || (total && !held)) {
        for (int32_t k = k0; k < to; ++k) one(k);
        if (total) release();
        continue;
      }
      THeldLevel levels[4];
      int32_t cells[4];
      size_t need = 0;
      for (const TAtOnceLevel* l : many) {
        const _pvxLevelInCellList& row = M.Row(b, l->Level, a);
        need += static_cast<size_t>(row.Simple ? SecondShape.NodeCount(l->Level) : row.Count);
      }
      HeldSums.resize(need);
      HeldAdded.assign(need, 0);
      HeldState.resize(need);
      size_t at = 0;
      for (size_t i = 0; i < many.size(); ++i) {
        const TAtOnceLevel* l = many[i];
        const _pvxLevelInCellList& row = M.Row(b, l->Level, a);
        THeldLevel& h = levels[i];
        cells[i] = row.Simple ? SecondShape.NodeCount(l->Level) : row.Count;
        h = {l->Map, HeldSums.data() + at, HeldAdded.data() + at, HeldState.data() + at};
        at += static_cast<size_t>(cells[i]);
        for (int32_t c = 0; c < cells[i]; ++c) {
          const auto* slot =
              reinterpret_cast<const _pvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
          h.State[c] = !(slot->State & pvxSlotExists) ? kMissing : slot->VType == varDouble ? kHeld : kFresh;
          if (h.State[c] == kHeld) std::memcpy(&h.Sums[c], &slot->Data, sizeof(double));
        }
      }
      // A record with a cell not holding a plain number: through the slot
      // of such a cell, into the arrays for the others.
      auto slow = [&](int32_t k) {
        const int32_t d = SortedSecond[k];
        const double y = numbers[k];
        for (size_t i = 0; i < many.size(); ++i) {
          const TAtOnceLevel* l = many[i];
          THeldLevel& h = levels[i];
          const int32_t pos = h.Map ? h.Map[d] : d;
          if (h.State[pos] == kMissing) continue;
          if (h.State[pos] == kHeld) {
            if (AddFinite(h.Sums[pos], y)) ++h.Added[pos];
            continue;
          }
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(pos) * static_cast<size_t>(l->Stride));
          feed(*l, slot, k);
          if (slot->VType == varDouble && h.State[pos] == kFresh) {
            h.State[pos] = kHeld;
            std::memcpy(&h.Sums[pos], &slot->Data, sizeof(double));
          } else {
            h.State[pos] = kSlot;
          }
        }
        if (total && AddFinite(sum, y)) ++added;
      };
      const int levelCount = static_cast<int>(many.size());
      THeldTotal t{sum, added};
      for (int32_t k = k0; k < to;) {
        k = averages ? AddHeld<true>(SortedSecond, numbers, k, to, levels, levelCount, total != nullptr, t)
                     : AddHeld<false>(SortedSecond, numbers, k, to, levels, levelCount, total != nullptr, t);
        if (k >= to) break;
        sum = t.Sum;
        added = t.Added;
        slow(k++);
        t = {sum, added};
      }
      sum = t.Sum;
      added = t.Added;
      if (total) release();
      for (int i = 0; i < levelCount; ++i) {
        const TAtOnceLevel* l = many[static_cast<size_t>(i)];
        const THeldLevel& h = levels[i];
        for (int32_t c = 0; c < cells[i]; ++c) {
          if (h.State[c] != kHeld) continue;
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(l->Slots + static_cast<size_t>(c) * static_cast<size_t>(l->Stride));
          std::memcpy(&slot->Data, &h.Sums[c], sizeof(double));
          if (l->Func == af_Avg) slot->Count += h.Added[c];
        }
      }
    }
  }
}

bool TMatrixComputation::FeedLevelsAtOnce(int ABaseLevel, const std::vector<std::vector<int16_t>>& ALists) {
  std::vector<TAtOnceGroup> groups;
  if (!PrepareLevelsAtOnce(ABaseLevel, ALists, groups)) return false;
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a)
    if (RunOf(ABaseLevel, a, from, to)) FeedRowAtOnce(ABaseLevel, a, from, to, groups, Own);
  return true;
}

void TMatrixComputation::FeedRowsOnWorkers(const std::vector<std::vector<TAtOnceGroup>>& AGroupsOfLevel, int AThreads) {
  // A row, or one level of one measure of a row (Group and Level >= 0).
  struct TRow {
    int BaseLevel;
    int32_t Node, From, To;
    int Group = -1, Level = -1;
  };
  std::vector<TRow> rows;
  for (int b = B; b >= -1; --b) {
    const std::vector<TAtOnceGroup>& groups = AGroupsOfLevel[static_cast<size_t>(b + 1)];
    if (groups.empty()) continue;
    for (int32_t a = 0, from, to; a < BaseShape.NodeCount(b); ++a) {
      if (!RunOf(b, a, from, to)) continue;
      // A row holding more than a worker's share of the records (the
      // grand total's, at least) is split by measure and level: each cell
      // still takes all its records in order, from one worker.
      if (static_cast<int64_t>(to - from) * AThreads <= GoodCount) {
        rows.push_back({b, a, from, to});
        continue;
      }
      for (size_t g = 0; g < groups.size(); ++g)
        for (size_t l = 0; l < groups[g].Levels.size(); ++l)
          rows.push_back({b, a, from, to, static_cast<int>(g), static_cast<int>(l)});
    }
  }
  // The longest rows first, so that no long row starts last.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TRow& A, const TRow& B) { return A.To - A.From > B.To - B.From; });
  std::vector<TRowScratch> scratch(static_cast<size_t>(AThreads));
  pvxRunTasks(static_cast<int32_t>(rows.size()), AThreads, [&](int32_t ATask, int AWorker) {
    const TRow& r = rows[static_cast<size_t>(ATask)];
    const std::vector<TAtOnceGroup>& all = AGroupsOfLevel[static_cast<size_t>(r.BaseLevel + 1)];
    std::vector<TAtOnceGroup> groups;
    if (r.Group < 0) {
      groups = all;
    } else {
      const TAtOnceGroup& g = all[static_cast<size_t>(r.Group)];
      groups.push_back({g.Measure, g.Values, {g.Levels[static_cast<size_t>(r.Level)]}});
    }
    FeedRowAtOnce(r.BaseLevel, r.Node, r.From, r.To, groups, scratch[static_cast<size_t>(AWorker)]);
  });
}

bool TMatrixComputation::RunOf(int ABaseLevel, int32_t ABaseNode, int32_t& AFrom, int32_t& ATo) const {
  const auto [firstDeep, lastDeep] = DeepRange[static_cast<size_t>(ABaseLevel + 1)][static_cast<size_t>(ABaseNode)];
  if (lastDeep < 0) return false;
  AFrom = ByBaseStart[static_cast<size_t>(firstDeep)];
  ATo = ByBaseStart[static_cast<size_t>(lastDeep) + 1];
  return AFrom < ATo;
}

void TMatrixComputation::FeedPair(int ABaseLevel, int ASecondLevel, int32_t AStep, const std::vector<int16_t>& AList) {
  for (int32_t a = 0, from, to; a < BaseShape.NodeCount(ABaseLevel); ++a)
    if (RunOf(ABaseLevel, a, from, to)) FeedRow(ABaseLevel, ASecondLevel, a, from, to, AStep, AList, Own);
}

void TMatrixComputation::FeedRow(int ABaseLevel, int ASecondLevel, int32_t a, int32_t from, int32_t to, int32_t AStep,
                                 const std::vector<int16_t>& AList, TRowScratch& AScratch) {
  static const Variant one(1);
  Variant scratch;
  std::vector<int32_t>& PosOf = AScratch.PosOf;
  std::vector<int32_t>& Seconds = AScratch.Seconds;
  std::vector<int32_t>& Positions = AScratch.Positions;
  const std::vector<int32_t>& secondAnc = SecondAncestors[static_cast<size_t>(ASecondLevel + 1)];
  PosOf.resize(static_cast<size_t>(SecondShape.NodeCount(ASecondLevel)));
  {
    const _pvxLevelInCellList& row = M.Row(ABaseLevel, ASecondLevel, a);
    if (!row.Simple)
      for (int32_t p = 0; p < row.Count; ++p) PosOf[static_cast<size_t>(row.IndexList[p])] = p;
    // The second node and row position of each record of the run; at the
    // deepest second level the nodes are the records' own, and in a dense
    // row the positions are the nodes.
    const int32_t* seconds = SortedSecond + from;
    const int32_t* rowPositions = seconds;
    if (ASecondLevel < S || !row.Simple || !pvxMatrixFastPaths) {
      Seconds.resize(static_cast<size_t>(to - from));
      Positions.resize(static_cast<size_t>(to - from));
      for (int32_t k = from; k < to; ++k) {
        const int32_t c = secondAnc[static_cast<size_t>(SortedSecond[k])];
        Seconds[static_cast<size_t>(k - from)] = c;
        Positions[static_cast<size_t>(k - from)] = row.Simple ? c : PosOf[static_cast<size_t>(c)];
      }
      seconds = Seconds.data();
      rowPositions = Positions.data();
    }
    for (int16_t m : AList) {
      const TFeed feed = Feeds[static_cast<size_t>(m)];
      TpvxMeasureField* mf = Measure(m);
      const _pvxMeasurePropInLevels& p = mf->PropInLevels(ABaseLevel, ASecondLevel);
      if (feed == TFeed::Nothing && p.AgrFunc != af_FormulaDetail) continue;
      const bool mainFed = p.AgrFunc == af_FormulaDetail ? AStep == 2
                                                          : p.AgrFunc != af_Formula && feed != TFeed::Nothing &&
                                                                (AStep == 2 || VARIANCEFUNCS.Contains(p.AgrFunc));
      const bool additional = feed != TFeed::Nothing && ((ABaseLevel < B && !BaseAdditional(ABaseLevel).empty()) ||
                                                         (ASecondLevel < S && !SecondAdditional(ASecondLevel).empty()));
      if (!mainFed && !additional) continue;
      int32_t stride = 0;
      uint8_t* slots = M.RowSlots(ABaseLevel, ASecondLevel, a, m, stride);
      const TpvxMeasureProcessor& proc = pvxProcessorOf(p.AgrFunc);
      TpvxMeasureValueStore& store = Store(m);
      const std::vector<uint8_t>* passed = FilterPassed[static_cast<size_t>(m)].empty() ? nullptr : &FilterPassed[static_cast<size_t>(m)];
      const int32_t fi = FieldOfMeasure.empty() ? -1 : FieldOfMeasure[static_cast<size_t>(m)];
      const TFieldValues* fv = feed == TFeed::Value && fi >= 0 ? &FieldValues[static_cast<size_t>(fi)] : nullptr;
      const int32_t* positions = p.CreateAllCells ? seconds : rowPositions;
      if (mainFed && slots && !additional && p.AgrFunc != af_FormulaDetail &&
          FeedFast(p.AgrFunc, proc, store, slots, stride, positions, from, to, passed, fv, AStep))
        continue;
      const std::vector<int32_t>& ordered = ReadingOrderRuns[static_cast<size_t>(ABaseLevel + 1)];
      const int32_t* order = !ordered.empty() && NeedsReadingOrder(p, ABaseLevel, ASecondLevel) ? ordered.data() : nullptr;
      for (int32_t i = from; i < to; ++i) {
        const int32_t k = order ? order[i] : i;
        if (passed && !(*passed)[static_cast<size_t>(k)]) continue;
        const int32_t c = seconds[k - from];
        const int32_t pos = positions[k - from];
        int32_t uv = -1;
        const Variant* value = &one;
        if (fv) {
          uv = fv->UVAt(k);
          value = &fv->ValueAt(k, scratch);
        }
        if (mainFed && slots) {
          auto* slot = reinterpret_cast<_pvxMeasureValue*>(slots + static_cast<size_t>(pos) * static_cast<size_t>(stride));
          if (slot->State & pvxSlotExists) {
            if (p.AgrFunc == af_FormulaDetail)
              proc.FuncValues(slot, store,
                              CalculateFormulaDetail(m, ABaseLevel, ASecondLevel, a, c, slot,
                                                     RecNo[static_cast<size_t>(RecordAt(k))], false),
                              false, AStep, -1);
            else
              proc.FuncValues(slot, store, *value, false, AStep, uv);
          }
        }
        if (!additional) continue;
        if (ABaseLevel < B) {
          const std::vector<TpvxAgrFunc>& funcs = BaseAdditional(ABaseLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, M.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, static_cast<int32_t>(k2), -1), funcs[k2],
                       *value, uv, AStep);
        }
        if (ASecondLevel < S) {
          const std::vector<TpvxAgrFunc>& funcs = SecondAdditional(ASecondLevel);
          for (size_t k2 = 0; k2 < funcs.size(); ++k2)
            if (funcs[k2] != af_Formula)
              FeedSlot(m, M.SlotAt(ABaseLevel, ASecondLevel, a, pos, m, -1, static_cast<int32_t>(k2)), funcs[k2],
                       *value, uv, AStep);
        }
      }
    }
  }
}

// Between the two walks of a pass: the sums of the first walk become means.
void TMatrixComputation::PrepareVariance(int32_t APass) {
  for (int b = -1; b <= B; ++b)
    for (int s = -1; s <= S; ++s)
      for (int16_t m : PreLists[static_cast<size_t>(APass)][Pair(b, s)]) {
        M.PrepareVariance(b, s, m);
        if (APass != 0) continue;
        const bool allCells = Measure(m)->PropInLevels(b, s).CreateAllCells;
        auto prepare = [&](const std::vector<TpvxAgrFunc>& AFuncs, bool ABaseSide) {
          for (size_t k = 0; k < AFuncs.size(); ++k) {
            if (!VARIANCEFUNCS.Contains(AFuncs[k])) continue;
            for (int32_t i = 0; i < BaseShape.NodeCount(b); ++i) {
              const int32_t n = allCells ? SecondShape.NodeCount(s) : M.Row(b, s, i).Count;
              for (int32_t pos = 0; pos < n; ++pos) {
                const int32_t kk = static_cast<int32_t>(k);
                if (_pvxMeasureValue* slot = M.SlotAt(b, s, i, pos, m, ABaseSide ? kk : -1, ABaseSide ? -1 : kk))
                  TpvxVarianceMeasureProcessor::PrepareVariance(slot, Store(m));
              }
            }
          }
        };
        if (b < B) prepare(BaseAdditional(b), true);
        if (s < S) prepare(SecondAdditional(s), false);
      }
}

// ------------------------------------------------------------ later passes

void TMatrixComputation::MainProcTotals(int32_t APass, int32_t AStep) {
  const std::vector<std::vector<int16_t>>& lists = (AStep == 1 ? PreLists : MainLists)[static_cast<size_t>(APass)];
  for (int b = -1; b <= B; ++b)
    for (int s = -1; s <= S; ++s)
      for (int16_t m : lists[Pair(b, s)]) {
        TpvxMeasureField* mf = Measure(m);
        const _pvxMeasurePropInLevels& p = mf->PropInLevels(b, s);
        if (p.AgrFunc == af_Formula || !p.UseTotalToCalc) continue;
        const bool fromBase = p.UseTotalOfBaseAxis;
        const int sb = fromBase ? b + 1 : b, ss = fromBase ? s : s + 1;
        const _pvxMeasurePropInLevels& sp = mf->PropInLevels(sb, ss);
        const TpvxMeasureProcessor& source = pvxProcessorOf(sp.AgrFunc);
        for (int32_t i = 0; i < BaseShape.NodeCount(sb); ++i) {
          const int32_t tb = fromBase ? BaseParent(sb, i) : i;
          const _pvxLevelInCellList& row = M.Row(sb, ss, i);
          const bool dense = row.Simple || sp.CreateAllCells;
          const int32_t n = sp.CreateAllCells ? SecondShape.NodeCount(ss) : row.Count;
          for (int32_t pos = 0; pos < n; ++pos) {
            const _pvxMeasureValue* src = M.SlotAt(sb, ss, i, pos, m);
            if (!src) continue;
            const int32_t sc = dense ? pos : row.IndexList[pos];
            const int32_t tc = fromBase ? sc : SecondParent(ss, sc);
            const int32_t tpos = p.CreateAllCells ? tc : PositionOf(b, s, tb, tc);
            if (tpos < 0) continue;
            FeedSlot(m, M.SlotAt(b, s, tb, tpos, m), p.AgrFunc, source.GetItem(src, Store(m)), -1, AStep);
          }
        }
      }
}

// ---------------------------------------------------------------- formulas

// Visits every existing cell of every measure computed with AFunc at the
// level pairs of the list, in matrix order: (measure, levels, base node, slot
// position, second node, slot, whether the row is dense).
template <class F>
void TMatrixComputation::ForEachCellOf(const std::vector<std::vector<int16_t>>& ALists, TpvxAgrFunc AFunc, F&& AVisit) {
  for (int b = -1; b <= B; ++b)
    for (int s = -1; s <= S; ++s)
      for (int16_t m : ALists[Pair(b, s)]) {
        const _pvxMeasurePropInLevels& p = Measure(m)->PropInLevels(b, s);
        if (p.AgrFunc != AFunc) continue;
        for (int32_t i = 0; i < BaseShape.NodeCount(b); ++i) {
          const _pvxLevelInCellList& row = M.Row(b, s, i);
          const bool dense = row.Simple || p.CreateAllCells;
          const int32_t n = p.CreateAllCells ? SecondShape.NodeCount(s) : row.Count;
          for (int32_t pos = 0; pos < n; ++pos) {
            _pvxMeasureValue* slot = M.SlotAt(b, s, i, pos, m);
            if (!slot) continue;
            AVisit(m, b, s, i, pos, dense ? pos : row.IndexList[pos], slot, dense);
          }
        }
      }
}

void TMatrixComputation::MainProcFormulas(int32_t APass) {
  const TpvxMeasureProcessor& formula = pvxProcessorOf(af_Formula);
  ForEachCellOf(MainLists[static_cast<size_t>(APass)], af_Formula,
                [&](int16_t m, int b, int s, int32_t i, int32_t pos, int32_t c, _pvxMeasureValue* slot, bool dense) {
                  const Variant v = CalculateMeasure(m, b, s, i, c);
                  formula.Func(slot, Store(m), v, 2, -1);
                  if (dense) {
                    // Additional totals computed by the formula get the plain
                    // total's coordinates.
                    auto additional = [&](const std::vector<TpvxAgrFunc>& AFuncs, bool ABaseSide) {
                      for (size_t k = 0; k < AFuncs.size(); ++k) {
                        if (AFuncs[k] != af_Formula) continue;
                        const int32_t kk = static_cast<int32_t>(k);
                        if (_pvxMeasureValue* add = M.SlotAt(b, s, i, pos, m, ABaseSide ? kk : -1, ABaseSide ? -1 : kk))
                          formula.Func(add, Store(m), CalculateMeasure(m, b, s, i, c), 2, -1);
                      }
                    };
                    if (b < B) additional(BaseAdditional(b), true);
                    if (s < S) additional(SecondAdditional(s), false);
                  }
                  if (APass == 0) FeedFormulaTotals(m, b, s, i, c, v);
                });
}

// A formula cell's value goes into every total above it where the measure
// aggregates with another function (its totals function).
void TMatrixComputation::FeedFormulaTotals(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                           int32_t ASecondNode, const Variant& AValue) {
  TpvxMeasureField* mf = Measure(AMeasure);
  const std::vector<std::vector<int16_t>>& lists = MainLists[0];
  int32_t a = ABaseNode;
  for (int bl = ABaseLevel; bl >= -1; --bl) {
    int32_t c = ASecondNode;
    for (int sl = ASecondLevel; sl >= -1; --sl) {
      if (bl != ABaseLevel || sl != ASecondLevel) {
        const _pvxMeasurePropInLevels& p = mf->PropInLevels(bl, sl);
        const std::vector<int16_t>& list = lists[Pair(bl, sl)];
        if (p.AgrFunc != af_Formula && std::find(list.begin(), list.end(), AMeasure) != list.end()) {
          const int32_t pos = p.CreateAllCells ? c : PositionOf(bl, sl, a, c);
          if (pos >= 0) FeedSlot(AMeasure, M.SlotAt(bl, sl, a, pos, AMeasure), p.AgrFunc, AValue, -1, 2);
        }
      }
      if (sl >= 0) c = SecondParent(sl, c);
    }
    if (bl >= 0) a = BaseParent(bl, a);
  }
}

void TMatrixComputation::MainProcFormulasDetailFinal() {
  const TpvxMeasureProcessor& detail = pvxProcessorOf(af_FormulaDetail);
  ForEachCellOf(MainLists[0], af_FormulaDetail,
                [&](int16_t m, int b, int s, int32_t i, int32_t, int32_t c, _pvxMeasureValue* slot, bool) {
                  detail.Func(slot, Store(m), CalculateFormulaDetail(m, b, s, i, c, slot, -1, true), 2, -1);
                });
}

// ----------------------------------------------------------------- scripts

void TMatrixComputation::PrepareInterpreter() {
  if (TCommonScriptItems* items = Slice->Measures()) items->ClearItems();
  if (TCommonScriptItems* items = Slice->Dimensions()) items->ClearItems();
  if (TpvxCustomObject* o = Slice->CustomObject()) o->FValue = nullptr;
  Interp = Slice->Interpreter();
  bool scripts = false;
  for (int16_t i = 0; i < C->GetCount(); ++i) {
    TpvxMeasureField* m = C->GetMeasure(i);
    scripts = scripts || m->GetCalculated() || m->GetCalculatedTotals() || !m->FilterScriptFunction().empty();
  }
  // Compiling is only worth its cost when some measure runs a procedure.
  if (!Interp || !scripts) return;
  try {
    CompileFailed = !Interp->Compile();
  } catch (const std::exception&) {
    CompileFailed = true;
  }
  // Each measure's procedures spend from their own account of lines and
  // time in this recalculation; a script that never ends stops there.
  Runs = dynamic_cast<IpvxScriptRuns*>(Interp);
  if (Runs) Runs->StartRuns();
}

void* TMatrixComputation::Lookup(void*& ACache, const std::string& AName) {
  if (CompileFailed) {
    const std::string msg = Interp ? Interp->GetErrorMsg() : std::string();
    throw Exception(msg.empty() ? std::string("The script does not compile") : msg);
  }
  if (!ACache && Interp) ACache = Interp->GetFunctionPointer(AName);
  return ACache;
}

void TMatrixComputation::Report(int32_t AMeasure, const char* AKind, const std::string& AError) {
  // One message per failing measure and recalculation, however many level
  // pairs or kinds of procedure failed.
  if (!Reported.insert(AMeasure).second) return;
  std::string text = Interp ? Interp->GetErrorMsg() : std::string();
  if (text.empty()) text = AError;
  Errors.push_back(pvxResources()->Get(AKind) + " " + text);
}

void TMatrixComputation::SetCurrentCell(int ABaseLevel, int ASecondLevel, int32_t ABaseNode, int32_t ASecondNode) {
  const int16_t xLevels = Slice->XAxisContainer()->AxisTree().LevelCount();
  const int16_t yLevels = Slice->YAxisContainer()->AxisTree().LevelCount();
  for (TCommonScriptItems* items : {Slice->Measures(), Slice->Dimensions()})
    if (items)
      items->SetCurrentCell(BaseIsX, xLevels, yLevels, static_cast<int16_t>(ABaseLevel),
                            static_cast<int16_t>(ASecondLevel), ABaseNode, ASecondNode, -1, -1);
}

bool TMatrixComputation::CalculateFilter(int32_t AMeasure, int32_t ARecNo) {
  TpvxMeasureField* m = Measure(AMeasure);
  if (m->FFilterScriptError) return false;
  try {
    if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(ARecNo);
    void* func = Lookup(m->CachedFilterFunction, m->FilterScriptFunction());
    if (Runs) Runs->ChargeRunsTo(AMeasure);
    return Interp->CallFunction(func, Null()).AsBoolean();
  } catch (const std::exception& e) {
    m->FFilterScriptError = true;
    Report(AMeasure, "sScriptErrorFilter", e.what());
    return false;
  }
}

void TMatrixComputation::FormulaFailed(int32_t AMeasure, _pvxMeasurePropInLevels& APair) {
  APair.ScriptError = true;
  if (FailedFormulas.size() <= static_cast<size_t>(AMeasure)) FailedFormulas.resize(static_cast<size_t>(AMeasure) + 1);
  FailedFormulas[static_cast<size_t>(AMeasure)] = 1;
}

Variant TMatrixComputation::CalculateMeasure(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                             int32_t ASecondNode) {
  _pvxMeasurePropInLevels& p = Measure(AMeasure)->PropInLevels(ABaseLevel, ASecondLevel);
  if (FormulaDisabled(AMeasure, p)) return Unassigned();
  try {
    SetCurrentCell(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
    void* func = Lookup(p.CachedFunction, p.ScriptFunction);
    if (Runs) Runs->ChargeRunsTo(AMeasure);
    return Interp->CallFunction(func, Null());
  } catch (const std::exception& e) {
    FormulaFailed(AMeasure, p);
    Report(AMeasure, "sScriptErrorCalc", e.what());
    return Unassigned();
  }
}

Variant TMatrixComputation::CalculateFormulaDetail(int32_t AMeasure, int ABaseLevel, int ASecondLevel,
                                                   int32_t ABaseNode, int32_t ASecondNode, _pvxMeasureValue* ASlot,
                                                   int32_t ARecNo, bool AFinal) {
  _pvxMeasurePropInLevels& p = Measure(AMeasure)->PropInLevels(ABaseLevel, ASecondLevel);
  if (FormulaDisabled(AMeasure, p)) return Unassigned();
  auto* cell = reinterpret_cast<_pvxMeasureValueWithPointer*>(ASlot);
  TpvxCustomObject* custom = Slice->CustomObject();
  try {
    if (custom) custom->FValue = cell->PValue;
    SetCurrentCell(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
    if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(ARecNo);
    void* func = Lookup(p.CachedFunction, p.ScriptFunction);
    const Variant current = Store(AMeasure).Get(*ASlot);
    if (Runs) Runs->ChargeRunsTo(AMeasure);
    Variant result = Interp->CallFunction(func, VarArrayOf({current, Variant(AFinal)}));
    if (!AFinal && custom) cell->PValue = custom->FValue;
    return result;
  } catch (const std::exception& e) {
    FormulaFailed(AMeasure, p);
    // A detail formula is a calculation: its failure says so.
    Report(AMeasure, "sScriptErrorCalc", e.what());
    return Unassigned();
  }
}

}  // namespace

void TpvxMeasuresContainer::CreateMatrix() {
  FScriptErrors.clear();
  TMatrixComputation(this, FScriptErrors).Run();
  // The measures shown as ranks get them with the cells (of the final
  // build: a ranking build holds only the ranked cells).
  for (int16_t i = 0; i < GetCount() && !FRankingBuild; ++i)
    if (pvxIsRankMode(GetMeasure(i)->DisplayAs())) CalcRank(i);
}

std::vector<std::string> TpvxMeasuresContainer::TakeScriptErrors() {
  std::vector<std::string> errors;
  errors.swap(FScriptErrors);
  return errors;
}
