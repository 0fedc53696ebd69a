/*
 * Draws canvas calls with a QPainter that is either handed in by the caller or created on the
 * first drawing call for a paint device. The canvas keeps its own pen, brush, font, origin and
 * clip, and the Sync methods pass pen, brush and font on only when they differ from what the
 * painter last received. Code that changes the painter past that cache must mark the matching part
 * stale, or later calls draw with the wrong state. Points are logical: the painter's transform
 * subtracts the window origin. End closes an owned painter, which has to happen before its device
 * goes away.
 */
#include "platform/native/pvqtcanvas.h"
#include "platform/native/pvnative.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <cmath>
#include <cstdlib>

#include "platform/pvbitmap.h"

namespace {

QColor RgbToQColor(TColor RGB) { return QColor(Red(RGB), Green(RGB), Blue(RGB)); }

Qt::PenStyle ToQtPenStyle(TPenStyle S) {
  switch (S) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

// Modes without a case here draw as plain copy: the colours from RgbToQColor are opaque, so
// SourceOver simply replaces what is below.
QPainter::CompositionMode ToComposition(TPenMode M) {
  switch (M) {
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// fromRawData does not copy the characters, so the string may be used only while S is alive;
// callers here use it within a single call.
QString RawString(const char16_t* S, int32_t Len) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(S), Len);
}

}  // namespace

// The transform the painter arrives with is kept as the base, and window origins are added on top
// of it instead of replacing it.
TQtCanvas::TQtCanvas(QPainter* APainter) : FPainter(APainter) {
  FBaseTransform = std::make_unique<QTransform>(APainter->transform());
  FPainter->setRenderHint(QPainter::Antialiasing, false);
}

TQtCanvas::TQtCanvas(QPaintDevice* ADevice) : FDevice(ADevice) {}

TQtCanvas::~TQtCanvas() { End(); }

// Only an owned painter is closed. Text clips still open are restored first, since each one left a
// saved painter state behind. With a device set, the next drawing call starts a new painter.
void TQtCanvas::End() {
  if (FOwnsPainter && FPainter != nullptr) {
    while (FTextClipDepth > 0) {
      FPainter->restore();
      --FTextClipDepth;
    }
    FPainter->end();
    delete FPainter;
    FPainter = nullptr;
    FOwnsPainter = false;
  }
}

QPainter* TQtCanvas::Painter() { return Active(); }

// Returns null when there is neither a painter nor a device, so drawing methods test the result
// before they go on.
QPainter* TQtCanvas::Active() {
  if (FPainter == nullptr && FDevice != nullptr) {
    FPainter = new QPainter(FDevice);
    FOwnsPainter = true;
    FBaseTransform = std::make_unique<QTransform>();
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    // A new painter has Qt's default state, so nothing counts as applied yet. FBaseTransform must
    // exist before ApplyWindowOrg, which reads it and also brings back the clip.
    Invalidate();
    ApplyWindowOrg();
  }
  return FPainter;
}

void TQtCanvas::Invalidate() {
  FPainterFontStamp = 0;
  FPenUse = TPenUse::None;
  FBrushValid = false;
  FAppliedMode = -1;
}

// Needs no painter, so text can be measured before anything is drawn. Clearing FPainterFontStamp
// makes SyncTextPen hand the rebuilt font to the painter.
void TQtCanvas::SyncFont() {
  if (FMetricsStamp != FFont.Stamp() || !FMetrics) {
    FQFont = std::make_unique<QFont>(FFont.ToNative());
    FMetrics = std::make_unique<QFontMetrics>(*FQFont);
    FAscent = FMetrics->ascent();
    FLineHeight = FMetrics->height();
    FMetricsStamp = FFont.Stamp();
    FPainterFontStamp = 0;
  }
}

// False means that no outline is to be drawn; the composition mode is then left untouched, and
// callers that still fill must set it themselves.
bool TQtCanvas::SyncLinePen() {
  QPainter* p = Active();
  if (p == nullptr || FPen.Style == psClear) return false;
  // Lines and text share the painter's single pen, so FPenUse must be checked as well: after text,
  // an unchanged FPen still has to be set again.
  if (FPenUse != TPenUse::Line || !(FAppliedPen == FPen)) {
    QPen pen(RgbToQColor(Resolve(FPen.Color, clBlack)));
    pen.setStyle(ToQtPenStyle(FPen.Style));
    if (FPen.Width <= 1) {
      pen.setWidth(0);  // cosmetic: one pixel whatever the transform
    } else {
      pen.setWidth(FPen.Width);
      // Qt's default square cap would lengthen a wide line by half its width at both ends.
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
    }
    p->setPen(pen);
    FAppliedPen = FPen;
    FPenUse = TPenUse::Line;
  }
  // Checked apart from the pen, because a fill or text in between switches to copy mode without
  // changing the pen.
  int mode = static_cast<int>(FPen.Mode);
  if (FAppliedMode != mode) {
    p->setCompositionMode(ToComposition(FPen.Mode));
    FAppliedMode = mode;
  }
  return true;
}

void TQtCanvas::SyncTextPen() {
  QPainter* p = Active();
  TColor c = Resolve(FFont.Color(), clWindowText);
  if (FPenUse != TPenUse::Text || FAppliedTextColor != c) {
    p->setPen(RgbToQColor(c));
    FAppliedTextColor = c;
    FPenUse = TPenUse::Text;
  }
  SyncCopyMode();
  // Must come before the stamp test below: it builds FQFont and resets FPainterFontStamp when the
  // font has changed.
  SyncFont();
  if (FPainterFontStamp != FFont.Stamp()) {
    p->setFont(*FQFont);
    FPainterFontStamp = FFont.Stamp();
  }
}

void TQtCanvas::SyncBrush() {
  QPainter* p = Active();
  if (!FBrushValid || !(FAppliedBrush == FBrush)) {
    if (FBrush.Style == bsClear)
      p->setBrush(Qt::NoBrush);
    else
      p->setBrush(RgbToQColor(Resolve(FBrush.Color, clWindow)));
    FAppliedBrush = FBrush;
    FBrushValid = true;
  }
}

// Undoes a pen mode such as pmXor before fills, text and images. Callers have already made sure
// that Active() is not null.
void TQtCanvas::SyncCopyMode() {
  if (FAppliedMode != static_cast<int>(pmCopy)) {
    Active()->setCompositionMode(QPainter::CompositionMode_SourceOver);
    FAppliedMode = static_cast<int>(pmCopy);
  }
}

// ----------------------------------------------------------------- lines

void TQtCanvas::DrawSegment(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  // The painter is used without a check: callers get here only after SyncLinePen returned true.
  QPainter* p = FPainter;
  int32_t dx = X1 - X0, dy = Y1 - Y0;
  if (dx == 0 && dy == 0) return;
  if (FPen.Width > 1) {
    p->drawLine(X0, Y0, X1, Y1);
    return;
  }
  // The end point is left out: stop one step before it.
  int32_t steps = std::max(std::abs(dx), std::abs(dy));
  // Leaving the end out of a one-step line leaves just its start pixel.
  if (steps == 1) {
    p->drawPoint(X0, Y0);
    return;
  }
  auto back = [steps](int32_t d) {
    // d * (steps - 1) / steps rounded to the nearest integer
    int64_t n = static_cast<int64_t>(d) * (steps - 1);
    // Negative values are rounded by magnitude, so mirrored lines get mirrored ends. From (0,0) to
    // (10,4) there are 10 steps: back(10) = (90 + 5) / 10 = 9 and back(4) = (36 + 5) / 10 = 4, so
    // the line is drawn to (9,4).
    return static_cast<int32_t>(n >= 0 ? (n + steps / 2) / steps : -((-n + steps / 2) / steps));
  };
  p->drawLine(X0, Y0, X0 + back(dx), Y0 + back(dy));
}

void TQtCanvas::LineTo(int32_t X, int32_t Y) {
  if (SyncLinePen()) DrawSegment(FPenPos.X, FPenPos.Y, X, Y);
  // The position moves even when the pen is clear and nothing was drawn.
  FPenPos = {X, Y};
}

void TQtCanvas::Polyline(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0) return;
  // With a thin pen each segment omits its end and the next one starts there, so joints are not
  // painted twice, which would cancel them in xor mode. The last point stays unpainted.
  if (SyncLinePen())
    for (int32_t i = 1; i < Count; ++i) DrawSegment(Points[i - 1].X, Points[i - 1].Y, Points[i].X, Points[i].Y);
  FPenPos = Points[Count - 1];
}

void TQtCanvas::Rectangle(const TRect& R) {
  if (R.IsEmpty() || Active() == nullptr) return;
  // The fill goes first and in copy mode; SyncLinePen then brings back the pen's mode, which
  // therefore affects only the outline.
  if (FBrush.Style != bsClear) FillSolid(R, Resolve(FBrush.Color, clWindow));
  if (SyncLinePen()) {
    FPainter->setBrush(Qt::NoBrush);
    // NoBrush was set past the cache, so SyncBrush has to set the brush again next time.
    FBrushValid = false;
    if (FPen.Width <= 1) {
      // A thin outline covers one pixel more than the size given to drawRect. For 0,0,10,10 a size
      // of 9 paints pixels 0 to 9 and keeps Right and Bottom exclusive.
      FPainter->drawRect(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
    } else {
      // A wide pen stays inside the rectangle.
      int32_t h = FPen.Width / 2;
      // The stroke is centred on its path, so the path moves in by half the pen. With width 3 and
      // 0,0,10,10 it runs from 1.5 to 8.5, and the stroke covers 0 to 10.
      FPainter->drawRect(
          QRectF(R.Left + FPen.Width / 2.0, R.Top + FPen.Width / 2.0, R.Width() - FPen.Width, R.Height() - FPen.Width));
      (void)h;
    }
  }
}

void TQtCanvas::Ellipse(const TRect& R) {
  if (R.IsEmpty() || Active() == nullptr) return;
  SyncBrush();
  // Without an outline the painter still holds an older pen and mode, so both are replaced. With
  // one, fill and outline are a single Qt call, and the pen's mode applies to the inside too.
  if (!SyncLinePen()) {
    FPainter->setPen(Qt::NoPen);
    FPenUse = TPenUse::None;
    SyncCopyMode();
  }
  FPainter->drawEllipse(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
}

void TQtCanvas::Polygon(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count < 2 || Active() == nullptr) return;
  SyncBrush();
  if (!SyncLinePen()) {
    FPainter->setPen(Qt::NoPen);
    FPenUse = TPenUse::None;
    SyncCopyMode();
  }
  // TPoint and QPoint are both two 32-bit integers, X first.
  static_assert(sizeof(TPoint) == sizeof(QPoint));
  // Qt joins the last point to the first and by default fills by the odd-even rule, so overlapping
  // parts can stay open.
  FPainter->drawPolygon(reinterpret_cast<const QPoint*>(Points), Count);
}

// ----------------------------------------------------------------- pixels

void TQtCanvas::FillSolid(const TRect& R, TColor RGB) {
  if (R.IsEmpty() || Active() == nullptr) return;
  SyncCopyMode();
  FPainter->fillRect(pvxQRect(R), RgbToQColor(RGB));
}

TColor TQtCanvas::GetPixel(int32_t X, int32_t Y) {
  QPaintDevice* dev = FDevice != nullptr ? FDevice : (FPainter != nullptr ? FPainter->device() : nullptr);
  // Only a QImage can be read back; for other devices, and for points outside the image, the
  // result is clNone.
  auto* img = dynamic_cast<QImage*>(dev);
  if (img == nullptr) return clNone;
  // Logical to image coordinates: with the origin at (10,0), X = 12 reads column 2.
  int32_t dx = X - FWindowOrg.X, dy = Y - FWindowOrg.Y;
  if (dx < 0 || dy < 0 || dx >= img->width() || dy >= img->height()) return clNone;
  QRgb c = img->pixel(dx, dy);
  return RGBToColor(qRed(c), qGreen(c), qBlue(c));
}

static TRect QtDeviceRect(const QPaintDevice* D) {
  return D != nullptr ? TRect(0, 0, D->width(), D->height()) : TRect();
}

// In device pixels, without the window origin; empty when there is nothing to draw on.
TRect TQtCanvas::DeviceRect() const {
  if (FDevice != nullptr) return QtDeviceRect(FDevice);
  return FPainter != nullptr ? QtDeviceRect(FPainter->device()) : TRect();
}

// ------------------------------------------------------------------- text

int32_t TQtCanvas::MeasureRun(const char16_t* S, int32_t Len) {
  SyncFont();
  if (Len <= 0) return 0;
  return FMetrics->horizontalAdvance(RawString(S, Len));
}

int32_t TQtCanvas::FontLineHeight() {
  SyncFont();
  return FLineHeight;
}

void TQtCanvas::PaintRun(int32_t X, int32_t Y, const char16_t* S, int32_t Len) {
  if (Len <= 0 || Active() == nullptr) return;
  SyncTextPen();
  if (FFont.Orientation() != 0) {
    // Turned about the text's top left, counter-clockwise.
    FPainter->save();
    FPainter->translate(X, Y);
    // The orientation is in tenths of a degree and Qt turns clockwise for positive angles, so 900
    // becomes rotate(-90).
    FPainter->rotate(-FFont.Orientation() / 10.0);
    FPainter->drawText(QPoint(0, FAscent), RawString(S, Len));
    FPainter->restore();
    Invalidate();
    return;
  }
  // Y is the top of the line while drawText expects the baseline, hence the ascent.
  FPainter->drawText(QPoint(X, Y + FAscent), RawString(S, Len));
}

void TQtCanvas::BeginTextClip(const TRect& R) {
  if (Active() == nullptr) return;
  FPainter->save();
  ++FTextClipDepth;
  // A clip already in force is narrowed, so text cannot escape it.
  FPainter->setClipRect(pvxQRect(R), FPainter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TQtCanvas::EndTextClip() {
  if (FPainter == nullptr || FTextClipDepth == 0) return;
  FPainter->restore();
  --FTextClipDepth;
  // restore also took back pens, brushes and fonts set since BeginTextClip, which the cache still
  // believes are applied.
  Invalidate();
}

// ----------------------------------------------------- origin and clipping

void TQtCanvas::ApplyWindowOrg() {
  if (FPainter == nullptr) return;
  // Starts from the base each time, so repeated origin changes do not add up.
  QTransform t = *FBaseTransform;
  t.translate(-FWindowOrg.X, -FWindowOrg.Y);
  FPainter->setTransform(t);
  ApplyClip();
}

void TQtCanvas::ApplyClip() {
  if (FPainter == nullptr) return;
  // FClip is not shifted by the window origin. Adding the origin cancels the shift in the
  // transform: a left edge at 5 with origin 10 becomes logical 15 and lands at 5 again.
  if (FClip)
    FPainter->setClipRegion(FClip->translated(FWindowOrg.X, FWindowOrg.Y));
  else
    FPainter->setClipping(false);
}

// ---------------------------------------------------------------- images

void TQtCanvas::DrawNativeImage(int32_t X, int32_t Y, const QImage& AImage) {
  if (Active() == nullptr) return;
  SyncCopyMode();
  FPainter->drawImage(QPoint(X, Y), AImage);
}

void TQtCanvas::StretchNativeImage(const TRect& R, const QImage& AImage, bool Smooth) {
  if (R.IsEmpty() || Active() == nullptr) return;
  SyncCopyMode();
  FPainter->setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
  FPainter->drawImage(pvxQRect(R), AImage);
  // Switched off again so that later image drawing is not smoothed.
  FPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void TQtCanvas::Draw(int32_t X, int32_t Y, TBitmap* ABitmap) {
  if (ABitmap == nullptr || ABitmap->Empty()) return;
  DrawNativeImage(X, Y, ABitmap->DrawImage());
}

void TQtCanvas::StretchDraw(const TRect& R, TBitmap* ABitmap, bool Smooth) {
  if (ABitmap == nullptr || ABitmap->Empty()) return;
  StretchNativeImage(R, ABitmap->DrawImage(), Smooth);
}

void TQtCanvas::CopyRect(const TRect& Dest, TBitmap* ASource, const TRect& Source) {
  if (ASource == nullptr || Dest.IsEmpty() || Active() == nullptr) return;
  // Source replaces the target pixels, alpha included, where SourceOver would blend them.
  FPainter->setCompositionMode(QPainter::CompositionMode_Source);
  FPainter->drawImage(pvxQRect(Dest), ASource->Image(), pvxQRect(Source));
  // The mode just set matches no pen mode, so the next Sync call must set its own.
  FAppliedMode = -1;
}

void TQtCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty() || Active() == nullptr) return;
  // Every second pixel of the frame inverted: drawing it twice removes it.
  FPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  FAppliedMode = -1;
  const QColor white(255, 255, 255);
  auto dot = [&](int32_t x, int32_t y) {
    // The pattern depends on absolute coordinates, not on where R starts, so repeated calls hit
    // the same pixels.
    if (((x + y) & 1) == 0) FPainter->fillRect(QRect(x, y, 1, 1), white);
  };
  for (int32_t x = R.Left; x < R.Right; ++x) {
    dot(x, R.Top);
    if (R.Bottom - 1 > R.Top) dot(x, R.Bottom - 1);
  }
  // The corners belong to the rows above; painting them here again would invert them back. The
  // tests for one-pixel-wide or one-pixel-high frames have the same purpose.
  for (int32_t y = R.Top + 1; y < R.Bottom - 1; ++y) {
    dot(R.Left, y);
    if (R.Right - 1 > R.Left) dot(R.Right - 1, y);
  }
}

// Xor with white flips the colour bits, so a second call on the same rectangle restores the
// picture.
void TQtCanvas::InvertRect(const TRect& R) {
  if (R.IsEmpty() || Active() == nullptr) return;
  FPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  FAppliedMode = -1;
  FPainter->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), QColor(255, 255, 255));
}

// ------------------------------------------------------------- gradients

void TQtCanvas::GradientRect(const TRect& R, TColor C0, TColor C1, bool Vertical) {
  if (Active() == nullptr) return;
  SyncCopyMode();
  const int32_t n = Vertical ? R.Height() : R.Width();
  // C1 itself is not reached: from 0 to 100 over 4 lines gives 0, 25, 50 and 75. It is not called
  // when n is 0, so there is no division by zero.
  auto mix = [n](int a, int b, int i) { return a + (b - a) * i / n; };
  // Neighbouring lines of the same colour are filled together.
  int32_t runStart = 0;
  QRgb runColor = 0;
  // The extra pass at i == n has no colour of its own; it only fills the last run.
  for (int32_t i = 0; i <= n; ++i) {
    QRgb c = 0;
    if (i < n) c = qRgb(mix(Red(C0), Red(C1), i), mix(Green(C0), Green(C1), i), mix(Blue(C0), Blue(C1), i));
    if (i == n || (i > runStart && c != runColor)) {
      QRect band = Vertical ? QRect(R.Left, R.Top + runStart, R.Width(), i - runStart)
                            : QRect(R.Left + runStart, R.Top, i - runStart, R.Height());
      FPainter->fillRect(band, QColor(runColor));
      runStart = i;
    }
    if (i == runStart) runColor = c;
  }
}

void TQtCanvas::GradientTriangle(const TTriVertex& V1, const TTriVertex& V2, const TTriVertex& V3) {
  if (Active() == nullptr) return;
  int32_t minX = std::min({V1.x, V2.x, V3.x}), maxX = std::max({V1.x, V2.x, V3.x});
  int32_t minY = std::min({V1.y, V2.y, V3.y}), maxY = std::max({V1.y, V2.y, V3.y});
  // Only the part that can reach the device is shaded.
  TRect dev = DeviceRect();
  // Moves the device area into logical coordinates, to match the vertices.
  OffsetRect(dev, FWindowOrg.X, FWindowOrg.Y);
  minX = std::max(minX, dev.Left);
  minY = std::max(minY, dev.Top);
  maxX = std::min(maxX, dev.Right);
  maxY = std::min(maxY, dev.Bottom);
  const int32_t w = maxX - minX, h = maxY - minY;
  if (w <= 0 || h <= 0) return;
  // Twice the signed area. Zero means the points lie on one line; the sign cancels in the weights,
  // so either vertex order works.
  const double area = double(V2.x - V1.x) * (V3.y - V1.y) - double(V3.x - V1.x) * (V2.y - V1.y);
  if (area == 0) return;
  // The scratch image only grows and is reused, so it may be larger than this triangle.
  if (!FScratch || FScratch->width() < w || FScratch->height() < h)
    FScratch =
        std::make_unique<QImage>(std::max(w, FScratch ? FScratch->width() : 0),
                                 std::max(h, FScratch ? FScratch->height() : 0), QImage::Format_ARGB32_Premultiplied);
  const double eps = 1e-9;
  for (int32_t y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(FScratch->scanLine(y));
    const double py = minY + y;
    for (int32_t x = 0; x < w; ++x) {
      const double px = minX + x;
      // w1, w2 and w3 are the shares of the three corners at this point; they add up to 1, and a
      // negative one means the point is outside. The small tolerance keeps edge pixels that
      // rounding would lose.
      double w1 = (double(V2.x - px) * (V3.y - py) - double(V3.x - px) * (V2.y - py)) / area;
      double w2 = (double(V3.x - px) * (V1.y - py) - double(V1.x - px) * (V3.y - py)) / area;
      double w3 = 1.0 - w1 - w2;
      if (w1 < -eps || w2 < -eps || w3 < -eps) {
        // Transparent, so the background stays visible, and pixels left from an earlier triangle
        // are wiped.
        line[x] = 0;
        continue;
      }
      auto chan = [&](uint16_t a, uint16_t b, uint16_t c) {
        // Vertex channels have 16 bits: 0xFF00 gives 255, while 0xFFFF rounds to 256 and needs the
        // clamp.
        return std::clamp(static_cast<int>(std::lround((w1 * a + w2 * b + w3 * c) / 256.0)), 0, 255);
      };
      line[x] = qRgb(chan(V1.Red, V2.Red, V3.Red), chan(V1.Green, V2.Green, V3.Green), chan(V1.Blue, V2.Blue, V3.Blue));
    }
  }
  SyncCopyMode();
  FPainter->drawImage(QPoint(minX, minY), *FScratch, QRect(0, 0, w, h));
}
