/*
 * Shows a cube's records as a table and lets the user pick columns, select, copy and export.
 * TpvxCubeGrid builds a caption, a data and a status zone; a change of the cube ends in
 * FullUpdate, which reloads the data zone's columns, row heights and scroll bars before the
 * repaint. Mouse input passes through GetPointInfo, and the stored FPointInfo then steers both the
 * header's look and what a press does. The field chooser works with pointers to the cube's fields,
 * so it has to be closed before the grid lets go of a cube. Selection changes reach the data and
 * status zones through NotifySelectionChanged.
 */
#include "views/pvxcubegrid.h"

#include <algorithm>

#include "cube/pvxcube.h"
#include "cube/pvxcubefields.h"
#include "cube/pvxsourceholder.h"
#include "foundation/pvxalerts.h"
#include "foundation/pvxres.h"
#include "platform/pvimagelist.h"
#include "platform/pvwidgets.h"
#include "rtl/scopeguard.h"
#include "views/pvxfieldspopup.h"
#include "views/pvxgridexport.h"

namespace {


TpvxCubeDataZone* MakeDataZone(TZoneList& AZones) { return AZones.AddZone<TpvxCubeDataZone>(); }

}  // namespace

// ============================================================ caption

void TpvxCubeCaptionZone::ClientPaint() {
  auto* g = static_cast<TpvxCubeGrid*>(GetGrid());
  TRect r = GetClientRect();
  const TpvxCustomThemeStyle& st = g->Style(gsCaptionArea);
  g->Painter()->DrawBody(Canvas(), r, st);
  TpvxCustomGridPainter::ApplyStyleFont(Canvas(), st, st.TextColor());
  // A grid without a cube is a normal state, so the band shows a fixed text instead of reading a
  // caption.
  std::string text = g->Cube() ? StringToControl(g->Cube()->Caption()) : std::string("<cube is not assigned>");
  TpvxCustomGridPainter::DrawText(Canvas(), r, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ========================================================= data zone

TpvxCubeDataZone::TpvxCubeDataZone(TZoneContainer* AOwner) : TpvxCustomDataZone(AOwner) {}

// The popup's OnDestroy handler writes FPopupWindow and invalidates this zone. It is cleared
// before the delete so that it cannot run on a zone that is half destroyed.
TpvxCubeDataZone::~TpvxCubeDataZone() {
  if (FPopupWindow) {
    FPopupWindow->OnDestroy = nullptr;
    delete FPopupWindow;
  }
}

TpvxCubeGrid* TpvxCubeDataZone::GetGrid() const { return static_cast<TpvxCubeGrid*>(FOwner); }

bool TpvxCubeDataZone::ValidData() { return GetGrid()->Cube() != nullptr; }

// Ends with UpdateScrolls because the scroll ranges are measured from the new columns and row
// count.
void TpvxCubeDataZone::FullUpdate() {
  int32_t n = 0;
  if (ValidData()) {
    FColumns.Update(GetGrid()->Cube());
    n = GetRowCount();
  } else {
    FColumns.Update(nullptr);
  }
  // Heights are kept by row position and 0 stands for the default height. Growing {0, 30, 0} to
  // five rows gives {0, 30, 0, 0, 0}; shrinking it to one row drops the 30. The max keeps a
  // negative count from turning into a huge size_t.
  FRowHeights.resize(static_cast<size_t>(std::max(n, 0)), 0);
  UpdateScrolls(true, true);
}

// Gives 0 both without a cube and for a cube without a source holder, so callers can loop over the
// result without checking either.
int32_t TpvxCubeDataZone::GetRowCount() {
  TpvxCube* c = GetGrid()->Cube();
  return c && c->SourceHolder() ? c->SourceHolder()->RecordsCount() : 0;
}

// The width sets the row indicator column and the header's corner cell alike: the width of a tool
// image plus 2 pixels, so 16 gives 18.
TSize TpvxCubeDataZone::GetIndicatorSize() {
  TImageList* il = pvxImageResources()->GetToolImages();
  return {il->Width() + 2, il->Height() + 2};
}

// Cells begin to the right of the indicator column. The base class adds this offset in its hit
// tests, selection rectangles and scroll ranges, so it must match what ClientPaint draws. Y is 0
// because the header lies outside the client area.
TPoint TpvxCubeDataZone::GetFirstCellOffset() { return {GetIndicatorSize().cx, 0}; }

// One default row high, the same height DrawHeader and GetHeaderCellRect use for their cells.
TSize TpvxCubeDataZone::GetHeaderSize() {
  return {TpvxCustomDataZone::GetHeaderSize().cx, GetGrid()->DefaultRowHeight()};
}

// A column width of 0 means the grid's default, so a later change of the default still reaches
// columns that were not sized. An index without a column gives the default too.
int32_t TpvxCubeDataZone::GetColWidth(int32_t AIndex) {
  PpvxCubeDataColumn c = FColumns.GetVisItem(AIndex);
  return c && c->Width != 0 ? c->Width : GetGrid()->DefaultColWidth();
}

// An entry of 0 and an index outside FRowHeights both fall back to the default height.
int32_t TpvxCubeDataZone::GetRowHeight(int32_t AIndex) {
  if (AIndex >= 0 && AIndex < static_cast<int32_t>(FRowHeights.size()) && FRowHeights[static_cast<size_t>(AIndex)] != 0)
    return FRowHeights[static_cast<size_t>(AIndex)];
  return GetGrid()->DefaultRowHeight();
}

// The width is stored in the column item itself, so hiding a column in the chooser and showing it
// again, which changes just Visible, leaves the width alone.
void TpvxCubeDataZone::SetColWidth(int32_t AIndex, int32_t AWidth) {
  if (PpvxCubeDataColumn c = FColumns.GetVisItem(AIndex)) c->Width = AWidth;
  TpvxCustomDataZone::SetColWidth(AIndex, AWidth);
}

// An index outside the vector is not stored, but the base class is told in either case.
void TpvxCubeDataZone::SetRowHeight(int32_t AIndex, int32_t AHeight) {
  if (AIndex >= 0 && AIndex < static_cast<int32_t>(FRowHeights.size()))
    FRowHeights[static_cast<size_t>(AIndex)] = AHeight;
  TpvxCustomDataZone::SetRowHeight(AIndex, AHeight);
}

// Each missing link, be it cube, source holder, column or field, gives an empty text, so painting
// and copying need no checks of their own.
std::string TpvxCubeDataZone::GetText(int32_t ACol, int32_t ARowIndex) {
  TpvxCube* cube = GetGrid()->Cube();
  PpvxCubeDataColumn c = FColumns.GetVisItem(ACol);
  if (!cube || !cube->SourceHolder() || !c || !c->Field) return {};
  // The limit is the record count because ARowIndex is a record; rows must be mapped through
  // GetRowIndex before the call.
  if (ARowIndex < 0 || ARowIndex >= cube->SourceHolder()->RecordsCount()) return {};
  return StringToControl(cube->SourceHolder()->GetUniqueValueCaption(ARowIndex, c->Field));
}

// Differs from the base version in passing rows through GetRowIndex, so a descendant that shows a
// subset of records copies the ones on screen. Two rows by two columns give "a\tb\nc\td\n"; no
// selection gives an empty string.
std::string TpvxCubeDataZone::GetAsPlainText() {
  const TDataRect& r = Selection().Rect;
  if (r.Left == -1) return {};
  // As the pivot grid copies: every line, the last one too, ends with the
  // platform's line break.
  std::string out;
  for (int32_t row = r.Top; row <= r.Bottom; ++row) {
    for (int32_t col = r.Left; col <= r.Right; ++col) {
      if (col > r.Left) out += '\t';
      out += GetText(col, GetRowIndex(row));
    }
    out += '\n';
  }
  return out;
}

// String fields go left and other types right; a column without a field counts as text.
TAlignment TpvxCubeDataZone::ColumnAlignment(int32_t ACol) {
  PpvxCubeDataColumn c = FColumns.GetVisItem(ACol);
  if (!c || !c->Field) return taLeftJustify;
  TpvxDataType t = c->Field->DataType();
  return (t == pvdt_String || t == pvdt_WideString) ? taLeftJustify : taRightJustify;
}

// Draws from the first visible row and column until the client edge, taking each drawn rectangle
// out of a region. What is left at the end is filled as body, so no area is painted twice and none
// stays stale.
void TpvxCubeDataZone::ClientPaint() {
  TpvxCubeGrid* g = GetGrid();
  TCanvas* c = Canvas();
  TpvxCustomGridPainter* p = g->Painter();
  TRect client = GetClientRect();
  if (!ValidData()) {
    p->DrawBody(c, client, g->Style(gsDataArea));
    return;
  }
  TRegion rest(client);
  const int32_t ind = GetIndicatorSize().cx, rows = GetRowCount(), cols = GetColCount();
  const TpvxGridSelection& sel = Selection();
  int32_t y = client.Top;
  for (int32_t row = FFirstVisibleRow; row < rows && y < client.Bottom; ++row) {
    int32_t h = GetRowHeight(row);
    TRect ri(client.Left, y, client.Left + ind, y + h);
    // A Left of -1 marks an empty selection, whose other bounds must not be compared.
    const bool inSel = sel.Rect.Left != -1 && row >= sel.Rect.Top && row <= sel.Rect.Bottom;
    p->DrawHeaderCell(c, ri, "", inSel ? tsHot : tsNormal, g->Style(inSel ? gsHeaderCellsSelected : gsHeaderCells),
                      nullptr, -1);
    if (row == sel.Start.Y) p->DrawRowIndicator(c, ri, g->Style(gsHeaderCellsSelected));
    rest.Subtract(ri);
    int32_t x = ri.Right;
    // Selection and focus are tested by row, the text is fetched by record; the two numbers differ
    // where GetRowIndex is overridden.
    const int32_t recordIndex = GetRowIndex(row);
    for (int32_t col = FFirstVisibleCol; col < cols && x < client.Right; ++col) {
      int32_t w = GetColWidth(col);
      TRect rc(x, y, x + w, y + h);
      TpvxThemeCellStates states;
      if (CellFocused(col, row)) states.Include(tcsFocused);
      if (CellSelected(col, row)) states.Include(tcsSelected);
      // The focused cell keeps the plain cell style even inside a selection, which makes it stand
      // out from the selected cells around it.
      const bool selectedStyle = states.Contains(tcsSelected) && !states.Contains(tcsFocused);
      p->DrawDataCell(c, rc, GetText(col, recordIndex), ColumnAlignment(col), states,
                      g->Style(selectedStyle ? gsDataCellsSelected : gsDataCells), 100, nullptr, -1);
      rest.Subtract(rc);
      x += w;
    }
    // Nothing is left uncovered, so the remaining rows and the final fill can be skipped.
    if (rest.IsEmpty()) return;
    y += h;
  }
  // Fills the space to the right of the last column and below the last row.
  for (const TRect& r : rest.Rects()) p->DrawBody(c, r, g->Style(gsDataArea));
}

TRect TpvxCubeDataZone::HeaderIndicatorRect() {
  TRect h = GetHeaderRect();
  return TRect(h.Left, h.Top, h.Left + GetIndicatorSize().cx, h.Top + GetGrid()->DefaultRowHeight());
}

// Adds up widths from the first visible column, so the result holds just for ACol at or after it.
// With an indicator of 18 and columns of 100, column 1 starts 118 pixels from the header's left
// edge when column 0 is the first visible.
TRect TpvxCubeDataZone::GetHeaderCellRect(int32_t ACol) {
  TRect h = GetHeaderRect();
  int32_t x = h.Left + GetIndicatorSize().cx;
  for (int32_t i = FFirstVisibleCol; i < ACol; ++i) x += GetColWidth(i);
  return TRect(x, h.Top, x + GetColWidth(ACol), h.Top + GetGrid()->DefaultRowHeight());
}

// Without a cube the base class draws its plain caption header; otherwise the corner cell and the
// visible columns are drawn and the rest is filled.
void TpvxCubeDataZone::DrawHeader(const TRect& ARect) {
  TpvxCubeGrid* g = GetGrid();
  if (!ValidData()) {
    TpvxCustomDataZone::DrawHeader(ARect);
    return;
  }
  TCanvas* c = Canvas();
  TpvxCustomGridPainter* p = g->Painter();
  TRegion rest(ARect);
  const int32_t rh = g->DefaultRowHeight();
  TRect ind(ARect.Left, ARect.Top, ARect.Left + GetIndicatorSize().cx, ARect.Top + rh);
  const bool overIndicator = FPointInfo.PointType == cptHeaderIndicator;
  TpvxThemeState is = overIndicator ? (pvxLeftButtonDown() ? tsPressed : tsHot) : tsNormal;
  p->DrawHeaderCell(c, ind, "", is, g->Style(overIndicator ? gsHeaderCellsSelected : gsHeaderCells),
                    pvxImageResources()->GetToolImages(), 12);
  rest.Subtract(ind);
  const TpvxGridSelection& sel = Selection();
  int32_t x = ind.Right;
  for (int32_t col = FFirstVisibleCol; col < GetColCount() && x < ARect.Right && !rest.IsEmpty(); ++col) {
    // The right edge is cut at ARect.Right so that the last, partly visible cell does not draw
    // beyond the header.
    TRect r(x, ARect.Top, std::min(x + GetColWidth(col), ARect.Right), ARect.Top + rh);
    PpvxCubeDataColumn dc = FColumns.GetVisItem(col);
    std::string text = dc && dc->Field ? StringToControl(dc->Field->CubeFieldDisplayLabel()) : std::string();
    // The pressed look is worked out from the hover point and the live button state, not stored.
    // MouseDown and MouseUp therefore have to invalidate the cell themselves.
    const bool pressed = FPointInfo.PointType == cptHeaderCell && FPointInfo.Index == col && pvxLeftButtonDown();
    const bool inSel = sel.Rect.Left != -1 && col >= sel.Rect.Left && col <= sel.Rect.Right;
    TpvxThemeState st = pressed ? tsPressed : inSel ? tsHot : tsNormal;
    p->DrawHeaderCell(c, r, text, st, g->Style(inSel ? gsHeaderCellsSelected : gsHeaderCells), nullptr, -1);
    rest.Subtract(r);
    x += GetColWidth(col);
  }
  for (const TRect& r : rest.Rects()) p->DrawBody(c, r, g->Style(gsHeaderArea));
}

// Tests the header first, then the indicator column, and leaves the cells to the base class. Types
// 1 and 2 are column and row borders, which the base class turns into sizing.
TpvxCustomDataZonePointInfo TpvxCubeDataZone::GetPointInfo(TPoint APoint) {
  const int32_t ind = GetIndicatorSize().cx;
  TRect h = GetHeaderRect();
  if (FOptions.Contains(zoShowHeader) && h.Contains(APoint)) {
    if (APoint.X - h.Left < ind) return {cptHeaderIndicator, -1};
    int32_t x = h.Left + ind;
    for (int32_t col = FFirstVisibleCol; col < GetColCount(); ++col) {
      x += GetColWidth(col);
      // The border test comes before the cell test, giving a grab strip of three pixels. For a
      // right edge at 118, X of 117 to 119 sizes the column and 116 hits its header cell.
      if (std::abs(APoint.X - x) <= 1) return {1, col};
      if (APoint.X <= x) return {cptHeaderCell, col};
    }
    // Inside the header but to the right of the last column: no column and no border.
    return {0, -1};
  }
  TRect f = GetFrameRect();
  // Below the header, points are taken relative to the frame, the same origin the row heights are
  // summed from.
  TPoint p{APoint.X - f.Left, APoint.Y - f.Top};
  if (p.X >= ind) return TpvxCustomDataZone::GetPointInfo(APoint);
  int32_t y = 0;
  for (int32_t row = FFirstVisibleRow; row < GetRowCount() && y < ClientHeight(); ++row) {
    y += GetRowHeight(row);
    // Row borders can be dragged from the indicator column too, with the same tolerance of one
    // pixel.
    if (std::abs(p.Y - y) <= 1) return {2, row};
    if (p.Y <= y) return {cptRowIndicator, row};
  }
  return {0, -1};
}

void TpvxCubeDataZone::InvalidateHeaderIndicator() {
  TRect r = HeaderIndicatorRect();
  Invalidate(false, &r);
}

void TpvxCubeDataZone::InvalidateHeaderCell(int32_t ACol) {
  // A column scrolled off to the left has no cell on screen, and GetHeaderCellRect would return a
  // rectangle at the place of the first visible one.
  if (ACol < FFirstVisibleCol) return;
  TRect r = GetHeaderCellRect(ACol);
  Invalidate(false, &r);
}

// Covers the header parts, whose look depends on the hover point. Row indicators are drawn from
// the selection, so hovering needs no repaint there.
void TpvxCubeDataZone::InvalidatePart(const TpvxCustomDataZonePointInfo& AInfo) {
  if (AInfo.PointType == cptHeaderIndicator) InvalidateHeaderIndicator();
  if (AInfo.PointType == cptHeaderCell) InvalidateHeaderCell(AInfo.Index);
}

void TpvxCubeDataZone::UpdatePointInfo(const TpvxCustomDataZonePointInfo& OldInfo,
                                       const TpvxCustomDataZonePointInfo& NewInfo) {
  // The base call stores NewInfo first. Both the part the mouse left and the part it entered are
  // then repainted, so the old highlight goes away.
  TpvxCustomDataZone::UpdatePointInfo(OldInfo, NewInfo);
  InvalidatePart(OldInfo);
  InvalidatePart(NewInfo);
}

void TpvxCubeDataZone::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The base call refreshes FPointInfo and starts a cell selection, which SelectCol or SelectRow
  // then replaces. Both of these set Fixed, so dragging on from a header or indicator does not
  // stretch the selection.
  TpvxCustomDataZone::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  switch (FPointInfo.PointType) {
    case cptHeaderIndicator:
      if (!FPopupWindow) DropDown();
      InvalidateHeaderIndicator();
      break;
    case cptHeaderCell:
      InvalidateHeaderCell(FPointInfo.Index);
      SelectCol(FPointInfo.Index);
      break;
    case cptRowIndicator: SelectRow(FPointInfo.Index); break;
    default: break;
  }
}

void TpvxCubeDataZone::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TpvxCustomDataZone::MouseUp(Button, Shift, X, Y);
  // The base class invalidates through UpdatePointInfo just when the hit point changed. A release
  // over the same cell needs this call to lose its pressed look.
  InvalidatePart(FPointInfo);
}

// Repaints the row indicators and header cells beside the old and the new selection; the cells
// themselves are invalidated in Selection_EndUpdate.
void TpvxCubeDataZone::SelectionChanged(TZone*, const TpvxGridSelection& OldSelection) {
  TRect o = GetRectForSelection(OldSelection), n = GetRectForSelection(Selection());
  if (o == n) return;
  const int32_t ind = GetIndicatorSize().cx;
  TRect f = GetFrameRect();
  for (const TRect& r : {o, n}) {
    // The row strip is in client coordinates, hence the extra true, while the header strip below
    // is in zone coordinates and is shifted by f.Left.
    TRect rows(0, r.Top, ind, r.Bottom);
    Invalidate(false, &rows, true);
    TRect head(r.Left + f.Left, 0, r.Right + f.Left, f.Top);
    Invalidate(false, &head);
  }
}

void TpvxCubeDataZone::DropDown() {
  TpvxCube* cube = GetGrid()->Cube();
  // One chooser at a time: FPopupWindow stays set until the window's OnDestroy clears it.
  if (!cube || FPopupWindow) return;
  auto* popup = new TpvxCubeFieldsPopup(GetGrid());
  popup->SetCube(cube);
  FPopupWindow = popup;
  popup->OnDestroy = [this](TObject*) {
    FPopupWindow = nullptr;
    InvalidateHeaderIndicator();
  };
  TpvxCubeFieldsDataProvider* provider = popup->GetDataProvider();
  provider->OnGetNodeKind = [](TObject*, TpvxPopupNode, TpvxNodeKind& AKind) { AKind = nkCheck; };
  provider->OnAfterCloseUp = [this](TObject* Sender, bool Cancel) { DoAfterCloseUp(Sender, Cancel); };
  // AData is the field behind a node. A field without a column item starts unchecked, just like a
  // hidden one.
  provider->ForEach([this](TObject* Sender, TpvxPopupNode ANode, void* AData) {
    PpvxCubeDataColumn c = FColumns.GetFieldItem(static_cast<TpvxCommonField*>(AData));
    static_cast<TpvxCubeFieldsDataProvider*>(Sender)->SetNodeState(ANode, c && c->Visible ? cbChecked : cbUnchecked);
  });
  popup->SetOptions({pwoShowFooter, pwoAllowResize});
  TRect h = GetHeaderRect();
  popup->PopupAt(ZoneToScreen({h.Left, h.Bottom}));
}

void TpvxCubeDataZone::CloseFieldsDropDown() {
  auto* popup = dynamic_cast<TpvxCubeFieldsPopup*>(FPopupWindow);
  if (popup == nullptr) return;
  // Forget comes before CloseUp because closing can lead to DoAfterCloseUp, which would otherwise
  // walk the fields.
  if (TpvxCubeFieldsDataProvider* provider = popup->GetDataProvider()) provider->Forget();
  popup->CloseUp(true);
}

// Copies the check marks into the columns' Visible flags. A cancelled close, or a provider that
// reports Gone, leaves the columns as they were.
void TpvxCubeDataZone::DoAfterCloseUp(TObject* Sender, bool Cancel) {
  auto* provider = static_cast<TpvxCubeFieldsDataProvider*>(Sender);
  if (Cancel || provider->Gone()) return;
  provider->ForEach([this, provider](TObject*, TpvxPopupNode ANode, void* AData) {
    if (PpvxCubeDataColumn c = FColumns.GetFieldItem(static_cast<TpvxCommonField*>(AData)))
      c->Visible = provider->GetNodeState(ANode) == cbChecked;
  });
  // Hiding columns can leave the first visible index past the end: with index 6 and four columns
  // left it becomes 3. The inner max keeps the upper bound at 0 when no column is left, since
  // std::clamp needs low not above high.
  SetFirstVisibleCol(std::clamp(FFirstVisibleCol, 0, std::max(GetColCount() - 1, 0)));
  UpdateScrolls(true, true);
  Invalidate(false);
}

// Runs once per zone, as GetPopupMenu keeps the result. The Copy handler asks for the grid when
// clicked, so it copies the selection of that moment.
std::unique_ptr<TPopupMenu> TpvxCubeDataZone::CreatePopupMenu() {
  auto m = TpvxCustomDataZone::CreatePopupMenu();
  m->Images = pvxImageResources()->GetToolImages();
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(pvxResText("sCopy"));
  item->ImageIndex = 24;
  item->OnClick = [this](TObject*) { GetGrid()->CopyToClipboard(); };
  m->Items()->Add(item);
  return m;
}

void TpvxCubeDataZone::ContextPopup(int32_t X, int32_t Y, bool& Handled) {
  Handled = true;
  TPoint p;
  // Both coordinates at -1 mean a request without a mouse position, such as the menu key. The menu
  // then opens at the lower right corner of the focused cell.
  if (X == -1 && Y == -1) {
    PreparePopupMenuFor(Selection().Start);
    TRect r = DataPointToRect(Selection().Start);
    p = ClientToScreen({r.Right, r.Bottom});
  } else {
    PreparePopupMenuFor(PointToDataPoint({X, Y}));
    p = ZoneToScreen({X, Y});
  }
  GetPopupMenu()->Popup(p.X, p.Y);
}

// ========================================================= status zone

TpvxCubeStatusZoneClientPart TpvxCubeStatusZone::ClientHitTest(TPoint P) const {
  // The limit of 100 matches the width GetSectionWidth gives to section 1.
  if (GetSectionAt(P) == 1 && P.X - FSectionRects[1].Left < 100) return szpPositionInfo;
  return szpcNone;
}

// Section 1 holds the position text, so nothing else in the band needs a repaint.
void TpvxCubeStatusZone::SelectionChanged(TZone*) { InvalidateSection(1); }

// Rows count from 0 inside and from 1 on screen: Start.Y of 4 among 120 rows reads "5 : 120".
std::string TpvxCubeStatusZone::PositionText() {
  TpvxCubeDataZone* d = static_cast<TpvxCubeGrid*>(GetGrid())->DataZone();
  return std::to_string(d->Selection().Start.Y + 1) + " : " + std::to_string(d->GetRowCount());
}

void TpvxCubeStatusZone::DrawSection(int32_t AIndex, TRect ARect) {
  if (AIndex == 1)
    TpvxCustomGridPainter::DrawText(Canvas(), ARect, PositionText(), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ================================================================ grid

TpvxCubeGrid::TpvxCubeGrid(TComponent* AOwner) : TpvxCubeGrid(AOwner, &MakeDataZone) {}

TpvxCubeGrid::TpvxCubeGrid(TComponent* AOwner, TpvxCubeDataZoneMaker AMakeDataZone) : TpvxCustomGrid(AOwner) {
  // NotifyUpdate does nothing while this is set. Placing the data zone reads the status zone's
  // bounds, and that zone is created last, so layout waits for the Update call at the end.
  FInUpdate = true;
  FCaptionZone = FZones->AddZone<TpvxCubeCaptionZone>();
  FCaptionZone->SetCaption("The cube caption!");
  FCaptionZone->SetBoundingRect(TRect(0, 0, Width(), 20));
  // A null maker falls back to the standard data zone.
  FDataZone = (AMakeDataZone ? AMakeDataZone : &MakeDataZone)(*FZones);
  FDataZone->SetOptions({zoShowHeader});
  FDataZone->SetCaption("Data");
  FDataZone->SetBoundingRect(TRect(0, 20, Width(), Height()));
  FStatusZone = FZones->AddZone<TpvxCubeStatusZone>();
  FStatusZone->SetCaption("The cube caption!");
  SetKeyboardZone(FDataZone);
  FInUpdate = false;
  FZones->Update();
}

// Detaches the cube while the zones still exist: SetCube uses FDataZone, and the base destructor
// frees the zones afterwards.
TpvxCubeGrid::~TpvxCubeGrid() { SetCube(nullptr); }

void TpvxCubeGrid::SetCube(TpvxCube* Value) {
  if (Value == FCube) return;
  // The chooser lists fields of the old cube, so it closes before the switch. The old cube's
  // listener and free notification are then dropped, so it no longer reports to this grid.
  FDataZone->CloseFieldsDropDown();
  if (FCube) {
    FCube->ListnersManager()->RemoveListner(this);
    FCube->RemoveFreeNotification(this);
  }
  FCube = Value;
  FullUpdate();
  if (FCube) {
    FCube->FreeNotification(this);
    FCube->ListnersManager()->AddListner(this);
  }
}

// Runs when a component goes away. If it is the cube, FCube is cleared before FullUpdate so that
// the reload sees no cube instead of reading one that is being destroyed.
void TpvxCubeGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TpvxCustomGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FCube) {
    FDataZone->CloseFieldsDropDown();
    FCube = nullptr;
    FullUpdate();
  }
}

// Changes arrive as actions owned by the cube. A TpvxAction counts as handled even if its owner is
// not a cube; other actions are refused.
bool TpvxCubeGrid::ExecuteAction(TBasicAction* Action) {
  auto* a = dynamic_cast<TpvxAction*>(Action);
  if (!a) return false;
  if (auto* c = dynamic_cast<TpvxCube*>(a->Owner())) CubeChanged(c, a->ChangeAlert());
  return true;
}

void TpvxCubeGrid::CubeChanged(TpvxCube*, TpvxChangeAlert* AChangeAlert) {
  // A close, a new field list or a split frees cube fields that the
  // field chooser lists: it goes before anything paints it.
  auto* alert = dynamic_cast<TpvxCubeChangeAlert*>(AChangeAlert);
  // An alert that is missing or of another type is treated as a full change, the choice that
  // closes the chooser.
  const TpvxCubeChangeType kind = alert != nullptr ? alert->CubeChangeType() : ccht_All;
  if (kind == ccht_All || kind == ccht_FieldList || kind == ccht_OneSplit) FDataZone->CloseFieldsDropDown();
  FullUpdate();
}

// The data zone reloads first, so both the repaint and the listeners told by DoChange meet the new
// columns and rows.
void TpvxCubeGrid::FullUpdate() {
  FDataZone->FullUpdate();
  Invalidate();
  DoChange(new TpvxChangeAlert(at_Cube));
}

// Leaves a strip of one scroll bar at the right and below, where UpdateScrollBar puts the bars. A
// grid of 400 by 300 with bars of 17 gives (0, 20, 383, 262).
void TpvxCubeGrid::PlaceDataZone() {
  int32_t t = pvxScrollBarSize();
  FDataZone->SetBoundingRect(
      TRect(0, FCaptionZone->BoundingRect().Bottom, Width() - t, FStatusZone->BoundingRect().Top - t));
}

void TpvxCubeGrid::NotifyUpdate(TZone* Sender) {
  TpvxCustomGrid::NotifyUpdate(Sender);
  if (FInUpdate || !Sender) return;
  // Setting bounds can report back here; the flag stops that recursion, and TScopeExit clears it
  // on each way out.
  FInUpdate = true;
  TScopeExit updated([&] { FInUpdate = false; });
  if (Sender == FCaptionZone) {
    FCaptionZone->SetBoundingRect(TRect(0, 0, Width(), 20));
  } else if (Sender == FStatusZone) {
    FStatusZone->SetBoundingRect(TRect(0, Height() - 21, Width(), Height()));
    // The status band is placed first because PlaceDataZone takes its bottom edge from it.
    PlaceDataZone();
  } else if (Sender == FDataZone) {
    PlaceDataZone();
  }
}

void TpvxCubeGrid::NotifySelectionChanged(TZone* Sender, const TpvxGridSelection& OldSelection) {
  TpvxCustomGrid::NotifySelectionChanged(Sender, OldSelection);
  FDataZone->SelectionChanged(Sender, OldSelection);
  FStatusZone->SelectionChanged(Sender);
}

std::string TpvxCubeGrid::GetClipboardText() { return FDataZone->GetAsPlainText(); }

// The callbacks read rows and columns from the data zone, so the export has its visible columns
// and row order. No filter gives false.
bool TpvxCubeGrid::Export(TpvxCustomExportFilter* AFilter) {
  if (!AFilter) return false;
  TpvxCubeExportRows rows;
  rows.RowCount = [this] { return FDataZone->GetRowCount(); };
  rows.RowIndex = [this](int32_t ARow) { return FDataZone->GetRowIndex(ARow); };
  rows.Columns = [this](TpvxCubeDataColumns* AColumns) { AColumns->Assign(FDataZone->Columns()); };
  return pvxRunCubeExport(AFilter, FCube, Styles(), rows);
}
