/*
 * Computes a slice's cell matrix. Run picks a base and a second axis, copies their shapes, numbers
 * the passes for each measure and level pair, reads the records, creates the cells and then works
 * pass by pass: the first pass feeds cells from records, later ones build totals from deeper
 * totals. BuildStepLists turns the pass numbers into lists of measures per pass and level pair,
 * which KeepRankingCells may thin out before the first pass. Level -1 is the grand total, so
 * arrays by level are shifted by one. CreateMatrix starts it all and TakeScriptErrors hands out
 * the errors.
 */
#include "slice/pvxcomputation.h"

#include <algorithm>

#include "cube/pvxfilters.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmatrixcomputation.h"
#include "slice/pvxsourcetree.h"
#include "slice/pvxtopn.h"

TpvxMatrixAxisShape pvxMatrixAxisShape(const TpvxAxisContainer& AAxis) {
  const TpvxAxisTree& tree = AAxis.AxisTree();
  TpvxMatrixAxisShape shape;
  // An unbuilt tree gives a shape with empty arrays; Run tests for that and builds the matrix
  // without computing anything.
  if (!tree.Built()) return shape;
  const int16_t levels = tree.LevelCount();
  shape.LevelCount = levels;
  // Entry 0 is the grand total and entry L + 1 is level L, so two levels give three entries.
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
      for (int16_t k = 0; k < f->CountAdditionalTotalFunctions(); ++k)
        funcs.push_back(f->GetAdditionalTotalFunction(k));
    }
  }
  return shape;
}

// ---------------------------------------------------------------- driver

void TMatrixComputation::Run() {
  Container->Clear();
  PrepareInterpreter();
  TpvxAxisContainer* x = Slice->XAxisContainer();
  TpvxAxisContainer* y = Slice->YAxisContainer();
  const int16_t count = Container->GetCount();
  for (int16_t i = 0; i < count; ++i) Measures.push_back(Container->GetMeasure(i));

  TpvxFilterManager* fm = Slice->FilterManager();
  TpvxTopNs* topNs = Slice->TopNs();
  // Only an active top-N used as a filter, at step 1, supplies the record count; otherwise the
  // filter manager does, and without one the count is 0.
  TopNMaps = topNs && topNs->Step() == 1 && topNs->ActiveCount() > 0 && topNs->AsFilter();
  GoodCount = TopNMaps ? topNs->GoodRecCount() : (fm ? fm->GetGoodRecCount() : 0);

  // The axis with fewer cells becomes the base; on a tie the row axis does, as the test is strict.
  // With 5 column cells and 200 row cells the columns are the base.
  BaseIsX = x->AxisTree().CellsCount() < y->AxisTree().CellsCount();
  Container->SetBaseAxisIsX(BaseIsX);
  BaseAxis = BaseIsX ? x : y;
  SecondAxis = BaseIsX ? y : x;
  BaseShape = pvxMatrixAxisShape(*BaseAxis);
  SecondShape = pvxMatrixAxisShape(*SecondAxis);
  DeepBaseLevel = BaseShape.LevelCount - 1;
  DeepSecondLevel = SecondShape.LevelCount - 1;

  // A deepest level without a node (every member of it filtered out)
  // places no record: no cell takes one, whatever the record maps count.
  if (!BaseShape.NodeCounts.empty() && !SecondShape.NodeCounts.empty() &&
      (BaseShape.NodeCount(DeepBaseLevel) == 0 || SecondShape.NodeCount(DeepSecondLevel) == 0))
    GoodCount = 0;
  std::vector<TpvxMeasureCells*> cells = Container->MeasureCellsList();
  if (BaseShape.NodeCounts.empty() || SecondShape.NodeCounts.empty() || BaseShape.CellsCount() == 0) {
    Matrix.Build(BaseShape, SecondShape, cells, GoodCount);
    return;
  }
  // Sets PassCount and the flags FinalNeed, FormulaExists and DetailExists, on which the step
  // lists and the pass loop below rest.
  NumberPasses();
  Matrix.Build(BaseShape, SecondShape, cells, GoodCount);
  // The base grand total meets nearly every second node: dense from the start.
  Matrix.SetSimple(-1, 0);

  ReadRecords();
  CreateCells();
  // A ranking build is read for its cells alone, unless a script might ask
  // a cell for its records; scripts ask while the cells are computed, so
  // the records are placed now. Otherwise they are placed on the first
  // question, from the arrays handed over after the computation.
  if (ScriptsRun() || (!FastPaths && !Container->RankingBuild()))
    Matrix.BuildDetailRecords(GoodCount, BaseNodeOf.empty() ? nullptr : BaseNodeOf.data(), SecondNodeOf.data(),
                              RecordNumbers.data());
  MakeAllCells();
  // The order matters: KeepRankingCells thins the lists made here, and PrepareReadingOrder
  // searches the first pass's list for order-sensitive functions.
  BuildStepLists();
  if (Container->RankingBuild() && !ScriptsRun()) KeepRankingCells();
  PrepareReadingOrder();

  // Passes run upwards because a total's pass is one above that of the pair it is computed from.
  // Where a pass has a variance, step 1 and PrepareVariance must come before step 2.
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
      TypeNumberCells();
      if (DetailExists) MainProcFormulasDetailFinal();
    } else {
      MainProcTotals(pass, 2);
    }
    // Formulas come last in a pass: NumberPasses moved them to the highest pass among the totals
    // of their level pair, so those totals are there by now.
    if (FormulaExists) MainProcFormulas(pass);
  }
  // The texts joined in place become the cells' values; readers on other
  // threads then find nothing being joined.
  for (TpvxMeasureCells* c : cells) c->Store().SettleJoins();
  if (FinalNeed) Matrix.Final(FastPaths ? Settings.ThreadsFor(GoodCount) : 0);
  Matrix.TrimAll();
  if (!Container->RankingBuild() && !ScriptsRun() && FastPaths) {
    // An axis whose deepest level has one node and reading without a
    // filter's map need no array: the matrix fills them in.
    const bool oneSecond = SecondShape.NodeCount(DeepSecondLevel) == 1;
    // The node and record arrays are given away here, so no step that reads them may follow.
    Matrix.SetDetailRecordsSource(GoodCount, std::move(BaseNodeOf),
                                  oneSecond ? TpvxRecordNumbers() : std::move(SecondNodeOf),
                                  IdentityRecordNumbers ? std::vector<int32_t>() : std::move(RecordNumbers));
  }
  if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(-1);
  if (StopAt != std::string::npos) Errors[StopAt] = StopMessage();
}

// ------------------------------------------------------------ preparation

void TMatrixComputation::NumberPasses() {
  const int16_t baseLevels = BaseShape.LevelCount, secondLevels = SecondShape.LevelCount;
  // These are copies: clearing the deepest entry leaves the shapes as they are for Matrix.Build,
  // which takes them later.
  std::vector<std::vector<TpvxAgrFunc>> baseAdd(BaseShape.AdditionalTotals), secondAdd(SecondShape.AdditionalTotals);
  // The deepest level has no additional totals.
  if (!baseAdd.empty()) baseAdd.back().clear();
  if (!secondAdd.empty()) secondAdd.back().clear();
  int32_t maxPass = 0;
  for (TpvxMeasureField* m : Measures) {
    m->CreateMeasurePropArrays1(baseLevels, secondLevels, BaseIsX);
    m->SetPassCount(0);
    // Both loops go from the deepest level up, because a total reads the pass of a neighbour one
    // level deeper, which must be numbered already. If pair (1, s) is fed from records and the
    // levels above are totalled along the base axis, (1, s) gets 0, (0, s) gets 1 and (-1, s) gets
    // 2.
    for (int b = DeepBaseLevel; b >= -1; --b)
      for (int s = DeepSecondLevel; s >= -1; --s) {
        TpvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        p.Pass = 0;
        p.ScriptError = false;
        p.CachedFunction = nullptr;
        if (p.UseTotalToCalc)
          p.Pass = (p.UseTotalOfBaseAxis ? m->PropInLevels(b + 1, s).Pass : m->PropInLevels(b, s + 1).Pass) + 1;
      }
  }
  // A formula of a level pair runs once every other measure of the pair is
  // complete.
  for (int b = DeepBaseLevel; b >= -1; --b)
    for (int s = DeepSecondLevel; s >= -1; --s) {
      int32_t highest = 0;
      bool formula = false;
      for (TpvxMeasureField* m : Measures) {
        const TpvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        if (p.AgrFunc == af_Formula) formula = true;
        if (p.UseTotalToCalc) highest = std::max(highest, p.Pass);
      }
      // With one total of the pair in pass 1 and another in pass 2, the pair's formulas move to
      // pass 2.
      if (formula && highest > 0)
        for (TpvxMeasureField* m : Measures)
          if (m->PropInLevels(b, s).AgrFunc == af_Formula) m->PropInLevels(b, s).Pass = highest;
    }
  for (TpvxMeasureField* m : Measures) {
    for (int b = DeepBaseLevel; b >= -1; --b)
      for (int s = DeepSecondLevel; s >= -1; --s) m->SetPassCount(std::max(m->PassCount(), m->PropInLevels(b, s).Pass));
    m->SetFilterScriptError(false);
    m->SetCachedFilterFunction(nullptr);
    m->CreateMeasurePropArrays2(baseAdd, secondAdd);
    m->CreateTotalPositionArray(BaseAxis, SecondAxis);
    maxPass = std::max(maxPass, m->PassCount());
    FinalNeed = FinalNeed || m->FinalNeed() || m->RestrucNeed();
    for (int b = DeepBaseLevel; b >= -1; --b)
      for (int s = DeepSecondLevel; s >= -1; --s) {
        const TpvxAgrFunc f = m->PropInLevels(b, s).AgrFunc;
        if (f == af_Formula) FormulaExists = true;
        if (f == af_FormulaDetail) DetailExists = true;
      }
  }
  PassCount = std::max(maxPass, 1);
}

void TMatrixComputation::BuildStepLists() {
  // Levels run from -1 to the deepest, hence the + 2: deepest levels 1 and 2 give 3 * 4 = 12
  // pairs.
  const size_t pairs = static_cast<size_t>((DeepBaseLevel + 2) * (DeepSecondLevel + 2));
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
    for (int b = -1; b <= DeepBaseLevel; ++b)
      for (int s = -1; s <= DeepSecondLevel; ++s) {
        const TpvxMeasurePropInLevels& p = m->PropInLevels(b, s);
        const size_t pass = static_cast<size_t>(p.Pass), pair = Pair(b, s);
        MainLists[pass][pair].push_back(static_cast<int16_t>(i));
        // Additional totals are fed from records only, in the first pass.
        bool variance = p.Variance;
        if (pass == 0 && b < DeepBaseLevel)
          for (TpvxAgrFunc f : BaseAdditional(b)) variance = variance || VARIANCEFUNCS.Contains(f);
        if (pass == 0 && s < DeepSecondLevel)
          for (TpvxAgrFunc f : SecondAdditional(s)) variance = variance || VARIANCEFUNCS.Contains(f);
        if (variance) {
          // The measure is then in both lists, and a single entry here makes Run do step 1 for the
          // pass. A plain sum gets here too if an additional total of its level is a variance
          // function.
          PreLists[pass][pair].push_back(static_cast<int16_t>(i));
          PassHasVariance[pass] = true;
        }
      }
  }
}

// Finds the level pairs the rankings need and drops the steps of all others. It starts from each
// ranked measure's total at the ranked field's level, (level, -1) or (-1, level), and follows
// every total to the deeper pair it is computed from. A ranking at base level 0 whose total is
// built along the base axis keeps (0, -1) and (1, -1), and goes on if (1, -1) is a total itself.
void TMatrixComputation::KeepRankingCells() {
  const size_t pairs = static_cast<size_t>((DeepBaseLevel + 2) * (DeepSecondLevel + 2));
  std::vector<std::vector<uint8_t>> keep(Measures.size(), std::vector<uint8_t>(pairs, 0));
  std::vector<std::pair<int16_t, std::pair<int, int>>> work;
  for (TpvxAxisContainer* a : {BaseAxis, SecondAxis}) {
    const TpvxAxisSourceTree* source = a->SourceTree();
    const int16_t levels =
        a == BaseAxis ? static_cast<int16_t>(DeepBaseLevel + 1) : static_cast<int16_t>(DeepSecondLevel + 1);
    for (int32_t f = 0; source && f < a->FieldCount(); ++f) {
      TpvxTopNProcessor* p = a->Fields()->GetItem(f)->TopNProcessor();
      if (!p->Active()) continue;
      // A field without a level inside the computed shape leaves -1 here, and its ranking then
      // keeps nothing.
      int16_t level = -1;
      for (int16_t L = 0; L < source->LevelCount() && L < levels && level < 0; ++L)
        if (source->FieldIndexOfLevel(L) == f) level = L;
      for (size_t m = 0; m < Measures.size() && level >= 0; ++m)
        if (Measures[m] == p->Measure())
          work.push_back(
              {static_cast<int16_t>(m), a == BaseAxis ? std::pair{int(level), -1} : std::pair{-1, int(level)}});
    }
  }
  while (!work.empty()) {
    const auto [m, at] = work.back();
    work.pop_back();
    uint8_t& k = keep[static_cast<size_t>(m)][Pair(at.first, at.second)];
    // A pair already kept has had its source queued, so rankings that share a pair walk it once.
    if (k) continue;
    k = 1;
    const TpvxMeasurePropInLevels& p = Measure(m)->PropInLevels(at.first, at.second);
    if (p.UseTotalToCalc)
      work.push_back(
          {m, p.UseTotalOfBaseAxis ? std::pair{at.first + 1, at.second} : std::pair{at.first, at.second + 1}});
  }
  for (auto* lists : {&MainLists, &PreLists})
    for (auto& pass : *lists)
      for (size_t pair = 0; pair < pairs; ++pair) {
        std::vector<int16_t>& l = pass[pair];
        l.erase(std::remove_if(l.begin(), l.end(), [&](int16_t m) { return !keep[static_cast<size_t>(m)][pair]; }),
                l.end());
      }
  // Worked out again, since a pass whose pre-lists have become empty must no longer trigger step 1
  // in Run.
  for (size_t pass = 0; pass < PreLists.size(); ++pass) {
    bool any = false;
    for (const auto& l : PreLists[pass]) any = any || !l.empty();
    PassHasVariance[pass] = any;
  }
}

void TpvxMeasuresContainer::CreateMatrix() {
  // Errors of an earlier build are dropped first, as the computation is handed this same list.
  FScriptErrors.clear();
  TMatrixComputation(this, FScriptErrors).Run();
  // The measures shown as ranks get them with the cells (of the final
  // build: a ranking build holds only the ranked cells).
  for (int16_t i = 0; i < GetCount() && !FRankingBuild; ++i)
    if (pvxIsRankMode(GetMeasure(i)->DisplayAs())) CalcRank(i);
}

// Hands the errors over once: the swap leaves the member empty, so a second call returns nothing
// until another build has reported some.
std::vector<std::string> TpvxMeasuresContainer::TakeScriptErrors() {
  std::vector<std::string> errors;
  errors.swap(FScriptErrors);
  return errors;
}
