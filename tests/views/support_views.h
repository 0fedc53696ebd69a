// Shared by the views tests: the application object is started once for
// the whole test program (offscreen), the platform's theme switch is put
// back after each test, and styles and canvas calls are easy to make and
// find.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/styles/pvxthemestyles.h"
#include "platform/pvrecordingcanvas.h"

// Starts the application object when the first test needs it.
void EnsureViewsApp();

class ViewsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureViewsApp(); }
  void SetUp() override;
  void TearDown() override;
  // Switches the platform's themes for this test.
  void SetThemes(bool AEnabled);

private:
  bool FThemes = true;
};

// A free-standing style with its colours.
class TTestStyle : public TpvxCustomThemeStyle {
public:
  TTestStyle(TColor AFill, TColor AText, TColor AGradient = pvclNone, TpvxThemeGradientDirection ADirection = tgdNone) {
    Update(AFill, AGradient, AText, ADirection, false);
  }
};

// The calls of one operation at the caller's level (depth 0).
std::vector<const TCanvasCall*> TopCalls(const TRecordingCanvas& C, std::string_view Op);
// The texts of every drawn run of text, in order.
std::vector<std::string> Runs(const TRecordingCanvas& C);
