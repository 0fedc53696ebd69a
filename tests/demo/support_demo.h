// Shared by the demo tests: the platform and the demo's start-up run once
// per test program (offscreen), the demo data is generated once into a
// temporary folder, and a test can make a data folder of its own from a
// configuration text and some of the generated files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pvdialogs.h"

// Starts the platform and the demo's registrations once.
void EnsureDemoApp();

// The data folder generated for the whole test program, with its trailing
// "/" (PV_DEMO_DATA names one generated before, by a program that started
// this one).
const std::string& GeneratedDataPath();

// A test over the generated data, its questions answered by a script
// (none given: every box is cancelled).
class DemoAppTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureDemoApp();
    GeneratedDataPath();
  }
  void SetUp() override { Scope = std::make_unique<TDialogServiceScope>(&Dialogs); }
  void TearDown() override { Scope.reset(); }

  TScriptedDialogService Dialogs;
  std::unique_ptr<TDialogServiceScope> Scope;
};

// A data folder of its own: the configuration text and copies of the named
// generated cube files; removed with the object.
class TDemoDataFolder {
public:
  TDemoDataFolder(const std::string& AConfig, const std::vector<std::string>& ACubeFiles);
  ~TDemoDataFolder();
  const std::string& Path() const { return FPath; }
  std::string CubePath() const { return FPath + "cubes/"; }

private:
  std::string FPath;
};

// A temporary folder removed with the object.
class TTempFolder {
public:
  explicit TTempFolder(const std::string& AName);
  ~TTempFolder();
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};
