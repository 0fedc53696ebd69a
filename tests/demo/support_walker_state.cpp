/*
 * Supplies the walker's parts with text, file, shell and clock helpers, and holds the TWalkState
 * methods that ready a step and log it. SeedStep has to run before a step's random draws, since it
 * sets the generators, the forced entries and the step number that MarkClipboard writes into its
 * mark.
 */
#include "tests/demo/support_walker_state.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/pvxres.h"
#include "platform/pvwidgets.h"
#include "tests/demo/support_walker_guard.h"

namespace fs = std::filesystem;

namespace walk {

std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

std::string Res(const char* AName) { return pvxResources()->Get(AName); }

std::string Shorten(const std::string& S, size_t N) { return S.size() <= N ? S : S.substr(0, N) + "..."; }

std::string DialogName(const std::string& ATitle) {
  std::string t = ATitle;
  const size_t b = t.find(" [");
  if (b != std::string::npos) t = t.substr(0, b);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

bool IsForm(const std::string& ATitle, const char* AName) { return DialogName(ATitle) == Res(AName); }

std::string ReadFileText(const std::string& APath) {
  std::ifstream f(APath, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the raw status of pclose, not the exit code, so only 0 (success) and -1 (the pipe
// failed) can be compared directly. The output is read to its end first, with the error stream
// merged in.
int RunCommand(const std::string& ACommand, std::string& AOutput) {
  AOutput.clear();
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) AOutput.append(buf, n);
  return ::pclose(p);
}

bool HaveCommand(const std::string& AName) {
  std::string out;
  return RunCommand("command -v " + AName, out) == 0;
}

// A missing folder gives an empty map. Folders inside it are listed too, with size 0.
std::map<std::string, uintmax_t> Listing(const std::string& AFolder, bool ARecursive) {
  std::map<std::string, uintmax_t> r;
  std::error_code ec;
  if (!fs::exists(AFolder, ec)) return r;
  auto add = [&](const fs::directory_entry& e) {
    std::error_code ec2;
    r[e.path().string()] = e.is_regular_file(ec2) ? e.file_size(ec2) : 0;
  };
  if (ARecursive) {
    // Stepped with increment(ec) because the plain ++ throws on an error.
    for (auto it = fs::recursive_directory_iterator(AFolder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      add(*it);
  } else {
    for (const auto& e : fs::directory_iterator(AFolder, ec)) add(e);
  }
  return r;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TWalkState::SeedStep(int32_t AStep) {
  // Seeds depend only on the walk's seed and the step, so a step draws the same numbers when
  // earlier steps are dropped from a replay. The differing factors and offsets keep the streams
  // apart: seed 0 at step 0 still gives 1, 7 and 11.
  Rng.seed(Options.Seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(AStep) * 0xBF58476D1CE4E5B9ull + 1);
  RngLater.seed(Options.Seed * 0xD1B54A32D192ED03ull + static_cast<uint64_t>(AStep) * 0x94D049BB133111EBull + 7);
  RngSteer.seed(Options.Seed * 0xA24BAED4963EE407ull + static_cast<uint64_t>(AStep) * 0x9FB21C651E98DF25ull + 11);
  Cur = &Rng;
  Step = AStep;
  // Replaced at each step, so entries a previous step did not use up cannot leak into this one.
  const auto forced = Options.Steered.find(AStep);
  Forced = forced != Options.Steered.end() ? forced->second : std::vector<std::string>();
}

void TWalkState::MarkClipboard() {
  ClipboardBefore = "(the walker's mark before a copy, step " + std::to_string(Step) + ")";
  pvxClipboardSetText(ClipboardBefore);
  PivotCopied = true;
}

void TWalkState::Say(const std::string& S) {
  if (What.tellp() > 0) What << "; ";
  What << S;
  CrashLogFragment(S);
  if (Options.Trace) std::fprintf(stderr, "    %s\n", S.c_str());
}

}  // namespace walk
