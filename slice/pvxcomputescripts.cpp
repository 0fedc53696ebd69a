#include "slice/pvxmatrixcomputation.h"

#include <algorithm>
#include <new>

#include "foundation/pvxres.h"
#include "rtl/exceptions.h"
#include "slice/pvxslicefields.h"

// The filter procedures run once per record, in reading order, for the
// measures that have one.
void TMatrixComputation::RunFilters() {
  if (FiltersDone) return;
  FiltersDone = true;
  TpvxScriptWork work(ScriptRuns);
  FilterPassed.assign(Measures.size(), {});
  for (size_t m = 0; m < Measures.size(); ++m) {
    if (Measure(static_cast<int32_t>(m))->FilterScriptFunction().empty()) continue;
    std::vector<uint8_t>& passed = FilterPassed[m];
    std::vector<uint8_t> byRecord(static_cast<size_t>(GoodCount), 0);
    for (int32_t r = 0; r < GoodCount; ++r)
      byRecord[static_cast<size_t>(r)] =
          CalculateFilter(static_cast<int32_t>(m), RecordNumbers[static_cast<size_t>(r)]);
    passed.assign(static_cast<size_t>(GoodCount), 0);
    for (int32_t k = 0; k < GoodCount; ++k) passed[static_cast<size_t>(k)] = byRecord[static_cast<size_t>(RecordAt(k))];
  }
}

// ---------------------------------------------------------------- formulas

// Visits every existing cell of every measure computed with AFunc at the
// level pairs of the list, in matrix order: (measure, levels, base node, slot
// position, second node, slot, whether the row is dense). The walk is the
// scripts' work: once they are stopped, the cells left are not visited.
template <class F>
std::set<int16_t> TMatrixComputation::ForEachCellOf(const std::vector<std::vector<int16_t>>& ALists, TpvxAgrFunc AFunc,
                                                    F&& AVisit) {
  std::set<int16_t> stoppedAt;
  TpvxScriptWork work(ScriptRuns);
  // The clock is looked at before each row and every so many cells.
  constexpr uint32_t kLook = 255;
  uint32_t visited = 0;
  for (int b = -1; b <= DeepBaseLevel; ++b)
    for (int s = -1; s <= DeepSecondLevel; ++s)
      for (int16_t m : ALists[Pair(b, s)]) {
        TpvxMeasurePropInLevels& p = Measure(m)->PropInLevels(b, s);
        if (p.AgrFunc != AFunc) continue;
        bool stopped = false;
        for (int32_t i = 0; i < BaseShape.NodeCount(b) && !stopped; ++i) {
          const TpvxLevelInCellList& row = Matrix.Row(b, s, i);
          const bool dense = row.Simple || p.CreateAllCells;
          const int32_t n = p.CreateAllCells ? SecondShape.NodeCount(s) : row.Count;
          for (int32_t pos = 0; pos < n && !stopped; ++pos) {
            if ((pos == 0 || (++visited & kLook) == 0) && work.Stopped()) {
              RefuseFormula(m, p);
              stoppedAt.insert(m);
              stopped = true;
              break;
            }
            TpvxMeasureValue* slot = Matrix.SlotAt(b, s, i, pos, m);
            if (!slot) continue;
            AVisit(m, b, s, i, pos, dense ? pos : row.IndexList[pos], slot, dense);
          }
        }
      }
  return stoppedAt;
}

void TMatrixComputation::RefuseFormula(int32_t AMeasure, TpvxMeasurePropInLevels& APair) {
  if (FormulaDisabled(AMeasure, APair)) return;
  FormulaFailed(AMeasure, APair);
  NoteStop(AMeasure, false, "sScriptErrorCalc", ScriptRuns->StopReason());
}

void TMatrixComputation::MakeAllCells() {
  if (!ScriptRuns) {
    Matrix.CreateAllCellsSlots();
    return;
  }
  const int64_t bytes = Matrix.AllCellsBytes();
  if (bytes == 0) return;
  // Past the memory bound none are made, and every script stops: the
  // formulas find the stop when they come to compute.
  TpvxScriptWork work(ScriptRuns);
  if (ScriptRuns->ReserveCells(bytes)) Matrix.CreateAllCellsSlots([&] { return work.Stopped(); });
}

void TMatrixComputation::MainProcFormulas(int32_t APass) {
  const TpvxMeasureProcessor& formula = pvxProcessorOf(af_Formula);
  const std::set<int16_t> stopped = ForEachCellOf(
      MainLists[static_cast<size_t>(APass)], af_Formula,
      [&](int16_t m, int b, int s, int32_t i, int32_t pos, int32_t c, TpvxMeasureValue* slot, bool dense) {
        const Variant v = CalculateMeasure(m, b, s, i, c);
        formula.Func(slot, Store(m), v, 2, -1);
        if (dense) {
          // Additional totals computed by the formula get the plain
          // total's coordinates.
          auto additional = [&](const std::vector<TpvxAgrFunc>& AFuncs, bool ABaseSide) {
            for (size_t k = 0; k < AFuncs.size(); ++k) {
              if (AFuncs[k] != af_Formula) continue;
              const int32_t kk = static_cast<int32_t>(k);
              if (TpvxMeasureValue* add = Matrix.SlotAt(b, s, i, pos, m, ABaseSide ? kk : -1, ABaseSide ? -1 : kk))
                formula.Func(add, Store(m), CalculateMeasure(m, b, s, i, c), 2, -1);
            }
          };
          if (b < DeepBaseLevel) additional(BaseAdditional(b), true);
          if (s < DeepSecondLevel) additional(SecondAdditional(s), false);
        }
        if (APass == 0 && FeedsFormulaTotals(m)) FeedFormulaTotals(m, b, s, i, c, v);
      });
  // The cells a stop did not reach are empty, as a failed formula's are,
  // but fed no total: a count of the cells would show 0 above the cells
  // reached and nothing above the others.
  if (APass == 0)
    for (int16_t m : stopped)
      if (FeedsFormulaTotals(m)) FeedEmptyTotals(m);
}

void TMatrixComputation::FeedEmptyTotals(int32_t AMeasure) {
  TpvxMeasureField* mf = Measure(AMeasure);
  const std::vector<std::vector<int16_t>>& lists = MainLists[0];
  for (int b = -1; b <= DeepBaseLevel; ++b)
    for (int s = -1; s <= DeepSecondLevel; ++s) {
      const TpvxMeasurePropInLevels& p = mf->PropInLevels(b, s);
      const std::vector<int16_t>& list = lists[Pair(b, s)];
      if (p.AgrFunc == af_Formula || std::find(list.begin(), list.end(), AMeasure) == list.end()) continue;
      for (int32_t i = 0; i < BaseShape.NodeCount(b); ++i) {
        const int32_t n = p.CreateAllCells ? SecondShape.NodeCount(s) : Matrix.Row(b, s, i).Count;
        for (int32_t pos = 0; pos < n; ++pos)
          FeedSlot(AMeasure, Matrix.SlotAt(b, s, i, pos, AMeasure), p.AgrFunc, Unassigned(), -1, 2);
      }
    }
}

bool TMatrixComputation::FeedsFormulaTotals(int32_t AMeasure) {
  if (FormulaFeedsTotals.size() < Measures.size()) FormulaFeedsTotals.resize(Measures.size(), 0);
  uint8_t& known = FormulaFeedsTotals[static_cast<size_t>(AMeasure)];
  if (known == 0) {
    known = 2;
    TpvxMeasureField* mf = Measure(AMeasure);
    const std::vector<std::vector<int16_t>>& lists = MainLists[0];
    for (int b = -1; b <= DeepBaseLevel && known == 2; ++b)
      for (int s = -1; s <= DeepSecondLevel && known == 2; ++s) {
        const std::vector<int16_t>& list = lists[Pair(b, s)];
        if (mf->PropInLevels(b, s).AgrFunc != af_Formula && std::find(list.begin(), list.end(), AMeasure) != list.end())
          known = 1;
      }
  }
  return known == 1;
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
        const TpvxMeasurePropInLevels& p = mf->PropInLevels(bl, sl);
        const std::vector<int16_t>& list = lists[Pair(bl, sl)];
        if (p.AgrFunc != af_Formula && std::find(list.begin(), list.end(), AMeasure) != list.end()) {
          const int32_t pos = p.CreateAllCells ? c : Matrix.Position(bl, sl, a, c);
          if (pos >= 0) FeedSlot(AMeasure, Matrix.SlotAt(bl, sl, a, pos, AMeasure), p.AgrFunc, AValue, -1, 2);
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
                [&](int16_t m, int b, int s, int32_t i, int32_t, int32_t c, TpvxMeasureValue* slot, bool) {
                  detail.Func(slot, Store(m), CalculateFormulaDetail(m, b, s, i, c, slot, -1, true), 2, -1);
                });
}

// ----------------------------------------------------------------- scripts

void TMatrixComputation::PrepareInterpreter() {
  if (TCommonScriptItems* items = Slice->Measures()) items->ClearItems();
  if (TCommonScriptItems* items = Slice->Dimensions()) items->ClearItems();
  if (TpvxCustomObject* o = Slice->CustomObject()) o->FValue = nullptr;
  Interpreter = Slice->Interpreter();
  bool scripts = false;
  for (int16_t i = 0; i < Container->GetCount(); ++i) {
    TpvxMeasureField* m = Container->GetMeasure(i);
    scripts = scripts || m->GetCalculated() || m->GetCalculatedTotals() || !m->FilterScriptFunction().empty();
  }
  // Compiling is only worth its cost when some measure runs a procedure.
  if (!Interpreter || !scripts) return;
  try {
    CompileFailed = !Interpreter->Compile();
  } catch (const std::exception&) {
    CompileFailed = true;
  }
  // All the procedures spend from one account of lines, time and memory
  // in this recalculation (both builds of a Top-N one); a script that
  // never ends stops there, and the others with it.
  ScriptRuns = dynamic_cast<IpvxScriptRuns*>(Interpreter);
  if (ScriptRuns && Container->OpenScriptAccount()) ScriptRuns->StartRuns();
}

void* TMatrixComputation::Lookup(void*& ACache, const std::string& AName) {
  if (CompileFailed) {
    const std::string msg = Interpreter ? Interpreter->GetErrorMsg() : std::string();
    throw Exception(msg.empty() ? std::string("The script does not compile") : msg);
  }
  if (!ACache && Interpreter) ACache = Interpreter->GetFunctionPointer(AName);
  return ACache;
}

void TMatrixComputation::Report(int32_t AMeasure, const char* AKind, const std::exception& AError, bool AFilter) {
  // A bound stops every script of the computation: one message says so.
  if (ScriptRuns != nullptr && ScriptRuns->RunsStopped()) {
    NoteStop(AMeasure, AFilter, AKind, AError.what());
    return;
  }
  // One message per failing measure and recalculation, however many level
  // pairs or kinds of procedure failed.
  if (!Reported.insert(AMeasure).second) return;
  std::string text;
  if (dynamic_cast<const std::bad_alloc*>(&AError) != nullptr) {
    // The process ran out of memory in the procedure (short of the
    // scripts' own bound): the program's text for it, and where, as a
    // bound's stop says (the platform's own text names no measure).
    text = pvxResText("sOutOfMemory");
    if (!text.empty() && text.back() == '.') text.pop_back();
    text += " in " + ProcedureOf(AMeasure, AFilter) + ".";
  } else {
    text = Interpreter ? Interpreter->GetErrorMsg() : std::string();
    if (text.empty()) text = AError.what();
    text += MissingText(AMeasure, AFilter);
  }
  Errors.push_back(pvxResources()->Get(AKind) + " " + text);
}

void TMatrixComputation::ForgetMissing() {
  for (TCommonScriptItems* items : {Slice->Measures(), Slice->Dimensions()})
    if (items) items->ForgetMissing();
}

std::string TMatrixComputation::MeasureName(int32_t AMeasure) const {
  TpvxMeasureField* m = Measure(AMeasure);
  const std::string caption = m->Caption();
  return caption.empty() ? m->Name() : caption;
}

std::string TMatrixComputation::ProcedureOf(int32_t AMeasure, bool AFilter) const {
  return std::string(AFilter ? "the filter of the measure \"" : "the measure \"") + MeasureName(AMeasure) + "\"";
}

// A measure deleted under a script that reads it (or a field taken off the
// layout) gives the engine's error of a nil object, which names neither the
// procedure nor what it looked for.
std::string TMatrixComputation::MissingText(int32_t AMeasure, bool AFilter) const {
  std::vector<std::string> missing;
  if (TCommonScriptItems* m = Slice->Measures(); m && !m->Missing().empty())
    missing.push_back("the measure \"" + m->Missing() + "\"");
  if (TCommonScriptItems* d = Slice->Dimensions(); d && !d->Missing().empty())
    missing.push_back("the dimension \"" + d->Missing() + "\"");
  if (missing.empty()) return {};
  std::string text = ProcedureOf(AMeasure, AFilter);
  text[0] = 'T';
  text += " reads " + missing[0];
  if (missing.size() > 1) text += " and " + missing[1];
  return ". " + text + (missing.size() > 1 ? ", which are" : ", which is") + " not in the slice.";
}

void TMatrixComputation::NoteStop(int32_t AMeasure, bool AFilter, const char* AKind, const std::string& AReason) {
  TpvxMeasuresContainer::TScriptStop& stop = Container->ScriptStop();
  if (stop.Measure < 0) {
    stop = {AMeasure, AFilter, AKind, AReason};
  } else if (stop.Measure != AMeasure || stop.Filter != AFilter) {
    const std::pair<int32_t, bool> left{AMeasure, AFilter};
    if (std::find(NotComputed.begin(), NotComputed.end(), left) == NotComputed.end()) NotComputed.push_back(left);
  }
  // Its place among the errors is that of the first refused call; the
  // message is made when the computation knows all it left uncomputed.
  if (StopAt == std::string::npos) {
    StopAt = Errors.size();
    Errors.emplace_back();
  }
}

namespace {

// "A", "A" and "B", "A", "B" and "C": names in double quotes.
std::string QuotedList(const std::vector<std::string>& ANames) {
  std::string list;
  for (size_t i = 0; i < ANames.size(); ++i) {
    if (i > 0) list += i + 1 == ANames.size() ? " and " : ", ";
    list += "\"" + ANames[i] + "\"";
  }
  return list;
}

}  // namespace

std::string TMatrixComputation::StopMessage() const {
  const TpvxMeasuresContainer::TScriptStop& stop = Container->ScriptStop();
  std::string text =
      pvxResources()->Get(stop.Kind) + " " + stop.Reason + " in " + ProcedureOf(stop.Measure, stop.Filter) + ".";
  std::vector<std::string> measures, filters;
  for (const auto& [m, filter] : NotComputed) (filter ? filters : measures).push_back(MeasureName(m));
  if (measures.empty() && filters.empty()) return text;
  text += " Not computed in this recalculation: ";
  if (!measures.empty())
    text += std::string(measures.size() == 1 ? "the measure " : "the measures ") + QuotedList(measures);
  if (!measures.empty() && !filters.empty()) text += " and ";
  if (!filters.empty())
    text += std::string(filters.size() == 1 ? "the filter of the measure " : "the filters of the measures ") +
            QuotedList(filters);
  return text + ".";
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
  if (m->FilterScriptError()) return false;
  try {
    ForgetMissing();
    if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(ARecNo);
    void* cache = m->CachedFilterFunction();
    void* func = Lookup(cache, m->FilterScriptFunction());
    m->SetCachedFilterFunction(cache);
    if (ScriptRuns) ScriptRuns->ChargeRunsTo(AMeasure);
    return Interpreter->CallFunction(func, Null()).AsBoolean();
  } catch (const std::exception& e) {
    m->SetFilterScriptError(true);
    Report(AMeasure, "sScriptErrorFilter", e, true);
    return false;
  }
}

void TMatrixComputation::FormulaFailed(int32_t AMeasure, TpvxMeasurePropInLevels& APair) {
  APair.ScriptError = true;
  if (FailedFormulas.size() <= static_cast<size_t>(AMeasure)) FailedFormulas.resize(static_cast<size_t>(AMeasure) + 1);
  FailedFormulas[static_cast<size_t>(AMeasure)] = 1;
}

Variant TMatrixComputation::CalculateMeasure(int32_t AMeasure, int ABaseLevel, int ASecondLevel, int32_t ABaseNode,
                                             int32_t ASecondNode) {
  TpvxMeasurePropInLevels& p = Measure(AMeasure)->PropInLevels(ABaseLevel, ASecondLevel);
  if (FormulaDisabled(AMeasure, p)) return Unassigned();
  try {
    ForgetMissing();
    SetCurrentCell(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
    void* func = Lookup(p.CachedFunction, p.ScriptFunction);
    if (ScriptRuns) ScriptRuns->ChargeRunsTo(AMeasure);
    return Interpreter->CallFunction(func, Null());
  } catch (const std::exception& e) {
    FormulaFailed(AMeasure, p);
    Report(AMeasure, "sScriptErrorCalc", e, false);
    return Unassigned();
  }
}

Variant TMatrixComputation::CalculateFormulaDetail(int32_t AMeasure, int ABaseLevel, int ASecondLevel,
                                                   int32_t ABaseNode, int32_t ASecondNode, TpvxMeasureValue* ASlot,
                                                   int32_t ARecNo, bool AFinal) {
  TpvxMeasurePropInLevels& p = Measure(AMeasure)->PropInLevels(ABaseLevel, ASecondLevel);
  if (FormulaDisabled(AMeasure, p)) return Unassigned();
  auto* cell = reinterpret_cast<TpvxMeasureValueWithPointer*>(ASlot);
  TpvxCustomObject* custom = Slice->CustomObject();
  try {
    ForgetMissing();
    if (custom) custom->FValue = cell->PValue;
    SetCurrentCell(ABaseLevel, ASecondLevel, ABaseNode, ASecondNode);
    if (TpvxSliceFields* f = Slice->SliceFields()) f->SetRow(ARecNo);
    void* func = Lookup(p.CachedFunction, p.ScriptFunction);
    const Variant current = Store(AMeasure).Get(*ASlot);
    if (ScriptRuns) ScriptRuns->ChargeRunsTo(AMeasure);
    Variant result = Interpreter->CallFunction(func, VarArrayOf({current, Variant(AFinal)}));
    if (!AFinal && custom) cell->PValue = custom->FValue;
    return result;
  } catch (const std::exception& e) {
    FormulaFailed(AMeasure, p);
    // A detail formula is a calculation: its failure says so.
    Report(AMeasure, "sScriptErrorCalc", e, false);
    return Unassigned();
  }
}
