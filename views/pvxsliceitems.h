// The field buttons of the pivot grid: the abstract button row (hover and
// press feedback, drop-down buttons, width sizing by the right edge,
// scrolling by whole buttons, drag start and drop positions), the buttons
// of the filter, column and row regions with their field menu, the single
// "Field list" button, and the drag item and drop pointer of dragging
// fields between regions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "views/pvxslicegrid.h"

class TBitmap;
class TImageList;
class TpvxAxisField;
class TpvxMeasureField;
class TpvxMeasuresContainer;
class TpvxSliceField;
class TpvxPopupWindow;
class TpvxSliceCustomItemsZone;

// What a field button stands for (a field of the region, or the measures),
// or what a drag onto a fields region carries (also a field of the slice
// or a measure): the kind is told once, by pvxFieldItemOf, and read from
// the variant after that.
using TpvxFieldItem =
    std::variant<std::monostate, TpvxAxisField*, TpvxMeasuresContainer*, TpvxSliceField*, TpvxMeasureField*>;
TpvxFieldItem pvxFieldItemOf(TObject* AObject);
// The item when it is a T; nil when it is of another kind.
template <class T>
T* pvxFieldItemAs(const TpvxFieldItem& AItem) {
  T* const* p = std::get_if<T*>(&AItem);
  return p != nullptr ? *p : nullptr;
}

class TpvxFieldsContainer;
// True when a drag carrying AObject may be dropped on a fields region: a
// field of a region, the measures, a field of the slice, or a measure over
// a field of the slice.
bool pvxCanDropFieldItem(TObject* AObject);
// Puts what a drag carries into AContainer at the visible position
// AVisPosition (the measures band counts), in one change of the slice.
void pvxDropFieldItem(TpvxFieldsContainer* AContainer, TObject* AObject, int16_t AVisPosition);

// ------------------------------------------------------------------ drag

// What a field button dragged out of a pivot grid carries.
class TpvxSliceGridDragItem : public TpvxCustomDragItem {
public:
  using TpvxCustomDragItem::TpvxCustomDragItem;
  // Keeps the zone and the button unless a drag already runs.
  void InitDrag(TBitmap* AItemBitmap, TBitmap* AMaskBitmap, TpvxSliceCustomItemsZone* AZone, int32_t AIndex);
  TObject* GetItem() override;
  int32_t ItemIndex = -1;
  TpvxSliceCustomItemsZone* ItemsZone = nullptr;
};

// The marker that shows where a dragged field would land: two arrows and
// a line between two buttons, or a frame round a whole zone.
class TpvxSliceGridPointer {
public:
  explicit TpvxSliceGridPointer(TControl* AOwner);
  ~TpvxSliceGridPointer();
  void BeginDrag(const TRect&);
  // Shows the pointer for a target in grid client coordinates; drawn at
  // the grid's next paint.
  void DragTo(const TRect& ATarget, TpvxDragPosition APosition, bool AFullRect);
  void EndDrag();
  void Restore();
  void Redraw(TCanvas* ACanvas);
  bool Active() const { return FActive; }
  bool FullRect() const { return FFullRect; }
  const TRect& PaintRect() const { return FPaintRect; }
  // Width and height of a marker picture.
  int32_t MarkerWidth() const;
  int32_t MarkerHeight() const;

private:
  std::unique_ptr<TBitmap> FBitmaps[2];
  bool FActive = false;
  bool FFullRect = false;
  TControl* FOwner;
  TRect FPaintRect;
};

// ------------------------------------------------------- the button row

enum TpvxSliceItemsZoneClientPart : uint8_t { scpiNone, scpiDropDownButton, scpiXSizing };

class TpvxSliceCustomItemsZone : public TpvxSliceGridZone {
public:
  explicit TpvxSliceCustomItemsZone(TZoneContainer* AOwner);
  ~TpvxSliceCustomItemsZone() override;

  // ---- what a descendant says about its items
  int32_t Spacing() const { return FSpacing; }
  virtual void SetSpacing(int32_t Value);
  virtual int32_t GetItemCount() { return 0; }
  virtual TObject* GetItem(int32_t) { return nullptr; }
  virtual TpvxThemeButtonOptions GetItemThemeOptions(TObject*) { return {}; }
  virtual const TpvxCustomThemeStyle& GetItemStyle(TObject*);
  virtual int32_t GetItemWidth(int32_t) { return 0; }
  virtual void SetItemWidth(int32_t, int32_t) {}
  virtual std::string GetItemText(TObject*) { return "?"; }
  virtual TpvxThemeSortType GetItemSortType(TObject*) { return tstUnknown; }
  virtual void PreparePopupMenuFor(int32_t) {}
  // A new drop-down for the item, owned by the grid; nil when it has none.
  virtual TpvxPopupWindow* CreatePopupWindow(TObject*) { return nullptr; }
  virtual bool GetAllowDrag() { return false; }
  virtual std::string GetEmptyText() { return {}; }
  virtual int32_t GetRequiredSize();
  virtual void DoGetItemImageIndex(int32_t ItemIndex, int32_t& ImageIndex);
  virtual void FullUpdate() { Update(); }

  // ---- geometry (client coordinates unless said otherwise)
  // The width item AIndex takes on screen, gap included: its width scaled
  // with the grid's zoom, but never so narrow that it loses its drop-down
  // button and the start of its caption.
  int32_t GetItemPixelWidth(int32_t AIndex);
  // The least width item AIndex keeps zoomed out, and the least it is
  // stored with: its drop-down button and the start of its caption.
  int32_t GetLeastItemWidth(int32_t AIndex);
  // The width item AIndex is stored with after its right edge moved by
  // ATravel screen pixels; never below its least width.
  int32_t SizedItemWidth(int32_t AIndex, int32_t ATravel);
  // The farthest to the left (a travel of 0 or less) its right edge may
  // be dragged: where it reaches its least width.
  int32_t LeastTravel(int32_t AIndex);
  // The zone's width that shows each button's least width whole (with the
  // scrollers when there are more buttons than fit); 0 without buttons.
  int32_t GetLeastWidth();
  TRect GetItemRect(int32_t AIndex);
  // The button under a zone point; -1 for none.
  int32_t GetIndexAt(TPoint P);
  // Where a field dropped at a zone point would land.
  void GetDragIndexAt(TPoint P, int32_t& Item, TpvxDragPosition& Position);
  TpvxSliceItemsZoneClientPart ClientHitTest(TPoint P);
  void DrawItem(int32_t AIndex, TCanvas* ACanvas, const TRect& ARect, TRegion* MergeWithRegion);
  void InitDrag(TpvxSliceGridDragItem* ADragItem);
  void InvalidateItem(int32_t AIndex);
  void DropDown(int32_t AIndex);
  // Closes the open drop-down, as if cancelled, when the slice has freed
  // what it lists.
  void CloseGonePopup();
  void UpdateActiveClientPart(TPoint CursorPos);

  int32_t ActiveIndex() const { return FActiveIndex; }
  void SetActiveIndex(int32_t Value);
  TpvxSliceItemsZoneClientPart ActiveClientPart() const { return FActiveClientPart; }
  void SetActiveClientPart(TpvxSliceItemsZoneClientPart Value);
  int32_t FirstVisibleItem() const { return FFirstVisibleItem; }
  void SetFirstVisibleItem(int32_t Value);
  int32_t DropDownIndex() const { return FDropDownIndex; }
  int32_t DragIndex() const { return FDragIndex; }
  bool DragPending() const { return FDownPos.X != -1; }
  TpvxPopupWindow* PopupWindow() const { return FPopupWindow; }
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* Value);

  // ---- zone operations
  void UpdateCursor() override;
  TZoneScrollers GetRequiredScrollers() override { return FRequiredScrollers; }
  void Scroll(TZoneScroller AScroller) override;
  void DrawScroller(const TRect& ARect, TZoneScroller AScroller, bool AEnabled) override;
  void ClientPaint() override;
  void MouseLeave() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick(int32_t X, int32_t Y) override;
  void ContextPopup(int32_t X, int32_t Y, bool& Handled) override;
  void StartSizing(TSizingInfo& AInfo) override;
  void MoveSizing(TSizingInfo& AInfo) override;
  void StopSizing(TSizingInfo& AInfo) override;
  void Update() override;

protected:
  // Walks the laid-out boxes from the first visible one; AVisit returns
  // True to stop.
  template <class F>
  void WalkBoxes(const TRect& AClient, bool AShrinkRight, F&& AVisit);
  void PopupDestroyed();

  int32_t FActiveIndex = -1;
  TpvxSliceItemsZoneClientPart FActiveClientPart = scpiNone;
  TPoint FDownPos{-1, -1};
  int32_t FDragIndex = 0;
  int32_t FDropDownIndex = -1;
  TPoint FLastCursorPos;
  TpvxPopupWindow* FPopupWindow = nullptr;
  TZoneScrollers FRequiredScrollers;
  int32_t FFirstVisibleItem = 0;
  int32_t FPopupIndex = 0;
  int32_t FSpacing = 2;
  TImageList* FImages = nullptr;
};

// The buttons of one region's fields, with the measures button where the
// measures stand in the region.
class TpvxSliceItemsZone : public TpvxSliceCustomItemsZone {
public:
  using TpvxSliceCustomItemsZone::TpvxSliceCustomItemsZone;

  TpvxRegionOfField Region() const { return FRegion; }
  void SetRegion(TpvxRegionOfField Value);
  void SetFields();
  TpvxCommonFieldsOfRegion* Fields() const { return FFields; }
  void FullUpdate() override;

  int32_t GetItemCount() override;
  TObject* GetItem(int32_t AIndex) override;
  TpvxThemeButtonOptions GetItemThemeOptions(TObject* Item) override;
  const TpvxCustomThemeStyle& GetItemStyle(TObject* Item) override;
  int32_t GetItemWidth(int32_t AIndex) override;
  void SetItemWidth(int32_t AIndex, int32_t Value) override;
  std::string GetItemText(TObject* Item) override;
  TpvxThemeSortType GetItemSortType(TObject* Item) override;
  void PreparePopupMenuFor(int32_t AIndex) override;
  TpvxPopupWindow* CreatePopupWindow(TObject* Item) override;
  bool GetAllowDrag() override { return true; }
  std::string GetEmptyText() override;
  bool AcceptDrag(TpvxCustomDragItem* DragItem) override;
  void DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) override;
  void DblClick(int32_t X, int32_t Y) override;
  int32_t PopupIndex() const { return FPopupIndex; }

  // Positions of the field menu's entries.
  enum : int32_t {
    fmSort,
    fmTotals,
    fmAlignment,
    fmRename,
    fmMoveToPage,
    fmSep1,
    fmCustomFilter,
    fmClearFilter,
    fmSep2,
    fmCollapse,
    fmExpand,
    fmSep3,
    fmSplits,
    fmCreateNewGroup,
    fmCreateOtherGroup,
    fmAddNewMeasure,
    fmShowTopN,
    fmClearTopN,
    fmProperties
  };

protected:
  std::unique_ptr<TPopupMenu> CreatePopupMenu() override;

private:
  bool OutsidePage() const { return FRegion != rf_Page; }
  // The field of button AIndex; nil for the measures button or none.
  TpvxAxisField* AxisFieldAt(int32_t AIndex) { return pvxFieldItemAs<TpvxAxisField>(pvxFieldItemOf(GetItem(AIndex))); }
  void PopupItemClick(int32_t AIndex);
  void SplitClick(int32_t AKind, int32_t APart);
  TpvxCommonFieldsOfRegion* FFields = nullptr;
  TpvxRegionOfField FRegion = rf_None;
};

// The "Field list" button: its drop-down lists every field of the slice,
// and a field of the layout dropped on it leaves the layout.
class TpvxSliceFieldsZone : public TpvxSliceCustomItemsZone {
public:
  using TpvxSliceCustomItemsZone::TpvxSliceCustomItemsZone;
  int32_t GetItemCount() override;
  TObject* GetItem(int32_t AIndex) override;
  std::string GetItemText(TObject* Item) override;
  TpvxThemeButtonOptions GetItemThemeOptions(TObject*) override { return {tboHasDropDownButton}; }
  const TpvxCustomThemeStyle& GetItemStyle(TObject* Item) override;
  int32_t GetItemWidth(int32_t AIndex) override;
  TpvxPopupWindow* CreatePopupWindow(TObject* Item) override;
  bool AcceptDrag(TpvxCustomDragItem* DragItem) override;
  void DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) override;
};
