/*
 * Lays out and paints a pivot grid over a slice: header cells on two axes, data cells between
 * them, and the zones around them. A change in the slice reaches SliceChanged as an alert, and
 * FullUpdate passes it to the zones concerned. An axis zone then marks its cell layout stale, and
 * the next paint rebuilds it in EnsureLayout. The data zone takes its column and row sizes from
 * the axis zones' layouts, so it has both laid out before it draws a cell. Cell pointers such as
 * FCurrentCellInfo point into a layout and die with it, so sizing and menus work on detached
 * copies. Zone positions depend on one another and are settled by the Update...Zone methods, which
 * call each other until no rectangle changes.
 */
#include "views/pvxslicegrid.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "cube/pvxcube.h"
#include "cube/pvxgroups.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvcanvas.h"
#include "platform/pvdialogs.h"
#include "rtl/exceptions.h"
#include "rtl/scopeguard.h"
#include "slice/pvxaxis.h"
#include "slice/pvxhighlights.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslicefields.h"
#include "views/pvxgraphicutils.h"
#include "views/pvxgriddialogs.h"
#include "views/pvxgridexport.h"
#include "views/pvxhighlight.h"
#include "views/pvxmeasuremenus.h"
#include "views/pvxpopupwindow.h"
#include "views/pvxsliceitems.h"
#include "views/pvxslicestatus.h"


// =========================================================== TpvxCellInfo

void TpvxCellInfo::SetBoundingRect(const TRect& Value) {
  if (Value == FBoundingRect) return;
  FBoundingRect = Value;
  // A detached copy has no owner and just keeps the rectangle. An owned cell goes through
  // FixRects, which corrects the rectangle and may move its neighbours. FixRects writes
  // FBoundingRect directly, so it does not come back here.
  if (FOwner) FOwner->FixRects(this);
}

// The owner is not copied, so a copy built with a null owner stays detached: setting its rectangle
// moves no other cell, and it outlives the layout it was taken from.
void TpvxCellInfo::Assign(const TpvxCellInfo& Source) {
  Data = Source.Data;
  GraphicSize = Source.GraphicSize;
  FBoundingRect = Source.FBoundingRect;
  TreeButtonPos = Source.TreeButtonPos;
  HierButtonPos = Source.HierButtonPos;
  IsSelected = Source.IsSelected;
}

// ========================================================== TpvxCellInfos

bool TpvxCellInfos::IsColumnAxis() const { return FOwner->IsColumnAxis(); }

// Adds a cell with its stored size but no rectangle yet; PlaceCell sets that next. A last-level
// cell is also entered in FLastIndices, which maps a position along the axis to an index in
// FItems, so that widths along the axis can be summed without a search.
TpvxCellInfo* TpvxCellInfos::AddCell(const TpvxSliceDrawHeader& ARec) {
  auto cell = std::make_unique<TpvxCellInfo>(this, ARec);
  cell->GraphicSize = GetSizeFor(cell.get());
  TpvxCellInfo* r = cell.get();
  if (ARec.CellProperties.Contains(pca_LastLevel)) {
    int32_t i = ARec.TreeRect.Cell;
    // Positions skipped by the growth are filled with -1, which GetItemByLastIndex reports as no
    // cell.
    if (i >= LastIndicesCount()) FLastIndices.resize(static_cast<size_t>(i) + 1, -1);
    // Count() is read before the cell is pushed, so it is the index the cell is about to get.
    FLastIndices[static_cast<size_t>(i)] = Count();
  }
  FItems.push_back(std::move(cell));
  return r;
}

// Gives the scaled offset of a cell across the axis. In a tree, deeper levels are indented: with a
// spacing of 20 and no measures, level 2 starts at 40. A measures level above the cell takes a
// level number but no indent, so with measures on level 0 the cell on level 2 starts at 20.
// Measure cells stand behind the whole indented block.
int32_t TpvxCellInfos::GetLevelStart(const TpvxCellInfo* ACell) {
  TpvxAxisContainer* axis = FOwner->GetAxisContainer();
  TpvxSliceGrid* g = FOwner->GetGrid();
  if (!axis) return 0;
  int32_t L = ACell->Data.TreeRect.Level;
  if (axis->AxisType() == at_Standard) {
    // The levels are rescaled one by one before they are added. GetLevelSize and GetRequiredSize
    // do the same, so rounding leaves no gap between a cell's end and the next one's start.
    int32_t s = 0;
    for (int32_t k = 0; k < L; ++k) s += g->Rescale(g->GetLevelSize(IsColumnAxis(), FirstLevel + k));
    return s;
  }
  int32_t LC = axis->GetLevelCount(), ML = axis->GetMeasuresLevel();
  if (ACell->Data.CellProperties.Contains(pca_TreeMeasureCell))
    return LC <= 0 ? 0 : g->Rescale(TreeLevelSize + TreeLevelSpacing * (LC - 1));
  if (ML >= 0 && ML < L) return g->Rescale(TreeLevelSpacing * (L - 1));
  return g->Rescale(TreeLevelSpacing * L);
}

// Gives the scaled size of a cell across the axis. In a tree it makes up for the indent of
// GetLevelStart, so that the cells end on one line: with size 100, spacing 20, three levels and no
// measures, level 0 runs from 0 to 140 and level 2 from 40 to 140. A cell without measures under
// it also takes in the measure band where the axis has one. Change the two methods together.
int32_t TpvxCellInfos::GetLevelSize(const TpvxCellInfo* ACell) {
  TpvxAxisContainer* axis = FOwner->GetAxisContainer();
  TpvxSliceGrid* g = FOwner->GetGrid();
  if (!axis) return 0;
  const TpvxCellRect& tr = ACell->Data.TreeRect;
  if (axis->AxisType() == at_Standard) {
    // A cell that spans several levels takes the sum of their sizes.
    int32_t s = 0;
    for (int32_t k = tr.Level; k < tr.Level + tr.SizeLevel; ++k)
      s += g->Rescale(g->GetLevelSize(IsColumnAxis(), FirstLevel + k));
    return s;
  }
  int32_t LC = axis->GetLevelCount(), ML = axis->GetMeasuresLevel(), L = tr.Level;
  int32_t TLS = TreeLevelSize, TLSp = TreeLevelSpacing, TMS = TreeMeasureSize;
  const auto& p = ACell->Data.CellProperties;
  int32_t v;
  if (p.Contains(pca_TreeMeasureCell))
    v = TMS;
  else if (p.Contains(pca_TreeCellWithMeasure))
    v = (ML >= 0 && ML < L) ? TLS + (LC - L) * TLSp : TLS + (LC - 1 - L) * TLSp;
  else if (ML < 0)
    v = TLS + (LC - 1 - L) * TLSp;
  else if (ML > L)
    v = TLS + (LC - 1 - L) * TLSp + TMS;
  else
    v = TLS + (LC - L) * TLSp + TMS;
  return g->Rescale(v);
}

// Sums the stored sizes of the items the cell spans; auto-sizing comes later, in PlaceCell. The
// along and across sizes swap places for the row axis.
TSize TpvxCellInfos::GetSizeFor(const TpvxCellInfo* ACell) {
  TpvxSliceGrid* g = FOwner->GetGrid();
  const TpvxCellRect& tr = ACell->Data.TreeRect;
  int32_t along = 0;
  for (int32_t k = tr.Cell; k < tr.Cell + tr.SizeCell; ++k)
    along += g->Rescale(IsColumnAxis() ? g->GetColWidth(FirstCell + k) : g->GetRowHeight(FirstCell + k));
  int32_t across = GetLevelSize(ACell);
  return IsColumnAxis() ? TSize(along, across) : TSize(across, along);
}

// Sums the rectangles of the last-level cells ahead, not their stored sizes, so that widening by
// auto size or by a wide parent is counted. Those cells must therefore be placed before this is
// called.
TPoint TpvxCellInfos::GetStartPointFor(const TpvxCellInfo* ACell) {
  int32_t along = 0;
  for (int32_t k = 0; k < ACell->Data.TreeRect.Cell; ++k)
    if (TpvxCellInfo* c = GetItemByLastIndex(k))
      along += IsColumnAxis() ? c->FBoundingRect.Width() : c->FBoundingRect.Height();
  int32_t across = GetLevelStart(ACell);
  return IsColumnAxis() ? TPoint(along, across) : TPoint(across, along);
}

// Null stands both for a position outside the layout and for one that has no last-level cell;
// callers skip it in their sums.
TpvxCellInfo* TpvxCellInfos::GetItemByLastIndex(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= LastIndicesCount()) return nullptr;
  int32_t p = FLastIndices[static_cast<size_t>(AIndex)];
  return p < 0 ? nullptr : FItems[static_cast<size_t>(p)].get();
}

// Makes one item wider along the axis and keeps the rest in line. With AItem 2 and ADelta 10, a
// cell covering items 1 to 3 grows by 10, a cell starting at item 3 moves by 10, and a cell ending
// at item 1 stays. AExcept is left out because its caller has set its size already.
void TpvxCellInfos::GrowItem(int32_t AItem, int32_t ADelta, const TpvxCellInfo* AExcept) {
  if (ADelta == 0) return;
  bool col = IsColumnAxis();
  for (auto& c : FItems) {
    if (c.get() == AExcept) continue;
    const TpvxCellRect& tr = c->Data.TreeRect;
    TRect& r = c->FBoundingRect;
    if (tr.Cell <= AItem && AItem < tr.Cell + tr.SizeCell)
      (col ? r.Right : r.Bottom) += ADelta;
    else if (tr.Cell > AItem)
      col ? OffsetRect(r, ADelta, 0) : OffsetRect(r, 0, ADelta);
  }
}

// Settles a new rectangle against the cells it spans. The size across the axis comes from the
// level sizes, whatever was passed in. Along the axis, a parent narrower than its last-level cells
// takes their sum, and a wider one spreads the excess over them.
void TpvxCellInfos::FixRects(TpvxCellInfo* ACell) {
  bool col = IsColumnAxis();
  TRect& r = ACell->FBoundingRect;
  int32_t ls = GetLevelSize(ACell);
  if (col)
    r.Bottom = r.Top + ls;
  else
    r.Right = r.Left + ls;
  // Last-level cells set the widths themselves, so there is nothing below them to fit.
  if (ACell->Data.CellProperties.Contains(pca_LastLevel)) return;
  const TpvxCellRect& tr = ACell->Data.TreeRect;
  int32_t n = tr.SizeCell;
  // Also keeps the division by n below from dividing by zero.
  if (n <= 0) return;
  int32_t S = 0;
  for (int32_t k = tr.Cell; k < tr.Cell + n; ++k)
    if (TpvxCellInfo* c = GetItemByLastIndex(k)) S += col ? c->FBoundingRect.Width() : c->FBoundingRect.Height();
  int32_t E = col ? r.Width() : r.Height();
  if (S >= E) {
    (col ? r.Right : r.Bottom) = (col ? r.Left : r.Top) + S;
    return;
  }
  // The excess is shared in whole pixels and the last item takes the remainder. For a parent of
  // 101 over three cells that sum to 70, D is 31 and per is 10, so the items grow by 10, 10 and
  // 11.
  int32_t D = E - S, per = D / n;
  for (int32_t k = tr.Cell; k < tr.Cell + n - 1; ++k) {
    GrowItem(k, per, ACell);
    D -= per;
  }
  GrowItem(tr.Cell + n - 1, D, ACell);
}

// Called when the zone's outer frame has been dragged. On a standard axis the last level takes the
// change, on a tree axis the shared level size does.
void TpvxCellInfos::IncSize(int32_t ADelta) {
  TpvxAxisContainer* axis = FOwner->GetAxisContainer();
  TpvxSliceGrid* g = FOwner->GetGrid();
  if (!axis) return;
  // The drag is in screen pixels and the sizes are kept unscaled: at a scale of 200, a drag of 30
  // pixels adds 15.
  int32_t units = MulDiv(ADelta, 100, g->Scale());
  if (axis->AxisType() == at_Standard) {
    int32_t lv = std::max(LastLevel, 0);
    g->SetLevelSize(IsColumnAxis(), lv, g->GetLevelSize(IsColumnAxis(), lv) + units);
  } else {
    // The floor of 1 keeps the headers from vanishing or turning negative in a long inward drag.
    TreeLevelSize = std::max(1, TreeLevelSize + units);
    FOwner->Update();
  }
}

// Returns the first cell that contains the point, given in client coordinates, or null where the
// point lies beyond the laid-out cells.
TpvxCellInfo* TpvxCellInfos::FindByPosition(TPoint P) const {
  for (const auto& c : FItems)
    if (c->FBoundingRect.Contains(P)) return c.get();
  return nullptr;
}

// The rectangle starts at 0,0, where the layout starts, so the right and bottom edges are enough.
// It is empty without cells.
TRect TpvxCellInfos::GetBoundingRect() const {
  TRect r;
  for (const auto& c : FItems) {
    r.Right = std::max(r.Right, c->FBoundingRect.Right);
    r.Bottom = std::max(r.Bottom, c->FBoundingRect.Bottom);
  }
  return r;
}

// Unlike GetBoundingRect, this leaves out gaps between the cells.
TRegion TpvxCellInfos::GetBoundingRgn() const {
  TRegion r;
  for (const auto& c : FItems) r.AddRect(c->FBoundingRect);
  return r;
}

// Both lists go together, because FLastIndices holds indexes into FItems. Pointers to the cells
// are dead after this, so EnsureLayout drops FCurrentCellInfo first.
void TpvxCellInfos::Clear() {
  FItems.clear();
  FLastIndices.clear();
}

// ====================================================== TpvxSliceGridZone

TpvxSliceGrid* TpvxSliceGridZone::GetGrid() const { return static_cast<TpvxSliceGrid*>(FOwner); }

// ---- caption

void TpvxSliceCaptionZone::ClientPaint() {
  TpvxSliceGrid* g = GetGrid();
  TRect r = GetClientRect();
  const TpvxCustomThemeStyle& st = g->Style(gsCaptionArea);
  g->Painter()->DrawBody(Canvas(), r, st);
  TpvxCustomGridPainter::ApplyStyleFont(Canvas(), st, st.TextColor());
  std::string text = (g->Slice() && g->Slice()->Cube()) ? StringToControl(g->Slice()->Cube()->Caption())
                                                        : std::string("<cube is not assigned>");
  TpvxCustomGridPainter::DrawText(Canvas(), r, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Builds the menu with the rename entry at index 0, where ContextPopup looks for it.
std::unique_ptr<TPopupMenu> TpvxSliceCaptionZone::CreatePopupMenu() {
  auto m = std::make_unique<TPopupMenu>(nullptr);
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(pvxResText("sFieldFormRename"));
  item->OnClick = [this](TObject*) {
    // The slice is read when the entry is clicked, not when the menu is made, since the grid may
    // have been given another slice in between.
    TpvxSlice* s = GetGrid()->Slice();
    if (!s || !s->Cube()) return;
    std::string text = s->Cube()->Caption();
    if (pvxDialogs()->InputQuery(pvxResText("sCubeChangeCaption"), pvxResText("sCubeChangePropmpt"), text))
      s->Cube()->SetCaption(text);
  };
  m->Items()->Add(item);
  return m;
}

void TpvxSliceCaptionZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  TPopupMenu* m = GetPopupMenu();
  TpvxSlice* s = GetGrid()->Slice();
  // Without a cube there is no caption to rename, so the entry is hidden.
  m->Items()->Items(0)->Visible = s && s->Cube();
  TPoint p = ZoneToScreen({X, Y});
  m->Popup(p.X, p.Y);
}

// ================================================ TpvxSliceCustomAxisZone

TpvxSliceCustomAxisZone::TpvxSliceCustomAxisZone(TZoneContainer* AOwner)
    : TpvxSliceGridZone(AOwner), FCells(std::make_unique<TpvxCellInfos>(this)) {
  // A change in the linked image list and its freeing both repaint the zone, so that the cells do
  // not go on showing old images.
  FImagesChangeLink.OnChange = [this](TObject*) { Invalidate(false); };
  FImagesChangeLink.OnFree = [this](TObject*) { Invalidate(false); };
}

void TpvxSliceCustomAxisZone::SetImages(TImageList* Value) {
  FImagesChangeLink.Link(Value);
  Invalidate(false);
}

TpvxSliceCustomAxisZone::~TpvxSliceCustomAxisZone() = default;

// PlaceCell chooses between measured and stored sizes by this flag, so the present layout no
// longer holds once it changes.
void TpvxSliceCustomAxisZone::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  FCells->Valid = false;
  Invalidate(false);
}

// With a valid layout the answer is exact: from first item 10 with 5 laid-out positions it is 14.
// Without one it is estimated from the client size and the default item size. Either way it does
// not pass the last node, and it is -1 without an axis.
int32_t TpvxSliceCustomAxisZone::GetLastVisibleItem() {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis) return -1;
  int32_t base = axis->GetVisibleNodeCount() - 1;
  int32_t n = FCells->Valid ? FCells->LastIndicesCount() - 1
                            : (IsColumnAxis() ? ClientWidth() / std::max(1, GetGrid()->DefaultColWidth())
                                              : ClientHeight() / std::max(1, GetGrid()->DefaultRowHeight()));
  return std::min(base, FFirstVisibleItem + n);
}

int32_t TpvxSliceCustomAxisZone::GetLastVisibleLevel() const {
  TpvxAxisContainer* axis = GetAxisContainer();
  return axis ? axis->GetVisibleLevelCount() - 1 : -1;
}

// Called when the data zone scrolls. The layout starts at the first visible item, so it goes stale
// as a whole, and the cell under the mouse is forgotten because it belongs to the old layout.
void TpvxSliceCustomAxisZone::SetFirstVisibleItem(int32_t Value) {
  if (Value == FFirstVisibleItem) return;
  FFirstVisibleItem = Value;
  FCells->Valid = false;
  FCurrentCellInfo = nullptr;
  Invalidate(false);
}

// Prefers the laid-out size, which auto size or a wide parent may have made larger than the stored
// one. The data zone asks here too, and so its cells line up with the headers. An item outside the
// layout gets its stored size, scaled.
int32_t TpvxSliceCustomAxisZone::GetItemSize(int32_t AIndex) {
  TpvxSliceGrid* g = GetGrid();
  if (FCells->Valid && AIndex >= FFirstVisibleItem && AIndex < FFirstVisibleItem + FCells->LastIndicesCount())
    if (TpvxCellInfo* c = FCells->GetItemByLastIndex(AIndex - FFirstVisibleItem))
      return IsColumnAxis() ? c->BoundingRect().Width() : c->BoundingRect().Height();
  return g->Rescale(IsColumnAxis() ? g->GetColWidth(AIndex) : g->GetRowHeight(AIndex));
}

// Finds the first laid-out item whose far edge reaches the coordinate, and returns its index on
// the whole axis. With edges at 50 and 100 and first item 10, coordinate 50 gives 10 and 51 gives
// 11. Past the last item it gives -1.
int32_t TpvxSliceCustomAxisZone::FindItemFromCoordinate(int32_t C) {
  for (int32_t i = 0, n = FCells->LastIndicesCount(); i < n; ++i)
    if (TpvxCellInfo* c = FCells->GetItemByLastIndex(i))
      if ((IsColumnAxis() ? c->BoundingRect().Right : c->BoundingRect().Bottom) >= C) return i + FFirstVisibleItem;
  return -1;
}

// The scaled size the zone needs across its axis, frame included. For a tree with level size 100,
// spacing 20, three levels and a measure size of 100 it is 100 + 40 + 100 = 240 before scaling,
// which is where the cells of GetLevelSize end.
int32_t TpvxSliceCustomAxisZone::GetRequiredSize() {
  TpvxAxisContainer* axis = GetAxisContainer();
  TpvxSliceGrid* g = GetGrid();
  int32_t sum = 0;
  if (axis) {
    if (axis->AxisType() == at_Standard) {
      for (int32_t i = 0, n = axis->GetVisibleLevelCount(); i < n; ++i)
        sum += g->Rescale(g->GetLevelSize(IsColumnAxis(), i));
    } else if (axis->GetLevelCount() >= 1) {
      int32_t LC = axis->GetLevelCount();
      int32_t sp = (LC < 2 ? 0 : LC - 1) * FCells->TreeLevelSpacing;
      sum = g->Rescale(FCells->TreeLevelSize) +
            (axis->GetMeasuresLevel() < 0 ? g->Rescale(sp) : g->Rescale(FCells->TreeMeasureSize + sp));
    }
  }
  if (sum != 0) {
    TRect f = GetFrameRect();
    sum += IsColumnAxis() ? f.Top + f.Bottom : f.Left + f.Right;
  }
  // An axis without levels still takes the room of one default row or column, so the zone does not
  // shrink to nothing.
  if (sum == 0) sum = g->Rescale(IsColumnAxis() ? g->DefaultRowHeight() : g->DefaultColWidth());
  return sum;
}

// Marks the layout stale and leaves the rebuilding to EnsureLayout, so several updates in a row
// cost one layout.
void TpvxSliceCustomAxisZone::Update() {
  FCells->Valid = false;
  FCurrentCellInfo = nullptr;
  TpvxSliceGridZone::Update();
}

// A measured size can enlarge a cell but not take it below its stored size, so a width set by the
// user remains the minimum.
TSize TpvxSliceCustomAxisZone::CalcCellSize(TpvxCellInfo* ACell) {
  TSize m = MeasureCellSize(ACell);
  return {std::max(m.cx, ACell->GraphicSize.cx), std::max(m.cy, ACell->GraphicSize.cy)};
}

// Adds and places one cell. The order matters: AddCell fills GraphicSize, the start point is read
// from the cells already placed, and setting the rectangle runs FixRects. The result tells the
// traversal whether the zone's edge is reached. GetScrollMax passes false, because its list has to
// run to the end of the axis.
bool TpvxSliceCustomAxisZone::PlaceCell(TpvxCellInfos& AList, const TpvxSliceDrawHeader& ARec, bool AStopAtEdge) {
  TpvxCellInfo* c = AList.AddCell(ARec);
  TSize sz = FAutoSize ? CalcCellSize(c) : c->GraphicSize;
  TPoint tl = AList.GetStartPointFor(c);
  c->SetBoundingRect(TRect(tl.X, tl.Y, tl.X + sz.cx, tl.Y + sz.cy));
  if (!AStopAtEdge) return false;
  TRect cr = GetClientRect();
  if (IsColumnAxis()) {
    // The lowest header row reaches the zone's bottom.
    if (ARec.CellProperties.Contains(pca_LastLevel) && c->BoundingRect().Bottom < cr.Bottom) {
      TRect r = c->BoundingRect();
      r.Bottom = cr.Bottom;
      // The field is written directly, because SetBoundingRect would run FixRects and put the
      // bottom back to the level size.
      c->FBoundingRect = r;
    }
    return c->BoundingRect().Right + 1 >= cr.Right;
  }
  return c->BoundingRect().Bottom + 1 >= cr.Bottom;
}

// Rebuilds the cell layout if it is stale and returns at once if not, so any code that is about to
// use the rectangles can call it. The layout runs from the first visible item until PlaceCell
// reports the edge of the zone.
void TpvxSliceCustomAxisZone::EnsureLayout() {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis || FCells->Valid) return;
  // Must come before Clear, which frees the cell this points to.
  FCurrentCellInfo = nullptr;
  FCells->Clear();
  FCells->FirstLevel = FFirstVisibleLevel;
  FCells->LastLevel = GetLastVisibleLevel();
  FCells->FirstCell = FFirstVisibleItem;
  FCells->LastCell = axis->GetVisibleNodeCount() - 1;
  // With no visible level, or with a first item beyond the last node, there is nothing to traverse
  // and the layout stays empty.
  if (FCells->LastLevel >= 0 && FFirstVisibleItem <= FCells->LastCell)
    axis->TraverseAxis(
        static_cast<int16_t>(FCells->FirstLevel), static_cast<int16_t>(FCells->LastLevel), FFirstVisibleItem,
        [this](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) { return PlaceCell(*FCells, ARec, true); });
  // An empty layout counts as valid too, or it would be built again on each paint.
  FCells->Valid = true;
}

// With auto size the cells may be wider than the default maximum allows for, so the tail of the
// axis is measured in a list of its own and its sizes are added up backwards from the last item.
// The zone's own layout is left as it is.
int32_t TpvxSliceCustomAxisZone::GetScrollMax(int32_t ADefault) {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!FAutoSize || !axis) return ADefault;
  int32_t result = axis->GetVisibleNodeCount() - 1;
  // If the last node is on screen already, the default maximum is kept and nothing is measured.
  if (FCells->Valid && GetLastVisibleItem() == result) return ADefault;
  if (result == -1 || GetLastVisibleLevel() < 0) return ADefault;
  TpvxCellInfos temp(this);
  temp.FirstLevel = FFirstVisibleLevel;
  temp.LastLevel = GetLastVisibleLevel();
  int32_t first = std::max(ADefault, 0);
  temp.FirstCell = first;
  temp.LastCell = result;
  // The tree sizes are copied, as the new list would otherwise measure with its own and not with
  // those the user has set.
  temp.TreeLevelSpacing = FCells->TreeLevelSpacing;
  temp.TreeLevelSize = FCells->TreeLevelSize;
  temp.TreeMeasureSize = FCells->TreeMeasureSize;
  // Only the tail from the default on is measured: the items that could
  // share the last screen.
  axis->TraverseAxis(
      static_cast<int16_t>(temp.FirstLevel), static_cast<int16_t>(temp.LastLevel), first,
      [this, &temp](TpvxAxisContainer*, const TpvxSliceDrawHeader& ARec) { return PlaceCell(temp, ARec, false); });
  int32_t S = IsColumnAxis() ? ClientWidth() : ClientHeight(), sum = 0;
  while (sum <= S && result >= first && result - first < temp.LastIndicesCount()) {
    TpvxCellInfo* c = temp.GetItemByLastIndex(result - first);
    sum += c ? (IsColumnAxis() ? c->BoundingRect().Width() : c->BoundingRect().Height()) : 0;
    --result;
  }
  if (sum > S) ++result;
  return result;
}

// Tests whether the items the cell spans overlap the selected range. From first visible item 10, a
// cell at position 2 that spans 3 covers items 12 to 14, and a selection of 14 to 20 marks it. So
// a parent header is marked when a part of it is selected. A left edge of -1 means no selection.
bool TpvxSliceCustomAxisZone::IsSelected(const TpvxCellInfo* ACell) {
  const TpvxGridSelection& s = GetGrid()->GetSelection();
  if (s.Rect.Left == -1) return false;
  int32_t a = FFirstVisibleItem + ACell->Data.TreeRect.Cell, b = a + ACell->Data.TreeRect.SizeCell - 1;
  int32_t lo = IsColumnAxis() ? s.Rect.Left : s.Rect.Top, hi = IsColumnAxis() ? s.Rect.Right : s.Rect.Bottom;
  return a <= hi && b >= lo;
}

void TpvxSliceCustomAxisZone::SelectionChanged(TZone*) {
  if (!FCells->Valid) return;
  for (int32_t i = 0; i < FCells->Count(); ++i) {
    TpvxCellInfo* c = FCells->Items(i);
    // The flag holds what was painted last. It is compared here but not updated, because
    // DrawCellInfo sets it when it paints the cell; cells whose state is the same are not
    // repainted.
    if (IsSelected(c) != c->IsSelected) InvalidateCell(c);
  }
}

// Selects a whole column or row, and only from a cell that starts on the last visible level. A
// higher cell stands for several items, so a click on it selects nothing.
void TpvxSliceCustomAxisZone::SelectData(const TpvxCellInfo* ACell) {
  if (!ACell || ACell->Data.TreeRect.Level != GetLastVisibleLevel() - FFirstVisibleLevel) return;
  int32_t item = ACell->Data.TreeRect.Cell + FFirstVisibleItem;
  if (IsColumnAxis())
    GetGrid()->DataZone()->SelectCol(item);
  else
    GetGrid()->DataZone()->SelectRow(item);
}

// Returns the size that a drag on the given edge changes, without scaling, as SetCellSize takes
// it. The item is looked up by the cell's far edge, so for a cell over several items it is the
// last one, which is the one beside the dragged edge.
int32_t TpvxSliceCustomAxisZone::GetCellSize(const TpvxCellInfo* ACell, TpvxSlicAxisZoneClientPart APart) {
  TpvxAxisContainer* axis = GetAxisContainer();
  TpvxSliceGrid* g = GetGrid();
  if (!axis) return 0;
  if (APart == ItemPart()) {
    int32_t item = FindItemFromCoordinate(IsColumnAxis() ? ACell->BoundingRect().Right : ACell->BoundingRect().Bottom);
    return item < 0 ? 0 : MulDiv(GetItemSize(item), 100, g->Scale());
  }
  if (APart == LevelPart()) {
    // The last level the cell spans is the one at the dragged edge: a cell on level 1 that spans 2
    // levels gives level 2.
    const TpvxCellRect& tr = ACell->Data.TreeRect;
    if (axis->AxisType() == at_Standard)
      return g->GetLevelSize(IsColumnAxis(), FFirstVisibleLevel + tr.Level + std::max<int32_t>(tr.SizeLevel, 1) - 1);
    return ACell->Data.CellProperties.Contains(pca_TreeMeasureCell) ? FCells->TreeMeasureSize : FCells->TreeLevelSize;
  }
  return 0;
}

// Sets an unscaled size. With a null cell it applies to the items of the whole axis, or to the
// levels of a standard axis; on a tree axis a level size without a cell does nothing. The setters
// it calls mark the layout stale, so pass a detached copy and not a cell of the layout.
void TpvxSliceCustomAxisZone::SetCellSize(const TpvxCellInfo* ACell, TpvxSlicAxisZoneClientPart APart, int32_t V) {
  TpvxAxisContainer* axis = GetAxisContainer();
  TpvxSliceGrid* g = GetGrid();
  if (!axis) return;
  bool col = IsColumnAxis();
  if (APart == ItemPart()) {
    if (ACell) {
      int32_t item = FindItemFromCoordinate(col ? ACell->BoundingRect().Right : ACell->BoundingRect().Bottom);
      if (item < 0) return;
      col ? g->SetColWidth(item, V) : g->SetRowHeight(item, V);
    } else {
      int32_t n = g->Slice() ? (col ? g->Slice()->GetColCount() : g->Slice()->GetRowCount()) : 0;
      for (int32_t i = 0; i < n; ++i) col ? g->SetColWidth(i, V) : g->SetRowHeight(i, V);
    }
  } else if (APart == LevelPart()) {
    if (axis->AxisType() == at_Standard) {
      if (ACell) {
        const TpvxCellRect& tr = ACell->Data.TreeRect;
        g->SetLevelSize(col, FFirstVisibleLevel + tr.Level + std::max<int32_t>(tr.SizeLevel, 1) - 1, V);
      } else
        for (int32_t i = 0, n = axis->GetVisibleLevelCount(); i < n; ++i) g->SetLevelSize(col, i, V);
    } else if (ACell) {
      // A double click on an edge passes 0, and for a tree axis that means back to the default
      // size.
      if (V == 0) V = col ? g->DefaultRowHeight() : g->DefaultColWidth();
      (ACell->Data.CellProperties.Contains(pca_TreeMeasureCell) ? FCells->TreeMeasureSize : FCells->TreeLevelSize) = V;
      // The tree sizes are kept in the zone's own cells object and not in the slice, so no alert
      // follows and the zone is updated here.
      Update();
    }
  }
}

// ---- hit testing

void TpvxSliceCustomAxisZone::SetCurrentCellInfo(TpvxCellInfo* Value) {
  if (Value == FCurrentCellInfo) return;
  // Both the old and the new cell are repainted, because DrawCellInfo draws the current cell
  // pressed while the left button is down.
  if (FCurrentCellInfo) InvalidateCell(FCurrentCellInfo);
  FCurrentCellInfo = Value;
  if (Value) InvalidateCell(Value);
}

void TpvxSliceCustomAxisZone::InvalidateCell(const TpvxCellInfo* ACell) {
  TRect r = ACell->BoundingRect();
  Invalidate(false, &r, true);
}

// Finds what lies under a client point and, as a side effect, makes its cell the current one. The
// edges are tested before the buttons. Near a left or top edge the cell before it is taken, so
// that both sides of a border resize the same cell: with a border at 100, x from 99 to 101 gives
// the left cell.
TpvxSlicAxisZoneClientPart TpvxSliceCustomAxisZone::ClientHitTest(TPoint P) {
  if (!FCells->Valid) return scpNone;
  TpvxCellInfo* c = FCells->FindByPosition(P);
  TpvxSlicAxisZoneClientPart part = scpNone;
  if (c) {
    const TRect& R = c->BoundingRect();
    if (R.Right - P.X <= 1)
      part = scpXSizing;
    else if (P.X - R.Left <= 1) {
      // Two pixels back is far enough to land in the neighbour from either pixel of the edge. At
      // the left edge of the first cell there is no neighbour, so there is no sizing and no
      // current cell.
      c = FCells->FindByPosition({P.X - 2, P.Y});
      part = c ? scpXSizing : scpNone;
    } else if (R.Bottom - P.Y <= 1)
      part = scpYSizing;
    else if (P.Y - R.Top <= 1) {
      c = FCells->FindByPosition({P.X, P.Y - 2});
      part = c ? scpYSizing : scpNone;
    } else if (c->TreeButtonPos.X != -1 &&
               TRect(c->TreeButtonPos.X, c->TreeButtonPos.Y, c->TreeButtonPos.X + 9, c->TreeButtonPos.Y + 9)
                   .Contains(P))
      part = scpTreeButton;
    else if (c->HierButtonPos.X != -1 &&
             TRect(c->HierButtonPos.X, c->HierButtonPos.Y, c->HierButtonPos.X + 9, c->HierButtonPos.Y + 9).Contains(P))
      part = scpHierButton;
  }
  SetCurrentCellInfo(c);
  return part;
}

// Takes a point in zone coordinates, whereas the cells are in client coordinates, so the frame is
// subtracted. It reads FActivePart, and so the mouse handlers call the inherited handler before
// this one. Outside the body no cell is current.
void TpvxSliceCustomAxisZone::UpdateActiveClientPart(TPoint P) {
  FLastCursorPos = P;
  TpvxSlicAxisZoneClientPart part = scpNone;
  if (FActivePart == zpBody) {
    TRect f = GetFrameRect();
    part = ClientHitTest({P.X - f.Left, P.Y - f.Top});
  } else
    SetCurrentCellInfo(nullptr);
  if (part != FActiveClientPart) {
    FActiveClientPart = part;
    UpdateCursor();
  }
}

void TpvxSliceCustomAxisZone::UpdateCursor() {
  if (FActivePart != zpBody) {
    TpvxSliceGridZone::UpdateCursor();
    return;
  }
  // The table is indexed by the client part, so its order and length must follow that enum.
  static constexpr int32_t Cursors[5] = {crDefault, crHSplit, crVSplit, crHandPoint, crHandPoint};
  FOwner->SetCursor(Cursors[FActiveClientPart]);
}

// Turns the expansion of a cell around: one marked collapsed is expanded, one that is not is
// collapsed. ALevel applies the same new state to the cell's whole level. The grand total has no
// level of its own and is passed as -1.
void TpvxSliceCustomAxisZone::ToggleCell(const TpvxCellInfo* ACell, bool ALevel) {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis || !ACell) return;
  const TpvxSliceDrawHeader& d = ACell->Data;
  bool value = d.CellProperties.Contains(pca_Collapsed);
  int16_t level = d.CellProperties.Contains(pca_GrandTotal) ? int16_t(-1) : d.TreeRect.Level;
  if (ALevel)
    axis->SetExpandedLevel(level, value);
  else
    axis->SetExpanded(level, d.NodeIndex, d.MeasureIndex, value);
}

// ---- painting

void TpvxSliceCustomAxisZone::ClientPaint() {
  TpvxSliceGrid* g = GetGrid();
  TCanvas* c = Canvas();
  TRect cr = GetClientRect();
  const TpvxCustomThemeStyle& hs = g->Style(gsHeaderCells);
  if (!GetAxisContainer()) {
    c->Brush().Color = hs.FillColor();
    TpvxCustomGridPainter::ApplyStyleFont(c, hs, hs.TextColor());
    TpvxGridZone::ClientPaint();
    return;
  }
  // The layout is made on demand here, so the cells drawn below match the scroll position, the
  // sizes and the slice as they are now.
  EnsureLayout();
  for (int32_t i = 0; i < FCells->Count(); ++i) DrawCellInfo(FCells->Items(i));
  // The rest: right of and below the laid-out cells.
  TRect b = FCells->GetBoundingRect();
  // The free area is painted through a clip region that leaves the cells out, so the background
  // does not run over cells drawn a moment ago.
  if (FCells->Count() == 0 || b.Right < cr.Right || b.Bottom < cr.Bottom) {
    TRegion rest(cr);
    for (int32_t i = 0; i < FCells->Count(); ++i) rest.Subtract(FCells->Items(i)->BoundingRect());
    if (!rest.IsEmpty()) {
      // Clip regions are kept in device coordinates, so the client region is converted before it
      // is combined with the clip in force.
      TRegion dev = DeviceRegion(c, rest);
      TRegion saved = c->ClipRegion();
      bool had = c->HasClip();
      TRegion clip;
      // Keeps the earlier clip in effect by intersecting its rectangles with those of the free
      // area. Setting the free area alone would let the paint leave the part being redrawn.
      for (const TRect& r : dev.Rects())
        for (const TRect& s : saved.Rects()) {
          TRect x;
          if (IntersectRect(x, r, s)) clip.AddRect(x);
        }
      c->SelectClipRgn(had ? &clip : &dev);
      g->Painter()->DrawBody(c, cr, hs);
      if (FCells->Count() == 0) DrawEmptyText(cr);
      // Puts back the clip found at the start; null removes it where there was none.
      c->SelectClipRgn(had ? &saved : nullptr);
    }
  }
}

// The event can replace the text. It is raised both for measuring and for drawing, so a handler
// should give the same answer each time, or the text will not fit its cell.
std::string TpvxSliceCustomAxisZone::DoGetCellText(const TpvxCellInfo* ACell) {
  std::string t = StringToControl(ACell->Data.Text);
  if (GetGrid()->OnGetAxisCellText) GetGrid()->OnGetAxisCellText(this, *ACell, t);
  return t;
}

// The grid's style is copied into AStyle before the event is raised, so a handler can change the
// style of one cell without changing the style the others share.
void TpvxSliceCustomAxisZone::DoGetCellStyle(const TpvxCellInfo* ACell, TpvxThemeState AState,
                                             TpvxCustomThemeStyle& AStyle) {
  AStyle.Assign(&GetGrid()->Style(ACell->IsSelected ? gsHeaderCellsSelected : gsHeaderCells));
  if (GetGrid()->OnGetAxisCellStyle) GetGrid()->OnGetAxisCellStyle(this, *ACell, AState, AStyle);
}

int32_t TpvxSliceCustomAxisZone::DoGetCellImageIndex(const TpvxCellInfo* ACell) {
  int32_t i = -1;
  if (GetGrid()->OnGetAxisCellImageIndex) GetGrid()->OnGetAxisCellImageIndex(this, *ACell, i);
  return i;
}

// Draws one header cell. Being pressed wins over being selected, which is shown as hot. A handler
// of OnDrawAxisCell takes over the whole drawing, text and style events included.
void TpvxSliceCustomAxisZone::DrawCellInfo(TpvxCellInfo* ACell) {
  TpvxSliceGrid* g = GetGrid();
  TpvxThemeState state = (ACell == FCurrentCellInfo && pvxLeftButtonDown()) ? tsPressed : tsNormal;
  // Remembers the state being painted, against which SelectionChanged later compares.
  ACell->IsSelected = IsSelected(ACell);
  if (ACell->IsSelected && state == tsNormal) state = tsHot;
  if (g->OnDrawAxisCell) {
    g->OnDrawAxisCell(this, Canvas(), state, *ACell);
    return;
  }
  std::string text = DoGetCellText(ACell);
  DoGetCellStyle(ACell, state, FDrawStyle);
  int32_t img = DoGetCellImageIndex(ACell);
  // The cell's two button positions go to the painter here, and ClientHitTest reads the same
  // fields to find a click on a button.
  g->Painter()->DrawAxisCell(Canvas(), ACell->BoundingRect(), text, ACell->Data.CellProperties, ACell->Data.Alignment,
                             state, FDrawStyle, g->Scale(), ACell->TreeButtonPos, ACell->HierButtonPos, Images(), img,
                             !FAutoSize);
}

// Asks the painter, or the event, how much room the cell needs. It goes through the same text,
// style and image events as DrawCellInfo, so that what is measured is what is drawn. The grow flag
// is set for the row axis, and CalcCellSize then holds the result to at least the stored size.
TSize TpvxSliceCustomAxisZone::MeasureCellSize(TpvxCellInfo* ACell) {
  TpvxSliceGrid* g = GetGrid();
  TSize size = ACell->GraphicSize;
  bool grow = !IsColumnAxis();
  if (g->OnMeasureAxisCell) {
    g->OnMeasureAxisCell(this, Canvas(), tsNormal, *ACell, grow, size);
    return size;
  }
  std::string text = DoGetCellText(ACell);
  DoGetCellStyle(ACell, tsNormal, FDrawStyle);
  int32_t img = DoGetCellImageIndex(ACell);
  return g->Painter()->MeasureAxisCell(Canvas(), size, text, ACell->Data.CellProperties, ACell->Data.Alignment,
                                       tsNormal, FDrawStyle, g->Scale(), grow, Images(), img);
}

// ---- mouse

void TpvxSliceCustomAxisZone::MouseLeave() {
  TpvxSliceGridZone::MouseLeave();
  UpdateActiveClientPart({-1, -1});
}

void TpvxSliceCustomAxisZone::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseMove(Shift, X, Y);
  UpdateActiveClientPart({X, Y});
}

// Selection and sizing start on the press, while the expand buttons wait for the release in
// MouseUp.
void TpvxSliceCustomAxisZone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseDown(Button, Shift, X, Y);
  // If the inherited handler has taken the mouse capture, the press is already in use and must not
  // select or size a cell as well.
  if (HasCapture()) return;
  UpdateActiveClientPart({X, Y});
  // Repainted so that the cell shows its pressed look at once.
  if (FCurrentCellInfo) InvalidateCell(FCurrentCellInfo);
  if (Button != mbLeft) return;
  if (FActiveClientPart == scpNone)
    SelectData(FCurrentCellInfo);
  else if (FActiveClientPart == scpXSizing)
    FOwner->StartSizing(this, stHorzSizing, {X, Y});
  else if (FActiveClientPart == scpYSizing)
    FOwner->StartSizing(this, stVertSizing, {X, Y});
}

// The part under the pointer is found anew at the release, so a button acts on the cell where the
// mouse goes up. With Ctrl held, the tree button changes the whole level.
void TpvxSliceCustomAxisZone::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxSliceGridZone::MouseUp(Button, Shift, X, Y);
  UpdateActiveClientPart({X, Y});
  TpvxCellInfo* c = FCurrentCellInfo;
  if (!c || Button != mbLeft) return;
  // Invalidated before the toggles below, as these change the axis and the cell may not be laid
  // out again in this place.
  InvalidateCell(c);
  if (FActiveClientPart == scpTreeButton)
    ToggleCell(c, (Shift & ssCtrl) != 0);
  else if (FActiveClientPart == scpHierButton) {
    const auto& p = c->Data.CellProperties;
    if (p.Contains(pca_GExpanded) || p.Contains(pca_GCollapsed))
      GetAxisContainer()->SetExpandedGroup(c->Data.TreeRect.Level, c->Data.NodeIndex, c->Data.MeasureIndex,
                                           p.Contains(pca_GCollapsed));
  }
}

// On the body of a cell a double click expands or collapses it, or its whole level with Ctrl held.
// On an edge it passes a size of 0 to SetCellSize.
void TpvxSliceCustomAxisZone::DblClick(int32_t X, int32_t Y) {
  UpdateActiveClientPart({X, Y});
  TpvxCellInfo* c = FCurrentCellInfo;
  if (!c) return;
  InvalidateCell(c);
  if (FActiveClientPart == scpNone) {
    if (c->Data.CellProperties.Contains(pca_Expanded) || c->Data.CellProperties.Contains(pca_Collapsed))
      ToggleCell(c, pvxInput()->KeyDown(VK_CONTROL));
  } else if (FActiveClientPart == scpXSizing || FActiveClientPart == scpYSizing) {
    // SetCellSize marks the layout stale while it still reads the cell, so it works on a copy.
    TpvxCellInfo copy(nullptr);
    copy.Assign(*c);
    SetCellSize(&copy, FActiveClientPart, 0);
  }
}

// The inherited handler has the first say. Otherwise the data zone's scroll bar for this axis is
// moved: wheel up lowers the position, so with 3 lines per step position 10 becomes 7. Without an
// enabled bar the event is reported as not handled.
bool TpvxSliceCustomAxisZone::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (TpvxSliceGridZone::MouseWheel(Shift, WheelDelta, X, Y)) return true;
  TScrollBar* b = GetGrid()->GetScrollBarFor(this);
  if (!b || !b->Enabled()) return false;
  int32_t sign = WheelDelta > 0 ? 1 : WheelDelta < 0 ? -1 : 0;
  GetGrid()->SetScrollPos(this, b,
                          GetGrid()->GetScrollParam(this, b, spPosition) - sign * pvxInput()->WheelScrollLines());
  return true;
}

// ---- sizing

bool TpvxSliceCustomAxisZone::IsResizeableFrame(TZoneFrame AFrame) {
  // Only the edge facing the data cells can be dragged: the bottom one for column headers, the
  // right one for row headers.
  return AFrame == (IsColumnAxis() ? zpBottomFrame : zpRightFrame);
}

// Keeps a copy of the cell and the part that was grabbed. The layout may be rebuilt during the
// drag and the mouse moves change the current cell, but the sizing must end on the cell it began
// with.
void TpvxSliceCustomAxisZone::StartSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart == zpBody && FCurrentCellInfo) {
    FPopupCopy = std::make_unique<TpvxCellInfo>(nullptr);
    FPopupCopy->Assign(*FCurrentCellInfo);
    AInfo.Data = FActiveClientPart;
  } else
    TpvxSliceGridZone::StartSizing(AInfo);
}

void TpvxSliceCustomAxisZone::UpdateSizingDrawInfo(TSizingInfo& AInfo) {
  TpvxSliceGridZone::UpdateSizingDrawInfo(AInfo);
  if (AInfo.ActivePart != zpBody) return;
  TpvxSliceDataZone* dz = GetGrid()->DataZone();
  // Draws the sizing line on through the data zone: down from the column headers, and in the next
  // line to the right from the row headers.
  if (AInfo.SizingType == stHorzSizing && Top() < dz->Top()) AInfo.DrawStop.Y += dz->Height();
  if (AInfo.SizingType == stVertSizing && Left() < dz->Left()) AInfo.DrawStop.X += dz->Width();
}

// Holds the pointer back so that the cell keeps at least one pixel. For a cell 50 wide grabbed at
// x 200, a move to 140 would leave -10, so the point is set to 151, which leaves 1.
void TpvxSliceCustomAxisZone::MoveSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart != zpBody || !FPopupCopy) {
    TpvxSliceGridZone::MoveSizing(AInfo);
    return;
  }
  const TRect& r = FPopupCopy->BoundingRect();
  if (AInfo.SizingType == stHorzSizing) {
    if (r.Width() + AInfo.CurPoint.X - AInfo.StartPoint.X <= 0) AInfo.CurPoint.X = AInfo.StartPoint.X + 1 - r.Width();
  } else if (r.Height() + AInfo.CurPoint.Y - AInfo.StartPoint.Y <= 0)
    AInfo.CurPoint.Y = AInfo.StartPoint.Y + 1 - r.Height();
}

// Applies the finished drag. A drag of the zone's frame changes the level sizes through IncSize,
// and a drag inside the body changes the item or level at the grabbed edge of the copied cell.
void TpvxSliceCustomAxisZone::StopSizing(TSizingInfo& AInfo) {
  if (AInfo.ActivePart == zpRightFrame) {
    FCells->IncSize(AInfo.CurPoint.X - AInfo.StartPoint.X);
    return;
  }
  if (AInfo.ActivePart == zpBottomFrame) {
    FCells->IncSize(AInfo.CurPoint.Y - AInfo.StartPoint.Y);
    return;
  }
  if (AInfo.ActivePart != zpBody || !FPopupCopy) {
    TpvxSliceGridZone::StopSizing(AInfo);
    return;
  }
  auto part = static_cast<TpvxSlicAxisZoneClientPart>(AInfo.Data);
  int32_t delta =
      AInfo.SizingType == stHorzSizing ? AInfo.CurPoint.X - AInfo.StartPoint.X : AInfo.CurPoint.Y - AInfo.StartPoint.Y;
  if ((AInfo.SizingType == stHorzSizing && part == scpXSizing) ||
      (AInfo.SizingType == stVertSizing && part == scpYSizing)) {
    // The stored size is unscaled and the drag is in pixels: a size of 80 dragged by 30 pixels at
    // a scale of 150 becomes 80 + 20 = 100.
    int32_t v = GetCellSize(FPopupCopy.get(), part) + MulDiv(delta, 100, GetGrid()->Scale());
    // A null cell makes SetCellSize apply the new size along the whole axis.
    SetCellSize(AInfo.ResizeSibling ? nullptr : FPopupCopy.get(), part, v);
  }
  FPopupCopy.reset();
}

// The layout stops at the client edge and the scroll range depends on the client size, so both are
// renewed, but not when the zone merely moves and its client rectangle stays the same.
void TpvxSliceCustomAxisZone::SetBoundingRect(const TRect& Value) {
  TRect old = GetClientRect();
  TpvxSliceGridZone::SetBoundingRect(Value);
  if (GetClientRect() != old) {
    FCells->Valid = false;
    if (IsColumnAxis())
      GetGrid()->UpdateScrolls(false, true);
    else
      GetGrid()->UpdateScrolls(true, false);
  }
}

// ---- context menu

namespace {
// The captions of af_Sum .. af_FormulaDetail in the grand-total menu.
constexpr const char* kGrandTotalFunctionNames[] = {
    "sSumCaption",       "sCountCaption",        "sMinCaption",      "sMaxCaption",
    "sAvgCaption",       "sMulCaption",          "sVarianceCaption", "sStdDevCaption",
    "sVarianceSCaption", "sStdDevSCaption",      "sFuncCaption",     "sCountOfUniqueCaption",
    "sFirstValue",       "sListOfUniqueCaption", "sLastValue",       "sFuncDetCaption"};
// The menu picks its names by f - af_Sum, so a function added to this range needs a caption in the
// same place; this check stops the build until it has one.
static_assert(std::size(kGrandTotalFunctionNames) == af_FormulaDetail - af_Sum + 1);
// The three positions take items 0 to 2 and a separator takes 3, so the first function is item 4.
constexpr int32_t kFirstGrandTotalFunctionItem = 4;
}  // namespace

// Builds the entries in the order of the am constants. That order is a contract:
// PreparePopupMenuFor and PopupItemClick address the entries by these constants as indexes. What
// is visible, checked and enabled is decided later, when the menu opens.
std::unique_ptr<TPopupMenu> TpvxSliceCustomAxisZone::CreatePopupMenu() {
  auto m = std::make_unique<TPopupMenu>(nullptr);
  static const char* const Names[amCount] = {"sExpand",
                                             "sExpandGroup",
                                             "-",
                                             "sExpandAll",
                                             "sCollapseAll",
                                             "-",
                                             "sMoveToGroup",
                                             "sMoveFromGroup",
                                             "sDeleteGroup",
                                             "sRenameGroup",
                                             "-",
                                             "sFilterOutThisItem",
                                             "sFilterOutAllOtherItems",
                                             "-",
                                             "sHideNode",
                                             "sShowHiddenNodes",
                                             "-",
                                             "sGrandTotal",
                                             "sAxisType",
                                             "sProperties"};
  for (int32_t i = 0; i < amCount; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(Names[i][0] == '-' ? std::string("-") : pvxResText(Names[i]));
    // A submenu's own entry does nothing: its children act.
    if (i != amMoveToGroup && i != amGrandTotal && i != amAxisType)
      item->OnClick = [this, i](TObject*) { PopupItemClick(i); };
    m->Items()->Add(item);
  }
  // Adds a child entry at the end of a submenu. The order of the calls sets the indexes by which
  // PreparePopupMenuFor checks the children. A null handler is for separators.
  auto addSub = [&](int32_t AParent, const char* AName, std::function<void()> AClick) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(AName[0] == '-' ? std::string("-") : pvxResText(AName));
    if (AClick) item->OnClick = [AClick](TObject*) { AClick(); };
    m->Items()->Items(AParent)->Add(item);
  };
  static const TpvxTotalPosition Positions[3] = {pvtp_Before, pvtp_After, pvtp_Hide};
  static const char* const PosNames[3] = {"sBefore", "sAfter", "sHide"};
  for (int32_t i = 0; i < 3; ++i)
    addSub(amGrandTotal, PosNames[i], [this, i] {
      if (TpvxAxisContainer* a = GetAxisContainer()) a->SetGrandTotalPosition(Positions[i]);
    });
  // Then the functions an additional grand total can show, each a toggle.
  addSub(amGrandTotal, "-", nullptr);
  for (int32_t f = af_Sum; f <= af_FormulaDetail; ++f)
    addSub(amGrandTotal, kGrandTotalFunctionNames[f - af_Sum], [this, f] {
      TpvxAxisContainer* a = GetAxisContainer();
      if (!a) return;
      // The set is read, changed by one function and written back as a whole, so the other
      // functions chosen stay as they are.
      TpvxSetAgrFunc set = a->AdditionalGrandTotalFunctions();
      const auto fn = static_cast<TpvxAgrFunc>(f);
      if (set.Contains(fn))
        set.Exclude(fn);
      else
        set.Include(fn);
      a->SetAdditionalGrandTotalFunctions(set);
    });
  // Standard is child 0 and tree child 1, which is how PreparePopupMenuFor sets the check mark.
  addSub(amAxisType, "sStandard", [this] {
    if (TpvxAxisContainer* a = GetAxisContainer()) a->SetAxisType(at_Standard);
  });
  addSub(amAxisType, "sTreeLike", [this] {
    if (TpvxAxisContainer* a = GetAxisContainer()) a->SetAxisType(at_Tree);
  });
  return m;
}

bool TpvxSliceCustomAxisZone::IsGroupCell(const TpvxCellInfo* ACell) {
  return ACell &&
         (ACell->Data.CellProperties.Contains(pca_GExpanded) || ACell->Data.CellProperties.Contains(pca_GCollapsed));
}

// The axis field of the cell the menu was opened on. Null without an axis or a cell, and callers
// must also expect null from a level that has no field.
TpvxAxisField* TpvxSliceCustomAxisZone::PopupAxisField() const {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis || !FPopupInfo) return nullptr;
  return axis->GetLevelInfo(FPopupInfo->Data.TreeRect.Level).RegionField;
}

TpvxSliceField* TpvxSliceCustomAxisZone::PopupSliceField() const {
  TpvxAxisField* f = PopupAxisField();
  return f ? f->SliceField() : nullptr;
}

bool TpvxSliceCustomAxisZone::PopupIsMeasure() const {
  TpvxAxisContainer* axis = GetAxisContainer();
  return axis && FPopupInfo && axis->GetLevelInfo(FPopupInfo->Data.TreeRect.Level).IsMeasure;
}

// Carries out an entry for the cell kept by PreparePopupMenuFor. An entry that needs a cell, a
// group manager or a valid index checks for it first and does nothing without it, because the
// slice may have changed since the menu opened.
void TpvxSliceCustomAxisZone::PopupItemClick(int32_t AIndex) {
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis) return;
  // The record is read before anything changes: a change relays the zone out.
  const bool hasCell = FPopupInfo != nullptr;
  // A full copy of the record, so the branches below can use its indexes even after their first
  // change to the axis.
  const TpvxSliceDrawHeader d = hasCell ? FPopupInfo->Data : TpvxSliceDrawHeader();
  const int16_t level = d.CellProperties.Contains(pca_GrandTotal) ? int16_t(-1) : d.TreeRect.Level;
  const bool groupCell = IsGroupCell(FPopupInfo), measureCell = PopupIsMeasure();
  TpvxSliceField* sf = PopupSliceField();
  // The group manager exists only once the field groups its values.
  TpvxCommonGroupManager* gm = sf && sf->GetHasGroups() ? sf->GetGroupManager() : nullptr;
  switch (AIndex) {
    case amExpand: ToggleCell(FPopupInfo, false); break;
    case amExpandGroup:
      if (hasCell)
        axis->SetExpandedGroup(d.TreeRect.Level, d.NodeIndex, d.MeasureIndex,
                               d.CellProperties.Contains(pca_GCollapsed));
      break;
    case amExpandAll: axis->SetExpandedLevel(level, true); break;
    case amCollapseAll: axis->SetExpandedLevel(level, false); break;
    case amMoveFromGroup:
      if (hasCell && gm && d.ValueIndex >= 0) gm->RemoveUVFromGroup(d.ValueIndex);
      break;
    case amDeleteGroup:
      // A group cell's value index is the index of its group, so it is checked against the number
      // of groups there are now.
      if (hasCell && gm && d.ValueIndex >= 0 && d.ValueIndex < gm->GroupCount()) gm->DeleteGroup(d.ValueIndex);
      break;
    case amRenameGroup: {
      // A group cell's value index is its group; the node index counts the
      // level's nodes and names another group once values stand before it.
      if (!hasCell || !gm || d.ValueIndex < 0 || d.ValueIndex >= gm->GroupCount()) break;
      std::string text = sf->GetGroupCaption(d.ValueIndex);
      if (pvxDialogs()->InputQuery("Group rename", "Rename to:", text)) sf->SetGroupCaption(d.ValueIndex, text);
      break;
    }
    case amFilterOutThisItem:
    case amFilterOutAllOtherItems: {
      if (!hasCell) break;
      const bool others = AIndex == amFilterOutAllOtherItems;
      if (measureCell) {
        TpvxSlice* s = GetGrid()->Slice();
        TpvxMeasuresContainer* ms = s ? s->MeasuresContainer() : nullptr;
        if (!ms || d.MeasureIndex < 0 || d.MeasureIndex >= ms->GetCount()) break;
        // The update bracket joins the visibility changes of several measures, so that the slice
        // does not work through them one by one.
        s->BeginUpdate();
        if (others)
          for (int32_t i = 0; i < ms->GetCount(); ++i) ms->GetMeasure(i)->SetVisible(i == d.MeasureIndex);
        else
          ms->GetMeasure(d.MeasureIndex)->SetVisible(false);
        s->EndUpdate();
      } else if (sf && groupCell) {
        if (others)
          sf->SetUVGroupSingleIndex(d.ValueIndex);
        else
          sf->SetUVFilterStateOfGroup(d.ValueIndex, cbUnchecked);
      } else if (sf) {
        if (others)
          sf->SetUVSingleIndex(d.ValueIndex);
        else
          sf->SetUVFilterOf(d.ValueIndex, false);
      }
      break;
    }
    case amHideNode:
      if (hasCell) axis->SetHidden(level, d.NodeIndex, d.MeasureIndex);
      break;
    case amShowHiddenNodes: axis->ShowAllHidden(); break;
    case amProperties: {
      if (!hasCell) break;
      // The editors are installed from outside and may not be there, so each one is tested before
      // it is called.
      const TpvxSliceGridDialogs& dl = pvxSliceGridDialogs();
      if (measureCell) {
        if (dl.EditMeasure && d.MeasureIndex >= 0) dl.EditMeasure(GetGrid(), d.MeasureIndex, 0);
      } else if (TpvxAxisField* f = PopupAxisField()) {
        if (dl.EditDimension) dl.EditDimension(GetGrid(), f);
      }
      break;
    }
    default: break;
  }
}

// Handles an entry of the move-to-group submenu. The index is either the new-group entry, the
// separator right after it, or kMoveToGroupFirst plus the group, so kMoveToGroupFirst + 2 means
// group 2.
void TpvxSliceCustomAxisZone::MoveToGroupClick(int32_t ASubIndex) {
  if (!FPopupInfo || ASubIndex == kMoveToGroupNew + 1) return;
  // Read before the name dialog opens, so the value moved is the one the menu was opened on.
  const int32_t value = FPopupInfo->Data.ValueIndex;
  TpvxSliceField* sf = PopupSliceField();
  if (!sf || value < 0) return;
  std::string text = pvxResText("sNewGroup");
  if (ASubIndex == kMoveToGroupNew &&
      !pvxDialogs()->InputQuery(pvxResText("sCreateANewGroup"), pvxResText("sEnterANewGroupName"), text))
    return;
  // The field must be allowed to group before its manager is asked for, because the manager exists
  // only once the field groups its values. This comes after the dialog, so a cancelled dialog
  // leaves the field as it was.
  sf->SetCanGroup(true);
  TpvxCommonGroupManager* gm = sf->GetGroupManager();
  if (!gm) return;
  int32_t group = ASubIndex - kMoveToGroupFirst;
  if (ASubIndex == kMoveToGroupNew) {
    PpvxGroupValue g = gm->CreateGroup(text);
    if (!g) return;
    group = g->Index;
  }
  // The submenu lists the groups as they were when it opened, so the index is checked again.
  if (group < 0 || group >= gm->GroupCount()) return;
  // Taken out of its old group first, so that the value does not stand in two groups.
  gm->RemoveUVFromGroup(value);
  gm->AddUVInGroup(value, group);
}

// Sets up the menu for the cell under the pointer, or for no cell. It keeps a copy of the cell in
// FPopupCell, because the entry is clicked later, when the layout may have been rebuilt. Captions,
// visibility and check marks are set anew on each call, so nothing is left over from the last
// cell.
void TpvxSliceCustomAxisZone::PreparePopupMenuFor(TpvxCellInfo* ACell) {
  TPopupMenu* m = GetPopupMenu();
  TpvxAxisContainer* axis = GetAxisContainer();
  if (ACell) {
    if (!FPopupCell) FPopupCell = std::make_unique<TpvxCellInfo>(nullptr);
    // The test avoids assigning the kept copy to itself when the caller passes that copy back in.
    if (FPopupCell.get() != ACell) FPopupCell->Assign(*ACell);
    FPopupInfo = FPopupCell.get();
  } else {
    FPopupInfo = nullptr;
  }
  TpvxCellInfo* c = FPopupInfo;
  auto item = [m](int32_t i) { return m->Items()->Items(i); };
  // The check marks are cleared here because the code at the end only sets those that apply.
  for (int32_t i : {amGrandTotal, amAxisType})
    for (int32_t k = 0; k < item(i)->Count(); ++k) item(i)->Items(k)->SetChecked(false);
  // A button position of -1 means the cell has no such button and so has nothing to expand or
  // collapse.
  bool v0 = c && c->TreeButtonPos.X != -1, v1 = c && c->HierButtonPos.X != -1;
  item(amExpand)->Visible = v0;
  item(amExpandGroup)->Visible = v1;
  if (c) {
    // The caption names what the click will do, which is the opposite of the cell's present state.
    item(amExpand)->SetCaption(pvxResText(c->Data.CellProperties.Contains(pca_Collapsed) ? "sExpand" : "sCollapse"));
    item(amExpandGroup)
        ->SetCaption(pvxResText(c->Data.CellProperties.Contains(pca_GCollapsed) ? "sExpandGroup" : "sCollapseGroup"));
  }
  item(amSeparator1)->Visible = item(amExpandAll)->Visible = item(amCollapseAll)->Visible = v0 || v1;
  item(amSeparator2)->Visible = item(amExpandAll)->Visible || item(amCollapseAll)->Visible;

  // Hides the run of group and filter entries as a block, separators included; the branches below
  // show those that fit the cell. New entries in this range of constants are hidden with them.
  for (int32_t i = amMoveToGroup; i <= amFilterOutAllOtherItems; ++i) item(i)->Visible = false;
  if (c && axis) {
    const TpvxPropertiesOfCellAxis& p = c->Data.CellProperties;
    const TpvxAxisLevelInfo li = axis->GetLevelInfo(c->Data.TreeRect.Level);
    if (IsGroupCell(c)) {
      item(amDeleteGroup)->Visible = item(amRenameGroup)->Visible = item(amSeparator3)->Visible = true;
    } else if (!p.Contains(pca_GrandTotal) && !p.Contains(pca_StartTotal) && li.RegionField) {
      item(amMoveToGroup)->Visible = true;
      // A value can leave a group only where the cell stands on the sub-group level, that is,
      // inside a group.
      item(amMoveFromGroup)->Visible = li.LevelType == pvATLT_SubGroup;
      // The groups of the field as they are now.
      TMenuItem* sub = item(amMoveToGroup);
      // The submenu is rebuilt at each opening, since groups may have been added, renamed or
      // deleted.
      sub->Clear();
      TpvxSliceField* sf = li.RegionField->SliceField();
      const int32_t groups = sf ? sf->GetGroupCount() : 0;
      auto add = [&](const std::string& ACaption, int32_t AIndex) {
        auto* it = new TMenuItem(nullptr);
        it->SetCaption(ACaption);
        if (ACaption != "-") it->OnClick = [this, AIndex](TObject*) { MoveToGroupClick(AIndex); };
        sub->Add(it);
      };
      add(pvxResText("sCreateNew") + "...", kMoveToGroupNew);
      add("-", kMoveToGroupNew + 1);
      for (int32_t g = 0; g < groups; ++g) add(sf->GetGroupCaption(g), kMoveToGroupFirst + g);
      item(amSeparator3)->Visible = true;
    }
    // Totals and empty cells stand for no single value, so there is nothing to filter by.
    const bool filterable = !p.Contains(pca_GrandTotal) && !p.Contains(pca_StartTotal) && !p.Contains(pca_Empty) &&
                            !p.Contains(pca_EmptySubGroup);
    item(amFilterOutThisItem)->Visible = item(amFilterOutAllOtherItems)->Visible = filterable;
  }
  item(amSeparator4)->Visible = item(amFilterOutThisItem)->Visible || item(amFilterOutAllOtherItems)->Visible;
  item(amHideNode)->Visible = c != nullptr;
  item(amShowHiddenNodes)->Visible = item(amGrandTotal)->Visible = item(amAxisType)->Visible = axis != nullptr;
  item(amProperties)->Visible = c != nullptr;
  // Properties opens an editor only once the editors installed theirs.
  const TpvxSliceGridDialogs& dl = pvxSliceGridDialogs();
  item(amProperties)->Enabled =
      c == nullptr || (PopupIsMeasure() ? dl.EditMeasure != nullptr : dl.EditDimension != nullptr && PopupAxisField());
  if (axis) {
    static const TpvxTotalPosition Positions[3] = {pvtp_Before, pvtp_After, pvtp_Hide};
    // Positions is in the same order as in CreatePopupMenu, so child k stands for Positions[k].
    for (int32_t k = 0; k < 3; ++k)
      item(amGrandTotal)->Items(k)->SetChecked(axis->GrandTotalPosition() == Positions[k]);
    for (int32_t f = af_Sum; f <= af_FormulaDetail; ++f)
      item(amGrandTotal)
          ->Items(kFirstGrandTotalFunctionItem + f - af_Sum)
          ->SetChecked(axis->AdditionalGrandTotalFunctions().Contains(static_cast<TpvxAgrFunc>(f)));
    item(amAxisType)->Items(axis->AxisType() == at_Standard ? 0 : 1)->SetChecked(true);
  }
}

// The point is in zone coordinates, so the frame is subtracted to search the cells. With a stale
// layout no cell is looked up, as its rectangles may be wrong, and the menu opens without the
// entries for a cell.
void TpvxSliceCustomAxisZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  TRect f = GetFrameRect();
  TpvxCellInfo* c = FCells->Valid ? FCells->FindByPosition({X - f.Left, Y - f.Top}) : nullptr;
  PreparePopupMenuFor(c);
  TPoint p = ZoneToScreen({X, Y});
  GetPopupMenu()->Popup(p.X, p.Y);
}

bool TpvxSliceCustomAxisZone::AcceptDrag(TpvxCustomDragItem* DragItem) {
  return DragItem && pvxCanDropFieldItem(DragItem->GetItem());
}

// The item goes to the last place on the axis, whichever header it is dropped on.
void TpvxSliceCustomAxisZone::DragDrop(TpvxCustomDragItem* DragItem, int32_t X, int32_t Y) {
  UpdateActiveClientPart({X, Y});
  TpvxAxisContainer* axis = GetAxisContainer();
  if (!axis || !DragItem) return;
  // The last place counts the fields and the measures band when it stands
  // here; a grouped field's sub-group level is no place of its own.
  const auto end = static_cast<int16_t>(axis->FieldCount() + (axis->GetMeasuresLevel() != -1 ? 1 : 0));
  pvxDropFieldItem(axis, DragItem->GetItem(), end);
}

// ---- the two axes

TpvxSliceXAxisZone::TpvxSliceXAxisZone(TZoneContainer* AOwner) : TpvxSliceCustomAxisZone(AOwner) {
  auto* g = static_cast<TpvxSliceGrid*>(AOwner);
  // With no spacing the tree levels of the column axis are not indented: GetLevelStart gives 0 for
  // its levels, and they share one row of the default height.
  FCells->TreeLevelSpacing = 0;
  FCells->TreeLevelSize = g->DefaultRowHeight();
  FCells->TreeMeasureSize = g->DefaultRowHeight();
}

TpvxAxisContainer* TpvxSliceXAxisZone::GetAxisContainer() const {
  return GetGrid()->Slice() ? GetGrid()->Slice()->XAxisContainer() : nullptr;
}

TpvxSliceYAxisZone::TpvxSliceYAxisZone(TZoneContainer* AOwner) : TpvxSliceCustomAxisZone(AOwner) {
  auto* g = static_cast<TpvxSliceGrid*>(AOwner);
  // Each tree level of the row headers is indented by 20 units before scaling.
  FCells->TreeLevelSpacing = 20;
  FCells->TreeLevelSize = g->DefaultColWidth();
  FCells->TreeMeasureSize = g->DefaultColWidth();
}

TpvxAxisContainer* TpvxSliceYAxisZone::GetAxisContainer() const {
  return GetGrid()->Slice() ? GetGrid()->Slice()->YAxisContainer() : nullptr;
}

// Draws the hint of the empty row area turned by 90 degrees, so that it reads upwards in a narrow,
// high zone.
void TpvxSliceYAxisZone::DrawEmptyText(const TRect& AR) {
  TCanvas* c = Canvas();
  const TpvxCustomThemeStyle& st = GetGrid()->Style(gsHeaderArea);
  TpvxCustomGridPainter::ApplyStyleFont(c, st, st.TextColor());
  TFont saved = c->Font();
  // The orientation is in tenths of a degree. The font was saved just before, because the canvas
  // is shared with the drawing that follows.
  c->Font().SetOrientation(900);
  // Cut before it is measured, as the painter cuts what it draws:
  // measuring a long text costs time and memory by its whole length.
  const std::string text = pvShownText(pvxResText("sRowsRegion"));
  TSize ext = c->TextExtent(text);
  // W is the length of the text, which now runs vertically, and D its height, which now counts as
  // width.
  int32_t W = ext.cx + 2, D = ext.cy + 2, H = AR.Bottom - AR.Top;
  TRect R = AR;
  // The top is put below the bottom on purpose, because the turned text starts at R.Top and runs
  // upwards. With an area from 0 to 300 and W of 100, Bottom is 100 and Top is 200, so the text
  // fills the middle third.
  R.Bottom = (AR.Top + AR.Bottom - W) / 2;
  R.Top = R.Bottom + W;
  R.Left = (AR.Left + AR.Right - D) / 2;
  R.Right = R.Left + H;
  TpvxCustomGridPainter::DrawText(c, R, text, DT_SINGLELINE);
  c->Font() = saved;
}

// ======================================================= TpvxSliceDataZone

TpvxSliceDataZone::TpvxSliceDataZone(TZoneContainer* AOwner) : TpvxCustomDataZone(AOwner) {
  FImagesChangeLink.OnChange = [this](TObject*) { Invalidate(false); };
  FImagesChangeLink.OnFree = [this](TObject*) { Invalidate(false); };
}

void TpvxSliceDataZone::SetImages(TImageList* Value) {
  FImagesChangeLink.Link(Value);
  Invalidate(false);
}

TpvxSliceGrid* TpvxSliceDataZone::GetGrid() const { return static_cast<TpvxSliceGrid*>(FOwner); }

// ---- the data zone's context menu

namespace {
// Indexes of entries in the data menu. They must match the order of the names in CreatePopupMenu,
// as must the plain numbers in PopupItemClick.
constexpr int32_t kDataMenuAlignment = 0, kDataMenuDisplayAs = 1, kDataMenuSelect = 2, kDataMenuProperties = 10;
// In the same order as the captions of the alignment submenu, so that the index of an entry gives
// its alignment.
constexpr TAlignment kMenuAlignments[3] = {taLeftJustify, taCenter, taRightJustify};
}  // namespace

// The first three entries open submenus and get no handler of their own. As in the axis menu, the
// position of an entry is how the other methods find it.
std::unique_ptr<TPopupMenu> TpvxSliceDataZone::CreatePopupMenu() {
  auto m = std::make_unique<TPopupMenu>(nullptr);
  static const char* const Names[11] = {"sAlignment", "sDisplayAs",        "sSelect",           "-", "sCopy",
                                        "-",          "sSortByYSelection", "sSortByXSelection", "-", "sDeleteMeasure",
                                        "sProperties"};
  for (int32_t i = 0; i < 11; ++i) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(Names[i][0] == '-' ? std::string("-") : pvxResText(Names[i]));
    if (i == 4) item->ImageIndex = 24;
    if (i > kDataMenuSelect) item->OnClick = [this, i](TObject*) { PopupItemClick(i); };
    m->Items()->Add(item);
  }
  auto addSub = [&](int32_t AParent, const char* AName, int32_t AImage, bool ARadio, std::function<void()> AClick) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(pvxResText(AName));
    item->ImageIndex = AImage;
    item->RadioItem = ARadio;
    // Each submenu has its own group index, so the radio entries of alignment and display do not
    // switch each other off.
    item->GroupIndex = AParent + 1;
    item->OnClick = [AClick](TObject*) { AClick(); };
    m->Items()->Items(AParent)->Add(item);
  };
  static const char* const AlignNames[3] = {"sLeftJustify", "sCenter", "sRightJustify"};
  for (int32_t i = 0; i < 3; ++i)
    addSub(kDataMenuAlignment, AlignNames[i], 14 + i, true, [this, i] {
      if (TpvxMeasureField* f = PopupMeasure()) f->SetAlignment(kMenuAlignments[i]);
      Invalidate(false);
    });
  // The index of the entry is cast to TpvxDisplayAs, and PreparePopupMenuFor goes the other way,
  // so the menu table must follow the order of that enum.
  for (int32_t i = 0; i < 8; ++i)
    addSub(kDataMenuDisplayAs, pvxDisplayAsMenu[i].Name, pvxDisplayAsMenu[i].Image, true, [this, i] {
      if (TpvxMeasureField* f = PopupMeasure()) f->SetDisplayAs(static_cast<TpvxDisplayAs>(i));
    });
  addSub(kDataMenuSelect, "sSelectRow", -1, false, [this] { SelectRow(Selection().Rect.Top); });
  addSub(kDataMenuSelect, "sSelectCol", -1, false, [this] { SelectCol(Selection().Rect.Left); });
  addSub(kDataMenuSelect, "sSelectAll", -1, false, [this] { SelectAll(); });
  return m;
}

// Looks the measure up anew on each call and checks its index against the present count, because
// measures may be deleted while the menu is open. Null means the menu has no measure to act on.
TpvxMeasureField* TpvxSliceDataZone::PopupMeasure() const {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || FPopupCell.MeasureIndex < 0) return nullptr;
  auto* m = s->MeasuresContainer();
  return FPopupCell.MeasureIndex < m->GetCount() ? m->GetMeasure(FPopupCell.MeasureIndex) : nullptr;
}

// The numbers are positions in the menu built above: 4 copies, 6 and 7 sort by the selection, 9
// deletes the measure.
void TpvxSliceDataZone::PopupItemClick(int32_t AIndex) {
  TpvxSliceGrid* g = GetGrid();
  TpvxSlice* s = g->Slice();
  switch (AIndex) {
    case 4: g->CopyToClipboard(); break;
    // The slice took the focused cell's measure when the focus last moved;
    // measures hidden since then put another one under the same place.
    case 6:
      SelectionChanged(nullptr);
      if (s) s->YAxisContainer()->SetDefaultTypeSort(md_tsa_BySelected);
      break;
    case 7:
      SelectionChanged(nullptr);
      if (s) s->XAxisContainer()->SetDefaultTypeSort(md_tsa_BySelected);
      break;
    case 9:
      // Checked against the measures now: the menu's cell may be stale.
      if (s && PopupMeasure()) s->MeasuresContainer()->DeleteMeasure(FPopupCell.MeasureIndex, true);
      break;
    case kDataMenuProperties:
      if (s && PopupMeasure() && pvxSliceGridDialogs().EditMeasure)
        pvxSliceGridDialogs().EditMeasure(g, FPopupCell.MeasureIndex, 0);
      break;
    default: break;
  }
}

// Reads the cell at the given position and shows the menu for its measure. A position outside the
// data, or a cell without a measure, hides the entries and leaves MeasureIndex at -1, so
// PopupMeasure gives null from then on.
void TpvxSliceDataZone::PreparePopupMenuFor(TDataPoint APos) {
  TPopupMenu* m = GetPopupMenu();
  TpvxSlice* s = GetGrid()->Slice();
  FPopupCell = TpvxMeasureCell();
  if (s && APos.X >= 0 && APos.Y >= 0 && APos.X < GetColCount() && APos.Y < GetRowCount())
    s->GetMeasureCell(APos.X, APos.Y, FPopupCell);
  else
    FPopupCell.MeasureIndex = -1;
  TpvxMeasureField* f = PopupMeasure();
  if (!f) FPopupCell.MeasureIndex = -1;
  TMenuItem* root = m->Items();
  for (int32_t i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    // The check marks of the last opening are cleared; those that apply are set at the end.
    for (int32_t k = 0; k < item->Count(); ++k) item->Items(k)->SetChecked(false);
    item->Visible = f != nullptr;
  }
  // The measure editor lives above the views and is there once installed.
  root->Items(kDataMenuProperties)->Visible = f != nullptr && pvxSliceGridDialogs().EditMeasure != nullptr;
  if (!f) return;
  for (int32_t k = 0; k < 3; ++k)
    if (f->Alignment() == kMenuAlignments[k]) root->Items(kDataMenuAlignment)->Items(k)->SetChecked(true);
  const int32_t da = static_cast<int32_t>(f->DisplayAs());
  if (da >= 0 && da < root->Items(kDataMenuDisplayAs)->Count())
    root->Items(kDataMenuDisplayAs)->Items(da)->SetChecked(true);
}

void TpvxSliceDataZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  TPoint at{X, Y};
  // Both coordinates at -1 mark a request that did not come from a mouse position. The menu then
  // serves the cell where the selection starts and opens at that cell's bottom right corner.
  if (X == -1 && Y == -1) {
    TDataPoint anchor = Selection().Start;
    PreparePopupMenuFor(anchor);
    TRect r = DataPointToRect(anchor);
    TRect f = GetFrameRect();
    // DataPointToRect works in client coordinates, so the frame is added to get back to zone
    // coordinates.
    at = {f.Left + r.Right, f.Top + r.Bottom};
  } else {
    PreparePopupMenuFor(PointToDataPoint({X, Y}));
  }
  TPoint p = ZoneToScreen(at);
  GetPopupMenu()->Popup(p.X, p.Y);
}

int32_t TpvxSliceDataZone::GetColCount() { return GetGrid()->Slice() ? GetGrid()->Slice()->GetColCount() : 0; }
int32_t TpvxSliceDataZone::GetRowCount() { return GetGrid()->Slice() ? GetGrid()->Slice()->GetRowCount() : 0; }

// Asks the header zone, so that a column is as wide as its laid-out header, auto size included.
// The result is scaled already.
int32_t TpvxSliceDataZone::GetColWidth(int32_t AIndex) {
  TpvxSliceGrid* g = GetGrid();
  return g->Slice() ? g->XAxisZone()->GetItemSize(AIndex) : g->Rescale(g->DefaultColWidth());
}

int32_t TpvxSliceDataZone::GetRowHeight(int32_t AIndex) {
  TpvxSliceGrid* g = GetGrid();
  return g->Slice() ? g->YAxisZone()->GetItemSize(AIndex) : g->Rescale(g->DefaultRowHeight());
}

// The width comes in screen pixels and is stored unscaled: 75 pixels at a scale of 150 are kept as
// 50.
void TpvxSliceDataZone::SetColWidth(int32_t AIndex, int32_t AWidth) {
  int32_t v = MulDiv(AWidth, 100, GetGrid()->Scale());
  if (GetGrid()->Slice()) GetGrid()->SetColWidth(AIndex, v);
  TpvxCustomDataZone::SetColWidth(AIndex, v);
}

void TpvxSliceDataZone::SetRowHeight(int32_t AIndex, int32_t AHeight) {
  int32_t v = MulDiv(AHeight, 100, GetGrid()->Scale());
  if (GetGrid()->Slice()) GetGrid()->SetRowHeight(AIndex, v);
  TpvxCustomDataZone::SetRowHeight(AIndex, v);
}

int32_t TpvxSliceDataZone::GetHorzScrollMax() { return GetGrid()->GetHorzScrollMax(); }
int32_t TpvxSliceDataZone::GetVertScrollMax() { return GetGrid()->GetVertScrollMax(); }

std::string TpvxSliceDataZone::GetText(int32_t ACol, int32_t ARow) {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s) return {};
  ++CellRequests;
  // FCell is one buffer shared with ClientPaint, so its content is good only until the next cell
  // is read.
  s->GetMeasureCell(ACol, ARow, FCell);
  return DoGetCellText(FCell);
}

void TpvxSliceDataZone::FullUpdate(const TpvxChangesInSlice& AChanges) {
  Update();
  // After a load the old selection may point at cells that are no longer there, so it goes to the
  // first cell, provided there is one.
  if (AChanges.Contains(chs_Load) && Selection_LastPosibleCol() >= 0 && Selection_LastPosibleRow() >= 0)
    SelectCell(0, 0, true);
}

std::string TpvxSliceDataZone::GetAsPlainText() { return TpvxCustomDataZone::GetAsPlainText(); }

int32_t TpvxSliceDataZone::GetSelectedMeasure() {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || FSelection.Start.X < 0) return -1;
  // A local cell is used so that FCell, which painting and GetText share, is not overwritten.
  TpvxMeasureCell c;
  s->GetMeasureCell(FSelection.Start.X, FSelection.Start.Y, c);
  return c.MeasureIndex;
}

// Tells the slice which cell is selected, so that sorting by the selection uses it. PopupItemClick
// also calls this just before such a sort.
void TpvxSliceDataZone::SelectionChanged(TZone*) {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s) return;
  if (FSelection.Start.X == -1)
    s->InternalSetSelected(-1, -1, -1, -1, -1);
  else {
    // The slice sorts by cell indexes: the visible positions are mapped to
    // them (where the measures share an axis with members they differ).
    int16_t bl, sl, m, bt, st;
    int32_t bi, si;
    // The call serves as a test that the position is a data cell. The values it fills in are not
    // used, because InternalSetSelectedVis takes the visible position.
    if (s->ColRowToDataCellPos(FSelection.Start.X, FSelection.Start.Y, bl, sl, bi, si, m, bt, st))
      s->InternalSetSelectedVis(GetSelectedMeasure(), FSelection.Start.X, FSelection.Start.Y);
  }
}

// Opens the details of the cell. A handler of OnDrillThrough replaces the built-in dialog. A
// double click beside the cells does nothing more than the inherited handler.
void TpvxSliceDataZone::DblClick(int32_t X, int32_t Y) {
  TpvxCustomDataZone::DblClick(X, Y);
  TpvxSliceGrid* g = GetGrid();
  if (!g->Slice() || FSelection.Start.X < 0) return;
  TDataPoint p = PointToDataPoint({X, Y});
  if (p.X < 0 || p.Y < 0) return;
  if (g->OnDrillThrough)
    g->OnDrillThrough(g, p.X, p.Y);
  else if (pvxSliceGridDialogs().ShowDetails)
    pvxSliceGridDialogs().ShowDetails(g, p.X, p.Y);
}

std::string TpvxSliceDataZone::DoGetCellText(const TpvxMeasureCell& ACell) {
  std::string t = StringToControl(ACell.StrValue);
  if (GetGrid()->OnGetDataCellText) GetGrid()->OnGetDataCellText(this, ACell, t);
  return t;
}

// Chooses the base style, then lets the event change the copy. The order of the tests matters: a
// selected cell that is not focused takes the selected style even if it is a total, while the
// focused cell keeps the total or plain style.
void TpvxSliceDataZone::DoGetCellStyle(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates,
                                       TpvxCustomThemeStyle& AStyle) {
  TpvxSliceGrid* g = GetGrid();
  int32_t idx = (AStates.Contains(tcsSelected) && !AStates.Contains(tcsFocused)) ? gsDataCellsSelected
                : AStates.Contains(tcsTotal)                                     ? gsDataCellsTotals
                                                                                 : gsDataCells;
  AStyle.Assign(&g->Style(idx));
  if (g->OnGetDataCellStyle) g->OnGetDataCellStyle(this, ACell, AStates, AStyle);
}

int32_t TpvxSliceDataZone::DoGetCellImageIndex(const TpvxMeasureCell& ACell) {
  int32_t i = -1;
  if (GetGrid()->OnGetDataCellImageIndex) GetGrid()->OnGetDataCellImageIndex(this, ACell, i);
  return i;
}

// Called back by the painter in the middle of drawing a cell. The data points to a local variable
// of DoDrawCell, so it must not be kept beyond the DrawDataCell call. By the two flags the
// highlights can hold back the image or the text.
void TpvxSliceDataZone::DrawDataCellHook(void* AHookData, TpvxCustomPainter*, TCanvas* ACanvas, TRect& ARect,
                                         bool& CanDrawImage, bool& CanDrawText) {
  const auto* hook = static_cast<const THighlightHook*>(AHookData);
  if (hook && !hook->CustomDrawn.empty())
    pvxDrawCustomHighlights(hook->CustomDrawn, ACanvas, GetGrid()->Scale(), ARect, *hook->Cell, CanDrawImage,
                            CanDrawText);
}

// Returns null for a cell without a valid measure and for a measure without rules, so callers can
// skip the merging with one test.
TpvxCustomHighlights* TpvxSliceDataZone::CellHighlights(const TpvxMeasureCell& ACell) const {
  TpvxSlice* s = GetGrid()->Slice();
  if (!s || ACell.MeasureIndex < 0) return nullptr;
  auto* m = s->MeasuresContainer();
  if (ACell.MeasureIndex >= m->GetCount()) return nullptr;
  TpvxCustomHighlights* h = m->GetMeasure(ACell.MeasureIndex)->Highlights();
  return h && h->Count() > 0 ? h : nullptr;
}

// Draws one cell: text, then style, then highlight rules, then image, and last the painter. A
// handler of OnDrawDataCell replaces all of this.
void TpvxSliceDataZone::DoDrawCell(const TpvxMeasureCell& ACell, TpvxThemeCellStates AStates, const TRect& ARect) {
  TpvxSliceGrid* g = GetGrid();
  if (g->OnDrawDataCell) {
    g->OnDrawDataCell(this, Canvas(), ARect, AStates, ACell);
    return;
  }
  FText = DoGetCellText(ACell);
  DoGetCellStyle(ACell, AStates, FDrawStyle);
  // The measure's rules come after the style event, so they win over it;
  // the custom drawn ones draw when the painter calls the hook.
  THighlightHook hook{&ACell, {}};
  // Merging changes FDrawStyle at once and returns the rules that draw themselves, which wait in
  // the hook for the painter.
  if (TpvxCustomHighlights* rules = CellHighlights(ACell))
    hook.CustomDrawn = pvxMergeHighlightStyles(rules, ACell, FDrawStyle);
  int32_t img = DoGetCellImageIndex(ACell);
  g->Painter()->DrawDataCell(Canvas(), ARect, FText, ACell.Alignment, AStates, FDrawStyle, g->Scale(), Images(), img,
                             this, &hook);
}

// Draws the visible cells row by row. Both header layouts are brought up to date first, because
// GetColWidth and GetRowHeight read their sizes from them.
void TpvxSliceDataZone::ClientPaint() {
  TpvxSliceGrid* g = GetGrid();
  TpvxSlice* s = g->Slice();
  TCanvas* c = Canvas();
  TRect R = GetClientRect();
  if (!s) {
    g->Painter()->DrawBody(c, R, g->Style(gsDataArea));
    return;
  }
  // The headers decide the sizes the cells take.
  g->XAxisZone()->EnsureLayout();
  g->YAxisZone()->EnsureLayout();
  int32_t lastRow = GetLastVisibleRow(), lastCol = GetLastVisibleCol();
  int32_t right = R.Left, bottom = R.Top;
  int32_t y = R.Top;
  // The walk ends at the last visible row or at the lower edge, whichever comes first, and the
  // test for a negative row guards against a position before the data.
  for (int32_t row = FFirstVisibleRow; row <= lastRow && row >= 0 && y < R.Bottom; ++row) {
    int32_t h = GetRowHeight(row), x = R.Left;
    for (int32_t col = FFirstVisibleCol; col <= lastCol && col >= 0 && x < R.Right; ++col) {
      int32_t w = GetColWidth(col);
      ++CellRequests;
      // One buffer is filled again for each cell, so the cell must be drawn before the next is
      // read.
      s->GetMeasureCell(col, row, FCell);
      TpvxThemeCellStates st;
      if (FCell.IsTotal) st.Include(tcsTotal);
      if (CellFocused(col, row)) st.Include(tcsFocused);
      if (CellSelected(col, row)) st.Include(tcsSelected);
      DoDrawCell(FCell, st, TRect(x, y, x + w, y + h));
      x += w;
    }
    right = std::max(right, x);
    y += h;
  }
  bottom = y;
  // The cells tile the top left; the rest is the data area's background.
  if (right < R.Right || bottom < R.Bottom) {
    // The background is painted in two pieces that do not overlap: a strip to the right of the
    // cells, ending where the rows end, and one below them over the full width. Without cells the
    // second piece covers the whole area.
    if (right < R.Right)
      g->Painter()->DrawBody(c, TRect(right, R.Top, R.Right, std::min(bottom, R.Bottom)), g->Style(gsDataArea));
    if (bottom < R.Bottom) g->Painter()->DrawBody(c, TRect(R.Left, bottom, R.Right, R.Bottom), g->Style(gsDataArea));
  }
  const TpvxMeasuresContainer* mc = s->MeasuresContainer();
  TpvxRegionOfField reg = mc->Container() ? mc->Container()->Region() : rf_None;
  const int32_t visible = mc->GetVisibleCount();
  // With no visible measure, or with the measures on neither axis, there are no figures to show,
  // and the hint of the facts area is drawn instead.
  if (visible == 0 || (reg != rf_CapXAx && reg != rf_CapYAx)) {
    const TpvxCustomThemeStyle& st = g->Style(gsHeaderArea);
    TpvxCustomGridPainter::ApplyStyleFont(c, st, st.TextColor());
    TRect r = R;
    TpvxCustomGridPainter::DrawText(c, r, pvxResText("sFactsRegion"), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// ========================================================== TpvxSliceGrid

TpvxSliceGrid::TpvxSliceGrid(TComponent* AOwner) : TpvxCustomGrid(AOwner) {
  // Creates the zones. The layout is held back until they all exist, since the Update...Zone
  // methods read the rectangles of several zones at once.
  InitStyles(std::make_unique<TpvxSliceGridStyles>(this));
  pvxRegisterCursor(4096, "pvxdrag", 0, 0);
  // NotifyUpdate returns at once while this is set, so a zone that reports a change while it is
  // being set up cannot start a layout that uses zones not yet created.
  FInLayout = true;
  FCaptionZone = FZones->AddZone<TpvxSliceCaptionZone>();
  FCaptionZone->SetCaption("The cube caption!");
  FXAxisZone = FZones->AddZone<TpvxSliceXAxisZone>();
  FXAxisZone->SetCaption("X Axis");
  FXAxisZone->SetOptions({zoCollapsable});
  FYAxisZone = FZones->AddZone<TpvxSliceYAxisZone>();
  FYAxisZone->SetCaption("Y Axis");
  FYAxisZone->SetOptions({zoCollapsable});
  FDataZone = FZones->AddZone<TpvxSliceDataZone>();
  FDataZone->SetCaption("Data");
  auto dims = [this](const char* ACaption, TpvxRegionOfField ARegion) {
    TpvxSliceItemsZone* z = FZones->AddZone<TpvxSliceItemsZone>();
    z->SetCaption(ACaption);
    z->SetOptions({zoCollapsable, zoScrollable});
    z->SetRegion(ARegion);
    return z;
  };
  FXDimsZone = dims("X Dims", rf_CapXAx);
  FYDimsZone = dims("Y Dims", rf_CapYAx);
  FPageDimsZone = dims("Page Dims", rf_Page);
  FStatusZone = FZones->AddZone<TpvxSliceStatusZone>();
  FStatusZone->SetCaption("The cube caption!");
  FFieldsZone = FZones->AddZone<TpvxSliceFieldsZone>();
  FFieldsZone->SetCaption("Fields");
  SetKeyboardZone(FDataZone);
  FInLayout = false;
  FDragPointer = std::make_unique<TpvxSliceGridPointer>(this);
  FDragItem = std::make_unique<TpvxSliceGridDragItem>(this);
  // The first layout, now that every zone is there and FInLayout is off.
  FZones->Update();
}

TpvxSliceGrid::~TpvxSliceGrid() {
  // The drag manager would otherwise hold a pointer to the drag item after it is freed with the
  // grid.
  if (DragManager()->Item() == FDragItem.get()) DragManager()->Cancel();
  // Removes the grid from the listeners of the slice and its cube while the zones that SetSlice
  // updates still exist.
  SetSlice(nullptr);
}

// Leaves the old slice and its cube, shows the new one and then starts to listen to it. Listeners
// and the free notification are added and removed in pairs, so a step added to one side needs its
// counterpart on the other.
void TpvxSliceGrid::SetSlice(TpvxSlice* Value) {
  if (Value == FSlice) return;
  if (FSlice) {
    FSlice->ListnersManager()->RemoveListner(this);
    FSlice->RemoveFreeNotification(this);
    if (FSlice->Cube()) FSlice->Cube()->ListnersManager()->RemoveListner(this);
  }
  FSlice = Value;
  FullUpdate(scht_All, {}, {});
  if (FSlice) {
    FSlice->FreeNotification(this);
    FSlice->ListnersManager()->AddListner(this);
    if (FSlice->Cube()) FSlice->Cube()->ListnersManager()->AddListner(this);
    // The grid's default sizes are written into the slice, so a newly attached slice takes over
    // the grid's settings.
    FSlice->SetDefaultColWidth(FDefaultColWidth);
    FSlice->SetDefaultRowHeight(FDefaultRowHeight);
  }
}

void TpvxSliceGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxCustomGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FSlice) {
    // The slice is going: leave it without touching its listeners.
    FSlice = nullptr;
    FullUpdate(scht_All, {}, {});
  }
}

// The scale is a percentage held between 10 and 400, which also keeps the divisions by it
// elsewhere from dividing by zero. Stored sizes are unscaled, so a change here needs new layouts
// but no new sizes.
void TpvxSliceGrid::SetScale(int32_t Value) {
  Value = std::clamp(Value, 10, 400);
  if (Value == FScale) return;
  FScale = Value;
  FXAxisZone->Update();
  FYAxisZone->Update();
  FDataZone->Update();
  // The field buttons scale with the cells.
  const std::array<TpvxSliceCustomItemsZone*, 4> buttons{FPageDimsZone, FXDimsZone, FYDimsZone, FFieldsZone};
  for (TpvxSliceCustomItemsZone* z : buttons) z->Update();
  UpdateFieldsZone();
  Invalidate();
}

int32_t TpvxSliceGrid::GetColWidth(int32_t AIndex) const {
  return FSlice ? FSlice->GetColWidth(AIndex) : FDefaultColWidth;
}

int32_t TpvxSliceGrid::GetRowHeight(int32_t AIndex) const {
  return FSlice ? FSlice->GetRowHeight(AIndex) : FDefaultRowHeight;
}

void TpvxSliceGrid::SetColWidth(int32_t AIndex, int32_t AValue) {
  if (!FSlice) return;
  // The slice keeps 16-bit sizes. Without the clamp a width of 40000 would wrap to -25536; with
  // it, the width becomes 32767.
  FSlice->SetColWidth(AIndex, static_cast<int16_t>(std::clamp(AValue, 0, 32767)));
  FXAxisZone->Update();
  // The data zone only needs a repaint, because it takes its widths from the header zone that was
  // just updated.
  FDataZone->Invalidate(false);
}

void TpvxSliceGrid::SetRowHeight(int32_t AIndex, int32_t AValue) {
  if (!FSlice) return;
  FSlice->SetRowHeight(AIndex, static_cast<int16_t>(std::clamp(AValue, 0, 32767)));
  FYAxisZone->Update();
  FDataZone->Invalidate(false);
}

// Levels run across the axis, so the size of a column header level is a height and defaults to the
// row height, while a row header level defaults to the column width.
int32_t TpvxSliceGrid::GetLevelSize(bool AColumnAxis, int32_t ALevel) const {
  TpvxAxisContainer* a = FSlice ? (AColumnAxis ? FSlice->XAxisContainer() : FSlice->YAxisContainer()) : nullptr;
  if (a) return a->GetLevelSize(static_cast<int16_t>(ALevel));
  return AColumnAxis ? FDefaultRowHeight : FDefaultColWidth;
}

// Without an axis, or for a negative level, nothing is stored. The value is clamped to fit the
// 16-bit size, and the zone of that axis is then laid out anew.
void TpvxSliceGrid::SetLevelSize(bool AColumnAxis, int32_t ALevel, int32_t AValue) {
  TpvxAxisContainer* a = FSlice ? (AColumnAxis ? FSlice->XAxisContainer() : FSlice->YAxisContainer()) : nullptr;
  if (!a || ALevel < 0) return;
  a->SetLevelSize(static_cast<int16_t>(ALevel), static_cast<int16_t>(std::clamp(AValue, 0, 32767)));
  (AColumnAxis ? static_cast<TZone*>(FXAxisZone) : FYAxisZone)->Update();
}

void TpvxSliceGrid::SetDefaultColWidth(int32_t Value) {
  TpvxCustomGrid::SetDefaultColWidth(Value);
  // The value is passed on only if it differs. FullUpdate calls this method with the slice's own
  // default, and the test keeps the two from answering each other without end.
  if (FSlice && FSlice->DefaultColWidth() != Value) FSlice->SetDefaultColWidth(Value);
}

void TpvxSliceGrid::SetDefaultRowHeight(int32_t Value) {
  TpvxCustomGrid::SetDefaultRowHeight(Value);
  if (FSlice && FSlice->DefaultRowHeight() != Value) FSlice->SetDefaultRowHeight(Value);
}

void TpvxSliceGrid::SetPaintStyle(TpvxPaintStyle Value) {
  TpvxCustomGrid::SetPaintStyle(Value);
  FPageDimsZone->Update();
  FXDimsZone->Update();
  FYDimsZone->Update();
  FFieldsZone->Update();
}

// Receives the alerts that the slice and its cube send as actions. One from another owner is
// ignored but still reported as handled.
bool TpvxSliceGrid::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  if (!a) return TpvxCustomGrid::ExecuteAction(Action);
  if (FSlice && (a->Owner() == FSlice || a->Owner() == FSlice->Cube())) SliceChanged(a->ChangeAlert());
  return true;
}

// Sorts the alerts. A cube alert matters only when the caption changed, a slice alert says what to
// update, and any other kind falls through to a full update.
void TpvxSliceGrid::SliceChanged(TpvxChangeAlert* AChangeAlert) {
  if (!AChangeAlert) return;
  switch (AChangeAlert->AlertType()) {
    case at_Cube:
      if (auto* c = dynamic_cast<TpvxCubeChangeAlert*>(AChangeAlert))
        if (c->ChangesInCube().Contains(chc_Caption)) FCaptionZone->Update();
      return;
    case at_Slice:
      if (auto* s = dynamic_cast<TpvxSliceChangeAlert*>(AChangeAlert)) {
        // The slice has been given another cube, so the grid has to listen to that one as well.
        if (s->ChangesInSlice().Contains(chs_SetCube) && FSlice && FSlice->Cube())
          FSlice->Cube()->ListnersManager()->AddListner(this);
        FullUpdate(s->SliceChangeType(), s->ChangesInSlice(), s->Regions());
        return;
      }
      break;
    default: break;
  }
  FullUpdate(scht_All, {}, {});
}

// Passes a change on to the zones it touches: new default sizes, the regions named, or everything.
// The aggregates and any popup left without its fields are dealt with first in each case.
void TpvxSliceGrid::FullUpdate(TpvxSliceChangeType AChangeType, const TpvxChangesInSlice& AChanges,
                               const TpvxRegionsOfField& ARegions) {
  // Whatever changed, the cells under the selection may hold other values.
  FStatusZone->ClearAggregates();
  // A drop-down left open on fields the slice has freed goes, as if
  // cancelled, before anything paints it.
  const std::array<TpvxSliceCustomItemsZone*, 4> withPopups{FPageDimsZone, FXDimsZone, FYDimsZone, FFieldsZone};
  for (TpvxSliceCustomItemsZone* z : withPopups) z->CloseGonePopup();
  FStatusZone->CloseGonePopup();
  if (AChangeType == scht_Size) {
    if (FSlice && AChanges.Contains(chs_DefaultColWidth)) SetDefaultColWidth(FSlice->DefaultColWidth());
    if (FSlice && AChanges.Contains(chs_DefaultRowHeight)) SetDefaultRowHeight(FSlice->DefaultRowHeight());
  } else if (AChangeType == scht_Region) {
    // The field buttons and the header cells of an axis show the same fields, so they are updated
    // together.
    if (ARegions.Contains(rf_CapXAx)) {
      FXDimsZone->FullUpdate();
      FXAxisZone->FullUpdate(AChanges);
    }
    if (ARegions.Contains(rf_CapYAx)) {
      FYDimsZone->FullUpdate();
      FYAxisZone->FullUpdate(AChanges);
    }
    if (ARegions.Contains(rf_Page)) FPageDimsZone->FullUpdate();
    if (ARegions.Contains(rf_CapFacts)) {
      FDataZone->FullUpdate(AChanges);
      TpvxRegionOfField r = (FSlice && FSlice->MeasuresContainer()->Container())
                                ? FSlice->MeasuresContainer()->Container()->Region()
                                : rf_None;
      // The measures have a button of their own among the fields of the area they stand in, so
      // that area's buttons are updated too.
      if (r == rf_Page) FPageDimsZone->FullUpdate();
      if (r == rf_CapXAx) FXDimsZone->FullUpdate();
      if (r == rf_CapYAx) FYDimsZone->FullUpdate();
    }
    // The cells under the selection may hold other values now: the band
    // paints their aggregates anew (and the Top-N count after a Top-N
    // change).
    if (AChanges.Contains(chs_TopNChanged))
      FStatusZone->FullUpdate();
    else
      FStatusZone->InvalidateSection(1);
    InvalidateEmptyArea();
  } else {
    FPageDimsZone->FullUpdate();
    FXDimsZone->FullUpdate();
    FYDimsZone->FullUpdate();
    FXAxisZone->FullUpdate(AChanges);
    FYAxisZone->FullUpdate(AChanges);
    FDataZone->FullUpdate(AChanges);
    FStatusZone->FullUpdate();
    // The counts changed: the bars follow.
    FDataZone->UpdateScrolls(true, true);
    Invalidate();
  }
  DoChange(new TpvxChangeAlert(at_Slice));
}

// Repaints the gaps between the zones, which no zone paints itself. The rectangles are taken from
// the present zone positions, so call this after the layout has settled.
void TpvxSliceGrid::InvalidateEmptyArea() {
  InvalidateRect(TRect(FFieldsZone->BoundingRect().Right, FPageDimsZone->BoundingRect().Bottom,
                       FXDimsZone->BoundingRect().Left, FYDimsZone->BoundingRect().Top));
  // Under the fields button no zone paints either: the row field buttons
  // stood there while the header band was higher.
  InvalidateRect(TRect(FFieldsZone->BoundingRect().Left, FFieldsZone->BoundingRect().Bottom,
                       FFieldsZone->BoundingRect().Right, FYDimsZone->BoundingRect().Top));
  InvalidateRect(TRect(FXAxisZone->BoundingRect().Right, FPageDimsZone->BoundingRect().Bottom, Width(),
                       FDataZone->BoundingRect().Top));
  InvalidateRect(TRect(FYAxisZone->BoundingRect().Left, FYAxisZone->BoundingRect().Bottom,
                       FDataZone->BoundingRect().Left, FStatusZone->BoundingRect().Top));
  InvalidateRect(TRect(FDataZone->BoundingRect().Right, FDataZone->BoundingRect().Bottom, Width(), Height()));
}

// Moves a zone and tells whether it moved at all. The Update...Zone methods go on to their
// neighbours when it returns true, and this is what ends their mutual calls once the rectangles
// have settled.
bool TpvxSliceGrid::Place(TZone* AZone, const TRect& R) {
  if (AZone->BoundingRect() == R) return false;
  // The place a zone leaves (a field button band moving with the header
  // band's height) is painted again by whatever covers it now.
  if (!AZone->BoundingRect().IsEmpty()) InvalidateRect(AZone->BoundingRect());
  AZone->SetBoundingRect(R);
  return true;
}

// A zone reports that its content or size changed, and the layout starts at that zone. Moving
// zones can cause further reports, which FInLayout turns away, as the running layout reaches the
// neighbours itself.
void TpvxSliceGrid::NotifyUpdate(TZone* Sender) {
  if (FInLayout || !Sender) return;
  FInLayout = true;
  // Clears the flag on an exception too; if it stayed set, the grid would not lay itself out
  // again.
  TScopeExit laidOut([&] { FInLayout = false; });
  int32_t W = Width(), H = Height();
  if (Sender == FCaptionZone) {
    Place(FCaptionZone, TRect(0, 0, W, 20));
    UpdatePageDimsZone();
  } else if (Sender == FStatusZone) {
    Place(FStatusZone, TRect(0, H - 21, W, H));
    UpdateDataZone();
  } else if (Sender == FFieldsZone)
    UpdateFieldsZone();
  else if (Sender == FPageDimsZone)
    UpdatePageDimsZone();
  else if (Sender == FXDimsZone)
    UpdateXDimsZone();
  else if (Sender == FYDimsZone)
    UpdateYDimsZone();
  else if (Sender == FXAxisZone)
    UpdateXAxisZone();
  else if (Sender == FYAxisZone)
    UpdateYAxisZone();
  else if (Sender == FDataZone)
    UpdateDataZone();
}

// The page fields lie under the caption over its full width. The column fields and the field list
// hang from their lower edge, so both follow when it moves.
void TpvxSliceGrid::UpdatePageDimsZone() {
  const TRect& c = FCaptionZone->BoundingRect();
  if (Place(FPageDimsZone, TRect(c.Left, c.Bottom, c.Right, c.Bottom + FPageDimsZone->GetRequiredSize()))) {
    UpdateXDimsZone();
    UpdateFieldsZone();
  }
}

// The column fields start where the row fields end and reach to the right edge of the data zone.
void TpvxSliceGrid::UpdateXDimsZone() {
  int32_t pb = FPageDimsZone->BoundingRect().Bottom;
  if (Place(FXDimsZone,
            TRect(FYDimsZone->Width(), pb, FDataZone->BoundingRect().Right, pb + FXDimsZone->GetRequiredSize()))) {
    UpdateYDimsZone();
    UpdateXAxisZone();
  }
}

// The row fields are aligned to the bottom of the column headers and grow upwards: with that
// bottom at 120 and a needed size of 25 they run from 95 to 120.
void TpvxSliceGrid::UpdateYDimsZone() {
  int32_t xb = FXAxisZone->BoundingRect().Bottom;
  if (Place(FYDimsZone, TRect(0, xb - FYDimsZone->GetRequiredSize(), RowSideWidth(), xb))) {
    UpdateXDimsZone();
    UpdateYAxisZone();
    UpdateFieldsZone();
  }
}

// The header band is at least as high as the row fields beside it need, so a change in either one
// can change the height of both.
void TpvxSliceGrid::UpdateXAxisZone() {
  int32_t top = FXDimsZone->BoundingRect().Bottom;
  int32_t h = std::max(FXAxisZone->GetRequiredSize(), FYDimsZone->GetRequiredSize());
  if (Place(FXAxisZone, TRect(FYAxisZone->BoundingRect().Right, top, FDataZone->BoundingRect().Right, top + h))) {
    UpdateDataZone();
    UpdateYDimsZone();
  }
}

void TpvxSliceGrid::UpdateYAxisZone() {
  if (Place(FYAxisZone,
            TRect(0, FYDimsZone->BoundingRect().Bottom, RowSideWidth(), FDataZone->BoundingRect().Bottom))) {
    UpdateDataZone();
    UpdateXAxisZone();
  }
}

// Fits the data zone between the headers, the status band and the room kept for the two scroll
// bars. Both axis zones are then checked even if the data zone did not move, because their far
// edges follow it.
void TpvxSliceGrid::UpdateDataZone() {
  int32_t t = pvxScrollBarSize();
  Place(FDataZone, TRect(FYAxisZone->BoundingRect().Right, FXAxisZone->BoundingRect().Bottom, Width() - t,
                         FStatusZone->BoundingRect().Top - t));
  UpdateXAxisZone();
  UpdateYAxisZone();
}

int32_t TpvxSliceGrid::RowSideWidth() {
  // Zoomed far out the row headers get narrower than a field button's
  // caption start and drop-down button: the row fields and the field list
  // would show cut buttons that cannot be opened, and a click beside the
  // cut would land on the column headers.
  return std::max({FYAxisZone->GetRequiredSize(), FYDimsZone->GetLeastWidth(), FFieldsZone->GetLeastWidth()});
}

void TpvxSliceGrid::UpdateFieldsZone() {
  int32_t pb = FPageDimsZone->BoundingRect().Bottom;
  // As wide as its button, which scales with the zoom.
  const int32_t w = FFieldsZone->GetItemCount() > 0 ? FFieldsZone->GetItemPixelWidth(0) : Rescale(FDefaultColWidth);
  Place(FFieldsZone, TRect(0, pb, std::min(w, FYDimsZone->Width()), pb + FFieldsZone->GetRequiredSize()));
}

// The scroll bars belong to the data zone. When it scrolls, the header of that direction is moved
// to the same first item, so headers and cells stay side by side.
void TpvxSliceGrid::NotifyScroll(TZone* Sender, TScrollBarKind ScrollBar, TScrollCode, int32_t ScrollPos) {
  if (Sender != FDataZone) return;
  if (ScrollBar == sbHorizontal)
    FXAxisZone->SetFirstVisibleItem(ScrollPos);
  else
    FYAxisZone->SetFirstVisibleItem(ScrollPos);
}

// The data zone comes first and hands the selected cell to the slice; the headers and the status
// band then show the new selection.
void TpvxSliceGrid::NotifySelectionChanged(TZone* Sender, const TpvxGridSelection&) {
  FDataZone->SelectionChanged(Sender);
  FXAxisZone->SelectionChanged(Sender);
  FYAxisZone->SelectionChanged(Sender);
  FStatusZone->SelectionChanged(Sender);
}

// The axis zones have no scroll bars of their own and use those of the data zone. Other zones get
// null.
TScrollBar* TpvxSliceGrid::GetScrollBarFor(TZone* AZone) const {
  if (AZone == FXAxisZone) return FDataZone->HorzScroll();
  if (AZone == FYAxisZone) return FDataZone->VertScroll();
  return nullptr;
}

int32_t TpvxSliceGrid::GetHorzScrollMax() { return FXAxisZone->GetScrollMax(FDataZone->IneritedGetHorzScrollMax()); }
int32_t TpvxSliceGrid::GetVertScrollMax() { return FYAxisZone->GetScrollMax(FDataZone->IneritedGetVertScrollMax()); }

// The two flags change places on the way, because the axis zones pass them in the opposite order
// to the data zone: the column axis calls with false, true and the data zone receives true, false.
void TpvxSliceGrid::UpdateScrolls(bool A, bool B) { FDataZone->UpdateScrolls(B, A); }

// Returns the selected cells as text, or an empty string without a slice or a selection. A
// selection above the limit throws, before any text is built.
std::string TpvxSliceGrid::GetClipboardText() {
  const TDataRect& r = GetSelection().Rect;
  if (!FSlice || r.Left == -1) return {};
  // Counted in 64 bits, since the product can exceed 32: 100000 rows by 100000 columns are 10
  // billion cells. Both ends of the selection belong to it, hence the + 1.
  const int64_t rows = std::max<int64_t>(int64_t{r.Bottom} - r.Top + 1, 0),
                cols = std::max<int64_t>(int64_t{r.Right} - r.Left + 1, 0);
  if (rows * cols > pvxMaxCopiedCells)
    throw EInvalidOperation("The selection has " + std::to_string(rows) + " rows and " + std::to_string(cols) +
                            " columns (" + std::to_string(rows * cols) +
                            " cells); a copy to the clipboard holds at most " + std::to_string(pvxMaxCopiedCells) +
                            " cells.");
  return FSlice->GetAsPlainText(r.Top, r.Bottom, r.Left, r.Right, false);
}

// Gives a drop-down the grid's font, paint style and colors. The styles are copied, so a later
// change to the grid's styles does not reach a popup prepared before it.
void TpvxSliceGrid::PreparePopup(TpvxPopupWindow* APopup) {
  if (APopup == nullptr) return;
  APopup->SetPopupFont(Font());
  APopup->SetPaintStyle(PaintStyle());
  TpvxPopupStyles* s = APopup->Styles();
  s->GetStyle(psFooter)->Assign(&Style(gsHeaderArea));
  s->GetStyle(psDataItem)->Assign(&Style(gsDataCells));
  s->GetStyle(psDataItemSelected)->Assign(&Style(gsDataCellsSelected));
  APopup->Invalidate();
}

bool TpvxSliceGrid::Export(TpvxCustomExportFilter* AFilter) {
  return AFilter != nullptr && pvxRunGridExport(AFilter, FSlice, GetStyles());
}

void TpvxSliceGrid::Paint(TCanvas* ACanvas) {
  ACanvas->Font().SetColor(clBlack);
  ACanvas->Brush().Color = clWindow;
  TpvxCustomGrid::Paint(ACanvas);
  // The pointer goes over the zones; the drag picture floats in a window
  // of its own and leaves no traces here.
  if (FDragPointer->Active()) FDragPointer->Redraw(ACanvas);
}

// ---- field drags

void TpvxSliceGrid::InitiateDrag(TpvxSliceCustomItemsZone* AZone, TPoint AZonePoint) {
  // One drag at a time: while the manager still carries an item, a new one is not started.
  if (!AZone || DragManager()->Item() != nullptr) return;
  AZone->InitDrag(FDragItem.get());
  // The zone decides what is dragged. If it put nothing into the item, there is no drag to begin.
  if (!FDragItem->InDrag()) return;
  // Asks for the end of the drag to be reported, so that DoEndDrag can take the drop pointer away,
  // wherever the drag ends.
  FDragItem->EndDragNotification(this);
  DragManager()->BeginDrag(FDragItem.get(), ClientToScreen({AZonePoint.X + AZone->Left(), AZonePoint.Y + AZone->Top()}),
                           true);
}

// Shows where the item would land. The zone under the mouse must accept it; over anything else the
// pointer is removed and the drop refused. The target is the whole zone, or one button with a
// position beside it when the mouse is over the button of a field zone.
bool TpvxSliceGrid::DragOver(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) {
  auto* zone = dynamic_cast<TpvxGridZone*>(FZones->GetZoneAt(X, Y));
  bool accept = AItem != nullptr && zone != nullptr && zone->AcceptDrag(AItem);
  if (!accept) {
    FDragPointer->EndDrag();
    return false;
  }
  TRect target = zone->GetClientBounds();
  TpvxDragPosition pos = pvdpAfter;
  bool full = true;
  if (auto* items = dynamic_cast<TpvxSliceCustomItemsZone*>(zone)) {
    int32_t i = -1;
    items->GetDragIndexAt({X - zone->Left(), Y - zone->Top()}, i, pos);
    if (i != -1) {
      target = items->GetItemRect(i);
      TRect f = zone->GetFrameRect();
      // GetItemRect is in the zone's client coordinates, so the zone's position and its frame are
      // added to reach the grid's.
      OffsetRect(target, zone->Left() + f.Left, zone->Top() + f.Top);
      full = false;
    }
  }
  // A drag that began in another control has not registered the grid yet. Without this its end
  // would leave the pointer on the grid.
  if (AItem->Control() != this) AItem->EndDragNotification(this);
  FDragPointer->DragTo(target, pos, full);
  return true;
}

// Hands the drop to the zone under the mouse, in that zone's coordinates. What is accepted was
// settled in DragOver.
void TpvxSliceGrid::DragDrop(TpvxCustomDragItem* AItem, int32_t X, int32_t Y) {
  auto* zone = dynamic_cast<TpvxGridZone*>(FZones->GetZoneAt(X, Y));
  if (AItem && zone) zone->DragDrop(AItem, X - zone->Left(), Y - zone->Top());
}

void TpvxSliceGrid::DoEndDrag(TObject*, int32_t, int32_t) { FDragPointer->EndDrag(); }
