// Temporary files and files outside the walk's folder (support_walker_checks.h).
#include <filesystem>

#include "tests/demo/support_walker_checks.h"

namespace fs = std::filesystem;

namespace walk {

void TWalkFilesCheck::Watch(const std::vector<std::string>& AFolders) {
  FWatched = AFolders;
  for (const std::string& w : FWatched) FWatchedBefore[w] = Listing(w, true);
}

void TWalkFilesCheck::CheckPrivate() {
  for (const std::string& f : W.RemoveAfterCheck) {
    std::error_code ec;
    fs::remove(f, ec);
    fs::remove(fs::path(f).parent_path(), ec);
  }
  W.RemoveAfterCheck.clear();
  // Temporary files go with the operation that made them.
  const auto tmp = Listing(W.Tmp, true);
  for (const auto& [path, size] : tmp) {
    if (path.find("/runtime-") != std::string::npos) continue;  // the platform's own runtime folder
    Fail("temporary file left: " + path);
  }
  for (const std::string& w : FWatched) {
    const auto now = Listing(w, true);
    for (const auto& [path, size] : now) {
      // The platform's file dialog keeps its last folder there.
      if (path.find("/home/.config") != std::string::npos) continue;
      auto it = FWatchedBefore[w].find(path);
      if (it == FWatchedBefore[w].end()) Fail("file written outside the private folder: " + path);
      if (it->second != size) Fail("file changed outside the private folder: " + path);
    }
  }
}
}  // namespace walk
