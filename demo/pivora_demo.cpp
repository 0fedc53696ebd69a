// The demo program.
//   pivora_demo                    opens the main window
//   pivora_demo --generate [DIR]   writes the demo data (DIR: the data folder)
//   pivora_demo --snapshot DIR     opens a fixed list of examples offscreen and
//                                  writes a picture of the window for each
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "demo/pvdemodata.h"
#include "demo/pvdemoform.h"
#include "demo/pvdemosnapshot.h"
#include "platform/pvapplication.h"

namespace {

int Usage() {
  std::fputs("usage: pivora_demo [--generate [DATA_FOLDER] | --snapshot PICTURE_FOLDER]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--generate" || a == "--snapshot") && mode.empty()) {
      mode = a;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (!mode.empty() && folder.empty() && !a.empty() && a[0] != '-') {
      folder = a;
    } else {
      return Usage();
    }
  }
  if (mode == "--snapshot" && folder.empty()) return Usage();
  try {
    // Writing the data needs no window, so it runs before (and without) the
    // window system: on a machine with no display as well.
    if (mode == "--generate") {
      const std::string dir = folder.empty() ? pvDemoDataPath() : folder;
      for (const std::string& f : pvDemoGenerateData(dir)) std::printf("%s\n", f.c_str());
      return 0;
    }
    pvxStartPlatform(argc, argv);
    pvDemoStartUp();
    if (mode == "--snapshot") return pvDemoWriteSnapshots(folder) ? 0 : 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "pivora_demo: %s\n", E.what());
    return 1;
  }
  // On the first start the program makes its data itself.
  if (!std::filesystem::exists(pvDemoDataPath() + pvDemoConfigFileName())) {
    try {
      pvDemoGenerateData(pvDemoDataPath());
    } catch (const std::exception& E) {
      std::fprintf(stderr, "pivora_demo: the demo data could not be written: %s\n", E.what());
    }
  }
  // Ends when the window closes (the title-bar box, Alt+F4).
  return pvDemoRunMainForm(pvDemoDataPath());
}
