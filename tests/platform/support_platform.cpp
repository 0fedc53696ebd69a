/*
 * Starts the application object if none exists, choosing the offscreen platform first because Qt
 * reads that variable at start-up, and makes and reads test images.
 */
#include "support_platform.h"

#include <QApplication>

#include "platform/pvapplication.h"

void EnsureApp() {
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
  }
}

TColor PixelAt(const QImage& AImage, int X, int Y) {
  QRgb c = AImage.pixel(X, Y);
  return RGBToColor(qRed(c), qGreen(c), qBlue(c));
}

QImage WhiteImage(int W, int H) {
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return img;
}
