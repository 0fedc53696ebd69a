// Shared by the editors tests: the application object is started once for
// the whole test program (offscreen), and the script engine with the
// bridge is set up before a test needs it.
#pragma once

#include <gtest/gtest.h>

// Starts the application object and the scripting once.
void EnsureEditorsApp();

class EditorsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureEditorsApp(); }
};
