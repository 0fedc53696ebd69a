/*
 * Starts one application for the test program, keeps the theme switch from leaking between tests
 * and picks calls out of a recording canvas.
 */
#include "support_views.h"

#include <QApplication>

#include "platform/pvapplication.h"
#include "platform/pvthemes.h"

void EnsureViewsApp() {
  if (QApplication::instance() == nullptr) {
    // Set before the platform starts, because Qt reads it while the application object is built;
    // the tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pvxEnsurePlatform();
  }
}

void ViewsTest::SetUp() { FThemes = ThemeServices()->ThemesEnabled(); }

void ViewsTest::TearDown() { ThemeServices()->SetThemesEnabled(FThemes); }

void ViewsTest::SetThemes(bool AEnabled) { ThemeServices()->SetThemesEnabled(AEnabled); }

// The pointers lead into the canvas's own list, so use them before it records more or goes away.
std::vector<const TCanvasCall*> TopCalls(const TRecordingCanvas& C, std::string_view Op) {
  std::vector<const TCanvasCall*> out;
  for (const auto& c : C.Calls())
    if (c.Depth == 0 && c.Op == Op) out.push_back(&c);
  return out;
}

std::vector<std::string> Runs(const TRecordingCanvas& C) {
  std::vector<std::string> out;
  for (const auto* c : C.Find("TextRun")) out.push_back(c->Text);
  return out;
}
