// The measures of a slice: the measure field (which slice field is
// aggregated with which function, how totals are computed and how values
// are displayed) and the measures region that lists the measures, places
// the measures band, writes calculated measures into the slice script and
// holds the cell matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pvxtypes.h"
#include "slice/pvxcellmatrix.h"
#include "slice/pvxhighlights.h"
#include "slice/pvxranks.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicetypes.h"

class TpvxFormat;
class TpvxMeasuresContainer;
class TpvxMeasureFields;

// How the cells of a measure are shown: the value, a percent of a total or
// a rank.
PVX_ENUM(TpvxDisplayAs, da_Value, da_RowPercentTotal, da_ColPercentTotal, da_RowPercentLevel, da_ColPercentLevel,
         da_GrandTotalPercent, da_RowRank, da_ColRank)
inline bool pvxIsRankMode(TpvxDisplayAs A) { return A == da_RowRank || A == da_ColRank; }
inline bool pvxIsPercentMode(TpvxDisplayAs A) { return A >= da_RowPercentTotal && A <= da_GrandTotalPercent; }

// The settings of one measure at one level pair for one computation.
struct TpvxMeasurePropInLevels {
  TpvxAgrFunc AgrFunc = af_None;
  std::string ScriptFunction;
  int32_t ScriptOrder = 0;
  bool ScriptError = false;
  void* CachedFunction = nullptr;
  int32_t Pass = 0;
  bool UseTotalToCalc = false;
  bool UseTotalOfBaseAxis = false;
  bool Variance = false;
  bool FinalNeed = false;
  bool RestrucNeed = false;
  bool CreateAllCells = false;
};

class TpvxMeasureField : public TpvxCommonFieldOfRegion {
public:
  // The constructor of a measure read from a layout: every setting empty.
  explicit TpvxMeasureField(TpvxMeasureFields* AFieldsOfRegion);
  // A measure of a slice field (nil for a calculated measure or a record
  // counter).
  TpvxMeasureField(TpvxMeasureFields* AFieldsOfRegion, TpvxAgrFunc AAgrFunc, TpvxSliceField* ASliceField,
                   const std::string& AName, const std::string& ACaption);
  TpvxMeasureField(TpvxMeasureFields* AFieldsOfRegion, TpvxAgrFunc AAgrFunc, const std::string& AName,
                   const std::string& ACaption)
      : TpvxMeasureField(AFieldsOfRegion, AAgrFunc, nullptr, AName, ACaption) {}
  ~TpvxMeasureField() override;

  // ---- queries
  bool GetCalculated() const { return SCRIPTFUNCS.Contains(FAgrFunc); }
  bool GetCalculatedTotals() const { return SCRIPTFUNCS.Contains(FAgrFuncForTotals); }
  bool CreateAllCells() const { return FCalcAllCells && GetCalculated(); }
  bool CreateAllCellsForTotals() const { return FCalcAllCellsForTotals && GetCalculatedTotals(); }
  TpvxFormat* GetDisplayFormat() const override { return FFormat; }
  void SetDisplayFormat(TpvxFormat* Value) override;
  // The format a value the measure computed by AFunc shows with, for every
  // view of it (cells, copies, exports): its display format, except that a
  // count (Count, Count of unique values) shows with the cube's integer
  // format unless that display format is a plain number. A count is a
  // number of records, never a date, a truth value or an amount of money.
  TpvxFormat* ShownFormat(TpvxAgrFunc AFunc) const;
  // The same for the measure's own function.
  TpvxFormat* ShownFormat() const { return ShownFormat(FAgrFunc); }
  TpvxTotalPosition GetTotalPositionByLevel(bool AXAxis, int16_t ALevelIndex) const;

  // ---- settings
  TpvxSliceField* SliceField() const { return FSliceField; }
  TpvxMeasuresContainer* MeasuresContainer() const { return FMeasuresContainer; }
  TpvxAgrFunc AgrFunc() const { return FAgrFunc; }
  bool CalcAllCells() const { return FCalcAllCells; }
  const std::string& ScriptFunction() const { return FScriptFunction; }
  int32_t ScriptOrder() const { return FScriptOrder; }
  const std::string& FilterScriptFunction() const { return FFilterScriptFunction; }
  TpvxTotalPosition DefaultTotalPosition() const { return FTotalPosition; }
  bool UseDifferentAggForTotals() const { return FUseDifferentAggForTotals; }
  TpvxAgrFunc AgrFuncForTotals() const { return FAgrFuncForTotals; }
  bool CalcAllCellsForTotals() const { return FCalcAllCellsForTotals; }
  const std::string& ScriptFunctionForTotals() const { return FScriptFunctionForTotals; }
  int32_t ScriptOrderForTotals() const { return FScriptOrderForTotals; }
  bool CalcTotalsOnTotals() const { return FCalcTotalsOnTotals; }
  bool UseXAxisTotalsAsBase() const { return FUseXAxisTotalsAsBase; }
  TpvxTotalsConflictResolve ConflictResolve() const { return FConflictResolve; }
  bool Visible() const { return FVisible; }
  TpvxDisplayAs DisplayAs() const { return FDisplayAs; }
  int16_t Width() const { return FWidth; }
  int16_t Height() const { return FHeight; }
  TpvxMeasureHighlights* Highlights() const { return FHighlights.get(); }

  void SetAgrFunc(TpvxAgrFunc Value);
  void SetSliceField(TpvxSliceField* Value);
  // Lets go of the slice field without a change (the field is being
  // deleted); the measure then shows no values.
  void DetachSliceField() { FSliceField = nullptr; }
  void SetAgrFuncForTotals(TpvxAgrFunc Value);
  void SetUseDifferentAggForTotals(bool Value);
  void SetCalcTotalsOnTotals(bool Value);
  void SetUseXAxisTotalsAsBase(bool Value);
  void SetConflictResolve(TpvxTotalsConflictResolve Value);
  void SetCalcAllCells(bool Value);
  void SetCalcAllCellsForTotals(bool Value);
  void SetScriptFunction(const std::string& Value);
  void SetScriptOrder(int32_t Value);
  void SetFilterScriptFunction(const std::string& Value);
  void SetScriptFunctionForTotals(const std::string& Value);
  void SetScriptOrderForTotals(int32_t Value);
  void SetHighlights(TpvxCustomHighlights* Value);
  void SetDisplayAs(TpvxDisplayAs Value);
  void SetVisible(bool Value);
  void SetTotalPosition(TpvxTotalPosition Value);
  void SetCaptionWidth(int16_t Value) override;
  void SetHeight(int16_t Value);
  void SetWidth(int16_t Value);

  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;

  // ---- computed state, built by the computation for each matrix
  // The per-level-pair records for a base axis of ABaseLevels levels and a
  // second axis of ASecondLevels levels.
  void CreateMeasurePropArrays1(int16_t ABaseLevels, int16_t ASecondLevels, bool ABaseAxisIsX);
  // The summaries once the passes are numbered (FPassCount holds the
  // highest pass); the additional-total functions per level (-1 first) of
  // the base and the second axis.
  void CreateMeasurePropArrays2(const std::vector<std::vector<TpvxAgrFunc>>& ABaseAdditional,
                                const std::vector<std::vector<TpvxAgrFunc>>& ASecondAdditional);
  // The total position of every level of both axes.
  void CreateTotalPositionArray(TpvxAxisContainer* ABase, TpvxAxisContainer* ASecond);
  void ClearMeasurePropArray();
  void ClearTotalPositionArray();

  TpvxMeasurePropInLevels& PropInLevels(int ABaseLevel, int ASecondLevel) {
    return FMeasurePropInLevelsListArray[static_cast<size_t>(ABaseLevel + 1)][static_cast<size_t>(ASecondLevel + 1)];
  }
  bool HasPropArrays() const { return !FMeasurePropInLevelsListArray.empty(); }
  // The storage settings of the pairs, from the records above.
  void FillPairSettings();

  TpvxMeasureCells& Cells() { return FCells; }
  // The ranks, extremes and percentiles of the cells; made on first need
  // and dropped with the cells.
  TpvxMeasureStats& Stats() {
    if (!FStats) FStats = std::make_unique<TpvxMeasureStats>();
    return *FStats;
  }
  void ClearStats() { FStats.reset(); }
  // The highest pass of the pairs while the computation numbers them;
  // the number of passes once CreateMeasurePropArrays2 ran.
  int32_t PassCount() const { return FPassCount; }
  void SetPassCount(int32_t Value) { FPassCount = Value; }
  // Summaries of the pairs and additional totals (CreateMeasurePropArrays2):
  // some pass feeds a variance-family slot, a function needs the final
  // step, a function restructures its cells (some additional total does).
  bool VarianceExists() const { return FVarianceExists; }
  bool FinalNeed() const { return FFinalNeed; }
  bool RestrucNeed() const { return FRestrucNeed; }
  bool RestrucAdditionalNeed() const { return FRestrucAdditionalNeed; }
  // The filter procedure failed in this computation (it is not called
  // again), and its looked-up entry.
  bool FilterScriptError() const { return FFilterScriptError; }
  void SetFilterScriptError(bool Value) { FFilterScriptError = Value; }
  void* CachedFilterFunction() const { return FCachedFilterFunction; }
  void SetCachedFilterFunction(void* Value) { FCachedFilterFunction = Value; }

private:
  // A change that rebuilds the matrix ([chs_CapMeasures]).
  void General() { GeneralChanged(); }
  template <class T>
  void StoreAndRebuild(T& AField, const T& Value) {
    AField = Value;
    General();
  }
  void InitDefaults(TpvxMeasureFields* AFieldsOfRegion);

  TpvxSliceField* FSliceField = nullptr;
  TpvxMeasuresContainer* FMeasuresContainer = nullptr;
  std::vector<std::vector<TpvxMeasurePropInLevels>> FMeasurePropInLevelsListArray;
  std::vector<TpvxTotalPosition> FTotalPositionsInLevelsListBase;
  std::vector<TpvxTotalPosition> FTotalPositionsInLevelsListSecond;
  TpvxAgrFunc FAgrFunc = af_None;
  bool FCalcAllCells = false;
  std::string FScriptFunction;
  int32_t FScriptOrder = 0;
  std::string FFilterScriptFunction;
  TpvxTotalPosition FTotalPosition = pvtp_Before;
  bool FUseDifferentAggForTotals = false;
  TpvxAgrFunc FAgrFuncForTotals = af_None;
  bool FCalcAllCellsForTotals = false;
  std::string FScriptFunctionForTotals;
  int32_t FScriptOrderForTotals = 0;
  bool FCalcTotalsOnTotals = false;
  bool FUseXAxisTotalsAsBase = false;
  TpvxTotalsConflictResolve FConflictResolve = tcrEmptyValue;
  TpvxMeasureCells FCells;
  std::unique_ptr<TpvxMeasureStats> FStats;
  std::unique_ptr<TpvxMeasureHighlights> FHighlights;
  bool FVisible = false;
  TpvxDisplayAs FDisplayAs = da_Value;
  int16_t FHeight = 0;
  int16_t FWidth = 0;
  int32_t FPassCount = 0;
  std::vector<bool> FVarianceExistsArray;
  bool FVarianceExists = false;
  bool FFinalNeed = false;
  bool FRestrucNeed = false;
  bool FRestrucAdditionalNeed = false;
  void* FCachedFilterFunction = nullptr;
  bool FFilterScriptError = false;
};

class TpvxMeasureFields : public TpvxCommonFieldsOfRegion {
public:
  explicit TpvxMeasureFields(TpvxMeasuresContainer* AMeasures);
  TpvxMeasuresContainer* Measures() const { return FMeasures; }
  TpvxMeasureField* GetItem(int32_t Index) const {
    return static_cast<TpvxMeasureField*>(TpvxCommonFieldsOfRegion::GetItem(static_cast<int16_t>(Index)));
  }
  TpvxMeasureField* operator[](int32_t Index) const { return GetItem(Index); }

private:
  TpvxMeasuresContainer* FMeasures;
};

// The measures region: the list of measures, the place of the measures
// band (a pseudo-field in the page or an axis), the cell matrix built over
// the axes, and the steps the slice's recalculation asks of it.
class TpvxMeasuresContainer : public TpvxSliceContainer {
public:
  explicit TpvxMeasuresContainer(TpvxSlice* ASlice);
  ~TpvxMeasuresContainer() override;

  // ---- the measures band: the region that holds it and its place there
  TpvxFieldsContainer* Container() const { return FContainer; }
  int16_t Position() const { return FPosition; }
  // Direct stores for the region moves and the slice's reset: no flags.
  void StoreContainer(TpvxFieldsContainer* Value) { FContainer = Value; }
  void StorePosition(int16_t Value) { FPosition = Value; }
  // Moves the band to another region (only while the cube is active); the
  // position stays.
  void SetContainer(TpvxFieldsContainer* AContainer);
  void SetPosition(int16_t APosition);
  bool InAxis() const;

  // ---- the matrix's base axis
  bool BaseAxisIsX() const { return FBaseAxisIsX; }
  void SetBaseAxisIsX(bool Value) { FBaseAxisIsX = Value; }

  // ---- the measure list
  int16_t GetCount() const { return FMeasureFields->GetCount(); }
  TpvxMeasureFields* MeasureFields() const { return FMeasureFields.get(); }
  TpvxMeasureField* GetMeasure(int32_t AIndex) const { return FMeasureFields->GetItem(AIndex); }
  int32_t AddMeasure(TpvxSliceField* ASliceField, const std::string& AName, const std::string& ACaption,
                     TpvxAgrFunc AAgrFunc);
  int32_t AddMeasure(TpvxMeasureField* AField, bool ADoStopChange);
  void InsertMeasure(TpvxMeasureField* AField, int16_t AIndex, bool ADoStopChange);
  void InsertMeasure(TpvxSliceField* ASliceField, const std::string& AName, const std::string& ACaption,
                     TpvxAgrFunc AAgrFunc, int16_t AIndex);
  // A measure whose values come from a procedure of the slice script; the
  // procedure is added to the script unless one of that name is there.
  // Raises "Could not locate the main proc" when the script has no main
  // block (nothing is added then).
  void InsertCalcMeasure(const std::string& AName, const std::string& ACaption, TpvxAgrFunc AAgrFunc,
                         const std::string& AScriptFunctionName, const std::string& AScriptFunctionCode,
                         int16_t AIndex);
  int32_t AddCalcMeasure(const std::string& AName, const std::string& ACaption, TpvxAgrFunc AAgrFunc,
                         const std::string& AScriptFunctionName, const std::string& AScriptFunctionCode);
  void DeleteMeasure(int16_t AMeasureIndex, bool ADoStopChange = true);
  bool MoveMeasure(int16_t AFromIndex, int16_t AToIndex);
  void ClearMeasure(int32_t AMeasureIndex);

  // ---- visibility
  int16_t GetVisibleCount() const;
  TpvxMeasureField* GetVisibleMeasures(int32_t AVisIndex) const;
  int32_t GetVisibleIndex(int32_t AIndex) const;
  void InverseVisible();
  void SetAllVisible();
  void SetNoneVisible();

  // ---- the measures pseudo-field
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  int16_t GetCaptionWidth() const;
  void SetCaptionWidth(int16_t Value);
  int16_t Width() const { return FWidth; }
  int16_t Height() const { return FHeight; }
  void SetWidth(int16_t Value);
  void SetHeight(int16_t Value);
  bool Collapsed() const { return FCollapsed; }
  void SetCollapsed(bool Value) { FCollapsed = Value; }

  // ---- cells
  TpvxCellMatrix& Matrix() { return FMatrix; }
  const TpvxCellMatrix& Matrix() const { return FMatrix; }
  bool IsCleared() const { return FMatrix.IsCleared(); }
  TpvxMeasureValue* GetCells(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                             int32_t AIndexInSecondLevel, int16_t AMeasureIndex) const;
  TpvxMeasureValue* GetBaseAdditionalTotalCells(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                int16_t AAdditionalTotalIndex) const;
  TpvxMeasureValue* GetSecondAdditionalTotalCells(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                                  int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                                  int16_t AAdditionalTotalIndex) const;
  // The value of a slot of a measure (Unassigned for nil).
  Variant CellValue(const TpvxMeasureValue* ASlot, int16_t AMeasureIndex) const;
  // The position in its row of the cell of base-axis cell ABaseIndex and
  // second-axis cell ASecondIndex (flat cell numbers of the two axis
  // trees) at second level ASecondLevel: the node index in a dense row, the
  // list position in a sparse one; -1 when the cell does not exist.
  int32_t GetRealIndex(int32_t ABaseIndex, int16_t ASecondLevel, int32_t ASecondIndex) const;
  int32_t GetDetailRecordsCount(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                int32_t AIndexInSecondLevel) const;
  int32_t GetDetailRecords(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                           int32_t AIndexInSecondLevel, int32_t ARecIndex) const;

  // ---- what the slice asks of the region
  // Drops the cells of every measure (the matrix), keeps the measures.
  void Clear();
  // Drops every measure.
  void ClearMeasureFields();
  void RecreateTotalPositions();
  // A slice field is about to be deleted (a split field the cube drops):
  // measures built on it let go of it.
  void SliceFieldDeleting(TpvxSliceField* ASliceField);
  // The display texts of the data cells of the visible rows AStartRow ..
  // AStopRow and columns AStartCol .. AStopCol, tab-separated, one line per
  // row (pvxplaintext.cpp).
  std::string GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol, int32_t AStopCol) const;
  // Computes every cell of every measure from the passing records (in
  // pvxcomputation.cpp).
  void CreateMatrix();
  // ---- ranks, extremes and percentiles of a measure's cells (pvxranks.cpp)
  // Ranks every cell among its siblings along both axes, unless done.
  void CalcRank(int16_t AMeasureIndex) const;
  // The dense rank of a cell among its siblings along X (the column
  // varies) or along Y; 0 for a missing cell. AHint: where the cell's
  // row is looked at first (TpvxCellMatrix::Position), nil for none.
  int32_t GetCellRanks(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                       int16_t AMeasureIndex, bool AAlongX, int32_t* AHint = nullptr) const;
  // The smallest and largest value of every sibling group, unless done.
  void CalcMaxMins(int16_t AMeasureIndex) const;
  // Appends the percentile (in percent) to the measure's list and stores
  // its value for every sibling group.
  void CalcPercentile(int16_t AMeasureIndex, double APercentile) const;
  // The smallest (AKind 0), largest (1) or APercentile-th (2) value of the
  // sibling group of the cell with flat cell indexes ABaseIndex and
  // ASecondIndex, the group varying along the column (AByCol: the rows
  // vary) or along the row; the cell's own value when it has no parent cell
  // on that axis.
  double GroupStatistic(int32_t ABaseIndex, int32_t ASecondIndex, int16_t AMeasureIndex, const Variant& AOwnValue,
                        bool AByCol, int AKind, double APercentile) const;

  // The script failures of the last computation, each once; the slice shows
  // them after its alert, so no message appears while cells are half built.
  std::vector<std::string> TakeScriptErrors();
  // The measures of the matrix, in measure order (the computation builds
  // the matrix over them).
  std::vector<TpvxMeasureCells*> MeasureCellsList() const;
  // The values a computation read from the records, kept for the next
  // build over the same records in the same recalculation (Top-N builds
  // twice). The slice keeps them only while it recalculates and drops them
  // on either side, so no change of the cube between two recalculations is
  // missed.
  struct TReadValues;
  void KeepReadValues(bool AKeep) {
    FKeepReadValues = AKeep;
    FReadValues.reset();
  }
  bool KeepsReadValues() const { return FKeepReadValues; }
  std::shared_ptr<TReadValues>& ReadValuesKept() { return FReadValues; }
  // The runs of scripts spend from one account per recalculation (Top-N
  // builds twice): the slice keeps it open while it recalculates, so that
  // a script past a bound is stopped once and not once per build. Outside
  // a recalculation every computation opens its own. OpenScriptAccount
  // tells a computation whether it starts the account.
  void KeepScriptAccount(bool AKeep) {
    FKeepScriptAccount = AKeep;
    FScriptAccountOpen = false;
    FScriptStop = TScriptStop();
  }
  bool OpenScriptAccount() {
    if (FKeepScriptAccount && FScriptAccountOpen) return false;
    FScriptAccountOpen = true;
    FScriptStop = TScriptStop();
    return true;
  }
  // The procedure whose run passed a bound of the account: a measure's
  // formula (or detail formula) or its filter, the message's kind and the
  // bound's reason.
  struct TScriptStop {
    int32_t Measure = -1;
    bool Filter = false;
    const char* Kind = nullptr;
    std::string Reason;
  };
  TScriptStop& ScriptStop() { return FScriptStop; }
  // The build in progress only ranks the Top-N members: another build of
  // the same recalculation replaces its matrix, so it may leave out what
  // only the finished matrix is read for (the detail records).
  void SetRankingBuild(bool Value) { FRankingBuild = Value; }
  bool RankingBuild() const { return FRankingBuild; }

  void SaveToXML(TpvxXMLItem* AItem) override;
  void LoadFromXML(TpvxXMLItem* AItem) override;

private:
  TpvxAxisContainer* HoldingAxis() const;
  // The flags of the axis that holds the band.
  TpvxChangesInSlice BandAxisFlags() const;

  TpvxFieldsContainer* FContainer = nullptr;
  int16_t FPosition = 0;
  bool FBaseAxisIsX = true;
  std::unique_ptr<TpvxMeasureFields> FMeasureFields;
  TpvxCellMatrix FMatrix;
  std::vector<std::string> FScriptErrors;
  std::shared_ptr<TReadValues> FReadValues;
  bool FKeepReadValues = false;
  bool FKeepScriptAccount = false;
  bool FScriptAccountOpen = false;
  TScriptStop FScriptStop;
  bool FRankingBuild = false;
  int16_t FWidth = 0;
  int16_t FHeight = 0;
  int16_t FCaptionWidth = 0;
  std::string FCaption;
  bool FCollapsed = false;
};
