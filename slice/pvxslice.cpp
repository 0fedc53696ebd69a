#include "slice/pvxslice.h"

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxfilters.h"
#include "foundation/pvxdefaultsettings.h"
#include "foundation/pvxservices.h"
#include "rtl/scopeguard.h"
#include "slice/pvxchartsmanager.h"
#include "slice/pvxmeasures.h"

namespace {

const TpvxRegionsOfField AllRegions{rf_Page, rf_CapXAx, rf_CapYAx, rf_CapFacts};
const TpvxChangesInSlice FullRebuildChanges{chs_SetCube, chs_SetFilterManager, chs_CubeChanged,
                                            chs_FilterManagerChanged};
const TpvxChangesInSlice DataChanges{chs_FiltersChanged, chs_TopNChanged};
const TpvxChangesInSlice RedrawChanges{chs_XAxis, chs_YAxis, chs_Page, chs_Fact};

}  // namespace

TpvxSlice::TpvxSlice(TComponent* AOwner) : TpvxAbstractSlice(AOwner) {
  FDefaultColWidth = pvDefaultSettingsStore()->ColWidth();
  FDefaultRowHeight = pvDefaultSettingsStore()->RowHeight();
  FSliceFields = std::make_unique<TpvxSliceFields>(this);
  FXAxisContainer = std::make_unique<TpvxAxisContainer>(this, rf_CapXAx);
  FYAxisContainer = std::make_unique<TpvxAxisContainer>(this, rf_CapYAx);
  FPageContainer = std::make_unique<TpvxPageContainer>(this, rf_Page);
  FMeasuresContainer = std::make_unique<TpvxMeasuresContainer>(this);
  FTopNs = std::make_unique<TpvxTopNs>(this);
  FDimensions.reset(CreateDimensions(this));
  FMeasures.reset(CreateMeasures(this));
  FCustomObject.reset(CreateCustomObject(this));
  FInterpreter = CreateInterpreter(this);
  // An interpreter without an engine starts without a language: it takes
  // the slice's, so new handlers are written in it.
  if (FInterpreter && FInterpreter->GetScriptLanguage().empty()) FInterpreter->SetScriptLanguage(FScriptLanguage);
  // Creates the own filter manager and builds the (empty) model once.
  SetFilterManager(nullptr);
  FChartsManager = std::make_unique<TpvxChartsManager>(this);
}

TpvxSlice::~TpvxSlice() {
  // Both links are dropped without brackets or alerts.
  SetComponentState(ComponentState() | csDestroying);
  SetCube(nullptr);
  SetFilterManager(nullptr);
  FInterpreter.reset();
  FChartsManager.reset();
  FCustomObject.reset();
  FMeasures.reset();
  FDimensions.reset();
  FTopNs.reset();
  FPageContainer.reset();
  FYAxisContainer.reset();
  FXAxisContainer.reset();
  FMeasuresContainer.reset();
  FSliceFields.reset();
}

// ------------------------------------------------------------------ links

bool TpvxSlice::OwnsFilterManager() const { return FFilterManager && FFilterManager->Owner() == this; }

bool TpvxSlice::CubeActive() const { return FCube && FCube->Active(); }

void TpvxSlice::SetCube(TpvxCube* Value) {
  if (Value == FCube && Value) return;
  const bool destroying = IsDestroying();
  if (!destroying) StartChange();
  if (FCube) FCube->RemoveFreeNotification(this);
  FCube = Value;
  if (FCube) FCube->FreeNotification(this);
  if (FCube) {
    TpvxComponent* fmCube = FFilterManager ? FFilterManager->GetCube() : nullptr;
    if (FFilterManager && !OwnsFilterManager() && fmCube && fmCube != FCube)
      SetFilterManager(nullptr);
    else if (FFilterManager && (OwnsFilterManager() || !fmCube))
      FFilterManager->SetCube(FCube);
  } else if (destroying) {
    SetFilterManager(nullptr);
  } else if (OwnsFilterManager()) {
    FFilterManager->SetCube(nullptr);
  }
  if (!destroying) StopChange({chs_SetCube});
}

void TpvxSlice::SetFilterManager(TpvxFilterManager* Value) {
  if (Value == FFilterManager && Value) return;
  if (Value && FCube && Value->GetCube() && Value->GetCube() != FCube) return;
  const bool destroying = IsDestroying();
  if (!destroying) StartChange();
  if (TpvxFilterManager* old = FFilterManager) {
    const bool owned = OwnsFilterManager();
    FFilterManager = nullptr;
    old->ListnersManager()->RemoveListner(this);
    if (owned) delete old;
  }
  FFilterManager = Value;
  if (Value) {
    Value->ListnersManager()->AddListner(this);
    if (!FCube && Value->GetCube())
      SetCube(dynamic_cast<TpvxCube*>(Value->GetCube()));
    else if (FCube && !Value->GetCube())
      Value->SetCube(FCube);
  } else if (!destroying) {
    FFilterManager = new TpvxFilterManager(this);
    FFilterManager->ListnersManager()->AddListner(this);
    FFilterManager->SetCube(FCube);
  }
  if (!destroying) StopChange({chs_SetFilterManager});
}

bool TpvxSlice::CubeIsEqual(TObject* ACube) { return ACube == FCube; }

void TpvxSlice::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxAbstractSlice::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent == nullptr) return;
  if (AComponent == FCube)
    SetCube(nullptr);
  else if (AComponent == FFilterManager && !OwnsFilterManager()) {
    // Its listener registration is gone with it.
    FFilterManager = nullptr;
    SetFilterManager(nullptr);
  }
}

// --------------------------------------------------------------- alerts

bool TpvxSlice::ExecuteAction(TBasicAction* Action) {
  auto* action = dynamic_cast<TpvxAction*>(Action);
  if (!action) return false;
  if (auto* cube = dynamic_cast<TpvxCube*>(action->Owner()))
    CubeChanged(cube, action->ChangeAlert());
  else if (auto* fm = dynamic_cast<TpvxFilterManager*>(action->Owner()))
    FilterManagerChanged(fm, action->ChangeAlert());
  return true;
}

namespace {

// The cube field a split alert names: the sub-field of the master at the
// split index, else the top-level field at the field index.
TpvxCommonField* SplitAlertField(TpvxCube* ACube, TpvxCubeChangeAlert* AAlert) {
  if (auto* s = dynamic_cast<TpvxCubeSplitsChangeAlert*>(AAlert)) {
    auto* master = dynamic_cast<TpvxCommonField*>(s->MasterField());
    if (master) {
      TpvxAttributeFields* subs = master->Fields();
      if (subs && s->SplitFieldIndex() >= 0 && s->SplitFieldIndex() < subs->Count())
        return subs->GetItem(s->SplitFieldIndex());
      return nullptr;
    }
  }
  if (ACube && AAlert->FieldIndex() >= 0 && AAlert->FieldIndex() < ACube->Fields()->Count())
    return ACube->Fields()->GetItem(AAlert->FieldIndex());
  return nullptr;
}

bool AxisShowsCubeFields(TpvxAxisContainer* AAxis) {
  for (int32_t i = 0; i < AAxis->FieldCount(); ++i)
    if (dynamic_cast<TpvxCommonSliceCubeField*>(AAxis->Fields()->GetItem(i)->SliceField())) return true;
  return false;
}

}  // namespace

void TpvxSlice::CubeChanged(TpvxCube* Sender, TpvxChangeAlert* AChangeAlert) {
  auto* alert = dynamic_cast<TpvxCubeChangeAlert*>(AChangeAlert);
  if (!alert) return;
  const TpvxChangesInCube& c = alert->ChangesInCube();
  switch (alert->CubeChangeType()) {
    case ccht_Field:
      if (c.Contains(chc_GroupsChanged)) {
        TpvxChangesInSlice changes;
        if (AxisShowsCubeFields(FXAxisContainer.get())) changes += chs_CapXAxis;
        if (AxisShowsCubeFields(FYAxisContainer.get())) changes += chs_CapYAxis;
        if (!changes.Empty()) InBracket(changes, [] {});
      }
      break;
    case ccht_OneSplit:
      if (c.Contains(chc_AddedOneSplit)) {
        InBracket(RedrawChanges, [&] {
          if (TpvxCommonField* f = SplitAlertField(Sender, alert)) FSliceFields->AddCubeField(f);
        });
      } else if (c.Contains(chc_DeletedOneSplit)) {
        // Closes the bracket the deleting alert left open.
        StopChange({chs_FiltersChanged});
      } else if (c.Contains(chc_DeletingOneSplit)) {
        StartChange();
        TpvxCommonField* f = SplitAlertField(Sender, alert);
        int32_t i = f ? FSliceFields->IndexOfCubeField(f) : -1;
        if (i >= 0) {
          TpvxSliceField* sf = FSliceFields->GetItem(i);
          // A measure on the field loses it and shows no values.
          FMeasuresContainer->SliceFieldDeleting(sf);
          FXAxisContainer->RemoveField(sf);
          FYAxisContainer->RemoveField(sf);
          FPageContainer->RemoveField(sf);
          FSliceFields->Delete(i);
        }
      }
      break;
    case ccht_NeedRedraw: InBracket(RedrawChanges, [] {}); break;
    default: break;
  }
}

void TpvxSlice::FilterManagerChanged(TpvxFilterManager* /*Sender*/, TpvxChangeAlert* AChangeAlert) {
  auto* alert = dynamic_cast<TpvxFiltersChangeAlert*>(AChangeAlert);
  if (!alert) return;
  switch (alert->FiltersChangeType()) {
    case fcht_All: InBracket({chs_FilterManagerChanged}, [] {}); break;
    case fcht_EnabledItems: InBracket({chs_FiltersChanged}, [] {}); break;
    case fcht_NeedRedraw:
      // A field filter's mode change recomputed the record filter (one
      // value passes instead of a set, or the reverse): the cells follow.
      if (alert->ChangesInFilters().Contains(chf_UVFilterTypeChanged))
        InBracket({chs_FiltersChanged}, [] {});
      else
        InBracket(RedrawChanges, [] {});
      break;
    case fcht_DisabledItems: break;
  }
}

// -------------------------------------------------------- change bracket

void TpvxSlice::StopChange(const TpvxChangesInSlice& AChanges) {
  if (FChangeSemaphore > 0) return;
  FChanges += AChanges;
  if (!LeaveChangeBracket()) return;
  if (FChanges.Empty()) return;
  TpvxRegionsOfField regions = AllRegions;  // what a failed recalculation repaints
  TpvxMeasuresContainer* measures = FMeasuresContainer.get();
  // Only Top-N builds twice over the same records.
  measures->KeepReadValues(FTopNs->ActiveCount() > 0);
  measures->KeepScriptAccount(true);
  bool built = false;
  {
    // The listeners hear of the bracket whether the recalculation succeeded
    // or failed (a failure passes on once they have).
    TScopeExit close([&] {
      measures->KeepReadValues(false);
      measures->KeepScriptAccount(false);
      // Moved out first: a listener that changes the slice opens a new
      // bracket.
      TpvxChangesInSlice changes = FChanges;
      FChanges = TpvxChangesInSlice();
      if (!built) {
        // Nothing half-built stays behind: the listeners repaint an empty
        // model that still holds its regions, fields and measures. Should
        // clearing fail too, the recalculation's error stays the one the
        // caller hears of (it is the cause), and the alert still goes out
        // so that the listeners drop what they showed of the old model.
        try {
          DestroySlice(true, false);
        } catch (...) {
        }
      }
      SendAlert(changes, regions);
      NotifyStopChange();
    });
    regions = Recalculate();
    built = true;
  }
  ShowScriptErrors();
}

void TpvxSlice::ShowScriptErrors() {
  // The failures of script procedures during the computation are shown
  // once the listeners hold the finished matrix.
  for (const std::string& e : FMeasuresContainer->TakeScriptErrors()) pvxShowMessage(e);
}

void TpvxSlice::SendAlert(const TpvxChangesInSlice& AChanges, const TpvxRegionsOfField& ARegions) {
  Step(rcs_Alert);
  DoChange(new TpvxSliceChangeAlert(SliceChangeTypeOfChanges(AChanges), AChanges, ARegions));
}

void TpvxSlice::Step(TpvxRecalcStep AStep, TpvxAxisContainer* AAxis) {
  if (OnRecalcStep) OnRecalcStep(this, AStep, AAxis);
}

TpvxRegionsOfField TpvxSlice::Recalculate() {
  FSliceTimeStat.Clear();
  FComputeSettings = {pvxComputeWorkers(), FFastPaths};
  // The filters' record passes run on the slice's workers too.
  if (FFilterManager) FFilterManager->SetComputeWorkers(FComputeSettings.Workers);
  const TpvxChangesInSlice& c = FChanges;
  if (c.Intersects(FullRebuildChanges)) {
    FLastRecalcPath = rcp_Full;
    if (CubeActive())
      CreateSlice();
    else
      DestroySlice(false, false);
    return TpvxRegionsOfField();
  }
  if (c.Intersects(DataChanges)) {
    FLastRecalcPath = rcp_Data;
    RecalcData();
    return AllRegions;
  }
  if (!c.Contains(chs_CapXAxis) && !c.Contains(chs_CapYAxis) &&
      !c.Intersects({chs_CapMeasures, chs_ExpandXGroup, chs_ExpandYGroup})) {
    FLastRecalcPath = rcp_Light;
    RecalcLight();
  } else {
    FLastRecalcPath = rcp_Structure;
    RecalcStructure();
  }
  TpvxRegionsOfField regions;
  if (c.Intersects({chs_ChangeAxis, chs_CapXAxis, chs_NeedFillVisibleX, chs_ExpandXGroup, chs_ExpandXNode, chs_ColWidth,
                    chs_XHeight, chs_XSortDirection, chs_XTotalPosition, chs_XTypeSort, chs_XAxisType}))
    regions += TpvxRegionsOfField{rf_CapXAx, rf_CapFacts};
  if (c.Intersects({chs_ChangeAxis, chs_CapYAxis, chs_NeedFillVisibleY, chs_ExpandYGroup, chs_ExpandYNode,
                    chs_RowHeight, chs_YWidth, chs_YSortDirection, chs_YTotalPosition, chs_YTypeSort, chs_YAxisType}))
    regions += TpvxRegionsOfField{rf_CapYAx, rf_CapFacts};
  if (c.Intersects({chs_CapMeasures, chs_MeasuresFieldPosition, chs_Fact})) regions += rf_CapFacts;
  if (c.Intersects({chs_CapMeasures, chs_XAxis, chs_CapXWidth})) regions += rf_CapXAx;
  if (c.Intersects({chs_CapMeasures, chs_YAxis, chs_CapYWidth})) regions += rf_CapYAx;
  if (c.Intersects({chs_CapPage, chs_Page, chs_CapPageWidth})) regions += rf_Page;
  return regions;
}

void TpvxSlice::ResetSortBySelected(bool ADataOnlyForm, bool AKeepOnLoad) {
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  if (ADataOnlyForm) {
    if (x->FieldCount() > 0 && y->DefaultTypeSort() == md_tsa_BySelected) y->StoreDefaultTypeSort(md_tsa_ByAxisValue);
    if (y->FieldCount() > 0 && x->DefaultTypeSort() == md_tsa_BySelected) x->StoreDefaultTypeSort(md_tsa_ByAxisValue);
  } else if (!AKeepOnLoad) {
    if (y->DefaultTypeSort() == md_tsa_BySelected) y->StoreDefaultTypeSort(md_tsa_ByAxisValue);
    if (x->DefaultTypeSort() == md_tsa_BySelected) x->StoreDefaultTypeSort(md_tsa_ByAxisValue);
  }
}

void TpvxSlice::TimedMatrixBuild(bool ARanking) {
  FSliceTimeStatStart.DataBuildTime = GetTickCount();
  Step(rcs_CreateMatrix);
  TpvxMeasuresContainer* measures = FMeasuresContainer.get();
  measures->SetRankingBuild(ARanking);
  {
    TScopeExit plain([&] { measures->SetRankingBuild(false); });
    FMeasuresContainer->CreateMatrix();
  }
  FSliceTimeStat.DataBuildTime += GetTickCount() - FSliceTimeStatStart.DataBuildTime;
}

// Before the first build of a data or structure rebuild: an axis whose
// Top-N condition asks for it is filled again.
void TpvxSlice::PrepareTopNs(bool& AFillX, bool& AFillY) {
  Step(rcs_TopNPrepare);
  FTopNs->Prepare();
  AFillX = AFillX || FTopNs->GetNeedResortXAxis();
  AFillY = AFillY || FTopNs->GetNeedResortYAxis();
}

// After the ranking build: the ranks, and the source trees of the axes
// whose order the ranks change filled again (a filtering Top-N keeps the
// trees); ASortX, ASortY tell which axes the ranks reorder.
void TpvxSlice::CalculateTopNs(bool& ASortX, bool& ASortY) {
  Step(rcs_TopNCalculate);
  FTopNs->Calculate();
  ASortX = FTopNs->GetNeedSortXAxis();
  ASortY = FTopNs->GetNeedSortYAxis();
  if (FTopNs->AsFilter()) return;
  for (auto [a, need] : {std::pair{FXAxisContainer.get(), ASortX}, std::pair{FYAxisContainer.get(), ASortY}})
    if (need) {
      Step(rcs_FillSourceTree, a);
      a->FillSourceTree();
    }
}

void TpvxSlice::RecalcData() {
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  const TpvxChangesInSlice& c = FChanges;
  const bool dataOnly = (c - DataChanges).Empty();
  DestroySlice(true, dataOnly);
  bool xs = c.Contains(chs_CapXAxis);
  bool ys = c.Contains(chs_CapYAxis);
  PrepareTopNs(xs, ys);
  auto FillSource = [&](TpvxAxisContainer* A) {
    Step(rcs_FillSourceTree, A);
    A->FillSourceTree();
  };
  auto OrderAndTrees = [&](bool AResetDataOnly) {
    for (TpvxAxisContainer* a : {x, y}) {
      Step(rcs_FillSourceOrderIndexes, a);
      a->FillSourceOrderIndexes(dataOnly);
    }
    ResetSortBySelected(AResetDataOnly, c.Contains(chs_Load));
    for (TpvxAxisContainer* a : {x, y}) {
      Step(rcs_CreateAxisTree, a);
      a->CreateAxisTree(dataOnly);
    }
  };
  if (xs) FillSource(x);
  if (ys) FillSource(y);
  OrderAndTrees(dataOnly);
  TimedMatrixBuild(FTopNs->ActiveCount() > 0);
  if (FTopNs->ActiveCount() > 0) {
    bool nx = false, ny = false;
    CalculateTopNs(nx, ny);
    OrderAndTrees((c - TpvxChangesInSlice{chs_FiltersChanged}).Empty());
    TimedMatrixBuild();
  }
  FinishAxes();
}

void TpvxSlice::RecalcLight() {
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  const TpvxChangesInSlice& c = FChanges;
  if (c.Contains(chs_XTypeSort)) {
    Step(rcs_SortTree, x);
    x->SortTree();
  }
  if (c.Contains(chs_YTypeSort)) {
    Step(rcs_SortTree, y);
    y->SortTree();
  }
  if (c.Intersects({chs_XTotalPosition, chs_YTotalPosition, chs_XAxisType, chs_YAxisType})) {
    Step(rcs_RecreateTotalPositions);
    FMeasuresContainer->RecreateTotalPositions();
  }
  if (c.Intersects({chs_NeedFillVisibleX, chs_ExpandXNode, chs_XSortDirection, chs_XTotalPosition, chs_XTypeSort,
                    chs_XAxisType})) {
    Step(rcs_FillVisibleArray, x);
    x->FillVisibleArray();
  }
  if (c.Intersects({chs_NeedFillVisibleY, chs_ExpandYNode, chs_YSortDirection, chs_YTotalPosition, chs_YTypeSort,
                    chs_YAxisType})) {
    Step(rcs_FillVisibleArray, y);
    y->FillVisibleArray();
  }
}

void TpvxSlice::RecalcStructure() {
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  TpvxChangesInSlice& c = FChanges;
  if (c.Contains(chs_CapXAxis) || c.Intersects({chs_CapMeasures, chs_ExpandXGroup}))
    if (y->DefaultTypeSort() == md_tsa_BySelected) {
      y->StoreDefaultTypeSort(md_tsa_ByAxisValue);
      c += chs_CapYAxis;
    }
  if (c.Contains(chs_CapYAxis) || c.Intersects({chs_CapMeasures, chs_ExpandYGroup}))
    if (x->DefaultTypeSort() == md_tsa_BySelected) {
      x->StoreDefaultTypeSort(md_tsa_ByAxisValue);
      c += chs_CapXAxis;
    }
  bool xs = c.Contains(chs_CapXAxis);
  bool ys = c.Contains(chs_CapYAxis);
  PrepareTopNs(xs, ys);
  auto Rebuild = [&](TpvxAxisContainer* A, bool AFill, bool AOrder) {
    if (AFill) {
      Step(rcs_FillSourceTree, A);
      A->FillSourceTree();
    }
    // A tree left unbuilt (a failed recalculation cleared the model) is
    // placed again too: the matrix is sized by both trees.
    if (AFill || AOrder || !A->AxisTree().Built()) {
      Step(rcs_FillSourceOrderIndexes, A);
      A->FillSourceOrderIndexes(false);
      Step(rcs_CreateAxisTree, A);
      A->CreateAxisTree(false);
    }
  };
  // A filtering condition left the order indexes and trees of the last
  // build counting only its top records, while the first pass reads every
  // passing record: each axis is placed again before it and after the
  // ranking.
  const bool topNFilters = FTopNs->ActiveCount() > 0 && FTopNs->AsFilter();
  Rebuild(x, xs, topNFilters || c.Contains(chs_ExpandXGroup));
  Rebuild(y, ys, topNFilters || c.Contains(chs_ExpandYGroup));
  TimedMatrixBuild(FTopNs->ActiveCount() > 0);
  if (FTopNs->ActiveCount() > 0) {
    bool nx = false, ny = false;
    CalculateTopNs(nx, ny);
    Rebuild(x, false, xs || nx || topNFilters || c.Contains(chs_ExpandXGroup));
    Rebuild(y, false, ys || ny || topNFilters || c.Contains(chs_ExpandYGroup));
    TimedMatrixBuild();
  }
  FinishAxes();
}

void TpvxSlice::FinishAxes() {
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  if (FChanges.Contains(chs_Load)) {
    if (FSelectedCol >= x->CellsCount()) FSelectedCol = x->CellsCount() - 1;
    if (FSelectedRow >= y->CellsCount()) FSelectedRow = y->CellsCount() - 1;
    if (FSelectedMeasure >= FMeasuresContainer->GetCount()) FSelectedMeasure = FMeasuresContainer->GetCount() - 1;
    // The reference the layout held; an older layout's saved selection.
    if (x->SortsByValue()) {
      Step(rcs_SetSelected, y);
      if (!x->TakeLoadedSortReference()) y->SetSelected(x->DefaultTypeSort());
    }
    if (y->SortsByValue()) {
      Step(rcs_SetSelected, x);
      if (!y->TakeLoadedSortReference()) x->SetSelected(y->DefaultTypeSort());
    }
    x->ForgetLoadedSortReference();
    y->ForgetLoadedSortReference();
  }
  // An axis sorted by value is sorted again on the new cells. So is one
  // whose sort type changed in this bracket (a deleted reference measure
  // returns it to member order): a tree that was not rebuilt still holds
  // the last value order.
  for (auto [a, typeSort] : {std::pair{x, chs_XTypeSort}, std::pair{y, chs_YTypeSort}})
    if (a->SortsByValue() || FChanges.Contains(typeSort)) {
      Step(rcs_SortTree, a);
      a->SortTree();
    }
  for (TpvxAxisContainer* a : {x, y}) {
    Step(rcs_FillVisibleArray, a);
    a->FillVisibleArray();
  }
}

// ------------------------------------------------------ building the model

void TpvxSlice::CreateSlice() {
  Step(rcs_CreateSlice);
  DestroySlice(false, false);
  TpvxAxisContainer* x = FXAxisContainer.get();
  TpvxAxisContainer* y = FYAxisContainer.get();
  if (FCube)
    for (int32_t i = 0; i < FCube->Fields()->Count(); ++i) FSliceFields->AddCubeField(FCube->Fields()->GetItem(i));
  for (TpvxAxisContainer* a : {x, y})
    if (a->DefaultTypeSort() == md_tsa_BySelected) a->StoreDefaultTypeSort(md_tsa_ByAxisValue);
  for (TpvxAxisContainer* a : {x, y}) {
    Step(rcs_FillSourceTree, a);
    a->FillSourceTree();
  }
  FTopNs->SetStep(0);
  for (TpvxAxisContainer* a : {x, y}) {
    Step(rcs_FillSourceOrderIndexes, a);
    a->FillSourceOrderIndexes(false);
  }
  for (TpvxAxisContainer* a : {x, y}) {
    Step(rcs_CreateAxisTree, a);
    a->CreateAxisTree(false);
  }
  for (TpvxAxisContainer* a : {x, y}) {
    Step(rcs_FillVisibleArray, a);
    a->FillVisibleArray();
  }
}

void TpvxSlice::DestroySlice(bool ASaveFields, bool ASaveLevels) {
  Step(rcs_DestroySlice);
  FMeasuresContainer->Clear();
  for (TpvxAxisContainer* a : {FXAxisContainer.get(), FYAxisContainer.get()}) {
    if (ASaveFields) {
      a->ClearAxisTree(ASaveLevels);
    } else {
      a->ClearAxisTree(false);
      a->ClearSourceTree();
      a->Fields()->Clear();
    }
  }
  FXAxisContainer->ReleaseCoordinates();
  FYAxisContainer->ReleaseCoordinates();
  if (ASaveFields) return;
  FPageContainer->Fields()->Clear();
  FMeasuresContainer->ClearMeasureFields();
  FSliceFields->Clear();
  FMeasuresContainer->StoreContainer(FPageContainer.get());
  // The band starts expanded, as the fields' levels do.
  FMeasuresContainer->SetCollapsed(false);
}

void TpvxSlice::SetFieldsOrder(TpvxFieldsOrder Value) {
  if (Value == FFieldsOrder) return;
  FFieldsOrder = Value;
  FSliceFields->SetFieldsOrder(Value);
}

void TpvxSlice::Transpose() {
  InBracket({chs_ChangeAxis}, [&] {
    std::swap(FXAxisContainer, FYAxisContainer);
    FXAxisContainer->SetRegion(rf_CapXAx);
    FYAxisContainer->SetRegion(rf_CapYAx);
    FMeasuresContainer->SetBaseAxisIsX(!FMeasuresContainer->BaseAxisIsX());
    // The axes keep their all-zero marks, so the switches that made them
    // go along: left behind, the marks of the old column axis would hide
    // rows that "Hide row zeros" never hid, and nothing would clear them.
    std::swap(FHideColZeros, FHideRowZeros);
  });
}

void TpvxSlice::SetHideTotalForSingle(bool Value) {
  if (Value == FHideTotalForSingle) return;
  InBracket({chs_NeedFillVisibleX, chs_NeedFillVisibleY}, [&] { FHideTotalForSingle = Value; });
}

void TpvxSlice::SetHideColZeros(bool Value) {
  if (Value == FHideColZeros) return;
  InBracket({chs_NeedFillVisibleX}, [&] {
    FHideColZeros = Value;
    if (!Value) FXAxisContainer->ClearHideZeros();
  });
}

void TpvxSlice::SetHideRowZeros(bool Value) {
  if (Value == FHideRowZeros) return;
  InBracket({chs_NeedFillVisibleY}, [&] {
    FHideRowZeros = Value;
    if (!Value) FYAxisContainer->ClearHideZeros();
  });
}

void TpvxSlice::SetDefaultColWidth(int32_t Value) {
  if (Value == FDefaultColWidth) return;
  InBracket({chs_DefaultColWidth}, [&] { FDefaultColWidth = Value; });
}

void TpvxSlice::SetDefaultRowHeight(int32_t Value) {
  if (Value == FDefaultRowHeight) return;
  InBracket({chs_DefaultRowHeight}, [&] { FDefaultRowHeight = Value; });
}

TpvxRegionOfField TpvxSlice::FindSliceFieldInRegions(const TpvxSliceField* ASliceField, int32_t& AIndex) const {
  for (TpvxFieldsContainer* c : {static_cast<TpvxFieldsContainer*>(FPageContainer.get()),
                                 static_cast<TpvxFieldsContainer*>(FXAxisContainer.get()),
                                 static_cast<TpvxFieldsContainer*>(FYAxisContainer.get())}) {
    AIndex = c->Fields()->FindSliceField(ASliceField);
    if (AIndex >= 0) return c->Region();
  }
  AIndex = -1;
  return rf_None;
}

TpvxAxisContainer* TpvxSlice::AxisOfRegion(TpvxRegionOfField ARegion) const {
  if (ARegion == rf_CapXAx) return FXAxisContainer.get();
  if (ARegion == rf_CapYAx) return FYAxisContainer.get();
  return nullptr;
}

// ------------------------------------------------------------ selection

void TpvxSlice::InternalSetSelected(int32_t ASelectedMeasure, int32_t ASelectedCol, int32_t ASelectedRow,
                                    int32_t ASelectedColAdditionalTotal, int32_t ASelectedRowAdditionalTotal) {
  FSelectedMeasure = ASelectedMeasure;
  FSelectedCol = ASelectedCol;
  FSelectedRow = ASelectedRow;
  FSelectedColAdditionalTotal = ASelectedColAdditionalTotal;
  FSelectedRowAdditionalTotal = ASelectedRowAdditionalTotal;
}

// ---------------------------------------------------------------- scripts

TStrings* TpvxSlice::GetScript() { return FInterpreter ? FInterpreter->GetScript() : nullptr; }

void TpvxSlice::SetScript(TStrings* Value) {
  TStrings* script = GetScript();
  if (script && Value && script != Value) script->Assign(Value);
}

std::string TpvxSlice::GetScriptLanguage() {
  return FInterpreter ? FInterpreter->GetScriptLanguage() : TpvxComponent::GetScriptLanguage();
}

void TpvxSlice::SetScriptLanguage(const std::string& Value) {
  TpvxComponent::SetScriptLanguage(Value);
  if (FInterpreter) FInterpreter->SetScriptLanguage(Value);
}

void TpvxSlice::InitInterpreter() {
  if (!FInterpreter) return;
  // Objects travel to scripts as their addresses in a 64-bit integer.
  auto address = [](const void* AObject) { return Variant::FromUInt64(reinterpret_cast<uintptr_t>(AObject)); };
  FInterpreter->AddVariable("Dimensions", "TDimensions", address(FDimensions.get()));
  FInterpreter->AddVariable("Measures", "TMeasures", address(FMeasures.get()));
  FInterpreter->AddVariable("SliceFields", "TpvxSliceFields", address(FSliceFields.get()));
  FInterpreter->AddVariable("CustomObject", "TpvxCustomObject", address(FCustomObject.get()));
}

TStrings* TpvxSlice::GetCommonScript() { return FFilterManager ? FFilterManager->GetCommonScript() : nullptr; }

std::string TpvxSlice::GetCommonScriptLanguage() {
  return FFilterManager ? FFilterManager->GetScriptLanguage() : std::string();
}

void TpvxSlice::SetCommonScriptLanguage(const std::string& Value) {
  if (FFilterManager) FFilterManager->SetScriptLanguage(Value);
}

uint32_t TpvxSlice::GetCommonScriptChangedTick() {
  return FFilterManager ? FFilterManager->GetCommonScriptChangedTick() : 0;
}
