/*
 * Gives the demo tests their start-up and their folders on disk. Asking for the generated data
 * starts the demo first and, unless PV_DEMO_DATA names a folder, fills a temporary one whose path
 * later calls share. The folder classes take a new path from UniqueFolder and delete it in their
 * destructors.
 */
#include "tests/demo/support_demo.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo/pvdemodata.h"
#include "demo/pvdemoform.h"

namespace fs = std::filesystem;

namespace {

std::string UniqueFolder(const std::string& AName) {
  static std::atomic<int> n{0};
  const fs::path p =
      fs::temp_directory_path() / ("pv_demo_" + AName + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
  // The process id and counter keep running tests apart, but a process id can come round again, so
  // leftovers under the same name are cleared first.
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string() + "/";
}

}  // namespace

void EnsureDemoApp() {
  static bool started = false;
  if (started) return;
  started = true;
  // The last argument 0 keeps a platform already chosen in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  pvDemoStartUp();
}

const std::string& GeneratedDataPath() {
  static const std::string path = [] {
    EnsureDemoApp();
    // A program started by another test program takes the data that one
    // generated (and leaves it to that one to remove).
    if (const char* given = std::getenv("PV_DEMO_DATA"); given != nullptr && *given != '\0') return std::string(given);
    const std::string p = UniqueFolder("data");
    pvDemoGenerateData(p);
    // The folder goes when the program ends.
    static struct TRemove {
      std::string Path;
      ~TRemove() {
        // With an error code, remove_all reports a failed delete there and does not throw out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(Path, ec);
      }
    } remove{p};
    return p;
  }();
  return path;
}

TDemoDataFolder::TDemoDataFolder(const std::string& AConfig, const std::vector<std::string>& ACubeFiles)
    : FPath(UniqueFolder("own")) {
  fs::create_directories(CubePath());
  // The temporary stream closes at the end of this statement, so the configuration is written out
  // before the copying starts.
  std::ofstream(FPath + pvDemoConfigFileName()) << AConfig;
  for (const std::string& f : ACubeFiles) fs::copy_file(GeneratedDataPath() + "cubes/" + f, CubePath() + f);
}

TDemoDataFolder::~TDemoDataFolder() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

TTempFolder::TTempFolder(const std::string& AName) : FPath(UniqueFolder(AName)) {}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}
