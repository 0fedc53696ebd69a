// Shared by the platform tests: the application object is started once
// for the whole test program (offscreen), and images can be inspected.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include "platform/pvgraphics.h"

// Starts the application object when the first test needs it.
void EnsureApp();

class PlatformTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
};

// The pixel as a colour word, $00BBGGRR.
TColor PixelAt(const QImage& AImage, int X, int Y);
// A white image of the given size.
QImage WhiteImage(int W, int H);
