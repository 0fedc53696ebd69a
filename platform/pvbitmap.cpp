/*
 * Keeps a picture as a 32-bit premultiplied Qt image that can be painted through a canvas or
 * handled pixel by pixel. Both ways share FImage, so the methods that touch pixels first call
 * EndPaint, which closes the canvas's painting and moves FStamp. Changed moves the stamp too and
 * then calls OnChange. DrawImage compares the stamp to tell whether its cached copy, with the
 * transparent colour cleared, still holds. Files, streams and resource images are decoded aside
 * and replace the picture only when that succeeded.
 */
#include "platform/pvbitmap.h"
#include "platform/native/pvnative.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>

#include <algorithm>
#include <vector>

#include "platform/native/pvqtcanvas.h"
#include "rtl/locale_compare.h"
#include "rtl/streams.h"

namespace {

constexpr const char* kImageRoot = ":/pivora/images";

QRgb ToQRgb(TColor C) {
  TColor rgb = ColorToRGB(C);
  return qRgb(Red(rgb), Green(rgb), Blue(rgb));
}

// Negative sides count as 0. A zero side gives a null QImage, whose width and height both read 0,
// so a bitmap asked for as 0 x 5 reports 0 x 0.
QImage NewImage(int32_t W, int32_t H) {
  QImage img(std::max(0, W), std::max(0, H), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return img;
}

}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<TNativeImage>()) {}
TBitmap::TBitmap(int32_t AWidth, int32_t AHeight) : FImage(std::make_unique<TNativeImage>(NewImage(AWidth, AHeight))) {}
// Converts whatever format comes in, because the pixel loops below read scan lines as 32-bit QRgb
// values.
TBitmap::TBitmap(const TNativeImage& AImage)
    : FImage(std::make_unique<TNativeImage>(AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied))) {}

TBitmap::~TBitmap() {
  // The canvas paints on the image: it goes first.
  FCanvas.reset();
}

int32_t TBitmap::Width() const { return FImage->width(); }
int32_t TBitmap::Height() const { return FImage->height(); }

// Const readers call this too, hence the mutable stamp. It does not call OnChange: ending the
// painting only makes the cached DrawImage copy stale.
void TBitmap::EndPaint() const {
  // Whatever the canvas painted changed the picture.
  if (FCanvas && FCanvas->Painting()) {
    FCanvas->End();
    ++FStamp;
  }
}

void TBitmap::Changed() {
  // The stamp moves before the handler runs, so a handler that calls DrawImage gets a fresh copy.
  ++FStamp;
  if (OnChange) OnChange(this);
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth == Width() && AHeight == Height()) return;
  EndPaint();
  QImage img = NewImage(AWidth, AHeight);
  if (!FImage->isNull()) {
    // Copies the area common to both sizes, row by row from the top left; the rest stays white.
    for (int y = 0; y < std::min(img.height(), FImage->height()); ++y)
      std::copy_n(reinterpret_cast<const QRgb*>(FImage->constScanLine(y)), std::min(img.width(), FImage->width()),
                  reinterpret_cast<QRgb*>(img.scanLine(y)));
  }
  *FImage = img;
  Changed();
}

void TBitmap::Assign(const TBitmap& Source) {
  if (&Source == this) return;
  // The new picture is assigned into the existing image object, here and in the other methods,
  // because FCanvas was given a pointer to that object. Replacing the object itself would leave
  // the canvas with a dangling pointer.
  EndPaint();
  *FImage = Source.Image().copy();
  FTransparent = Source.FTransparent;
  FTransparentMode = Source.FTransparentMode;
  FTransparentColor = Source.FTransparentColor;
  FMonochrome = Source.FMonochrome;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TQtCanvas>(FImage.get());
  return FCanvas.get();
}

void TBitmap::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (FTransparentMode == Value) return;
  FTransparentMode = Value;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  // A fixed mode whose colour is still clDefault falls through to the bottom-left pixel, as tmAuto
  // does.
  if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (Empty()) return clNone;
  return Pixel(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor Value) {
  FTransparentColor = Value;
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetMonochrome(bool Value) {
  if (FMonochrome == Value) return;
  FMonochrome = Value;
  if (Value && !Empty()) {
    EndPaint();
    for (int y = 0; y < Height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
      // qGray weighs red, green and blue as 11, 16 and 5 parts of 32: pure green gives 255 * 16 /
      // 32 = 127 and turns black, yellow gives 215 and turns white. The colours are lost; clearing
      // the flag later does not bring them back.
      for (int x = 0; x < Width(); ++x) line[x] = qGray(line[x]) >= 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
  }
  Changed();
}

TColor TBitmap::Pixel(int32_t X, int32_t Y) const {
  EndPaint();
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return clNone;
  QRgb c = FImage->pixel(X, Y);
  return RGBToColor(qRed(c), qGreen(c), qBlue(c));
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Value) {
  EndPaint();
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
  FImage->setPixel(X, Y, ToQRgb(Value));
  Changed();
}

void TBitmap::CreateMask(TColor AColor, TBitmap& AMask) const {
  EndPaint();
  QImage mask(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
  const QRgb key = ToQRgb(AColor) & 0xFFFFFF;
  for (int y = 0; y < Height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(FImage->constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < Width(); ++x)
      dst[x] = (qAlpha(src[x]) == 0 || (src[x] & 0xFFFFFF) == key) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
  }
  // The mask was built in a local image, so AMask may be this very bitmap.
  AMask.EndPaint();
  *AMask.FImage = mask;
  AMask.FMonochrome = true;
  AMask.Changed();
}

void TBitmap::ApplyMask(TColor AColor) {
  EndPaint();
  const QRgb key = ToQRgb(AColor) & 0xFFFFFF;
  for (int y = 0; y < Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(FImage->scanLine(y));
    for (int x = 0; x < Width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  Changed();
}

const TNativeImage& TBitmap::Image() const {
  EndPaint();
  return *FImage;
}

TNativeImage& TBitmap::MutableImage() {
  EndPaint();
  // Moved before the caller writes, and without OnChange. Writes made through the reference after
  // a later DrawImage go unnoticed until Changed is called.
  ++FStamp;
  return *FImage;
}

const TNativeImage& TBitmap::DrawImage() const {
  EndPaint();
  if (!FTransparent || Empty()) return *FImage;
  TColor key = TransparentColor();
  // Rebuilt only when the picture or the key colour differs from the cached copy's. EndPaint had
  // to run first, since it may move the stamp compared here.
  if (!FMasked || FMaskedStamp != FStamp || FMaskedColor != key) {
    if (!FMasked) FMasked = std::make_unique<TNativeImage>();
    *FMasked = FImage->copy();
    const QRgb k = ToQRgb(key) & 0xFFFFFF;
    for (int y = 0; y < FMasked->height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(FMasked->scanLine(y));
      for (int x = 0; x < FMasked->width(); ++x)
        if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
    }
    FMaskedStamp = FStamp;
    FMaskedColor = key;
  }
  return *FMasked;
}

bool TBitmap::LoadFromFile(const std::string& FileName) {
  QImage img;
  if (!img.load(QString::fromStdString(FileName))) return false;
  EndPaint();
  *FImage = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Changed();
  return true;
}

bool TBitmap::SaveToFile(const std::string& FileName) const {
  return Image().save(QString::fromStdString(FileName), "PNG");
}

bool TBitmap::LoadFromStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  // Takes everything from the current position to the end as one picture.
  int64_t n = Stream->Size() - Stream->Position();
  if (n <= 0) return false;
  QByteArray data(static_cast<qsizetype>(n), '\0');
  Stream->ReadBuffer(data.data(), n);
  QImage img;
  if (!img.loadFromData(data)) return false;
  EndPaint();
  *FImage = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Changed();
  return true;
}

void TBitmap::SaveToStream(TStream* Stream) const {
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  // Writes the plain picture, without clearing the transparent colour, and gathers the PNG in
  // memory so that the stream gets it in a single write.
  Image().save(&buf, "PNG");
  Stream->WriteBuffer(data.constData(), data.size());
}

bool TBitmap::LoadFromResourceName(const std::string& ResName) {
  std::string path = pvxFindResourceImage(ResName);
  return !path.empty() && LoadFromFile(path);
}

std::vector<std::string> pvxResourceImageNames() {
  std::vector<std::string> out;
  QDir dir(kImageRoot);
  for (const QFileInfo& fi : dir.entryInfoList(QStringList() << "*.png", QDir::Files, QDir::Name))
    out.push_back(fi.completeBaseName().toStdString());
  return out;
}

std::string pvxFindResourceImage(const std::string& ResName) {
  // The path is built from the stored name, not the requested one, because Qt resource paths are
  // case-sensitive.
  for (const std::string& n : pvxResourceImageNames())
    if (SameText(n, ResName)) return std::string(kImageRoot) + "/" + n + ".png";
  return {};
}
