// The canvas over a QPainter: on a widget while it paints, on a bitmap or
// on any paint device. Pen, brush and font are handed to the painter only
// when they changed, so drawing a cell allocates nothing of ours.
#pragma once

#include <memory>
#include <vector>

#include "platform/native/pvnative.h"
#include "platform/pvcanvas.h"

class QFont;
class QFontMetrics;
class QImage;
class QPainter;
class QPaintDevice;
class QTransform;

class TQtCanvas : public TCanvas {
public:
  // Draws with a painter that is already active (a paint event); the
  // painter stays the caller's.
  explicit TQtCanvas(QPainter* APainter);
  // Paints on the device, opening a painter on the first drawing call and
  // closing it with End (or the destructor).
  explicit TQtCanvas(QPaintDevice* ADevice);
  ~TQtCanvas() override;

  // Closes a painter this canvas opened; the next call opens a new one.
  void End();
  // True while a painter this canvas opened is active.
  bool Painting() const { return FOwnsPainter && FPainter != nullptr; }
  QPainter* Painter();

  using TCanvas::Polygon;
  using TCanvas::Polyline;
  using TCanvas::Rectangle;
  void LineTo(int32_t X, int32_t Y) override;
  void Rectangle(const TRect& R) override;
  void Ellipse(const TRect& R) override;
  void Polygon(const TPoint* Points, int32_t Count) override;
  void Polyline(const TPoint* Points, int32_t Count) override;
  TColor GetPixel(int32_t X, int32_t Y) override;
  void Draw(int32_t X, int32_t Y, TBitmap* ABitmap) override;
  void StretchDraw(const TRect& R, TBitmap* ABitmap, bool Smooth = true) override;
  void CopyRect(const TRect& Dest, TBitmap* ASource, const TRect& Source) override;
  void DrawFocusRect(const TRect& R) override;
  void InvertRect(const TRect& R) override;
  TRect DeviceRect() const override;

  // Draws an image (any platform image) at (X, Y) of the logical space.
  void DrawNativeImage(int32_t X, int32_t Y, const QImage& AImage);
  void StretchNativeImage(const TRect& R, const QImage& AImage, bool Smooth);

protected:
  int32_t MeasureRun(const char16_t* S, int32_t Len) override;
  int32_t FontLineHeight() override;
  void PaintRun(int32_t X, int32_t Y, const char16_t* S, int32_t Len) override;
  void FillSolid(const TRect& R, TColor RGB) override;
  void BeginTextClip(const TRect& R) override;
  void EndTextClip() override;
  void ApplyClip() override;
  void ApplyWindowOrg() override;
  void GradientRect(const TRect& R, TColor C0, TColor C1, bool Vertical) override;
  void GradientTriangle(const TTriVertex& V1, const TTriVertex& V2, const TTriVertex& V3) override;

private:
  enum class TPenUse : uint8_t { None, Line, Text };
  QPainter* Active();
  void SyncFont();
  // Makes the painter's pen the canvas pen (for lines) or the font colour
  // (for text); false when the pen draws nothing.
  bool SyncLinePen();
  void SyncTextPen();
  void SyncBrush();
  void SyncCopyMode();
  void Invalidate();
  void DrawSegment(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1);

  QPainter* FPainter = nullptr;
  QPaintDevice* FDevice = nullptr;
  bool FOwnsPainter = false;
  std::unique_ptr<QTransform> FBaseTransform;
  std::unique_ptr<QFont> FQFont;
  std::unique_ptr<QFontMetrics> FMetrics;
  std::unique_ptr<QImage> FScratch;
  std::vector<int32_t> FPointBuf;
  uint32_t FMetricsStamp = 0;
  uint32_t FPainterFontStamp = 0;
  TPenUse FPenUse = TPenUse::None;
  TPen FAppliedPen;
  TColor FAppliedTextColor = clNone;
  TBrush FAppliedBrush;
  bool FBrushValid = false;
  int FAppliedMode = -1;
  int32_t FAscent = 0;
  int32_t FLineHeight = 0;
  int FTextClipDepth = 0;
};
