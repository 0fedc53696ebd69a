// Choosing one image of an image list: a small button-like combo that
// shows the chosen image (or a "no image" text) and, when pressed, drops
// down a grid of every image under a "no image" cell. A click on a cell
// chooses it and closes the grid.
//
// Indexes: -1 is the "no image" cell, 0 .. count - 1 the images, -2 none
// (the hot cell only).
#pragma once

#include <memory>
#include <string>

#include "platform/pvcontrols.h"
#include "platform/pvimagelist.h"
#include "views/pvxgridpainter.h"
#include "views/pvxpopupwindow.h"

constexpr int32_t ImageIndexNone = -2;

class TpvxImagesPopup : public TpvxPopupWindow {
public:
  explicit TpvxImagesPopup(TComponent* AOwner);
  ~TpvxImagesPopup() override;

  TImageList* Images() const { return FImagesChangeLink.Sender(); }
  // Follows the list's changes; forgets the list when it is freed.
  void SetImages(TImageList* Value);
  int32_t ColCount() const { return FColCount; }
  void SetColCount(int32_t Value);
  int32_t HSpacing() const { return FHSpacing; }
  void SetHSpacing(int32_t Value);
  int32_t VSpacing() const { return FVSpacing; }
  void SetVSpacing(int32_t Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  int32_t ActiveIndex() const { return FActiveIndex; }
  void SetActiveIndex(int32_t Value);
  const std::string& NoImageText() const { return FNoImageText; }
  void SetNoImageText(const std::string& Value);

  // The cell size: the image with its spacing around.
  int32_t CellWidth() const;
  int32_t CellHeight() const;
  // The cell at a client point: -1 for the first row, -2 past the last image.
  int32_t GetIndexAt(int32_t X, int32_t Y) const;
  TRect GetIndexRect(int32_t AIndex) const;
  void InvalidateIndex(int32_t AIndex);
  void UpdateActiveIndex(int32_t X, int32_t Y);
  // Sizes the window to the images: ColCount columns (fewer for a short
  // list) under the "no image" row.
  void ReloadImages();

  int32_t GetFrameSize() const override { return 1 + FHSpacing; }
  void NonClientPaint(TCanvas* ACanvas) override;
  void ClientPaint(TCanvas* ACanvas) override;
  void ClientMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ClientMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void ClientMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void ClientMouseLeave() override;

private:
  // Holds the list: nil again once the list is freed.
  TChangeLink FImagesChangeLink;
  int32_t FColCount = 8;
  int32_t FHSpacing = 4;
  int32_t FVSpacing = 3;
  int32_t FImageIndex = -1;
  std::string FNoImageText;
  int32_t FActiveIndex = ImageIndexNone;
};

class TpvxImageCombo : public TControl {
public:
  explicit TpvxImageCombo(TComponent* AOwner = nullptr);
  ~TpvxImageCombo() override;

  int32_t ImageIndex() const { return FImageIndex; }
  // A change repaints and fires OnChange.
  void SetImageIndex(int32_t Value);
  TImageList* Images() const { return FImagesChangeLink.Sender(); }
  void SetImages(TImageList* Value);
  const std::string& NoImageText() const { return FNoImageText; }
  void SetNoImageText(const std::string& Value);
  TpvxThemeState State() const { return FState; }
  void SetState(TpvxThemeState Value);
  TpvxCustomGridPainter* Painter() const { return FPainter.get(); }
  // The open drop-down; nil when none.
  TpvxImagesPopup* Popup() const { return FPopup; }
  TNotifyEvent OnChange;

  void Paint(TCanvas* ACanvas) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseEnter() override;
  void MouseLeave() override;

private:
  void DoPopupDestroy(TObject* Sender);

  int32_t FImageIndex = -1;
  std::string FNoImageText;
  // Holds the list: nil again once the list is freed.
  TChangeLink FImagesChangeLink;
  std::unique_ptr<TpvxCustomGridPainter> FPainter;
  TpvxThemeState FState = tsNormal;
  TpvxImagesPopup* FPopup = nullptr;
};
