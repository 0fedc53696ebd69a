// The base grid: a zone container with a painter of its paint style, a set
// of cell styles, platform scroll bars attached to scrollable zones, the
// default column width and row height, an update counter and copying to
// the clipboard; the grid zone, which draws through the grid's painter;
// and the scrollable cell zone with its scroll position, focused cell,
// selection by mouse and keys, column and row sizing and the selection as
// tab-separated text. The pivot grid and the flat record grid build on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/styles/pvxthemestyles.h"
#include "platform/pvmenus.h"
#include "platform/pvwidgets.h"
#include "views/pvxgridpainter.h"
#include "views/pvxzones.h"

class TpvxCustomDragItem;

// X is a column index and Y a row index. The default of -1 in both stands for no cell, the same
// value that marks an empty TDataRect.
struct TDataPoint {
  int32_t X = -1;
  int32_t Y = -1;
  friend constexpr bool operator==(const TDataPoint&, const TDataPoint&) = default;
};
// Inclusive cell indexes; Left = -1 means no rectangle.
struct TDataRect {
  int32_t Left = -1;
  int32_t Top = -1;
  int32_t Right = -1;
  int32_t Bottom = -1;
  friend constexpr bool operator==(const TDataRect&, const TDataRect&) = default;
};
// A default-constructed selection is empty: Rect.Left is -1, so CellSelected is false for every
// cell, and Start names no cell.
struct TpvxGridSelection {
  TDataRect Rect;
  TDataPoint Start;  // the anchor, which is also the focused cell
  TDataPoint Last;   // the moving end
  bool Fixed = true;
};
constexpr TDataPoint DataPoint(int32_t X, int32_t Y) { return {X, Y}; }
// The corners are stored as given and not sorted. CellSelected needs Left <= Right and Top <=
// Bottom: DataRect(3, 0, 1, 0) asks for I >= 3 and I <= 1 and so matches nothing.
constexpr TDataRect DataRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { return {X1, Y1, X2, Y2}; }
constexpr bool EqualDataPoint(const TDataPoint& P1, const TDataPoint& P2) { return P1 == P2; }


// Declared ahead because the zone returns a pointer to its grid, while the grid class below takes
// zone pointers in turn.
class TpvxCustomGrid;

class TpvxGridZone : public TZone {
public:
  explicit TpvxGridZone(TZoneContainer* AOwner);
  ~TpvxGridZone() override;
  TpvxCustomGrid* GetGrid() const;
  TPopupMenu* GetPopupMenu();
  bool HasFrame() const { return FHasFrame; }
  void SetHasFrame(bool Value);

  // Derived from FHasFrame at each call instead of being stored, so the size cannot disagree with
  // the flag.
  TSize GetBorderSize() override { return FHasFrame ? TSize(1, 1) : TSize(0, 0); }
  TSize GetHeaderSize() override;
  TRect GetExpandSignRect(const TRect& R) override;
  int32_t GetScrollerWidth(TZoneScroller) override;
  virtual TpvxThemeState GetScrollerState(TZoneScroller AScroller, bool AEnabled);
  void DrawFrame() override;
  void DrawHeader(const TRect& ARect) override;
  void DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled) override;
  void ClientPaint() override;
  // The position comes in by reference, so an override can change it for the caller. The base
  // leaves it as it is.
  virtual void ScrollScroll(TObject*, TScrollCode, int32_t&) {}
  // Zones refuse drags by default. A zone that takes drops overrides this together with DragDrop,
  // which does nothing here.
  virtual bool AcceptDrag(TpvxCustomDragItem*) { return false; }
  virtual void DragDrop(TpvxCustomDragItem*, int32_t, int32_t) {}

protected:
  virtual std::unique_ptr<TPopupMenu> CreatePopupMenu();
  // Owned by the zone and freed with it. CreatePopupMenu passes ownership through its unique_ptr,
  // whereas GetPopupMenu gives out a plain pointer.
  std::unique_ptr<TPopupMenu> FPopupMenu;
  bool FHasFrame = true;
};

class TpvxCustomGrid : public TZoneContainer, public IpvxStylesControl {
public:
  explicit TpvxCustomGrid(TComponent* AOwner = nullptr);
  ~TpvxCustomGrid() override;

  TpvxCustomGridPainter* Painter() const { return FPainter.get(); }
  // Dereferences FPainter without a check, so the painter must exist before this is called.
  TpvxPaintStyle PaintStyle() const { return FPainter->GetPaintStyle(); }
  virtual void SetPaintStyle(TpvxPaintStyle Value);
  TpvxCustomGridStyles* Styles() const { return FStyles.get(); }
  // Needs InitStyles to have run, because FStyles starts out null, and an index for which GetStyle
  // returns an object. The reference is into the style set, so it must not be kept past a
  // replacement of that set.
  TpvxCustomThemeStyle& Style(int32_t AIndex) const { return *FStyles->GetStyle(AIndex); }
  virtual void SetStyles(const TpvxCustomThemeStyles* Value);
  int32_t DefaultColWidth() const { return FDefaultColWidth; }
  int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
  // Only stores the number, with no repaint or scroll update. Data zones that keep the base
  // GetColWidth see the new value at their next call.
  virtual void SetDefaultColWidth(int32_t Value) { FDefaultColWidth = Value; }
  virtual void SetDefaultRowHeight(int32_t Value) { FDefaultRowHeight = Value; }
  void SetDefaults() override;

  int32_t UpdateCount() const { return FUpdateCount; }
  bool InUpdate() const { return FUpdateCount > 0; }
  // Calls nest through the counter, so each one needs its own EndUpdate. After two calls the count
  // is 2, and InUpdate stays true until it is back at 0.
  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate();

  // ---- scroll bars of zones
  std::unique_ptr<TScrollBar> CreateScrollBar(TpvxGridZone* AZone, TScrollBarKind AKind);
  void UpdateScrollBar(TZone* AZone, TScrollBar* AScrollBar);
  virtual void ScrollChange(TObject* Sender);
  virtual void SetScrollParams(TZone* AZone, TScrollBar* AScrollBar, int32_t APosition, int32_t AMin, int32_t AMax,
                               int32_t ASmallChange, int32_t ALargeChange);
  virtual void SetScrollPos(TZone* AZone, TScrollBar* AScrollBar, int32_t APosition);
  virtual int32_t GetScrollParam(TZone* AZone, TScrollBar* AScrollBar, TpvxScrollParam AParam);
  virtual void NotifyScroll(TZone*, TScrollBarKind, TScrollCode, int32_t) {}
  virtual void NotifySelectionChanged(TZone*, const TpvxGridSelection&) {}

  // ---- clipboard
  virtual void CopyToClipboard();
  virtual std::string GetClipboardText() { return {}; }

  void PaintEmptySpace() override;
  void DrawSizingLine() override;
  void GetChildBounds(std::vector<TRect>& ABounds) override;

  // ---- IpvxStylesControl
  TpvxFont ControlFont() const override { return TpvxFont(); }
  void InvalidateStyles() override { Invalidate(); }

protected:
  // The style set class of the grid; called once by the constructor of the
  // most derived grid through InitStyles.
  void InitStyles(std::unique_ptr<TpvxCustomGridStyles> AStyles) { FStyles = std::move(AStyles); }
  std::unique_ptr<TpvxCustomGridPainter> FPainter;
  std::unique_ptr<TpvxCustomGridStyles> FStyles;
  int32_t FUpdateCount = 0;
  int32_t FDefaultColWidth = 100;
  int32_t FDefaultRowHeight = 18;
  // An entry dangles once its zone frees the bar, so it must leave this list no later than that.
  std::vector<TScrollBar*> FScrollBars;  // not owned: the zones own them
  // Lets the data zone reach the protected members above. Friendship is not inherited, so classes
  // derived from the data zone do not get this access.
  friend class TpvxCustomDataZone;
};

struct TpvxCustomDataZonePointInfo {
  uint8_t PointType = 0;  // 0 nothing, 1 a column's right border, 2 a row's bottom border
  int32_t Index = -1;
};

// The scrollable cell zone. Counts, sizes and texts come from the virtual
// operations; this class owns position, selection and keyboard handling.
class TpvxCustomDataZone : public TpvxGridZone {
public:
  explicit TpvxCustomDataZone(TZoneContainer* AOwner);
  ~TpvxCustomDataZone() override;

  // ---- content, for descendants
  virtual int32_t GetColCount() { return 0; }
  virtual int32_t GetRowCount() { return 0; }
  // Ignores the index, giving all columns the grid's default width. It goes through GetGrid
  // unchecked, so the zone must belong to a grid.
  virtual int32_t GetColWidth(int32_t) { return GetGrid()->DefaultColWidth(); }
  virtual int32_t GetRowHeight(int32_t) { return GetGrid()->DefaultRowHeight(); }
  // Drops both arguments and only repaints. A descendant with individual widths must store the
  // value here and return it from GetColWidth, or sizing a column has no lasting effect.
  virtual void SetColWidth(int32_t, int32_t) { Invalidate(true); }
  virtual void SetRowHeight(int32_t, int32_t) { Invalidate(true); }
  virtual std::string GetText(int32_t, int32_t) { return {}; }
  virtual TPoint GetFirstCellOffset() { return {0, 0}; }
  virtual bool CanUpdateScrolls() { return true; }

  // ---- scrolling
  int32_t FirstVisibleCol() const { return FFirstVisibleCol; }
  int32_t FirstVisibleRow() const { return FFirstVisibleRow; }
  virtual void SetFirstVisibleCol(int32_t Value);
  virtual void SetFirstVisibleRow(int32_t Value);
  virtual int32_t GetLastVisibleCol();
  virtual int32_t GetLastVisibleRow();
  virtual int32_t GetHorzScrollMax();
  virtual int32_t GetVertScrollMax();
  virtual void UpdateScrolls(bool UpdateHorizontal, bool UpdateVertical);
  void EnsureVisible(int32_t ACol, int32_t ARow);
  void EnsureVisible(TDataPoint P) { EnsureVisible(P.X, P.Y); }
  void ScrollIfAtBorder(TPoint P);
  void ScrollScroll(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos) override;
  TScrollBar* HorzScroll() const { return FHorzScroll.get(); }
  TScrollBar* VertScroll() const { return FVertScroll.get(); }

  // ---- selection
  const TpvxGridSelection& Selection() const { return FSelection; }
  // The focus is the anchor, not the moving end, so it stays put while Last moves. On an empty
  // selection (-1, -1) compares as focused, so pass real cell indexes.
  bool CellFocused(int32_t I, int32_t J) const { return FSelection.Start.X == I && FSelection.Start.Y == J; }
  // Both ends count: with columns 1 to 3 and rows 2 to 4, cell (3, 4) is selected and (4, 4) is
  // not. Without the test of Left, an empty rectangle would match cell (-1, -1).
  bool CellSelected(int32_t I, int32_t J) const {
    const TDataRect& r = FSelection.Rect;
    return r.Left != -1 && I >= r.Left && I <= r.Right && J >= r.Top && J <= r.Bottom;
  }
  bool CellFocusedMove(int32_t DeltaX, int32_t DeltaY, bool AddCell);
  void ClearSelection();
  // Copies the saved selection back whole, anchor and moving end included, without itself
  // repainting or notifying. The saved copy remains and can be restored again.
  void RestoreSelection() { FSelection = FSaveSelection; }
  void StartSelection(TPoint P);
  void ContinueSelection(TPoint P);
  void EndSelection(TPoint P);
  void SetSelection(TPoint P);
  void SetSelection(TDataPoint DP);
  void StartSelectionAt(int32_t ACol, int32_t ARow, bool AddCell);
  void SelectCell(int32_t ACol, int32_t ARow, bool AMakeVisible);
  void SelectCol(int32_t ACol);
  void SelectRow(int32_t ARow);
  void SelectAll();
  virtual int32_t Selection_LastVisibleCol(bool FullyVisible);
  virtual int32_t Selection_LastVisibleRow(bool FullyVisible);
  // The last valid index: 5 columns give 4, and none gives -1, the same value that means no cell.
  // Code that uses it as a limit has to handle that case.
  virtual int32_t Selection_LastPosibleCol() { return GetColCount() - 1; }
  virtual int32_t Selection_LastPosibleRow() { return GetRowCount() - 1; }
  virtual void Selection_BeginUpdate();
  virtual void Selection_EndUpdate();
  virtual TRect GetRectForSelection(const TpvxGridSelection& ASelection);
  // Ignores the cell and answers with the whole client area, which is always enough to repaint. A
  // descendant can return a smaller rectangle.
  virtual TRect Selection_GetUpdateRect(int32_t, int32_t) { return GetClientRect(); }
  virtual TDataPoint PointToDataPoint(TPoint P);
  virtual TRect DataPointToRect(TDataPoint P);
  virtual std::string GetAsPlainText();

  // ---- mouse, keys, sizing
  const TpvxCustomDataZonePointInfo& PointInfo() const { return FPointInfo; }
  virtual TpvxCustomDataZonePointInfo GetPointInfo(TPoint APoint);
  void SetPointInfo(const TpvxCustomDataZonePointInfo& Value);
  virtual void UpdatePointInfo(const TpvxCustomDataZonePointInfo& OldInfo, const TpvxCustomDataZonePointInfo& NewInfo);
  void UpdateCursor() override;
  void SetBoundingRect(const TRect& Value) override;
  void MouseLeave() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
  void DblClick(int32_t X, int32_t Y) override;
  void StartSizing(TSizingInfo& AInfo) override;
  void MoveSizing(TSizingInfo& AInfo) override;
  void StopSizing(TSizingInfo& AInfo) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;

  // A plain flag, separate from the grid's update counter. It cannot count nested use: clearing it
  // in an inner step also clears it for the outer one.
  bool InUpdate = false;

protected:
  // A missing bar counts as disabled, so callers can pass HorzScroll or VertScroll without a null
  // test of their own.
  bool ScrollBarEnabled(TScrollBar* B) const { return B && B->Enabled(); }
  int32_t FFirstVisibleRow = 0;
  int32_t FFirstVisibleCol = 0;
  std::unique_ptr<TScrollBar> FHorzScroll;
  std::unique_ptr<TScrollBar> FVertScroll;
  TpvxGridSelection FSaveSelection;
  TpvxGridSelection FSelection;
  TpvxCustomDataZonePointInfo FPointInfo;
};
