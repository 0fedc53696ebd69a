// The pivot grid over a slice: its title with the cube's caption, the
// column and row headers laid out from the slice's header traversal (tree
// buttons, sizing, selection of the data under a header), the data zone
// that draws the measure cells through the painter in the grid's styles
// and the cell events, the layout cascade of its zones, coupled header
// scrolling, zoom, copying and export.
//
// Painting stays proportional to what is on screen: the headers traverse
// only from their first visible item until the zone is full, once per
// invalidation; the data zone asks the slice for the visible cells only,
// through one reused cell record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pvimagelist.h"
#include "slice/pvxslice.h"
#include "slice/pvxtraversal.h"
#include "views/pvxcustomgrid.h"

class TpvxCustomExportFilter;
class TpvxCustomHighlights;
class TpvxStyledHighlight;
class TpvxSliceGrid;
class TpvxCellInfos;
class TpvxSliceCustomAxisZone;
class TpvxSliceDataZone;
class TpvxPopupWindow;
class TpvxSliceCustomItemsZone;
class TpvxSliceItemsZone;
class TpvxSliceFieldsZone;
class TpvxSliceStatusZone;
class TpvxSliceGridDragItem;
class TpvxSliceGridPointer;

// The layout of one header cell.
class TpvxCellInfo {
public:
  explicit TpvxCellInfo(TpvxCellInfos* AOwner) : FOwner(AOwner) {}
  TpvxCellInfo(TpvxCellInfos* AOwner, const TpvxSliceDrawHeader& AData) : Data(AData), FOwner(AOwner) {}
  TpvxCellInfos* Owner() const { return FOwner; }
  const TRect& BoundingRect() const { return FBoundingRect; }
  // A changed rectangle lets the list fix the cells around it.
  void SetBoundingRect(const TRect& Value);
  // Copies everything but the owner, without fixing.
  void Assign(const TpvxCellInfo& Source);

  TpvxSliceDrawHeader Data;
  TPoint TreeButtonPos{-1, -1};
  TPoint HierButtonPos{-1, -1};
  TSize GraphicSize;
  bool IsSelected = false;

private:
  friend class TpvxCellInfos;
  friend class TpvxSliceCustomAxisZone;
  TpvxCellInfos* FOwner;
  TRect FBoundingRect;
};

// The laid-out header cells of one header zone.
class TpvxCellInfos {
public:
  explicit TpvxCellInfos(TpvxSliceCustomAxisZone* AOwner) : FOwner(AOwner) {}
  TpvxCellInfo* AddCell(const TpvxSliceDrawHeader& ARec);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TpvxCellInfo* Items(int32_t I) const { return FItems[static_cast<size_t>(I)].get(); }
  TSize GetSizeFor(const TpvxCellInfo* ACell);
  TPoint GetStartPointFor(const TpvxCellInfo* ACell);
  int32_t GetLevelSize(const TpvxCellInfo* ACell);
  int32_t GetLevelStart(const TpvxCellInfo* ACell);
  void FixRects(TpvxCellInfo* ACell);
  void IncSize(int32_t ADelta);
  TpvxCellInfo* FindByPosition(TPoint P) const;
  // The last-level cell at a relative item index; nil when none.
  TpvxCellInfo* GetItemByLastIndex(int32_t AIndex) const;
  int32_t LastIndicesCount() const { return static_cast<int32_t>(FLastIndices.size()); }
  TRect GetBoundingRect() const;
  TRegion GetBoundingRgn() const;
  void Clear();

  bool Valid = false;
  int32_t FirstLevel = 0;
  int32_t LastLevel = -1;
  int32_t FirstCell = 0;
  int32_t LastCell = -1;
  int32_t TreeLevelSpacing = 0;
  int32_t TreeMeasureSize = 0;
  int32_t TreeLevelSize = 0;

private:
  bool IsColumnAxis() const;
  void GrowItem(int32_t AItem, int32_t ADelta, const TpvxCellInfo* AExcept);
  TpvxSliceCustomAxisZone* FOwner;
  std::vector<std::unique_ptr<TpvxCellInfo>> FItems;
  std::vector<int32_t> FLastIndices;
};

// The base of the pivot grid's zones other than the data zone.
class TpvxSliceGridZone : public TpvxGridZone {
public:
  using TpvxGridZone::TpvxGridZone;
  TpvxSliceGrid* GetGrid() const;
};

// The title: the cube's caption; its menu renames the cube.
class TpvxSliceCaptionZone : public TpvxSliceGridZone {
public:
  using TpvxSliceGridZone::TpvxSliceGridZone;
  void ClientPaint() override;
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;
};

enum TpvxSlicAxisZoneClientPart : uint8_t { scpNone, scpXSizing, scpYSizing, scpTreeButton, scpHierButton };

// The entries of the header menu, in menu order (the separators count).
enum TpvxAxisMenuItem : int32_t {
  amExpand,
  amExpandGroup,
  amSeparator1,
  amExpandAll,
  amCollapseAll,
  amSeparator2,
  amMoveToGroup,
  amMoveFromGroup,
  amDeleteGroup,
  amRenameGroup,
  amSeparator3,
  amFilterOutThisItem,
  amFilterOutAllOtherItems,
  amSeparator4,
  amHideNode,
  amShowHiddenNodes,
  amSeparator5,
  amGrandTotal,
  amAxisType,
  amProperties,
  amCount
};
// The entries of "Move to group" before the groups themselves.
constexpr int32_t kMoveToGroupNew = 0, kMoveToGroupFirst = 2;

class TpvxSliceCustomAxisZone : public TpvxSliceGridZone {
public:
  explicit TpvxSliceCustomAxisZone(TZoneContainer* AOwner);
  ~TpvxSliceCustomAxisZone() override;

  virtual TpvxAxisContainer* GetAxisContainer() const = 0;
  virtual bool IsColumnAxis() const = 0;
  TpvxCellInfos& Cells() { return *FCells; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The images of the header cells: a change of the list repaints the
  // zone, and a freed list is forgotten, never drawn through.
  TImageList* Images() const { return FImagesChangeLink.Sender(); }
  void SetImages(TImageList* Value);

  // ---- items and levels
  int32_t GetFirstVisibleItem() const { return FFirstVisibleItem; }
  int32_t GetFirstVisibleLevel() const { return FFirstVisibleLevel; }
  virtual int32_t GetLastVisibleItem();
  int32_t GetLastVisibleLevel() const;
  void SetFirstVisibleItem(int32_t Value);
  // Pixel size of an item in the cell dimension.
  int32_t GetItemSize(int32_t AIndex);
  // The item whose far edge lies at or beyond a coordinate; -1 when none.
  int32_t FindItemFromCoordinate(int32_t C);
  virtual int32_t GetScrollMax(int32_t ADefault);
  virtual int32_t GetRequiredSize();
  virtual void FullUpdate(const TpvxChangesInSlice&) { Update(); }
  void Update() override;
  // Lays the headers out unless the layout is current.
  void EnsureLayout();
  virtual bool IsSelected(const TpvxCellInfo* ACell);
  virtual void SelectionChanged(TZone* Sender);
  virtual void SelectData(const TpvxCellInfo* ACell);

  // ---- sizes in 100 % units
  int32_t GetCellSize(const TpvxCellInfo* ACell, TpvxSlicAxisZoneClientPart APart);
  void SetCellSize(const TpvxCellInfo* ACell, TpvxSlicAxisZoneClientPart APart, int32_t V);

  // ---- input
  TpvxSlicAxisZoneClientPart ActiveClientPart() const { return FActiveClientPart; }
  TpvxCellInfo* CurrentCellInfo() const { return FCurrentCellInfo; }
  TpvxSlicAxisZoneClientPart ClientHitTest(TPoint P);
  void UpdateActiveClientPart(TPoint P);
  // Expands a collapsed cell or collapses an expanded one; with ALevel the
  // whole level.
  void ToggleCell(const TpvxCellInfo* ACell, bool ALevel);
  void UpdateCursor() override;
  void ClientPaint() override;
  void MouseLeave() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
  void DblClick(int32_t X, int32_t Y) override;
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;
  // A field dropped anywhere on the headers (a cell, the empty part, the
  // hint of an empty axis) goes after the axis' last level.
  bool AcceptDrag(TpvxCustomDragItem* DragItem) override;
  void DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) override;
  void StartSizing(TSizingInfo& AInfo) override;
  void MoveSizing(TSizingInfo& AInfo) override;
  void StopSizing(TSizingInfo& AInfo) override;
  void UpdateSizingDrawInfo(TSizingInfo& AInfo) override;
  bool IsResizeableFrame(TZoneFrame AFrame) override;
  void SetBoundingRect(const TRect& Value) override;
  // The cell the menu was opened for: a copy, so a relayout while the
  // menu is open leaves it intact; nil outside cells.
  TpvxCellInfo* PopupInfo() const { return FPopupInfo; }
  void PreparePopupMenuFor(TpvxCellInfo* ACell);
  // A header menu entry chosen for the cell of the last preparation.
  void PopupItemClick(int32_t AIndex);
  // "Move to group": 0 a new group, k >= 2 the group k - 2.
  void MoveToGroupClick(int32_t ASubIndex);

  // ---- drawing one cell
  void DrawCellInfo(TpvxCellInfo* ACell);
  TSize MeasureCellSize(TpvxCellInfo* ACell);
  std::string DoGetCellText(const TpvxCellInfo* ACell);
  void DoGetCellStyle(const TpvxCellInfo* ACell, TpvxThemeState AState, TpvxCustomThemeStyle& AStyle);
  int32_t DoGetCellImageIndex(const TpvxCellInfo* ACell);

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;
  virtual void DrawEmptyText(const TRect&) {}
  // Places one traversed cell; True stops the traversal (the zone is full).
  bool PlaceCell(TpvxCellInfos& AList, const TpvxSliceDrawHeader& ARec, bool AStopAtEdge);
  TSize CalcCellSize(TpvxCellInfo* ACell);
  void SetCurrentCellInfo(TpvxCellInfo* Value);
  void InvalidateCell(const TpvxCellInfo* ACell);
  TpvxSlicAxisZoneClientPart ItemPart() const { return IsColumnAxis() ? scpXSizing : scpYSizing; }
  TpvxSlicAxisZoneClientPart LevelPart() const { return IsColumnAxis() ? scpYSizing : scpXSizing; }
  // The axis field of the menu's cell level and its slice field; nil when
  // the level has none.
  TpvxAxisField* PopupAxisField() const;
  TpvxSliceField* PopupSliceField() const;
  bool PopupIsMeasure() const;
  static bool IsGroupCell(const TpvxCellInfo* ACell);

  int32_t FFirstVisibleItem = 0;
  int32_t FFirstVisibleLevel = 0;
  TpvxSlicAxisZoneClientPart FActiveClientPart = scpNone;
  std::unique_ptr<TpvxCellInfos> FCells;
  TpvxCellInfo* FCurrentCellInfo = nullptr;
  TPoint FLastCursorPos{-1, -1};
  TpvxCellInfo* FPopupInfo = nullptr;
  std::unique_ptr<TpvxCellInfo> FPopupCell;
  std::unique_ptr<TpvxCellInfo> FPopupCopy;
  bool FAutoSize = true;
  TpvxCustomThemeStyle FDrawStyle;
  TChangeLink FImagesChangeLink;
};

class TpvxSliceXAxisZone : public TpvxSliceCustomAxisZone {
public:
  explicit TpvxSliceXAxisZone(TZoneContainer* AOwner);
  TpvxAxisContainer* GetAxisContainer() const override;
  bool IsColumnAxis() const override { return true; }
};

class TpvxSliceYAxisZone : public TpvxSliceCustomAxisZone {
public:
  explicit TpvxSliceYAxisZone(TZoneContainer* AOwner);
  TpvxAxisContainer* GetAxisContainer() const override;
  bool IsColumnAxis() const override { return false; }

protected:
  void DrawEmptyText(const TRect& R) override;
};

class TpvxSliceDataZone : public TpvxCustomDataZone, public IpvxDrawDataCellHook {
public:
  explicit TpvxSliceDataZone(TZoneContainer* AOwner);
  TpvxSliceGrid* GetGrid() const;
  // The images the cell events choose from: a change of the list repaints
  // the zone, and a freed list is forgotten, never drawn through.
  TImageList* Images() const { return FImagesChangeLink.Sender(); }
  void SetImages(TImageList* Value);

  int32_t GetColCount() override;
  int32_t GetRowCount() override;
  int32_t GetColWidth(int32_t AIndex) override;
  int32_t GetRowHeight(int32_t AIndex) override;
  void SetColWidth(int32_t AIndex, int32_t AWidth) override;
  void SetRowHeight(int32_t AIndex, int32_t AHeight) override;
  bool CanUpdateScrolls() override { return false; }
  int32_t GetHorzScrollMax() override;
  int32_t GetVertScrollMax() override;
  int32_t IneritedGetHorzScrollMax() { return TpvxCustomDataZone::GetHorzScrollMax(); }
  int32_t IneritedGetVertScrollMax() { return TpvxCustomDataZone::GetVertScrollMax(); }
  std::string GetText(int32_t ACol, int32_t ARow) override;
  std::string GetAsPlainText() override;
  void ClientPaint() override;
  void DblClick(int32_t X, int32_t Y) override;
  // A loaded layout starts with its first cell selected and in view.
  void FullUpdate(const TpvxChangesInSlice& AChanges);
  void SelectionChanged(TZone* Sender);
  int32_t GetSelectedMeasure();

  // ---- the context menu: alignment and display of the measure under the
  // mouse, selection, copying, sorting by the focused cell, deleting the
  // measure.
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;
  // Reads the cell at a data position and sets the menu's items for its
  // measure; without a measure the menu shows nothing.
  void PreparePopupMenuFor(TDataPoint APos);
  const TpvxMeasureCell& PopupCell() const { return FPopupCell; }

  void DoDrawCell(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates, const TRect& ARect);
  std::string DoGetCellText(const TpvxMeasureCell& ACell);
  void DoGetCellStyle(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates, TpvxCustomThemeStyle& AStyle);
  int32_t DoGetCellImageIndex(const TpvxMeasureCell& ACell);
  void DrawDataCellHook(void* AHookData, TpvxCustomPainter* APainter, TCanvas* ACanvas, TRect& ARect,
                        bool& CanDrawImage, bool& CanDrawText) override;
  // How many cells the zone has read from the slice (a measure of paint
  // cost, for tests and benchmarks).
  int64_t CellRequests = 0;

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;

private:
  // What the painter hands back to the hook: the cell and the custom drawn
  // rules that apply to it.
  struct THighlightHook {
    const TpvxMeasureCell* Cell;
    std::vector<TpvxStyledHighlight*> CustomDrawn;
  };
  // The rules of the cell's measure; nil when it has none.
  TpvxCustomHighlights* CellHighlights(const TpvxMeasureCell& ACell) const;
  void PopupItemClick(int32_t AIndex);
  TpvxMeasureField* PopupMeasure() const;

  TpvxCustomThemeStyle FDrawStyle;
  TpvxMeasureCell FPopupCell;
  TpvxMeasureCell FCell;  // reused for every painted cell
  std::string FText;
  TChangeLink FImagesChangeLink;
};

using TpvxSliceGridDrawCellEvent = std::function<void(TpvxSliceDataZone* Sender, TCanvas* ACanvas, const TRect& ARect,
                                                      TpvxThemeCellStates AStates, const TpvxMeasureCell& ACell)>;
using TpvxSliceGridGetCellImageIndexEvent =
    std::function<void(TpvxSliceDataZone* Sender, const TpvxMeasureCell& ACell, int32_t& AImageIndex)>;
using TpvxSliceGridGetCellTextEvent =
    std::function<void(TpvxSliceDataZone* Sender, const TpvxMeasureCell& ACell, std::string& AText)>;
using TpvxSliceGridGetCellStyleEvent = std::function<void(TpvxSliceDataZone* Sender, const TpvxMeasureCell& ACell,
                                                          TpvxThemeCellStates AStates, TpvxCustomThemeStyle& AStyle)>;
using TpvxSliceGridDrawAxisCellEvent = std::function<void(TpvxSliceCustomAxisZone* Sender, TCanvas* ACanvas,
                                                          TpvxThemeState AState, const TpvxCellInfo& AInfo)>;
using TpvxSliceGridMeasureAxisCellEvent =
    std::function<void(TpvxSliceCustomAxisZone* Sender, TCanvas* ACanvas, TpvxThemeState AState,
                       const TpvxCellInfo& AInfo, bool GrowInHeight, TSize& ASize)>;
using TpvxSliceGridGetAxisCellImageIndexEvent =
    std::function<void(TpvxSliceCustomAxisZone* Sender, const TpvxCellInfo& AInfo, int32_t& AImageIndex)>;
using TpvxSliceGridGetAxisCellTextEvent =
    std::function<void(TpvxSliceCustomAxisZone* Sender, const TpvxCellInfo& AInfo, std::string& AText)>;
using TpvxSliceGrifGetAxisCellStyleEvent = std::function<void(
    TpvxSliceCustomAxisZone* Sender, const TpvxCellInfo& AInfo, TpvxThemeState AState, TpvxCustomThemeStyle& AStyle)>;
// The image of a field button (-1: none).
using TpvxSliceGridGetItemItemImageIndexEvent =
    std::function<void(TpvxSliceCustomItemsZone* Sender, int32_t ItemIndex, int32_t& ImageIndex)>;
// Drill-through: the detail window of a data cell (filled by the detail grid).
using TpvxSliceGridDrillThroughEvent = std::function<void(TpvxSliceGrid* Sender, int32_t ACol, int32_t ARow)>;

// The most cells of a selection the grid copies to the clipboard: a larger
// copy is refused at once instead of holding the window for minutes.
constexpr int64_t pvxMaxCopiedCells = 2000000;

class TpvxSliceGrid : public TpvxCustomGrid, public IpvxDragTarget, public IpvxEndDragListener {
public:
  explicit TpvxSliceGrid(TComponent* AOwner = nullptr);
  ~TpvxSliceGrid() override;

  TpvxSlice* Slice() const { return FSlice; }
  void SetSlice(TpvxSlice* Value);
  TpvxSliceGridStyles* GetStyles() const { return static_cast<TpvxSliceGridStyles*>(FStyles.get()); }

  TpvxSliceCaptionZone* CaptionZone() const { return FCaptionZone; }
  TpvxSliceItemsZone* PageDimsZone() const { return FPageDimsZone; }
  TpvxSliceItemsZone* XDimsZone() const { return FXDimsZone; }
  TpvxSliceItemsZone* YDimsZone() const { return FYDimsZone; }
  TpvxSliceDataZone* DataZone() const { return FDataZone; }
  TpvxSliceXAxisZone* XAxisZone() const { return FXAxisZone; }
  TpvxSliceYAxisZone* YAxisZone() const { return FYAxisZone; }
  TpvxSliceStatusZone* StatusZone() const { return FStatusZone; }
  TpvxSliceFieldsZone* FieldsZone() const { return FFieldsZone; }

  int32_t Scale() const { return FScale; }
  // The zoom in percent, kept within 10 .. 400 (sizes are divided by it).
  void SetScale(int32_t Value);
  int32_t Rescale(int32_t ASize) const { return MulDiv(ASize, FScale, 100); }

  // ---- the slice's stored sizes, at 100 %
  int32_t GetColWidth(int32_t AIndex) const;
  int32_t GetRowHeight(int32_t AIndex) const;
  void SetColWidth(int32_t AIndex, int32_t AValue);
  void SetRowHeight(int32_t AIndex, int32_t AValue);
  int32_t GetLevelSize(bool AColumnAxis, int32_t ALevel) const;
  void SetLevelSize(bool AColumnAxis, int32_t ALevel, int32_t AValue);

  void SetDefaultColWidth(int32_t Value) override;
  void SetDefaultRowHeight(int32_t Value) override;
  void SetPaintStyle(TpvxPaintStyle Value) override;

  bool ExecuteAction(TBasicAction* Action) override;
  void SliceChanged(TpvxChangeAlert* AChangeAlert);
  void FullUpdate(TpvxSliceChangeType AChangeType, const TpvxChangesInSlice& AChanges,
                  const TpvxRegionsOfField& ARegions);
  void NotifyUpdate(TZone* Sender) override;
  void NotifyScroll(TZone* Sender, TScrollBarKind ScrollBar, TScrollCode ScrollCode, int32_t ScrollPos) override;
  void NotifySelectionChanged(TZone* Sender, const TpvxGridSelection& OldSelection) override;
  TScrollBar* GetScrollBarFor(TZone* AZone) const;
  int32_t GetHorzScrollMax();
  int32_t GetVertScrollMax();
  void UpdateScrolls(bool A, bool B);
  const TpvxGridSelection& GetSelection() const { return FDataZone->Selection(); }
  // The selection's text; a selection of more than pvxMaxCopiedCells
  // cells raises EInvalidOperation saying so, before the clipboard is
  // touched.
  std::string GetClipboardText() override;
  bool Export(TpvxCustomExportFilter* AFilter);
  // Gives a drop-down opened by a zone the grid's font, paint style and
  // its three popup styles (footer from the header area, rows from the
  // data cells, the focused row from the selected data cells).
  void PreparePopup(TpvxPopupWindow* APopup);
  void Paint(TCanvas* ACanvas) override;

  // ---- field drags
  TpvxSliceGridDragItem* DragItem() const { return FDragItem.get(); }
  TpvxSliceGridPointer* DragPointer() const { return FDragPointer.get(); }
  // Starts dragging the pending button of a field button zone (AZonePoint
  // in that zone's coordinates).
  void InitiateDrag(TpvxSliceCustomItemsZone* AZone, TPoint AZonePoint);
  bool DragOver(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) override;
  void DragDrop(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) override;
  void DoEndDrag(TObject* Target, int32_t X, int32_t Y) override;

  TpvxSliceGridDrawCellEvent OnDrawDataCell;
  TpvxSliceGridGetCellImageIndexEvent OnGetDataCellImageIndex;
  TpvxSliceGridGetCellTextEvent OnGetDataCellText;
  TpvxSliceGridGetCellStyleEvent OnGetDataCellStyle;
  TpvxSliceGridDrawAxisCellEvent OnDrawAxisCell;
  TpvxSliceGridMeasureAxisCellEvent OnMeasureAxisCell;
  TpvxSliceGridGetAxisCellImageIndexEvent OnGetAxisCellImageIndex;
  TpvxSliceGridGetAxisCellTextEvent OnGetAxisCellText;
  TpvxSliceGrifGetAxisCellStyleEvent OnGetAxisCellStyle;
  TpvxSliceGridDrillThroughEvent OnDrillThrough;
  TpvxSliceGridGetItemItemImageIndexEvent OnGetItemImageIndex;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void UpdatePageDimsZone();
  void UpdateXDimsZone();
  void UpdateYDimsZone();
  void UpdateXAxisZone();
  void UpdateYAxisZone();
  void UpdateDataZone();
  void UpdateFieldsZone();
  // The width of the row headers' side: the row headers', at least what
  // the row fields' and the field list's buttons need.
  int32_t RowSideWidth();
  // Sets a zone's bounds; True when they changed.
  bool Place(TZone* AZone, const TRect& R);
  void InvalidateEmptyArea();

  TpvxSlice* FSlice = nullptr;
  int32_t FScale = 100;
  bool FInLayout = false;
  TpvxSliceCaptionZone* FCaptionZone;
  TpvxSliceItemsZone* FPageDimsZone;
  TpvxSliceItemsZone* FXDimsZone;
  TpvxSliceItemsZone* FYDimsZone;
  TpvxSliceDataZone* FDataZone;
  TpvxSliceXAxisZone* FXAxisZone;
  TpvxSliceYAxisZone* FYAxisZone;
  TpvxSliceStatusZone* FStatusZone;
  TpvxSliceFieldsZone* FFieldsZone;
  std::unique_ptr<TpvxSliceGridPointer> FDragPointer;
  std::unique_ptr<TpvxSliceGridDragItem> FDragItem;
};
