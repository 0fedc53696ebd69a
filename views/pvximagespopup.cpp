/*
 * Shows a grid of images in a drop-down window and the combo that opens it. A press on the combo
 * makes the popup, hands it the list, the text and the current index, and hooks its destroy event.
 * A click on a cell stores the index in the popup and closes it; the combo reads that index back
 * when the popup is destroyed. GetIndexAt and GetIndexRect describe the same layout from opposite
 * sides, with row 0 for the "no image" cell, and must change together with ReloadImages, which
 * sizes the window for it.
 */
#include "views/pvximagespopup.h"

#include <algorithm>

#include "views/pvxpaintstyles.h"

// ---------------------------------------------------------- TpvxImagesPopup

TpvxImagesPopup::TpvxImagesPopup(TComponent* AOwner) : TpvxPopupWindow(AOwner) {
  // A changed list may hold another number or size of images, so the window is laid out again and
  // not just repainted.
  FImagesChangeLink.OnChange = [this](TObject*) { ReloadImages(); };
  // The list is going (the link has let go of it): nothing left to draw.
  FImagesChangeLink.OnFree = [this](TObject*) { Invalidate(); };
}

TpvxImagesPopup::~TpvxImagesPopup() {
  // The destroy handler (the image combo's) reads the chosen index: it runs
  // here, while the popup is still whole, not from the base form's
  // destructor, when only a TForm is left of it.
  if (OnDestroy) {
    // The handler is taken out of the member before it is called, so the base destructor finds
    // none and it can't run twice.
    TNotifyEvent handler = std::move(OnDestroy);
    OnDestroy = nullptr;
    handler(this);
  }
}

void TpvxImagesPopup::SetImages(TImageList* Value) {
  // ReloadImages reads the list through the link, so the link must be set first.
  FImagesChangeLink.Link(Value);
  ReloadImages();
}

void TpvxImagesPopup::SetColCount(int32_t Value) {
  // At least one column: the layout divides by it.
  Value = std::max(1, Value);
  // Compared after the clamp: a request for 0 columns when there is already 1 changes nothing.
  if (Value == FColCount) return;
  FColCount = Value;
  ReloadImages();
}

void TpvxImagesPopup::SetHSpacing(int32_t Value) {
  if (Value == FHSpacing) return;
  // This spacing is also part of GetFrameSize, so it moves the band around the cells as well as
  // the cells.
  FHSpacing = Value;
  ReloadImages();
}

void TpvxImagesPopup::SetVSpacing(int32_t Value) {
  if (Value == FVSpacing) return;
  FVSpacing = Value;
  ReloadImages();
}

void TpvxImagesPopup::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  // The old cell is invalidated before the index is overwritten, the new one after; otherwise the
  // old cell would keep its chosen look.
  InvalidateIndex(FImageIndex);
  FImageIndex = Value;
  InvalidateIndex(Value);
}

void TpvxImagesPopup::SetActiveIndex(int32_t Value) {
  if (Value == FActiveIndex) return;
  InvalidateIndex(FActiveIndex);
  FActiveIndex = Value;
  InvalidateIndex(Value);
}

void TpvxImagesPopup::SetNoImageText(const std::string& Value) {
  if (Value == FNoImageText) return;
  FNoImageText = Value;
  Invalidate();
}

// Without a list only the spacing counts: the defaults of 4 and 3 give cells of 8 x 6.
int32_t TpvxImagesPopup::CellWidth() const { return (Images() ? Images()->Width() : 0) + 2 * FHSpacing; }
int32_t TpvxImagesPopup::CellHeight() const { return (Images() ? Images()->Height() : 0) + 2 * FVSpacing; }

int32_t TpvxImagesPopup::GetIndexAt(int32_t X, int32_t Y) const {
  int32_t w = CellWidth(), h = CellHeight();
  if (X < 0 || Y < 0 || w <= 0 || h <= 0) return ImageIndexNone;
  int32_t row = Y / h, col = X / w;
  // Row 0 is answered before the column is looked at, so the "no image" cell spans the whole width
  // and exists even without a list.
  if (row == 0) return -1;
  if (col >= FColCount || Images() == nullptr) return ImageIndexNone;
  // With 16 x 16 images and the default spacing a cell is 24 x 22: the point (50, 30) is row 1,
  // column 2, and so image 8 * 0 + 2 = 2.
  int32_t i = FColCount * (row - 1) + col;
  return i < Images()->Count() ? i : ImageIndexNone;
}

TRect TpvxImagesPopup::GetIndexRect(int32_t AIndex) const {
  int32_t w = CellWidth(), h = CellHeight();
  if (AIndex == -1) return TRect(0, 0, ClientWidth(), h);
  if (AIndex < 0) return TRect();
  // The added 1 skips the "no image" row. In 8 columns index 10 is row 2, column 2: with cells of
  // 24 x 22 that is (48, 44, 72, 66).
  int32_t row = AIndex / FColCount + 1, col = AIndex % FColCount;
  return TRect(col * w, row * h, (col + 1) * w, (row + 1) * h);
}

void TpvxImagesPopup::InvalidateIndex(int32_t AIndex) {
  if (AIndex != ImageIndexNone) InvalidateClientRect(GetIndexRect(AIndex));
}

void TpvxImagesPopup::UpdateActiveIndex(int32_t X, int32_t Y) { SetActiveIndex(GetIndexAt(X, Y)); }

void TpvxImagesPopup::ReloadImages() {
  if (Images() == nullptr) {
    Invalidate();
    return;
  }
  int32_t n = Images()->Count(), f = GetFrameSize();
  // Whole rows, one more for a remainder, and the "no image" row: 20 images in 8 columns take 2 +
  // 1 + 1 = 4 rows.
  int32_t rows = n / FColCount + (n % FColCount != 0 ? 1 : 0) + 1;
  SetClientSize(std::min(FColCount, n) * CellWidth() + 2 * f, rows * CellHeight() + 2 * f);
  Invalidate();
}

void TpvxImagesPopup::NonClientPaint(TCanvas* ACanvas) {
  TpvxPopupWindow::NonClientPaint(ACanvas);
  // The band between the border and the cells.
  TRect outer(1, 1, Width() - 1, Height() - 1);
  TpvxSavedClip clip = TpvxCustomGridPainter::SetClipRegion(ACanvas, outer);
  int32_t f = GetFrameSize();
  // With the inner area cut out of the clip, DrawBody reaches only the band and leaves the cells
  // alone.
  ACanvas->ExcludeClipRect(TRect(f, f, Width() - f, Height() - f));
  Painter()->DrawBody(ACanvas, outer, *Styles()->DataItem());
  TpvxCustomGridPainter::RestoreClipRegion(ACanvas, clip);
}

void TpvxImagesPopup::ClientPaint(TCanvas* ACanvas) {
  if (Images() == nullptr) {
    TpvxPopupWindow::ClientPaint(ACanvas);
    return;
  }
  // The chosen cell keeps its pressed look even when the pointer is over it.
  auto stateOf = [this](int32_t I) { return I == FImageIndex ? tsPressed : I == FActiveIndex ? tsHot : tsNormal; };
  ACanvas->Brush().Color = Styles()->DataItem()->FillColor();
  ACanvas->Brush().Style = bsSolid;
  // Every pixel is the popup's own: the cells left empty in the last row
  // and whatever lies below them get the brush.
  ACanvas->FillRect(ClientRect());
  // A plain cell takes the canvas brush, which a hot or chosen cell
  // changes: each cell starts from the body's colour again.
  const TColor body = Styles()->DataItem()->FillColor();
  TRect r = GetIndexRect(-1);
  Painter()->DrawImageCell(ACanvas, r, stateOf(-1));
  TpvxCustomGridPainter::DrawText(ACanvas, r, FNoImageText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  for (int32_t i = 0; i < Images()->Count(); ++i) {
    r = GetIndexRect(i);
    ACanvas->Brush().Color = body;
    Painter()->DrawImageCell(ACanvas, r, stateOf(i));
    // The image comes after its cell, since DrawImageCell fills the whole rectangle.
    Images()->Draw(ACanvas, r.Left + FHSpacing, r.Top + FVSpacing, i, true);
  }
}

void TpvxImagesPopup::ClientMouseDown(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft && Button != mbRight) return;
  // The cell is looked up again at the press itself, so the choice doesn't depend on an earlier
  // mouse move. A press past the last image finds no cell and leaves the popup open.
  UpdateActiveIndex(X, Y);
  if (FActiveIndex == ImageIndexNone) return;
  // The index must be stored before the popup closes, because the destroy handler reads it.
  SetImageIndex(FActiveIndex);
  CloseUp(false);
}

void TpvxImagesPopup::ClientMouseMove(TShiftState, int32_t X, int32_t Y) { UpdateActiveIndex(X, Y); }
void TpvxImagesPopup::ClientMouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) { UpdateActiveIndex(X, Y); }
void TpvxImagesPopup::ClientMouseLeave() { SetActiveIndex(ImageIndexNone); }

// ----------------------------------------------------------- TpvxImageCombo

TpvxImageCombo::TpvxImageCombo(TComponent* AOwner) : TControl(AOwner), FPainter(CreateGridPainter(psDefault)) {
  SetBounds(0, 0, 75, 25);
  FImagesChangeLink.OnChange = [this](TObject*) { Invalidate(); };
  FImagesChangeLink.OnFree = [this](TObject*) { Invalidate(); };
}

TpvxImageCombo::~TpvxImageCombo() {
  // An open drop-down goes with its owner; it has nothing left to report.
  if (FPopup != nullptr) FPopup->OnDestroy = nullptr;
}

void TpvxImageCombo::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Invalidate();
  // Fired last, so the handler already reads the new index. Closing the popup without a new choice
  // ends at the check above and fires nothing.
  if (OnChange) OnChange(this);
}

void TpvxImageCombo::SetImages(TImageList* Value) {
  FImagesChangeLink.Link(Value);
  Invalidate();
}

void TpvxImageCombo::SetNoImageText(const std::string& Value) {
  if (Value == FNoImageText) return;
  FNoImageText = Value;
  Invalidate();
}

void TpvxImageCombo::SetState(TpvxThemeState Value) {
  if (Value == FState) return;
  FState = Value;
  Invalidate();
}

void TpvxImageCombo::Paint(TCanvas* ACanvas) {
  TRect r = ClientRect();
  FPainter->DrawButton(ACanvas, r, FState);
  if (FImageIndex == -1) {
    TpvxCustomGridPainter::DrawText(ACanvas, r, FNoImageText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else if (Images() != nullptr) {
    Images()->Draw(ACanvas, (r.Left + r.Right - Images()->Width()) / 2, (r.Top + r.Bottom - Images()->Height()) / 2,
                   FImageIndex, FState != tsDisabled);
  }
}

void TpvxImageCombo::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {
  SetState(tsPressed);
  if (FPopup != nullptr) {
    // A second press closes the open drop-down instead of making another one.
    FPopup->CloseUp(true);
    return;
  }
  FPopup = new TpvxImagesPopup(this);
  FPopup->SetImages(Images());
  FPopup->SetNoImageText(FNoImageText);
  FPopup->SetImageIndex(FImageIndex);
  // Hooked before the popup is shown, so that however it ends, DoPopupDestroy clears FPopup.
  FPopup->OnDestroy = [this](TObject* S) { DoPopupDestroy(S); };
  FPopup->PopupAt(ClientToScreen(TPoint(0, Height())));
}

void TpvxImageCombo::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) { SetState(tsHot); }

void TpvxImageCombo::MouseEnter() {
  if (Enabled()) SetState(tsHot);
}

void TpvxImageCombo::MouseLeave() { SetState(Enabled() ? tsNormal : tsDisabled); }

void TpvxImageCombo::DoPopupDestroy(TObject*) {
  TpvxImagesPopup* p = FPopup;
  // Cleared before the index is set: an OnChange handler then sees no open popup.
  FPopup = nullptr;
  // Escape or a click elsewhere leaves the popup's index as it was given.
  if (p != nullptr) SetImageIndex(p->ImageIndex());
}
