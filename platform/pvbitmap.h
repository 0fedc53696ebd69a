// Bitmaps: a picture in memory with its own canvas, a transparent colour
// (taken from the bottom-left pixel unless one is fixed), monochrome
// masks, PNG files and streams, and the program's own images in the
// Qt resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pvgraphics.h"
#include "rtl/classes.h"

// The picture itself (platform/ only: platform/native/pvnative.h).
class TNativeImage;
class TCanvas;
class TQtCanvas;
class TStream;

enum TTransparentMode : uint8_t { tmAuto, tmFixed };

class TBitmap : public TObject {
public:
  TBitmap();
  TBitmap(int32_t AWidth, int32_t AHeight);
  explicit TBitmap(const TNativeImage& AImage);
  ~TBitmap() override;

  int32_t Width() const;
  int32_t Height() const;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // New pixels are white; what fits of the old picture is kept.
  void SetSize(int32_t AWidth, int32_t AHeight);
  void Assign(const TBitmap& Source);

  // A canvas that draws on the bitmap; reading pixels ends its painting.
  TCanvas* Canvas();

  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);
  // With tmAuto the bottom-left pixel (clNone for an empty bitmap).
  TColor TransparentColor() const;
  // Fixes the colour and switches to tmFixed.
  void SetTransparentColor(TColor Value);

  bool Monochrome() const { return FMonochrome; }
  // Turns the picture into black and white (luminance threshold at half).
  void SetMonochrome(bool Value);

  TColor Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Value);

  // A monochrome mask of the same size: white where the picture has the
  // colour AColor, black elsewhere.
  void CreateMask(TColor AColor, TBitmap& AMask) const;
  // Makes the pixels of AColor transparent in the picture itself.
  void ApplyMask(TColor AColor);

  // PNG (or any format Qt reads) files and streams; False when the data
  // is not a picture (the bitmap is then unchanged).
  bool LoadFromFile(const std::string& FileName);
  bool SaveToFile(const std::string& FileName) const;
  bool LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  // One of the program's images by name, matched without case; False when
  // there is none.
  bool LoadFromResourceName(const std::string& ResName);

  // The picture as it is; ends the canvas's painting.
  const TNativeImage& Image() const;
  TNativeImage& MutableImage();
  // The picture with its transparent colour made clear when Transparent.
  const TNativeImage& DrawImage() const;
  // Moves with every change of the picture.
  uint32_t Stamp() const { return FStamp; }
  TNotifyEvent OnChange;

  // Called after the picture was drawn on or replaced.
  void Changed();

private:
  void EndPaint() const;

  std::unique_ptr<TNativeImage> FImage;
  mutable std::unique_ptr<TNativeImage> FMasked;
  mutable uint32_t FMaskedStamp = 0;
  mutable TColor FMaskedColor = clNone;
  std::unique_ptr<TQtCanvas> FCanvas;
  bool FTransparent = false;
  TTransparentMode FTransparentMode = tmAuto;
  TColor FTransparentColor = clDefault;
  bool FMonochrome = false;
  mutable uint32_t FStamp = 1;
};

// The names of the program's images in the resources, without extension.
std::vector<std::string> pvxResourceImageNames();
// The resource path of an image found by name without case; empty when
// there is none.
std::string pvxFindResourceImage(const std::string& ResName);
