// The slice: the pivot model over one cube and its filter manager. It owns
// the slice field list, the four regions and the Top-N manager, listens to
// its filter manager, and recalculates at the close of its outermost
// change bracket, choosing one of four paths (full rebuild, data rebuild,
// light update, structure rebuild) and sending one slice alert.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cube/pvxcomputeworkers.h"
#include "foundation/pvxcomponents.h"
#include "foundation/pvxinterpreter.h"
#include "foundation/pvxtypes.h"
#include "rtl/scopeguard.h"
#include "slice/pvxaxis.h"
#include "slice/pvxchartdata.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxregions.h"
#include "slice/pvxslicefields.h"
#include "slice/pvxslicetypes.h"
#include "slice/pvxtopn.h"

class TpvxCube;
class TpvxFilterManager;
struct TpvxCellWalk;
class TpvxChartsManager;
class TpvxXMLDocument;
class TpvxXMLItem;

// Timings of the last recalculation, in milliseconds.
struct TpvxSliceTimeStat {
  uint32_t XBuildTime = 0;
  uint32_t YBuildTime = 0;
  uint32_t DataBuildTime = 0;
  void Clear() { XBuildTime = YBuildTime = DataBuildTime = 0; }
};

// One data cell as views and exports read it.
// (TpvxSlice::ReadMeasureCell resets each field in place: a new field is
// reset there too.)
struct TpvxMeasureCell {
  Variant Value;         // Null without a matrix entry, Empty off the data cells
  std::string StrValue;  // the display text; "error" off the data cells
  int32_t BaseIndex = 0;
  int32_t SecondIndex = 0;
  int16_t MeasureIndex = 0;  // -1 when the slice has no data cells
  TAlignment Alignment = taRightJustify;
  bool IsTotal = false;
  bool IsGrandTotal = false;
  // The format the text was made with (the measure's shown format); none
  // for a text no format made (a percentage, a rank, a list, no value).
  const TpvxFormat* Format = nullptr;
};

// What TpvxSlice::ReadCellBlocks hands the cells it reads to, on the
// thread that reads them (worker: its number below the threads of the run).
struct TpvxCellBlockReader {
  // Rows a block (0: TpvxSlice::CellBlockRows of the columns).
  int32_t BlockRows = 0;
  // Cells a thread reads at least (0: as the slice's passes share them):
  // a reader that holds buffers of its own on each thread keeps them
  // small beside what it reads.
  int64_t CellsPerThread = 0;
  // Before the first block: the number of workers (at least 1).
  std::function<void(int)> Start;
  // Before and after the cells of a block: (block, first row, rows, worker).
  std::function<void(int32_t, int32_t, int32_t, int)> Begin, End;
  // Where the record of a cell goes: (row, column from the first, worker);
  // nil: a record of the worker's own, handed to Cell.
  std::function<TpvxMeasureCell*(int32_t, int32_t, int)> Target;
  // Each cell once it is read: (row, column from the first, record, worker).
  std::function<void(int32_t, int32_t, TpvxMeasureCell&, int)> Cell;
};

// One rebuild step as the recalculation runs it: the step and the axis it
// works on (nil for the steps of the whole slice).
using TpvxRecalcStepEvent = std::function<void(TpvxSlice* Sender, TpvxRecalcStep AStep, TpvxAxisContainer* AAxis)>;

// What the steps of a recalculation read of the settings, decided once at
// its start and handed down: the threads of the record passes (the
// process-wide worker setting) and the slice's fast-path switch.
struct TpvxComputeSettings {
  int Workers = 0;
  bool FastPaths = true;
  // The threads of a pass over ARecords records (0: the calling thread).
  int ThreadsFor(int64_t ARecords) const { return pvxComputeThreadsFor(ARecords, Workers); }
};

class TpvxSlice : public TpvxAbstractSlice {
public:
  explicit TpvxSlice(TComponent* AOwner = nullptr);
  ~TpvxSlice() override;

  // ---- links
  TpvxCube* Cube() const { return FCube; }
  void SetCube(TpvxCube* Value);
  TpvxFilterManager* FilterManager() const { return FFilterManager; }
  void SetFilterManager(TpvxFilterManager* Value);
  // True when the filter manager is the slice's own.
  bool OwnsFilterManager() const;
  bool CubeActive() const;

  // ---- TpvxAbstractSlice
  void InternalSetSelected(int32_t ASelectedMeasure, int32_t ASelectedCol, int32_t ASelectedRow,
                           int32_t ASelectedColAdditionalTotal, int32_t ASelectedRowAdditionalTotal) override;
  // The selection by visible positions (inside the visible lists): the
  // cell and additional-total indexes stored there; the measure as given.
  void InternalSetSelectedVis(int32_t ASelectedMeasure, int32_t ASelectedColVis, int32_t ASelectedRowVis);
  // The layout as an indented XML document; the optional parts (groups,
  // filters, charts) only when asked for.
  void SaveToStream(TStream* ASliceStream, TpvxItemsForStoreWithSlice AStoreItems) override;
  // Reads a layout from the stream's position: the XML form (also after a
  // UTF-8 byte-order mark) or the older byte form. False for a stream of
  // fewer than two bytes or an XML document that is no slice layout (the
  // slice unchanged). Damaged input raises an error; the slice is then
  // left cleared and working, its bracket closed.
  bool LoadFromStream(TStream* ASliceStream) override;
  bool CubeIsEqual(TObject* ACube) override;
  void ClearFilterManager() override { SetFilterManager(nullptr); }

  // ---- listener entry and alert handlers
  bool ExecuteAction(TBasicAction* Action) override;
  void CubeChanged(TpvxCube* Sender, TpvxChangeAlert* AChangeAlert);
  void FilterManagerChanged(TpvxFilterManager* Sender, TpvxChangeAlert* AChangeAlert);

  // ---- change bracket
  // Closes one bracket; the outermost close recalculates and sends one
  // alert. A failing recalculation leaves an empty model behind (trees and
  // cells cleared, regions, fields and measures kept), drops the flags,
  // sends the alert and passes the error on (the recalculation's, also
  // when clearing the model fails after it).
  void StopChange(const TpvxChangesInSlice& AChanges);
  void BeginUpdate() { StartChange(); }
  void EndUpdate() { StopChange(TpvxChangesInSlice()); }
  // Runs ABody in one bracket that closes with AChanges on every path, as
  // the cube's does. When ABody raises and the closing recalculation raises
  // too, the caller hears of ABody's error: it is the cause, and the
  // recalculation's failure has already left the empty model behind and
  // sent its alert.
  template <class F>
  void InBracket(const TpvxChangesInSlice& AChanges, F&& ABody) {
    StartChange();
    TScopeExit stop([&] { StopChange(AChanges); });
    ABody();
  }
  const TpvxChangesInSlice& PendingChanges() const { return FChanges; }
  // The path of the last recalculation.
  TpvxRecalcPath LastRecalcPath() const { return FLastRecalcPath; }
  TpvxRecalcStepEvent OnRecalcStep;

  // ---- layout files (pvxslicelayout.cpp)
  void SaveToXML(TpvxXMLDocument* ADoc, TpvxItemsForStoreWithSlice AStoreItems);
  // Rebuilds the layout in one recalculation; False only when the root is
  // not "slice".
  bool LoadFromXML(TpvxXMLDocument* ADoc);
  // Writes beside the target and renames over it: a failed save keeps the
  // old file.
  void SaveToFile(const std::string& AFileName, TpvxItemsForStoreWithSlice AStoreItems);
  bool LoadFromFile(const std::string& AFileName);
  TpvxChartsManager* ChartsManager() const { return FChartsManager.get(); }

  // ---- building and clearing the model
  void CreateSlice();
  void DestroySlice(bool ASaveFields, bool ASaveLevels);
  void Transpose();
  // Empties the layout in one bracket: regions, measures and fields
  // dropped, the fields rebuilt from the cube, the script replaced by the
  // empty program of its language (pvxselection.cpp).
  void Clear();

  // ---- properties
  TpvxSliceFields* SliceFields() const { return FSliceFields.get(); }
  TpvxAxisContainer* XAxisContainer() const { return FXAxisContainer.get(); }
  TpvxAxisContainer* YAxisContainer() const { return FYAxisContainer.get(); }
  TpvxPageContainer* PageContainer() const { return FPageContainer.get(); }
  TpvxMeasuresContainer* MeasuresContainer() const { return FMeasuresContainer.get(); }
  TpvxTopNs* TopNs() const { return FTopNs.get(); }
  const TpvxSliceTimeStat& TimeStat() const { return FSliceTimeStat; }
  IpvInterpreter* Interpreter() const { return FInterpreter.get(); }
  // The script-visible objects of the slice's script.
  TCommonScriptItems* Measures() const { return FMeasures.get(); }
  TCommonScriptItems* Dimensions() const { return FDimensions.get(); }
  TpvxCustomObject* CustomObject() const { return FCustomObject.get(); }
  TpvxFieldsOrder FieldsOrder() const { return FFieldsOrder; }
  void SetFieldsOrder(TpvxFieldsOrder Value);
  TpvxFieldsListSortCompare OnFieldsListSortCompare;
  int32_t DefaultColWidth() const { return FDefaultColWidth; }
  int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultColWidth(int32_t Value);
  // Sizes of visible columns and rows (the axes' cell sizes).
  int16_t GetColWidth(int32_t AColIndex) const { return FXAxisContainer->GetCellSize(AColIndex); }
  int16_t GetRowHeight(int32_t ARowIndex) const { return FYAxisContainer->GetCellSize(ARowIndex); }
  void SetColWidth(int32_t AColIndex, int16_t Value) { FXAxisContainer->SetCellSize(AColIndex, Value); }
  void SetRowHeight(int32_t ARowIndex, int16_t Value) { FYAxisContainer->SetCellSize(ARowIndex, Value); }
  // One size for every column (row); 0 or the default clears them.
  void SetColsWidth(int16_t Value) { FXAxisContainer->SetCellsSize(Value == FDefaultColWidth ? int16_t(0) : Value); }
  void SetRowsHeight(int16_t Value) { FYAxisContainer->SetCellsSize(Value == FDefaultRowHeight ? int16_t(0) : Value); }
  void SetDefaultRowHeight(int32_t Value);
  int32_t PopupWidthDefault() const { return FPopupWidthDefault; }
  void SetPopupWidthDefault(int32_t Value) { FPopupWidthDefault = Value; }
  bool PopupShowAvailableDefault() const { return FPopupShowAvailableDefault; }
  void SetPopupShowAvailableDefault(bool Value) { FPopupShowAvailableDefault = Value; }
  bool AutoUVFilter() const { return FAutoUVFilter; }
  void SetAutoUVFilter(bool Value) { FAutoUVFilter = Value; }
  bool HideTotalForSingleValue() const { return FHideTotalForSingle; }
  void SetHideTotalForSingle(bool Value);
  bool HideColZeros() const { return FHideColZeros; }
  bool HideRowZeros() const { return FHideRowZeros; }
  // Hide the columns (rows) whose values are all empty or zero; switching
  // off drops the marks at once.
  void SetHideColZeros(bool Value);
  void SetHideRowZeros(bool Value);
  bool Loading() const { return FLoading; }
  int32_t SelectedMeasure() const { return FSelectedMeasure; }
  int32_t SelectedCol() const { return FSelectedCol; }
  int32_t SelectedRow() const { return FSelectedRow; }
  int32_t SelectedColAdditionalTotal() const { return FSelectedColAdditionalTotal; }
  int32_t SelectedRowAdditionalTotal() const { return FSelectedRowAdditionalTotal; }

  // The region that shows the slice field (page, column or row axis) and
  // its index there; rf_None and -1 when it stands in none of them.
  TpvxRegionOfField FindSliceFieldInRegions(const TpvxSliceField* ASliceField, int32_t& AIndex) const;
  // The axis container of a region; nil for the page and measures.
  TpvxAxisContainer* AxisOfRegion(TpvxRegionOfField ARegion) const;

  // ---- cell values by level and index (pvxslicecells.cpp). Levels run
  // from -1 (grand total); an additional-total index of -1 means none; a
  // missing cell reads Unassigned and an empty text.
  Variant GetMeasureValueBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                            int32_t AIndexInSecondLevel, int16_t AMeasureIndex, int16_t ABaseAdditionalTotalIndex = -1,
                            int16_t ASecondAdditionalTotalIndex = -1) const;
  // The same by the position in the row (the direct index).
  Variant GetMeasureValueBSDirect(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                  int32_t ADirectIndexInSecondLevel, int16_t AMeasureIndex,
                                  int16_t ABaseAdditionalTotalIndex = -1,
                                  int16_t ASecondAdditionalTotalIndex = -1) const;
  Variant GetMeasureValueXY(int16_t AXLevel, int16_t AYLevel, int32_t AIndexInXLevel, int32_t AIndexInYLevel,
                            int16_t AMeasureIndex, int16_t AXAdditionalTotalIndex = -1,
                            int16_t AYAdditionalTotalIndex = -1) const;
  std::string GetMeasureValueCaptionBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                       int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                       int16_t ABaseAdditionalTotalIndex = -1,
                                       int16_t ASecondAdditionalTotalIndex = -1) const;
  std::string GetMeasureValueCaptionBSDirect(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                             int32_t ADirectIndexInSecondLevel, int16_t AMeasureIndex,
                                             int16_t ABaseAdditionalTotalIndex = -1,
                                             int16_t ASecondAdditionalTotalIndex = -1) const;
  std::string GetMeasureValueCaptionXY(int16_t AXLevel, int16_t AYLevel, int32_t AIndexInXLevel, int32_t AIndexInYLevel,
                                       int16_t AMeasureIndex, int16_t AXAdditionalTotalIndex = -1,
                                       int16_t AYAdditionalTotalIndex = -1) const;
  Variant GetMeasureValueBSWOffset(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                   int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                   int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                   int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel, int32_t AOffsetBase,
                                   int32_t AOffsetSecond) const;
  Variant GetMeasureValueBSWOffsetOnValue(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                          int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                          int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                          int16_t AOffsetBaseLevel, int16_t AOffsetSecondLevel,
                                          const Variant& AOffsetValueBase, const Variant& AOffsetValueSecond) const;
  // The total of the cell over the named dimensions only (names separated
  // by commas); the grand total when none of them is placed.
  Variant GetMeasureTotalValueForDimsBS(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                                        int32_t AIndexInSecondLevel, int16_t AMeasureIndex,
                                        int16_t ABaseAdditionalTotalIndex, int16_t ASecondAdditionalTotalIndex,
                                        const std::string& ADimNames) const;
  // The member at ADimLevelIndex on the path of node (ALevel, AIndexInLevel).
  Variant GetXAxisDimValueLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const;
  Variant GetYAxisDimValueLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const;
  std::string GetXAxisDimCaptionLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const;
  std::string GetYAxisDimCaptionLI(int16_t ALevel, int32_t AIndexInLevel, int16_t ADimLevelIndex) const;
  // The cell record of a data cell given by its value address and the
  // cell indexes of its two axis nodes (what the grid position maps to).
  void GetMeasureCellAt(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel,
                        int32_t AIndexInSecondLevel, int16_t AMeasureIndex, int16_t ABaseAdditionalTotalIndex,
                        int16_t ASecondAdditionalTotalIndex, TpvxMeasureCell& Result) const;
  bool GetActive() const { return CubeActive(); }

  // ---- cells by visible position (pvxslicecells.cpp): ACol a position of
  // the column axis' visible nodes, ARow one of the row axis'.
  int32_t GetColCount() const;
  int32_t GetRowCount() const;
  // The value address of a visible position; False outside the visible
  // nodes, without a matrix, or (long form only) with the measures off the
  // axes.
  bool ColRowToDataCellPos(int32_t ACol, int32_t ARow, int16_t& ABaseLevel, int16_t& ASecondLevel,
                           int32_t& AIndexInBaseLevel, int32_t& AIndexInSecondLevel, int16_t& AMeasureIndex,
                           int16_t& ABaseAdditionalTotalIndex, int16_t& ASecondAdditionalTotalIndex) const;
  bool ColRowToDataCellPos(int32_t ACol, int32_t ARow, int16_t& ABaseLevel, int16_t& ASecondLevel,
                           int32_t& AIndexInBaseLevel, int32_t& AIndexInSecondLevel) const;
  // The cell record of a visible data cell: value, display text, indexes,
  // measure and total flags; "error" with an Empty value off the data
  // cells, MeasureIndex -1 when the slice has no data cells.
  void GetMeasureCell(int32_t ACol, int32_t ARow, TpvxMeasureCell& Result) const;
  // The cell records of the visible rows ARow .. ARow + ACount - 1, every
  // visible column of each, row after row (row r's column c at
  // (r - ARow) * GetColCount() + c), each as GetMeasureCell reads it. The
  // positions of the columns are found once for all the rows, and many
  // cells are read on the recalculation's worker threads, a block of rows
  // each (on the calling thread alone when a measure's display format is
  // a registered custom one, whose code may expect it).
  void GetMeasureCells(int32_t ARow, int32_t ACount, std::vector<TpvxMeasureCell>& ACells) const;
  // The cell records of the ARows rows from visible row ARow and the ACols
  // columns from visible column ALeft (positions off the grid read as off
  // the data cells), read as GetMeasureCells reads them, a block of rows
  // at a time, each block on one thread; the blocks a thread reads come in
  // ascending order. Inside a block the cells come column after column
  // when the matrix's rows are the grid's columns (the base axis is the
  // column axis), row after row otherwise: each cell is found where the
  // one before it in its matrix row was.
  void ReadCellBlocks(int32_t ARow, int32_t ARows, int32_t ALeft, int32_t ACols,
                      const TpvxCellBlockReader& AReader) const;
  // The rows of a block of a few thousand cells.
  static int32_t CellBlockRows(int32_t ACols);
  Variant GetMeasureValue(int32_t ACol, int32_t ARow) const;
  std::string GetMeasureValueCaption(int32_t ACol, int32_t ARow) const;
  // The detail records of a visible cell: their number (-1 off the data
  // cells) and the cube record of the ARecIndex-th.
  int32_t GetDetailRecordsCount(int32_t ACol, int32_t ARow) const;
  int32_t GetDetailRecords(int32_t ACol, int32_t ARow, int32_t ARecIndex) const;
  // Tab-separated text of a rectangle of the grid with its row and column
  // headers (the clipboard text), its cells read in one pass (pvxplaintext.cpp).
  std::string GetAsPlainText(int32_t AStartRow, int32_t AStopRow, int32_t AStartCol, int32_t AStopCol,
                             bool ACloneHeaders = false);
  // Appends to AOut a line per row AStartRow .. AStopRow of the display
  // texts of its cells AStartCol .. AStopCol, tab-separated, each after
  // the text ARowHeads(row) answers and a tab when that is not nil.
  void AppendDataLines(std::string& AOut, int32_t AStartRow, int32_t AStopRow, int32_t AStartCol, int32_t AStopCol,
                       const std::function<const std::string*(int32_t ARow)>& ARowHeads) const;

  // ---- chart data (pvxchartdata.cpp): calls ADataProc once per series
  // and once per point; nothing without an active cube, a placed measures
  // band or passing records, or for a request that does not fit the slice.
  void GetChartData(const TpvxChartParam& AChartParam, const TpvxChartDataProc& ADataProc);

  // The aggregate ASelAgrFunc (none, sum, count, minimum, maximum,
  // average) of the values at the visible columns ALeft .. ARight and rows
  // ATop .. ABottom (the grid's selected rectangle), all measures mixed;
  // positions off the data cells add empty values.
  Variant CalcFuncForSelectedArea(TpvxSelAgrFunc ASelAgrFunc, int32_t ALeft, int32_t ATop, int32_t ARight,
                                  int32_t ABottom) const;
  // The same for several functions in one pass over the rectangle's cells:
  // element i is what CalcFuncForSelectedArea(AFuncs[i], ...) answers.
  std::vector<Variant> CalcFuncsForSelectedArea(const std::vector<TpvxSelAgrFunc>& AFuncs, int32_t ALeft, int32_t ATop,
                                                int32_t ARight, int32_t ABottom) const;
  // The field list of a region (nil for rf_None).
  TpvxCommonFieldsOfRegion* GetFieldsOfRegion(TpvxRegionOfField ARegion) const;
  // The fields container of a region; nil for the measures and rf_None.
  TpvxFieldsContainer* GetContainerOfRegion(TpvxRegionOfField ARegion) const;
  // Takes a slice field out of the column axis, the row axis and the page,
  // in one bracket; the measures are not touched.
  void RemoveSliceFieldFromContainers(TpvxSliceField* ASliceField);
  TpvxSliceField* GetSliceField(int32_t AIndex) const;
  int32_t GetSliceFieldCount() const;
  TpvxSliceField* GetSliceFieldByName(const std::string& AName) const;
  // Either axis has levels.
  bool HaveLayout() const;

  // ---- scripts
  // The slice's own script is the interpreter's text; its language lives
  // in the interpreter too.
  TStrings* GetScript() override;
  void SetScript(TStrings* Value) override;
  std::string GetScriptLanguage() override;
  void SetScriptLanguage(const std::string& Value) override;
  // Declares the slice's script-visible objects in its interpreter; the
  // interpreter calls it on every compilation of the slice's script.
  void InitInterpreter() override;
  TStrings* GetCommonScript() override;
  std::string GetCommonScriptLanguage() override;
  void SetCommonScriptLanguage(const std::string& Value) override;
  uint32_t GetCommonScriptChangedTick() override;

  // ---- the computation's fast paths
  // Records fed in reading order without reordering, several level pairs
  // fed in one walk, detail records placed on the first question, record
  // lists written on demand: they give the results of the plain paths.
  // Off, every computation of this slice from the next one on takes the
  // plain paths, so tests can compare the two.
  bool FastPaths() const { return FFastPaths; }
  void SetFastPaths(bool Value) { FFastPaths = Value; }
  // The settings of the recalculation in progress (or of the last one).
  const TpvxComputeSettings& ComputeSettings() const { return FComputeSettings; }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void Step(TpvxRecalcStep AStep, TpvxAxisContainer* AAxis = nullptr);
  // GetMeasureCellAt, with what a walk over many cells carries from one
  // cell to the next (pvxslicecells.cpp), nil for none.
  void ReadMeasureCell(int16_t ABaseLevel, int16_t ASecondLevel, int32_t AIndexInBaseLevel, int32_t AIndexInSecondLevel,
                       int16_t AMeasureIndex, int16_t ABaseAdd, int16_t ASecondAdd, TpvxCellWalk* AWalk,
                       TpvxMeasureCell& Result) const;
  // The recalculation of the outermost close; answers the regions to
  // repaint.
  TpvxRegionsOfField Recalculate();
  void RecalcData();
  void PrepareTopNs(bool& AFillX, bool& AFillY);
  void CalculateTopNs(bool& ASortX, bool& ASortY);
  void RecalcLight();
  void RecalcStructure();
  // Fills order indexes and axis trees of both axes, then the timed matrix.
  // ARanking: the build only ranks the Top-N members before the final one.
  void TimedMatrixBuild(bool ARanking = false);
  // The reset of sort by selected after a data change.
  void ResetSortBySelected(bool ADataOnlyForm, bool AKeepOnLoad);
  // The selection re-applied, value-sorted axes sorted, visible nodes
  // refilled.
  void FinishAxes();
  void SendAlert(const TpvxChangesInSlice& AChanges, const TpvxRegionsOfField& ARegions);
  void ShowScriptErrors();
  // The readers of a layout (pvxslicelayout.cpp, pvxoldlayouts.cpp). Each
  // runs inside the bracket of the load, after the slice was cleared.
  void ReadLayoutItems(TpvxXMLItem* ARoot);
  // The "selection" element of either XML form, stored directly.
  void ReadSelection(TpvxXMLItem* AItem);
  void ReadVersion1Layout(TpvxXMLItem* ARoot);
  void ReadByteLayout(TStream* AStream, uint16_t AVersion);
  // Runs a reader in one bracket closing with the load's changes; a reader
  // that fails leaves the slice cleared, its bracket closed, and passes the
  // error on.
  template <class F>
  void LoadInBracket(F&& AReader);

  TpvxCube* FCube = nullptr;
  TpvxFilterManager* FFilterManager = nullptr;
  std::unique_ptr<TpvxSliceFields> FSliceFields;
  bool FLoading = false;
  TpvxSliceTimeStat FSliceTimeStat;
  TpvxSliceTimeStat FSliceTimeStatStart;
  std::unique_ptr<TpvxAxisContainer> FXAxisContainer;
  std::unique_ptr<TpvxAxisContainer> FYAxisContainer;
  std::unique_ptr<TpvxMeasuresContainer> FMeasuresContainer;
  std::unique_ptr<TpvxPageContainer> FPageContainer;
  TpvxChangesInSlice FChanges;
  TpvxFieldsOrder FFieldsOrder = pvfloByDataSet;
  int32_t FDefaultColWidth = 100;
  int32_t FDefaultRowHeight = 18;
  int32_t FPopupWidthDefault = 120;
  bool FPopupShowAvailableDefault = false;
  bool FAutoUVFilter = true;
  int32_t FSelectedMeasure = 0;
  int32_t FSelectedColAdditionalTotal = 0;
  int32_t FSelectedRowAdditionalTotal = 0;
  int32_t FSelectedCol = 0;
  int32_t FSelectedRow = 0;
  bool FHideColZeros = false;
  bool FHideRowZeros = false;
  IpvInterpreterRef FInterpreter;
  std::unique_ptr<TCommonScriptItems> FMeasures;
  std::unique_ptr<TCommonScriptItems> FDimensions;
  std::unique_ptr<TpvxCustomObject> FCustomObject;
  bool FHideTotalForSingle = true;
  std::unique_ptr<TpvxTopNs> FTopNs;
  TpvxRecalcPath FLastRecalcPath = rcp_None;
  std::unique_ptr<TpvxChartsManager> FChartsManager;
  bool FFastPaths = true;
  TpvxComputeSettings FComputeSettings{pvxComputeWorkers(), true};
};
