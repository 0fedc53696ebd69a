/*
 * Keeps the measures of a slice and the band, a pseudo-field that places them on the page or on an
 * axis. A measure field holds the settings of one measure, and its setters store a value and
 * report the change, mostly through a slice bracket whose flags name what must be redone. The
 * container holds the measure list and the cell matrix, both addressed by the same measure index,
 * so inserting, moving and deleting handle them together and then tell the axis that holds the
 * band. For a build, CreateMeasurePropArrays1 derives the function of each level pair,
 * CreateMeasurePropArrays2 condenses that table into flags, and CreateTotalPositionArray settles
 * where totals stand.
 */
#include "slice/pvxmeasures.h"

#include <algorithm>

#include "cube/pvxcube.h"
#include "foundation/pvxcodeutils.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxformats.h"
#include "foundation/pvxres.h"
#include "foundation/pvxxml.h"
#include "rtl/exceptions.h"
#include "slice/pvxaxis.h"
#include "slice/pvxslice.h"
#include "slice/pvxslicefields.h"

namespace {

// The flags of an axis that holds the band: refill its visible nodes.
TpvxChangesInSlice AxisPair(const TpvxFieldsContainer* AContainer) {
  // A null container or one that is not an axis gives an empty set, so callers can add the result
  // without testing it.
  if (!AContainer) return {};
  if (AContainer->Region() == rf_CapXAx) return {chs_NeedFillVisibleX, chs_XAxis};
  if (AContainer->Region() == rf_CapYAx) return {chs_NeedFillVisibleY, chs_YAxis};
  return {};
}

// The visible-fill and region flags of the region that holds the band.
TpvxChangesInSlice BandFlagsOf(const TpvxFieldsContainer* AContainer) {
  // AContainer must not be null here; the callers test it first. A region that is neither axis
  // counts as the page.
  const TpvxRegionOfField r = AContainer->Region();
  return r == rf_CapXAx || r == rf_CapYAx ? AxisPair(AContainer) : TpvxChangesInSlice{chs_Page};
}

// The axes whose hide-zeros option is on: what they hide depends on the
// band's place and on which measures show.
TpvxChangesInSlice HideZerosRefill(const TpvxSlice* ASlice) {
  TpvxChangesInSlice r;
  if (ASlice->HideColZeros()) r += chs_NeedFillVisibleX;
  if (ASlice->HideRowZeros()) r += chs_NeedFillVisibleY;
  return r;
}

}  // namespace

// ========================================================== measure field

TpvxMeasureField::TpvxMeasureField(TpvxMeasureFields* AFieldsOfRegion) : TpvxCommonFieldOfRegion(AFieldsOfRegion) {
  // Sets up just the format, the highlights and the link to the container. The container's
  // LoadFromXML uses this form and then fills in the settings from the stored item.
  InitDefaults(AFieldsOfRegion);
}

// A count with neither a slice field nor a caption gets a caption put together from two resource
// strings. In other cases the given caption is used as it is, even when empty.
TpvxMeasureField::TpvxMeasureField(TpvxMeasureFields* AFieldsOfRegion, TpvxAgrFunc AAgrFunc,
                                   TpvxSliceField* ASliceField, const std::string& AName, const std::string& ACaption)
    : TpvxCommonFieldOfRegion(AFieldsOfRegion, AName,
                              !ASliceField && AAgrFunc == af_Count && ACaption.empty()
                                  ? pvxResources()->Get("sCountPrefix") + pvxResources()->Get("SCounter")
                                  : ACaption) {
  // Has to come before the format copy below, because it creates the FFormat object that the copy
  // is assigned to.
  InitDefaults(AFieldsOfRegion);
  FTotalPosition = pvtp_After;
  FAgrFunc = AAgrFunc;
  FSliceField = ASliceField;
  // A copy: later changes of the field's format do not reach the measure.
  if (auto* cubeField = dynamic_cast<TpvxCommonSliceCubeField*>(ASliceField))
    if (TpvxFormat* f = cubeField->GetDisplayFormat()) FFormat->Assign(f);
  // Totals start with the same function as the details. It takes effect separately once
  // FUseDifferentAggForTotals is on.
  FAgrFuncForTotals = AAgrFunc;
  FUseXAxisTotalsAsBase = true;
  FConflictResolve = tcrEmptyValue;
  FAlignment = taRightJustify;
  FVisible = true;
  FDisplayAs = da_Value;
  FScriptOrder = -1;
  FCalcAllCells = false;
}

// Shared by both constructors. The handlers capture this, so the format and the highlights report
// their changes through this measure. Without a region FMeasuresContainer is null, which is why
// the methods that use it test it first.
void TpvxMeasureField::InitDefaults(TpvxMeasureFields* AFieldsOfRegion) {
  FFormat = new TpvxFormat();
  FFormat->OnChange = [this](TObject* Sender) { DoFormatChange(Sender); };
  FMeasuresContainer = AFieldsOfRegion ? AFieldsOfRegion->Measures() : nullptr;
  FHighlights = std::make_unique<TpvxMeasureHighlights>(this);
  FHighlights->OnChange = [this](TObject*) { Changed(); };
}

TpvxMeasureField::~TpvxMeasureField() {
  ClearMeasurePropArray();
  ClearTotalPositionArray();
  // The handler captures this. Cutting it here keeps a format that is still referenced elsewhere
  // from calling into a destroyed measure.
  if (FFormat) FFormat->OnChange = nullptr;
}

// Copies the content of Value into the measure's own format object instead of taking the object
// over. Null or an equal format changes nothing and sends no event.
void TpvxMeasureField::SetDisplayFormat(TpvxFormat* Value) {
  // The format's change event sends the change.
  if (Value && !FFormat->Equal(Value)) FFormat->Assign(Value);
}

// Picks the format by the function passed in, not by FAgrFunc, because totals may use another
// function than details. A count over a field with, say, a date format would show a number as a
// date, so it falls back to the integer format of the cube, or of the default settings when there
// is no cube.
TpvxFormat* TpvxMeasureField::ShownFormat(TpvxAgrFunc AFunc) const {
  if ((AFunc != af_Count && AFunc != af_CountOfUnique) || pvxIsPlainNumberFormat(*FFormat)) return FFormat;
  // The display format stays as the field gave it (a layout keeps it, the
  // editor shows it); only what the count shows with differs.
  const TpvxSlice* s = FMeasuresContainer ? FMeasuresContainer->Slice() : nullptr;
  const TpvxCube* cube = s ? s->Cube() : nullptr;
  return (cube ? cube->Formats() : pvDefaultSettingsStore()->Format())->IntegerFormat();
}

// The first test selects the table: if the base axis is Y and Y is asked for, false == false picks
// the base table, and asking for X picks the second one. Before a build, or for a level outside
// the table, the measure's own default position is the answer.
TpvxTotalPosition TpvxMeasureField::GetTotalPositionByLevel(bool AXAxis, int16_t ALevelIndex) const {
  if (!FMeasuresContainer || FMeasuresContainer->IsCleared()) return FTotalPosition;
  const auto& table =
      AXAxis == FMeasuresContainer->BaseAxisIsX() ? FTotalPositionsInLevelsListBase : FTotalPositionsInLevelsListSecond;
  // Slot 0 belongs to the grand total, level -1. With 3 levels the table has 4 slots: level 2
  // reads slot 3, while level 3 would need slot 4 and gets the default. The test for -1 below also
  // rejects lower levels, whose cast to size_t would wrap to a huge number.
  const size_t i = static_cast<size_t>(ALevelIndex + 1);
  return ALevelIndex >= -1 && i < table.size() ? table[i] : FTotalPosition;
}

// ---------------------------------------------------------------- setters

#define PVX_SET_GENERAL(Setter, Type, Field)  \
  void TpvxMeasureField::Setter(Type Value) { \
    if (Field == Value) return;               \
    Field = Value;                            \
    General();                                \
  }

// Several of these settings are inputs of CreateMeasurePropArrays1, whose table is derived per
// build and does not follow a later change by itself, so a new value is reported through
// General(). An equal value returns early, which lets LoadFromXML call the setters without causing
// work for unchanged settings.
PVX_SET_GENERAL(SetAgrFunc, TpvxAgrFunc, FAgrFunc)
PVX_SET_GENERAL(SetSliceField, TpvxSliceField*, FSliceField)
PVX_SET_GENERAL(SetAgrFuncForTotals, TpvxAgrFunc, FAgrFuncForTotals)
PVX_SET_GENERAL(SetUseDifferentAggForTotals, bool, FUseDifferentAggForTotals)
PVX_SET_GENERAL(SetCalcTotalsOnTotals, bool, FCalcTotalsOnTotals)
PVX_SET_GENERAL(SetUseXAxisTotalsAsBase, bool, FUseXAxisTotalsAsBase)
PVX_SET_GENERAL(SetConflictResolve, TpvxTotalsConflictResolve, FConflictResolve)
PVX_SET_GENERAL(SetCalcAllCells, bool, FCalcAllCells)
PVX_SET_GENERAL(SetCalcAllCellsForTotals, bool, FCalcAllCellsForTotals)
#undef PVX_SET_GENERAL

// The script settings always rebuild: the procedure behind a name may have
// changed even when the name did not.
void TpvxMeasureField::SetScriptFunction(const std::string& Value) { StoreAndRebuild(FScriptFunction, Value); }
void TpvxMeasureField::SetScriptOrder(int32_t Value) { StoreAndRebuild(FScriptOrder, Value); }
void TpvxMeasureField::SetFilterScriptFunction(const std::string& Value) {
  StoreAndRebuild(FFilterScriptFunction, Value);
}
void TpvxMeasureField::SetScriptFunctionForTotals(const std::string& Value) {
  StoreAndRebuild(FScriptFunctionForTotals, Value);
}
void TpvxMeasureField::SetScriptOrderForTotals(int32_t Value) { StoreAndRebuild(FScriptOrderForTotals, Value); }

void TpvxMeasureField::SetHighlights(TpvxCustomHighlights* Value) {
  // Assign fires the rules' change event, which sends the change.
  if (Value) FHighlights->Assign(Value);
}

void TpvxMeasureField::SetDisplayAs(TpvxDisplayAs Value) {
  if (FDisplayAs == Value) return;
  TpvxSlice* s = Slice();
  // A measure that belongs to no slice has nothing to notify, so the value is just stored. The
  // other setters that open a bracket follow the same pattern.
  if (!s) {
    FDisplayAs = Value;
    return;
  }
  s->InBracket({chs_Fact}, [&] { FDisplayAs = Value; });
}

void TpvxMeasureField::SetVisible(bool Value) {
  if (FVisible == Value) return;
  TpvxSlice* s = Slice();
  if (!s) {
    FVisible = Value;
    return;
  }
  // On the page a change of visibility concerns the facts alone. On an axis the measures take up
  // places among its nodes, so the visible nodes of that axis are refilled, and so are those of an
  // axis that hides zeros, since what counts as empty depends on which measures show.
  TpvxChangesInSlice changes{chs_Fact};
  if (FMeasuresContainer && FMeasuresContainer->InAxis()) {
    changes += AxisPair(FMeasuresContainer->Container());
    changes += HideZerosRefill(s);
  }
  s->InBracket(changes, [&] { FVisible = Value; });
}

// Changes the default position and leaves the per-level tables alone. Those hold copies made by
// CreateTotalPositionArray and take up the new value when RecreateTotalPositions runs it again.
void TpvxMeasureField::SetTotalPosition(TpvxTotalPosition Value) {
  if (FTotalPosition == Value) return;
  TpvxSlice* s = Slice();
  TpvxChangesInSlice changes;
  if (FMeasuresContainer && FMeasuresContainer->Container()) {
    const TpvxRegionOfField r = FMeasuresContainer->Container()->Region();
    if (r == rf_CapXAx) changes += chs_XTotalPosition;
    if (r == rf_CapYAx) changes += chs_YTotalPosition;
  }
  if (!s) {
    FTotalPosition = Value;
    return;
  }
  s->InBracket(changes, [&] { FTotalPosition = Value; });
}

// The width is normalised before it is compared: with a default of 64, a Value of 64 becomes 0,
// and if 0 is already stored nothing is sent. Without a slice the default is unknown and the width
// is kept as given. The flag depends on where the band stands, with the page as the fallback.
void TpvxMeasureField::SetCaptionWidth(int16_t Value) {
  TpvxSlice* s = Slice();
  const int16_t v = (s && Value == s->DefaultColWidth()) ? int16_t(0) : Value;
  if (v == FCaptionWidth) return;
  TpvxChangesInSlice changes{chs_CapPageWidth};
  if (FMeasuresContainer && FMeasuresContainer->Container()) {
    const TpvxRegionOfField r = FMeasuresContainer->Container()->Region();
    if (r == rf_CapXAx) changes = {chs_CapXWidth};
    if (r == rf_CapYAx) changes = {chs_CapYWidth};
  }
  if (!s) {
    FCaptionWidth = v;
    return;
  }
  s->InBracket(changes, [&] { FCaptionWidth = v; });
}

namespace {
// A band size equal to the slice's default is stored as 0; answers whether
// the stored size changed.
bool StoreBandSize(int16_t& AField, int16_t Value, int32_t ADefault) {
  // With a default of 20, a Value of 20 is stored as 0 and a Value of 30 as 30. Passing 20 again
  // when 0 is stored answers false, so the caller sends no change.
  const int16_t v = Value == ADefault ? int16_t(0) : Value;
  if (v == AField) return false;
  AField = v;
  return true;
}
}  // namespace

// Without a slice the default is given as -1, which no real size equals, so the size is stored
// unchanged. The value is already in place when the bracket opens; its empty body serves just to
// send the flag.
void TpvxMeasureField::SetHeight(int16_t Value) {
  TpvxSlice* s = Slice();
  if (!StoreBandSize(FHeight, Value, s ? s->DefaultRowHeight() : -1) || !s) return;
  s->InBracket({chs_XHeight}, [] {});
}

void TpvxMeasureField::SetWidth(int16_t Value) {
  TpvxSlice* s = Slice();
  if (!StoreBandSize(FWidth, Value, s ? s->DefaultColWidth() : -1) || !s) return;
  s->InBracket({chs_YWidth}, [] {});
}

// -------------------------------------------------------------------- XML

void TpvxMeasureField::SaveToXML(TpvxXMLItem* AItem) {
  TpvxCommonFieldOfRegion::SaveToXML(AItem);
  // The slice field is saved by name, since a pointer means nothing in a layout. A measure without
  // a field writes an empty name, which LoadFromXML turns back into a null link.
  AItem->SetProp("field_name", FSliceField ? FSliceField->FieldName() : std::string());
  AItem->SetProp("AgrFunc", EnumToName(FAgrFunc));
  AItem->SetBoolProp("Visible", FVisible);
  AItem->SetProp("DisplayAs", EnumToName(FDisplayAs));
  AItem->SetProp("ScriptFunction", FScriptFunction);
  AItem->SetIntProp("ScriptOrder", FScriptOrder);
  AItem->SetProp("FilterScriptFunction", FFilterScriptFunction);
  AItem->SetProp("ScriptFunctionForTotals", FScriptFunctionForTotals);
  AItem->SetIntProp("ScriptOrderForTotals", FScriptOrderForTotals);
  AItem->SetBoolProp("CalcAllCells", FCalcAllCells);
  AItem->SetBoolProp("CalcAllCellsForTotals", FCalcAllCellsForTotals);
  AItem->SetProp("DefaultTotalPosition", EnumToName(FTotalPosition));
  AItem->SetBoolProp("UseDifferentAggForTotals", FUseDifferentAggForTotals);
  AItem->SetProp("AgrFuncForTotals", EnumToName(FAgrFuncForTotals));
  AItem->SetBoolProp("CalcTotalsOnTotals", FCalcTotalsOnTotals);
  AItem->SetBoolProp("UseXAxisTotalsAsBase", FUseXAxisTotalsAsBase);
  AItem->SetProp("ConflictResolve", EnumToName(FConflictResolve));
  FHighlights->SaveToXml(AItem->Add("HIGHLIGHTS"));
}

void TpvxMeasureField::LoadFromXML(TpvxXMLItem* AItem) {
  TpvxCommonFieldOfRegion::LoadFromXML(AItem);
  TpvxSlice* s = Slice();
  const std::string fieldName = AItem->GetProp("field_name");
  // The link is resolved by name at this point, so the slice's fields must be loaded before its
  // measures. It is set directly, not through SetSliceField, and so raises no change of its own.
  FSliceField = s && s->SliceFields() && !fieldName.empty() ? s->SliceFields()->GetItemByName(fieldName) : nullptr;
  // An absent or unknown name keeps the value in range: the function
  // indexes the processor table and the function sets.
  SetAgrFunc(pvxEnumPropOr<TpvxAgrFunc>(AItem, "AgrFunc", FAgrFunc));
  SetCalcAllCells(AItem->GetBoolProp("CalcAllCells"));
  SetVisible(AItem->GetBoolProp("Visible"));
  SetDisplayAs(pvxEnumPropOr<TpvxDisplayAs>(AItem, "DisplayAs", FDisplayAs));
  SetScriptFunction(AItem->GetProp("ScriptFunction"));
  SetScriptOrder(AItem->GetIntProp("ScriptOrder"));
  SetFilterScriptFunction(AItem->GetProp("FilterScriptFunction"));
  SetTotalPosition(pvxEnumPropOr<TpvxTotalPosition>(AItem, "DefaultTotalPosition", FTotalPosition));
  SetUseDifferentAggForTotals(AItem->GetBoolProp("UseDifferentAggForTotals"));
  SetAgrFuncForTotals(pvxEnumPropOr<TpvxAgrFunc>(AItem, "AgrFuncForTotals", FAgrFuncForTotals));
  SetCalcAllCellsForTotals(AItem->GetBoolProp("CalcAllCellsForTotals"));
  SetScriptFunctionForTotals(AItem->GetProp("ScriptFunctionForTotals"));
  SetScriptOrderForTotals(AItem->GetIntProp("ScriptOrderForTotals"));
  SetCalcTotalsOnTotals(AItem->GetBoolProp("CalcTotalsOnTotals"));
  SetUseXAxisTotalsAsBase(AItem->GetBoolProp("UseXAxisTotalsAsBase"));
  SetConflictResolve(pvxEnumPropOr<TpvxTotalsConflictResolve>(AItem, "ConflictResolve", FConflictResolve));
  // The highlights are looked up among the child items by name. An item without such a child
  // leaves the current rules untouched.
  for (int i = 0; i < AItem->Count(); ++i)
    if (AItem->GetItems(i)->Name() == "HIGHLIGHTS") FHighlights->LoadFromXml(AItem->GetItems(i));
}

// ------------------------------------------------------- computed state

void TpvxMeasureField::CreateMeasurePropArrays1(int16_t ABaseLevels, int16_t ASecondLevels, bool ABaseAxisIsX) {
  // Fills a table with one entry per pair of a base level and a second level, where level -1 is
  // the grand total. With B = 2 and S = 1 it has 3 x 2 = 6 entries: the pair (1, 0) is the detail
  // and the other five are totals.
  const int B = ABaseLevels, S = ASecondLevels;
  FMeasurePropInLevelsListArray.assign(static_cast<size_t>(B + 1),
                                       std::vector<TpvxMeasurePropInLevels>(static_cast<size_t>(S + 1)));
  // Runs from the deepest level up to the grand total, because the entry for a total below reads
  // its neighbours one level deeper, (b + 1, s) and (b, s + 1), which must be filled by then.
  for (int b = B - 1; b >= -1; --b)
    for (int s = S - 1; s >= -1; --s) {
      TpvxMeasurePropInLevels& p = PropInLevels(b, s);
      const bool detail = b == B - 1 && s == S - 1;
      if (FUseDifferentAggForTotals && !detail) {
        p.AgrFunc = FAgrFuncForTotals;
        p.CreateAllCells = CreateAllCellsForTotals();
        p.ScriptFunction = FScriptFunctionForTotals;
        p.ScriptOrder = FScriptOrderForTotals;
      } else {
        p.AgrFunc = FAgrFunc;
        p.CreateAllCells = CreateAllCells();
        p.ScriptFunction = FScriptFunction;
        p.ScriptOrder = FScriptOrder;
      }
      // A function that runs no script must not carry a script name or order left over from an
      // earlier choice of function.
      if (!SCRIPTFUNCS.Contains(p.AgrFunc)) {
        p.ScriptFunction.clear();
        p.ScriptOrder = 0;
      }
      if (!CANCREATEALLCELLSFUNCS.Contains(p.AgrFunc)) p.CreateAllCells = false;
      p.Variance = VARIANCEFUNCS.Contains(p.AgrFunc);
      p.FinalNeed = FINALFUNCS.Contains(p.AgrFunc);
      p.RestrucNeed = RESTRUCFUNCS.Contains(p.AgrFunc);
      // A formula is excluded: its total is worked out by the formula itself and not put together
      // from other totals.
      p.UseTotalToCalc = p.AgrFunc != af_Formula && FCalcTotalsOnTotals;
      // From here on UseTotalOfBaseAxis tells where the total is built from: true means the next
      // deeper base level, (b + 1, s), and false the next deeper second level, (b, s + 1).
      if (!p.UseTotalToCalc) continue;
      // At the deepest second level just the base axis can have something deeper to build from.
      // The detail pair has nothing below it on either axis, so it is worked out directly.
      if (s == S - 1) {
        if (b == B - 1)
          p.UseTotalToCalc = false;
        else
          p.UseTotalOfBaseAxis = true;
      } else if (b == B - 1) {
        // The base axis is at its deepest level here, which leaves the second axis as the source.
        p.UseTotalOfBaseAxis = false;
      } else {
        // Both axes have a deeper level here. A neighbour whose function is af_None holds no value
        // to build from, so it is ruled out, and with both ruled out the entry is worked out
        // directly. If both will do, the user's preference decides: with X preferred and Y as the
        // base axis, false == true gives false, so the second axis, X, is used.
        const bool f1None = PropInLevels(b + 1, s).AgrFunc == af_None;
        const bool f2None = PropInLevels(b, s + 1).AgrFunc == af_None;
        if (f1None && f2None)
          p.UseTotalToCalc = false;
        else if (f1None)
          p.UseTotalOfBaseAxis = false;
        else if (f2None)
          p.UseTotalOfBaseAxis = true;
        else
          p.UseTotalOfBaseAxis = ABaseAxisIsX == FUseXAxisTotalsAsBase;
      }
    }
  FillPairSettings();
}

void TpvxMeasureField::FillPairSettings() {
  // Gives the cells their own copy of the function and the create-all flag for each level pair, in
  // the same shape as the table. It is a copy, so it has to be made again whenever the table is
  // rebuilt.
  FCells.PairSettings.assign(FMeasurePropInLevelsListArray.size(), {});
  for (size_t b = 0; b < FMeasurePropInLevelsListArray.size(); ++b)
    for (const TpvxMeasurePropInLevels& p : FMeasurePropInLevelsListArray[b])
      FCells.PairSettings[b].push_back({p.AgrFunc, p.CreateAllCells});
}

void TpvxMeasureField::CreateMeasurePropArrays2(const std::vector<std::vector<TpvxAgrFunc>>& ABaseAdditional,
                                                const std::vector<std::vector<TpvxAgrFunc>>& ASecondAdditional) {
  // Call once per build, after CreateMeasurePropArrays1 has filled the table. The step up turns an
  // entry value of 1 into 2 passes, numbered 0 and 1. It also means a start value of 0 still gives
  // one pass, so the vector and the clamp below have a valid range.
  ++FPassCount;
  FVarianceExistsArray.assign(static_cast<size_t>(FPassCount), false);
  FVarianceExists = FFinalNeed = FRestrucNeed = FRestrucAdditionalNeed = false;
  for (const auto& row : FMeasurePropInLevelsListArray)
    for (const TpvxMeasurePropInLevels& p : row) {
      // Clamped because it indexes the vector: with 2 passes, a Pass of 5 lands in the last one,
      // 1.
      const size_t pass = static_cast<size_t>(std::clamp(p.Pass, 0, FPassCount - 1));
      if (p.Variance) FVarianceExistsArray[pass] = true;
      if (FVarianceExistsArray[pass]) FVarianceExists = true;
      FFinalNeed = FFinalNeed || p.FinalNeed;
      FRestrucNeed = FRestrucNeed || p.RestrucNeed;
    }
  // Additional totals on either axis can need the final or the restructuring step even when the
  // measure's own functions do not. The restructuring need is also kept in a flag of its own, so
  // that the two causes can be told apart after they are merged.
  for (const auto* side : {&ABaseAdditional, &ASecondAdditional})
    for (const auto& level : *side)
      for (TpvxAgrFunc f : level) {
        if (FINALFUNCS.Contains(f)) FFinalNeed = true;
        if (RESTRUCFUNCS.Contains(f)) FRestrucAdditionalNeed = true;
      }
  FRestrucNeed = FRestrucNeed || FRestrucAdditionalNeed;
  // The unique-value bookkeeping lives in the measure's value store; it
  // starts empty for every build and is freed by the final step.
  if (FFinalNeed) FCells.Store().ClearUnique();
}

void TpvxMeasureField::CreateTotalPositionArray(TpvxAxisContainer* ABase, TpvxAxisContainer* ASecond) {
  auto fill = [&](TpvxAxisContainer* AAxis, std::vector<TpvxTotalPosition>& ATable) {
    ATable.clear();
    // With no axis the table stays empty, and GetTotalPositionByLevel then answers with the
    // measure's default.
    if (!AAxis) return;
    const int16_t levels = AAxis->GetLevelCount();
    // One slot for the grand total plus one per level, starting at pvtp_Before. A tree axis keeps
    // that value throughout, whatever the measure or its fields say.
    ATable.assign(static_cast<size_t>(levels + 1), pvtp_Before);
    if (AAxis->AxisType() == at_Tree) return;
    ATable[0] = AAxis->UseGrandTotalPositionFromMeasure() ? FTotalPosition : AAxis->GrandTotalPosition();
    const int32_t fields = AAxis->FieldCount();
    for (int l = levels - 1; l >= 0; --l) {
      // A level with no field behind it keeps pvtp_Before. With 3 levels and 2 fields, slot 3 is
      // left alone, while slots 2 and 1 follow the fields or, where a field says so, the measure.
      if (l >= fields) continue;
      TpvxAxisField* f = AAxis->Fields()->GetItem(l);
      ATable[static_cast<size_t>(l + 1)] = f->UseTotalPositionFromMeasure() ? FTotalPosition : f->TotalPosition();
    }
  };
  fill(ABase, FTotalPositionsInLevelsListBase);
  fill(ASecond, FTotalPositionsInLevelsListSecond);
}

// Besides the tables this drops the unique-value bookkeeping in the measure's store, which belongs
// to the same build.
void TpvxMeasureField::ClearMeasurePropArray() {
  FCells.Store().ClearUnique();
  FVarianceExistsArray.clear();
  FMeasurePropInLevelsListArray.clear();
}

void TpvxMeasureField::ClearTotalPositionArray() {
  FTotalPositionsInLevelsListBase.clear();
  FTotalPositionsInLevelsListSecond.clear();
}

// ======================================================= measures region

TpvxMeasureFields::TpvxMeasureFields(TpvxMeasuresContainer* AMeasures)
    : TpvxCommonFieldsOfRegion(AMeasures), FMeasures(AMeasures) {}

// The band starts on the page, so the slice must have its page container before it creates this
// object. The region given to the base class is that of the measures themselves; where the band
// stands is told by FContainer.
TpvxMeasuresContainer::TpvxMeasuresContainer(TpvxSlice* ASlice)
    : TpvxSliceContainer(ASlice, rf_CapFacts),
      FContainer(ASlice->PageContainer()),
      FMeasureFields(std::make_unique<TpvxMeasureFields>(this)),
      FCaption(pvxResources()->Get("sMeasures")) {}

// Clear walks the measures to drop what they hold, so it has to run before the list that owns them
// is released.
TpvxMeasuresContainer::~TpvxMeasuresContainer() {
  Clear();
  FMeasureFields.reset();
}

bool TpvxMeasuresContainer::InAxis() const {
  return FContainer && (FContainer->Region() == rf_CapXAx || FContainer->Region() == rf_CapYAx);
}

void TpvxMeasuresContainer::SetContainer(TpvxFieldsContainer* AContainer) {
  if (!FSlice->CubeActive() || AContainer == FContainer) return;
  // The bracket closes with the flags the body adds to the set.
  TpvxChangesInSlice changes{chs_MeasuresFieldPosition, chs_Fact};
  FSlice->InBracket(changes, [&] {
    // FContainer changes before the axes are told, so code they run in response already sees the
    // band in its new place.
    TpvxFieldsContainer* old = FContainer;
    FContainer = AContainer;
    if (auto* axis = dynamic_cast<TpvxAxisContainer*>(old)) {
      // The band takes up a level of its own on an axis. An axis with 2 levels has a real count of
      // 3 while it holds the band and goes back to 2 here. The count is set first, so that
      // MeasuresDeleted works with the right depth.
      axis->SetRealLevelCount(axis->GetLevelCount());
      axis->MeasuresDeleted();
    }
    // Both the place left and the place entered must be redrawn. Moving from the X axis to the
    // page therefore gathers the X flags here and chs_Page further down.
    if (old) changes += BandFlagsOf(old);
    if (auto* axis = dynamic_cast<TpvxAxisContainer*>(AContainer)) {
      // The counterpart of the step above: one more level for the band, set before the axis is
      // told about the measures.
      axis->SetRealLevelCount(static_cast<int16_t>(axis->GetLevelCount() + 1));
      axis->MeasuresInserted();
    }
    if (AContainer) changes += BandFlagsOf(AContainer);
    // Hide zeros acts only while the band stands on an axis, and reads the
    // cells by the axis that holds it: the other axis refills too.
    changes += HideZerosRefill(FSlice);
  });
}

// The band stays in its region and changes its place within it. The axis receives the old
// position, since FPosition already holds the new one when MeasuresMoved runs.
void TpvxMeasuresContainer::SetPosition(int16_t APosition) {
  if (APosition == FPosition) return;
  TpvxChangesInSlice changes{chs_MeasuresFieldPosition, chs_Fact};
  FSlice->InBracket(changes, [&] {  // closes with the flags the body adds
    const int16_t old = FPosition;
    FPosition = APosition;
    if (auto* axis = dynamic_cast<TpvxAxisContainer*>(FContainer)) axis->MeasuresMoved(old);
    if (FContainer) changes += BandFlagsOf(FContainer);
  });
}

// Null while the band is on the page, so the callers below use the result itself as the test for
// whether an axis has to be told.
TpvxAxisContainer* TpvxMeasuresContainer::HoldingAxis() const {
  return InAxis() ? dynamic_cast<TpvxAxisContainer*>(FContainer) : nullptr;
}

// Differs from BandFlagsOf in that a band on the page gives an empty set and not chs_Page.
TpvxChangesInSlice TpvxMeasuresContainer::BandAxisFlags() const {
  return InAxis() ? AxisPair(FContainer) : TpvxChangesInSlice();
}

int32_t TpvxMeasuresContainer::AddMeasure(TpvxSliceField* ASliceField, const std::string& AName,
                                          const std::string& ACaption, TpvxAgrFunc AAgrFunc) {
  return AddMeasure(new TpvxMeasureField(FMeasureFields.get(), AAgrFunc, ASliceField, AName, ACaption), true);
}

// Appends the measure and returns its index, taken from the count before the insertion. The list
// takes ownership of AField.
int32_t TpvxMeasuresContainer::AddMeasure(TpvxMeasureField* AField, bool ADoStopChange) {
  const int32_t index = GetCount();
  InsertMeasure(AField, static_cast<int16_t>(index), ADoStopChange);
  return index;
}

// With ADoStopChange false the measure just enters the list: no bracket opens and the holding axis
// is not told, so both are up to the caller.
void TpvxMeasuresContainer::InsertMeasure(TpvxMeasureField* AField, int16_t AIndex, bool ADoStopChange) {
  auto insert = [&] {
    // The matrix follows measure indexes: a new measure makes it stale
    // until the recalculation this bracket asks for rebuilds it.
    FMatrix.Clear();
    // The field may have been made elsewhere, so it is tied to this region before it enters the
    // list.
    AField->SetOwner(FMeasureFields.get());
    FMeasureFields->Insert(AField, AIndex);
  };
  if (!ADoStopChange) {
    insert();
    return;
  }
  FSlice->InBracket({chs_CapMeasures}, [&] {
    insert();
    // Told after the insertion, so that AIndex already refers to the new measure when the axis
    // looks it up.
    if (TpvxAxisContainer* axis = HoldingAxis()) axis->MeasureInserted(AIndex);
  });
}

void TpvxMeasuresContainer::InsertMeasure(TpvxSliceField* ASliceField, const std::string& AName,
                                          const std::string& ACaption, TpvxAgrFunc AAgrFunc, int16_t AIndex) {
  InsertMeasure(new TpvxMeasureField(FMeasureFields.get(), AAgrFunc, ASliceField, AName, ACaption), AIndex, true);
}

void TpvxMeasuresContainer::InsertCalcMeasure(const std::string& AName, const std::string& ACaption,
                                              TpvxAgrFunc AAgrFunc, const std::string& AScriptFunctionName,
                                              const std::string& AScriptFunctionCode, int16_t AIndex) {
  // A calculated measure needs a function that runs a script, so others are replaced with
  // af_Formula. This comes before the event type is chosen, because af_FormulaDetail uses a
  // different event from the rest.
  if (!SCRIPTFUNCS.Contains(AAgrFunc)) AAgrFunc = af_Formula;
  const char* eventType = AAgrFunc == af_FormulaDetail ? pvxGetValue2Event : pvxGetValueEvent;
  // The slice's own script comes first; the interpreter's script is the fallback when the slice
  // has none.
  TStrings* script = FSlice->GetScript();
  if (!script && FSlice->Interpreter()) script = FSlice->Interpreter()->GetScript();
  const std::string language = FSlice->GetScriptLanguage();
  // The procedure goes in first: when the script has no main block the
  // error passes on and no measure is made.
  if (!script) throw Exception(pvxResources()->Get("dsCantFindProc"));
  // A handler that already exists under this name is reused as it stands, and AScriptFunctionCode
  // is then ignored. The code is added when no such handler is found.
  if (pvxLocateEventHandler(script, language, AScriptFunctionName, eventType) < 0)
    pvxAddEventWCode(script, language, eventType, AScriptFunctionName, AScriptFunctionCode);
  auto field = std::make_unique<TpvxMeasureField>(FMeasureFields.get(), AAgrFunc, AName, ACaption);
  // One bracket surrounds both steps. The script name is set before the insertion, so the measure
  // already knows its procedure when it enters the list. The unique_ptr owns the field until
  // release hands it over, so an exception before that point frees it.
  FSlice->InBracket({}, [&] {
    field->SetScriptFunction(AScriptFunctionName);
    InsertMeasure(field.release(), AIndex, true);
  });
}

int32_t TpvxMeasuresContainer::AddCalcMeasure(const std::string& AName, const std::string& ACaption,
                                              TpvxAgrFunc AAgrFunc, const std::string& AScriptFunctionName,
                                              const std::string& AScriptFunctionCode) {
  const int32_t index = GetCount();
  InsertCalcMeasure(AName, ACaption, AAgrFunc, AScriptFunctionName, AScriptFunctionCode, static_cast<int16_t>(index));
  // The index is returned if the list really grew; otherwise the answer is -1. Exceptions from
  // InsertCalcMeasure pass through.
  return GetCount() > index ? index : -1;
}

// An index out of range is ignored. As with InsertMeasure, ADoStopChange false removes the measure
// without a bracket and without telling the axes.
void TpvxMeasuresContainer::DeleteMeasure(int16_t AMeasureIndex, bool ADoStopChange) {
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount()) return;
  auto remove = [&] {
    // The order matters: listeners hear of the deletion while the measure still exists, then its
    // computed state and its part of the matrix go. The list entry goes last, because ClearMeasure
    // reaches the measure by its index and the matrix must drop the same index.
    FSlice->TopNs()->MeasureDeleting(GetMeasure(AMeasureIndex));
    ClearMeasure(AMeasureIndex);
    FMatrix.RemoveMeasure(AMeasureIndex);
    FMeasureFields->Delete(AMeasureIndex);
  };
  if (!ADoStopChange) {
    remove();
    return;
  }
  FSlice->InBracket({chs_CapMeasures}, [&] {
    remove();
    if (TpvxAxisContainer* axis = HoldingAxis()) axis->MeasureDeleted(AMeasureIndex);
    // Both axes are told, whichever holds the band, because each can keep a selected measure by
    // index, and indexes after the deleted one shift.
    FSlice->XAxisContainer()->SelectedMeasureDeleted(AMeasureIndex);
    FSlice->YAxisContainer()->SelectedMeasureDeleted(AMeasureIndex);
  });
}

// Returns false, with no change sent, when either index is out of range or both are the same.
bool TpvxMeasuresContainer::MoveMeasure(int16_t AFromIndex, int16_t AToIndex) {
  if (AFromIndex < 0 || AFromIndex >= GetCount() || AToIndex < 0 || AToIndex >= GetCount() || AFromIndex == AToIndex)
    return false;
  TpvxChangesInSlice changes{chs_Fact};
  FSlice->InBracket(changes, [&] {
    FMeasureFields->Move(AFromIndex, AToIndex);
    // Each measure keeps its cells; only its index changes.
    FMatrix.MoveMeasure(AFromIndex, AToIndex);
    if (TpvxAxisContainer* axis = HoldingAxis()) {
      axis->MeasureMoved(AFromIndex, AToIndex);
      // Just an axis lays out its nodes by measure order, so the refill flags are added only when
      // the band stands on one. They reach the slice when the bracket closes.
      changes += BandAxisFlags();
    }
    FSlice->XAxisContainer()->SelectedMeasureMoved(AFromIndex, AToIndex);
    FSlice->YAxisContainer()->SelectedMeasureMoved(AFromIndex, AToIndex);
  });
  return true;
}

// Drops what was computed for one measure and keeps its settings and its place in the list. Clear
// does the same for the whole list along with the matrix.
void TpvxMeasuresContainer::ClearMeasure(int32_t AMeasureIndex) {
  if (AMeasureIndex < 0 || AMeasureIndex >= GetCount()) return;
  TpvxMeasureField* m = GetMeasure(AMeasureIndex);
  FMatrix.ClearMeasure(AMeasureIndex);
  m->ClearStats();
  m->ClearMeasurePropArray();
  m->ClearTotalPositionArray();
}

// ------------------------------------------------------------ visibility

int16_t TpvxMeasuresContainer::GetVisibleCount() const {
  int16_t n = 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetMeasure(i)->Visible()) ++n;
  return n;
}

// Finds the measure at a position counted among visible ones. AVisIndex drops just when a visible
// measure is passed, since && skips the decrement for hidden ones. With measures shown, hidden,
// shown, an AVisIndex of 1 falls to 0 at the first and matches at the third. A negative index or
// one past the last gives null.
TpvxMeasureField* TpvxMeasuresContainer::GetVisibleMeasures(int32_t AVisIndex) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetMeasure(i)->Visible() && AVisIndex-- == 0) return GetMeasure(i);
  return nullptr;
}

// The reverse of GetVisibleMeasures: for shown, hidden, shown, index 2 gives 1, and index 1 gives
// -1 because that measure is hidden.
int32_t TpvxMeasuresContainer::GetVisibleIndex(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount() || !GetMeasure(AIndex)->Visible()) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < AIndex; ++i)
    if (GetMeasure(i)->Visible()) ++n;
  return n;
}

void TpvxMeasuresContainer::InverseVisible() {
  // The outer bracket has no flags of its own; it groups the SetVisible calls, each of which
  // brings the flags its change needs. The two methods below work the same way.
  FSlice->InBracket({}, [&] {
    for (int32_t i = 0; i < GetCount(); ++i) GetMeasure(i)->SetVisible(!GetMeasure(i)->Visible());
  });
}

void TpvxMeasuresContainer::SetAllVisible() {
  FSlice->InBracket({}, [&] {
    for (int32_t i = 0; i < GetCount(); ++i) GetMeasure(i)->SetVisible(true);
  });
}

void TpvxMeasuresContainer::SetNoneVisible() {
  FSlice->InBracket({}, [&] {
    for (int32_t i = 0; i < GetCount(); ++i) GetMeasure(i)->SetVisible(false);
  });
}

// ------------------------------------------------------ the pseudo-field

int16_t TpvxMeasuresContainer::GetCaptionWidth() const {
  // A stored 0 stands for the slice's default, so the caption follows when that default changes.
  return FCaptionWidth != 0 ? FCaptionWidth : static_cast<int16_t>(FSlice->DefaultColWidth());
}

void TpvxMeasuresContainer::SetCaptionWidth(int16_t Value) {
  const int16_t v = Value == FSlice->DefaultColWidth() ? int16_t(0) : Value;
  if (v == FCaptionWidth) return;
  TpvxChangeInSlice flag = chs_CapPageWidth;
  if (FContainer && FContainer->Region() == rf_CapXAx) flag = chs_CapXWidth;
  if (FContainer && FContainer->Region() == rf_CapYAx) flag = chs_CapYWidth;
  // Reached just when the stored width differs, so setting the default width on a band that
  // already uses it sends nothing.
  FSlice->InBracket({flag}, [&] { FCaptionWidth = v; });
}

void TpvxMeasuresContainer::SetHeight(int16_t Value) {
  if (StoreBandSize(FHeight, Value, FSlice->DefaultRowHeight())) FSlice->InBracket({chs_XHeight}, [] {});
}

void TpvxMeasuresContainer::SetWidth(int16_t Value) {
  if (StoreBandSize(FWidth, Value, FSlice->DefaultColWidth())) FSlice->InBracket({chs_YWidth}, [] {});
}

// ------------------------------------------------------------------ cells

TpvxMeasureValue* TpvxMeasuresContainer::GetCells(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                  int32_t AIndexInSecondLevel, int16_t AMeasureIndex) const {
  // Coordinates are given in base and second order, not in X and Y order; FBaseAxisIsX tells which
  // axis is the base.
  return FMatrix.GetCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, AMeasureIndex);
}

TpvxMeasureValue* TpvxMeasuresContainer::GetBaseAdditionalTotalCells(int16_t ABaseLevel, int16_t ASecondLevel,
                                                                     int32_t AIndexInBaseLevel,
                                                                     int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                                     int16_t AAdditionalTotalIndex) const {
  if (AAdditionalTotalIndex < 0) return nullptr;
  return FMatrix.GetBaseAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                             AMeasureIndex, AAdditionalTotalIndex);
}

TpvxMeasureValue* TpvxMeasuresContainer::GetSecondAdditionalTotalCells(int16_t ABaseLevel, int16_t ASecondLevel,
                                                                       int32_t AIndexInBaseLevel,
                                                                       int32_t AIndexInSecondLevel,
                                                                       int16_t AMeasureIndex,
                                                                       int16_t AAdditionalTotalIndex) const {
  return FMatrix.GetSecondAdditionalTotalCells(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel,
                                               AMeasureIndex, AAdditionalTotalIndex);
}

// A slot has to be read through the store of the measure it belongs to, so AMeasureIndex must be
// the index the slot was fetched with. A missing slot or a bad index gives an unassigned value,
// not an error.
Variant TpvxMeasuresContainer::CellValue(const TpvxMeasureValue* ASlot, int16_t AMeasureIndex) const {
  if (!ASlot || AMeasureIndex < 0 || AMeasureIndex >= GetCount()) return Unassigned();
  return GetMeasure(AMeasureIndex)->Cells().Store().Get(*ASlot);
}

// Turns a pair of tree-wide node indexes into a position in the matrix, or -1 when the matrix is
// cleared or an index is out of range. The base level is read from the tree, while the caller
// supplies the second level, where -1 is the grand total.
int32_t TpvxMeasuresContainer::GetRealIndex(int32_t ABaseIndex, int16_t ASecondLevel, int32_t ASecondIndex) const {
  if (FMatrix.IsCleared()) return -1;
  const TpvxAxisContainer* base = FBaseAxisIsX ? FSlice->XAxisContainer() : FSlice->YAxisContainer();
  const TpvxAxisContainer* second = FBaseAxisIsX ? FSlice->YAxisContainer() : FSlice->XAxisContainer();
  const TpvxAxisTree& bt = base->AxisTree();
  const TpvxAxisTree& st = second->AxisTree();
  if (ABaseIndex < 0 || ABaseIndex >= bt.CellsCount() || ASecondIndex < 0 || ASecondIndex >= st.CellsCount()) return -1;
  const int16_t baseLevel = bt.LevelOf(ABaseIndex);
  // Checked against the matrix's own counts as well as the tree's, because the position is
  // computed from the layout the matrix was built with.
  if (baseLevel >= FMatrix.BaseLevelCount() || ASecondLevel < -1 || ASecondLevel >= FMatrix.SecondLevelCount())
    return -1;
  const int32_t baseNode = bt.IndexInLevel(ABaseIndex);
  if (baseNode >= FMatrix.Base().NodeCount(baseLevel)) return -1;
  return FMatrix.Position(baseLevel, ASecondLevel, baseNode, st.IndexInLevel(ASecondIndex));
}

int32_t TpvxMeasuresContainer::GetDetailRecordsCount(int16_t ABaseLevel, int16_t ASecondLevel,
                                                     int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel) const {
  return FMatrix.GetDetailRecordsCount(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel);
}

int32_t TpvxMeasuresContainer::GetDetailRecords(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                int32_t AIndexInSecondLevel, int32_t ARecIndex) const {
  return FMatrix.GetDetailRecords(ABaseLevel, ASecondLevel, AIndexInBaseLevel, AIndexInSecondLevel, ARecIndex);
}

// The list follows measure indexes. Its pointers lead into the measures themselves, so it must not
// be kept past a change that deletes one of them.
std::vector<TpvxMeasureCells*> TpvxMeasuresContainer::MeasureCellsList() const {
  std::vector<TpvxMeasureCells*> list;
  for (int32_t i = 0; i < GetCount(); ++i) list.push_back(&GetMeasure(i)->Cells());
  return list;
}

// ---------------------------------------------- what the slice asks of it

void TpvxMeasuresContainer::Clear() {
  if (FMatrix.IsCleared()) return;
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    GetMeasure(i)->ClearStats();
    GetMeasure(i)->ClearMeasurePropArray();
    GetMeasure(i)->ClearTotalPositionArray();
  }
  FMatrix.Clear();
}

void TpvxMeasuresContainer::ClearMeasureFields() {
  // Clear comes first because it reaches the computed state through the measures, which the next
  // call removes.
  Clear();
  FMeasureFields->Clear();
}

// Rebuilds just the position tables; cell values stay as they are. The axes go in as base and
// second according to FBaseAxisIsX, the same flag GetTotalPositionByLevel reads to choose a table,
// so the two must agree.
void TpvxMeasuresContainer::RecreateTotalPositions() {
  TpvxAxisContainer* x = FSlice->XAxisContainer();
  TpvxAxisContainer* y = FSlice->YAxisContainer();
  for (int32_t i = 0; i < GetCount(); ++i) {
    GetMeasure(i)->ClearTotalPositionArray();
    GetMeasure(i)->CreateTotalPositionArray(FBaseAxisIsX ? x : y, FBaseAxisIsX ? y : x);
  }
}

// Runs through the whole list, since several measures can use the same field. They stay in the
// list and lose just the link, which would otherwise point to a deleted field.
void TpvxMeasuresContainer::SliceFieldDeleting(TpvxSliceField* ASliceField) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetMeasure(i)->SliceField() == ASliceField) GetMeasure(i)->DetachSliceField();
}

// -------------------------------------------------------------------- XML

void TpvxMeasuresContainer::SaveToXML(TpvxXMLItem* AItem) {
  TpvxSliceContainer::SaveToXML(AItem);
  AItem->SetProp("caption", GetCaption());
  // Writes the width in effect, not the stored 0. With a default of 64 the layout holds 64, and on
  // loading SetCaptionWidth turns it back into 0 if the default is still 64.
  AItem->SetIntProp("CaptionWidth", GetCaptionWidth());
  const TpvxRegionOfField r = FContainer ? FContainer->Region() : rf_Page;
  AItem->SetProp("Region", r == rf_CapXAx ? "X" : r == rf_CapYAx ? "Y" : "");
  AItem->SetIntProp("Position", FPosition);
  // The band collapsed from its menu shows each measure's total alone.
  AItem->SetBoolProp("Collapsed", FCollapsed);
  // One item per measure in list order, which is the order LoadFromXML adds them back in.
  TpvxXMLItem* fields = AItem->Add("fields");
  for (int32_t i = 0; i < GetCount(); ++i) GetMeasure(i)->SaveToXML(fields->Add());
}

void TpvxMeasuresContainer::LoadFromXML(TpvxXMLItem* AItem) {
  TpvxSliceContainer::LoadFromXML(AItem);
  SetCaption(AItem->GetProp("caption"));
  SetCaptionWidth(static_cast<int16_t>(AItem->GetIntProp("CaptionWidth")));
  // Read only when present, so a layout without this property keeps the current state.
  if (AItem->PropExists("Collapsed")) FCollapsed = AItem->GetBoolProp("Collapsed");
  for (int i = 0; i < AItem->Count(); ++i) {
    TpvxXMLItem* fields = AItem->GetItems(i);
    if (fields->Name() != "fields") continue;
    for (int k = 0; k < fields->Count(); ++k) {
      // The measure is filled in before it joins the list, and the unique_ptr frees it if loading
      // throws. It is then appended to whatever the list already holds.
      auto m = std::make_unique<TpvxMeasureField>(FMeasureFields.get());
      m->LoadFromXML(fields->GetItems(k));
      // The matrix goes by measure index, so it cannot stay valid once the list grows. Add is
      // called directly here, without the bracket and axis notice of InsertMeasure.
      FMatrix.Clear();
      FMeasureFields->Add(m.release());
    }
    break;
  }
  // Placing the band comes after the measures are loaded, so the axis that receives it finds them
  // in the list. The position follows last, because SetPosition reports to the container in force
  // at that moment.
  const std::string region = AItem->GetProp("Region");
  if (region == "X") SetContainer(FSlice->XAxisContainer());
  if (region == "Y") SetContainer(FSlice->YAxisContainer());
  SetPosition(static_cast<int16_t>(AItem->GetIntProp("Position")));
}
